// make-default-style ROOT [--style FILE] [--icons NPM_FOLDER]
// Writes the default style folder and its factory copy (StartData/Config/
// Default.cfg and Restore.cfg) and the feature trees' image strip below the
// program root ROOT, from the committed style description and the pinned
// icon packages.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/CommandLine.h"
#include "tools/SourceTree.h"
#include "tools/make-default-style/DefaultStyle.h"

namespace {
namespace fs = std::filesystem;
constexpr const char* kMakiPackage = "@mapbox/maki@8.2.0/package/icons";
constexpr const char* kTemakiPackage = "@rapideditor/temaki@5.13.0/package/icons";
}  // namespace

constexpr const char* kUsage = "usage: make-default-style ROOT [--style FILE] [--icons NPM_FOLDER]\n";

int main(int argc, char** argv) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  namespace t = tavra::tools;
  // Without options the style comes from the source tree and the icons from the folder
  // TAVRA_NPM_DATA_DIR was set to when the program was built.
  std::string root, style = (fs::path(tavra::tools::SourceTree()) / "tools/make-default-style/default.style").string(),
                    npm = TAVRA_NPM_DATA_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option standing last has no value and fails this test. Like a second folder or an unknown
    // option it reaches the last branch, which empties root and ends the loop, so that the usage
    // text and exit code 2 follow.
    if ((arg == "--style" || arg == "--icons") && i + 1 < argc)
      (arg == "--style" ? style : npm) = argv[++i];
    else if (root.empty() && arg.rfind("--", 0) != 0)
      root = arg;
    else
      root.clear(), i = argc;
  }
  if (root.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // From here on a bad ROOT gives exit code 2 like bad usage, while missing icons and failures in
  // building or writing give 1.
  try {
    if (!fs::is_directory(root)) {
      std::fprintf(stderr, "make-default-style: %s is not a folder\n", root.c_str());
      return 2;
    }
    const t::IconFolders icons{fs::path(npm) / kMakiPackage, fs::path(npm) / kTemakiPackage};
    for (const fs::path& folder : {icons.Maki, icons.Temaki})
      if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "make-default-style: no icon folder %s (run scripts/install-deps.sh)\n",
                     folder.string().c_str());
        return 1;
      }
    // The style is built completely before WriteDefaultStyle gets the root, so an error in the
    // description stops the run before that call writes its first file.
    const t::DefaultStyle built = t::BuildDefaultStyle(t::LoadStyleDescription(style), icons);
    t::WriteDefaultStyle(built, root);
    // The counts are indexed in the order of DescKind: node, line, area.
    std::printf("make-default-style: %zu node, %zu line and %zu area rules, %zu symbols written below %s\n",
                built.RuleCount[0], built.RuleCount[1], built.RuleCount[2], built.Symbols.size(), root.c_str());
    return 0;
  } catch (const tavra::viewer::ETavraException& e) {
    std::fprintf(stderr, "make-default-style: %s\n", e.Detail().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-default-style: %s\n", e.what());
    return 1;
  }
}
