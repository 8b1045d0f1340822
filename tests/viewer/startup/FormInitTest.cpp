/*
 * Runs the viewer's start sequence against recording hooks instead of real units. The hooks and
 * the progress callback append to one shared list, so a single vector shows how steps and progress
 * texts interleave. One test compares that list for a start without failures. Another makes a
 * chosen step throw and checks the outcome, the message and the last entry reached. The final test
 * covers two helpers on their own: the status text and the search for a usable altitude.
 */
#include "viewer/startup/FormInit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {
namespace {

// Every hook records its step's name; the named one throws.
TFormInitHooks RecordingHooks(std::vector<std::string>& ran, const std::string& failing) {
  TFormInitHooks hooks;
  for (const TFormInitStep& step : FormInitSteps()) {
    const std::string name = step.Name;
    // Each step carries a pointer to the hook member it drives, so walking the table fills them
    // without naming one. The step name is copied into the closure, while the list is held by
    // reference and must outlive the hooks.
    hooks.*step.Hook = [&ran, name, failing] {
      // Recording comes before the throw, so a failing step is still the last entry and the test
      // can see where the run stopped.
      ran.push_back(name);
      if (name == failing) throw ETavraException("cannot open the file");
    };
  }
  // Text and number are joined without a separator: "Loading data ..." with 5 is recorded as
  // "Loading data ...5".
  hooks.Progress = [&ran](const std::string& text, int percent) { ran.push_back(text + std::to_string(percent)); };
  return hooks;
}

TEST(FormInitTest, StepsRunInOrderWithTheirProgress) {
  std::vector<std::string> ran;
  const TFormInitResult result = RunFormInit(RecordingHooks(ran, ""));
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(result.Message(), "");
  // The comparison is exact, including the change from "data" to "Data" at 15 percent. A progress
  // entry stands before the steps that follow it.
  const std::vector<std::string> expected = {"Loading data ...5",
                                             "zoom-band indexes",
                                             "favourites",
                                             "clipboard",
                                             "tree images",
                                             "default style",
                                             "element icons",
                                             "Loading data ...10",
                                             "map control",
                                             "small globe",
                                             "Loading Data ...15",
                                             "relief coefficients",
                                             "fonts",
                                             "Loading Data ...40",
                                             "base relief",
                                             "Loading Data ...60",
                                             "coarsest band",
                                             "south pole",
                                             "cursor",
                                             "Loading Data ...80",
                                             "feature trees",
                                             "view events",
                                             "Loading Data ...100",
                                             "finish"};
  EXPECT_EQ(ran, expected);

  // Empty hooks do nothing: a start with no units built yet succeeds.
  EXPECT_TRUE(RunFormInit(TFormInitHooks{}).Ok);
}

TEST(FormInitTest, AFailedStepEndsTheStartNamingStepAndFile) {
  const struct {
    std::string failing;
    bool ok;
    std::string message;
    // The entry expected at the end of the list: the failing step itself when the start stops
    // there, "finish" when it goes on.
    std::string last;
  } cases[] = {
      {"tree images", false,
       "Start failed at tree images (StartData/ImagesList/TavraTreeViewImageList2New): cannot open the file",
       "tree images"},
      {"default style", false, "Start failed at default style (StartData/Config/Default.cfg/): cannot open the file",
       "default style"},
      {"map control", false, "Start failed at map control: cannot open the file", "map control"},
      // A missing south-pole file leaves its chain empty and the start goes on.
      {"south pole", true, "", "finish"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    std::vector<std::string> ran;
    const TFormInitResult result = RunFormInit(RecordingHooks(ran, c.failing));
    EXPECT_EQ(result.Ok, c.ok);
    EXPECT_EQ(result.Message(), c.message);
    EXPECT_EQ(ran.back(), c.last);
    // Passed gains an entry only for the tolerated failure; a fatal one is reported through Ok and
    // the message instead.
    EXPECT_EQ(result.Passed.size(), c.ok ? 1u : 0u);
  }
}

TEST(FormInitTest, StatusTextAndMercatorLimit) {
  // Both altitudes lie exactly halfway between two integers and go to the even one: 15875234.5
  // drops to 15875234, while 15875235.5 rises to 15875236.
  EXPECT_EQ(StartStatusText(15'875'234.5), " Z3Z6 432s 6400m Alt: 15875234");
  EXPECT_EQ(StartStatusText(15'875'235.5), " Z3Z6 432s 6400m Alt: 15875236");

  const struct {
    // The predicate accepts altitudes up to fitsBelow. With 95500, the search from 100000 passes
    // 96000 and stops at 95000. With -1 nothing fits, and it ends at 1000 because another step
    // would fall below the minimum of 4. A start of 3 is already below that minimum and comes back
    // unchanged.
    std::int32_t start, min, fitsBelow, expected;
  } cases[] = {
      {100'000, 4, 200'000, 100'000},  // fits at once
      {100'000, 4, 95'500, 95'000},    // lowered by whole steps
      {100'000, 4, -1, 1'000},         // never fits: stops at the minimum instead of looping
      {3, 4, -1, 3},
  };
  for (const auto& c : cases) {
    int calls = 0;
    const std::int32_t found = FindMercatorAltitudeMax(c.start, c.min, [&](std::int32_t altitude) {
      ++calls;
      return altitude <= c.fitsBelow;
    });
    EXPECT_EQ(found, c.expected);
    // Limits the work to one call per step plus the first; a start of 3 allows a single call.
    EXPECT_LE(calls, c.start / kMercatorAltitudeStep + 1);
  }
}

}  // namespace
}  // namespace tavra::viewer
