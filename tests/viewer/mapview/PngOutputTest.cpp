// The view's PNG goes through a temporary file renamed onto a new name or a
// regular file only: a named pipe, device or folder named as the output stays.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MapViewTestSupport.h"
#include "viewer/foundation/base/MapTestSupport.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/mapview/PassRunner.h"
#include "viewer/mapview/ViewImage.h"

namespace tavra::viewer::test {
namespace {

namespace fs = std::filesystem;

// A map control whose visible part (the canvas less its margins) shows the
// image; the margins and the tag bytes hold noise that no writer may show.
std::unique_ptr<TtavraBase> ControlShowing(const TRgbImage& image) {
  auto control = std::make_unique<TtavraBase>();
  control->Resize(image.Width + 2 * kCanvasMarginX, image.Height + 2 * kCanvasMarginY);
  TTavraCanvas& canvas = control->GlobeCanvas();
  std::mt19937 noise(7);
  for (std::int32_t y = 0; y < canvas.CanvasHeight(); ++y)
    for (std::int32_t x = 0; x < canvas.CanvasWidth(); ++x) canvas.SetMapPixel(x, y, noise());
  for (std::int32_t y = 0; y < image.Height; ++y) {
    for (std::int32_t x = 0; x < image.Width; ++x) {
      const std::uint8_t* p = image.Pixels.data() + (static_cast<std::size_t>(y) * image.Width + x) * 3;
      canvas.SetMapPixel(x + kCanvasMarginX, y + kCanvasMarginY,
                         (noise() & 0xFF000000u) | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return control;
}

// The view's PNG is encoded from the canvas in bands of rows on the pass
// threads: the file decodes (checksums and all) to exactly the visible
// pixels, with views of one row, one band, one row into a second band and a
// short last band, and of noise that fills the encoder's output buffer; and
// it is the same file on one thread and on four.
TEST(PngOutput, VisiblePngHoldsTheVisiblePixelsOnAnyNumberOfThreads) {
  ScratchFolder folder("visible-png");
  struct Case {
    std::int32_t width, height;
    bool noise;
  };
  for (const Case c : {Case{37, 1, false}, Case{37, kPngBandRows, false}, Case{40, kPngBandRows + 1, true},
                       Case{400, 3 * kPngBandRows + 17, true}, Case{200, 130, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.noise ? " noise" : ""));
    TRgbImage image;
    image.Width = c.width, image.Height = c.height;
    image.Pixels.resize(static_cast<std::size_t>(c.width) * c.height * 3);
    std::mt19937 random(c.width * 1000 + c.height);
    for (std::size_t i = 0; i < image.Pixels.size(); ++i)
      image.Pixels[i] = c.noise ? static_cast<std::uint8_t>(random())
                                : static_cast<std::uint8_t>((i / 3 % c.width) / 8 * 20 + i % 3 * 70 + i / 3 / c.width);
    const auto control = ControlShowing(image);
    ASSERT_EQ(VisibleRgb(control->GlobeCanvas()).Pixels, image.Pixels);
    std::vector<std::string> files;
    for (const std::int32_t threads : {1, 4}) {
      TPassRunner runner(threads);
      const fs::path file = folder.Path() / ("view-" + std::to_string(threads) + ".png");
      WriteVisiblePng(control->GlobeCanvas(), file, runner);
      std::int32_t w = 0, h = 0;
      const std::vector<std::uint32_t> rgb = ReadPngRgb(file, w, h);
      ASSERT_EQ(w, c.width);
      ASSERT_EQ(h, c.height);
      std::size_t different = 0;
      for (std::size_t i = 0; i < rgb.size(); ++i) {
        const std::uint8_t* p = image.Pixels.data() + 3 * i;
        different += rgb[i] != (std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) ? 1 : 0;
      }
      EXPECT_EQ(different, 0u) << threads << " thread(s)";
      std::ifstream in(file, std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(files[0], files[1]) << "the file differs between one thread and four";
  }
}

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
      {"canvas.png",
       [](const TRgbImage& i, const fs::path& f) {
         TPassRunner runner(2);
         WriteVisiblePng(ControlShowing(i)->GlobeCanvas(), f, runner);
       }},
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
