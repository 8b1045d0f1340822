// The style-tree file "VTS" of a style folder: the tree control's chunked
// stream (header "EVT" version 3 "F", then one node chunk per top-level
// node), in which every node carries its node data and the rule records of
// its kinds. Reading it fills a fresh set of rule tables; the caller swaps
// them in once the whole file was read.
//
// Layout, little-endian:
//   header   six UTF-16 characters 'E' 'V' 'T' 3 ' ' 'F', Int32 root count
//   chunk    Int32 type, Int32 size of the bytes after these 8
//   node (1) base chunk, then data chunk and caption chunk when present
//   base (2) UInt32 child count, UInt32 height, UInt32 state bits, UInt8
//            alignment, check state, check type, 4 reserved bytes, then the
//            children's node chunks
//   caption (3) the node's text, UTF-16LE without terminator
//   data (4) TStyleNodeData (450 bytes) with, per kind that has a rule, its
//            rule record after the kind's block
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/TavraError.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/style/StyleTree.h"

namespace tavra::viewer {

inline constexpr const char* kStyleTreeFileName = "VTS";
inline constexpr std::uint16_t kVtsVersion = 3;
inline constexpr std::size_t kVtsHeaderBytes = 12;
inline constexpr std::size_t kVtsChunkHeaderBytes = 8;
inline constexpr std::int32_t kVtsNodeChunk = 1;
inline constexpr std::int32_t kVtsBaseChunk = 2;
inline constexpr std::int32_t kVtsCaptionChunk = 3;
inline constexpr std::int32_t kVtsDataChunk = 4;
inline constexpr std::size_t kVtsBaseBytes = 19;
// The smallest node chunk: its header and an empty base chunk.
inline constexpr std::size_t kVtsMinNodeBytes = 2 * kVtsChunkHeaderBytes + kVtsBaseBytes;
// Node data before the kind blocks, and one kind block before its record.
inline constexpr std::size_t kVtsDataFixedBytes = 306;
inline constexpr std::size_t kVtsKindBlockBytes = 48;
inline constexpr std::size_t kVtsDataBytes = kVtsDataFixedBytes + kStyleKindCount * kVtsKindBlockBytes;
static_assert(kVtsDataBytes == 450);
// Deepest nesting of nodes accepted (the catalogue has a few levels).
inline constexpr std::size_t kVtsMaxDepth = 64;
// Feature numbers with fixed extraction zooms for their place rules.
inline constexpr std::uint16_t kPlaceRuleZoom6 = 140;
inline constexpr std::uint16_t kPlaceRuleZoom5 = 146;
// The area rule whose fill colour the relief drawing uses.
inline constexpr std::uint16_t kReliefAreaRuleIdx = 25;

// A style-tree file that cannot be read. What() is the text shown to the
// user; Offset() the byte of the file where reading stopped.
class VtsTreeError : public TavraError {
 public:
  enum class Kind {
    NotEnoughData,  // fewer than 12 header bytes
    WrongFormat,    // magic characters differ
    UnknownVersion,
    AnchorMissing,    // a node chunk does not start with type 1
    AfterNodeEnd,     // a node's chunks overrun its size
    NegativeSize,     // a chunk size below 0
    PastParent,       // a chunk runs past the chunk holding it
    TooManyChildren,  // a child count beyond the bytes left
    TooDeep,          // nodes nested deeper than kVtsMaxDepth
    ShortData,        // node data shorter than its fields
    TextTooLong,      // a short string's length byte above its room
    BadRecord,        // a rule record refused by its reader
  };
  VtsTreeError(Kind kind, std::size_t offset, const std::string& detail = {});
  Kind ErrorKind() const noexcept { return kind_; }
  std::size_t Offset() const noexcept { return offset_; }

 private:
  Kind kind_;
  std::size_t offset_;
};

// The text of an error kind; for the five texts of the tree control exactly
// what is shown, for the others the start of the message.
const char* VtsErrorText(VtsTreeError::Kind kind) noexcept;

struct VtsReadOptions {
  // The relief dialog's "Only99" switch: line and area rules take the
  // zoom-15 fill colour at zoom 14.
  bool Only99 = false;
  // Symbols whose entries the rules use are marked (Pris); indexes outside
  // the table mean no symbol. May be null.
  std::vector<TSymbolPngRawSVG>* Symbols = nullptr;
};

struct VtsReadResult {
  StyleTree Tree;
  // The rule tables the read filled: entries of each kind in file order, and
  // the record lists (the first three indexed like their kind's entries; the
  // node list holds an empty slot where an entry took a place rule). The
  // order lists stay empty until the style is installed.
  TMapStyle Style;
  // What the read changed in the file's data (for the log).
  std::vector<std::string> Notes;
  // With VtsReadOptions::Symbols: the zooms of rules whose symbol index lies
  // beyond the table (65535, no symbol, aside).
  std::size_t SymbolsBeyondTable = 0;
};

// Reads a whole file image. Raises VtsTreeError on any damage.
VtsReadResult ReadVtsBytes(std::span<const std::uint8_t> bytes, const VtsReadOptions& options = {});
// Reads a file; a file that cannot be read raises platform::FileError.
VtsReadResult ReadVtsFile(const std::filesystem::path& file, const VtsReadOptions& options = {});

// Binds every node's KindRule to the entries read from it, wherever the
// entries now stand.
void BindStyleNodes(StyleTree& tree, TabJosm& nodes, TabJosm& lines, TabJosm& areas);
void BindStyleNodes(StyleTree& tree, TMapStyle& style);

// The file image of a tree. Each kind whose KindRule entry holds the record
// of its kind is stored with that record. A text longer than its room raises
// ETavraException.
std::vector<std::uint8_t> WriteVtsBytes(const StyleTree& tree);
// Writes under a temporary name, then renames; raises platform::FileError.
void WriteVtsFile(const StyleTree& tree, const std::filesystem::path& file);

// Every kind's orders must be 0..n-1 (the drawing-order lists index by them).
// A kind whose orders are not is renumbered by (Ordre, Idx), into entries
// and records; returns a note per renumbered kind.
std::vector<std::string> RenumberRuleOrders(TMapStyle& style);

}  // namespace tavra::viewer
