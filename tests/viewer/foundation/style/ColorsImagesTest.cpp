// Colour helpers and the image decoders on small valid and damaged files
// made in the test with libpng and libjpeg.
#include "viewer/foundation/style/ColorsImages.h"

#include <gtest/gtest.h>
#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "viewer/foundation/style/SymbolTable.h"

using namespace tavra::viewer;

namespace {

// The process id in the name keeps test processes that run at once apart. Two live instances in
// one process would share the directory, and the first one destroyed would delete it for both.
class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("tavra_img_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // can be read straight afterwards.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each pixel records where it came from: blue is the low byte of x and green the low byte of y, so
// a test can tell which source pixel was copied. At x = 300 blue is 44.
TImageBGRA Gradient(std::int32_t w, std::int32_t h, bool alpha) {
  TImageBGRA img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.Pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 200;
      p[3] = alpha ? static_cast<std::uint8_t>((x * 7 + y) & 0xFF) : 255;
    }
  }
  return img;
}

// A two-colour palette PNG whose second entry is fully transparent.
std::vector<std::uint8_t> PalettePng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 2;
  image.format = PNG_FORMAT_RGBA_COLORMAP;
  image.colormap_entries = 2;
  const std::uint8_t colormap[] = {255, 0, 0, 255, 0, 0, 255, 0};
  const std::uint8_t indexes[] = {0, 1, 0, 1, 1, 1, 0, 0};
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the space needed; the second call does the writing and
  // sets size to the bytes used.
  png_image_write_to_memory(&image, nullptr, &size, 0, indexes, 0, colormap);
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, indexes, 0, colormap));
  out.resize(size);
  return out;
}

// PNG integers are stored most significant byte first: 16000 is 0x3E80 and becomes 00 00 3E 80.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length field counts the data alone, but the CRC covers the type and the data. That is why
// start is taken after the length has been written.
void PngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A well-formed PNG (valid chunks and CRCs) whose header claims an 8-bit RGBA
// image of side x side pixels while its data holds a single row.
std::vector<std::uint8_t> ClaimingPng(std::uint32_t side) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  PutBig32(ihdr, side);
  PutBig32(ihdr, side);
  // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods 0.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  PngChunk(out, "IHDR", ihdr);
  // A row is one filter byte plus four bytes per pixel, so side 16000 gives 64001 bytes, whatever
  // height the header claims.
  const std::vector<std::uint8_t> row(1 + std::size_t{side} * 4, 0);
  // compressBound gives the worst case; compress then lowers size to the real length, and the
  // buffer is cut to it.
  uLongf size = compressBound(static_cast<uLong>(row.size()));
  std::vector<std::uint8_t> idat(size);
  EXPECT_EQ(compress(idat.data(), &size, row.data(), static_cast<uLong>(row.size())), Z_OK);
  idat.resize(size);
  PngChunk(out, "IDAT", idat);
  PngChunk(out, "IEND", {});
  return out;
}

// The process's peak resident set in bytes.
std::int64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory
  // is freed, so a difference of two readings shows only new growth of the peak.
  return std::int64_t{usage.ru_maxrss} * 1024;
}

// Encodes an image of a single colour. JPEG is lossy even at quality 100, so callers compare the
// decoded values with a tolerance.
std::vector<std::uint8_t> Jpeg(std::int32_t w, std::int32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (std::int32_t x = 0; x < w; ++x) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
  // jpeg_write_scanlines advances next_scanline, which ends the loop; the same row buffer serves
  // for the whole height.
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  // The bytes are copied only after jpeg_finish_compress, which sets mem and size to their final
  // values. The library allocated mem, and destroying the compressor does not release it, hence
  // the free below.
  std::vector<std::uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

std::vector<std::uint8_t> Bmp24(std::int32_t w, std::int32_t h) {
  // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16, so a 5 x
  // 3 file has 54 + 48 = 102 bytes.
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> b(54 + stride * h, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, static_cast<std::uint32_t>(b.size()));
  // The pixels start at byte 54, after the 14-byte file header and the 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  // Bottom-up: the last file row is the top row; make the top-left pixel blue.
  const std::size_t top = 54 + stride * (h - 1);
  b[top] = 255;
  return b;
}

}  // namespace

