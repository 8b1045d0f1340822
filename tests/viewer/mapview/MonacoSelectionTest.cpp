// The selection on monaco from our own store, painted headless at zoom 17:
// what a double click picks has the tags osmium reads for the same object,
// route members are members of the source relation, the selection by id
// raises its event once per complete paint, and the highlight stays on the
// object it marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "MapViewTestSupport.h"
#include "UnitCommune/StoreWayIds.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/HeadlessRender.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

// The fixture's Render uses this zoom unless a test passes another, as the town disc test does
// with 12; tests that set a thread count build their own request instead.
constexpr std::int32_t kZoom = 17;

fs::path MonacoPbf() {
  return fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
}

// One object as osmium writes it in OPL: its tags and its members ("w123").
struct Opl {
  std::map<std::string, std::string> tags;
  // Each entry is the kind letter and the id with the role cut off, so a member listed twice under
  // different roles is held once.
  std::set<std::string> members;
};

// OPL escapes: %hex% for one code point.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const std::size_t end = text.find('%', i + 1);
    // In "a%20%b" the first % is at 1 and the closing one at 4, so the two characters "20" are
    // read as hex 32, a space.
    const auto c = static_cast<std::uint32_t>(std::stoul(text.substr(i + 1, end - i - 1), nullptr, 16));
    out += SelectionTextUtf8(std::u16string(1, static_cast<char16_t>(c)));
    // Stepping to the closing % lets the loop's increment go on with the character after it;
    // otherwise that % would be taken for the start of a new escape.
    i = end;
  }
  return out;
}

// Asks osmium for one object by letter and id, for example "w94399421", and keeps two fields of
// the OPL line it prints: T for tags and M for members. Output without them gives empty
// containers, so a caller comparing tags then fails unless the hit has no tags either.
Opl OsmiumObject(char kind, std::int64_t id) {
  std::ostringstream command;
  command << "osmium getid -f opl " << ::tavra::test::ShellQuoted(MonacoPbf()) << " " << kind << id
          << " -o - 2>/dev/null";
  const auto run = ::tavra::test::RunCommandOutput(command.str());
  Opl opl;
  std::istringstream fields(run.out);
  std::string field;
  // Splitting at white space is enough because OPL writes a space inside a value as an escape. The
  // commas and equals signs that separate tags can be relied on for the same reason.
  while (fields >> field) {
    // A lone "T" means an object without tags; the size check keeps it from adding an empty key.
    if (field[0] == 'T' && field.size() > 1) {
      std::istringstream tags(field.substr(1));
      std::string tag;
      while (std::getline(tags, tag, ',')) {
        const std::size_t eq = tag.find('=');
        // The tag is cut at its first = before either half is unescaped, since an unescaped key or
        // value may itself contain = or a comma.
        opl.tags[Unescape(tag.substr(0, eq))] = Unescape(tag.substr(eq + 1));
      }
    } else if (field[0] == 'M' && field.size() > 1) {
      // A member such as "w123@outer" is cut at the @ and stored as "w123", the form in which the
      // route test looks it up.
      std::istringstream members(field.substr(1));
      std::string member;
      while (std::getline(members, member, ',')) opl.members.insert(member.substr(0, member.find('@')));
    }
  }
  return opl;
}

// Pairs the hit's parallel key and value arrays up to DataComptKeyVal. The result is a map, so
// comparing it with osmium's tags does not depend on the order in which either side lists them.
std::map<std::string, std::string> HitTags(const TSelectionTavra& hit) {
  std::map<std::string, std::string> tags;
  for (std::int32_t i = 0; i < hit.DataComptKeyVal; ++i)
    tags[SelectionTextUtf8(hit.DataKey[static_cast<std::size_t>(i)])] =
        SelectionTextUtf8(hit.DataVal[static_cast<std::size_t>(i)]);
  return tags;
}

