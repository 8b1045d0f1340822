// The view projection of a map control (TTavraProjection) and the interface of
// its projection models (TProjBase). The projection holds the view state: the
// screen origin, the scale factor and its twin the altitude, the three view
// rotations and the flat maps' central meridian and parallels. Every change is
// stored and passed to the model so it can update what it derives; the setter
// returns what changed (TProjectionChange) for the owning map control to act
// on, so the projection never calls into the control.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/base/MapViewTypes.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/base/TavraUtilsBase.h"
#include "viewer/foundation/projection/ProjectionHost.h"

namespace tavra::viewer {

class TTavraProjection;

// The caller's buffer of projected points. Its size is the room the caller
// gives; a projection grows it when a way needs more (never beyond
// kMaxProjectedPoints) and stops writing at that limit.
using TPointBuffer = std::vector<TPointXY>;

// Canvas pixels per global unit: the limits of the scale factor.
inline constexpr long double kMaxScaleFactor = 3.0L;
inline constexpr long double kMinScaleFactor = 1e-10L;
inline constexpr long double kTan50Degrees = 1.19175359259421L;
// DeviceXYToLL's answer for a pixel off the Earth.
inline constexpr TCoordLL kOffEarthLL{kUnits180Degrees, kUnits180Degrees};
// CenterLatitude and CenterLongitude read this when the centre is off the Earth.
inline constexpr long double kNoCenter = 2'147'483'647.0L;

// What one write to the projection changed, for the map control to act on,
// in this order: record the view rectangle, bring the kept position back under
// the window centre, mark the layers stale and ask for a paint.
struct TProjectionChange {
  // The view moved, turned or zoomed: the layers are stale and a paint is due.
  bool ViewChanged = false;
  // The scale changed: the view rectangle (0, 0, canvas size in the new
  // scale) to record, without zooming again.
  std::optional<TRect> ViewRect;
  // The model changed class: the view rectangle is to be applied again in the
  // new model, and this position (global units), which the window centre
  // showed before, brought back under it.
  std::optional<TCoordLL> KeptCentre;

  // Adds the change of a later write: its rectangle and position win.
  TProjectionChange& operator|=(const TProjectionChange& later) noexcept;
  friend bool operator==(const TProjectionChange&, const TProjectionChange&) = default;
};

// Paints a background texture where a projection model asks for it: over the
// whole canvas (flat maps) or one triangle of the globe at a time.
class TTexturePainter {
 public:
  virtual ~TTexturePainter() = default;
  virtual void PaintWholeMap() = 0;
  virtual void PaintTriangle(const TTriangleLL& worldTri) = 0;
};

class TProjBase : public TTavraRoot {
 public:
  TProjBase() = default;
  ~TProjBase() override = default;
  TProjBase(const TProjBase&) = delete;
  TProjBase& operator=(const TProjBase&) = delete;

  // The registered class name ("TProjSpheric", "TProjMerca", "TProjCartesian").
  virtual std::string_view ClassName() const noexcept = 0;
  // The virtual constructor's work: remember the owner (and set its flags).
  virtual void Create(TTavraProjection& parent);
  // Copies another model's derived state; the base accepts any model and
  // copies nothing; a source that is no model raises.
  void Assign(const TTavraRoot& source) override;

  // Canvas pixel to position; false when the pixel shows no part of the Earth.
  virtual bool CoordXY2LL(std::int32_t iX, std::int32_t iY, TCoordLL& ptLL) const = 0;
  // Position to canvas pixel; the pixel is always written, the result says
  // whether the position is visible.
  virtual bool CoordLL2XY(const TCoordLL& ptLL, TPointXY& ptXY) const = 0;
  // Whether the quadrilateral of the four corners (in ring order) shows.
  virtual bool TileLLVisible(const TCoordLL& ptLL0, const TCoordLL& ptLL1, const TCoordLL& ptLL2, const TCoordLL& ptLL3,
                             bool polar) const = 0;
  // Projects a way as a line (or a polygon ring) into `buffer` from index
  // `deb`; returns the index after the last point written.
  virtual std::int32_t PointStoreToGaPointsBaseLine(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                                    TPointBuffer& buffer) const;
  virtual std::int32_t PointStoreToGaPointsBasePoly(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                                    TPointBuffer& buffer) const;
  // True when every point of the way is known to project outside `rect`
  // (pixels) beyond one of its sides, so that nothing of it can be drawn
  // there; false when unsure (the globe, a view across 180 degrees).
  virtual bool ShapeMissesRect(const TStoreWay& points, const TRect& rect) const;
  // Where a pixel's row depends on the latitude alone: the latitudes whose
  // rows fall in [top, bottom] lie in [low, high], so a shape whose points
  // all lie below `low` or all above `high` cannot reach those rows. False
  // when the model cannot tell (the globe, a view across 180 degrees).
  virtual bool RowLatitudes(std::int32_t top, std::int32_t bottom, std::int64_t& low, std::int64_t& high) const;
  // The model's extent in global units (Left, Top = south, Right, Bottom = north).
  virtual TRect ExtentsLL() const;
  // Has `painter` paint the background texture over what the model shows,
  // unless the projection's flags leave out the texture.
  virtual void PaintTavra(TTexturePainter& painter) = 0;
  // The projection changed one property: update what the model derives.
  virtual void ChangeProperty(TProjectionProperty property) = 0;

