/*
 * Holds a map view's origin, scale, altitude and rotations, and keeps them in step with the one
 * projection model that converts between pixels and positions. A write that changes a value stores
 * it first, then tells the model through ChangeProperty and returns a TProjectionChange, merged
 * with later ones when several fields move. Models are made by name from a class registry and
 * bound to their projection by Create. A newly installed model is told of each property in turn so
 * that it can derive its own state. The base model supplies thinned point output and cautious
 * default answers.
 */
#include "viewer/foundation/projection/TavraProjection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/ClassRegistry.h"
#include "platform/Numeric.h"
#include "platform/PathNoCase.h"
#include "viewer/foundation/projection/ProjModels.h"

namespace tavra::viewer {

using platform::RoundEven32;
using platform::RoundEven64;

namespace {

// Scale changes smaller than this are no change.
constexpr long double kScaleEpsilon = 1e-10L;

// The change of a write that moved, turned or zoomed the view, and no more.
TProjectionChange ViewMoved() noexcept {
  TProjectionChange change;
  change.ViewChanged = true;
  return change;
}

}  // namespace

// --- TProjBase -----------------------------------------------------------------

void TProjBase::Create(TTavraProjection& parent) {
  // The pointer is not owned, so the projection must outlive the model.
  FProjection = &parent;
}

void TProjBase::Assign(const TTavraRoot& source) {
  if (dynamic_cast<const TProjBase*>(&source) == nullptr) TTavraRoot::Assign(source);
}

// An index past the end grows the buffer to the largest of index + 1, twice the size and 256, so
// an empty buffer goes to 256 points and a full one of 1000 to 2000. The limit cannot cut off the
// index itself, because larger indexes are refused first.
bool TProjBase::PutPoint(TPointBuffer& buffer, std::int32_t i, const TPointXY& pt) {
  if (i < 0 || i >= kMaxBufferPoints) return false;
  const auto index = static_cast<std::size_t>(i);
  if (index >= buffer.size()) {
    const std::size_t grown = std::max<std::size_t>({index + 1, buffer.size() * 2, 256});
    buffer.resize(std::min<std::size_t>(grown, static_cast<std::size_t>(kMaxBufferPoints)));
  }
  buffer[index] = pt;
  return true;
}

// A position the model reports as not visible is skipped without a break, so its visible
// neighbours become adjacent in the buffer. The first visible point is written even if the buffer
// already ends on the same pixel, because thinning starts afresh for each way.
std::int32_t TProjBase::PointStoreToGaPointsBaseLine(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                                     TPointBuffer& buffer) const {
  (void)kind;
  std::int32_t out = deb;
  TPointXY last{};
  bool haveLast = false;
  for (std::int32_t j = 0; j < points.Count(); ++j) {
    TPointXY pt;
    if (!CoordLL2XY(points.GetCoordLL(j), pt)) continue;
    // The distance is taken from the last point written, not the last one read, so slow drift
    // still shows: of columns 0, 1, 2 on one row, 1 is dropped and 2 is kept. The subtraction is
    // done in 64 bits because pixels near opposite 32-bit limits would overflow it.
    if (haveLast && std::abs(static_cast<std::int64_t>(pt.X) - last.X) <= 1 &&
        std::abs(static_cast<std::int64_t>(pt.Y) - last.Y) <= 1) {
      continue;
    }
    if (!PutPoint(buffer, out, pt)) break;
    ++out;
    last = pt;
    haveLast = true;
  }
  return out;
}

std::int32_t TProjBase::PointStoreToGaPointsBasePoly(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                                     TPointBuffer& buffer) const {
  // The qualified name bypasses virtual dispatch: a model that overrides only the line version
  // still gets this plain one for its polygons.
  return TProjBase::PointStoreToGaPointsBaseLine(points, kind, deb, buffer);
}

bool TProjBase::ShapeMissesRect(const TStoreWay& points, const TRect& rect) const {
  (void)points;
  (void)rect;
  return false;
}

bool TProjBase::RowLatitudes(std::int32_t top, std::int32_t bottom, std::int64_t& low, std::int64_t& high) const {
  (void)top;
  (void)bottom;
  (void)low;
  (void)high;
  // low and high are left unwritten here, so a caller may read them only after a true result.
  return false;
}

TRect TProjBase::ExtentsLL() const {
  return TRect{-kUnits180Degrees, -kUnits90Degrees, kUnits180Degrees, kUnits90Degrees};
}

std::unique_ptr<TProjBase> TProjBase::Clone(TTavraProjection& parent) const {
  // The new model is bound to its own parent first; Assign then copies derived state and leaves
  // the choice of owner to Create.
  auto model = CreateProjectionModel(ClassName(), parent);
  model->Assign(*this);
  return model;
}

void RegisterModelClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TModelClass classes[] = {MakeModelClass<TProjMerca>(std::string(kProjMercaName)),
                                   MakeModelClass<TProjSpheric>(std::string(kProjSphericName)),
                                   MakeModelClass<TProjCartesian>(std::string(kProjCartesianName))};
    // The span argument selects the other overload. Calling the version without arguments from
    // here would re-enter the same once_flag and deadlock.
    tavra::viewer::RegisterModelClasses(std::span<const TModelClass>(classes));
  });
}

