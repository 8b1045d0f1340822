/*
 * Connects the relief settings dialog to the map's relief coefficients and contour intervals.
 * Locate picks the record of the current zoom, the quarter of it that fits the scale, and the half
 * zoom's sharpening flag; the setters then clamp a value, keep it in controls_, write it to that
 * place and ask for a recompute or a redraw. Form10Init must run before edits take effect, because
 * loaded_ holds back most writes until the controls are filled. Parts of the view may be absent,
 * so pointers and callbacks are tested before use.
 */
#include "viewer/tools/reliefparams/ReliefParamsModel.h"

#include <algorithm>
#include <cmath>

#include "platform/Numeric.h"
#include "viewer/layers/relief/ReliefLevels.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {

namespace {

constexpr int kShadingMaxShift = 7;
constexpr int kShadingMaxMult = 50;
constexpr double kShadingStartError = 1000.0;
// Last valid zoom, inclusive; Locate clamps to it so that the table index in Record stays in
// bounds.
constexpr int kLastCoeffZoom = kCoeffReliefFirstZoom + kCoeffReliefZooms - 1;
constexpr int kLastHalfZoomFlag = kStrengthSharpenFirstHalfZoom + static_cast<int>(kStrengthSharpenSize) - 1;

std::int32_t Clamp(std::int32_t value, TSpinRange range) noexcept {
  return std::clamp(value, range.Min, range.Max);
}

}  // namespace

// Returns an empty view unless both layers have the expected types. The pointers and callbacks
// refer to the map and its layers, so the view must not outlive them. The callbacks read the map
// on each call and therefore follow its zoom, scale and projection.
TReliefParamsView MapReliefParamsView(Ttavra& map) {
  TReliefParamsView v;
  auto* relief = dynamic_cast<TReliefPasses*>(map.Layers().Relief.get());
  auto* contours = dynamic_cast<TIsolineLayer*>(map.Layers().Contours.get());
  if (relief == nullptr || contours == nullptr) return v;
  v.Coefficients = &relief->Coefficients();
  v.Param = &relief->ParamRelief();
  v.Contours = &contours->Table;
  v.Zoom = [&map] { return static_cast<int>(map.ZoomActif); };
  v.HalfZoom = [&map] { return static_cast<int>(map.DemiZoom); };
  v.Scale = [&map] { return map.Projection().ScaleFactor(); };
  v.Globe = [&map] { return map.TypeProjection() == TTypeProjection::TypeSpherical; };
  v.SetIsoline = [&map](bool on) { map.Isoline = on; };
  v.CalcInitRelief = [&map, relief] { relief->CalcInitRelief(map); };
  return v;
}

// Finds the fraction Mult / 2^Shift nearest to the wanted gain by trying all pairs. For 30 the
// target is 0.30: 19/64 = 0.296875 wins, and the equal 38/128 comes later and is not taken because
// the comparison is strict, so ties keep the smaller shift. Hundredths is then computed from the
// fraction found, 29.6875 rounded to 30.
TShadingFactor ShadingFactor(std::int32_t hundredths) noexcept {
  const double v = hundredths / 100.0;
  double best = kShadingStartError;
  TShadingFactor f;
  for (int d = 1; d <= kShadingMaxShift; ++d) {
    for (int m = 1; m <= kShadingMaxMult; ++m) {
      const double error = std::fabs(v - m / std::ldexp(1.0, d));
      if (error < best) {
        best = error;
        f.Shift = d;
        f.Mult = m;
      }
    }
  }
  f.Hundredths = static_cast<std::uint16_t>(platform::RoundEven32(f.Mult / std::ldexp(1.0L, f.Shift) * 100.0L));
  return f;
}

// A smaller result means finer relief data; On3S and FollowZoom use it to decide which sharpening
// is possible.
std::int32_t HalfZoomArcSeconds(int halfZoom) noexcept {
  return LoLaRes(LevelPair(ReliefZoomRow(halfZoom).Level).LoLa).ArcSeconds;
}

