// The viewer's fixed folders. Every path derives from the program root, the
// folder that holds the PRG folder in which the viewer's program file lies.
// Each path is held with a trailing '/', so a file name can be appended.
#pragma once

#include <filesystem>
#include <string>

namespace tavra::viewer {

inline constexpr const char* kProgramFolderName = "PRG";

struct TProgramFolders {
  std::string RepRoot;        // the parent of the program file's folder, see ComputeProgramFolders
  std::string RepStartData;   // StartData/
  std::string RepOSMHeader;   // StartData/OSMHeader/
  std::string RepOsm;         // StartData/Osm/
  std::string RepFonts;       // StartData/Fonts/
  std::string RepIcons;       // StartData/Icons/
  std::string RepUtils;       // StartData/Utils/
  std::string RepImagesList;  // StartData/ImagesList/
  std::string RepConfig;      // StartData/Config/
  std::string RepDefaultCfg;  // StartData/Config/Default.cfg/
  std::string RepTileData;    // TileData/
  std::string RepPRG;         // PRG/
  std::string RepFilePbf;     // FilePbf/
  std::string RepMemoPos;     // MemoPos/
  std::string RepCache;       // CACHE_Tavra/
  std::string RepTMP;         // TMP/
  std::string RepUpdate;      // TMP/Update/
  std::string RepSHP;         // TMP/SHP/
  std::string RepTmpPbf;      // TMP/pbf/
  std::string RepScreenShot;  // ScreenShot/
  // True when the program file lies in a folder named PRG (in any case). Only
  // then is the root certain to be the program root.
  bool InProgramFolder = false;
};

// The folders of a program file, computed without touching the disk. The root
// is the parent of the program file's folder (rather than that folder's path
// cut by the four characters of "PRG/"): the same root for a program folder
// named PRG in any case, and a whole folder name whatever its length.
TProgramFolders ComputeProgramFolders(const std::filesystem::path& programFile);

// The folders of the program root `root`, as for a program file in its PRG folder.
TProgramFolders ProgramFoldersOfRoot(const std::filesystem::path& root);

// The folders of the program running in this process, for the main window's
// own start and its dialogs; empty until SetProgramFolders. A map and what
// it draws with never read them: they are handed the folders of their own
// root (a band set, the tile and imagery settings, a fonts folder).
const TProgramFolders& ProgramFolders() noexcept;
void SetProgramFolders(const std::filesystem::path& programFile);
void ClearProgramFolders() noexcept;

// The running program's file.
std::filesystem::path RunningProgramFile();

struct TProgramFoldersReport {
  bool TmpDeleted = false;
  // Why the TMP folder was left alone; empty when nothing was refused.
  std::string Refused;
};

// Start-up step that owns the folders: sets the folders of `programFile`,
// deletes the root's TMP folder with everything in it, and creates the
// working folders that do not exist yet. Only a folder named exactly TMP that
// this program made (it holds the marker file written when it was created) is
// deleted, and only when the program lies in a PRG folder; otherwise nothing
// is deleted and the report says why. Other failures to delete or create are
// not reported. Names below the root other than TMP are matched without
// regard to case.
TProgramFoldersReport CreateProgramFolders(const std::filesystem::path& programFile);

}  // namespace tavra::viewer
