// tavjoin-batch [--root DIR] [--tiles DIR] [--server URL]
//               (--request FILE | --store FILE.osmtile.pbf (--bbox W,S,E,N | --polygon FILE.poly | --relation ID)
//                [--features FILE] [--no-area-relations]) [--] OUTPUT_BASE
// "--" ends the options, for an output base that starts with "-".
// The tile-data server is --server, else TileDataServer of the program's
// settings file; without one, tiles missing from the cache are not fetched.
// Runs one extraction without a window and prints the step log and the
// report. --store makes the request itself: zoom code 5, the tiles of the
// store's index that meet the zone, and the features of --features or else
// every relation kind checked and every feature number of the rules file in
// the program root; --no-area-relations leaves multipolygons and boundaries out.
// A .poly file holds a name line, then rings: a ring name line (a leading
// "!" marks a hole), "longitude latitude" lines in degrees, and "END"; a
// last "END" closes the file. All its rings make the zone.
// A features file holds the feature part of a request, one item per line:
// the number of filter lines, the filter lines
// ("true*ObRelations*Troute*Tbus"), then the count and the numbers of the
// area, the line and the node features.
// Exit codes in kExitCodes. The work folder's lock file goes when the run
// ends, and the program root's TMP when the run made it and left it empty.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Tavjoin/pipeline/ExtractPipeline.h"
#include "Tavjoin/tiles/TileBox.h"
#include "Tavjoin/tiles/TileSource.h"
#include "UnitCommune/ExtractionRequest.h"
#include "UnitCommune/FeatureTable.h"
#include "UnitCommune/PackedStoreFile.h"
#include "platform/Numeric.h"
#include "platform/OwnedFolder.h"
#include "platform/PathNoCase.h"
#include "platform/ProgramRoot.h"
#include "platform/ProgramSettings.h"

