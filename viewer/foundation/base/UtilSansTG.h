// Small routines of the viewer: the connectivity probe, polygon clipping to a
// rectangle, longitude wrapping, the node-rule check table, file, folder and
// memory figures, relief tile names, a high-resolution timer, light vectors,
// 16.16 fixed point, rectangle overlap, degree-minute-second texts and
// image-type sniffing; and the small records the relief code and the
// rasteriser share.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::platform {
class HttpClient;
}

namespace tavra::viewer {

// --- Shared records ---------------------------------------------------------------

struct VectorInt {  // a light direction scaled by 10000
  std::int16_t i = 0, j = 0, k = 0;
};
struct Vector {
  long double i = 0.0L, j = 0.0L, k = 0.0L;
};

using TTab = std::array<std::int16_t, 65536>;
using PtTab = TTab*;

struct PaveCoordSat {  // an imagery tile column and row
  std::int32_t ii = 0;
  std::int32_t jj = 0;
};
using TPaveSat = std::vector<PaveCoordSat>;

using SetofByte = std::bitset<256>;

enum class TPente : std::uint8_t { Horizontale, Verticale };

// One entry of the rasteriser's segment table.
struct TSeg {
  std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::int16_t dx = 0, dy = 0;
  std::int8_t PasX = 1, PasY = 1;
  bool NewSeg = false;
  bool LastSeg = false;
  bool Clip1 = false, Clip2 = false;
  bool ConvexWithPrec = false;
  bool CanDraw = false;
  bool ClipFirst = false, ClipEnd = false;
  std::int8_t EcartX = 0;
  TPente Pente = TPente::Horizontale;
  std::uint8_t DotCompt = 0;
};

// One contour segment with its level in metres.
struct TSegAlt {
  std::int32_t Alt = 0;
  TSeg Seg;
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
using TabTSegAlt = std::vector<TSegAlt>;

// --- Display switches and the node-rule check table ----------------------------------

// Element-kind display switches of the main window's feature tree (TViewFilters):
// bit 0x1 lines, 0x2 areas, 0x4 relations, 0x8 labels.
inline constexpr std::uint8_t kShowLines = 0x1;
inline constexpr std::uint8_t kShowAreas = 0x2;
inline constexpr std::uint8_t kShowRelations = 0x4;
inline constexpr std::uint8_t kShowLabels = 0x8;

// Relation kinds and route kinds shown at start, bit i for ordinal i
// (TTypeRelation and TTypeRelationRoute): kinds 0 to 59 and every route kind.
inline constexpr std::uint64_t kDefaultRelationTypeSwitches = (std::uint64_t{1} << 60) - 1;
inline constexpr std::uint32_t kDefaultRouteTypeSwitches = ~std::uint32_t{0};

struct TNodeRuleCheckEntry {
  std::uint16_t Key = 0;   // node feature number
  std::uint8_t State = 0;  // 1 when the node rule applies at the active zoom band
};

// The state of the entry with that key in a table in ascending key order
// (binary search); 0 for a key that is not in the table and for an empty table.
std::uint8_t NodeRuleCheckState(const std::vector<TNodeRuleCheckEntry>& table, std::uint16_t key) noexcept;

// --- Connectivity ----------------------------------------------------------------------

// The probe: an HTTP/1.0 GET of the address (http:// assumed when the address
// has no scheme; https:// is supported) with an empty agent name, no cache and
// no redirect. Connected means a reply with a 2xx status; a refused
// connection, a timeout, a redirect or any other status is no connection.
// Never raises. The client defaults to the program's HTTP client.
bool TestInternetURL(const std::string& url, platform::HttpClient* client = nullptr) noexcept;

inline constexpr const char* kNoInternetRetryText = "No internet connection try again ?";
inline constexpr const char* kNoInternetZoomText = "No internet connection: Zoom limited to 4 ?";

// What CheckInternet asks the user (the windows supply message boxes).
struct TInternetPrompt {
  std::function<bool(const std::string& text)> AskRetry;  // Yes gives true
  std::function<void(const std::string& text)> Inform;
};
// The probe; while it fails the user is asked whether to try again; when the
// user declines, the zoom-limit text is shown and the result is false.
bool CheckInternet(const std::string& url, const TInternetPrompt& prompt, platform::HttpClient* client = nullptr);

// --- Polygon clipping --------------------------------------------------------------------

enum class TClipEdge : std::uint8_t { Left, Top, Right, Bottom };

// One Sutherland-Hodgman stage: the closed polygon `in` against the half-plane
// x >= bound (Left), y >= bound (Top), x <= bound (Right) or y <= bound
// (Bottom). Crossings are rounded to nearest in 64-bit arithmetic. `out` is
// replaced by the result.
void ClipPolygonStage(std::span<const TPointXY> in, std::vector<TPointXY>& out, TClipEdge edge, std::int32_t bound);

// Clips the closed polygon of the first `count` points to the rectangle in
// place: left, top, right, bottom; a stage that leaves one point or none ends
// the clipping with that count; a result whose first and last points differ
// is closed with the first point again. The vector grows as the stages need.
// Returns the new point count (the vector holds at least that many points).
std::int32_t ClipPolygonRect(std::vector<TPointXY>& points, std::int32_t count, const TRect& rect);

// --- Numbers and names ----------------------------------------------------------------------

std::int32_t WrapLongitude(bool flag, std::int32_t lon) noexcept;
std::int32_t WrapLongitudeAlways(std::int32_t lon) noexcept;

std::int64_t ZigZagPairKey(std::int32_t a, std::int32_t b) noexcept;
// True when the list holds the value whose low 32 bits are those of `low`
// and whose high 32 bits are `high`.
bool PairInList(std::span<const std::int64_t> list, std::intptr_t low, std::int32_t high) noexcept;

std::int32_t FixedToInt(std::int32_t x) noexcept;
std::int32_t FixedRoundInt(std::int32_t x) noexcept;  // a half rounds down
bool RectsOverlap(std::int32_t l1, std::int32_t t1, std::int32_t r1, std::int32_t b1, std::int32_t l2, std::int32_t t2,
                  std::int32_t r2, std::int32_t b2) noexcept;

// "N045E006" for longitude 6, latitude 45.
std::string LLToTileName(std::int32_t lonDeg, std::int32_t latDeg);

// Appends code point c (below 0x110000) in UTF-8, one to four bytes.
void AppendUtf8(std::string& out, char32_t c);
// UTF-16 text in UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Degree-minute-second texts (UTF-8), e.g. 12° 30' 00.0"  S, rounded to a tenth of a
// second with the carry into minutes and degrees. A value that is not finite,
// or too large to split, gives an empty text.
std::string LatitudeToDMS(long double deg, char decimalSeparator = '.');
std::string LongitudeToDMS(long double deg, char decimalSeparator = '.');

// --- Vectors -------------------------------------------------------------------------------

void LightVectorInt(VectorInt& v, double azimuth, double altitude) noexcept;
long double VectorLength(const Vector& v) noexcept;
// The zero vector gives the zero vector.
void NormaliseVector(const Vector& v, Vector& r) noexcept;

// --- Files, memory and time ------------------------------------------------------------------

std::int64_t FileSizeOf(const std::filesystem::path& file) noexcept;  // 0 when missing
// Deletes every file of the folder and its sub-folders; the folders remain.
// Failures to delete single files are ignored.
void DeleteFolderFiles(const std::filesystem::path& folder) noexcept;

std::int64_t AvailVirtualMB() noexcept;
std::int64_t WorkingSetMB();  // raises std::system_error when the figure cannot be read

// The performance counter (a steady clock, in ticks of PerformanceFrequency
// per second) and the time since `start` in units of 10 microseconds.
std::int64_t PerformanceCounter() noexcept;
std::int64_t PerformanceFrequency() noexcept;
std::int64_t ElapsedTicks(std::int64_t start) noexcept;

// --- Image types -------------------------------------------------------------------------------

inline constexpr std::size_t kImageHeaderBytes = 11;
// 1 BMP, 2 GIF, 3 GIF89, 4 PNG, 5 JPEG, 0 unknown. Missing bytes count as zero.
std::uint8_t ImageTypeOfHeader(std::span<const std::uint8_t> header) noexcept;
std::uint8_t ImageTypeOf(const std::filesystem::path& file) noexcept;

}  // namespace tavra::viewer
