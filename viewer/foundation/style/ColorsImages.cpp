/*
 * Turns PNG, JPEG and BMP bytes into pixel buffers, writes PNG streams, and recomputes packed
 * colours. The file forms first read the whole file into memory through ReadWholeFile and then
 * hand the bytes to the same decoder that serves memory streams. PNG tiles and symbol pictures
 * both pass through DecodePngBGRA, while the icons go through DecodeBmp. Failure has two forms:
 * the image decoders throw ETavraException, and the tile functions are noexcept and return 0.
 * Library state lives in locals of the call, so one decode leaves nothing behind for the next.
 */
#include "viewer/foundation/style/ColorsImages.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <fstream>
#include <iterator>

#include "platform/LittleEndian.h"
#include "platform/Numeric.h"
#include "platform/PathNoCase.h"
#include "viewer/foundation/style/SymbolTable.h"

namespace tavra::viewer {

// --- Colours --------------------------------------------------------------------------

std::uint32_t DarkenColor(std::uint32_t colour, std::int32_t percent) noexcept {
  percent = std::min(percent, 100);
  std::uint32_t result = colour & 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const auto c = static_cast<std::int32_t>((colour >> shift) & 0xFF);
    // With percent 25 a channel of 200 loses 50 and becomes 150; with -50 it gains 100, and the
    // clamp holds the 300 at 255. Without the clamp a value beyond 8 bits would spill into the
    // neighbouring channel when shifted back.
    const std::int32_t v = std::clamp(c - platform::MulDiv(c, percent, 100), 0, 255);
    result |= static_cast<std::uint32_t>(v) << shift;
  }
  return result;
}

std::uint32_t SwapRB(std::uint32_t colour) noexcept {
  // 0xFF112233 becomes 0x00332211: the middle byte stays in place and the top byte is dropped by
  // the masks.
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

std::uint32_t SwapRBKeepTop(std::uint32_t colour) noexcept {
  // SwapRB leaves the top byte zero, so the original one can simply be or-ed back: 0xFF112233
  // becomes 0xFF332211. Applying this twice restores the input.
  return SwapRB(colour) | (colour & 0xFF000000u);
}

// --- PNG ----------------------------------------------------------------------------------

namespace {

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) throw ETavraException("cannot read " + file.string() + ": " + ec.message());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > maxBytes) throw ETavraException(file.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // A read that ends short of `size` sets the stream's fail state, so a file that shrank since it
  // was measured throws instead of returning a tail of zeros. An empty file passes as an empty
  // vector, which the decoders themselves refuse.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    throw ETavraException("cannot read " + file.string());
  }
  return bytes;
}

// 256 MiB, the limit for tile files and BMP files alike.
inline constexpr std::uintmax_t kMaxImageFileBytes = 256u << 20;

// A tile decoder's file form: the file read whole, then decoded from memory;
// 0 for a destination too small or a file that cannot be read.
template <typename Decode>
std::int32_t DecodeFileRows(const std::filesystem::path& file, std::span<std::uint8_t> destination,
                            Decode decode) noexcept {
  try {
    // Tested before the read, so a destination that can never hold a tile costs no file access.
    if (destination.size() < kTileBytes) return 0;
    return decode(ReadWholeFile(file, kMaxImageFileBytes), destination);
  } catch (...) {
    // The function is noexcept: an exception from reading, a failed allocation included, must end
    // here, since one that escaped would terminate the program.
    return 0;
  }
}

// Deflate never expands its input more than about 1032 times.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;
// Where the IHDR fields lie in a PNG stream (after the signature, the chunk length and type).
inline constexpr std::size_t kIhdrBitDepthAt = 24;
inline constexpr std::size_t kIhdrColourTypeAt = 25;

// The bytes of filtered image data the PNG's header announces (one filter
// byte per row), or 0 for a colour type the decoder refuses anyway.
std::uint64_t PngFilteredBytes(std::span<const std::uint8_t> png, std::uint32_t width, std::uint32_t height) {
  // Precondition: libpng has already accepted the header of `png`, so the bytes indexed here
  // exist. The result counts the data as it stands after inflating, not the BGRA size.
  std::uint64_t channels = 0;
  switch (png[kIhdrColourTypeAt]) {
    case 0:
      channels = 1;
      break;  // grey
    case 2:
      channels = 3;
      break;  // RGB
    case 3:
      channels = 1;
      break;  // palette
    case 4:
      channels = 2;
      break;  // grey and alpha
    case 6:
      channels = 4;
      break;  // RGBA
    default:
      return 0;
  }
  // Rows are packed in bits and rounded up to whole bytes. Ten palette pixels of 1 bit take 10
  // bits, so 2 bytes, plus the filter byte: 3 per row. Ten RGB pixels of 8 bits take 30 + 1 = 31.
  const std::uint64_t rowBits = std::uint64_t{width} * channels * png[kIhdrBitDepthAt];
  return std::uint64_t{height} * (1 + (rowBits + 7) / 8);
}

