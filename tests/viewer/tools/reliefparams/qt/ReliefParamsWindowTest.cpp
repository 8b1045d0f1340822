// The relief parameter dialog as the main window opens it from its tool bar,
// offscreen: one column of the zoom's and quarter's coefficients, a change of
// "Z" reaching the map's relief parameters, the level lines following the
// isoline button, and "Save" writing the three coefficient files byte for
// byte, or none of them when one cannot be written.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <vector>

#include "ViewerStartSupport.h"
#include "platform/PosixFile.h"
#include "viewer/layers/relief/CoeffReliefFiles.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/reliefparams/qt/TForm10.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

// Starts the whole viewer for each test and works the dialog as a user would, with clicks and
// typed values. A change is followed through the places that must agree: the control, the
// coefficient record of the current zoom in the table of the current projection, and the
// parameters that the relief passes hold. Views that need a certain zoom set the altitude and
// paint first, because the open dialog reloads after a complete paint. Saved files are compared as
// raw bytes with the encoded tables, so a change of format shows even where the values would read
// back equal.
std::vector<std::uint8_t> Bytes(const fs::path& file) {
  return platform::ReadRegularFile(file);
}

class ReliefParamsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = StartViewer(root_, prompts_);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the map and
    // relief_ without checking them.
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    // The layer slot holds a base type. The cast gives null for another kind of layer, and the
    // next line then stops the test. The pointer does not own the layer and is good only while the
    // window lives.
    relief_ = dynamic_cast<TReliefPasses*>(window_->Tavra1()->Layers().Relief.get());
    ASSERT_NE(relief_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when window_ may still be null.
    if (window_) window_->close();
  }
  ViewOptionsToolBar& Bar() { return *window_->ViewOptionsBar(); }
  // Goes through a real click, so the button's connection is tested along with the dialog. Call it
  // before using the form.
  qt::TForm10& Open() {
    QTest::mouseClick(&Bar().ReliefParameters(), Qt::LeftButton);
    return *window_->Form10();
  }
  fs::path Utils() const { return root_.Root() / "StartData" / "Utils"; }
  // Paints until a paint finds every tile it needs: the open dialog reloads
  // after a complete paint only, and a close view's relief tiles, made from
  // the coarser levels at hand, may still be on their way at the first one.
  static void PaintUntilComplete(Ttavra& map) {
    // Gives up after 30 seconds without failing, so callers must assert the zoom they need. Events
    // are processed between the paint and the check, which lets waiting work reach the map before
    // the next round.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      map.PaintNow();
      QCoreApplication::processEvents();
      if (!map.PasFini || timer.elapsed() > 30'000) break;
      QThread::msleep(10);
    }
  }
  // Picks the table by the projection in use and the entry by the dialog's zoom, counted from
  // kCoeffReliefFirstZoom. It returns a reference into the live table, so later edits show through
  // it. After a change of zoom or projection it must be called again to reach the new record.
  TCoeffRelief& Record(qt::TForm10& form) {
    TCoeffReliefTable& table = window_->Tavra1()->TypeProjection() == TTypeProjection::TypeSpherical
                                   ? relief_->Coefficients().Spheric
                                   : relief_->Coefficients().Mercator;
    return table[static_cast<std::size_t>(form.Model().Zoom() - kCoeffReliefFirstZoom)];
  }

  // Members are destroyed in reverse order: the window goes first, then the prompts and the root
  // it was started with, and the application object last, since Qt widgets need it to exist for as
  // long as they do.
  ViewerApp app_;
  ViewerRoot root_;
  RecordedPrompts prompts_;
  std::unique_ptr<TForm1> window_;
  TReliefPasses* relief_ = nullptr;
};

