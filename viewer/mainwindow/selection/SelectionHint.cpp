/*
 * Builds the hover text in a single pass over the hits, in their order. Each hit's type picks a
 * prefix and a rule for whether it is listed, and the finished line is compared with those already
 * shown before it is added.
 */
#include "viewer/mainwindow/selection/SelectionHint.h"

#include <vector>

namespace tavra::viewer {

std::string HintKindText(const std::string& kind) {
  const std::size_t at = kind.find("wildcard");
  if (at == std::string::npos) return kind;
  // Also drops the character before the word: "road wildcard" gives "road". A text that starts
  // with "wildcard" gives an empty string.
  return kind.substr(0, at == 0 ? 0 : at - 1);
}

std::string HintText(std::span<const HitFacts> hits, const KindTextLookup& kindText, const HintFilter& filter) {
  std::string text;
  std::vector<std::string> lines;
  int appended = 0;
  for (const HitFacts& h : hits) {
    // The first line is not counted, so this stops after seventeen lines once another hit follows.
    if (appended > kHintAppendedLines) {
      text += "\r\n ...";
      break;
    }
    const std::optional<StyleKind> kind = RuleKindOf(h.Type);
    if (!kind) continue;  // line relations and shapes add no line
    std::string kindTextOf;
    if (kindText)
      if (const auto k = kindText(*kind, h.Rule)) kindTextOf = HintKindText(*k);
    // The filter compares the text already cut by HintKindText; nodes and places ignore it.
    const bool onlyNode = !filter.OnlyNode || kindTextOf == filter.OnlyNodeStr;
    const bool named = !h.Name.empty();
    const char* prefix = "";
    bool listed = false;
    switch (h.Type) {
      case TTypeSelection::TNodePoint:
        prefix = "Nodes : ", listed = true;
        break;
      case TTypeSelection::TNodePointPlace:
        prefix = "Places : ", listed = true;
        break;
      case TTypeSelection::TwayLine:
        prefix = "Lines : ", listed = onlyNode;
        break;
      case TTypeSelection::TWayPoly:
        prefix = "Areas : ", listed = (h.Rule != kBuildingAreaRule || named) && onlyNode;
        break;
      case TTypeSelection::TRelPoly:
        // Unlike way areas, relation areas of the building rule are left out even when named.
        prefix = "RelAreas : ", listed = named && h.Rule != kBuildingAreaRule && onlyNode;
        break;
      case TTypeSelection::TRelBound:
        listed = named && onlyNode;
        break;
      default:
        break;
    }
    if (!listed) continue;
    const std::string line = std::string(prefix) + kindTextOf + " " + h.Name;
    if (lines.empty()) {
      text = line;
      lines.push_back(line);
      continue;
    }
    bool seen = false;
    for (const std::string& l : lines) seen = seen || l == line;
    if (seen) continue;
    text += "\r\n" + line;
    lines.push_back(line);
    ++appended;
  }
  return text;
}

}  // namespace tavra::viewer
