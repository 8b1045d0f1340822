/*
 * Turns an extraction request into lines of text and back, refusing with EExtractionRequestError
 * what the format cannot hold. Reading runs from the file's bytes through SplitRequestLines to
 * ParseRequestLines, where one LineReader cursor takes the lines strictly in order; writing runs
 * from RequestToLines through RequestToText to a replacing file write. The filters and number
 * lists form a section that requests and features files share, so FeatureLinesOf and
 * ReadFeatureSection must change together. The ring helpers pack several rings into a request's
 * single point list and take them apart again.
 */
#include "UnitCommune/ExtractionRequest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include "UnitCommune/QrstKey.h"
#include "platform/PosixFile.h"

namespace tavra::pbf {

namespace {

// Indexed by the numeric value of ObjectsOSM, so the order here must follow the enum; EnumName and
// EnumFromName cast straight between index and value.
constexpr std::array<std::string_view, 5> kObjectNames = {"ObWaysLine", "ObWaysPoly", "ObRelations", "ObNodes",
                                                          "ObObjects"};

struct ZoomBand {
  std::int32_t code;
  std::string_view band;
};
// The only zoom codes a request may carry: 14 gives "Z12Z15", while 13 is in no row, gets an empty
// band name and so counts as invalid.
constexpr std::array<ZoomBand, 6> kZoomBands = {
    {{20, "Z15Z20"}, {14, "Z12Z15"}, {11, "Z11Z12"}, {9, "Z8Z11"}, {7, "Z6Z8"}, {5, "Z3Z6"}}};

// Relation values a request may name: 0 Tmultipoly to 59 Tother; routes 0 to 27.
constexpr std::size_t kRequestRelationTypes = 60;
constexpr std::size_t kRequestRouteTypes = 28;

constexpr std::int64_t kMaxLongitudeE7 = 1800000000;
constexpr std::int64_t kMaxLatitudeE7 = 900000000;
constexpr std::int64_t kMarginCap = 12000000;
constexpr std::int64_t kMarginAtCap = 12010000;

// Keeps free text on one line: a line break inside a name would shift every line after it for the
// reader. Each control character becomes one space, so "a\nb" is written "a b" and the length
// stays the same.
std::string WithoutControls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the letters
    // of UTF-8 names would be blanked as controls.
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  }
  return out;
}

bool HasControls(std::string_view text) noexcept {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return true;
  }
  return false;
}

// Reads the lines of a file one after the other; every refusal names the
// file and the line, counted from `firstNumber` (0 for a request, whose lines
// are numbered so, 1 for a features file).
class LineReader {
 public:
  // Holds a reference to `lines`, so the vector must outlive the reader; the file name is copied.
  LineReader(const std::vector<std::string>& lines, std::string_view fileName, std::size_t firstNumber = 0)
      : lines_(lines),
        file_(fileName.empty() ? std::string("extraction request") : std::string(fileName)),
        firstNumber_(firstNumber) {}

  // Zero-based index of the next line. Callers that check a value after reading it save this
  // first, because Text moves on and Fail would otherwise name the following line.
  std::size_t Index() const noexcept { return next_; }
  std::size_t Left() const noexcept { return lines_.size() - next_; }

  [[noreturn]] void Fail(std::size_t line, const std::string& what) const {
    throw EExtractionRequestError(file_ + ", line " + std::to_string(line + firstNumber_) + ": " + what);
  }

  const std::string& Text(std::string_view what) {
    if (next_ >= lines_.size()) Fail(next_, "the file ends where " + std::string(what) + " was expected");
    return lines_[next_++];
  }

  // Leaves the cursor where it is, so ParseRequestLines can look for the polygon word and still
  // read the same line as the display name.
  const std::string& Peek(std::string_view what) {
    if (next_ >= lines_.size()) Fail(next_, "the file ends where " + std::string(what) + " was expected");
    return lines_[next_];
  }

