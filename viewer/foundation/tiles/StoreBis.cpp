/*
 * Fills drawable way objects from decoded tile records, hit-tests and averages chains of them, and
 * builds copies with extra points on long segments. ChargeWay or ChargeCoastLine comes first: it
 * stores the points and then BoxWH, which SelectTabPointStoreBis relies on as a prefilter. The
 * string table, way and relation records are held as plain pointers and read later for label text,
 * so they have to outlive the objects. The densified copies go through DensifyPoints, which leaves
 * out the last input point for its callers to append.
 */
#include "viewer/foundation/tiles/StoreBis.h"

#include <algorithm>
#include <cmath>

#include "platform/Numeric.h"
#include "viewer/foundation/tiles/BlockDecoders.h"
#include "viewer/foundation/base/UtilSansTG.h"

namespace tavra::viewer {

using platform::RoundEven32;

namespace {
inline constexpr long double kEarthRadiusMetres = 6'371'000.0L;
inline constexpr long double kAreaScale = 10'000'000.0L;
}  // namespace

// Compares the relation pointer alone, so a relation met again with another string table keeps its
// first entry. The search is linear over the list.
void AddRelationOnce(pbf::TabPRelationStringRecord& list, const pbf::TStringTableRecord* str,
                     const pbf::TRelationRecord* rel) {
  for (const auto& pair : list) {
    if (pair.Relation == rel) return;
  }
  list.push_back({rel, str});
}

std::u16string TagValueText(const pbf::TStringTableRecord* str, const pbf::TDynArrayUInt32& vals,
                            std::int32_t position) {
  // There are two lookups with two bounds checks: position into vals, then the value found there
  // into the string table. With vals {7, 4}, position 1 reads S[4]. The sign test has to precede
  // the cast, which would turn -1 into a huge index.
  if (str == nullptr || position < 0 || static_cast<std::size_t>(position) >= vals.size()) return {};
  const std::uint32_t index = vals[static_cast<std::size_t>(position)];
  if (index >= str->S.size()) return {};
  return StringTableEntryToText(str->S[index]);
}

// --- TPointStoreBis ------------------------------------------------------------------------------

TPointStoreBis::~TPointStoreBis() {
  // Clears the borrowed pointers without deleting anything; the records belong to the decoded tile
  // data.
  PtrWayNodePbf = nullptr;
  StrPbf = nullptr;
}

std::unique_ptr<TStoreWay> TPointStoreBis::NewOfSameClass() const {
  return std::make_unique<TPointStoreBis>();
}

void TPointStoreBis::ChargeWay(const pbf::TStringTableRecord* str, const pbf::TWayLoLaRecord* way,
                               std::span<const TCoordLL> coords) {
  // Both checks run before the object is touched, so a throw leaves its previous points and
  // pointers in place.
  if (way == nullptr) throw ETavraException("ChargeWay: no way record");
  // The record supplies only the count here; the positions come from coords, and surplus entries
  // in that buffer are ignored.
  const std::size_t n = way->LolaBis.size();
  if (coords.size() < n) {
    throw ETavraException("ChargeWay: way " + std::to_string(way->Id) + " has " + std::to_string(n) +
                          " coordinates but the buffer holds " + std::to_string(coords.size()));
  }
  SetCount(static_cast<std::int32_t>(n));
  for (std::size_t i = 0; i < n; ++i) PutCoordLL(static_cast<std::int32_t>(i), coords[i]);
  ID = way->Id;
  PtrWayNodePbf = way;
  StrPbf = str;
  // The box is computed from the stored points, so this has to follow the copy loop.
  BoxWH = CalcBoxWH();
}

void TPointStoreBis::ChargeCoastLine(std::span<const TCoordLL> coords) {
  SetCount(static_cast<std::int32_t>(coords.size()));
  for (std::size_t i = 0; i < coords.size(); ++i) PutCoordLL(static_cast<std::int32_t>(i), coords[i]);
  // With no record or table, BuildNameRef returns empty text for a coastline. ID and the CoastLine
  // flag are not set here, so the caller sets them if it needs them.
  PtrWayNodePbf = nullptr;
  StrPbf = nullptr;
  BoxWH = CalcBoxWH();
}

void TPointStoreBis::BuildRel(const pbf::TStringTableRecord* str, const pbf::TRelationRecord* rel) {
  // The flag goes up even when the relation is already listed, so it marks membership and does not
  // count relations.
  SetWayINREl(true);
  AddRelationOnce(PtrRelPbf, str, rel);
}

bool TPointStoreBis::AffichLine(bool tag) const noexcept {
  return tag && WayLine() && Affich;
}

bool TPointStoreBis::AffichPoly(bool tag, bool areasShown) const noexcept {
  // Unlike AffichLine, where Affich is a required condition, here Affich alone is enough and the
  // other three conditions form an alternative to it.
  return Affich || (tag && WayPoly() && areasShown);
}

std::u16string TPointStoreBis::BuildNameRef() const {
  if (!TptsPrisVisible() || !NameRef1 || PtrWayNodePbf == nullptr) return {};
  std::u16string text;
  // CurName and CurRef are positions in the way's Vals, and a negative one skips that part. Name
  // "Main" and ref "A4" give "Main A4"; without a name the result is "A4".
  if (NameRef1->CurName >= 0) text = TagValueText(StrPbf, PtrWayNodePbf->Vals, NameRef1->CurName);
  if (NameRef1->CurRef >= 0) {
    const std::u16string ref = TagValueText(StrPbf, PtrWayNodePbf->Vals, NameRef1->CurRef);
    text = text.empty() ? ref : text + u" " + ref;
  }
  return text;
}

// Swaps from both ends towards the middle, so an odd middle element stays put. Reversal flips the
// sign of CalcArea but leaves the extent unchanged, so BoxWH needs no update.
void TPointStoreBis::Inverse() {
  const std::int32_t n = Count();
  for (std::int32_t i = 0, j = n - 1; i < j; ++i, --j) {
    const TCoordLL a = GetCoordLL(i);
    PutCoordLL(i, GetCoordLL(j));
    PutCoordLL(j, a);
  }
  if (Clip) {
    const std::int32_t m = Clip->Size();
    for (std::int32_t i = 0, j = m - 1; i < j; ++i, --j) {
      const bool a = Clip->Get(i);
      Clip->Set(i, Clip->Get(j));
      Clip->Set(j, a);
    }
  }
}

void TPointStoreBis::AddTpts(const TStoreWay& tpts, bool inverse) {
  const std::int32_t n = tpts.Count();
  // For three points the inverse order reads 2, 1, 0. The count is taken once before the loop, so
  // it does not follow points added meanwhile.
  for (std::int32_t k = 0; k < n; ++k) Add(tpts.GetCoordLL(inverse ? n - 1 - k : k));
}

long double TPointStoreBis::CalcArea() const noexcept {
  const std::int32_t n = Count();
  if (n == 0) return 0.0L;
  long double sum = 0.0L;
  for (std::int32_t i = 0; i < n; ++i) {
    const TCoordLL p = GetCoordLL(i);
    // The modulo joins the last point back to the first, so the ring may be open or closed: a
    // repeated first point adds a zero term. The one-degree square (0,0), (1,0), (1,1), (0,1) sums
    // to 2, giving area 1 and a result of 10,000,000. Counter-clockwise rings, with x east and y
    // north, are positive and clockwise ones negative.
    const TCoordLL q = GetCoordLL((i + 1) % n);
    sum += UnitsToDegrees(p.XLo) * UnitsToDegrees(q.YLa) - UnitsToDegrees(p.YLa) * UnitsToDegrees(q.XLo);
  }
  return sum / 2.0L * kAreaScale;
}

double TPointStoreBis::CalcLongueurKM() const noexcept {
  double km = 0.0;
  // Starting at 1 makes an empty or single-point way 0 km long. The closing segment is not added,
  // so a ring has to repeat its first point to be measured whole.
  for (std::int32_t i = 1; i < Count(); ++i) {
    const TCoordLL a = GetCoordLL(i - 1);
    const TCoordLL b = GetCoordLL(i);
    km += GreatCircleKm(UnitsToDegrees(a.XLo), UnitsToDegrees(a.YLa), UnitsToDegrees(b.XLo), UnitsToDegrees(b.YLa));
  }
  return km;
}

void TPointStoreBis::CalcCentroidArea() {
  if (!CenterArea) CenterArea = std::make_unique<TCenterArea>();
  // Reset first because the returns for fewer than three points leave without computing an area.
  CenterArea->AreaPolym = 0.0;
  const std::int32_t n = Count();
  if (n == 0) {
    CenterArea->Center = {};
    return;
  }
  if (n == 1) {
    CenterArea->Center = GetCoordLL(0);
    return;
  }
  if (n == 2) {
    const TCoordLL a = GetCoordLL(0), b = GetCoordLL(1);
    // The sum is made in 64 bits so that two large coordinates cannot overflow; the division
    // truncates towards zero.
    CenterArea->Center = {static_cast<std::int32_t>((std::int64_t{a.XLo} + b.XLo) / 2),
                          static_cast<std::int32_t>((std::int64_t{a.YLa} + b.YLa) / 2)};
    return;
  }
  const TBoxWH box = CalcBoxWH();
  // A box whose east edge passes 180 degrees means the shape straddles the antimeridian. xOf then
  // moves longitudes at or below -90 degrees up a full turn, so 170 and -170 become 170 and 190,
  // which are 20 degrees apart instead of 340.
  const bool acrossAntimeridian = std::int64_t{box.XLo} + box.iLarg > kUnits180Degrees;
  auto xOf = [&](std::int32_t i) {
    long double x = GetCoordLL(i).XLo * kRadiansPerUnit;
    if (acrossAntimeridian && x <= -kPi / 2.0L) x += 2.0L * kPi;
    return x;
  };
  long double a = 0.0L, cx = 0.0L, cy = 0.0L;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t j = (i + 1) % n;
    const long double xi = xOf(i), yi = GetCoordLL(i).YLa * kRadiansPerUnit;
    const long double xj = xOf(j), yj = GetCoordLL(j).YLa * kRadiansPerUnit;
    // The cross product weights each edge. Their sum a is twice the signed area, so the usual
    // divisor of six areas becomes 3a below. A unit square at the origin gives a = 2 and cx = 3,
    // hence 3 / 6 = 0.5. The sign cancels, so both orientations share one centroid.
    const long double c = xi * yj - xj * yi;
    a += c;
    cx += c * (xi + xj);
    cy += c * (yi + yj);
  }
  const long double m = 10'800.0L / kPi;
  CenterArea->AreaPolym = static_cast<double>(std::fabs(a / 2.0L * m * m / 3.429904L) * 1000.0L * 1000.0L);
  // Collinear points or a retraced path can enclose nothing; returning here avoids dividing by
  // zero below.
  if (a == 0.0L) {
    CenterArea->Center = {};
    return;
  }
  cx /= 3.0L * a;
  // Undoes the shift made by xOf: a centroid at 185 degrees goes back to -175.
  if (cx >= kPi) cx -= 2.0L * kPi;
  cy /= 3.0L * a;
  if (cy < -kPi / 2.0L) cy += kPi / 2.0L;
  CenterArea->Center = {RoundEven32(cx * kUnitsPerRadian), RoundEven32(cy * kUnitsPerRadian)};
}

