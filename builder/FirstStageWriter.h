// The writing step of the reading stage: decoded blocks, taken strictly in file
// order, spread into the first-stage work files (node and way-reference
// buckets, element records, tag and role strings). It also refuses input that
// would break what later stages rely on: kinds out of order, ids not ascending,
// negative ids, node ids beyond the bucket table, coordinates off the world,
// tag text beyond the matchers' buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UnitCommune/pbPBFMessages.h"
#include "builder/ReadingStage.h"
#include "builder/WorkFiles.h"

namespace tavra::builder {

// One table of bucket files, each created when its first record arrives.
class BucketTable {
public:
    BucketTable(fs::path folder, std::int64_t bucketCount, std::size_t bufferBytes);
    WorkFileWriter& Bucket(std::int64_t index);
    void CloseAll();

private:
    fs::path folder_;
    std::size_t bufferBytes_;
    std::vector<std::optional<WorkFileWriter>> buckets_;
};

class FirstStageWriter {
public:
    FirstStageWriter(const FirstStageFolders& folders, const ReaderOptions& options);

    // Writes the groups of one decoded block; `blobNumber` names it in errors.
    void WriteBlockGroups(const pbf::TPrimitiveBlockRecord& block, std::int32_t blobNumber);
    // Closes every file (renaming it to its final name).
    void Close();

    const ReadingTotals& Totals() const noexcept { return totals_; }

private:
    enum class Kind { None = 0, Node = 1, Way = 2, Relation = 3 };

    struct BlockContext {
        const pbf::TPrimitiveBlockRecord* block;
        std::int32_t blobNumber;
    };

    void EnterKind(Kind kind, std::int64_t id, const BlockContext& ctx);
    // One node; its tags are the pairs gathered in tagPairs_.
    void WriteNode(std::int64_t id, std::int64_t rawLat, std::int64_t rawLon, const BlockContext& ctx);
    // Appends the strings of tagPairs_ to `out`; returns their byte count.
    std::uint64_t AppendTagText(WorkFileWriter& out, const char* kind, std::int64_t id, const BlockContext& ctx);
    const pbf::TByteArray& String(std::int64_t index, const char* what, const char* kind, std::int64_t id,
                                  const BlockContext& ctx) const;
    void WriteDenseNodes(const pbf::TDenseNodesRecord& dense, const BlockContext& ctx);
    void WriteNodes(const pbf::TPrimitiveGroupRecord& group, const BlockContext& ctx);
    void WriteWays(const pbf::TPrimitiveGroupRecord& group, const BlockContext& ctx);
    void WriteRelations(const pbf::TPrimitiveGroupRecord& group, const BlockContext& ctx);
    std::int64_t NodeBucket(std::int64_t nodeId, const char* what, std::int64_t ownerId,
                            const BlockContext& ctx) const;
    std::int32_t ToDegree7(std::int64_t raw, std::int64_t offset, std::int32_t granularity, bool latitude,
                           std::int64_t nodeId, const BlockContext& ctx) const;
    void CheckTagText(std::uint64_t bytes, std::uint64_t pairs, const char* kind, std::int64_t id,
                      const BlockContext& ctx) const;

    ReaderOptions options_;
    BucketTable nodeBuckets_;
    BucketTable wayBuckets_;
    WorkFileWriter nodesKV_, keyValNode_, ways_, keyValWay_, relations_, members_, keyValRel_, roles_,
        nodeMembers_;
    Kind kind_ = Kind::None;
    std::int64_t lastId_ = -1;
    std::int64_t wayRefOrdinal_ = 0;  // OrdreWay and IdxNode
    std::int64_t memberOrdinal_ = 0;  // OrdreRel
    ReadingTotals totals_;
    std::vector<std::pair<std::int64_t, std::int64_t>> tagPairs_;  // string indexes, reused per element
};

// Context text for errors: "blob 12".
std::string BlobText(std::int32_t blobNumber);

}  // namespace tavra::builder