// Converts degrees to the map's integer units, longitude first. Rounding to the nearest unit
// matters because a plain cast would cut toward zero and could shift a point by almost a whole
// unit.
TCoordLL Units(long double lon, long double lat) {
  return {static_cast<std::int32_t>(std::nearbyint(lon * kUnitsPerDegree)),
          static_cast<std::int32_t>(std::nearbyint(lat * kUnitsPerDegree))};
}

// Shared ground for the selection tests: Render paints a view to completion, Pick double-clicks in
// it, and ExpectHitWithOsmiumTags compares a hit with what osmium reads from the source file. The
// store path is set only once both the input file and osmium are known to be present.
class MonacoSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::tavra::test::RequireInputOrSkip(MonacoPbf())) return;
    if (!::tavra::test::RequireOsmiumOrSkip()) return;
    store_ = ::tavra::test::MonacoStore();
  }

  std::unique_ptr<THeadlessRender> Render(long double lon, long double lat, std::int32_t zoom = kZoom) {
    TRenderRequest request;
    request.Source = store_;
    request.Lon = lon;
    request.Lat = lat;
    request.Zoom = zoom;
    request.Width = kMonacoWidth;
    request.Height = kMonacoHeight;
    auto render = std::make_unique<THeadlessRender>(request);
    // This is an EXPECT, so a paint that does not complete is reported but the render is still
    // returned and never null. The caller must keep the pointer as long as it uses the map or
    // selection taken from it.
    EXPECT_TRUE(render->PaintUntilComplete());
    return render;
  }

  // The hits of a double click at `p`.
  std::vector<TSelectionTavra> Pick(THeadlessRender& render, const TCoordLL& p) {
    TMapSelection& sel = *render.Map().Selection();
    TPointXY px{};
    // The pixel comes from the projection as the last paint left it, so the render must have
    // painted the view before a pick. The search receives the same place twice, in map units and
    // in pixels.
    render.Map().Projection().CoordLL2XY(p, px);
    return sel.SearchSelectDblClick(SelectionInputsOf(render.Map()), {p, px}, false);
  }

  // The hit standing for (kind, id), checked against osmium's tags.
  void ExpectHitWithOsmiumTags(const std::vector<TSelectionTavra>& hits, TOsmKind kind, std::int64_t id) {
    const auto hit = std::find_if(hits.begin(), hits.end(),
                                  [&](const TSelectionTavra& h) { return h.OsmKind == kind && h.OsmId == id; });
    // A failed ASSERT leaves only this helper, not the test that called it. A test that goes on to
    // dereference the hit has to look it up and assert again, as the bus route test does.
    ASSERT_NE(hit, hits.end()) << "no hit for " << OsmKindName(kind, TTypeSelection::TNone) << " " << id;
    const char letter = kind == TOsmKind::Node ? 'n' : kind == TOsmKind::Way ? 'w' : 'r';
    // The whole maps are compared, so a missing, extra or altered tag each fails the check.
    EXPECT_EQ(HitTags(*hit), OsmiumObject(letter, id).tags) << letter << id;
  }

  fs::path store_;
};

