// The drawing object, its buffer sets and the pool that hands them out.
#include "viewer/render/raster/GRAPHPLOTNew.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/Numeric.h"

#include "viewer/foundation/control/TavraCanvas.h"

namespace tavra::viewer {

namespace {
// Rows added on both sides of a band's reach before its shapes are culled by
// latitude. With 2 rows, single border pixels of monaco's views went missing
// next to culled shapes; 16 rows keep every pixel of those views.
constexpr std::int32_t kBandCullMargin = 16;
}  // namespace

// Negative sizes become 0, giving an empty bitmap. Each row is padded to a multiple of 4 bytes: a
// width of 5 gives (5 + 3) / 4 * 4 = 8. Start and Scanline point into bytes_, so bytes_ must not
// be resized after this.
TOwnedBitmap8::TOwnedBitmap8(std::int32_t width, std::int32_t height, std::uint8_t value) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const std::int32_t widthL = (width + 3) / 4 * 4;
  bytes_.assign(static_cast<std::size_t>(widthL) * static_cast<std::size_t>(height), value);
  bm_.Start = bytes_.data();
  bm_.WidthL = widthL;
  bm_.Width = width;
  bm_.Size = widthL * height;
  bm_.Scanline.resize(static_cast<std::size_t>(height));
  for (std::int32_t row = 0; row < height; ++row) {
    // Scanline counts rows from the top while the memory runs bottom-up. With 3 rows of 8 bytes,
    // row 0 starts at byte 16 and row 2 at byte 0.
    bm_.Scanline[static_cast<std::size_t>(row)] = bytes_.data() + static_cast<std::size_t>(height - 1 - row) * widthL;
  }
}

// --- Pool ---------------------------------------------------------------------------------

// Segments made in zeroed memory: a segment is a plain aggregate, so its
// objects begin with the memory that holds them.
static_assert(std::is_aggregate_v<TSeg> && std::is_trivially_copyable_v<TSeg> &&
              std::is_trivially_destructible_v<TSeg>);

// The old table goes and the count drops to 0 before the new memory is asked for, so a failed
// allocation leaves an empty table, not a count without entries.
void TSegmentTable::Allocate(std::size_t count) {
  entries_.reset();
  count_ = 0;
  if (count == 0) return;
  void* memory = std::calloc(count, sizeof(TSeg));
  if (memory == nullptr) throw std::bad_alloc();
  entries_.reset(static_cast<TSeg*>(memory));
  count_ = count;
}

// The entries come from calloc, so they must go back through free and not delete. Segments are
// trivially destructible, so no destructor has to run first.
void TSegmentTable::FreeEntries::operator()(TSeg* entries) const noexcept {
  std::free(entries);
}

namespace {

void AllocateSet(TTraceBufferSet& set, std::int32_t crossings, std::int32_t points, std::int32_t segments) {
  set.Crossings.assign(static_cast<std::size_t>(crossings), 0);
  set.Points.assign(static_cast<std::size_t>(points), TPointXY{});
  set.Segments.Allocate(static_cast<std::size_t>(segments));
  set.Busy = false;
}

}  // namespace

void InitRasterTables() {
  // The disc masks are built one diameter at a time when first drawn; the
  // smallest, which every thin round line uses, is built here.
  DiscMask(1);
}

TRasterSettings::TRasterSettings() : FPool(std::make_unique<TTracePolyPool>()) {}

// Defined here, where TTracePolyPool is a complete type, because deleting the pool through its
// smart pointer needs its destructor.
TRasterSettings::~TRasterSettings() = default;

// The lock covers the lookup and the busy mark, not the later use of the set. The reference stays
// good as long as the pool, since FSets is a fixed array.
TTraceBufferSet& TTracePolyPool::Acquire(std::int32_t numBuf) {
  if (numBuf < 0 || numBuf >= kTraceBufferSets) throw ETavraException("drawing buffer set out of range");
  std::lock_guard<std::mutex> lock(FLock);
  TTraceBufferSet& set = FSets[static_cast<std::size_t>(numBuf)];
  // The crossings and the points start empty and grow when the object that
  // holds the set first needs them (Reserve, the projection's PutPoint): a map
  // control binds all ten sets at its start and most paints use few of them.
  if (set.Segments.empty()) AllocateSet(set, 0, 0, kSegmentEntries);
  // Must follow AllocateSet, which clears the busy mark of a set it has just made.
  set.Busy = true;
  return set;
}