std::unique_ptr<TProjBase> CreateProjectionModel(std::string_view name, TTavraProjection& parent) {
  RegisterModelClasses();
  std::unique_ptr<TTavraRoot> object = ModelClasses().Create(name);
  auto* model = dynamic_cast<TProjBase*>(object.get());
  if (model == nullptr) {
    throw platform::ClassRegistryError("class \"" + std::string(name) + "\" is not a projection model");
  }
  // Ownership moves only after the cast has succeeded. Until then object still holds the instance,
  // so the throw above destroys it. Create runs once result owns the model, so an exception there
  // leaks nothing either.
  object.release();
  std::unique_ptr<TProjBase> result(model);
  result->Create(parent);
  return result;
}

// --- TProjectionChange ------------------------------------------------------------

TProjectionChange& TProjectionChange::operator|=(const TProjectionChange& later) noexcept {
  ViewChanged = ViewChanged || later.ViewChanged;
  // An empty later value does not erase an earlier one: an origin move merged after a scale change
  // keeps that change's rectangle.
  if (later.ViewRect) ViewRect = later.ViewRect;
  if (later.KeptCentre) KeptCentre = later.KeptCentre;
  return *this;
}

// --- TTavraProjection ------------------------------------------------------------

TTavraProjection::TTavraProjection(const TProjectionHost& host) : FHost(&host), FCross180(&host.HostCross180()) {
  const std::int32_t width = host.HostCanvasWidth(), height = host.HostCanvasHeight();
  FiXOrigin = width / 2;
  FiYOrigin = height / 2;
  // While the model is being created, the scale is still 0 and FProjectionModel is still null;
  // only the origin and the members' default values are in place.
  FProjectionModel = CreateProjectionModel(kProjSphericName, *this);
  const TRect ext = FProjectionModel->ExtentsLL();
  // The tighter axis decides. With an extent twice as wide as it is high, an 800 by 600 canvas is
  // limited by its width, since 800 / 2 is less than 600.
  const long double fit =
      std::min(static_cast<long double>(height) / std::abs(static_cast<long double>(ext.Bottom) - ext.Top),
               static_cast<long double>(width) / std::abs(static_cast<long double>(ext.Right) - ext.Left));
  // The lower limit keeps an empty canvas from leaving a scale of 0, which SetScaleFactor later
  // divides by.
  FScaleFactor = std::clamp(fit, kMinScaleFactor, kMaxScaleFactor);
  FiAltitude = RoundEven32(1.0L / (FScaleFactor * kTan50Degrees));
  for (int p = 0; p < kProjectionPropertyCount; ++p)
    FProjectionModel->ChangeProperty(static_cast<TProjectionProperty>(p));
}

