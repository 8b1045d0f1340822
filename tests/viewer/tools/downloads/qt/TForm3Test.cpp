// The About box as the main window opens it from its help menu, offscreen:
// its texts and the version line, and "Load" fetching the error shapefile
// from the tile-data server (the wait box shown, the main window then shows
// the shapefile), loading a whole set at once without a download, and a
// failing file named while the rest is still fetched and nothing is shown.
#include "viewer/tools/downloads/qt/TForm3.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ViewerStartSupport.h"
#include "platform/PathNoCase.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/tools/downloads/ErrorShapefileFixture.h"
#include "support/common/FileSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

std::string FileText(const fs::path& file) {
  return tavra::test::WholeFile(file);
}

class AboutBox : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path made = root_.Root() / "made";
    tavra::testing::WriteShapefile(made, 2, 2, 7.4, 43.7);
    for (const char* name : kErrorShapefileFiles)
      server_.replies[std::string(kErrorShapefileServerPath) + name] = {200, FileText(made / name)};
    fs::remove_all(made);
    // A connected start whose versions agree with the server's: nothing else is fetched.
    const std::string versions = "build 2026-12\r\n1\r\n1\r\n1\r\n1\r\n";
    server_.Default = {200, ""};
    server_.replies["/public/maintenance.html"] = {404, ""};
    server_.replies["/public/OSMtilepbf/Version.txt"] = {200, versions};
    root_.SetServer(kFakeServer);
    std::ofstream(platform::ResolveNoCase(root_.Root(), "version.txt")) << versions;
  }
  void Start() {
    window_ = StartViewer(root_, prompts_, {}, &server_);
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    EXPECT_TRUE(prompts_.informs.empty()) << prompts_.informs.front().toStdString();
    prompts_.informs.clear();
  }
  void TearDown() override {
    if (window_) window_->close();
  }
  // The help menu's "About".
  void OpenFromMenu() {
    QAction* about = nullptr;
    for (QAction* a : window_->ViewOptionsBar()->findChildren<QAction*>())
      if (a->text() == QStringLiteral("About")) about = a;
    ASSERT_NE(about, nullptr);
    about->trigger();
  }
  QString Text(const char* label) { return window_->Form3()->findChild<QLabel*>(QString::fromUtf8(label))->text(); }
  fs::path Osm() const { return root_.Root() / "StartData" / "Osm"; }

  ViewerApp app_;
  ViewerRoot root_;
  FakeServer server_;
  RecordedPrompts prompts_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(AboutBox, LoadFetchesTheErrorShapefileAndTheMainWindowShowsIt) {
  Start();
  OpenFromMenu();
  qt::TForm3& about = *window_->Form3();
  ASSERT_TRUE(about.isVisible());
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(Text("Label1"), QStringLiteral("Tavra OSM version 1.0"));
  EXPECT_EQ(Text("Label3"), QStringLiteral("build 2026-12"));
  EXPECT_TRUE(Text("Label6").contains(QStringLiteral("Natural Earth")));
  EXPECT_TRUE(about.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->isChecked());

  about.Button1()->click();
  EXPECT_TRUE(about.WaitShown());
  EXPECT_FALSE(about.isVisible());
  EXPECT_TRUE(prompts_.informs.empty()) << prompts_.informs.front().toStdString();
  EXPECT_TRUE(ErrorShapefileWhole(Osm()));
  EXPECT_TRUE(window_->StatusPanel(kShapefileStatusPanel).endsWith(QStringLiteral("ErrorsMultiBound.shp")));

  // Whole already: shown at once, nothing fetched.
  for (const char* name : kErrorShapefileFiles)
    server_.replies[std::string(kErrorShapefileServerPath) + name] = {404, ""};
  window_->ToolButton21Click();
  OpenFromMenu();
  about.Button1()->click();
  EXPECT_FALSE(about.WaitShown());
  EXPECT_TRUE(window_->StatusPanel(kShapefileStatusPanel).endsWith(QStringLiteral("ErrorsMultiBound.shp")));
}

TEST_F(AboutBox, AFailingFileIsNamedAndNothingIsShown) {
  server_.replies[std::string(kErrorShapefileServerPath) + "ErrorsMultiBound.dbf"] = {404, ""};
  Start();
  const QString panel = window_->StatusPanel(kShapefileStatusPanel);
  OpenFromMenu();
  window_->Form3()->Button1()->click();
  ASSERT_EQ(prompts_.informs.size(), 1u);
  EXPECT_EQ(prompts_.informs[0], QStringLiteral("err404 ErrorsMultiBound.dbf"));
  EXPECT_FALSE(fs::exists(Osm() / "ErrorsMultiBound.shp"));
  EXPECT_EQ(window_->StatusPanel(kShapefileStatusPanel), panel);
}

}  // namespace
}  // namespace tavra::viewer::test
