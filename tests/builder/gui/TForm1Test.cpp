// Smoke test of the builder's window: its estimates at start, "FirstRUN", a
// run on the Monaco extract on the worker thread with the start buttons off
// that writes the store, and the controls after a failed run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <unistd.h>

#include "builder/BuildPaths.h"
#include "builder/gui/TForm1.h"
#include "platform/OwnedFolder.h"
#include "support/common/RealDataSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::builder {
namespace {

const std::filesystem::path kMonaco = std::filesystem::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";

QApplication& App() {
  static int argc = 1;
  static char name[] = "TForm1Test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// The volume's answer, fixed so the test does not depend on the machine's disk.
std::int64_t PlentyOfSpace(const std::filesystem::path&) {
  return 1'000'000;
}
std::int64_t NoSpace(const std::filesystem::path&) {
  return 1;
}

// Removes the program root of a test at its end, whatever the outcome.
struct RootGuard {
  std::filesystem::path root;
  ~RootGuard() { std::filesystem::remove_all(root); }
};

std::filesystem::path FreshRoot() {
  const auto root = std::filesystem::temp_directory_path() / ("tavsplit-gui-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "PRG");
  std::ofstream(root / "NewTreeViewZoomFinal.txt") << "1\t0\tx\n";
  return root;
}

TEST(TForm1, FirstRunClosesAtOnceWithoutWorkFolder) {
  App();
  const auto root = FreshRoot();
  const RootGuard guard{root};
  TForm1 form({"FirstRUN"}, root, nullptr, PlentyOfSpace);
  form.show();
  QElapsedTimer timer;
  timer.start();
  while (form.isVisible() && timer.elapsed() < 5000) QApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(std::filesystem::exists(root / "TMP"));
}

// The window on the Monaco extract in a fresh program root, removed afterwards.
class MonacoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(kMonaco)) return;
    App();
    root_ = FreshRoot();
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  // The window, writing below the root, told `freeSpace` of its volume.
  std::unique_ptr<TForm1> Window(TForm1::FreeSpaceProbe freeSpace) const {
    return std::make_unique<TForm1>(
        QStringList{QString::fromStdString(kMonaco.string()), QString::fromStdString((root_ / "monaco").string())},
        root_, nullptr, std::move(freeSpace));
  }

  std::filesystem::path root_;
};

TEST_F(MonacoWindow, ShowsEstimatesAndWritesTheStore) {
  const auto window = Window(PlentyOfSpace);
  TForm1& form = *window;
  form.show();
  EXPECT_EQ(form.windowTitle(), "Import PBF Standard");
  EXPECT_TRUE(form.findChild<QLabel*>("Label2")->text().startsWith("File Size osm.pbf :  1.68 Mo"));
  EXPECT_TRUE(form.findChild<QLabel*>("Label4")->text().endsWith(" s  on CoreI7+SSD"));
  EXPECT_TRUE(form.GoodTest());
  EXPECT_FALSE(form.findChild<QPushButton*>("ButtonClose")->isEnabled());

  form.findChild<QPushButton*>("Button1")->click();
  EXPECT_TRUE(form.Running());
  EXPECT_FALSE(form.findChild<QPushButton*>("Button1")->isEnabled());
  EXPECT_FALSE(form.findChild<QPushButton*>("Button3")->isEnabled());
  EXPECT_TRUE(form.findChild<QPushButton*>("ButtonCancel")->isEnabled());
  QElapsedTimer timer;
  timer.start();
  while (form.Running() && timer.elapsed() < 60000) QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_FALSE(form.Running());
  const QString log = form.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
  EXPECT_TRUE(log.contains("Nodes: 180118")) << log.toStdString();
  EXPECT_TRUE(log.contains("Relations: 212")) << log.toStdString();
  EXPECT_TRUE(form.findChild<QPushButton*>("ButtonClose")->isEnabled());
  EXPECT_FALSE(form.findChild<QPushButton*>("ButtonCancel")->isEnabled());
  EXPECT_TRUE(log.contains("Total Time: ")) << log.toStdString();
  EXPECT_TRUE(std::filesystem::exists(root_ / "monaco.osmtile.pbf"));
  EXPECT_FALSE(std::filesystem::exists(form.Paths().RepTmp));
}

// Closing the window during a run cancels the run: the window stays until
// the run stops at its next cancel point (in the reading, here), then
// closes; no store is written and the work folder is kept, as at a cancel
// before the tile stage.
TEST_F(MonacoWindow, ClosedDuringARunItCancelsTheRunAndWritesNoStore) {
  const auto window = Window(PlentyOfSpace);
  TForm1& form = *window;
  form.show();
  form.findChild<QPushButton*>("Button1")->click();
  ASSERT_TRUE(form.Running());
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  QElapsedTimer timer;
  timer.start();
  // The reading stage ends before its first cancel point: minutes under the address checker.
  while ((form.Running() || form.isVisible()) && timer.elapsed() < 600000) QApplication::processEvents();
  EXPECT_FALSE(form.Running());
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(std::filesystem::exists(root_ / "monaco.osmtile.pbf"));
  EXPECT_TRUE(std::filesystem::exists(form.Paths().RepTmp));
  const QString log = form.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
  EXPECT_FALSE(log.contains("Total Time: ")) << log.toStdString();
}

TEST_F(MonacoWindow, TooLittleSpaceKeepsTheRunFromStarting) {
  const auto window = Window(NoSpace);
  TForm1& form = *window;
  EXPECT_FALSE(form.GoodTest());
  EXPECT_TRUE(form.findChild<QLabel*>("Label7")->text().startsWith("Insufficient space on disk: "));
  form.findChild<QPushButton*>("Button3")->click();  // "Start" waits for a passed disk check
  EXPECT_FALSE(form.Running());
}

// A damaged input fails in the reading stage: Close and Cancel are on, the
// error is shown with the work folder offered for deletion, and Cancel then
// abandons the import with its work folder.
TEST(TForm1, AfterAnErrorCancelAbandonsTheImportWithItsWorkFolder) {
  App();
  const auto root = FreshRoot();
  const RootGuard guard{root};
  std::ofstream(root / "damaged.osm.pbf") << std::string(4096, '\x7f');
  TForm1 form({QString::fromStdString((root / "damaged.osm.pbf").string()),
               QString::fromStdString((root / "damaged").string())},
              root, nullptr, PlentyOfSpace);
  form.show();
  form.findChild<QPushButton*>("Button1")->click();
  QElapsedTimer timer;
  timer.start();
  while (form.Running() && timer.elapsed() < 30000) QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_FALSE(form.Running());
  EXPECT_TRUE(form.findChild<QPushButton*>("ButtonClose")->isEnabled());
  EXPECT_TRUE(form.findChild<QPushButton*>("ButtonCancel")->isEnabled());
  auto* box = form.findChild<QMessageBox*>("RunError");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains("Delete the work folder")) << box->text().toStdString();
  EXPECT_TRUE(form.findChild<QPlainTextEdit*>("Memo1")->toPlainText().contains("No store file was written."));
  EXPECT_TRUE(std::filesystem::exists(form.Paths().RepTmp));
  box->reject();
  QApplication::processEvents();
  EXPECT_TRUE(std::filesystem::exists(form.Paths().RepTmp)) << "No keeps the work folder";
  form.findChild<QPushButton*>("ButtonCancel")->click();
  QApplication::processEvents();
  EXPECT_FALSE(std::filesystem::exists(form.Paths().RepTmp));
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(std::filesystem::exists(root / "damaged.osmtile.pbf"));
}

