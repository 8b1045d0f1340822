// Way objects of the viewer: TStoreWayBase adds an identity, flags, a box,
// per-point clip flags, a zoom byte and a text field to a TStoreWay; the
// owning chains of such objects; rectangle clipping of ways in global units
// and box outlines with extra points along their edges.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/base/TavraUtilsBase.h"

namespace tavra::viewer {

inline constexpr std::uint8_t kNoZoom = 255;
// Step of the extra points along parallels of outlines and clipped edges (5 degrees).
inline constexpr std::int32_t kOutlineStep = 27'000'000;
// Limits of a shape record read by LoadSHPFic.
inline constexpr std::int32_t kMaxShapePoints = 50'000'000;
inline constexpr std::int32_t kMaxShapeFieldBytes = 1 << 20;

// One flag per point; bit j of byte j / 8, lowest bit first (the layout the
// projection reads through TWayProjectKind).
class TClipBits {
 public:
  std::int32_t Size() const noexcept { return FSize; }
  void SetSize(std::int32_t size);
  bool Get(std::int32_t i) const noexcept;
  void Set(std::int32_t i, bool value);  // grows the size when i is beyond it
  std::span<const std::uint8_t> Bytes() const noexcept { return {FBytes.data(), FBytes.size()}; }

 private:
  std::int32_t FSize = 0;
  std::vector<std::uint8_t> FBytes;
};

class TStoreWayBase : public TStoreWay {
 public:
  TStoreWayBase() = default;
  ~TStoreWayBase() override;

  std::int64_t ID = 0;
  bool NotAffichClip = true;
  bool Pris = true;
  bool Select = false;
  bool SHP = true;
  TBoxWH BoxWH;
  std::unique_ptr<TClipBits> Clip;  // none: the way was not cut by tile clipping
  std::uint8_t Zoom = kNoZoom;
  std::u16string Field;

  // Reads one shape record at the stream's position (little-endian: point
  // count, id, zoom, points, box, text length, UTF-8 text). A record that
  // ends early or holds impossible counts raises ETavraException saying
  // where; the way is then left unchanged.
  void LoadSHPFic(std::istream& fic);

  bool PointOnPoly(std::int32_t iLong, std::int32_t iLat, std::int32_t iTolerance) const noexcept;
  // This way as a polygon clipped to the rectangle (longitude as x, latitude
  // as y), or none (fewer than 2 points, box outside, nothing left).
  std::unique_ptr<TStoreWayBase> ClipTPtsStore(const TRect& clpRect) const;
  // BoxWH and the rectangle overlap, edges included.
  bool VisibleCarreMERMercator(const TRect& clpRect) const noexcept;

 protected:
  std::unique_ptr<TStoreWay> NewOfSameClass() const override;
};

// --- Chains ------------------------------------------------------------------------------
// An owning list of objects of class T (and its descendants) kept in a
// TabCoord of object references. Empty slots hold no object.

template <typename T>
class TChainOf : public TTavraRoot {
 public:
  TChainOf() : FList(TabCoordNew(kObjectItemSize, 0)) {}
  ~TChainOf() override { FreeAll(); }

  std::int32_t Count() const noexcept { return FList ? FList->Count : 0; }
  // Frees the objects beyond the new count; new slots are empty. A chain
  // whose list is gone raises ETavraException.
  void SetCount(std::int32_t count) {
    if (FList == nullptr) throw ETavraException("chain: Count set on a chain whose list is gone");
    if (count < 0) throw ETavraException("chain: negative Count " + std::to_string(count));
    for (std::int32_t i = count; i < FList->Count; ++i) delete Take(i);
    const std::int32_t old = FList->Count;
    TabCoordSetCount(FList, count);
    for (std::int32_t i = old; i < count; ++i) TabCoordExchange(FList, i, nullptr);
  }

  // The object of slot i; reading at or beyond Count grows the chain to
  // i + 1 slots, and an empty slot gets a new object of class T.
  T* Chain(std::int32_t i) {
    if (i < 0) throw ETavraException("chain: negative index " + std::to_string(i));
    if (i >= Count()) SetCount(i + 1);
    T* object = At(i);
    if (object == nullptr) {
      object = new T();
      TabCoordExchange(FList, i, object);
    }
    return object;
  }
  // The object of slot i without growing or creating; null when empty or beyond.
  T* At(std::int32_t i) const noexcept {
    if (FList == nullptr || i < 0 || i >= FList->Count) return nullptr;
    return static_cast<T*>(TabCoordObject(FList, i));
  }
  // Stores an object in slot i (growing the chain when needed); the object
  // that was there leaves the chain and is handed back to the caller.
  std::unique_ptr<T> PutChain(std::int32_t i, std::unique_ptr<T> object) {
    if (i < 0) throw ETavraException("chain: negative index " + std::to_string(i));
    if (i >= Count()) SetCount(i + 1);
    return std::unique_ptr<T>(static_cast<T*>(TabCoordExchange(FList, i, object.release())));
  }
  // Opens slot i (the tail moves up) and stores the object there.
  void Insert(std::int32_t i, std::unique_ptr<T> object) {
    if (FList == nullptr) throw ETavraException("chain: Insert into a chain whose list is gone");
    if (i < 0 || i > FList->Count) throw ETavraException("chain: Insert at " + std::to_string(i) + " beyond the end");
    TabCoordInsert(FList, i);
    TabCoordExchange(FList, i, object.release());
  }
  // Appends the object; returns its index.
  std::int32_t AddObject(std::unique_ptr<T> object) {
    const std::int32_t i = Count();
    Insert(i, std::move(object));
    return i;
  }
  // Drops the list without freeing the objects, for chains that only borrow
  // them; the list is gone afterwards.
  virtual void DestroyChain() noexcept { TabCoordFree(FList); }

