/*
 * Resolves relation members in four steps that pass data on through work files.
 * ResolveRelationNodes must come first, since the other three read its node records.
 * IndexRelationMembers also needs the finished way box file, and turns member ids into record
 * numbers with one forward IdCursor per target file. BuildRelationBoxes follows those numbers to
 * coordinates and way boxes, while AttachMemberNodeTags needs nothing from the two steps before
 * it. Record position is the shared key between the files, so a step that finds nothing for an
 * entry still writes a record in its place.
 */
#include "builder/reading/RelationMembers.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "builder/BuilderError.h"
#include "platform/LittleEndian.h"
#include "builder/reading/ReadingStage.h"
#include "builder/workfiles/RoleList.h"

namespace tavra::builder {
namespace {

constexpr std::size_t kTextBufferBytes = 1 << 16;
constexpr std::string_view kInnerRole = "inner";
constexpr std::string_view kOuterRole = "outer";

// A sequential reader of a file of records that start with their int64 id, in
// ascending id order, asked for ids in ascending order. Records with the
// missing-node id are passed over (they still count as records).
class IdCursor {
 public:
  IdCursor(fs::path path, std::size_t recordSize, std::size_t bufferBytes)
      : path_(std::move(path)), recordSize_(recordSize), bytes_(recordSize) {
    const std::int64_t size = FileSizeOf(path_);
    // Checked before the reader is opened, so the division below is exact and count_ is the true
    // number of records.
    if (size % static_cast<std::int64_t>(recordSize) != 0)
      throw BuilderError("work file " + path_.string() + " has " + std::to_string(size) +
                         " bytes, not a whole number of " + std::to_string(recordSize) + "-byte records");
    count_ = static_cast<std::uint64_t>(size) / recordSize;
    reader_.emplace(path_, bufferBytes);
  }

  // Index of the first record whose id is `id`, or nothing.
  std::optional<std::uint64_t> Find(std::int64_t id) {
    // Reads on only while the last id is below the one asked for, so asking again for the same id
    // costs no read. With ids 5, missing, 7, 7, Find(7) reads three records and returns 2. Find(8)
    // then reads the second 7, reaches the end and returns nothing.
    while ((!current_ || *current_ < id) && read_ < count_) {
      reader_->Read(bytes_.data(), recordSize_);
      ++read_;
      const auto recordId = platform::GetLE<std::int64_t>(bytes_.data());
      // read_ has already been advanced, so the indexes of later records stay true positions in
      // the file. The skip comes before the order check because the missing id need not fit the
      // ascending order.
      if (recordId == kMissingNodeId) continue;
      if (current_ && recordId < *current_)
        throw BuilderError("work file " + path_.string() + " is not in ascending id order at record " +
                           std::to_string(read_ - 1) + " (id " + std::to_string(recordId) + " after " +
                           std::to_string(*current_) + ")");
      // Moves only when the id changes, which keeps index_ on the first of several records with
      // the same id.
      if (!current_ || recordId != *current_) {
        current_ = recordId;
        index_ = read_ - 1;
      }
    }
    if (current_ && *current_ == id) return index_;
    return std::nullopt;
  }

