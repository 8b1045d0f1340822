/*
 * Builds nodes, ways and relations from arcs and cities, then encodes them as PBF. Ids are
 * assigned to the countries first; the arcs are then classified by how many rings use them and cut
 * into ways, and each country collects the ways of its arcs into a relation with a label node.
 * Arcs are handled once, before the countries, so two neighbours refer to the same border ways and
 * not to copies. The geometry helpers at the end give ring direction, polygon size and the label's
 * place.
 */
#include "tools/make-start-data/world/WorldModel.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/Numeric.h"
#include "tools/make-start-data/StartDataError.h"

namespace tavra::startdata {

namespace {

// Member types as the OSM PBF format numbers them: node 0, way 1.
constexpr int kNodeMember = 0;
constexpr int kWayMember = 1;

// Ids handed out from 1 upward, skipping those reserved for the country table.
class DenseIds {
 public:
  explicit DenseIds(std::set<std::int64_t> reserved) : reserved_(std::move(reserved)) {}
  // A loop and not a single test, because reserved ids may be adjacent: with 1 and 2 reserved, the
  // first call returns 3.
  std::int64_t Next() {
    while (reserved_.contains(next_)) ++next_;
    return next_++;
  }

 private:
  std::set<std::int64_t> reserved_;
  std::int64_t next_ = 1;
};

// Longitude fills the high half and latitude the low half, so different points get different keys.
// Both go through uint32 first: a latitude of -1 widened directly would set the high 32 bits too
// and wipe out the longitude.
std::uint64_t PointKey(const GeoPoint& p) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.lon)) << 32) | static_cast<std::uint32_t>(p.lat);
}

