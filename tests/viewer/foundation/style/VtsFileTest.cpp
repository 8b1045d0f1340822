/*
 * Checks the reader and writer of style tree files, using images assembled by hand and trees built
 * in memory. The helpers nest chunks as the format does: a node chunk holds a base, a data and a
 * caption chunk, and the children lie at the end of the base chunk. Reading yields a tree together
 * with tables of rules and, where something was repaired, notes. BindStyleNodes then joins tree
 * and tables, and the tests call it before they compare the nodes' rules or write a tree with
 * rules again.
 */
#include "viewer/foundation/style/VtsFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/TestFolders.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/RuleRecordSamples.h"
#include "viewer/foundation/style/CatalogueStyleSupport.h"

namespace tavra::viewer {
namespace {

using test::BuildCatalogueStyle;
using test::OwnedRules;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kNodeK = 0, kLineK = 1, kAreaK = 2;
constexpr std::uint8_t kPlaceBit = 1u << static_cast<unsigned>(TTypeKVSpecial::typenodeplacepop);

// --- Hand-made file images -------------------------------------------------------

void Le(Bytes& out, std::uint64_t v, std::size_t n) {
  // Writes the low n bytes of v, lowest first; n must not exceed 8, since a shift by 64 bits is
  // undefined.
  for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A chunk; `size` overrides the size of its header.
Bytes Chunk(std::int32_t type, const Bytes& body, std::optional<std::int32_t> size = std::nullopt) {
  // The header is 8 bytes, type and then size, and the size counts the body alone. A false size
  // changes only the header, never the body, which is how the tests get chunks that claim more or
  // less than they hold. A negative size keeps its bit pattern through the unsigned cast.
  Bytes out;
  Le(out, static_cast<std::uint32_t>(type), 4);
  Le(out, static_cast<std::uint32_t>(size.value_or(static_cast<std::int32_t>(body.size()))), 4);
  return Cat({out, body});
}
// Six two-byte characters, the fourth being the version number, and a four-byte count of roots
// make 16 bytes, so the first node chunk starts at byte 16.
Bytes Header(std::uint16_t version, std::int32_t roots) {
  Bytes out;
  for (const std::uint16_t c : {std::uint16_t{u'E'}, std::uint16_t{u'V'}, std::uint16_t{u'T'}, version,
                                std::uint16_t{u' '}, std::uint16_t{u'F'}})
    Le(out, c, 2);
  Le(out, static_cast<std::uint32_t>(roots), 4);
  return out;
}
// Base body of a node with `children`, height 20, visible and initialized.
Bytes BaseBody(std::uint32_t children) {
  // The body is 4 + 4 + 4 + 7 = 19 bytes long and holds just the number of children. The caller
  // appends their chunks, so a test can state a number that does not match what follows.
  Bytes out;
  Le(out, children, 4);
  Le(out, 20, 4);
  Le(out, kNodeInitialized | kNodeVisible, 4);
  out.insert(out.end(), {50, 0, 0, 0, 0, 0, 0});
  return out;
}
// Node data of a node without rules.
Bytes DataBody(const std::string& caption) {
  // The caption is a length byte followed by its characters at the start of a zeroed area of fixed
  // size; the length is not checked here, so captions must be short.
  Bytes out(kVtsDataFixedBytes, 0);
  out[0] = static_cast<std::uint8_t>(caption.size());
  std::copy(caption.begin(), caption.end(), out.begin() + 1);
  // One block of 2 + 2 + 2 + 41 + 1 = 48 bytes for each of the three rule kinds. The two values of
  // 65535 stand for no rule, byte 6 is the length of the key text, and the last byte, at 47, stays
  // 0 because no rule record follows the block.
  for (int k = 0; k < 3; ++k) {
    Le(out, 65535, 2);
    Le(out, 65535, 2);
    out.resize(out.size() + 2 + 41 + 1, 0);
  }
  return out;
}
Bytes CaptionBody(const std::string& ascii) {
  Bytes out;
  // Widens each character to two bytes, low byte first. This chunk is the source of the node's
  // Text, while the data chunk has the one-byte Caption.
  for (const char c : ascii) Le(out, static_cast<std::uint8_t>(c), 2);
  return out;
}
Bytes NodeChunk(const std::string& caption, std::initializer_list<Bytes> children = {}) {
  // The children go into the base body before it is wrapped, so the size of the base chunk covers
  // the whole subtree below the node.
  Bytes base = BaseBody(static_cast<std::uint32_t>(children.size()));
  for (const Bytes& c : children) base = Cat({base, c});
  return Chunk(kVtsNodeChunk, Cat({Chunk(kVtsBaseChunk, base), Chunk(kVtsDataChunk, DataBody(caption)),
                                   Chunk(kVtsCaptionChunk, CaptionBody(caption))}));
}

// Lists the nodes in the order ForEach visits them, so two trees of the same shape can be compared
// index by index. The pointers stay the tree's own and must not outlive it.
std::vector<const StyleNode*> Nodes(const StyleTree& tree) {
  std::vector<const StyleNode*> nodes;
  tree.ForEach([&](const StyleNode& n, std::size_t) { nodes.push_back(&n); });
  return nodes;
}

std::size_t CountNodes(const StyleTree& tree) {
  std::size_t n = 0;
  tree.ForEach([&](const StyleNode&, std::size_t) { ++n; });
  return n;
}

VtsTreeError ReadError(const Bytes& file) {
  try {
    ReadVtsBytes(file);
  } catch (const VtsTreeError& e) {
    return e;
  }
  // Reached only when the read threw nothing. The failure is recorded, and the stand-alone error
  // returned below lets the caller go on to its remaining cases.
  ADD_FAILURE() << "the file was read";
  return VtsTreeError(VtsTreeError::Kind::BadRecord, 0);
}

// --- Tests -------------------------------------------------------------------------

TEST(VtsFile, OneTopWithTwoLeavesIsLaidOutByteByByte) {
  StyleTree tree;
  StyleNode& top = tree.AddRoot();
  SetStyleCaption(top, "Top");
  SetStyleCaption(top.AddChild(), "A");
  SetStyleCaption(top.AddChild(), "B");

  // The top node's data chunk follows its children, which lie in its base chunk.
  const Bytes expected = Cat({Header(3, 1), NodeChunk("Top", {NodeChunk("A"), NodeChunk("B")})});
  const Bytes written = WriteVtsBytes(tree);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_EQ(written, expected);
  // Spells out the six header characters as raw bytes, so a mistake shared by the writer and the
  // Header helper would still show.
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 12), (Bytes{0x45, 0, 0x56, 0, 0x54, 0, 3, 0, 0x20, 0, 0x46, 0}));