namespace {

namespace fs = std::filesystem;
using namespace tavra;

constexpr int kUsageError = 1;
constexpr double kE7 = 10000000.0;

class ConsoleHost final : public tavjoin::ExtractHost {
 public:
  void StatusEtape(const std::string& title, int step) override {
    std::cout << "step " << step << ": " << title << "\n";
  }
  void StatusEtapeFin(const std::string& name, int step, double seconds) override {
    std::printf(" %d/23  %-20s %6.1f s\n", step, name.c_str(), seconds);
  }
  void StatusCompt(const std::string&, std::uint64_t, std::uint64_t) override {}
  void StatusPC(const std::string& text) override { std::cout << "  " << text << "\n"; }
  void StatusTile(std::uint64_t done, std::uint64_t tiles) override {
    std::cout << "  " << done << " / " << tiles << " tiles\n";
  }
  bool Cancelled() override { return false; }
  bool ContinueDownloads(std::size_t remaining) override {
    std::cout << "  " << remaining << " Tiles not finished: going on\n";
    return true;
  }
  // A batch run never fetches more than it can extract: nobody is there to say
  // whether the files are wanted for a later run.
  bool FetchBeyondLimit(std::size_t files, std::uint64_t) override {
    std::cerr << "tavjoin-batch: the selection needs " << files
              << " tile files fetched, more than one run extracts: nothing is fetched; choose a smaller zone\n";
    return false;
  }
  void Log(const std::string& line) override { std::cout << "  " << line << "\n"; }
};

constexpr const char* kUsage =
    "usage: tavjoin-batch [--root DIR] [--tiles DIR] [--server URL]\n"
    "         (--request FILE | --store FILE.osmtile.pbf (--bbox W,S,E,N | --polygon FILE.poly |"
    " --relation ID) [--features FILE] [--no-area-relations]) [--] OUTPUT_BASE\n";
constexpr const char* kExitCodes =
    "Exit codes: 0 written; 1 failed or bad usage; 2 cancelled or stopped at the download limit;\n"
    "  3 written with missing tiles; 4 nothing to extract; 5 damaged input (a store tile, the store's index or\n"
    "  the request).\n";

int Usage(const std::string& why) {
  std::cerr << "tavjoin-batch: " << why << "\n" << kUsage;
  return kUsageError;
}

std::int32_t DegreesToE7(double degrees) {
  return platform::RoundEven32(static_cast<long double>(degrees * kE7));
}

// W,S,E,N in degrees, each within the world.
std::optional<std::vector<double>> ParseBox(const std::string& text) {
  std::vector<double> v;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    try {
      std::size_t used = 0;
      v.push_back(std::stod(part, &used));
      // stod takes "nan" and "inf", which every comparison below would let through.
      if (used != part.size() || !std::isfinite(v.back())) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (v.size() != 4 || v[0] >= v[2] || v[1] >= v[3] || v[0] < -180 || v[2] > 180 || v[1] < -90 || v[3] > 90) {
    return std::nullopt;
  }
  return v;
}

// Every ring of a .poly file, holes included, joined into the request's one
// ring. Errors name the file and the line (from 1).
std::vector<pbf::TRequestPoint> ReadPolyFile(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  const auto fail = [&](int lineNo, const std::string& what) {
    throw std::runtime_error(file.string() + ", line " + std::to_string(lineNo) + ": " + what);
  };
  const auto isEnd = [](const std::string& text) {
    std::istringstream words(text);
    std::string word;
    return words >> word && word == "END" && !(words >> word);
  };
  const auto isBlank = [](const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; };
  std::vector<std::vector<pbf::TRequestPoint>> rings;
  std::vector<pbf::TRequestPoint> ring;
  std::string line;
  int lineNo = 0;
  enum class At { Name, RingName, Points, Done } at = At::Name;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    switch (at) {
      case At::Name:
        at = At::RingName;
        break;
      case At::RingName:
        if (isBlank(line)) break;
        at = isEnd(line) ? At::Done : At::Points;
        break;
      case At::Points: {
        if (isBlank(line)) break;
        if (isEnd(line)) {
          if (ring.size() < 3) fail(lineNo, "the ring ends with fewer than 3 points");
          if (!(ring.front() == ring.back())) ring.push_back(ring.front());
          rings.push_back(std::move(ring));
          ring.clear();
          at = At::RingName;
          break;
        }
        std::istringstream point(line);
        double lon = 0;
        double lat = 0;
        std::string rest;
        if (!(point >> lon >> lat) || (point >> rest) || lon < -180 || lon > 180 || lat < -90 || lat > 90) {
          fail(lineNo, "not a longitude and a latitude in degrees");
        }
        ring.push_back({DegreesToE7(lon), DegreesToE7(lat)});
        if (ring.size() > pbf::kMaxPolygonPoints) fail(lineNo, "the zone has too many points");
        break;
      }
      case At::Done:
        if (!isBlank(line)) fail(lineNo, "a line follows the closing END");
        break;
    }
  }
  if (at == At::Points) fail(lineNo, "the file ends inside a ring (END missing)");
  if (rings.empty()) fail(lineNo, "the file holds no ring");
  std::vector<pbf::TRequestPoint> joined = pbf::JoinRequestRings(rings);
  if (joined.size() > pbf::kMaxPolygonPoints) fail(lineNo, "the zone has too many points");
  return joined;
}

// Every relation kind checked and every feature number of the rules file.
void TakeEveryFeature(const fs::path& root, pbf::TExtractionRequest& request) {
  const fs::path rules = platform::ResolveNoCase(root, pbf::kFeatureRulesFileName);
  std::ifstream in(rules, std::ios::binary);
  if (!in) throw std::runtime_error("no rules file " + rules.string() + " to take every feature from: give --features");
  request.Filters = pbf::StandardRelationTreeLeaves(true);
  std::vector<std::uint16_t>* lists[] = {&request.NodeNumbers, &request.LineNumbers, &request.AreaNumbers};
  for (auto* list : lists) list->clear();
  std::string row;
  std::size_t lineNo = 0;
  while (std::getline(in, row)) {
    ++lineNo;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    std::string problem;
    const auto parsed = pbf::ParseFeatureTableRow(row, rules.string(), lineNo, problem);
    if (!parsed) throw std::runtime_error(problem);
    const std::uint16_t numbers[] = {parsed->N, parsed->L, parsed->A};
    for (std::size_t k = 0; k < 3; ++k) {
      if (numbers[k] != pbf::kNoFeature) lists[k]->push_back(numbers[k]);
    }
  }
  for (auto* list : lists) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
    if (list->size() > pbf::kMaxFeatureNumbers) {
      throw std::runtime_error(rules.string() +
                               " holds more feature numbers of one kind than a request can: give --features");
    }
  }
}

