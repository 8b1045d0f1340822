// The font build: outlines of every needed code point of every Unicode block,
// in the six styles, from the font family chosen for the block; the coverage
// of a block by a family; and the writing of the six glyph files with the
// block-font choice file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/render/text/TypeText.h"

namespace tavra::viewer::fontbuild {

// The family the build uses for a block when no table is given: DejaVu Sans
// for Latin, Greek, Cyrillic, symbols and punctuation; Noto Sans Arabic for
// the Arabic blocks with both presentation-form blocks; the Noto family of the
// block's script for the other scripts; Noto Sans CJK SC for the CJK scripts
// (used only where installed); none for surrogates and private use.
std::string DefaultBlockFamily(std::int32_t blockIndex);

// The scripts offered for a choice of family: the distinct Scripts texts of
// the block table that contain ".", in the order of their first block.
std::vector<std::string> ScriptList();
// "Default" first, then every scalable font family fontconfig knows, without
// repeats (compared without case), sorted.
std::vector<std::string> InstalledFamilies();

struct TBlockCoverage {
  std::int32_t Needed = 0;   // needed code points from max(start, 32) to the block's end
  std::int32_t Covered = 0;  // of those, the ones the family has a glyph for
  // Covered x 100 / Needed truncated; 0 when no code point is needed.
  std::int32_t Percent() const noexcept { return Needed == 0 ? 0 : Covered * 100 / Needed; }
};

// Progress and warnings of a long build.
using TBuildLog = std::function<void(const std::string&)>;

class TFontBuild {
 public:
  TFontBuild();

  // Marks every code point of every block whose family is set as needed.
  void MarkNeededFromBlocks();
  const TTabAscii& Needed() const noexcept { return needed_; }
  bool IsNeeded(std::uint32_t codePoint) const noexcept {
    return codePoint < needed_.size() && !needed_[codePoint].Nom.empty();
  }

  // The coverage of block `blockIndex` by `family` (regular face).
  TBlockCoverage BlockCoverage(std::int32_t blockIndex, const std::string& family) const;

  // Rebuilds one block with `family` in all six styles: its FamilyFont
  // becomes the family, its coverage-cache entries are freed, its outlines
  // are cleared and the needed code points rebuilt from the family's fonts.
  void RebuildBlock(std::int32_t blockIndex, const std::string& family);
  // Rebuilds every block whose Scripts equals `script` with `family`, in block order.
  void RebuildScript(const std::string& script, const std::string& family);

  // Starts from the outlines the renderer has loaded (to rebuild some blocks
  // of them and save the whole).
  void AdoptOutlineCache();

  // Builds every block from the families of the block table, in parallel over
  // the six styles. A family that is not installed leaves its blocks without
  // outlines and their family empty (reported to the log).
  void BuildAll(const TBuildLog& log);

  // Writes the block-font file and the six glyph files into `folder` (made
  // when missing): all seven into a fresh folder beside it, then renamed into
  // place, so that on any failure (EGlyphFileError) `folder` keeps the set it
  // had.
  void Save(const std::filesystem::path& folder) const;

  const std::array<TStyleOutlines, kStyleCount>& Outlines() const noexcept { return outlines_; }
  // Hands the outlines to the renderer's outline table.
  void Publish() const;

 private:
  void BuildStyleBlocks(TStyle style, const std::vector<std::int32_t>& blocks);

  TTabAscii needed_;
  std::array<TStyleOutlines, kStyleCount> outlines_;
};

// Reloads the saved fonts: frees the coverage cache, then reads the block
// fonts and the six glyph files of `folder`, style 0 first.
void ReloadFonts(const std::filesystem::path& folder);

}  // namespace tavra::viewer::fontbuild
