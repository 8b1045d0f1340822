/*
 * Converts between the byte image of a style tree and a StyleTree with its rule tables. Reading
 * walks the nested chunks with one shared cursor, fills node fields and, from a node's data chunk,
 * appends a rule record plus an entry pointing to it and to the node; the drawing orders are then
 * checked and, if needed, renumbered. Writing goes the other way, but reaches records only through
 * the KindRule pointers of the nodes, so BindStyleNodes has to run after a read and before a
 * write. Those pointers aim into the entry tables, so they must be bound again after a table's
 * elements move.
 */
#include "viewer/foundation/style/VtsFile.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "platform/LittleEndian.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

namespace {

using platform::GetLE;

// Written as is by Writer. Reader compares four of the six characters: it accepts anything at
// kAnyChar and checks kVersionChar separately.
constexpr std::array<std::uint16_t, 6> kMagic{u'E', u'V', u'T', kVtsVersion, u' ', u'F'};
constexpr std::size_t kVersionChar = 3, kAnyChar = 4;

// Offsets of the node data.
constexpr std::size_t kCaptionAt = 0, kLongTextAt = kCaptionAt + 1 + kStyleCaptionRoom,
                      kImageIndexAt = kLongTextAt + 1 + kStyleLongTextRoom, kFeatureIndexAt = kImageIndexAt + 4,
                      kSpecialKindsAt = kFeatureIndexAt + 4, kKindBlocksAt = kSpecialKindsAt + 1;
// Ties the offsets above to the size in the header, so a changed text room stops the build instead
// of shifting the fields behind it.
static_assert(kKindBlocksAt == kVtsDataFixedBytes);
// Offsets within a kind block.
constexpr std::size_t kRuleIdxAt = 0, kExtractZoomAt = 2, kNodeOnAreaAt = 4, kKindVisibleAt = 5, kOldKeyAt = 6,
                      kHasRuleAt = kOldKeyAt + 1 + kStyleOldKeyRoom;
// The old key text begins with its length byte at 6 and has 40 bytes of room, so the rule flag
// sits at 6 + 1 + 40 = 47, the last of the 48 bytes.
static_assert(kHasRuleAt + 1 == kVtsKindBlockBytes);

constexpr std::size_t Kind(StyleKind k) {
  return static_cast<std::size_t>(k);
}

// The zoom that "Only99" drawing fills like the next one.
constexpr std::size_t kOnly99CopyZoom = 14;
// Where an area label raised past the last zoom starts.
constexpr std::uint8_t kAreaLabelFallbackZoom = 17;
// Extraction zooms fixed for the place rules of kPlaceRuleZoom6 and kPlaceRuleZoom5.
constexpr std::uint16_t kPlaceZoom6Extract = (5 << 8) | 6, kPlaceZoom5Extract = 5;

// --- Reading ------------------------------------------------------------------

class Reader {
 public:
  // Keeps a view and two references, so the bytes, the options and the result must outlive Run.
  Reader(std::span<const std::uint8_t> bytes, const VtsReadOptions& options, VtsReadResult& out)
      : bytes_(bytes), options_(options), out_(out) {}

  // Fills the result while it reads. An exception leaves it half filled, so callers must drop it,
  // as ReadVtsBytes does by letting its local result go.
  void Run() {
    if (bytes_.size() < kVtsHeaderBytes) throw VtsTreeError(VtsTreeError::Kind::NotEnoughData, bytes_.size());
    for (std::size_t i = 0; i < kMagic.size(); ++i) {
      // The version character is left out here so that a file with the right letters but another
      // version is reported as UnknownVersion and not as WrongFormat.
      if (i == kAnyChar || i == kVersionChar) continue;
      if (GetLE<std::uint16_t>(&bytes_[2 * i]) != kMagic[i]) throw VtsTreeError(VtsTreeError::Kind::WrongFormat, 2 * i);
    }
    // Versions 1 and 2 have other base chunk layouts; style files are version 3.
    if (GetLE<std::uint16_t>(&bytes_[2 * kVersionChar]) != kVtsVersion)
      throw VtsTreeError(VtsTreeError::Kind::UnknownVersion, 2 * kVersionChar);
    pos_ = kVtsHeaderBytes;
    if (bytes_.size() - pos_ < 4) throw VtsTreeError(VtsTreeError::Kind::NotEnoughData, pos_);
    const auto count = GetLE<std::int32_t>(&bytes_[pos_]);
    if (count < 0) throw VtsTreeError(VtsTreeError::Kind::NegativeSize, pos_, "root count");
    pos_ += 4;
    // The root count is an upper limit: reading also ends without an error when the bytes run out
    // between two roots, and bytes after the last counted root are ignored.
    for (std::int32_t i = 0; i < count && pos_ < bytes_.size(); ++i) ReadNode(out_.Tree.AddRoot(), bytes_.size(), 1);
  }