TEST_F(MonacoSelection, PickedObjectsHaveTheTagsOsmiumReads) {
  auto render = Render(kMonacoLon, kMonacoLat);
  // A named restaurant and a building.
  {
    const auto hits = Pick(*render, Units(7.4188284L, 43.7341631L));
    ExpectHitWithOsmiumTags(hits, TOsmKind::Node, 3388800914);
  }
  ExpectHitWithOsmiumTags(Pick(*render, Units(7.4190L, 43.7340L)), TOsmKind::Way, 94399421);

  // A bus route, picked on one of its ways.
  Ttavra& map = render->Map();
  // The bus route is found by scanning the ready tiles rather than by a fixed id. The first one
  // with at least one way chain is taken, because the chain at index 0 is read right after.
  const TSelectionInputs in = SelectionInputsOf(map);
  const TosmRelLine* bus = nullptr;
  for (MapTileOSM* tile : in.Ready) {
    for (const auto& e : tile->OsmRelLine1) {
      if (!bus && e->TypeRelationroute == pbf::TTypeRelationRoute::Tbus && e->Ways->ChainFeature->Count() > 0)
        bus = e.get();
    }
  }
  ASSERT_NE(bus, nullptr);
  const TPointStoreBis& way = *bus->Ways->ChainFeature->At(0);
  // Clicks on a vertex of the way itself, the middle one by index: a way of 7 points gives index
  // 3. The click therefore lies on the line and not merely near it.
  const auto hits = Pick(*render, way.GetCoordLL(way.Count() / 2));
  ExpectHitWithOsmiumTags(hits, TOsmKind::Relation, bus->PtRel->Id);
  const auto hit =
      std::find_if(hits.begin(), hits.end(), [&](const TSelectionTavra& h) { return h.OsmId == bus->PtRel->Id; });
  ASSERT_NE(hit, hits.end());
  const Opl source = OsmiumObject('r', bus->PtRel->Id);
  std::size_t ways = 0;
  for (std::int32_t i = 0; i < hit->DataComptRef; ++i) {
    const std::u16string& text = hit->DataRef[static_cast<std::size_t>(i)];
    if (hit->DataMemberType[static_cast<std::size_t>(i)] != pbf::TMemberType::membertypeWAY || text.empty()) continue;
    // The id starts at index 3 and runs to the first space. With that space at index 9, six
    // characters from 3 to 8 are taken; with no space at all, the rest of the text is.
    const std::int64_t id = std::stoll(SelectionTextUtf8(text.substr(3, text.find(u' ') - 3)));
    // An id the store made up has no counterpart in the source relation, so it is neither checked
    // nor counted.
    if (pbf::IsStoreMadeWayId(id)) continue;
    ++ways;
    std::ostringstream key;
    key << 'w' << id;
    EXPECT_TRUE(source.members.count(key.str())) << "way " << id << " is no member of the source";
  }
  // Without this, a hit whose members were all skipped would pass without a single membership
  // having been checked.
  EXPECT_GT(ways, 0u);
}

// Multipolygons (osmium tags-filter r/type=multipolygon) drawn by the test
// style, picked inside their outline far from their label point, so that
// only the rings the paint projected can find them.
TEST_F(MonacoSelection, AMultipolygonIsPickedInsideItsOutline) {
  struct Case {
    std::int64_t id;
    long double lon, lat;  // inside the outer ring, outside the inner ones
  };
  const Case cases[] = {
      {2254506, 7.4334315L, 43.7461422L},  // a beach
      {2093796, 7.4302535L, 43.7398740L},  // a building with a courtyard
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Each case is centred on its own point, so the click falls in the middle of the view.
    auto render = Render(c.lon, c.lat);
    const TCoordLL p = Units(c.lon, c.lat);
    const auto hits = Pick(*render, p);
    const auto hit = std::find_if(hits.begin(), hits.end(), [&](const TSelectionTavra& h) {
      return h.OsmKind == TOsmKind::Relation && h.OsmId == c.id && h.TypeSelect == TTypeSelection::TRelPoly;
    });
    ASSERT_NE(hit, hits.end()) << "no multipolygon hit";
    const TosmRelArea* entry = hit->ID_RelationArea;
    ASSERT_NE(entry, nullptr);
    // The point must be at least this far from the label point on one axis, that is, outside a
    // square around it. The factor and the coordinates are widened to 64 bits because the
    // difference of two 32-bit values may not fit in 32 bits.
    const std::int64_t reach = 4ll * render->Map().EcartPixelSelect;
    EXPECT_TRUE(std::llabs(std::int64_t{entry->Center.XLo} - p.XLo) >= reach ||
                std::llabs(std::int64_t{entry->Center.YLa} - p.YLa) >= reach)
        << "the point is near the label point: the rings are not what finds the relation";
    ExpectHitWithOsmiumTags(hits, TOsmKind::Relation, c.id);

    // The hover hint at the same point names it too.
    TMapSelection& sel = *render->Map().Selection();
    // The hint search is run with its mode switched on, and its point gets the pixel as well as
    // the ground position, as in Pick.
    sel.ModeHint = true;
    TSelectionPoint at{p};
    render->Map().Projection().CoordLL2XY(p, at.Pixel);
    const TSelectionHits hint = sel.SearchSelectDblClickHint(SelectionInputsOf(render->Map()), at);
    ASSERT_FALSE(hint.empty());
    EXPECT_TRUE(std::any_of(hint.begin(), hint.end(), [&](const TSelectionTavra& h) {
      return h.TypeSelect == TTypeSelection::TRelPoly && h.NameSelect == entry->Name;
    }));
  }
}

