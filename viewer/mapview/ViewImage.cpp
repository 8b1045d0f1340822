/*
 * Copies map canvas pixels into picture files and keeps the BMP, JPEG and PNG encoders apart from
 * the file handling. Most pictures take two steps: a canvas block becomes a TRgbImage of tightly
 * packed red, green and blue bytes, then a writer checks the image and target, encodes into memory
 * and hands the bytes to WriteImageBytes. WriteVisiblePng skips the image and compresses bands of
 * canvas rows in parallel, joining them into one PNG stream. Since encoding finishes before the
 * output file is opened, an encoder failure leaves the target untouched. Failures the code detects
 * are raised as ETavraException.
 */
#include "viewer/mapview/ViewImage.h"

#include <png.h>
#include <zlib.h>
// libjpeg's header needs the standard I/O declarations before it.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <system_error>

#include "platform/OutputFile.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/mapview/PassRunner.h"

namespace tavra::viewer {

// Copies the canvas less its margins on all four sides. A canvas no larger than its margins gives
// an image of no pixels, which CheckImageTarget later refuses.
TRgbImage VisibleRgb(const TTavraCanvas& canvas) {
  TRgbImage image;
  const std::int32_t w = canvas.CanvasWidth() - 2 * kCanvasMarginX;
  const std::int32_t h = canvas.CanvasHeight() - 2 * kCanvasMarginY;
  if (w <= 0 || h <= 0) return image;
  image.Width = w;
  image.Height = h;
  image.Pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  std::size_t o = 0;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint32_t c = canvas.MapPixel(x + kCanvasMarginX, y + kCanvasMarginY);
      // MapPixel holds red in bits 16 to 23, green in 8 to 15 and blue in the lowest byte, so the
      // shifts put them out in red, green, blue order.
      image.Pixels[o++] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
      image.Pixels[o++] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
      image.Pixels[o++] = static_cast<std::uint8_t>(c & 0xFF);
    }
  }
  return image;
}

namespace {

// zlib levels of the two PNG writers, rows unfiltered in both. Map pictures are
// mostly runs of flat colour, which the filters turn into noise: on the monaco
// views at 1920 x 1080, level 2 unfiltered wrote files a quarter smaller than
// the adaptive filters at the default level 6, four to five times faster.
constexpr int kPngLevel = 2;
// Used by WriteRgbPngFast, which trades file size for speed; the other PNG writers use kPngLevel.
constexpr int kFastPngLevel = 1;

void CheckTargetKind(const char* format, const std::filesystem::path& file);

// The finished file is renamed onto `file`: only a new name or a regular file may be replaced so.
void CheckImageTarget(const char* format, const TRgbImage& image, const std::filesystem::path& file) {
  // The encoders compute row addresses from Width and Height alone, so a pixel buffer of another
  // size would make them read past its end or leave pixels out.
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() != static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 3)
    throw ETavraException(std::string(format) + ": no pixels to write to " + file.string());
  CheckTargetKind(format, file);
}

void CheckTargetKind(const char* format, const std::filesystem::path& file) {
  std::error_code statusError;
  // A status query that fails yields a type that is neither of the two accepted, so it is refused
  // as well and statusError needs no test of its own. The query follows links, so a link to a
  // regular file passes.
  const auto kind = std::filesystem::status(file, statusError).type();
  if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular)
    throw ETavraException(std::string(format) + ": " + file.string() + " is not a regular file; nothing written");
}

// Writes the bytes under a temporary name of their own beside `file` (never
// through a link planted there, never shared by two writers of one name),
// synced, then renamed onto `file`.
void WriteImageBytes(const char* format, const std::vector<std::uint8_t>& bytes, const std::filesystem::path& file) {
  try {
    platform::OutputFile out(file, std::string(format) + " image");
    out.Write(bytes.data(), bytes.size());
    // The commit comes last, after every byte is written, as it is the step that puts the file
    // under its final name.
    out.Commit();
  } catch (const platform::FileError& e) {
    // Platform file errors are turned into the viewer's exception, with the format in front, so
    // callers handle one type for encoding and writing alike.
    throw ETavraException(std::string(format) + ": " + e.what());
  }
}

