/*
 * Turns a parsed style description into a complete map style in memory, then writes that style to
 * disk. A builder walks the feature catalogue, lays section defaults and rules over each row, and
 * makes from them the entries, drawing records, symbols, tree, margins and tree images. Its steps
 * share one list of row states, tied by raw pointers to catalogue rows and style entries, so they
 * run in a fixed order and those lists must keep their elements in place. Building writes no
 * output, so an error in the description is thrown before the disk is touched. Writing puts the
 * same style into two folders, each prepared beside its target first, and saves the strip of tree
 * images last.
 */
#include "tools/make-default-style/DefaultStyle.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "platform/PosixFile.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/TreeImageStrip.h"
#include "viewer/foundation/style/VtsFile.h"
#include "viewer/tools/symbols/SvgSymbolRender.h"

namespace tavra::tools {

namespace fs = std::filesystem;
using namespace viewer;

namespace {

// These numbers index the per-kind arrays here and in the description (Rules, Defaults, Order), so
// names, prefixes and key sets must stay in this order. Node must also stay first: MakeRules
// settles the place flags on it before the other kinds copy them.
constexpr std::size_t kNodeKind = 0, kLineKind = 1, kAreaKind = 2;
constexpr const char* kKindNames[kDescKindCount] = {"node", "line", "area"};
// The text of a kind's entry: two prefix characters, then the row's identifier.
constexpr const char* kKindPrefixes[kDescKindCount] = {"N ", "L ", "A "};

// Feature numbers with a special drawing.
constexpr std::uint16_t kBoundaryLinesFirst = 95, kBoundaryLinesLast = 105, kOtherBoundaryLine = 107,
                        kPoliticalBoundaryLine = 188;
// Matched at the start of a row's identifier; a match on a row with a node number switches
// MakeRules and MakeNodeRule to the place defaults.
constexpr const char* kPlacePrefix = "place_";

// Keys each kind accepts.
const std::set<std::string> kKeys[kDescKindCount] = {
    {"icon", "colour", "size", "zoom", "label", "label-size", "label-colour", "pop", "sizes", "none"},
    {"colour", "width", "casing", "dash", "dash-colour", "dash-width", "zoom", "tunnel", "bridge", "label",
     "label-size", "label-colour", "ref", "ref-colour"},
    {"fill", "outline", "outline-zoom", "outline-width", "hatch", "symbol", "symbol-colour", "zoom", "label",
     "label-size", "label-colour", "nothing"},
};

// Values when neither a rule nor a default gives one.
constexpr std::uint32_t kPlainNodeColour = 0x6B6B6B, kPlainLineColour = 0xA0A0A0, kPlainAreaColour = 0xE5E0D8;
constexpr std::uint32_t kLabelColour = 0x333333, kDefaultHalo = 0xFFFFFF;
// Written as zoom:width pairs because a fallback goes through the same parser as a described
// "width".
constexpr const char* kPlainLineWidth = "13:1 16:2 18:3";
constexpr std::int32_t kNodeFirstZoom = 16, kLineFirstZoom = 13, kAreaFirstZoom = 13;
// kNoZoom lies one past the last zoom of the rules, so a symbol or label that starts there is
// never reached within their range. The keys that take a zoom accept it as their upper limit.
constexpr std::int32_t kNodeLabelZoom = 17, kLineLabelZoom = 15, kAreaLabelZoom = 16, kNoZoom = kRuleMaxZoom + 1;
constexpr std::int32_t kLabelSize = 9, kPlaceLabelSize = 10, kLabelHalo = 1, kPlaceHalo = 2;
constexpr std::uint8_t kBoldStyle = 2, kNormalStyle = 1;  // font style index + 1
// A label style packs two values in one byte, the halo size in the tens and the font style in the
// units; see LabelStyle.
constexpr std::uint8_t kHaloFactor = 10;
constexpr std::uint8_t kBridgeCasingPct = 50, kTunnelCasingPct = 25;
constexpr std::uint64_t kTunnelDashes = 0x04030403;
// Population classes of a graded place: thresholds and text sizes at zoom 12.
constexpr std::int32_t kPlaceSizeZoom = 12;
// These limits bind both the described sizes and the sizes worked out per zoom for graded places.
constexpr std::int32_t kMinTextSize = 6, kMaxTextSize = 25;
// Tree images: line and outline swatches.
constexpr std::int32_t kSwatchLineWidth = 4;
constexpr std::int32_t kCasingSwatchDarkPct = 30;

// Splits a 0xRRGGBB number with the low byte first: 0x6B5040 becomes 0x40, 0x50, 0x6B. The fourth
// byte stays 0, which a halo must replace, as HaloQuad does.
TRgbQuad Quad(std::uint32_t rgb) noexcept {
  return TRgbQuad{static_cast<std::uint8_t>(rgb & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                  static_cast<std::uint8_t>((rgb >> 16) & 0xFF), 0};
}

// The zoom must not lie below kRuleMinZoom: the negative difference would wrap to a huge index in
// the cast.
std::size_t ZoomIndex(std::int32_t zoom) {
  return static_cast<std::size_t>(zoom - kRuleMinZoom);
}

template <typename T>
void FillZooms(TZoomArray<T>& array, const T& value) {
  array.fill(value);
}

// The merged keys of one row and kind, with the place they came from for errors.
class RowKeys {
 public:
  RowKeys(DescKeys keys, std::string where) : keys_(std::move(keys)), where_(std::move(where)) {}
  bool Has(const std::string& key) const { return keys_.count(key) != 0; }
  // The pointer leads into keys_ and lives only as long as this object; null means that neither a
  // section nor the rule gave the key.
  const std::string* Get(const std::string& key) const {
    const auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : &it->second;
  }
  std::string What(const std::string& key) const { return where_ + ", " + key; }
  // Only a described value is parsed; the fallback is an already numeric colour.
  std::uint32_t Colour(const std::string& key, std::uint32_t fallback) const {
    const std::string* v = Get(key);
    return v ? ParseDescColour(*v, What(key)) : fallback;
  }
  // The range is checked on a described value alone. A fallback is returned as it is, so callers
  // must pass one that suits the field.
  std::int32_t Int(const std::string& key, std::int32_t low, std::int32_t high, std::int32_t fallback) const {
    const std::string* v = Get(key);
    return v ? ParseDescInt(*v, low, high, What(key)) : fallback;
  }
  // Unlike the other getters, this one parses its fallback too, so a malformed or out-of-range
  // fallback is treated just like a bad described value.
  TZoomByte Stops(const std::string& key, std::int32_t low, std::int32_t high, const std::string& fallback) const {
    const std::string* v = Get(key);
    return ParseDescZoomStops(v ? *v : fallback, low, high, What(key));
  }

 private:
  DescKeys keys_;
  std::string where_;
};

// Binary mode keeps the bytes as stored. A file that cannot be opened gives empty text, which
// Symbol and FirstIcon take as no drawing.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fills the digits from the right, four bits at a time, so leading zeros stay: 0x00FF0A gives
// "00ff0a". Bits above the lowest 24 are dropped.
std::string HexColour(std::uint32_t rgb) {
  static const char* digits = "0123456789abcdef";
  std::string out(6, '0');
  for (int i = 5; i >= 0; --i, rgb >>= 4) out[static_cast<std::size_t>(i)] = digits[rgb & 0xF];
  return out;
}

// Our own shapes, for rows no icon set covers (15 x 15 like the icons).
const std::map<std::string, std::string>& OwnShapes() {
  static const std::map<std::string, std::string> shapes = {
      {"circle", "<circle cx=\"7.5\" cy=\"7.5\" r=\"5.5\"/>"},
      {"square", "<rect x=\"2.5\" y=\"2.5\" width=\"10\" height=\"10\"/>"},
      {"triangle", "<path d=\"M7.5 1.5L13.5 13H1.5Z\"/>"},
      {"diamond", "<path d=\"M7.5 1L14 7.5L7.5 14L1 7.5Z\"/>"},
      {"dot", "<circle cx=\"7.5\" cy=\"7.5\" r=\"3\"/>"},
  };
  return shapes;
}

// The SVG drawings: icons by name, recoloured into list items with their own root id.
class SymbolMaker {
 public:
  // Both arguments are kept by reference and must outlive the maker; the style's symbol lists grow
  // through it.
  SymbolMaker(const IconFolders& folders, DefaultStyle& style) : folders_(folders), style_(style) {}

  // The drawing of an icon name "maki:NAME", "temaki:NAME" or "shape:NAME", or empty when there is none.
  std::string Drawing(const std::string& icon) const {
    // The part before the first colon picks the set and the rest is the name, so
    // "maki:fire-station" looks for fire-station.svg in the Maki folder.
    const std::size_t colon = icon.find(':');
    if (colon == std::string::npos) return {};
    const std::string set = icon.substr(0, colon), name = icon.substr(colon + 1);
    // Names come from our own description; still, only plain file names are taken.
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") != std::string::npos)
      return {};
    if (set == "shape") {
      const auto it = OwnShapes().find(name);
      if (it == OwnShapes().end()) return {};
      return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"15\" height=\"15\" viewBox=\"0 0 15 15\">\n  " +
             it->second + "\n</svg>\n";
    }
    // An unknown set falls to an empty path, and so does a set whose folder was not given; both
    // end as "no drawing" instead of a lookup in the current folder.
    const fs::path folder = set == "maki" ? folders_.Maki : set == "temaki" ? folders_.Temaki : fs::path();
    if (folder.empty()) return {};
    const fs::path file = folder / (name + ".svg");
    return fs::is_regular_file(file) ? ReadFile(file) : std::string();
  }

  // The first icon of the candidates that has a drawing.
  std::string FirstIcon(const std::vector<std::string>& candidates) const {
    // The order of the candidates is the order of preference, and the result is empty when none
    // has a drawing.
    for (const std::string& c : candidates)
      if (!Drawing(c).empty()) return c;
    return {};
  }

  // The symbol index of an icon in a colour at a size, made on first use.
  std::uint16_t Symbol(const std::string& icon, std::uint32_t rgb, std::int32_t side, const std::string& where) {
    // Icon, colour and side together identify a symbol, so rules that agree on the three share one
    // list item, while a change in any of them makes a new one.
    const auto key = std::make_tuple(icon, rgb, side);
    if (const auto it = made_.find(key); it != made_.end()) return it->second;
    const std::string drawing = Drawing(icon);
    if (drawing.empty()) throw ETavraException(where + ": no icon \"" + icon + "\"");
    // The id drops the set and adds the colour: "maki:park" in 0x6B6B6B becomes "park-6b6b6b". The
    // side is added only when it differs from the default, and the result is cut to
    // kSymbolNameMax.
    std::string id = icon.substr(icon.find(':') + 1) + "-" + HexColour(rgb);
    if (side != kDefaultSymbolSide) id += "-" + std::to_string(side);
    id = id.substr(0, kSymbolNameMax);
    while (!ids_.insert(id).second) id = id.substr(0, kSymbolNameMax - 2) + "_" + std::to_string(ids_.size() % 10);
    const std::string text = Recoloured(drawing, id, rgb);

    TSvgListItem item;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) item.Lines.push_back(line);
    // The index is taken before the item is added and serves SvgList.Items, Symbols and texts_
    // alike, so the three must grow together, one entry per new symbol. Rendering comes before the
    // three additions, so an error thrown there leaves them in step.
    const auto index = static_cast<std::uint16_t>(style_.SvgList.Items.size());
    const TRenderedSymbol rendered = RenderSvgSymbol(text, side, side);
    TSymbolPngRawSVG symbol;
    symbol.Name = id;
    symbol.pngWidth = static_cast<std::uint8_t>(side);
    symbol.pngHeight = static_cast<std::uint8_t>(side);
    symbol.IndexSVG = index;
    symbol.Png = rendered.Png;
    symbol.SizePng = static_cast<std::int32_t>(rendered.Png.size());
    symbol.RawPng = rendered.Raw.Pixels;
    style_.SvgList.Items.push_back(std::move(item));
    style_.Symbols.push_back(std::move(symbol));
    texts_.push_back(text);
    made_.emplace(key, index);
    return index;
  }

  // The list item's drawing at the tree image's size.
  TImageBGRA TreeCell(std::uint16_t index) const {
    // Draws again from the stored SVG text at the tree's size instead of scaling the finished
    // symbol. The index must be one that Symbol returned.
    return RenderSvgSymbol(texts_[index], kTreeImageSide, kTreeImageSide).Raw;
  }
  // An icon drawn for the tree alone, never made a symbol of the style.
  TImageBGRA TreeCell(const std::string& icon, std::uint32_t rgb) const {
    // An icon without a drawing reaches Recoloured as empty text, which throws there. For a row
    // marked "none" this is the first point where a wrong icon name is noticed.
    return RenderSvgSymbol(Recoloured(Drawing(icon), "tree", rgb), kTreeImageSide, kTreeImageSide).Raw;
  }

 private:
  // The drawing with its root element given `id` and `rgb` as the fill its shapes inherit.
  static std::string Recoloured(const std::string& drawing, const std::string& id, std::uint32_t rgb) {
    std::string text = drawing;
    const std::size_t open = text.find("<svg");
    // When "<svg" was not found this search starts at npos and fails as well, so both results can
    // be tested together below.
    const std::size_t close = text.find('>', open);
    if (open == std::string::npos || close == std::string::npos)
      throw ETavraException("an icon drawing has no <svg> element");
    std::string tag = text.substr(open, close - open);
    // An id or fill already on the root must go first, since an XML element may not carry the same
    // attribute twice. The leading space keeps a longer name that merely ends in "id" or "fill"
    // from matching.
    for (const char* attribute : {" id=\"", " fill=\""}) {
      const std::size_t at = tag.find(attribute);
      if (at == std::string::npos) continue;
      const std::size_t end = tag.find('"', at + std::char_traits<char>::length(attribute));
      tag.erase(at, end - at + 1);
    }
    // Position 4 is just past "<svg", so the tag `<svg width="15"` becomes `<svg id="park-6b6b6b"
    // fill="#6b6b6b" width="15"`. A shape inside that sets its own fill keeps it.
    tag.insert(4, " id=\"" + id + "\" fill=\"#" + HexColour(rgb) + "\"");
    // The range stops before the ">", which therefore stays in place behind the new tag.
    text.replace(open, close - open, tag);
    // The prolog is dropped: the list keeps the drawing alone.
    const std::size_t start = text.find("<svg");
    return text.substr(start);
  }

  const IconFolders& folders_;
  DefaultStyle& style_;
  // Maps icon, colour and side to the index of the symbol already made for them.
  std::map<std::tuple<std::string, std::uint32_t, std::int32_t>, std::uint16_t> made_;
  std::set<std::string> ids_;
  // The recoloured SVG texts by symbol index, kept for TreeCell.
  std::vector<std::string> texts_;
};

// What the build knows of one catalogue row. BindSections sets Row and Sections, MakeRules fills
// in the rest, and the later steps read it. Swatches are stored under the address of this state,
// so the vector that holds it must not be resized after MakeRules has begun.
struct RowState {
  const TFeatureBase1* Row = nullptr;
  std::vector<std::size_t> Sections;  // sections of the groups above and at the row, outermost first
  // Null for a kind that this row does not style. The pointers lead into style_.Entries, which
  // must keep its elements in place while it grows.
  std::array<TJosm*, kDescKindCount> Entry{};
  // Stays at kNoFeatureNumber when the row has no number of that kind, and also when an earlier
  // row already took the number.
  std::array<std::uint16_t, kDescKindCount> Number{kNoFeatureNumber, kNoFeatureNumber, kNoFeatureNumber};
  std::array<std::uint16_t, kDescKindCount> ExtractZoom{kStyleNoRule, kStyleNoRule, kStyleNoRule};
  SetOfTypeKVSpecial Special;
  bool NodeIcon = false;
  std::uint16_t Icon = kNoSymbolIndex;
  // A node row that draws no mark still shows its icon in the feature tree.
  std::string TreeIcon;
  std::uint32_t TreeColour = 0;
};

// Builds one style from one description. An instance is meant for a single Run, since used_, the
// swatches and the style's lists are only added to and never cleared.
class Builder {
 public:
  Builder(const StyleDescription& d, const IconFolders& icons, DefaultStyle& style)
      : d_(d), style_(style), symbols_(icons, style) {}