// A number outside 0..9, kNoBufferSet among them, is ignored.
void TTracePolyPool::Release(std::int32_t numBuf) noexcept {
  if (numBuf < 0 || numBuf >= kTraceBufferSets) return;
  std::lock_guard<std::mutex> lock(FLock);
  FSets[static_cast<std::size_t>(numBuf)].Busy = false;
}

void TTracePolyPool::SetObject(std::int32_t numBuf, TTracePoly* object) noexcept {
  if (numBuf < 0 || numBuf >= kTraceBufferSets) return;
  std::lock_guard<std::mutex> lock(FLock);
  FObjects[static_cast<std::size_t>(numBuf)] = object;
}

TTracePoly* TTracePolyPool::Object(std::int32_t numBuf) const noexcept {
  if (numBuf < 0 || numBuf >= kTraceBufferSets) return nullptr;
  std::lock_guard<std::mutex> lock(FLock);
  return FObjects[static_cast<std::size_t>(numBuf)];
}

// Looks through the pooled sets from the lowest number up and skips those without a registered
// object. The test and the busy mark happen under one lock, so two threads cannot take the same
// object.
TTracePoly* TTracePolyPool::Take() {
  std::lock_guard<std::mutex> lock(FLock);
  for (std::int32_t i = kFirstPooledSet; i <= kLastPooledSet; ++i) {
    TTraceBufferSet& set = FSets[static_cast<std::size_t>(i)];
    TTracePoly* object = FObjects[static_cast<std::size_t>(i)];
    if (set.Busy || object == nullptr) continue;
    set.Busy = true;
    ++FTakes;
    object->ClearPenMarks();
    return object;
  }
  // Counts failed tries, not waiting tasks: TPooledTracePoly calls again at once, so one wait can
  // add many.
  ++FTakeFails;
  return nullptr;
}

std::int64_t TTracePolyPool::TakeCount() const noexcept {
  std::lock_guard<std::mutex> lock(FLock);
  return FTakes;
}

std::int64_t TTracePolyPool::TakeFailCount() const noexcept {
  std::lock_guard<std::mutex> lock(FLock);
  return FTakeFails;
}

std::vector<TCliffRidgeMark> TTracePolyPool::CliffRidgeMarks() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FMarks;
}

void TTracePolyPool::ClearCliffRidgeMarks() {
  std::lock_guard<std::mutex> lock(FLock);
  FMarks.clear();
}

void TTracePolyPool::AddCliffRidgeMark(const TCliffRidgeMark& mark) {
  std::lock_guard<std::mutex> lock(FLock);
  if (FMarks.size() < kMaxCliffRidgeMarks) FMarks.push_back(mark);
}

// Needs at least one object registered with SetObject among the pooled sets, for the loop ends
// only when Take returns one.
TPooledTracePoly::TPooledTracePoly(TRasterSettings& settings) {
  TTracePolyPool& pool = settings.Pool();
  while ((t_ = pool.Take()) == nullptr) {
    // At most eight pieces of work draw at once; the others try again at once.
  }
}

TPooledTracePoly::~TPooledTracePoly() {
  t_->ClearPenMarks();
  t_->SetPaintNotes(nullptr);
  t_->SetBandShapes(nullptr);
  t_->ClearRowBand();
  t_->ResetSegments();
  // Must stay last: once the set is free, another thread may take this object, and any reset after
  // that would disturb its drawing.
  t_->FreeBusy();
}

