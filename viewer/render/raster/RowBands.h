// Row bands: a tile's drawing split into bands of canvas rows, each drawn by
// its own drawing object, one band after another on one thread or at once on
// many. The bands are part of how a tile is drawn on every thread count, so
// one thread and many give the same bytes.
//
// The seam rule. A band's object runs the tile's whole drawing (the same
// features, projected and clipped to the canvas's clip rectangle exactly as
// without bands, so every band walks the same segments and crossings), but it
// reads and writes only the pixels of its own rows. A pixel of a row outside
// the band is treated as a pixel off the canvas: never written, and a brush
// that reads a neighbour's tag (the protected anti-aliased border, which
// leaves a footprint-tagged neighbour one row away alone) sees it as absent,
// as it sees a pixel beyond the canvas's edge. Every brush thus reads only
// pixels its own band writes, and the bands are independent of each other and
// of their order. Against a drawing without bands, only such a border pixel
// on the row next to a seam, beside a footprint-tagged pixel across the seam,
// may differ.
//
// Tiles are banded where a pixel's row follows from the latitude alone (the
// flat maps, unless the view crosses 180 degrees): there a band can tell from
// a shape's latitudes that the shape cannot reach it. Elsewhere (the globe) a
// tile is one band of every row, drawn by one object, as every band would
// have to project every shape.
//
// A band does not take up a way or an area whose box, projected, lies wholly
// beyond its rows widened by the widest stroke's half and a margin: it could
// not reach them; but it takes up every way of a patterned line, as the
// pattern's phase runs on from a way into the way joined to it. (A join
// shapes no other pixel beyond a stroke's reach of the joined point, which
// lies in the culled way's box.) Every band notes what it drew in paint notes of its own (a
// way is drawn when a band drew it); the band holding a cliff or ridge
// mark's row adds the mark; a feature over a buffer's limit is counted by
// each band that meets it.
#pragma once

#include <cstdint>
#include <vector>

namespace tavra::viewer {

// Rows per band: small enough to share a view's rows among the cores,
// large enough that a band's own cost (walking the tile's features) stays
// below its share of the drawing.
inline constexpr std::int32_t kTileBandRows = 256;

// Rows [Top, Bottom) of a canvas.
struct TRowBand {
  std::int32_t Top = 0;
  std::int32_t Bottom = 0;
};

// The bands of a canvas of `height` rows, top to bottom, of `rows` rows each
// (the last one shorter); one band of no rows for an empty canvas.
std::vector<TRowBand> RowBands(std::int32_t height, std::int32_t rows = kTileBandRows);

}  // namespace tavra::viewer