TTavraProjection::~TTavraProjection() = default;

// Fields are copied directly, not through the setters, so the outgoing model is not told of values
// meant for its successor. The host and its Cross180 reference stay this projection's own, and
// View is not copied.
void TTavraProjection::Assign(const TTavraRoot& source) {
  const auto* src = dynamic_cast<const TTavraProjection*>(&source);
  if (src == nullptr) {
    TTavraRoot::Assign(source);
    return;
  }
  if (src == this) return;
  FiXOrigin = src->FiXOrigin;
  FiYOrigin = src->FiYOrigin;
  FiAltitude = src->FiAltitude;
  FXRotation = src->FXRotation;
  FYRotation = src->FYRotation;
  FZRotation = src->FZRotation;
  FScaleFactor = src->FScaleFactor;
  FCentralMeridian = src->FCentralMeridian;
  FCentralParallel = src->FCentralParallel;
  FFirstParallel = src->FFirstParallel;
  FSecondParallel = src->FSecondParallel;
  FXAxisChanges = src->FXAxisChanges;
  FYAxisChanges = src->FYAxisChanges;
  Flags = src->Flags;
  RenderBackFace = src->RenderBackFace;
  // Cloned last, so that the new model's Create finds the copied view state already in place.
  FProjectionModel = src->FProjectionModel->Clone(*this);
}

std::unique_ptr<TTavraProjection> TTavraProjection::Clone() const {
  // The copy starts as a default globe on the same host and is then overwritten; it keeps a plain
  // pointer to that host, which must outlive it.
  auto copy = std::make_unique<TTavraProjection>(*FHost);
  copy->Assign(*this);
  return copy;
}

bool TTavraProjection::DeviceXYToLL(std::int32_t iX, std::int32_t iY, TCoordLL& ptLL) const {
  if (FProjectionModel->CoordXY2LL(iX, iY, ptLL)) return true;
  // No real latitude reaches 180 degrees, so this value cannot be mistaken for a position on the
  // Earth.
  ptLL = kOffEarthLL;
  return false;
}

TProjectionChange TTavraProjection::SetExtendedProperty(TProjectionProperty index, long double value) {
  long double& field = ExtendedField(index);
  // A NaN is no angle: it would never compare equal, so the globe's limiting
  // of the rotation would write it back without end.
  if (std::isnan(value) || value == field) return {};
  // The model is given only the property's index, so the value must be stored before
  // ChangeProperty. Only the Y rotation is normalised; the other properties are stored as given.
  field = index == TProjectionProperty::ppYRotation ? NormalizeDegrees(value) : value;
  FProjectionModel->ChangeProperty(index);
  return ViewMoved();
}

TProjectionChange TTavraProjection::SetIntegerProperty(TProjectionProperty index, std::int64_t value) {
  std::int64_t* field = nullptr;
  if (index == TProjectionProperty::ppXOrigin) field = &FiXOrigin;
  if (index == TProjectionProperty::ppYOrigin) field = &FiYOrigin;
  if (field == nullptr) {
    throw ETavraException("projection: property " + std::to_string(static_cast<int>(index)) +
                          " is not an integer property");
  }
  if (*field == value) return {};
  *field = value;
  FProjectionModel->ChangeProperty(index);
  return ViewMoved();
}

long double& TTavraProjection::ExtendedField(TProjectionProperty index) {
  switch (index) {
    case TProjectionProperty::ppXRotation:
      return FXRotation;
    case TProjectionProperty::ppYRotation:
      return FYRotation;
    case TProjectionProperty::ppZRotation:
      return FZRotation;
    case TProjectionProperty::ppCentralMeridian:
      return FCentralMeridian;
    case TProjectionProperty::ppCentralParallel:
      return FCentralParallel;
    case TProjectionProperty::ppFirstParallel:
      return FFirstParallel;
    case TProjectionProperty::ppSecondParallel:
      return FSecondParallel;
    default:
      break;
  }
  throw ETavraException("projection: property " + std::to_string(static_cast<int>(index)) +
                        " is not an Extended property");
}

