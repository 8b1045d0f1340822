// Helpers of tests that write files or run programs: a fresh folder per
// test below the build's test-out folder, and a shell command's output and
// exit status.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::testing {

// test-out/<prefix>-<current test's name>, emptied and created. Outside a
// test (a suite's shared set-up) the process id stands for the name: ctest
// runs each test of a suite in a process of its own, side by side, and each
// sets the suite up again.
inline std::filesystem::path FreshTestFolder(std::string_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = info != nullptr ? std::string(info->name()) : "suite-" + std::to_string(::getpid());
  const std::filesystem::path dir =
      std::filesystem::path(::tavra::test::BuildDir()) / "test-out" / (std::string(prefix) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Output (stdout and stderr) and exit status of a shell command.
inline std::pair<std::string, int> RunShellCommand(const std::string& command) {
  auto run = tavra::test::RunToolCommand(command);
  return {std::move(run.out), run.exitCode};
}

}  // namespace tavra::testing
