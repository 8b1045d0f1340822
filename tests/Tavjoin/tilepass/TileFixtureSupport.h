// Store tiles for the tile pass tests, written with the store's own block
// encoder: entities given with absolute coordinates and tag texts, placed in
// one or more data blocks, relation members naming (kind, block, index).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <clipper.hpp>

#include "UnitCommune/Pbf_LoLa.h"

namespace tavra::tavjoin::fixture {

using Tags = std::vector<std::pair<std::string, std::string>>;

struct Node {
  std::int64_t id = 0;
  std::int32_t lon = 0;
  std::int32_t lat = 0;
  std::vector<std::uint32_t> features;
  Tags tags;
};

struct Way {
  std::int64_t id = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> points;  // absolute (lon, lat)
  std::vector<std::uint32_t> line;
  std::vector<std::uint32_t> area;
  std::uint32_t special = 0;
  std::vector<std::int64_t> borderFlags;  // empty: all 0
  Tags tags;
};

struct Member {
  pbf::TMemberType type = pbf::TMemberType::membertypeWAY;
  std::uint32_t block = 0;
  std::uint32_t index = 0;
  std::string role;
};

struct Relation {
  std::int64_t id = 0;
  std::vector<std::uint32_t> types;  // relation type, then the route type
  std::vector<std::uint32_t> line;
  std::vector<std::uint32_t> area;
  std::vector<Member> members;
  Tags tags;
};

struct Block {
  std::vector<Node> nodes;
  std::vector<Way> ways;
  std::vector<Relation> relations;
};

struct Tile {
  std::int64_t west = 0;
  std::int64_t south = 0;
  std::int64_t east = 0;
  std::int64_t north = 0;
  std::vector<Block> blocks;
};

// The tile's bytes: header blob with its box, then one data blob per block.
std::vector<std::uint8_t> TileBytes(const Tile& tile);

// The closed rectangle x0..x1, y0..y1 as a ring.
ClipperLib::Path Ring(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
// The rectangle's part of the selection (the tile search's intersection).
ClipperLib::Paths PartOf(const ClipperLib::Path& rectangle, const ClipperLib::Paths& selection);

}  // namespace tavra::tavjoin::fixture