 private:
  fs::path path_;
  std::size_t recordSize_;
  std::vector<std::uint8_t> bytes_;
  // Optional so that the constructor can open it in its body, after the size check.
  std::optional<WorkFileReader> reader_;
  std::uint64_t count_ = 0;
  std::uint64_t read_ = 0;
  std::optional<std::int64_t> current_;  // id of the last record read
  std::uint64_t index_ = 0;              // first record with that id
};

// Record `index` of a file read by record number.
template <class T>
T ReadRecordAt(const WorkFileReader& file, std::uint64_t index) {
  std::uint8_t bytes[RecordFormat<T>::kSize];
  // The index is scaled to a byte offset, so record 3 starts at three times the record size. The
  // caller must have checked the index against the record count.
  file.ReadAt(index * RecordFormat<T>::kSize, bytes, sizeof bytes);
  return RecordFormat<T>::Load(bytes);
}

}  // namespace

std::int64_t ResolveRelationNodes(const JoinFolders& folders, const JoinOptions& options) {
  CheckJoinOptions(options);
  WorkFileWriter problems(WorkFile(folders.work, kMissingRelationNodesList), kTextBufferBytes);
  WorkFileWriter out(WorkFile(folders.work, kRelationNodesFile), options.fileBufferBytes);
  std::vector<RecordId> ids = ReadRecordFile<RecordId>(WorkFile(folders.work, kNodeMembersFile));
  // Ascending order lets each node bucket be loaded once and scanned forward once.
  std::sort(ids.begin(), ids.end(), [](const RecordId& a, const RecordId& b) { return a.id < b.id; });

  std::int64_t missing = 0;
  // No bucket has number -1, so the first id in range forces a load.
  std::int64_t loaded = -1;
  std::vector<TNode> nodes;
  std::size_t a = 0;
  for (const RecordId& member : ids) {
    const std::int64_t v = member.id;
    const TNode* found = nullptr;
    // The sign is tested first because division rounds toward zero: with a width of 100, id -5
    // would land in bucket 0. With 3 buckets, id 250 falls in bucket 2, while 300 gives 3 and
    // counts as missing without a load.
    if (v >= 0 && v / options.nodeBucketWidth < options.nodeBucketCount) {
      const std::int64_t bucket = v / options.nodeBucketWidth;
      if (bucket != loaded) {
        nodes = LoadNodeBucket(folders, options, bucket);
        loaded = bucket;
        // The position belongs to the bucket just replaced, so it starts over with the new one.
        a = 0;
      }
      while (a < nodes.size() && nodes[a].id < v) ++a;
      // The scan stops on an equal id without passing it, so a repeated member id finds the same
      // node again.
      if (a < nodes.size() && nodes[a].id == v) found = &nodes[a];
    }
    if (found != nullptr) {
      out.AppendRecord(TNodeKV{v, found->lon, found->lat, 0, 0, 0});
    } else {
      ++missing;
      AppendLine(problems, std::to_string(v));
      // Keeps one output record per id, repeats included. IdCursor and AttachMemberNodeTags both
      // recognise this id and leave it out of their order checks.
      out.AppendRecord(TNodeKV{kMissingNodeId, 0, 0, 0, 0, 0});
    }
  }
  out.Close();
  problems.Close();
  return missing;
}

std::int64_t IndexRelationMembers(const JoinFolders& folders, const JoinOptions& options) {
  const fs::path membersPath = WorkFile(folders.work, kMembersFile);
  std::vector<TRelRef> members = ReadRecordFile<TRelRef>(membersPath);
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Ordinals equal to positions are unique and in range, which is what makes indexing `resolved`
    // by OrdreRel valid after the sort.
    if (members[i].OrdreRel != i)
      throw BuilderError("member record " + std::to_string(i) + " of " + membersPath.string() + " has the ordinal " +
                         std::to_string(members[i].OrdreRel));
    const std::uint8_t kind = members[i].Type1;
    if (kind != kMemberNode && kind != kMemberWay && kind != kMemberRelation)
      throw BuilderError("member record " + std::to_string(i) + " of " + membersPath.string() +
                         " has the unknown member kind " + std::to_string(kind));
  }
  // Groups the members by kind with ids ascending inside each group, as IdCursor requires. Each
  // target file is then read forward at most once, however the relations mix their members.
  std::sort(members.begin(), members.end(), [](const TRelRef& a, const TRelRef& b) {
    return a.Type1 != b.Type1 ? a.Type1 < b.Type1 : a.RefId < b.RefId;
  });

  IdCursor nodes(WorkFile(folders.work, kRelationNodesFile), RecordFormat<TNodeKV>::kSize, options.fileBufferBytes);
  IdCursor ways(WorkFile(folders.work, kWayBoxFile), RecordFormat<TWay_Idx_Box>::kSize, options.fileBufferBytes);
  IdCursor relations(WorkFile(folders.work, kRelationsFile), RecordFormat<TRel>::kSize, options.fileBufferBytes);

