// startdata-minimal ROOT
// Writes the least start data below the program root ROOT so that the viewer
// can start where the full start data is absent: empty band key lists, empty
// record tables, count files that count nothing, an empty coarsest-band store,
// the four element-kind icons and a settings file without a server. A file
// that exists already is left as it is; each new file is written under a
// temporary name and renamed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "UnitCommune/PackedStoreFile.h"
#include "platform/LittleEndian.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "platform/ProgramSettings.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/startup/StartChecks.h"

namespace {

namespace fs = std::filesystem;
using tavra::platform::AppendLE;

constexpr std::int32_t kIconSide = 16;
constexpr std::uint32_t kBmpHeaderBytes = 14 + 40;

struct Rgb {
  std::uint8_t r, g, b;
};

// A 16 x 16 24-bit BMP: a square of `fill` with a dark border.
std::vector<std::uint8_t> IconBmp(Rgb fill) {
  const std::uint32_t rowBytes = (kIconSide * 3 + 3) & ~3u;
  const std::uint32_t pixelBytes = rowBytes * kIconSide;
  std::vector<std::uint8_t> out{'B', 'M'};
  AppendLE<std::uint32_t>(out, kBmpHeaderBytes + pixelBytes);
  AppendLE<std::uint32_t>(out, 0);
  AppendLE<std::uint32_t>(out, kBmpHeaderBytes);
  AppendLE<std::uint32_t>(out, 40);
  AppendLE<std::int32_t>(out, kIconSide);
  AppendLE<std::int32_t>(out, kIconSide);
  AppendLE<std::uint16_t>(out, 1);
  AppendLE<std::uint16_t>(out, 24);
  AppendLE<std::uint32_t>(out, 0);  // no compression
  AppendLE<std::uint32_t>(out, pixelBytes);
  AppendLE<std::int32_t>(out, 2835);
  AppendLE<std::int32_t>(out, 2835);
  AppendLE<std::uint32_t>(out, 0);
  AppendLE<std::uint32_t>(out, 0);
  for (std::int32_t y = 0; y < kIconSide; ++y) {
    for (std::int32_t x = 0; x < kIconSide; ++x) {
      const bool border = x == 0 || y == 0 || x == kIconSide - 1 || y == kIconSide - 1;
      const Rgb c = border ? Rgb{40, 40, 40} : fill;
      out.insert(out.end(), {c.b, c.g, c.r});
    }
    out.resize(out.size() + rowBytes - kIconSide * 3, 0);
  }
  return out;
}

class Writer {
 public:
  explicit Writer(fs::path root) : root_(std::move(root)) {}

  // Writes the file below the root unless one of that name (in any case) exists.
  void File(const std::string& relative, const std::string& bytes) {
    const fs::path target = tavra::platform::ResolveNoCase(root_, relative);
    if (fs::exists(target)) {
      ++kept_;
      return;
    }
    fs::create_directories(target.parent_path());
    tavra::platform::WriteFileReplacing(target, bytes.data(), bytes.size(), "start-data file");
    ++written_;
  }
  void Store(const std::string& relative) {
    const fs::path target = tavra::platform::ResolveNoCase(root_, relative);
    if (fs::exists(target)) {
      ++kept_;
      return;
    }
    fs::create_directories(target.parent_path());
    tavra::pbf::WritePackedStoreFile(target, {});
    ++written_;
  }
  int Written() const { return written_; }
  int Kept() const { return kept_; }

 private:
  fs::path root_;
  int written_ = 0;
  int kept_ = 0;
};

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace

constexpr const char* kUsage = "usage: startdata-minimal ROOT\n";

int main(int argc, char** argv) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  namespace v = tavra::viewer;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    const fs::path root = argv[1];
    if (!fs::is_directory(root)) {
      std::fprintf(stderr, "startdata-minimal: %s is not a folder\n", argv[1]);
      return 2;
    }
    Writer w(root);
    for (const char* name : v::kBandKeyLists) w.File(std::string("StartData/OSMHeader/") + name, "");
    const std::string utils = "StartData/Utils/";
    w.File(utils + v::kPopulationFile, "");
    w.File(utils + v::kBoundaryBoxFile, "");
    w.File(utils + "FinalNameRefNodeWayAscii.txt", "");
    for (const char* name : {v::kNodeCountFile, v::kWayCountFile, v::kRelationCountFile})
      w.File(utils + name, std::string(v::kCountFileEndMark) + "\r\n");
    w.Store(std::string("StartData/Osm/") + v::kCoarsestBandStore);
    const std::string icons = "StartData/Icons/";
    w.File(icons + v::kIconNodeFile, Text(IconBmp({220, 60, 60})));
    w.File(icons + v::kIconWayLineFile, Text(IconBmp({60, 90, 220})));
    w.File(icons + v::kIconWayAreaFile, Text(IconBmp({60, 170, 80})));
    w.File(icons + v::kIconRelationFile, Text(IconBmp({150, 70, 170})));
    // No server: the viewer starts offline and asks nothing.
    w.File(tavra::platform::kProgramSettingsFile,
           std::string(tavra::platform::kTileDataServerKey) + "=\n" + v::kConverterSigningKeySetting + "=\n");
    std::printf("startdata-minimal: %d files written, %d already present\n", w.Written(), w.Kept());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startdata-minimal: %s\n", e.what());
    return 1;
  }
}