TEST_F(ReliefParamsWindow, OpensFromTheToolBarAsOneColumnOverTheMap) {
  qt::TForm10& form = Open();
  ASSERT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Relief parameters"));
  EXPECT_EQ(form.size(), QSize(212, 460));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  // The window type is compared as a whole because Qt::Tool is made of several bits that other
  // window types share, whereas staying on top is a single bit.
  EXPECT_EQ(form.windowType(), Qt::Tool);
  EXPECT_EQ(form.Save1()->text(), QStringLiteral("Save"));
  const int zoom = window_->Tavra1()->ZoomActif;
  // Part() counts from 0 and the text from 1, so part 0 reads "(1/4)".
  EXPECT_EQ(form.Edit1()->text(), QStringLiteral("Zoom: %1 part (%2/4)").arg(zoom).arg(form.Model().Part() + 1));
  EXPECT_TRUE(form.Edit1()->isReadOnly());
  std::vector<QString> groups;
  // The whole list is compared, so an added group box or a changed order fails too.
  for (const QGroupBox* g : form.findChildren<QGroupBox*>()) groups.push_back(g->title());
  EXPECT_EQ(groups,
            (std::vector<QString>{QStringLiteral("Parameters by zoom"), QStringLiteral("Parameters by part of zoom")}));
  std::vector<QString> labels;
  // Hidden labels are skipped, so a text that is held but not shown cannot satisfy the search
  // below.
  for (const QLabel* l : form.findChildren<QLabel*>())
    if (l->isVisible()) labels.push_back(l->text());
  for (const char* text : {"Normal vector X Y Z", "X Y", "Z", "Adjust shadow", "Grid", "Shading",
                           "Change the grid with", "Sharpen or  Not Sharpen"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), QString::fromLatin1(text)), labels.end()) << text;
  EXPECT_EQ(form.CheckBox2()->text(), QStringLiteral("3S or 1S Sharpen"));
  EXPECT_EQ(form.CheckBox8()->text(), QStringLiteral("1S strength sharpen"));
  EXPECT_TRUE(form.SpinEdit9()->isVisible());
  // Held without being shown.
  EXPECT_FALSE(form.CheckBox5()->isVisible());
  EXPECT_EQ(form.CheckBox5()->text(), QStringLiteral("Level lines"));
  EXPECT_FALSE(form.SpinEdit2()->isVisible());
  const char* const choices[] = {"25 m", "50 m", "100 m", "500 m", "1000 m"};
  // The index follows the order of the intervals: 0 is 25 m, 3 is 500 m and 4 is 1000 m. All are
  // disabled while the level lines are off, yet 100 m is already the checked one.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(form.Choice(i)->text(), QString::fromLatin1(choices[i]));
    EXPECT_FALSE(form.Choice(i)->isEnabled()) << choices[i];
    EXPECT_FALSE(form.Choice(i)->isVisible());
  }
  EXPECT_TRUE(form.Choice(2)->isChecked());
  // The controls show the zoom's record.
  const TCoeffRelief& record = Record(form);
  EXPECT_EQ(form.SpinEdit9()->Value(), record.Decalij);
  EXPECT_EQ(form.SpinEdit8()->Value(), record.EcartZ);
  EXPECT_EQ(form.SpinEdit23()->Value(), record.Ombre);
  // A stored grid below 1 is shown as 1, so a record holding 0 still matches.
  EXPECT_EQ(form.SpinEdit1()->Value(),
            std::max<int>(1, record.Parts[static_cast<std::size_t>(form.Model().Part())].GrilleRelief));
}

TEST_F(ReliefParamsWindow, ChangingZReachesTheMapsReliefParameters) {
  qt::TForm10& form = Open();
  TParamRelief& param = relief_->ParamRelief();
  const int z = form.SpinEdit8()->Value();
  // Moves by 40 in whichever direction stays within 255: 200 becomes 240, 230 becomes 190. The
  // value must differ from z, or nothing would be rebuilt.
  const int wanted = z + 40 <= 255 ? z + 40 : z - 40;
  // Copies the 65536 entries, because the pointer only gives the table's present content.
  const std::vector<std::int8_t> before(param.TabOmbreTerre(), param.TabOmbreTerre() + 256 * 256);
  form.SpinEdit8()->SetValue(wanted);
  EXPECT_EQ(param.EcartZ, wanted);
  EXPECT_EQ(Record(form).EcartZ, wanted);
  EXPECT_NE(std::vector<std::int8_t>(param.TabOmbreTerre(), param.TabOmbreTerre() + 256 * 256), before)
      << "the shade tables were not rebuilt";
  // A repaint applies the record again: the change stays.
  window_->Tavra1()->PaintNow();
  EXPECT_EQ(param.EcartZ, wanted);
  // "Shading" chooses the factor pair, which the held "Coeff Div" and "Coeff Multi" show.
  form.SpinEdit5()->SetValue(33);
  const TCoeffReliefPart& part = Record(form).Parts[static_cast<std::size_t>(form.Model().Part())];
  // With 6 taken as a shift, 21 / 64 is 0.328, which rounds to the 33 hundredths entered.
  EXPECT_EQ(part.Shift, 6);
  EXPECT_EQ(part.CoeffMult, 21);
  EXPECT_EQ(part.GainHundredths, 33);
  EXPECT_EQ(form.SpinEdit2()->Value(), 6);
  EXPECT_EQ(form.SpinEdit3()->Value(), 21);
  EXPECT_EQ(param.CoeffMult, 21);
}

