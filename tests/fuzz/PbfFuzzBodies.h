// The bodies of the codec's fuzz targets, shared by the libFuzzer entry
// points and by the test that replays the kept regression inputs. Malformed
// input must end in the layer's own exception; anything else (a crash, a
// sanitizer report, a round trip that changes the data) is a fault.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/Pbf_LoLa.h"
#include "UnitCommune/pbPBFMessages.h"
#include "UnitCommune/cProtoBufUtils.h"

namespace tavra::fuzz {

using pbf::TByteArray;

// Stops the run when a property does not hold.
inline void Check(bool condition) {
  if (!condition) std::abort();
}

template <typename Encoder, typename Record>
TByteArray EncodeAll(Encoder encoder, const Record& record) {
  const std::int32_t n = encoder(nullptr, 0, record);
  TByteArray out(static_cast<std::size_t>(n));
  Check(encoder(out.data(), n, record) == n);
  return out;
}

// What was decoded, written again and decoded once more, must come back equal.
template <typename Record, typename Encoder>
void CheckRoundTrip(const Record& record, Encoder encoder, void (*decoder)(const pbf::TFieldView&, Record&)) {
  const TByteArray bytes = EncodeAll(encoder, record);
  Record again;
  decoder(pbf::ViewOfBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())), again);
  Check(again == record);
}

inline void TryEveryGetter(const pbf::TFieldView& field, void*) {
  std::int32_t i32;
  std::int64_t i64;
  std::uint32_t u32;
  bool b;
  std::string s;
  std::uint8_t small[8];
  pbf::TDynArraySInt64 packed64;
  pbf::TDynArrayLoLaRecord pairs;
  pbf::TDynArrayMemberType types;
  auto attempt = [](auto getter) {
    try {
      getter();
    } catch (const pbf::EpbError&) {
    }
  };
  attempt([&] { pbf::FieldAsInt32(field, i32); });
  attempt([&] { pbf::FieldAsInt64(field, i64); });
  attempt([&] { pbf::FieldAsUInt32(field, u32); });
  attempt([&] { pbf::FieldAsZigZag64(field, i64); });
  attempt([&] { pbf::FieldAsBool(field, b); });
  attempt([&] { pbf::FieldAsText(field, s); });
  attempt([&] { pbf::FieldCopyBytes(field, small, sizeof small); });
  attempt([&] { pbf::DecodePackedSInt64(field, packed64); });
  attempt([&] { pbf::DecodePackedLoLa(field, pairs); });
  attempt([&] { pbf::DecodePackedMemberType(field, types); });
  // Nested messages are walked too.
  if (field.WireType == pbf::kWireLengthDelimited) {
    attempt([&] { pbf::WalkMessageFields(field.PayloadStart, field.PayloadLength, nullptr, nullptr); });
  }
}

inline void FuzzMessageWalker(const std::uint8_t* data, std::size_t size) {
  try {
    pbf::WalkMessageFields(data, static_cast<std::int64_t>(size), TryEveryGetter, nullptr);
  } catch (const pbf::EpbError&) {
  }
}

inline void FuzzPrimitiveBlock(const std::uint8_t* data, std::size_t size) {
  pbf::TPrimitiveBlockRecord block;
  try {
    pbf::DecodePrimitiveBlock(pbf::ViewOfBuffer(data, static_cast<std::int64_t>(size)), block);
  } catch (const pbf::EpbError&) {
    return;
  }
  CheckRoundTrip(block.Stringtable, pbf::EncodeStringTableData, pbf::DecodeStringTable);
  for (const pbf::TPrimitiveGroupRecord& group : block.Primitivegroup) {
    Check(group.ComptNodes >= 0 && static_cast<std::size_t>(group.ComptNodes) <= group.Nodes.size());
    Check(group.ComptWays >= 0 && static_cast<std::size_t>(group.ComptWays) <= group.Ways.size());
    Check(group.ComptRelations >= 0 && static_cast<std::size_t>(group.ComptRelations) <= group.Relations.size());
    CheckRoundTrip(group.Dense, pbf::EncodeDenseNodesData, pbf::DecodeDenseNodes);
    for (std::int32_t i = 0; i < group.ComptNodes; ++i) {
      CheckRoundTrip(group.Nodes[static_cast<std::size_t>(i)], pbf::EncodeNodeData, pbf::DecodeNode);
    }
    for (std::int32_t i = 0; i < group.ComptRelations; ++i) {
      CheckRoundTrip(group.Relations[static_cast<std::size_t>(i)], pbf::EncodeRelationData, pbf::DecodeRelation);
    }
  }
}

