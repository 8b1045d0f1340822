/*
 * Holds the point-level work on ways: packed clip flags, rectangle clipping, outline densifying,
 * shape record loading, hit tests and copying into chains. Clipping passes a way's points through
 * four edge stages, each fed with the previous stage's output, and closes the result. One caller
 * replaces the way and adds step points along parallels, while the other returns a separate way
 * and first needs an up-to-date BoxWH. Chain searches go through the ways in index order and rely
 * on each way's own hit test.
 */
#include "viewer/foundation/tiles/Store.h"

#include <algorithm>
#include <cstdlib>

#include "UnitCommune/StoreWayIds.h"
#include "platform/LittleEndian.h"
#include "viewer/foundation/tiles/BlockDecoders.h"
#include "viewer/foundation/base/UtilSansTG.h"

namespace tavra::viewer {

// --- TClipBits ---------------------------------------------------------------------------

void TClipBits::SetSize(std::int32_t size) {
  if (size < 0) throw ETavraException("TClipBits: negative size " + std::to_string(size));
  // Rounds up to whole bytes: 10 flags take (10 + 7) / 8 = 2 bytes, and the mask 3 then keeps bits
  // 0 and 1 of the second. Multiples of 8 skip the masking, which also keeps back() away from the
  // empty vector at size 0.
  FBytes.resize((static_cast<std::size_t>(size) + 7) / 8, 0);
  // Bits beyond the new size are cleared, so growing again shows zeros.
  if (size % 8 != 0) FBytes.back() &= static_cast<std::uint8_t>((1u << (size % 8)) - 1);
  FSize = size;
}

// An index outside the flags reads as false, so callers cannot tell a cleared flag from one that
// was never stored.
bool TClipBits::Get(std::int32_t i) const noexcept {
  if (i < 0 || i >= FSize) return false;
  return (FBytes[static_cast<std::size_t>(i) / 8] >> (i % 8)) & 1u;
}

void TClipBits::Set(std::int32_t i, bool value) {
  if (i < 0) throw ETavraException("TClipBits: negative index " + std::to_string(i));
  // Storing false beyond the end grows the size too.
  if (i >= FSize) SetSize(i + 1);
  std::uint8_t& byte = FBytes[static_cast<std::size_t>(i) / 8];
  const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
  byte = value ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

// --- Rectangle clipping ----------------------------------------------------------------------

void ClipEdgeLeft(std::span<const TPointXY> in, std::vector<TPointXY>& out, std::int32_t left) {
  ClipPolygonStage(in, out, TClipEdge::Left, left);
}
void ClipEdgeTop(std::span<const TPointXY> in, std::vector<TPointXY>& out, std::int32_t top) {
  ClipPolygonStage(in, out, TClipEdge::Top, top);
}
void ClipEdgeRight(std::span<const TPointXY> in, std::vector<TPointXY>& out, std::int32_t right) {
  ClipPolygonStage(in, out, TClipEdge::Right, right);
}
void ClipEdgeBottom(std::span<const TPointXY> in, std::vector<TPointXY>& out, std::int32_t bottom) {
  ClipPolygonStage(in, out, TClipEdge::Bottom, bottom);
}

namespace {

// The way's points as a polygon clipped to the rectangle; fewer than 2 points
// when a stage leaves fewer. The result is closed.
std::vector<TPointXY> ClipWayPoints(const TStoreWay& way, const TRect& rect) {
  std::vector<TPointXY> work(static_cast<std::size_t>(way.Count()));
  for (std::int32_t i = 0; i < way.Count(); ++i) {
    const TCoordLL p = way.GetCoordLL(i);
    work[static_cast<std::size_t>(i)] = {p.XLo, p.YLa};
  }
  std::vector<TPointXY> next;
  using Stage = void (*)(std::span<const TPointXY>, std::vector<TPointXY>&, std::int32_t);
  const std::pair<Stage, std::int32_t> stages[] = {{&ClipEdgeLeft, rect.Left},
                                                   {&ClipEdgeTop, rect.Top},
                                                   {&ClipEdgeRight, rect.Right},
                                                   {&ClipEdgeBottom, rect.Bottom}};
  // After each swap `next` holds the stage's old input, so the loop relies on a stage replacing
  // the content of its output.
  for (const auto& [stage, bound] : stages) {
    stage(work, next, bound);
    work.swap(next);
    // Leaves before the closing step, so front() and back() below always have points to read. Both
    // callers treat fewer than 2 points as nothing left.
    if (work.size() < 2) return work;
  }
  // The closing point counts in the size: three distinct corners come back as four points.
  if (work.front() != work.back()) work.push_back(work.front());
  return work;
}

void AddStepPoints(const TCoordLL& a, const TCoordLL& b, TStoreWay& way, std::int32_t step, bool alongLon) {
  // A zero step would never reach the end of the loop below, so only the end points remain for
  // callers that add them.
  if (step <= 0) return;
  // 64-bit values, because the difference of two 32-bit coordinates may not fit in 32 bits.
  const std::int64_t from = alongLon ? a.XLo : a.YLa;
  const std::int64_t to = alongLon ? b.XLo : b.YLa;
  const std::int64_t d = std::llabs(to - from);
  if (d <= step) return;
  const std::int64_t sign = to > from ? 1 : -1;
  // Step points strictly before B: B itself is appended by the caller once.
  for (std::int64_t k = 1; k * step < d; ++k) {
    // From 0 to 70 with step 27 this gives 27 and 54; from 70 to 0 it gives 43 and 16. Values stay
    // between the two ends, so the cast loses nothing. The other coordinate is always A's, even
    // where B's differs.
    const auto v = static_cast<std::int32_t>(from + sign * k * step);
    way.Add(alongLon ? TCoordLL{v, a.YLa} : TCoordLL{a.XLo, v});
  }
}

}  // namespace

void AddSegmentStepLon(const TCoordLL& a, const TCoordLL& b, TStoreWay& way, std::int32_t step) {
  way.Add(a);
  AddStepPoints(a, b, way, step, true);
  way.Add(b);
}

void AddSegmentStepLat(const TCoordLL& a, const TCoordLL& b, TStoreWay& way, std::int32_t step) {
  way.Add(a);
  AddStepPoints(a, b, way, step, false);
  way.Add(b);
}

void AddLonStepPoints(const TCoordLL& a, const TCoordLL& b, TStoreWay& way, std::int32_t step) {
  AddStepPoints(a, b, way, step, true);
}

std::int32_t ClipWayToRect(std::unique_ptr<TStoreWayBase>& way, const TRect& rect) {
  if (!way) return 0;
  const std::int32_t n = way->Count();
  if (n <= 1) return n;
  const std::vector<TPointXY> clipped = ClipWayPoints(*way, rect);
  const auto count = static_cast<std::int32_t>(clipped.size());
  if (count <= 1) return count;
  auto result = std::make_unique<TStoreWayBase>();
  for (std::size_t i = 0; i < clipped.size(); ++i) {
    const TCoordLL p{clipped[i].X, clipped[i].Y};
    result->Add(p);
    // Only edges whose two ends have exactly the same latitude get step points. The edge's far end
    // is appended by the next pass.
    if (i + 1 < clipped.size() && clipped[i + 1].Y == p.YLa) {
      AddLonStepPoints(p, TCoordLL{clipped[i + 1].X, clipped[i + 1].Y}, *result, kOutlineStep);
    }
  }
  // The old object is destroyed here, so raw pointers to it become invalid. Its ID, Zoom, BoxWH,
  // Field and flags are not carried over.
  way = std::move(result);
  // Step points are not counted, so the new way's Count() can be larger than this value.
  return count;
}

// --- TStoreWayBase ------------------------------------------------------------------------------

TStoreWayBase::~TStoreWayBase() {
  Clip.reset();
  Zoom = kNoZoom;
}

std::unique_ptr<TStoreWay> TStoreWayBase::NewOfSameClass() const {
  return std::make_unique<TStoreWayBase>();
}

namespace {

class ShapeReader {
 public:
  // The position is taken once, so error messages give the start of the record, not of the field
  // that failed.
  explicit ShapeReader(std::istream& in) : in_(in), start_(in.tellg()) {}

  void Read(void* into, std::size_t bytes, const char* what) {
    in_.read(static_cast<char*>(into), static_cast<std::streamsize>(bytes));
    if (static_cast<std::size_t>(in_.gcount()) != bytes) {
      throw ETavraException(std::string("LoadSHPFic: the stream ends inside the shape record (") + what +
                            ") of the record at offset " + std::to_string(static_cast<long long>(start_)));
    }
  }
  std::int32_t Int32(const char* what) {
    std::uint8_t b[4];
    Read(b, 4, what);
    return platform::GetLE<std::int32_t>(b);
  }
  std::int64_t Int64(const char* what) {
    std::uint8_t b[8];
    Read(b, 8, what);
    return platform::GetLE<std::int64_t>(b);
  }
  std::uint8_t Byte(const char* what) {
    std::uint8_t b = 0;
    Read(&b, 1, what);
    return b;
  }
  void Check(std::int32_t value, std::int32_t max, const char* what) {
    if (value < 0 || value > max) {
      throw ETavraException(std::string("LoadSHPFic: ") + what + " " + std::to_string(value) + " out of range 0.." +
                            std::to_string(max) + " in the record at offset " +
                            std::to_string(static_cast<long long>(start_)));
    }
  }

 private:
  std::istream& in_;
  std::streamoff start_;
};

}  // namespace

// A record takes 33 + 8n + m bytes for n points and m text bytes: 2 points and 5 bytes of text
// make 54. Everything is read into locals first, so a short or out-of-range record throws before
// any member changes. The stream is not moved back in that case.
void TStoreWayBase::LoadSHPFic(std::istream& fic) {
  ShapeReader r(fic);
  const std::int32_t n = r.Int32("point count");
  r.Check(n, kMaxShapePoints, "point count");
  const std::int64_t id = r.Int64("id");
  const std::uint8_t zoom = r.Byte("zoom");
  std::vector<TCoordLL> points;
  // Grown as the points arrive, so a lying count cannot claim memory up front.
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t lon = r.Int32("points");
    const std::int32_t lat = r.Int32("points");
    points.push_back({lon, lat});
  }
  TBoxWH box;
  box.XLo = r.Int32("box");
  box.YLa = r.Int32("box");
  box.iLarg = r.Int32("box");
  box.iHaut = r.Int32("box");
  const std::int32_t m = r.Int32("text length");
  r.Check(m, kMaxShapeFieldBytes, "text length");
  std::vector<std::uint8_t> text(static_cast<std::size_t>(m));
  if (m > 0) r.Read(text.data(), text.size(), "text");

  SetCount(n);
  for (std::int32_t i = 0; i < n; ++i) PutCoordLL(i, points[static_cast<std::size_t>(i)]);
  ID = id;
  Zoom = zoom;
  BoxWH = box;
  Field = StringTableEntryToText(text.data(), text.size());
}

// A hit is either a vertex closer than the tolerance on both axes or a nearby segment. With
// tolerance 10, offsets 9 and 4 match a vertex, while 10 and 0 do not. Point 0 takes part only as
// the start of the first segment, so a one-point way never matches.
bool TStoreWayBase::PointOnPoly(std::int32_t iLong, std::int32_t iLat, std::int32_t iTolerance) const noexcept {
  const std::int32_t n = Count();
  if (n == 0) return false;
  // The store's own ways (tile outlines and coast pieces) never match a search.
  if (Clip && pbf::IsStoreMadeWayId(ID)) return false;
  const TCoordLL* pts = PointArray(0);
  for (std::int32_t i = 1; i < n; ++i) {
    const std::int64_t dLat = std::llabs(std::int64_t{iLat} - pts[i].YLa);
    const std::int64_t dLon = std::llabs(std::int64_t{iLong} - pts[i].XLo);
    if (std::max(dLat, dLon) < iTolerance) return true;
    if (PointNearSegment(iLong, iLat, pts[i - 1].XLo, pts[i - 1].YLa, pts[i].XLo, pts[i].YLa, iTolerance)) return true;
  }
  return false;
}

// Looks at BoxWH alone, never at the points, so the box must be current. The sums are 64-bit
// because origin plus extent may pass the 32-bit range. A box from 0 to 10 meets a rectangle
// starting at 10, as 10 <= 10.
bool TStoreWayBase::VisibleCarreMERMercator(const TRect& clpRect) const noexcept {
  const std::int64_t right = std::int64_t{BoxWH.XLo} + BoxWH.iLarg;
  const std::int64_t bottom = std::int64_t{BoxWH.YLa} + BoxWH.iHaut;
  return std::max<std::int64_t>(BoxWH.XLo, clpRect.Left) <= std::min<std::int64_t>(right, clpRect.Right) &&
         std::max<std::int64_t>(BoxWH.YLa, clpRect.Top) <= std::min<std::int64_t>(bottom, clpRect.Bottom);
}

std::unique_ptr<TStoreWayBase> TStoreWayBase::ClipTPtsStore(const TRect& clpRect) const {
  if (Count() < 2 || !VisibleCarreMERMercator(clpRect)) return nullptr;
  const std::vector<TPointXY> clipped = ClipWayPoints(*this, clpRect);
  if (clipped.size() < 2) return nullptr;
  // Only coordinates are filled in; ID and BoxWH are left for the caller, and no step points are
  // added.
  auto result = std::make_unique<TStoreWayBase>();
  result->SetCount(static_cast<std::int32_t>(clipped.size()));
  for (std::size_t i = 0; i < clipped.size(); ++i) {
    result->PutCoordLL(static_cast<std::int32_t>(i), {clipped[i].X, clipped[i].Y});
  }
  return result;
}

// --- TChainStoreBase ------------------------------------------------------------------------------

TStoreWayBase* TChainStoreBase::AddClone(const TStoreWayBase& object) {
  auto copy = std::make_unique<TStoreWayBase>();
  copy->ID = object.ID;
  copy->Zoom = object.Zoom;
  copy->BoxWH = object.BoxWH;
  // Set whatever the source holds, so SelectPointStoreBase considers the copy. Field, Clip and
  // Select are not copied.
  copy->Pris = true;
  const std::int32_t n = object.Count();
  copy->SetCount(n);
  for (std::int32_t i = 0; i < n; ++i) copy->PutCoordLL(i, object.GetCoordLL(i));
  // Taken before the move, which empties `copy`. The chain owns the object, so callers must not
  // delete it.
  TStoreWayBase* raw = copy.get();
  Add(std::move(copy));
  return raw;
}

bool TChainStoreBase::SelectPointStoreBase(const TCoordLL& ptOSMLL, std::int32_t ecart, TStoreWayBase*& tpts) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    // At() neither grows the chain nor creates objects, so an empty slot leaves `tpts` null. An
    // empty chain leaves it untouched; use it as a match only when the result is true.
    tpts = At(i);
    if (tpts != nullptr && tpts->Pris && tpts->PointOnPoly(ptOSMLL.XLo, ptOSMLL.YLa, ecart)) return true;
  }
  return false;
}

}  // namespace tavra::viewer
