/*
 * Turns a shapefile into per-cell binary files and reads matching shape numbers back from its
 * table. The import walks the shapes once, cuts their vertices into runs, and hands each run to an
 * importer that thins it separately for three scale groups, in pieces of about 500 points. Each
 * piece is clipped to the grid cells it reaches, and a writer per group collects the records in
 * memory and appends them to ".part" files. The sets must hold their entry 0 before the first
 * record is written, because writers pair entry i with their own buffer i - 1. Files get their
 * final names only when the last shape has been written, and an exception during the shape loop
 * empties the sets again.
 */
#include "viewer/layers/shapes/ShpCells.h"

#include <shapefil.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "UnitCommune/ImageSat.h"
#include "platform/LittleEndian.h"
#include "platform/Numeric.h"
#include "platform/ShapelibHandles.h"
#include "viewer/foundation/base/ClipPath.h"
#include "viewer/foundation/tiles/BlockDecoders.h"

namespace tavra::viewer {

namespace fs = std::filesystem;
using platform::RoundEven32;

namespace {

constexpr std::int32_t kFirstZoom = 3;
constexpr std::int32_t kLastZoom = 20;
// A working piece is written out when it holds this many points.
constexpr std::size_t kPiecePoints = 500;
// A cell's records are appended to its file when its buffer passes this size,
// and every buffer when they hold this much together.
constexpr std::size_t kCellBufferBytes = 32'768;
// This is 67,108,864 bytes, or 2048 buffers of 32,768. The per-cell limit alone would not bound
// memory, since a wide shapefile can leave thousands of cells each holding a little less than
// their own limit.
constexpr std::size_t kAllBuffersBytes = 64u << 20;
// Coordinates beyond these (degrees) are not longitudes and latitudes.
constexpr double kLonLimit = 180.001;
// The extra thousandth of a degree, here and for longitude, lets through coordinates that lie a
// rounding error beyond the pole or the antimeridian.
constexpr double kLatLimit = 90.001;
constexpr const char* kAdminLevelMark = "[admin_level]";
constexpr const char* kPartialSuffix = ".part";

// The unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The thresholds, T[z] at index z.
const std::array<std::int32_t, kLastZoom + 1>& Thresholds() {
  // Built once, on first use. Entries 0 to 2 stay zero, so callers must keep their index at 3 or
  // above. Each zoom halves the pixel: 29,663 units at zoom 8 become 14,832 at zoom 9.
  static const std::array<std::int32_t, kLastZoom + 1> table = [] {
    std::array<std::int32_t, kLastZoom + 1> t{};
    for (std::int32_t z = kFirstZoom; z <= kLastZoom; ++z)
      t[static_cast<std::size_t>(z)] =
          RoundEven32(360.0L / (std::ldexp(1.0L, z) * 256.0L) * static_cast<long double>(kUnitsPerDegree));
    return t;
  }();
  return table;
}

long double Distance(const TCarLoLa& a, const TCarLoLa& b) noexcept {
  // Only one operand needs the cast: the subtraction is then done in long double and cannot
  // overflow 32 bits. The result is a plain distance in global units, with no correction for
  // latitude, so it compares directly with the thresholds.
  const long double dx = static_cast<long double>(a.lon) - b.lon;
  const long double dy = static_cast<long double>(a.lat) - b.lat;
  return std::sqrt(dx * dx + dy * dy);
}

// Maps a dBASE language byte to an ICU converter name. An unlisted byte, 87 among them, gives an
// empty name, which opens no converter and leaves the choice to the UTF-8 test.
std::string LdidName(int ldid) {
  switch (ldid) {
    case 1:
      return "ibm-437";
    case 2:
      return "ibm-850";
    case 3:
    case 88:
      return "windows-1252";
    case 77:
      return "windows-936";
    case 78:
      return "windows-949";
    case 79:
      return "windows-950";
    case 80:
      return "windows-874";
    case 100:
      return "ibm-852";
    case 101:
      return "ibm-866";
    case 125:
      return "windows-1255";
    case 126:
      return "windows-1256";
    case 200:
      return "windows-1250";
    case 201:
      return "windows-1251";
    case 202:
      return "windows-1254";
    case 203:
      return "windows-1253";
    case 204:
      return "windows-1257";
    default:
      return {};
  }
}

// The ICU name of a table's code page, or empty when there is none. Language
// byte 87 says no more than "ANSI": it is what writers put when they were
// told nothing, on UTF-8 tables as well, so it counts as none.
std::string ConverterName(std::string codePage) {
  while (!codePage.empty() && std::isspace(static_cast<unsigned char>(codePage.back()))) codePage.pop_back();
  while (!codePage.empty() && std::isspace(static_cast<unsigned char>(codePage.front()))) codePage.erase(0, 1);
  // Must come before the digit test, because all_of is true for an empty string.
  if (codePage.empty()) return {};
  if (codePage.rfind("LDID/", 0) == 0) return LdidName(std::atoi(codePage.c_str() + 5));
  if (std::all_of(codePage.begin(), codePage.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    // A bare number is a code page: "1252" becomes "windows-1252", "437" becomes "ibm-437", and
    // 65001 is the Windows number for UTF-8. Other names, such as "ISO-8859-1", go to ICU
    // unchanged.
    const int n = std::atoi(codePage.c_str());
    if (n == 65001) return "UTF-8";
    return n >= 1000 ? "windows-" + codePage : "ibm-" + codePage;
  }
  return codePage;
}

bool IsUtf8(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  // With no destination this only measures the result. A buffer overflow status therefore means
  // the whole input was well formed and merely had nowhere to go, while malformed bytes give a
  // different error. Empty input succeeds outright.
  u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// The cells of one group while the import writes them.
class CellWriter {
 public:
  CellWriter(TabChainStoreSHP& set, typeBaseSHP group, fs::path folder)
      : set_(set), group_(group), folder_(std::move(folder)) {}

  // Appends one record to cell (column, row), creating the cell on first use.
  void Write(std::int32_t column, std::int32_t row, const TPointStoreBaseBin& piece, std::uint8_t zoom,
             const std::string& text, std::size_t& allBuffered) {
    // Column and row share one 64-bit key, column in the upper half. The casts through uint32 keep
    // a negative row from sign-extending over the column bits.
    const std::uint64_t key =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(column)) << 32) | static_cast<std::uint32_t>(row);
    // The next free index in Data is taken as the cell's index. Data already holds entry 0, so the
    // first cell gets 1 and its buffer is cells_[0]; adding to one vector without the other would
    // break that pairing. An index also stays valid when the vectors grow, where a pointer would
    // not.
    auto [it, added] = index_.try_emplace(key, set_.Data.size());
    if (added) {
      ChainStoreSHP& cell = set_.Data.emplace_back();
      cell.C = column;
      cell.R = row;
      cells_.push_back({folder_ / (ShpCellFileName(group_, column, row) + kPartialSuffix), {}, false});
    }
    ChainStoreSHP& cell = set_.Data[it->second];
    Pending& pending = cells_[it->second - 1];
    std::vector<std::uint8_t>& out = pending.Bytes;
    const std::size_t before = out.size();
    const std::int32_t n = static_cast<std::int32_t>(piece.FCoords.size());
    // Record layout, little-endian: point count (4 bytes), shape id (8), zoom (1), longitude and
    // latitude per point (8), the box as minimum corner and size (16), text length (4), text. Two
    // points with a 10-byte text take 33 + 16 + 10 = 59 bytes. The zooms of single points are not
    // stored, only the one passed for the record. A reader must follow the same order.
    platform::AppendLE<std::int32_t>(out, n);
    platform::AppendLE<std::int64_t>(out, piece.ID);
    out.push_back(zoom);
    // Needs at least one point; the callers pass pieces of two or more.
    std::int32_t minLon = piece.FCoords.front().lon, maxLon = minLon;
    std::int32_t minLat = piece.FCoords.front().lat, maxLat = minLat;
    for (const TCarLoLa& p : piece.FCoords) {
      platform::AppendLE<std::int32_t>(out, p.lon);
      platform::AppendLE<std::int32_t>(out, p.lat);
      minLon = std::min(minLon, p.lon);
      maxLon = std::max(maxLon, p.lon);
      minLat = std::min(minLat, p.lat);
      maxLat = std::max(maxLat, p.lat);
    }
    platform::AppendLE<std::int32_t>(out, minLon);
    platform::AppendLE<std::int32_t>(out, minLat);
    platform::AppendLE<std::int32_t>(out, maxLon - minLon);
    platform::AppendLE<std::int32_t>(out, maxLat - minLat);
    platform::AppendLE<std::int32_t>(out, static_cast<std::int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    allBuffered += out.size() - before;
    ++cell.Compt;
    // The bytes just counted into the shared total leave it again with the rest of this buffer, so
    // the total keeps matching what is still in memory.
    if (out.size() >= kCellBufferBytes) allBuffered -= Flush(pending);
  }

  // Appends every buffer to its file; returns the bytes written.
  std::size_t FlushAll() {
    std::size_t written = 0;
    for (Pending& p : cells_) written += Flush(p);
    return written;
  }

  // Gives every written cell file its own name.
  void Finish() {
    // What is left in the buffers must reach the files before they are renamed. A cell exists only
    // once a record was written for it, so after this its ".part" file exists too.
    FlushAll();
    for (Pending& p : cells_) {
      fs::path final = p.Path;
      // Drops only the last extension: "135_87_G.Bin.part" becomes "135_87_G.Bin".
      final.replace_extension();
      fs::rename(p.Path, final);
    }
  }

 private:
  struct Pending {
    fs::path Path;
    std::vector<std::uint8_t> Bytes;
    bool Created;
  };

  std::size_t Flush(Pending& p) {
    if (p.Bytes.empty()) return 0;
    // The first flush truncates, so an older file of that name cannot leak in, and later ones
    // append. The file is closed again after each flush, which keeps the number of open handles
    // independent of the number of cells.
    const FileHandle f(std::fopen(p.Path.c_str(), p.Created ? "ab" : "wb"));
    if (!f || std::fwrite(p.Bytes.data(), 1, p.Bytes.size(), f.get()) != p.Bytes.size())
      throw ETavraException("cannot write the shapefile cell " + p.Path.string());
    p.Created = true;
    const std::size_t n = p.Bytes.size();
    p.Bytes.clear();
    // Clearing alone would keep the capacity, and the memory limit would then free nothing.
    p.Bytes.shrink_to_fit();
    return n;
  }

  TabChainStoreSHP& set_;
  typeBaseSHP group_;
  fs::path folder_;
  std::unordered_map<std::uint64_t, std::size_t> index_;  // (column, row) to index in Data
  std::vector<Pending> cells_;                            // cells_[i] belongs to Data[i + 1]
};

// One group's working piece with its last kept point per zoom.
struct GroupPiece {
  // Its coordinates and zooms are parallel lists: whatever adds a point must add its zoom as well.
  TPointStoreBaseBin Bin;
  std::array<TCarLoLa, kLastZoom + 1> Last{};
  bool Empty() const noexcept { return Bin.FCoords.empty(); }
  void Clear() {
    Bin.FCoords.clear();
    Bin.Zoom.clear();
  }
  void Keep(const TCarLoLa& v, std::int32_t zoom) {
    Bin.FCoords.push_back(v);
    Bin.Zoom.push_back(static_cast<std::uint8_t>(zoom));
    // A point shown at one zoom is shown at the deeper ones too, so it becomes the reference for
    // all of them. The coarser zooms keep their older reference.
    for (std::int32_t z = zoom; z <= kLastZoom; ++z) Last[static_cast<std::size_t>(z)] = v;
  }
  // The thinning rule: the vertex is kept at the first zoom up to maxZoom
  // where it lies more than a pixel from the last point kept at that zoom.
  void Offer(const TCarLoLa& v, std::int32_t maxZoom) {
    if (Empty()) {
      Keep(v, kFirstZoom);
      return;
    }
    const auto& t = Thresholds();
    for (std::int32_t z = kFirstZoom; z <= maxZoom; ++z) {
      // Example for the group thinned to zoom 9, with the first point at 0: a vertex 20,000 units
      // away is under 29,663 (zoom 8) but over 14,832 (zoom 9), so it is kept at 9. One at 40,000
      // is still measured from 0 at zoom 8 and is kept there. Testing coarse zooms first gives
      // each point the lowest zoom that needs it.
      if (Distance(v, Last[static_cast<std::size_t>(z)]) > t[static_cast<std::size_t>(z)]) {
        Keep(v, z);
        return;
      }
    }
  }
};

// Takes runs of vertices through thinning, display zoom and cell cutting to the three writers.
// Finish must be called once after the last run, or the buffered records are lost and the files
// keep their ".part" names.
class Importer {
 public:
  explicit Importer(TShapeCells& cells) {
    for (std::size_t g = 0; g < 3; ++g)
      writers_.push_back(std::make_unique<CellWriter>(cells.Sets[g], static_cast<typeBaseSHP>(g), cells.Folder));
  }

  // One run of vertices: a part, or the stretch of one between two steps across the antimeridian.
  void Run(std::int64_t id, const std::vector<TCarLoLa>& run, const std::string& text) {
    // Measured on the unthinned run and shared by its pieces, so pieces of one line get the same
    // display zoom however many there are.
    long double length = 0;
    for (std::size_t j = 1; j < run.size(); ++j) length += Distance(run[j - 1], run[j]);
    // Groups in the order Grand, moyen, Petit.
    for (std::size_t g = 3; g-- > 0;) {
      const TShpGroupSetup& setup = kShpGroups[g];
      GroupPiece piece;
      piece.Bin.ID = id;
      for (const TCarLoLa& v : run) {
        piece.Offer(v, setup.MaxZoom);
        // The limit can only be reached by the vertex just kept, so the piece ends exactly on v
        // and the flush appends nothing to it.
        if (piece.Bin.FCoords.size() >= kPiecePoints) {
          // The next piece starts where this one ends, so the line has no gap.
          Flush(g, piece, length, v, text);
          const TCarLoLa last = piece.Bin.FCoords.back();
          piece.Clear();
          // Keeping it at the first zoom also resets the reference point of each zoom, which
          // clearing the piece leaves untouched.
          piece.Keep(last, kFirstZoom);
        }
      }
      Flush(g, piece, length, run.back(), text);
    }
  }

  void Finish() {
    for (auto& w : writers_) w->Finish();
  }

 private:
  // Display zoom from the length of the whole run, so a dense long line is
  // shown at every zoom its length deserves; the run's last vertex closes it.
  void Flush(std::size_t g, GroupPiece& piece, long double length, const TCarLoLa& lastVertex,
             const std::string& text) {
    if (piece.Empty()) return;
    const TShpGroupSetup& setup = kShpGroups[g];
    const auto& t = Thresholds();
    // If the run is longer than no threshold, the group's highest zoom stands. With length
    // 100,000, zoom 6 (118,652) fails and zoom 7 (59,326) passes, so b is 7.
    std::int32_t b = setup.MaxZoom;
    for (std::int32_t z = kFirstZoom; z <= setup.MaxZoom; ++z) {
      if (length > t[static_cast<std::size_t>(z)]) {
        b = z;
        break;
      }
    }
    // No point may appear before its line does. The first point was kept at zoom 3, so it ends up
    // with exactly b, and that is the zoom an uncut piece is written with.
    for (std::uint8_t& z : piece.Bin.Zoom) z = static_cast<std::uint8_t>(std::max<std::int32_t>(z, b));
    if (length < t[setup.MaxZoom]) {
      if (piece.Bin.FCoords.size() > 1) piece.Bin.Zoom.back() = static_cast<std::uint8_t>(b);
    } else if (!(piece.Bin.FCoords.back() == lastVertex)) {
      // Thinning may have dropped the end of the run because it lay within a pixel of the last
      // kept point. Adding it back makes the line reach its true end and closes rings.
      piece.Bin.FCoords.push_back(lastVertex);
      piece.Bin.Zoom.push_back(static_cast<std::uint8_t>(b));
    }
    // Drops what has shrunk to a point: runs shorter than a pixel at the group's highest zoom,
    // small rings whose only kept point equals their last vertex, and the single carried-over
    // point when a run ends right at a piece limit.
    if (piece.Bin.FCoords.size() < 2) return;
    piece.Bin.Count = static_cast<std::int32_t>(piece.Bin.FCoords.size());
    WriteToCells(g, piece.Bin, text);
  }

  void WriteToCells(std::size_t g, const TPointStoreBaseBin& bin, const std::string& text) {
    const std::int32_t zd = kShpGroups[g].ZoomDecoup;
    // Grid zooms 4, 8 and 9 give last indices 15, 255 and 511 in both directions.
    const std::int32_t lastCell = (1 << zd) - 1;
    std::int32_t minLon = bin.FCoords.front().lon, maxLon = minLon;
    std::int32_t minLat = bin.FCoords.front().lat, maxLat = minLat;
    for (const TCarLoLa& p : bin.FCoords) {
      minLon = std::min(minLon, p.lon);
      maxLon = std::max(maxLon, p.lon);
      minLat = std::min(minLat, p.lat);
      maxLat = std::max(maxLat, p.lat);
    }
    // Cells beyond the grid (latitudes past the Mercator limit, longitude 180) are its edge cells.
    const auto clampCell = [&](std::int64_t v) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, lastCell));
    };
    const auto sw = pbf::ImageSat::CoordLLToTile(minLon, minLat, zd);
    const auto ne = pbf::ImageSat::CoordLLToTile(maxLon, maxLat, zd);
    const std::int32_t c0 = clampCell(sw.Column), c1 = clampCell(ne.Column);
    // Rows count from north to south, so the north-east corner gives the first row and the
    // south-west corner the last.
    const std::int32_t r0 = clampCell(ne.Row), r1 = clampCell(sw.Row);
    CellWriter& writer = *writers_[g];
    if (c0 == c1 && r0 == r1) {
      writer.Write(c0, r0, bin, bin.Zoom.front(), text, buffered_);
    } else {
      const auto units = [](long double degrees) { return RoundEven32(degrees * kUnitsPerDegree); };
      // Cut into column strips first, then each strip's parts into the rows they reach.
      TTabPointStoreBaseBin strips, table;
      for (std::int32_t c = c0; c <= c1; ++c) {
        TRect strip;
        // The outermost columns reach to 180 degrees and the outermost rows to the poles, so that
        // geometry assigned to an edge cell by clamping is not clipped away.
        strip.Left = c == 0 ? -kUnits180Degrees : units(pbf::ImageSat::PixelColToLon(256.0L * c, zd));
        strip.Right = c == lastCell ? kUnits180Degrees : units(pbf::ImageSat::PixelColToLon(256.0L * (c + 1), zd));
        // The rectangle's Top is its smaller latitude, hence the south side, and Bottom the north
        // side. The row boxes below follow the same convention, opposite to the row numbers.
        strip.Top = -kUnits90Degrees;
        strip.Bottom = kUnits90Degrees;
        if (c0 == c1) {
          strips.assign(1, bin);
        } else {
          ClipBaseBinTable(bin, strips, strip);
        }
        for (const TPointStoreBaseBin& part : strips) {
          if (part.FCoords.size() < 2) continue;
          std::int32_t south = part.FCoords.front().lat, north = south;
          for (const TCarLoLa& p : part.FCoords) south = std::min(south, p.lat), north = std::max(north, p.lat);
          // Each strip is clipped only against the rows it really reaches. A diagonal line over 10
          // columns and 10 rows would otherwise be clipped against 100 boxes, most of them empty.
          const std::int32_t pr0 = clampCell(pbf::ImageSat::CoordLLToTile(strip.Left, north, zd).Row);
          const std::int32_t pr1 = clampCell(pbf::ImageSat::CoordLLToTile(strip.Left, south, zd).Row);
          for (std::int32_t r = std::max(r0, pr0); r <= std::min(r1, pr1); ++r) {
            TRect box = strip;
            box.Bottom = r == 0 ? kUnits90Degrees : units(pbf::ImageSat::PixelRowToLat(256.0L * r, zd));
            box.Top = r == lastCell ? -kUnits90Degrees : units(pbf::ImageSat::PixelRowToLat(256.0L * (r + 1), zd));
            ClipBaseBinTable(part, table, box);
            for (const TPointStoreBaseBin& piece : table) {
              // Clipping can leave a lone point, which draws no line and gets no record.
              if (piece.FCoords.size() >= 2) writer.Write(c, r, piece, piece.Zoom.front(), text, buffered_);
            }
          }
        }
      }
    }
    if (buffered_ >= kAllBuffersBytes) {
      // Bounded by the running total because that is unsigned: a flush larger than it would wrap
      // it around and trigger this branch on each later write.
      for (auto& w : writers_) buffered_ -= std::min(buffered_, w->FlushAll());
    }
  }

