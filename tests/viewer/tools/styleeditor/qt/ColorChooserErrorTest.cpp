// The colour chooser under the viewer's own application object: a blend typed
// as text that is no number raises the conversion error, which the program's
// general handler reports in its box, and the blend stays as it was; numbers
// typed afterwards are taken as before.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

#include "viewer/mainwindow/qt/TavraApplication.h"
#include "viewer/tools/styleeditor/ColorModel.h"
#include "viewer/tools/styleeditor/qt/Tdialogcolor.h"

namespace tavra::viewer::qt {
namespace {

// The viewer's application offscreen, its exception box counting instead of showing.
class OffscreenViewerApp {
 public:
  OffscreenViewerApp() {
    TavraApplication::SetExceptionBox([this](const std::string& what) { boxes.push_back(what); });
  }
  ~OffscreenViewerApp() { TavraApplication::SetExceptionBox({}); }
  std::vector<std::string> boxes;

 private:
  static int OffscreenArgc() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return 1;
  }
  int argc_ = OffscreenArgc();
  char name_[16] = "Tavra_OSM";
  char* argv_[2] = {name_, nullptr};
  TavraApplication app_{argc_, argv_};
};

TEST(ColorChooserBlendEdit, TextThatIsNoNumberReachesTheGeneralHandlerAndChangesNothing) {
  OffscreenViewerApp app;
  styleeditor::InitAlphaTable();
  Tdialogcolor dialog;
  std::vector<TRgbQuad> pushed;
  dialog.UpdateColorOSM = [&](const TRgbQuad& colour, bool) { pushed.push_back(colour); };
  dialog.Model().CoulRGB = TRgbQuad{10, 20, 30, 77};
  dialog.UpdateTrackBarRGB();
  dialog.show();
  QLineEdit* editA = dialog.EditA();
  ASSERT_EQ(editA->text(), QStringLiteral("77"));
  editA->setFocus();
  editA->selectAll();

  QTest::keyClick(editA, Qt::Key_X);
  QCoreApplication::processEvents();
  ASSERT_EQ(app.boxes.size(), 1u) << "the conversion error did not reach the general handler";
  EXPECT_NE(app.boxes[0].find("\"x\""), std::string::npos) << app.boxes[0];
  EXPECT_EQ(dialog.Model().Blend, 77);
  EXPECT_TRUE(pushed.empty()) << "a text that is no number pushed a colour";

  // The program goes on: a number typed next is the blend and is pushed.
  editA->selectAll();
  QTest::keyClicks(editA, QStringLiteral("200"));
  QCoreApplication::processEvents();
  EXPECT_EQ(app.boxes.size(), 1u);
  EXPECT_EQ(dialog.Model().Blend, 200);
  ASSERT_FALSE(pushed.empty());
  EXPECT_EQ(pushed.back(), (TRgbQuad{10, 20, 30, 200}));
  // An emptied edit is a blend of 0, no error.
  editA->selectAll();
  QTest::keyClick(editA, Qt::Key_Backspace);
  QCoreApplication::processEvents();
  EXPECT_EQ(app.boxes.size(), 1u);
  EXPECT_EQ(dialog.Model().Blend, 0);
  EXPECT_EQ(editA->text(), QStringLiteral("0"));
  dialog.hide();
}

}  // namespace
}  // namespace tavra::viewer::qt
