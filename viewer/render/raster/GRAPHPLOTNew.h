// TTracePoly: the software rasteriser of the map view. A drawing object
// writes straight into a 32-bit pixel block (normally the map layer of the
// map canvas) and draws filled areas, lines of every style, 8-bit masks and
// collision shapes and symbol pictures. Every object works on one buffer set
// (crossings, projected points, segments) of its owner's pool; the pool hands
// sets 1..8 to parallel drawing tasks. A set's crossings and points are made
// by the object that holds it when it first needs them, so the sets a paint
// does not use cost nothing.
//
// Pixels: bytes blue, green, red, tag; rows bottom-up. Pixel (x, y), y from
// the top, lies at PtrBase - y x LocalRGBLineWidth + 4 x. Every write is
// clipped to the block (and to the object's row band, see SetRowBand),
// whatever the clip rectangles say.
//
// Limits: the crossing buffer grows (per set, kept for later features) up to
// kMaxCrossingEntries; a feature that needs more is not drawn and counted.
// The segment table does not grow: a full table stops the builder, which
// says so (TLineAddResult), so a collector strokes what it holds and goes on.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "viewer/foundation/style/JosmRuleRecords.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/render/raster/BrushMasks.h"
#include "viewer/render/raster/BrushRepeat.h"
#include "viewer/render/raster/PaintNotes.h"
#include "viewer/render/raster/RasterSettings.h"

namespace tavra::viewer {

class TTavraCanvas;
class TPatternBits;
struct TSymbolPngRawSVG;
class TBandShapes;

inline constexpr std::int32_t kContourBandRows = 32;

// --- Buffer sets and the pool ---------------------------------------------------------

inline constexpr std::int32_t kTraceBufferSets = 10;
inline constexpr std::int32_t kGuiBufferSet = 0;     // the GUI thread's own set
inline constexpr std::int32_t kSymbolBufferSet = 9;  // symbols and the collision bitmap
inline constexpr std::int32_t kFirstPooledSet = 1;
inline constexpr std::int32_t kLastPooledSet = 8;
inline constexpr std::int32_t kNoBufferSet = -1;  // objects on a caller's pixel block

inline constexpr std::int32_t kSegmentEntries = 80'000;
inline constexpr std::int32_t kPreviewCrossingEntries = 1'000;
inline constexpr std::int32_t kPreviewPoints = 5;
inline constexpr std::int32_t kPreviewSegmentEntries = 5;
// A crossing buffer grows up to this many entries; beyond, the feature is dropped.
inline constexpr std::size_t kMaxCrossingEntries = std::size_t{1} << 24;
// Line loaders refuse store objects of this many points or more.
inline constexpr std::int32_t kMaxLoaderPoints = 300'000;
// Crossing entries: row x 32,768 + column.
inline constexpr std::uint32_t kCrossingRowShift = 15;
inline constexpr std::uint32_t kCrossingColumnMask = 0x7FFF;
inline constexpr std::int32_t kMaxCrossingColumn = 32'767;

// --- Cliff and ridge marks --------------------------------------------------------------

inline constexpr std::size_t kMaxCliffRidgeMarks = 10'000;
inline constexpr std::uint16_t kCliffSymbol = 10139;
inline constexpr std::uint16_t kRidgeSymbol = 60;

struct TCliffRidgeMark {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::uint16_t CarSymbol = 0;
  std::int32_t Angle = 0;  // degrees
  std::int32_t Larg = 0;
  std::int32_t Coul = 0;  // red, green, blue in the low three bytes
};

// The segment table of one buffer set. Its memory comes zeroed from the
// allocator and is not written when it is made: a drawing object writes each
// segment before it reads it (entries below ComptSeg), so a paint makes only
// the pages it reaches of the 80,000 entries, and a map control's ten sets
// cost little until they are used.
class TSegmentTable {
 public:
  // Replaces the table with `count` entries (all bytes zero).
  void Allocate(std::size_t count);
  bool empty() const noexcept { return count_ == 0; }
  std::size_t size() const noexcept { return count_; }
  TSeg* data() noexcept { return entries_.get(); }