 protected:
  T* Take(std::int32_t i) noexcept { return static_cast<T*>(TabCoordExchange(FList, i, nullptr)); }
  void FreeAll() noexcept {
    if (FList == nullptr) return;
    for (std::int32_t i = 0; i < FList->Count; ++i) delete Take(i);
    TabCoordFree(FList);
  }

  TabCoord FList = nullptr;
};

// A chain with a drawing order: Ordre holds indexes into the chain.
template <typename T>
class TOrderedChainOf : public TChainOf<T> {
 public:
  std::vector<std::int32_t> Ordre;

  // Appends the object; Ordre grows to Count and its last entry is Count - 1.
  std::int32_t Add(std::unique_ptr<T> object) {
    const std::int32_t i = this->AddObject(std::move(object));
    ExtendOrdre();
    return i;
  }
  void DestroyChain() noexcept override {
    TChainOf<T>::DestroyChain();
    Ordre.clear();
    Ordre.shrink_to_fit();
  }

 protected:
  void ExtendOrdre() {
    const auto n = static_cast<std::size_t>(this->Count());
    if (Ordre.size() < n) Ordre.resize(n, 0);
    if (n > 0) Ordre[n - 1] = static_cast<std::int32_t>(n - 1);
  }
};

// Drops the chain's list without freeing its objects, then the chain itself.
template <typename Chain>
void ReinitChaineStore(std::unique_ptr<Chain>& chain) noexcept {
  if (!chain) return;
  chain->DestroyChain();
  chain.reset();
}

class TChainStoreBase : public TChainOf<TStoreWayBase> {
 public:
  std::int32_t Add(std::unique_ptr<TStoreWayBase> object) { return AddObject(std::move(object)); }
  // Appends a new way with the same ID, Zoom, BoxWH and a copy of the points.
  TStoreWayBase* AddClone(const TStoreWayBase& object);
  // The first way in chain order with Pris set that PointOnPoly finds;
  // `tpts` is each way examined in turn (the last one when none matches).
  bool SelectPointStoreBase(const TCoordLL& ptOSMLL, std::int32_t ecart, TStoreWayBase*& tpts) const;
};

// --- Clipping and outlines --------------------------------------------------------------------

// The four stages of the rectangle clipper (longitude as x, latitude as y).
void ClipEdgeLeft(std::span<const TPointXY> in, std::vector<TPointXY>& out, std::int32_t left);
void ClipEdgeTop(std::span<const TPointXY> in, std::vector<TPointXY>& out, std::int32_t top);
void ClipEdgeRight(std::span<const TPointXY> in, std::vector<TPointXY>& out, std::int32_t right);
void ClipEdgeBottom(std::span<const TPointXY> in, std::vector<TPointXY>& out, std::int32_t bottom);

// Clips the way to the rectangle and replaces it by a new TStoreWayBase of
// the clipped points, with step points along parallels (kOutlineStep).
// Returns the clipped point count; 0 or 1 leaves the way unchanged.
std::int32_t ClipWayToRect(std::unique_ptr<TStoreWayBase>& way, const TRect& rect);

// Appends A, the step points from A towards B along longitude (latitude),
// each `step` units further, strictly before B, then B once.
void AddSegmentStepLon(const TCoordLL& a, const TCoordLL& b, TStoreWay& way, std::int32_t step);
void AddSegmentStepLat(const TCoordLL& a, const TCoordLL& b, TStoreWay& way, std::int32_t step);
// Only the step points of AddSegmentStepLon.
void AddLonStepPoints(const TCoordLL& a, const TCoordLL& b, TStoreWay& way, std::int32_t step);

// --- Shapefile sets ---------------------------------------------------------------------------

enum class typeBaseSHP : std::uint8_t { Petit, moyen, Grand };

// One loaded cell of a shapefile set.
struct ChainStoreSHP {
  bool Pris = false;
  std::unique_ptr<TChainStoreBase> Chain;
  std::int32_t Compt = 0;
  std::int32_t C = 0;
  std::int32_t R = 0;
  std::unique_ptr<std::istream> Fic;
};

struct BaseDecoupSHP {
  bool Pris = false;
  typeBaseSHP BaseShp = typeBaseSHP::Petit;
  std::uint8_t MaxZoom = 0;
  std::array<std::uint8_t, 32> DebFin{};
  std::uint8_t ZoomDecoup = 0;
};

struct TabChainStoreSHP {
  std::string Fichier;
  BaseDecoupSHP Decoup;
  std::vector<ChainStoreSHP> Data;
};

}  // namespace tavra::viewer
