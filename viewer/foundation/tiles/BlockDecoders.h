// The viewer's decoders of store tiles and of the packed file's index. The
// message decoders themselves are the shared ones of the store format; this
// unit gathers what the viewer's tile reader, band index loader and stores
// call, and adds the display text of string-table entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "UnitCommune/PackedStoreIndex.h"
#include "UnitCommune/Pbf_LoLa.h"
#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/pbPBFMessages.h"
#include "viewer/foundation/base/EntryText.h"

namespace tavra::viewer {

// Store way, group and block messages.
using pbf::DecodeAppendGroupLoLa;
using pbf::DecodePackedLoLa;
using pbf::DecodePrimitiveBlockLoLa;
using pbf::DecodePrimitiveGroupLoLa;
using pbf::DecodeWayLoLa;
using pbf::DecodeWayLoLaElement;
using pbf::FinalizePrimitiveBlockLoLa;
using pbf::FinalizePrimitiveGroupLoLa;
using pbf::FinalizeWayLoLa;
using pbf::InitLoLa;
using pbf::InitPrimitiveBlockLoLa;
using pbf::InitPrimitiveGroupLoLa;
using pbf::InitWayLoLa;

// The packed file's index.
using pbf::DecodeHeaderQRST;
using pbf::DecodePackedText;

// Relation members: positions inside the tile, checked before use.
using pbf::CheckedMemberRef;
using pbf::CheckRelationMembers;
using pbf::SplitMemberRef;
using pbf::TMemberRef;

// A string-table entry of a block as display text (see EntryText.h).
std::u16string StringTableEntryToText(const pbf::TByteArray& entry);

}  // namespace tavra::viewer