// --- TChainStoreBis ------------------------------------------------------------------------------

bool TChainStoreBis::SelectPointStoreBis(const TCoordLL& ptOSMLL, std::int32_t ecart, TPointStoreBis*& tpts) const {
  // The first hit in chain order wins, even if a later object lies closer. Use tpts only when the
  // result is true, since the loop also assigns it for objects that miss.
  for (std::int32_t i = 0; i < Count(); ++i) {
    tpts = At(i);
    if (tpts != nullptr && tpts->PointOnPoly(ptOSMLL.XLo, ptOSMLL.YLa, ecart)) return true;
  }
  return false;
}

bool TChainStoreBis::SelectTabPointStoreBis(const TCoordLL& ptOSMLL, std::int32_t ecart, TabTpointStoreBis& tpts,
                                            std::int32_t larg) const {
  tpts.clear();
  tpts.reserve(2);
  std::vector<std::int64_t> ids;
  // Widening the tolerance pass by pass puts closer hits first: ecart 5 and larg 3 search at 5, 10
  // and 15. An object found in one pass would match again in the next, which is why found ids are
  // skipped. With larg below 1 nothing is searched and the result is false.
  for (std::int32_t k = 1; k <= larg; ++k) {
    const std::int64_t tolerance = std::int64_t{k} * ecart;
    // PointOnPoly gets a 32-bit tolerance, so the 64-bit product is capped instead of wrapping
    // round.
    const auto tol32 = static_cast<std::int32_t>(std::min<std::int64_t>(tolerance, INT32_MAX));
    for (std::int32_t i = 0; i < Count(); ++i) {
      TPointStoreBis* object = At(i);
      if (object == nullptr || std::find(ids.begin(), ids.end(), object->ID) != ids.end()) continue;
      const TBoxWH& b = object->BoxWH;
      // A cheap box test that spares most of the work of PointOnPoly for distant objects. The
      // 64-bit tolerance keeps the sums from overflowing near the coordinate limits.
      const bool inBox = ptOSMLL.XLo >= b.XLo - tolerance && ptOSMLL.XLo <= std::int64_t{b.XLo} + b.iLarg + tolerance &&
                         ptOSMLL.YLa >= b.YLa - tolerance && ptOSMLL.YLa <= std::int64_t{b.YLa} + b.iHaut + tolerance;
      if (!inBox || !object->PointOnPoly(ptOSMLL.XLo, ptOSMLL.YLa, tol32)) continue;
      tpts.push_back(object);
      ids.push_back(object->ID);
      if (tpts.size() == 2) return true;
    }
  }
  return !tpts.empty();
}