ReliefParamsModel::ReliefParamsModel(TReliefParamsView view) : view_(std::move(view)) {}

int ReliefParamsModel::ViewZoom() const {
  return view_.Zoom ? view_.Zoom() : kCoeffReliefFirstZoom;
}

// The projection is asked on each call, so edits go to the table of the projection now in use.
// Without a Globe callback the spherical table is taken.
TCoeffReliefTable* ReliefParamsModel::Table() const {
  if (view_.Coefficients == nullptr) return nullptr;
  const bool globe = !view_.Globe || view_.Globe();
  return globe ? &view_.Coefficients->Spheric : &view_.Coefficients->Mercator;
}

// Relies on zoom_ having been clamped by Locate, since the index is not checked here.
TCoeffRelief* ReliefParamsModel::Record() const {
  TCoeffReliefTable* table = Table();
  if (table == nullptr) return nullptr;
  return &(*table)[static_cast<std::size_t>(zoom_ - kCoeffReliefFirstZoom)];
}

TCoeffReliefPart* ReliefParamsModel::CurrentPart() const {
  TCoeffRelief* record = Record();
  return record == nullptr ? nullptr : &record->Parts[static_cast<std::size_t>(part_)];
}

// The flag depends on the half zoom alone and is shared by both projections, unlike the records.
std::uint8_t* ReliefParamsModel::StrengthFlag() const {
  if (view_.Coefficients == nullptr) return nullptr;
  return &view_.Coefficients->StrengthSharpen[static_cast<std::size_t>(halfZoom_ - kStrengthSharpenFirstHalfZoom)];
}

void ReliefParamsModel::Recompute() {
  if (view_.CalcInitRelief) view_.CalcInitRelief();
}

void ReliefParamsModel::Redraw() {
  if (view_.Redraw) view_.Redraw();
}

// A zoom outside the table uses the nearest record. The zoom must be set before Record is called,
// and the record is needed to find the quarter; without a record or a scale the first quarter is
// used.
void ReliefParamsModel::Locate() {
  zoom_ = std::clamp(ViewZoom(), kCoeffReliefFirstZoom, kLastCoeffZoom);
  halfZoom_ = std::clamp(view_.HalfZoom ? view_.HalfZoom() : kStrengthSharpenFirstHalfZoom,
                         kStrengthSharpenFirstHalfZoom, kLastHalfZoomFlag);
  const TCoeffRelief* record = Record();
  part_ = record != nullptr && view_.Scale ? CoeffReliefPartOf(view_.Scale(), *record) : 0;
}

// Fills the controls from the record. With loaded_ false, Tick3S changes only the tick, because
// On3S returns at once.
void ReliefParamsModel::Form10Init() {
  loaded_ = false;
  Locate();
  const TCoeffRelief* record = Record();
  // part_ counts from 0, so the first quarter is shown as "part (1/4)".
  controls_.Edit1 = "Zoom: " + std::to_string(zoom_) + " part (" + std::to_string(part_ + 1) + "/4)";
  TCoeffReliefPart* part = CurrentPart();
  Tick3S(part != nullptr && part->Sharpen != 0);
  // The strong sharpening's handler runs even while loading.
  const std::uint8_t* strength = StrengthFlag();
  controls_.Strength1S = strength != nullptr && *strength != 0;
  On1S();
  if (controls_.Strength1S) {
    Tick3S(false);
    // On1S clears this field only once loaded, so it is done here for the loading case: the two
    // sharpenings exclude each other.
    if (part != nullptr) part->Sharpen = 0;
  }
  controls_.Sharpen3SEnabled = zoom_ > kSharpenAboveZoom;
  if (record != nullptr && part != nullptr) {
    // Clamping affects only what the controls show; the record keeps its value until the user
    // changes it.
    controls_.CoeffMulti = Clamp(part->CoeffMult, kCoeffMultiRange);
    controls_.CoeffDiv = Clamp(part->Shift, kCoeffDivRange);
    controls_.XY = Clamp(record->Decalij, kXYRange);
    controls_.Z = Clamp(record->EcartZ, kZRange);
    controls_.AdjustShadow = Clamp(record->Ombre, kAdjustShadowRange);
    controls_.Grid = Clamp(part->GrilleRelief, kGridRange);
    controls_.Shading = Clamp(part->GainHundredths, kShadingRange);
  }
  Recompute();
  loaded_ = true;
}

