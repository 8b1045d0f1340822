// shapelib's shpdump as an independent reader of shapefiles in tests.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace tavra::test {

// One shape as shpdump lists it: its parts, each a list of (x, y) vertices.
// A shape without vertices has no part.
using ShpDumpPart = std::vector<std::pair<double, double>>;
using ShpDumpShape = std::vector<ShpDumpPart>;

// True when shpdump answers on PATH.
bool HaveShpDump();

// The shapes of the file in file order, read from shpdump's listing at full
// precision; nothing when shpdump cannot read the file.
std::optional<std::vector<ShpDumpShape>> ShpDumpShapes(const std::filesystem::path& shp);

}  // namespace tavra::test
