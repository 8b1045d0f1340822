// The colour chooser's state: the conversions between its positions, the
// input handlers with their ranges, copy and paste, and the push of each
// change with its scope into the style.
#include "viewer/tools/styleeditor/ColorChooserModel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavra::viewer;
using namespace tavra::viewer::styleeditor;

namespace {

struct Pushed {
  TRgbQuad colour;
  bool all;
};

struct Chooser {
  TColorChooserModel m;
  std::vector<Pushed> pushed;
  Chooser() {
    m.Push = [this](const TRgbQuad& c, bool all) { pushed.push_back({c, all}); };
  }
};

}  // namespace

TEST(ColorChooserModel, ConversionsBetweenThePages) {
  Chooser c;
  c.m.CoulRGB = TRgbQuad{0, 0, 255, 0};  // red
  c.m.UpdateTrackBarRGB();
  EXPECT_EQ(c.m.Hue, 0);
  EXPECT_EQ(c.m.Saturation, 255);
  EXPECT_EQ(c.m.Value, 255);
  EXPECT_TRUE(c.pushed.empty()) << "the opening load pushes nothing";
  EXPECT_TRUE(c.m.UpdateTavra);
  c.m.EditChanged(3, "120");  // hue 120: green
  EXPECT_EQ(c.m.Green, 255);
  EXPECT_EQ(c.m.Red, 0);
  ASSERT_EQ(c.pushed.size(), 1u) << "an HSV change reaches the style through the RGB conversion";
  EXPECT_EQ(c.pushed.back().colour, (TRgbQuad{0, 255, 0, 0}));
  // Saturation 0: grey whatever the hue, and the hue position reads 0.
  c.m.EditChanged(4, "0");
  EXPECT_EQ(c.m.Red, 255);
  EXPECT_EQ(c.m.Green, 255);
  EXPECT_EQ(c.m.Hue, 0);
  // Values outside the ranges leave the position; text that is no number is 0.
  c.m.EditChanged(0, "300");
  EXPECT_EQ(c.m.Red, 255);
  c.m.EditChanged(3, "361");
  EXPECT_EQ(c.m.Hue, 0);
  c.m.EditChanged(1, "x");
  EXPECT_EQ(c.m.Green, 0);
}

TEST(ColorChooserModel, PaletteBlendScopeCopyAndPaste) {
  Chooser c;
  c.m.UpdateTrackBarRGB();
  c.m.PaletteClicked(7 * 8 + 3, 7 * 8 + 3);  // cell (7, 7): hue 90
  EXPECT_EQ(c.m.MakeTrackBarRGB(), (TRgbQuad{0, 255, 128, 0}));
  EXPECT_TRUE(c.m.BlendEdited("128"));
  EXPECT_EQ(c.m.Blend, 128);
  EXPECT_TRUE(c.m.BlendEdited("300"));
  EXPECT_EQ(c.m.Blend, 128) << "a number outside 0 to 255 leaves the blend";
  EXPECT_FALSE(c.m.BlendEdited("abc"));
  EXPECT_TRUE(c.m.BlendEdited(""));
  EXPECT_EQ(c.m.Blend, 0);
  c.m.BlendSliderClicked(200);
  EXPECT_EQ(c.m.Blend, 255);
  EXPECT_EQ(c.m.MakeTrackBarNumber(), 0xFF80FF00u);

  // "All Zooms" with an unchanged colour pushes that colour to every zoom.
  const auto before = c.pushed.size();
  c.m.ScopeClicked(true);
  ASSERT_EQ(c.pushed.size(), before + 1);
  EXPECT_TRUE(c.pushed.back().all);
  EXPECT_EQ(c.pushed.back().colour, (TRgbQuad{0, 255, 128, 255}));

  // Copy, change, paste: the copied colour and blend come back and are pushed.
  c.m.Copy();
  c.m.SliderClicked(0, 0);
  c.m.BlendEdited("5");
  EXPECT_EQ(c.m.Red, 0);
  c.m.Paste();
  EXPECT_EQ(c.m.MakeTrackBarRGB(), (TRgbQuad{0, 255, 128, 255}));
  EXPECT_EQ(c.pushed.back().colour, (TRgbQuad{0, 255, 128, 255}));
}
