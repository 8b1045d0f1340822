// What the "Fonts" dialog does besides showing widgets: the blocks, script and
// family it shows for a selected label, the search in the family list, and
// the build, save and reload of the glyph files through the font build, with
// the flag of changes not yet saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "viewer/tools/fontbuild/FontBuild.h"

namespace tavra::viewer::fontbuild {

// The family row that stands for each block's own default family.
inline constexpr const char* kDefaultFamilyRow = "Default";

// What the dialog shows for one Unicode block and label text.
struct TFontsFormState {
  std::vector<std::string> BlockNames;  // the blocks of the block's script, the first shown
  std::int32_t ScriptIndex = -1;        // the block's script in the script list (-1: not listed)
  std::int32_t FamilyRow = 0;           // the block's family in the family list (0 when not offered)
  std::string Family;                   // the block's family as the search field shows it
  std::string Text;                     // the label text
  friend bool operator==(const TFontsFormState&, const TFontsFormState&) = default;
};

// The list row the search field scrolls to for `typed`: for each prefix, from
// one character to all, the first row from the previous prefix's row onward
// that starts with it (ignoring case). -1 when no row starts with the first
// character or nothing is typed; the row of the longest prefix found otherwise.
std::int32_t SearchFamilyRow(const std::vector<std::string>& rows, const std::string& typed);

// The families sorted as the list shows them (ignoring case, stable).
std::vector<std::string> SortedFamilies(std::vector<std::string> families);

// The script as its list shows it: without its last character.
std::string ScriptCaption(const std::string& script);

class TFontsDialogModel {
 public:
  // Reads the block fonts of `fontsFolder`; `families` are the offered font
  // families (InstalledFamilies()), sorted here for the list. A block-font file
  // that cannot be read leaves the block table as it is (LoadError() says why).
  TFontsDialogModel(std::filesystem::path fontsFolder, std::vector<std::string> families);

  const std::vector<std::string>& Scripts() const noexcept { return scripts_; }
  const std::vector<std::string>& Families() const noexcept { return families_; }
  const std::string& LoadError() const noexcept { return loadError_; }
  const std::filesystem::path& FontsFolder() const noexcept { return folder_; }

  // The dialog for block `kk` and the label `text`; a block outside the table
  // changes nothing and gives the state shown before.
  TFontsFormState FormUpdate(std::int32_t kk, const std::string& text);
  const TFontsFormState& State() const noexcept { return state_; }

  std::int32_t BlockUnicodeSelect() const noexcept { return blockSelect_; }
  std::int32_t ScriptSelect() const noexcept { return state_.ScriptIndex; }
  std::int32_t FamilySelect() const noexcept { return familySelect_; }
  // The script whose blocks a build rebuilds: the selected block's.
  const std::string& Script() const noexcept { return script_; }

  // A family row chosen: the changes flag is set and every block of the
  // selected block's script is rebuilt with it ("Default": each block with
  // its own default family); the new outlines go to the renderer. Returns the
  // coverage of the selected block by the family. A row outside the list does nothing.
  TBlockCoverage ChooseFamily(std::int32_t row);

  // Writes the block-font file and the six glyph files of the outlines in use
  // into the fonts folder (all or none: EGlyphFileError) and clears the flag.
  void Save();
  // Frees the coverage cache, reads the block fonts and the six glyph files of
  // the fonts folder again (EGlyphFileError when one cannot be read), shows
  // the selected block again and clears the flag.
  TFontsFormState Reload();

  bool FontsChanged() const noexcept { return changed_; }
  void ClearFontsChanged() noexcept { changed_ = false; }

 private:
  std::filesystem::path folder_;
  std::vector<std::string> scripts_;
  std::vector<std::string> families_;
  std::string loadError_;
  TFontsFormState state_;
  std::string script_;
  std::int32_t blockSelect_ = 0;
  std::int32_t familySelect_ = 0;
  bool changed_ = false;
};

}  // namespace tavra::viewer::fontbuild
