// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The kept inputs of a fuzzer in a folder: its regular files in name order,
// hidden files left out. The suite replays them under the fuzzer's rules.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

inline std::vector<std::filesystem::path> InputsIn(const std::filesystem::path &Dir) {
  std::vector<std::filesystem::path> Files;
  if (std::filesystem::is_directory(Dir))
    for (const auto &Entry : std::filesystem::directory_iterator(Dir))
      if (Entry.is_regular_file() && Entry.path().filename().string()[0] != '.')
        Files.push_back(Entry.path());
  std::sort(Files.begin(), Files.end());
  return Files;
}
