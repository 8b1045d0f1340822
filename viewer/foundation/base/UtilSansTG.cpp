/*
 * Gathers the viewer's helpers that keep no state between calls: a probe of the internet
 * connection, polygon clipping, longitude, key and fixed-point arithmetic, texts for positions and
 * tile names, vectors, file and clock access, and image detection by the first bytes. The chains
 * are short. CheckInternet repeats TestInternetURL until it succeeds or the user gives up,
 * ClipPolygonRect feeds the output of one ClipPolygonStage into the next, and ElapsedTicks works
 * on a reading of PerformanceCounter. Failed probes and unreadable files come back as false or 0.
 */
#include "viewer/foundation/base/UtilSansTG.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/HttpClient.h"
#include "platform/Numeric.h"
#include "platform/ProcessMemory.h"

namespace tavra::viewer {

using platform::RoundEven32;

// The table has to be in ascending order of Key, as the binary search relies on it. A missing key
// gives 0, the same as a stored state of 0.
std::uint8_t NodeRuleCheckState(const std::vector<TNodeRuleCheckEntry>& table, std::uint16_t key) noexcept {
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const TNodeRuleCheckEntry& e, std::uint16_t k) { return e.Key < k; });
  return (it != table.end() && it->Key == key) ? it->State : 0;
}

// --- Connectivity ----------------------------------------------------------------------

namespace {
inline constexpr std::size_t kProbeBodyBytes = 128;
inline constexpr std::int64_t kProbeConnectTimeoutMs = 10'000;
inline constexpr std::int64_t kProbeTimeoutMs = 20'000;
}  // namespace

// Any exception ends as false, so a failed connection and a refused address look alike to the
// caller. Redirects are not followed, so a reply that only points elsewhere does not count through
// the page behind it.
bool TestInternetURL(const std::string& url, platform::HttpClient* client) noexcept {
  try {
    std::string address = url;
    if (address.find("://") == std::string::npos) address = "http://" + address;
    if (!platform::IsAcceptedUrl(address)) return false;
    platform::HttpRequestOptions options;
    options.UserAgent.clear();
    options.Http10 = true;
    options.FollowRedirects = false;
    options.NoCache = true;
    options.MaxBodyBytes = kProbeBodyBytes;
    options.ConnectTimeoutMs = kProbeConnectTimeoutMs;
    options.TimeoutMs = kProbeTimeoutMs;
    platform::HttpClient& http = client != nullptr ? *client : platform::DefaultHttpClient();
    return http.Get(address, options).Answered2xx();  // the page's first bytes are enough
  } catch (...) {
    return false;
  }
}

bool CheckInternet(const std::string& url, const TInternetPrompt& prompt, platform::HttpClient* client) {
  while (!TestInternetURL(url, client)) {
    // Here continue returns to the loop condition and so probes again, with no limit on the
    // rounds. Without an AskRetry callback the first failure is final.
    if (prompt.AskRetry && prompt.AskRetry(kNoInternetRetryText)) continue;
    if (prompt.Inform) prompt.Inform(kNoInternetZoomText);
    return false;
  }
  return true;
}

// --- Polygon clipping --------------------------------------------------------------------

namespace {

// a * b / c rounded to nearest, halves away from zero; c is never 0 here.
std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) noexcept {
  // The factors are differences of 32-bit coordinates, up to about 2^32 each, so the product can
  // exceed 64 bits.
  __int128 p = static_cast<__int128>(a) * b;
  const bool negative = (p < 0) != (c < 0);
  if (p < 0) p = -p;
  const __int128 d = c < 0 ? -static_cast<__int128>(c) : c;
  // Working on magnitudes makes halves go away from zero: 5 / 2 gives (10 + 2) / 4 = 3, and -5 / 2
  // gives -3 once the sign is put back.
  const __int128 q = (2 * p + d) / (2 * d);
  return static_cast<std::int64_t>(negative ? -q : q);
}