 private:
  struct Chunk {
    std::int32_t type;
    std::size_t start;  // first byte after the header
    std::size_t end;
  };

  // A chunk header at pos_, its size checked against `limit`.
  Chunk ReadChunkHeader(std::size_t limit, VtsTreeError::Kind overrun) {
    // Kept for the error offset, so that it names the start of the header even after pos_ has
    // moved past it.
    const std::size_t at = pos_;
    // The subtraction is unsigned and needs pos_ <= limit. The callers keep this, since a chunk's
    // end never lies beyond the limit it was checked against.
    if (limit - pos_ < kVtsChunkHeaderBytes) throw VtsTreeError(overrun, at, "chunk header");
    const auto type = GetLE<std::int32_t>(&bytes_[pos_]);
    const auto size = GetLE<std::int32_t>(&bytes_[pos_ + 4]);
    pos_ += kVtsChunkHeaderBytes;
    if (size < 0) throw VtsTreeError(VtsTreeError::Kind::NegativeSize, at);
    // Compares with the bytes left instead of adding size to pos_. The negative test must come
    // first, because the cast would turn -1 into a huge value.
    if (static_cast<std::size_t>(size) > limit - pos_) throw VtsTreeError(overrun, at);
    return {type, pos_, pos_ + static_cast<std::size_t>(size)};
  }

  // Reads one node chunk at pos_ and, through ReadBase, its descendants; pos_ ends at the chunk's
  // end. Roots have depth 1, so 64 levels are accepted and the 65th raises TooDeep, which also
  // bounds the recursion.
  void ReadNode(StyleNode& node, std::size_t parentEnd, std::size_t depth) {
    if (depth > kVtsMaxDepth) throw VtsTreeError(VtsTreeError::Kind::TooDeep, pos_);
    const std::size_t anchorAt = pos_;
    // Only peeks at the type, so a foreign chunk gets its own error. With fewer than 4 bytes left
    // the test is passed over and ReadChunkHeader raises PastParent.
    if (parentEnd - pos_ >= 4 && GetLE<std::int32_t>(&bytes_[pos_]) != kVtsNodeChunk)
      throw VtsTreeError(VtsTreeError::Kind::AnchorMissing, anchorAt);
    const Chunk whole = ReadChunkHeader(parentEnd, VtsTreeError::Kind::PastParent);
    node.HasData = false;
    while (pos_ < whole.end) {
      const Chunk chunk = ReadChunkHeader(whole.end, VtsTreeError::Kind::AfterNodeEnd);
      switch (chunk.type) {
        case kVtsBaseChunk:
          ReadBase(node, chunk, depth);
          break;
        case kVtsDataChunk:
          // An empty data chunk counts as no data, so HasData stays false and the writer leaves
          // the chunk out.
          if (chunk.end > chunk.start) {
            ReadData(node, chunk);
            node.HasData = true;
          }
          break;
        case kVtsCaptionChunk:
          node.Text.clear();
          // Stops before an odd last byte, which is dropped.
          for (std::size_t p = chunk.start; p + 2 <= chunk.end; p += 2)
            node.Text.push_back(static_cast<char16_t>(GetLE<std::uint16_t>(&bytes_[p])));
          break;
        default:
          break;
      }
      // Puts the cursor on the next chunk whatever the branch consumed: ReadData does not move
      // pos_, unknown types are not read, and ReadBase may leave trailing bytes.
      pos_ = chunk.end;
    }
  }