 private:
  struct FreeEntries {
    void operator()(TSeg* entries) const noexcept;
  };
  std::unique_ptr<TSeg, FreeEntries> entries_;
  std::size_t count_ = 0;
};

// Crossings and Points start empty in a pool's set and grow in the object
// that holds the set (one holder at a time: the busy flag); the vectors keep
// their addresses, which the bound object keeps.
struct TTraceBufferSet {
  std::vector<std::uint32_t> Crossings;
  bool Busy = false;
  TPointBuffer Points;
  TSegmentTable Segments;
};

// Builds what the rasteriser's shared constant tables need ahead of the first
// paint (the disc masks build each diameter when first drawn). Safe to call
// more than once and from any thread.
void InitRasterTables();

class TTracePoly;

// The drawing buffers of one owner (a map control's TRasterSettings): the ten
// buffer sets (segment tables made when an object is first bound), the
// drawing objects of the sets, their busy flags and counters and the cliff and
// ridge marks, under one lock. Two map controls hold two pools and never wait
// for each other's buffers.
class TTracePolyPool {
 public:
  TTracePolyPool() = default;
  TTracePolyPool(const TTracePolyPool&) = delete;
  TTracePolyPool& operator=(const TTracePolyPool&) = delete;

  // Set numBuf (0..9), its segment table made on its first use, marked busy.
  TTraceBufferSet& Acquire(std::int32_t numBuf);
  void Release(std::int32_t numBuf) noexcept;
  // The drawing objects of sets 0..9, filled by the owner (not owned).
  void SetObject(std::int32_t numBuf, TTracePoly* object) noexcept;
  TTracePoly* Object(std::int32_t numBuf) const noexcept;
  // A free object of sets 1..8 (marked busy), or null when all are busy; never waits.
  TTracePoly* Take();
  std::int64_t TakeCount() const noexcept;
  std::int64_t TakeFailCount() const noexcept;
  // Features not drawn because a buffer limit was reached, over the pool's objects.
  std::int64_t OverflowCount() const noexcept { return FOverflows.load(std::memory_order_relaxed); }
  void CountOverflow() noexcept { FOverflows.fetch_add(1, std::memory_order_relaxed); }
  // A copy of the cliff and ridge marks collected so far, their reset (the
  // label pass's) and one more mark (dropped beyond kMaxCliffRidgeMarks).
  std::vector<TCliffRidgeMark> CliffRidgeMarks() const;
  void ClearCliffRidgeMarks();
  void AddCliffRidgeMark(const TCliffRidgeMark& mark);

 private:
  mutable std::mutex FLock;  // busy flags, counters and marks
  std::array<TTraceBufferSet, kTraceBufferSets> FSets;
  std::array<TTracePoly*, kTraceBufferSets> FObjects{};
  std::int64_t FTakes = 0;
  std::int64_t FTakeFails = 0;
  std::atomic<std::int64_t> FOverflows{0};
  std::vector<TCliffRidgeMark> FMarks;
};

// --- A drawing object taken from the pool for one piece of work ---

// Waits (retrying at once) until an object of sets 1..8 of the settings' pool
// is free and gives it back, its segments emptied and its per-task fields
// reset, when it goes.
class TPooledTracePoly {
 public:
  explicit TPooledTracePoly(TRasterSettings& settings);
  ~TPooledTracePoly();
  TPooledTracePoly(const TPooledTracePoly&) = delete;
  TPooledTracePoly& operator=(const TPooledTracePoly&) = delete;
  TTracePoly& operator*() const noexcept { return *t_; }
  TTracePoly* operator->() const noexcept { return t_; }