TEST_F(MonacoSelection, SelectionByIdRaisesItsEventOncePerCompletePaintWithTheSameData) {
  auto render = Render(kMonacoLon, kMonacoLat);
  TMapSelection& sel = *render->Map().Selection();
  struct Case {
    const char* type;
    std::int64_t id;
    TCoordLL point;
    const char* name;  // the relation's name, read by the owner's panel
  };
  const Case cases[] = {
      {"node", 3388800914, Units(7.4188284L, 43.7341631L), nullptr},
      {"way", 94399421, Units(7.4190L, 43.7340L), nullptr},
      {"relation", 2093796, Units(7.4302535L, 43.7398740L), "Fairmont"},  // a multipolygon
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    int events = 0;
    // One counter serves all three kinds, so an event raised for the wrong kind would also be
    // counted. The callbacks refer to a counter local to this round, which is why they are
    // replaced before the next case paints.
    sel.FOnDoneSelectionOSMNode = sel.FOnDoneSelectionOSMWay = sel.FOnDoneSelectionOSMRelation = [&] { ++events; };
    sel.Selection_ID = {c.type, c.id, c.point};
    // The mode stays on over both repaints below, so each paint resolves the id again and raises
    // the event again: the count goes 1, then 2, while the tags must stay the same.
    sel.SelectionIDMode = true;
    render->Repaint();
    EXPECT_EQ(events, 1);
    const auto first = HitTags(sel.Selection);
    render->Repaint();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(HitTags(sel.Selection), first);
    EXPECT_EQ(sel.Selection.OsmId, c.id);
    // The first letter of the type word is also osmium's prefix: "node" gives n, "way" gives w,
    // "relation" gives r.
    EXPECT_EQ(HitTags(sel.Selection), OsmiumObject(c.type[0], c.id).tags);
    if (c.name != nullptr) {
      EXPECT_EQ(sel.Selection.OsmKind, TOsmKind::Relation);
      EXPECT_EQ(SelectionTextUtf8(sel.Selection.DataName), c.name);
    }
    sel.SelectionIDMode = false;
  }
}

// The pixels a highlight changes, in canvas coordinates.
std::vector<TPointXY> Changed(const TRgbImage& before, const TRgbImage& after) {
  std::vector<TPointXY> out;
  for (std::int32_t y = 0; y < before.Height; ++y)
    for (std::int32_t x = 0; x < before.Width; ++x) {
      // Three bytes per pixel, row by row: in an image 640 wide, x 10 and y 2 give 3 * (2 * 640 +
      // 10) = 3870. Only the first image's size is used, so both must have the same size.
      const std::size_t i =
          3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(before.Width) + static_cast<std::size_t>(x));
      if (!std::equal(before.Pixels.begin() + static_cast<std::ptrdiff_t>(i),
                      before.Pixels.begin() + static_cast<std::ptrdiff_t>(i + 3),
                      after.Pixels.begin() + static_cast<std::ptrdiff_t>(i)))
        out.push_back({x, y});
    }
  return out;
}