// Owns libpng's simplified-API state for one read or write. The version must be set before libpng
// is given the struct, and the destructor frees what a begun read still holds when the caller
// throws or stops after the header.
struct PngImageGuard {
  png_image image{};
  PngImageGuard() { image.version = PNG_IMAGE_VERSION; }
  ~PngImageGuard() { png_image_free(&image); }
};

// Reads a PNG stream's signature and header into `g`: the one reading of the
// header, for the decoder and for those who only ask the size.
bool BeginPngRead(PngImageGuard& g, std::span<const std::uint8_t> png) noexcept {
  return !png.empty() && png_image_begin_read_from_memory(&g.image, png.data(), png.size()) != 0;
}

}  // namespace

TImageBGRA DecodePngBGRA(std::span<const std::uint8_t> png, std::int32_t maxSide) {
  PngImageGuard g;
  if (!BeginPngRead(g, png)) {
    throw ETavraException(std::string("PNG: not a PNG stream or damaged header: ") + g.image.message);
  }
  // A zero side is refused along with one above the limit, so code after this point can count on
  // at least one pixel.
  if (g.image.width == 0 || g.image.height == 0 || g.image.width > static_cast<png_uint_32>(maxSide) ||
      g.image.height > static_cast<png_uint_32>(maxSide)) {
    throw ETavraException("PNG: image of " + std::to_string(g.image.width) + " x " + std::to_string(g.image.height) +
                          " pixels outside 1.." + std::to_string(maxSide));
  }
  // A damaged or hostile header can claim an image that the stream cannot
  // hold: refuse it before the pixels are allocated.
  const std::uint64_t filtered = PngFilteredBytes(png, g.image.width, g.image.height);
  // A stream of 100 bytes can inflate to at most 103200 bytes, so a header claiming 16384 x 16384
  // 8-bit RGBA, which needs 1073758208, is refused. Counting the whole stream, not just its
  // compressed chunks, errs towards accepting.
  if (filtered > std::uint64_t{png.size()} * kMaxDeflateRatio) {
    throw ETavraException("PNG: a stream of " + std::to_string(png.size()) + " bytes cannot hold the image of " +
                          std::to_string(g.image.width) + " x " + std::to_string(g.image.height) +
                          " pixels its header claims");
  }
  // The format must be set between reading the header and computing the size: PNG_IMAGE_SIZE
  // derives the bytes per pixel from it, and png_image_finish_read converts to it. The row stride
  // of 0 below means rows packed without gaps.
  g.image.format = PNG_FORMAT_BGRA;
  TImageBGRA result;
  result.Width = static_cast<std::int32_t>(g.image.width);
  result.Height = static_cast<std::int32_t>(g.image.height);
  result.Pixels.resize(PNG_IMAGE_SIZE(g.image));
  if (!png_image_finish_read(&g.image, nullptr, result.Pixels.data(), 0, nullptr)) {
    throw ETavraException(std::string("PNG: damaged image data: ") + g.image.message);
  }
  return result;
}

std::vector<std::uint8_t> EncodePngBGRA(const TImageBGRA& image) {
  // libpng gets a bare pointer and trusts the width and height, so the buffer must match them
  // exactly: 2 x 3 pixels need 24 bytes.
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() != static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4) {
    throw ETavraException("PNG: cannot encode an image of " + std::to_string(image.Width) + " x " +
                          std::to_string(image.Height) + " pixels with " + std::to_string(image.Pixels.size()) +
                          " bytes");
  }
  PngImageGuard g;
  g.image.width = static_cast<png_uint_32>(image.Width);
  g.image.height = static_cast<png_uint_32>(image.Height);
  g.image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  // With a null buffer this call stores just the size the stream needs; the second call, with the
  // same arguments, fills a buffer of that size.
  if (!png_image_write_to_memory(&g.image, nullptr, &size, 0, image.Pixels.data(), 0, nullptr)) {
    throw ETavraException(std::string("PNG: encoding failed: ") + g.image.message);
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&g.image, out.data(), &size, 0, image.Pixels.data(), 0, nullptr)) {
    throw ETavraException(std::string("PNG: encoding failed: ") + g.image.message);
  }
  // The second call sets `size` to the bytes really written, so the vector is cut to the stream's
  // own length.
  out.resize(size);
  return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> PngHeaderSize(std::span<const std::uint8_t> png) noexcept {
  PngImageGuard g;
  // No limit on the sides is applied here, so a size returned may still be one that DecodePngBGRA
  // refuses.
  if (!BeginPngRead(g, png)) return std::nullopt;
  return std::make_pair(std::uint32_t{g.image.width}, std::uint32_t{g.image.height});
}