// The zone's bounds in 1e-7 degrees; the whole world for a relation.
struct TZoneBounds {
  std::int64_t w = -1800000000;
  std::int64_t s = -900000000;
  std::int64_t e = 1800000000;
  std::int64_t n = 900000000;
};

bool BoxesMeet(const tavjoin::TTileBounds& t, const TZoneBounds& z) {
  return t.West <= z.e && z.w <= t.East && t.South <= z.n && z.s <= t.North;
}

// What the command line asks for.
struct TBatchOptions {
  tavjoin::ExtractSettings settings;
  std::string requestFile;
  std::string storeFile;
  std::string bbox;
  std::string polyFile;
  std::string relation;
  std::string featuresFile;
  bool serverGiven = false;
  std::string outputBase;
  bool areaRelations = true;
};

// The options and the output base into `o`; the exit code when the run ends
// here (the usage asked for, or bad usage).
std::optional<int> ReadCommandLine(const std::vector<std::string>& args, TBatchOptions& o) {
  bool optionsEnded = false;  // after "--", a word starting with "-" is the output base
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnded && (a == "--help" || a == "-h")) {
      std::cout << kUsage << kExitCodes;
      return 0;
    }
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded) {
      if (!o.outputBase.empty()) return Usage("more than one output base");
      o.outputBase = a;
      continue;
    }
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> v;
    if (a == "--root" || a == "--tiles" || a == "--server" || a == "--request" || a == "--store" || a == "--bbox" ||
        a == "--polygon" || a == "--relation" || a == "--features") {
      v = value();
      if (!v) return Usage(a + " needs a value");
    }
    if (a == "--root") {
      o.settings.root = *v;
    } else if (a == "--tiles") {
      o.settings.cacheRoot = *v;
    } else if (a == "--server") {
      o.settings.server = *v;
      o.serverGiven = true;
    } else if (a == "--request") {
      o.requestFile = *v;
    } else if (a == "--store") {
      o.storeFile = *v;
    } else if (a == "--bbox") {
      o.bbox = *v;
    } else if (a == "--polygon") {
      o.polyFile = *v;
    } else if (a == "--relation") {
      o.relation = *v;
    } else if (a == "--features") {
      o.featuresFile = *v;
    } else if (a == "--no-area-relations") {
      o.areaRelations = false;
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (o.outputBase.empty()) {
      o.outputBase = a;
    } else {
      return Usage("more than one output base");
    }
  }
  return std::nullopt;
}

