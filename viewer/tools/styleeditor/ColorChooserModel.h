// The colour chooser's state without its window: the red, green, blue, blend,
// hue, saturation and value positions, the colour they make, the two
// conversions with their re-entry guards, the input handlers, copy and paste,
// and the push of every RGB conversion into the style being edited.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "viewer/foundation/style/JosmRuleRecords.h"

namespace tavra::viewer::styleeditor {

class TColorChooserModel {
 public:
  // Positions.
  std::int32_t Red = 255, Green = 255, Blue = 255, Blend = 0;
  std::int32_t Hue = 0, Saturation = 0, Value = 0;
  TRgbQuad CoulRGB;      // the chooser's colour, the blend in the fourth byte
  TRgbQuad MemoCoulRGB;  // the copied colour
  bool UpdateTavra = false;
  bool AllZooms = false;  // "All Zooms" checked, else "Zoom Actif"
  // Called after each RGB conversion while UpdateTavra: the colour and whether
  // it goes to all zooms.
  std::function<void(const TRgbQuad& colour, bool allZooms)> Push;

  // The colour of the positions: blue, green, red, blend.
  TRgbQuad MakeTrackBarRGB() const noexcept;
  std::uint32_t MakeTrackBarNumber() const noexcept;

  // Sets the positions from CoulRGB, converts, then sets UpdateTavra.
  void UpdateTrackBarRGB();
  // The two conversions; each does nothing when it is already running.
  void TrackBarRGBChange();
  void TrackBarHSVChange();

  // A colour spin edit's change (tag 0 to 5: red, green, blue, hue,
  // saturation, value): a text that is no number counts as 0; a value outside
  // 0 to 255 (hue: 0 to 360) leaves the position as it was.
  void EditChanged(std::int32_t tag, std::string_view text);
  // A click at column x of slider `tag`.
  void SliderClicked(std::int32_t tag, std::int32_t x);
  void PaletteClicked(std::int32_t x, std::int32_t y);
  // The blend edit: an empty text is 0, a number 0 to 255 becomes the blend;
  // false (nothing changed) when the text is no number.
  bool BlendEdited(std::string_view text);
  void BlendSliderClicked(std::int32_t x);
  void ScopeClicked(bool allZooms);
  void Copy() noexcept;
  void Paste();

 private:
  bool rgbModifyInProgress_ = false;
  bool hsvModifyInProgress_ = false;
};

}  // namespace tavra::viewer::styleeditor
