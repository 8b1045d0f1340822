// What the relief parameter dialog does, free of any window: it loads the
// hill-shading coefficients of the view's zoom and of the quarter of the zoom
// the view lies in, writes the user's changes into the coefficient record,
// the strong-sharpening switches and the relief parameters, and asks the map
// for new shade tables and a redraw; it also holds the level-line switch and
// its interval choices, and saves the three coefficient files.
//
// The controls are plain values here: the window shows them and hands the
// user's changes to the setters, which act as the controls' handlers do
// (the spin edits, the sharpen boxes and "Level lines" only once loaded).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "viewer/layers/contours/ContourLayer.h"
#include "viewer/layers/relief/CoeffReliefFiles.h"
#include "viewer/layers/relief/TParamRelief.h"

namespace tavra::viewer {

class Ttavra;

// The interval choices "25 m" .. "1000 m".
inline constexpr std::array<std::int32_t, 5> kLevelLineIntervals{25, 50, 100, 500, 1000};
inline constexpr std::array<const char*, 5> kLevelLineTexts{"25 m", "50 m", "100 m", "500 m", "1000 m"};
inline constexpr int kLevelLineStartChoice = 2;  // "100 m"
// Level lines are offered from this tile zoom on.
inline constexpr int kLowestLevelLineZoom = 12;
// "3S or 1S Sharpen" is offered above this tile zoom, and acts where the
// relief level's geographic resolution is finer than 7 arc-seconds.
inline constexpr int kSharpenAboveZoom = 11;
inline constexpr std::int32_t kSharpenFinerThanArcSeconds = 7;
inline constexpr std::int32_t kFinestArcSeconds = 1;

// The ranges of the spin edits.
struct TSpinRange {
  std::int32_t Min;
  std::int32_t Max;
};
inline constexpr TSpinRange kXYRange{1, 255};
inline constexpr TSpinRange kZRange{1, 255};
inline constexpr std::int32_t kZIncrement = 5;
inline constexpr TSpinRange kAdjustShadowRange{-25, 70};
inline constexpr TSpinRange kGridRange{1, 30};
inline constexpr TSpinRange kShadingRange{0, 10000};
inline constexpr TSpinRange kCoeffDivRange{1, 12};
inline constexpr TSpinRange kCoeffMultiRange{1, 99};

// The values the dialog's controls show.
struct TReliefParamsControls {
  std::string Edit1;                   // "Zoom: z part (p/4)"
  std::int32_t XY = kXYRange.Min;      // SpinEdit9
  std::int32_t Z = kZRange.Min;        // SpinEdit8
  std::int32_t AdjustShadow = 0;       // SpinEdit23
  std::int32_t Grid = kGridRange.Min;  // SpinEdit1
  std::int32_t Shading = 0;            // SpinEdit5
  std::int32_t CoeffDiv = 1;           // SpinEdit2 (held, not shown)
  std::int32_t CoeffMulti = 1;         // SpinEdit3 (held, not shown)
  bool Sharpen3S = false;              // CheckBox2 "3S or 1S Sharpen"
  bool Sharpen3SEnabled = true;
  bool Strength1S = true;  // CheckBox8 "1S strength sharpen"
  bool Strength1SEnabled = true;
  bool LevelLines = false;              // CheckBox5 "Level lines" (held, not shown)
  std::array<bool, 5> ChoiceEnabled{};  // RadioButton4 .. RadioButton8
  int Choice = kLevelLineStartChoice;   // the chosen interval
};

// What the dialog edits of the map. Empty functions do nothing.
struct TReliefParamsView {
  TCoeffReliefSet* Coefficients = nullptr;
  TParamRelief* Param = nullptr;
  TIsolineZoomTable* Contours = nullptr;
  std::function<int()> Zoom;             // the tile zoom
  std::function<int()> HalfZoom;         // the relief's half-zoom
  std::function<long double()> Scale;    // the view scale factor
  std::function<bool()> Globe;           // the globe projection (else the flat ones' table)
  std::function<void(bool)> SetIsoline;  // the map's level-line switch
  std::function<void()> CalcInitRelief;  // the map recomputes its shade tables
  std::function<void()> Redraw;
  // The level-line switch and the interval in use changed (the main window keeps a copy).
  std::function<void(bool on, std::int32_t interval)> LevelLinesChanged;
};

// The view of a map control's relief layer and contour layer (none when it
// has not both); Redraw and LevelLinesChanged are left to the caller.
TReliefParamsView MapReliefParamsView(Ttavra& map);

// The pair (shift d, multiplier m), d 1 .. 7 and m 1 .. 50, whose factor
// m / 2^d lies nearest to `hundredths` / 100 (the first such pair, d then m
// ascending), and the factor in hundredths rounded half to even.
struct TShadingFactor {
  int Shift = 1;
  int Mult = 1;
  std::uint16_t Hundredths = 0;
};
TShadingFactor ShadingFactor(std::int32_t hundredths) noexcept;

// The geographic resolution in arc-seconds of the relief level of a half-zoom.
std::int32_t HalfZoomArcSeconds(int halfZoom) noexcept;

class ReliefParamsModel {
 public:
  explicit ReliefParamsModel(TReliefParamsView view);