  VtsReadResult back = ReadVtsBytes(written);
  ASSERT_EQ(back.Tree.Roots.size(), 1u);
  const StyleNode& readTop = *back.Tree.Roots[0];
  ASSERT_EQ(readTop.Children.size(), 2u);
  EXPECT_EQ(readTop.Data.Caption, "Top");
  EXPECT_EQ(readTop.Children[1]->Data.Caption, "B");
  EXPECT_EQ(readTop.Children[1]->Text, u"B");
  EXPECT_EQ(readTop.Children[0]->Parent, &readTop);
  // Nodes without rules leave the three tables empty instead of adding blank entries.
  EXPECT_TRUE(back.Style.NodeRules.empty() && back.Style.LineRules.empty() && back.Style.AreaRules.empty());
  EXPECT_EQ(WriteVtsBytes(back.Tree), written);
}

TEST(VtsFile, CatalogueTreeWithRulesOfEveryKindRewritesIdentically) {
  const auto style = BuildCatalogueStyle();
  const Bytes first = WriteVtsBytes(style->tree);

  VtsReadResult read = ReadVtsBytes(first);
  EXPECT_TRUE(read.Notes.empty());
  EXPECT_EQ(CountNodes(read.Tree), kBuiltInCatalogueRowCount);
  const TMapStyle& t = read.Style;
  // A place rule also takes an entry in the node table, so that table counts both sorts, while the
  // record itself goes to PlaceRuleRecords.
  EXPECT_EQ(t.NodeRules.size(), style->nodeRules + style->placeRules);
  EXPECT_EQ(t.NodeRuleRecords.size(), t.NodeRules.size());  // an empty slot where a place rule was taken
  EXPECT_EQ(t.PlaceRuleRecords.size(), style->placeRules);
  EXPECT_EQ(t.LineRuleRecords.size(), style->lineRules);
  EXPECT_EQ(t.AreaRuleRecords.size(), style->areaRules);

  // Node by node, the same data and records (line patterns rebuilt).
  BindStyleNodes(read.Tree, read.Style);
  const auto a = Nodes(style->tree), b = Nodes(read.Tree);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    const TStyleNodeData &x = a[i]->Data, &y = b[i]->Data;
    EXPECT_EQ(std::tie(x.Caption, x.LongText, x.ImageIndex, x.FeatureIndex, x.SpecialKinds, x.RuleIdx, x.ExtractZoom,
                       x.NodeOnArea, x.KindVisible, x.OldKeyText),
              std::tie(y.Caption, y.LongText, y.ImageIndex, y.FeatureIndex, y.SpecialKinds, y.RuleIdx, y.ExtractZoom,
                       y.NodeOnArea, y.KindVisible, y.OldKeyText));
    for (std::size_t k = 0; k < kStyleKindCount; ++k) {
      // Asserted rather than expected, because the lines below dereference both pointers once x
      // has a rule.
      ASSERT_EQ(x.KindRule[k] == nullptr, y.KindRule[k] == nullptr);
      if (!x.KindRule[k]) continue;
      const TJosm &ex = *x.KindRule[k], &ey = *y.KindRule[k];
      EXPECT_EQ(std::tie(ex.Idx, ex.Ordre), std::tie(ey.Idx, ey.Ordre));
      // The reader fills visible and IndexAbsolute from the node that carries the rule, so they
      // are held against the node's data and not against the rule in the source tree.
      EXPECT_EQ(ey.visible, x.KindVisible[k] != 0);
      EXPECT_EQ(ey.IndexAbsolute, x.FeatureIndex);
      if (ex.RuleNode) {
        EXPECT_EQ(*ex.RuleNode, *ey.RuleNode);
      }
      if (ex.RuleNodePlacePop) {
        EXPECT_EQ(*ex.RuleNodePlacePop, *ey.RuleNodePlacePop);
      }
      if (ex.RuleLine) {
        EXPECT_EQ(*ex.RuleLine, *ey.RuleLine);
      }
      if (ex.RuleArea) {
        EXPECT_EQ(*ex.RuleArea, *ey.RuleArea);
      }
    }
  }

