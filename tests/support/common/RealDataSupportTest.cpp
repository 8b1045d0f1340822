// Preconditions of real-data tests: a missing input or checker fails the test
// when CI is set, so that a CI run never passes by skipping.
#include "support/common/RealDataSupport.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets CI for the scope and puts back what was there.
class CiSwitch {
 public:
  explicit CiSwitch(const char* value) {
    if (const char* old = std::getenv("CI")) old_ = old;
    if (value != nullptr) {
      ::setenv("CI", value, 1);
    } else {
      ::unsetenv("CI");
    }
  }
  ~CiSwitch() {
    if (old_) {
      ::setenv("CI", old_->c_str(), 1);
    } else {
      ::unsetenv("CI");
    }
  }
  CiSwitch(const CiSwitch&) = delete;
  CiSwitch& operator=(const CiSwitch&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(RealDataPreconditions, PresentInputsLetTheTestGoOn) {
  const CiSwitch ci("true");
  EXPECT_TRUE(tavra::test::InContinuousIntegration());
  EXPECT_TRUE(tavra::test::RequireInputOrSkip(::tavra::test::SourceDir()));
  EXPECT_TRUE(tavra::test::RequireOrSkip(true, "nothing"));
}

TEST(RealDataPreconditions, MissingInputFailsUnderCi) {
  const CiSwitch ci("true");
  EXPECT_FATAL_FAILURE(static_cast<void>(tavra::test::RequireInputOrSkip("/nonexistent/monaco.osm.pbf")),
                       "the input /nonexistent/monaco.osm.pbf is absent (CI is set");
  EXPECT_FATAL_FAILURE(static_cast<void>(tavra::test::RequireOrSkip(false, "osmium is not installed")),
                       "osmium is not installed (CI is set");
}

TEST(RealDataPreconditions, EmptyCiIsNoCi) {
  const CiSwitch ci("");
  EXPECT_FALSE(tavra::test::InContinuousIntegration());
  const CiSwitch none(nullptr);
  EXPECT_FALSE(tavra::test::InContinuousIntegration());
}

}  // namespace