 private:
  TTracePoly* t_ = nullptr;
};

// A point of a projected path: on a flat map every position has its pixel
// (the path is clipped afterwards); on the globe only the visible side does.
bool ProjectPathPoint(const TTavraProjection& projection, const TCoordLL& position, TPointXY& pt);

// --- The drawing object -------------------------------------------------------------------

// Painters of one segment (the line engine's 1-pixel techniques).
enum class TSegPainter : std::uint8_t {
  PaintPlain,
  PaintAA,
  PaintAAFree,
  PaintAAProtect,
  PaintCasingBorder,
  PaintTrans,
  PaintTransPlain,
  PaintDash,
  PaintDashTrans,
  PaintDashAA,
  PaintDotThinAA,
  PaintMask,
  PaintDotWide,
  PaintDotWideTrans,
};

// The steps WalkAA paints: every step, the dash pattern's on steps, or the
// on steps of a thin dotted line (which marks its pixels with tag bit 4).
enum class TAAWalk : std::uint8_t { EveryStep, PatternSteps, ThinDots };
// How WalkBorder meets pixels already drawn: blended freely, protected, or as
// the border of a casing (which also paints the outer pixel at joints).
enum class TBorderWalk : std::uint8_t { Free, Protect, Casing };

// Brush stamps of the disc technique.
enum class TBrushOp : std::uint8_t {
  BrushSoft50,
  BrushSoft25,
  BrushCasing25,
  BrushOpaque,
  BrushMark,
  BrushTrans25M,
  BrushTrans38M,
  BrushTrans50M,
  BrushTransCustomM,  // the marked brush at AlphaBlend (custom transparency)
};

// True when a second stamp of the brush on a pixel changes nothing: the opaque
// brush writes its colour, the marked brushes clear the mark they test. The
// soft and casing brushes blend again at every stamp, so the centre of a soft
// line, covered by many stamps, reaches the colour while its rim stays soft.
constexpr bool IdempotentBrush(TBrushOp op) noexcept {
  return op != TBrushOp::BrushSoft50 && op != TBrushOp::BrushSoft25 && op != TBrushOp::BrushCasing25;
}

// The run [Lo[k], Hi[k]] of canvas row Row0 + k (k < Rows) that a line's
// core covers along one segment (none when Lo[k] > Hi[k]).
struct TDiscRuns {
  std::int32_t Row0 = 0;
  std::int32_t Rows = 0;
  std::size_t Offset = 0;  // of Lo and Hi in the lists they point into
  const std::int32_t* Lo = nullptr;
  const std::int32_t* Hi = nullptr;
};

// What a segment builder did: whether anything was stored, whether the table
// filled up, and the point to resume from after the table was stroked and reset.
struct TLineAddResult {
  bool Stored = false;
  bool Full = false;
  std::int32_t NextPoint = 0;
};

// What a chain loader did. With Full, the segment table filled up at object
// position NextItem (the index into the chain's order) and point NextPoint:
// the caller strokes the table, resets it and calls again from there.
struct TChainLoadResult {
  bool Stored = false;
  bool Full = false;
  std::int32_t NextItem = 0;
  std::int32_t NextPoint = 0;
};

// The segment between two pixels, unclipped (CanDraw false for a point).
TSeg MakeSegment(TPointXY a, TPointXY b, std::int8_t ecart = 0) noexcept;

// AlphaBlend of a transparency level; custom takes a percentage (capped at 100).
std::uint32_t TransparencyBlend(Enum_PcTransparent level, std::uint32_t customPercent) noexcept;

// The pen of a drawing object, handed in whole (TTracePoly::SetPen): what
// the next strokes and stamps draw with, and the marks of the feature they
// draw, which decide how its pixels meet those already drawn.
struct TTracePen {
  // Colours: the line's, its casing's, and the one the painter and brush in use write.
  std::uint32_t CoulBaseSolid = 0;
  std::uint32_t CoulDarker = 0;
  std::uint32_t CoulActive = 0;
  std::int32_t LargLine = 1;
  std::uint8_t SizeCasing = 0;
  Enum_Brush TypeBrush = Enum_Brush::tround;
  TSegPainter ProcDrawSeg = TSegPainter::PaintPlain;
  TBrushOp ProcDrawBrush = TBrushOp::BrushOpaque;
  // The dash pattern; NeedComptDot and LengthPattern keep its phase running
  // from segment to segment (see BeginLineRule).
  const TPatternBits* CurPatternBits = nullptr;
  std::uint8_t LengthPattern = 0;
  bool NeedComptDot = false;
  Enum_PcTransparent TypeTransparent = Enum_PcTransparent::tLight;
  std::uint32_t AlphaBlend = 0;  // 16.16 blend weight of transparent painters
  bool CasingTunnelTransparent = false;
  bool BridgeLineCenter = false;

  // The feature's marks: its elevation bitmap, relation tag and line rule;
  // whether it may write over the reserved footprint tag, is a bridge, and
  // whether its dotted ways make cliff and ridge letters.
  Bitmap8* BmElev0 = nullptr;
  std::uint16_t TagRelation = 0;
  std::uint16_t IdxLine = 0;
  bool WriteONreserved_1 = false;
  bool Bridge = false;
  bool CalcLettre = false;

  bool operator==(const TTracePen&) const = default;
};

class TTracePoly {
 public:
  // An object on buffer set numBuf (0..9) drawing into the canvas's map layer
  // with the owner's settings (which outlive it); marks the set busy.
  TTracePoly(TRasterSettings& settings, std::int32_t numBuf, TTavraCanvas& canvas, bool polyOn, bool lineOn);
  // An object on any 32-bit pixel block (previews), with the small preview
  // buffers and settings of its own, or the caller's settings.
  TTracePoly(std::uint8_t* rgbStart, std::int32_t rgbLineWidth, std::int32_t canvasHeight);
  TTracePoly(TRasterSettings& settings, std::uint8_t* rgbStart, std::int32_t rgbLineWidth, std::int32_t canvasHeight);
  ~TTracePoly();
  TTracePoly(const TTracePoly&) = delete;
  TTracePoly& operator=(const TTracePoly&) = delete;