TCoordLL TChainStoreBis::Centroid() const noexcept {
  if (Count() == 0) return {};
  double area = 0.0;
  // A single object needs no weighting, so its centroid is returned even when its area is zero.
  if (Count() == 1) return At(0) ? At(0)->TStoreWay::Centroid(area) : TCoordLL{};
  long double sx = 0.0L, sy = 0.0L, sa = 0.0L;
  for (std::int32_t i = 0; i < Count(); ++i) {
    const TPointStoreBis* object = At(i);
    if (object == nullptr) continue;
    // The call also delivers the object's area, which the next three lines use as the weight.
    // Centres at 0 and 100 with areas 1 and 3 average to 300 / 4 = 75.
    const TCoordLL c = object->TStoreWay::Centroid(area);
    sx += static_cast<long double>(c.XLo) * area;
    sy += static_cast<long double>(c.YLa) * area;
    sa += area;
  }
  // Without a positive total area there is no weighted mean to divide out, so the default
  // coordinate is returned.
  if (sa <= 0.0L) return {};
  return {RoundEven32(sx / sa), RoundEven32(sy / sa)};
}

// --- Densified copies ----------------------------------------------------------------------------

namespace {

// The points of one object with intermediate points on long segments (only
// on parallels when `parallelsOnly`); `flags` receives, when asked, the flag
// of the input point that starts each output point's segment.
void DensifyPoints(const TPointStoreBis& in, std::int32_t step, bool parallelsOnly, std::vector<TCoordLL>& out,
                   std::vector<bool>* flags) {
  out.clear();
  if (flags) flags->clear();
  const std::int32_t n = in.Count();
  const long double step2 = static_cast<long double>(step) * step;
  // Emits the start of each segment plus its intermediate points, so the final input point is
  // missing from out. One input point therefore gives an empty output.
  for (std::int32_t i = 1; i < n; ++i) {
    const TCoordLL a = in.GetCoordLL(i - 1), b = in.GetCoordLL(i);
    const bool flag = in.Clip && in.Clip->Get(i - 1);
    out.push_back(a);
    if (flags) flags->push_back(flag);
    if (parallelsOnly && a.YLa != b.YLa) continue;
    const long double d2 = SquaredDistanceLL(a, b);
    // Stops a zero or negative step from reaching the division below, and leaves short segments
    // whole without a square root.
    if (step <= 0 || d2 < step2) continue;
    const long double d = std::sqrt(d2);
    // A segment 25 long with step 10 gives m = 3 and new points at 10 and 20, the last piece being
    // 5. At exactly 30, m is also 3, so the end point is not produced twice.
    const auto m = static_cast<std::int64_t>(std::ceil(d / step));
    for (std::int64_t j = 1; j < m; ++j) {
      out.push_back(InterpolateCoordLL(a, b, j * static_cast<long double>(step) / d));
      if (flags) flags->push_back(flag);
    }
  }
}

// Whether some segment runs along a parallel for `step` or more: the only
// segments DensifyPoints splits on parallels. Most ways have none.
bool HasLongParallel(const TPointStoreBis& in, std::int32_t step) {
  // The conditions have to match those in DensifyPoints, otherwise DensifyParallelsChain would
  // copy unchanged an object that needs splitting.
  if (step <= 0) return false;
  const long double step2 = static_cast<long double>(step) * step;
  const std::int32_t n = in.Count();
  const TCoordLL* p = n > 0 ? in.PointArray(0) : nullptr;
  for (std::int32_t i = 1; i < n; ++i) {
    if (p[i - 1].YLa == p[i].YLa && SquaredDistanceLL(p[i - 1], p[i]) >= step2) return true;
  }
  return false;
}

// The object's points set in one go rather than point by point.
void SetPoints(TPointStoreBis& object, const TCoordLL* points, std::size_t count) {
  // The count is set first so that PointArray has room for the copy.
  object.SetCount(static_cast<std::int32_t>(count));
  if (count > 0) std::copy(points, points + count, object.PointArray(0));
}

}  // namespace

