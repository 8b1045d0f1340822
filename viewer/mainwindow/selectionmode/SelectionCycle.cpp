/*
 * Turns the hits of one search into display texts and steps through them. Free functions build the
 * words from plain values, while SelectionCycle keeps the candidates, the current index and the
 * last texts shown. A search calls Found and then Show, which takes its text from CurrentText and
 * reports whether it changed; Next only moves the index, and a later Show makes the step visible.
 * Found leaves both hints alone, so Reset has to come first when an identical text must count as
 * new.
 */
#include "viewer/mainwindow/selectionmode/SelectionCycle.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "viewer/foundation/style/JosmRules.h"

namespace tavra::viewer {

namespace {

// Widens byte by byte, which holds for ASCII such as digits and separators; a multi-byte UTF-8
// character would be split into several wrong units.
std::u16string Ascii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace

// Each word carries its own trailing blank, so callers join without a separator. kCountryRule
// lands in the default and adds no word.
std::u16string PlaceClassWord(std::uint16_t rule) {
  switch (rule) {
    case kVillageRule:
      return u"Village ";
    case kTownRule:
      return u"Town ";
    case kCityRule:
      return u"City ";
    case kCapitalRule:
      return u"Capital ";
    default:
      return {};
  }
}

std::u16string RouteWord(std::int32_t routeType) {
  switch (routeType) {
    case static_cast<std::int32_t>(pbf::TTypeRelationRoute::Troad):
      return u"Road ";
    case static_cast<std::int32_t>(pbf::TTypeRelationRoute::Ttrain):
      return u"Train ";
    case static_cast<std::int32_t>(pbf::TTypeRelationRoute::Trailway):
      return u"Railway ";
    default:
      return {};
  }
}

// Negating in unsigned arithmetic also works for the smallest 64-bit value, which has no positive
// counterpart. -1234 gives the magnitude 1234 and the text "-1 234".
std::u16string GroupedPopulation(std::int64_t population) {
  // The one grouping of the viewer, with a blank: no process-wide format changes.
  const std::uint64_t magnitude = population < 0
                                      ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(population)
                                      : static_cast<std::uint64_t>(population);
  const std::string text = FormatThousands(magnitude, " ");
  return Ascii(population < 0 ? "-" + text : text);
}

// The order of the tests matters: once both-empty is handled, an empty name implies a usable ref.
// "Ring" with "A 7" gives "A 7 Ring", while "A 7 North" with "A 7" stays as it is, so the ref is
// not shown twice.
std::u16string JoinNameRef(const std::u16string& name, const std::u16string& ref, std::int64_t id) {
  if (name.empty() && ref.empty()) return std::u16string(kNoNameText) + u"ID:" + Ascii(std::to_string(id));
  if (name.empty() || name == ref) return ref;
  if (!ref.empty() && name.find(ref) != std::u16string::npos) return name;
  if (ref.empty()) return name;
  return ref + u" " + name;
}

std::u16string WithRank(const std::u16string& text, std::int32_t k, std::int32_t n) {
  if (n <= 1 || text.empty()) return text;
  return text + u" (" + Ascii(std::to_string(k)) + u"/" + Ascii(std::to_string(n)) + u")";
}

std::u16string PlaceHintText(const TCandidate& c) {
  return c.Name + u" " + PlaceClassWord(c.PlaceRule) + GroupedPopulation(c.Population) + u" inh";
}

std::u16string RouteHintText(const TCandidate& c) {
  return RouteWord(c.RouteType) + JoinNameRef(c.Name, c.Ref, c.Id);
}

std::u16string FeatureHintText(const TCandidate& c, std::int32_t indexSelectFeatureAll) {
  const std::u16string word = indexSelectFeatureAll == kDesertFeature ? u"Desert " : u"";
  return word + JoinNameRef(c.Name, c.Ref, c.Id);
}

std::u16string CandidateListText(const TCandidate& c, TCandidateMode mode, std::int32_t indexSelectFeatureAll) {
  switch (mode) {
    case TCandidateMode::Places:
      return c.Name + u" " + PlaceClassWord(c.PlaceRule) + GroupedPopulation(c.Population);
    case TCandidateMode::Routes:
      return JoinNameRef(c.Name, c.Ref, c.Id);
    case TCandidateMode::Features:
      // A nameless candidate is listed without the "Desert " word, although its hint does get it.
      if (c.Name.empty() && c.Ref.empty()) return JoinNameRef(c.Name, c.Ref, c.Id);
      return FeatureHintText(c, indexSelectFeatureAll);
    case TCandidateMode::None:
      break;
  }
  return {};
}

// With the list at 1700 on a 1920 pixel screen, 40 characters want 250 pixels and would end at
// 1950, so the width becomes 1920 - 1700 - 15 = 205. The list's own width is applied last and wins
// over the screen limit.
int CandidateDropDownWidth(int longestChars, int listLeft, int listWidth, int screenWidth) noexcept {
  int width = static_cast<int>(std::nearbyint(longestChars * 6.25));
  if (listLeft + width > screenWidth) width = screenWidth - listLeft - 15;
  return width < listWidth ? listWidth : width;
}

bool MovedFar(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) noexcept {
  return std::abs(x - x0) > 1 || std::abs(y - y0) > 1;
}

void SelectionCycle::Reset() {
  Candidates.clear();
  CandidateMode = TCandidateMode::None;
  CandidateHint.clear();
  ComptSelectionMove = 0;
  ComptTabSelection = 0;
  Hint.clear();
}

bool SelectionCycle::Found(std::vector<TCandidate> candidates) {
  Candidates = std::move(candidates);
  ComptTabSelection = static_cast<std::int32_t>(Candidates.size());
  ComptSelectionMove = 0;
  return ComptTabSelection > 1;
}

void SelectionCycle::Next() {
  if (ComptTabSelection <= 1) return;
  ComptSelectionMove = ComptSelectionMove + 1 >= ComptTabSelection ? 0 : ComptSelectionMove + 1;
}

std::u16string SelectionCycle::CurrentText(TCandidateMode mode, std::int32_t indexSelectFeatureAll) {
  // An index equal to the count wraps to the first candidate. The next test also covers a count
  // that was changed without touching Candidates, since both are public.
  if (ComptSelectionMove == ComptTabSelection) ComptSelectionMove = 0;
  if (ComptTabSelection <= 0 || ComptSelectionMove >= static_cast<std::int32_t>(Candidates.size())) return {};
  const TCandidate& c = Candidates[static_cast<std::size_t>(ComptSelectionMove)];
  std::u16string text;
  switch (mode) {
    case TCandidateMode::Places:
      text = PlaceHintText(c);
      break;
    case TCandidateMode::Routes:
      text = RouteHintText(c);
      break;
    case TCandidateMode::Features:
      text = FeatureHintText(c, indexSelectFeatureAll);
      break;
    case TCandidateMode::None:
      return {};
  }
  return WithRank(text, ComptSelectionMove + 1, ComptTabSelection);
}

// CurrentText runs first and may wrap the index even when false is returned. Feature and route
// texts are compared with CandidateHint because Hint can meanwhile hold a sub-area name, which
// must not make the same candidate look new.
bool SelectionCycle::Show(TCandidateMode mode, std::int32_t indexSelectFeatureAll) {
  const std::u16string text = CurrentText(mode, indexSelectFeatureAll);
  if (ComptTabSelection <= 0) return false;
  if (mode == TCandidateMode::Places) {
    if (text == Hint) return false;
    Hint = text;
    return true;
  }
  if (text == CandidateHint) return false;
  Hint = text;
  CandidateHint = text;
  return true;
}

// Keeps the order of Candidates, so a row of the list is also a candidate index.
std::vector<std::u16string> SelectionCycle::ListTexts(TCandidateMode mode, std::int32_t indexSelectFeatureAll) const {
  std::vector<std::u16string> list;
  list.reserve(Candidates.size());
  for (const TCandidate& c : Candidates) list.push_back(CandidateListText(c, mode, indexSelectFeatureAll));
  return list;
}

}  // namespace tavra::viewer