void TTracePoly::AddCliffRidgeMark(const TSeg& seg, std::int32_t x, std::int32_t y) {
  // Right-hand normal of the segment, counter-clockwise from east with y up.
  const long double angle = std::atan2(static_cast<long double>(-seg.dy), static_cast<long double>(seg.dx));
  // A segment running east (dx 10, dy 0) has angle 0, so its normal is -90 degrees, which the
  // loops below bring to 270.
  long double degrees = angle * 180.0L / kPi - 90.0L;
  while (degrees < 0) degrees += 360.0L;
  while (degrees >= 360.0L) degrees -= 360.0L;
  std::int32_t whole = platform::RoundEven32(degrees);
  // Rounding can reach the full turn again: 359.7 becomes 360 and is stored as 0.
  if (whole >= 360) whole -= 360;
  TCliffRidgeMark mark;
  mark.CarSymbol = CarSymbol;
  mark.Larg = LargLine;
  mark.Coul = static_cast<std::int32_t>(CoulActive & 0x00FFFFFFu);
  // A ridge mark moves half the line width off the segment and is turned back by 90 degrees. For a
  // segment running east at width 8, it lies 4 rows higher with angle 270 - 90 = 180. The stored
  // angle can thus be negative, down to -90.
  if (TypeBrush == Enum_Brush::tRidge) {
    // L/2 along the left-hand normal (screen coordinates: (dy, -dx) points left of the direction).
    const long double len = std::hypot(static_cast<long double>(seg.dx), static_cast<long double>(seg.dy));
    const long double half = LargLine / 2.0L;
    mark.X = x + platform::RoundEven32(seg.dy / len * half);
    mark.Y = y - platform::RoundEven32(seg.dx / len * half);
    mark.Angle = whole - 90;
  } else {
    mark.X = x;
    mark.Y = y;
    mark.Angle = whole;
  }
  // While letters are collected, marks go to the caller's list in drawing order, without the
  // pool's lock and without the band test below. The same limit on their number holds.
  if (FMarksOut != nullptr) {
    if (FMarksOut->size() < kMaxCliffRidgeMarks) FMarksOut->push_back(mark);
    return;
  }
  // In a row band, the band that holds the stamp's row adds the mark.
  const std::int32_t row = std::max(std::min(y, LocalCanvasHeight - 1), 0);
  // The row was first clamped to the block, so a mark above it counts for row 0 and one below it
  // for the last row. Bands that cover the block without overlap therefore add each mark once.
  if (!FBanded || (row >= FRowLo && row < FRowHi)) FSettings->Pool().AddCliffRidgeMark(mark);
}

// Multiplies before dividing, to keep the fraction in whole numbers: with 65,536 as one in 16.16,
// medium gives 38 * 65,536 / 100 = 24,903. The cap on custom levels keeps the weight from passing
// one.
std::uint32_t TransparencyBlend(Enum_PcTransparent level, std::uint32_t customPercent) noexcept {
  std::uint32_t percent = 25;
  switch (level) {
    case Enum_PcTransparent::tLight:
      percent = 25;
      break;
    case Enum_PcTransparent::tMedium:
      percent = 38;
      break;
    case Enum_PcTransparent::theavy:
      percent = 50;
      break;
    case Enum_PcTransparent::tcustom:
      percent = std::min<std::uint32_t>(customPercent, 100);
      break;
  }
  return percent * kFixedOne / 100;
}

void TTracePoly::SetTransparency(Enum_PcTransparent level, std::uint32_t customPercent) noexcept {
  TypeTransparent = level;
  AlphaBlend = TransparencyBlend(level, customPercent);
}

// Copies field by field, and Pen() reads the same fields back. A field added to TTracePen has to
// be added in both, or a pen saved and restored loses it. The pattern and elevation bitmap are
// kept as plain pointers and must outlive their use.
void TTracePoly::SetPen(const TTracePen& pen) noexcept {
  CoulBaseSolid = pen.CoulBaseSolid;
  CoulDarker = pen.CoulDarker;
  CoulActive = pen.CoulActive;
  LargLine = pen.LargLine;
  SizeCasing = pen.SizeCasing;
  TypeBrush = pen.TypeBrush;
  ProcDrawSeg = pen.ProcDrawSeg;
  ProcDrawBrush = pen.ProcDrawBrush;
  CurPatternBits = pen.CurPatternBits;
  LengthPattern = pen.LengthPattern;
  NeedComptDot = pen.NeedComptDot;
  TypeTransparent = pen.TypeTransparent;
  AlphaBlend = pen.AlphaBlend;
  CasingTunnelTransparent = pen.CasingTunnelTransparent;
  BridgeLineCenter = pen.BridgeLineCenter;
  BmElev0 = pen.BmElev0;
  TagRelation = pen.TagRelation;
  IdxLine = pen.IdxLine;
  WriteONreserved_1 = pen.WriteONreserved_1;
  Bridge = pen.Bridge;
  CalcLettre = pen.CalcLettre;
}