  // A new model of the same class for another projection.
  std::unique_ptr<TProjBase> Clone(TTavraProjection& parent) const;

  TTavraProjection& Projection() const noexcept { return *FProjection; }

  // Extra subdivision points the globe's tile test must hold room for.
  std::int32_t NbDecoupTileSpherical = 0;

 protected:
  // Writes pt at index i, growing the buffer when it is full; false (nothing
  // written) once the buffer's limit is reached.
  static bool PutPoint(TPointBuffer& buffer, std::int32_t i, const TPointXY& pt);

  TTavraProjection* FProjection = nullptr;
};

// Registers TProjMerca, TProjSpheric and TProjCartesian, in that order (once).
void RegisterModelClasses();
// A new model of the registered class `name`, created for `parent`;
// platform::ClassRegistryError when no such class is registered.
std::unique_ptr<TProjBase> CreateProjectionModel(std::string_view name, TTavraProjection& parent);
// The registry name of the globe, the Mercator and the plate carree model.
inline constexpr std::string_view kProjSphericName = "TProjSpheric";
inline constexpr std::string_view kProjMercaName = "TProjMerca";
inline constexpr std::string_view kProjCartesianName = "TProjCartesian";

class TTavraProjection : public TTavraRoot {
 public:
  explicit TTavraProjection(const TProjectionHost& host);
  ~TTavraProjection() override;
  TTavraProjection(const TTavraProjection&) = delete;
  TTavraProjection& operator=(const TTavraProjection&) = delete;

  // Takes over another projection's view state and a clone of its model.
  void Assign(const TTavraRoot& source) override;
  std::unique_ptr<TTavraProjection> Clone() const;

  // The model's CoordXY2LL; off the Earth ptLL becomes kOffEarthLL and the result is false.
  bool DeviceXYToLL(std::int32_t iX, std::int32_t iY, TCoordLL& ptLL) const;
  bool CoordLL2XY(const TCoordLL& ptLL, TPointXY& ptXY) const { return FProjectionModel->CoordLL2XY(ptLL, ptXY); }
  bool TileLLVisible(const TCoordLL& c0, const TCoordLL& c1, const TCoordLL& c2, const TCoordLL& c3, bool polar) const {
    return FProjectionModel->TileLLVisible(c0, c1, c2, c3, polar);
  }
  TRect ExtentsLL() const { return FProjectionModel->ExtentsLL(); }

  long double XRotation() const noexcept { return FXRotation; }
  long double YRotation() const noexcept { return FYRotation; }
  long double ZRotation() const noexcept { return FZRotation; }
  long double CentralMeridian() const noexcept { return FCentralMeridian; }
  long double CentralParallel() const noexcept { return FCentralParallel; }
  long double FirstParallel() const noexcept { return FFirstParallel; }
  long double SecondParallel() const noexcept { return FSecondParallel; }
  // Every setter returns what the write changed; the owning map control acts
  // on it (the control has a setter of the same name for each).
  [[nodiscard]] TProjectionChange SetXRotation(long double v) {
    return SetExtendedProperty(TProjectionProperty::ppXRotation, v);
  }
  [[nodiscard]] TProjectionChange SetYRotation(long double v) {
    return SetExtendedProperty(TProjectionProperty::ppYRotation, v);
  }
  [[nodiscard]] TProjectionChange SetZRotation(long double v) {
    return SetExtendedProperty(TProjectionProperty::ppZRotation, v);
  }
  [[nodiscard]] TProjectionChange SetCentralMeridian(long double v) {
    return SetExtendedProperty(TProjectionProperty::ppCentralMeridian, v);
  }
  [[nodiscard]] TProjectionChange SetCentralParallel(long double v) {
    return SetExtendedProperty(TProjectionProperty::ppCentralParallel, v);
  }
  [[nodiscard]] TProjectionChange SetFirstParallel(long double v) {
    return SetExtendedProperty(TProjectionProperty::ppFirstParallel, v);
  }
  [[nodiscard]] TProjectionChange SetSecondParallel(long double v) {
    return SetExtendedProperty(TProjectionProperty::ppSecondParallel, v);
  }
  // The shared writer of the Extended properties (rotations, meridian, parallels).
  [[nodiscard]] virtual TProjectionChange SetExtendedProperty(TProjectionProperty index, long double value);

