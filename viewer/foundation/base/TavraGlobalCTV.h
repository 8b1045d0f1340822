// The viewer's global unit and its shared value records.
//
// Every position on the Earth is an integer angle in global units of
// 1/5,400,000 degree: longitudes from -972,000,000 (180 W) to 972,000,000
// (180 E), latitudes from -486,000,000 to 486,000,000, north positive.
// Screen and canvas points are integer pixels, x to the right, y downward.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/TavraError.h"

namespace tavra::viewer {

using TFixed = std::int32_t;  // 16.16 fixed point, 65536 = one pixel
inline constexpr TFixed kFixedOne = 65'536;

// --- The global unit --------------------------------------------------------

inline constexpr std::int32_t kUnitsPerDegree = 5'400'000;
inline constexpr std::int32_t kUnitsPerMinute = 90'000;       // one nautical mile, 1852 m
inline constexpr std::int32_t kUnits84Degrees = 453'600'000;  // latitude limit of the Mercator view
inline constexpr std::int32_t kUnits90Degrees = 486'000'000;
inline constexpr std::int32_t kUnits180Degrees = 972'000'000;
inline constexpr std::int32_t kUnits360Degrees = 1'944'000'000;
// The widest span of units a view may hold: every unit of it must fit 32 bits.
inline constexpr long double kMaxUnitsSpan = 2'147'483'647.0L;

// Radians back to units (972,000,000 / pi).
inline constexpr long double kUnitsPerRadian = 309'397'209.37064453276L;
// Radius of the sphere on which positions become 3-D points. It differs from
// kUnitsPerRadian on purpose: each figure is used only where it belongs.
inline constexpr std::int32_t kSphereRadius = 309'397'230;
inline constexpr long double kPi = 3.141592653589793238462643383279502884L;
inline constexpr long double kRadiansPerUnit = kPi / kUnits180Degrees;
inline constexpr long double kUnitsPerMetre = 48.59611231101511879L;  // 5,400,000 / 111,120
// Store and PBF coordinates (1e-7 degree) times this are global units.
inline constexpr long double kStoreCoordToUnits = 0.54L;

// --- Records ------------------------------------------------------------------

struct TCoordLL {
  std::int32_t XLo = 0;  // longitude
  std::int32_t YLa = 0;  // latitude
  friend bool operator==(const TCoordLL&, const TCoordLL&) = default;
};

struct TPointXY {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend bool operator==(const TPointXY&, const TPointXY&) = default;
};

// A canvas point held in 64 bits: the screen origin of a view, which lies
// billions of pixels off the canvas when a flat map is zoomed in far from its
// central meridian or its equator.
struct TPointXY64 {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  friend bool operator==(const TPointXY64&, const TPointXY64&) = default;
};

// A box by its south-west corner, its width eastward and its height northward.
// XLo + iLarg may pass 972,000,000 when the box crosses the antimeridian. A box
// whose width and height are both 0 is empty.
struct TBoxWH {
  std::int32_t XLo = 0;
  std::int32_t YLa = 0;
  std::int32_t iLarg = 0;
  std::int32_t iHaut = 0;
  friend bool operator==(const TBoxWH&, const TBoxWH&) = default;
};

// The GUI library's rectangle: left, top, right, bottom.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// Packed coordinate pair (shapefile bins and clip tables).
struct TCarLoLa {
  std::int32_t lon = 0;
  std::int32_t lat = 0;
  friend bool operator==(const TCarLoLa&, const TCarLoLa&) = default;
};
using TabCarLoLa1 = std::vector<TCarLoLa>;
using PCarLoLa = TCarLoLa*;

// Indexes of the current name and reference text of a drawable object.
struct TNameRef {
  std::int16_t CurName = 0;
  std::int16_t CurRef = 0;
};
using PTNameRef = TNameRef*;

// Label point and area figure of a polygon.
struct TCenterArea {
  TCoordLL Center;
  double AreaPolym = 0.0;
};
using PTCenterArea = TCenterArea*;

// A saved view: scale factor, screen origin and the three view rotations in
// global units.
struct TTavraPOZ {
  long double eSF = 0.0L;
  TPointXY64 CenterXY;
  std::int32_t iRotX = 0;
  std::int32_t iRotY = 0;
  std::int32_t iRotZ = 0;
};

// Header of a counted coordinate or object array (see TabCoord in
// TavraUtilsBase.h). The items follow the header directly; the reserved field
// keeps them 16-byte aligned, so items of any size up to a pointer are aligned.
struct TTabCoordRecord {
  std::int32_t Count = 0;
  std::int32_t Itemsize = 0;
  std::int32_t RefCount = 0;  // extra holders: 0 means exactly one holder
  std::int32_t Reserved = 0;
};
static_assert(sizeof(TTabCoordRecord) == 16);

// One contour segment and its taken flag.
struct Element1 {
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool pris = false;
};
using TElement1 = std::vector<Element1>;
using TTElement1 = std::vector<TElement1>;

// One contour segment by packed start and end keys and an index.
struct ElementNew1 {
  std::uint64_t Deb = 0;
  std::uint64_t Fin = 0;
  std::int32_t i = 0;
};
using TElementNew1 = std::vector<ElementNew1>;

// The rows of the built-in feature catalogue (TFeatureBase1) and their table
// belong to FeatureCatalogue.h.

// Kinds of OSM objects of an extraction request.
enum class ObjectsOSM : std::uint8_t { ObWaysLine, ObWaysPoly, ObRelations, ObNodes, ObObjects };

// --- Arrays -------------------------------------------------------------------

using TMatrix = std::array<long double, 9>;  // 3 x 3, row by row
using TTriangleLL = std::array<TCoordLL, 3>;
using TTPath = std::vector<TPointXY>;
using TTPaths = std::vector<TTPath>;

// Caller-owned point buffers filled by the projection models never hold more
// points than this.
inline constexpr std::int32_t kMaxBufferPoints = 100'000'000;
using PTTabPtXY = TPointXY*;
using PTabBuffer = std::int32_t*;
using TabInteger = std::vector<std::int32_t>;
using TTInteger = std::vector<TabInteger>;

// --- Model root and error -----------------------------------------------------

class ETavraException;

// The root of the viewer's model classes. Assign copies another object's state
// into this one; the root accepts no source and raises.
class TTavraRoot {
 public:
  TTavraRoot() = default;
  TTavraRoot(const TTavraRoot&) = delete;
  TTavraRoot& operator=(const TTavraRoot&) = delete;
  virtual ~TTavraRoot() = default;

  virtual void Assign(const TTavraRoot& source);
};

// The model's error. Its message is the system's text "Error"; Detail() says
// what went wrong and where, for logs and tests.
class ETavraException : public TavraError {
 public:
  explicit ETavraException(std::string detail);
  const std::string& Detail() const noexcept { return detail_; }

 private:
  std::string detail_;
};

// --- Shared variables ---------------------------------------------------------
// Declared beside the types; filled by the subsystems that own them.

extern std::vector<std::string> LastExtractTileNames;  // tiles of the last extraction request
extern std::array<std::string, 5> LocalVersionLines;   // lines of the local versions file
extern std::array<std::string, 5> ServerVersionLines;  // lines of the server's versions file

}  // namespace tavra::viewer
