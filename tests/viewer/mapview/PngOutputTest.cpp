// The view's PNG goes through a temporary file renamed onto a new name or a
// regular file only: a named pipe, device or folder named as the output stays.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "MapViewTestSupport.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/mapview/ViewImage.h"

namespace tavra::viewer::test {
namespace {

namespace fs = std::filesystem;

TEST(PngOutput, ReplacesOnlyRegularFilesAndNewNames) {
  ScratchFolder folder("png-output");
  TRgbImage image;
  image.Width = 2, image.Height = 1;
  image.Pixels = {1, 2, 3, 4, 5, 6};
  const fs::path fresh = folder.Path() / "new.png";
  WriteRgbPng(image, fresh);
  EXPECT_TRUE(fs::is_regular_file(fresh));
  WriteRgbPng(image, fresh);  // a regular file is replaced
  EXPECT_TRUE(fs::is_regular_file(fresh));

  const fs::path pipe = folder.Path() / "pipe.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_THROW(WriteRgbPng(image, pipe), ETavraException);
  EXPECT_TRUE(fs::is_fifo(pipe)) << "the named pipe was replaced";
  const fs::path dir = folder.Path() / "dir.png";
  fs::create_directory(dir);
  EXPECT_THROW(WriteRgbPng(image, dir), ETavraException);
  EXPECT_TRUE(fs::is_directory(dir));
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    EXPECT_EQ(entry.path().extension(), ".png") << "left behind: " << entry.path();
}

}  // namespace
}  // namespace tavra::viewer::test
