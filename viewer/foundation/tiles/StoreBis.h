// Drawable objects of OSM ways in a decoded tile: TPointStoreBis keeps the
// way's points, box and display flags, references to the decoded records it
// came from (tags are read on demand, never copied), its relations and the
// label caches; TChainStoreBis is the list one style rule collects in one
// tile, with a drawing order. Also densified copies of chains and measures.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "UnitCommune/Pbf_LoLa.h"
#include "viewer/foundation/tiles/Store.h"

namespace tavra::viewer {

// Per-zoom flags for zooms 3 .. 20 (index zoom - 3).
inline constexpr int kFirstLabelZoom = 3;
inline constexpr int kLabelZoomCount = 18;
using TZoomFlags = std::array<std::uint8_t, kLabelZoomCount>;
inline constexpr TZoomFlags ZoomFlagsFilled(std::uint8_t value) {
  TZoomFlags f{};
  for (auto& v : f) v = value;
  return f;
}

// Appends (relation, string table) unless that relation is already listed.
void AddRelationOnce(pbf::TabPRelationStringRecord& list, const pbf::TStringTableRecord* str,
                     const pbf::TRelationRecord* rel);

// The text of the value at `position` among the record's tags (value index
// into the string table); empty when the position or the index is outside.
std::u16string TagValueText(const pbf::TStringTableRecord* str, const pbf::TDynArrayUInt32& vals,
                            std::int32_t position);

class TPointStoreBis : public TStoreWayBase {
 public:
  // Bits of BoolPtStore.
  static constexpr std::uint16_t kClosed = 0x2;
  static constexpr std::uint16_t kTunnel = 0x4;
  static constexpr std::uint16_t kOneWay = 0x8;
  static constexpr std::uint16_t kTptsPrisVisible = 0x10;
  static constexpr std::uint16_t kWayPoly = 0x20;
  static constexpr std::uint16_t kWayLine = 0x40;
  static constexpr std::uint16_t kWayINREl = 0x80;
  static constexpr std::uint16_t kWayBoundary = 0x100;
  static constexpr std::uint16_t kCoastLine = 0x200;

  TPointStoreBis() { SHP = false; }
  ~TPointStoreBis() override;

  TZoomFlags Faitvisible = ZoomFlagsFilled(0);
  TZoomFlags Novisible = ZoomFlagsFilled(1);
  TZoomFlags Faitvisiblepng = ZoomFlagsFilled(0);
  TZoomFlags Novisiblepng = ZoomFlagsFilled(1);
  std::uint16_t BoolPtStore = 0;
  TCoordLL RefCoord;
  bool BoolRefCoordFait = false;
  TTPaths OutPut1;
  std::int32_t Left1 = 0;
  std::int32_t Top1 = 0;
  std::int32_t Alti1 = 0;
  std::uint8_t TypeProjection = 0;  // 0 globe, 1 flat
  std::int8_t LayerBridge = -1;
  const pbf::TWayLoLaRecord* PtrWayNodePbf = nullptr;
  const pbf::TStringTableRecord* StrPbf = nullptr;
  pbf::TabPRelationStringRecord PtrRelPbf;
  std::unique_ptr<TNameRef> NameRef1;
  std::unique_ptr<TCenterArea> CenterArea;
  bool Affich = true;

  bool Flag(std::uint16_t bit) const noexcept { return (BoolPtStore & bit) != 0; }
  void SetFlag(std::uint16_t bit, bool on) noexcept {
    BoolPtStore = static_cast<std::uint16_t>(on ? (BoolPtStore | bit) : (BoolPtStore & ~bit));
  }
  bool Closed() const noexcept { return Flag(kClosed); }
  void SetClosed(bool v) noexcept { SetFlag(kClosed, v); }
  bool Tunnel() const noexcept { return Flag(kTunnel); }
  void SetTunnel(bool v) noexcept { SetFlag(kTunnel, v); }
  bool OneWay() const noexcept { return Flag(kOneWay); }
  void SetOneWay(bool v) noexcept { SetFlag(kOneWay, v); }
  bool TptsPrisVisible() const noexcept { return Flag(kTptsPrisVisible); }
  void SetTptsPrisVisible(bool v) noexcept { SetFlag(kTptsPrisVisible, v); }
  bool WayPoly() const noexcept { return Flag(kWayPoly); }
  void SetWayPoly(bool v) noexcept { SetFlag(kWayPoly, v); }
  bool WayLine() const noexcept { return Flag(kWayLine); }
  void SetWayLine(bool v) noexcept { SetFlag(kWayLine, v); }
  bool WayINREl() const noexcept { return Flag(kWayINREl); }
  void SetWayINREl(bool v) noexcept { SetFlag(kWayINREl, v); }
  bool WayBoundary() const noexcept { return Flag(kWayBoundary); }
  void SetWayBoundary(bool v) noexcept { SetFlag(kWayBoundary, v); }
  bool CoastLine() const noexcept { return Flag(kCoastLine); }
  void SetCoastLine(bool v) noexcept { SetFlag(kCoastLine, v); }

  // The record's LolaBis count of points, copied from the decoder's buffer of
  // the way's points in global units (a buffer shorter than that raises
  // ETavraException); id, record, table and box are set.
  void ChargeWay(const pbf::TStringTableRecord* str, const pbf::TWayLoLaRecord* way, std::span<const TCoordLL> coords);
  void ChargeCoastLine(std::span<const TCoordLL> coords);
  void BuildRel(const pbf::TStringTableRecord* str, const pbf::TRelationRecord* rel);

  bool AffichLine(bool tag) const noexcept;
  // Affich, or (tag, WayPoly and areas shown by the view's element-kind switches).
  bool AffichPoly(bool tag, bool areasShown) const noexcept;
  // "name ref", "name", "ref" or empty (see NameRef1 and TptsPrisVisible).
  std::u16string BuildNameRef() const;

  void Inverse();
  void AddTpts(const TStoreWay& tpts, bool inverse);
  long double CalcArea() const noexcept;   // signed, square degrees x 10,000,000
  double CalcLongueurKM() const noexcept;  // great-circle length
  void CalcCentroidArea();

 protected:
  std::unique_ptr<TStoreWay> NewOfSameClass() const override;
};

using TabTpointStoreBis = std::vector<TPointStoreBis*>;

class TChainStoreBis : public TOrderedChainOf<TPointStoreBis> {
 public:
  bool SelectPointStoreBis(const TCoordLL& ptOSMLL, std::int32_t ecart, TPointStoreBis*& tpts) const;
  // Up to two objects near the point, searched with tolerances k x ecart for
  // k = 1 .. larg; an id is returned once.
  bool SelectTabPointStoreBis(const TCoordLL& ptOSMLL, std::int32_t ecart, TabTpointStoreBis& tpts,
                              std::int32_t larg) const;
  TCoordLL Centroid() const noexcept;
};

// Densified copies; the caller owns the result. DensifyChain gives none when
// an object holds fewer than two points before its last one.
std::unique_ptr<TChainStoreBis> DensifyChain(const TChainStoreBis& chain, std::int32_t step);
std::unique_ptr<TChainStoreBis> DensifyParallelsChain(const TChainStoreBis& chain, std::int32_t step);

// Haversine distance in km of two points given in degrees (x longitude, y latitude).
double GreatCircleKm(long double lon1, long double lat1, long double lon2, long double lat2) noexcept;
TCoordLL InterpolateCoordLL(const TCoordLL& a, const TCoordLL& b, long double t) noexcept;
double SquaredDistanceLL(const TCoordLL& a, const TCoordLL& b) noexcept;

}  // namespace tavra::viewer
