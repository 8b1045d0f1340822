// fuzz_seeds INPUT.osm.pbf OUTDIR: small seed inputs for the fuzz targets,
// made of the first elements of a real file (a few dense nodes, ways and
// relations with a short string table), as standard and store blocks and as
// framed files.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "UnitCommune/PackedStoreIndex.h"
#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/Pbf_LoLa.h"

namespace fs = std::filesystem;
using namespace tavra::pbf;

namespace {

// Reads an OSM file block by block, gathers a capped sample into one group of one block, and
// encodes that block as it stands. A copy is then reworked into the store form, so the standard
// bytes have to be encoded from the untouched original. Both results pass through the same blob
// and framing helpers, compressed or raw, and are saved in one folder per fuzz target. Whatever
// the input's size, the sample stays within the four limits below.
constexpr std::size_t kNodes = 40, kWays = 12, kRelations = 3, kStrings = 24;

// The encoder runs twice: with a null buffer and no room it only returns the byte count, then it
// fills a buffer of exactly that size.
template <typename Encoder, typename Record>
TByteArray EncodeAll(Encoder encoder, const Record& record) {
  const std::int32_t n = encoder(nullptr, 0, record);
  TByteArray out(static_cast<std::size_t>(n));
  encoder(out.data(), n, record);
  return out;
}

// Creates missing parent folders first, since an output stream does not. Binary mode keeps newline
// bytes from being translated on Windows, and an existing seed is overwritten.
void Save(const fs::path& file, const TByteArray& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The Blob message of `block`, zlib-compressed or raw.
TByteArray BlobBytes(const TByteArray& block, bool compress) {
  TBlobRecord blob;
  blob.RawSize = static_cast<std::int32_t>(block.size());
  if (compress) {
    // compressBound gives the worst-case size, which compress2 needs as room; compress2 then sets
    // size to the bytes really written, and the second resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(block.size()));
    blob.ZlibData.resize(size);
    compress2(blob.ZlibData.data(), &size, block.data(), static_cast<uLong>(block.size()), Z_DEFAULT_COMPRESSION);
    blob.ZlibData.resize(size);
  } else {
    blob.Raw = block;
  }
  return EncodeAll(EncodeBlobData, blob);
}

// Appends one frame: header length, header, blob. The blob is encoded first because the header has
// to state its encoded size, not the size of the block.
void AppendFramed(TByteArray& file, const std::string& type, const TByteArray& block, bool compress) {
  const TByteArray blobBytes = BlobBytes(block, compress);
  TBlobHeaderRecord header;
  header.Ttype = type;
  header.Datasize = static_cast<std::int32_t>(blobBytes.size());
  const TByteArray headerBytes = EncodeAll(EncodeBlobHeaderData, header);
  const auto n = static_cast<std::uint32_t>(headerBytes.size());
  // The length goes out as four bytes, highest first, as the PBF file format requires: 300 becomes
  // 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(n >> shift));
  file.insert(file.end(), headerBytes.begin(), headerBytes.end());
  file.insert(file.end(), blobBytes.begin(), blobBytes.end());
}

// Folds an index of the source's string table into 0 to 23, so 57 becomes 9. The element may then
// point to a different text, but no longer past a full shortened table.
std::uint32_t Small(std::uint32_t index) {
  return index % kStrings;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_seeds INPUT.osm.pbf OUTDIR\n";
    return 2;
  }
  const fs::path out = argv[2];
  TPbfBlobReader reader{fs::path(argv[1])};
  TPrimitiveBlockLoLaRecord standard;  // ways without coordinates: also a standard block
  // This reference points into the vector, so adding a second group could leave it dangling.
  TPrimitiveGroupLoLaRecord& group = standard.PrimitivegroupLoLa.emplace_back();
  std::string type;
  TByteArray block;
  // Reading goes on to the end of the file, because ways and relations may first appear in later
  // blocks.
  while (reader.ReadNextBlock(type, block)) {
    if (type != kBlobTypeData) continue;
    TPrimitiveBlockRecord primitive;
    DecodePrimitiveBlock(ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size())), primitive);
    // Only the first non-empty string table is kept; elements taken from later blocks use it too,
    // through Small.
    if (standard.Stringtable.S.empty()) {
      for (std::size_t i = 0; i < kStrings && i < primitive.Stringtable.S.size(); ++i) {
        standard.Stringtable.S.push_back(primitive.Stringtable.S[i]);
      }
    }
    for (const TPrimitiveGroupRecord& g : primitive.Primitivegroup) {
      const TDenseNodesRecord& d = g.Dense;
      for (std::size_t i = 0; i < d.Id.size() && group.Dense.Id.size() < kNodes; ++i) {
        group.Dense.Id.push_back(d.Id[i]);
        group.Dense.Lat.push_back(d.Lat[i]);
        group.Dense.Lon.push_back(d.Lon[i]);
        // A single 0 ends a node's key/value list, so each node is written without tags.
        group.Dense.KeysVals.push_back(0);
      }
      // The count sets the bound, not the vector's size, which may be larger than the number of
      // decoded ways.
      for (std::int32_t i = 0; i < g.ComptWays && group.Wayslola.size() < kWays; ++i) {
        const TWayRecord& w = g.Ways[static_cast<std::size_t>(i)];
        TWayLoLaRecord& way = group.Wayslola.emplace_back();
        way.Id = w.Id;
        for (std::uint32_t k : w.Keys) way.Keys.push_back(Small(k));
        for (std::uint32_t v : w.Vals) way.Vals.push_back(Small(v));
        way.Refs = w.Refs;
      }
      for (std::int32_t i = 0; i < g.ComptRelations && group.Relations.size() < kRelations; ++i) {
        TRelationRecord relation = g.Relations[static_cast<std::size_t>(i)];
        for (std::uint32_t& k : relation.Keys) k = Small(k);
        for (std::uint32_t& v : relation.Vals) v = Small(v);
        for (std::int32_t& r : relation.RolesSid) r = static_cast<std::int32_t>(Small(static_cast<std::uint32_t>(r)));
        // Member ids, types and roles are parallel lists, so all three are cut to the same length.
        if (relation.Memids.size() > 8) {
          relation.Memids.resize(8);
          relation.Types.resize(8);
          relation.RolesSid.resize(8);
        }
        group.Relations.push_back(relation);
      }
    }
  }
  const TByteArray standardBytes = EncodeAll(EncodePrimitiveBlockLoLaData, standard);

  // The store form: ways with coordinates and border flags, nodes with features.
  TPrimitiveBlockLoLaRecord store = standard;
  TPrimitiveGroupLoLaRecord& storeGroup = store.PrimitivegroupLoLa[0];
  // Adds up to five plain nodes; for i = 2 the id is 1002, the latitude 437000002 and the
  // longitude 73999998.
  for (std::size_t i = 0; i < 5 && i < standard.PrimitivegroupLoLa[0].Dense.Id.size(); ++i) {
    TNodeRecord& node = storeGroup.Nodes.emplace_back();
    node.Id = 1000 + static_cast<std::int64_t>(i);
    node.Lat = 437000000 + static_cast<std::int64_t>(i);
    node.Lon = 74000000 - static_cast<std::int64_t>(i);
    node.NodeFeature = {static_cast<std::uint32_t>(i)};
  }
  // With the dense record reset, the store block's nodes are just the plain ones added above.
  InitDenseNodes(storeGroup.Dense);
  for (TWayLoLaRecord& way : storeGroup.Wayslola) {
    way.LolaBis.clear();
    for (std::size_t i = 0; i < way.Refs.size(); ++i) {
      // The coordinate is derived from the ref before the next line replaces that ref with a flag.
      // A first ref of 12345678 gives the pair (678, -3) and flag 1; later points get flag 0.
      way.LolaBis.push_back({static_cast<std::int32_t>(way.Refs[i] % 5000), static_cast<std::int32_t>(i) - 3});
      way.Refs[i] = i == 0 ? 1 : 0;
    }
    way.LineFeature = {7};
  }
  const TByteArray storeBytes = EncodeAll(EncodePrimitiveBlockLoLaData, store);

  THeaderBlockRecord headerBlock;
  headerBlock.RequiredFeatures = {"OsmSchema-V0.6", "DenseNodes"};
  const TByteArray headerBytes = EncodeAll(EncodeHeaderBlockData, headerBlock);
  TByteArray zlibFile, rawFile;
  AppendFramed(zlibFile, std::string(kBlobTypeHeader), headerBytes, true);
  AppendFramed(zlibFile, std::string(kBlobTypeData), standardBytes, true);
  AppendFramed(rawFile, std::string(kBlobTypeHeader), headerBytes, false);
  AppendFramed(rawFile, std::string(kBlobTypeData), storeBytes, false);

  Save(out / "MessageWalker" / "standard", standardBytes);
  Save(out / "MessageWalker" / "store", storeBytes);
  Save(out / "PrimitiveBlock" / "standard", standardBytes);
  Save(out / "PrimitiveBlockLoLa" / "store", storeBytes);
  Save(out / "PrimitiveBlockLoLa" / "standard", standardBytes);
  Save(out / "BlobFraming" / "zlib", zlibFile);
  Save(out / "BlobFraming" / "raw", rawFile);
  // This target takes a bare Blob message, so the length and header of a frame are left out.
  Save(out / "BlobInflate" / "zlib", BlobBytes(standardBytes, true));
  Save(out / "BlobInflate" / "raw", BlobBytes(storeBytes, false));

  // A store tile (header blob and one store block) and a packed file's index
  // whose first byte sets the file size the fuzz body checks it against.
  TByteArray tileFile;
  AppendFramed(tileFile, std::string(kBlobTypeHeader), headerBytes, true);
  AppendFramed(tileFile, std::string(kBlobTypeData), storeBytes, true);
  Save(out / "StoreTile" / "tile", tileFile);
  // The keys are in strictly ascending order, which the index fuzz body checks; the sizes add up
  // to 457.
  const TByteArray head = EncodePackedStoreHead({"t", "tq", "tqrs", "ts"}, {100, 50, 7, 300});
  // The fuzz body multiplies the first byte by 64, so 0x10 allows 1024 bytes beyond the index,
  // more than the 457 of the tiles.
  TByteArray index{0x10};
  // The length prefix is dropped because the fuzz body passes the parser only the bytes after it
  // and counts those four itself.
  index.insert(index.end(), head.begin() + static_cast<std::ptrdiff_t>(kPackedIndexLengthBytes), head.end());
  Save(out / "PackedStoreIndex" / "index", index);
  std::cout << "seeds: standard block " << standardBytes.size() << " bytes, store block " << storeBytes.size()
            << " bytes, framed " << zlibFile.size() << " and " << rawFile.size() << " bytes\n";
  return 0;
}