// Writes the low 16 bits, least significant byte first, as BMP headers need: 0x1234 gives 34 12.
void PutLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the encoder's set-up with the library's message.
struct TJpegErrorJump {
  // Must stay the first member: the library knows only the address of pub, and
  // CaptureJpegErrorExit casts that address back to the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void CaptureJpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<TJpegErrorJump*>(info->err);
  (*info->err->format_message)(info, e->message);
  // The message is formatted before the jump, into the struct in EncodeJpeg's still living frame,
  // so it can be read after the jump.
  std::longjmp(e->jump, 1);
}

// The JPEG stream of the image; false with `why` on a library error. No C++
// object with a destructor lives across the jump.
bool EncodeJpeg(const TRgbImage& image, int quality, unsigned char*& stream, unsigned long& size, std::string& why) {
  jpeg_compress_struct c;
  TJpegErrorJump error;
  // Cleared before anything else, so that jpeg_destroy_compress finds null pointers if creating
  // the compressor fails. The error manager is set afterwards, as clearing would wipe it.
  std::memset(&c, 0, sizeof c);
  c.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = CaptureJpegErrorExit;
  error.message[0] = '\0';
  // Set before the first library call that can fail. setjmp returns 0 here at first, and 1 when
  // the error handler jumps back.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&c);
    why = error.message;
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &stream, &size);
  c.image_width = static_cast<JDIMENSION>(image.Width);
  c.image_height = static_cast<JDIMENSION>(image.Height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already, and resets the quality, so jpeg_set_quality has to
  // follow it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  const std::size_t stride = static_cast<std::size_t>(image.Width) * 3;
  while (c.next_scanline < c.image_height) {
    // The library's row type is not const although it only reads the row. next_scanline is
    // advanced by each write and so also picks the next row.
    JSAMPROW row = const_cast<JSAMPROW>(image.Pixels.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// libpng requires that its error handler does not return. The text goes into the caller's string,
// registered as the error pointer, before the jump abandons the library's frames.
extern "C" void QuickPngError(png_structp png, png_const_charp message) {
  auto* why = static_cast<std::string*>(png_get_error_ptr(png));
  if (why != nullptr) *why = message != nullptr ? message : "libpng error";
  png_longjmp(png, 1);
}

// Warnings are dropped and encoding goes on.
extern "C" void QuickPngWarning(png_structp, png_const_charp) {}

// Appends to the caller's vector, which lies outside the encoder's frame.
extern "C" void QuickPngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Nothing to flush in memory, but libpng must be given a function: its default flush would treat
// the I/O pointer, here a vector, as a FILE.
extern "C" void QuickPngFlush(png_structp) {}

// The PNG stream of the image, rows unfiltered at zlib level `level`; false
// with `why` on a library error. Only plain data lives across the jump.
bool EncodePngUnfiltered(const TRgbImage& image, int level, std::vector<std::uint8_t>& out, std::string& why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, QuickPngError, QuickPngWarning);
  if (png == nullptr) {
    why = "cannot start the encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Without an info struct the jump target is never set and the same clean-up runs, as
  // png_destroy_write_struct accepts a null info. On an error, `out` may hold part of a stream, so
  // callers must use it only after true.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (why.empty()) why = "cannot start the encoder";
    return false;
  }
  png_set_write_fn(png, &out, QuickPngWrite, QuickPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width), static_cast<png_uint_32>(image.Height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, level);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(image.Width) * 3;
  for (std::int32_t row = 0; row < image.Height; ++row)
    png_write_row(png, image.Pixels.data() + static_cast<std::size_t>(row) * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// The block may hang over the canvas edges; what lies outside stays black. With x = -2 and width
// 4, columns 0 and 1 are black and column 2 shows canvas column 0. A side below 1 or above
// kMaxCaptureSide raises before anything is allocated.
TRgbImage CanvasBlockRgb(const TTavraCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height) {
  if (width < 1 || height < 1 || width > kMaxCaptureSide || height > kMaxCaptureSide)
    throw ETavraException("capture: a block of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels cannot be captured (1 to " + std::to_string(kMaxCaptureSide) + " each way)");
  TRgbImage image;
  image.Width = width;
  image.Height = height;
  image.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  // A canvas without layers counts as 0 x 0, so each pixel fails the range test and the block
  // comes out black.
  const std::int64_t cw = canvas.HasLayers() ? canvas.CanvasWidth() : 0;
  const std::int64_t ch = canvas.HasLayers() ? canvas.CanvasHeight() : 0;
  for (std::int32_t row = 0; row < height; ++row) {
    // Added in 64 bits, as a corner near the 32-bit limit plus the row would overflow. After the
    // range test the value fits 32 bits again.
    const std::int64_t sy = std::int64_t{y} + row;
    if (sy < 0 || sy >= ch) continue;
    for (std::int32_t col = 0; col < width; ++col) {
      const std::int64_t sx = std::int64_t{x} + col;
      if (sx < 0 || sx >= cw) continue;
      const std::uint32_t c = canvas.MapPixel(static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy));
      std::uint8_t* out =
          image.Pixels.data() +
          (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)) * 3;
      out[0] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
      out[1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
      out[2] = static_cast<std::uint8_t>(c & 0xFF);
    }
  }
  return image;
}

// Rounds each pixel down to 5, 6 and 5 bits, then widens it to 8 bits by repeating the top bits
// below. Red 200 becomes 25, then 200 | 6 = 206; green 100 becomes 25, then 100 | 1 = 101. The
// repetition keeps 0 at 0 and 255 at 255, and a second run changes nothing.
void ReduceTo16Bits(TRgbImage& image) {
  for (std::size_t i = 0; i + 2 < image.Pixels.size(); i += 3) {
    const std::uint8_t r = image.Pixels[i] >> 3, g = image.Pixels[i + 1] >> 2, b = image.Pixels[i + 2] >> 3;
    image.Pixels[i] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
    image.Pixels[i + 1] = static_cast<std::uint8_t>((g << 2) | (g >> 4));
    image.Pixels[i + 2] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
  }
}

void WriteRgbBmp(const TRgbImage& image, const std::filesystem::path& file) {
  CheckImageTarget("BMP", image, file);
  constexpr std::uint32_t kFileHeader = 14, kInfoHeader = 40;
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(image.Width) * 3 + 3) & ~3u;
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(image.Height);
  std::vector<std::uint8_t> out;
  out.reserve(kFileHeader + kInfoHeader + pixelBytes);
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, kFileHeader + kInfoHeader + pixelBytes);
  PutLe32(out, 0);
  // Where the pixels start: 54 bytes in, straight after both headers, as 24-bit pixels need no
  // palette.
  PutLe32(out, kFileHeader + kInfoHeader);
  PutLe32(out, kInfoHeader);
  PutLe32(out, static_cast<std::uint32_t>(image.Width));
  PutLe32(out, static_cast<std::uint32_t>(image.Height));  // positive: rows bottom-up
  PutLe16(out, 1);                                         // planes
  PutLe16(out, 24);                                        // bits per pixel
  PutLe32(out, 0);                                         // no compression
  PutLe32(out, pixelBytes);
  PutLe32(out, 2835);  // 72 dots per inch, in dots per metre
  PutLe32(out, 2835);
  // This and the next field are the counts of palette colours used and important, zero without a
  // palette.
  PutLe32(out, 0);
  PutLe32(out, 0);
  const std::size_t stride = static_cast<std::size_t>(image.Width) * 3;
  // The positive height in the header promises the bottom row first, so the rows are walked
  // backwards.
  for (std::int32_t row = image.Height - 1; row >= 0; --row) {
    const std::uint8_t* in = image.Pixels.data() + static_cast<std::size_t>(row) * stride;
    for (std::int32_t col = 0; col < image.Width; ++col, in += 3) {
      out.push_back(in[2]);  // blue, green, red
      out.push_back(in[1]);
      out.push_back(in[0]);
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(stride); pad < rowBytes; ++pad) out.push_back(0);
  }
  WriteImageBytes("BMP", out, file);
}

void WriteRgbJpeg(const TRgbImage& image, const std::filesystem::path& file, int quality) {
  CheckImageTarget("JPEG", image, file);
  // A null pointer and a zero size make jpeg_mem_dest allocate the output buffer itself.
  unsigned char* stream = nullptr;
  unsigned long size = 0;
  std::string why;
  // A quality out of range is moved to the nearest bound: 0 becomes 1 and 150 becomes 100.
  const bool ok = EncodeJpeg(image, std::clamp(quality, 1, 100), stream, size, why);
  std::vector<std::uint8_t> bytes;
  if (ok && stream != nullptr) bytes.assign(stream, stream + size);
  std::free(stream);
  if (!ok) throw ETavraException("JPEG: cannot encode " + file.string() + ": " + why);
  WriteImageBytes("JPEG", bytes, file);
}

void WriteRgbPngFast(const TRgbImage& image, const std::filesystem::path& file) {
  CheckImageTarget("PNG", image, file);
  std::vector<std::uint8_t> bytes;
  // Only a starting guess: 1920 x 1080 pixels are 6,220,800 bytes, so 777,600 are reserved, and
  // the vector grows if the stream needs more.
  bytes.reserve(image.Pixels.size() / 8);
  std::string why;
  if (!EncodePngUnfiltered(image, kFastPngLevel, bytes, why))
    throw ETavraException("PNG: cannot encode " + file.string() + ": " + why);
  WriteImageBytes("PNG", bytes, file);
}

namespace {

// PNG numbers go most significant byte first: 1920 gives 00 00 07 80.
void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

// One PNG chunk: its length, type, data and the CRC of type and data.
void PutPngChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  // Kept as an index and not a pointer, since the inserts below may move the vector's storage. The
  // length written above counts the data alone, while the checksum starts here, at the type.
  const std::size_t typeAt = out.size();
  // The array holds five characters with its terminating zero; only the four letters belong to the
  // chunk.
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, out.data() + typeAt, 4 + data.size());
  PutBe32(out, static_cast<std::uint32_t>(crc));
}