std::unique_ptr<TChainStoreBis> DensifyChain(const TChainStoreBis& chain, std::int32_t step) {
  auto result = std::make_unique<TChainStoreBis>();
  std::vector<TCoordLL> pts;
  for (std::int32_t k = 0; k < chain.Count(); ++k) {
    const TPointStoreBis* in = chain.At(k);
    if (in == nullptr) return nullptr;
    DensifyPoints(*in, step, false, pts, nullptr);
    // One unsuitable object abandons the whole chain. A two-point object whose segment is no
    // longer than step yields one point here and so gives no result; three input points are enough
    // at any length.
    if (pts.size() < 2) return nullptr;
    pts.push_back(in->GetCoordLL(in->Count() - 1));
    auto object = std::make_unique<TPointStoreBis>();
    SetPoints(*object, pts.data(), pts.size());
    // The copy carries points alone: id, records, flags, clip bits and box stay at their defaults.
    result->Add(std::move(object));
  }
  return result;
}

std::unique_ptr<TChainStoreBis> DensifyParallelsChain(const TChainStoreBis& chain, std::int32_t step) {
  auto result = std::make_unique<TChainStoreBis>();
  std::vector<TCoordLL> pts;
  std::vector<bool> flags;
  for (std::int32_t k = 0; k < chain.Count(); ++k) {
    const TPointStoreBis* in = chain.At(k);
    auto object = std::make_unique<TPointStoreBis>();
    // A null or empty input still adds an empty object, so index k means the same object in both
    // chains.
    if (in != nullptr && in->Count() > 0) {
      const std::int32_t n = in->Count();
      if (!HasLongParallel(*in, step)) {
        // Nothing to add: the points as they are, each with its own flag.
        SetPoints(*object, in->PointArray(0), static_cast<std::size_t>(n));
        if (in->Clip) {
          object->Clip = std::make_unique<TClipBits>();
          object->Clip->SetSize(n + 1);
          for (std::int32_t i = 0; i < n; ++i) object->Clip->Set(i, in->Clip->Get(i));
        }
      } else {
        DensifyPoints(*in, step, true, pts, &flags);
        pts.push_back(in->GetCoordLL(n - 1));
        // Completes flags to one entry per point, matching the end point just appended. Points
        // inserted by DensifyPoints carry the flag of the point starting their segment.
        flags.push_back(in->Clip && in->Clip->Get(n - 1));
        SetPoints(*object, pts.data(), pts.size());
        if (in->Clip) {
          object->Clip = std::make_unique<TClipBits>();
          object->Clip->SetSize(static_cast<std::int32_t>(pts.size()) + 1);
          for (std::size_t i = 0; i < flags.size(); ++i) object->Clip->Set(static_cast<std::int32_t>(i), flags[i]);
        }
      }
    }
    result->Add(std::move(object));
  }
  return result;
}

