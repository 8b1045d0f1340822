// The relief parameter dialog's behaviour on a map of plain values: loading
// the quarter of a zoom, the shading factor search, the normal vector and
// shadow reaching the relief parameters, the two sharpen boxes never ticked
// together, the interval choices by zoom and the level-line switch.
#include <gtest/gtest.h>

#include <vector>

#include "viewer/tools/reliefparams/ReliefParamsModel.h"

namespace tavra::viewer {
namespace {

class ReliefParams : public ::testing::Test {
 protected:
  ReliefParams() {
    set_.Spheric = set_.Mercator = MakeDefaultCoeffRelief();
    set_.StrengthSharpen = DefaultStrengthSharpen();
    param_.InittmpRelief();
    param_.ParamInitRelief();
  }
  TReliefParamsView View() {
    TReliefParamsView v;
    v.Coefficients = &set_;
    v.Param = &param_;
    v.Contours = &contours_;
    v.Zoom = [this] { return zoom_; };
    v.HalfZoom = [this] { return halfZoom_; };
    v.Scale = [this] { return scale_; };
    v.Globe = [this] { return globe_; };
    v.SetIsoline = [this](bool on) { isoline_ = on; };
    v.CalcInitRelief = [this] {
      ++recomputed_;
      param_.ParamInitRelief();
    };
    v.Redraw = [this] { ++redrawn_; };
    v.LevelLinesChanged = [this](bool on, std::int32_t interval) { told_.push_back(on ? interval : -interval); };
    return v;
  }
  // The view at `zoom` in quarter `part`, at half-zoom `halfZoom`.
  void At(int zoom, int part, int halfZoom) {
    zoom_ = zoom;
    halfZoom_ = halfZoom;
    const long double s = set_.Spheric[static_cast<std::size_t>(zoom - 3)].ScaleFactor;
    scale_ = s * (1 + (part + 0.5L) / 4);
  }
  TCoeffReliefPart& Part(int zoom, int part) {
    return set_.Spheric[static_cast<std::size_t>(zoom - 3)].Parts[static_cast<std::size_t>(part)];
  }