// Ends a deflate stream on every way out.
struct TDeflateEnd {
  z_stream* Stream;
  // The result is ignored: a band ended by a sync flush is an unfinished stream, for which
  // deflateEnd reports a data error although it frees the memory.
  ~TDeflateEnd() { deflateEnd(Stream); }
};

// The raw deflate data of one band of rows (each a filter byte 0, then red,
// green and blue), ended by a sync flush, or as the stream's last block when
// `last`; the band's Adler-32 beside it.
struct TPngBand {
  std::vector<std::uint8_t> Deflated;
  // Taken over the uncompressed rows, filter bytes included, because the zlib trailer checks the
  // decompressed data.
  uLong Adler = 0;
  // adler32_combine needs this length to append the band's checksum to that of the bands before
  // it.
  std::size_t RawBytes = 0;
};

// Compresses rows firstRow up to but not including endRow with a stream of its own and shares no
// state with other bands, so several can run at once.
TPngBand DeflateVisibleRows(const platform::PixelBlockView& view, std::int32_t width, std::int32_t firstRow,
                            std::int32_t endRow, bool last, int level) {
  TPngBand band;
  z_stream z{};
  // The negative window size asks for raw deflate data without header or trailer; otherwise the
  // bands could not be joined into one stream.
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ETavraException("PNG: cannot start the encoder");
  // Declared only once the stream is started, so it also frees the stream when the loop below
  // raises.
  const TDeflateEnd end{&z};
  const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * 3;
  // Byte 0 is the row's PNG filter type and stays 0, meaning unfiltered; the loop overwrites only
  // the bytes after it.
  std::vector<std::uint8_t> row(rowBytes, 0);
  // Output goes through a small buffer: the band keeps only what deflate wrote.
  std::array<std::uint8_t, std::size_t{64} << 10> chunk;
  band.RawBytes = rowBytes * static_cast<std::size_t>(endRow - firstRow);
  band.Adler = adler32(0L, Z_NULL, 0);
  for (std::int32_t y = firstRow; y < endRow; ++y) {
    const std::uint8_t* in = view.Pixel(kCanvasMarginX, y + kCanvasMarginY);
    std::uint8_t* out = row.data() + 1;
    for (std::int32_t x = 0; x < width; ++x, in += kCanvasBytesPerPixel, out += 3) {
      out[0] = in[2];  // blue, green, red, tag in the canvas
      out[1] = in[1];
      out[2] = in[0];
    }
    band.Adler = adler32_z(band.Adler, row.data(), rowBytes);
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(rowBytes);
    // A sync flush ends the band on a whole byte without marking the final block, so the next band
    // can follow directly. Z_FINISH in an earlier band would make a decoder stop there.
    const int flush = y + 1 < endRow ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    int result = Z_OK;
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      result = deflate(&z, flush);
      // Only a stream error is fatal. When the output exactly filled the buffer, the extra call
      // may have nothing to do and return a buffer error, which ends the loop harmlessly.
      if (result == Z_STREAM_ERROR) throw ETavraException("PNG: the encoder failed");
      band.Deflated.insert(band.Deflated.end(), chunk.data(), z.next_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }
  return band;
}

}  // namespace