  // Binds the object again to its canvas's map layer (after the canvas was resized).
  void BindCanvas();
  // Binds the object to another pixel block.
  void BindBlock(std::uint8_t* rgbStart, std::int32_t rgbLineWidth, std::int32_t canvasHeight);
  // Returns the object's set to the pool.
  void FreeBusy();

  // The switches and colours this object draws with.
  TRasterSettings& Settings() const noexcept { return *FSettings; }
  std::int32_t NumBuffer() const noexcept { return FNumBuffer; }
  std::int32_t BlockWidth() const noexcept { return FWidth; }
  std::int32_t BlockHeight() const noexcept { return LocalCanvasHeight; }
  TTavraCanvas* Canvas() const noexcept { return FGlobeCanvas; }

  // Style editor previews: one horizontal segment (16, y)-(154, y); a closed
  // rectangle as polygon edges and its four sides as segments.
  void BuildUnSeg(std::int32_t y);
  void BuildUnRectangle(std::int32_t y, std::int32_t h);

  // --- Crossings and area fills ---
  void ResetCrossings() noexcept;
  // Adds the edges of a closed ring of n points (first point repeated at the end).
  void AddPolygonEdges(const TPointXY* points, std::int32_t n);
  void AddEdge(TPointXY from, TPointXY to);
  // Clips the first n points of `points` to `rect` (intersected with the block)
  // and adds the ring when more than 2 points remain; false when nothing was added.
  bool AddClippedRing(std::vector<TPointXY>& points, std::int32_t n, const TRect& rect);
  // Clips the first n points to rect (limited to the block), closing the ring;
  // the count left, 0 when at most 2 points remain.
  std::int32_t ClipRing(std::vector<TPointXY>& points, std::int32_t n, const TRect& rect);
  std::int32_t CrossingCount() const noexcept { return static_cast<std::int32_t>(FIn); }
  std::int32_t ExplicitSpanCount() const noexcept;
  // The current feature needed more crossings than a buffer may hold and is not drawn.
  bool FeatureDropped() const noexcept { return FDropped; }

  void DrawPolygonFill(std::uint32_t coul);
  void DrawPolygonBlend(std::uint32_t coul, std::uint8_t blend);
  // Diagonal hatch with a 32-bit mask: pixel (x, y) painted when bit 31 - (x + y) mod 32 is set.
  void DrawPolygonHatch(std::uint32_t mask, std::uint32_t coul);
  void AffichPolygonFeatureTrameOnly(const Type_RuleAreaNew& area, std::int32_t zoom);
  // Tiled symbol over the spans; with withFill the spans are first filled with `fill`.
  void FillAreaSymbol(const TSymbolPngRawSVG& symbol, std::uint32_t fill, bool withFill);
  void FillAreaSymbol(const Type_RuleAreaNew& area, bool withFill, std::int32_t zoom);

  // --- Masks and collisions (8-bit bitmaps) ---
  // The spans of the current crossings written with `value` into the bitmap.
  void FillBitmapSpans(Bitmap8& bm, std::uint8_t value, bool withExplicitSpans);
  void AffichPolygonBmElevGaPointsClip(Bitmap8& bm, std::int32_t nbGapoints, const TPointXY* points,
                                       std::uint8_t indCoul);
  bool AffichPolygonBmElevGaPoints(Bitmap8& bm, std::int32_t nbGapoints, const TPointXY* points, std::uint8_t indCoul);
  bool AffichPolygonBmElevGaPointsTest(Bitmap8& bm, std::int32_t nbGapoints, const TPointXY* points,
                                       std::uint8_t indCoul);
  bool AffichPolygonBmElevGaPointsSansCollision(Bitmap8& bm, std::int32_t nbGapoints, const TPointXY* points,
                                                std::uint8_t indCoul);

  // --- Symbols ---
  // Blends the symbol into rect of the block (clipped to the block and to the symbol).
  void DrawPngRawDCText(const TSymbolPngRawSVG& png, const TRect& rect);