  // The order matters: the halo is read before the rules that copy it, sections are bound before
  // rules are checked against them, entries exist before they are ordered, and orders are given
  // before BuildTree lends node records to area entries. Tree images come last because they need
  // the icons and swatches from MakeRules.
  void Run() {
    BuildFeatureBase1(catalogue_);
    // Sized once here, so the addresses of the row states stay fixed for the whole build.
    rows_.resize(catalogue_.size());
    halo_ = ParseDescColour(Setting("halo", "#ffffff"), "set halo");
    haloBlend_ = static_cast<std::uint8_t>(ParseDescInt(Setting("halo-blend", "255"), 0, 255, "set halo-blend"));
    BindSections();
    CheckRules();
    for (std::size_t i = 0; i < catalogue_.size(); ++i) MakeRules(i);
    AssignOrders();
    BuildTree();
    BuildMargins();
    BuildTreeImages();
  }

 private:
  std::string Setting(const std::string& key, const std::string& fallback) const {
    const auto it = d_.Settings.find(key);
    return it == d_.Settings.end() ? fallback : it->second;
  }

  // Every section names a group row; every row learns the sections above it.
  void BindSections() {
    std::map<std::int32_t, std::size_t> byGroup;
    for (std::size_t s = 0; s < d_.Sections.size(); ++s) {
      const DescSection& section = d_.Sections[s];
      // A section is matched by group number and then confirmed by name, so a number that no
      // longer fits its name is reported and not silently bound to another group. The first
      // character of the row's text is not part of the name, as in BuildTree.
      const auto row = std::find_if(catalogue_.begin(), catalogue_.end(),
                                    [&](const TFeatureBase1& r) { return r.Num == section.GroupNum; });
      if (row == catalogue_.end() || !row->KV.empty() || row->NoeudText.substr(1) != section.Name)
        throw ETavraException("line " + std::to_string(section.Line) + ": [" + std::to_string(section.GroupNum) + " " +
                              section.Name + "] is not a group of the catalogue");
      // Checking the default keys here lets Keys merge them later without any test.
      for (std::size_t k = 0; k < kDescKindCount; ++k)
        for (const auto& [key, value] : section.Defaults[k])
          if (!kKeys[k].count(key))
            throw ETavraException("line " + std::to_string(section.Line) + ": a " + kKindNames[k] +
                                  " default has no key \"" + key + "\"");
      // Refused because byGroup holds one section per group, and a second one would otherwise be
      // ignored.
      if (!byGroup.emplace(section.GroupNum, s).second)
        throw ETavraException("line " + std::to_string(section.Line) + ": a second section of group " +
                              std::to_string(section.GroupNum));
    }
    std::vector<std::vector<std::size_t>> atLevel;  // sections in force per level
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
      const TFeatureBase1& row = catalogue_[i];
      const auto level = static_cast<std::size_t>(std::max(row.level, 0));
      // Cuts the stack back to the ancestors of this row. After rows at levels 0, 1 and 2, another
      // row at level 1 keeps only entry 0, inherits its sections and becomes the new entry 1.
      atLevel.resize(level);
      std::vector<std::size_t> sections = level > 0 ? atLevel[level - 1] : std::vector<std::size_t>{};
      // The row's own section goes last, behind the inherited ones, because Keys lets later
      // sections override earlier ones.
      if (const auto it = byGroup.find(row.Num); it != byGroup.end()) sections.push_back(it->second);
      atLevel.push_back(sections);
      rows_[i].Row = &row;
      rows_[i].Sections = std::move(sections);
    }
  }

