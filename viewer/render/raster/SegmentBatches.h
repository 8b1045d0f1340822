// Drawing a feature whose segments do not fit the segment table at once:
// the table is stroked whenever it fills up and the loading resumes where it
// stopped, so no part of a dense feature is dropped.
#pragma once

#include <span>

#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

// load(from) loads from where `from` says (from scratch when it is not Full);
// stroke() draws what the table holds. The table is empty afterwards. True
// when any segment was stored.
template <typename Load, typename Stroke>
bool LoadAndStroke(TTracePoly& t, Load&& load, Stroke&& stroke) {
  TChainLoadResult r = load(TChainLoadResult{});
  bool stored = r.Stored;
  while (r.Full) {
    stroke();
    t.ResetSegments();
    r = load(r);
    stored = stored || r.Stored;
  }
  if (t.SegmentCount() > 0) stroke();
  t.ResetSegments();
  return stored;
}

// The points as segments (added to what the table holds), stroked batch by batch.
template <typename Stroke>
bool StrokePointsInBatches(TTracePoly& t, std::span<const TPointXY> points, Stroke&& stroke) {
  return LoadAndStroke(
      t,
      [&](TChainLoadResult from) {
        const TLineAddResult added = t.AddLineSegments(points, from.NextPoint);
        return TChainLoadResult{added.Stored, added.Full, 0, added.NextPoint};
      },
      stroke);
}

}  // namespace tavra::viewer