TEST_F(MonacoSelection, HighlightsStayOnTheirObject) {
  auto render = Render(7.4190L, 43.7340L);
  Ttavra& map = render->Map();
  TMapSelection& sel = *map.Selection();
  // A copy of the picture before anything is selected; both highlights below are measured against
  // it.
  const TRgbImage plain = render->Image();
  const TRect visible = map.Projection().View.VisibleRect;

  // A building: its changed pixels lie within 3 pixels of its outline's box.
  const auto hits = Pick(*render, Units(7.4190L, 43.7340L));
  const auto building = std::find_if(hits.begin(), hits.end(), [](const TSelectionTavra& h) {
    return h.OsmId == 94399421 && h.TypeSelect == TTypeSelection::TWayPoly;
  });
  ASSERT_NE(building, hits.end());
  // The hit is stored directly as the current selection, without a search by id, so the repaint
  // only has to draw it.
  sel.Selection = *building;
  render->Repaint();
  // The box starts inside out, so the first outline point sets all four sides. Subtracting the
  // visible rectangle's corner turns projected positions into image pixels, the coordinates
  // Changed returns.
  std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (std::int32_t i = 0; i < building->PointStoreSelect->Count(); ++i) {
    TPointXY p{};
    map.Projection().CoordLL2XY(building->PointStoreSelect->GetCoordLL(i), p);
    x0 = std::min(x0, p.X - visible.Left), x1 = std::max(x1, p.X - visible.Left);
    y0 = std::min(y0, p.Y - visible.Top), y1 = std::max(y1, p.Y - visible.Top);
  }
  const auto changed = Changed(plain, render->Image());
  // Makes sure a highlight was drawn at all; with no changed pixels the loop below would pass
  // without testing anything.
  EXPECT_GT(changed.size(), 20u);
  for (const TPointXY& p : changed) {
    ASSERT_TRUE(p.X >= x0 - 3 && p.X <= x1 + 3 && p.Y >= y0 - 3 && p.Y <= y1 + 3) << p.X << "," << p.Y;
  }
  EXPECT_EQ(sel.Selection.TypeSelect, TTypeSelection::TWayPoly);

  // A node: a disc of radius 20 pixels around it.
  const auto nodeHits = Pick(*render, Units(7.4188284L, 43.7341631L));
  const auto node =
      std::find_if(nodeHits.begin(), nodeHits.end(), [](const TSelectionTavra& h) { return h.OsmId == 3388800914; });
  ASSERT_NE(node, nodeHits.end());
  // Replaces the building, so the picture must now differ from the plain one only around the node.
  // A highlight left over from the building could show up as pixels too far out.
  sel.Selection = *node;
  render->Repaint();
  TPointXY c{};
  map.Projection().CoordLL2XY(node->NodePoint, c);
  c = {c.X - visible.Left, c.Y - visible.Top};
  std::int32_t farthest = 0;
  for (const TPointXY& p : Changed(plain, render->Image())) {
    // Distance from the node in whole pixels: an offset of 12 and 16 gives 20, and 14 and 15 gives
    // 20.5, rounded to 21.
    const auto d = static_cast<std::int32_t>(std::lround(std::hypot(p.X - c.X, p.Y - c.Y)));
    farthest = std::max(farthest, d);
  }
  // The lower bound catches a disc that is missing or too small, the upper one any changed pixel
  // away from the node.
  EXPECT_GE(farthest, 18);
  EXPECT_LE(farthest, 22);
  EXPECT_EQ(sel.Selection.TypeSelect, TTypeSelection::TNodePoint);
}

}  // namespace
}  // namespace tavra::viewer::test