// The control takes the value even before loading. After that it goes to the record, which Save
// writes, and to Param, and both must be set before the recompute.
void ReliefParamsModel::SetXY(std::int32_t value) {
  controls_.XY = Clamp(value, kXYRange);
  TCoeffRelief* record = Record();
  if (!loaded_ || record == nullptr) return;
  record->Decalij = static_cast<std::uint8_t>(controls_.XY);
  if (view_.Param != nullptr) view_.Param->Decalij = controls_.XY;
  Recompute();
  Redraw();
}

void ReliefParamsModel::SetZ(std::int32_t value) {
  controls_.Z = Clamp(value, kZRange);
  TCoeffRelief* record = Record();
  if (!loaded_ || record == nullptr) return;
  record->EcartZ = static_cast<std::uint8_t>(controls_.Z);
  if (view_.Param != nullptr) {
    view_.Param->EcartZ = controls_.Z;
    // Must follow the assignment of EcartZ and come before the recompute.
    view_.Param->InittmpRelief();
  }
  Recompute();
  Redraw();
}

void ReliefParamsModel::SetAdjustShadow(std::int32_t value) {
  controls_.AdjustShadow = Clamp(value, kAdjustShadowRange);
  TCoeffRelief* record = Record();
  if (!loaded_ || record == nullptr) return;
  // Stored as a signed byte, unlike the neighbouring fields, so a negative value keeps its sign.
  record->Ombre = static_cast<std::int8_t>(controls_.AdjustShadow);
  if (view_.Param != nullptr) view_.Param->Ombre = controls_.AdjustShadow;
  Recompute();
  Redraw();
}

// The grid belongs to the quarter, not to the whole zoom, and needs a redraw but no recompute.
void ReliefParamsModel::SetGrid(std::int32_t value) {
  controls_.Grid = Clamp(value, kGridRange);
  TCoeffReliefPart* part = CurrentPart();
  if (!loaded_ || part == nullptr) return;
  part->GrilleRelief = static_cast<std::uint8_t>(controls_.Grid);
  Redraw();
}

// Translates the gain into the two factors the record keeps. For 75 ShadingFactor gives Mult 3 and
// Shift 2, since 3/4 = 0.75, and the divisor and multiplier controls move to 2 and 3.
void ReliefParamsModel::SetShading(std::int32_t value) {
  controls_.Shading = Clamp(value, kShadingRange);
  TCoeffReliefPart* part = CurrentPart();
  if (!loaded_ || part == nullptr) return;
  const TShadingFactor f = ShadingFactor(controls_.Shading);
  part->Shift = static_cast<std::uint8_t>(f.Shift);
  part->CoeffMult = static_cast<std::uint8_t>(f.Mult);
  part->GainHundredths = f.Hundredths;
  if (f.Shift == controls_.CoeffDiv && f.Mult == controls_.CoeffMulti) return;
  if (f.Shift != controls_.CoeffDiv) {
    controls_.CoeffDiv = f.Shift;
    CoeffDivChanged();
  }
  // The handler is needed although the record already has the multiplier, because it also passes
  // it to Param.
  if (f.Mult != controls_.CoeffMulti) {
    controls_.CoeffMulti = f.Mult;
    CoeffMultiChanged();
  }
  Redraw();
}

// An unchanged value ends here, so setting the control to what it already shows causes no
// recompute.
void ReliefParamsModel::SetCoeffDiv(std::int32_t value) {
  const std::int32_t v = Clamp(value, kCoeffDivRange);
  if (v == controls_.CoeffDiv) return;
  controls_.CoeffDiv = v;
  CoeffDivChanged();
}