// The box starts inverted, minimums at the largest value and maximums at the smallest, so the
// first Widen sets all four sides.
viewer::TboxID EmptyBox(std::int64_t id) {
  return {id, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
          std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
}

void Widen(viewer::TboxID& box, const GeoPoint& p) {
  box.MinLo = std::min(box.MinLo, p.lon);
  box.MaxLo = std::max(box.MaxLo, p.lon);
  box.MinLa = std::min(box.MinLa, p.lat);
  box.MaxLa = std::max(box.MaxLa, p.lat);
}

// One entry per reference from a ring. The number of entries an arc collects decides between coast
// and border.
struct ArcUse {
  std::size_t geometry;
  bool outer;
  bool wayReversed;  // the way runs against the arc's stored direction
};

// An id of 0 means not assigned. AssignCountryIds fills every relation id, while a missing node id
// is handed out in MakeCountry, and only for a country that gets a relation. An empty iso2 means
// no code was found or an earlier geometry already took it.
struct CountryIds {
  std::int64_t node = 0;
  std::int64_t relation = 0;
  std::string iso2;
};

// Holds the state shared by the steps: construct, then Countries, Cities and Finish, each called
// once. The topology and the French names are kept by reference and must outlive the builder.
class ModelBuilder {
 public:
  ModelBuilder(const Topology& topology, const IsoNumericCodes& iso,
               const std::map<std::string, std::string>& frenchNames)
      : topology_(topology), frenchNames_(frenchNames) {
    std::set<std::int64_t> tableNodes, tableRelations;
    for (const viewer::TCountryRow& row : viewer::CountryTable()) {
      if (row.IdNode > 0) tableNodes.insert(row.IdNode);
      if (row.IdRel > 0) tableRelations.insert(row.IdRel);
    }
    // The generators can only be made once the table has been scanned, hence the optionals. Nodes
    // and relations are numbered apart, so each has its own reserved set; the table gives no way
    // ids, so ways reserve none.
    nodeIds_.emplace(tableNodes);
    wayIds_.emplace(std::set<std::int64_t>{});
    relationIds_.emplace(tableRelations);
    AssignCountryIds(iso);
  }

  // The order is fixed: MakeArcWays needs the uses that ClassifyArcs gathers, and MakeCountry
  // needs the ways and boxes of all arcs.
  void Countries() {
    ClassifyArcs();
    for (std::size_t a = 0; a < topology_.arcs.size(); ++a) MakeArcWays(a);
    for (std::size_t g = 0; g < topology_.geometries.size(); ++g) MakeCountry(g);
  }

  void Cities(const std::vector<CitySource>& cities) {
    std::map<std::string, std::int64_t> relationByIso;
    for (const CountryIds& c : countryIds_)
      if (!c.iso2.empty()) relationByIso.emplace(c.iso2, c.relation);
    for (const CitySource& city : cities) {
      pbf::PbfNode node{nodeIds_->Next(), city.at.lat, city.at.lon, {{"place", "city"}, {"name", city.name}}};
      if (city.population > 0) node.tags.emplace_back("population", std::to_string(city.population));
      if (city.capital) node.tags.emplace_back("capital", "yes");
      if (!city.iso2.empty()) node.tags.emplace_back("is_in:country_code", city.iso2);
      // A city without a known population gets neither the tag nor a table row. A city whose
      // country code matches no outline gets a row with relation 0. The row is made here because
      // the node is moved away just below.
      if (city.population > 0) {
        const auto rel = relationByIso.find(city.iso2);
        model_.populations.push_back({node.id, rel == relationByIso.end() ? 0 : rel->second, city.population});
      }
      model_.nodes.push_back(std::move(node));
      ++model_.counts.cityNodes;
    }
  }

  // Sorting is needed because table ids and dense ids are mixed in the order of creation. The
  // model is moved out, so the builder is spent afterwards.
  WorldModel Finish() {
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::sort(model_.nodes.begin(), model_.nodes.end(), byId);
    std::sort(model_.ways.begin(), model_.ways.end(), byId);
    std::sort(model_.relations.begin(), model_.relations.end(), byId);
    std::sort(model_.boxes.begin(), model_.boxes.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
    std::sort(model_.populations.begin(), model_.populations.end(),
              [](const auto& a, const auto& b) { return a.IdNode < b.IdNode; });
    return std::move(model_);
  }

 private:
  void AssignCountryIds(const IsoNumericCodes& iso) {
    std::set<std::string> taken;
    for (const TopoGeometry& g : topology_.geometries) {
      CountryIds ids;
      const auto code = iso.find(g.id);
      // The first geometry with a code takes it. A later one with the same code keeps an empty
      // iso2 and gets dense ids, so two outlines never claim the same table row.
      if (code != iso.end() && taken.insert(code->second).second) {
        ids.iso2 = code->second;
        std::size_t k = 0;
        if (viewer::SearchCountryByCode(ids.iso2, k)) {
          const viewer::TCountryRow& row = viewer::CountryTable()[k];
          if (row.IdNode > 0) ids.node = row.IdNode;
          if (row.IdRel > 0) ids.relation = row.IdRel;
        }
      }
      countryIds_.push_back(std::move(ids));
    }
    // Dense ids after the table's, so the table's are never handed out twice.
    for (CountryIds& ids : countryIds_) {
      if (ids.relation == 0) ids.relation = relationIds_->Next();
    }
  }

  void ClassifyArcs() {
    uses_.assign(topology_.arcs.size(), {});
    for (std::size_t g = 0; g < topology_.geometries.size(); ++g)
      for (const ArcPolygon& polygon : topology_.geometries[g].polygons)
        for (std::size_t r = 0; r < polygon.size(); ++r) {
          const bool outer = r == 0;
          // Land on the left: outer rings anticlockwise, holes clockwise.
          const bool flip = (RingArea2(RingPoints(topology_, polygon[r])) > 0) != outer;
          // The != inverts the reference's direction when the ring must be flipped. For a
          // clockwise outer ring flip is true, so a reference stored as reversed gives wayReversed
          // false: the arc's stored direction already has the land on its left.
          for (const ArcRef& ref : polygon[r]) uses_[ref.arc].push_back({g, outer, ref.reversed != flip});
        }
  }

  // Equal points share one node, so arcs that meet at a point meet at the same node id and rings
  // close by id. Label and city nodes are not entered here and never merge with an outline node.
  std::int64_t NodeAt(const GeoPoint& p) {
    const auto [it, added] = nodeByPoint_.try_emplace(PointKey(p), 0);
    if (added) {
      it->second = nodeIds_->Next();
      model_.nodes.push_back({it->second, p.lat, p.lon, {}});
    }
    return it->second;
  }

  void MakeArcWays(std::size_t a) {
    const std::vector<ArcUse>& uses = uses_[a];
    if (uses.empty()) return;
    // Only a coast has a required direction. A shared arc has land on both sides and keeps its
    // stored direction.
    const bool coast = uses.size() == 1;
    std::vector<GeoPoint> points = topology_.arcs[a];
    if (coast && uses.front().wayReversed) std::reverse(points.begin(), points.end());
    std::vector<std::int64_t> refs;
    std::vector<GeoPoint> kept;
    for (const GeoPoint& p : points) {
      const std::int64_t id = NodeAt(p);
      // Consecutive equal points would give a way the same node twice in a row. The kept points
      // stay parallel to refs, so one index serves both when the boxes are widened below.
      if (refs.empty() || refs.back() != id) {
        refs.push_back(id);
        kept.push_back(p);
      }
    }
    points = std::move(kept);
    // An arc that shrank to a single node makes no way; MakeCountry then finds an empty list for
    // it.
    if (refs.size() < 2) return;
    pbf::PbfTags tags = coast ? pbf::PbfTags{{"natural", "coastline"}}
                              : pbf::PbfTags{{"boundary", "administrative"}, {"admin_level", "2"}};
    std::vector<std::int64_t>& pieces = arcWays_[a];
    // Neighbouring pieces share one node, so the line has no gap. With 4500 refs the pieces cover
    // indices 0-1999, 1999-3998 and 3998-4499. With exactly 2000 the next start is 1999, which has
    // no following node, and the loop ends after one piece.
    for (std::size_t start = 0; start + 1 < refs.size(); start += kMaxWayNodes - 1) {
      const std::size_t end = std::min(refs.size(), start + kMaxWayNodes);
      pbf::PbfWay way{
          wayIds_->Next(),
          {refs.begin() + static_cast<std::ptrdiff_t>(start), refs.begin() + static_cast<std::ptrdiff_t>(end)},
          tags};
      pieces.push_back(way.id);
      viewer::TboxID& box = wayBoxes_.try_emplace(way.id, EmptyBox(way.id)).first->second;
      for (std::size_t i = start; i < end; ++i) Widen(box, points[i]);
      model_.ways.push_back(std::move(way));
      ++(coast ? model_.counts.coastlineWays : model_.counts.borderWays);
    }
  }

  void MakeCountry(std::size_t g) {
    const TopoGeometry& geometry = topology_.geometries[g];
    const CountryIds& ids = countryIds_[g];
    pbf::PbfRelation relation{
        ids.relation, {}, {{"type", "boundary"}, {"boundary", "administrative"}, {"admin_level", "2"}}};
    if (!geometry.name.empty()) relation.tags.emplace_back("name", geometry.name);
    if (!ids.iso2.empty()) relation.tags.emplace_back("ISO3166-1", ids.iso2);
    if (const auto french = frenchNames_.find(ids.iso2); !ids.iso2.empty() && french != frenchNames_.end())
      relation.tags.emplace_back("name:fr", french->second);

    // Keeps a way from being listed twice when several rings of the country use its arc; the role
    // of the first ring stands.
    std::set<std::int64_t> members;
    double largest = -1;
    std::vector<std::vector<GeoPoint>> largestPolygon;
    for (const ArcPolygon& polygon : geometry.polygons) {
      std::vector<std::vector<GeoPoint>> rings;
      for (std::size_t r = 0; r < polygon.size(); ++r) {
        // The closing round the pole serves only the area and the label position. The ways come
        // from the plain arcs, so no line is drawn along the pole.
        rings.push_back(RoundThePole(RingPoints(topology_, polygon[r])));
        for (const ArcRef& ref : polygon[r])
          for (std::int64_t way : arcWays_[ref.arc])
            if (members.insert(way).second) relation.members.push_back({kWayMember, way, r == 0 ? "outer" : "inner"});
      }
      // Only the outer ring counts towards size; holes are not subtracted. fabs is needed because
      // the source may wind either way, and largest starts at -1 so that even an area of 0 is
      // taken.
      const double area = std::fabs(RingArea2(rings.front()));
      if (area > largest) {
        largest = area;
        largestPolygon = std::move(rings);
      }
    }
    // Without a way there is no boundary, so the country gets no relation, box or label node and
    // is not counted.
    if (relation.members.empty()) return;

    viewer::TboxID box = EmptyBox(relation.id);
    // Two opposite corners of each way's box are enough to cover it. This loop must run before the
    // label is added: at() throws for an id that is not a way's.
    for (const pbf::PbfMember& m : relation.members) {
      const viewer::TboxID& way = wayBoxes_.at(m.id);
      Widen(box, {way.MinLo, way.MinLa});
      Widen(box, {way.MaxLo, way.MaxLa});
    }
    model_.boxes.push_back(box);

    const GeoPoint label = PointInside(largestPolygon);
    pbf::PbfNode node{ids.node != 0 ? ids.node : nodeIds_->Next(), label.lat, label.lon, {{"place", "country"}}};
    if (!geometry.name.empty()) node.tags.emplace_back("name", geometry.name);
    if (!ids.iso2.empty()) node.tags.emplace_back("ISO3166-1", ids.iso2);
    if (const auto french = frenchNames_.find(ids.iso2); !ids.iso2.empty() && french != frenchNames_.end())
      node.tags.emplace_back("name:fr", french->second);
    relation.members.push_back({kNodeMember, node.id, "label"});
    model_.nodes.push_back(std::move(node));
    model_.relations.push_back(std::move(relation));
    ++model_.counts.countryNodes;
    ++model_.counts.countries;
  }

  const Topology& topology_;
  const std::map<std::string, std::string>& frenchNames_;
  std::optional<DenseIds> nodeIds_, wayIds_, relationIds_;
  std::vector<CountryIds> countryIds_;
  std::vector<std::vector<ArcUse>> uses_;
  std::unordered_map<std::uint64_t, std::int64_t> nodeByPoint_;
  std::unordered_map<std::size_t, std::vector<std::int64_t>> arcWays_;
  std::unordered_map<std::int64_t, viewer::TboxID> wayBoxes_;
  WorldModel model_;
};

}  // namespace

// The shoelace sum over the edges. The last point must repeat the first, or the closing edge is
// missing. The square (0,0) (2,0) (2,2) (0,2) (0,0) adds 0 + 4 + 4 + 0 = 8, twice its area of 4;
// the opposite direction gives -8.
double RingArea2(const std::vector<GeoPoint>& ring) {
  double sum = 0;
  for (std::size_t i = 1; i < ring.size(); ++i)
    sum += static_cast<double>(ring[i - 1].lon) * ring[i].lat - static_cast<double>(ring[i].lon) * ring[i - 1].lat;
  return sum;
}

// Cuts the polygon with up to seven horizontal lines, the middle one first, and takes the centre
// of the widest stretch that lies inside. On equal widths the earlier line wins.
GeoPoint PointInside(const std::vector<std::vector<GeoPoint>>& polygon) {
  if (polygon.empty() || polygon.front().empty()) throw StartDataError("a polygon without points has no inside");
  std::vector<std::int32_t> lats;
  for (const auto& ring : polygon)
    for (const GeoPoint& p : ring) lats.push_back(p.lat);
  std::sort(lats.begin(), lats.end());
  lats.erase(std::unique(lats.begin(), lats.end()), lats.end());
  // A span from one edge of the map to the other comes from a ring closed
  // round a pole; it is taken only when there is no other.
  constexpr double kWest = -1.8e9, kEast = 1.8e9;
  double bestWidth = -1, bestWrapWidth = -1;
  GeoPoint best = polygon.front().front(), bestWrap = best;
  for (const double f : {0.5, 0.35, 0.65, 0.2, 0.8, 0.1, 0.9}) {
    // Picks a gap between neighbouring distinct latitudes, not a height. With 5 latitudes, 0.5
    // gives i = 2 and 0.9 gives i = 3, the last gap, so i + 1 stays in range.
    if (lats.size() < 2) break;
    // Halfway between two vertex latitudes, so the line meets no vertex.
    const std::size_t i = static_cast<std::size_t>(f * static_cast<double>(lats.size() - 2) + 0.5);
    // Latitudes 1 unit apart have no whole number between them, so no line fits that gap.
    if (lats[i + 1] - lats[i] < 2) continue;
    const std::int32_t y = lats[i] + (lats[i + 1] - lats[i]) / 2;
    std::vector<double> xs;
    for (const auto& ring : polygon)
      for (std::size_t k = 1; k < ring.size(); ++k) {
        const GeoPoint& a = ring[k - 1];
        const GeoPoint& b = ring[k];
        // As y equals no vertex latitude, a crossing edge is never level and the division is never
        // by zero. Each closed ring is crossed an even number of times.
        if ((a.lat > y) != (b.lat > y))
          xs.push_back(a.lon + static_cast<double>(y - a.lat) * (b.lon - a.lon) / (b.lat - a.lat));
      }
    std::sort(xs.begin(), xs.end());
    // Sorted crossings alternate between entering and leaving, holes included. Crossings at 0, 4,
    // 6 and 12, with a hole from 4 to 6, give the spans 0-4 and 6-12; the second is wider and puts
    // the point at 9.
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      const bool wraps = xs[k] <= kWest && xs[k + 1] >= kEast;
      double& width = wraps ? bestWrapWidth : bestWidth;
      GeoPoint& point = wraps ? bestWrap : best;
      if (xs[k + 1] - xs[k] > width) {
        width = xs[k + 1] - xs[k];
        point.lon = platform::RoundEven32((xs[k] + xs[k + 1]) / 2);
        point.lat = y;
      }
    }
  }
  // A bestWidth still at -1 means no ordinary span was found. If no line gave any span, as for a
  // polygon of a single latitude, the result is the outer ring's first point.
  return bestWidth >= 0 ? best : bestWrap;
}

