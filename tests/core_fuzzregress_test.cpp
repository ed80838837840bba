// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link fuzzer's inputs as ordinary tests: every seed in fuzz/corpus and
// every input kept in fuzz/regressions is played through the same session
// bench the fuzzer uses, so a rule the fuzzer once saw broken stays checked
// in every build, with or without clang.
#include "fuzz_inputs.h"
#include "link_harness.h"
#include "mainstate.h"
#include "protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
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


TLinkRunResult Play(const std::string &Bytes) {
  return RunLinkInput(reinterpret_cast<const std::uint8_t *>(Bytes.data()), Bytes.size());
}

// Every kept input plays without breaking a rule; the recorded whole updates
// still end on the success step, so the seeds still reach the deep states
// they were made for.
TEST(FuzzRegressions, EveryKeptInputKeepsTheRules) {
  std::vector<fs::path> Files = InputsIn(FuzzDir / "corpus");
  ASSERT_FALSE(Files.empty()) << "no seeds in " << (FuzzDir / "corpus");
  for (const fs::path &F : InputsIn(FuzzDir / "regressions"))
    Files.push_back(F);

  for (const fs::path &File : Files) {
    SCOPED_TRACE(File.string());
    const TLinkRunResult R = Play(ReadFile(File));
    EXPECT_TRUE(R.Ok()) << "rule broken after " << R.Calls << " calls: " << R.Broken;
    if (File.filename().string().rfind("happy-", 0) == 0) {
      EXPECT_EQ(R.FinalStep, stSuccess);
    }
  }
}

// The committed seeds are the ones the bench makes today: a change of the
// input layout must come with new seeds (link_fuzzer --write-seeds=fuzz/corpus).
TEST(FuzzRegressions, CommittedSeedsMatchTheBench) {
  for (const TLinkSeed &Seed : MakeLinkSeeds()) {
    SCOPED_TRACE(Seed.Name);
    const fs::path File = FuzzDir / "corpus" / Seed.Name;
    ASSERT_TRUE(fs::exists(File)) << "missing seed; regenerate with link_fuzzer --write-seeds=fuzz/corpus";
    EXPECT_TRUE(ReadFile(File) == Seed.Bytes) << "stale seed; regenerate with link_fuzzer --write-seeds=fuzz/corpus";
  }
}

// The rules are really checked: a session whose engine state is tampered
// with between two calls is reported, not passed.
TEST(FuzzRegressions, BenchReportsABrokenRule) {
  struct TCase {
    const char *Name;
    void (*Tamper)(TMainState &);
    const char *Expect;
  };
  const TCase Cases[] = {
      {"state out of range", [](TMainState &S) { S.LnkState = static_cast<TLinkState>(29); }, "LnkState 29 is no state"},
      {"state between states", [](TMainState &S) { S.LnkState = static_cast<TLinkState>(23); }, "LnkState 23 is no state"},
      {"step out of range", [](TMainState &S) { S.Step = 7; }, "Step 7 is outside 0..6"},
      {"queue grows", [](TMainState &S) { S.TxQueue.Append(std::uint8_t(0x0A)); }, "the queue"},
      {"countdown rises", [](TMainState &S) { S.TmrCnt = 19; }, "TmrCnt rose"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Into the command exchange, awaiting an answer.
    const TTamperResult R = RunTamperedSession(0x04, 40, Case.Tamper);
    ASSERT_TRUE(R.BrokenBefore.empty()) << R.BrokenBefore;
    ASSERT_EQ(R.LnkStateBefore, static_cast<unsigned>(TLinkState::CmdAck));
    EXPECT_NE(R.BrokenAfter.find(Case.Expect), std::string::npos) << R.BrokenAfter;
  }
}

} // namespace
