// Every rule of the default style at every zoom: loading the editor's values
// and storing them again leaves the record's byte image as it was, but for the
// normalisations the controls make (listed below).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/style/VtsFile.h"
#include "viewer/tools/styleeditor/StylePages.h"

namespace fs = std::filesystem;
using namespace tavra::viewer;
using namespace tavra::viewer::styleeditor;

namespace {

// The default style folder, made once per build tree.
fs::path DefaultStyleTree() {
  return tavra::test::DefaultStyleRoot() / "StartData" / "Config" / "Default.cfg" / kStyleTreeFileName;
}

// Takes a 32-bit number so that wider values are limited before they are narrowed. The bounds must
// be in order and fit a byte; the highest used here is 100.
std::uint8_t Clamp(std::int32_t v, std::int32_t low, std::int32_t high) {
  return static_cast<std::uint8_t>(std::clamp(v, low, high));
}

// The normalisations of a store at slot z, applied to the record as read:
// every number is brought into its control's range; a label style byte whose
// halo exceeds its control keeps its style part with the highest halo.
void NormaliseArea(Type_RuleAreaNew& r, std::size_t z) {
  r.MinZoomFill = Clamp(r.MinZoomFill, 3, 20);
  r.MinZoomLabel = Clamp(r.MinZoomLabel, 3, 20);
  r.Relief = Clamp(r.Relief, 0, 1);
  r.LabelSize[z] = Clamp(r.LabelSize[z], 3, 20);
  // The units digit is the style and the rest is the halo, which is capped at 5. A byte of 73
  // becomes 3 + 10 * 5 = 53.
  r.LabelStyle[z] = static_cast<std::uint8_t>(r.LabelStyle[z] % 10 + 10 * std::min(r.LabelStyle[z] / 10, 5));
  r.WidthContour[z] = Clamp(r.WidthContour[z], 1, 3);
  // This field is a signed byte, so a negative value can occur and becomes 0.
  r.DarkLight[z] = static_cast<std::int8_t>(std::clamp<int>(r.DarkLight[z], 0, 100));
}

// Changes the zoom limits, which the whole rule shares, and otherwise only slot z. The other slots
// stay as read, so a store that touched a neighbouring zoom would show up as a difference.
void NormaliseLine(Type_RuleLineNew& r, std::size_t z) {
  r.MinZoom = Clamp(r.MinZoom, 3, 20);
  r.MinZoomLabel = Clamp(r.MinZoomLabel, 3, 20);
  r.MinZoomLabel2 = Clamp(r.MinZoomLabel2, 3, 20);
  // The maximum width is the low byte of the spare code, within 1 to 40.
  r.Uint64Usablesur8Bytes[z] = Clamp(static_cast<std::int32_t>(r.Uint64Usablesur8Bytes[z] & 0xFF), 1, 40);
  r.WidthSize[z] = Clamp(r.WidthSize[z], 1, 30);
  r.DotWidthSize[z] = Clamp(r.DotWidthSize[z], 1, 30);
  r.PcCasing[z] = Clamp(r.PcCasing[z], 0, 100);
  r.SizeCasing[z] = Clamp(r.SizeCasing[z], 0, 1);
  r.LabelSize[z] = Clamp(r.LabelSize[z], 3, 20);
  r.Label2Size[z] = Clamp(r.Label2Size[z], 3, 20);
  // The reference style has no halo part.
  r.LabelStyle[z] = static_cast<std::uint8_t>(r.LabelStyle[z] % 10);
  // Here the halo part is capped at 2, so 47 becomes 27.
  r.Label2Style[z] = static_cast<std::uint8_t>(r.Label2Style[z] % 10 + 10 * std::min(r.Label2Style[z] / 10, 2));
  // Four dash lengths sit in the low four bytes. Each is capped at 40 and put back in its place,
  // and anything above those bytes is dropped. For example 0x0A32, lengths 10 and 50, becomes
  // 0x0A28.
  const auto dashes = [](std::uint64_t code) {
    std::uint64_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) out = (out << 8) | std::min<std::uint64_t>((code >> shift) & 0xFF, 40);
    return out;
  };
  r.PatternUint64[z] = dashes(r.PatternUint64[z]);
  r.TunnelCasingPatternUint64[z] = dashes(r.TunnelCasingPatternUint64[z]);
  // The bit patterns are derived from the dash codes, so they must be computed after the codes
  // have been capped.
  r.PatternBits[z] = GetPatternBits(r.PatternUint64[z]);
  r.TunnelCasingPatternBits[z] = GetPatternBits(r.TunnelCasingPatternUint64[z]);
  r.BridgePCCasing[z] = Clamp(r.BridgePCCasing[z], 0, 100);
  r.BridgeSizeCasing[z] = Clamp(r.BridgeSizeCasing[z], 0, 5);
  r.BridgeWidthCenterLine[z] = Clamp(r.BridgeWidthCenterLine[z], 1, 30);
}

void NormaliseNode(Type_RuleNodeNew& r, std::size_t z) {
  // The symbol's limit reaches 21, one more than the label's.
  r.MinZoomSymbol = Clamp(r.MinZoomSymbol, 3, 21);
  r.MinZoomLabel = Clamp(r.MinZoomLabel, 3, 20);
  r.FontSize[z] = Clamp(r.FontSize[z], 3, 20);
  r.FontStyle[z] = static_cast<std::uint8_t>(r.FontStyle[z] % 10 + 10 * std::min(r.FontStyle[z] / 10, 3));
}

