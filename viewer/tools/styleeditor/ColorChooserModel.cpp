/*
 * Keeps the red, green, blue and hue, saturation, value positions of a colour chooser in step and
 * pushes the resulting colour out. Edits, sliders, palette and scope all end in TrackBarRGBChange,
 * which derives the HSV positions from RGB, rebuilds CoulRGB and calls Push. An HSV change is
 * first converted to RGB and then takes the same path. Flags held during each conversion stop a
 * callback from starting it again.
 */
#include "viewer/tools/styleeditor/ColorChooserModel.h"

#include <charconv>
#include <cmath>

#include "platform/Numeric.h"
#include "viewer/tools/styleeditor/ColorModel.h"

namespace tavra::viewer::styleeditor {

namespace {

// Sets a flag for as long as it lives, and clears it however the scope ends.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) noexcept : flag_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
};

std::int32_t Round255(double unit) noexcept {
  return platform::RoundEven32(unit * 255.0);
}

// The number of a whole text, or nothing.
bool ParseInt(std::string_view text, std::int64_t& value) noexcept {
  if (text.empty()) return false;
  // The number must reach the end of the text, so "12a" fails, but value has then already been set
  // to 12.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

TRgbQuad TColorChooserModel::MakeTrackBarRGB() const noexcept {
  // Keeps the low 8 bits; positions within 0 to 255 pass unchanged.
  const auto b = [](std::int32_t v) { return static_cast<std::uint8_t>(v & 255); };
  return TRgbQuad{b(Blue), b(Green), b(Red), b(Blend)};
}

std::uint32_t TColorChooserModel::MakeTrackBarNumber() const noexcept {
  return ColorNumber(MakeTrackBarRGB());
}

void TColorChooserModel::UpdateTrackBarRGB() {
  Red = CoulRGB.rgbRed;
  Green = CoulRGB.rgbGreen;
  Blue = CoulRGB.rgbBlue;
  Blend = CoulRGB.rgbReserved;
  // UpdateTavra is raised only after the conversion, so if it was false, loading a colour pushes
  // nothing while later changes do.
  TrackBarRGBChange();
  UpdateTavra = true;
}

void TColorChooserModel::TrackBarRGBChange() {
  if (rgbModifyInProgress_) return;
  TFlagGuard guard(rgbModifyInProgress_);
  const THsvF hsv = RGBtoHSV(Red / 255.0, Green / 255.0, Blue / 255.0);
  // A colour without a hue yields NaN, which has no integer value, so the position becomes 0.
  Hue = std::isnan(hsv.h) ? 0 : platform::RoundEven32(hsv.h);
  Saturation = Round255(hsv.s);
  Value = Round255(hsv.v);
  CoulRGB = MakeTrackBarRGB();
  if (UpdateTavra && Push) Push(CoulRGB, AllZooms);
}

void TColorChooserModel::TrackBarHSVChange() {
  if (hsvModifyInProgress_) return;
  TFlagGuard guard(hsvModifyInProgress_);
  const double s = Saturation / 255.0;
  // At zero saturation the hue is passed as NaN, the same mark for "no hue" that the opposite
  // conversion returns.
  const TRgbF rgb = HSVtoRGB(s == 0 ? std::nan("") : static_cast<double>(Hue), s, Value / 255.0);
  Red = Round255(rgb.r);
  Green = Round255(rgb.g);
  Blue = Round255(rgb.b);
  // The red, green and blue edits signal when written: the RGB conversion runs
  // and pushes the colour.
  TrackBarRGBChange();
}

void TColorChooserModel::EditChanged(std::int32_t tag, std::string_view text) {
  std::int64_t v = 0;
  // Text that is not a whole number counts as 0, including the 12 that "12a" leaves behind. A
  // number out of range changes nothing.
  if (!ParseInt(text, v)) v = 0;
  const std::int64_t max = tag == 3 ? kHueMax : kComponentMax;
  if (v < 0 || v > max) return;
  // The tag is the index here: 0 to 2 are RGB and 3 to 5 are HSV, hence the split at 3 below. Only
  // hue, tag 3, has its own maximum.
  std::int32_t* const positions[] = {&Red, &Green, &Blue, &Hue, &Saturation, &Value};
  if (tag < 0 || tag > 5) return;
  *positions[tag] = static_cast<std::int32_t>(v);
  if (tag < 3) {
    TrackBarRGBChange();
  } else {
    TrackBarHSVChange();
  }
}

void TColorChooserModel::SliderClicked(std::int32_t tag, std::int32_t x) {
  if (tag < 0 || tag > 5) return;
  std::int32_t* const positions[] = {&Red, &Green, &Blue, &Hue, &Saturation, &Value};
  *positions[tag] = SliderValueAt(x, tag == 3 ? kHueMax : kComponentMax);
  if (tag < 3) {
    TrackBarRGBChange();
  } else {
    TrackBarHSVChange();
  }
}

void TColorChooserModel::PaletteClicked(std::int32_t x, std::int32_t y) {
  const TPaletteColor c = Palette256()[PaletteIndexAt(x, y)];
  Red = c.red;
  Green = c.green;
  Blue = c.blue;
  TrackBarRGBChange();
}

bool TColorChooserModel::BlendEdited(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty()) {
    v = 0;
  } else if (!ParseInt(text, v)) {
    return false;
  }
  // An out-of-range number such as 300 keeps the old blend but still returns true; only text that
  // is no number returns false.
  if (v >= 0 && v <= 255) Blend = static_cast<std::int32_t>(v);
  TrackBarRGBChange();
  return true;
}

void TColorChooserModel::BlendSliderClicked(std::int32_t x) {
  Blend = SliderValueAt(x, kComponentMax);
  TrackBarRGBChange();
}

void TColorChooserModel::ScopeClicked(bool allZooms) {
  AllZooms = allZooms;
  // The colour is unchanged, but running the conversion pushes it again with the new scope.
  TrackBarRGBChange();
}

void TColorChooserModel::Copy() noexcept {
  MemoCoulRGB = MakeTrackBarRGB();
}

void TColorChooserModel::Paste() {
  // UpdateTrackBarRGB reads the positions from CoulRGB, so the copied colour, blend included, has
  // to be placed there first.
  CoulRGB = MemoCoulRGB;
  UpdateTrackBarRGB();
}

}  // namespace tavra::viewer::styleeditor
