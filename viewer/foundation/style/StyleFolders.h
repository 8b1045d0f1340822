// Style configurations: one folder "<name>.cfg" below the configuration root
// (StartData/Config) holding "Params.txt", "ParamsMarges.txt", "VTS",
// "Images.sym" and "ImageListSVG". The folder "Default.cfg" is the one
// loaded at start; every save and load copies the configuration into it.
//
// A load reads every file into new objects and installs them only when all
// were read, so a damaged configuration leaves the rules, symbols and
// margins in force as they were. "Default.cfg" is replaced whole: the files
// are gathered in "Default.cfg.new", then the folders are swapped by rename;
// a swap cut short is settled at the next start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TavraError.h"
#include "viewer/foundation/style/JosmRuleRecords.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/style/MarginsFile.h"
#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/style/VtsFile.h"

namespace tavra::viewer {

inline constexpr const char* kParamsFileName = "Params.txt";
inline constexpr const char* kDefaultStyleName = "Default";
// A configuration of this name (in any case) is loaded but never saved.
inline constexpr const char* kRestoreStyleName = "RESTORE";
inline constexpr const char* kStyleFolderSuffix = ".cfg";
inline constexpr std::size_t kParamsLineCount = 110;
inline constexpr std::size_t kStyleNameMax = 64;
// The image index of a rule that shows no symbol.
inline constexpr std::uint16_t kNoSymbolIndex = 65535;

// The collision margins of labels, place names and symbols per zoom (index
// zoom - 3); those of road references live in "ParamsMarges.txt" only.
struct LabelMargins {
  TZoomByte Text{}, Place{}, Icon{};
  TZoomByte Ref{};
  friend bool operator==(const LabelMargins&, const LabelMargins&) = default;
};

// The content of "Params.txt".
struct StyleParams {
  std::string Name;
  LabelMargins Globe, Flat;
  bool ModeDMS = true;  // coordinates in degrees, minutes and seconds
  friend bool operator==(const StyleParams&, const StyleParams&) = default;
};

// The margins before any file is read: Text 3, Icon 2, Place 5 (on the
// globe 9, 8, 7 and 6 for zooms 5 to 8), Ref 3.
StyleParams DefaultStyleParams();

// The eight margin tables of "ParamsMarges.txt" held in the parameters, and back.
TMarginTables MarginTablesOf(const StyleParams& params);
void SetMarginTables(StyleParams& params, const TMarginTables& tables);
// Reads the folder's "ParamsMarges.txt", when there is one, over the margins
// of `params`. Returns why the file was refused ("" when read or missing); a
// refused file leaves every margin as it was.
std::string ReadMarginsInto(const std::filesystem::path& folder, StyleParams& params);

// A configuration name becomes a folder name: 1 to 64 ASCII letters,
// digits, "_" or "-".
bool IsValidStyleName(std::string_view name) noexcept;

class StyleFolderError : public TavraError {
 public:
  using TavraError::TavraError;
};

// The 110 lines of "Params.txt" and their reading. Missing lines read as
// empty; a margin that is not a whole number 0..255 keeps the value of `base`.
std::vector<std::string> FormatParamsLines(const StyleParams& params);
StyleParams ParseParamsLines(const std::vector<std::string>& lines, const StyleParams& base);
// Lines of a text file without their line ends; none for a missing file.
std::vector<std::string> ReadTextLines(const std::filesystem::path& file);
// Writes through a temporary name; raises platform::FileError.
void WriteTextLines(const std::filesystem::path& file, const std::vector<std::string>& lines);

// What a load read, not yet in force.
struct LoadedStyle {
  StyleParams Params;
  std::vector<TSymbolPngRawSVG> Symbols;
  VtsReadResult Tree;
};

// A configuration read for a load, not yet in force.
struct PreparedStyle {
  std::filesystem::path Folder;
  LoadedStyle Style;
};

// The style tree in force (the engine side of the hidden style tree).
extern StyleTree VSTGlobal;

class StyleFolders {
 public:
  explicit StyleFolders(std::filesystem::path configRoot);

