// The extract dialog offscreen: the prompt grid and the zoom list for each
// zone, the trees' rows and checks through their views, the forest switch,
// and the Extract button with a fake extractor (request written from the
// dialog, output names, import offered or not, the window kept or closed).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

#include "FakeExtractorSupport.h"
#include "support/TestFolders.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/tools/extract/qt/TForm28.h"

using namespace tavra;
using namespace tavra::viewer;
using namespace tavra::viewer::qt;

namespace {

namespace fs = std::filesystem;

// Both rows hang directly below the root, and the tests address them by position: the forest is
// row 0, Wood is row 1. The three numbers stand for node, line and area, with 65535 for none.
StyleTree ForestStyle() {
  StyleTree style;
  StyleNode& root = style.AddRoot();
  SetStyleCaption(root, "Tags");
  StyleNode& forest = root.AddChild();
  SetStyleCaption(forest, kGlobalForestRow);
  forest.Data.RuleIdx = {65535, 65535, 400};
  forest.Data.ExtractZoom = {65535, 65535, 5};
  StyleNode& wood = root.AddChild();
  SetStyleCaption(wood, "Wood");
  wood.Data.RuleIdx = {11, 65535, 30};
  wood.Data.ExtractZoom = {14, 65535, 12};
  return style;
}

// Plays the map and the user around a real form. The form's callbacks read the zone, boundary,
// band and boxes from these fields and record what it asks for, so a test sets fields, drives the
// widgets, then checks the records.
struct Dialog {
  // Declared first so that the Qt application exists before the form is made and outlives it;
  // widgets can't exist without one.
  QtApp app;
  fs::path root = tavra::testing::FreshTestFolder("extract-dialog");
  // The map's side.
  std::optional<TExtractBoundary> boundary;
  TExtractZone zone;
  OSMZoom band;
  // The id, then west, south, east and north in 1e-7 degree: 7.40, 43.70 to 7.44, 43.74.
  // SelectBoundary uses the same id, since a boundary without a row here has no box to extract.
  TTabBoxID boxes = {{62422, 74000000, 437000000, 74400000, 437400000}};
  std::vector<std::string> calls;
  std::string nameBoundaryExtract;
  std::vector<std::string> imported;
  std::optional<TGlobalBox> fitted;
  // The user's answers.
  std::optional<std::string> chosen;
  bool overwrite = true;
  bool import = true;
  std::vector<std::string> questions, errors;
  std::unique_ptr<TForm28> form;

