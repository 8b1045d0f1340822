/*
 * Turns decoded OSM PBF blocks into flat work files for the later build steps. WriteBlockGroups
 * hands each group to the writer of its kind, and EnterKind holds the elements to type-then-id
 * order across blocks. Nodes and way references are spread over bucket files by node id, while
 * tags, roles and members go to sequential files that records refer to by offset or count.
 * tagPairs_ carries one element's string indexes to AppendTagText and must be refilled for each
 * element. Ordinals, totals and the last id run on from block to block, so one writer takes the
 * blocks in file order and is closed last.
 */
#include "builder/FirstStageWriter.h"

#include <cstring>
#include <utility>

namespace tavra::builder {
namespace {

// Both limits fit a 32-bit integer, which is what makes the final cast in ToDegree7 lossless.
constexpr std::int64_t kMaxLon = 1'800'000'000;  // 180 degrees in 1e-7 degree
constexpr std::int64_t kMaxLat = 900'000'000;
constexpr std::int64_t kNanoPerUnit = 100;       // nanodegrees per 1e-7 degree
constexpr std::uint64_t kMaxTagPairs = 0xFFFF;   // ComptKeyVal is 16 bits
constexpr std::int64_t kMemberTypeCount = 3;

const char* KindName(int kind) {
    switch (kind) {
        case 1: return "node";
        case 2: return "way";
        case 3: return "relation";
        default: return "element";
    }
}

// a / b rounded to nearest, ties to even (b > 0).
std::int64_t DivRoundEven(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    std::int64_t r = a % b;
    if (r < 0) {
        r += b;
        --q;
    }
    if (2 * r > b || (2 * r == b && (q & 1) != 0)) ++q;
    return q;
}

}  // namespace

std::string BlobText(std::int32_t blobNumber) { return "data blob " + std::to_string(blobNumber); }

// ---- BucketTable ----

BucketTable::BucketTable(fs::path folder, std::int64_t bucketCount, std::size_t bufferBytes)
    : folder_(std::move(folder)), bufferBytes_(bufferBytes), buckets_(static_cast<std::size_t>(bucketCount)) {}

// Opens a bucket's file at its first record, so a bucket that receives nothing gets no writer. The
// index is not checked here; callers take it from NodeBucket, which keeps it inside the table.
WorkFileWriter& BucketTable::Bucket(std::int64_t index) {
    std::optional<WorkFileWriter>& slot = buckets_[static_cast<std::size_t>(index)];
    if (!slot) slot.emplace(folder_ / BucketFileName(index), bufferBytes_);
    return *slot;
}

// Slots that were never opened are skipped. Closed slots stay filled, so a later Bucket call would
// return the closed writer and not reopen the file.
void BucketTable::CloseAll() {
    for (auto& slot : buckets_)
        if (slot) slot->Close();
}

// ---- FirstStageWriter ----

FirstStageWriter::FirstStageWriter(const FirstStageFolders& folders, const ReaderOptions& options)
    : options_(options),
      nodeBuckets_(folders.nodeBuckets, options.bucketCount, options.bucketBufferBytes),
      wayBuckets_(folders.wayBuckets, options.bucketCount, options.bucketBufferBytes),
      nodesKV_(folders.work / kNodesKVFile, options.fileBufferBytes),
      keyValNode_(folders.work / kKeyValNodeFile, options.fileBufferBytes),
      ways_(folders.work / kWaysFile, options.fileBufferBytes),
      keyValWay_(folders.work / kKeyValWayFile, options.fileBufferBytes),
      relations_(folders.work / kRelationsFile, options.fileBufferBytes),
      members_(folders.work / kMembersFile, options.fileBufferBytes),
      keyValRel_(folders.work / kKeyValRelFile, options.fileBufferBytes),
      roles_(folders.work / kRoleFile, options.fileBufferBytes),
      nodeMembers_(folders.work / kNodeMembersFile, options.fileBufferBytes) {}

// Belongs after the last block, since the writers are not opened again.
void FirstStageWriter::Close() {
    nodeBuckets_.CloseAll();
    wayBuckets_.CloseAll();
    for (WorkFileWriter* w : {&nodesKV_, &keyValNode_, &ways_, &keyValWay_, &relations_, &members_, &keyValRel_,
                              &roles_, &nodeMembers_})
        w->Close();
}

// Checks an element's id and its place in the input, and records both only when they pass. Ids
// must rise strictly within a kind, so a duplicate is refused too, and they may start again when
// the kind moves on: node 7 then way 3 passes, a second way 3 does not. The comparison by kind
// relies on the order of the values of Kind.
void FirstStageWriter::EnterKind(Kind kind, std::int64_t id, const BlockContext& ctx) {
    const char* name = KindName(static_cast<int>(kind));
    if (id < 0)
        throw BuilderError("the input has the negative " + std::string(name) + " id " + std::to_string(id) +
                           " (" + BlobText(ctx.blobNumber) + "); only files with ids from 0 up can be read");
    if (kind < kind_)
        throw BuilderError("the input is not sorted by type then id: " + std::string(name) + " " +
                           std::to_string(id) + " comes after the " + KindName(static_cast<int>(kind_)) + "s (" +
                           BlobText(ctx.blobNumber) + "); sort it first, e.g. with osmium sort");
    if (kind == kind_ && id <= lastId_)
        throw BuilderError("the input is not sorted by type then id: " + std::string(name) + " " +
                           std::to_string(id) + " comes after " + name + " " + std::to_string(lastId_) + " (" +
                           BlobText(ctx.blobNumber) + "); sort it first, e.g. with osmium sort");
    kind_ = kind;
    lastId_ = id;
}

// Maps a node id to its bucket: with a width of 100 and 3 buckets, ids 0 to 299 are held and 250
// goes to bucket 2. Nodes and way references both pass through here, so a reference lands in the
// bucket with the same number as the node it names. `what` and `ownerId` only shape the message.
std::int64_t FirstStageWriter::NodeBucket(std::int64_t nodeId, const char* what, std::int64_t ownerId,
                                          const BlockContext& ctx) const {
    const std::int64_t limit = options_.bucketWidth * options_.bucketCount;
    if (nodeId < 0 || nodeId >= limit)
        throw BuilderError(std::string(what) + " " + std::to_string(ownerId) +
                           (ownerId == nodeId && std::string_view(what) == "node" ? " has the id " : " refers to node id ") +
                           std::to_string(nodeId) + " (" + BlobText(ctx.blobNumber) +
                           "), outside the node ids 0 to " + std::to_string(limit - 1) +
                           " that the bucket table holds");
    return nodeId / options_.bucketWidth;
}

std::int32_t FirstStageWriter::ToDegree7(std::int64_t raw, std::int64_t offset, std::int32_t granularity,
                                         bool latitude, std::int64_t nodeId, const BlockContext& ctx) const {
    std::int64_t value = raw;
    // With a granularity of 100 and no offset the raw value already counts 1e-7 degree and needs
    // no conversion.
    if (granularity != kNanoPerUnit || offset != 0) {
        // nanodegrees = offset + granularity * raw, then to 1e-7 degree.
        const __int128 nano = static_cast<__int128>(offset) + static_cast<__int128>(granularity) * raw;
        // The product can exceed 64 bits, hence the 128-bit arithmetic. Anything past the bound is
        // set to one unit beyond the longitude limit, which the range check below refuses for
        // latitudes as well, and so the narrowing cast before the division cannot wrap. As an
        // example, granularity 1000 with raw 5 is 5000 nanodegrees, or 50 units.
        const __int128 bound = static_cast<__int128>(kMaxLon + 1) * kNanoPerUnit;
        value = (nano > bound || nano < -bound) ? (nano > 0 ? kMaxLon + 1 : -kMaxLon - 1)
                                                : DivRoundEven(static_cast<std::int64_t>(nano), kNanoPerUnit);
    }
    const std::int64_t limit = latitude ? kMaxLat : kMaxLon;
    if (value < -limit || value > limit)
        throw BuilderError("node " + std::to_string(nodeId) + " has the " + (latitude ? "latitude" : "longitude") +
                           " " + std::to_string(value) + " (1e-7 degree, " + BlobText(ctx.blobNumber) +
                           "), outside the world");
    return static_cast<std::int32_t>(value);
}

// Looks up a string of the current block and refuses a bad index or an embedded zero byte, since
// the work files end each string with a zero and such text would split in two. The result refers
// into the block's own table, so it is valid only as long as the block is.
const pbf::TByteArray& FirstStageWriter::String(std::int64_t index, const char* what, const char* kind,
                                                std::int64_t id, const BlockContext& ctx) const {
    const auto& table = ctx.block->Stringtable.S;
    if (index < 0 || static_cast<std::uint64_t>(index) >= table.size())
        throw BuilderError(std::string(kind) + " " + std::to_string(id) + " has the " + what + " string index " +
                           std::to_string(index) + " but the string table of " + BlobText(ctx.blobNumber) +
                           " has " + std::to_string(table.size()) + " entries");
    const pbf::TByteArray& s = table[static_cast<std::size_t>(index)];
    // An empty string is accepted; it is tested first because its data pointer may be null.
    if (!s.empty() && std::memchr(s.data(), 0, s.size()) != nullptr)
        throw BuilderError("string " + std::to_string(index) + " of " + BlobText(ctx.blobNumber) + " (a " + what +
                           " of " + kind + " " + std::to_string(id) + ") holds a zero byte");
    return s;
}

// `bytes` includes the two terminators of each pair. The bound on `pairs` is what lets callers
// cast the count to the 16-bit ComptKeyVal without loss.
void FirstStageWriter::CheckTagText(std::uint64_t bytes, std::uint64_t pairs, const char* kind, std::int64_t id,
                                    const BlockContext& ctx) const {
    if (bytes > options_.maxElementTagBytes)
        throw BuilderError(std::string(kind) + " " + std::to_string(id) + " (" + BlobText(ctx.blobNumber) +
                           ") has " + std::to_string(bytes) + " bytes of tag text, more than the " +
                           std::to_string(options_.maxElementTagBytes) + " the feature matchers hold");
    if (pairs > kMaxTagPairs)
        throw BuilderError(std::string(kind) + " " + std::to_string(id) + " (" + BlobText(ctx.blobNumber) +
                           ") has " + std::to_string(pairs) + " tags, more than " + std::to_string(kMaxTagPairs));
}

// Appends the pairs in tagPairs_ as key, zero, value, zero and returns the bytes written, 0 when
// there are none. "highway" with "primary" takes 7 + 7 + 2 = 16 bytes. Callers read out.Offset()
// before the call, because afterwards it points past the text.
std::uint64_t FirstStageWriter::AppendTagText(WorkFileWriter& out, const char* kind, std::int64_t id,
                                              const BlockContext& ctx) {
    // Measure and check first, so nothing of a refused element is written.
    std::uint64_t bytes = 0;
    for (const auto& [k, v] : tagPairs_)
        bytes += String(k, "key", kind, id, ctx).size() + String(v, "value", kind, id, ctx).size() + 2;
    CheckTagText(bytes, tagPairs_.size(), kind, id, ctx);
    static constexpr std::uint8_t kZero = 0;
    for (const auto& [k, v] : tagPairs_) {
        // Indexed without a check, because the measuring loop has already passed these indexes
        // through String.
        const auto& key = ctx.block->Stringtable.S[static_cast<std::size_t>(k)];
        const auto& value = ctx.block->Stringtable.S[static_cast<std::size_t>(v)];
        out.Append(key.data(), key.size());
        out.Append(&kZero, 1);
        out.Append(value.data(), value.size());
        out.Append(&kZero, 1);
    }
    return bytes;
}

// Writes one node with absolute raw coordinates; the caller has put its tags in tagPairs_. Each
// node goes to its bucket, and a tagged one also gets a record in nodesKV_ with its own copy of
// the position, so that record can be used without looking the node up.
void FirstStageWriter::WriteNode(std::int64_t id, std::int64_t rawLat, std::int64_t rawLon,
                                 const BlockContext& ctx) {
    EnterKind(Kind::Node, id, ctx);
    const pbf::TPrimitiveBlockRecord& block = *ctx.block;
    TNode node;
    node.id = id;
    node.lon = ToDegree7(rawLon, block.LonOffset, block.Granularity, false, id, ctx);
    node.lat = ToDegree7(rawLat, block.LatOffset, block.Granularity, true, id, ctx);
    nodeBuckets_.Bucket(NodeBucket(id, "node", id, ctx)).AppendRecord(node);
    ++totals_.nodes;
    if (tagPairs_.empty()) return;
    TNodeKV kv;
    kv.id = id;
    kv.lon = node.lon;
    kv.lat = node.lat;
    // Taken before AppendTagText moves the offset, so it marks the start of this node's text.
    kv.IdxKeyVal = keyValNode_.Offset();
    kv.LengthKV = static_cast<std::uint32_t>(AppendTagText(keyValNode_, "node", id, ctx));
    kv.ComptKeyVal = static_cast<std::uint16_t>(tagPairs_.size());
    nodesKV_.AppendRecord(kv);
    ++totals_.taggedNodes;
}

// Ids and coordinates are stored as differences from the previous node, so running sums restore
// them. KeysVals holds the tags of the nodes one after another, each list ended by a 0: with two
// nodes, 5 6 0 0 gives the first the pair (5, 6) and the second no tags.
void FirstStageWriter::WriteDenseNodes(const pbf::TDenseNodesRecord& dense, const BlockContext& ctx) {
    const std::size_t count = dense.Id.size();
    if (dense.Lat.size() != count || dense.Lon.size() != count)
        throw BuilderError("the dense nodes of " + BlobText(ctx.blobNumber) + " have " + std::to_string(count) +
                           " ids but " + std::to_string(dense.Lat.size()) + " latitudes and " +
                           std::to_string(dense.Lon.size()) + " longitudes");
    const auto& kvs = dense.KeysVals;
    std::size_t kvPos = 0;
    std::int64_t id = 0, lat = 0, lon = 0;
    for (std::size_t i = 0; i < count; ++i) {
        id += dense.Id[i];
        lat += dense.Lat[i];
        lon += dense.Lon[i];
        tagPairs_.clear();
        // An empty list means that no node of the group has tags; there are then no terminators to
        // read either.
        if (!kvs.empty()) {
            for (;;) {
                if (kvPos >= kvs.size())
                    throw BuilderError("the tags of dense node " + std::to_string(id) + " (" +
                                       BlobText(ctx.blobNumber) + ") run past the end of keys_vals");
                const std::int32_t key = kvs[kvPos++];
                // Zero ends the list only where a key is expected; after a key it is taken as a
                // value index.
                if (key == 0) break;
                if (kvPos >= kvs.size())
                    throw BuilderError("dense node " + std::to_string(id) + " (" + BlobText(ctx.blobNumber) +
                                       ") has a key without a value at the end of keys_vals");
                tagPairs_.emplace_back(key, kvs[kvPos++]);
            }
        }
        WriteNode(id, lat, lon, ctx);
    }
    // Leftover entries mean that the tag lists and the nodes do not line up, so tags may have gone
    // to the wrong nodes.
    if (!kvs.empty() && kvPos != kvs.size())
        throw BuilderError("keys_vals of the dense nodes of " + BlobText(ctx.blobNumber) + " has " +
                           std::to_string(kvs.size() - kvPos) + " entries beyond the last node");
}

void FirstStageWriter::WriteNodes(const pbf::TPrimitiveGroupRecord& group, const BlockContext& ctx) {
    // Entries beyond ComptNodes are left out, and a count larger than the list cannot lead past
    // its end. Ways and relations are limited the same way.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(group.ComptNodes), group.Nodes.size());
    for (std::size_t i = 0; i < count; ++i) {
        const pbf::TNodeRecord& n = group.Nodes[i];
        if (n.Keys.size() != n.Vals.size())
            throw BuilderError("node " + std::to_string(n.Id) + " (" + BlobText(ctx.blobNumber) + ") has " +
                               std::to_string(n.Keys.size()) + " keys but " + std::to_string(n.Vals.size()) +
                               " values");
        tagPairs_.clear();
        for (std::size_t t = 0; t < n.Keys.size(); ++t) tagPairs_.emplace_back(n.Keys[t], n.Vals[t]);
        WriteNode(n.Id, n.Lat, n.Lon, ctx);
    }
}

// Writes each way as one record plus one bucket entry per node reference. The references of a way
// are scattered by node id, and their ordinal, counted over the whole input, is what ties them
// back to the way and to their order in it.
void FirstStageWriter::WriteWays(const pbf::TPrimitiveGroupRecord& group, const BlockContext& ctx) {
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(group.ComptWays), group.Ways.size());
    for (std::size_t i = 0; i < count; ++i) {
        const pbf::TWayRecord& w = group.Ways[i];
        // Comes before the test for empty ways, so a way that is left out still counts for the
        // sort order.
        EnterKind(Kind::Way, w.Id, ctx);
        if (w.Refs.empty()) continue;  // a way without nodes is left out
        if (w.Keys.size() != w.Vals.size())
            throw BuilderError("way " + std::to_string(w.Id) + " (" + BlobText(ctx.blobNumber) + ") has " +
                               std::to_string(w.Keys.size()) + " keys but " + std::to_string(w.Vals.size()) +
                               " values");
        tagPairs_.clear();
        for (std::size_t t = 0; t < w.Keys.size(); ++t) tagPairs_.emplace_back(w.Keys[t], w.Vals[t]);
        TWay_Idx way;
        way.id = w.Id;
        way.ComptNodeId = static_cast<std::uint32_t>(w.Refs.size());
        // Ordinal of the way's first reference. After 10 references, a way with 4 nodes gets
        // IdxNode 10, owns ordinals 10 to 13, and the next way starts at 14.
        way.IdxNode = static_cast<std::uint64_t>(wayRefOrdinal_);
        way.IdxKeyVal = keyValWay_.Offset();
        way.LengthKV = static_cast<std::uint32_t>(AppendTagText(keyValWay_, "way", w.Id, ctx));
        way.ComptKeyVal = static_cast<std::uint16_t>(tagPairs_.size());
        std::int64_t nodeId = 0;
        // Refs are differences too, and the sum starts from 0 for each way.
        for (const std::int64_t delta : w.Refs) {
            nodeId += delta;
            const std::int64_t bucket = NodeBucket(nodeId, "way", w.Id, ctx);
            wayBuckets_.Bucket(bucket).AppendRecord(TRefTri{wayRefOrdinal_, nodeId});
            ++wayRefOrdinal_;
        }
        // Follows the references, so a node id outside the buckets throws before the way's own
        // record is written.
        ways_.AppendRecord(way);
        ++totals_.ways;
    }
    // wayRefOrdinal_ is not reset between groups, so this assigns the total so far instead of
    // adding to it.
    totals_.wayNodeRefs = wayRefOrdinal_;
}

