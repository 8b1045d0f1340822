// The label pass on a map control with hand-made candidates: the memory per
// zoom, place and shield ranking, symbols without texts, the composition's
// border and a failing pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/common/RealDataSupport.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/mapview/MapViewTestSupport.h"
#include "viewer/mapview/labels/LabelPass.h"
#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/TextTestSupport.h"

namespace tavra::viewer::test {
namespace {

// Drives the label pass with candidates made by hand on a fake map host and checks what it places,
// what it remembers and what reaches the canvas. A test fills the pass's candidate list, calls one
// of its draw methods with a run, then reads the placed labels and the flags on the nodes or ways.
// Those flags are kept per zoom index and outlive a paint, whereas the collision bitmap and the
// placed list are emptied between paints. Other tests go through Place and then Compose, which
// also covers error reports, the border and contour heights.
const TTypeWriteText kText{12, 1, 0x202020, 0xFFFFFFFF, TStyle::GNormal};

class LabelPassTest : public tavra::test::GlyphFilesTest {
 protected:
  void SetUp() override {
    GlyphFilesTest::SetUp();
    // The base set-up may have skipped or failed the test, and a return from there does not stop
    // this function, so the state has to be checked before the map and the pass are used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Placed() is what nearly all these tests compare, so recording is switched on before the
    // first draw.
    pass.RecordPlaced = true;
    host.map->ZoomActif = kViewZoom;
    run = pass.BeginRun(*host.map);
  }
  // A new paint at the same zoom: the collision bitmap starts empty again.
  void NextPaint() {
    // Without this the labels of the previous paint would still block their places. The flags on
    // the nodes are left alone on purpose, because they are the memory that has to carry over.
    Bitmap8& bm = host.map->BmCollision();
    std::fill(bm.Start, bm.Start + bm.Size, kCollisionFree);
    pass.Candidates().clear();
    pass.MainLabelPlacer().SymbolQueue.clear();
    pass.MainLabelPlacer().LabelsDrawn = 0;
    pass.ForgetPlaced();
  }
  // The candidate keeps a pointer to the node, and the pass writes its flags through it, so the
  // node has to outlive the draw. Pop is -1, the value the ordering tests use for points that are
  // not peaks.
  TPopnodePlace NodeCandidate(TPointStoreNode& node, std::int64_t id, TPointXY pt, std::u16string text,
                              std::int32_t ordre = 10) {
    node.ID = id;
    TPopnodePlace c;
    c.TPts = &node;
    c.ID = id;
    c.Ordre = ordre;
    c.Pop = -1;
    c.PVal = std::move(text);
    c.WriteText = kText;
    c.pt = pt;
    c.Pointer0 = kKindNode;
    return c;
  }
  // The ids come in the order of placing, so a comparison also checks which label was drawn first.
  std::vector<std::int64_t> PlacedIds(TLabelSource source) const {
    std::vector<std::int64_t> ids;
    for (const TPlacedLabel& l : pass.Placed())
      if (l.Source == source) ids.push_back(l.ID);
    return ids;
  }