TEST_F(ReliefParamsWindow, TheSharpenBoxesUntickEachOther) {
  qt::TForm10& form = Open();
  Ttavra& map = *window_->Tavra1();
  map.Owner().Offline = false;  // offline the world bands hold the view high
  map.SetAltitude(300);
  PaintUntilComplete(map);
  // Read after the paint, since the model follows the new view only then. The assertions below
  // make sure that the view is close enough for "3S or 1S Sharpen" to be offered.
  const int halfZoom = form.Model().HalfZoom();
  ASSERT_GT(map.ZoomActif, 11);
  ASSERT_LT(HalfZoomArcSeconds(halfZoom), 7) << "half-zoom " << halfZoom;
  const auto part = static_cast<std::size_t>(form.Model().Part());
  ASSERT_TRUE(form.CheckBox2()->isEnabled());
  EXPECT_EQ(form.CheckBox8()->isEnabled(), HalfZoomArcSeconds(halfZoom) == 1);
  // A click toggles, so the box must start unticked for the later click to tick it.
  if (form.CheckBox8()->isChecked()) QTest::mouseClick(form.CheckBox8(), Qt::LeftButton);
  QTest::mouseClick(form.CheckBox2(), Qt::LeftButton);
  EXPECT_TRUE(form.CheckBox2()->isChecked());
  EXPECT_EQ(Record(form).Parts[part].Sharpen, 1);
  EXPECT_TRUE(relief_->ParamRelief().Sharpen3S);
  // "1S strength sharpen" (ticked from code where the view cannot offer it) unticks the other.
  form.CheckBox8()->setEnabled(true);
  QTest::mouseClick(form.CheckBox8(), Qt::LeftButton);
  EXPECT_TRUE(form.CheckBox8()->isChecked());
  EXPECT_FALSE(form.CheckBox2()->isChecked());
  EXPECT_EQ(Record(form).Parts[part].Sharpen, 0);
  // The strength flag is kept per half-zoom, apart from the zoom's record, and half-zoom 6 is
  // entry 0.
  EXPECT_EQ(relief_->Coefficients().StrengthSharpen[static_cast<std::size_t>(halfZoom - 6)], 1);
  EXPECT_TRUE(relief_->ParamRelief().Strength1S);
  EXPECT_FALSE(relief_->ParamRelief().Sharpen3S);
}

TEST_F(ReliefParamsWindow, AnotherProjectionEditsTheOtherTable) {
  qt::TForm10& form = Open();
  const std::size_t at = static_cast<std::size_t>(form.Model().Zoom() - kCoeffReliefFirstZoom);
  // Different values at the same index show which table the dialog reads. They are written behind
  // its back, so Form10Init has to load them.
  relief_->Coefficients().Spheric[at].Decalij = 131;
  relief_->Coefficients().Mercator[at].Decalij = 141;
  form.Form10Init();
  EXPECT_EQ(form.SpinEdit9()->Value(), 131);
  Bar().Projection().setCurrentIndex(1);
  // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
  // the test emits it itself.
  Q_EMIT Bar().Projection().activated(1);
  ASSERT_EQ(window_->Tavra1()->TypeProjection(), TTypeProjection::TypeMercator);
  EXPECT_EQ(form.SpinEdit9()->Value(), 141);
  form.SpinEdit9()->SetValue(150);
  EXPECT_EQ(relief_->Coefficients().Mercator[at].Decalij, 150);
  EXPECT_EQ(relief_->Coefficients().Spheric[at].Decalij, 131);
}

TEST_F(ReliefParamsWindow, SaveWritesTheThreeFilesByteForByte) {
  qt::TForm10& form = Open();
  // A negative value checks that the sign survives the way to the file and back.
  form.SpinEdit23()->SetValue(-25);
  form.SpinEdit9()->SetValue(140);
  // Cancelled: nothing is written.
  prompts_.confirmAnswer = false;
  form.Save1()->trigger();
  ASSERT_EQ(prompts_.confirms, (std::vector<QString>{QStringLiteral("File allready exist overwrite ?")}));
  EXPECT_FALSE(fs::exists(Utils() / kSphericCoeffReliefFile));
  prompts_.confirmAnswer = true;
  form.Save1()->trigger();
  // The message after << is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(prompts_.errors.empty()) << prompts_.errors.front().toStdString();
  const TCoeffReliefSet& set = relief_->Coefficients();
  EXPECT_EQ(Bytes(Utils() / kSphericCoeffReliefFile), EncodeCoeffReliefTable(set.Spheric));
  EXPECT_EQ(Bytes(Utils() / kMercatorCoeffReliefFile), EncodeCoeffReliefTable(set.Mercator));
  // The third file is the plain array, one byte per entry with no header.
  EXPECT_EQ(Bytes(Utils() / kStrengthSharpenFile),
            std::vector<std::uint8_t>(set.StrengthSharpen.begin(), set.StrengthSharpen.end()));
  // The viewer's own reader gives the edited tables back.
  const TCoeffReliefSet back = LoadCoeffRelief(Utils());
  EXPECT_EQ(EncodeCoeffReliefTable(back.Spheric), EncodeCoeffReliefTable(set.Spheric));
  EXPECT_EQ(EncodeCoeffReliefTable(back.Mercator), EncodeCoeffReliefTable(set.Mercator));
  EXPECT_EQ(back.StrengthSharpen, set.StrengthSharpen);
  EXPECT_EQ(Record(form).Ombre, -25);
  EXPECT_EQ(Record(form).Decalij, 140);
}

