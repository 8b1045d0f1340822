// Names and folders of the first-stage work files: written by the reading
// stage, read by the join steps and the later stages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavra::builder {

namespace fs = std::filesystem;

// Folders of the first-stage files.
struct FirstStageFolders {
  fs::path work;         // element and string files
  fs::path nodeBuckets;  // "FICNODES"
  fs::path wayBuckets;   // "FICWAYS"
};

// First-stage file names, in the work folder.
inline constexpr const char* kNodesKVFile = "NODESKV.bin";
inline constexpr const char* kKeyValNodeFile = "KeyValNode.bin";
inline constexpr const char* kWaysFile = "WAYSKVInd.bin";
inline constexpr const char* kKeyValWayFile = "KeyValWay.bin";
inline constexpr const char* kRelationsFile = "RELSKV.bin";
inline constexpr const char* kMembersFile = "ALLRELREF.bin";
inline constexpr const char* kKeyValRelFile = "KeyValRel.bin";
inline constexpr const char* kRoleFile = "Role.bin";
inline constexpr const char* kNodeMembersFile = "IDNODESREL.bin";

// Name of bucket file n ("0.bin", "1.bin", ...).
std::string BucketFileName(std::int64_t bucket);

}  // namespace tavra::builder
