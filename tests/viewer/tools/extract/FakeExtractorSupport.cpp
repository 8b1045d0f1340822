/*
 * Plants a shell script in place of the extractor and steers it through files beside it. A test
 * writes the wanted behaviour to fake.cfg, the script reads that on each run, and its records land
 * in the same folder to be read back. Installing comes first, because it makes the folder the
 * other calls use.
 */
#include "FakeExtractorSupport.h"

#include <fstream>
#include <sstream>

namespace tavra::test {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

void InstallFakeExtractor(const fs::path& root, const std::string& program) {
  for (const char* folder : {"PRG", "TileData", "FilePbf"}) fs::create_directories(root / folder);
  const fs::path fake = root / "PRG" / program;
  // The empty loop leaves the last argument in base. The existence check must run before the
  // write, or a new output would count as an old one.
  WriteWholeFile(fake,
                 "#!/bin/sh\n"
                 "d=$(dirname \"$0\")\n"
                 "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                 "pwd > \"$d/cwd\"\n"
                 "for base; do :; done\n"
                 "if [ -e \"$base.osm.pbf\" ]; then echo yes > \"$d/existed\"; else echo no > \"$d/existed\"; fi\n"
                 "read write code < \"$d/fake.cfg\"\n"
                 "if [ \"$write\" = yes ]; then echo new > \"$base.osm.pbf\"; fi\n"
                 "exit $code\n");
  fs::permissions(fake, fs::perms::owner_all);
  SetFakeExtractor(root, true, 0);
}

void SetFakeExtractor(const fs::path& root, bool writeOutput, int exitCode) {
  WriteWholeFile(root / "PRG" / "fake.cfg",
                 std::string(writeOutput ? "yes " : "no ") + std::to_string(exitCode) + "\n");
}

std::string FakeExtractorRecord(const fs::path& root, const std::string& name) {
  return ReadWholeFile(root / "PRG" / name);
}

}  // namespace tavra::test