  // Reads the fixed state and then the children, which lie inside the base chunk. In files laid
  // out as WriteNode does it, a parent's data follows its base chunk, so the children's rule
  // entries come before the parent's in the tables.
  void ReadBase(StyleNode& node, const Chunk& chunk, std::size_t depth) {
    if (chunk.end - chunk.start < kVtsBaseBytes)
      throw VtsTreeError(VtsTreeError::Kind::ShortData, chunk.start, "node state");
    const std::uint8_t* p = &bytes_[chunk.start];
    const auto children = GetLE<std::uint32_t>(p);
    node.Height = GetLE<std::uint32_t>(p + 4);
    node.States = GetLE<std::uint32_t>(p + 8);
    node.Align = p[12];
    node.CheckState = p[13];
    node.CheckType = p[14];
    // Skips the four reserved bytes after the check type as well: 15 bytes are read, 19 are
    // passed.
    pos_ = chunk.start + kVtsBaseBytes;
    // A child takes at least 35 bytes, so 80 bytes left allow at most 2 children. A damaged count
    // is refused before a single child is added.
    if (children > (chunk.end - pos_) / kVtsMinNodeBytes)
      throw VtsTreeError(VtsTreeError::Kind::TooManyChildren, chunk.start);
    for (std::uint32_t i = 0; i < children; ++i) ReadNode(node.AddChild(), chunk.end, depth + 1);
  }

  // --- Node data and the rule entries it appends.

  std::string ShortString(std::size_t at, std::size_t room) const {
    // The length byte says how much of the fixed field is text; the padding after it is ignored.
    // The caller must have checked with Need that the whole field lies in the chunk.
    const std::size_t n = bytes_[at];
    if (n > room)
      throw VtsTreeError(VtsTreeError::Kind::TextTooLong, at,
                         std::to_string(n) + " bytes in a field of " + std::to_string(room));
    return std::string(reinterpret_cast<const char*>(&bytes_[at + 1]), n);
  }

  void Need(std::size_t at, std::size_t count, std::size_t end, const char* what) const {
    // Needs at <= end, as the difference is unsigned. ReadData keeps this by advancing only over
    // bytes it has already checked.
    if (end - at < count) throw VtsTreeError(VtsTreeError::Kind::ShortData, at, what);
  }

  template <typename Record, typename ReadFn>
  std::unique_ptr<Record> ReadRecord(std::size_t& at, std::size_t end, std::size_t size, ReadFn read,
                                     const char* what) {
    // Stands outside the try block, so a short chunk is reported as ShortData and not rewrapped as
    // BadRecord.
    Need(at, size, end, what);
    try {
      auto record = std::make_unique<Record>(read(bytes_.subspan(at, size), what));
      // Moves on only after the record was accepted, so the BadRecord error below carries the
      // offset of the record's first byte.
      at += size;
      return record;
    } catch (const ETavraException& e) {
      throw VtsTreeError(VtsTreeError::Kind::BadRecord, at, e.what());
    }
  }

  void MarkSymbols(const TZoomImageIndex& indexes) {
    // Without a symbol table nothing is marked and SymbolsBeyondTable stays 0.
    if (!options_.Symbols) return;
    constexpr std::uint16_t kNoSymbol = 65535;
    for (const std::uint16_t index : indexes) {
      if (index < options_.Symbols->size()) {
        (*options_.Symbols)[index].Pris = true;
      } else if (index != kNoSymbol) {
        // Counts list positions, not distinct symbols: one missing index used at three zooms adds
        // 3.
        ++out_.SymbolsBeyondTable;
      }
    }
  }

  // The kind's lowest zoom becomes the record's extraction zoom and the floor of its other zooms.
  template <typename Record, typename... Zooms>
  static void SetExtractZoom(Record& r, std::uint16_t extractZoom, Zooms Record::*... floors) {
    // Only the low byte is the zoom: kPlaceZoom6Extract is 5 * 256 + 6 = 1286 and gives 6. With an
    // extraction zoom of 12, a label zoom of 10 becomes 12 and one of 14 stays.
    const auto z = static_cast<std::uint8_t>(extractZoom);
    r.MinZoomExtract = z;
    ((r.*floors = std::max(r.*floors, z)), ...);
  }
  // "Only99" drawing: zoom 14 takes the fill colour of zoom 15.
  template <typename Record>
  void TakeZoom15Fill(Record& r) const {
    // FillColor starts at kRuleMinZoom, hence the subtraction. The record itself is changed, not a
    // copy made for drawing.
    if (options_.Only99) r.FillColor[kOnly99CopyZoom - kRuleMinZoom] = r.FillColor[kOnly99CopyZoom + 1 - kRuleMinZoom];
  }

