// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The HEX reader fuzzer's inputs as ordinary tests: every seed in
// fuzz/ihex_corpus and every input kept in fuzz/ihex_regressions is read
// under the same rules the fuzzer checks, in every build, with or without
// clang.
#include "fuzz_inputs.h"
#include "../fuzz/ihex_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;


std::string ReadFile(const fs::path &File) {
  std::ifstream In(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

TEST(IhexFuzzInputs, EverySeedAndKeptInputKeepsTheRules) {
  const fs::path Fuzz = fs::path(XEDO_SOURCE_DIR) / "fuzz";
  std::vector<fs::path> Files = InputsIn(Fuzz / "ihex_corpus");
  const std::vector<fs::path> Kept = InputsIn(Fuzz / "ihex_regressions");
  Files.insert(Files.end(), Kept.begin(), Kept.end());
  ASSERT_FALSE(Files.empty()) << "no seeds in " << (Fuzz / "ihex_corpus");
  int Accepted = 0;
  for (const fs::path &F : Files) {
    const std::string Text = ReadFile(F);
    EXPECT_EQ(BrokenHexRule(Text), "") << F.filename();
    Accepted += HexAccepted(Text) ? 1 : 0;
  }
  // Seeds on both sides, so that both halves of the rules are exercised.
  EXPECT_GT(Accepted, 0);
  EXPECT_LT(Accepted, static_cast<int>(Files.size()));
}

// Inputs the seeds leave out: nothing, one byte of each interesting kind,
// and a record that claims more bytes than it has.
TEST(IhexFuzzInputs, OddInputsKeepTheRules) {
  const std::string Inputs[] = {"", ":", "\n", "\r\n", std::string(1, '\0'), ":FF", ":00000001FF",
                                ":FF000000" + std::string(10, '0'), std::string(300, ':')};
  for (const std::string &In : Inputs)
    EXPECT_EQ(BrokenHexRule(In), "") << "input of " << In.size() << " bytes";
}

} // namespace