std::int32_t DecodePngRows(std::span<const std::uint8_t> png, std::span<std::uint8_t> destination) noexcept {
  try {
    if (destination.size() < kTileBytes) return 0;
    const TImageBGRA image = DecodePngBGRA(png);
    for (std::int32_t y = 0; y < kTileSide; ++y) {
      // Maps the tile row to a source row, rounding down. With a height of 512, row 255 reads 510;
      // with 128 it reads 127. As y stays below 256, the result stays below the height; the
      // columns work the same way.
      const std::int64_t sy = std::int64_t{y} * image.Height / kTileSide;
      for (std::int32_t x = 0; x < kTileSide; ++x) {
        const std::int64_t sx = std::int64_t{x} * image.Width / kTileSide;
        const std::uint8_t* s = &image.Pixels[static_cast<std::size_t>((sy * image.Width + sx) * 4)];
        std::uint8_t* d = &destination[static_cast<std::size_t>(y) * kTileRowBytes + static_cast<std::size_t>(x) * 3];
        // Adding 127 before the division rounds to the nearest value: a channel of 200 at alpha
        // 128 gives (25600 + 127) / 255 = 100. Alpha 255 leaves the channel unchanged, and alpha 0
        // gives black.
        for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>((s[k] * s[3] + 127) / 255);  // over black
      }
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

std::int32_t LoadPngRows(const std::filesystem::path& file, std::span<std::uint8_t> destination) noexcept {
  return DecodeFileRows(file, destination, DecodePngRows);
}

bool LoadPngStreamRGBA(std::span<const std::uint8_t> stream, TSymbolPngRawSVG& symbol) {
  // The limit passed here is what lets the sides be narrowed to 8 bits below. The symbol is
  // written only after decoding succeeds, so an exception leaves it as it was.
  TImageBGRA image = DecodePngBGRA(stream, kMaxSymbolSide);
  symbol.pngWidth = static_cast<std::uint8_t>(image.Width);
  symbol.pngHeight = static_cast<std::uint8_t>(image.Height);
  symbol.RawPng = std::move(image.Pixels);
  return true;
}

// --- JPEG ----------------------------------------------------------------------------------

namespace {

// `mgr` must stay the first member: libjpeg keeps a pointer to it, and JpegErrorExit casts that
// pointer back to the whole struct to reach `jump`.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. Jumping back
// to the setjmp in DecodeJpegTile turns a fatal error into a false result.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Replaces the default that prints messages to stderr.
void JpegSilence(j_common_ptr) {}

// Decodes without any C++ object alive across setjmp/longjmp.
bool DecodeJpegTile(const std::uint8_t* data, std::size_t size, std::uint8_t* destination) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  // jpeg_std_error fills the whole manager with defaults, so the two overrides must follow it.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = &JpegErrorExit;
  err.mgr.output_message = &JpegSilence;
  // Must be armed before jpeg_create_decompress, which can itself report an error. A later fatal
  // error lands here with a nonzero value; rows decoded up to then remain in the destination.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width != kTileSide ||
      cinfo.image_height != kTileSide) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // jpeg_read_header picks a default output colour space, so the choice must come after it and
  // before jpeg_start_decompress. JCS_EXT_BGR is a libjpeg-turbo extension.
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  // The row writes below assume 256 rows of 768 bytes, so the output geometry is confirmed before
  // the first one.
  if (cinfo.output_width != kTileSide || cinfo.output_height != kTileSide || cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew on every
    // pass.
    JSAMPROW row = destination + static_cast<std::size_t>(cinfo.output_scanline) * kTileRowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

std::int32_t DecodeJpegRows(std::span<const std::uint8_t> jpeg, std::span<std::uint8_t> destination) noexcept {
  if (destination.size() < kTileBytes || jpeg.empty()) return 0;
  return DecodeJpegTile(jpeg.data(), jpeg.size(), destination.data()) ? 1 : 0;
}

std::int32_t LoadJpegRows(const std::filesystem::path& file, std::span<std::uint8_t> destination) noexcept {
  return DecodeFileRows(file, destination, DecodeJpegRows);
}

// --- BMP and icons ---------------------------------------------------------------------------

namespace {
// Reads at a byte offset without a bounds check of its own; the caller must have made sure that
// the field lies within `b`.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return platform::GetLE<std::uint32_t>(&b[at]);
}
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return platform::GetLE<std::uint16_t>(&b[at]);
}
inline constexpr std::size_t kBmpFileHeaderBytes = 14;
inline constexpr std::size_t kBmpInfoHeaderBytes = 40;
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiBitfields = 3;
}  // namespace

TImageBGRA DecodeBmp(std::span<const std::uint8_t> b, std::string_view name) {
  auto fail = [&](const std::string& what) { return ETavraException("BMP " + std::string(name) + ": " + what); };
  // The 54 bytes required here cover the header fields read below, the last of which ends at byte
  // 50.
  if (b.size() < kBmpFileHeaderBytes + kBmpInfoHeaderBytes || b[0] != 'B' || b[1] != 'M') throw fail("not a BMP file");
  const std::uint32_t dataOffset = U32(b, 10);
  const std::uint32_t infoSize = U32(b, 14);
  const auto width = static_cast<std::int32_t>(U32(b, 18));
  const auto rawHeight = static_cast<std::int32_t>(U32(b, 22));
  const std::uint16_t bits = U16(b, 28);
  const std::uint32_t compression = U32(b, 30);
  std::uint32_t paletteCount = U32(b, 46);
  if (infoSize < kBmpInfoHeaderBytes || kBmpFileHeaderBytes + infoSize > b.size()) throw fail("bad header size");
  // Its negation does not fit in 32 bits, so it must be refused before the sign is dropped.
  if (rawHeight == INT32_MIN) throw fail("bad height");
  const std::int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  if (width <= 0 || height <= 0 || width > kMaxDecodedImageSide || height > kMaxDecodedImageSide) {
    throw fail("size " + std::to_string(width) + " x " + std::to_string(rawHeight) + " out of range");
  }
  if (!(compression == kBiRgb || (compression == kBiBitfields && bits == 32)))
    throw fail("compressed data not supported");
  if (bits != 8 && bits != 24 && bits != 32) throw fail(std::to_string(bits) + "-bit pixels not supported");
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, and the
  // stride is 16.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  // The offset is compared first so that the subtraction cannot wrap, and dividing by the stride
  // avoids a product that could overflow.
  if (dataOffset > b.size() || (b.size() - dataOffset) / stride < static_cast<std::size_t>(height)) {
    throw fail("pixel data shorter than the image");
  }
  const std::size_t paletteAt = kBmpFileHeaderBytes + infoSize;
  if (bits == 8) {
    // Zero stands for the full 256 entries, and an 8-bit index can reach no more than that. The
    // count is thus at least 1, which the index clamp below relies on.
    if (paletteCount == 0 || paletteCount > 256) paletteCount = 256;
    // The palette must end before the pixel data, and the pixel offset is already known to lie
    // within the file, so palette reads stay in bounds. With a 40-byte info header and 256 entries
    // it ends at 1078.
    if (paletteAt + paletteCount * 4 > dataOffset) throw fail("palette outside the header");
  }
  TImageBGRA image;
  image.Width = width;
  image.Height = height;
  image.Pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::int32_t fileRow = rawHeight > 0 ? height - 1 - y : y;  // bottom-up unless the height is negative
    const std::uint8_t* row = &b[dataOffset + static_cast<std::size_t>(fileRow) * stride];
    std::uint8_t* out = &image.Pixels[static_cast<std::size_t>(y) * width * 4];
    for (std::int32_t x = 0; x < width; ++x, out += 4) {
      if (bits == 8) {
        // An index past a short palette takes the last entry: with 16 entries, a pixel byte of 200
        // reads entry 15.
        const std::uint32_t index = std::min<std::uint32_t>(row[x], paletteCount - 1);
        const std::uint8_t* p = &b[paletteAt + index * 4];
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
      } else if (bits == 24) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
      } else {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        out[3] = compression == kBiBitfields ? p[3] : 255;  // plain 32-bit rows carry no alpha
      }
    }
  }
  return image;
}

TImageBGRA LoadBmpFile(const std::filesystem::path& file) {
  // The path serves as the name, so read errors and decoding errors both tell which file failed.
  return DecodeBmp(ReadWholeFile(file, kMaxImageFileBytes), file.string());
}

TElementIcons LoadElementIcons(const std::filesystem::path& iconsFolder) {
  // Filled locally and returned whole: the first icon that fails throws, and the caller never gets
  // a partly loaded set.
  TElementIcons icons;
  icons.Node = LoadBmpFile(platform::ResolveNoCase(iconsFolder, kIconNodeFile));
  icons.WayLine = LoadBmpFile(platform::ResolveNoCase(iconsFolder, kIconWayLineFile));
  icons.WayArea = LoadBmpFile(platform::ResolveNoCase(iconsFolder, kIconWayAreaFile));
  icons.Relation = LoadBmpFile(platform::ResolveNoCase(iconsFolder, kIconRelationFile));
  return icons;
}

}  // namespace tavra::viewer