  // Fills what the entries of the three kinds have in common; the caller adds the record pointer,
  // Ordre and, for nodes and lines, TypeKVSpecial.
  TJosm NewEntry(const StyleNode& node, const TStyleNodeData& d, StyleKind k) const {
    TJosm e;
    // The node's address is the key by which BindStyleNodes later finds the node again, so the
    // node must stay where it is.
    e.VirtualNode = &node;
    e.IndexAbsolute = static_cast<std::uint16_t>(d.FeatureIndex);
    // Narrowing keeps the low 16 bits, so an image index of -1 becomes 65535.
    e.ImageIndex = static_cast<std::uint16_t>(d.ImageIndex);
    e.visible = d.KindVisible[Kind(k)] != 0;
    e.Idx = d.RuleIdx[Kind(k)];
    e.StrKVOldTavra = d.OldKeyText[Kind(k)];
    e.ByteTypeKVSpecial = d.SpecialKinds;
    return e;
  }

  // Reads the fixed fields, then one block per kind, each followed directly by its record when the
  // flag is set. It walks with its own position and leaves pos_ to ReadNode.
  void ReadData(StyleNode& node, const Chunk& chunk) {
    TStyleNodeData& d = node.Data;
    d = TStyleNodeData{};
    // ReadBase assigns States as a whole, so this bit lasts only when the base chunk comes before
    // the data chunk, as WriteNode places them.
    node.States |= kNodeVisible;
    std::size_t at = chunk.start;
    Need(at, kVtsDataFixedBytes, chunk.end, "node data");
    d.Caption = ShortString(at + kCaptionAt, kStyleCaptionRoom);
    d.LongText = ShortString(at + kLongTextAt, kStyleLongTextRoom);
    d.ImageIndex = GetLE<std::int32_t>(&bytes_[at + kImageIndexAt]);
    d.FeatureIndex = GetLE<std::int32_t>(&bytes_[at + kFeatureIndexAt]);
    d.SpecialKinds = bytes_[at + kSpecialKindsAt];
    at += kVtsDataFixedBytes;
    const SetOfTypeKVSpecial special = KVSpecialFromByte(d.SpecialKinds);
    TMapStyle& t = out_.Style;
    // The node rule of this style node, lent to its area entry when asked.
    Type_RuleNodeNew* ownNodeRule = nullptr;

    for (std::size_t k = 0; k < kStyleKindCount; ++k) {
      Need(at, kVtsKindBlockBytes, chunk.end, "kind block");
      d.RuleIdx[k] = GetLE<std::uint16_t>(&bytes_[at + kRuleIdxAt]);
      d.ExtractZoom[k] = GetLE<std::uint16_t>(&bytes_[at + kExtractZoomAt]);
      d.NodeOnArea[k] = bytes_[at + kNodeOnAreaAt];
      d.KindVisible[k] = bytes_[at + kKindVisibleAt];
      d.OldKeyText[k] = ShortString(at + kOldKeyAt, kStyleOldKeyRoom);
      d.HasRule[k] = bytes_[at + kHasRuleAt];
      at += kVtsKindBlockBytes;
      // The block's fields are kept in the node data, but no entry is made and no record bytes
      // follow; the next block starts right here.
      if (d.HasRule[k] == 0) continue;

      const auto kind = static_cast<StyleKind>(k);
      TJosm e = NewEntry(node, d, kind);
      if (kind == StyleKind::Node) {
        e.TypeKVSpecial = special;
        if (special.Has(TTypeKVSpecial::typenodeplacepop)) {
          auto r =
              ReadRecord<Type_RuleNodePlaceNew>(at, chunk.end, kRuleNodePlaceBytes, ReadRuleNodePlace, "place rule");
          // The fixed zooms replace the stored value in the node data too, so a later write stores
          // them. This must come before SetExtractZoom, which applies the value to the record.
          if (d.RuleIdx[k] == kPlaceRuleZoom6) d.ExtractZoom[k] = kPlaceZoom6Extract;
          if (d.RuleIdx[k] == kPlaceRuleZoom5) d.ExtractZoom[k] = kPlaceZoom5Extract;
          // The record type is named explicitly because the place record is passed as its base
          // type, whose members the pointers name.
          SetExtractZoom<Type_RuleNodeNew>(*r, d.ExtractZoom[k], &Type_RuleNodeNew::MinZoomSymbol,
                                           &Type_RuleNodeNew::MinZoomLabel);
          MarkSymbols(r->ImageIndex);
          // Taken before the record is moved into the list. The move hands over ownership only;
          // the record stays at its address and the pointer remains valid.
          e.RuleNodePlacePop = r.get();
          e.Ordre = r->Ordre;
          t.PlaceRuleRecords.push_back(std::move(r));
          // The empty slot keeps NodeRuleRecords in step with NodeRules, so one index serves both.
          t.NodeRuleRecords.push_back(nullptr);
        } else {
          auto r = ReadRecord<Type_RuleNodeNew>(at, chunk.end, kRuleNodeBytes, ReadRuleNode, "node rule");
          SetExtractZoom<Type_RuleNodeNew>(*r, d.ExtractZoom[k], &Type_RuleNodeNew::MinZoomSymbol,
                                           &Type_RuleNodeNew::MinZoomLabel);
          MarkSymbols(r->ImageIndex);
          // Remembered for this node's area entry. A place rule does not set it, so the area entry
          // then gets a null RuleNode.
          e.RuleNode = ownNodeRule = r.get();
          e.Ordre = r->Ordre;
          t.NodeRuleRecords.push_back(std::move(r));
        }
        t.NodeRules.push_back(std::move(e));
      } else if (kind == StyleKind::Line) {
        auto r = ReadRecord<Type_RuleLineNew>(at, chunk.end, kRuleLineBytes, ReadRuleLine, "line rule");
        TakeZoom15Fill(*r);
        using L = Type_RuleLineNew;
        SetExtractZoom(*r, d.ExtractZoom[k], &L::MinZoom, &L::MinZoomTunnelBridge, &L::MinZoomLabel, &L::MinZoomLabel2);
        BuildLineRulePatterns(*r);
        e.TypeKVSpecial = special;
        e.RuleLine = r.get();
        e.Ordre = r->Ordre;
        t.LineRuleRecords.push_back(std::move(r));
        t.LineRules.push_back(std::move(e));
      } else {
        // Only this style node's own node rule is drawn on its areas.
        if (d.NodeOnArea[Kind(StyleKind::Node)] != 0) {
          // Any non-zero flag is stored as 1.
          d.NodeOnArea[Kind(StyleKind::Node)] = 1;
          // Borrowed from the node entry, and null if the node kind has no plain rule or its block
          // has not been read before the area's.
          e.RuleNode = ownNodeRule;
        }
        auto r = ReadRecord<Type_RuleAreaNew>(at, chunk.end, kRuleAreaBytes, ReadRuleArea, "area rule");
        TakeZoom15Fill(*r);
        SetExtractZoom(*r, d.ExtractZoom[k], &Type_RuleAreaNew::MinZoomFill, &Type_RuleAreaNew::MinZoomLabel);
        // Must follow SetExtractZoom, which can itself lift the label zoom past the last zoom.
        if (r->MinZoomLabel > kRuleMaxZoom) r->MinZoomLabel = kAreaLabelFallbackZoom;
        MarkSymbols(r->ImageIndex);
        e.RuleArea = r.get();
        e.Ordre = r->Ordre;
        // If several area rules carry this number, the last one read is kept.
        if (e.Idx == kReliefAreaRuleIdx) t.ReliefAreaRule = r.get();
        t.AreaRuleRecords.push_back(std::move(r));
        t.AreaRules.push_back(std::move(e));
      }
    }
  }

