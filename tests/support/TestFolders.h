// Helpers of tests that write files or run programs: a fresh folder per
// test below the build's test-out folder, and a shell command's output and
// exit status.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "support/common/ToolRunSupport.h"

namespace tavra::testing {

// test-out/<prefix>-<current test's name>, emptied and created.
inline std::filesystem::path FreshTestFolder(std::string_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(TAVRA_BUILD_DIR) / "test-out" /
                                    (std::string(prefix) + "-" + (info != nullptr ? info->name() : "none"));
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