namespace tavra::viewer::test {
namespace {

TEST_F(MonacoSelection, TownDiscsAreDrawnOnTheirNodesAndPickedThere) {
  auto render = Render(kMonacoLon, kMonacoLat, 12);
  Ttavra& map = render->Map();
  TMapSelection& sel = *map.Selection();
  // The set is an array of 64-bit words. 146 goes to word 2, bit 18, as 2 * 64 + 18 = 146; the
  // other three land in word 2 as well, at bits 12, 21 and 24.
  for (const std::uint16_t r : {140, 146, 149, 152}) sel.SetPlacePop[r / 64] |= std::uint64_t{1} << (r % 64);
  sel.ModeSelectPopulation = true;
  map.ModeSelectFeatureAll = true;
  // Taken after the modes are set but before the next paint, so it still shows the map without
  // discs.
  const TRgbImage plain = render->Image();
  render->Repaint();
  EXPECT_NE(render->Image().Pixels, plain.Pixels);
  std::size_t towns = 0;
  for (const auto& drawn : sel.TabPlacePopDrawn) {
    // Of the four values set above only 146 is checked one by one, against the discs the last
    // paint recorded as drawn.
    if (drawn.Entry->IdxNode != 146) continue;
    ++towns;
    const TPointStoreNodePlace& town = *drawn.Place;
    EXPECT_GT(town.pixpopGU, 0);
    const TSelectionHits hits = sel.SearchUNNodePlace(SelectionInputsOf(map), {town.GetCoordLL(0)});
    ASSERT_FALSE(hits.empty());
    // Several places may answer at one position, so the town's own id is looked for among the hits
    // instead of taking the first.
    const auto hit = std::find_if(hits.begin(), hits.end(),
                                  [&](const TSelectionTavra& h) { return h.OsmId == town.PtrWayNodePbf->Id; });
    ASSERT_NE(hit, hits.end()) << town.PtrWayNodePbf->Id;
    EXPECT_EQ(HitTags(*hit), OsmiumObject('n', town.PtrWayNodePbf->Id).tags) << town.PtrWayNodePbf->Id;
  }
  EXPECT_GT(towns, 0u);
}

}  // namespace
}  // namespace tavra::viewer::test

namespace tavra::viewer::test {
namespace {

const fs::path kGoldenFolder = fs::path(::tavra::test::TestDataDir()) / "mapview";

// A selection drawn on monaco on `threads` threads: zoom 17 with a building
// selected, or zoom 12 with the town discs of the population mode.
struct Drawn {
  TRgbImage image;
  std::vector<std::uint32_t> canvas;  // every map pixel, tag byte masked
};

// Paints the plain map to completion first, then sets up the selection and paints again, so the
// returned picture and canvas come from the last repaint.
Drawn DrawSelection(const fs::path& store, std::int32_t zoom, std::int32_t threads) {
  TRenderRequest request;
  request.Source = store;
  request.Lon = 7.4190L;
  request.Lat = 43.7340L;
  request.Zoom = zoom;
  request.Width = kMonacoWidth;
  request.Height = kMonacoHeight;
  request.Threads = threads;
  THeadlessRender render(request);
  EXPECT_TRUE(render.PaintUntilComplete());
  TMapSelection& sel = *render.Map().Selection();
  if (zoom >= 17) {
    sel.Selection_ID = {"way", 94399421, Units(7.4190L, 43.7340L)};
    sel.SelectionIDMode = true;
    render.Repaint();
    // The first repaint resolves the id into the stored selection. With the mode off again, the
    // final repaint draws that stored selection instead of searching anew.
    sel.SelectionIDMode = false;
    EXPECT_EQ(sel.Selection.TypeSelect, TTypeSelection::TWayPoly);
  } else {
    for (const std::uint16_t r : {140, 146, 149, 152}) sel.SetPlacePop[r / 64] |= std::uint64_t{1} << (r % 64);
    sel.ModeSelectPopulation = true;
    render.Map().ModeSelectFeatureAll = true;
  }
  render.Repaint();
  Drawn out;
  out.image = render.Image();
  const TTavraCanvas& canvas = render.Map().GlobeCanvas();
  for (std::int32_t y = 0; y < canvas.CanvasHeight(); ++y)
    for (std::int32_t x = 0; x < canvas.CanvasWidth(); ++x) out.canvas.push_back(canvas.MapPixel(x, y) & 0xFFFFFFu);
  return out;
}

TEST_F(MonacoSelection, HighlightsMatchTheCommittedImagesOnOneThreadAndOnMany) {
  for (const std::int32_t zoom : {12, 17}) {
    SCOPED_TRACE(zoom);
    const Drawn one = DrawSelection(store_, zoom, 1);
    const Drawn many = DrawSelection(store_, zoom, 4);
    // Thread counts must agree exactly on every pixel's colour; only the comparison with the
    // committed image allows a small difference.
    EXPECT_TRUE(one.canvas == many.canvas) << "one thread and four differ";
    const fs::path golden = kGoldenFolder / ("monaco-selection-" + std::to_string(zoom) + ".png");
    const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
    // An empty variable counts as unset. After an update the new file is still read back and
    // compared, so the writing and reading of the image are exercised too.
    if (update != nullptr && *update != '\0') WriteRgbPng(one.image, golden);
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (TAVRA_UPDATE_GOLDENS=1 writes it)";
    std::int32_t w = 0, h = 0;
    const std::vector<std::uint32_t> expected = ReadPngRgb(golden, w, h);
    ASSERT_EQ(w, one.image.Width);
    ASSERT_EQ(h, one.image.Height);
    const std::size_t different = CountDifferentPixels(one.image, expected, 2);
    // At 640 x 480 there are 307200 pixels and the limit is 307.2, so 307 differing pixels pass
    // and 308 fail.
    EXPECT_LE(static_cast<double>(different), 0.001 * static_cast<double>(expected.size()))
        << different << " pixels differ from " << golden;
  }
}

}  // namespace
}  // namespace tavra::viewer::test

