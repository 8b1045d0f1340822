// bench_reading_run INPUT.osm.pbf WORK_FOLDER: one whole process that runs the
// builder's reading stage (index the blobs, decode them on every core, write
// the first-stage files) into WORK_FOLDER, which must not exist yet, and
// deletes the folder at the end, as a build run deletes its work. The reading
// script times this process from outside, as it times osmium's. Exit code 0
// when the stage ran, 1 when it failed, 2 on bad usage.
#include <exception>
#include <filesystem>
#include <iostream>

#include "builder/BuildHost.h"
#include "builder/BuildPipeline.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) {
    std::cerr << "usage: bench_reading_run INPUT.osm.pbf WORK_FOLDER (a folder that does not exist yet)\n";
    return 2;
  }
  const fs::path work = fs::absolute(argv[2]);
  std::error_code ec;
  if (fs::exists(work, ec) || ec) {
    std::cerr << "bench_reading_run: the work folder " << work << " exists already\n";
    return 2;
  }
  tavra::builder::BuildPaths paths;
  paths.FichierImport = argv[1];
  paths.RepTmp = work;
  tavra::builder::SilentHost host;
  int code = 0;
  try {
    const tavra::builder::ReadingTotals totals = tavra::builder::RunReadingStage(paths, {}, host);
    std::cout << "nodes " << totals.nodes << ", ways " << totals.ways << ", relations " << totals.relations << "\n";
  } catch (const std::exception& e) {
    std::cerr << "bench_reading_run: " << e.what() << "\n";
    code = 1;
  }
  fs::remove_all(work, ec);
  return code;
}