  std::span<const std::uint8_t> bytes_;
  const VtsReadOptions& options_;
  VtsReadResult& out_;
  // The next unread byte, shared by Run, ReadNode, ReadBase and ReadChunkHeader.
  std::size_t pos_ = 0;
};

// --- Writing ------------------------------------------------------------------

class Writer {
 public:
  // Moves the buffer out at the end, so a Writer serves for one tree.
  std::vector<std::uint8_t> Run(const StyleTree& tree) {
    for (const std::uint16_t c : kMagic) platform::AppendLE<std::uint16_t>(out_, c);
    platform::AppendLE<std::int32_t>(out_, static_cast<std::int32_t>(tree.Roots.size()));
    for (const auto& root : tree.Roots) WriteNode(*root);
    return std::move(out_);
  }

 private:
  // Writes a zero size as a placeholder and returns the position of the first body byte. A
  // position is used, not a pointer, because the buffer moves as it grows.
  std::size_t OpenChunk(std::int32_t type) {
    platform::AppendLE<std::int32_t>(out_, type);
    platform::AppendLE<std::int32_t>(out_, 0);
    return out_.size();
  }
  void CloseChunk(std::size_t start) {
    const std::size_t size = out_.size() - start;
    if (size > static_cast<std::size_t>(INT32_MAX)) throw ETavraException("style tree: a node's chunk exceeds 2 GiB");
    // The size field is the four bytes just before the body. Inner chunks are closed before outer
    // ones, so an outer size covers everything nested in it.
    platform::PutLE<std::int32_t>(&out_[start - 4], static_cast<std::int32_t>(size));
  }

