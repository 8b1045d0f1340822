// A small built-in style for the tests, the headless tool and the bench until
// the program's style files load: one table of rows (feature number, kind,
// colours, width, minimum zoom) made into rule entries and per-zoom records.
#pragma once

#include <cstdint>
#include <span>

#include "viewer/foundation/style/MapStyle.h"

namespace tavra::viewer {

enum class TStyleKind : std::uint8_t { Area, Line };

struct TStyleRow {
  TStyleKind Kind = TStyleKind::Area;
  std::uint16_t Number = 0;   // feature number of the catalogue
  std::uint32_t Fill = 0;     // 0xRRGGBB
  std::uint32_t Outline = 0;  // 0xRRGGBB; areas: outline colour, lines: casing colour (0: none)
  std::uint8_t Width16 = 1;   // line width (areas: outline width) at zoom 16; halved every two zooms out
  std::uint8_t MinZoom = 3;
  bool Boundary = false;  // a boundary line (drawn by the boundary step only)
  bool Coastline = false;
};

// The rows of the test style, in drawing order.
std::span<const TStyleRow> TestStyleRows();

// Label settings of the test style, by feature number: names along lines and
// area names (Size, MinZoom), road references (RefSize, RefMinZoom), and node
// and place rules (a node row adds a node rule; Symbol is its position in the
// symbol table, 0 for none).
enum class TLabelKind : std::uint8_t { Area, Line, Node, Place };
struct TLabelRow {
  TLabelKind Kind = TLabelKind::Line;
  std::uint16_t Number = 0;
  std::uint8_t Size = 0;
  std::uint8_t MinZoom = 3;
  std::uint32_t Colour = 0;  // 0xRRGGBB
  std::uint8_t StyleByte = 10;
  std::uint8_t RefSize = 0;
  std::uint8_t RefMinZoom = 3;
  std::uint16_t Symbol = 0;
};
std::span<const TLabelRow> TestLabelRows();

// Width of a row at a zoom: Width16 x 2^((zoom - 16) / 2), rounded, at least 1.
std::uint8_t TestStyleWidth(const TStyleRow& row, std::int32_t zoom);

// Replaces the rule tables of `style` with the rows (rule 0 of each kind
// first, hidden, for features the style does not name). Tiles loaded before
// must be bound again (TMapTileOSM::RebuildTag).
void LoadTestStyle(TMapStyle& style, std::span<const TStyleRow> rows);
inline void LoadTestStyle(TMapStyle& style) {
  LoadTestStyle(style, TestStyleRows());
}
// Empties the rule tables of `style` (and the program's symbol table).
void UnloadTestStyle(TMapStyle& style);

}  // namespace tavra::viewer