  // The whole line must be the number: from_chars skips no blanks and takes no plus sign, and `ptr
  // != last` refuses a tail such as "12 ". A value too large for 64 bits also sets `ec`, so it is
  // reported as not a decimal integer rather than as out of range.
  std::int64_t Integer(std::string_view what, std::int64_t low, std::int64_t high) {
    const std::size_t at = next_;
    const std::string& text = Text(what);
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (text.empty() || ec != std::errc() || ptr != last) {
      Fail(at, std::string(what) + " \"" + WithoutControls(text) + "\" is not a decimal integer");
    }
    if (value < low || value > high) {
      Fail(at,
           std::string(what) + " " + text + " is out of range " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
  }

  // Parsing into an unsigned type makes from_chars refuse a minus sign, so "-1" fails as a
  // non-number instead of wrapping to a huge value.
  std::uint64_t Unsigned(std::string_view what, std::uint64_t high) {
    const std::size_t at = next_;
    const std::string& text = Text(what);
    std::uint64_t value = 0;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), last, value);
    if (text.empty() || ec != std::errc() || ptr != last) {
      Fail(at, std::string(what) + " \"" + WithoutControls(text) + "\" is not a decimal integer");
    }
    if (value > high) Fail(at, std::string(what) + " " + text + " is out of range 0 to " + std::to_string(high));
    return value;
  }

  // A count whose items (linesPerItem lines each) must still be in the file.
  std::size_t Count(std::string_view what, std::size_t limit, std::size_t linesPerItem) {
    const std::size_t at = next_;
    const auto n = static_cast<std::size_t>(Integer(what, 0, static_cast<std::int64_t>(limit)));
    // The count line is already consumed, so Left() covers just the items. Three tiles of four
    // lines with 11 lines left: 11 / 4 is 2, and 3 is refused. Dividing avoids an overflowing
    // product, and refusing here keeps callers from reserving memory for items that are not there.
    // `linesPerItem` must not be 0.
    if (n > Left() / linesPerItem) {
      Fail(at, std::string(what) + " " + std::to_string(n) + " counts past the end of the file");
    }
    return n;
  }

 private:
  const std::vector<std::string>& lines_;
  std::string file_;
  std::size_t firstNumber_ = 0;
  std::size_t next_ = 0;
};

// An unknown name, or a value at or past Limit, gives `unknown` instead of a refusal, so an
// unfamiliar filter value does not stop the whole request from being read.
template <class Enum, std::size_t Limit>
Enum ReadEnumField(std::string_view name, Enum unknown) {
  Enum value{};
  if (!EnumFromName(name, value) || static_cast<std::size_t>(value) >= Limit) return unknown;
  return value;
}

// Cuts the line at '*' into at most four fields: checked, object, relation, route. Missing fields
// stay empty and take the fallbacks below; in "a*b*c*d*e" the text after the fourth star is
// ignored.
TSelectExtract ParseFilterLine(std::string_view line) {
  std::array<std::string_view, 4> fields{};
  std::size_t field = 0;
  std::size_t start = 0;
  while (field < fields.size()) {
    const std::size_t star = line.find('*', start);
    fields[field++] = line.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start);
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  TSelectExtract leaf;
  // Only the exact word "true" checks the leaf; "True" or "1" reads as unchecked.
  leaf.Checked = fields[0] == "true";
  ObjectsOSM object = ObjectsOSM::ObObjects;
  leaf.TypeObject = EnumFromName(fields[1], object) ? object : ObjectsOSM::ObObjects;
  leaf.TypeRelation = ReadEnumField<TTypeRelation, kRequestRelationTypes>(fields[2], TTypeRelation::TNoneRelation);
  leaf.TypeRelationRoute =
      ReadEnumField<TTypeRelationRoute, kRequestRouteTypes>(fields[3], TTypeRelationRoute::TroutenoneSelected);
  return leaf;
}

// Appends to `list`, which the caller must have cleared. The range 0 to 65535 is that of the
// 16-bit element, so the cast loses nothing.
void ReadFeatureList(LineReader& in, std::string_view what, std::vector<std::uint16_t>& list) {
  const std::size_t n = in.Count(what, kMaxFeatureNumbers, 1);
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    list.push_back(static_cast<std::uint16_t>(in.Integer("feature number", 0, 65535)));
  }
}

std::string ReadWholeTextFile(const std::string& path, std::string_view what) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EExtractionRequestError("cannot open " + std::string(what) + " " + path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw EExtractionRequestError("cannot read " + std::string(what) + " " + path);
  return text;
}