// Colours, widths, brushes, pattern and transparency stay as they were, so whoever takes the
// object next must still set its pen.
void TTracePoly::ClearPenMarks() noexcept {
  BmElev0 = nullptr;
  TagRelation = 0;
  WriteONreserved_1 = false;
  Bridge = false;
  CalcLettre = false;
}

// The initialisers must keep the order in which TTracePen declares its members. A member left out
// here would silently come back with its default value.
TTracePen TTracePoly::Pen() const noexcept {
  return TTracePen{.CoulBaseSolid = CoulBaseSolid,
                   .CoulDarker = CoulDarker,
                   .CoulActive = CoulActive,
                   .LargLine = LargLine,
                   .SizeCasing = SizeCasing,
                   .TypeBrush = TypeBrush,
                   .ProcDrawSeg = ProcDrawSeg,
                   .ProcDrawBrush = ProcDrawBrush,
                   .CurPatternBits = CurPatternBits,
                   .LengthPattern = LengthPattern,
                   .NeedComptDot = NeedComptDot,
                   .TypeTransparent = TypeTransparent,
                   .AlphaBlend = AlphaBlend,
                   .CasingTunnelTransparent = CasingTunnelTransparent,
                   .BridgeLineCenter = BridgeLineCenter,
                   .BmElev0 = BmElev0,
                   .TagRelation = TagRelation,
                   .IdxLine = IdxLine,
                   .WriteONreserved_1 = WriteONreserved_1,
                   .Bridge = Bridge,
                   .CalcLettre = CalcLettre};
}

// --- Objects --------------------------------------------------------------------------------

TTracePoly::TTracePoly(TRasterSettings& settings, std::int32_t numBuf, TTavraCanvas& canvas, bool polyOn, bool lineOn)
    : FSettings(&settings), FGlobeCanvas(&canvas), FNumBuffer(numBuf) {
  if (numBuf < 0 || numBuf >= kTraceBufferSets) throw ETavraException("drawing buffer set out of range");
  BindCanvas();
  // The set stays busy after construction, so Take passes the object over until its owner has both
  // registered it with SetObject and released it with FreeBusy.
  BindSet(settings.Pool().Acquire(numBuf), polyOn, lineOn);
}

// FOwnSettings is declared before FSettings in the class, so the settings exist by the time their
// pointer is taken here.
TTracePoly::TTracePoly(std::uint8_t* rgbStart, std::int32_t rgbLineWidth, std::int32_t canvasHeight)
    : FOwnSettings(std::make_unique<TRasterSettings>()), FSettings(FOwnSettings.get()) {
  BindBlock(rgbStart, rgbLineWidth, canvasHeight);
  BindOwnSet();
}

TTracePoly::TTracePoly(TRasterSettings& settings, std::uint8_t* rgbStart, std::int32_t rgbLineWidth,
                       std::int32_t canvasHeight)
    : FSettings(&settings) {
  BindBlock(rgbStart, rgbLineWidth, canvasHeight);
  BindOwnSet();
}

// FNumBuffer stays kNoBufferSet, so nothing is released to a pool later. The settings' pool still
// counts the overflows of such an object.
void TTracePoly::BindOwnSet() {
  FOwnSet = std::make_unique<TTraceBufferSet>();
  AllocateSet(*FOwnSet, kPreviewCrossingEntries, kPreviewPoints, kPreviewSegmentEntries);
  BindSet(*FOwnSet, true, true);
}

TTracePoly::~TTracePoly() {
  if (FNumBuffer != kNoBufferSet) FreeBusy();
}