std::int32_t ClampTo32(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Points on the edge line count as inside, so a polygon that only touches the rectangle's border
// keeps its vertices there.
bool Inside(const TPointXY& p, TClipEdge edge, std::int32_t bound) noexcept {
  switch (edge) {
    case TClipEdge::Left:
      return p.X >= bound;
    case TClipEdge::Top:
      return p.Y >= bound;
    case TClipEdge::Right:
      return p.X <= bound;
    case TClipEdge::Bottom:
      return p.Y <= bound;
  }
  return false;
}

// The crossing of segment P -> Q with the edge line, measured from Q.
TPointXY Crossing(const TPointXY& p, const TPointXY& q, TClipEdge edge, std::int32_t bound) noexcept {
  if (edge == TClipEdge::Left || edge == TClipEdge::Right) {
    // P and Q lie on opposite sides of the line, so the divisor is not 0. With P (0, 0), Q (10, 5)
    // and a left bound of 4 this is 5 + (-6 * -5) / -10 = 2, the point (4, 2).
    const std::int64_t y = q.Y + MulDiv64(std::int64_t{bound} - q.X, std::int64_t{p.Y} - q.Y, std::int64_t{p.X} - q.X);
    return {bound, ClampTo32(y)};
  }
  const std::int64_t x = q.X + MulDiv64(std::int64_t{bound} - q.Y, std::int64_t{p.X} - q.X, std::int64_t{p.Y} - q.Y);
  return {ClampTo32(x), bound};
}

}  // namespace

// One step of Sutherland-Hodgman clipping: keeps the vertices inside one edge and adds a crossing
// wherever a side changes over. The input must not be a view of `out`, which is cleared first.
void ClipPolygonStage(std::span<const TPointXY> in, std::vector<TPointXY>& out, TClipEdge edge, std::int32_t bound) {
  out.clear();
  const std::size_t n = in.size();
  // A vertex adds at most itself and one crossing, so the loop never has to reallocate.
  out.reserve(2 * n + 1);
  for (std::size_t k = 0; k < n; ++k) {
    const TPointXY& p = in[k];
    // The last vertex is joined to the first. In a ring that repeats its first point, this side
    // has no length and yields no crossing.
    const TPointXY& q = in[k + 1 == n ? 0 : k + 1];
    const bool pIn = Inside(p, edge, bound);
    if (pIn) out.push_back(p);
    if (pIn != Inside(q, edge, bound)) out.push_back(Crossing(p, q, edge, bound));
  }
}

// Reads the first `count` points; afterwards only as many as the return value are valid, as the
// vector may grow but never shrinks. The ring (0, 0), (10, 0), (10, 10), (0, 10), (0, 0) cut at
// Left 5 becomes (5, 0), (10, 0), (10, 10), (5, 10) and is then closed to five points.
std::int32_t ClipPolygonRect(std::vector<TPointXY>& points, std::int32_t count, const TRect& rect) {
  count = std::clamp<std::int32_t>(count, 0, static_cast<std::int32_t>(points.size()));
  if (count <= 1) return count;
  std::vector<TPointXY> work(points.begin(), points.begin() + count);
  std::vector<TPointXY> next;
  const std::pair<TClipEdge, std::int32_t> stages[] = {{TClipEdge::Left, rect.Left},
                                                       {TClipEdge::Top, rect.Top},
                                                       {TClipEdge::Right, rect.Right},
                                                       {TClipEdge::Bottom, rect.Bottom}};
  for (const auto& [edge, bound] : stages) {
    ClipPolygonStage(work, next, edge, bound);
    work.swap(next);
    if (work.size() <= 1) break;
  }
  // When the first vertex was cut away the ring is open, so its new first point is repeated at the
  // end.
  if (work.size() > 1 && work.front() != work.back()) work.push_back(work.front());
  if (points.size() < work.size()) points.resize(work.size());
  std::copy(work.begin(), work.end(), points.begin());
  return static_cast<std::int32_t>(work.size());
}

// --- Numbers and names ----------------------------------------------------------------------

std::int32_t WrapLongitude(bool flag, std::int32_t lon) noexcept {
  if (!flag) return lon;
  if (lon > kUnits180Degrees) return lon - kUnits360Degrees;
  if (lon < -972'000'001) return lon + kUnits360Degrees;
  return lon;
}

// At most one turn is added or taken off, and the two limits themselves stay unchanged.
std::int32_t WrapLongitudeAlways(std::int32_t lon) noexcept {
  if (lon > 972'000'001) return lon - kUnits360Degrees;
  if (lon < -972'000'001) return lon + kUnits360Degrees;
  return lon;
}

