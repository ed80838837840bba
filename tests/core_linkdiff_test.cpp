// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The differential link bench's inputs as ordinary tests: every seed in
// fuzz/diff_corpus and every input kept in fuzz/diff_regressions is played
// against the engine and the frozen reference, which must do the same, in
// every build, with or without clang.
#include "fuzz_inputs.h"
#include "link_diff.h"
#include "mainstate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path FuzzDir = fs::path(XEDO_SOURCE_DIR) / "fuzz";

std::string ReadFile(const fs::path &File) {
  std::ifstream In(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Every kept input plays the same on both; the seeds named "happy-" end on
// the success step and "notfound-" on the not-found page, so they still
// reach the states they were written for.
TEST(LinkDiff, EngineDoesWhatTheReferenceDoes) {
  std::vector<fs::path> Files = InputsIn(FuzzDir / "diff_corpus");
  ASSERT_FALSE(Files.empty()) << "no seeds in " << (FuzzDir / "diff_corpus");
  for (const fs::path &F : InputsIn(FuzzDir / "diff_regressions"))
    Files.push_back(F);

  for (const fs::path &File : Files) {
    SCOPED_TRACE(File.string());
    const std::string Bytes = ReadFile(File);
    const TLinkDiffResult R = RunLinkDiff(reinterpret_cast<const std::uint8_t *>(Bytes.data()), Bytes.size());
    EXPECT_TRUE(R.Ok()) << R.Difference;
    const std::string Name = File.filename().string();
    if (Name.rfind("happy-", 0) == 0) {
      EXPECT_EQ(R.FinalStep, stSuccess);
    }
    if (Name.rfind("notfound-", 0) == 0) {
      EXPECT_EQ(R.FinalStep, stNotFound);
    }
  }
}

} // namespace