// The upper limit is applied first, so the span rule has the last word: when the larger canvas
// side would cover more than kMaxUnitsSpan units, the scale is raised until it covers exactly
// that.
long double TTavraProjection::LimitScale(long double x) const {
  const long double larger = std::max(FHost->HostCanvasWidth(), FHost->HostCanvasHeight());
  x = std::min(x, kMaxScaleFactor);
  if (larger / x > kMaxUnitsSpan) x = larger / kMaxUnitsSpan;
  return x;
}

TProjectionChange TTavraProjection::SetScaleFactor(long double x) {
  // A NaN (a damaged saved position, say) is refused like a negative scale.
  if (!(x >= 0) || std::abs(x - FScaleFactor) < kScaleEpsilon) return {};
  const std::int32_t w = FHost->HostCanvasWidth();
  const std::int32_t h = FHost->HostCanvasHeight();
  TProjectionChange change;
  if (x == 0) {
    // Real halves: an odd-sized canvas has its centre between two pixels.
    change |= SetXOrigin(RoundEven64(w / 2.0L));
    change |= SetYOrigin(RoundEven64(h / 2.0L));
    const TRect ext = FProjectionModel->ExtentsLL();
    x = std::min(static_cast<long double>(h) / std::abs(static_cast<long double>(ext.Bottom) - ext.Top),
                 static_cast<long double>(w) / std::abs(static_cast<long double>(ext.Right) - ext.Left));
  }
  x = LimitScale(x);
  // Limiting can bring the request back to the current scale, as when 5 is asked for at the
  // maximum of 3. Only a recentring done above is then reported.
  if (x == FScaleFactor) return change;
  try {
    // Zooming pivots on the canvas centre: with a width of 800 and the origin at 600, doubling the
    // scale gives 400 + 2 * 200 = 800. Both origins must be moved before FScaleFactor is
    // overwritten, since they divide by the old scale.
    change |= SetXOrigin(RoundEven64(w / 2.0L + x * (FiXOrigin - w / 2.0L) / FScaleFactor));
    change |= SetYOrigin(RoundEven64(h / 2.0L + x * (FiYOrigin - h / 2.0L) / FScaleFactor));
    FiAltitude = RoundEven32(1.0L / (x * kTan50Degrees));
    change.ViewRect = TRect{0, 0, RoundEven32(w / x), RoundEven32(h / x)};
    FScaleFactor = x;
    FProjectionModel->ChangeProperty(TProjectionProperty::ppScaleFactor);
    change.ViewChanged = true;
  } catch (...) {
    // A failed scale change keeps what was already applied, and reports it.
  }
  return change;
}

TProjectionChange TTavraProjection::SetAltitude(std::int32_t value) {
  // The inverse of the altitude formula in SetScaleFactor: 1000 gives a scale of about 0.000839.
  // An altitude of 0 asks for the fitted view, and a negative one becomes a negative scale, which
  // is refused.
  return SetScaleFactor(value != 0 ? 1.0L / (kTan50Degrees * value) : 0.0L);
}

TProjectionChange TTavraProjection::SetXAxisChanges(TXAxisChanges value) {
  if (value == FXAxisChanges) return {};
  FXAxisChanges = value;
  FProjectionModel->ChangeProperty(TProjectionProperty::ppXAxisChanges);
  return {};
}

TProjectionChange TTavraProjection::SetYAxisChanges(TYAxisChanges value) {
  if (value == FYAxisChanges) return {};
  FYAxisChanges = value;
  FProjectionModel->ChangeProperty(TProjectionProperty::ppYAxisChanges);
  return {};
}