double GreatCircleKm(long double lon1, long double lat1, long double lon2, long double lat2) noexcept {
  const long double toRad = kPi / 180.0L;
  const long double p1 = lat1 * toRad, p2 = lat2 * toRad;
  const long double s1 = std::sin((p1 - p2) / 2.0L);
  const long double s2 = std::sin((lon1 - lon2) * toRad / 2.0L);
  // Only squared sines of the half differences count, so longitudes need no normalising: 179 and
  // -179 on the equator come out 2 degrees apart, about 222.4 km.
  const long double a = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
  return static_cast<double>(2.0L * std::atan2(std::sqrt(a), std::sqrt(1.0L - a)) * kEarthRadiusMetres / 1000.0L);
}

TCoordLL InterpolateCoordLL(const TCoordLL& a, const TCoordLL& b, long double t) noexcept {
  // The fraction t is not clamped. From 0 to 25 with t = 0.4 the result is 10. An equal coordinate
  // is passed through, so points added on a parallel keep its exact latitude.
  const std::int32_t x = a.XLo == b.XLo ? a.XLo : a.XLo + RoundEven32((static_cast<long double>(b.XLo) - a.XLo) * t);
  const std::int32_t y = a.YLa == b.YLa ? a.YLa : a.YLa + RoundEven32((static_cast<long double>(b.YLa) - a.YLa) * t);
  return {x, y};
}

// A planar distance in global units that ignores the narrowing of meridians, so it suits
// comparison with a step but not ground lengths. Doubles hold squares that would overflow 32 bits.
double SquaredDistanceLL(const TCoordLL& a, const TCoordLL& b) noexcept {
  const double dx = static_cast<double>(a.XLo) - b.XLo;
  const double dy = static_cast<double>(a.YLa) - b.YLa;
  return dx * dx + dy * dy;
}

}  // namespace tavra::viewer