namespace {
// Folds the sign into the lowest bit so that small magnitudes stay small: 0, -1, 1, -2 become 0,
// 1, 2, 3. The right shift gives all ones for a negative x.
std::uint32_t ZigZag32(std::int32_t x) noexcept {
  return (static_cast<std::uint32_t>(x) << 1) ^ static_cast<std::uint32_t>(x >> 31);
}
}  // namespace

// The order of the pair counts: a fills the low half and b the high half, so (1, -1) gives
// 0x100000002.
std::int64_t ZigZagPairKey(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(ZigZag32(a)) |
                                   (static_cast<std::uint64_t>(ZigZag32(b)) << 32));
}

bool PairInList(std::span<const std::int64_t> list, std::intptr_t low, std::int32_t high) noexcept {
  // The halves are packed without the zigzag step of ZigZagPairKey, so the list must hold plain
  // pairs. Going through uint32_t keeps a negative low from filling the high half with ones.
  const auto value = static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(low)) |
                                               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32));
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::int32_t FixedToInt(std::int32_t x) noexcept {
  return x >> 16;
}

std::int32_t FixedRoundInt(std::int32_t x) noexcept {
  // An exact half goes down: 0x18000 gives 1 and 0x18001 gives 2. The 64-bit sum cannot overflow
  // near the top of the range.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(x) + 0x7FFF) >> 16);
}

bool RectsOverlap(std::int32_t l1, std::int32_t t1, std::int32_t r1, std::int32_t b1, std::int32_t l2, std::int32_t t2,
                  std::int32_t r2, std::int32_t b2) noexcept {
  // Shared borders count as overlap: 0 to 10 and 10 to 20 meet at 10.
  return std::max(l1, l2) <= std::min(r1, r2) && std::max(t1, t2) <= std::min(b1, b2);
}

namespace {
std::string Padded(long long value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", digits, value);
  return text;
}

// Tenths of a second of arc in a minute and in a degree.
constexpr long long kTenthsPerMinute = 600;
constexpr long long kTenthsPerDegree = 36000;
// Beyond this many tenths the total no longer fits the integer it is split in.
constexpr long double kMaxDmsTenths = 0x1p62L;

std::string ToDMS(long double deg, int degreeDigits, char hemisphere, char decimalSeparator) {
  // The whole value is rounded to tenths of a second first and then split, so
  // a carry reaches the minutes and degrees (never 60 seconds or minutes).
  // Halves away from zero, as the "00.0" pattern of the number formatter.
  const long double rounded = std::floor(std::fabs(deg) * kTenthsPerDegree + 0.5L);
  if (!(rounded < kMaxDmsTenths)) return {};  // NaN, infinite or no position
  // 2.99999 degrees arrives here as 108000 tenths and prints as 3 degrees 00' 00.0". 48.8584 gives
  // 1758902, which splits into 48 degrees, 51 minutes and 302 tenths, or 30.2 seconds.
  const auto tenths = static_cast<long long>(rounded);
  const long long secondTenths = tenths % kTenthsPerMinute;
  char sec[32];
  std::snprintf(sec, sizeof sec, "%02lld.%lld", secondTenths / 10, secondTenths % 10);
  std::string secText = sec;
  std::replace(secText.begin(), secText.end(), '.', decimalSeparator);
  return Padded(tenths / kTenthsPerDegree, degreeDigits) + "\xC2\xB0 " +
         Padded(tenths % kTenthsPerDegree / kTenthsPerMinute, 2) + "' " + secText + "\"  " + hemisphere;
}
}  // namespace

// Zero counts as north and east; longitude 2 and latitude 48 give N048E002.
std::string LLToTileName(std::int32_t lonDeg, std::int32_t latDeg) {
  return std::string(latDeg < 0 ? "S" : "N") + Padded(std::llabs(latDeg), 3) + (lonDeg < 0 ? "W" : "E") +
         Padded(std::llabs(lonDeg), 3);
}

// Does not check c; Utf16ToUtf8 has already replaced lone surrogates. 0x20AC takes the three-byte
// form E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string LatitudeToDMS(long double deg, char decimalSeparator) {
  return ToDMS(deg, 2, deg < 0 ? 'S' : 'N', decimalSeparator);
}

