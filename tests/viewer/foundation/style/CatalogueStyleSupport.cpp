/*
 * Builds a style tree from the catalogue table and gives its nodes sample rule records.
 * BuildCatalogueStyle walks the rows in order, adds one node per row, and calls Place or Node,
 * Line and Area for the feature numbers the row has. Those helpers fill a sample record, link it
 * through Bind and hand it to the vectors of OwnedRules. Node and entry point at each other by raw
 * pointer, so the tree and its OwnedRules must live equally long.
 */
#include "viewer/foundation/style/CatalogueStyleSupport.h"

#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/RuleRecordSamples.h"
#include "viewer/foundation/style/VtsFile.h"

namespace tavra::viewer::test {

namespace {
constexpr std::size_t kNodeK = kNodeKind, kLineK = kLineKind, kAreaK = kAreaKind;
constexpr std::uint8_t kPlaceBit = 1u << static_cast<unsigned>(TTypeKVSpecial::typenodeplacepop);

std::string Cut(const std::string& s, std::size_t room) {
  return s.substr(0, room);
}
}  // namespace

// The entries sit in a deque because emplace_back there leaves earlier elements in place; the
// pointers stored in KindRule would dangle if they moved. Binding a kind twice on one node
// repoints it to the newer entry.
TJosm& OwnedRules::Bind(StyleNode& node, std::size_t kind, std::uint16_t idx, std::uint16_t extractZoom,
                        std::uint16_t ordre) {
  node.Data.RuleIdx[kind] = idx;
  node.Data.ExtractZoom[kind] = extractZoom;
  node.Data.HasRule[kind] = 1;
  TJosm& e = entries.emplace_back();
  e.VirtualNode = &node;
  e.Idx = idx;
  e.Ordre = ordre;
  node.Data.KindRule[kind] = &e;
  return e;
}

Type_RuleNodeNew& OwnedRules::Node(StyleNode& n, std::uint16_t idx, std::uint8_t z, std::uint64_t seed,
                                   std::uint16_t ordre) {
  auto r = std::make_unique<Type_RuleNodeNew>(static_cast<Type_RuleNodeNew>(SamplePlace(seed)));
  r->Ordre = ordre, r->MinZoomExtract = z, r->MinZoomSymbol = z, r->MinZoomLabel = static_cast<std::uint8_t>(z + 1);
  // The raw pointer is taken before the unique_ptr moves into its vector; the move leaves the
  // record's address unchanged.
  Bind(n, kNodeK, idx, z, ordre).RuleNode = r.get();
  return *nodes.emplace_back(std::move(r));
}

Type_RuleNodePlaceNew& OwnedRules::Place(StyleNode& n, std::uint16_t idx, std::uint16_t extractZoom, std::uint64_t seed,
                                         std::uint16_t ordre) {
  n.Data.SpecialKinds |= kPlaceBit;
  auto r = std::make_unique<Type_RuleNodePlaceNew>(SamplePlace(seed));
  // Only the low byte is the record's zoom, while the node keeps the full value: (5 << 8) | 6 is
  // 1286, which gives zoom 6 here.
  const auto z = static_cast<std::uint8_t>(extractZoom);
  r->Ordre = ordre, r->MinZoomExtract = z, r->MinZoomSymbol = z, r->MinZoomLabel = z;
  Bind(n, kNodeK, idx, extractZoom, ordre).RuleNodePlacePop = r.get();
  return *places.emplace_back(std::move(r));
}

Type_RuleLineNew& OwnedRules::Line(StyleNode& n, std::uint16_t idx, std::uint8_t z, std::uint64_t seed,
                                   std::uint16_t ordre) {
  auto r = std::make_unique<Type_RuleLineNew>(SampleLine(seed));
  r->Ordre = ordre, r->MinZoomExtract = z, r->MinZoom = z, r->MinZoomTunnelBridge = z;
  r->MinZoomLabel = z, r->MinZoomLabel2 = static_cast<std::uint8_t>(z + 2);
  BuildLineRulePatterns(*r);
  Bind(n, kLineK, idx, static_cast<std::uint16_t>(0x0100 | z), ordre).RuleLine = r.get();
  return *lines.emplace_back(std::move(r));
}

Type_RuleAreaNew& OwnedRules::Area(StyleNode& n, std::uint16_t idx, std::uint8_t z, std::uint64_t seed,
                                   std::uint16_t ordre) {
  auto r = std::make_unique<Type_RuleAreaNew>(SampleArea(seed));
  r->Ordre = ordre, r->MinZoomExtract = z, r->MinZoomFill = z, r->MinZoomLabel = z;
  Bind(n, kAreaK, idx, z, ordre).RuleArea = r.get();
  return *areas.emplace_back(std::move(r));
}

std::unique_ptr<CatalogueStyle> BuildCatalogueStyle() {
  auto style = std::make_unique<CatalogueStyle>();
  TabTFeatureBase1 rows;
  BuildFeatureBase1(rows);
  std::vector<StyleNode*> open;  // the last node of each level
  std::uint16_t nodeOrdre = 0, lineOrdre = 0, areaOrdre = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TFeatureBase1& row = rows[i];
    const auto level = static_cast<std::size_t>(row.level);
    // Drops the open nodes at this level and deeper, so back() is the parent. After levels 0, 1,
    // 2, 3, a level 2 row keeps two entries and hangs under the level 1 node. A row that skipped a
    // level would find a null parent.
    open.resize(level);
    StyleNode& node = level == 0 ? style->tree.AddRoot() : open.back()->AddChild();
    open.push_back(&node);
    // The first character is the occurrence digit, not part of the caption. An empty text starts
    // at 0, since substr(1) on it would throw.
    SetStyleCaption(node, Cut(row.NoeudText.substr(row.NoeudText.empty() ? 0 : 1), kStyleCaptionRoom));
    TStyleNodeData& d = node.Data;
    d.LongText = Cut(row.KV, kStyleLongTextRoom);
    d.ImageIndex = static_cast<std::int32_t>(i % 40);
    d.FeatureIndex = static_cast<std::int32_t>(i);
    // Must be assigned before Place runs, which ORs its own bit into this field.
    d.SpecialKinds = static_cast<std::uint8_t>(i % 5 == 0 ? 1u << 2 : 0u);
    for (std::size_t k = 0; k < kStyleKindCount; ++k) {
      d.KindVisible[k] = static_cast<std::uint8_t>((i + k) % 2);
      d.OldKeyText[k] = Cut(row.CheckList, kStyleOldKeyRoom);
    }
    d.NodeOnArea = {static_cast<std::uint8_t>(i % 3 == 0), static_cast<std::uint8_t>(i % 4),
                    static_cast<std::uint8_t>(i % 6)};
    const auto z = static_cast<std::uint8_t>(3 + i % 12);
    if (row.N != kNoFeatureNumber) {
      if (row.N == kPlaceRuleZoom6) {
        style->rules.Place(node, row.N, (5 << 8) | 6, i, nodeOrdre++);
      } else if (row.N == kPlaceRuleZoom5) {
        style->rules.Place(node, row.N, 5, i, nodeOrdre++);
      } else if (i % 9 == 0) {
        style->rules.Place(node, row.N, z, i, nodeOrdre++);
      } else {
        style->rules.Node(node, row.N, z, i, nodeOrdre++);
        ++style->nodeRules;
      }
      if (node.Data.KindRule[kNodeK]->RuleNodePlacePop) ++style->placeRules;
    }
    // The offsets 1000 and 2000 give the line and area records other seeds than the node record of
    // the same row.
    if (row.L != kNoFeatureNumber) style->rules.Line(node, row.L, z, i + 1000, lineOrdre++), ++style->lineRules;
    if (row.A != kNoFeatureNumber) style->rules.Area(node, row.A, z, i + 2000, areaOrdre++), ++style->areaRules;
  }
  return style;
}

}  // namespace tavra::viewer::test
