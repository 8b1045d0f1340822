// The selection panel's attribute grid, free of GUI types: the cell records
// (colours, font style, alignment, icon, member index) of its rows, as many
// as a fill writes, which values are links, the panel's size for a row
// count, the grid's hint, and what choosing a row selects (a member way of
// the details list, or a member relation in every tile that holds it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/mapview/SelectionTavra.h"

namespace tavra::viewer {

// Colours as RGB (red in the high byte); the two system colours as their usual values.
inline constexpr std::uint32_t kCellBlack = 0x000000;
inline constexpr std::uint32_t kCellBlue = 0x0000FF;
inline constexpr std::uint32_t kCellButtonFace = 0xF0F0F0;
inline constexpr std::uint32_t kCell3DLight = 0xE3E3E3;
inline constexpr std::uint32_t kCellWindow = 0xFFFFFF;
inline constexpr std::uint32_t kCellLightYellow = 0xF7FFBA;
inline constexpr std::uint32_t kCellSkyBlue = 0xA6CAF0;
inline constexpr std::uint32_t kLinkColour = 0x0000FF;

// Font style bits.
inline constexpr std::uint8_t kFontBold = 1;
inline constexpr std::uint8_t kFontItalic = 2;
inline constexpr std::uint8_t kFontUnderline = 4;
inline constexpr std::uint8_t kFontStrikeOut = 8;

enum class CellIcon : std::uint8_t { None, Relation, WayLine };

struct GridCell {
  std::string Text;  // UTF-8
  std::uint32_t FontColor = kCellBlack;
  std::uint32_t BrushColor = kCellButtonFace;
  std::int32_t MemberIndex = -1;
  std::uint8_t FontStyle = 0;
  bool RightAlign = false;
  CellIcon Icon = CellIcon::None;
};

struct GridRow {
  GridCell Key, Value;
};

// Grid geometry.
inline constexpr int kGridRowHeight = 20;
inline constexpr int kGridScrollTop = 35;
inline constexpr int kPanelWidth = 220;
inline constexpr int kPanelTop = 152;
inline constexpr int kPanelRight = 10;
inline constexpr int kKeyColumnWidth = (kPanelWidth - 10) / 3;                // 70
inline constexpr int kValueColumnWidth = kPanelWidth - kKeyColumnWidth - 14;  // 136
inline constexpr int kMaxHPanelMargin = 275;

// A value the grid draws, points and opens as a link: an http:// or
// https:// address (lower-case scheme) with a host, as the browser opener takes it.
bool IsLinkValue(std::string_view text) noexcept;

struct PanelGeometry {
  int ScrollHeight = 0;
  int GridHeight = 0;
  int PanelHeight = 0;
  bool ScrollBar = false;
};
// The sizes of scroll box, grid and panel for `rows` rows under the largest scroll-box height.
PanelGeometry FitSelectionPanel(int rows, int maxHPanel) noexcept;

// The grid's hint over a row: " key  value " (empty for an empty key).
std::string GridHint(const std::string& key, const std::string& value);

// The member way of a details value "ID=<id> (<points>)..."; none when the
// value does not begin with "ID=" or holds no digits there.
std::optional<std::int64_t> DetailWayId(std::string_view value) noexcept;

// Choosing row `value`/`memberIndex` of the grid: clears every member's
// mark and the chosen member relation, then selects the detail row's member
// way, or the member relation (in every one of the first `nbRelSelect`
// entries that hold it). True when the chosen member relation changed from
// `previous` (the map is then redrawn).
bool ChooseRow(TSelectionTavra& selection, std::int32_t nbRelSelect, std::string_view value, std::int32_t memberIndex,
               std::int64_t& previous);

}  // namespace tavra::viewer