  // --- Segments ---
  void ResetSegments() noexcept { ComptSeg = 0; }
  std::int32_t SegmentCapacity() const noexcept { return FSegCapacity; }
  // Builds segments from points [first, n) of `points`, clipped to ClpRect.
  TLineAddResult AddLineSegments(std::span<const TPointXY> points, std::int32_t first = 0);
  // Builds segments from the first n points of the set's point buffer.
  TLineAddResult AddLineSegments(std::int32_t n);
  // Projects a store object as a line and adds its segments (refusing
  // kMaxLoaderPoints points or more); Stored false when nothing was added.
  TLineAddResult AddStoreObjectLine(TStoreWay& object, const TWayProjectKind& kind = {});
  // True when the object projects wholly beyond one side of ClpRect, so that
  // none of its segments can be drawn (it need not be projected), or misses
  // the object's row band (MissesBand).
  bool MissesClip(const TStoreWay& object) const;
  // Cohen-Sutherland against ClpRect; fills seg (CanDraw false when invisible).
  void ClipSegment(bool newRun, TPointXY from, TPointXY to, TSeg& seg) const;
  void MarkJoinSides();
  void DrawOffsetSegments(std::int32_t offset, bool skipFlatJoins);
  void DrawOffsetSegmentsTrimmed(std::int32_t offset, bool skipFlatJoins);
  void DrawOffsetPair(std::int32_t a, std::int32_t b);
  void StampSegments(std::int32_t d);
  // Stamps the mask at every step of the segment (as StampMask would), a
  // canvas row at a time; an idempotent brush takes the runs `given`
  // (AddDiscRuns of the segment and mask) when there are.
  void StampSegmentSwept(const TSeg& s, const TBrushMask& mask, const TDiscRuns* given = nullptr);
  void DrawRoundCaps(std::int32_t r);
  // Disc of Diam blended at 38 % around a pixel (inside ClpRect), with the accent ring on 5..13.
  void DrawCircleDiamXY(TPointXY centre, std::int32_t diam, std::uint32_t coul);
  void DrawCircleDiam(const TCoordLL& ptLL, std::int32_t diam, std::uint32_t coul);
  // One segment with the current painter.
  void DrawSeg(TSeg& seg);
  // One brush stamp centred at pixel (x, y).
  void DrawBrush(std::int32_t x, std::int32_t y, std::int32_t d);

  // --- Strokes ---
  void StrokeLine();
  void StrokeRound();
  void StrokeColor(std::uint32_t coul, std::int32_t larg);
  void StrokeGlobeOutline(std::uint32_t coul, std::int32_t larg);
  void StrokeMask(std::int32_t larg);
  void StrokeTransThin();
  void StrokeTransThinPlain();
  void StrokeTransRound();
  void StrokeDotThin();
  void StrokeDotThinTrans();
  void StrokeDotBrush();
  void StrokeDotBrushTrans();
  void StrokeDashedCasing(std::int32_t larg, bool transparent);
  // Sets TypeTransparent and AlphaBlend (custom levels read `customPercent`).
  void SetTransparency(Enum_PcTransparent level, std::uint32_t customPercent = 0) noexcept;

  // --- Drawing by style rule and zoom (the segments or crossings already built) ---
  // Zooms outside 3..20 draw nothing. In Only99 mode only colours marked 99 draw.
  void DrawPolygonFeature(const Type_RuleAreaNew& area, std::int32_t zoom);
  // Solid, dotted and transparent lines of a rule. Errors are not swallowed: a
  // feature over the buffers' capacities was already skipped and counted by
  // the loaders; anything else reaches the pass.
  void DrawPolyLineWithFeature(const Type_RuleLineNew& line, std::int32_t zoom);
  void DrawLineSolid(const Type_RuleLineNew& line, std::int32_t zoom);
  void DrawLineDot(const Type_RuleLineNew& line, std::int32_t zoom);
  void DrawLineTrans(const Type_RuleLineNew& line, std::int32_t zoom);
  // Contour lines in six passes from the coarsest level step to the finest:
  // a segment is drawn (anti-aliased, 1 pixel) by the first step that divides
  // its level, in that step's colour, and its level then set to -1. Each pass
  // runs in parallel over fixed bands of rows, every band clipped to its own
  // rows, so the image is the same on one thread and on many.
  void AffichNivTabSeg(TabTSegAlt& segments, bool tripledInterval);

  // Tunnels (transparent at the tunnel level; custom levels blend at the
  // colour's percentage) and bridges (body, dots, centre line) of a rule.
  void DrawPolyLineFeatureTunnelBridge(const Type_RuleLineNew& line, bool tunnel, std::int32_t zoom);

  // Sets the dash phase bookkeeping (NeedComptDot, LengthPattern) from the
  // rule's style at zoom slot z. Every line entry point sets it before loading
  // segments: the phase stored on the segments must not depend on what this
  // object drew before.
  void BeginLineRule(const Type_RuleLineNew& rule, std::size_t z);
  // Letter mode: BeginLetterMarks is true when the rule's dotted ways make
  // cliff or ridge marks at the zoom (and begins the rule's dash phase); each
  // run of projected points then appends its marks to `marks` in drawing
  // order. No pixel is written, so it may run while other objects draw the
  // same tile.
  bool BeginLetterMarks(const Type_RuleLineNew& rule, std::int32_t zoom);
  void CollectLetterMarks(const Type_RuleLineNew& rule, std::int32_t zoom, std::span<const TPointXY> run,
                          std::vector<TCliffRidgeMark>& marks);