inline void FuzzPrimitiveBlockLoLa(const std::uint8_t* data, std::size_t size) {
  const pbf::TFieldView view = pbf::ViewOfBuffer(data, static_cast<std::int64_t>(size));
  pbf::TPrimitiveBlockLoLaRecord block;
  bool refused = false;
  try {
    pbf::DecodePrimitiveBlockLoLa(view, block);
  } catch (const pbf::EpbError&) {
    refused = true;
  }
  // Decoded over the records of a decode before (as a reader that keeps its
  // records from tile to tile does), twice, the bytes give the same block or
  // the same refusal, also after a refusal left the records half filled.
  pbf::TPrimitiveBlockLoLaRecord reused;
  for (int pass = 0; pass < 2; ++pass) {
    bool reusedRefused = false;
    try {
      pbf::DecodePrimitiveBlockLoLaReusing(view, reused);
    } catch (const pbf::EpbError&) {
      reusedRefused = true;
    }
    Check(reusedRefused == refused);
    if (!refused) Check(reused == block);
  }
  if (refused) return;
  for (const pbf::TPrimitiveGroupLoLaRecord& group : block.PrimitivegroupLoLa) {
    Check(group.Wayslola.size() == static_cast<std::size_t>(group.ComptWays));
    Check(group.Nodes.size() == static_cast<std::size_t>(group.ComptNodes));
    Check(group.Relations.size() == static_cast<std::size_t>(group.ComptRelations));
    for (const pbf::TWayLoLaRecord& way : group.Wayslola) {
      CheckRoundTrip(way, pbf::EncodeWayLoLaData, pbf::DecodeWayLoLa);
    }
  }
  // The whole block written again decodes to the same block, except that a
  // dense record without ids is not written.
  const TByteArray bytes = EncodeAll(pbf::EncodePrimitiveBlockLoLaData, block);
  pbf::TPrimitiveBlockLoLaRecord again;
  pbf::DecodePrimitiveBlockLoLa(pbf::ViewOfBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())), again);
  for (pbf::TPrimitiveGroupLoLaRecord& group : block.PrimitivegroupLoLa) {
    if (group.Dense.Id.empty()) {
      pbf::InitDenseNodes(group.Dense);
      group.XNodesDense = false;
    }
  }
  Check(again == block);
}

// The inflating reader on one Blob message: the size its first bytes state
// lies within the limit, and a block it decodes is no larger than that size
// or the message itself (a raw field may follow raw_size).
inline void FuzzBlobInflate(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(pbf::kMaxBlobSize)) return;
  const std::int64_t bound =
      pbf::InflatedSizeBound(data, std::min(size, pbf::kBlobHeadBytes), static_cast<std::int32_t>(size));
  Check(bound >= 0 && bound <= pbf::kMaxUncompressedBlobSize);
  // The start of the block alone, as many bytes as the input's size says
  // (so that the fuzzer reaches every length), and a look at it: it is the
  // whole block's start, and a look asks only for more bytes than it had.
  TByteArray start;
  const std::size_t startBytes = size % 8192;
  std::size_t blockSize = 0;
  bool started = true;
  try {
    blockSize = pbf::DecodeBlobContentStart(data, size, startBytes, start, "fuzz input");
  } catch (const pbf::EPbfFramingError&) {
    started = false;
  }
  if (started) {
    Check(start.size() == std::min(startBytes, blockSize));
    const pbf::TBlockStartLook look = pbf::LookAtBlockStart(start.data(), start.size(), blockSize);
    Check(look.BytesNeeded == 0 || (look.BytesNeeded > start.size() && look.BytesNeeded <= blockSize));
  }
  TByteArray block;
  try {
    pbf::DecodeBlobContent(data, size, block, "fuzz input");
  } catch (const pbf::EPbfFramingError&) {
    return;
  }
  Check(static_cast<std::int64_t>(block.size()) <= std::max(bound, static_cast<std::int64_t>(size)));
  // A block inflated whole had a start that inflated as well, and the same.
  Check(started && blockSize == block.size() && std::equal(start.begin(), start.end(), block.begin()));
}

inline void FuzzBlobFraming(const std::uint8_t* data, std::size_t size) {
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  pbf::TPbfBlobReader reader(stream, "fuzz input");
  std::string type;
  TByteArray block;
  try {
    while (reader.ReadNextBlock(type, block)) {
      FuzzPrimitiveBlock(block.data(), block.size());
      FuzzPrimitiveBlockLoLa(block.data(), block.size());
    }
  } catch (const pbf::EPbfFramingError&) {
  }
}

}  // namespace tavra::fuzz