  // A place candidate of feature `idx`.
  TPopnodePlace PlaceCandidate(TPointStoreNode& n, std::int64_t id, std::int32_t idx, std::int64_t pop, TPointXY pt,
                               std::u16string text) {
    TPopnodePlace c = NodeCandidate(n, id, pt, std::move(text));
    c.Idx = idx;
    c.Pop = pop;
    return c;
  }
  // Members are destroyed in reverse order, so the host with its map is still there while the pass
  // is torn down.
  MapOnFakeHost host;
  TLabelPass pass;
  // Tests copy this run and change Zoom or Z in the copy to act at another zoom without touching
  // the map.
  TLabelPass::TRun run;
};

TEST_F(LabelPassTest, AnEarlierLabelStaysAfterAPanAndTheLoserStaysHiddenAtItsZoom) {
  TPointStoreNode old, newcomer, edge;
  const std::size_t z = run.Z;
  // The pair 1 and 0 is what a successful placing leaves at a zoom index, so this node counts as
  // drawn by an earlier paint.
  old.FaitVisible[z] = 1;
  old.NoVisible[z] = 0;
  const std::int32_t left = run.VisibleRect.Left;
  // The newcomer comes first in drawing order, but labels placed before are drawn first.
  pass.Candidates() = {NodeCandidate(newcomer, 2, {640, 500}, u"Newcomer label", 1),
                       NodeCandidate(old, 1, {644, 503}, u"Earlier label", 20),
                       NodeCandidate(edge, 3, {left + 20, 700}, u"Near the edge", 5)};
  TPointStoreNode edgeWinner;
  edgeWinner.FaitVisible[z] = 1;
  pass.Candidates().push_back(NodeCandidate(edgeWinner, 4, {left + 24, 703}, u"Edge winner", 30));
  // Both remembered nodes go first despite their late Ordre of 20 and 30. The newcomer, 4 pixels
  // from the old label, and the edge node, 4 pixels from the edge winner, then find their places
  // taken.
  pass.DrawPointCandidates(run);
  EXPECT_EQ(PlacedIds(TLabelSource::Node), (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(newcomer.NoVisible[z], 0) << "lost in view: not tried again at this zoom";
  EXPECT_EQ(newcomer.FaitVisible[z], 0);
  EXPECT_EQ(edge.NoVisible[z], 1) << "lost near the edge: tried again at the next paint";

  // Next paint after a pan: the newcomer alone is not tried; the edge one is.
  NextPaint();
  pass.Candidates() = {NodeCandidate(newcomer, 2, {600, 480}, u"Newcomer label"),
                       NodeCandidate(edge, 3, {left + 80, 700}, u"Near the edge")};
  // Nothing else stands near (600, 480) now, so the newcomer is absent only because its NoVisible
  // is 0. The edge node kept 1 and is placed.
  pass.DrawPointCandidates(run);
  EXPECT_EQ(PlacedIds(TLabelSource::Node), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(edge.FaitVisible[z], 1);
  // Another zoom keeps its own memory.
  TLabelPass::TRun other = run;
  // The flags are indexed by Z, so the refusal stored at z does not count at z + 1 and the same
  // newcomer is placed.
  other.Z = z + 1;
  NextPaint();
  pass.Candidates() = {NodeCandidate(newcomer, 2, {600, 480}, u"Newcomer label")};
  pass.DrawPointCandidates(other);
  EXPECT_EQ(PlacedIds(TLabelSource::Node), (std::vector<std::int64_t>{2}));
}

// Capital and copy share id 7 but stand 500 pixels apart, so the copy is dropped by its id and not
// by a collision. Of each close pair the first in sort order wins: 5000 people before 1000, and at
// equal population Zeta before Alpha.
TEST_F(LabelPassTest, ACapitalIsWrittenOnceAndTheBiggerTownWins) {
  TPointStoreNode capital, city, small, big, same1, same2;
  pass.Candidates() = {PlaceCandidate(city, 7, 149, 40'000, {900, 300}, u"Copy of the capital"),
                       PlaceCandidate(capital, 7, kNodeCapital, 40'000, {400, 300}, u"Capital"),
                       PlaceCandidate(small, 20, 146, 1000, {600, 600}, u"Small town"),
                       PlaceCandidate(big, 21, 146, 5000, {604, 602}, u"Big town"),
                       PlaceCandidate(same1, 30, 146, 3000, {600, 900}, u"Alpha"),
                       PlaceCandidate(same2, 31, 146, 3000, {604, 902}, u"Zeta")};
  pass.DrawPlaceCandidates(run);
  std::vector<std::u16string> texts;
  for (const TPlacedLabel& l : pass.Placed()) texts.push_back(l.Text);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Capital", u"Big town", u"Zeta"}));
}

TEST_F(LabelPassTest, TheCapitalListHoldsMoreThanAThousand) {
  // Candidates hold pointers to the nodes. Separate allocations keep those addresses valid while
  // the vector grows.
  std::vector<std::unique_ptr<TPointStoreNode>> nodes;
  for (int i = 0; i < 1500; ++i) {
    nodes.push_back(std::make_unique<TPointStoreNode>());
    TPopnodePlace c = NodeCandidate(*nodes.back(), 100 + i, {300, 300}, u"Capital");
    c.Idx = kNodeCapital;
    c.Pop = 1'000'000 - i;
    pass.Candidates().push_back(c);
  }
  TPointStoreNode city;
  // Id 1300 belongs to the capital with i = 1200, beyond the first thousand. The copy stands far
  // from the point the capitals share, so a collision with them cannot be what hides it.
  TPopnodePlace c = NodeCandidate(city, 100 + 1200, {900, 700}, u"Copy of capital 1200");
  c.Idx = 149;
  pass.Candidates().push_back(c);
  pass.DrawPlaceCandidates(run);
  for (const TPlacedLabel& l : pass.Placed()) EXPECT_NE(l.Text, u"Copy of capital 1200");
}

TEST_F(LabelPassTest, WithOnlyNodeSymbolsArePlacedAndRememberedButNoText) {
  TSymbolPngRawSVG symbol;
  symbol.Name = "test-dot";
  symbol.pngWidth = symbol.pngHeight = 12;
  // Four bytes per pixel, 576 in all for 12 by 12.
  symbol.RawPng.assign(12 * 12 * 4, 0);
  for (std::size_t i = 0; i < 12 * 12; ++i) symbol.RawPng[i * 4 + 2] = 200, symbol.RawPng[i * 4 + 3] = 255;
  for (const bool onlyNode : {true, false}) {
    NextPaint();
    // Each round gets a fresh node, because flags left by the first round would decide the second.
    TPointStoreNode node;
    TPopnodePlace c = NodeCandidate(node, 9, {700, 500}, u"Cafe");
    c.PtPngRaw = &symbol;
    pass.Candidates() = {c};
    pass.Options.OnlyNode = onlyNode;
    pass.DrawPointCandidates(run);
    EXPECT_EQ(pass.SymbolQueue().size(), 1u) << onlyNode;
    // Symbol and text have separate memories. With OnlyNode the symbol is recorded as placed while
    // the text flags stay 0 and 1, so the name can still be tried once texts are wanted again.
    EXPECT_EQ(node.FaitVisiblePng[run.Z], 1) << onlyNode;
    EXPECT_EQ(PlacedIds(TLabelSource::Node).size(), onlyNode ? 0u : 1u);
    EXPECT_EQ(node.FaitVisible[run.Z], onlyNode ? 0 : 1);
    EXPECT_EQ(node.NoVisible[run.Z], onlyNode ? 1 : 0);
    // The name goes below the symbol.
    if (!onlyNode) {
      EXPECT_GT(pass.Placed().back().Anchor.Y, 500);
    }
  }
}

TEST_F(LabelPassTest, CompositionLeavesTheThirtyPixelBorderWithoutText) {
  TTavraCanvas& canvas = host.map->GlobeCanvas();
  canvas.FillMap(0x00F1EEE8u);
  const std::int32_t w = canvas.CanvasWidth(), h = canvas.CanvasHeight();
  // The pointer is to the top row and rows lie at falling addresses, so row y is reached by
  // subtracting. The stride counts pixels because the pointer is to 32-bit values, and the product
  // is made signed before it is used as an offset.
  auto* text = reinterpret_cast<std::uint32_t*>(canvas.TextSeulTopRow());
  const std::size_t stride = static_cast<std::size_t>(w);
  auto put = [&](std::int32_t x, std::int32_t y) {
    *(text - static_cast<std::ptrdiff_t>(y * stride) + x) = 0x00112233u;
  };
  const struct {
    std::int32_t x, y;
    bool composed;
  } cases[] = {{29, 200, false}, {30, 200, true}, {w - 31, 200, true}, {w - 30, 200, false},
               {200, 30, false}, {200, 31, true}, {200, h - 32, true}, {200, h - 31, false}};
  for (const auto& c : cases) put(c.x, c.y);
  // Each case checks one side of a limit. Columns 30 to w - 31 are composed, and rows 31 to h -
  // 32, so the border is one row wider at top and bottom than at the sides. The comparison masks
  // the top byte and looks at the colour only.
  pass.ComposeLayers(*host.map);
  for (const auto& c : cases)
    EXPECT_EQ((canvas.MapPixel(c.x, c.y) & 0xFFFFFFu) == 0x112233u, c.composed) << c.x << "," << c.y;
}

// A view of the map control that gives the pass its own view values and
// records the loops and errors the pass hands back.
class RecordingLabelView final : public TLabelMapView {
 public:
  // The state is a copy taken once, so a test can change it without altering the map, and later
  // changes of the map do not show here. The map is held by reference and must outlive the view.
  explicit RecordingLabelView(Ttavra& map) : state(map.LabelViewState()), map_(map) {}
  TLabelViewState LabelViewState() const override { return state; }
  TTavraCanvas& LabelCanvas() const override { return map_.LabelCanvas(); }
  TTavraProjection& LabelProjection() const override { return map_.LabelProjection(); }
  TMapTileOSM& LabelTiles() const override { return map_.LabelTiles(); }
  Bitmap8& LabelCollision() const override { return map_.LabelCollision(); }
  TRasterSettings& LabelRaster() override { return map_.LabelRaster(); }
  const TMapStyle& LabelStyle() const override { return map_.LabelStyle(); }
  // A const method does not make the object behind a reference member const, so as_const is needed
  // to call LabelSettings on a const map.
  const TLabelViewSettings& LabelSettings() const override { return std::as_const(map_).LabelSettings(); }
  const PtTabJosm& ScreenAreaRules() const override { return map_.ScreenAreaRules(); }
  const PtTabJosm& ScreenLineRules() const override { return map_.ScreenLineRules(); }
  const PtTabJosm& ScreenNodeRules() const override { return map_.ScreenNodeRules(); }
  // The body runs in order on the calling thread whatever the flag says, so the recorded list
  // needs no lock; the flag is only stored for the test to compare.
  void RunLabelRange(std::int32_t count, bool parallel, const std::function<void(std::int32_t)>& body) override {
    ranges.emplace_back(count, parallel);
    for (std::int32_t i = 0; i < count; ++i) body(i);
  }
  void ReportLabelError(const std::string& text) override { errors.push_back(text); }

  TLabelViewState state;
  std::vector<std::pair<std::int32_t, bool>> ranges;
  std::vector<std::string> errors;

 private:
  Ttavra& map_;
};

TEST_F(LabelPassTest, ThePassReadsTheControlOnlyThroughItsView) {
  RecordingLabelView view(*host.map);
  // These values differ from the map's own state on purpose: a run that shows them can only have
  // taken them from the view.
  view.state.LabelClipRect = TRect{10, 20, 300, 200};
  view.state.Zoom = 99;
  view.state.TilesComplete = false;
  const TLabelPass::TRun r = pass.BeginRun(view);
  EXPECT_EQ(r.LabelClipRect.Left, 10);
  EXPECT_EQ(r.LabelClipRect.Top, 20);
  EXPECT_EQ(r.LabelClipRect.Right, 300);
  EXPECT_EQ(r.LabelClipRect.Bottom, 200);
  EXPECT_EQ(r.Zoom, kFirstLabelZoom + kLabelZoomCount - 1) << "the view's zoom, clamped to the label zooms";
  EXPECT_FALSE(r.Complete);

  // The composition blends the halo, then the text rows, in loops the view runs as it is told.
  view.state.ParallelPasses = false;
  pass.ComposeLayers(view);
  // This is the number of rows from 31 to h - 32. With a border of 30 and a height of 1000 it
  // gives 938, rows 31 to 968.
  const std::int32_t rows = host.map->GlobeCanvas().CanvasHeight() - 2 * kComposeBorder - 2;
  const std::vector<std::pair<std::int32_t, bool>> composed{{rows, false}, {rows, false}};
  EXPECT_EQ(view.ranges, composed);

  // A failure is told through the view, not through the control's own callback.
  pass.BeforeSubPasses = [] { throw std::runtime_error("broken tile"); };
  pass.Place(view);
  pass.Compose(view);
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_NE(view.errors[0].find("broken tile"), std::string::npos);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(LabelPassTest, AFailingPassIsReportedOnceAndLeavesNoLabels) {
  // The first two paints fail and the third succeeds. Only the first failure is reported, so a
  // fault that repeats at each paint does not flood the user; the good third paint arms the report
  // again, which the next failure shows.
  int failures = 2;
  pass.BeforeSubPasses = [&] {
    if (failures > 0) {
      --failures;
      throw std::runtime_error("broken tile");
    }
  };
  for (int paint = 0; paint < 3; ++paint) {
    pass.Place(*host.map);
    pass.Compose(*host.map);
  }
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].find("broken tile"), std::string::npos);
  failures = 1;
  pass.Place(*host.map);
  pass.Compose(*host.map);
  EXPECT_EQ(host.errors.size(), 2u) << "reported again after a good pass";
  // Labels switched off: nothing runs, nothing fails.
  host.map->Filters().ElementKindSwitches = 0x7;
  failures = 1;
  pass.Place(*host.map);
  pass.Compose(*host.map);
  EXPECT_EQ(pass.LabelsDrawn(), 0);
  EXPECT_EQ(host.errors.size(), 2u);
}

}  // namespace
}  // namespace tavra::viewer::test

namespace tavra::viewer::test {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// A way whose only tag is ref=<text>, in a string table of its own.
struct RefWay {
  // Key 1 and value 2 are indices into the string table, where entry 1 is "ref" and entry 2 the
  // given text. The way points at the record and the table beside it, so the object has to stay
  // where it was built.
  explicit RefWay(std::string_view ref) {
    strings.S = {Bytes(""), Bytes("ref"), Bytes(ref)};
    record.Keys = {1};
    record.Vals = {2};
    way.PtrWayNodePbf = &record;
    way.StrPbf = &strings;
    way.NameRef1 = std::make_unique<TNameRef>(TNameRef{-1, 0});
  }
  // The way only borrows the record and the table, which are members of this struct, so the
  // pointers are cleared before the way's own destructor runs.
  ~RefWay() {
    way.PtrWayNodePbf = nullptr;
    way.StrPbf = nullptr;
  }
  pbf::TStringTableRecord strings;
  pbf::TWayLoLaRecord record;
  TPointStoreBis way;
};

TEST_F(LabelPassTest, GreaterReferencesWinAndRefusedShieldsRetryOnlyNearTheEdges) {
  Type_RuleLineNew rule;
  rule.LabelColor[run.Z] = {0x40, 0xD0, 0xF0, 0};
  const std::int32_t left = run.VisibleRect.Left;
  RefWay a7("A7"), n7("N7"), edgeA("A8"), edgeN("N8");
  auto shield = [&](RefWay& w, std::int64_t id, TPointXY pt) {
    TPopnodePlace c;
    c.TPts = &w.way;
    c.RefTPts = &rule;
    c.ID = id;
    // Tag 0 has value index 2, so the text is read from entry 2 of the way's own table, as it
    // would be for a way loaded from tiles.
    c.PVal = TagValueText(&w.strings, w.record.Vals, 0);
    c.WriteText = {10, 0, 0, 0, TStyle::GBold};
    c.pt = pt;
    c.Pointer0 = kKindWay;
    return c;
  };
  // The list is filled anew before each draw, so the second one does not depend on what the first
  // left in it.
  const auto gather = [&] {
    pass.Candidates() = {shield(a7, 1, {700, 500}), shield(n7, 2, {704, 502}), shield(edgeA, 3, {left + 20, 800}),
                         shield(edgeN, 4, {left + 24, 802})};
  };
  // Only Zoom changes; Z stays that of the run. If the draw at zoom 4 had marked the ways as
  // refused, the next draw could not place N7.
  TLabelPass::TRun low = run;
  low.Zoom = 4;
  gather();
  pass.DrawRefCandidates(low);
  EXPECT_TRUE(pass.Placed().empty()) << "no reference at zoom 4";

  gather();
  pass.DrawRefCandidates(run);
  std::vector<std::u16string> texts;
  for (const TPlacedLabel& l : pass.Placed()) texts.push_back(l.Text);
  // The order of the texts is N8, N7, A8, A7, greatest first, so both N shields are placed before
  // the A shields 4 pixels beside them are tried. A8 stands 20 pixels from the left side, which is
  // what keeps it eligible.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"N8", u"N7"}));
  EXPECT_EQ(n7.way.Faitvisible[run.Z], 1);
  EXPECT_EQ(a7.way.Novisible[run.Z], 0) << "refused well inside the window: not tried again";
  EXPECT_EQ(edgeA.way.Novisible[run.Z], 1) << "refused near the edge: tried again";
}

// Unlike at higher zooms, a place that loses here keeps its NoVisible of 1, because the room is
// tested first and a refusal at that point writes nothing. Capital and copy again share an id, 3,
// far apart.
TEST_F(LabelPassTest, AtLowZoomPlacesAreTestedBeforeTheyAreDrawn) {
  TLabelPass::TRun low = run;
  low.Zoom = 4;
  // Z is the index of the flags and is set by hand beside Zoom, so the checks below have to read
  // slot 1.
  low.Z = 1;
  TPointStoreNode first, second, capitalCopy, capital;
  pass.Candidates() = {PlaceCandidate(first, 1, 146, 900, {600, 600}, u"Alpha"),
                       PlaceCandidate(second, 2, 146, 900, {604, 602}, u"Zeta"),
                       PlaceCandidate(capitalCopy, 3, 149, 10, {900, 300}, u"Copy"),
                       PlaceCandidate(capital, 3, kNodeCapital, 10, {300, 300}, u"Capital")};
  pass.DrawPlaceCandidates(low);
  std::vector<std::u16string> texts;
  for (const TPlacedLabel& l : pass.Placed()) texts.push_back(l.Text);
  // Gathering order among equals at zoom 4 and below; the capital's copy is left out.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Capital", u"Alpha"}));
  EXPECT_EQ(first.FaitVisible[low.Z], 1);
  EXPECT_EQ(second.NoVisible[low.Z], 1) << "a test that finds the place taken changes no memory";
}

}  // namespace
}  // namespace tavra::viewer::test

namespace tavra::viewer::test {
namespace {

// Contour heights laid out by the contour side are drawn into the map when
// the labels are composed, with the style of their level.
TEST_F(LabelPassTest, ContourHeightsAreDrawnWhenTheLabelsAreComposed) {
  Ttavra& map = *host.map;
  TTavraCanvas& canvas = map.GlobeCanvas();
  canvas.FillMap(0x00F1EEE8u);
  // The placer needs its link to the map before the levels are laid out; the test with a null
  // renderer shows that nothing is queued without one.
  pass.Wire(map, pass.ContourLabelPlacer());
  BuildContourLabels(pass.ContourLabelPlacer(), [](std::int32_t level) {
    return level == 1200 ? TTPaths{{{300, 500}, {500, 502}, {700, 504}, {900, 506}}} : TTPaths{};
  });
  ASSERT_FALSE(pass.ContourLabelQueue().empty());
  // The queued name is compared after TrimLabel, so any padding around the digits does not matter
  // here.
  EXPECT_EQ(TrimLabel(pass.ContourLabelQueue().front().Name), u"12oo");
  EXPECT_EQ(pass.ContourLabelQueue().front().Style, TStyle::GNormal);
  map.TestIsoline = true;
  pass.Place(map);
  pass.Compose(map);
  std::int32_t changed = 0;
  // The box of 600 by 50 pixels encloses the nearly flat path, which runs from y 500 to 506. Each
  // pixel that no longer has the fill colour adds 1, and more than 20 of them show that glyphs
  // were drawn without fixing their exact shape.
  for (std::int32_t y = 480; y < 530; ++y)
    for (std::int32_t x = 300; x < 900; ++x) changed += (canvas.MapPixel(x, y) & 0xFFFFFFu) != 0xF1EEE8u;
  EXPECT_GT(changed, 20);
  map.TestIsoline = false;
}

}  // namespace
}  // namespace tavra::viewer::test
