// The map control's current selection and the member list of a selected
// relation: the record operations (a fresh record, nothing selected, the
// record still readable), the builders of the member list, and the data
// texts of a selection (its tags, name and members), with the text helpers
// the searches and the highlight share.
//
// The builders of the member list run inside a paint, from the selection seam
// of the draw cycle, and read what that paint left (TSelectionInputs).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "viewer/foundation/tiles/StoreBis.h"

#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/ViewFilters.h"
#include "viewer/mapview/SelectionTavra.h"
#include "viewer/render/raster/PaintNotes.h"

namespace tavra::viewer {

class Ttavra;

// A tag or role index past its string table reads so.
inline constexpr const char16_t* kBadStringIndex = u"PB****";

// What a search reads of the last paint.
struct TSelectionInputs {
  std::span<MapTileOSM* const> Ready;
  const PtTabJosm* AreaScreen = nullptr;
  const PtTabJosm* LineScreen = nullptr;
  const PtTabJosm* NodeScreen = nullptr;
  const TabJosm* NodeRules = nullptr;
  const TViewFilters* Filters = nullptr;
  const TPaintNotesTable* Notes = nullptr;
  std::uint8_t ZoomActif = 0;
  long double TaillePixel_GU = 0;
  std::int32_t EcartPixelSelect = 0;
  bool TileOSMComplet = true;
  // The tile outlines the map draws (the tile-information text names the outlined tile).
  Type_Contour Tcontour = Type_Contour::TContourNone;
};
TSelectionInputs SelectionInputsOf(Ttavra& map);

// Where a relation stands in a tile: its entry in one of the three tables and
// that entry's string table; all null when the tile has none.
struct TRelationEntry {
  const TosmRelArea* Area = nullptr;  // a boundary or relation area
  const TosmRelLine* Line = nullptr;
  const pbf::TStringTableRecord* StrTable = nullptr;
  std::int32_t k = -1;  // position in its table
  explicit operator bool() const noexcept { return StrTable != nullptr || Area != nullptr || Line != nullptr; }
};
// The entry of relation `id` in the tile's boundary, relation-area and line
// tables, each searched from its last entry; the table the relation's first
// type names (boundary, else line) is searched first.
TRelationEntry FindRelationEntry(const MapTileOSM& tile, const pbf::TRelationRecord& relation);

// A string-table entry as text; kBadStringIndex when the table has no such entry.
std::u16string StringTableText(const pbf::TStringTableRecord* str, std::uint32_t index);
// A coordinate in degrees with at most three decimals, trailing zeros and a
// lone leading zero dropped, "." as decimal separator ("45.188", ".5").
std::string FormatDegrees3(long double degrees);
// UTF-8 of a selection text (tool output, logs).
std::string SelectionTextUtf8(std::u16string_view text);
// What a hit stands for, as the tool prints it: "node", "way", "relation", "shape" or "none".
std::string_view OsmKindName(TOsmKind kind, TTypeSelection type) noexcept;

// The relation's first type (what kind of relation it is); 0 for none.
std::uint32_t FirstType(const pbf::TRelationRecord& r);
// The text of the name tag (the first "name" key), kBadStringIndex at the
// first unreadable tag when `stopAtBad`, else that tag is passed over.
std::u16string NameTagText(const pbf::TStringTableRecord* str, const pbf::TDynArrayUInt32& keys,
                           const pbf::TDynArrayUInt32& vals, bool stopAtBad);
// The position of a way's name tag: the one the label pass found, else the
// first "name" tag (looked up here, the shared object is left as it is).
std::int32_t WayNamePosition(const TPointStoreBis& way);
// The text the hit lists show for a way: its name and reference, else its name tag.
std::u16string WayDisplayName(const TPointStoreBis& way);
// The relation's rings as the last paint projected them; null for none.
const TPixelRings* RingsOf(const TSelectionInputs& in, const TosmRelArea& entry);

// The current selection record, the member list of a selected relation (shared
// with every copy of the record) and the data texts of the record.
class TSelectionMembers {
 public:
  TSelectionMembers();

  TSelectionTavra Selection;
  std::int32_t NbRelSelect = 0;
  bool ChgtSubArea = false;

  // The member list (shared with every record copy).
  TTabRelSelectID& RelSelectList() noexcept { return *list_; }

  // --- record operations ---
  void InitSelection();
  void SelectNone();
  // The record's pointers may be read: its tile is ready and holds the content it saw.
  static bool Resolves(const TSelectionTavra& record, const TSelectionInputs& in) noexcept;

  // --- member lists (inside a paint) ---
  std::int32_t BuildRelationLineSelect(const TSelectionInputs& in);
  std::int32_t BuildRelationAreaSelect(const TSelectionInputs& in);
  std::int32_t BuildRelationBoundarySelect(const TSelectionInputs& in);
  // The role of member relation `member` in `parent` within `tile`.
  static std::u16string MemberRole(const MapTileOSM& tile, const pbf::TRelationRecord& parent,
                                   const pbf::TRelationRecord& member);

  // --- data fill ---
  void BuildDataSelect(bool relation, bool way, bool node, bool place);
  // The text line of member i of the selected relation.
  std::u16string MemberDescription(pbf::TMemberType type, std::size_t i) const;

 protected:
  void SetTile(const MapTileOSM* tile);
  // The first NbRelSelect entries of the member list: the members the last highlight listed.
  std::span<const UnRelSelectID> ListedMembers() const noexcept;

 private:
  // The fields of the selected object that a fresh record and an empty selection both reset.
  void ClearObject();
  void AddMember(std::int32_t& count, std::int32_t k, std::int32_t tile, const TosmRelArea* area,
                 const TosmRelLine* line, std::u16string role, const pbf::TRelationRecord* rel, bool main,
                 std::int64_t id);
  template <typename Table>
  std::int32_t BuildRelationList(const TSelectionInputs& in, Table MapTileOSM::*table, bool pieces);

  std::shared_ptr<TTabRelSelectID> list_;
};

}  // namespace tavra::viewer