// A part switched off leaves its pointers null: without polyOn, Reserve and ForEachSpan refuse to
// work; without lineOn, the capacity is 0 and StoreSegment turns every segment away.
void TTracePoly::BindSet(TTraceBufferSet& set, bool polyOn, bool lineOn) {
  FSet = &set;
  BPoly = polyOn;
  Bline = lineOn;
  MaxComptBuffIN = 0;
  MaxComptSeg = 0;
  ClearPenMarks();
  if (lineOn) {
    TabSegment = set.Segments.data();
    FSegCapacity = static_cast<std::int32_t>(set.Segments.size());
  }
  if (polyOn) {
    FCross = &set.Crossings;
    PtrgaPoints1 = &set.Points;
  }
  // Must come after FCross is set, because the downward end of the buffer is taken from its size.
  ResetCrossings();
  ComptSeg = 0;
}

void TTracePoly::BindCanvas() {
  if (FGlobeCanvas == nullptr) return;
  BindBlock(FGlobeCanvas->RGBStart(), FGlobeCanvas->RGBLineWidth(), FGlobeCanvas->CanvasHeight());
}

// A null block gets height and width 0, so InBlock is false for every pixel.
void TTracePoly::BindBlock(std::uint8_t* rgbStart, std::int32_t rgbLineWidth, std::int32_t canvasHeight) {
  LocalRGBStart = rgbStart;
  LocalRGBLineWidth = rgbLineWidth;
  LocalCanvasHeight = rgbStart == nullptr ? 0 : std::max(canvasHeight, 0);
  FWidth = rgbStart == nullptr ? 0 : std::max(rgbLineWidth, 0) / 4;
  // The top canvas row is the last one in memory. With 400 bytes a row and 100 rows, PtrBase is
  // the start + 39,600, and PixelAt for y = 99 comes back to the start.
  PtrBase =
      LocalCanvasHeight > 0 ? rgbStart + static_cast<std::ptrdiff_t>(LocalCanvasHeight - 1) * rgbLineWidth : rgbStart;
  // FBandTop and FBandBottom hold the rows as asked for, not as clamped, so they can be fitted to
  // the new height here. The default of 0 to INT32_MAX thus goes on meaning the whole block.
  SetRowBand(FBandTop, FBandBottom);
}

void TTracePoly::SetRowBand(std::int32_t top, std::int32_t bottom, std::int32_t reach) noexcept {
  FBandTop = top;
  FBandBottom = bottom;
  FBandReach = std::max(reach, 0);
  FRowLo = std::clamp(top, 0, LocalCanvasHeight);
  // Using FRowLo as the lower limit makes a band with bottom above top empty, not inverted. With
  // 256 rows, a band from 300 to 400 becomes [256, 256) and no pixel passes InBlock.
  FRowHi = std::clamp(bottom, FRowLo, LocalCanvasHeight);
  FBanded = FRowLo > 0 || FRowHi < LocalCanvasHeight;
  // Culling needs a real band, a canvas and a projection that can give latitudes for the rows;
  // otherwise no shape is left out. Rows 64 to 128 with a reach of 10 ask for rows 38 to 153.
  FBandLatitudes =
      FBanded && FGlobeCanvas != nullptr &&
      FGlobeCanvas->Projection().ProjectionModel().RowLatitudes(
          FRowLo - FBandReach - kBandCullMargin, FRowHi - 1 + FBandReach + kBandCullMargin, FBandLatLow, FBandLatHigh);
}

bool TTracePoly::MissesBand(const TStoreWay& object) const {
  // A pattern's phase runs on from a way into the way joined to it: every
  // band takes up every way of a patterned line. (Elsewhere a join only
  // shapes the pixels within a stroke's reach of the joined point.)
  if (!BandMayLeaveOut()) return false;
  // Misses when every point lies south of the band or every point north of it.
  TCoordLL low, high;
  // An object without an extent is kept, as are objects whose points just touch the limits: only a
  // certain miss may skip drawing.
  if (!object.PointExtent(low, high)) return false;
  return high.YLa < FBandLatLow || low.YLa > FBandLatHigh;
}

// After this call the object may already belong to another thread, so the caller must not draw
// with it any more.
void TTracePoly::FreeBusy() {
  if (FNumBuffer == kNoBufferSet) return;
  FSettings->Pool().Release(FNumBuffer);
}

