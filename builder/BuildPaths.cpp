/*
 * Derives the folders and files of a run and reports a place that does not fit as a BuilderError.
 * The executable leads to the program root, the root and the input to a BuildPaths, and the output
 * base to the store file. CheckRulesFile then tests the rules path that MakeBuildPaths resolved.
 */
#include "builder/BuildPaths.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "builder/BuilderError.h"
#include "platform/PathNoCase.h"
#include "platform/ProgramRoot.h"

namespace tavra::builder {

fs::path CurrentExecutable() {
  fs::path self = platform::CurrentExecutablePath();
  if (self.empty()) throw BuilderError("cannot find the program's own file");
  return self;
}

fs::path ProgramRootFromExecutable(const fs::path& executable) {
  const std::optional<fs::path> root = platform::ProgramRootOf(executable);
  if (!root)
    throw BuilderError("the program must lie in a folder named " + std::string(kProgramFolderName) +
                       " below the program root, but it lies in " + executable.parent_path().string());
  return *root;
}

BuildPaths MakeBuildPaths(const fs::path& root, const fs::path& input) {
  BuildPaths paths;
  paths.root = root;
  // Spelt exactly: a root such as ~ may hold a tmp folder of the user's.
  paths.RepTmp = root / kDefaultWorkFolder;
  paths.FichierImport = input;
  paths.RepSortie = input.parent_path();
  paths.FichierRules = platform::ResolveNoCase(root, kRulesFileName);
  return paths;
}

// A run empties and deletes its work folder, so it gets a subfolder of its own and not the picked
// folder itself.
fs::path ChosenWorkFolder(const fs::path& picked) {
  return picked / kChosenWorkSubfolder;
}

fs::path StoreFilePath(const fs::path& outputFolder, const fs::path& outputBase) {
  std::string name = outputBase.filename().string();
  // A base that already names a store file is not given the extension twice.
  for (const std::string_view extension : {kStoreExtension, std::string_view(".osm.pbf"), std::string_view(".pbf")}) {
    // The longest extension is tried first and only one is removed: with ".pbf" first,
    // "a.osmtile.pbf" would end up as "a.osmtile.osmtile.pbf".
    if (name.size() >= extension.size() &&
        platform::SameNameNoCase(std::string_view(name).substr(name.size() - extension.size()), extension)) {
      name.erase(name.size() - extension.size());
      break;
    }
  }
  // A base such as ".pbf" is empty once its extension is gone.
  if (name.empty() || name == "." || name == "..")
    throw BuilderError("the output base " + outputBase.string() + " gives no store file name");
  const fs::path folder = outputBase.has_parent_path() ? outputBase.parent_path() : outputFolder;
  return folder / (name + std::string(kStoreExtension));
}

void CheckRulesFile(const fs::path& rulesFile) {
  std::error_code ec;
  if (!fs::is_regular_file(rulesFile, ec))
    throw BuilderError("the feature rules file " + rulesFile.string() + " is missing");
  std::ifstream in(rulesFile, std::ios::binary);
  char probe = 0;
  // Reading one byte shows that the content is accessible. An empty file also fails the read but
  // sets eof, so it passes on to its own message below.
  if (!in || (!in.read(&probe, 1) && !in.eof()))
    throw BuilderError("the feature rules file " + rulesFile.string() + " cannot be read");
  if (fs::file_size(rulesFile, ec) == 0)
    throw BuilderError("the feature rules file " + rulesFile.string() + " is empty");
}

}  // namespace tavra::builder