// Goes over the members twice, first to check and measure, then to write. A relation record holds
// the number of its members but no start position; as members are appended in relation order, the
// start is the sum of ComptRef over the relations written before.
void FirstStageWriter::WriteRelations(const pbf::TPrimitiveGroupRecord& group, const BlockContext& ctx) {
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(group.ComptRelations), group.Relations.size());
    static constexpr std::uint8_t kZero = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const pbf::TRelationRecord& r = group.Relations[i];
        EnterKind(Kind::Relation, r.Id, ctx);
        const std::size_t members = r.Memids.size();
        if (members == 0) continue;  // a relation without members is left out
        if (r.Types.size() != members || r.RolesSid.size() != members)
            throw BuilderError("relation " + std::to_string(r.Id) + " (" + BlobText(ctx.blobNumber) + ") has " +
                               std::to_string(members) + " member ids, " + std::to_string(r.Types.size()) +
                               " member types and " + std::to_string(r.RolesSid.size()) + " roles");
        if (r.Keys.size() != r.Vals.size())
            throw BuilderError("relation " + std::to_string(r.Id) + " (" + BlobText(ctx.blobNumber) + ") has " +
                               std::to_string(r.Keys.size()) + " keys but " + std::to_string(r.Vals.size()) +
                               " values");
        TRel rel;
        rel.id = r.Id;
        rel.ComptRef = static_cast<std::uint32_t>(members);
        // Check every member before anything of the relation is written.
        std::uint64_t roleBytes = 0;
        std::int64_t memberId = 0;
        for (std::size_t m = 0; m < members; ++m) {
            memberId += r.Memids[m];
            const auto type = static_cast<std::int64_t>(r.Types[m]);
            if (type < 0 || type >= kMemberTypeCount)
                throw BuilderError("member " + std::to_string(m) + " of relation " + std::to_string(r.Id) + " (" +
                                   BlobText(ctx.blobNumber) + ") has the unknown member type " +
                                   std::to_string(type));
            if (memberId < 0)
                throw BuilderError("member " + std::to_string(m) + " of relation " + std::to_string(r.Id) + " (" +
                                   BlobText(ctx.blobNumber) + ") has the negative id " + std::to_string(memberId));
            // One byte more per role for its terminator, so a member with an empty role still
            // takes one byte.
            roleBytes += String(r.RolesSid[m], "role", "relation", r.Id, ctx).size() + 1;
        }
        // LengthRole has 32 bits; a larger sum would be cut by the cast below.
        if (roleBytes > 0xFFFFFFFFull)
            throw BuilderError("relation " + std::to_string(r.Id) + " has more role text than 4 GiB");
        tagPairs_.clear();
        for (std::size_t t = 0; t < r.Keys.size(); ++t) tagPairs_.emplace_back(r.Keys[t], r.Vals[t]);
        rel.IdxKeyVal = keyValRel_.Offset();
        rel.LengthKV = static_cast<std::uint32_t>(AppendTagText(keyValRel_, "relation", r.Id, ctx));
        rel.ComptKeyVal = static_cast<std::uint16_t>(tagPairs_.size());
        // Sets a flag when the key is exactly "type" and the value is one of four known texts.
        // Other values set no flag, and the relation is still written.
        for (const auto& [k, v] : tagPairs_) {
            const auto& key = ctx.block->Stringtable.S[static_cast<std::size_t>(k)];
            if (key.size() != 4 || std::memcmp(key.data(), "type", 4) != 0) continue;
            const auto& value = ctx.block->Stringtable.S[static_cast<std::size_t>(v)];
            const std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
            if (text == "multipolygon") rel.TypeMultiPoly = true;
            if (text == "boundary") rel.TypeBoundary = true;
            if (text == "waterway") rel.TypeWaterWay = true;
            if (text == "route") rel.TypeRoute = true;
        }
        rel.IdxRole = roles_.Offset();
        rel.LengthRole = static_cast<std::uint32_t>(roleBytes);
        // The checking pass has used up the running sum, so the member ids are summed again from
        // 0.
        memberId = 0;
        for (std::size_t m = 0; m < members; ++m) {
            memberId += r.Memids[m];
            const auto& role = ctx.block->Stringtable.S[static_cast<std::size_t>(r.RolesSid[m])];
            roles_.Append(role.data(), role.size());
            roles_.Append(&kZero, 1);
            const auto type = static_cast<std::uint8_t>(r.Types[m]);
            // The stored type is shifted by kMemberNode, while the test below uses the input's own
            // numbering, in which 0 is a node.
            members_.AppendRecord(TRelRef{static_cast<std::uint64_t>(memberOrdinal_),
                                          static_cast<std::uint64_t>(memberId),
                                          static_cast<std::uint8_t>(kMemberNode + type)});
            // Node members are also listed on their own, once per membership, so a node used by
            // two relations appears twice.
            if (type == 0) nodeMembers_.AppendRecord(RecordId{memberId});
            ++memberOrdinal_;
        }
        relations_.AppendRecord(rel);
        ++totals_.relations;
    }
    // A running total over the blocks, like the way references.
    totals_.members = memberOrdinal_;
}

// Entry point for one decoded block. The context only points at the block, which must therefore
// outlive the call; `blobNumber` serves the error messages.
void FirstStageWriter::WriteBlockGroups(const pbf::TPrimitiveBlockRecord& block, std::int32_t blobNumber) {
    const BlockContext ctx{&block, blobNumber};
    // Checked once for the block, since ToDegree7 multiplies by it: zero would put every node at
    // the offset and a negative value would mirror the coordinates.
    if (block.Granularity <= 0)
        throw BuilderError(BlobText(blobNumber) + " has the granularity " + std::to_string(block.Granularity) +
                           "; it must be positive");
    // Within a group, nodes come before ways and ways before relations, which is the order
    // EnterKind demands. A group with both plain and dense nodes passes only if the dense ids
    // continue above the plain ones.
    for (const pbf::TPrimitiveGroupRecord& group : block.Primitivegroup) {
        if (group.XNodes) WriteNodes(group, ctx);
        if (group.XNodesDense) WriteDenseNodes(group.Dense, ctx);
        if (group.XWays) WriteWays(group, ctx);
        if (group.XRelations) WriteRelations(group, ctx);
    }
}

}  // namespace tavra::builder
