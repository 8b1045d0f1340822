// The view's PNG goes through a temporary file renamed onto a new name or a
// regular file only: a named pipe, device or folder named as the output stays.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

// Every image writer (the view's PNG, the captures' BMP and JPEG, the tile
// export's PNG) writes under a temporary name of its own: a link planted at
// the old fixed name "<file>.tmp" is never followed, and two writers of one
// name at once both succeed.
TEST(PngOutput, ImageWritersNeverFollowALinkNorShareATemporary) {
  using Writer = void (*)(const TRgbImage&, const fs::path&);
  struct WriterCase {
    const char* name;
    Writer write;
  };
  const WriterCase writers[] = {
      {"view.png", [](const TRgbImage& i, const fs::path& f) { WriteRgbPng(i, f); }},
      {"tile.png", [](const TRgbImage& i, const fs::path& f) { WriteRgbPngFast(i, f); }},
      {"capture.bmp", [](const TRgbImage& i, const fs::path& f) { WriteRgbBmp(i, f); }},
      {"capture.jpg", [](const TRgbImage& i, const fs::path& f) { WriteRgbJpeg(i, f); }},
  };
  ScratchFolder folder("image-writers");
  TRgbImage image;
  image.Width = 8, image.Height = 8;
  image.Pixels.assign(8 * 8 * 3, 200);
  const fs::path victim = folder.Path() / "victim";
  std::ofstream(victim) << "precious";
  for (const WriterCase& w : writers) {
    SCOPED_TRACE(w.name);
    const fs::path file = folder.Path() / w.name;
    fs::path planted = file;
    planted += ".tmp";
    fs::create_symlink(victim, planted);
    w.write(image, file);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_TRUE(fs::is_symlink(planted));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    const auto size = fs::file_size(file);

    std::atomic<int> failures{0};
    const auto writeMany = [&] {
      for (int k = 0; k < 20; ++k) {
        try {
          w.write(image, file);
        } catch (const ETavraException&) {
          ++failures;
        }
      }
    };
    std::thread first(writeMany);
    std::thread second(writeMany);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(fs::file_size(file), size);
  }
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with(".")) << "left behind: " << name;
  }
}

}  // namespace
}  // namespace tavra::viewer::test