  // Nests the children in the base chunk and puts data and caption after it, the order in which
  // ReadNode keeps the visible bit.
  void WriteNode(const StyleNode& node) {
    const std::size_t whole = OpenChunk(kVtsNodeChunk);
    const std::size_t base = OpenChunk(kVtsBaseChunk);
    platform::AppendLE<std::uint32_t>(out_, static_cast<std::uint32_t>(node.Children.size()));
    platform::AppendLE<std::uint32_t>(out_, node.Height);
    // Writing initializes a node that was not.
    platform::AppendLE<std::uint32_t>(out_, (node.States | kNodeInitialized) & ~kNodeTransientStates);
    out_.push_back(node.Align);
    out_.push_back(node.CheckState);
    out_.push_back(node.CheckType);
    // The four reserved bytes; with them the fixed part has the 19 bytes that ReadBase skips.
    platform::AppendLE<std::uint32_t>(out_, 0);
    for (const auto& child : node.Children) WriteNode(*child);
    CloseChunk(base);
    if (node.HasData) {
      const std::size_t data = OpenChunk(kVtsDataChunk);
      WriteData(node.Data);
      CloseChunk(data);
    }
    if (!node.Text.empty()) {
      const std::size_t caption = OpenChunk(kVtsCaptionChunk);
      for (const char16_t c : node.Text) platform::AppendLE<std::uint16_t>(out_, static_cast<std::uint16_t>(c));
      CloseChunk(caption);
    }
    CloseChunk(whole);
  }

