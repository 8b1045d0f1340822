// Small .osm.pbf files encoded in memory: one data block per PbfBlock, each
// with its own string table, deflated (or left raw). Used where a whole file
// is made at once from a model that fits in memory (the start data's world
// file, test inputs). It also writes what no careful writer would (raw tag
// indexes, an out-of-range string index, a wrong compression field), so that
// the readers' checks can be exercised.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavra::pbf {

using PbfTags = std::vector<std::pair<std::string, std::string>>;

struct PbfNode {
  std::int64_t id;
  std::int64_t lat;  // in granularity units
  std::int64_t lon;
  PbfTags tags;
};

struct PbfMember {
  int type;  // 0 node, 1 way, 2 relation
  std::int64_t id;
  std::string role;
};

struct PbfWay {
  std::int64_t id;
  std::vector<std::int64_t> refs;
  PbfTags tags;
};

struct PbfRelation {
  std::int64_t id;
  std::vector<PbfMember> members;
  PbfTags tags;
};

struct PbfBlock {
  std::vector<PbfNode> dense;
  std::vector<PbfNode> plain;
  std::vector<PbfWay> ways;
  std::vector<PbfRelation> relations;
  std::int32_t granularity = 100;
  std::int64_t latOffset = 0;
  std::int64_t lonOffset = 0;
  // Raw overrides for broken blocks.
  std::vector<std::int32_t> rawKeysVals;  // used instead of the dense nodes' tags when set
  bool useRawKeysVals = false;
  std::int32_t extraStringIndex = -1;  // a way tag key index to inject (out of range)
};

enum class PbfCompression { Zlib, Raw, Lzma };

struct PbfFile {
  std::vector<PbfBlock> blocks;
  bool withHeader = true;
  std::vector<std::string> requiredFeatures = {"OsmSchema-V0.6", "DenseNodes"};
  PbfCompression compression = PbfCompression::Zlib;
  std::string writingProgram = "tavra-test";
};

std::string EncodeFile(const PbfFile& file);

}  // namespace tavra::pbf
