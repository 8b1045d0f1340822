// pbfinfo FILE: element counts of a PBF file, decoded with our own codec.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "PbfInfo.h"

namespace {

int Usage() {
  std::cerr << "usage: pbfinfo FILE.osm.pbf\n"
               "  prints \"nodes N\", \"ways N\" and \"relations N\" on three lines\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::filesystem::path file = argv[1];
  try {
    tavra::tools::ListStandardFile(file, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "pbfinfo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