// An input left inside the work folder of a killed run (marked as the
// builder's) is refused, and neither Cancel nor Yes deletes it with the folder.
TEST(TForm1, AnInputInsideTheWorkFolderIsRefusedAndKept) {
  App();
  const auto root = FreshRoot();
  const RootGuard guard{root};
  const std::filesystem::path work = root / kDefaultWorkFolder;
  std::filesystem::create_directories(work);
  ASSERT_TRUE(platform::MarkOwnedFolder(work));
  const std::filesystem::path input = work / "mine.osm.pbf";
  std::ofstream(input) << "the user's file";
  for (const char* answer : {"yes", "cancel"}) {
    TForm1 form({QString::fromStdString(input.string()), QString::fromStdString((root / "mine").string())}, root,
                nullptr, PlentyOfSpace);
    form.show();
    form.findChild<QPushButton*>("Button1")->click();
    QElapsedTimer timer;
    timer.start();
    while (form.Running() && timer.elapsed() < 30000) QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_FALSE(form.Running());
    auto* box = form.findChild<QMessageBox*>("RunError");
    ASSERT_NE(box, nullptr) << answer;
    EXPECT_TRUE(box->text().contains("inside the work folder")) << box->text().toStdString();
    if (std::string_view(answer) == "yes") {
      box->done(QMessageBox::Yes);
    } else {
      box->reject();
      QApplication::processEvents();
      form.findChild<QPushButton*>("ButtonCancel")->click();
    }
    QApplication::processEvents();
    EXPECT_TRUE(std::filesystem::exists(input)) << answer;
    auto* memo = form.findChild<QPlainTextEdit*>("Memo1");
    EXPECT_TRUE(memo->toPlainText().contains("it is kept")) << answer;
    // The window stays for the user to read why: the line shows in the log
    // after the next paint (Cancel used to close the window with it).
    ASSERT_TRUE(form.isVisible()) << answer;
    const QImage seen = memo->viewport()->grab().toImage();
    const QTextBlock kept = memo->document()->findBlock(memo->toPlainText().indexOf("it is kept"));
    ASSERT_TRUE(kept.isValid()) << answer;
    const QRect line = memo->cursorRect(QTextCursor(kept)).intersected(seen.rect());
    ASSERT_FALSE(line.isEmpty()) << answer << ": the line lies outside the log's view";
    int inked = 0;  // pixels of the line darker than the log's background
    const QRgb paper = memo->palette().color(QPalette::Base).rgb();
    for (int y = line.top(); y <= line.bottom(); ++y)
      for (int x = 0; x < seen.width(); ++x)
        if (qGray(seen.pixel(x, y)) + 64 < qGray(paper)) ++inked;
    EXPECT_GT(inked, 20) << answer;
  }
}

}  // namespace
}  // namespace tavra::builder
