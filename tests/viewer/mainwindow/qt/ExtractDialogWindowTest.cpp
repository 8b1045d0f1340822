// The extract dialog as the main window opens it: the toolbar button shows
// it and puts the map in extract mode, a polygon clicked with Alt and the
// left button makes it active, Extract writes the request and runs a fake
// extractor of PRG/, and the accepted import starts the builder on its
// file; the dialog closes with the map back in normal mode and the drawn
// zone gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "FakeExtractorSupport.h"
#include "ViewerStartSupport.h"
#include "UnitCommune/ExtractionRequest.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/extract/qt/TForm28.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

void Mouse(QWidget* map, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at,
           Qt::KeyboardModifiers modifiers) {
  QMouseEvent e(type, QPointF(at), QPointF(map->mapToGlobal(at)), button, held, modifiers);
  QApplication::sendEvent(map, &e);
}

class ExtractDialogWindow : public ::testing::Test {
 protected:
  ViewerApp app;
  ViewerRoot root;
  RecordedPrompts prompts;
};

TEST_F(ExtractDialogWindow, TheButtonOpensItAPolygonActivatesItAndExtractRunsTheExtractor) {
  tavra::test::InstallFakeExtractor(root.Root());
  // A builder that ends at once without a store: the import road starts and ends.
  tavra::test::WriteWholeFile(root.Root() / "PRG" / "Tavsplit",
                              "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/built\"\n");
  fs::permissions(root.Root() / "PRG" / "Tavsplit", fs::perms::owner_all);

  auto window = StartViewer(root, prompts);
  Ttavra* map = window->Tavra1();
  ASSERT_NE(map, nullptr) << window->InitResult().Message();
  qt::TForm28* dialog = window->Form28();
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(window->ExtractButton(), nullptr);
  EXPECT_EQ(window->ExtractButton()->text(), "Save in standard osm.pbf");

  window->ExtractButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return dialog->isVisible(); }));
  EXPECT_TRUE(map->ModeExtract);
  EXPECT_EQ(dialog->StringGrid4()->item(0, 0)->text(), "Select extract zone");
  EXPECT_FALSE(dialog->Button1()->isEnabled());
  EXPECT_GT(dialog->RelationsExtract().Count(), 90u);

  // A zoom of the map refreshes the open dialog.
  dialog->Active = true;
  map->SetAltitude(map->Projection().Altitude() - 10'000);
  map->RedrawTavra();
  EXPECT_TRUE(ProcessUntil([&] { return dialog->StringGrid4()->item(0, 0)->text() == "Extract Box or Polygon"; }));
  dialog->Active = false;
  dialog->FormUpdate();

  // A polygon of three points clicked with Alt and the left button (the
  // minimal start data never complete a view, over which a box drag's moves
  // would be passed over).
  QWidget* mapWidget = window->MapWidget();
  const QPoint centre = mapWidget->rect().center();
  for (const QPoint& p : {centre, centre + QPoint(50, 0), centre + QPoint(20, 40)}) {
    Mouse(mapWidget, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, p, Qt::AltModifier);
    Mouse(mapWidget, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, p, Qt::AltModifier);
  }
  ASSERT_EQ(window->Navigation()->Capture().Outline().size(), 4u);
  EXPECT_TRUE(dialog->Active);
  EXPECT_EQ(dialog->StringGrid4()->item(0, 0)->text(), "Extract Box or Polygon");
  ASSERT_TRUE(dialog->Button1()->isEnabled());

  // The least start data list no tile: the band Z15Z20 gets one that covers
  // the world (a zone that meets no tile of its band is said so without
  // running the extractor).
  OSMZoom& band = map->Bands()[1];
  band.ListPbf = {"t"};
  band.Pos = {0};
  band.DataSize = {0};
  const fs::path base = root.Root() / "FilePbf" / "zone";
  prompts.positionFiles = {QString::fromStdString(base.string())};
  prompts.confirmAnswer = true;
  dialog->Button1()->click();
  EXPECT_EQ(dialog->LastExtract().Outcome, ExtractOutcome::Imported);
  EXPECT_EQ(prompts.positionFilters, std::vector<QString>{"files (*.osm.pbf)"});
  EXPECT_EQ(prompts.confirms, std::vector<QString>{"Convert in osmtile.pbf and view in Tavra ?"});
  EXPECT_EQ(tavra::test::FakeExtractorRecord(root.Root(), "args").substr(0, root.Root().string().size()),
            root.Root().string());
  const pbf::TExtractionRequest request = pbf::ReadExtractionRequest((root.Root() / "FilePbf" / "Data.dat1").string());
  EXPECT_EQ(request.SelectionLabel, "FreePolyGonZ20");
  ASSERT_EQ(request.Tiles.size(), 1u);
  EXPECT_EQ(request.Tiles[0].Qrst, "t");
  EXPECT_TRUE(request.Drawn);
  EXPECT_EQ(request.Polygon.size(), 4u);
  EXPECT_EQ(request.Polygon.front(), request.Polygon.back());
  EXPECT_EQ(request.BoundaryId, 0);
  EXPECT_EQ(request.Filters.size(), 90u);

  // The import road took the file; the dialog closed and the map is back to normal.
  EXPECT_TRUE(ProcessUntil([&] { return !window->Importing(); }));
  EXPECT_EQ(tavra::test::ReadWholeFile(root.Root() / "PRG" / "built"),
            base.string() + ".osm.pbf " + base.string() + "\n");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(map->ModeExtract);
  EXPECT_TRUE(window->Navigation()->Capture().Outline().empty());
  EXPECT_FALSE(dialog->Active);
  EXPECT_TRUE(mapWidget->isEnabled());
  window->close();
}

}  // namespace
}  // namespace tavra::viewer::test