  // Writes the length byte, the text and zero padding, always room + 1 bytes: 3 bytes of text in a
  // room of 40 give 1 + 3 + 37 = 41. A longer text raises an exception, since cutting it would
  // lose data silently.
  void ShortString(const std::string& s, std::size_t room, const char* field) {
    if (s.size() > room)
      throw ETavraException(std::string("style tree: ") + field + " \"" + s + "\" holds " + std::to_string(s.size()) +
                            " bytes, more than " + std::to_string(room));
    out_.push_back(static_cast<std::uint8_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
    out_.insert(out_.end(), room - s.size(), 0);
  }

  template <std::size_t N>
  void Bytes(const std::array<std::uint8_t, N>& image) {
    out_.insert(out_.end(), image.begin(), image.end());
  }

  void WriteData(const TStyleNodeData& d) {
    ShortString(d.Caption, kStyleCaptionRoom, "Caption");
    ShortString(d.LongText, kStyleLongTextRoom, "LongText");
    platform::AppendLE<std::int32_t>(out_, d.ImageIndex);
    platform::AppendLE<std::int32_t>(out_, d.FeatureIndex);
    out_.push_back(d.SpecialKinds);
    // The same test as in ReadData. It decides which of the two node record layouts follows, so
    // writer and reader must agree on it.
    const bool place = KVSpecialFromByte(d.SpecialKinds).Has(TTypeKVSpecial::typenodeplacepop);
    for (std::size_t k = 0; k < kStyleKindCount; ++k) {
      platform::AppendLE<std::uint16_t>(out_, d.RuleIdx[k]);
      platform::AppendLE<std::uint16_t>(out_, d.ExtractZoom[k]);
      out_.push_back(d.NodeOnArea[k]);
      out_.push_back(d.KindVisible[k]);
      ShortString(d.OldKeyText[k], kStyleOldKeyRoom, "OldKeyText");
      const TJosm* e = d.KindRule[k];
      const auto kind = static_cast<StyleKind>(k);
      // Derived from the bound entry, not from HasRule. An unbound kind, or an entry without the
      // matching record, is written as having no rule. An area entry's borrowed RuleNode plays no
      // part here; ReadData sets it again.
      const bool has = e && (kind == StyleKind::Node ? (place ? e->RuleNodePlacePop != nullptr : e->RuleNode != nullptr)
                             : kind == StyleKind::Line ? e->RuleLine != nullptr
                                                       : e->RuleArea != nullptr);
      out_.push_back(has ? 1 : 0);
      if (!has) continue;
      if (kind == StyleKind::Node)
        place ? Bytes(WriteRuleNodePlace(*e->RuleNodePlacePop)) : Bytes(WriteRuleNode(*e->RuleNode));
      else if (kind == StyleKind::Line)
        Bytes(WriteRuleLine(*e->RuleLine));
      else
        Bytes(WriteRuleArea(*e->RuleArea));
    }
  }

  std::vector<std::uint8_t> out_;
};

std::string ErrorMessage(VtsTreeError::Kind kind, std::size_t offset, const std::string& detail) {
  using K = VtsTreeError::Kind;
  std::string message = VtsErrorText(kind);
  // For these three kinds the text stands alone. Others gain the place, for example "... shorter
  // than its fields. At byte 120 (node data)."
  if (kind == K::NotEnoughData || kind == K::WrongFormat || kind == K::UnknownVersion) return message;
  message += " At byte " + std::to_string(offset);
  if (!detail.empty()) message += " (" + detail + ")";
  return message + ".";
}

// Returns no note and changes nothing when the orders are already a permutation of 0 to n-1.
template <typename Table>
std::vector<std::string> RenumberKind(Table& entries, const char* kind) {
  const std::size_t n = entries.size();
  std::vector<bool> seen(n, false);
  bool ok = true;
  for (const TJosm& e : entries) {
    // With n entries, all orders below n and none repeated, each value occurs exactly once, so no
    // further test is needed.
    if (e.Ordre >= n || seen[e.Ordre]) {
      ok = false;
      break;
    }
    seen[e.Ordre] = true;
  }
  if (ok) return {};
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Orders 0, 2, 2 with Idx 7, 9, 4 sort as (0,7), (2,4), (2,9): Idx 4 gets order 1 and Idx 9 gets
  // 2. Entries equal in both keep their table order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::pair(entries[a].Ordre, entries[a].Idx) < std::pair(entries[b].Ordre, entries[b].Idx);
  });
  for (std::size_t rank = 0; rank < n; ++rank) {
    TJosm& e = entries[order[rank]];
    e.Ordre = static_cast<std::uint16_t>(rank);
    if (e.RuleNodePlacePop)
      e.RuleNodePlacePop->Ordre = e.Ordre;
    else if (e.RuleNode && !e.RuleArea)
      e.RuleNode->Ordre = e.Ordre;
    if (e.RuleLine) e.RuleLine->Ordre = e.Ordre;
    if (e.RuleArea) e.RuleArea->Ordre = e.Ordre;
  }
  return {std::string("the drawing orders of the ") + kind + " rules were not 0 to " + std::to_string(n) +
          " - 1; renumbered by order and feature number"};
}

}  // namespace

VtsTreeError::VtsTreeError(Kind kind, std::size_t offset, const std::string& detail)
    : TavraError(ErrorMessage(kind, offset, detail)), kind_(kind), offset_(offset) {}