// A positive percentage scales the channels towards black and stops there, as the 150 case shows.
// A negative one moves them towards white: -50 takes 0x80 to 0xC0. The top byte is carried through
// unchanged.
TEST(Colours, DarkenAndSwap) {
  struct Case {
    std::uint32_t in;
    std::int32_t percent;
    std::uint32_t out;
  } cases[] = {
      {0x00FF8040, 50, 0x007F4020}, {0x00FF8040, 150, 0x00000000},  {0x00808080, -50, 0x00C0C0C0},
      {0x5A000000, 30, 0x5A000000}, {0x00FFFFFF, -100, 0x00FFFFFF}, {0x00102030, 0, 0x00102030},
  };
  for (const auto& c : cases) EXPECT_EQ(DarkenColor(c.in, c.percent), c.out) << std::hex << c.in << " " << c.percent;
  EXPECT_EQ(SwapRB(0x11223344), 0x00443322u);
  EXPECT_EQ(SwapRBKeepTop(0x11223344), 0x11443322u);
}

TEST(PngDecoding, SymbolsKeepTheirAlpha) {
  const TImageBGRA rgba = Gradient(20, 10, true);
  TSymbolPngRawSVG symbol;
  EXPECT_TRUE(LoadPngStreamRGBA(EncodePngBGRA(rgba), symbol));
  EXPECT_EQ(symbol.pngWidth, 20);
  EXPECT_EQ(symbol.pngHeight, 10);
  EXPECT_EQ(symbol.RawPng, rgba.Pixels);

  TSymbolPngRawSVG palette;
  LoadPngStreamRGBA(PalettePng(), palette);
  // Four by two pixels at four bytes each. This is an assertion because the checks below index
  // into the buffer.
  ASSERT_EQ(palette.RawPng.size(), 4u * 2 * 4);
  const std::uint8_t red[] = {0, 0, 255, 255};
  EXPECT_TRUE(std::equal(red, red + 4, palette.RawPng.begin()));  // blue, green, red, alpha
  EXPECT_EQ(palette.RawPng[4 + 3], 0);                            // the transparent entry
}