  // --- Plain and selection drawing ---
  // A relation's rings as a paint noted them, blended in `coul`.
  void DrawBoundarySelect(const TPixelRings& rings, std::uint32_t coul, std::uint8_t blend);
  // The outline circle of the globe.
  void GlobeCercle();

  // An outline of the built segments at width w, thin below ZoomRound, else with disc brushes.
  void StrokeOutline(std::uint32_t coul, std::int32_t w);
  // The built segments at LargLine: thin (join sides marked above 1 pixel) below ZoomRound, else disc brushes.
  void StrokeSolidWidth();

  // Where the loaders note what this object drew (which ways, the rings of
  // relation areas); none: nothing is noted. The pass sets them for a piece
  // of work; a pooled object forgets them when it goes back.
  void SetPaintNotes(TPaintNotes* notes) noexcept { paintNotes_ = notes; }
  TPaintNotes* PaintNotes() const noexcept { return paintNotes_; }

  // --- The pen ---
  // Hands the whole pen in: the next strokes, stamps and rule drawings draw
  // with it (the rule entry points then take their colours, widths and
  // brushes from the rule, over the pen's).
  void SetPen(const TTracePen& pen) noexcept;
  // The pen as the last drawing left it.
  TTracePen Pen() const noexcept;
  // Forgets the marks of the features drawn before (TTracePen's, but for
  // IdxLine, which every line pass sets): a pooled object does when it is
  // taken and given back.
  void ClearPenMarks() noexcept;

  // The segments built so far (entries below SegmentCount) and the set's
  // projected points (none on an object without areas).
  std::int32_t SegmentCount() const noexcept { return ComptSeg; }
  std::span<const TSeg> Segments() const noexcept {
    return {TabSegment, TabSegment != nullptr ? static_cast<std::size_t>(ComptSeg) : 0};
  }
  TPointBuffer* PointBuffer() const noexcept { return PtrgaPoints1; }
  // Full segment tables and dropped features seen by this object.
  std::int32_t OverflowCount() const noexcept { return FOverflowCount; }

  // Pixel access (no bounds test: see InBlock).
  std::uint32_t* PixelAt(std::int32_t x, std::int32_t y) const noexcept {
    return reinterpret_cast<std::uint32_t*>(PtrBase - static_cast<std::ptrdiff_t>(y) * LocalRGBLineWidth +
                                            4 * static_cast<std::ptrdiff_t>(x));
  }
  // True for a pixel of the block inside the object's rows (see SetRowBand).
  bool InBlock(std::int32_t x, std::int32_t y) const noexcept {
    return static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(FWidth) &&
           static_cast<std::uint32_t>(y - FRowLo) < static_cast<std::uint32_t>(FRowHi - FRowLo);
  }
  // True when the rows from `above` rows above the segment's higher end to
  // `below` rows under its lower end all lie outside the object's rows.
  bool SegmentMissesRows(const TSeg& s, std::int32_t above, std::int32_t below) const noexcept {
    return std::max(s.y1, s.y2) + below < FRowLo || std::min(s.y1, s.y2) - above >= FRowHi;
  }

  // Row bands (see TileBands.h for the seam rule): the object reads and
  // writes only the pixels of rows [top, bottom) of its block, as if the
  // block ended there; the geometry (projection, clipping to ClpRect) stays
  // that of the whole block. A pooled object goes back to the whole block
  // when it is given back.
  // `reach`: how far the object's drawing reaches beyond a way's or an
  // area's pixels (half the widest stroke and a margin): a shape whose box
  // lies wholly beyond the band widened by it is not taken up (MissesBand).
  void SetRowBand(std::int32_t top, std::int32_t bottom, std::int32_t reach = 0) noexcept;
  void ClearRowBand() noexcept { SetRowBand(0, INT32_MAX); }
  // True when the object draws a band of rows that the shape (its box
  // projected) cannot reach; false without a band and while the line drawn
  // has a pattern, whose phase runs on from way to way (NeedComptDot,
  // LengthPattern).
  bool MissesBand(const TStoreWay& object) const;
  // The latitudes of the shapes of the tile pass's chains, shared by its
  // bands (the map view's tile drawing keeps and reads them; the object only
  // carries them); none by default. A pooled object drops them when it is
  // given back.
  void SetBandShapes(TBandShapes* shapes) noexcept { FBandShapes = shapes; }
  TBandShapes* BandShapes() const noexcept { return FBandShapes; }
  // Whether the band may leave a shape out at all: it knows its latitudes
  // and draws no pattern (MissesBand). A shape wholly south of BandLatLow or
  // wholly north of BandLatHigh then cannot reach the band.
  bool BandMayLeaveOut() const noexcept { return FBandLatitudes && !NeedComptDot && LengthPattern <= 0; }
  std::int64_t BandLatLow() const noexcept { return FBandLatLow; }
  std::int64_t BandLatHigh() const noexcept { return FBandLatHigh; }
  std::int32_t RowBandTop() const noexcept { return FRowLo; }
  std::int32_t RowBandBottom() const noexcept { return FRowHi; }