// The order of filters, areas, lines and nodes is the one FeatureLinesOf writes. A refusal
// part-way leaves `r` partly filled, which is why ParseFeatureLines passes a request of its own.
void ReadFeatureSection(LineReader& in, TExtractionRequest& r) {
  const std::size_t n = in.Count("filter line count", kMaxFilterLines, 1);
  r.Filters.clear();
  r.Filters.reserve(n);
  for (std::size_t i = 0; i < n; ++i) r.Filters.push_back(ParseFilterLine(in.Text("a filter line")));
  r.AreaNumbers.clear();
  r.LineNumbers.clear();
  r.NodeNumbers.clear();
  ReadFeatureList(in, "area number count", r.AreaNumbers);
  ReadFeatureList(in, "line number count", r.LineNumbers);
  ReadFeatureList(in, "node number count", r.NodeNumbers);
}

// Repeats the first point at the end unless it is there already: A B C becomes A B C A. An empty
// ring stays empty, and a single point is not doubled because it is both front and back.
std::vector<TRequestPoint> ClosedRing(const std::vector<TRequestPoint>& ring) {
  std::vector<TRequestPoint> closed = ring;
  if (!closed.empty() && !(closed.front() == closed.back())) closed.push_back(closed.front());
  return closed;
}

// Refuses a list that ReadFeatureList would not accept back, since both apply the same limit.
void AppendNumbers(std::vector<std::string>& lines, const std::vector<std::uint16_t>& list, std::string_view what) {
  if (list.size() > kMaxFeatureNumbers) {
    throw EExtractionRequestError("extraction request: the " + std::string(what) + " list holds " +
                                  std::to_string(list.size()) + " numbers, more than " +
                                  std::to_string(kMaxFeatureNumbers));
  }
  lines.push_back(std::to_string(list.size()));
  for (std::uint16_t number : list) lines.push_back(std::to_string(number));
}

}  // namespace

// A value outside the table gives an empty name, which FeatureLinesOf uses to refuse the leaf.
std::string_view EnumName(ObjectsOSM value) noexcept {
  const auto i = static_cast<std::size_t>(value);
  return i < kObjectNames.size() ? kObjectNames[i] : std::string_view{};
}

// The match is exact, case included, and `value` keeps its old content when the result is false.
bool EnumFromName(std::string_view name, ObjectsOSM& value) noexcept {
  for (std::size_t i = 0; i < kObjectNames.size(); ++i) {
    if (kObjectNames[i] == name) {
      value = static_cast<ObjectsOSM>(i);
      return true;
    }
  }
  return false;
}

bool IsValidZoomCode(std::int32_t zoomCode) noexcept {
  return !BandNameOfZoomCode(zoomCode).empty();
}

std::string_view BandNameOfZoomCode(std::int32_t zoomCode) noexcept {
  for (const ZoomBand& z : kZoomBands) {
    if (z.code == zoomCode) return z.band;
  }
  return {};
}

std::vector<TSelectExtract> StandardRelationTreeLeaves(bool checked) {
  using R = TTypeRelation;
  using Route = TTypeRelationRoute;
  std::vector<TSelectExtract> leaves;
  leaves.push_back({checked, ObjectsOSM::ObNodes, R::Tother, Route::Troutenone});
  leaves.push_back({checked, ObjectsOSM::ObWaysLine, R::Tother, Route::Troutenone});
  leaves.push_back({checked, ObjectsOSM::ObWaysPoly, R::Tother, Route::Troutenone});
  leaves.push_back({checked, ObjectsOSM::ObRelations, R::Tboundary, Route::Troutenone});
  leaves.push_back({checked, ObjectsOSM::ObRelations, R::Tmultipoly, Route::Troutenone});
  leaves.push_back({checked, ObjectsOSM::ObRelations, R::Twaterway, Route::Troutenone});
  // Routes get one leaf per route type instead of a single relation leaf.
  for (std::size_t route = 0; route < kRequestRouteTypes; ++route) {
    leaves.push_back({checked, ObjectsOSM::ObRelations, R::Troute, static_cast<Route>(route)});
  }
  // Starts at 1 because value 0, Tmultipoly, already has its leaf above. The three types skipped
  // inside the loop have theirs too, and a second leaf would list them twice.
  for (std::size_t type = 1; type < kRequestRelationTypes; ++type) {
    const auto relation = static_cast<R>(type);
    if (relation == R::Troute || relation == R::Tboundary || relation == R::Twaterway) continue;
    leaves.push_back({checked, ObjectsOSM::ObRelations, relation, Route::Troutenone});
  }
  return leaves;
}