  const Bytes second = WriteVtsBytes(read.Tree);
  ASSERT_EQ(second.size(), first.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both byte arrays; the sizes were
  // compared just before.
  EXPECT_TRUE(second == first) << "the rewrite differs";

  // Through a file as well, written under a temporary name.
  const auto dir = testing::FreshTestFolder("vts");
  WriteVtsFile(read.Tree, dir / kStyleTreeFileName);
  // The temporary file must be gone once the write is complete.
  EXPECT_FALSE(std::filesystem::exists(dir / "VTS.tmp"));
  EXPECT_EQ(ReadVtsFile(dir / kStyleTreeFileName).Style.AreaRules.size(), style->areaRules);
  std::filesystem::remove_all(dir);
}

TEST(VtsFile, TreeControlErrorsHaveTheirTexts) {
  using K = VtsTreeError::Kind;
  const Bytes leaf = NodeChunk("A");
  // The node claims 20 bytes, but its base chunk takes 8 + 19 = 27. The node therefore ends at
  // byte 16 + 8 + 20 = 44 and the base chunk at byte 51.
  Bytes overrun = Cat({Header(3, 1), Chunk(kVtsNodeChunk, Chunk(kVtsBaseChunk, BaseBody(0)), 20)});
  overrun.resize(overrun.size() + 40, 0);  // the node's size ends inside its base chunk
  Bytes badMagic = Header(3, 1);
  // Byte 2 is the low byte of the second character, the 'V'.
  badMagic[2] = 'W';
  const struct {
    const char* name;
    Bytes file;
    K kind;
    const char* text;
  } cases[] = {
      {"short header", Bytes(11, 0), K::NotEnoughData, "Unable to load tree structure, not enough data available."},
      {"magic", badMagic, K::WrongFormat, "Unable to load tree structure, the format is wrong."},
      {"version 4", Header(4, 1), K::UnknownVersion, "Unable to load tree structure, the version is unknown."},
      {"version 2", Header(2, 1), K::UnknownVersion, "Unable to load tree structure, the version is unknown."},
      {"version 1", Header(1, 1), K::UnknownVersion, "Unable to load tree structure, the version is unknown."},
      {"anchor", Cat({Header(3, 1), Chunk(kVtsBaseChunk, BaseBody(0))}), K::AnchorMissing,
       "Stream data corrupt. A node's anchor chunk is missing."},
      {"after node end", overrun, K::AfterNodeEnd, "Stream data corrupt. Unexpected data after node's end position."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VtsTreeError e = ReadError(c.file);
    EXPECT_EQ(e.ErrorKind(), c.kind);
    EXPECT_STREQ(VtsErrorText(c.kind), c.text);
    // Finding the text at position 0 means that the message begins with it; details such as the
    // byte position may follow.
    EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
  }
  // A character 4 other than a blank is accepted.
  Bytes odd = Cat({Header(3, 1), leaf});
  // Characters take two bytes each, so byte 8 is the low byte of character 4, counted from 0.
  odd[8] = 'x';
  EXPECT_EQ(ReadVtsBytes(odd).Tree.Roots.size(), 1u);
}

// A chain of `depth` nodes, each the only child of the one before.
Bytes Chain(std::size_t depth) {
  // Built from the innermost node outwards: the first round makes the leaf with no children, and
  // each later round wraps what exists. A level adds 8 + 8 + 19 = 35 bytes in front, so the node
  // at depth d starts at byte 16 + 35 * d. That gives the offset expected in the nesting case.
  Bytes inner;
  for (std::size_t i = 0; i < depth; ++i)
    inner = Chunk(kVtsNodeChunk, Chunk(kVtsBaseChunk, Cat({BaseBody(i == 0 ? 0 : 1), inner})));
  return inner;
}

TEST(VtsFile, SizesTheFileDoesNotHoldAreRefusedWhereTheyStand) {
  using K = VtsTreeError::Kind;
  // Offsets in a file with a single childless root: its node chunk starts at 16, its base chunk at
  // 24, and the body of its data chunk at 24 + 8 + 19 + 8 = 59. The expected error positions are
  // built from these.
  constexpr std::size_t kRoot = 16, kBase = kRoot + 8, kData = kBase + 8 + kVtsBaseBytes + 8;
  const auto withData = [](const Bytes& data) {
    return Cat(
        {Header(3, 1), Chunk(kVtsNodeChunk, Cat({Chunk(kVtsBaseChunk, BaseBody(0)), Chunk(kVtsDataChunk, data)}))});
  };
  Bytes longCaption = DataBody("x"), longKey = DataBody("x"), cutRecord = DataBody("x"), badLine = DataBody("x");
  longCaption[0] = 41;
  // Byte 6 of the second kind block is the length of its key text. The field has 41 bytes
  // including the length, which leaves room for 40 characters, so 41 is one too many.
  longKey[kVtsDataFixedBytes + kVtsKindBlockBytes + 6] = 41;
  // The last byte of the first kind block announces a node rule record right behind it. The resize
  // below leaves that record one byte short, and the error is expected at the record's start, not
  // at the end of the data.
  cutRecord[kVtsDataFixedBytes + 47] = 1;
  cutRecord.resize(kVtsDataFixedBytes + kVtsKindBlockBytes + kRuleNodeBytes - 1);
  // Announces a line record behind the second kind block. It is inserted there below, at the fixed
  // part plus two blocks, and pushes the third block back.
  badLine[kVtsDataFixedBytes + kVtsKindBlockBytes + 47] = 1;
  Bytes line(kRuleLineBytes, 0);
  line[263] = 200;  // a line style beyond its enumeration
  badLine.insert(badLine.begin() + kVtsDataFixedBytes + 2 * kVtsKindBlockBytes, line.begin(), line.end());
  // A million children are claimed while the base chunk ends after its own 19 bytes. The error
  // points to the start of the base body, where the count stands.
  Bytes manyChildren = Cat({Header(3, 1), Chunk(kVtsNodeChunk, Chunk(kVtsBaseChunk, BaseBody(1000000)))});

  const struct {
    const char* name;
    Bytes file;
    K kind;
    std::size_t offset;
  } cases[] = {
      {"negative size", Cat({Header(3, 1), Chunk(kVtsNodeChunk, BaseBody(0), -5)}), K::NegativeSize, kRoot},
      {"negative root count", Header(3, -1), K::NegativeSize, 12},
      {"node past the file", Cat({Header(3, 1), Chunk(kVtsNodeChunk, BaseBody(0), 1000)}), K::PastParent, kRoot},
      {"child past its parent",
       Cat({Header(3, 1),
            Chunk(kVtsNodeChunk, Chunk(kVtsBaseChunk, Cat({BaseBody(1), Chunk(kVtsNodeChunk, Bytes(27, 0), 100)})))}),
       K::PastParent, kBase + 8 + kVtsBaseBytes},
      {"children beyond the bytes", manyChildren, K::TooManyChildren, kBase + 8},
      {"nesting", Cat({Header(3, 1), Chain(kVtsMaxDepth + 1)}), K::TooDeep, kRoot + kVtsMaxDepth * 35},
      {"short base", Cat({Header(3, 1), Chunk(kVtsNodeChunk, Chunk(kVtsBaseChunk, Bytes(18, 0)))}), K::ShortData,
       kBase + 8},
      {"short node data", withData(Bytes(100, 0)), K::ShortData, kData},
      {"caption length", withData(longCaption), K::TextTooLong, kData},
      {"key text length", withData(longKey), K::TextTooLong, kData + kVtsDataFixedBytes + kVtsKindBlockBytes + 6},
      {"record cut short", withData(cutRecord), K::ShortData, kData + kVtsDataFixedBytes + kVtsKindBlockBytes},
      {"damaged record", withData(badLine), K::BadRecord, kData + kVtsDataFixedBytes + 2 * kVtsKindBlockBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VtsTreeError e = ReadError(c.file);
    EXPECT_EQ(e.ErrorKind(), c.kind) << e.what();
    // The position is part of the contract: it names the chunk, field or record at fault, and the
    // same number must appear in the message.
    EXPECT_EQ(e.Offset(), c.offset) << e.what();
    EXPECT_NE(std::string(e.what()).find("At byte " + std::to_string(c.offset)), std::string::npos) << e.what();
  }
  // As deep as allowed is read.
  EXPECT_EQ(ReadVtsBytes(Cat({Header(3, 1), Chain(kVtsMaxDepth)})).Tree.Roots.size(), 1u);
}

TEST(VtsFile, ReadingNodesAppliesTheLoadRules) {
  StyleTree tree;
  OwnedRules rules;
  StyleNode& city = tree.AddRoot();
  // The label zoom of 3 lies below the extraction zoom this rule is given on loading, and is
  // expected to come back as 6.
  rules.Place(city, kPlaceRuleZoom6, 9, 1, 0).MinZoomLabel = 3;
  StyleNode& town = tree.AddRoot();
  rules.Place(town, kPlaceRuleZoom5, 0x0307, 2, 1);
  StyleNode& withNode = tree.AddRoot();  // node rule and area: the area draws this node rule
  rules.Node(withNode, 30, 8, 3, 2).ImageIndex.fill(1);
  // The label zoom of 19 set here is expected to come back as 17.
  rules.Area(withNode, kReliefAreaRuleIdx, 21, 4, 0).MinZoomLabel = 19;
  // The 7 is written as it stands and read back as 1.
  withNode.Data.NodeOnArea[kNodeK] = 7;
  StyleNode& noNode = tree.AddRoot();  // no node rule of its own: its area draws none
  noNode.Data.NodeOnArea[kNodeK] = 1;
  rules.Area(noNode, 31, 8, 5, 1);
  auto& line = rules.Line(noNode, 32, 6, 6, 0);
  // Fills are indexed by zoom less kRuleMinZoom, so this is the colour for zoom 15; zoom 14 is
  // left alone for the reader to fill.
  line.FillColor[15 - kRuleMinZoom] = {9, 9, 9, 99};
  rules.areas.back()->ImageIndex.fill(2);
  rules.areas.back()->ImageIndex[0] = 400;  // outside the symbol table
  rules.areas.back()->FillColor[15 - kRuleMinZoom] = {8, 8, 8, 99};
  // With these two lines the node, place and area records name the symbols 1, 2 and 400, so of the
  // four symbols only 1 and 2 may end up marked.
  for (auto& r : rules.places) r->ImageIndex.fill(1);
  rules.areas.front()->ImageIndex.fill(1);

  std::vector<TSymbolPngRawSVG> symbols(4);
  VtsReadOptions options;
  options.Only99 = true;
  // The options hold a pointer, and the reader marks the symbols through it, so the vector has to
  // live until the read is over.
  options.Symbols = &symbols;
  VtsReadResult read = ReadVtsBytes(WriteVtsBytes(tree), options);
  const TMapStyle& t = read.Style;
  // City, town and the third root each add an entry, in tree order, so the third root's node rule
  // is entry 2.
  ASSERT_EQ(t.NodeRules.size(), 3u);  // nodes without a node rule add no entry
  ASSERT_EQ(t.AreaRules.size(), 2u);

  // Place rules 140 and 146 take fixed extraction zooms, stored by the next write.
  EXPECT_EQ(read.Tree.Roots[0]->Data.ExtractZoom[kNodeK], (5 << 8) | 6);
  // Record 0 belongs to the city, the first place rule in the tree. Its extraction value is (5 <<
  // 8) | 6 = 1286, and the low byte is the zoom found in the record.
  EXPECT_EQ(t.PlaceRuleRecords[0]->MinZoomExtract, 6);
  EXPECT_EQ(t.PlaceRuleRecords[0]->MinZoomLabel, 6);
  EXPECT_EQ(read.Tree.Roots[1]->Data.ExtractZoom[kNodeK], 5);
  EXPECT_EQ(t.PlaceRuleRecords[1]->MinZoomExtract, 5);
  EXPECT_EQ(t.NodeRuleRecords[0], nullptr);
  // An area label raised past zoom 20 ends at 17; feature 25 is the relief's area rule.
  EXPECT_EQ(t.AreaRules[0].RuleArea->MinZoomLabel, 17);
  EXPECT_EQ(t.ReliefAreaRule, t.AreaRules[0].RuleArea);
  // The area draws its own style node's node rule, never another node's.
  EXPECT_EQ(t.AreaRules[0].RuleNode, t.NodeRules[2].RuleNode);
  EXPECT_EQ(read.Tree.Roots[2]->Data.NodeOnArea[kNodeK], 1);
  EXPECT_EQ(t.AreaRules[1].RuleNode, nullptr);
  // "Only99" copies the zoom-15 fill to zoom 14.
  EXPECT_EQ(t.LineRules[0].RuleLine->FillColor[14 - kRuleMinZoom], (TRgbQuad{9, 9, 9, 99}));
  EXPECT_EQ(t.AreaRules[1].RuleArea->FillColor[14 - kRuleMinZoom], (TRgbQuad{8, 8, 8, 99}));
  // Symbols used are marked; an index outside the table is no symbol.
  EXPECT_FALSE(symbols[0].Pris);
  EXPECT_TRUE(symbols[1].Pris);
  EXPECT_TRUE(symbols[2].Pris);
  EXPECT_FALSE(symbols[3].Pris);

  BindStyleNodes(read.Tree, read.Style);
  // A second trip through the file must leave the fixed zooms as they are, which shows that they
  // were stored and that loading them again changes nothing.
  const VtsReadResult again = ReadVtsBytes(WriteVtsBytes(read.Tree));
  EXPECT_EQ(again.Tree.Roots[0]->Data.ExtractZoom[kNodeK], (5 << 8) | 6);
}

TEST(VtsFile, OrdersThatAreNotARankAreRenumberedByOrderAndNumber) {
  StyleTree tree;
  OwnedRules rules;
  const struct { std::uint16_t idx, ordre; } lines[] = {{20, 5}, {10, 5}, {30, 2}};
  // Each line gets a root of its own, so entry i of the line table comes from root i.
  for (const auto& l : lines) rules.Line(tree.AddRoot(), l.idx, 5, l.idx, l.ordre);
  // A single area with order 0 is already a complete rank, so it must cause no note; the one note
  // expected below is for the lines.
  rules.Area(*tree.Roots[0], 40, 5, 1, 0);  // a rank already: kept

  const VtsReadResult read = ReadVtsBytes(WriteVtsBytes(tree));
  ASSERT_EQ(read.Notes.size(), 1u);
  EXPECT_NE(read.Notes[0].find("line"), std::string::npos);
  // Sorted, the pairs are (2,30), (5,10) and (5,20), which receive 0, 1 and 2. In the order of the
  // roots, 20, 10 and 30, that reads 2, 1, 0.
  const std::uint16_t want[] = {2, 1, 0};  // (5,20) (5,10) (2,30) ranked by order, then number
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.Style.LineRules[i].Ordre, want[i]) << i;
    // The new rank has to reach the record as well as the table entry, or the two would disagree.
    EXPECT_EQ(read.Style.LineRules[i].RuleLine->Ordre, want[i]) << i;
  }
  EXPECT_EQ(read.Style.AreaRules[0].Ordre, 0);
}

TEST(VtsFile, CoastLineIsFoundByItsNumber) {
  TabJosm lines;
  // Leaving out 50 moves the later entries down by one, so number 106 stands at position 104 and a
  // lookup that took the number for a position would return another entry.
  for (std::uint16_t idx = 1; idx <= 120; ++idx)
    if (idx != 50) {
      TJosm e;
      e.Idx = idx;
      lines.push_back(e);
    }
  ASSERT_NE(CoastLineEntry(lines), nullptr);
  EXPECT_EQ(CoastLineEntry(lines)->Idx, kCoastLineFeature);
  lines.erase(lines.begin() + 104);  // 106
  // With its number gone the result is null, not the neighbour that moved into the place.
  EXPECT_EQ(CoastLineEntry(lines), nullptr);
}

}  // namespace
}  // namespace tavra::viewer