  // The screen origin in canvas pixels. It is held in 64 bits: at the largest
  // scales a flat map is billions of pixels wide, and its origin (the central
  // meridian on the equator) lies that far off the canvas when the view shows
  // a place far from it; pixels on the canvas stay 32-bit.
  std::int64_t XOrigin() const noexcept { return FiXOrigin; }
  std::int64_t YOrigin() const noexcept { return FiYOrigin; }
  [[nodiscard]] TProjectionChange SetXOrigin(std::int64_t v) {
    return SetIntegerProperty(TProjectionProperty::ppXOrigin, v);
  }
  [[nodiscard]] TProjectionChange SetYOrigin(std::int64_t v) {
    return SetIntegerProperty(TProjectionProperty::ppYOrigin, v);
  }
  // The shared writer of XOrigin and YOrigin.
  [[nodiscard]] virtual TProjectionChange SetIntegerProperty(TProjectionProperty index, std::int64_t value);

  long double ScaleFactor() const noexcept { return FScaleFactor; }
  // 0 fits the model's extent into the canvas and centres the origin.
  [[nodiscard]] virtual TProjectionChange SetScaleFactor(long double x);
  std::int32_t Altitude() const noexcept { return FiAltitude; }
  [[nodiscard]] virtual TProjectionChange SetAltitude(std::int32_t value);

  TXAxisChanges XAxisChanges() const noexcept { return FXAxisChanges; }
  TYAxisChanges YAxisChanges() const noexcept { return FYAxisChanges; }
  // What a turn of a flat map moves; the view itself does not change.
  [[nodiscard]] virtual TProjectionChange SetXAxisChanges(TXAxisChanges value);
  [[nodiscard]] virtual TProjectionChange SetYAxisChanges(TYAxisChanges value);

  std::string ProjectionClass() const { return std::string(FProjectionModel->ClassName()); }
  [[nodiscard]] TProjectionChange SetProjectionClass(std::string_view name);

  // Degrees of the position under the canvas centre, kNoCenter when off the Earth.
  long double CenterLatitude() const;
  long double CenterLongitude() const;
  // Turns the map so that the latitude (longitude) v comes under the origin.
  // Nothing happens when the origin shows no part of the Earth.
  [[nodiscard]] TProjectionChange SetCenterLatitude(long double v);
  [[nodiscard]] TProjectionChange SetCenterLongitude(long double v);

  TProjBase& ProjectionModel() const noexcept { return *FProjectionModel; }
  // Installs a model (nil: a new globe). A model of another class reports the
  // position under the window centre, for the control to keep there.
  [[nodiscard]] virtual TProjectionChange SetProjectionModel(std::unique_ptr<TProjBase> model);

  TPointXY64 CenterXY() const noexcept { return TPointXY64{FiXOrigin, FiYOrigin}; }
  // Moves the origin; the view counts as changed even when it stays.
  [[nodiscard]] TProjectionChange SetCenterXY(const TPointXY64& value);

  // What the map control that shows this projection tells it.
  const TProjectionHost& Host() const noexcept { return *FHost; }
  // Whether flat maps run across the 180th meridian (the host's switch).
  bool Cross180() const noexcept { return *FCross180; }

  TProjectionFlagSet Flags{TProjectionFlags::pfContinuous, TProjectionFlags::pfTextureMap};
  bool RenderBackFace = false;
  // Values shared with the models and the drawing passes of this view.
  TViewShared View;

 private:
  friend class TTavraCanvas;  // a resize sets the scale and altitude fields together

  // The scale limited to kMaxScaleFactor and so that the larger canvas side
  // stays within 32-bit units.
  long double LimitScale(long double x) const;
  long double& ExtendedField(TProjectionProperty index);
  // The origin as a pixel to read a position at, kept within 32 bits. Only a
  // flat map's origin lies further off, and on a flat map the latitude of a
  // row does not depend on the column, nor the longitude of a column on the row.
  TPointXY OriginPixel() const noexcept;

  const TProjectionHost* FHost;
  const bool* FCross180;
  std::int64_t FiXOrigin = 0;
  std::int64_t FiYOrigin = 0;
  std::int32_t FiAltitude = 0;
  long double FXRotation = 23.5L;
  long double FYRotation = 0;
  long double FZRotation = 0;
  long double FScaleFactor = 0;
  long double FCentralMeridian = 0;
  long double FCentralParallel = 0;
  long double FFirstParallel = 0;
  long double FSecondParallel = 0;
  TXAxisChanges FXAxisChanges = TXAxisChanges::xaYOrigin;
  TYAxisChanges FYAxisChanges = TYAxisChanges::yaCentralMeridian;
  std::unique_ptr<TProjBase> FProjectionModel;
};

}  // namespace tavra::viewer
