// The multiple-selection cycle of the selection mode: the candidates of one
// kind under the pointer, the text of the current one (with its rank when
// there are several), the list of all of them, and the state that steps
// through them while the pointer rests. Texts are built from plain values so
// that the windows and the tests see the same words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/mainwindow/navigation/StatusTexts.h"
#include "viewer/mainwindow/selectionmode/SelectedFeatures.h"

namespace tavra::viewer {

// What the cycle searches and shows: places, routes and waterways, features of one kind, nothing.
enum class TCandidateMode : std::uint8_t { Places = 0, Routes = 1, Features = 2, None = 3 };

// One candidate as the texts need it.
struct TCandidate {
  std::u16string Name;
  std::u16string Ref;
  std::uint16_t PlaceRule = 0;  // places: the place's rule
  std::int64_t Population = 0;  // places
  std::int32_t RouteType = -1;  // routes: the ordinal of the route type; -1: none
  std::int64_t Id = 0;
};

inline constexpr const char16_t* kNoNameText = u"No Name ";
inline constexpr const char* kMoveToSelectText = "Move the mouse to select";
inline constexpr const char* kFixSelectText = "Escape or double click to select";
// The feature kind whose candidates read "Desert ".
inline constexpr std::int32_t kDesertFeature = 740;
inline constexpr int kCycleIntervalMs = 500;

// "Village ", "Town ", "City ", "Capital " for the place rules; empty for others.
std::u16string PlaceClassWord(std::uint16_t rule);
// "Road ", "Train ", "Railway " for route types 0, 8, 9; empty for others.
std::u16string RouteWord(std::int32_t routeType);
// A population grouped in thousands by blanks ("1 234 567").
std::u16string GroupedPopulation(std::int64_t population);
// Name and ref joined: the ref alone when the name is empty or equals it; the
// name alone when it holds the ref; else ref, blank, name. Both empty: "No Name ID:<id>".
std::u16string JoinNameRef(const std::u16string& name, const std::u16string& ref, std::int64_t id);
// " (k/n)" appended to a non-empty text when n is more than 1.
std::u16string WithRank(const std::u16string& text, std::int32_t k, std::int32_t n);

// The pointer's text of a candidate (without the rank).
std::u16string PlaceHintText(const TCandidate& c);
std::u16string RouteHintText(const TCandidate& c);
std::u16string FeatureHintText(const TCandidate& c, std::int32_t indexSelectFeatureAll);
// The candidate list's entry of a candidate.
std::u16string CandidateListText(const TCandidate& c, TCandidateMode mode, std::int32_t indexSelectFeatureAll);

// The drop-down width of the candidate list: the longest entry's characters
// times 6.25 to the nearest pixel, or the room to the screen's right edge
// less 15 when that is passed; never narrower than the list.
int CandidateDropDownWidth(int longestChars, int listLeft, int listWidth, int screenWidth) noexcept;

// The pointer moved more than one pixel on either axis from the last search point.
bool MovedFar(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) noexcept;

// The state of the cycle.
class SelectionCycle {
 public:
  std::int32_t ComptTabSelection = 0;
  std::int32_t ComptSelectionMove = 0;
  TCandidateMode CandidateMode = TCandidateMode::None;
  std::u16string CandidateHint;
  std::u16string Hint;  // the main window's hint text
  std::vector<TCandidate> Candidates;

  // Back to idle: no candidates, no hint.
  void Reset();
  // New candidates of a search; true when the timer should run (more than one).
  bool Found(std::vector<TCandidate> candidates);
  // The key step: the next candidate, after the last the first.
  void Next();
  // The text of the current candidate with its rank for a mode; empty without candidates.
  std::u16string CurrentText(TCandidateMode mode, std::int32_t indexSelectFeatureAll);
  // Shows the current candidate: true when the text changed (the caller copies
  // the candidate into the selection). Feature and route texts are compared
  // with CandidateHint, place texts with the hint.
  bool Show(TCandidateMode mode, std::int32_t indexSelectFeatureAll);
  // The list's entries for the mode.
  std::vector<std::u16string> ListTexts(TCandidateMode mode, std::int32_t indexSelectFeatureAll) const;
};

}  // namespace tavra::viewer
