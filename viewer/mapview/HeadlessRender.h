// One map view rendered without a window: a store file (opened as band 0 in
// a scratch setting with empty start data) or a program root with its bands,
// a centre, a Web-Mercator zoom and a projection. Paints until every tile is
// ready, then repaints as often as asked for timing.
#pragma once

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/OutputFile.h"
#include "viewer/layers/imagery/MapSat.h"
#include "viewer/mapview/Overlays.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/ViewImage.h"

namespace tavra::viewer {

struct TRenderRequest {
  // A ".osmtile.pbf" store file, or a program root folder; empty: no OSM
  // layer, the overlays alone on the background.
  std::filesystem::path Source;
  long double Lon = 0;
  long double Lat = 0;
  std::int32_t Zoom = 16;
  TTypeProjection Projection = TTypeProjection::TypeMercator;
  std::int32_t Width = 640;  // the visible part; the canvas is 200 wider and 120 higher
  std::int32_t Height = 480;
  std::int32_t Threads = 0;  // 0: all cores
  // How long the tiles may take to load: generous, as a machine busy with
  // other work (or a sanitizer build) decodes a large tile slowly.
  std::chrono::milliseconds Timeout{600'000};
  // Labels are drawn with the glyph files of `Fonts` (empty: the program
  // root's fonts folder; a store file without Fonts is drawn without labels).
  bool Labels = true;
  std::filesystem::path Fonts;
  // The style the view is drawn with; none or an empty one: the built-in test
  // style, in a style of the render's own.
  std::shared_ptr<TMapStyle> Style;
  // Overlays: a shapefile (".shp") imported into cells below ShapeCellFolder
  // (empty: a folder of the render's own in the system's temporary folder),
  // the graticule every GraticuleSteps degrees (0: none) and the outlines of
  // the ready OSM tiles.
  std::filesystem::path Shapefile;
  std::filesystem::path ShapeCellFolder;
  std::int32_t GraticuleSteps = 0;
  bool OsmOutlines = false;
  // The relief variant drawn (NotRelief: no relief layer), with the program
  // root whose TileData and StartData folders hold the relief tiles (empty:
  // the source when it is a program root). Tiles are downloaded only from a
  // program root's tile-data server.
  TRelief Relief = TRelief::NotRelief;
  std::filesystem::path ReliefRoot;
  // Web imagery under the map (NO_SAT: none), from the services named in the
  // settings file and the imagery cache of the program root (the store
  // file's folder for a store file); with SatOutlines, the outlines of its tiles.
  MapSat Imagery = MapSat::NO_SAT;
  bool SatOutlines = false;
};

// "off", "grey", "colour", "land" or "sea"; false for anything else.
bool ParseReliefName(const std::string& name, TRelief& relief);

// "osm", "google" or "msve"; false for anything else.
bool ParseImageryName(const std::string& name, MapSat& source);

// "globe", "mercator" or "plate"; false for anything else.
bool ParseProjectionName(const std::string& name, TTypeProjection& projection);

// A command-line number: the whole text, and finite (from_chars reads "nan"
// and "inf", which no range check refuses); false otherwise.
template <typename T>
bool ParseNumberArgument(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) return false;
  if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
  return true;
}

// A command-line angle in degrees within [-limit, limit]; false otherwise.
inline bool ParseDegreesArgument(std::string_view text, long double& value, long double limit) {
  double d = 0;
  if (!ParseNumberArgument(text, d) || d < -limit || d > limit) return false;
  value = d;
  return true;
}

class TLabelPass;
class TReliefPasses;

class THeadlessRender {
 public:
  // Opens the source and sets the view up; raises ETavraException (or the
  // store's error) naming what is wrong. Draws with the test style when the
  // request hands in no style with rules.
  explicit THeadlessRender(const TRenderRequest& request);
  ~THeadlessRender();
  THeadlessRender(const THeadlessRender&) = delete;
  THeadlessRender& operator=(const THeadlessRender&) = delete;

  // Paints until a paint finds every tile ready; false on the time-out.
  bool PaintUntilComplete();
  // What the last PaintUntilComplete waited for when it gave up (empty when it finished).
  const std::string& WaitReport() const noexcept { return waitReport_; }
  // One full repaint (every layer rebuilt); its duration.
  std::chrono::nanoseconds Repaint();
  TRgbImage Image() const { return VisibleRgb(map_->GlobeCanvas()); }
  // Writes Image() as a PNG file, encoded on the map's pass threads (WriteVisiblePng).
  void WritePng(const std::filesystem::path& file) { WriteVisiblePng(map_->GlobeCanvas(), file, map_->Passes()); }
  Ttavra& Map() noexcept { return *map_; }
  // The label pass of the view, or none when it is drawn without labels.
  TLabelPass* Labels() noexcept;
  // The overlays of the view and the shapefile cells they draw.
  TMapOverlays& Overlays() noexcept { return *overlays_; }
  TShapeCells& ShapeCells() noexcept { return shapes_; }
  // The relief layer of the view, or none when it is drawn without relief.
  TReliefPasses* Relief() noexcept { return relief_; }

 private:
  TRenderRequest request_;
  // The test style when the request handed in none; it outlives the map.
  std::shared_ptr<TMapStyle> ownStyle_;
  // Before shapes_: the cells' folder goes after them.
  std::unique_ptr<platform::TemporaryFolder> cellFolder_;
  TShapeCells shapes_;
  std::unique_ptr<Ttavra> map_;
  TMapOverlays* overlays_ = nullptr;  // owned by the map
  TReliefPasses* relief_ = nullptr;   // owned by the map
  std::string waitReport_;
};

// The median of the durations (0 for none).
std::chrono::nanoseconds MedianDuration(std::vector<std::chrono::nanoseconds> durations);

}  // namespace tavra::viewer
