/*
 * Starts real child processes in three ways: polled through a RunningProgram, detached, and
 * bounded by a time limit with output sent to a log. Most tests run a probe program that writes
 * its working folder and then its arguments, one per line, to probe-out.txt, which Output reads
 * back. Polled runs go through PollUntilEnded before their exit code is read.
 */
#include "platform/ProcessLauncher.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestFolders.h"

namespace tavra::platform {
namespace {

namespace fs = std::filesystem;

class ProcessLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tavra::testing::FreshTestFolder("launcher");
    prg_ = root_ / "PRG";
    fs::create_directories(prg_);
    // The probe is copied into PRG because a bare program name is looked up in the folder passed
    // to StartProgram.
    fs::copy_file(::tavra::test::BuiltProgram("platform_launch_probe"), prg_ / "probe");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file not yet written gives an empty list. An empty argument shows as an empty line, but one
  // holding a line break would be split in two, so the test arguments have none.
  std::vector<std::string> Output() const {
    std::ifstream in(prg_ / "probe-out.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Polls as the window's timer does, between other work; returns the ticks.
  static int PollUntilEnded(RunningProgram& program) {
    // Counts only the polls that found the program still running, so 0 means it had ended by the
    // first one.
    int ticks = 0;
    while (!program.Poll()) {
      ++ticks;
      std::this_thread::sleep_for(std::chrono::milliseconds(kProgramWaitPollMs));
    }
    return ticks;
  }

  fs::path root_, prg_;
};

TEST_F(ProcessLauncherTest, ArgumentsArriveWholeAndTheProgramRunsInPrg) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/data/My Maps/x.osm.pbf", "/data/My Maps/x"},
      {"FirstRUN"},
      {"a \"quoted\" word", "$(touch injected)", "semi;colon", "", "tab\there"},
  };
  for (const auto& arguments : cases) {
    // Without this, a run that wrote nothing could pass on the lines of the case before.
    fs::remove(prg_ / "probe-out.txt");
    ProgramStart start = StartProgram("probe", arguments, prg_);
    ASSERT_TRUE(start.Program) << start.Error;
    PollUntilEnded(*start.Program);
    EXPECT_EQ(start.Program->ExitCode(), 7);
    // The folder is compared in canonical form, since the temporary path may lead through links
    // while the program reports the resolved one.
    std::vector<std::string> expected{fs::canonical(prg_).string()};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(Output(), expected);
  }
  // A shell would have run the "$(touch injected)" argument and left this file in PRG, the working
  // folder.
  EXPECT_FALSE(fs::exists(prg_ / "injected"));
}

TEST_F(ProcessLauncherTest, AMissingProgramOrFolderGivesTheSystemText) {
  // The first case lacks the program, the second has it but lacks the working folder; both must
  // report ENOENT.
  const struct {
    fs::path program;
    fs::path folder;
  } cases[] = {
      {"Tavsplit", prg_},
      {prg_ / "probe", root_ / "absent"},
  };
  for (const auto& c : cases) {
    ProgramStart start = StartProgram(c.program, {"x"}, c.folder);
    EXPECT_FALSE(start.Program);
    EXPECT_EQ(start.Error, std::strerror(ENOENT));
    EXPECT_EQ(StartProgramDetached(c.program, {}, c.folder), std::strerror(ENOENT));
  }
  // Not looked up on the search path either.
  EXPECT_FALSE(StartProgram("true", {}, prg_).Program);
}

TEST_F(ProcessLauncherTest, ALongRunEndsThroughPollsThatNeverBlock) {
  // More than 5 ticks means the poll made five intervals after the first still found the program
  // running. With a sleep of 2000 ms, kProgramWaitPollMs must therefore stay below about 400.
  ProgramStart start = StartProgram("probe", {"--sleep-ms=2000", "done"}, prg_);
  ASSERT_TRUE(start.Program) << start.Error;
  const int ticks = PollUntilEnded(*start.Program);
  // Each poll returned at once while the program slept, so the timer fired
  // many times before the end.
  EXPECT_GT(ticks, 5);
  EXPECT_TRUE(start.Program->Ended());
  EXPECT_EQ(start.Program->ExitCode(), 7);
  const std::vector<std::string> lines = Output();
  ASSERT_FALSE(lines.empty()) << "the program wrote nothing";
  EXPECT_EQ(lines.back(), "done");
}

TEST_F(ProcessLauncherTest, ADetachedProgramRunsOn) {
  ASSERT_EQ(StartProgramDetached("probe", {"--sleep-ms=100", "FirstRUN"}, prg_), "");
  // A detached start returns no handle to poll, so the output file is the only sign of progress.
  // Two lines are the folder and at least one argument; 400 waits of 50 ms make the 20 s limit.
  for (int i = 0; i < 400 && Output().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::vector<std::string> lines = Output();
  ASSERT_FALSE(lines.empty()) << "the detached program wrote nothing within 20 s";
  EXPECT_EQ(lines.back(), "FirstRUN");
}

TEST_F(ProcessLauncherTest, ABoundedRunKeepsItsOutputAndIsStoppedWhenItOutlastsItsTime) {
  const fs::path log = root_ / "run.log";
  // Ends by itself: its exit code, standard output and error in the log.
  BoundedRun run =
      RunProgramBounded("/bin/sh", {"-c", "echo to-out; echo to-err >&2; exit 4"}, prg_, log, std::chrono::seconds(20));
  ASSERT_TRUE(run.Started) << run.Error;
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 4);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "to-out\nto-err\n");
  // Outlasts its time: killed and reaped well before it would have ended.
  const auto start = std::chrono::steady_clock::now();
  // The limit is 300 ms and the sleep 20 s, so the 10 s bound below leaves room for a slow machine
  // yet still proves that the run was cut short.
  run = RunProgramBounded("probe", {"--sleep-ms=20000"}, prg_, log, std::chrono::milliseconds(300));
  EXPECT_TRUE(run.Started);
  EXPECT_TRUE(run.TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The probe writes its file only after sleeping, so its absence shows that the program did not
  // live on.
  EXPECT_FALSE(fs::exists(prg_ / "probe-out.txt"));
  // Variables given for it: beside ours, or over one of ours.
  ASSERT_NE(std::getenv("PATH"), nullptr);
  // The shell is given by full path and echo is built into it, so the run works even with PATH
  // replaced. HOME is not in the list and shows whether the rest of the environment is inherited.
  run = RunProgramBounded("/bin/sh", {"-c", "echo \"$TAVRA_GIVEN|$PATH|${HOME+home set}\""}, prg_, log,
                          std::chrono::seconds(20), {"TAVRA_GIVEN=given value", "PATH=/nowhere"});
  ASSERT_TRUE(run.Started) << run.Error;
  EXPECT_EQ(run.ExitCode, 0);
  std::ifstream given(log);
  const std::string seen((std::istreambuf_iterator<char>(given)), std::istreambuf_iterator<char>());
  // The exact match also shows that the log starts afresh with each run, as the first run's lines
  // are gone.
  EXPECT_EQ(seen, std::string("given value|/nowhere|") + (std::getenv("HOME") != nullptr ? "home set" : "") + "\n");
  // Cannot start: the system's text.
  run = RunProgramBounded("no-such-program", {}, prg_, log, std::chrono::seconds(5));
  EXPECT_FALSE(run.Started);
  EXPECT_FALSE(run.Error.empty());
}

}  // namespace
}  // namespace tavra::platform
