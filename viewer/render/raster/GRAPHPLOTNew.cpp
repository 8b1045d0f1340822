// The drawing object, its buffer sets and the pool that hands them out.
#include "viewer/render/raster/GRAPHPLOTNew.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/Numeric.h"

#include "viewer/foundation/control/TavraCanvas.h"

namespace tavra::viewer {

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
    bm_.Scanline[static_cast<std::size_t>(row)] = bytes_.data() + static_cast<std::size_t>(height - 1 - row) * widthL;
  }
}

// --- Pool ---------------------------------------------------------------------------------

std::array<TTracePoly*, kTraceBufferSets> TracePolyTable{};

namespace {

struct TPool {
  std::mutex Lock;  // TracePolyLock: busy flags, counters and the cliff and ridge marks
  std::array<TTraceBufferSet, kTraceBufferSets> Sets;
  TTraceBufferSet Preview;
  std::int64_t Takes = 0;
  std::int64_t TakeFails = 0;
  std::vector<TCliffRidgeMark> Marks;
};

std::once_flag gPoolOnce;
// Lives until DoneTracePolyPool or the end of the process: no destructor runs
// at exit while idle pool workers of the task library may still be alive.
TPool* gPool = nullptr;
std::atomic<std::int64_t> gOverflows{0};

void AllocateSet(TTraceBufferSet& set, std::int32_t crossings, std::int32_t points, std::int32_t segments) {
  set.Crossings.assign(static_cast<std::size_t>(crossings), 0);
  set.Points.assign(static_cast<std::size_t>(points), TPointXY{});
  set.Segments.assign(static_cast<std::size_t>(segments), TSeg{});
  set.Busy = false;
}

TPool& Pool() {
  InitTracePolyPool();
  return *gPool;
}

}  // namespace

void InitTracePolyPool() {
  std::call_once(gPoolOnce, [] {
    auto pool = std::make_unique<TPool>();
    for (std::int32_t i = 0; i < kTraceBufferSets; ++i) {
      AllocateSet(pool->Sets[static_cast<std::size_t>(i)], kCrossingEntries, i == 0 ? kSet0Points : kSetPoints,
                  kSegmentEntries);
    }
    AllocateSet(pool->Preview, kPreviewCrossingEntries, kPreviewPoints, kPreviewSegmentEntries);
    pool->Marks.reserve(kMaxCliffRidgeMarks);
    gPool = pool.release();
    DiscMask(1);  // builds the disc masks
  });
}

void DoneTracePolyPool() noexcept {
  delete std::exchange(gPool, nullptr);
}

TTracePoly* TakeTracePoly() {
  TPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  for (std::int32_t i = kFirstPooledSet; i <= kLastPooledSet; ++i) {
    TTraceBufferSet& set = pool.Sets[static_cast<std::size_t>(i)];
    TTracePoly* object = TracePolyTable[static_cast<std::size_t>(i)];
    if (set.Busy || object == nullptr) continue;
    set.Busy = true;
    ++pool.Takes;
    object->WriteONreserved_1 = false;
    object->CalcLettre = false;
    object->Bridge = false;
    object->BmElev0 = nullptr;
    return object;
  }
  ++pool.TakeFails;
  return nullptr;
}

std::int64_t TakeCount() noexcept {
  TPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  return pool.Takes;
}

std::int64_t TakeFailCount() noexcept {
  TPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  return pool.TakeFails;
}

std::int64_t RasterOverflowCount() noexcept {
  return gOverflows.load(std::memory_order_relaxed);
}

TPooledTracePoly::TPooledTracePoly() {
  while ((t_ = TakeTracePoly()) == nullptr) {
    // At most eight pieces of work draw at once; the others try again at once.
  }
}

TPooledTracePoly::~TPooledTracePoly() {
  t_->TagRelation = 0;
  t_->Bridge = false;
  t_->CalcLettre = false;
  t_->ResetSegments();
  t_->FreeBusy();
}

std::vector<TCliffRidgeMark> CliffRidgeMarks() {
  TPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  return pool.Marks;
}

void ClearCliffRidgeMarks() {
  TPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  pool.Marks.clear();
}

void TTracePoly::AddCliffRidgeMark(const TSeg& seg, std::int32_t x, std::int32_t y) {
  // Right-hand normal of the segment, counter-clockwise from east with y up.
  const long double angle = std::atan2(static_cast<long double>(-seg.dy), static_cast<long double>(seg.dx));
  long double degrees = angle * 180.0L / kPi - 90.0L;
  while (degrees < 0) degrees += 360.0L;
  while (degrees >= 360.0L) degrees -= 360.0L;
  std::int32_t whole = platform::RoundEven32(degrees);
  if (whole >= 360) whole -= 360;
  TCliffRidgeMark mark;
  mark.CarSymbol = CarSymbol;
  mark.Larg = LargLine;
  mark.Coul = static_cast<std::int32_t>(CoulActive & 0x00FFFFFFu);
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
  if (FMarksOut != nullptr) {
    if (FMarksOut->size() < kMaxCliffRidgeMarks) FMarksOut->push_back(mark);
    return;
  }
  TPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  if (pool.Marks.size() < kMaxCliffRidgeMarks) pool.Marks.push_back(mark);
}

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

// --- Objects --------------------------------------------------------------------------------

