/*
 * Derives the program's folder paths from the location of its program file and prepares the
 * working folders at start. ComputeProgramFolders builds the paths as plain text;
 * SetProgramFolders stores them in one process-wide object that ProgramFolders hands out by
 * reference, so a later set or clear changes what earlier callers see. CreateProgramFolders sets
 * that object first, then decides whether TMP may be deleted, and finally creates the folders.
 */
#include "viewer/foundation/base/ProgramFolders.h"

#include <string_view>
#include <system_error>

#include "platform/OwnedFolder.h"
#include "platform/PathNoCase.h"

namespace tavra::viewer {

namespace {

TProgramFolders& Folders() noexcept {
  static TProgramFolders folders;
  return folders;
}

std::string WithSlash(const std::filesystem::path& p) {
  std::string s = p.generic_string();
  // The test keeps a root of "/" from becoming "//".
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

constexpr const char* kTmpFolderName = "TMP";
constexpr std::string_view kTmpFolderPrefix = "TMP/";

// Working folders made at start, relative to the root, in creation order.
constexpr const char* kStartFolders[] = {
    "ScreenShot", "TMP/SHP", "TMP/pbf",       "TMP/Update",      "CACHE_Tavra",
    "MemoPos",    "FilePbf", "TileData/Jaxa", "TileData/Fabdem",
};

}  // namespace

TProgramFolders ComputeProgramFolders(const std::filesystem::path& programFile) {
  // Made absolute and normalised first, so that a relative path or one with ".." still yields real
  // parent names. For /opt/map/PRG/viewer the folder is /opt/map/PRG and the root becomes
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

TProgramFolders ProgramFoldersOfRoot(const std::filesystem::path& root) {
  // The name "program" is a placeholder: only the folders above the file affect the result, and
  // the file need not exist.
  return ComputeProgramFolders(root / kProgramFolderName / "program");
}

const TProgramFolders& ProgramFolders() noexcept {
  return Folders();
}

void SetProgramFolders(const std::filesystem::path& programFile) {
  Folders() = ComputeProgramFolders(programFile);
}

void ClearProgramFolders() noexcept {
  Folders() = TProgramFolders{};
}

std::filesystem::path RunningProgramFile() {
  // Relies on Linux's /proc and throws a filesystem_error if the link cannot be read.
  return std::filesystem::read_symlink("/proc/self/exe");
}

TProgramFoldersReport CreateProgramFolders(const std::filesystem::path& programFile) {
  SetProgramFolders(programFile);
  const TProgramFolders& f = ProgramFolders();
  const std::filesystem::path root = f.RepRoot;
  // TMP is spelt exactly: a root such as ~ or / may hold a tmp of the user's or
  // the system's, which is neither this program's to delete nor to fill.
  const std::filesystem::path tmp = root / kTmpFolderName;
  TProgramFoldersReport report;
  std::error_code ec;
  // symlink_status does not follow links, so a TMP that is a dangling link still counts as found.
  const bool tmpFound = std::filesystem::exists(std::filesystem::symlink_status(tmp, ec));
  if (!f.InProgramFolder) {
    report.Refused = "the program file " + programFile.generic_string() + " does not lie in a folder named " +
                     kProgramFolderName + ": the TMP folder of " + f.RepRoot + " is left alone";
  } else if (tmpFound && !platform::IsReusableFolder(tmp)) {
    report.Refused = "the folder " + tmp.generic_string() + " was not made by this program (it holds no " +
                     platform::kOwnedFolderMarker + " file): it is left alone";
  } else if (tmpFound) {
    // Its marker goes last, so that a start killed on the way finds it owned
    // (or empty) at the next start; an empty folder without it is removed too.
    if (!platform::RemoveOwnedFolder(tmp, ec)) std::filesystem::remove(tmp, ec);
    report.TmpDeleted = !ec;
  }
  // Checked after the deletion and before anything is created: true when TMP was absent or has
  // been removed, false when it was left alone. Only then is the marker written below, so a folder
  // that was already there never gets marked as this program's own and deleted at a later start.
  const bool tmpMade = !std::filesystem::exists(std::filesystem::symlink_status(tmp, ec));
  for (const char* relative : kStartFolders) {
    const std::string_view name = relative;
    // TMP entries resolve below the exact tmp path, so "TMP/SHP" looks up only "SHP" without
    // regard to case and cannot land in a folder named tmp.
    const std::filesystem::path folder = name.starts_with(kTmpFolderPrefix)
                                             ? platform::ResolveNoCase(tmp, name.substr(kTmpFolderPrefix.size()))
                                             : platform::ResolveNoCase(root, name);
    // The loop also runs after a refusal, and one failure does not stop the remaining folders.
    std::filesystem::create_directories(folder, ec);
  }
  if (tmpMade) platform::MarkOwnedFolder(tmp);
  return report;
}

}  // namespace tavra::viewer