WorldModel BuildWorldModel(const Topology& countries, const IsoNumericCodes& iso, const std::vector<CitySource>& cities,
                           const std::map<std::string, std::string>& frenchNames) {
  ModelBuilder builder(countries, iso, frenchNames);
  builder.Countries();
  builder.Cities(cities);
  return builder.Finish();
}

std::string EncodeWorldModel(const WorldModel& model) {
  pbf::PbfFile file;
  file.writingProgram = "make-start-data";
  // Each block holds one kind of entity, chosen by the member pointer. 20000 nodes become blocks
  // of 8000, 8000 and 4000, and an empty list adds no block. The calls below put nodes before ways
  // before relations, the usual order of OSM files.
  const auto chunks = [&file](const auto& items, auto member) {
    for (std::size_t i = 0; i < items.size(); i += kEntitiesPerBlock) {
      pbf::PbfBlock block;
      auto& list = block.*member;
      list.assign(items.begin() + static_cast<std::ptrdiff_t>(i),
                  items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + kEntitiesPerBlock)));
      file.blocks.push_back(std::move(block));
    }
  };
  chunks(model.nodes, &pbf::PbfBlock::dense);
  chunks(model.ways, &pbf::PbfBlock::ways);
  chunks(model.relations, &pbf::PbfBlock::relations);
  return pbf::EncodeFile(file);
}

}  // namespace tavra::startdata