// A place class keeps its halo in a field of its own, so no digits have to be split, and its size
// may reach 25.
void NormalisePlaceClass(TUnePop1New& c) {
  c.HaloSize = Clamp(c.HaloSize, 0, 3);
  c.Size = Clamp(c.Size, 3, 25);
}

// Reads the default style's tables afresh for each test. When the program that makes the style
// isn't built, SetUp returns before reading and the tables stay empty.
class DefaultStyleRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireOrSkip(!std::string(::tavra::test::BuiltProgram("make-default-style")).empty(),
                                    "make-default-style (a Qt build)"))
      return;
    tables_ = ReadVtsFile(DefaultStyleTree()).Style;
  }
  TMapStyle tables_;
};

// Compares the two records both through their writer and directly, so a difference in a field that
// the byte image doesn't carry is found too. In that case the images agree to the end and the
// reported position is the image's length.
template <typename Record, typename Image>
void ExpectSameImage(const Record& got, const Record& want, Image (*write)(const Record&), const TJosm& entry, int zoom,
                     const char* what) {
  const Image a = write(got);
  const Image b = write(want);
  if (a == b && got == want) return;
  std::size_t at = 0;
  while (at < a.size() && a[at] == b[at]) ++at;
  ADD_FAILURE() << what << " rule " << entry.Idx << " (" << entry.StrKVOldTavra << ") zoom " << zoom
                << ": first differing byte " << at;
}

}  // namespace

TEST_F(DefaultStyleRoundTrip, LoadThenStoreKeepsEveryRuleAtEveryZoom) {
  // Empty tables would let the loops below pass without checking anything.
  ASSERT_FALSE(tables_.AreaRules.empty());
  ASSERT_FALSE(tables_.LineRules.empty());
  ASSERT_FALSE(tables_.NodeRules.empty());
  std::size_t checked = 0;
  for (const TJosm& e : tables_.AreaRules) {
    if (e.RuleArea == nullptr) continue;
    for (int zoom = kRuleMinZoom; zoom <= kRuleMaxZoom; ++zoom) {
      // Each zoom starts from a fresh copy, so one store can't hide or cause a difference at the
      // next zoom, and the tables stay as read.
      Type_RuleAreaNew r = *e.RuleArea;
      StoreArea(LoadArea(r, zoom), r, zoom);
      // The expected record comes from the original by the normalisations alone, never through the
      // editor's load and store.
      Type_RuleAreaNew want = *e.RuleArea;
      NormaliseArea(want, ZoomSlot(zoom));
      ExpectSameImage(r, want, &WriteRuleArea, e, zoom, "area");
      ++checked;
    }
  }
  for (const TJosm& e : tables_.LineRules) {
    if (e.RuleLine == nullptr) continue;
    // Load and store must get the same kind, so it is worked out once per rule.
    const TLineRuleKind kind = LineRuleKind(e.TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary), e.Idx, "");
    for (int zoom = kRuleMinZoom; zoom <= kRuleMaxZoom; ++zoom) {
      Type_RuleLineNew r = *e.RuleLine;
      StoreLine(LoadLine(r, zoom, kind), r, zoom, kind);
      Type_RuleLineNew want = *e.RuleLine;
      NormaliseLine(want, ZoomSlot(zoom));
      ExpectSameImage(r, want, &WriteRuleLine, e, zoom, "line");
      ++checked;
    }
  }
  for (const TJosm& e : tables_.NodeRules) {
    for (int zoom = kRuleMinZoom; zoom <= kRuleMaxZoom; ++zoom) {
      const std::size_t z = ZoomSlot(zoom);
      // When an entry has a place rule, that one is checked and a plain node rule beside it is
      // not.
      if (e.RuleNodePlacePop != nullptr) {
        for (const bool use : {true, false}) {
          // With classes in use, the row picks which of the four is loaded and stored, and only
          // that one may be normalised. Without them, all four rows must give the same result.
          for (int row = 0; row < 4; ++row) {
            const TPlacePage page{true, use, row};
            Type_RuleNodePlaceNew r = *e.RuleNodePlacePop;
            StorePlace(LoadPlace(r, zoom, page), r, zoom, page);
            Type_RuleNodePlaceNew want = *e.RuleNodePlacePop;
            // The two zoom limits belong to the whole rule, so they are normalised whichever page
            // is stored.
            want.MinZoomSymbol = Clamp(want.MinZoomSymbol, 3, 21);
            want.MinZoomLabel = Clamp(want.MinZoomLabel, 3, 20);
            if (use) {
              NormalisePlaceClass(want.Pop[z][static_cast<std::size_t>(row)]);
            } else {
              NormaliseNode(want, z);
            }
            ExpectSameImage(r, want, &WriteRuleNodePlace, e, zoom, use ? "place class" : "place");
            ++checked;
          }
        }
      } else if (e.RuleNode != nullptr) {
        Type_RuleNodeNew r = *e.RuleNode;
        StoreNode(LoadNode(r, zoom), r, zoom);
        Type_RuleNodeNew want = *e.RuleNode;
        NormaliseNode(want, z);
        ExpectSameImage(r, want, &WriteRuleNode, e, zoom, "node");
        ++checked;
      }
    }
  }
  // Entries without a rule are passed over silently, so the count guards against a run in which
  // nearly all were skipped.
  EXPECT_GT(checked, 1000u);
}
