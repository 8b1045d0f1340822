// Relation pruning: of all rebuilt relations, those left without a member
// are removed, and with them, pass after pass, the relations whose only
// members were removed relations; the members that name a removed relation
// are dropped. The output file then has no member that points nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Tavjoin/records/WorkRecords.h"

namespace tavra::tavjoin {

// A relation the output file cannot carry (a restriction without its
// "from", "via" and "to"): removed before the pruning passes.
using RelationRefused = std::function<bool(const TNewTmpRelation&)>;

// Prunes `relations` in place; on return they are sorted by OsmID and every
// one has a member.
void PruneRelations(std::vector<TNewTmpRelation>& relations, const RelationRefused& refused = {});

// The step: reads `count` relations from `relsFile` (deleted), prunes them
// and writes the file anew. Returns the number written.
std::uint64_t ReOrderRels(const fs::path& relsFile, std::uint64_t count, const RelationRefused& refused = {},
                          DiskUsage* usage = nullptr);

}  // namespace tavra::tavjoin