  std::vector<TRelRef_Index> resolved(members.size());
  std::int64_t unresolved = 0;
  for (const TRelRef& m : members) {
    IdCursor& file = m.Type1 == kMemberNode ? nodes : m.Type1 == kMemberWay ? ways : relations;
    std::optional<std::uint64_t> index;
    // RefId is unsigned. A value above the int64 maximum would change sign in the cast and break
    // the ascending order of requests, so it is counted as unresolved without a search.
    if (m.RefId <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      index = file.Find(static_cast<std::int64_t>(m.RefId));
    // Storing by ordinal undoes the sort. BuildRelationBoxes depends on this, as it takes the
    // members relation by relation in their first order.
    if (index)
      resolved[m.OrdreRel] = TRelRef_Index{*index, m.RefId, m.Type1};
    else
      ++unresolved;
  }
  // Swapping with an empty vector releases the memory before the output is written, which clear()
  // would not do.
  std::vector<TRelRef>().swap(members);

  WorkFileWriter out(WorkFile(folders.work, kIndexedMembersFile), options.fileBufferBytes);
  for (const TRelRef_Index& r : resolved) out.AppendRecord(r);
  out.Close();
  return unresolved;
}

void BuildRelationBoxes(const JoinFolders& folders, const JoinOptions& options) {
  const fs::path relPath = WorkFile(folders.work, kRelationsFile);
  const fs::path memberPath = WorkFile(folders.work, kIndexedMembersFile);
  const fs::path nodePath = WorkFile(folders.work, kRelationNodesFile);
  const fs::path wayPath = WorkFile(folders.work, kWayBoxFile);
  const std::uint64_t relCount = RecordCount<TRel>(relPath);
  const std::uint64_t memberCount = RecordCount<TRelRef_Index>(memberPath);
  const std::uint64_t nodeCount = RecordCount<TNodeKV>(nodePath);
  const std::uint64_t wayCount = RecordCount<TWay_Idx_Box>(wayPath);
  WorkFileReader rels(relPath, options.fileBufferBytes);
  WorkFileReader members(memberPath, options.fileBufferBytes);
  WorkFileReader roles(WorkFile(folders.work, kRoleFile), options.fileBufferBytes);
  // These two are read by record number in whatever order the members name them, unlike the
  // sequential readers above.
  const WorkFileReader nodeFile(nodePath, 1);
  const WorkFileReader wayFile(wayPath, 1);
  WorkFileWriter boxOut(WorkFile(folders.work, kRelationBoxFile), options.fileBufferBytes);
  WorkFileWriter refOut(WorkFile(folders.work, kMemberRefFile), options.fileBufferBytes);

  auto checkIndex = [](std::uint64_t index, std::uint64_t count, const fs::path& file, std::int64_t relationId) {
    if (index >= count)
      throw BuilderError("a member of relation " + std::to_string(relationId) + " names record " +
                         std::to_string(index) + " of " + file.string() + ", which holds " + std::to_string(count));
  };

  std::string roleText;
  std::vector<std::uint8_t> refBytes;
  std::uint64_t membersRead = 0;
  for (std::uint64_t i = 0; i < relCount; ++i) {
    const TRel rel = rels.ReadRecord<TRel>();
    // Role texts must lie back to back in relation order. Comparing offsets before each read
    // catches a gap or overlap before roles are given to the wrong relation.
    if (rel.IdxRole != roles.Offset())
      throw BuilderError("relation " + std::to_string(rel.id) + " has its roles at byte " +
                         std::to_string(rel.IdxRole) + " of " + std::string(kRoleFile) + ", expected at byte " +
                         std::to_string(roles.Offset()));
    // membersRead never exceeds memberCount thanks to this check, so the unsigned subtraction
    // cannot wrap. With 10 members in the file and 8 read, a relation claiming 3 is refused.
    if (rel.ComptRef > memberCount - membersRead)
      throw BuilderError("relation " + std::to_string(rel.id) + " has " + std::to_string(rel.ComptRef) +
                         " members but " + memberPath.string() + " holds only " +
                         std::to_string(memberCount - membersRead) + " more");
    roleText.resize(rel.LengthRole);
    roles.Read(roleText.data(), roleText.size());
    const std::vector<std::string_view> memberRoles = SplitRoles(roleText, rel.ComptRef, rel.id);

    // refOut.Offset() is taken before this relation's references are appended, so it is the byte
    // where they begin. MarkRelationWays compares it with its own read position.
    TRel_Idx_Box box{kEmptyBox,        rel.id,           rel.ComptRef,  rel.ComptKeyVal, rel.LengthKV,
                     rel.LengthRole,   refOut.Offset(),  rel.IdxKeyVal, rel.IdxRole,     rel.TypeMultiPoly,
                     rel.TypeBoundary, rel.TypeWaterWay, rel.TypeRoute};
    constexpr std::size_t kRefSize = RecordFormat<TRefRoleRelation>::kSize;
    refBytes.resize(std::size_t{rel.ComptRef} * kRefSize);
    for (std::uint32_t m = 0; m < rel.ComptRef; ++m) {
      const TRelRef_Index member = members.ReadRecord<TRelRef_Index>();
      // The ring mark starts as none and changes only for a way whose role is exactly "inner" or
      // "outer". Members of other kinds keep none whatever their role says.
      TRefRoleRelation ref{static_cast<std::int64_t>(member.RefId), member.IndexRef, member.type1, kRingNone, 0};
      if (member.type1 == kMemberNode) {
        checkIndex(member.IndexRef, nodeCount, nodePath, rel.id);
        const TNodeKV node = ReadRecordAt<TNodeKV>(nodeFile, member.IndexRef);
        // Only nodes and ways widen the box. A relation whose members are all relations keeps
        // kEmptyBox, as nested boxes are not followed.
        ExtendBox(box.box, node.lon, node.lat);
      } else if (member.type1 == kMemberWay) {
        if (memberRoles[m] == kInnerRole)
          ref.InOutput = kRingInner;
        else if (memberRoles[m] == kOuterRole)
          ref.InOutput = kRingOuter;
        checkIndex(member.IndexRef, wayCount, wayPath, rel.id);
        ExtendBox(box.box, ReadRecordAt<TWay_Idx_Box>(wayFile, member.IndexRef).box);
      }
      RecordFormat<TRefRoleRelation>::Store(ref, refBytes.data() + m * kRefSize);
    }
    membersRead += rel.ComptRef;
    boxOut.AppendRecord(box);
    refOut.Append(refBytes.data(), refBytes.size());
  }
  // The check inside the loop catches too few members; this one catches records left over after
  // the last relation.
  if (membersRead != memberCount)
    throw BuilderError(memberPath.string() + " holds " + std::to_string(memberCount) +
                       " members but the relations of " + relPath.string() + " have " + std::to_string(membersRead));
  refOut.Close();
  boxOut.Close();
}

std::int64_t AttachMemberNodeTags(const JoinFolders& folders, const JoinOptions& options) {
  const fs::path memberPath = WorkFile(folders.work, kRelationNodesFile);
  const fs::path taggedPath = WorkFile(folders.work, kNodesKVFile);
  const std::uint64_t memberCount = RecordCount<TNodeKV>(memberPath);
  const std::uint64_t taggedCount = RecordCount<TNodeKV>(taggedPath);
  WorkFileReader members(memberPath, options.fileBufferBytes);
  WorkFileReader tagged(taggedPath, options.fileBufferBytes);
  WorkFileWriter out(WorkFile(folders.work, kRelationNodesKVFile), options.fileBufferBytes);

  std::int64_t untagged = 0;
  std::optional<TNodeKV> current;  // the tagged node read last
  std::uint64_t taggedRead = 0;
  std::optional<std::int64_t> previous;  // the member node id before
  // A merge of two ascending files that appends exactly one record per member, so a record index
  // into the input also fits the output. For members 4, 4, 9 and tagged nodes 4, 7, both 4s get
  // the tagged record, 9 is copied unchanged and the result is 1.
  for (std::uint64_t i = 0; i < memberCount; ++i) {
    const TNodeKV member = members.ReadRecord<TNodeKV>();
    if (member.id != kMissingNodeId) {
      // Equal ids are allowed here because member nodes may repeat, whereas the tagged file below
      // must rise strictly.
      if (previous && member.id < *previous)
        throw BuilderError(memberPath.string() + " is not in ascending id order at record " + std::to_string(i));
      previous = member.id;
      while ((!current || current->id < member.id) && taggedRead < taggedCount) {
        const TNodeKV next = tagged.ReadRecord<TNodeKV>();
        if (current && next.id <= current->id)
          throw BuilderError(taggedPath.string() + " is not in ascending id order at record " +
                             std::to_string(taggedRead));
        current = next;
        ++taggedRead;
      }
      if (current && current->id == member.id) {
        out.AppendRecord(*current);
        continue;
      }
    }
    // Reached both by nodes without a tagged record and by missing-node records, so the returned
    // count includes both.
    ++untagged;
    out.AppendRecord(member);
  }
  out.Close();
  return untagged;
}

}  // namespace tavra::builder
