// Store tiles written with our own store encoders for the tile decoding and
// classification tests: blocks of nodes, ways and relations given with
// absolute coordinates (1e-7 degree) and member positions (block, index).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UnitCommune/Pbf_LoLa.h"
#include "viewer/foundation/tiles/MapTileOSM.h"

namespace tavra::viewer::tile_fixture {

using Tags = std::vector<std::pair<std::string, std::string>>;
using Point = std::pair<std::int32_t, std::int32_t>;  // lon, lat in 1e-7 degree

struct WayDef {
  std::int64_t id = 0;
  std::vector<Point> points{};
  std::vector<std::uint32_t> lines{};
  std::vector<std::uint32_t> areas{};
  std::uint32_t special = 0;
  Tags tags{};
  std::vector<std::int64_t> border{};  // the store's border flags, one per vertex (none: all 0)
};

struct NodeDef {
  std::int64_t id = 0;
  Point point{};
  std::vector<std::uint32_t> features{};
  Tags tags{};
};

struct Member {
  pbf::TMemberType type = pbf::TMemberType::membertypeWAY;
  std::uint32_t block = 0;
  std::uint32_t index = 0;
  std::string role{};  // the member's role in a relation (none: the block's empty string)
};

struct RelationDef {
  std::int64_t id = 0;
  std::vector<Member> members{};
  std::vector<std::uint32_t> lines{};
  std::vector<std::uint32_t> areas{};
  std::vector<std::uint32_t> types{};  // TypeFeature: relation type, then route type
  Tags tags{};
};

class TileMaker {
 public:
  // Box west, south, east, north in 1e-7 degree.
  TileMaker(std::int32_t west = 74'000'000, std::int32_t south = 437'000'000, std::int32_t east = 74'500'000,
            std::int32_t north = 437'500'000);

  Member AddNode(std::uint32_t block, const NodeDef& node);
  Member AddWay(std::uint32_t block, const WayDef& way);
  Member AddRelation(std::uint32_t block, const RelationDef& relation);
  // A way whose deltas are given as they stand on the wire.
  Member AddRawWay(std::uint32_t block, pbf::TWayLoLaRecord way);

  std::int32_t West() const noexcept { return west_; }
  std::int32_t South() const noexcept { return south_; }
  std::int32_t East() const noexcept { return east_; }
  std::int32_t North() const noexcept { return north_; }

  // Header blob, then one data blob per block.
  std::vector<std::uint8_t> Bytes() const;
  // The same with the data blobs stored uncompressed (raw), so that damage
  // to the bytes reaches the messages themselves.
  std::vector<std::uint8_t> RawBytes() const;

 private:
  pbf::TPrimitiveBlockLoLaRecord& Block(std::uint32_t b);
  std::uint32_t String(pbf::TPrimitiveBlockLoLaRecord& block, const std::string& text);
  void SetTags(pbf::TPrimitiveBlockLoLaRecord& block, const Tags& tags, pbf::TDynArrayUInt32& keys,
               pbf::TDynArrayUInt32& vals);

  std::int32_t west_, south_, east_, north_;
  std::vector<pbf::TPrimitiveBlockLoLaRecord> blocks_{};
};

// Decodes, builds the objects and classifies with `style` and `filters`, as a load task does.
std::unique_ptr<MapTileOSM> DecodeAndClassify(const std::vector<std::uint8_t>& bytes, TMapStyle& style,
                                              const TViewFilters& filters = DefaultViewFilters());
// The same with a style of no rules.
std::unique_ptr<MapTileOSM> DecodeAndClassify(const std::vector<std::uint8_t>& bytes,
                                              const TViewFilters& filters = DefaultViewFilters());

// The ids of the objects of a chain, in chain order.
std::vector<std::int64_t> ChainIds(const TChainStoreBis& chain);

// A style for a test: line, area and node rules with the given feature
// numbers (rule 0 first in each table); the boundary lines get typewayboundary.
// Drawing order is the reverse of the feature order.
class RulesScope {
 public:
  RulesScope(const std::vector<std::uint16_t>& areas, const std::vector<std::uint16_t>& lines,
             const std::vector<std::uint16_t>& nodes, const std::vector<std::uint16_t>& boundaryLines);
  RulesScope(const RulesScope&) = delete;
  RulesScope& operator=(const RulesScope&) = delete;

  TMapStyle Style;
};

}  // namespace tavra::viewer::tile_fixture
