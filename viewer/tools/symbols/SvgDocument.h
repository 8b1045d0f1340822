// An SVG drawing as an editable tree, free of any window: the symbol editor
// reads its size, lists its elements, reads and changes their fill and
// stroke, and writes the text back. Everything the editor did not change is
// written back as it was read (comments, unknown elements and attributes,
// entity references and the doctype included), so parsing the written text
// gives the same tree again. SVG drawings come from outside: a text that is
// not XML, whose root is no <svg> element, or whose size would divide by zero
// is refused with ETavraException saying what is wrong and where.
//
// Elements are numbered depth first in document order, the root first
// (index 0); <title> and <desc> are no elements of their own but the title
// and description of their parent. An edit may renumber elements (a gradient
// added or removed), so the edits return the edited element's new index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavra::viewer {

// The unit of a length, by the names the editor's "Info" page shows.
enum class TSvgUnit : std::uint8_t {
  suNone,
  suPixels,
  suPoints,
  suPicas,
  suMillimeters,
  suCentimeters,
  suInches,
  suFontSize,
  suFontXHeight,
  suPercent,
};

// "suNone" ... "suPercent".
std::string_view SvgUnitName(TSvgUnit unit);

// A length as written: its number and unit; Given is false when the
// attribute is missing or holds no number.
struct TSvgLength {
  double Raw = 0;
  TSvgUnit Unit = TSvgUnit::suNone;
  bool Given = false;
};

struct TSvgViewBox {
  double X = 0, Y = 0, Width = 0, Height = 0;
  bool Given = false;  // false when missing or not four numbers
};

// The drawing's size in its own units, as the editor takes it (WP, HP).
struct TSvgSize {
  double Width = 0, Height = 0;
  bool FromViewBox = false;  // width or height was 0: the view box gave both
};

// Colours are 32-bit ARGB: alpha in the top byte, then red, green, blue.
inline constexpr std::uint32_t kSvgOpaqueBlack = 0xFF000000u;

struct TSvgPoint {
  float X = 0, Y = 0;
  bool operator==(const TSvgPoint&) const = default;
};

enum class TSvgPaintKind : std::uint8_t {
  None,
  Solid,
  Gradient,
  Other,  // a pattern, a reference to nothing, or a paint this model does not read
};

enum class TSvgGradientStyle : std::uint8_t { Linear, Radial };

// A gradient of two colours (the first and the last stop). Points are in the
// gradient's units (fractions of the element's bounding box for the gradients
// the editor makes). Linear: from Start to Stop. Radial: centred on Centre,
// focus at Start, its radius reaching Stop (the distance Centre to Stop; when
// that is 0, the distance Start to Stop).
struct TSvgGradient {
  TSvgGradientStyle Style = TSvgGradientStyle::Linear;
  TSvgPoint Start, Stop, Centre;
  std::uint32_t Colour1 = kSvgOpaqueBlack, Colour2 = kSvgOpaqueBlack;
  bool operator==(const TSvgGradient&) const = default;
};

// An element's fill or stroke as it draws: its own, or inherited from the
// nearest ancestor that sets it (fill defaults to solid black, stroke to
// none). A declaration in the `style` attribute wins over the presentation
// attribute of the same name. The colour's alpha is the fill or stroke
// opacity; for a gradient it is the first stop's colour.
struct TSvgPaint {
  TSvgPaintKind Kind = TSvgPaintKind::None;
  std::uint32_t Colour = kSvgOpaqueBlack;
  bool Inherited = true;
  std::string GradientId;  // the referenced element's id, for a gradient or an Other reference
  TSvgGradient Gradient;   // for a gradient
};

struct TSvgStroke {
  TSvgPaint Paint;
  double Width = 1;  // stroke thickness in user units, default 1
};

struct TSvgElement {
  std::string Id;        // its id, empty when it has none
  std::string Title;     // the text of its <title> child
  std::string TypeName;  // the element's name without namespace prefix: "svg", "g", "path", "rect" ...
  std::int32_t Parent = -1;
  std::int32_t Depth = 0;  // 0 for the root
  bool Graphic = false;    // a shape, text, image or use drawn with the drawing (not inside defs and the like)

  // The element tree's node text: title + " - " + id + "(" + type + ")", or
  // id + "(" + type + ")" without a title.
  std::string NodeText() const;
};

