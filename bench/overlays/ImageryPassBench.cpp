// The imagery pass of one 1920 x 1080 view, on the globe and on Mercator,
// with every tile of the view loaded: the time to texture-map the tiles into
// the map layer, on all cores (the pass is always a parallel loop) and on one.
//
// The tiles are generated PNGs written into an imagery cache below
// TAVRA_BENCH_DIR (default: a temporary folder); beside them each tile is
// written once more as a PNG with its world file in Web-Mercator metres, and
// view.txt gives each view's target projection and extent, so that
// compare-gdalwarp.sh can warp the same tiles with gdalwarp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <numbers>
#include <string>

#include "UnitCommune/ImageSat.h"
#include "platform/MapHost.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/ImageryPass.h"
#include "viewer/mapview/Ttavra.h"

namespace {

namespace fs = std::filesystem;
using namespace tavra::viewer;

constexpr std::int32_t kWidth = 1920, kHeight = 1080;
constexpr long double kEarthRadius = 6378137.0L;
constexpr long double kRadianUnits = 309397230.0L;

struct TBenchView {
  const char* name;
  TTypeProjection projection;
  int zoom;
  long double lon, lat;
};
constexpr TBenchView kViews[] = {{"globe", TTypeProjection::TypeSpherical, 4, 10.0L, 45.0L},
                                 {"mercator", TTypeProjection::TypeMercator, 6, 10.0L, 45.0L}};

class NullHost final : public tavra::platform::MapHost {
 public:
  void Invalidate() override {}
  void SetMouseCapture(bool) override {}
  tavra::platform::HostSize ClientSize() const override { return {kWidth, kHeight}; }
  void CopyToWindow(const tavra::platform::PixelBlockView&, const tavra::platform::HostRect&, std::int32_t,
                    std::int32_t) override {}
  void ShowFocusRect(const tavra::platform::HostRect&) override {}
  void HideFocusRect() override {}
};

fs::path BenchFolder() {
  const char* dir = std::getenv("TAVRA_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::temp_directory_path() / "tavra_bench_imagery";
}

void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A tile with a colour pattern of its own (no two neighbours alike).
std::vector<std::uint8_t> PatternTile(std::int64_t column, std::int64_t row) {
  TImageBGRA image;
  image.Width = image.Height = 256;
  image.Pixels.resize(256 * 256 * 4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      std::uint8_t* p = &image.Pixels[static_cast<std::size_t>((y * 256 + x) * 4)];
      p[0] = static_cast<std::uint8_t>(x + column * 37);
      p[1] = static_cast<std::uint8_t>(y + row * 53);
      p[2] = static_cast<std::uint8_t>((x ^ y) + column + row);
      p[3] = 255;
    }
  return EncodePngBGRA(image);
}

// One view with its tiles loaded; the tiles it drew are written for gdalwarp.
struct TLoadedView {
  NullHost host;
  std::unique_ptr<Ttavra> map;
  TImageryPass* pass = nullptr;

  explicit TLoadedView(const TBenchView& v) {
    const fs::path folder = BenchFolder() / v.name;
    TMapViewOwner owner;
    owner.Labels = false;
    map = std::make_unique<Ttavra>(owner);
    map->SetHost(&host);
    map->SetTypeProjection(v.projection);
    map->Resize(kWidth, kHeight);
    map->AltitudeMax = ZoomAltitude(kMinViewZoom);
    map->AltitudeMin = 0;
    map->Init(ZoomAltitude(v.zoom), v.lat, v.lon);
    map->ScaleToZoom(v.zoom);
    map->SetCenterLatitude(v.lat);
    map->SetCenterLongitude(v.lon);
    map->OSMTileSatON = false;
    map->ReliefTileON = false;
    map->Affich_Maps = true;
    // The whole view: no margins are left out of the tile search.
    map->Owner().VisibleRect = TRect{0, 0, kWidth, kHeight};
    const fs::path cache = folder / "CACHE_Tavra";
    // The view's zoom and the two below (a view of too many tiles takes a coarser zoom):
    // every tile of a small grid, else those around the centre.
    for (int zoom = std::max(3, v.zoom - 2); zoom <= v.zoom; ++zoom) {
      const std::int64_t n = std::int64_t{1} << zoom;
      const auto centre = tavra::pbf::ImageSat::DegreesToTile(v.lon, v.lat, zoom);
      const std::int64_t reachX = n <= 16 ? n : 8, reachY = n <= 16 ? n : 6;
      for (std::int64_t x = std::max<std::int64_t>(0, centre.Column - reachX);
           x < std::min<std::int64_t>(n, centre.Column + reachX + 1); ++x)
        for (std::int64_t y = std::max<std::int64_t>(0, centre.Row - reachY);
             y < std::min<std::int64_t>(n, centre.Row + reachY + 1); ++y) {
          const auto z = static_cast<std::uint8_t>(zoom);
          const auto name =
              UrlTileSat(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), z, MapSat::SRC_OSM, {}).Name;
          const fs::path file = SatCacheFile(cache, MapSat::SRC_OSM, z, name);
          if (!fs::exists(file)) WriteFile(file, PatternTile(x, y));
        }
    }
    TImageryLoadSettings settings;
    settings.CacheFolder = cache.string();
    auto imagery = std::make_unique<TImageryPass>(settings);
    imagery->SrcSat = MapSat::SRC_OSM;
    pass = imagery.get();
    map->Layers().Imagery = std::move(imagery);
    for (int i = 0; i < 500; ++i) {
      map->RedrawTavra();
      map->PaintNow();
      if (map->TileSatComplet) break;
      pass->Tiles().WaitForTasks();
    }
    WriteGdalInputs(v, folder);
  }
  ~TLoadedView() { map->SetHost(nullptr); }

  void WriteGdalInputs(const TBenchView& v, const fs::path& folder) const {
    const fs::path tiles = folder / "gdal";
    fs::remove_all(tiles);
    fs::create_directories(tiles);
    const long double world = 2 * std::numbers::pi_v<long double> * kEarthRadius;
    for (const PMapTile* t : pass->Tiles().TileList) {
      const std::string stem = std::to_string(t->Zoom) + "_" + std::to_string(t->ColX) + "_" + std::to_string(t->RowY);
      fs::copy_file(t->Fichier, tiles / (stem + ".png"), fs::copy_options::overwrite_existing);
      const long double size = world / (256.0L * std::pow(2.0L, t->Zoom));  // metres per pixel
      std::ofstream pgw(tiles / (stem + ".pgw"));
      pgw << std::setprecision(17) << static_cast<double>(size) << "\n0\n0\n"
          << static_cast<double>(-size) << "\n"
          << static_cast<double>(-world / 2 + (256.0L * t->ColX + 0.5L) * size) << "\n"
          << static_cast<double>(world / 2 - (256.0L * t->RowY + 0.5L) * size) << "\n";
    }
    // The view in the target projection: its extent in metres for the canvas.
    const TTavraProjection& p = map->Projection();
    std::ofstream view(folder / "view.txt");
    view << std::setprecision(17);
    if (v.projection == TTypeProjection::TypeSpherical) {
      const long double metresPerPixel = kEarthRadius / (p.ScaleFactor() * kRadianUnits);
      const long double left = (0 - static_cast<long double>(p.XOrigin())) * metresPerPixel;
      const long double top = (static_cast<long double>(p.YOrigin()) - 0) * metresPerPixel;
      view << "+proj=ortho +lat_0=" << static_cast<double>(v.lat) << " +lon_0=" << static_cast<double>(v.lon)
           << " +R=" << static_cast<double>(kEarthRadius) << "\n"
           << static_cast<double>(left) << " " << static_cast<double>(top - kHeight * metresPerPixel) << " "
           << static_cast<double>(left + kWidth * metresPerPixel) << " " << static_cast<double>(top) << "\n";
    } else {
      TCoordLL nw, se;
      p.DeviceXYToLL(0, 0, nw);
      p.DeviceXYToLL(kWidth, kHeight, se);
      auto mx = [&](const TCoordLL& c) { return static_cast<long double>(c.XLo) / kUnitsPerDegree * world / 360; };
      auto my = [&](const TCoordLL& c) {
        const long double phi =
            static_cast<long double>(c.YLa) / kUnitsPerDegree * std::numbers::pi_v<long double> / 180;
        return std::asinh(std::tan(phi)) * kEarthRadius;
      };
      view << "EPSG:3857\n"
           << static_cast<double>(mx(nw)) << " " << static_cast<double>(my(se)) << " " << static_cast<double>(mx(se))
           << " " << static_cast<double>(my(nw)) << "\n";
    }
    view << pass->Tiles().TileList.size() << " tiles at zoom " << pass->LastZoom() << "\n";
  }
};

void BM_ImageryPass(benchmark::State& state, const TBenchView& v, int threads) {
  TLoadedView loaded(v);
  loaded.map->Owner().PassThreads = threads;
  loaded.map->ApplyPassThreads();
  for (auto _ : state) {
    loaded.pass->Draw(*loaded.map);
    benchmark::DoNotOptimize(loaded.map->GlobeCanvas().MapPixel(kWidth / 2, kHeight / 2));
  }
  state.counters["tiles"] = static_cast<double>(loaded.pass->Tiles().TileList.size());
}

BENCHMARK_CAPTURE(BM_ImageryPass, GlobeAllCores, kViews[0], 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImageryPass, GlobeOneThread, kViews[0], 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImageryPass, MercatorAllCores, kViews[1], 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImageryPass, MercatorOneThread, kViews[1], 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