TEST(PngDecoding, BadStreamsAreErrors) {
  std::vector<std::uint8_t> png = EncodePngBGRA(Gradient(16, 16, false));
  TSymbolPngRawSVG symbol;
  EXPECT_THROW(LoadPngStreamRGBA({}, symbol), ETavraException);
  std::vector<std::uint8_t> notPng(64, 'x');
  EXPECT_THROW(LoadPngStreamRGBA(notPng, symbol), ETavraException);
  std::vector<std::uint8_t> truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  EXPECT_THROW(LoadPngStreamRGBA(truncated, symbol), ETavraException);
  // A header claiming a huge image is refused before any allocation.
  std::vector<std::uint8_t> huge = png;
  // Byte 16 follows the 8-byte signature, the chunk length and the chunk type. Setting it makes
  // the width 0x7F000010.
  huge[16] = 0x7F;  // width field of IHDR (CRC then fails too)
  EXPECT_THROW(LoadPngStreamRGBA(huge, symbol), ETavraException);
  // A well-formed header whose data cannot hold the image it claims (a 40 kB
  // file for 1.6 GB of pixels) is refused before the pixels are allocated.
  const std::vector<std::uint8_t> claiming = ClaimingPng(16000);
  ASSERT_LT(claiming.size(), 100'000u);
  // The peak is read just before the call, so memory used by earlier tests does not count against
  // the limit of 256 MiB.
  const std::int64_t peakBefore = PeakResidentBytes();
  EXPECT_THROW(DecodePngBGRA(claiming), ETavraException);
  EXPECT_LT(PeakResidentBytes() - peakBefore, std::int64_t{256} << 20);
  // Symbols are at most 255 pixels on a side.
  EXPECT_THROW(LoadPngStreamRGBA(EncodePngBGRA(Gradient(256, 4, false)), symbol), ETavraException);
}

TEST(TileRows, JpegAndPngFiles) {
  TempDir dir;
  std::vector<std::uint8_t> rows(kTileBytes, 0xEE);
  WriteFile(dir / "tile.jpg", Jpeg(256, 256, 250, 10, 10));
  ASSERT_EQ(LoadJpegRows(dir / "tile.jpg", rows), 1);
  EXPECT_NEAR(rows[2], 250, 3);  // red is the third byte
  EXPECT_NEAR(rows[0], 10, 3);
  EXPECT_NEAR(rows[kTileBytes - 1], 250, 3);

  WriteFile(dir / "small.jpg", Jpeg(128, 256, 0, 0, 0));
  const std::vector<std::uint8_t> bytes = Jpeg(256, 256, 1, 2, 3);
  WriteFile(dir / "cut.jpg", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 200));
  WriteFile(dir / "empty.jpg", {});
  // Unlike the symbol and icon loaders, which throw, the tile loaders answer 0 for a file they
  // can't use. That includes small.jpg, a valid image of the wrong width.
  for (const char* name : {"small.jpg", "cut.jpg", "empty.jpg", "missing.jpg"}) {
    EXPECT_EQ(LoadJpegRows(dir / name, rows), 0) << name;
  }
  std::vector<std::uint8_t> tooSmall(100);
  // The good file is refused here only because the output buffer is shorter than kTileBytes.
  EXPECT_EQ(LoadJpegRows(dir / "tile.jpg", tooSmall), 0);

  // A 512 x 512 PNG is scaled to 256 x 256: destination pixel x takes source 2x.
  WriteFile(dir / "big.png", EncodePngBGRA(Gradient(512, 512, false)));
  ASSERT_EQ(LoadPngRows(dir / "big.png", rows), 1);
  EXPECT_EQ(rows[10 * 3], 20);                 // blue = source x = 20
  EXPECT_EQ(rows[5 * kTileRowBytes + 1], 10);  // green = source y = 10
  WriteFile(dir / "bad.png", std::vector<std::uint8_t>(100, 0x89));
  EXPECT_EQ(LoadPngRows(dir / "bad.png", rows), 0);
}

TEST(Icons, BmpFilesAndFailures) {
  TempDir dir;
  // The relation icon is left out here, so the load can succeed only by finding the upper-case
  // file written below.
  for (const char* name : {kIconNodeFile, kIconWayLineFile, kIconWayAreaFile}) WriteFile(dir / name, Bmp24(5, 3));
  // Found without regard to case.
  WriteFile(dir / "ICONRELATION.BMP", Bmp24(16, 16));
  const TElementIcons icons = LoadElementIcons(dir.Path());
  EXPECT_EQ(icons.Node.Width, 5);
  EXPECT_EQ(icons.Node.Height, 3);
  EXPECT_EQ(icons.Node.Pixels[0], 255);  // the top-left pixel is blue
  // A 24-bit BMP has no alpha, so the loader has to supply the opaque value.
  EXPECT_EQ(icons.Node.Pixels[3], 255);
  EXPECT_EQ(icons.Relation.Width, 16);

  std::vector<std::uint8_t> cut = Bmp24(5, 3);
  // Leaves the full 54-byte header but only 6 of the 48 pixel bytes.
  cut.resize(60);
  WriteFile(dir / "cut.bmp", cut);
  std::vector<std::uint8_t> huge = Bmp24(5, 3);
  // The width is little-endian at bytes 18 to 21, so this sets its top byte and makes it
  // 0x40000005.
  huge[21] = 0x40;  // width near 2^30
  WriteFile(dir / "huge.bmp", huge);
  for (const char* name : {"cut.bmp", "huge.bmp", "missing.bmp"})
    EXPECT_THROW(LoadBmpFile(dir / name), ETavraException) << name;
  // One missing icon fails the whole set, even though the other three are still there.
  std::filesystem::remove(dir / kIconWayAreaFile);
  EXPECT_THROW(LoadElementIcons(dir.Path()), ETavraException);
}
