/*
 * Pure helpers turn row counts into panel sizes, classify cell text, and write a chosen row into
 * the caller's selection. Nothing is kept here between calls: ChooseRow compares against
 * `previous`, so the caller must pass the same variable each time.
 */
#include "viewer/mainwindow/selection/AttributeGrid.h"

#include <cctype>

#include "platform/HttpClient.h"

namespace tavra::viewer {

bool IsLinkValue(std::string_view text) noexcept {
  const bool web = text.starts_with("http://") || text.starts_with("https://");
  return web && platform::IsAcceptedUrl(std::string(text));
}

PanelGeometry FitSelectionPanel(int rows, int maxHPanel) noexcept {
  PanelGeometry g;
  const int h = (rows + 1) * kGridRowHeight - 8;
  g.GridHeight = h;
  // A grid exactly as high as the limit already scrolls: 3 rows give h = 72, so a limit of 73
  // yields a 114 panel without a bar, while 72 yields 112 with one.
  if (maxHPanel > h) {
    g.ScrollBar = false;
    g.ScrollHeight = h;
    g.PanelHeight = h + 42;
  } else {
    g.ScrollBar = true;
    g.ScrollHeight = maxHPanel;
    g.PanelHeight = maxHPanel + 5 + kGridScrollTop;
  }
  return g;
}

std::string GridHint(const std::string& key, const std::string& value) {
  if (key.empty()) return {};
  return " " + key + "  " + value + " ";
}

std::optional<std::int64_t> DetailWayId(std::string_view value) noexcept {
  if (!value.starts_with("ID=")) return std::nullopt;
  std::string_view rest = value.substr(3);
  bool negative = false;
  if (!rest.empty() && rest.front() == '-') {
    negative = true;
    rest.remove_prefix(1);
  }
  std::size_t n = 0;
  while (n < rest.size() && std::isdigit(static_cast<unsigned char>(rest[n])) != 0) ++n;
  // Eighteen digits stay below 10^18, so the sum below cannot overflow; leading zeros count too.
  if (n == 0 || n > 18) return std::nullopt;  // no digits, or beyond every way id
  std::int64_t id = 0;
  for (std::size_t i = 0; i < n; ++i) id = id * 10 + (rest[i] - '0');
  return negative ? -id : id;
}

bool ChooseRow(TSelectionTavra& selection, std::int32_t nbRelSelect, std::string_view value, std::int32_t memberIndex,
               std::int64_t& previous) {
  selection.SelectIDSubArea = -1;
  TTabRelSelectID* list = selection.TabRelSelectID.get();
  if (list != nullptr)
    for (UnRelSelectID& e : *list) e.Select0 = false;
  if (value.starts_with("ID=")) {
    if (const auto way = DetailWayId(value)) selection.SelectIDWayRel = *way;
  } else if (memberIndex != -1 && list != nullptr && memberIndex >= 0 &&
             static_cast<std::size_t>(memberIndex) < list->size()) {
    UnRelSelectID& chosen = (*list)[static_cast<std::size_t>(memberIndex)];
    // Marked directly because memberIndex may lie beyond the first nbRelSelect entries, which the
    // loop below stops at.
    chosen.Select0 = true;
    selection.SelectIDSubArea = chosen.ID;
    const std::size_t n = std::min(list->size(), static_cast<std::size_t>(std::max(nbRelSelect, 0)));
    for (std::size_t i = 0; i < n; ++i)
      if ((*list)[i].ID == chosen.ID) (*list)[i].Select0 = true;
  }
  // Going from relation 7 to a way row compares -1 with 7 and returns true; way to way returns
  // false.
  if (selection.SelectIDSubArea == previous) return false;
  previous = selection.SelectIDSubArea;
  return true;
}

}  // namespace tavra::viewer