// A zone "Lyon" with code 14 gives "LyonZ14".
std::string MakeSelectionLabel(std::string_view zoneLabel, std::int32_t zoomCode) {
  return std::string(zoneLabel) + "Z" + std::to_string(zoomCode);
}

// Takes the longer side, signs ignored, and adds 6 for every full 200 units plus a fixed 5000. A
// box of 2000000 by -1000000 gives 10000 * 6 + 5000 = 65000. The division comes first, so a
// remainder below 200 adds nothing. A result above kMarginCap is replaced by kMarginAtCap, which
// is slightly larger than the cap itself.
std::int64_t BoundaryBoxMargin(std::int64_t width, std::int64_t height) noexcept {
  const std::int64_t e = std::max(width < 0 ? -width : width, height < 0 ? -height : height);
  const std::int64_t m = (e / 200) * 6 + 5000;
  return m > kMarginCap ? kMarginAtCap : m;
}

// Both kinds of slash are refused on every platform, as are "." and "..", so an accepted name
// stays a single path component.
bool IsPlainFileName(std::string_view name) noexcept {
  if (name.empty() || name == "." || name == ".." || HasControls(name)) return false;
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

// The order of the lines is the format: ParseRequestLines reads them by position alone, so a line
// added or moved here must be added or moved there too.
std::vector<std::string> RequestToLines(const TExtractionRequest& request) {
  const auto refuse = [](const std::string& what) { throw EExtractionRequestError("extraction request: " + what); };
  if (!IsValidZoomCode(request.ZoomCode)) refuse("zoom code " + std::to_string(request.ZoomCode) + " is not a band");
  std::vector<std::string> lines;
  lines.push_back(WithoutControls(request.RequestPath));
  lines.push_back(WithoutControls(request.SelectionLabel));
  lines.push_back(std::to_string(request.ZoomCode));
  for (std::string& line : FeatureLinesOf(request)) lines.push_back(std::move(line));
  const std::string displayName = WithoutControls(request.DisplayName);
  if (request.Drawn) {
    if (request.Polygon.size() > kMaxPolygonPoints) refuse("the zone's ring has too many points");
    // This word stands where a boundary request has its display name, and is all that tells the
    // reader a ring follows.
    lines.emplace_back(kPolygonWord);
    lines.push_back(std::to_string(request.Polygon.size()));
    for (const TRequestPoint& p : request.Polygon) {
      lines.push_back(std::to_string(p.X));
      lines.push_back(std::to_string(p.Y));
    }
  } else if (displayName == kPolygonWord) {
    // The comparison uses the text as it will be written, after control characters are replaced. A
    // drawn zone may bear this name, because its display name is read after the ring, where the
    // word has no special meaning.
    refuse("a boundary named \"Polygon\" would read back as a drawn zone");
  }
  lines.push_back(displayName);
  lines.push_back(std::to_string(request.BoundaryId));
  lines.push_back(std::to_string(request.Tiles.size()));
  for (const TRequestTile& tile : request.Tiles) {
    if (!IsValidQrstKey(tile.Qrst)) refuse("tile key \"" + WithoutControls(tile.Qrst) + "\" is not a store key");
    // The reader parses positions as signed 64-bit integers, so a larger one would be written here
    // and then refused on reading.
    if (tile.Position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      refuse("tile " + tile.Qrst + " has a position past the 64-bit signed range");
    }
    lines.push_back(tile.Qrst);
    lines.push_back(WithoutControls(tile.Fichier));
    lines.push_back(std::to_string(tile.Position));
    lines.push_back(std::to_string(tile.DataSize));
  }
  return lines;
}

std::vector<std::string> FeatureLinesOf(const TExtractionRequest& request) {
  const auto refuse = [](const std::string& what) { throw EExtractionRequestError("extraction request: " + what); };
  if (request.Filters.size() > kMaxFilterLines) refuse("too many filter lines");
  std::vector<std::string> lines;
  lines.push_back(std::to_string(request.Filters.size()));
  for (const TSelectExtract& leaf : request.Filters) {
    // These are the limits ReadEnumField applies. A value past them would be written by name yet
    // come back as the fallback, silently changing the filter.
    if (static_cast<std::size_t>(leaf.TypeRelation) >= kRequestRelationTypes ||
        static_cast<std::size_t>(leaf.TypeRelationRoute) >= kRequestRouteTypes || EnumName(leaf.TypeObject).empty()) {
      refuse("a filter line names a value that a request cannot hold");
    }
    lines.push_back(std::string(leaf.Checked ? "true" : "false") + "*" + std::string(EnumName(leaf.TypeObject)) + "*" +
                    std::string(EnumName(leaf.TypeRelation)) + "*" + std::string(EnumName(leaf.TypeRelationRoute)));
  }
  AppendNumbers(lines, request.AreaNumbers, "area");
  AppendNumbers(lines, request.LineNumbers, "line");
  AppendNumbers(lines, request.NodeNumbers, "node");
  return lines;
}

// Everything is read into a separate request and moved over only once the last line has been
// accepted, so a refusal leaves `request` as it was. Only the filters and the three number lists
// are replaced.
void ParseFeatureLines(const std::vector<std::string>& lines, std::string_view fileName, TExtractionRequest& request) {
  LineReader in(lines, fileName.empty() ? std::string_view("features file") : fileName, 1);
  TExtractionRequest read;
  ReadFeatureSection(in, read);
  if (in.Left() != 0) in.Fail(in.Index(), "a line is left after the node numbers");
  request.Filters = std::move(read.Filters);
  request.AreaNumbers = std::move(read.AreaNumbers);
  request.LineNumbers = std::move(read.LineNumbers);
  request.NodeNumbers = std::move(read.NodeNumbers);
}

std::vector<TRequestPoint> JoinRequestRings(const std::vector<std::vector<TRequestPoint>>& rings) {
  std::vector<TRequestPoint> joined;
  for (const std::vector<TRequestPoint>& ring : rings) {
    const std::vector<TRequestPoint> closed = ClosedRing(ring);
    joined.insert(joined.end(), closed.begin(), closed.end());
  }
  // The extra point marks the joined form for SplitRequestRing. Rings A B C and D E F become A B C
  // A D E F D A; a single ring is just closed.
  if (rings.size() > 1 && !joined.empty()) joined.push_back(joined.front());
  return joined;
}

// Undoes JoinRequestRings. From each start it looks for the next equal point and cuts there: A B C
// A D E F D A is cut at indexes 3 and 7, leaving start at 8, the last point, which equals the
// first, so two rings come back. A list that does not fit this pattern is returned whole as one
// ring, and an empty one gives no rings.
std::vector<std::vector<TRequestPoint>> SplitRequestRing(const std::vector<TRequestPoint>& ring) {
  constexpr std::size_t kMinClosedRing = 4;
  if (ring.empty()) return {};
  std::vector<std::vector<TRequestPoint>> rings;
  std::size_t start = 0;
  while (start + 1 < ring.size()) {
    std::size_t end = start + 1;
    while (end < ring.size() && !(ring[end] == ring[start])) ++end;
    // A closed ring needs four points, a triangle and its repeated start. Leaving the loop here
    // means at least two points remain, so the test after the loop fails and the ring is returned
    // uncut.
    if (end == ring.size() || end + 1 - start < kMinClosedRing) break;
    rings.emplace_back(ring.begin() + static_cast<std::ptrdiff_t>(start),
                       ring.begin() + static_cast<std::ptrdiff_t>(end + 1));
    start = end + 1;
  }
  // Several closed rings, then the first point once more: the joined form.
  if (rings.size() > 1 && start + 1 == ring.size() && ring.back() == ring.front()) return rings;
  return {ring};
}

// Every line ends in CR LF, the last one included; SplitRequestLines makes no extra empty line of
// that ending.
std::string RequestToText(const TExtractionRequest& request) {
  std::string text;
  for (const std::string& line : RequestToLines(request)) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void WriteExtractionRequest(const std::string& path, const TExtractionRequest& request) {
  // The text is built before the file is touched, so a request that is refused leaves an existing
  // file unchanged.
  const std::string text = RequestToText(request);
  try {
    platform::WriteFileReplacing(path, text.data(), text.size(), "the extraction request");
  } catch (const platform::FileError& e) {
    // File errors are rethrown as the request error, so callers have one type to catch for both
    // causes.
    throw EExtractionRequestError(e.what());
  }
}

std::vector<std::string> SplitRequestLines(std::string_view text) {
  // A UTF-8 byte order mark would otherwise become part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Accepts both LF and CR LF and keeps empty lines inside the text, since position matters:
  // "a\r\n\r\nb" gives "a", "" and "b". A final line without a line break is kept as well.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(start, stop - start));
    start = last ? text.size() : end + 1;
  }
  return lines;
}

// Each refusal names the file and the zero-based line. Reading stops after the last tile, so
// unlike ParseFeatureLines it does not look at lines that follow.
TExtractionRequest ParseRequestLines(const std::vector<std::string>& lines, std::string_view fileName) {
  LineReader in(lines, fileName);
  TExtractionRequest r;
  r.RequestPath = in.Text("the request path");
  const std::size_t labelLine = in.Index();
  r.SelectionLabel = in.Text("the selection label");
  if (!IsPlainFileName(r.SelectionLabel)) {
    in.Fail(labelLine, "the selection label \"" + WithoutControls(r.SelectionLabel) + "\" is not a plain file name");
  }
  const std::size_t zoomLine = in.Index();
  r.ZoomCode = static_cast<std::int32_t>(in.Integer("zoom code", 0, 99));
  if (!IsValidZoomCode(r.ZoomCode)) in.Fail(zoomLine, "zoom code " + std::to_string(r.ZoomCode) + " names no band");
  ReadFeatureSection(in, r);
  // The word is only peeked at: when it is absent, this same line is the display name read after
  // the block.
  if (in.Peek("the zone") == kPolygonWord) {
    in.Text("the zone");
    r.Drawn = true;
    // Each point takes two lines, longitude then latitude.
    const std::size_t points = in.Count("point count", kMaxPolygonPoints, 2);
    r.Polygon.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
      TRequestPoint p;
      p.X = static_cast<std::int32_t>(in.Integer("longitude", -kMaxLongitudeE7, kMaxLongitudeE7));
      p.Y = static_cast<std::int32_t>(in.Integer("latitude", -kMaxLatitudeE7, kMaxLatitudeE7));
      r.Polygon.push_back(p);
    }
  }
  r.DisplayName = in.Text("the display name");
  r.BoundaryId = in.Integer("boundary id", 0, std::numeric_limits<std::int64_t>::max());
  // Each tile takes four lines: key, band file, position and size.
  const std::size_t tiles = in.Count("tile count", kMaxRequestTiles, 4);
  r.Tiles.reserve(tiles);
  for (std::size_t i = 0; i < tiles; ++i) {
    TRequestTile tile;
    const std::size_t keyLine = in.Index();
    tile.Qrst = in.Text("a tile key");
    if (!IsValidQrstKey(tile.Qrst)) {
      in.Fail(keyLine, "tile key \"" + WithoutControls(tile.Qrst) + "\" is not a store key");
    }
    tile.Fichier = in.Text("the tile's band file");
    // The lower bound of 0 makes the cast to unsigned exact.
    tile.Position =
        static_cast<std::uint64_t>(in.Integer("tile position", 0, std::numeric_limits<std::int64_t>::max()));
    tile.DataSize = static_cast<std::uint32_t>(in.Unsigned("tile size", std::numeric_limits<std::uint32_t>::max()));
    r.Tiles.push_back(std::move(tile));
  }
  return r;
}

// The path also serves as the file name shown in refusals.
TExtractionRequest ReadExtractionRequest(const std::string& path) {
  return ParseRequestLines(SplitRequestLines(ReadWholeTextFile(path, "the extraction request")), path);
}

void ReadFeatureFile(const std::string& path, TExtractionRequest& request) {
  ParseFeatureLines(SplitRequestLines(ReadWholeTextFile(path, "the features file")), path, request);
}

}  // namespace tavra::pbf
