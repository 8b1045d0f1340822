// Names of the work files that the extractor's steps hand to one another in
// the work folder (TMP/Pbf below the program root).
#pragma once

namespace tavra::tavjoin {

// Written by the tile step.
inline constexpr const char* kWayPiecesFile = "TabwayClip.bin";          // TwayClip, every way piece
inline constexpr const char* kLinePieceIndexFile = "TabwayLine1.bin";    // TwayClip1 of line-way pieces
inline constexpr const char* kAreaPieceIndexFile = "TabwayPoly1.bin";    // TwayClip1 of area-way pieces
inline constexpr const char* kMemberPieceIndexFile = "TabwayClip1.bin";  // TwayClip1 of area-relation member pieces
inline constexpr const char* kTabNodeKVFile = "TabNodeKV1.bin";          // TNewTmpNodeAll, tagged nodes
inline constexpr const char* kTabNodeKVIdFile = "TabNodeKVId1.bin";      // {position, node id}
inline constexpr const char* kAreaRelationsFile = "RelsPoly.bin";      // TNewTmpRelation, multipolygons and boundaries
inline constexpr const char* kLineRelationsFile = "RelsLine.bin";      // TNewTmpRelation, the other relations
inline constexpr const char* kTileStringsFile = "TabStringTable.bin";  // the tiles' string tables
// The finished ways and their positions, by the way and relation steps.
inline constexpr const char* kWaysFile = "Ways.bin";
inline constexpr const char* kLinkWaysFile = "LinkWays.bin";
inline constexpr const char* kRelsFile = "Rels.bin";  // TNewTmpRelation, rebuilt relations
// The member ways of area relations, their tile pieces joined.
inline constexpr const char* kUnitedMemberWaysFile = "TabwayClipRel.bin";
// Node numbering.
inline constexpr const char* kNodesKVFile = "NodesKV.bin";     // tagged nodes, ascending ids
inline constexpr const char* kNodesStdFile = "NodesStd.bin";   // one record per reference
inline constexpr const char* kNodesFile = "Nodes.bin";         // the same, first ordinals set
inline constexpr const char* kNumberedWaysFile = "Ways1.bin";  // references as node ids
inline constexpr const char* kNewNodesFile = "NodesStd1.bin";  // new nodes, ascending ids
// The long-way split's output, read by the writer.
inline constexpr const char* kFinalWaysFile = "Ways2.bin";  // TWayFinal
inline constexpr const char* kFinalRelsFile = "Rels1.bin";  // TNewTmpRelation

}  // namespace tavra::tavjoin