TTracePoly::TTracePoly(TRasterSettings& settings, std::int32_t numBuf, TTavraCanvas& canvas, bool polyOn, bool lineOn)
    : FSettings(&settings), FGlobeCanvas(&canvas), FNumBuffer(numBuf) {
  if (numBuf < 0 || numBuf >= kTraceBufferSets) throw ETavraException("drawing buffer set out of range");
  BindCanvas();
  TPool& pool = Pool();
  TTraceBufferSet& set = pool.Sets[static_cast<std::size_t>(numBuf)];
  {
    std::lock_guard<std::mutex> lock(pool.Lock);
    set.Busy = true;
  }
  BindSet(set, polyOn, lineOn);
}

TTracePoly::TTracePoly(std::uint8_t* rgbStart, std::int32_t rgbLineWidth, std::int32_t canvasHeight)
    : FOwnSettings(std::make_unique<TRasterSettings>()), FSettings(FOwnSettings.get()) {
  BindBlock(rgbStart, rgbLineWidth, canvasHeight);
  BindSet(Pool().Preview, true, true);
}

TTracePoly::TTracePoly(TRasterSettings& settings, std::uint8_t* rgbStart, std::int32_t rgbLineWidth,
                       std::int32_t canvasHeight)
    : FSettings(&settings) {
  BindBlock(rgbStart, rgbLineWidth, canvasHeight);
  BindSet(Pool().Preview, true, true);
}

TTracePoly::~TTracePoly() {
  if (FNumBuffer != kNoBufferSet) FreeBusy();
}

void TTracePoly::BindSet(TTraceBufferSet& set, bool polyOn, bool lineOn) {
  FSet = &set;
  BPoly = polyOn;
  Bline = lineOn;
  MaxComptBuffIN = 0;
  MaxComptSeg = 0;
  WriteONreserved_1 = false;
  CalcLettre = false;
  BmElev0 = nullptr;
  if (lineOn) {
    TabSegment = set.Segments.data();
    FSegCapacity = static_cast<std::int32_t>(set.Segments.size());
  }
  if (polyOn) {
    FCross = &set.Crossings;
    PtrgaPoints1 = &set.Points;
  }
  ResetCrossings();
  ComptSeg = 0;
}

void TTracePoly::BindCanvas() {
  if (FGlobeCanvas == nullptr) return;
  BindBlock(FGlobeCanvas->RGBStart(), FGlobeCanvas->RGBLineWidth(), FGlobeCanvas->CanvasHeight());
}

void TTracePoly::BindBlock(std::uint8_t* rgbStart, std::int32_t rgbLineWidth, std::int32_t canvasHeight) {
  LocalRGBStart = rgbStart;
  LocalRGBLineWidth = rgbLineWidth;
  LocalCanvasHeight = rgbStart == nullptr ? 0 : std::max(canvasHeight, 0);
  FWidth = rgbStart == nullptr ? 0 : std::max(rgbLineWidth, 0) / 4;
  PtrBase =
      LocalCanvasHeight > 0 ? rgbStart + static_cast<std::ptrdiff_t>(LocalCanvasHeight - 1) * rgbLineWidth : rgbStart;
}

void TTracePoly::FreeBusy() {
  if (FNumBuffer == kNoBufferSet || !gPool) return;
  TPool& pool = *gPool;
  std::lock_guard<std::mutex> lock(pool.Lock);
  pool.Sets[static_cast<std::size_t>(FNumBuffer)].Busy = false;
}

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
    if (!seg.CanDraw) continue;
    seg.NewSeg = true;
    seg.LastSeg = true;
    StoreSegment(seg);
  }
}

bool TTracePoly::StoreSegment(const TSeg& seg) {
  if (TabSegment == nullptr || ComptSeg >= FSegCapacity) {
    ++OverflowCount;
    gOverflows.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  TabSegment[ComptSeg++] = seg;
  MaxComptSeg = std::max(MaxComptSeg, ComptSeg);
  return true;
}

bool TTracePoly::Reserve(std::size_t entries) {
  if (FDropped || FCross == nullptr) return false;
  if (FOut - FIn >= entries) return true;
  std::vector<std::uint32_t>& buffer = *FCross;
  const std::size_t used = FIn + (buffer.size() - FOut);
  std::size_t size = std::max<std::size_t>(buffer.size(), 1024);
  while (size - used < entries && size < kMaxCrossingEntries) size *= 2;
  size = std::min(size, kMaxCrossingEntries);
  if (size - used < entries) {
    FDropped = true;
    ++OverflowCount;
    gOverflows.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  std::vector<std::uint32_t> grown(size);
  std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(FIn), grown.begin());
  const std::size_t spans = buffer.size() - FOut;
  std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(FOut), buffer.end(),
            grown.end() - static_cast<std::ptrdiff_t>(spans));
  buffer.swap(grown);
  FOut = buffer.size() - spans;
  return true;
}

void TTracePoly::ResetCrossings() noexcept {
  FIn = 0;
  FOut = FCross == nullptr ? 0 : FCross->size();
  FDropped = false;
}

std::int32_t TTracePoly::ExplicitSpanCount() const noexcept {
  return FCross == nullptr ? 0 : static_cast<std::int32_t>((FCross->size() - FOut) / 2);
}

}  // namespace tavra::viewer