  const TReliefParamsControls& Controls() const noexcept { return controls_; }
  bool Loaded() const noexcept { return loaded_; }
  // The zoom (3 .. 20), the quarter (0 .. 3) and the half-zoom (6 .. 40) the handlers act on: the
  // view's at the last loading or zoom change.
  int Zoom() const noexcept { return zoom_; }
  int Part() const noexcept { return part_; }
  int HalfZoom() const noexcept { return halfZoom_; }
  // The interval of the level lines drawn (metres).
  std::int32_t IntervalInUse() const noexcept { return intervalInUse_; }

  // Loads the controls for the view's zoom and quarter.
  void Form10Init();
  // Enables the interval choices for the view's zoom and selects its interval.
  void ReInit();
  // The view's zoom changed: "1S strength sharpen" is offered only where the
  // relief level has the finest resolution, and "3S or 1S Sharpen" is
  // unticked where the half-zoom's strong sharpening is on.
  void FollowZoom();

  // The controls' handlers, as the user changes them.
  void SetXY(std::int32_t value);
  void SetZ(std::int32_t value);
  void SetAdjustShadow(std::int32_t value);
  void SetGrid(std::int32_t value);
  void SetShading(std::int32_t value);
  void SetCoeffDiv(std::int32_t value);
  void SetCoeffMulti(std::int32_t value);
  void SetSharpen3S(bool ticked);
  void SetStrength1S(bool ticked);
  void SetLevelLines(bool ticked);
  // The user picks an interval choice (0 .. 4).
  void ChooseInterval(int choice);

  // Writes the three coefficient files (see SaveCoeffRelief).
  void Save(const std::filesystem::path& utilsFolder) const;

 private:
  // The view's zoom, quarter and half-zoom.
  void Locate();
  TCoeffReliefTable* Table() const;
  TCoeffRelief* Record() const;
  TCoeffReliefPart* CurrentPart() const;
  std::uint8_t* StrengthFlag() const;
  int ViewZoom() const;
  void Recompute();
  void Redraw();
  // Changing a box from code runs its handler when its state changes.
  void Tick3S(bool ticked);
  void Tick1S(bool ticked);
  void On3S();
  void On1S();
  void SelectChoice(int choice);
  void OnChoice(int choice);
  void CoeffDivChanged();
  void CoeffMultiChanged();
  std::int32_t ZoomInterval(int zoom) const;

  TReliefParamsView view_;
  TReliefParamsControls controls_;
  bool loaded_ = false;
  int zoom_ = kCoeffReliefFirstZoom;
  int part_ = 0;
  int halfZoom_ = kStrengthSharpenFirstHalfZoom;
  std::int32_t intervalInUse_ = 100;
};

}  // namespace tavra::viewer