void ReliefParamsModel::SetCoeffMulti(std::int32_t value) {
  const std::int32_t v = Clamp(value, kCoeffMultiRange);
  if (v == controls_.CoeffMulti) return;
  controls_.CoeffMulti = v;
  CoeffMultiChanged();
}

void ReliefParamsModel::CoeffDivChanged() {
  TCoeffReliefPart* part = CurrentPart();
  if (!loaded_ || part == nullptr) return;
  part->Shift = static_cast<std::uint8_t>(controls_.CoeffDiv);
  Recompute();
}

void ReliefParamsModel::CoeffMultiChanged() {
  TCoeffReliefPart* part = CurrentPart();
  if (!loaded_ || part == nullptr) return;
  part->CoeffMult = static_cast<std::uint8_t>(controls_.CoeffMulti);
  // The shading pass multiplies the height differences by it.
  if (view_.Param != nullptr) view_.Param->CoeffMult = controls_.CoeffMulti;
  Recompute();
}

// Behaves like a check box: the handler runs only when the tick really changes. On3S and On1S
// untick each other through these methods, and this test ends that exchange.
void ReliefParamsModel::Tick3S(bool ticked) {
  if (controls_.Sharpen3S == ticked) return;
  controls_.Sharpen3S = ticked;
  On3S();
}

void ReliefParamsModel::Tick1S(bool ticked) {
  if (controls_.Strength1S == ticked) return;
  controls_.Strength1S = ticked;
  On1S();
}

void ReliefParamsModel::SetSharpen3S(bool ticked) {
  Tick3S(ticked);
}

void ReliefParamsModel::SetStrength1S(bool ticked) {
  Tick1S(ticked);
}

// Light sharpening is accepted only where the data is finer than kSharpenFinerThanArcSeconds.
// Ticking it there also unticks the strong one, whose handler clears the half zoom's flag.
void ReliefParamsModel::On3S() {
  if (!loaded_) return;
  if (HalfZoomArcSeconds(halfZoom_) < kSharpenFinerThanArcSeconds) {
    if (TCoeffReliefPart* part = CurrentPart()) part->Sharpen = controls_.Sharpen3S ? 1 : 0;
    if (view_.Param != nullptr) view_.Param->Sharpen3S = controls_.Sharpen3S;
    if (controls_.Sharpen3S) {
      Tick1S(false);
      if (view_.Param != nullptr) view_.Param->Strength1S = false;
    }
    Redraw();
  } else {
    // On coarser data the tick is taken back. This calls On3S once more, where the box is already
    // clear and the recursion stops.
    Tick3S(false);
    if (view_.Param != nullptr) view_.Param->Sharpen3S = false;
  }
}

// Has no loaded_ test at the top, so during loading it writes back the flag just read, as 0 or 1,
// and updates Param.
void ReliefParamsModel::On1S() {
  if (std::uint8_t* flag = StrengthFlag()) *flag = controls_.Strength1S ? 1 : 0;
  if (view_.Param != nullptr) view_.Param->Strength1S = controls_.Strength1S;
  if (controls_.Strength1S) {
    Tick3S(false);
    if (view_.Param != nullptr) view_.Param->Sharpen3S = false;
    // The record's smoothing gives way to the strong sharpening, as the view does.
    if (TCoeffReliefPart* part = CurrentPart(); loaded_ && part != nullptr) part->Sharpen = 0;
  }
  Redraw();
}

void ReliefParamsModel::FollowZoom() {
  // The handlers act on the new zoom's quarter from now on.
  Locate();
  controls_.Strength1SEnabled = HalfZoomArcSeconds(halfZoom_) == kFinestArcSeconds;
  // The new half zoom may have strong sharpening stored; the light one then has to give way there
  // too.
  if (const std::uint8_t* flag = StrengthFlag(); flag != nullptr && *flag != 0) Tick3S(false);
}