// Gives the same visible area as VisibleRgb without building an image in between. The bands are
// compressed through the runner, then the zlib wrapper and PNG chunks are put around them by hand.
void WriteVisiblePng(const TTavraCanvas& canvas, const std::filesystem::path& file, TPassRunner& runner) {
  const std::int32_t w = canvas.CanvasWidth() - 2 * kCanvasMarginX;
  const std::int32_t h = canvas.CanvasHeight() - 2 * kCanvasMarginY;
  if (!canvas.HasLayers() || w <= 0 || h <= 0) throw ETavraException("PNG: no pixels to write to " + file.string());
  CheckTargetKind("PNG", file);
  const platform::PixelBlockView view = canvas.MapView();
  // Rounded up, so rows left over get a shorter last band, which std::min below keeps within the
  // picture.
  const std::int32_t count = (h + kPngBandRows - 1) / kPngBandRows;
  // Sized before the run: each body writes only its own element, so no lock is needed and the
  // order of finishing does not matter.
  std::vector<TPngBand> bands(static_cast<std::size_t>(count));
  runner.RunRange(count, true, [&](std::int32_t b) {
    const std::int32_t first = b * kPngBandRows;
    bands[static_cast<std::size_t>(b)] =
        DeflateVisibleRows(view, w, first, std::min(h, first + kPngBandRows), b + 1 == count, kPngLevel);
  });

  // The bands carry no zlib header, so it is written here. Its two bytes read as one number must
  // divide by 31: 0x785E is 30814, or 31 x 994.
  std::vector<std::uint8_t> stream = {0x78, 0x5E};  // deflate, 32 KiB window, a fast level; no dictionary
  uLong adler = adler32(0L, Z_NULL, 0);
  std::size_t size = stream.size() + 4;
  for (const TPngBand& band : bands) size += band.Deflated.size();
  stream.reserve(size);
  for (const TPngBand& band : bands) {
    stream.insert(stream.end(), band.Deflated.begin(), band.Deflated.end());
    // The bands must be joined in row order, as the checksum depends on it. Combining gives the
    // Adler-32 of all rows without reading them again.
    adler = adler32_combine(adler, band.Adler, static_cast<z_off_t>(band.RawBytes));
  }
  PutBe32(stream, static_cast<std::uint32_t>(adler));

  std::vector<std::uint8_t> header;
  PutBe32(header, static_cast<std::uint32_t>(w));
  PutBe32(header, static_cast<std::uint32_t>(h));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, not interlaced
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 64 spare bytes cover what surrounds the stream: 8 of signature, 25 for IHDR and 12 each
  // for the frames of IDAT and IEND, 57 in all.
  bytes.reserve(stream.size() + 64);
  PutPngChunk(bytes, "IHDR", header);
  PutPngChunk(bytes, "IDAT", stream);
  PutPngChunk(bytes, "IEND", {});
  WriteImageBytes("PNG", bytes, file);
}

// Works as WriteRgbPngFast does, but at kPngLevel and with a larger first reservation.
void WriteRgbPng(const TRgbImage& image, const std::filesystem::path& file) {
  CheckImageTarget("PNG", image, file);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(image.Pixels.size() / 4);
  std::string why;
  if (!EncodePngUnfiltered(image, kPngLevel, bytes, why))
    throw ETavraException("PNG: cannot write " + file.string() + ": " + why);
  WriteImageBytes("PNG", bytes, file);
}

}  // namespace tavra::viewer
