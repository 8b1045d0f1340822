// The hover hint over the map, free of GUI types: one line per hit of the
// hover search ("Nodes : ", "Places : ", "Lines : ", "Areas : ",
// "RelAreas : " and boundaries without prefix), lines joined by carriage
// return and line feed, repeated lines left out, and after sixteen appended
// lines a last line " ..." when more hits follow.
#pragma once

#include <span>
#include <string>

#include "viewer/mainwindow/selection/HitFacts.h"

namespace tavra::viewer {

// The buildings' area rule: an unnamed building adds no hint line.
inline constexpr std::uint16_t kBuildingAreaRule = 92;
// Appended lines after which the hint ends with " ...".
inline constexpr int kHintAppendedLines = 15;

struct HintFilter {
  bool OnlyNode = false;    // the map shows one kind only
  std::string OnlyNodeStr;  // that kind's text
};

// The kind text as the hint shows it: cut before the character that precedes "wildcard".
std::string HintKindText(const std::string& kind);

// The hint text of the hits (empty: nothing to show).
std::string HintText(std::span<const HitFacts> hits, const KindTextLookup& kindText, const HintFilter& filter);

}  // namespace tavra::viewer