  Dialog() {
    tavra::test::InstallFakeExtractor(root);
    band.FileUNPbf = kOnlineBandFile;
    band.ListPbf = {"tq", "tr", "trt"};
    band.Pos.assign(3, 0);
    band.DataSize.assign(3, 0);
    TExtractDialogHost h;
    h.Root = root;
    h.Zone = [this] { return zone; };
    h.Boundary = [this] { return boundary; };
    // The same band is returned for any index, so the tiles found don't depend on the zoom chosen
    // in the list.
    h.Band = [this](std::size_t) -> const OSMZoom& { return band; };
    h.Boxes = [this]() -> const TTabBoxID& { return boxes; };
    // These callbacks share one list so that a test can check their order across different kinds
    // of call.
    h.CloseShapes = [this] { calls.push_back("close shapes"); };
    h.EnableControlBar = [this](bool on) { calls.push_back(on ? "bar on" : "bar off"); };
    h.EnableMain = [this](bool on) { calls.push_back(on ? "main on" : "main off"); };
    h.ExtractMode = [this](bool on) { calls.push_back(on ? "extract mode" : "normal mode"); };
    h.ClearZone = [this] { calls.push_back("clear zone"); };
    h.SetNameBoundaryExtract = [this](const std::string& name) { nameBoundaryExtract = name; };
    h.Import = [this](const std::string& file) { imported.push_back(file); };
    h.FitView = [this](const TGlobalBox& box) { fitted = box; };
    TExtractPrompts p;
    p.ChooseFile = [this](const QString&, const QString&) { return chosen; };
    // One prompt serves both questions, so the answer is picked by the question's text. Each
    // question is recorded first, which lets a test prove that one was not asked.
    p.Confirm = [this](const QString& q) {
      questions.push_back(q.toStdString());
      return q.toStdString() == kOverwriteQuestion ? overwrite : import;
    };
    p.ShowError = [this](const QString& text) { errors.push_back(text.toStdString()); };
    // The lambdas hold this, which stays valid because a Dialog can be neither copied nor moved:
    // it owns a unique_ptr and declares a destructor.
    form = std::make_unique<TForm28>(std::move(h), std::move(p));
    form->BuildRelationsExtract();
    form->BuildTagsExtract(ForestStyle());
  }
  ~Dialog() {
    // The form goes first, while the folder and the fields its callbacks refer to are still there.
    form.reset();
    fs::remove_all(root);
  }
  std::vector<QString> GridTexts() const {
    std::vector<QString> texts;
    for (int r = 0; r < form->StringGrid4()->rowCount(); ++r) texts.push_back(form->StringGrid4()->item(r, 0)->text());
    return texts;
  }
  std::vector<QString> ZoomItems() const {
    std::vector<QString> items;
    for (int i = 0; i < form->ComboBox1()->count(); ++i) items.push_back(form->ComboBox1()->itemText(i));
    return items;
  }
  void Show() {
    form->show();
    // A window may become visible only after events have been handled, and the simulated clicks
    // need a visible one.
    ProcessUntil([&] { return form->isVisible(); });
  }
  // The zone drawn as a box, the dialog told.
  void DrawBox() {
    // 5400000 global units are one degree, so this is the box from 0, 0 to 1, 1 degree. The ring
    // repeats its first point to close itself, which makes five points.
    zone.Drawn = {{0, 0}, {0, 5400000}, {5400000, 5400000}, {5400000, 0}, {0, 0}};
    form->Active = true;
    form->FormUpdate();
  }
  // The whole zone is replaced with an empty ring, so a box drawn earlier can't win over the
  // boundary. minZoom is what shortens the zoom list.
  void SelectBoundary(std::string name, std::uint8_t minZoom = 3) {
    zone = TExtractZone{true, 62422, name, {}};
    boundary = TExtractBoundary{62422, true, name, minZoom};
    form->Active = true;
    form->FormUpdate();
  }
  // Holds the latest request only, as each extraction replaces the file; call it after a run that
  // got as far as writing one.
  pbf::TExtractionRequest Request() const {
    return pbf::ReadExtractionRequest((root / "FilePbf" / "Data.dat1").string());
  }
};

TEST(ExtractDialog, PromptGridAndZoomListFollowTheZone) {
  Dialog d;
  d.Show();
  EXPECT_EQ(d.form->windowTitle(), "Extract file PBF");
  EXPECT_EQ(d.GridTexts(), (std::vector<QString>{"Select extract zone", "Click Right for Boundary",
                                                 "Click Left+Ctrl for Box", "Click Left+Alt for Polygon"}));
  EXPECT_FALSE(d.form->Button1()->isEnabled());
  EXPECT_FALSE(d.form->Button2()->isEnabled());
  // Showing the dialog without a zone makes just these two calls; the main window is not disabled
  // yet.
  EXPECT_EQ(d.calls, (std::vector<std::string>{"bar off", "extract mode"}));
  EXPECT_EQ(d.ZoomItems().size(), 6u);
  EXPECT_EQ(d.ZoomItems().back(), "Zoom Z3Z6");

  d.DrawBox();
  EXPECT_EQ(d.GridTexts(), (std::vector<QString>{"Extract Box or Polygon", "Boundary No select"}));
  EXPECT_TRUE(d.form->Button1()->isEnabled());
  EXPECT_EQ(d.nameBoundaryExtract, "FreePolygon");
  EXPECT_EQ(d.form->StringGrid4()->item(1, 0)->foreground().color(), QColor(Qt::red));

  // Of the zoom codes 20, 14, 11, 9, 7 and 5, only 20 and 14 are not below 12, which leaves two
  // entries.
  d.SelectBoundary("Monaco", 12);
  EXPECT_EQ(d.ZoomItems(), (std::vector<QString>{"Zoom Z15Z20", "Zoom Z12Z15"}));
  EXPECT_EQ(d.GridTexts(), (std::vector<QString>{"ID : 62422", "Monaco"}));
  EXPECT_EQ(d.form->StringGrid4()->item(0, 0)->background().color(), QColor(0xF7, 0xFF, 0xBA));
  EXPECT_EQ(d.form->FichierBoundary(), "62422");
  EXPECT_EQ(d.nameBoundaryExtract, "Monaco");
  // A minimum of 3 lies below even the coarsest code, 5, so the list must grow back to six
  // entries.
  d.SelectBoundary("Monaco", 3);
  EXPECT_EQ(d.ZoomItems().size(), 6u);

  // View Selection fits the boundary's box (1e-7 degree x 0.54).
  QTest::mouseClick(d.form->Button2(), Qt::LeftButton);
  ASSERT_TRUE(d.fitted);
  // 74000000 x 0.54 = 39960000 for the west side, and 437400000 x 0.54 = 236196000 for the north
  // side.
  EXPECT_EQ(d.fitted->MinLon, 39960000);
  EXPECT_EQ(d.fitted->MaxLat, 236196000);

  d.form->close();
  EXPECT_EQ(d.calls.back(), "main on");
  EXPECT_FALSE(d.form->Active);
}

TEST(ExtractDialog, TreesThroughTheirViews) {
  Dialog d;
  d.Show();
  QTreeView* view = d.form->RelationsView();
  auto* model = view->model();
  const QModelIndex objects = model->index(0, 0);
  // Nodes, Ways Lines and Ways Polys are rows 0 to 2 below the root.
  const QModelIndex relations = model->index(3, 0, objects);
  ASSERT_EQ(model->data(relations).toString(), "Relations");
  // A user's click that unchecks "Relations".
  model->setData(relations, Qt::Unchecked, Qt::CheckStateRole);
  // The three object leaves are still checked, so the root turns partial, not unchecked.
  EXPECT_EQ(model->data(objects, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  const QModelIndex routes = model->index(3, 0, relations);
  ASSERT_EQ(model->data(routes).toString(), "Troute");
  EXPECT_EQ(model->data(model->index(0, 0, routes), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  model->setData(model->index(0, 0, routes), Qt::Checked, Qt::CheckStateRole);  // Troad
  EXPECT_EQ(model->data(routes, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(model->data(relations, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);

  // Zoom code 5: "Other Types" and the finer routes are hidden rows.
  d.form->ComboBox1()->setCurrentIndex(5);
  // setCurrentIndex doesn't emit activated, which Qt keeps for a user's choice, so the test emits
  // it. Index 5 is the sixth entry, and its zoom code happens to be 5 as well.
  Q_EMIT d.form->ComboBox1()->activated(5);
  EXPECT_EQ(d.form->ZoomCode(), 5);
  EXPECT_TRUE(view->isRowHidden(4, relations));                                               // Other Types
  EXPECT_FALSE(view->isRowHidden(0, routes));                                                 // Troad
  EXPECT_TRUE(view->isRowHidden(1, routes));                                                  // Tbicycle
  EXPECT_TRUE(d.form->TagsView()->isRowHidden(1, d.form->TagsView()->model()->index(0, 0)));  // Wood (12)
  // Only Checked hides the unchecked tag leaves.
  d.form->ComboBox1()->setCurrentIndex(0);
  // Index 0 is zoom code 20, where Wood is offered again. Zoom can then no longer be the reason
  // when the row is hidden below.
  Q_EMIT d.form->ComboBox1()->activated(0);
  auto* tags = d.form->TagsView()->model();
  const QModelIndex wood = tags->index(1, 0, tags->index(0, 0));
  tags->setData(wood, Qt::Unchecked, Qt::CheckStateRole);
  // Unchecking alone hides nothing; the row goes only once the filter is switched on by the next
  // call.
  EXPECT_FALSE(d.form->TagsView()->isRowHidden(1, tags->index(0, 0)));
  d.form->SelectAll1Click();
  EXPECT_TRUE(d.form->TagsView()->isRowHidden(1, tags->index(0, 0)));
  // Two levels stay open: the root and Relations are expanded, while Troute, one level deeper, is
  // closed.
  d.form->ExpandSecondLevel1Click(false);
  EXPECT_FALSE(view->isExpanded(routes));
  EXPECT_TRUE(view->isExpanded(relations));
}

TEST(ExtractDialog, ForestSwitchHoldsTheForestRow) {
  Dialog d;
  d.Show();
  auto* tags = d.form->TagsView()->model();
  const QModelIndex forest = tags->index(0, 0, tags->index(0, 0));
  ASSERT_EQ(tags->data(forest).toString(), "Global Forest");
  // The switch starts checked, so this first click turns it off and takes the forest row's check
  // with it.
  QTest::mouseClick(d.form->CheckBox1(), Qt::LeftButton);
  EXPECT_FALSE(d.form->CheckBox1()->isChecked());
  EXPECT_EQ(tags->data(forest, Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // The row can't be checked by hand while the switch is off: the rules set it back within the
  // same change.
  tags->setData(forest, Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(tags->data(forest, Qt::CheckStateRole).toInt(), Qt::Unchecked);
  QTest::mouseClick(d.form->CheckBox1(), Qt::LeftButton);
  EXPECT_EQ(tags->data(forest, Qt::CheckStateRole).toInt(), Qt::Checked);
}

// Extract from the dialog: the request it writes, the extractor's arguments,
// the import of a written file, the window closing after it.
TEST(ExtractDialog, ExtractWritesTheRequestRunsTheExtractorAndImports) {
  Dialog d;
  d.Show();
  d.DrawBox();
  d.chosen = (d.root / "FilePbf" / "area.OSM.PBF").string();
  QTest::mouseClick(d.form->Button1(), Qt::LeftButton);
  // The upper-case ending is not taken for the output suffix, so it stays in the name and .osm.pbf
  // is added after it.
  const std::string output = d.root.string() + "/FilePbf/area.OSM.PBF.osm.pbf";
  EXPECT_EQ(d.form->LastExtract().Outcome, ExtractOutcome::Imported);
  EXPECT_EQ(d.imported, std::vector<std::string>{output});
  // The folder is fresh and holds no such output, so the overwrite question must not appear.
  EXPECT_EQ(d.questions, std::vector<std::string>{kImportQuestion});
  // The script records one argument per line: the tile folder with its closing slash, then the
  // output base without the added suffix.
  EXPECT_EQ(tavra::test::FakeExtractorRecord(d.root, "args"),
            d.root.string() + "/TileData/\n" + d.root.string() + "/FilePbf/area.OSM.PBF\n");
  EXPECT_FALSE(d.form->isVisible());
  const pbf::TExtractionRequest r = d.Request();
  // Z20 comes from the first entry of the zoom list, which is current because the test chose no
  // other.
  EXPECT_EQ(r.SelectionLabel, "FreePolyGonZ20");
  EXPECT_EQ(r.BoundaryId, 0);
  EXPECT_EQ(r.DisplayName, "FreePolygon");
  EXPECT_EQ(r.Polygon.size(), 5u);
  // The box's corner (0, 0) touches the north-west quarter too.
  ASSERT_EQ(r.Tiles.size(), 3u);
  EXPECT_EQ(r.Tiles[2].Qrst, "trt");
  EXPECT_EQ(r.Filters.size(), 90u);
  // 400 comes from the forest row and 30 from Wood, in tree order; the forest counts because its
  // switch is on.
  EXPECT_EQ(r.AreaNumbers, (std::vector<std::uint16_t>{400, 30}));
  EXPECT_EQ(LastExtractTileNames, (std::vector<std::string>{"tq", "tr", "trt"}));
  // Disabled while it ran, the main window enabled after the import.
  const auto off = std::find(d.calls.begin(), d.calls.end(), "main off");
  ASSERT_NE(off, d.calls.end());
  // The search starts at "main off", so a "main on" logged before the run can't satisfy it.
  EXPECT_NE(std::find(off, d.calls.end(), "main on"), d.calls.end());
  EXPECT_TRUE(d.form->Button1()->isEnabled() || !d.form->Active);
}

// Names with TAB, CR and LF, and a boundary named "Polygon", keep the request
// readable as the boundary it is.
TEST(ExtractDialog, BoundaryNamesThatWouldBreakTheRequest) {
  Dialog d;
  d.Show();
  d.chosen = (d.root / "FilePbf" / "b").string();
  d.import = false;
  for (const std::string& name : {std::string("Nord\tSüd\r\nOst"), std::string("Polygon")}) {
    d.SelectBoundary(name);
    // Both rounds use the same output name. The second finds the file of the first and must be
    // allowed to overwrite it, or it would stop before writing its request.
    d.overwrite = true;
    QTest::mouseClick(d.form->Button1(), Qt::LeftButton);
    EXPECT_EQ(d.form->LastExtract().Outcome, ExtractOutcome::ImportDeclined) << name;
    const pbf::TExtractionRequest r = d.Request();
    EXPECT_FALSE(r.Drawn) << name;
    EXPECT_EQ(r.BoundaryId, 62422);
    EXPECT_EQ(r.SelectionLabel, "62422Z20");
    // TAB, CR and LF each become one space, which is why two spaces stand before "Ost".
    EXPECT_EQ(r.DisplayName, name == "Polygon" ? "Polygon 62422" : "Nord Süd  Ost");
    EXPECT_TRUE(d.form->isVisible());
  }
  EXPECT_TRUE(d.errors.empty());
  // A declined import gives the main window back when the extractor ends, the dialog still open.
  EXPECT_EQ(d.calls.back(), "main on");
  d.form->close();
  EXPECT_EQ(d.calls.back(), "main on");
}

TEST(ExtractDialog, NoImportAfterAFailedRunAndNothingWithoutAZone) {
  Dialog d;
  d.Show();
  d.chosen = (d.root / "FilePbf" / "x.osm.pbf").string();
  // No zone: nothing written or run, the window stays.
  d.form->Active = true;
  d.form->FormUpdate();
  QTest::mouseClick(d.form->Button1(), Qt::LeftButton);
  EXPECT_EQ(d.form->LastExtract().Outcome, ExtractOutcome::NoZone);
  // The zone is checked before anything is written, so a missing zone leaves no request file
  // behind.
  EXPECT_FALSE(fs::exists(d.root / "FilePbf" / "Data.dat1"));
  EXPECT_TRUE(d.form->isVisible());
  // A run that wrote its file but was stopped (exit code 2): no import, the window closes.
  d.DrawBox();
  // The script still writes its output here; the exit code alone must make the run count as
  // failed.
  tavra::test::SetFakeExtractor(d.root, true, 2);
  QTest::mouseClick(d.form->Button1(), Qt::LeftButton);
  EXPECT_EQ(d.form->LastExtract().Outcome, ExtractOutcome::NoOutput);
  // Neither question came up: there was no old file to overwrite, and a failed run offers no
  // import.
  EXPECT_TRUE(d.questions.empty());
  EXPECT_TRUE(d.imported.empty());
  EXPECT_FALSE(d.form->isVisible());
}

}  // namespace