std::string LongitudeToDMS(long double deg, char decimalSeparator) {
  return ToDMS(deg, 3, deg < 0 ? 'W' : 'E', decimalSeparator);
}

// --- Vectors -------------------------------------------------------------------------------

void LightVectorInt(VectorInt& v, double azimuth, double altitude) noexcept {
  const long double z = (90.0L - altitude) * kPi / 180.0L;
  long double a = 90.0L - azimuth;
  if (a < 0) a += 360.0L;
  a = a * kPi / 180.0L;
  v.i = static_cast<std::int16_t>(RoundEven32(std::sin(z) * std::cos(a) * 10000.0L));
  v.j = static_cast<std::int16_t>(RoundEven32(-std::sin(z) * std::sin(a) * 10000.0L));
  v.k = static_cast<std::int16_t>(RoundEven32(std::cos(z) * 10000.0L));
}

long double VectorLength(const Vector& v) noexcept {
  return std::sqrt(v.i * v.i + v.j * v.j + v.k * v.k);
}

void NormaliseVector(const Vector& v, Vector& r) noexcept {
  const long double length = VectorLength(v);
  if (length == 0.0L) {
    r = Vector{};
    return;
  }
  // The new vector is complete before it is assigned, so r may be the same object as v.
  r = Vector{v.i / length, v.j / length, v.k / length};
}

// --- Files, memory and time ------------------------------------------------------------------

std::int64_t FileSizeOf(const std::filesystem::path& file) noexcept {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

void DeleteFolderFiles(const std::filesystem::path& folder) noexcept {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                   ec);
  if (ec) return;
  // Paths are collected first and removed afterwards, so the walk does not run over a tree that is
  // changing.
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    // Links are removed as files and never followed.
    if (!it->is_directory(typeError) || it->is_symlink(typeError)) files.push_back(it->path());
    if (it->is_symlink(typeError)) it.disable_recursion_pending();
  }
  // A file that cannot be removed does not stop the others, and the directories stay.
  for (const auto& f : files) std::filesystem::remove(f, ec);
}

std::int64_t AvailVirtualMB() noexcept {
  return platform::ProcessAvailableVirtualBytes() >> 20;
}

std::int64_t WorkingSetMB() {
  return platform::ProcessResidentBytes() >> 20;
}

std::int64_t PerformanceCounter() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Must match the nanoseconds of PerformanceCounter, as ElapsedTicks divides by it.
std::int64_t PerformanceFrequency() noexcept {
  return 1'000'000'000;
}

// One tick is 10 microseconds: 1,500,000 ns give 150.
std::int64_t ElapsedTicks(std::int64_t start) noexcept {
  const long double ticks =
      static_cast<long double>(PerformanceCounter() - start) * 100'000.0L / PerformanceFrequency();
  return platform::RoundEven64(ticks);
}

// --- Image types -------------------------------------------------------------------------------

std::uint8_t ImageTypeOfHeader(std::span<const std::uint8_t> header) noexcept {
  // Bytes past the end read as 0, which matches no signature, so short headers need no length
  // checks.
  auto at = [&](std::size_t i) -> std::uint8_t { return i < header.size() ? header[i] : 0; };
  // Any GIF8 header whose fifth byte is not '9' gives 2, so GIF87a gives 2 and GIF89a gives 3.
  if (at(0) == 'G' && at(1) == 'I' && at(2) == 'F' && at(3) == '8') return at(4) == '9' ? 3 : 2;
  if (at(0) == 'B' && at(1) == 'M') return 1;
  if (at(0) == 0x89 && at(1) == 'P' && at(2) == 'N' && at(3) == 'G') return 4;
  if (at(0) == 0xFF && at(1) == 0xD8) return 5;
  return 0;
}

std::uint8_t ImageTypeOf(const std::filesystem::path& file) noexcept {
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return 0;
    std::array<std::uint8_t, kImageHeaderBytes> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    // A file shorter than the buffer makes the read fail, yet gcount still tells how many bytes
    // arrived, and only those are examined.
    return ImageTypeOfHeader(std::span<const std::uint8_t>(header.data(), static_cast<std::size_t>(in.gcount())));
  } catch (...) {
    return 0;
  }
}

}  // namespace tavra::viewer