// The fill kinds in the order of the editor's list: "None", "Solid",
// "Gradient Radial", "Gradient Linear".
enum class TSvgFillChoice : std::uint8_t { None, Solid, GradientRadial, GradientLinear };
// "None", "Solid".
enum class TSvgStrokeChoice : std::uint8_t { None, Solid };

// The editor's "Fill" button: kind, BrushColor, BrushColor1 and the points
// picked in the element view (PointStart, PointStop, PointCenter).
struct TSvgFillEdit {
  TSvgFillChoice Kind = TSvgFillChoice::None;
  std::uint32_t Colour = kSvgOpaqueBlack;
  std::uint32_t Colour2 = kSvgOpaqueBlack;
  TSvgPoint Start, Stop, Centre;
};

// The editor's "Stroke" button: kind, PenColor, thickness.
struct TSvgStrokeEdit {
  TSvgStrokeChoice Kind = TSvgStrokeChoice::None;
  std::uint32_t Colour = kSvgOpaqueBlack;
  double Width = 0;
};

// A copy of the text for Qt SVG to draw single elements by id: every
// element without an id of its own (or with one an earlier element holds)
// gets a fresh one there. The document itself is not changed.
struct TSvgRenderCopy {
  std::string Text;
  std::vector<std::string> Ids;  // per element index, the id it has in Text
};

class SvgDocument {
 public:
  // An empty drawing: <svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"/>.
  SvgDocument();
  ~SvgDocument();
  SvgDocument(SvgDocument&&) noexcept;
  SvgDocument& operator=(SvgDocument&&) noexcept;
  SvgDocument(const SvgDocument& other);
  SvgDocument& operator=(const SvgDocument& other);

  // Parses `text` (UTF-8; a byte order mark is skipped). `source` names the
  // text in messages. Raises ETavraException for a text that is not XML, a
  // root other than <svg>, or a size that would divide by zero (see Size).
  static SvgDocument Parse(std::string_view text, std::string_view source = "SVG text");
  // Joins `lines` with line feeds and parses them (a symbol list item).
  static SvgDocument ParseLines(const std::vector<std::string>& lines, std::string_view source = "SVG text");

  // The drawing as text, all not edited as it was read.
  std::string Write() const;
  // The same, one string per line (the symbol list keeps items so).
  std::vector<std::string> WriteLines() const;

  // The root element's id (the name symbols are matched by) and title.
  std::string Id() const;
  std::string Title() const;

  TSvgLength WidthLength() const;
  TSvgLength HeightLength() const;
  // Width and height in pixels (user units at 96 per inch; a percentage of
  // the view box; an em is 16, an ex 8 pixels); 0 when not given.
  double Width() const;
  double Height() const;
  TSvgUnit WidthUnit() const { return WidthLength().Unit; }
  TSvgViewBox ViewBox() const;

  // The size the editor takes (WP, HP): width and height, or their raw
  // numbers when the width is in points; when either is 0 the view box's
  // width and height. Refuses (ETavraException) a size or a given view box
  // with a side of 0 or less, or not finite.
  TSvgSize Size() const;
  // Size(); when it came from the view box, the root's width and height are
  // set to it without unit (an edit: the written text carries them).
  TSvgSize SettleSize();

  const std::vector<TSvgElement>& Elements() const { return elements_; }
  std::size_t ElementCount() const { return elements_.size(); }
  // The index of the first element whose node text equals `text` ignoring
  // ASCII case (the tree's search for a clicked element).
  std::optional<std::size_t> FindByNodeText(std::string_view text) const;

  TSvgPaint Fill(std::size_t element) const;
  TSvgStroke Stroke(std::size_t element) const;

  // The "Fill" edit: the element's own fill becomes the chosen kind and
  // colour. For a gradient, the gradient element the fill referred to is
  // removed when no other element uses it, and a new two-stop gradient in
  // bounding-box units, with id element id + "Grad#1" (the next free number
  // when another element holds that id), is added to the root's <defs>.
  // Returns the element's index after the edit.
  std::size_t ApplyFill(std::size_t element, const TSvgFillEdit& edit);
  // The "Stroke" edit: the element's own stroke becomes the chosen kind,
  // colour and width.
  void ApplyStroke(std::size_t element, const TSvgStrokeEdit& edit);

  TSvgRenderCopy RenderCopy() const;

 private:
  struct Impl;
  void Index();
  void CheckElement(std::size_t element) const;
  std::unique_ptr<Impl> impl_;
  std::vector<TSvgElement> elements_;
};

}  // namespace tavra::viewer
