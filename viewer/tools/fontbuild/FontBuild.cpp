/*
 * Picks a font family for each Unicode block, turns the glyphs of those fonts into outline tables,
 * one per style, and writes or publishes the result. The family choice lives in the shared
 * UnicodeBlocks table, which both a full build and a block rebuild change, while the outlines stay
 * in the builder's own tables until Publish copies them to GlyphOutlineCache. A full build drops
 * families that are not installed, marks the code points wanted, then builds the styles in
 * parallel. To change one block of an existing set, call AdoptOutlineCache first, or the other
 * blocks stay empty.
 */
#include "viewer/tools/fontbuild/FontBuild.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>

#include "platform/OutputFile.h"
#include "platform/PathNoCase.h"
#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/tools/fontbuild/FreeTypeGlyphSource.h"
#include "viewer/tools/fontbuild/OutlineConverter.h"

namespace tavra::viewer::fontbuild {

namespace {

constexpr const char* kLatinFamily = "DejaVu Sans";
constexpr const char* kArabicFamily = "Noto Sans Arabic";
constexpr const char* kCjkFamily = "Noto Sans CJK SC";
constexpr const char* kNotoSansPrefix = "Noto Sans ";
// 32 is the space; the control characters below it would distort a coverage count.
constexpr std::uint32_t kFirstMeasuredCodePoint = 32;

// Scripts whose Noto family is named otherwise than the script.
struct ScriptFamily {
  // Compared as a whole string, trailing dot included, which is why "Common" and "Common." both
  // have an entry.
  const char* script;
  // An empty family is a real answer: the block gets no font.
  const char* family;
};
constexpr ScriptFamily kScriptFamilies[] = {
    {"Latin.", kLatinFamily},
    {"Greek.", kLatinFamily},
    {"Cyrillic.", kLatinFamily},
    {"Common", kLatinFamily},
    {"Common.", kLatinFamily},
    {"Inherited", kLatinFamily},
    {"Braille", kLatinFamily},
    {"Arabic.", kArabicFamily},
    {"Han.", kCjkFamily},
    {"Hiragana.", kCjkFamily},
    {"Katakana.", kCjkFamily},
    {"Hangul.", kCjkFamily},
    {"Bopomofo.", kCjkFamily},
    {"Nko.", "Noto Sans NKo"},
    {"Phags Pa.", "Noto Sans PhagsPa"},
    {"Tibetan.", "Noto Serif Tibetan"},
    {"Unknown", ""},
};

// Returns indices rather than references, so a caller can clear the family names while walking the
// result.
std::vector<std::int32_t> BlocksOfFamily(const std::string& family) {
  std::vector<std::int32_t> blocks;
  for (std::int32_t i = 0; i < kUnicodeBlockCount; ++i) {
    if (UnicodeBlocks[static_cast<std::size_t>(i)].FamilyFont == family) blocks.push_back(i);
  }
  return blocks;
}

}  // namespace

// The exceptions table is tried first; any other script loses its trailing dot and gets the Noto
// prefix, so "Thai." gives "Noto Sans Thai". An index outside the table gives an empty string.
std::string DefaultBlockFamily(std::int32_t blockIndex) {
  if (blockIndex < 0 || blockIndex >= kUnicodeBlockCount) return {};
  const std::string& scripts = UnicodeBlocks[static_cast<std::size_t>(blockIndex)].Scripts;
  for (const ScriptFamily& entry : kScriptFamilies) {
    if (scripts == entry.script) return entry.family;
  }
  std::string script = scripts;
  if (!script.empty() && script.back() == '.') script.pop_back();
  return kNotoSansPrefix + script;
}

// Lists each dotted script value once, in block order. Values without a dot, such as "Common" or
// "Unknown", are left out.
std::vector<std::string> ScriptList() {
  std::vector<std::string> scripts;
  for (const TUnicodeBlockNew& block : UnicodeBlocks) {
    if (block.Scripts.find('.') == std::string::npos) continue;
    if (std::find(scripts.begin(), scripts.end(), block.Scripts) == scripts.end()) scripts.push_back(block.Scripts);
  }
  return scripts;
}

std::vector<std::string> InstalledFamilies() {
  std::vector<std::string> families = ListScalableFamilies();
  std::sort(families.begin(), families.end(), [](const std::string& a, const std::string& b) {
    // The cast matters: tolower is undefined for a negative char, which a non-ASCII family name
    // can contain.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  });
  std::vector<std::string> unique{"Default"};
  for (const std::string& family : families) {
    // Sorting without regard to case puts spellings such as "Arial" and "ARIAL" side by side, so
    // comparing with the last kept name is enough to drop repeats.
    if (!platform::SameNameNoCase(unique.back(), family)) unique.push_back(family);
  }
  return unique;
}

void ReloadFonts(const std::filesystem::path& folder) {
  FreeGlyphCoverageCache();
  LoadBlockFonts(folder);
  for (int s = 0; s < kStyleCount; ++s) {
    LoadFontFile(folder / (std::string(StyleFontNames[static_cast<std::size_t>(s)]) + kGlyphFileExtension),
                 static_cast<TStyle>(s));
  }
}

// Every table has kGlyphRecordCount entries because code points index them directly, without a
// bounds check; a block's StopCode must stay below that count.
TFontBuild::TFontBuild() : needed_(kGlyphRecordCount) {
  for (auto& style : outlines_) style.resize(kGlyphRecordCount);
}

// Only adds marks. A block whose family has been emptied is skipped, and marks it got earlier
// remain.
void TFontBuild::MarkNeededFromBlocks() {
  for (const TUnicodeBlockNew& block : UnicodeBlocks) {
    if (block.FamilyFont.empty()) continue;
    for (std::uint32_t cp = block.StartCode; cp <= block.StopCode; ++cp) {
      needed_[cp].Nom = block.BlockName;
      needed_[cp].Long = 1;
    }
  }
}

// Measures a candidate family against the font itself, at normal weight, without building outlines
// or changing the block's choice. A bad index or a family that is not found returns the default
// coverage. For a block from 0 to 127 the loop starts at 32, so at most 96 code points count.
TBlockCoverage TFontBuild::BlockCoverage(std::int32_t blockIndex, const std::string& family) const {
  TBlockCoverage coverage;
  if (blockIndex < 0 || blockIndex >= kUnicodeBlockCount) return coverage;
  const TFontChoice choice = FindFont(family, kWeightNormal, false);
  if (choice.File.empty() || !choice.FamilyFound) return coverage;
  const TFreeTypeFace face(choice);
  const TUnicodeBlockNew& block = UnicodeBlocks[static_cast<std::size_t>(blockIndex)];
  for (std::uint32_t cp = std::max<std::uint32_t>(block.StartCode, kFirstMeasuredCodePoint); cp <= block.StopCode;
       ++cp) {
    if (!IsNeeded(cp)) continue;
    ++coverage.Needed;
    if (face.HasGlyph(cp)) ++coverage.Covered;
  }
  return coverage;
}

void TFontBuild::BuildStyleBlocks(TStyle style, const std::vector<std::int32_t>& blocks) {
  TStyleOutlines& table = outlines_[static_cast<std::size_t>(style)];
  const TStyleFace want = StyleFace(style);
  // One face per family, opened when first needed.
  std::map<std::string, std::unique_ptr<TFreeTypeFace>> faces;
  std::vector<std::uint8_t> buffer;
  for (const std::int32_t index : blocks) {
    const TUnicodeBlockNew& block = UnicodeBlocks[static_cast<std::size_t>(index)];
    // Old glyphs are cleared before the family is checked, so a block set to no family, or to one
    // that cannot be found, ends up empty instead of keeping its former shapes.
    for (std::uint32_t cp = block.StartCode; cp <= block.StopCode; ++cp) table[cp] = TGlyphInfo{};
    if (block.FamilyFont.empty()) continue;
    // Blocks that share a family reuse one open face. After a failed lookup the entry stays null,
    // and the next block of that family tries again.
    auto& face = faces[block.FamilyFont];
    if (!face) {
      const TFontChoice choice = FindFont(block.FamilyFont, want.Weight, want.Italic);
      if (choice.File.empty() || !choice.FamilyFound) continue;
      face = std::make_unique<TFreeTypeFace>(choice);
    }
    for (std::uint32_t cp = block.StartCode; cp <= block.StopCode; ++cp) {
      if (!IsNeeded(cp) || !table[cp].pts.empty()) continue;
      TGlyphInfo& info = table[cp];
      // Code point 0 keeps the missing-glyph metrics without its shape: the
      // renderer takes its height as the style's height unit.
      const TOutlineResult result = cp == 0 ? face->GetMissingGlyphOutline(info.metrics, buffer)
                                            : face->GetGlyphOutline(cp, info.metrics, buffer);
      if (result == TOutlineResult::Outline && cp != 0) info.pts = ConvertGlyphOutline(buffer);
      // Set whatever the result, so a code point without a shape, such as the space, is recorded
      // too.
      info.cached = true;
    }
  }
}

// Changes the family in the shared table, then rebuilds the block in every style of this builder.
// An empty family marks nothing new and just clears the block's glyphs. The new outlines reach
// GlyphOutlineCache only through Publish.
void TFontBuild::RebuildBlock(std::int32_t blockIndex, const std::string& family) {
  if (blockIndex < 0 || blockIndex >= kUnicodeBlockCount) return;
  TUnicodeBlockNew& block = UnicodeBlocks[static_cast<std::size_t>(blockIndex)];
  block.FamilyFont = family;
  if (!family.empty()) {
    for (std::uint32_t cp = block.StartCode; cp <= block.StopCode; ++cp) {
      needed_[cp].Nom = block.BlockName;
      needed_[cp].Long = 1;
    }
  }
  GlyphCoverageCache.FreeRange(std::max<std::uint32_t>(block.StartCode, kFirstCachedCodePoint), block.StopCode);
  for (int s = 0; s < kStyleCount; ++s) BuildStyleBlocks(static_cast<TStyle>(s), {blockIndex});
}

// The script must match the table's spelling, dot included, as ScriptList returns it: "Greek."
// matches, "Greek" does not.
void TFontBuild::RebuildScript(const std::string& script, const std::string& family) {
  for (std::int32_t i = 0; i < kUnicodeBlockCount; ++i) {
    if (UnicodeBlocks[static_cast<std::size_t>(i)].Scripts == script) RebuildBlock(i, family);
  }
}

void TFontBuild::AdoptOutlineCache() {
  for (std::size_t s = 0; s < outlines_.size(); ++s) {
    // A table of any other size cannot be indexed by code point, so that style keeps the outlines
    // it has.
    if (GlyphOutlineCache[s].size() == static_cast<std::size_t>(kGlyphRecordCount)) outlines_[s] = GlyphOutlineCache[s];
  }
}

void TFontBuild::BuildAll(const TBuildLog& log) {
  // The set holds each name once, so a missing family is looked up and logged a single time
  // however many blocks use it.
  std::set<std::string> families;
  for (const TUnicodeBlockNew& block : UnicodeBlocks) {
    if (!block.FamilyFont.empty()) families.insert(block.FamilyFont);
  }
  for (const std::string& family : families) {
    if (FamilyInstalled(family)) continue;
    if (log) log("family \"" + family + "\" is not installed: its blocks get no glyphs");
    for (const std::int32_t i : BlocksOfFamily(family)) UnicodeBlocks[static_cast<std::size_t>(i)].FamilyFont.clear();
  }
  // Must follow the clearing above, so that blocks of missing families are not marked, and precede
  // the build, which skips code points that are not needed.
  MarkNeededFromBlocks();
  std::vector<std::int32_t> all(kUnicodeBlockCount);
  for (std::int32_t i = 0; i < kUnicodeBlockCount; ++i) all[static_cast<std::size_t>(i)] = i;
  // One task per style: each writes its own outline table and opens its own faces, and the block
  // and needed tables are only read meanwhile.
  tbb::parallel_for(0, kStyleCount, [&](int s) { BuildStyleBlocks(static_cast<TStyle>(s), all); });
  if (log) {
    for (std::int32_t i = 0; i < kUnicodeBlockCount; ++i) {
      const TUnicodeBlockNew& block = UnicodeBlocks[static_cast<std::size_t>(i)];
      if (block.FamilyFont.empty()) continue;
      std::int32_t needed = 0;
      std::int32_t covered = 0;
      const TStyleOutlines& normal = outlines_[0];
      for (std::uint32_t cp = std::max<std::uint32_t>(block.StartCode, kFirstMeasuredCodePoint); cp <= block.StopCode;
           ++cp) {
        if (!IsNeeded(cp)) continue;
        ++needed;
        // Either sign is enough: a space has an advance but no shape, while a combining mark may
        // have a shape and zero advance.
        if (normal[cp].metrics.gmCellIncX != 0 || !normal[cp].pts.empty()) ++covered;
      }
      const TBlockCoverage coverage{needed, covered};
      log("block " + std::to_string(i) + " " + block.BlockName + ": " + block.FamilyFont + " " +
          std::to_string(coverage.Percent()) + "%");
    }
  }
}

void TFontBuild::Save(const std::filesystem::path& folder) const {
  // The whole set is written into a fresh folder beside the target first; only
  // when all seven files are there are they renamed into place, so a write
  // that fails (a full disk) leaves the set that was there before.
  std::filesystem::path target = folder.lexically_normal();
  // A path ending in a separator, such as "fonts/", has no file name; its parent path is "fonts",
  // the same folder without the separator.
  if (!target.has_filename()) target = target.parent_path();
  std::filesystem::create_directories(target);
  std::unique_ptr<platform::TemporaryFolder> staging;
  try {
    staging = std::make_unique<platform::TemporaryFolder>(target, "the glyph files");
  } catch (const platform::FileError& e) {
    throw EGlyphFileError(e.what());
  }
  SaveBlockFonts(staging->Path());
  // Each task stores its failure in its own slot. The first one in style order is thrown after all
  // have finished, before any file is moved.
  std::array<std::string, kStyleCount> errors;
  tbb::parallel_for(0, kStyleCount, [&](int s) {
    const auto index = static_cast<std::size_t>(s);
    try {
      SaveFontFile(outlines_[index], staging->Path() / (std::string(StyleFontNames[index]) + kGlyphFileExtension));
    } catch (const std::exception& e) {
      errors[index] = e.what();
    }
  });
  for (const std::string& e : errors) {
    if (!e.empty()) throw EGlyphFileError(e);
  }
  std::vector<std::string> names{kBlockFontsFileName};
  for (const char* style : StyleFontNames) names.push_back(std::string(style) + kGlyphFileExtension);
  for (const std::string& name : names) {
    std::error_code error;
    std::filesystem::rename(staging->Path() / name, target / name, error);
    if (error) throw EGlyphFileError("cannot move " + name + " into " + target.string() + ": " + error.message());
  }
  try {
    // Comes after the last rename so that it covers all the moved files.
    platform::SyncFolder(target);
  } catch (const platform::FileError& e) {
    throw EGlyphFileError(e.what());
  }
}

// Copies the tables, so this builder can go on rebuilding afterwards. The coverage cache is
// emptied last, since its contents belong to the replaced outlines.
void TFontBuild::Publish() const {
  for (std::size_t s = 0; s < outlines_.size(); ++s) GlyphOutlineCache[s] = outlines_[s];
  FreeGlyphCoverageCache();
}

}  // namespace tavra::viewer::fontbuild
