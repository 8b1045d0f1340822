// The light and shading parameters of the relief and the tables built from
// them: a shade per quantised surface normal for the current light, and from
// it two 256 x 256 tables (land and sea) that map a pair of scaled height
// differences to a signed shade. Also the per-paint coefficients the view
// takes from the coefficient record of its zoom, and the options the relief
// dialog edits (sharpening switches, gradient limits, seam, sea shading):
// one object the map view owns and the dialog edits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "viewer/layers/relief/CoeffReliefFiles.h"

namespace tavra::viewer {

enum class TalgoRelief : std::uint8_t { Esri, DotProd, Mdow, Mdow1, DotMdow, ShadAlg, ShadCombAlg };

inline constexpr int kOmbre3DZ = 51;
inline constexpr int kOmbre3DXY = 101;
inline constexpr int kShadeTableSide = 256;
inline constexpr int kMaxShadeGrid = 30;  // the shading's grid step is lowered to this

class TParamRelief {
 public:
  TParamRelief();

  // --- Parameters (the view's defaults) ---
  std::uint16_t GrilleRelief = 1;
  std::int32_t LightAzimuth = 315;
  std::int32_t LightAltitude = 45;
  std::array<long double, 3> LightDirectionReal{};
  std::int32_t KAmbient = -140;
  std::int32_t Diffuse = 155;
  std::int32_t Ombre = 0;
  std::int32_t CoeffReliefMer = 5;
  std::int32_t CoeffMult = 80;
  std::int32_t EcartZ = 38;
  std::int32_t Decalij = 137;
  std::int32_t CoeffZ = 10;
  std::array<std::int16_t, 3> LightDirection{};
  std::int32_t Lumiere = 0;
  TalgoRelief Algo = TalgoRelief::Esri;
  std::int32_t CoeffAsp = 10;
  long double DistMeter = 0;
  long double DistSecondReel = 0;
  long double DistSecondScaleFactor = 0;

  // --- Kernel settings of the shading ---
  std::int32_t Shift = 0;  // right shift of the multiplied differences, 0 .. 15
  std::int32_t GradientLow = -128;
  std::int32_t GradientHigh = 127;
  // Shade the finest tiles from their smoothed grid (3S) / their sharpened grid (1S).
  bool Sharpen3S = false;
  bool Strength1S = false;
  // The seam between geographic and north polar tiles: at SeamLatitude for
  // polar bases of 200 m or finer when SeamOption is on, else at 60 degrees.
  bool SeamOption = true;
  long double SeamLatitude = 60.0L;
  bool SeaShading = true;
  // The quarter of the zoom of the last applied record.
  int QuarterZoom = 0;

  // Recomputes LightDirectionReal and the shade per quantised normal.
  void InittmpRelief();
  // Recomputes the land and sea tables from the shade per normal.
  void ParamInitRelief();
  // Takes the coefficient record of the view's zoom: Decalij, EcartZ, Ombre,
  // and from the quarter of the zoom the view scale lies in CoeffMult, the
  // shift, GrilleRelief and the 3S switch; the 1S switch from `strength`
  // for the half-zoom (clearing 3S when set). The tables are not rebuilt.
  void ApplyCoeffRecord(const TCoeffRelief& record, long double viewScale, int halfZoom,
                        const TStrengthSharpen& strength);

  // The shade per normal: z 0 .. 50, y and x -50 .. 50.
  std::int8_t Ombre3D(int z, int y, int x) const noexcept {
    return tabOmbre3D_[static_cast<std::size_t>((z * kOmbre3DXY + (y + 50)) * kOmbre3DXY + (x + 50))];
  }
  // Row i (vertical difference + Decalij), column j (horizontal difference + Decalij).
  std::int8_t Terre(int i, int j) const noexcept {
    return tabOmbreTerre_[static_cast<std::size_t>(i * kShadeTableSide + j)];
  }
  std::int8_t Mer(int i, int j) const noexcept {
    return tabOmbreMer_[static_cast<std::size_t>(i * kShadeTableSide + j)];
  }
  const std::int8_t* TabOmbreTerre() const noexcept { return tabOmbreTerre_.data(); }
  const std::int8_t* TabOmbreMer() const noexcept { return tabOmbreMer_.data(); }

 private:
  std::vector<std::int8_t> tabOmbre3D_;
  std::vector<std::int8_t> tabOmbreTerre_;
  std::vector<std::int8_t> tabOmbreMer_;
};

}  // namespace tavra::viewer
