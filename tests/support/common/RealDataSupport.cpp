/*
 * Decides whether a test on real data can go on and, if not, whether it is skipped or failed. The
 * specific checks all pass through RequireOrSkip.
 */
#include "support/common/RealDataSupport.h"

#include "support/common/ToolRunSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavra::test {

namespace {

// GTEST_SKIP and GTEST_FAIL return from the function they stand in.
void SkipOrFail(const std::string& missing) {
  if (InContinuousIntegration()) {
    GTEST_FAIL() << missing << " (CI is set: a test on real data may not skip)";
  }
  GTEST_SKIP() << missing;
}

}  // namespace

bool InContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

bool HaveOsmium() {
  // The shell returns 0 only if the command was found and succeeded.
  return std::system("osmium --version >/dev/null 2>&1") == 0;
}

std::string CommandOutput(const std::string& command) {
  return RunCommandOutput(command).out;
}

bool RequireOrSkip(bool present, const std::string& missing) {
  // The gtest macros leave just SkipOrFail, so control comes back here and the caller must act on
  // the false.
  if (!present) SkipOrFail(missing);
  return present;
}

bool RequireInputOrSkip(const std::filesystem::path& path) {
  return RequireOrSkip(std::filesystem::exists(path), "the input " + path.string() + " is absent");
}

bool RequireOsmiumOrSkip() {
  return RequireOrSkip(HaveOsmium(), "osmium is not installed (not on PATH)");
}

}  // namespace tavra::test