TEST_F(ReliefParamsWindow, AThirdFileThatCannotBeWrittenLeavesTheOldFiles) {
  WriteCoeffReliefFile(Utils() / kSphericCoeffReliefFile, MakeDefaultCoeffRelief());
  WriteCoeffReliefFile(Utils() / kMercatorCoeffReliefFile, MakeDefaultCoeffRelief());
  fs::remove(Utils() / kStrengthSharpenFile);
  // A directory in place of the third file makes its writing fail. Any file of that name has to be
  // removed first, or the directory could not be created.
  fs::create_directory(Utils() / kStrengthSharpenFile);
  const auto spheric = Bytes(Utils() / kSphericCoeffReliefFile);
  const auto mercator = Bytes(Utils() / kMercatorCoeffReliefFile);
  qt::TForm10& form = Open();
  // The value must really change, otherwise a save that did go through could write the same bytes
  // and stay unnoticed.
  form.SpinEdit8()->SetValue(form.SpinEdit8()->Value() == 200 ? 150 : 200);
  form.Save1()->trigger();
  ASSERT_EQ(prompts_.errors.size(), 1u);
  EXPECT_TRUE(prompts_.errors.front().contains(QString::fromLatin1(kStrengthSharpenFile)))
      << prompts_.errors.front().toStdString();
  EXPECT_EQ(Bytes(Utils() / kSphericCoeffReliefFile), spheric);
  EXPECT_EQ(Bytes(Utils() / kMercatorCoeffReliefFile), mercator);
  for (const auto& entry : fs::directory_iterator(Utils()))
    EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
}

TEST_F(ReliefParamsWindow, LevelLinesFollowTheIsolineButton) {
  qt::TForm10& form = Open();
  Ttavra& map = *window_->Tavra1();
  // Offline the world bands hold the view high above level-line zooms.
  map.Owner().Offline = false;
  map.SetAltitude(600);
  PaintUntilComplete(map);
  const int zoom = map.ZoomActif;
  ASSERT_GE(zoom, 12) << "altitude " << map.Projection().Altitude();
  // The open dialog reloaded for the new zoom after the paint.
  EXPECT_TRUE(form.Edit1()->text().startsWith(QStringLiteral("Zoom: %1 part (").arg(zoom)))
      << form.Edit1()->text().toStdString();
  EXPECT_EQ(form.CheckBox2()->isEnabled(), zoom > 11);
  QTest::mouseClick(&Bar().Isoline(), Qt::LeftButton);
  EXPECT_TRUE(map.Isoline);
  EXPECT_TRUE(form.CheckBox5()->isChecked());
  EXPECT_TRUE(form.Choice(3)->isEnabled());
  EXPECT_TRUE(form.Choice(4)->isEnabled());
  // The 25 m lines need a zoom above 13, so at 12 or 13 this choice stays disabled while the wide
  // intervals are offered.
  EXPECT_EQ(form.Choice(0)->isEnabled(), zoom > 13);
  // The user's choice becomes the zoom's interval.
  form.Choice(4)->click();
  EXPECT_EQ(form.Model().IntervalInUse(), 1000);
  auto* contours = dynamic_cast<TIsolineLayer*>(map.Layers().Contours.get());
  ASSERT_NE(contours, nullptr);
  // The table starts at zoom 10 and zooms past 20 share its last entry used: zoom 12 is entry 2,
  // zoom 20 or more is entry 10.
  EXPECT_EQ(contours->Table[static_cast<std::size_t>(std::min(zoom, 20) - 10)].Interval, 1000);
  EXPECT_TRUE(map.Isoline);
  // Off again from the button.
  QTest::mouseClick(&Bar().Isoline(), Qt::LeftButton);
  EXPECT_FALSE(map.Isoline);
  EXPECT_FALSE(form.CheckBox5()->isChecked());
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(form.Choice(i)->isEnabled()) << i;
}

}  // namespace
}  // namespace tavra::viewer::test
