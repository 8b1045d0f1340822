/*
 * Derives the program's folder paths from the location of its executable, keeps them in one
 * process-wide record, and prepares the working folders at start. CreateProgramFolders stores the
 * paths first, then empties TMP if the executable's folder has the expected name, and last creates
 * the working folders. Readers share that record, so the paths must be set before they are used.
 */
#include "viewer/foundation/ProgramFolders.h"

#include <system_error>

#include "platform/PathNoCase.h"

namespace tavra::viewer {

namespace {

// Built on first use, so it is ready even for a caller running during static initialisation.
// Nothing here locks it against concurrent changes.
TProgramFolders& Folders() noexcept {
  static TProgramFolders folders;
  return folders;
}

std::string WithSlash(const std::filesystem::path& p) {
  std::string s = p.generic_string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Working folders made at start, relative to the root, in creation order.
constexpr const char* kStartFolders[] = {
    "ScreenShot", "TMP/SHP", "TMP/pbf", "TMP/Update", "CACHE_Tavra", "MemoPos", "FilePbf", "TileData/Jaxa",
    "TileData/Fabdem",
};

}  // namespace

TProgramFolders ComputeProgramFolders(const std::filesystem::path& programFile) {
  // A relative path is resolved against the current folder, and normalising drops ".." as text
  // without following links. For /opt/map/bin/viewer the folder is /opt/map/bin and the root
  // /opt/map/.
  const std::filesystem::path file = std::filesystem::absolute(programFile).lexically_normal();
  const std::filesystem::path folder = file.parent_path();
  TProgramFolders f;
  f.InProgramFolder = platform::SameNameNoCase(folder.filename().string(), kProgramFolderName);
  f.RepRoot = WithSlash(folder.parent_path());
  f.RepStartData = f.RepRoot + "StartData/";
  f.RepOSMHeader = f.RepStartData + "OSMHeader/";
  f.RepOsm = f.RepStartData + "Osm/";
  f.RepFonts = f.RepStartData + "Fonts/";
  f.RepIcons = f.RepStartData + "Icons/";
  f.RepUtils = f.RepStartData + "Utils/";
  f.RepImagesList = f.RepStartData + "ImagesList/";
  f.RepConfig = f.RepStartData + "Config/";
  f.RepDefaultCfg = f.RepConfig + "Default.cfg/";
  f.RepTileData = f.RepRoot + "TileData/";
  f.RepPRG = f.RepRoot + "PRG/";
  f.RepFilePbf = f.RepRoot + "FilePbf/";
  f.RepMemoPos = f.RepRoot + "MemoPos/";
  f.RepCache = f.RepRoot + "CACHE_Tavra/";
  f.RepTMP = f.RepRoot + "TMP/";
  f.RepUpdate = f.RepTMP + "Update/";
  f.RepSHP = f.RepTMP + "SHP/";
  f.RepTmpPbf = f.RepTMP + "pbf/";
  f.RepScreenShot = f.RepRoot + "ScreenShot/";
  return f;
}

const TProgramFolders& ProgramFolders() noexcept { return Folders(); }

void SetProgramFolders(const std::filesystem::path& programFile) { Folders() = ComputeProgramFolders(programFile); }

void ClearProgramFolders() noexcept { Folders() = TProgramFolders{}; }

std::filesystem::path RunningProgramFile() { return std::filesystem::read_symlink("/proc/self/exe"); }

TProgramFoldersReport CreateProgramFolders(const std::filesystem::path& programFile) {
  SetProgramFolders(programFile);
  const TProgramFolders& f = ProgramFolders();
  const std::filesystem::path root = f.RepRoot;
  TProgramFoldersReport report;
  std::error_code ec;
  // Deleting TMP is tied to the folder name, so a program file placed elsewhere cannot wipe an
  // unrelated TMP beside its folder.
  if (!f.InProgramFolder) {
    report.Refused = "the program file " + programFile.generic_string() + " does not lie in a folder named " +
                     kProgramFolderName + ": the TMP folder of " + f.RepRoot + " is left alone";
  } else {
    const std::filesystem::path tmp = platform::ResolveNoCase(root, "TMP");
    // symlink_status does not follow a link, so a TMP that is a symbolic link is left in place.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(tmp, ec))) {
      report.TmpDeleted = std::filesystem::remove_all(tmp, ec) != static_cast<std::uintmax_t>(-1) && !ec;
    }
  }
  // This has to follow the deletion, since several of these folders lie below TMP.
  for (const char* relative : kStartFolders) {
    std::filesystem::create_directories(platform::ResolveNoCase(root, relative), ec);
  }
  return report;
}

}  // namespace tavra::viewer
