// Small .osm.pbf files for the reader's tests, including broken ones that no
// careful writer would produce, written through the codec's in-memory encoder.
#pragma once

#include "UnitCommune/PbfFileEncoder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavra::builder::test {

using Tags = pbf::PbfTags;
using FixtureNode = pbf::PbfNode;
using FixtureMember = pbf::PbfMember;
using FixtureWay = pbf::PbfWay;
using FixtureRelation = pbf::PbfRelation;
using FixtureBlock = pbf::PbfBlock;
using Compression = pbf::PbfCompression;
using FixtureFile = pbf::PbfFile;
using pbf::EncodeFile;

void WriteFixture(const std::filesystem::path& path, const std::string& bytes);

// A fresh empty folder below the system's temporary folder; it is removed with
// everything in it when the test program ends.
std::filesystem::path FreshFolder(const std::string& name);

}  // namespace tavra::builder::test