  std::vector<std::unique_ptr<CellWriter>> writers_;
  // One total for the three writers, raised and lowered by their Write through a reference.
  std::size_t buffered_ = 0;
};

}  // namespace

std::int32_t ShpPixelThreshold(std::int32_t zoom) {
  // Clamping first means the checked access cannot throw: zoom 0 answers like zoom 3, and zoom 25
  // like zoom 20.
  return Thresholds().at(static_cast<std::size_t>(std::clamp(zoom, kFirstZoom, kLastZoom)));
}

std::string ShpCellFileName(typeBaseSHP group, std::int32_t column, std::int32_t row) {
  return std::to_string(column) + "_" + std::to_string(row) + kShpGroups[static_cast<std::size_t>(group)].Suffix;
}

void TShapeCells::FreeTabSHP() {
  for (TabChainStoreSHP& set : Sets) {
    set.Data.clear();
    set.Data.shrink_to_fit();
  }
  Points.reset();
  LoadedBytes = 0;
}

void TShapeCells::FreeLoadedCells() {
  // The cell entries and their record counts stay, so the cells are still known; only their loaded
  // shapes go.
  for (TabChainStoreSHP& set : Sets)
    for (ChainStoreSHP& cell : set.Data) cell.Chain.reset();
  LoadedBytes = 0;
}