// The options that go together, and the program root and the server settled;
// the exit code of bad usage.
std::optional<int> SettleOptions(TBatchOptions& o) {
  if (o.outputBase.empty()) return Usage("no output base");
  if (o.requestFile.empty() == o.storeFile.empty()) return Usage("give either --request or --store");
  const int zones = (o.bbox.empty() ? 0 : 1) + (o.polyFile.empty() ? 0 : 1) + (o.relation.empty() ? 0 : 1);
  if (!o.storeFile.empty() && zones != 1) return Usage("--store needs exactly one of --bbox, --polygon, --relation");
  if (!o.requestFile.empty() && (zones != 0 || !o.featuresFile.empty())) {
    return Usage("--bbox, --polygon, --relation and --features go with --store");
  }
  if (!o.requestFile.empty() && !o.areaRelations) return Usage("--no-area-relations goes with --store");
  tavjoin::ExtractSettings& settings = o.settings;
  if (settings.root.empty()) {
    const auto root = platform::ProgramRootOf(platform::CurrentExecutablePath());
    if (!root) return Usage("the program does not lie in a PRG folder: give --root");
    settings.root = *root;
  }
  settings.outputBase = o.outputBase;
  if (!o.serverGiven) {
    settings.server = platform::ReadTileDataServer(settings.root);
  } else if (!platform::IsAcceptedUrl(settings.server)) {
    return Usage("the server address is not an http(s) address");
  }
  return std::nullopt;
}

// The zone of --relation, --bbox or --polygon into the request, and its
// bounds; the exit code of bad usage.
std::optional<int> SetZone(const TBatchOptions& o, pbf::TExtractionRequest& request, TZoneBounds& bounds) {
  if (!o.relation.empty()) {
    std::int64_t id = 0;
    const std::string& relation = o.relation;
    const auto [p, ec] = std::from_chars(relation.data(), relation.data() + relation.size(), id);
    if (ec != std::errc() || p != relation.data() + relation.size() || id <= 0) {
      return Usage("--relation needs a positive relation id");
    }
    request.BoundaryId = id;
    request.DisplayName = "Relation " + relation;
    request.SelectionLabel = pbf::MakeSelectionLabel(relation, request.ZoomCode);
    return std::nullopt;
  }
  if (!o.bbox.empty()) {
    const auto box = ParseBox(o.bbox);
    if (!box) return Usage("--bbox needs W,S,E,N in degrees, west below east and south below north");
    const std::int32_t x0 = DegreesToE7((*box)[0]);
    const std::int32_t y0 = DegreesToE7((*box)[1]);
    const std::int32_t x1 = DegreesToE7((*box)[2]);
    const std::int32_t y1 = DegreesToE7((*box)[3]);
    request.Polygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  } else {
    request.Polygon = ReadPolyFile(o.polyFile);
  }
  request.Drawn = true;
  request.DisplayName = std::string(pbf::kDrawnZoneName);
  request.SelectionLabel = pbf::MakeSelectionLabel(pbf::kDrawnZoneLabel, request.ZoomCode);
  bounds.w = bounds.e = request.Polygon[0].X;
  bounds.s = bounds.n = request.Polygon[0].Y;
  for (const pbf::TRequestPoint& p : request.Polygon) {
    bounds.w = std::min<std::int64_t>(bounds.w, p.X);
    bounds.e = std::max<std::int64_t>(bounds.e, p.X);
    bounds.s = std::min<std::int64_t>(bounds.s, p.Y);
    bounds.n = std::max<std::int64_t>(bounds.n, p.Y);
  }
  return std::nullopt;
}

// The features of --features, or every feature of the rules file; with
// --no-area-relations, multipolygons and boundaries left out.
void SetFeatures(const TBatchOptions& o, pbf::TExtractionRequest& request) {
  if (o.featuresFile.empty()) {
    TakeEveryFeature(o.settings.root, request);
  } else {
    try {
      pbf::ReadFeatureFile(o.featuresFile, request);
    } catch (const std::exception& bad) {
      // A file written for the command line, as a .poly file is: a fault
      // in it is bad usage, not damaged data.
      throw std::runtime_error(bad.what());
    }
  }
  if (!o.areaRelations) {
    for (pbf::TSelectExtract& leaf : request.Filters) {
      if (leaf.TypeObject == pbf::ObjectsOSM::ObRelations &&
          (leaf.TypeRelation == pbf::TTypeRelation::Tmultipoly || leaf.TypeRelation == pbf::TTypeRelation::Tboundary)) {
        leaf.Checked = false;
      }
    }
  }
}

