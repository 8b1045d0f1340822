// The symbol editor's SVG document, without a window: what it keeps when
// written back, the root's size and unit and the view box fallback, refused
// drawings, the element tree and its node texts, fill and stroke as they
// cascade (style over attribute, inheritance), and the fill and stroke edits
// with the gradient they add and remove.
#include "viewer/tools/symbols/SvgDocument.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/SvgDocumentFuzzBodies.h"
#include "support/common/FuzzInputSupport.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

using namespace tavra::viewer;

namespace {

// Both arguments go into the text unescaped, so a test can hand in malformed attributes or content
// as well as good ones. Only the default namespace is declared. The root is element 0 of the
// parsed document.
std::string Svg(const std::string& rootAttributes, const std::string& content) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes + ">" + content + "</svg>";
}

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Gives the first element in document order with this id, so an empty id finds the first element
// that has none. A miss fails the test but does not stop it: the root's index 0 comes back and
// later calls still get a valid index. Edits can move elements, so an index found before an edit
// may name another element after it.
std::size_t IndexOfId(const SvgDocument& document, const std::string& id) {
  for (std::size_t i = 0; i < document.ElementCount(); ++i)
    if (document.Elements()[i].Id == id) return i;
  ADD_FAILURE() << "no element " << id;
  return 0;
}

}  // namespace

