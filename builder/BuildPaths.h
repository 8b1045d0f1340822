// The builder's fixed paths: the program root (the folder above the PRG folder
// that holds the executable), the work folder, the input, the output folder,
// the rules file and the store file named after the output base.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "UnitCommune/FeatureTable.h"
#include "platform/ProgramRoot.h"

namespace tavra::builder {

namespace fs = std::filesystem;

using platform::kProgramFolderName;
inline constexpr std::string_view kRulesFileName = pbf::kFeatureRulesFileName;
inline constexpr std::string_view kDefaultWorkFolder = "TMP/pbfTile";
inline constexpr std::string_view kChosenWorkSubfolder = "PBFStandardImport";
inline constexpr std::string_view kStoreExtension = ".osmtile.pbf";
inline constexpr std::string_view kFirstRunArgument = "FirstRUN";

// Work subfolders of a run.
inline constexpr std::string_view kNodeBucketFolder = "FICNODES";
inline constexpr std::string_view kWayBucketFolder = "FICWAYS";
inline constexpr std::string_view kWayPointFolder = "FICWAYSLOLA";

struct BuildPaths {
  fs::path root;           // program root
  fs::path RepTmp;         // work folder: TMP/pbfTile below the root, spelt exactly
  fs::path FichierImport;  // input file
  fs::path RepSortie;      // output folder: the input's folder
  fs::path FichierRules;   // feature rules file in the program root

  fs::path RepFicNodes() const { return RepTmp / kNodeBucketFolder; }
  fs::path RepFicWays() const { return RepTmp / kWayBucketFolder; }
  fs::path RepFicWaysLoLa() const { return RepTmp / kWayPointFolder; }
};

// The running program's own file.
fs::path CurrentExecutable();

// The program root of an executable: the parent of its folder, which must be
// named PRG (in any case). BuilderError otherwise.
fs::path ProgramRootFromExecutable(const fs::path& executable);

// Paths of a run: `root` the program root, `input` the input file.
BuildPaths MakeBuildPaths(const fs::path& root, const fs::path& input);

// The work folder below a folder the user picked.
fs::path ChosenWorkFolder(const fs::path& picked);

// The store file of an output base: the base with a trailing ".osmtile.pbf",
// ".osm.pbf" or ".pbf" removed (nothing else: "x.v2" stays "x.v2"), plus
// ".osmtile.pbf", so a base that names the store file names it once. The
// file lies where the base names it; a base without a folder names a file in
// `outputFolder`. Whoever passes a base finds the store at base + ".osmtile.pbf".
fs::path StoreFilePath(const fs::path& outputFolder, const fs::path& outputBase);

// Checks that the rules file can be read before any work starts.
void CheckRulesFile(const fs::path& rulesFile);

}  // namespace tavra::builder