  // The clip rectangle limited to the pixel block.
  TRect BlockClip(const TRect& rect) const noexcept;

 private:
  // The pen (see TTracePen) and the state of the feature being drawn.
  std::uint32_t AlphaBlend = 0;  // 16.16 blend weight of transparent painters
  std::int32_t LargLine = 1;
  std::uint8_t LengthPattern = 0;
  std::uint8_t SizeCasing = 0;
  const TPatternBits* CurPatternBits = nullptr;
  std::uint32_t CoulBaseSolid = 0;
  std::uint32_t CoulDarker = 0;
  std::uint32_t CoulActive = 0;
  Enum_PcTransparent TypeTransparent = Enum_PcTransparent::tLight;
  Enum_Brush TypeBrush = Enum_Brush::tround;
  bool CasingTunnelTransparent = false;
  bool BridgeLineCenter = false;
  std::int64_t ComptDot = 0;
  std::int32_t ComptSeg = 0;
  std::int32_t ComptSave = 0;
  TSegPainter ProcDrawSeg = TSegPainter::PaintPlain;
  TBrushOp ProcDrawBrush = TBrushOp::BrushOpaque;
  std::int16_t x11 = 0, y11 = 0, x22 = 0, y22 = 0;
  bool NeedComptDot = false;
  std::uint16_t CarSymbol = 0;
  std::int32_t MaxComptBuffIN = 0;
  std::int32_t MaxComptSeg = 0;
  std::int32_t FOverflowCount = 0;  // see OverflowCount
  bool BPoly = false;
  bool Bline = false;

  Bitmap8* BmElev0 = nullptr;
  std::uint16_t TagRelation = 0;
  std::uint16_t IdxLine = 0;
  bool WriteONreserved_1 = false;
  bool Bridge = false;
  bool CalcLettre = false;

  TSeg* TabSegment = nullptr;
  TPointBuffer* PtrgaPoints1 = nullptr;

  void BindSet(TTraceBufferSet& set, bool polyOn, bool lineOn);
  // Binds a preview's own small buffers.
  void BindOwnSet();
  // Room for `entries` more crossing entries (growing the buffer); false drops the feature.
  bool Reserve(std::size_t entries);
  void PutCrossing(std::int32_t x, std::int32_t y) noexcept;
  void PutSpan(std::int32_t xa, std::int32_t xb, std::int32_t y) noexcept;
  void SortCrossings();
  // Calls span(x1, x2, y) for every crossing pair (x1 <= x2, clipped to columns
  // [0, width) and rows [rowLo, rowHi)) and, with explicit, for every explicit span.
  template <typename Span>
  void ForEachSpan(bool explicitSpans, std::int32_t width, std::int32_t rowLo, std::int32_t rowHi, Span&& span);
  bool CollisionTest(const Bitmap8& bm, std::uint8_t indCoul);
  void CollisionWrite(Bitmap8& bm, std::uint8_t indCoul);
  bool PrepareBitmapRing(std::int32_t nbGapoints, const TPointXY* points);
  bool StoreSegment(const TSeg& seg);
  void StrokeOffsets(std::int32_t from, std::int32_t to, bool trimmed, bool skipFlatJoins);
  void StrokeWidth(std::int32_t larg);
  void StrokeDotBrushStamps();
  void AddCliffRidgeMark(const TSeg& seg, std::int32_t x, std::int32_t y);
  // Where the marks go while CollectLetterMarks runs (else the pool's list).
  std::vector<TCliffRidgeMark>* FMarksOut = nullptr;
  TPaintNotes* paintNotes_ = nullptr;
  std::int32_t DotStart(const TSeg& seg) noexcept;
  bool PatternOn() const noexcept;
  // AlphaBlend limited to 100 %.
  std::int32_t BlendWeight() const noexcept {
    return AlphaBlend > static_cast<std::uint32_t>(kFixedOne) ? kFixedOne : static_cast<std::int32_t>(AlphaBlend);
  }