// Zooms outside the contour range read the nearest zoom's interval. Without a contour table the
// last interval used is returned.
std::int32_t ReliefParamsModel::ZoomInterval(int zoom) const {
  if (view_.Contours == nullptr) return intervalInUse_;
  const int z = std::clamp(zoom, kFirstIsolineZoom, kLastIsolineZoom);
  return (*view_.Contours)[static_cast<std::size_t>(z - kFirstIsolineZoom)].Interval;
}

// Offers finer intervals as the zoom grows. At kLowestLevelLineZoom 100, 500 and 1000 m are
// enabled, one zoom further also 50 m, and two further also 25 m. An interval that is not among
// the choices leaves the selection as it is.
void ReliefParamsModel::ReInit() {
  const int zoom = ViewZoom();
  controls_.ChoiceEnabled.fill(false);
  if (zoom < kLowestLevelLineZoom || !controls_.LevelLines) return;
  controls_.ChoiceEnabled[3] = controls_.ChoiceEnabled[4] = true;  // "500 m", "1000 m"
  controls_.ChoiceEnabled[2] = zoom > kLowestLevelLineZoom - 1;    // "100 m"
  controls_.ChoiceEnabled[1] = zoom > kLowestLevelLineZoom;        // "50 m"
  controls_.ChoiceEnabled[0] = zoom > kLowestLevelLineZoom + 1;    // "25 m"
  const std::int32_t interval = ZoomInterval(zoom);
  const auto* it = std::find(kLevelLineIntervals.begin(), kLevelLineIntervals.end(), interval);
  if (it != kLevelLineIntervals.end()) SelectChoice(static_cast<int>(it - kLevelLineIntervals.begin()));
}

// Used when the program follows the zoom: an unchanged choice triggers nothing, unlike in
// ChooseInterval, where picking the same entry again still applies it to the current zoom.
void ReliefParamsModel::SelectChoice(int choice) {
  if (choice == controls_.Choice) return;
  controls_.Choice = choice;
  OnChoice(choice);
}

void ReliefParamsModel::ChooseInterval(int choice) {
  if (choice < 0 || choice >= static_cast<int>(kLevelLineIntervals.size())) return;
  controls_.Choice = choice;
  OnChoice(choice);
}

// Applying a choice also switches the contour lines on. The index must already be valid.
void ReliefParamsModel::OnChoice(int choice) {
  const std::int32_t value = kLevelLineIntervals[static_cast<std::size_t>(choice)];
  if (view_.SetIsoline) view_.SetIsoline(true);
  intervalInUse_ = value;
  // Only zooms with contour lines have an interval of their own.
  const int zoom = ViewZoom();
  // Reading clamps the zoom, but writing does not, so a choice made outside the range cannot
  // overwrite the interval of the first or last contour zoom.
  if (view_.Contours != nullptr && zoom >= kFirstIsolineZoom && zoom <= kLastIsolineZoom)
    (*view_.Contours)[static_cast<std::size_t>(zoom - kFirstIsolineZoom)].Interval = value;
  if (view_.LevelLinesChanged) view_.LevelLinesChanged(true, intervalInUse_);
  Redraw();
}

void ReliefParamsModel::SetLevelLines(bool ticked) {
  if (controls_.LevelLines == ticked) return;
  controls_.LevelLines = ticked;
  if (!loaded_) return;
  if (view_.SetIsoline) view_.SetIsoline(ticked);
  // Fetched before LevelLinesChanged, which passes it on.
  if (ticked) intervalInUse_ = ZoomInterval(ViewZoom());
  if (view_.LevelLinesChanged) view_.LevelLinesChanged(ticked, intervalInUse_);
  // When unticked, ReInit disables the choices and returns before OnChoice, which would switch the
  // lines on again. When ticked, it may select the zoom's interval and so notify a second time.
  ReInit();
  Redraw();
}

// Writes the coefficients of both projections and all zooms, not just the record being edited.
// Nothing is written when the view has no coefficients.
void ReliefParamsModel::Save(const std::filesystem::path& utilsFolder) const {
  if (view_.Coefficients != nullptr) SaveCoeffRelief(utilsFolder, *view_.Coefficients);
}

}  // namespace tavra::viewer
