// The extraction cursor of the start data read by Qt's own image reader, as
// the viewer's window loads it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <filesystem>
#include <string>

#include "platform/PosixFile.h"
#include "support/TestFolders.h"
#include "tools/make-start-data/images/WorldImages.h"

namespace {

namespace fs = std::filesystem;
using tavra::startdata::kCursorSide;

TEST(StartDataCursor, QtReadsACrossHairWithATransparentSurround) {
  int argc = 1;
  // QCoreApplication keeps a reference to argc and uses argv for as long as it exists, so both are
  // local variables declared before it. The name is a writable array because argv holds non-const
  // pointers.
  char name[] = "cursor-test";
  char* argv[] = {name, nullptr};
  const QCoreApplication app(argc, argv);  // image format plugins are found through the application
  const fs::path dir = tavra::testing::FreshTestFolder("start-data-cursor");
  const fs::path file = dir / "test1.cur";
  const auto bytes = tavra::startdata::EncodeCrossHairCursor();
  tavra::platform::WriteFileReplacing(file, bytes.data(), bytes.size(), "cursor file");

  QImageReader reader(QString::fromStdString(file.string()));
  const std::string format = reader.format().toStdString();  // from the bytes, before reading
  const QImage image = reader.read();
  // The image is already decoded in memory, so the folder can go now. Doing it before the ASSERT
  // lines matters, since a failing one leaves the test at once.
  fs::remove_all(dir);
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_TRUE(format == "cur" || format == "ico") << format;
  ASSERT_EQ(image.width(), kCursorSide);
  ASSERT_EQ(image.height(), kCursorSide);
  struct Case {
    int x, y;
    bool drawn;
  };
  // Three points lie on the cross: one on the vertical arm near the top, one on the horizontal arm
  // near the left, and the centre. The other two lie off both arms, towards the top left and top
  // right corners.
  for (const Case& c :
       {Case{kCursorSide / 2, 3, true}, Case{3, kCursorSide / 2, true}, Case{kCursorSide / 2, kCursorSide / 2, true},
        Case{3, 3, false}, Case{kCursorSide - 2, 1, false}}) {
    const QRgb pixel = image.pixel(c.x, c.y);
    // Alpha must be exactly 255 or 0, so a half-transparent edge at these points would fail.
    EXPECT_EQ(qAlpha(pixel), c.drawn ? 255 : 0) << c.x << "," << c.y;
    if (c.drawn) {
      EXPECT_EQ(qGray(pixel), 0) << c.x << "," << c.y << ": the cross is black";
    }
  }
}

}  // namespace