  // Painters.
  void WalkPlain(const TSeg& s, bool includeEnd);
  void WalkAA(const TSeg& s, TAAWalk mode);
  void WalkBorder(const TSeg& s, TBorderWalk mode);
  void WalkCasing45(const TSeg& s);
  void WalkDotWide(const TSeg& s, bool trans);
  void BorderPair(const TSeg& s, std::int32_t x, std::int32_t y, std::int32_t e, bool protect);
  void BlendTowards(std::int32_t x, std::int32_t y, std::uint32_t c, std::int32_t w) noexcept;
  void TintedFill(std::int32_t x, std::int32_t y, std::uint32_t c, std::int32_t w) noexcept;
  void Put(std::int32_t x, std::int32_t y, std::uint32_t c) noexcept;
  // With `outside`, a soft brush leaves the pixels of its runs.
  void StampMask(const TBrushMask& mask, std::int32_t x, std::int32_t y, std::int32_t d,
                 const TDiscRuns* outside = nullptr);
  // FCoreRuns: the run of each canvas row of the block's rows that the core's
  // stamps along each segment of the table cover.
  void BuildCoreRuns(const TBrushMask& core);
  void AddCoreRuns(const TSeg& s, const TBrushMask& core);
  // Appends to lo and hi the run of each canvas row of the block's rows that
  // the disc's stamps along the segment cover (one run a row: every run of a
  // disc holds its centre's column and the centres are neighbours).
  TDiscRuns AddDiscRuns(const TSeg& s, const TBrushMask& disc, std::vector<std::int32_t>& lo,
                        std::vector<std::int32_t>& hi) const;
  // The blend and guard of a soft (not idempotent) brush, and its table for the current colour.
  TSoftBrush SoftBrush(TBrushOp which) const noexcept;
  const TBrushRepeat& SoftBrushRepeat(TBrushOp which);

  std::unique_ptr<TRasterSettings> FOwnSettings;  // a preview's own settings
  std::unique_ptr<TTraceBufferSet> FOwnSet;       // a preview's own small buffers
  TRasterSettings* FSettings = nullptr;
  TTavraCanvas* FGlobeCanvas = nullptr;
  std::uint8_t* LocalRGBStart = nullptr;
  std::int32_t LocalRGBLineWidth = 0;
  std::int32_t LocalCanvasHeight = 0;
  std::int32_t FWidth = 0;
  // The rows read and written, [FRowLo, FRowHi), within [0, LocalCanvasHeight).
  std::int32_t FRowLo = 0;
  std::int32_t FRowHi = 0;
  std::int32_t FBandTop = 0;
  std::int32_t FBandBottom = INT32_MAX;
  std::int32_t FBandReach = 0;
  bool FBanded = false;  // the rows are not the whole block
  // With FBandLatitudes, shapes whose points all lie south of FBandLatLow or
  // all north of FBandLatHigh cannot reach the band (see MissesBand).
  bool FBandLatitudes = false;
  std::int64_t FBandLatLow = 0;
  std::int64_t FBandLatHigh = 0;
  TBandShapes* FBandShapes = nullptr;
  std::uint8_t* PtrBase = nullptr;
  std::int32_t FNumBuffer = kNoBufferSet;
  TTraceBufferSet* FSet = nullptr;
  std::vector<std::uint32_t>* FCross = nullptr;
  std::size_t FIn = 0;   // next free crossing entry (upward)
  std::size_t FOut = 0;  // next free span entry (downward), one past when empty region
  bool FDropped = false;
  std::int8_t SensV = 0;
  std::int8_t SensVPrev = 0;
  std::int32_t FSegCapacity = 0;
  TBrushMask PtrTabLine;  // rotated square mask of square brushes
  // Scratch of StampSegmentSwept: stamp centres, first stamp of each centre
  // row, first run of each mask row and the difference row of stamp counts
  // (all zero between calls).
  std::vector<TPointXY> FStampCentres;
  std::vector<std::int32_t> FStampGroups;
  std::vector<std::int32_t> FStampRowRuns;
  std::vector<std::int32_t> FStampCounts;
  std::vector<std::int32_t> FSweptLo;  // the runs of an idempotent brush's segment
  std::vector<std::int32_t> FSweptHi;
  TBrushRepeatCache FBrushRepeats;  // tables of the soft brushes (see StampSegmentSwept)
  // The diameter of the opaque core that StrokeRound stamps, without a
  // guard, after the soft brushes being stamped (0: none); the core's runs
  // per segment (BuildCoreRuns) and the lists they point into.
  std::int32_t FCoreAfter = 0;
  std::vector<TDiscRuns> FCoreRuns;
  std::int32_t FCoreRunsDiameter = 0;  // the core disc's of FCoreRuns
  std::vector<std::int32_t> FCoreLo;
  std::vector<std::int32_t> FCoreHi;
};

}  // namespace tavra::viewer