bool TShapeCells::HasShapes() const noexcept {
  if (Points && Points->Count() > 0) return true;
  // Entry 0 of each set stands for the group's first file, so a set holds cells only from size 2
  // on.
  return std::any_of(Sets.begin(), Sets.end(), [](const TabChainStoreSHP& s) { return s.Data.size() > 1; });
}

// --- Text decoding ---------------------------------------------------------------------------

struct TShpTextDecoder::Converter {
  UConverter* Handle = nullptr;
  ~Converter() {
    if (Handle != nullptr) ucnv_close(Handle);
  }
  static std::unique_ptr<Converter> Open(const std::string& name) {
    // A null result means "no converter" and is not an error: the decoder then judges by the
    // bytes.
    if (name.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* h = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status) || h == nullptr) return nullptr;
    auto c = std::make_unique<Converter>();
    c->Handle = h;
    return c;
  }
  std::string ToUtf8(const std::string& bytes) const {
    UErrorCode status = U_ZERO_ERROR;
    // Room for two UTF-16 units per input byte, plus a margin for the terminator. Below, three
    // bytes per unit suffice for UTF-8, as a four-byte character takes two units. A failed
    // conversion yields an empty text.
    std::u16string wide(bytes.size() * 2 + 4, u'\0');
    const std::int32_t n = ucnv_toUChars(Handle, wide.data(), static_cast<std::int32_t>(wide.size()), bytes.data(),
                                         static_cast<std::int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return {};
    std::string out(static_cast<std::size_t>(n) * 3 + 4, '\0');
    std::int32_t length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &length, wide.data(), n, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
};

TShpTextDecoder::TShpTextDecoder(const std::string& codePage)
    : converter_(Converter::Open(ConverterName(codePage))), fallback_(Converter::Open("windows-1252")) {}

TShpTextDecoder::~TShpTextDecoder() = default;

std::string TShpTextDecoder::ToUtf8(const std::string& bytes) {
  // A known code page decides alone, even when the bytes would also pass as UTF-8. Only without
  // one are the bytes examined, with Windows-1252 as the last resort.
  if (converter_) return converter_->ToUtf8(bytes);
  if (IsUtf8(bytes) || !fallback_) return bytes;
  return fallback_->ToUtf8(bytes);
}

// --- Import ----------------------------------------------------------------------------------

bool Charger_TabPoly_SHPERROR(TShapeCells& cells, const fs::path& fileName, bool adminLevel) {
  const auto start = std::chrono::steady_clock::now();
  const fs::path shpPath = fs::path(fileName.string() + ".shp");
  std::error_code error;
  if (!fs::exists(shpPath, error)) return false;
  const platform::ShpHandle shp(SHPOpen(shpPath.c_str(), "rb"));
  if (!shp) throw ETavraException("cannot open the shapefile " + shpPath.string());
  int count = 0;
  double minBound[4] = {}, maxBound[4] = {};
  SHPGetInfo(shp.get(), &count, nullptr, minBound, maxBound);
  const auto inDegrees = [](double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= kLonLimit && std::fabs(y) <= kLatLimit;
  };
  // Tested on the header's extent before the cell folder is emptied, so a projected file is
  // refused while the previous import is intact. An empty shapefile has no meaningful extent and
  // passes.
  if (count > 0 && !(inDegrees(minBound[0], minBound[1]) && inDegrees(maxBound[0], maxBound[1])))
    throw ETavraException("the shapefile " + shpPath.string() +
                          " is not in degrees of longitude and latitude (its extent runs from " +
                          std::to_string(minBound[0]) + ", " + std::to_string(minBound[1]) + " to " +
                          std::to_string(maxBound[0]) + ", " + std::to_string(maxBound[1]) + ")");
  // The table is optional: without it every shape's text is "0".
  const platform::DbfHandle dbf(DBFOpen((fileName.string() + ".dbf").c_str(), "rb"));
  const int fields = dbf ? DBFGetFieldCount(dbf.get()) : 0;
  const int records = dbf ? DBFGetRecordCount(dbf.get()) : 0;
  const char* codePage = dbf ? DBFGetCodePage(dbf.get()) : nullptr;

  fs::create_directories(cells.Folder);
  for (const auto& entry : fs::directory_iterator(cells.Folder)) {
    if (entry.is_regular_file()) fs::remove(entry.path());
  }
  // The old entries must go together with the files they refer to, which were just deleted.
  cells.FreeTabSHP();
  for (std::size_t g = 0; g < 3; ++g) {
    const TShpGroupSetup& setup = kShpGroups[g];
    TabChainStoreSHP& set = cells.Sets[g];
    set.Fichier = g == static_cast<std::size_t>(typeBaseSHP::Grand) ? fileName.string() : std::string();
    set.Decoup = BaseDecoupSHP{};
    set.Decoup.Pris = true;
    set.Decoup.BaseShp = static_cast<typeBaseSHP>(g);
    set.Decoup.MaxZoom = setup.MaxZoom;
    // One bit per zoom the group serves, bit z % 8 of byte z / 8. Zooms 7 to 9 set bit 7 of byte 0
    // and bits 0 and 1 of byte 1.
    for (std::int32_t z = setup.FirstZoom; z <= setup.LastZoom; ++z)
      set.Decoup.DebFin[static_cast<std::size_t>(z / 8)] |= static_cast<std::uint8_t>(1u << (z % 8));
    set.Decoup.ZoomDecoup = setup.ZoomDecoup;
    // Entry 0, for the first file. It has to exist before the importer writes, since cell indices
    // start at 1.
    set.Data.emplace_back();
    const FileHandle first(std::fopen((cells.Folder / setup.FirstFile).c_str(), "wb"));
    if (!first) throw ETavraException("cannot create " + (cells.Folder / setup.FirstFile).string());
  }
  cells.Source = fileName;
  cells.CodePage = codePage != nullptr ? codePage : "";
  auto points = std::make_unique<TChainStoreBase>();
  TShpTextDecoder decoder(cells.CodePage);
  Importer importer(cells);

  const std::string path = shpPath.string();
  std::vector<TCarLoLa> run;
  // A shape that fails half way leaves no half import behind.
  struct Rollback {
    TShapeCells& Cells;
    bool Done = false;
    ~Rollback() {
      if (!Done) Cells.FreeTabSHP();
    }
  } rollback{cells};
  for (int s = 0; s < count; ++s) {
    if (cells.OnLoadSHP) {
      if (count == 1) {
        cells.OnLoadSHP(path, 0, 0);
      } else if (count >= 20 && s % (count / 20) == 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        cells.OnLoadSHP(path, RoundEven32(static_cast<long double>(s) / count * 100.0L),
                        static_cast<std::int32_t>(seconds.count()));
      }
    }
    // Each value is enclosed by field numbers: values A and B give "0A1B2". A shape without a
    // table row keeps the numbers alone, "012", so the text still shows how many fields there are.
    std::string raw = "0";
    for (int f = 0; f < fields; ++f) {
      if (s < records) {
        const char* value = DBFReadStringAttribute(dbf.get(), s, f);
        if (value != nullptr) raw += value;
      }
      raw += std::to_string(f + 1);
    }
    // Searched in the undecoded bytes and before the shape is read, so shapes that are filtered
    // out cost neither decoding nor geometry.
    if (adminLevel && raw.find(kAdminLevelMark) == std::string::npos) continue;
    const platform::ShapeHandle shape(SHPReadObject(shp.get(), s));
    if (!shape) throw ETavraException(path + ": shape " + std::to_string(s) + " cannot be read");
    if (shape->nVertices <= 0) continue;
    const std::string text = decoder.ToUtf8(raw);
    const auto global = [&](int j) {
      // Each vertex is checked again because the extent in the header need not agree with the
      // vertices.
      if (!inDegrees(shape->padfX[j], shape->padfY[j]))
        throw ETavraException(path + ": shape " + std::to_string(s) + " has a vertex outside longitudes and latitudes");
      return TCarLoLa{RoundEven32(static_cast<long double>(shape->padfX[j]) * kUnitsPerDegree),
                      RoundEven32(static_cast<long double>(shape->padfY[j]) * kUnitsPerDegree)};
    };
    // A single vertex makes no line and would be dropped by the thinning, so it is kept in memory
    // as a way with a box of one unit. Its id is the shape number, as for lines.
    if (shape->nVertices == 1) {
      const TCarLoLa v = global(0);
      auto way = std::make_unique<TStoreWayBase>();
      way->Add({v.lon, v.lat});
      way->ID = s;
      way->Field = StringTableEntryToText(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      way->BoxWH = TBoxWH{v.lon, v.lat, 1, 1};
      points->Add(std::move(way));
      continue;
    }
    run.clear();
    int nextPart = 1;
    for (int j = 0; j < shape->nVertices; ++j) {
      const TCarLoLa v = global(j);
      bool newPart = false;
      // Part 0 starts at vertex 0, so the search begins with part 1. A loop is needed because
      // empty parts can share a start index with the next one.
      while (nextPart < shape->nParts && j >= shape->panPartStart[nextPart]) {
        ++nextPart;
        newPart = true;
      }
      // A step of more than half the world crosses the antimeridian: the run ends there.
      const bool crossing = !run.empty() && std::abs(std::int64_t{v.lon} - run.back().lon) > kUnits180Degrees;
      // The vertex that triggers the cut opens the next run, so no segment joins the two. From 179
      // to -179 degrees the step is 358 degrees, and without the cut it would be drawn across the
      // whole map.
      if ((newPart || crossing) && !run.empty()) {
        importer.Run(s, run, text);
        run.clear();
      }
      run.push_back(v);
    }
    if (!run.empty()) importer.Run(s, run, text);
  }
  // The rollback stays armed until the files are written and renamed, so a failure there also
  // empties the sets.
  importer.Finish();
  if (points->Count() > 0) cells.Points = std::move(points);
  rollback.Done = true;
  return true;
}

// --- Field values ----------------------------------------------------------------------------

std::vector<std::int64_t> ShapesWithFieldValue(const TShapeCells& cells, std::int32_t field, const std::string& value) {
  std::vector<std::int64_t> ids;
  if (cells.Source.empty() || field < 0) return ids;
  const platform::DbfHandle dbf(DBFOpen((cells.Source.string() + ".dbf").c_str(), "rb"));
  if (!dbf || field >= DBFGetFieldCount(dbf.get())) return ids;
  TShpTextDecoder decoder(cells.CodePage);
  const int records = DBFGetRecordCount(dbf.get());
  for (int s = 0; s < records; ++s) {
    // Table rows and shapes share their numbering, so the row number is the id stored in the cell
    // records. Decoding with the code page saved by the import makes the text comparable with what
    // the cells hold.
    const char* raw = DBFReadStringAttribute(dbf.get(), s, field);
    if (raw == nullptr) continue;
    std::string text = decoder.ToUtf8(raw);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text == value) ids.push_back(s);
  }
  return ids;
}

}  // namespace tavra::viewer