namespace tavra::viewer::test {
namespace {

// Run under the thread sanitizer: the highlight and the discs drawn on the
// paint's thread after the parallel passes, on all cores, at a zoom below 6
// (a way lit by its name in every tile) and at 16.
TEST_F(MonacoSelection, AWaySelectedWithDiscsOnPaintsOnAllCoresAtZooms5And16) {
  // No pixels are compared here: what is tested is that the paints run and that the selected way
  // outlives them at both zooms.
  for (const std::int32_t zoom : {5, 16}) {
    SCOPED_TRACE(zoom);
    TRenderRequest request;
    request.Source = store_;
    request.Lon = 7.4246L;
    request.Lat = 43.7383L;
    request.Zoom = zoom;
    request.Width = kMonacoWidth;
    request.Height = kMonacoHeight;
    request.Threads = 4;
    THeadlessRender render(request);
    ASSERT_TRUE(render.PaintUntilComplete());
    TMapSelection& sel = *render.Map().Selection();
    sel.Selection_ID = {"way", 4229537, Units(7.4246L, 43.7383L)};
    sel.SelectionIDMode = true;
    render.Repaint();
    sel.SelectionIDMode = false;
    // Stops here if the id did not resolve to a line, since the repaints below would then run
    // without the highlight they are meant to exercise.
    ASSERT_EQ(sel.Selection.TypeSelect, TTypeSelection::TwayLine);
    sel.Selection.MinZoomX = 3;  // kept at every zoom of the test
    for (const std::uint16_t r : {140, 146, 149, 152}) sel.SetPlacePop[r / 64] |= std::uint64_t{1} << (r % 64);
    sel.ModeSelectPopulation = true;
    // Painting several times gives the overlay drawing repeated chances to overlap with work from
    // the parallel passes.
    for (int k = 0; k < 3; ++k) render.Repaint();
    EXPECT_EQ(sel.Selection.TypeSelect, TTypeSelection::TwayLine);
  }
}

}  // namespace
}  // namespace tavra::viewer::test