  // Every rule names a row of its kind inside its section's group, with known keys.
  void CheckRules() {
    for (std::size_t k = 0; k < kDescKindCount; ++k) {
      for (const auto& [id, rule] : d_.Rules[k]) {
        const std::string where = "line " + std::to_string(rule.Line) + ": " + kKindNames[k] + " " + id;
        // The identifier alone is not enough: the row must also have a number of this kind, so a
        // line rule for a row that exists only as an area is an error.
        const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const RowState& r) {
          return r.Row->CheckList == id && KindNumber(*r.Row, k) != kNoFeatureNumber;
        });
        if (row == rows_.end()) throw ETavraException(where + ": no catalogue row of this kind has this identifier");
        // Any section above the row will do, not just the innermost, so a rule may stand under an
        // outer group's section.
        if (std::find(row->Sections.begin(), row->Sections.end(), rule.Section) == row->Sections.end())
          throw ETavraException(where + ": the row lies outside the group of section [" +
                                d_.Sections[rule.Section].Name + "]");
        for (const auto& [key, value] : rule.Keys)
          if (!kKeys[k].count(key)) throw ETavraException(where + ": no key \"" + key + "\"");
      }
    }
  }

  // Returns the row's feature number for the kind, or kNoFeatureNumber when the row has none.
  // KindZoom below must pick its field in the same way.
  static std::uint16_t KindNumber(const TFeatureBase1& row, std::size_t kind) {
    return kind == kNodeKind ? row.N : kind == kLineKind ? row.L : row.A;
  }
  static std::uint16_t KindZoom(const TFeatureBase1& row, std::size_t kind) {
    return kind == kNodeKind ? row.ZoomN : kind == kLineKind ? row.ZoomL : row.ZoomA;
  }

  // Merges from the general to the particular: outer sections, then inner ones, then the row's
  // rule, each overwriting equal keys. If an outer group sets "colour" and the rule sets it again,
  // the rule wins. Nothing takes a key away, so a flag tested with Has, such as "none" or
  // "tunnel", holds for the whole group once a section sets it.
  RowKeys Keys(const RowState& r, std::size_t kind) const {
    DescKeys keys;
    for (const std::size_t s : r.Sections)
      for (const auto& [key, value] : d_.Sections[s].Defaults[kind]) keys[key] = value;
    std::string where = std::string(kKindNames[kind]) + " " + r.Row->CheckList;
    if (const auto it = d_.Rules[kind].find(r.Row->CheckList); it != d_.Rules[kind].end()) {
      for (const auto& [key, value] : it->second.Keys) keys[key] = value;
      where = "line " + std::to_string(it->second.Line) + ": " + where;
    }
    return RowKeys(std::move(keys), where);
  }

  // The first zoom of a rule: the described one, never below the zoom its features are stored from.
  static std::uint8_t FirstZoom(const RowKeys& keys, std::int32_t fallback, std::uint16_t extract) {
    const std::int32_t zoom = keys.Int("zoom", kRuleMinZoom, kNoZoom, fallback);
    // Only the low byte of the stored zoom counts. With a described zoom of 13 and features stored
    // from 15 the result is 15; without a stored zoom the floor is the lowest rule zoom.
    const std::int32_t floor = extract == kStyleNoRule ? kRuleMinZoom : (extract & 0xFF);
    return static_cast<std::uint8_t>(std::max(zoom, floor));
  }

  // The halo colour carries its opacity in the fourth byte: 0 would draw no halo at all.
  TRgbQuad HaloQuad() const {
    // The opacity must be set after Quad, which leaves the fourth byte at 0.
    TRgbQuad q = Quad(halo_);
    q.rgbReserved = haloBlend_;
    return q;
  }

  // Bold style 2 with halo 2 gives 22, and normal style 1 with halo 1 gives 11. The style must
  // stay below 10, or it would spill into the halo's digit.
  std::uint8_t LabelStyle(std::uint8_t style, std::int32_t halo) const {
    return static_cast<std::uint8_t>(style + kHaloFactor * halo);
  }

  // Makes the entries and records of one row, at most one per kind. The special flags of the row
  // are gathered first, since the choice of the node record depends on them.
  void MakeRules(std::size_t i) {
    RowState& r = rows_[i];
    const TFeatureBase1& row = *r.Row;
    if (row.L == kCoastLineFeature) r.Special.Include(TTypeKVSpecial::typewayCoastline);
    if ((row.L >= kBoundaryLinesFirst && row.L <= kBoundaryLinesLast) || row.L == kOtherBoundaryLine ||
        row.L == kPoliticalBoundaryLine)
      r.Special.Include(TTypeKVSpecial::typewayboundary);
    // Only the start of the identifier is compared, and a row without a node number is never a
    // place, whatever its identifier.
    const bool place = row.N != kNoFeatureNumber && row.CheckList.rfind(kPlacePrefix, 0) == 0;
    if (place) r.Special.Include(TTypeKVSpecial::typenodeplace);
    for (std::size_t k = 0; k < kDescKindCount; ++k) {
      const std::uint16_t number = KindNumber(row, k);
      // One entry per number: a number on two rows is styled on the first.
      if (number == kNoFeatureNumber || !used_[k].insert(number).second) continue;
      r.Number[k] = number;
      const std::uint16_t zoom = KindZoom(row, k);
      // A row that states no storage zoom counts as stored from the lowest rule zoom.
      r.ExtractZoom[k] = zoom == kNoFeatureNumber ? kRuleMinZoom : zoom;
      const RowKeys keys = Keys(r, k);
      // Must come before MakeNodeRule, which picks the graded record by this flag. On a row that
      // is not a place, "pop" has no effect.
      if (k == kNodeKind && place && keys.Has("pop")) r.Special.Include(TTypeKVSpecial::typenodeplacepop);
      TJosm& e = style_.Entries.emplace_back();
      e.Idx = number;
      // The row number links the entry to its catalogue row and, as ImageIndex, to the cell that
      // BuildTreeImages draws for that row.
      e.IndexAbsolute = static_cast<std::uint16_t>(i);
      e.ImageIndex = static_cast<std::uint16_t>(i);
      e.visible = true;
      e.StrKVOldTavra = (kKindPrefixes[k] + row.CheckList).substr(0, kStyleOldKeyRoom);
      r.Entry[k] = &e;
      ++style_.RuleCount[k];
      if (k == kNodeKind)
        MakeNodeRule(r, keys, e, place);
      else if (k == kLineKind)
        MakeLineRule(r, keys, e);
      else
        MakeAreaRule(r, keys, e);
      // Area entries keep an empty set here, so place, coast and boundary flags do not count as
      // their own kind.
      e.TypeKVSpecial = k == kAreaKind ? SetOfTypeKVSpecial{} : r.Special;
    }
    // Unlike TypeKVSpecial above, the raw bits go to each entry of the row, areas included.
    for (TJosm* e : r.Entry)
      if (e) e->ByteTypeKVSpecial = r.Special.Bits;
  }

  void MakeNodeRule(RowState& r, const RowKeys& keys, TJosm& e, bool place) {
    const TFeatureBase1& row = *r.Row;
    // Exactly one of the two records is made. The common fields are then filled through n, so
    // graded and plain nodes share the code below.
    std::unique_ptr<Type_RuleNodeNew> plain;
    std::unique_ptr<Type_RuleNodePlaceNew> graded;
    Type_RuleNodeNew* n = nullptr;
    if (r.Special.Has(TTypeKVSpecial::typenodeplacepop)) {
      graded = std::make_unique<Type_RuleNodePlaceNew>();
      n = graded.get();
    } else {
      plain = std::make_unique<Type_RuleNodeNew>();
      n = plain.get();
    }
    const std::uint32_t colour = keys.Colour("colour", kPlainNodeColour);
    // A place shows no mark unless "zoom" is given, because its fallback is kNoZoom; other nodes
    // start at kNodeFirstZoom.
    n->MinZoomSymbol = FirstZoom(keys, place ? kNoZoom : kNodeFirstZoom, r.ExtractZoom[kNodeKind]);
    // Must follow MinZoomSymbol, which is the label's fallback for a place: with "zoom" 8 and no
    // "label" the name also starts at 8. With neither key the name stays out of range too. The
    // storage zoom is again the lower limit.
    n->MinZoomLabel = static_cast<std::uint8_t>(
        std::max<std::int32_t>(keys.Int("label", kRuleMinZoom, kNoZoom, place ? n->MinZoomSymbol : kNodeLabelZoom),
                               r.ExtractZoom[kNodeKind] & 0xFF));
    n->MaxZoomLabel = kRuleMaxZoom;
    const std::int32_t size = keys.Int("label-size", kMinTextSize, kMaxTextSize, place ? kPlaceLabelSize : kLabelSize);
    FillZooms(n->FontSize, static_cast<std::uint8_t>(size));
    FillZooms(n->FontStyle, LabelStyle(place ? kBoldStyle : kNormalStyle, place ? kPlaceHalo : kLabelHalo));
    FillZooms(n->LabelColor, Quad(keys.Colour("label-colour", place ? 0x000000 : kLabelColour)));
    FillZooms(n->HaloColor, HaloQuad());
    // An icon unless the row asks for none (then only the tree shows it);
    // places show only their names unless given one.
    std::string icon;
    if (const std::string* named = keys.Get("icon")) {
      icon = *named;
    } else if (!place) {
      // Takes what follows the first underscore: "amenity_fire_station" gives "fire_station",
      // tried as "maki:fire-station", then "temaki:fire_station". The circle has a built-in
      // drawing, so this search cannot come back empty.
      const std::string value = row.CheckList.substr(row.CheckList.find('_') + 1);
      std::string dashed = value;
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      icon = symbols_.FirstIcon({"maki:" + dashed, "temaki:" + value, "shape:circle"});
    }
    if (keys.Has("none")) {
      // The exchange empties the icon, so the block below makes no symbol for the map, while the
      // name and colour are kept for the tree.
      r.TreeIcon = std::exchange(icon, std::string());
      r.TreeColour = colour;
    }
    FillZooms(n->ImageIndex, kNoSymbolIndex);
    if (!icon.empty()) {
      const std::int32_t side = keys.Int("size", 1, kMaxSymbolSide, kDefaultSymbolSide);
      r.Icon = symbols_.Symbol(icon, colour, side, keys.What("icon"));
      r.NodeIcon = true;
      FillZooms(n->ImageIndex, r.Icon);
    }
    if (graded) {
      MakePopulationClasses(*graded, keys);
      // The raw pointer is taken before the move. It stays valid because the move hands over
      // ownership and leaves the record where it is. RuleNode is not set for a graded place, which
      // BuildTree relies on.
      e.RuleNodePlacePop = graded.get();
      style_.PlaceRecords.push_back(std::move(graded));
    } else {
      e.RuleNode = plain.get();
      style_.NodeRecords.push_back(std::move(plain));
    }
  }

  // "pop" gives three thresholds, "sizes" the four class text sizes at zoom 12;
  // a zoom more or less adds or takes one point every two zooms.
  void MakePopulationClasses(Type_RuleNodePlaceNew& p, const RowKeys& keys) {
    std::array<std::uint64_t, kPlacePopClasses> thresholds{};
    std::array<std::int32_t, kPlacePopClasses> sizes{};
    // "pop" cannot be missing here, since the graded record is made only for a row that has it;
    // "sizes" may be.
    std::istringstream pops(*keys.Get("pop")), sz(keys.Get("sizes") ? *keys.Get("sizes") : "9 10 12 14");
    // Reads one word fewer than there are classes. A missing word arrives as empty text and is
    // left to the number parser. Equal neighbouring thresholds pass; falling ones are refused.
    for (std::size_t c = 0; c + 1 < kPlacePopClasses; ++c) {
      std::string word;
      pops >> word;
      thresholds[c] = static_cast<std::uint64_t>(ParseDescInt(word, 0, 2'000'000'000, keys.What("pop")));
      if (c > 0 && thresholds[c] < thresholds[c - 1]) throw ETavraException(keys.What("pop") + ": thresholds fall");
    }
    // The last class repeats the threshold before it: "1000 10000 100000" is stored as 1000,
    // 10000, 100000, 100000.
    thresholds[kPlacePopClasses - 1] = thresholds[kPlacePopClasses - 2];
    for (std::size_t c = 0; c < kPlacePopClasses; ++c) {
      std::string word;
      sz >> word;
      sizes[c] = ParseDescInt(word, kMinTextSize, kMaxTextSize, keys.What("sizes"));
    }
    const TRgbQuad font = Quad(keys.Colour("label-colour", 0x000000));
    for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
      for (std::size_t c = 0; c < kPlacePopClasses; ++c) {
        TUnePop1New& u = p.Pop[ZoomIndex(z)][c];
        u.Pop = thresholds[c];
        // The division rounds toward zero, so zooms 11 to 13 keep the given size. A size of 12
        // becomes 13 at zoom 14 and 11 at zoom 10. The clamp keeps small classes readable and
        // large ones within the limit.
        u.Size = static_cast<std::uint8_t>(std::clamp(sizes[c] + (z - kPlaceSizeZoom) / 2, kMinTextSize, kMaxTextSize));
        u.HaloSize = kPlaceHalo;
        u.FontColor = font;
        u.HaloColor = HaloQuad();
        // Only the top class is bold. The halo is not packed into the style here, because it has a
        // field of its own.
        u.FontStyle = c + 1 == kPlacePopClasses ? kBoldStyle : kNormalStyle;
      }
    }
  }

  // Reads the line keys once, then spreads them over the zooms. Apart from the widths and the
  // values worked out from them, the zooms get equal settings.
  void MakeLineRule(RowState& r, const RowKeys& keys, TJosm& e) {
    auto l = std::make_unique<Type_RuleLineNew>();
    const std::uint32_t colour = keys.Colour("colour", kPlainLineColour);
    const TZoomByte width = keys.Stops("width", 1, 30, kPlainLineWidth);
    const std::int32_t casing = keys.Int("casing", 0, 100, 0);
    l->MinZoom = FirstZoom(keys, kLineFirstZoom, r.ExtractZoom[kLineKind]);
    l->MinZoomTunnelBridge = l->MinZoom;
    // Reference labels start at kNoZoom unless "ref" is given, while names have a normal start
    // zoom. Neither may begin before the line: a name due at 15 on a line that starts at 16 waits
    // until 16.
    l->MinZoomLabel =
        static_cast<std::uint8_t>(std::max<std::int32_t>(keys.Int("ref", kRuleMinZoom, kNoZoom, kNoZoom), l->MinZoom));
    l->MinZoomLabel2 = static_cast<std::uint8_t>(
        std::max<std::int32_t>(keys.Int("label", kRuleMinZoom, kNoZoom, kLineLabelZoom), l->MinZoom));
    const std::string* dashes = keys.Get("dash");
    const std::uint64_t pattern = dashes ? ParseDescDashes(*dashes, keys.What("dash")) : 0;
    // "dash-colour" counts only together with "dash"; on a solid line it changes nothing in the
    // choice of graph style.
    const bool twoColours = dashes && keys.Has("dash-colour");
    const std::uint32_t dashColour = keys.Colour("dash-colour", colour);
    // Without "dash-width" the dashes are as wide as the line, zoom by zoom.
    const TZoomByte dashWidth = keys.Has("dash-width") ? keys.Stops("dash-width", 1, 30, "1") : width;
    const bool tunnel = keys.Has("tunnel"), bridge = keys.Has("bridge");
    const std::uint32_t labelColour = keys.Colour("label-colour", kLabelColour);
    const std::int32_t labelSize = keys.Int("label-size", kMinTextSize, kMaxTextSize, kLabelSize);
    for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
      const std::size_t i = ZoomIndex(z);
      // No dash gives a solid line, a dash alone gives bare dashes, and a dash with its own colour
      // gives dashes laid over a solid line.
      l->GraphStyle[i] = !dashes      ? Enum_LineGraphStyle::ESolid
                         : twoColours ? Enum_LineGraphStyle::ESolidDot
                                      : Enum_LineGraphStyle::EDot;
      l->TypeTransparent[i] = Enum_PcTransparent::tMedium;
      l->FillColor[i] = Quad(colour);
      l->WidthSize[i] = width[i];
      l->Uint64Usablesur8Bytes[i] = 30;
      // A casing needs room: at width 2 it is left out even with "casing" 40, and from width 3 up
      // it is 1.
      l->SizeCasing[i] = casing > 0 && width[i] >= 3 ? 1 : 0;
      l->PcCasing[i] = static_cast<std::uint8_t>(casing);
      l->DotFillColor[i] = Quad(dashColour);
      // Dashes over a solid line may not stick out of it: a dash width of 4 on a line of 2 becomes
      // 2. Bare dashes have no line beneath and keep their width.
      l->DotWidthSize[i] = twoColours ? std::min(dashWidth[i], width[i]) : dashWidth[i];
      l->BrushDot[i] = Enum_Brush::tsquare;
      l->PatternUint64[i] = pattern;
      l->LabelSize[i] = static_cast<std::uint8_t>(labelSize);
      l->LabelStyle[i] = kBoldStyle;
      l->LabelColor[i] = Quad(keys.Colour("ref-colour", colour));
      l->FontRefColor[i] = Quad(kLabelColour);
      l->Label2Size[i] = static_cast<std::uint8_t>(labelSize);
      l->Label2Style[i] = LabelStyle(kNormalStyle, kLabelHalo);
      l->Label2Color[i] = Quad(labelColour);
      l->HaloColor[i] = HaloQuad();
      l->TunnelTypeTransparent[i] = Enum_PcTransparent::tMedium;
      l->TunnelCasing[i] = tunnel;
      l->TunnelCasingPatternUint64[i] = tunnel ? kTunnelDashes : 0;
      l->TunnelCasingColor[i] = Quad(DarkenColor(colour, kTunnelCasingPct));
      // A bridge keeps the line's colour inside a darker casing.
      l->BridgeColor[i] = Quad(colour);
      // With "bridge" the fixed percentage replaces the line's own casing value; without it the
      // bridge is cased like the rest of the line.
      l->BridgePCCasing[i] = bridge ? kBridgeCasingPct : static_cast<std::uint8_t>(casing);
      l->BridgeSizeCasing[i] = 1;
    }
    BuildLineRulePatterns(*l);
    e.RuleLine = l.get();
    // Kept for BuildTreeImages under the address of the row state.
    lineSwatch_[&r] = {colour, casing, dashes != nullptr};
    style_.LineRecords.push_back(std::move(l));
  }

  void MakeAreaRule(RowState& r, const RowKeys& keys, TJosm& e) {
    auto a = std::make_unique<Type_RuleAreaNew>();
    const std::uint32_t fill = keys.Colour("fill", kPlainAreaColour);
    a->MinZoomFill = FirstZoom(keys, kAreaFirstZoom, r.ExtractZoom[kAreaKind]);
    a->MinZoomLabel = static_cast<std::uint8_t>(
        std::max<std::int32_t>(keys.Int("label", kRuleMinZoom, kNoZoom, kAreaLabelZoom), a->MinZoomFill));
    // Serves both as a switch and as an amount: 0 means no outline, a higher value says by how
    // many percent it differs from the fill.
    const std::int32_t outline = keys.Int("outline", 0, 100, 0);
    const std::int32_t outlineZoom = keys.Int("outline-zoom", kRuleMinZoom, kNoZoom, kRuleMinZoom);
    const std::int32_t outlineWidth = keys.Int("outline-width", 1, 3, 1);
    const std::string* hatch = keys.Get("hatch");
    std::uint32_t pattern = 0;
    if (hatch) {
      // Read into 64 bits so that a number too large for the 32-bit pattern can be seen and
      // refused: 100000000 in hex is one past the limit. Zero and negative values are refused as
      // well.
      std::int64_t value = 0;
      std::istringstream in(*hatch);
      in >> std::hex >> value;
      if (!in || value <= 0 || value > 0xFFFFFFFF) throw ETavraException(keys.What("hatch") + ": not a hex pattern");
      pattern = static_cast<std::uint32_t>(value);
    }
    std::uint16_t symbol = kNoSymbolIndex;
    if (const std::string* icon = keys.Get("symbol"))
      symbol = symbols_.Symbol(*icon, keys.Colour("symbol-colour", DarkenColor(fill, 30)), kDefaultSymbolSide,
                               keys.What("symbol"));
    const bool nothing = keys.Has("nothing");
    for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
      const std::size_t i = ZoomIndex(z);
      const bool outlined = outline > 0 && z >= outlineZoom;
      // The first match wins, from "nothing" through symbol and hatch to outline. With
      // "outline-zoom" 16 a plain area is filled at 15 and gets its contour at 16, whereas an area
      // with a symbol or hatch keeps that style at each zoom.
      a->GraphStyle[i] = nothing                    ? Enum_AreaGraphStyle::ENothing
                         : symbol != kNoSymbolIndex ? Enum_AreaGraphStyle::EFillSymbol
                         : hatch                    ? Enum_AreaGraphStyle::EHash
                         : outlined                 ? Enum_AreaGraphStyle::EFillContour
                                                    : Enum_AreaGraphStyle::EFill;
      a->FillColor[i] = Quad(fill);
      a->PatternUint32[i] = pattern;
      a->DarkLight[i] = static_cast<std::int8_t>(outline);
      a->WidthContour[i] = static_cast<std::uint8_t>(outlineWidth);
      a->ImageIndex[i] = symbol;
      a->LabelSize[i] = static_cast<std::uint8_t>(keys.Int("label-size", kMinTextSize, kMaxTextSize, kLabelSize));
      a->LabelStyle[i] = LabelStyle(kNormalStyle, kLabelHalo);
      a->LabelColor[i] = Quad(keys.Colour("label-colour", kLabelColour));
      a->HaloColor[i] = HaloQuad();
    }
    e.RuleArea = a.get();
    // The third value tells AreaSwatch to leave the inside of the tree image clear.
    areaSwatch_[&r] = {fill, outline, nothing};
    style_.AreaRecords.push_back(std::move(a));
  }

  // Orders 0..n-1 per kind: the listed rules where the list puts them, the
  // others (in catalogue order) at "*", or first when the list has no "*".
  void AssignOrders() {
    // With rules a, b, c, d in the catalogue, the list "c * a" gives c, b, d, a the orders 0 to 3.
    // The list "c a" without a star gives b, d, c, a.
    for (std::size_t k = 0; k < kDescKindCount; ++k) {
      std::vector<TJosm*> unlisted;
      // When rows share an identifier, emplace keeps the first; the entries of the others count as
      // unlisted.
      std::map<std::string, TJosm*> byId;
      for (const RowState& r : rows_)
        if (r.Entry[k]) byId.emplace(r.Row->CheckList, r.Entry[k]);
      // Checks the whole list before any order is given, so the lookup with at() below cannot
      // fail.
      std::set<TJosm*> listed;
      for (const std::string& id : d_.Order[k]) {
        if (id == "*") continue;
        const auto it = byId.find(id);
        if (it == byId.end())
          throw ETavraException(std::string("order ") + kKindNames[k] + ": no " + kKindNames[k] + " rule \"" + id +
                                "\"");
        if (!listed.insert(it->second).second)
          throw ETavraException(std::string("order ") + kKindNames[k] + ": \"" + id + "\" is listed twice");
      }
      for (const RowState& r : rows_)
        if (r.Entry[k] && !listed.count(r.Entry[k])) unlisted.push_back(r.Entry[k]);
      std::vector<TJosm*> order;
      const bool star = std::find(d_.Order[k].begin(), d_.Order[k].end(), "*") != d_.Order[k].end();
      if (!star) order = unlisted;
      for (const std::string& id : d_.Order[k]) {
        if (id == "*")
          order.insert(order.end(), unlisted.begin(), unlisted.end());
        else
          order.push_back(byId.at(id));
      }
      for (std::size_t i = 0; i < order.size(); ++i) {
        TJosm& e = *order[i];
        // The order is copied into the record as well, so entry and record agree. An area entry
        // must not yet point to its row's node record at this time, or the area's order would
        // overwrite the node's.
        e.Ordre = static_cast<std::uint16_t>(i);
        if (e.RuleNodePlacePop) e.RuleNodePlacePop->Ordre = e.Ordre;
        if (e.RuleNode) e.RuleNode->Ordre = e.Ordre;
        if (e.RuleLine) e.RuleLine->Ordre = e.Ordre;
        if (e.RuleArea) e.RuleArea->Ordre = e.Ordre;
      }
    }
  }

  // One node per catalogue row in row order, nested by level below the root (row 0).
  void BuildTree() {
    // atLevel[n] is the latest node made at level n, so a row's parent is the entry one level up.
    std::vector<StyleNode*> atLevel;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const RowState& r = rows_[i];
      const auto level = static_cast<std::size_t>(std::max(r.Row->level, 0));
      // A row may lie at most one level deeper than the row before it, and only one root is
      // allowed. Because the list starts empty, the first row must be that root.
      if (level > atLevel.size() || (level == 0 && !style_.Tree.Roots.empty()))
        throw ETavraException("catalogue row " + std::to_string(r.Row->Num) + " does not follow the tree's levels");
      StyleNode& node = level == 0 ? style_.Tree.AddRoot() : atLevel[level - 1]->AddChild();
      // Drops the finished branch before the new node is put at its own level, so later rows
      // cannot hang below a former sibling.
      atLevel.resize(level);
      atLevel.push_back(&node);
      if (level > 0) atLevel[level - 1]->States |= kNodeHasChildren;
      if (level <= 1) node.States |= kNodeExpanded;
      SetStyleCaption(node, r.Row->NoeudText.substr(1));
      TStyleNodeData& data = node.Data;
      data.LongText = r.Row->KV.substr(0, kStyleLongTextRoom);
      // Both indices are the row number: one picks the cell in the strip of tree images, the other
      // the catalogue row.
      data.ImageIndex = static_cast<std::int32_t>(i);
      data.FeatureIndex = static_cast<std::int32_t>(i);
      data.SpecialKinds = r.Special.Bits;
      for (std::size_t k = 0; k < kDescKindCount; ++k) {
        if (!r.Entry[k]) continue;
        data.RuleIdx[k] = r.Number[k];
        data.ExtractZoom[k] = r.ExtractZoom[k];
        data.KindVisible[k] = 1;
        data.OldKeyText[k] = r.Entry[k]->StrKVOldTavra;
        // Points to the entry in the style itself, so the tree and the entries must be kept
        // together.
        data.KindRule[k] = r.Entry[k];
        data.HasRule[k] = 1;
      }
      // An area draws the row's node rule only when the row has one of its own.
      if (r.Entry[kAreaKind] && r.Entry[kNodeKind] && r.Entry[kNodeKind]->RuleNode) {
        // The area borrows the node's record and does not own it. A graded place is passed over,
        // since its entry has RuleNodePlacePop and no RuleNode.
        data.NodeOnArea[kNodeKind] = 1;
        r.Entry[kAreaKind]->RuleNode = r.Entry[kNodeKind]->RuleNode;
      }
    }
  }

  void BuildMargins() {
    // Parses one margin setting into a value per zoom, with 0 to 255 allowed; the fallback goes
    // through the same parser.
    const auto stops = [&](const char* key, const char* fallback) {
      return ParseDescZoomStops(Setting(key, fallback), 0, 255, std::string("set ") + key);
    };
    TMarginTables& m = style_.Margins;
    // The globe and the flat map share one table for references, texts and icons; place names
    // alone have a separate setting for each.
    m.MargeRefSpherical = m.MargeRefMercator = stops("ref-margin", "3");
    m.MargeTextSpherical = m.MargeTextMercator = stops("text-margin", "3");
    m.MargeTextPlaceMercator = stops("place-margin", "5");
    m.MargeTextPlaceSpherical = stops("globe-place-margin", "5");
    m.MargeIconSpherical = m.MargeIconMercator = stops("icon-margin", "2");
    StyleParams& p = style_.Params;
    // The defaults come first, since this assignment replaces the whole of Params and would wipe
    // out a name or margins set earlier.
    p = DefaultStyleParams();
    p.Name = kFactoryStyleName;
    SetMarginTables(p, m);
  }

  // Cell ImageIndex (the row) shows the row's icon, else a line or area swatch.
  void BuildTreeImages() {
    style_.TreeImages = NewTreeImageStrip(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      RowState& r = rows_[i];
      TImageBGRA cell;
      // A row can have several kinds but only one picture, so the order of these tests decides:
      // its map icon, a line, an area, then the icon of a node marked "none".
      if (r.NodeIcon) {
        cell = symbols_.TreeCell(r.Icon);
      } else if (const auto l = lineSwatch_.find(&r); l != lineSwatch_.end()) {
        cell = LineSwatch(l->second);
      } else if (const auto a = areaSwatch_.find(&r); a != areaSwatch_.end()) {
        cell = AreaSwatch(a->second);
      } else if (!r.TreeIcon.empty()) {
        cell = symbols_.TreeCell(r.TreeIcon, r.TreeColour);
      } else {
        // Group rows and rows whose numbers were all taken by earlier rows end here and keep the
        // cell as the new strip has it.
        continue;
      }
      SetTreeImage(style_.TreeImages, i, cell);
    }
  }

  struct Swatch {
    std::uint32_t Colour;
    // The casing percentage of a line or the outline percentage of an area; 0 makes the swatch use
    // kCasingSwatchDarkPct for its edge.
    std::int32_t Pct;
    bool Alt;  // dashed line or an area drawn with nothing
  };

  static TImageBGRA BlankCell() {
    TImageBGRA cell;
    cell.Width = cell.Height = kTreeImageSide;
    // Four zero bytes per pixel, so a pixel that is never put stays fully transparent.
    cell.Pixels.assign(static_cast<std::size_t>(kTreeImageSide * kTreeImageSide * 4), 0);
    return cell;
  }
  // Writes blue, green, red and full opacity. There is no range check: x and y must lie from 0 to
  // kTreeImageSide - 1.
  static void Put(TImageBGRA& cell, std::int32_t x, std::int32_t y, std::uint32_t rgb) {
    const auto at = static_cast<std::size_t>((y * kTreeImageSide + x) * 4);
    cell.Pixels[at] = static_cast<std::uint8_t>(rgb & 0xFF);
    cell.Pixels[at + 1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
    cell.Pixels[at + 2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
    cell.Pixels[at + 3] = 0xFF;
  }
  static TImageBGRA LineSwatch(const Swatch& s) {
    TImageBGRA cell = BlankCell();
    // Centres the band of kSwatchLineWidth rows; the casing takes one more row above and below it.
    const std::int32_t top = (kTreeImageSide - kSwatchLineWidth) / 2;
    const std::uint32_t casing = DarkenColor(s.Colour, s.Pct > 0 ? s.Pct : kCasingSwatchDarkPct);
    for (std::int32_t x = 1; x < kTreeImageSide - 1; ++x) {
      // Cuts a dashed line into pieces of three columns: 3 to 5 are left clear, 6 to 8 drawn, 9 to
      // 11 clear again. The casing is broken at the same places.
      if (s.Alt && (x / 3) % 2 == 1) continue;
      Put(cell, x, top - 1, casing);
      Put(cell, x, top + kSwatchLineWidth, casing);
      for (std::int32_t y = top; y < top + kSwatchLineWidth; ++y) Put(cell, x, y, s.Colour);
    }
    return cell;
  }
  static TImageBGRA AreaSwatch(const Swatch& s) {
    TImageBGRA cell = BlankCell();
    const std::uint32_t edge = DarkenColor(s.Colour, s.Pct > 0 ? s.Pct : kCasingSwatchDarkPct);
    for (std::int32_t y = 1; y < kTreeImageSide - 1; ++y)
      for (std::int32_t x = 1; x < kTreeImageSide - 1; ++x) {
        // The outermost ring of pixels stays clear, so the border is the second ring. It is drawn
        // even for an area that fills nothing.
        const bool border = x == 1 || y == 1 || x == kTreeImageSide - 2 || y == kTreeImageSide - 2;
        if (border || !s.Alt) Put(cell, x, y, border ? edge : s.Colour);
      }
    return cell;
  }

  const StyleDescription& d_;
  DefaultStyle& style_;
  SymbolMaker symbols_;
  TabTFeatureBase1 catalogue_;
  std::vector<RowState> rows_;
  // The feature numbers already styled, per kind, by which MakeRules gives a repeated number to
  // its first row alone.
  std::set<std::uint16_t> used_[kDescKindCount];
  std::uint32_t halo_ = kDefaultHalo;
  std::uint8_t haloBlend_ = 255;
  std::map<const RowState*, Swatch> lineSwatch_, areaSwatch_;
};

void WriteStyleFolder(const DefaultStyle& style, const fs::path& folder) {
  // The new folder is a sibling named like the target plus ".new". An error while its files are
  // written therefore leaves the existing style folder as it was.
  fs::path fresh = folder;
  fresh += ".new";
  // Clears what a broken-off run may have left, so no stale file gets into the new folder.
  fs::remove_all(fresh);
  fs::create_directories(fresh);
  WriteTextLines(fresh / kParamsFileName, FormatParamsLines(style.Params));
  SaveMarges(fresh / kMarginsFileName, style.Margins);
  SaveSvgImageList(fresh / kSvgImageListFileName, style.SvgList);
  WriteVtsFile(style.Tree, fresh / kStyleTreeFileName);
  // The symbol file is written from the program's table: ours goes in for the write.
  std::vector<TSymbolPngRawSVG> symbols = style.Symbols;
  // SymbolTable is shared by the whole program, so nothing else may use it until it is swapped
  // back. After the swap the local vector holds the program's own symbols.
  SymbolTable.swap(symbols);
  try {
    SaveSymbolFile(fresh / kSymbolFileName);
  } catch (...) {
    // Puts the program's table back before the error goes on; otherwise later code would see this
    // style's symbols.
    SymbolTable.swap(symbols);
    throw;
  }
  SymbolTable.swap(symbols);
  // The old folder must go first, since a rename cannot replace a folder that still has files in
  // it.
  fs::remove_all(folder);
  fs::rename(fresh, folder);
}

}  // namespace

// The builder lives for this one statement and keeps references to the three objects, which
// outlast it. The finished style holds pointers between its own lists, so it should be moved and
// not copied member by member.
DefaultStyle BuildDefaultStyle(const StyleDescription& description, const IconFolders& icons) {
  DefaultStyle style;
  Builder(description, icons, style).Run();
  return style;
}

// Writes the same style under the default and the factory name, so both start out alike. An error
// in one step ends the run with the earlier ones already on disk.
void WriteDefaultStyle(const DefaultStyle& style, const fs::path& root) {
  const fs::path config = root / kConfigFolder;
  fs::create_directories(config);
  for (const char* name : {kDefaultStyleName, kFactoryStyleName})
    WriteStyleFolder(style, config / (std::string(name) + kStyleFolderSuffix));
  const fs::path strip = root / kTreeImageFile;
  // The strip lies outside the two style folders, so its own folder may not exist yet.
  fs::create_directories(strip.parent_path());
  SaveTreeImageStrip(strip, style.TreeImages);
}

}  // namespace tavra::tools