  TCoeffReliefSet set_;
  TParamRelief param_;
  TIsolineZoomTable contours_ = DefaultIsolineZoomTable();
  int zoom_ = 14;
  int halfZoom_ = 28;
  long double scale_ = 0;
  bool globe_ = true;
  bool isoline_ = false;
  int recomputed_ = 0;
  int redrawn_ = 0;
  std::vector<std::int32_t> told_;
};

TEST(ShadingFactor, NearestFactorFirstFoundAndStoredRounded) {
  struct Case {
    std::int32_t value;
    int shift, mult;
    std::uint16_t stored;
  };
  const Case cases[] = {
      {150, 1, 3, 150},      // 3 / 2
      {33, 6, 21, 33},       // 21 / 64 = 0.328125; the equal 42 / 128 comes later
      {10000, 1, 50, 2500},  // the largest factor is 25
      {0, 7, 1, 1},          // the smallest factor is 1 / 128
      {100, 1, 2, 100},     {1, 7, 1, 1},
  };
  for (const Case& c : cases) {
    const TShadingFactor f = ShadingFactor(c.value);
    EXPECT_EQ(f.Shift, c.shift) << c.value;
    EXPECT_EQ(f.Mult, c.mult) << c.value;
    EXPECT_EQ(f.Hundredths, c.stored) << c.value;
  }
}

TEST_F(ReliefParams, LoadingShowsTheQuarterOfTheZoom) {
  At(14, 2, 28);
  TCoeffRelief& record = set_.Spheric[11];
  record.Decalij = 140;
  record.EcartZ = 0;  // below the range: shown as 1
  record.Ombre = -20;
  TCoeffReliefPart& part = Part(14, 2);
  part.Shift = 0;
  part.CoeffMult = 77;
  part.GrilleRelief = 4;
  part.GainHundredths = 12000;
  const TCoeffRelief before = record;
  ReliefParamsModel model(View());
  EXPECT_FALSE(model.Loaded());
  model.SetZ(99);  // not loaded: nothing changes
  EXPECT_EQ(record.EcartZ, 0);
  model.Form10Init();
  EXPECT_TRUE(model.Loaded());
  const TReliefParamsControls& c = model.Controls();
  EXPECT_EQ(c.Edit1, "Zoom: 14 part (3/4)");
  EXPECT_EQ(c.XY, 140);
  EXPECT_EQ(c.Z, 1);
  EXPECT_EQ(c.AdjustShadow, -20);
  EXPECT_EQ(c.Grid, 4);
  EXPECT_EQ(c.Shading, 10000);
  EXPECT_EQ(c.CoeffDiv, 1);
  EXPECT_EQ(c.CoeffMulti, 77);
  EXPECT_TRUE(c.Sharpen3SEnabled);
  EXPECT_FALSE(c.Strength1S);
  EXPECT_GE(recomputed_, 1);
  // Loading writes nothing into the record.
  EXPECT_EQ(record.Parts[2].CoeffMult, before.Parts[2].CoeffMult);
  EXPECT_EQ(record.EcartZ, 0);

  // The flat projections have their own table.
  globe_ = false;
  set_.Mercator[11].Decalij = 120;
  model.Form10Init();
  EXPECT_EQ(model.Controls().XY, 120);
  // "3S or 1S Sharpen" is offered above zoom 11 only.
  At(11, 0, 22);
  model.Form10Init();
  EXPECT_EQ(model.Controls().Edit1, "Zoom: 11 part (1/4)");
  EXPECT_FALSE(model.Controls().Sharpen3SEnabled);
}

TEST_F(ReliefParams, ShadingChoosesTheFactorPairAndStoresItsHundredths) {
  At(14, 1, 28);
  ReliefParamsModel model(View());
  model.Form10Init();
  const struct {
    std::int32_t value;
    int shift, mult;
    std::uint16_t stored;
  } cases[] = {{150, 1, 3, 150}, {33, 6, 21, 33}, {10000, 1, 50, 2500}, {0, 7, 1, 1}};
  for (const auto& c : cases) {
    const int before = recomputed_;
    model.SetShading(c.value);
    const TCoeffReliefPart& part = Part(14, 1);
    EXPECT_EQ(part.Shift, c.shift) << c.value;
    EXPECT_EQ(part.CoeffMult, c.mult) << c.value;
    EXPECT_EQ(part.GainHundredths, c.stored) << c.value;
    EXPECT_EQ(model.Controls().CoeffDiv, c.shift);
    EXPECT_EQ(model.Controls().CoeffMulti, c.mult);
    EXPECT_EQ(param_.CoeffMult, c.mult) << "the shading pass multiplies by it";
    EXPECT_GT(recomputed_, before);
  }
  // The other quarters keep their factors.
  EXPECT_EQ(Part(14, 0).CoeffMult, MakeDefaultCoeffRelief()[11].Parts[0].CoeffMult);
}

TEST_F(ReliefParams, NormalVectorAndShadowReachTheShadeTables) {
  At(13, 0, 26);
  ReliefParamsModel model(View());
  model.Form10Init();
  const std::int8_t flat = param_.Terre(137, 150);
  model.SetZ(120);
  EXPECT_EQ(set_.Spheric[10].EcartZ, 120);
  EXPECT_EQ(param_.EcartZ, 120);
  EXPECT_NE(param_.Terre(137, 150), flat) << "the tables were not rebuilt";
  model.SetXY(300);  // out of range: kept at 255
  EXPECT_EQ(set_.Spheric[10].Decalij, 255);
  EXPECT_EQ(param_.Decalij, 255);
  model.SetAdjustShadow(-25);
  EXPECT_EQ(set_.Spheric[10].Ombre, -25);
  EXPECT_EQ(param_.Ombre, -25);
  const int recomputed = recomputed_;
  model.SetGrid(7);  // a redraw, no recomputation
  EXPECT_EQ(Part(13, 0).GrilleRelief, 7);
  EXPECT_EQ(recomputed_, recomputed);
  EXPECT_GT(redrawn_, 0);
}

TEST_F(ReliefParams, SharpeningActsWhereTheReliefIsFinerThanSevenSeconds) {
  const struct {
    int halfZoom;
    std::int32_t seconds;
    bool acts;
  } cases[] = {{20, 12, false}, {22, 6, true}, {25, 3, true}, {28, 1, true}};
  for (const auto& c : cases) {
    ASSERT_EQ(HalfZoomArcSeconds(c.halfZoom), c.seconds);
    At(14, 0, c.halfZoom);
    Part(14, 0).Sharpen = 0;
    param_.Sharpen3S = false;
    ReliefParamsModel model(View());
    model.Form10Init();
    model.SetSharpen3S(true);
    EXPECT_EQ(model.Controls().Sharpen3S, c.acts) << c.seconds << "\"";
    EXPECT_EQ(Part(14, 0).Sharpen, c.acts ? 1 : 0) << c.seconds << "\"";
    EXPECT_EQ(param_.Sharpen3S, c.acts) << c.seconds << "\"";
  }
}

TEST_F(ReliefParams, TheTwoSharpenBoxesAreNeverTickedTogether) {
  At(14, 3, 25);
  ReliefParamsModel model(View());
  model.Form10Init();
  model.SetSharpen3S(true);
  ASSERT_EQ(Part(14, 3).Sharpen, 1);
  model.SetStrength1S(true);
  EXPECT_TRUE(model.Controls().Strength1S);
  EXPECT_FALSE(model.Controls().Sharpen3S);
  EXPECT_EQ(Part(14, 3).Sharpen, 0);
  EXPECT_EQ(set_.StrengthSharpen[25 - 6], 1);
  EXPECT_TRUE(param_.Strength1S);
  EXPECT_FALSE(param_.Sharpen3S);
  // And back: 3S unticks 1S and clears the half-zoom's strong sharpening.
  model.SetSharpen3S(true);
  EXPECT_TRUE(model.Controls().Sharpen3S);
  EXPECT_FALSE(model.Controls().Strength1S);
  EXPECT_EQ(set_.StrengthSharpen[25 - 6], 0);
  EXPECT_EQ(Part(14, 3).Sharpen, 1);
  EXPECT_FALSE(param_.Strength1S);
  EXPECT_TRUE(param_.Sharpen3S);

  // Loading where the strong sharpening is on clears the quarter's 3S flag.
  At(17, 0, 34);
  Part(17, 0).Sharpen = 1;
  model.Form10Init();
  EXPECT_TRUE(model.Controls().Strength1S);
  EXPECT_FALSE(model.Controls().Sharpen3S);
  EXPECT_EQ(Part(17, 0).Sharpen, 0);
}

TEST_F(ReliefParams, StrengthBoxFollowsTheZoom) {
  ReliefParamsModel model(View());
  At(14, 0, 25);
  model.Form10Init();
  model.SetSharpen3S(true);
  model.FollowZoom();
  EXPECT_FALSE(model.Controls().Strength1SEnabled) << "3 arc-seconds";
  EXPECT_TRUE(model.Controls().Sharpen3S);
  At(16, 0, 31);  // 1 arc-second, strong sharpening on by default
  Part(16, 0).Sharpen = 1;
  model.FollowZoom();
  EXPECT_TRUE(model.Controls().Strength1SEnabled);
  EXPECT_FALSE(model.Controls().Sharpen3S);
  // The untick acts on the new zoom's quarter, not on the one loaded before.
  EXPECT_EQ(Part(14, 0).Sharpen, 1);
  EXPECT_EQ(Part(16, 0).Sharpen, 0);
}

TEST_F(ReliefParams, IntervalChoicesFollowTheZoom) {
  // "25 m", "50 m", "100 m", "500 m", "1000 m"
  using Row = std::array<bool, 5>;
  const struct {
    int zoom;
    bool levelLines;
    Row enabled;
  } cases[] = {
      {11, true, {false, false, false, false, false}},  // below the lowest level-line zoom
      {12, true, {false, false, true, true, true}},     {13, true, {false, true, true, true, true}},
      {14, true, {true, true, true, true, true}},       {20, true, {true, true, true, true, true}},
      {14, false, {false, false, false, false, false}}, {18, false, {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    ReliefParamsModel model(View());
    At(c.zoom, 0, 2 * c.zoom);
    model.Form10Init();
    model.SetLevelLines(c.levelLines);
    model.ReInit();
    EXPECT_EQ(model.Controls().ChoiceEnabled, c.enabled) << "zoom " << c.zoom << " lines " << c.levelLines;
  }
}

TEST_F(ReliefParams, LevelLinesAndTheirInterval) {
  At(13, 0, 26);
  ReliefParamsModel model(View());
  model.Form10Init();
  model.SetLevelLines(true);
  EXPECT_TRUE(isoline_);
  EXPECT_EQ(model.IntervalInUse(), 100);
  EXPECT_EQ(model.Controls().Choice, 2);
  // The user picks "500 m": the zoom's interval changes and the lines are drawn with it.
  model.ChooseInterval(3);
  EXPECT_EQ(contours_[13 - 10].Interval, 500);
  EXPECT_EQ(model.IntervalInUse(), 500);
  EXPECT_EQ(told_.back(), 500);
  // At zoom 17 ReInit selects the zoom's own interval, 25 m.
  At(17, 0, 34);
  model.ReInit();
  EXPECT_EQ(model.Controls().Choice, 0);
  EXPECT_EQ(model.IntervalInUse(), 25);
  EXPECT_EQ(contours_[17 - 10].Interval, 25);
  // Off: the map's switch goes off and every choice is disabled.
  model.SetLevelLines(false);
  EXPECT_FALSE(isoline_);
  EXPECT_EQ(told_.back(), -25);
  EXPECT_EQ(model.Controls().ChoiceEnabled, (std::array<bool, 5>{}));
}

}  // namespace
}  // namespace tavra::viewer