TProjectionChange TTavraProjection::SetProjectionClass(std::string_view name) {
  // Naming the current class in any letter case keeps the existing model and its derived state.
  if (platform::SameNameNoCase(name, FProjectionModel->ClassName())) return {};
  return SetProjectionModel(CreateProjectionModel(name, *this));
}

long double TTavraProjection::CenterLatitude() const {
  TCoordLL p;
  if (!DeviceXYToLL(FHost->HostCanvasWidth() / 2, FHost->HostCanvasHeight() / 2, p)) return kNoCenter;
  return static_cast<long double>(p.YLa) / kUnitsPerDegree;
}

long double TTavraProjection::CenterLongitude() const {
  TCoordLL p;
  if (!DeviceXYToLL(FHost->HostCanvasWidth() / 2, FHost->HostCanvasHeight() / 2, p)) return kNoCenter;
  return static_cast<long double>(p.XLo) / kUnitsPerDegree;
}

TProjectionChange TTavraProjection::SetCenterLatitude(long double v) {
  // The origin is centred before the position is read, because the turn is computed from what lies
  // under the new origin. This move stands even if no turn follows.
  TProjectionChange change = SetYOrigin(FHost->HostCanvasHeight() / 2);
  TCoordLL p;
  // Off the Earth there is no position to turn from.
  const TPointXY origin = OriginPixel();
  if (!DeviceXYToLL(origin.X, origin.Y, p)) return change;
  // Turns by the difference between wanted and shown latitude: at rotation 23.5 with latitude 20
  // under the origin, asking for 50 gives 23.5 - (20 - 50) = 53.5.
  change |= SetXRotation(FXRotation - (static_cast<long double>(p.YLa) / kUnitsPerDegree - v));
  return change;
}

TProjectionChange TTavraProjection::SetCenterLongitude(long double v) {
  TProjectionChange change = SetXOrigin(FHost->HostCanvasWidth() / 2);
  TCoordLL p;
  const TPointXY origin = OriginPixel();
  if (!DeviceXYToLL(origin.X, origin.Y, p)) return change;
  change |= SetYRotation(FYRotation - (static_cast<long double>(p.XLo) / kUnitsPerDegree - v));
  return change;
}

TPointXY TTavraProjection::OriginPixel() const noexcept {
  const auto pixel = [](std::int64_t v) {
    // Without the clamp, narrowing an origin of 3,000,000,000 would wrap to a negative pixel; here
    // it stops at 2,147,483,647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return TPointXY{pixel(FiXOrigin), pixel(FiYOrigin)};
}

TProjectionChange TTavraProjection::SetProjectionModel(std::unique_ptr<TProjBase> model) {
  if (!model) model = CreateProjectionModel(kProjSphericName, *this);
  // A model from CreateProjectionModel has already been through Create, but one handed in by a
  // caller may belong to another projection. Create must therefore tolerate a second run.
  model->Create(*this);
  TProjectionChange change = ViewMoved();
  if (model->ClassName() != FProjectionModel->ClassName()) {
    TCoordLL kept;
    // The position has to be read from the old model before it is replaced below. If the window
    // centre is off the Earth, KeptCentre stays empty.
    if (FProjectionModel->CoordXY2LL(FHost->HostClientWidth() / 2, FHost->HostClientHeight() / 2, kept)) {
      change.KeptCentre = kept;
    }
  }
  FProjectionModel = std::move(model);
  for (int p = 0; p < kProjectionPropertyCount; ++p)
    FProjectionModel->ChangeProperty(static_cast<TProjectionProperty>(p));
  return change;
}

TProjectionChange TTavraProjection::SetCenterXY(const TPointXY64& value) {
  TProjectionChange change = ViewMoved();
  if (value.X != FiXOrigin || value.Y != FiYOrigin) {
    // Each setter skips an unchanged coordinate, so moving from (400, 300) to (400, 350) tells the
    // model about the Y origin only.
    change |= SetXOrigin(value.X);
    change |= SetYOrigin(value.Y);
  }
  return change;
}

}  // namespace tavra::viewer