const char* VtsErrorText(VtsTreeError::Kind kind) noexcept {
  using K = VtsTreeError::Kind;
  switch (kind) {
    case K::NotEnoughData:
      return "Unable to load tree structure, not enough data available.";
    case K::WrongFormat:
      return "Unable to load tree structure, the format is wrong.";
    case K::UnknownVersion:
      return "Unable to load tree structure, the version is unknown.";
    case K::AnchorMissing:
      return "Stream data corrupt. A node's anchor chunk is missing.";
    case K::AfterNodeEnd:
      return "Stream data corrupt. Unexpected data after node's end position.";
    case K::NegativeSize:
      return "Stream data corrupt. A chunk size is negative.";
    case K::PastParent:
      return "Stream data corrupt. A chunk runs past the chunk holding it.";
    case K::TooManyChildren:
      return "Stream data corrupt. A node claims more children than its bytes hold.";
    case K::TooDeep:
      return "Stream data corrupt. Nodes are nested too deep.";
    case K::ShortData:
      return "Stream data corrupt. A node's data is shorter than its fields.";
    case K::TextTooLong:
      return "Stream data corrupt. A text is longer than its field.";
    case K::BadRecord:
      return "Stream data corrupt. A rule record is damaged.";
  }
  // Reached only for a value that is none of the enumerators.
  return "Stream data corrupt.";
}

// Marks in options.Symbols are set during the read and remain even if it throws. KindRule is not
// bound here; that is left to the caller.
VtsReadResult ReadVtsBytes(std::span<const std::uint8_t> bytes, const VtsReadOptions& options) {
  VtsReadResult result;
  Reader(bytes, options, result).Run();
  auto notes = RenumberRuleOrders(result.Style);
  result.Notes.insert(result.Notes.end(), notes.begin(), notes.end());
  return result;
}

VtsReadResult ReadVtsFile(const std::filesystem::path& file, const VtsReadOptions& options) {
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "style tree");
  return ReadVtsBytes(bytes, options);
}

std::vector<std::uint8_t> WriteVtsBytes(const StyleTree& tree) {
  return Writer().Run(tree);
}

void WriteVtsFile(const StyleTree& tree, const std::filesystem::path& file) {
  // The image is complete before the file is touched, so a text that is too long raises its
  // exception with the old file still in place.
  const std::vector<std::uint8_t> bytes = WriteVtsBytes(tree);
  platform::WriteFileReplacing(file, bytes.data(), bytes.size(), "style tree");
}

namespace {
void CollectNodes(StyleNode& node, std::unordered_map<const void*, StyleNode*>& nodes) {
  nodes.emplace(&node, &node);
  for (auto& child : node.Children) CollectNodes(*child, nodes);
}
void BindEntries(TabJosm& entries, StyleKind kind, const std::unordered_map<const void*, StyleNode*>& nodes) {
  for (TJosm& e : entries) {
    // Looks the address up without following it, so an entry whose node is not in this tree is
    // skipped.
    const auto found = nodes.find(e.VirtualNode);
    // Stores the address of the table element itself; adding to or sorting the table afterwards
    // makes it stale. If two entries name one node, the later one is bound.
    if (found != nodes.end()) found->second->Data.KindRule[Kind(kind)] = &e;
  }
}
}  // namespace

// Collects the nodes of the whole tree once and uses that map for the three tables. The tables may
// be other ones than those of the read, as long as their entries still name these nodes.
void BindStyleNodes(StyleTree& tree, TabJosm& nodeEntries, TabJosm& lineEntries, TabJosm& areaEntries) {
  std::unordered_map<const void*, StyleNode*> nodes;
  for (auto& root : tree.Roots) CollectNodes(*root, nodes);
  BindEntries(nodeEntries, StyleKind::Node, nodes);
  BindEntries(lineEntries, StyleKind::Line, nodes);
  BindEntries(areaEntries, StyleKind::Area, nodes);
}

void BindStyleNodes(StyleTree& tree, TMapStyle& style) {
  BindStyleNodes(tree, style.NodeRules, style.LineRules, style.AreaRules);
}

// Treats the three kinds separately, since each has its own sequence starting at 0. Place rules
// are numbered together with the other node rules.
std::vector<std::string> RenumberRuleOrders(TMapStyle& style) {
  std::vector<std::string> notes;
  for (auto* n : {&style.NodeRules, &style.LineRules, &style.AreaRules}) {
    const char* name = n == &style.NodeRules ? "node" : n == &style.LineRules ? "line" : "area";
    auto more = RenumberKind(*n, name);
    notes.insert(notes.end(), more.begin(), more.end());
  }
  return notes;
}

}  // namespace tavra::viewer