// The result is not compared with the input as a whole, because writing normalises some spelling.
// Instead the written text must be a fixed point, and each piece that matters is looked for in it.
TEST(SvgDocument, WritesBackWhatItDidNotEdit) {
  // A prolog, a doctype with its own entity, comments, a processing
  // instruction, CDATA, single-quoted values holding double quotes, entity
  // and character references, foreign elements and line ends inside values.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE svg [<!ENTITY ns \"http://www.w3.org/2000/svg\">]>\n"
      "<!-- made by hand -->\n"
      "<svg xmlns=\"&ns;\" xmlns:x=\"urn:x\" id=\"a&amp;b\" width=\"15\" height=\"15\" viewBox=\"0 0 15 15\">\n"
      "  <?tool keep me?>\n"
      "  <title>Caf&#233; &lt;1&gt;</title>\n"
      "  <x:meta x:k='say \"hi\"'/>\n"
      "  <style><![CDATA[ .c { fill: red } ]]></style>\n"
      "  <path d=\"M1 1\n   L5 5\" style='font-family:\"Open Sans\";fill:#123456'/>\n"
      "  <g></g>\n"
      "</svg>\n";
  const SvgDocument document = SvgDocument::Parse(text);
  const std::string written = document.Write();
  // Writing what was just written must change nothing, or a drawing would drift a little each time
  // it is opened and saved.
  EXPECT_EQ(SvgDocument::Parse(written).Write(), written);
  // The single-quoted style value is the one piece that looks different afterwards: it is written
  // in double quotes, so the quotes inside it become &quot;. References such as &ns; and &#233;
  // must stay as typed and not be expanded.
  for (const char* kept :
       {"<!DOCTYPE svg [<!ENTITY ns \"http://www.w3.org/2000/svg\">]>", "<!-- made by hand -->", "xmlns=\"&ns;\"",
        "<?tool keep me?>", "Caf&#233; &lt;1&gt;", "<![CDATA[ .c { fill: red } ]]>", "M1 1\n   L5 5",
        "font-family:&quot;Open Sans&quot;;fill:#123456", "id=\"a&amp;b\"",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"})
    EXPECT_NE(written.find(kept), std::string::npos) << kept << "\n" << written;
  // The accessors give decoded text while the written file keeps the references: a&amp;b reads as
  // a&b, and &#233; as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(document.Id(), "a&b");
  EXPECT_EQ(document.Title(), "Caf\xC3\xA9 <1>");
  EXPECT_EQ(document.Fill(IndexOfId(document, "")).Kind, TSvgPaintKind::Solid);
  // A byte order mark is skipped; the lines form joins and splits alike.
  const SvgDocument fromLines = SvgDocument::ParseLines(document.WriteLines());
  // The path's d value holds a line end, so the split into lines also cuts through an attribute
  // value, and joining has to restore it exactly.
  EXPECT_EQ(fromLines.Write(), written);
  // The mark is dropped for good: the output equals that of the text without it.
  EXPECT_EQ(SvgDocument::Parse("\xEF\xBB\xBF" + text).Write(), written);
}

TEST(SvgDocument, ReadsTheRootSizeUnitsAndViewBox) {
  struct Case {
    std::string Root;
    TSvgUnit Unit;
    double Raw, Width, Height;  // Raw: the width's number; Width/Height: the editor's size
    bool FromViewBox;
  };
  // The expected sizes follow from 96 pixels to the inch: 25.4mm and 2.54cm are both one inch, so
  // 96, and a pica is 16. An em counts as 16 and an ex as 8, so 2em gives 32 and 3ex gives 24. A
  // percentage is a share of the view box: 50% of 24 is 12, which does not count as the fallback.
  // In the last row only the height is missing, yet the given width 16 is dropped too and the size
  // becomes 10 x 5.
  const std::vector<Case> cases = {
      {"width=\"15\" height=\"10\"", TSvgUnit::suNone, 15, 15, 10, false},
      {"width=\"15px\" height=\"10px\"", TSvgUnit::suPixels, 15, 15, 10, false},
      {"width=\"12pt\" height=\"9pt\"", TSvgUnit::suPoints, 12, 12, 9, false},  // points: the raw numbers
      {"width=\"1pc\" height=\"2pc\"", TSvgUnit::suPicas, 1, 16, 32, false},
      {"width=\"25.4mm\" height=\"2.54cm\"", TSvgUnit::suMillimeters, 25.4, 96, 96, false},
      {"width=\"2.54cm\" height=\"1in\"", TSvgUnit::suCentimeters, 2.54, 96, 96, false},
      {"width=\"0.5in\" height=\"0.25in\"", TSvgUnit::suInches, 0.5, 48, 24, false},
      {"width=\"2em\" height=\"1ex\"", TSvgUnit::suFontSize, 2, 32, 8, false},
      {"width=\"3ex\" height=\"3ex\"", TSvgUnit::suFontXHeight, 3, 24, 24, false},
      {"width=\"50%\" height=\"100%\" viewBox=\"0 0 24 12\"", TSvgUnit::suPercent, 50, 12, 12, false},
      // Width or height 0 or missing: the view box gives both.
      {"width=\"0\" height=\"10\" viewBox=\"0 0 24 12\"", TSvgUnit::suNone, 0, 24, 12, true},
      {"viewBox=\"-2,-2 24,12\"", TSvgUnit::suNone, 0, 24, 12, true},
      {"width=\"16\" viewBox=\"0 0 1e1 5\"", TSvgUnit::suNone, 16, 10, 5, true},
  };
  for (const Case& c : cases) {
    SvgDocument document = SvgDocument::Parse(Svg(c.Root, ""));
    // Unit and raw number are read before SettleSize, which may replace them on the root: in the
    // last row the raw width is 16 before the call and 10 after it.
    EXPECT_EQ(document.WidthUnit(), c.Unit) << c.Root;
    EXPECT_DOUBLE_EQ(document.WidthLength().Raw, c.Raw) << c.Root;
    const TSvgSize size = document.SettleSize();
    // The conversions multiply and divide by factors such as 25.4, so the sizes are compared with
    // a tolerance and not bit for bit.
    EXPECT_NEAR(size.Width, c.Width, 1e-9) << c.Root;
    EXPECT_NEAR(size.Height, c.Height, 1e-9) << c.Root;
    EXPECT_EQ(size.FromViewBox, c.FromViewBox) << c.Root;
    // Once the size is settled, the written root has a width and height of its own. Reading it
    // again therefore no longer needs the view box, and FromViewBox turns false.
    if (c.FromViewBox) {
      // The root takes the size without unit, and keeps it when read again.
      const SvgDocument again = SvgDocument::Parse(document.Write());
      EXPECT_DOUBLE_EQ(again.Width(), c.Width) << c.Root;
      EXPECT_DOUBLE_EQ(again.Height(), c.Height) << c.Root;
      EXPECT_EQ(again.WidthUnit(), TSvgUnit::suNone) << c.Root;
      EXPECT_FALSE(again.Size().FromViewBox) << c.Root;
    }
  }
  EXPECT_EQ(SvgUnitName(TSvgUnit::suNone), "suNone");
  EXPECT_EQ(SvgUnitName(TSvgUnit::suMillimeters), "suMillimeters");
  EXPECT_EQ(SvgUnitName(TSvgUnit::suPercent), "suPercent");
}

TEST(SvgDocument, RefusesTextsThatAreNoDrawingOrWouldDivideByZero) {
  struct Case {
    std::string Text, Said;
  };
  // A view box side of 0 or less is refused even when width and height are good, since scaling
  // divides by it. A percentage needs a view box to be a share of, so 50% without one is refused
  // like a missing size.
  const std::vector<Case> cases = {
      {"", "not XML"},
      {"<svg", "not XML"},
      {"<svg></svg><svg></svg>", "2 root elements"},
      {"<html/>", "the root element is <html>"},
      {Svg("width=\"16\" height=\"16\" viewBox=\"0 0 0 16\"", ""), "view box 0 x 16"},
      {Svg("width=\"16\" height=\"16\" viewBox=\"0 0 16 -1\"", ""), "view box 16 x -1"},
      {Svg("width=\"0\" height=\"16\"", ""), "width is 0 or missing and there is no view box"},
      {Svg("width=\"16\"", ""), "height is 0 or missing"},
      {Svg("width=\"-3\" height=\"16\"", ""), "size -3 x 16 is not a size"},
      {Svg("width=\"50%\" height=\"50%\"", ""), "no view box"},
  };
  for (const Case& c : cases) {
    try {
      (void)SvgDocument::Parse(c.Text, "gear.svg");
      // Reached only when Parse returns. An exception of another type is not caught below and
      // fails the test as well, so the rows also fix the type thrown.
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const ETavraException& e) {
      // The second argument of Parse is the name that leads the message, so a user with several
      // drawings can tell which one was refused.
      EXPECT_NE(e.Detail().find("gear.svg: "), std::string::npos) << e.Detail();
      EXPECT_NE(e.Detail().find(c.Said), std::string::npos) << e.Detail();
    }
  }
}

TEST(SvgDocument, ListsElementsDepthFirstWithTheirNodeTexts) {
  // The title and desc elements get no entry of their own. A title only lends its text to the
  // element that holds it, and the desc shows up nowhere in the list.
  const SvgDocument document = SvgDocument::Parse(
      Svg("id=\"sym\" width=\"15\" height=\"15\"",
          "<title>Symbol</title><defs><linearGradient id=\"lg\"><stop/></linearGradient></defs>"
          "<g id=\"body\"><title>Body</title><desc>no element</desc><rect id=\"r\" width=\"1\" height=\"1\"/>"
          "<circle r=\"2\"/></g><path id=\"p\" d=\"M0 0\"/>"));
  // A node text is the title and " - " if there is a title, then the id if there is one, then the
  // type in brackets. An element with neither shows the type alone, as "(defs)" does.
  const std::vector<std::string> texts = {"Symbol - sym(svg)", "(defs)",  "lg(linearGradient)", "(stop)",
                                          "Body - body(g)",    "r(rect)", "(circle)",           "p(path)"};
  // A parent is given as an index into the same list, and -1 marks the root. Depth first puts a
  // parent before its children: the rect at 5 and the circle at 6 name the g at 4, and the path at
  // 7 goes back to 0.
  const std::vector<std::int32_t> parents = {-1, 0, 1, 2, 0, 4, 4, 0};
  // Only shapes that draw something themselves are graphic. The g is not, although it holds two of
  // them.
  const std::vector<bool> graphic = {false, false, false, false, false, true, true, true};
  // The loop below indexes all three tables with the same number, so a wrong count has to end the
  // test here.
  ASSERT_EQ(document.ElementCount(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(document.Elements()[i].NodeText(), texts[i]) << i;
    EXPECT_EQ(document.Elements()[i].Parent, parents[i]) << i;
    EXPECT_EQ(document.Elements()[i].Graphic, graphic[i]) << i;
  }
  // The lookup ignores case but needs the whole node text: "body(g)" without its title finds
  // nothing.
  EXPECT_EQ(document.FindByNodeText("BODY - Body(G)"), std::optional<std::size_t>(4));
  EXPECT_FALSE(document.FindByNodeText("body(g)").has_value());
}

TEST(SvgDocument, ReadsFillAndStrokeAsTheyCascade) {
  const SvgDocument document = SvgDocument::Parse(
      Svg("width=\"15\" height=\"15\" fill=\"#00ff00\"",
          "<defs><radialGradient id=\"rg\" cx=\"0.4\" cy=\"0.5\" r=\"0.25\" fx=\"0.1\">"
          "<stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" style=\"stop-color:#0000ff;stop-opacity:0.5\"/>"
          "</radialGradient><linearGradient id=\"lg\" xlink:href=\"#rg\" x1=\"10%\" x2=\"0.9\"/></defs>"
          "<g id=\"g\" stroke=\"navy\" stroke-width=\"3\">"
          "<rect id=\"inherits\" width=\"1\" height=\"1\"/>"
          "<rect id=\"styleWins\" fill=\"red\" style=\"fill: #0000FF ; fill-opacity:0.5\" width=\"1\" height=\"1\"/>"
          "<rect id=\"none\" fill=\"none\" stroke=\"inherit\" width=\"1\" height=\"1\"/>"
          "<rect id=\"radial\" fill=\"url(#rg)\" style=\"stroke:none\" width=\"1\" height=\"1\"/>"
          "<rect id=\"linear\" fill=\"url('#lg')\" width=\"1\" height=\"1\"/>"
          "<rect id=\"pattern\" fill=\"url(#g)\" width=\"1\" height=\"1\"/>"
          "<rect id=\"missing\" fill=\"url(#nothing) rgb(255, 0, 0)\" width=\"1\" height=\"1\"/>"
          "<rect id=\"current\" color=\"#abc\" fill=\"currentColor\" stroke-width=\"0.25\" width=\"1\" height=\"1\"/>"
          "</g>"));
  // Colours are 0xAARRGGBB. StrokeInherited speaks of the paint and not of the width: "current"
  // has its own width 0.25 and still inherits the navy stroke from the group.
  struct Case {
    std::string Id;
    TSvgPaintKind FillKind;
    std::uint32_t FillColour;
    bool FillInherited;
    TSvgPaintKind StrokeKind;
    std::uint32_t StrokeColour;
    double StrokeWidth;
    bool StrokeInherited;
  };
  // In "styleWins" the style's blue beats the red attribute, and its opacity 0.5 becomes alpha
  // 0x80. A written "inherit" counts as inherited, as the stroke of "none" shows. "radial" stops
  // the stroke but keeps the group's width 3. A gradient fill reports its first stop as the
  // colour. In "pattern" the reference leads to a group, so the kind is Other with black. In
  // "missing" the reference leads nowhere and the colour after it is used.
  const std::vector<Case> cases = {
      {"inherits", TSvgPaintKind::Solid, 0xFF00FF00, true, TSvgPaintKind::Solid, 0xFF000080, 3, true},
      {"styleWins", TSvgPaintKind::Solid, 0x800000FF, false, TSvgPaintKind::Solid, 0xFF000080, 3, true},
      {"none", TSvgPaintKind::None, kSvgOpaqueBlack, false, TSvgPaintKind::Solid, 0xFF000080, 3, true},
      {"radial", TSvgPaintKind::Gradient, 0xFFFF0000, false, TSvgPaintKind::None, kSvgOpaqueBlack, 3, false},
      {"linear", TSvgPaintKind::Gradient, 0xFFFF0000, false, TSvgPaintKind::Solid, 0xFF000080, 3, true},
      {"pattern", TSvgPaintKind::Other, kSvgOpaqueBlack, false, TSvgPaintKind::Solid, 0xFF000080, 3, true},
      {"missing", TSvgPaintKind::Solid, 0xFFFF0000, false, TSvgPaintKind::Solid, 0xFF000080, 3, true},
      {"current", TSvgPaintKind::Solid, 0xFFAABBCC, false, TSvgPaintKind::Solid, 0xFF000080, 0.25, true},
      {"g", TSvgPaintKind::Solid, 0xFF00FF00, true, TSvgPaintKind::Solid, 0xFF000080, 3, false},
  };
  for (const Case& c : cases) {
    const std::size_t at = IndexOfId(document, c.Id);
    const TSvgPaint fill = document.Fill(at);
    const TSvgStroke stroke = document.Stroke(at);
    EXPECT_EQ(fill.Kind, c.FillKind) << c.Id;
    EXPECT_EQ(fill.Colour, c.FillColour) << c.Id << std::hex << " " << fill.Colour;
    EXPECT_EQ(fill.Inherited, c.FillInherited) << c.Id;
    EXPECT_EQ(stroke.Paint.Kind, c.StrokeKind) << c.Id;
    EXPECT_EQ(stroke.Paint.Colour, c.StrokeColour) << c.Id << std::hex << " " << stroke.Paint.Colour;
    EXPECT_DOUBLE_EQ(stroke.Width, c.StrokeWidth) << c.Id;
    EXPECT_EQ(stroke.Paint.Inherited, c.StrokeInherited) << c.Id;
  }
  // The root with nothing of its own: black fill, no stroke, width 1.
  const SvgDocument plain = SvgDocument::Parse(Svg("width=\"15\" height=\"15\"", ""));
  EXPECT_EQ(plain.Fill(0).Kind, TSvgPaintKind::Solid);
  EXPECT_EQ(plain.Fill(0).Colour, kSvgOpaqueBlack);
  // A built-in default counts as inherited even on the root, which has no parent to inherit from.
  EXPECT_TRUE(plain.Fill(0).Inherited);
  EXPECT_EQ(plain.Stroke(0).Paint.Kind, TSvgPaintKind::None);
  EXPECT_DOUBLE_EQ(plain.Stroke(0).Width, 1);

  // A radial gradient is turned into three points: Centre is cx,cy, Start is the focal point, and
  // Stop lies one radius to the right of the centre, here 0.4 + 0.25 = 0.65 at the same height.
  const TSvgGradient radial = document.Fill(IndexOfId(document, "radial")).Gradient;
  EXPECT_EQ(radial.Style, TSvgGradientStyle::Radial);
  EXPECT_EQ(radial.Centre, (TSvgPoint{0.4f, 0.5f}));
  EXPECT_EQ(radial.Start, (TSvgPoint{0.1f, 0.5f}));  // fy defaults to cy
  EXPECT_EQ(radial.Stop, (TSvgPoint{0.65f, 0.5f}));
  EXPECT_EQ(radial.Colour1, 0xFFFF0000u);
  EXPECT_EQ(radial.Colour2, 0x800000FFu);
  // The linear gradient takes its stops through its reference.
  const TSvgPaint linear = document.Fill(IndexOfId(document, "linear"));
  EXPECT_EQ(linear.GradientId, "lg");
  EXPECT_EQ(linear.Gradient.Style, TSvgGradientStyle::Linear);
  // 10% and 0.1 mean the same here, and the missing y1 and y2 read as 0. The reference to the
  // radial gradient supplies stops only and leaves this one linear.
  EXPECT_EQ(linear.Gradient.Start, (TSvgPoint{0.1f, 0}));
  EXPECT_EQ(linear.Gradient.Stop, (TSvgPoint{0.9f, 0}));
  EXPECT_EQ(linear.Gradient.Colour2, 0x800000FFu);
}

TEST(SvgDocument, FillAndStrokeEditsSetTheElementsOwnValues) {
  SvgDocument document = SvgDocument::Parse(
      Svg("width=\"15\" height=\"15\" fill=\"red\" stroke=\"blue\"",
          "<rect id=\"a\" width=\"5\" height=\"5\"/><rect id=\"b\" style=\"fill:red;fill-opacity:0.5;stroke:red\" "
          "fill=\"green\" width=\"5\" height=\"5\"/>"));
  // Both indexes are kept through the whole test, also for the document read again. That holds
  // because solid and empty fills add no elements, and the calls below confirm it by returning the
  // index they were given.
  const std::size_t a = IndexOfId(document, "a"), b = IndexOfId(document, "b");
  // The first rect must start out inheriting, or the later check that its fill is its own would
  // prove nothing.
  ASSERT_TRUE(document.Fill(a).Inherited);
  EXPECT_EQ(document.ApplyFill(a, {TSvgFillChoice::Solid, 0xFF336699, 0, {}, {}, {}}), a);
  // The width is stored even though no stroke is drawn, so it is still there when a stroke is
  // chosen again.
  document.ApplyStroke(a, {TSvgStrokeChoice::None, kSvgOpaqueBlack, 1.5});
  EXPECT_EQ(document.ApplyFill(b, {TSvgFillChoice::Solid, 0xFF112233, 0, {}, {}, {}}), b);
  document.ApplyStroke(b, {TSvgStrokeChoice::Solid, 0xFF445566, -2});

  const SvgDocument again = SvgDocument::Parse(document.Write());
  const TSvgPaint fillA = again.Fill(a), fillB = again.Fill(b);
  EXPECT_FALSE(fillA.Inherited);
  EXPECT_EQ(fillA.Colour, 0xFF336699u);
  EXPECT_EQ(again.Stroke(a).Paint.Kind, TSvgPaintKind::None);
  EXPECT_FALSE(again.Stroke(a).Paint.Inherited);
  EXPECT_DOUBLE_EQ(again.Stroke(a).Width, 1.5);
  // The style's declarations were changed (they win over the attributes),
  // its old transparency made opaque; a negative thickness draws nothing.
  EXPECT_EQ(fillB.Colour, 0xFF112233u);
  EXPECT_EQ(again.Stroke(b).Paint.Colour, 0xFF445566u);
  EXPECT_DOUBLE_EQ(again.Stroke(b).Width, 0);
  // The declarations are changed in place and keep their order. The thickness is not added to the
  // style, which ends after the stroke.
  EXPECT_NE(document.Write().find("style=\"fill:#112233;fill-opacity:1;stroke:#445566\""), std::string::npos)
      << document.Write();
  // A transparent colour is written as the opacity.
  document.ApplyFill(a, {TSvgFillChoice::Solid, 0x80336699, 0, {}, {}, {}});
  // Alpha 0x80 is 128 of 255, about 0.502, and is written as a decimal number. It has to be
  // precise enough to give 0x80 again when read.
  EXPECT_EQ(SvgDocument::Parse(document.Write()).Fill(a).Colour, 0x80336699u);
  document.ApplyFill(a, {TSvgFillChoice::None, 0, 0, {}, {}, {}});
  EXPECT_EQ(SvgDocument::Parse(document.Write()).Fill(a).Kind, TSvgPaintKind::None);
  // An index past the last element is refused with the program's own exception, by the edits and
  // by the reading calls alike.
  EXPECT_THROW(document.ApplyFill(99, {}), ETavraException);
  EXPECT_THROW((void)document.Stroke(99), ETavraException);
}

TEST(SvgDocument, AGradientFillAppliedTwiceLeavesOneGradient) {
  SvgDocument document = SvgDocument::Parse(
      Svg("width=\"15\" height=\"15\"",
          "<rect id=\"shape\" width=\"10\" height=\"10\"/><circle id=\"dot\" r=\"2\" fill=\"url(#shared)\"/>"
          "<defs><linearGradient id=\"shared\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient></defs>"));
  std::size_t shape = IndexOfId(document, "shape");
  // The three points are Start, Stop and Centre, in that order. Stop only serves to give the
  // radius, its distance from the centre: 0.75 - 0.5 = 0.25.
  const TSvgFillEdit radial = {
      TSvgFillChoice::GradientRadial, 0xFFFF0000, 0x800000FF, {0.25f, 0.25f}, {0.75f, 0.5f}, {0.5f, 0.5f}};
  shape = document.ApplyFill(shape, radial);
  EXPECT_EQ(document.Elements()[shape].Id, "shape");
  // The second edit has to drop the gradient of the first and take its number again. Otherwise
  // each change of colour in the editor would leave an unused gradient in the file.
  shape = document.ApplyFill(shape, radial);
  const std::string written = document.Write();
  // The name is the element's id, then "Grad#" and a number. The closing quote in the search text
  // keeps a number such as 10 from matching.
  EXPECT_EQ(Count(written, "Gradient id=\"shapeGrad#1\""), 1u) << written;
  EXPECT_EQ(Count(written, "<radialGradient"), 1u) << written;

  const TSvgPaint fill = SvgDocument::Parse(written).Fill(shape);
  EXPECT_EQ(fill.Kind, TSvgPaintKind::Gradient);
  EXPECT_EQ(fill.GradientId, "shapeGrad#1");
  EXPECT_FALSE(fill.Inherited);
  EXPECT_EQ(fill.Gradient.Style, TSvgGradientStyle::Radial);
  EXPECT_EQ(fill.Gradient.Centre, radial.Centre);
  EXPECT_EQ(fill.Gradient.Start, radial.Start);
  EXPECT_EQ(fill.Gradient.Stop, (TSvgPoint{0.75f, 0.5f}));  // radius 0.25 from the centre
  EXPECT_EQ(fill.Gradient.Colour1, 0xFFFF0000u);
  EXPECT_EQ(fill.Gradient.Colour2, 0x800000FFu);

  // A linear gradient replaces it, in the same place of the tree.
  shape = document.ApplyFill(shape, {TSvgFillChoice::GradientLinear, 0xFF00FF00, 0xFF0000FF, {0, 0}, {1, 1}, {}});
  const std::string linear = document.Write();
  EXPECT_EQ(Count(linear, "Grad#"), 2u) << linear;  // the id and the reference
  EXPECT_EQ(Count(linear, "<radialGradient"), 0u);
  const TSvgPaint linearFill = SvgDocument::Parse(linear).Fill(shape);
  EXPECT_EQ(linearFill.Gradient.Style, TSvgGradientStyle::Linear);
  EXPECT_EQ(linearFill.Gradient.Stop, (TSvgPoint{1, 1}));

  // A gradient that another element still draws with stays.
  std::size_t dot = IndexOfId(document, "dot");
  // The fill that is replaced may name a gradient the editor did not make. It is removed too once
  // nothing refers to it, and the dot was its only user.
  dot = document.ApplyFill(dot, radial);
  EXPECT_EQ(Count(document.Write(), "id=\"shared\""), 0u);  // only the dot used it
  SvgDocument twoUsers = SvgDocument::Parse(
      Svg("width=\"15\" height=\"15\"",
          "<defs><linearGradient id=\"shared\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient></defs>"
          "<rect id=\"a\" fill=\"url(#shared)\" width=\"1\" height=\"1\"/>"
          "<rect id=\"b\" fill=\"url(#shared)\" width=\"1\" height=\"1\"/>"));
  // The edit takes away one of two users, so the shared gradient has to stay for the other rect.
  // That rect is looked up again below because the new gradient may have moved it.
  const std::size_t a = twoUsers.ApplyFill(IndexOfId(twoUsers, "a"), radial);
  EXPECT_EQ(twoUsers.Elements()[a].Id, "a");
  EXPECT_EQ(twoUsers.Fill(IndexOfId(twoUsers, "b")).Kind, TSvgPaintKind::Gradient);
  EXPECT_EQ(twoUsers.Fill(IndexOfId(twoUsers, "b")).GradientId, "shared");
}

TEST(SvgDocument, GradientsOfElementsWithoutIdsGetNumbersOfTheirOwn) {
  SvgDocument document = SvgDocument::Parse(
      Svg("width=\"15\" height=\"15\"", "<rect width=\"10\" height=\"10\"/><rect width=\"5\" height=\"5\"/>"));
  const TSvgFillEdit linear = {TSvgFillChoice::GradientLinear, 0xFFFF0000, 0xFF0000FF, {0, 0}, {1, 0}, {}};
  // The defs come first, so the rects move down by two (defs, gradient, two stops).
  const std::size_t first = document.ApplyFill(1, linear);
  EXPECT_EQ(document.Elements()[first].TypeName, "rect");
  const std::size_t second = document.ApplyFill(first + 1, linear);
  // Without an id the name is just "Grad#" and a number, so the number alone keeps the two
  // gradients apart. As 1 is taken by the first rect, the second gets 2.
  EXPECT_EQ(document.Fill(second).GradientId, "Grad#2");
  EXPECT_EQ(document.Fill(second - 1).GradientId, "Grad#1");
  EXPECT_EQ(document.Elements()[second - 1].TypeName, "rect");
}

TEST(SvgDocument, RenderCopyGivesEveryElementAnIdOfItsOwn) {
  // The first rect already has an id that looks like a generated one, so new ids must step around
  // those in use. Of the two circles called "twice" the first keeps the name and the second gets
  // another.
  const SvgDocument document =
      SvgDocument::Parse(Svg("width=\"15\" height=\"15\"",
                             "<rect id=\"tavra-element-0\" width=\"1\" height=\"1\"/><rect width=\"1\" height=\"1\"/>"
                             "<circle id=\"twice\" r=\"1\"/><circle id=\"twice\" r=\"2\"/>"));
  const std::string before = document.Write();
  const TSvgRenderCopy copy = document.RenderCopy();
  // The ids stand in element order and include the root's, so an id reported for the rendered copy
  // leads straight back to an index in the document.
  ASSERT_EQ(copy.Ids.size(), document.ElementCount());
  const std::set<std::string> unique(copy.Ids.begin(), copy.Ids.end());
  EXPECT_EQ(unique.size(), copy.Ids.size());
  EXPECT_EQ(copy.Ids[1], "tavra-element-0");
  EXPECT_EQ(copy.Ids[3], "twice");
  const SvgDocument reread = SvgDocument::Parse(copy.Text);
  for (std::size_t i = 0; i < copy.Ids.size(); ++i) EXPECT_EQ(reread.Elements()[i].Id, copy.Ids[i]);
  // The made-up ids live in the copy alone and must never reach the user's file.
  EXPECT_EQ(document.Write(), before);
}

// Inputs the fuzzer kept, every target's (other files make good nonsense
// too), through the fuzz body: refused or read back alike, never a crash.
TEST(SvgDocument, KeptFuzzInputsAreHandled) {
  const auto kept = tavra::test::KeptFuzzInputs();
  const auto found = kept.find("SvgDocument");
  // Stops the test when the entry is missing, because the next line reads through the iterator.
  ASSERT_NE(found, kept.end()) << "no kept inputs of fuzz_SvgDocument";
  // Without a minimum the loops below would pass on an empty or half-filled collection.
  EXPECT_GE(found->second.size(), tavra::test::kMinKeptInputsPerTarget);
  for (const auto& [target, inputs] : kept)
    for (const auto& input : inputs) {
      SCOPED_TRACE(input.name);
      tavra::fuzz::FuzzSvgDocument(input.bytes.data(), input.bytes.size());
    }
}

TEST(SvgDocument, AGradientFilledWithItselfIsNotRemovedUnderItsOwnEdit) {
  // The gradient the fill names is the edited element, or holds it: it
  // stays, and the edit goes on in the document.
  struct Case {
    const char* Content;
    const char* Id;
  };
  // In the first row the gradient is filled with itself, in the second its own stop is. After the
  // edit nothing refers to "g" any more, which elsewhere means removal, but here that would delete
  // the element being edited or the parent that holds it.
  for (const Case& c :
       {Case{"<linearGradient id=\"g\" fill=\"url(#g)\"><stop/></linearGradient>", "g"},
        Case{"<linearGradient id=\"g\"><stop id=\"inner\" fill=\"url(#g)\"/></linearGradient>", "inner"}}) {
    SvgDocument document = SvgDocument::Parse(
        std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">") + c.Content + "</svg>");
    const std::size_t at = document.ApplyFill(IndexOfId(document, c.Id),
                                              {TSvgFillChoice::GradientLinear, 0xFF000000, 0xFFFFFFFF, {}, {}, {}});
    EXPECT_EQ(document.Elements()[at].Id, c.Id);
    EXPECT_EQ(document.Fill(at).GradientId, std::string(c.Id) + "Grad#1");
    EXPECT_NE(document.Write().find("<linearGradient id=\"g\""), std::string::npos);
  }
}

TEST(SvgDocument, StyleSheetClassRulesStandBetweenStyleAndAttributes) {
  SvgDocument document = SvgDocument::Parse(
      Svg("width=\"15\" height=\"15\"",
          "<style>/* .a{fill:#ffffff} */ .a{fill:#ff0000} .b, .c { fill: #00ff00; stroke:#0000ff } "
          "@media print { .a { fill: #123456 } } g.x{fill:#ffffff}</style>"
          "<rect id=\"classWins\" class=\"a\" fill=\"#000000\"/><rect id=\"laterRule\" class=\" b  a \"/>"
          "<rect id=\"styleWins\" class=\"c\" style=\"fill:#0000ff\"/><rect id=\"compound\" class=\"x\"/>"));
  struct Case {
    std::string Id;
    std::uint32_t Fill;
    bool Inherited;
    TSvgPaintKind Stroke;
  };
  // Rules inside a comment or an @media print block do not count, so "classWins" is red.
  // "laterRule" has both classes and takes green because .b stands later in the sheet; the order
  // within the class attribute does not matter. "styleWins" takes its fill from the style and its
  // stroke from .c. The selector g.x does not match a rect, so "compound" keeps the default black.
  // A value from a class rule counts as the element's own.
  const std::vector<Case> cases = {
      {"classWins", 0xFFFF0000, false, TSvgPaintKind::None},
      {"laterRule", 0xFF00FF00, false, TSvgPaintKind::Solid},
      {"styleWins", 0xFF0000FF, false, TSvgPaintKind::Solid},
      {"compound", kSvgOpaqueBlack, true, TSvgPaintKind::None},
  };
  for (const Case& c : cases) {
    const std::size_t at = IndexOfId(document, c.Id);
    EXPECT_EQ(document.Fill(at).Colour, c.Fill) << c.Id << std::hex << " " << document.Fill(at).Colour;
    EXPECT_EQ(document.Fill(at).Inherited, c.Inherited) << c.Id;
    EXPECT_EQ(document.Stroke(at).Paint.Kind, c.Stroke) << c.Id;
  }
  // The edit goes where it wins over the class rule.
  const std::size_t at =
      document.ApplyFill(IndexOfId(document, "classWins"), {TSvgFillChoice::Solid, 0xFF336699, 0, {}, {}, {}});
  // Setting only the fill attribute would change nothing on screen, since the rule for .a would
  // still paint the rect red.
  EXPECT_EQ(SvgDocument::Parse(document.Write()).Fill(at).Colour, 0xFF336699u);
}