// Right and Bottom are inclusive, hence the - 1. Columns also stop at 32,767, the largest that
// fits the 15 column bits of a crossing entry. A rectangle beside the block comes back with Right
// below Left or Bottom below Top.
TRect TTracePoly::BlockClip(const TRect& rect) const noexcept {
  return {std::max(rect.Left, 0), std::max(rect.Top, 0), std::min({rect.Right, FWidth - 1, kMaxCrossingColumn}),
          std::min(rect.Bottom, LocalCanvasHeight - 1)};
}

void TTracePoly::BuildUnSeg(std::int32_t y) {
  ComptSeg = 0;
  TSeg seg = MakeSegment({16, y}, {154, y});
  seg.NewSeg = true;
  seg.LastSeg = true;
  StoreSegment(seg);
}

void TTracePoly::BuildUnRectangle(std::int32_t y, std::int32_t h) {
  ResetCrossings();
  const std::array<TPointXY, 5> ring{{{16, y}, {154, y}, {154, y + h}, {16, y + h}, {16, y}}};
  AddPolygonEdges(ring.data(), static_cast<std::int32_t>(ring.size()));
  ComptSeg = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    TSeg seg = MakeSegment(ring[i], ring[i + 1]);
    // With h = 0 the two upright sides shrink to points and are left out. Each remaining side is
    // stored as a run of its own, with no join at the corners.
    if (!seg.CanDraw) continue;
    seg.NewSeg = true;
    seg.LastSeg = true;
    StoreSegment(seg);
  }
}

// A refused segment is not written; it is counted for this object and for the whole pool. The
// caller must look at the result to know that the table is full.
bool TTracePoly::StoreSegment(const TSeg& seg) {
  if (TabSegment == nullptr || ComptSeg >= FSegCapacity) {
    ++FOverflowCount;
    FSettings->Pool().CountOverflow();
    return false;
  }
  TabSegment[ComptSeg++] = seg;
  MaxComptSeg = std::max(MaxComptSeg, ComptSeg);
  return true;
}

// Crossings fill the buffer from the front up to FIn and explicit spans from the back down to
// FOut; the gap between is free. With 1,000 entries, FIn 900 and FOut 960, asking for 200 finds
// only 60 free. 1,024 would leave 84, so the size becomes 2,048 and FOut 2,008.
bool TTracePoly::Reserve(std::size_t entries) {
  if (FDropped || FCross == nullptr) return false;
  if (FOut - FIn >= entries) return true;
  std::vector<std::uint32_t>& buffer = *FCross;
  const std::size_t used = FIn + (buffer.size() - FOut);
  std::size_t size = std::max<std::size_t>(buffer.size(), 1024);
  while (size - used < entries && size < kMaxCrossingEntries) size *= 2;
  size = std::min(size, kMaxCrossingEntries);
  if (size - used < entries) {
    // The flag stays until ResetCrossings, so later calls for the same feature return at the top
    // and it is counted once.
    FDropped = true;
    ++FOverflowCount;
    FSettings->Pool().CountOverflow();
    return false;
  }
  std::vector<std::uint32_t> grown(size);
  std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(FIn), grown.begin());
  const std::size_t spans = buffer.size() - FOut;
  // Spans move to the new end, because readers walk them from FOut to the end of the buffer.
  std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(FOut), buffer.end(),
            grown.end() - static_cast<std::ptrdiff_t>(spans));
  // Swapping the contents keeps the vector object itself in place, so the pointers to it in FCross
  // and the buffer set stay valid.
  buffer.swap(grown);
  FOut = buffer.size() - spans;
  return true;
}

// Call before each new feature, or it would inherit the entries and the dropped flag of the last
// one. The buffer keeps its size and old values, since only entries below FIn or from FOut on are
// read.
void TTracePoly::ResetCrossings() noexcept {
  FIn = 0;
  FOut = FCross == nullptr ? 0 : FCross->size();
  FDropped = false;
}

// Each span takes two entries, one for each end, so 40 entries behind FOut are 20 spans.
std::int32_t TTracePoly::ExplicitSpanCount() const noexcept {
  return FCross == nullptr ? 0 : static_cast<std::int32_t>((FCross->size() - FOut) / 2);
}

}  // namespace tavra::viewer