  // The folder of a configuration, found without regard to case. A name
  // holding a path ("..", "/") raises std::invalid_argument.
  std::filesystem::path Folder(std::string_view name) const;
  std::filesystem::path DefaultFolder() const { return Folder(kDefaultStyleName); }

  // At start: finishes or undoes a replacement of the default folder that
  // was cut short, so it holds one configuration whole.
  void SettleDefaultFolder() const;

  // Replaces the files `names` of the default folder by those of `from`
  // (other files of the default folder stay, names missing in `from` are
  // passed over) in one swap. Nothing is copied when `from` is the default
  // folder itself.
  void CopyIntoDefault(const std::filesystem::path& from, const std::vector<std::string>& names) const;

  // Brings a "Params.txt" of fewer than 110 lines to the full layout from
  // `current` (its line 1 and fifth line taken over) and returns the
  // parameters written; with `copyToNamed`, also into the folder its name
  // gives when the name is valid. A full file is left alone.
  StyleParams UpgradeParamsFile(const std::filesystem::path& folder, const StyleParams& current,
                                bool copyToNamed) const;

  // Reads a configuration folder into new objects; raises on any file that
  // is missing or damaged (VtsTreeError for the tree). A damaged
  // "ParamsMarges.txt" is passed over: the margins of "Params.txt" stand.
  LoadedStyle Read(const std::filesystem::path& folder, const StyleParams& current, bool only99) const;

  // Loads the configuration `name`: its "Params.txt" brought to the full
  // layout, every file read, then put in force in `style` (InstallStyle) and
  // copied into the default folder. Returns the parameters now in force; on
  // any failure raises and leaves what was in force and the default folder
  // untouched.
  StyleParams Load(std::string_view name, const StyleParams& current, bool only99, TMapStyle& style) const;
  // Load in two halves, so the rules can be swapped in later, while no tile
  // task reads them: Prepare reads the configuration into new objects (and
  // raises on any fault) with nothing put in force; Commit puts it in force
  // in `style` and copies it into the default folder.
  PreparedStyle Prepare(std::string_view name, const StyleParams& current, bool only99) const;
  StyleParams Commit(PreparedStyle&& prepared, TMapStyle& style) const;

  // The load at start: settles the default folder, builds the feature
  // catalogue and its table with the count files of `utilsFolder`, and loads
  // the default configuration into `style`.
  StyleParams LoadAtStart(const std::filesystem::path& utilsFolder, const StyleParams& current, bool only99,
                          TMapStyle& style) const;

  // Saves `tree` with `params` (its Name the configuration name, its margins
  // also into "ParamsMarges.txt") and the program's symbol table. "RESTORE" and invalid names are refused with
  // StyleFolderError before anything is written. The default configuration
  // is written in place; any other also replaces the default folder's files.
  // The SVG symbol list is written by `writeSvgList` (given the file's path,
  // before the rules and symbols are written, so it may drop unused symbols)
  // when there is one; else the default folder's list, the one in force, is
  // copied over the configuration's.
  void Save(const StyleParams& params, const StyleTree& tree,
            const std::function<void(const std::filesystem::path&)>& writeSvgList = {}) const;

 private:
  std::filesystem::path root_;
};

// Drops the symbols no rule marked, renumbering every rule's image indexes
// so that each still names the same symbol; an index outside the table
// becomes kNoSymbolIndex.
void PackSymbolTable(std::vector<TSymbolPngRawSVG>& symbols, TMapStyle& style);

// The drawing-order list of a rule table: its entries by ascending order
// (entries of one order keep their table order).
PtTabJosm DrawingOrder(TabJosm& table);

// Puts a loaded configuration in force: the program's symbols, the rule
// tables of `style` sorted by feature number with their drawing-order lists
// and its relief rule, the style tree bound to its entries. Returns its
// parameters.
StyleParams InstallStyle(LoadedStyle&& loaded, TMapStyle& style);

}  // namespace tavra::viewer