// The request --store makes: zoom code 5, the zone, the features, and the
// tiles of the store's index that meet the zone; the exit code of bad usage.
std::optional<int> MakeStoreRequest(const TBatchOptions& o, pbf::TExtractionRequest& request) {
  request.ZoomCode = tavjoin::kPackedZoomCode;
  TZoneBounds bounds;
  if (const std::optional<int> bad = SetZone(o, request, bounds)) return bad;
  SetFeatures(o, request);
  const pbf::TPackedStoreFile store(o.storeFile);
  const pbf::TPackedStoreIndex& index = store.Index();
  for (std::size_t i = 0; i < index.Count(); ++i) {
    if (!BoxesMeet(tavjoin::QRSTToBBox(index.Keys[i]), bounds)) continue;
    request.Tiles.push_back({index.Keys[i], o.storeFile, index.Offsets[i], index.Sizes[i]});
  }
  return std::nullopt;
}

// Runs the extraction in the work folder and prints its report; the exit code.
int RunRequest(const pbf::TExtractionRequest& request, const TBatchOptions& o, const fs::path& work) {
  std::cout << request.SelectionLabel << " Base: " << pbf::BandNameOfZoomCode(request.ZoomCode) << "\n";
  std::cout << "Features: " << request.Filters.size() << " filter lines, " << request.AreaNumbers.size() << " area, "
            << request.LineNumbers.size() << " line and " << request.NodeNumbers.size() << " node numbers\n";
  // One run at a time per work folder, and nothing it reads or writes inside
  // it: preparing the folder empties it.
  const platform::WorkFolderLock lock(work);
  if (!o.requestFile.empty()) platform::RefuseInsideWorkFolder(o.requestFile, "the request", work);
  for (const pbf::TRequestTile& tile : request.Tiles) {
    if (!tile.Fichier.empty()) platform::RefuseInsideWorkFolder(tile.Fichier, "the store file", work);
  }
  fs::path output = o.outputBase;
  output += ".osm.pbf";
  platform::RefuseInsideWorkFolder(output, "the output", work);
  tavjoin::PrepareWorkFolder(o.settings.root);
  ConsoleHost host;
  const tavjoin::ExtractResult result = tavjoin::RunExtract(request, o.settings, host);
  // The failure and where its work files stay are errors: on the error stream.
  const bool failed = result.exit == tavjoin::ExtractExit::Failed || result.exit == tavjoin::ExtractExit::DamagedInput;
  for (const std::string& line : result.report) {
    const bool error = failed && (line.starts_with("Error: ") || line.starts_with("The work files are kept"));
    (error ? std::cerr : std::cout) << line << "\n";
  }
  return static_cast<int>(result.exit);
}

}  // namespace

int main(int argc, char** argv) {
  TBatchOptions options;
  if (const std::optional<int> done = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc), options))
    return *done;
  if (const std::optional<int> bad = SettleOptions(options)) return *bad;

  // Declared before the lock, so that it tidies once the lock is released.
  // A failed run's work files stay for a rerun (the run says where); the run
  // itself removes them once its file is written.
  const fs::path work = options.settings.root / tavjoin::kWorkFolder;
  const platform::WorkFolderTidy tidy(work, work.parent_path(), platform::WorkFolderTidy::Folder::Keep);
  try {
    pbf::TExtractionRequest request;
    if (!options.requestFile.empty()) {
      request = pbf::ReadExtractionRequest(options.requestFile);
    } else if (const std::optional<int> bad = MakeStoreRequest(options, request)) {
      return *bad;
    }
    return RunRequest(request, options, work);
  } catch (const std::exception& e) {
    std::cerr << "tavjoin-batch: " << e.what() << "\n";
    return static_cast<int>(IsDamagedInput(e) ? tavjoin::ExtractExit::DamagedInput : tavjoin::ExtractExit::Failed);
  }
}
