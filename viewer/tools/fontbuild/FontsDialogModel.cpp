/*
 * Keeps the state behind a font-choosing dialog and turns a chosen family into rebuilt outlines.
 * The constructor loads the block fonts first, because FormUpdate reads each block's family from
 * the shared block table. FormUpdate remembers the selected block and its script, and ChooseFamily
 * rebuilds the blocks of that script and publishes the result to the renderer. Save then takes the
 * outlines back from the renderer and writes them, while Reload replaces them with the ones in the
 * folder.
 */
#include "viewer/tools/fontbuild/FontsDialogModel.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/PathNoCase.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/render/text/TypeText.h"

namespace tavra::viewer::fontbuild {

namespace {

// std::tolower is defined only for EOF and values that fit an unsigned char, so a UTF-8 byte above
// 127 must not reach it as a negative char.
char Lower(char c) noexcept {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The length test comes first because this form of std::equal does not know where `text` ends.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) noexcept {
  if (prefix.size() > text.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return Lower(a) == Lower(b); });
}

bool InTable(std::int32_t block) noexcept {
  return block >= 0 && block < kUnicodeBlockCount;
}

const TUnicodeBlockNew& Block(std::int32_t block) {
  return UnicodeBlocks[static_cast<std::size_t>(block)];
}

}  // namespace

// With the rows "Arial", "DejaVu Sans", "DejaVu Serif" and "dejavu se" typed, the prefixes up to
// "dejavu s" stay on row 1 and the last one moves to row 2. Typing "dx" stays on row 1, found for
// "d".
std::int32_t SearchFamilyRow(const std::vector<std::string>& rows, const std::string& typed) {
  std::int32_t found = -1;
  std::size_t from = 0;
  for (std::size_t length = 1; length <= typed.size(); ++length) {
    const std::string prefix = typed.substr(0, length);
    std::size_t row = from;
    while (row < rows.size() && !StartsWithNoCase(rows[row], prefix)) ++row;
    // A longer prefix cannot be found where its own beginning was not.
    if (row == rows.size()) break;
    found = static_cast<std::int32_t>(row);
    from = row;
  }
  return found;
}

std::vector<std::string> SortedFamilies(std::vector<std::string> families) {
  std::stable_sort(families.begin(), families.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
  });
  return families;
}

std::string ScriptCaption(const std::string& script) {
  return script.empty() ? script : script.substr(0, script.size() - 1);
}

TFontsDialogModel::TFontsDialogModel(std::filesystem::path fontsFolder, std::vector<std::string> families)
    : folder_(std::move(fontsFolder)), scripts_(ScriptList()), families_(SortedFamilies(std::move(families))) {
  // Only EGlyphFileError is turned into a message; another exception leaves the constructor and no
  // model is made.
  try {
    LoadBlockFonts(folder_);
  } catch (const EGlyphFileError& e) {
    loadError_ = e.what();
  }
}

TFontsFormState TFontsDialogModel::FormUpdate(std::int32_t kk, const std::string& text) {
  if (!InTable(kk)) return state_;
  blockSelect_ = kk;
  const TUnicodeBlockNew& block = Block(kk);
  script_ = block.Scripts;
  TFontsFormState state;
  for (const TUnicodeBlockNew& other : UnicodeBlocks) {
    if (other.Scripts == block.Scripts) state.BlockNames.push_back(other.BlockName);
  }
  const auto script = std::find(scripts_.begin(), scripts_.end(), block.Scripts);
  state.ScriptIndex = script == scripts_.end() ? -1 : static_cast<std::int32_t>(script - scripts_.begin());
  const auto family = std::find_if(families_.begin(), families_.end(), [&](const std::string& name) {
    return platform::SameNameNoCase(name, block.FamilyFont);
  });
  state.FamilyRow = family == families_.end() ? 0 : static_cast<std::int32_t>(family - families_.begin());
  state.Family = block.FamilyFont;
  state.Text = text;
  // The state is kept as well as returned: ChooseFamily edits its family fields in place and
  // Reload takes the label text from it.
  state_ = std::move(state);
  return state_;
}

TBlockCoverage TFontsDialogModel::ChooseFamily(std::int32_t row) {
  if (row < 0 || static_cast<std::size_t>(row) >= families_.size() || !InTable(blockSelect_)) return {};
  changed_ = true;
  familySelect_ = row;
  const std::string& family = families_[static_cast<std::size_t>(row)];
  state_.FamilyRow = row;
  state_.Family = family;
  // The build starts from the outlines in use, so that saving writes them all.
  TFontBuild build;
  build.AdoptOutlineCache();
  // The needed code points must be marked before a rebuild, which builds only those, and before
  // the coverage is counted.
  build.MarkNeededFromBlocks();
  // "Default" is recognised by its text and not by its row, since sorting can put a name such as
  // "Arial" ahead of it.
  const bool ownDefaults = family == kDefaultFamilyRow;
  if (ownDefaults) {
    for (std::int32_t i = 0; i < kUnicodeBlockCount; ++i) {
      if (Block(i).Scripts == script_) build.RebuildBlock(i, DefaultBlockFamily(i));
    }
  } else {
    build.RebuildScript(script_, family);
  }
  const TBlockCoverage coverage =
      build.BlockCoverage(blockSelect_, ownDefaults ? DefaultBlockFamily(blockSelect_) : family);
  build.Publish();
  return coverage;
}

void TFontsDialogModel::Save() {
  // The build used by ChooseFamily is gone by now, so the outlines come from the renderer, where
  // Publish put them.
  TFontBuild build;
  build.AdoptOutlineCache();
  build.Save(folder_);
  // Reached only when the write did not throw, so a failed save leaves the changes flagged.
  changed_ = false;
}

TFontsFormState TFontsDialogModel::Reload() {
  ReloadFonts(folder_);
  changed_ = false;
  // The block table may now name other families, so the form is filled again from it.
  return FormUpdate(blockSelect_, state_.Text);
}

}  // namespace tavra::viewer::fontbuild
