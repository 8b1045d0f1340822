// Small .osm.pbf files written byte by byte for the reader's tests, including
// broken ones that no PBF writer would produce.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavra::builder::test {

using Tags = std::vector<std::pair<std::string, std::string>>;

struct FixtureNode {
  std::int64_t id;
  std::int64_t lat;  // in granularity units
  std::int64_t lon;
  Tags tags;
};

struct FixtureMember {
  int type;  // 0 node, 1 way, 2 relation
  std::int64_t id;
  std::string role;
};

struct FixtureWay {
  std::int64_t id;
  std::vector<std::int64_t> refs;
  Tags tags;
};

struct FixtureRelation {
  std::int64_t id;
  std::vector<FixtureMember> members;
  Tags tags;
};

struct FixtureBlock {
  std::vector<FixtureNode> dense;
  std::vector<FixtureNode> plain;
  std::vector<FixtureWay> ways;
  std::vector<FixtureRelation> relations;
  std::int32_t granularity = 100;
  std::int64_t latOffset = 0;
  std::int64_t lonOffset = 0;
  // Raw overrides for broken blocks.
  std::vector<std::int32_t> rawKeysVals;  // used instead of the dense nodes' tags when set
  bool useRawKeysVals = false;
  std::int32_t extraStringIndex = -1;  // a way tag key index to inject (out of range)
};

enum class Compression { Zlib, Raw, Lzma };

struct FixtureFile {
  std::vector<FixtureBlock> blocks;
  bool withHeader = true;
  std::vector<std::string> requiredFeatures = {"OsmSchema-V0.6", "DenseNodes"};
  Compression compression = Compression::Zlib;
};

std::string EncodeFile(const FixtureFile& file);
void WriteFixture(const std::filesystem::path& path, const std::string& bytes);

// A fresh empty folder below the system's temporary folder; it is removed with
// everything in it when the test program ends.
std::filesystem::path FreshFolder(const std::string& name);

}  // namespace tavra::builder::test
