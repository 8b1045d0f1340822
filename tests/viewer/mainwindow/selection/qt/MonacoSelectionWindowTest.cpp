// The selection on the real window over the monaco store with the default
// style, offscreen: a right click at a named node and at a building lists
// their kind and name; choosing one fills the panel with the tags osmium
// reads for the object and the page and editor items that name it; the grid
// copies the id and ignores the wheel; the editor item reaches a stand-in
// editor on a loopback port, says so when none runs and gives up on a silent one.
// A chosen way or relation becomes the style editor's rule (with the node
// symbol question), and closing the panel brings the small globe back. The
// panel's "Fonts" item opens the fonts window on the selected name. Leaving
// the zoom band closes the panel; closing it takes a chosen shape's red off.
// A chosen boundary's sub-areas follow the view when a pan brings other tiles in.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "ViewerStartSupport.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/ShapelibHandles.h"
#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/layers/globe/qt/GlobeSmallWidget.h"
#include "viewer/mainwindow/selection/qt/SelectionEvents.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/mainwindow/selection/qt/SelectionPanelWidget.h"
#include "viewer/mapview/MapSelection.h"
#include "viewer/mapview/Overlays.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/startup/FormInit.h"
#include "viewer/tools/extract/qt/TForm28.h"
#include "viewer/tools/fontbuild/qt/TForm11.h"
#include "viewer/tools/styleeditor/qt/TFormHSV.h"
#include "viewer/tools/search/OsmObjectKind.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

using tavra::testing::LoopbackHttpServer;

const fs::path kWindowSources = TAVRA_NPM_DATA_DIR;

fs::path MonacoPbf() {
  return fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
}

// OPL escapes: %hex% for one code point.
std::string Unescape(const std::string& text) {
  QString out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      std::size_t j = i;
      while (j < text.size() && text[j] != '%') ++j;
      out += QString::fromUtf8(text.data() + i, static_cast<qsizetype>(j - i));
      i = j - 1;
      continue;
    }
    const std::size_t end = text.find('%', i + 1);
    const char32_t c = static_cast<char32_t>(std::stoul(text.substr(i + 1, end - i - 1), nullptr, 16));
    out += QString::fromUcs4(&c, 1);
    i = end;
  }
  return out.toStdString();
}

// The tags osmium reads for an object ('n', 'w' or 'r' and the id).
std::map<std::string, std::string> OsmiumTags(char kind, std::int64_t id) {
  std::ostringstream command;
  command << "osmium getid -f opl " << ::tavra::test::ShellQuoted(MonacoPbf()) << " " << kind << id
          << " -o - 2>/dev/null";
  const auto run = ::tavra::test::RunCommandOutput(command.str());
  std::map<std::string, std::string> tags;
  std::istringstream fields(run.out);
  std::string field;
  while (fields >> field) {
    if (field[0] != 'T' || field.size() < 2) continue;
    std::istringstream list(field.substr(1));
    std::string tag;
    while (std::getline(list, tag, ',')) {
      const std::size_t eq = tag.find('=');
      tags[Unescape(tag.substr(0, eq))] = Unescape(tag.substr(eq + 1));
    }
  }
  return tags;
}

class MonacoSelectionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::tavra::test::RequireInputOrSkip(MonacoPbf())) return;
    if (!::tavra::test::RequireOsmiumOrSkip()) return;
    root_ = MainJobRootOrSkip(kWindowSources);
  }
  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
    root_.reset();
  }
  void Start(const fs::path& store = ::tavra::test::MonacoStore()) {
    window_ = StartViewer(*root_, prompts_, {QString::fromStdString(store.string())});
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    ASSERT_NE(window_->Selection(), nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return window_->CompletePaints() > 0; }, 180'000)) << "no complete paint";
  }
  // The view centred on (lon, lat) at tile zoom 17, painted with every tile ready.
  void ViewAt(long double lon, long double lat) {
    Ttavra& m = *window_->Tavra1();
    m.SetAltitude(ZoomAltitude(17));
    m.SetCenterLatitude(lat);
    m.SetCenterLongitude(lon);
    Settle();
  }
  void Settle() { ASSERT_TRUE(RepaintUntilSettled(*window_)); }
  // The map widget's pixel of a point.
  QPoint PixelOf(long double lon, long double lat) { return MapPixelOf(*window_, lon, lat); }
  // Right-clicks the map at the point and returns the menu's items.
  std::vector<std::pair<std::string, int>> RightClick(long double lon, long double lat) {
    // A choice made while the map still paints shows no shape (the window
    // waits for the paint): the test clicks once the view has settled.
    EXPECT_TRUE(ProcessUntil([&] { return !window_->Tavra1()->PasFini; }, 180'000));
    QTest::mouseClick(window_->MapWidget(), Qt::RightButton, Qt::NoModifier, PixelOf(lon, lat));
    return window_->Selection()->Menu().Items();
  }
  // Triggers the hit item whose path ends with `caption`.
  bool Choose(const std::string& caption) {
    const QList<QAction*> actions = window_->Selection()->PopupMenu2().findChildren<QAction*>();
    for (QAction* a : actions) {
      if (a->data().isValid() && a->text().toStdString() == caption) {
        a->trigger();
        return true;
      }
    }
    return false;
  }
  std::map<std::string, std::string> PanelTags() {
    std::map<std::string, std::string> tags;
    bool inTags = false;
    for (const GridRow& r : window_->Selection()->Panel().Rows()) {
      if (r.Key.Text == "KeyVals :") {
        inTags = true;
        continue;
      }
      if (inTags) tags[r.Key.Text] = r.Value.Text;
    }
    return tags;
  }

  ViewerApp app_;
  std::unique_ptr<ViewerRoot> root_;
  RecordedPrompts prompts_;
  UrlCatcher urls_;
  std::unique_ptr<TForm1> window_;
};

bool Listed(const std::vector<std::pair<std::string, int>>& items, const std::string& path) {
  for (const auto& [p, hit] : items)
    if (p == path) return true;
  return false;
}

// The hit index of the last item at `path`, -1 when none is. A menu asked
// again is searched again: tiles that came in since may add hits before it.
int HitOf(const std::vector<std::pair<std::string, int>>& items, const std::string& path) {
  int found = -1;
  for (const auto& [p, hit] : items)
    if (p == path) found = hit;
  return found;
}

std::string Dump(const std::vector<std::pair<std::string, int>>& items) {
  std::string out;
  for (const auto& [p, hit] : items) out += p + "\n";
  return out;
}

TEST_F(MonacoSelectionWindow, ARightClickListsKindAndNameAndTheChoiceShowsOsmiumsTagsAndLinks) {
  if (!root_) return;
  Start();
  ViewAt(7.4190L, 43.7340L);
  SelectionEvents& selection = *window_->Selection();

  // A named restaurant.
  auto items = RightClick(7.4188284L, 43.7341631L);
  const auto tags = OsmiumTags('n', 3388800914);
  ASSERT_TRUE(tags.count("name")) << "osmium knows no such node";
  const std::string nodeCaption = "amenity restaurant " + tags.at("name");
  ASSERT_TRUE(Listed(items, "Nodes > Node > " + nodeCaption)) << Dump(items);
  ASSERT_TRUE(Choose(nodeCaption));
  SelectionPanelWidget& panel = selection.Panel();
  ASSERT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.Rows().at(0).Key.Text, "ID :");
  EXPECT_EQ(panel.Rows().at(0).Value.Text, "3388800914");
  EXPECT_EQ(PanelTags(), tags);
  EXPECT_TRUE(panel.KindButtonOf(KindButton::Node).isVisible());
  EXPECT_FALSE(panel.KindButtonOf(KindButton::Way).isVisible());
  EXPECT_EQ(panel.Action("UrlOSM1").text(), "HTTP node/3388800914");
  EXPECT_EQ(panel.Action("JOSM2").text(), "JOSM node/3388800914");
  EXPECT_TRUE(panel.Action("UrlOSM1").isVisible());
  // The page item opens the object on the web site.
  panel.Action("UrlOSM1").trigger();
  ASSERT_FALSE(urls_.opened.empty());
  EXPECT_EQ(urls_.opened.back(), "https://www.openstreetmap.org/node/3388800914");
  EXPECT_EQ(window_->Tavra1()->Selection()->Selection.TypeSelect, TTypeSelection::TNodePoint);
  // The node list shows the node's rule selected.
  const RenderingOrder& nodes = window_->OrderList(StyleKind::Node);
  ASSERT_GE(nodes.Selected(), 0);
  EXPECT_EQ(nodes.Item(static_cast<std::size_t>(nodes.Selected())).Text, "amenity restaurant");

  // The building under it.
  items = RightClick(7.4190L, 43.7340L);
  const auto buildingTags = OsmiumTags('w', 94399421);
  std::string buildingPath;
  for (const auto& [p, hit] : items) {
    if (p.starts_with("Ways > Polygon > ") &&
        window_->Selection()->Hits()[static_cast<std::size_t>(hit)].OsmId == 94399421)
      buildingPath = p;
  }
  ASSERT_FALSE(buildingPath.empty()) << Dump(items);
  const std::string buildingCaption = buildingPath.substr(std::string("Ways > Polygon > ").size());
  EXPECT_TRUE(buildingCaption.starts_with("building")) << buildingCaption;
  if (buildingTags.count("name")) {
    EXPECT_TRUE(buildingCaption.ends_with(buildingTags.at("name")));
  }
  ASSERT_TRUE(Choose(buildingCaption));
  EXPECT_EQ(PanelTags(), buildingTags);
  EXPECT_EQ(panel.Action("UrlOSM1").text(), "HTTP way/94399421");
  EXPECT_TRUE(panel.KindButtonOf(KindButton::Way).isVisible());
  const RenderingOrder& areas = window_->OrderList(StyleKind::Area);
  ASSERT_GE(areas.Selected(), 0);
  EXPECT_TRUE(buildingCaption.starts_with(areas.Item(static_cast<std::size_t>(areas.Selected())).Text));

  // A press on any cell copies the id; the wheel over the grid neither scrolls it nor zooms the map.
  QApplication::clipboard()->clear();
  QTest::mouseClick(panel.Grid().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(QApplication::clipboard()->text(), "94399421");
  const std::int32_t altitude = window_->Tavra1()->Projection().Altitude();
  const QPoint inGrid(10, 10);
  QWheelEvent wheel(QPointF(inGrid), QPointF(panel.Grid().viewport()->mapToGlobal(inGrid)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(panel.Grid().viewport(), &wheel);
  EXPECT_EQ(window_->Tavra1()->Projection().Altitude(), altitude);

  // Each click's menu replaces the last one's items and submenus.
  const int menus = static_cast<int>(selection.PopupMenu2().findChildren<QMenu*>().size());
  RightClick(7.4190L, 43.7340L);
  EXPECT_EQ(static_cast<int>(selection.PopupMenu2().findChildren<QMenu*>().size()), menus);

  // A boundary lists itself and its member relations (sub-areas, multipolygons among them) by their names.
  items = RightClick(7.4190L, 43.7340L);
  std::string boundary;
  for (const auto& [p, hit] : items) {
    if (p.starts_with("Relations > Boundary > admin level 8 ")) boundary = p;
  }
  ASSERT_FALSE(boundary.empty()) << Dump(items);
  ASSERT_TRUE(Choose(boundary.substr(std::string("Relations > Boundary > ").size())));
  int members = 0;
  for (const GridRow& r : panel.Rows()) {
    if (r.Value.Icon != CellIcon::Relation) continue;
    ++members;
    EXPECT_FALSE(r.Value.Text.starts_with(" id:")) << r.Key.Text << " has no name: " << r.Value.Text;
  }
  EXPECT_GE(members, 2);
  // Choosing a sub-area's row marks that relation in every tile that holds it.
  int subRow = -1;
  for (std::size_t i = 0; i < panel.Rows().size() && subRow < 0; ++i)
    if (panel.Rows()[i].Key.Text == "subarea") subRow = static_cast<int>(i);
  ASSERT_GE(subRow, 0);
  const GridRow& sub = panel.Rows()[static_cast<std::size_t>(subRow)];
  const std::int64_t subId = std::stoll(sub.Value.Text.substr(sub.Value.Text.rfind("id:") + 3));
  panel.Grid().selectRow(subRow);
  TMapSelection& sel = *window_->Tavra1()->Selection();
  EXPECT_EQ(sel.Selection.SelectIDSubArea, subId);
  int marked = 0;
  for (std::int32_t i = 0; i < sel.NbRelSelect; ++i) {
    const UnRelSelectID& e = sel.RelSelectList()[static_cast<std::size_t>(i)];
    EXPECT_EQ(e.Select0, e.ID == subId) << i;
    marked += e.Select0 ? 1 : 0;
  }
  EXPECT_GE(marked, 1);
  // The sub-area mode chooses a member by the name its hint shows; an unknown name chooses none.
  selection.AffichSelectSubAreaOSMRElation("Larvotto");
  EXPECT_EQ(sel.Selection.SelectIDSubArea, 5986437);
  selection.AffichSelectSubAreaOSMRElation("Nowhere");
  EXPECT_EQ(sel.Selection.SelectIDSubArea, -1);

  // The panel's close button clears the selection.
  panel.CloseButton().click();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(window_->Tavra1()->Selection()->Selection.TypeSelect, TTypeSelection::TNone);
}

TEST_F(MonacoSelectionWindow, AMultipolygonAndItsLabelPointNameTheRelation) {
  if (!root_) return;
  Start();
  // The cathedral: a multipolygon with a name and a web site (osmium tags-filter r/type=multipolygon).
  constexpr std::int64_t kCathedral = 5398476;
  constexpr long double kLon = 7.42273L, kLat = 43.7305L;
  ViewAt(kLon, kLat);
  SelectionEvents& selection = *window_->Selection();
  const auto tags = OsmiumTags('r', kCathedral);
  ASSERT_TRUE(tags.count("name"));
  auto items = RightClick(kLon, kLat);
  std::string path;
  for (const auto& [p, hit] : items) {
    const TSelectionTavra& h = window_->Selection()->Hits()[static_cast<std::size_t>(hit)];
    if (h.TypeSelect == TTypeSelection::TRelPoly && h.OsmId == kCathedral) path = p;
  }
  ASSERT_FALSE(path.empty()) << Dump(items);
  EXPECT_TRUE(path.starts_with("Relations > Polygon > ")) << path;
  EXPECT_TRUE(path.ends_with(tags.at("name"))) << path;
  ASSERT_TRUE(Choose(path.substr(std::string("Relations > Polygon > ").size())));
  SelectionPanelWidget& panel = selection.Panel();
  EXPECT_EQ(PanelTags(), tags);
  EXPECT_EQ(panel.Action("UrlOSM1").text(), "HTTP relation/5398476");
  EXPECT_TRUE(panel.KindButtonOf(KindButton::Relation).isVisible());
  EXPECT_TRUE(panel.Action("Details1").isVisible());
  // Its members on request: one details row per member way, after a second "Nb Ref :".
  panel.Action("Details1").trigger();
  int details = 0;
  int lineRow = -1;
  for (std::size_t i = 0; i < panel.Rows().size(); ++i) {
    if (panel.Rows()[i].Value.Icon != CellIcon::WayLine) continue;
    ++details;
    if (lineRow < 0) lineRow = static_cast<int>(i);
  }
  EXPECT_EQ(details, 2);
  // Each such row shows the line icon of the start data at its left, as drawn on the screen.
  ASSERT_GE(lineRow, 0);
  const TElementIcons icons = LoadElementIcons(root_->Root() / kElementIconsFolder);
  const QModelIndex lineCell = panel.Grid().model()->index(lineRow, 1);
  panel.Grid().scrollTo(lineCell);
  const QRect iconCell = panel.Grid().visualRect(lineCell);
  const QImage shown = panel.Grid().viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  int iconPixels = 0;
  for (int y = 0; y < icons.WayLine.Height && 2 + y < iconCell.height(); ++y) {
    for (int x = 0; x < icons.WayLine.Width; ++x) {
      const std::uint8_t* p = &icons.WayLine.Pixels[static_cast<std::size_t>((y * icons.WayLine.Width + x) * 4)];
      if (p[3] != 255) continue;
      ++iconPixels;
      EXPECT_EQ(shown.pixel(iconCell.left() + 4 + x, iconCell.top() + 2 + y) & 0xFFFFFFu,
                (static_cast<QRgb>(p[2]) << 16) | (static_cast<QRgb>(p[1]) << 8) | p[0])
          << x << "," << y;
    }
  }
  EXPECT_GT(iconPixels, 0);
  // Its web site is a link: a press on its row opens it.
  int websiteRow = -1;
  for (std::size_t i = 0; i < panel.Rows().size(); ++i)
    if (panel.Rows()[i].Key.Text == "website") websiteRow = static_cast<int>(i);
  ASSERT_GE(websiteRow, 0);
  panel.Grid().scrollTo(panel.Grid().model()->index(websiteRow, 1));
  const QRect cell = panel.Grid().visualRect(panel.Grid().model()->index(websiteRow, 1));
  // The pointer becomes a hand over the link and the grid's hint names the row.
  QMouseEvent over(QEvent::MouseMove, QPointF(cell.center()),
                   QPointF(panel.Grid().viewport()->mapToGlobal(cell.center())), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(panel.Grid().viewport(), &over);
  EXPECT_EQ(panel.Grid().viewport()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(panel.Grid().toolTip(), " website  http://www.cathedrale.mc/ ");
  const std::size_t opened = urls_.opened.size();
  QTest::mouseClick(panel.Grid().viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  ASSERT_EQ(urls_.opened.size(), opened + 1);
  EXPECT_EQ(urls_.opened.back(), "http://www.cathedrale.mc/");

  // Its label point: a node hit with the relation's id, listed with the relation, that links to the relation.
  items = RightClick(kLon, kLat);
  int labelHit = -1;
  for (const auto& [p, hit] : items) {
    const TSelectionTavra& h = window_->Selection()->Hits()[static_cast<std::size_t>(hit)];
    if (h.TypeSelect == TTypeSelection::TNodePoint && h.SelectID == kCathedral) labelHit = hit;
  }
  ASSERT_GE(labelHit, 0) << Dump(items);
  selection.SelectClick(labelHit);
  EXPECT_EQ(PanelTags(), tags);
  EXPECT_EQ(panel.Action("UrlOSM1").text(), "HTTP relation/5398476");
  EXPECT_EQ(panel.Action("JOSM2").text(), "JOSM relation/5398476");
}

TEST_F(MonacoSelectionWindow, WithTheExtractDialogOpenOnlyBoundariesAreListedAndADoubleClickLeavesTheSelection) {
  if (!root_) return;
  Start();
  ViewAt(7.4190L, 43.7340L);
  SelectionEvents& selection = *window_->Selection();
  auto items = RightClick(7.4188284L, 43.7341631L);
  ASSERT_TRUE(Listed(items, "Nodes > Node > amenity restaurant " + OsmiumTags('n', 3388800914).at("name")))
      << Dump(items);
  EXPECT_TRUE(selection.Menu().Find("Infostile1")->Visible);
  // "Center" centres the map on the clicked point.
  QAction* centre = selection.PopupMenu2().findChild<QAction*>(QStringLiteral("CenterLoLa1"));
  ASSERT_NE(centre, nullptr);
  centre->trigger();
  EXPECT_NEAR(static_cast<double>(window_->Tavra1()->Projection().CenterLongitude()), 7.4188284, 2e-4);
  EXPECT_NEAR(static_cast<double>(window_->Tavra1()->Projection().CenterLatitude()), 43.7341631, 2e-4);
  ViewAt(7.4190L, 43.7340L);
  items = RightClick(7.4188284L, 43.7341631L);
  ASSERT_TRUE(Choose("amenity restaurant " + OsmiumTags('n', 3388800914).at("name")));
  ASSERT_TRUE(selection.Panel().isVisible());
  // A left double-click on the map leaves the selection.
  QTest::mouseDClick(window_->MapWidget(), Qt::LeftButton, Qt::NoModifier, PixelOf(7.4190L, 43.7340L));
  EXPECT_FALSE(selection.Panel().isVisible());
  EXPECT_EQ(window_->Tavra1()->Selection()->Selection.TypeSelect, TTypeSelection::TNone);

  // With the extract dialog open, only boundaries are listed, and the one chosen becomes its zone.
  ASSERT_NE(window_->Form28(), nullptr);
  window_->Form28()->show();
  items = RightClick(7.4188284L, 43.7341631L);
  ASSERT_FALSE(items.empty());
  for (const auto& [p, hit] : items) EXPECT_TRUE(p.starts_with("Relations > Boundary > ")) << p;
  EXPECT_FALSE(selection.Menu().Find("Infostile1")->Visible);
  EXPECT_FALSE(window_->Form28()->Active);
  ASSERT_TRUE(Choose(items.front().first.substr(std::string("Relations > Boundary > ").size())));
  EXPECT_TRUE(window_->Form28()->Active);
  window_->Form28()->close();
}

TEST_F(MonacoSelectionWindow, HintsListWhatLiesUnderThePointerUntilARightClickSwitchesThemOff) {
  if (!root_) return;
  Start();
  ViewAt(7.4190L, 43.7340L);
  SelectionEvents& selection = *window_->Selection();
  const QPoint at = PixelOf(7.4188284L, 43.7341631L);
  auto move = [&] {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(window_->MapWidget()->mapToGlobal(at)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window_->MapWidget(), &e);
  };
  move();
  EXPECT_TRUE(selection.HintShown().empty()) << "no hints while the hint mode is off";
  window_->ViewOptionsBar()->Hints().click();
  ASSERT_TRUE(window_->Options().ModeHint);
  move();
  const std::string hint = selection.HintShown();
  const auto name = OsmiumTags('n', 3388800914).at("name");
  EXPECT_NE(hint.find("Nodes : amenity restaurant " + name), std::string::npos) << hint;
  // The unnamed building under the pointer adds no line.
  EXPECT_EQ(hint.find("Areas : building"), std::string::npos) << hint;
  // A right click switches the hint mode off.
  RightClick(7.4188284L, 43.7341631L);
  EXPECT_FALSE(window_->Options().ModeHint);
}

// A polygon shapefile of one square around (lon, lat), its record naming `osmId`.
fs::path WriteSquareShapefile(const fs::path& folder, long double lon, long double lat, const std::string& osmId) {
  const fs::path base = folder / "square";
  const double d = 0.0003;
  double xs[] = {static_cast<double>(lon) - d, static_cast<double>(lon) - d, static_cast<double>(lon) + d,
                 static_cast<double>(lon) + d, static_cast<double>(lon) - d};
  double ys[] = {static_cast<double>(lat) - d, static_cast<double>(lat) + d, static_cast<double>(lat) + d,
                 static_cast<double>(lat) - d, static_cast<double>(lat) - d};
  {
    const platform::ShpHandle shp(SHPCreate(base.string().c_str(), SHPT_POLYGON));
    const platform::ShapeHandle square(SHPCreateSimpleObject(SHPT_POLYGON, 5, xs, ys, nullptr));
    SHPWriteObject(shp.get(), -1, square.get());
    const platform::DbfHandle dbf(DBFCreate((base.string() + ".dbf").c_str()));
    DBFAddField(dbf.get(), "osm_id", FTString, 20, 0);
    DBFAddField(dbf.get(), "name", FTString, 30, 0);
    DBFWriteStringAttribute(dbf.get(), 0, 0, osmId.c_str());
    DBFWriteStringAttribute(dbf.get(), 0, 1, "Square");
  }
  return base.string() + ".shp";
}

TEST_F(MonacoSelectionWindow, AShapeShowsItsAttributesAndLinksOnlyWhenTheLookupFindsItsObject) {
  if (!root_) return;
  Start();
  const fs::path folder = ::tavra::testing::FreshTestFolder("selection-shape");
  const fs::path shp = WriteSquareShapefile(folder, 7.4195L, 43.7335L, "94399421");
  window_->OpenChosenFile(QString::fromStdString(shp.string()));
  ViewAt(7.4195L, 43.7335L);
  SelectionEvents& selection = *window_->Selection();
  ASSERT_TRUE(prompts_.informs.empty()) << prompts_.informs.front().toStdString();
  // A shape is found near its outline: the click lies on its west edge.
  auto items = RightClick(7.4192L, 43.7335L);
  ASSERT_TRUE(Listed(items, "SHP Way > Infos")) << Dump(items);
  int shapeHit = HitOf(items, "SHP Way > Infos");
  // No object found (the API is not set): the attribute rows, no links.
  ASSERT_TRUE(ProcessUntil([&] { return !window_->Tavra1()->PasFini; }, 180'000));
  selection.SelectClick(shapeHit);
  SelectionPanelWidget& panel = selection.Panel();
  ASSERT_TRUE(panel.isVisible());
  ASSERT_EQ(panel.Rows().size(), 2u);
  EXPECT_EQ(panel.Rows()[0].Key.Text, "osm_id");
  EXPECT_EQ(panel.Rows()[0].Value.Text, "94399421");
  EXPECT_EQ(panel.Rows()[1].Value.Text, "Square");
  EXPECT_TRUE(panel.KindButtonOf(KindButton::Shape).isVisible());
  EXPECT_FALSE(panel.Action("UrlOSM1").isVisible());
  EXPECT_FALSE(panel.Action("JOSM2").isVisible());
  // With the lookup wired, the way it finds gets the page and editor items.
  std::int64_t asked = 0;
  window_->SearchObjectLookup = [&](std::int64_t id, const TSelectionTavra&, std::function<void(OsmObject)> answer) {
    asked = id;
    answer(OsmObject{TOsmKind::Way, id});
  };
  shapeHit = HitOf(RightClick(7.4192L, 43.7335L), "SHP Way > Infos");
  ASSERT_GE(shapeHit, 0);
  ASSERT_TRUE(ProcessUntil([&] { return !window_->Tavra1()->PasFini; }, 180'000));
  selection.SelectClick(shapeHit);
  EXPECT_EQ(asked, 94399421);
  EXPECT_TRUE(panel.Action("JOSM2").isVisible());
  EXPECT_EQ(panel.Action("UrlOSM1").text(), "HTTP way/94399421");
  EXPECT_EQ(window_->Tavra1()->Selection()->Selection.URLOSMJosm,
            "new_layer=true&relation_members=true&objects=w94399421");
  window_->SearchObjectLookup = nullptr;
}

// Pixels of the shown map in the overlays' red (a chosen shape) and blue (the other shapes).
int ShownPixels(const TForm1& w, std::uint32_t colour) {
  const QImage& shown = w.MapWidget()->Shown();
  int n = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) n += (shown.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu) ? 1 : 0;
  return n;
}

// A chosen shape is drawn red. Its panel closed, the shape stays selected but
// the next paint draws it blue as any other; chosen again it is red again; the
// panel's "X" clears the selection and its red too.
TEST_F(MonacoSelectionWindow, ClosingThePanelTakesTheChosenShapesRedOffTheMap) {
  if (!root_) return;
  Start();
  const fs::path folder = ::tavra::testing::FreshTestFolder("selection-shape-close");
  const fs::path shp = WriteSquareShapefile(folder, 7.4195L, 43.7335L, "94399421");
  window_->OpenChosenFile(QString::fromStdString(shp.string()));
  ViewAt(7.4195L, 43.7335L);
  SelectionEvents& selection = *window_->Selection();
  const int plainRed = ShownPixels(*window_, kOverlayRed);
  const int blueShape = ShownPixels(*window_, kOverlayBlue);
  ASSERT_GT(blueShape, 100) << "the square is not drawn";
  const auto choose = [&] {
    const int hit = HitOf(RightClick(7.4192L, 43.7335L), "SHP Way > Infos");
    ASSERT_GE(hit, 0);
    selection.SelectClick(hit);
    ASSERT_TRUE(selection.Panel().isVisible());
    Settle();
    EXPECT_GT(ShownPixels(*window_, kOverlayRed), plainRed + 100) << "the chosen shape is not drawn red";
    EXPECT_LT(ShownPixels(*window_, kOverlayBlue), blueShape / 2);
  };
  choose();
  selection.Close2Click();
  EXPECT_FALSE(selection.Panel().isVisible());
  EXPECT_EQ(window_->Tavra1()->Selection()->Selection.TypeSelect, TTypeSelection::TwayShp);
  Settle();
  EXPECT_EQ(ShownPixels(*window_, kOverlayRed), plainRed);
  EXPECT_EQ(ShownPixels(*window_, kOverlayBlue), blueShape);
  choose();
  QTest::mouseClick(&selection.Panel().CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(selection.Panel().isVisible());
  Settle();
  EXPECT_EQ(ShownPixels(*window_, kOverlayRed), plainRed);
  EXPECT_EQ(ShownPixels(*window_, kOverlayBlue), blueShape);
}

// The window's own lookup: the API's map request around the shape's first two
// points, answered later; the page and editor items follow the kind it names.
TEST_F(MonacoSelectionWindow, AShapesObjectKindComesFromTheApiMapRequest) {
  if (!root_) return;
  testing::LoopbackHttpServer api;
  std::ofstream(root_->Root() / "StartData" / "Settings.txt", std::ios::app) << "OsmApiServer=" << api.Url("") << "\n";
  Start();
  const fs::path folder = ::tavra::testing::FreshTestFolder("selection-shape-api");
  const fs::path shp = WriteSquareShapefile(folder, 7.4195L, 43.7335L, "94399421");
  window_->OpenChosenFile(QString::fromStdString(shp.string()));
  ViewAt(7.4195L, 43.7335L);
  SelectionEvents& selection = *window_->Selection();
  int shapeHit = HitOf(RightClick(7.4192L, 43.7335L), "SHP Way > Infos");
  ASSERT_GE(shapeHit, 0);
  ASSERT_TRUE(ProcessUntil([&] { return !window_->Tavra1()->PasFini; }, 180'000));
  selection.SelectClick(shapeHit);
  const TSelectionTavra& shape = window_->Tavra1()->Selection()->Selection;
  const std::string path = OsmApiMapPath(shape.PtsLo[0], shape.ptsLa[0], shape.PtsLo[1], shape.ptsLa[1]);
  // The first answer was a 404: no links.
  ASSERT_TRUE(ProcessUntil([&] { return api.RequestCount(path) > 0; }, 20'000)) << path;
  SelectionPanelWidget& panel = selection.Panel();
  EXPECT_FALSE(panel.Action("UrlOSM1").isVisible());
  api.Respond(path, "200 OK", "<osm version=\"0.6\"><node id=\"1\"/><way id=\"94399421\"/></osm>");
  const int asked = api.RequestCount(path);
  shapeHit = HitOf(RightClick(7.4192L, 43.7335L), "SHP Way > Infos");
  ASSERT_GE(shapeHit, 0);
  ASSERT_TRUE(ProcessUntil([&] { return !window_->Tavra1()->PasFini; }, 180'000));
  selection.SelectClick(shapeHit);
  // The second choice asks again, and its answer names the way.
  ASSERT_TRUE(ProcessUntil([&] { return api.RequestCount(path) > asked; }, 20'000)) << path;
  ASSERT_TRUE(ProcessUntil([&] { return panel.Action("UrlOSM1").isVisible(); }, 20'000));
  EXPECT_EQ(panel.Action("UrlOSM1").text(), "HTTP way/94399421");
  EXPECT_TRUE(panel.Action("JOSM2").isVisible());
}

TEST_F(MonacoSelectionWindow, AChosenHitBecomesTheStyleEditorsRuleAndOffersItsNodeSymbol) {
  if (!root_) return;
  Start();
  ViewAt(7.4190L, 43.7340L);
  SelectionEvents& selection = *window_->Selection();
  SelectionPanelWidget& panel = selection.Panel();
  TMapSelection& sel = *window_->Tavra1()->Selection();
  window_->FeatureDock()->hide();

  // Every way and relation under the pointer: its rule becomes the editor's rule, shown in the
  // feature panel; the node-symbol question comes exactly when that rule has a node symbol.
  const QPoint at = PixelOf(7.4190L, 43.7340L);
  QTest::mouseClick(window_->MapWidget(), Qt::RightButton, Qt::NoModifier, at);
  const auto items = selection.Menu().Items();
  int withSymbol = -1;
  int chosen = 0;
  for (const auto& [p, hit] : items) {
    if (!p.starts_with("Ways > ") && !p.starts_with("Relations > Polygon") && !p.starts_with("Relations > Boundary"))
      continue;
    const bool way = p.starts_with("Ways > ");
    prompts_.questions.clear();
    selection.SelectClick(hit);
    ++chosen;
    EXPECT_FALSE(window_->FeatureDock()->isHidden()) << p;
    const TJosm* rule = window_->FormHSV()->PtrJosm;
    ASSERT_NE(rule, nullptr) << p;
    EXPECT_EQ(rule->Idx, sel.Selection.IdxSelect) << p;
    ASSERT_TRUE(window_->EditorRequested().has_value());
    EXPECT_EQ(window_->EditorRequested()->Rule, rule);
    const bool symbol = rule->RuleNode != nullptr;
    EXPECT_EQ(panel.Action("Feature1").isVisible(), symbol) << p;
    ASSERT_EQ(prompts_.questions.size(), symbol ? 1U : 0U) << p;
    if (symbol) {
      EXPECT_EQ(prompts_.questions[0].first,
                way ? "      Symbol Node (Yes) or Way (No) ?" : "   Symbol Node (Yes) or Relation (No) ?");
      EXPECT_EQ(prompts_.questions[0].second, way ? "Node or Way" : "Node or Relation");
      EXPECT_FALSE(panel.Action("Feature1").isChecked());  // answered No
      if (withSymbol < 0) withSymbol = hit;
    }
  }
  EXPECT_GE(chosen, 2) << Dump(items);
  // A route relation shows no rule: the editor keeps none (bus route 1 runs along this street).
  ViewAt(7.4200029L, 43.7323009L);
  const auto street = RightClick(7.4200029L, 43.7323009L);
  int routes = 0;
  for (const auto& [p, hit] : street) {
    if (!p.starts_with("Relations > Route") && !p.starts_with("Relations > Other") &&
        !p.starts_with("Relations > Waterway"))
      continue;
    selection.SelectClick(hit);
    ++routes;
    EXPECT_EQ(window_->FormHSV()->PtrJosm, nullptr) << p;
    EXPECT_FALSE(window_->EditorRequested().has_value()) << p;
    EXPECT_FALSE(panel.Action("Feature1").isVisible()) << p;
  }
  EXPECT_GE(routes, 1) << Dump(street);

  // A Yes opens the style editor on the feature's node symbol. Without one there, the building's
  // area rule borrows the restaurant's node symbol.
  ViewAt(7.4190L, 43.7340L);
  ASSERT_EQ(RightClick(7.4190L, 43.7340L), items);
  TJosm* lent = nullptr;
  if (withSymbol < 0) {
    for (const auto& [p, hit] : items)
      if (withSymbol < 0 && window_->Selection()->Hits()[static_cast<std::size_t>(hit)].OsmId == 94399421)
        withSymbol = hit;
    ASSERT_GE(withSymbol, 0) << Dump(items);
    TMapStyle& style = window_->Style();
    const std::uint16_t idx = window_->Selection()->Hits()[static_cast<std::size_t>(withSymbol)].IdxSelect;
    for (TJosm& r : style.AreaRules)
      if (r.Idx == idx) lent = &r;
    ASSERT_NE(lent, nullptr);
    for (const TJosm& r : style.NodeRules)
      if (lent->RuleNode == nullptr && r.RuleNode != nullptr && r.RuleNode->Ordre == r.Ordre)
        lent->RuleNode = r.RuleNode;
    ASSERT_NE(lent->RuleNode, nullptr);
  }
  prompts_.yesNoAnswer = true;
  prompts_.questions.clear();
  selection.SelectClick(withSymbol);
  EXPECT_EQ(prompts_.questions.size(), 1U);
  EXPECT_TRUE(panel.Action("Feature1").isChecked());
  ASSERT_TRUE(window_->EditorRequested().has_value());
  EXPECT_EQ(window_->EditorRequested()->Kind, TTypeFeatures::TNode1);
  EXPECT_TRUE(window_->FormHSV()->isVisible());
  if (lent != nullptr) lent->RuleNode = nullptr;
}

TEST_F(MonacoSelectionWindow, TheSmallGlobeHiddenWhileThePanelIsOpenComesBackWhenItCloses) {
  if (!root_) return;
  Start();
  ViewAt(7.4190L, 43.7340L);
  SelectionEvents& selection = *window_->Selection();
  ASSERT_NE(window_->SmallGlobeWindow(), nullptr);
  auto chooseNode = [&] {
    auto items = RightClick(7.4188284L, 43.7341631L);
    for (const auto& [p, hit] : items)
      if (window_->Selection()->Hits()[static_cast<std::size_t>(hit)].OsmId == 3388800914) {
        selection.SelectClick(hit);
        return true;
      }
    return false;
  };
  // Switched on while the panel is open: hidden at once, shown when the panel closes.
  ASSERT_TRUE(chooseNode());
  ASSERT_TRUE(selection.Panel().isVisible());
  ASSERT_FALSE(window_->Options().SmallGlobeVisible);
  window_->ViewOptionsBar()->SmallGlobe().click();
  EXPECT_FALSE(window_->SmallGlobeWindow()->isVisible());
  selection.Close2Click();
  EXPECT_TRUE(window_->SmallGlobeWindow()->isVisible());
  EXPECT_TRUE(window_->Options().SmallGlobeVisible);
  // Also through the panel's close button.
  ASSERT_TRUE(chooseNode());
  window_->SmallGlobeWindow()->hide();
  window_->Options().SmallGlobeVisible = false;
  selection.Panel().CloseButton().click();
  EXPECT_TRUE(window_->SmallGlobeWindow()->isVisible());
  // Switched off by the user: it stays hidden.
  window_->ViewOptionsBar()->SmallGlobe().click();
  EXPECT_FALSE(window_->SmallGlobeWindow()->isVisible());
  ASSERT_TRUE(chooseNode());
  selection.Close2Click();
  EXPECT_FALSE(window_->SmallGlobeWindow()->isVisible());
}

TEST_F(MonacoSelectionWindow, LeavingTheZoomBandClosesTheSelectionPanelAndClearsTheSelection) {
  if (!root_) return;
  Start();
  ViewAt(7.4190L, 43.7340L);
  SelectionEvents& selection = *window_->Selection();
  Ttavra& m = *window_->Tavra1();
  RightClick(7.4188284L, 43.7341631L);
  ASSERT_TRUE(Choose("amenity restaurant " + OsmiumTags('n', 3388800914).at("name")));
  ASSERT_TRUE(selection.Panel().isVisible());
  const std::uint8_t band = m.FctBaseOSMActif();
  // Zooming within the band keeps it.
  m.SetAltitude(ZoomAltitude(18));
  Settle();
  ASSERT_EQ(m.FctBaseOSMActif(), band);
  EXPECT_TRUE(selection.Panel().isVisible());
  EXPECT_EQ(m.Selection()->Selection.TypeSelect, TTypeSelection::TNodePoint);
  // Out of the band: the panel closes and nothing is selected any more.
  m.SetAltitude(ZoomAltitude(14));
  Settle();
  ASSERT_NE(m.FctBaseOSMActif(), band);
  EXPECT_FALSE(selection.Panel().isVisible());
  EXPECT_EQ(m.Selection()->Selection.TypeSelect, TTypeSelection::TNone);
}

// The map-source box closes the selection panel; choosing the store again
// also puts the imagery box back to its first entry with the imagery off.
TEST_F(MonacoSelectionWindow, TheMapSourceBoxClosesTheSelectionPanelAndAStoreTurnsTheImageryOff) {
  if (!root_) return;
  Start();
  ViewAt(7.4190L, 43.7340L);
  SelectionEvents& selection = *window_->Selection();
  QComboBox& source = *window_->ComboBox2();
  ASSERT_GE(source.count(), 3);
  const auto chooseSource = [&](int item) {
    source.setCurrentIndex(item);
    Q_EMIT source.activated(item);
    Settle();
  };
  const auto chooseNode = [&] {
    RightClick(7.4188284L, 43.7341631L);
    return Choose("amenity restaurant " + OsmiumTags('n', 3388800914).at("name"));
  };
  ASSERT_TRUE(chooseNode());
  ASSERT_TRUE(selection.Panel().isVisible());
  chooseSource(0);  // "Relief and Sea"
  EXPECT_FALSE(selection.Panel().isVisible());
  QComboBox& imagery = window_->ViewOptionsBar()->Imagery();
  imagery.setCurrentIndex(2);
  Q_EMIT imagery.activated(2);  // "Google Satellite"
  ASSERT_TRUE(window_->Tavra1()->Affich_Maps);
  chooseSource(2);  // the store
  ASSERT_TRUE(chooseNode());
  ASSERT_TRUE(selection.Panel().isVisible());
  EXPECT_EQ(imagery.currentText(), "Imagery");
  EXPECT_FALSE(window_->Tavra1()->Affich_Maps);
  chooseSource(2);
  EXPECT_FALSE(selection.Panel().isVisible());
  // The relief button's state (on) holds for the map again: grey shading, not the imagery's land-only relief.
  EXPECT_TRUE(window_->Tavra1()->ReliefTileON);
  EXPECT_EQ(window_->Tavra1()->TypeRelief, TRelief::ReliefGris);
}

// The panel's "Fonts" item opens the fonts window on the selected name's
// block; the window follows the next selection and closes with the panel.
TEST_F(MonacoSelectionWindow, TheFontsItemOpensTheFontsWindowOnTheSelectedName) {
  if (!root_) return;
  Start();
  ViewAt(7.4190L, 43.7340L);
  SelectionEvents& selection = *window_->Selection();
  SelectionPanelWidget& panel = selection.Panel();
  qt::TForm11* fonts = window_->Form11();
  ASSERT_NE(fonts, nullptr);
  const auto tags = OsmiumTags('n', 3388800914);
  ASSERT_TRUE(tags.count("name")) << "osmium knows no such node";
  RightClick(7.4188284L, 43.7341631L);
  ASSERT_TRUE(Choose("amenity restaurant " + tags.at("name")));
  ASSERT_TRUE(panel.Action("Fonts3").isEnabled());
  EXPECT_FALSE(fonts->isVisible());
  panel.Action("Fonts3").trigger();
  ASSERT_TRUE(fonts->isVisible());
  EXPECT_EQ(fonts->Edit1()->text().toStdString(), tags.at("name"));
  EXPECT_EQ(fonts->ComboBox1()->currentText(), QStringLiteral("Basic Latin"));
  EXPECT_EQ(fonts->ComboBox2()->currentText(), QStringLiteral("Latin"));

  // The building under it: the open window shows its name, or hides when it has none.
  const auto buildingTags = OsmiumTags('w', 94399421);
  const auto items = RightClick(7.4190L, 43.7340L);
  std::string caption;
  for (const auto& [p, hit] : items) {
    if (p.starts_with("Ways > Polygon > ") &&
        window_->Selection()->Hits()[static_cast<std::size_t>(hit)].OsmId == 94399421)
      caption = p.substr(std::string("Ways > Polygon > ").size());
  }
  ASSERT_FALSE(caption.empty()) << Dump(items);
  ASSERT_TRUE(Choose(caption));
  if (buildingTags.count("name")) {
    EXPECT_TRUE(fonts->isVisible());
    EXPECT_EQ(fonts->Edit1()->text().toStdString(), buildingTags.at("name"));
    panel.CloseButton().click();
  } else {
    EXPECT_FALSE(fonts->isVisible());
    EXPECT_FALSE(panel.Action("Fonts3").isEnabled());
    // Back on the restaurant, then the panel closes and takes the window with it.
    RightClick(7.4188284L, 43.7341631L);
    ASSERT_TRUE(Choose("amenity restaurant " + tags.at("name")));
    panel.Action("Fonts3").trigger();
    ASSERT_TRUE(fonts->isVisible());
    panel.CloseButton().click();
  }
  EXPECT_FALSE(fonts->isVisible());
}

TEST_F(MonacoSelectionWindow, TheEditorItemReachesAStandInEditorOrSaysWhyNot) {
  if (!root_) return;
  Start();
  ViewAt(7.4190L, 43.7340L);
  SelectionEvents& selection = *window_->Selection();
  auto items = RightClick(7.4188284L, 43.7341631L);
  ASSERT_FALSE(items.empty());
  int nodeHit = -1;
  for (const auto& [p, hit] : items) {
    if (window_->Selection()->Hits()[static_cast<std::size_t>(hit)].OsmId == 3388800914) nodeHit = hit;
  }
  ASSERT_GE(nodeHit, 0) << Dump(items);
  selection.SelectClick(nodeHit);
  auto waitJosm = [&](int done) { return ProcessUntil([&] { return selection.JosmRequests() >= done; }, 20'000); };

  // A stand-in editor answers /version and records the request.
  LoopbackHttpServer editor;
  editor.Respond("/version", "200 OK", "{\"application\": \"stand-in\"}");
  const std::string path = "/load_object?new_layer=true&objects=n3388800914";
  editor.Respond(path, "200 OK", "OK\r\n");
  selection.Settings().JosmPort = editor.Port();
  selection.Settings().JosmBound = std::chrono::milliseconds(500);
  selection.Panel().Action("JOSM2").trigger();
  EXPECT_TRUE(selection.JosmBusy());
  ASSERT_TRUE(waitJosm(1));
  EXPECT_EQ(selection.LastJosmOutcome(), JosmOutcome::Sent);
  EXPECT_EQ(editor.RequestCount(path), 1);
  EXPECT_EQ(QApplication::clipboard()->text(), "3388800914");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // No editor: the message, the id still on the clipboard.
  selection.Settings().JosmPort = LoopbackHttpServer::ClosedPort();
  QApplication::clipboard()->clear();
  selection.Panel().Action("JOSM2").trigger();
  ASSERT_TRUE(waitJosm(2));
  EXPECT_EQ(selection.LastJosmOutcome(), JosmOutcome::NoEditor);
  ASSERT_FALSE(prompts_.informs.empty());
  EXPECT_EQ(prompts_.informs.back(), "Check that the JOSM external editor is open");
  EXPECT_EQ(QApplication::clipboard()->text(), "3388800914");

  // A silent editor: the injected bound ends the wait, the status bar says so.
  selection.Settings().JosmPort = editor.Port();
  editor.Delay(path, 2000);
  selection.Panel().Action("JOSM2").trigger();
  ASSERT_TRUE(waitJosm(3));
  EXPECT_EQ(selection.LastJosmOutcome(), JosmOutcome::NoAnswer);
  EXPECT_EQ(window_->StatusPanel(kPanelMessages), "JOSM did not answer within 10 s");
}

// The member rows the user sees in the selection panel's grid: the value
// column of each row the grid lays out with the member role `role` as its key.
std::vector<std::string> ShownMemberRows(const SelectionPanelWidget& panel, const std::string& role) {
  std::vector<std::string> rows;
  const QAbstractItemModel& model = *panel.Grid().model();
  for (int r = 0; r < model.rowCount(); ++r) {
    if (panel.Grid().isRowHidden(r) || panel.Grid().visualRect(model.index(r, 1)).isEmpty() ||
        model.index(r, 0).data().toString().toStdString() != role)
      continue;
    rows.push_back(model.index(r, 1).data().toString().toStdString());
  }
  return rows;
}

bool ShownRow(const std::vector<std::string>& rows, const std::string& text) {
  return std::find(rows.begin(), rows.end(), text) != rows.end();
}

std::string MemberRowsText(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// A chosen boundary lists the sub-areas that its tiles in the view hold. On
// the store of small tiles a pan across the town brings other tiles in: after
// the paint that follows, the panel lists the sub-areas of the new view and
// no longer those of the old one.
TEST_F(MonacoSelectionWindow, APannedViewRefillsTheChosenBoundarysSubAreas) {
  if (!root_) return;
  Start(::tavra::test::MonacoStoreOfSmallTiles());
  // The town's boundary (admin_level 8) and four of its quartiers (its "subarea" members).
  constexpr std::int64_t kTown = 2220322;
  const auto row = [](std::int64_t id) { return OsmiumTags('r', id).at("name") + " id:" + std::to_string(id); };
  const std::string fontvieille = row(2220206), jardin = row(5986473), rousse = row(5986436), larvotto = row(5986437);
  // Fontvieille, the town's south-west corner.
  ViewAt(7.4130L, 43.7290L);
  int townHit = -1;
  const auto items = RightClick(7.4130L, 43.7290L);
  for (const auto& [p, hit] : items) {
    const TSelectionTavra& h = window_->Selection()->Hits()[static_cast<std::size_t>(hit)];
    if (h.TypeSelect == TTypeSelection::TRelBound && h.OsmId == kTown) townHit = hit;
  }
  ASSERT_GE(townHit, 0) << Dump(items);
  window_->Selection()->SelectClick(townHit);
  SelectionPanelWidget& panel = window_->Selection()->Panel();
  ASSERT_TRUE(panel.isVisible());
  auto shown = ShownMemberRows(panel, "subarea");
  EXPECT_TRUE(ShownRow(shown, fontvieille) && ShownRow(shown, jardin)) << MemberRowsText(shown);
  EXPECT_FALSE(ShownRow(shown, rousse)) << MemberRowsText(shown);
  // La Rousse and Larvotto, the north-east end, two kilometres away.
  ViewAt(7.4380L, 43.7480L);
  ASSERT_TRUE(panel.isVisible());
  shown = ShownMemberRows(panel, "subarea");
  EXPECT_TRUE(ShownRow(shown, rousse) && ShownRow(shown, larvotto)) << MemberRowsText(shown);
  EXPECT_FALSE(ShownRow(shown, fontvieille) || ShownRow(shown, jardin)) << MemberRowsText(shown);
}

}  // namespace
}  // namespace tavra::viewer::test
