// pbfinfo [--way-ids [--featured] | --node-ids | --relation-ids] FILE: what a PBF file holds, decoded with
// our own codec. FILE is a standard .osm.pbf file, a packed store file
// (.osmtile.pbf) or a single store tile file ("<key>.pbf").
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/CommandLine.h"
#include "PbfInfo.h"

namespace {

// Handed to AnswerHelp for a help request and printed by Usage for a bad command line, so both
// show the same text.
constexpr const char* kUsage =
    "usage: pbfinfo [--way-ids [--featured] | --node-ids | --relation-ids] FILE\n"
    "  FILE.osm.pbf: prints \"nodes N\", \"ways N\" and \"relations N\" on three lines\n"
    "  FILE.osmtile.pbf or KEY.pbf (a store or one store tile): one line per tile\n"
    "    \"key nodes ways relations\", then \"tiles N\", \"nodes N\", \"ways N\", \"relations N\";\n"
    "    --way-ids: the distinct way ids, one a line, ascending\n"
    "    --way-ids --featured: only the ways with a line or area feature\n"
    "    --node-ids: the distinct ids of tagged nodes, one a line, ascending\n"
    "    --relation-ids: the distinct relation ids, one a line, ascending\n";

// Returns 2 so that main can return the call directly; 1 is kept for files that fail while being
// read. The text goes to the error stream, which leaves standard output to the listings.
int Usage() {
  std::cerr << kUsage;
  return 2;
}

// The size test has to come first: the subtraction is unsigned and would wrap for a short name,
// and compare would then throw. "a.pbf" has 5 characters against the 12 of ".osmtile.pbf", so it
// stops there with false.
bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  using tavra::tools::StoreListing;
  StoreListing listing = StoreListing::Tiles;
  int arg = 1;
  // The argument count alone decides whether an option is expected. With one argument, even a word
  // such as "--way-ids" is taken as the file name.
  if (argc == 3) {
    const std::string_view option = argv[1];
    if (option == "--way-ids") {
      listing = StoreListing::WayIds;
    } else if (option == "--node-ids") {
      listing = StoreListing::NodeIds;
    } else if (option == "--relation-ids") {
      listing = StoreListing::RelationIds;
    } else {
      return Usage();
    }
    arg = 2;
  } else if (argc == 4 && std::string_view(argv[1]) == "--way-ids" && std::string_view(argv[2]) == "--featured") {
    listing = StoreListing::FeaturedWayIds;
    arg = 3;
  } else if (argc != 2) {
    return Usage();
  }
  const std::filesystem::path file = argv[arg];
  // The name picks the reader, not the content. Only the last path component is tested for the
  // suffix, so a folder's name has no effect.
  const bool store = EndsWith(file.filename().string(), ".osmtile.pbf") || tavra::tools::IsSingleTileFile(file);
  // Refused before the file is opened, since ListStandardFile takes no listing kind and would have
  // to ignore the option.
  if (!store && listing != StoreListing::Tiles) {
    std::cerr << "pbfinfo: --way-ids, --node-ids and --relation-ids list store files (.osmtile.pbf or KEY.pbf)\n";
    return 2;
  }
  try {
    if (store) {
      tavra::tools::ListStoreFile(file, listing, std::cout);
    } else {
      tavra::tools::ListStandardFile(file, std::cout);
    }
  } catch (const std::exception& e) {
    std::cerr << "pbfinfo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
