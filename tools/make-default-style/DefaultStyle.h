// The default style folder made from its description: the style tree with one
// node per catalogue row, the rule records of every numbered row, the symbols
// and their SVG list, the margins, and the feature trees' image strip. It is
// written through the viewer's own writers into StartData/Config/Default.cfg
// and the identical factory copy Restore.cfg, which saving refuses, so the
// factory style can always be loaded again.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/make-default-style/StyleDescription.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/style/MarginsFile.h"
#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/foundation/style/StyleTree.h"

namespace tavra::tools {

// The configuration name of both generated folders (line 1 of "Params.txt").
inline constexpr const char* kFactoryStyleName = "Restore";
inline constexpr const char* kConfigFolder = "StartData/Config";
inline constexpr const char* kTreeImageFile = "StartData/ImagesList/TavraTreeViewImageList2New";
// Side of a map symbol made from an icon unless the description sets one.
inline constexpr std::int32_t kDefaultSymbolSide = 14;

// Where the icon drawings are read: folders of SVG files named after the icon.
struct IconFolders {
  std::filesystem::path Maki;
  std::filesystem::path Temaki;
};

struct DefaultStyle {
  viewer::StyleTree Tree;
  // The entries the tree's nodes point to, and their records.
  std::deque<viewer::TJosm> Entries;
  std::vector<std::unique_ptr<viewer::Type_RuleNodeNew>> NodeRecords;
  std::vector<std::unique_ptr<viewer::Type_RuleNodePlaceNew>> PlaceRecords;
  std::vector<std::unique_ptr<viewer::Type_RuleLineNew>> LineRecords;
  std::vector<std::unique_ptr<viewer::Type_RuleAreaNew>> AreaRecords;
  std::vector<viewer::TSymbolPngRawSVG> Symbols;  // symbol i made from list item i
  viewer::TSvgImageList SvgList;
  viewer::TMarginTables Margins;
  viewer::StyleParams Params;
  viewer::TImageBGRA TreeImages;
  std::size_t RuleCount[kDescKindCount] = {};
};

// Builds the style of the built-in catalogue. A description that names an
// unknown row, group, key or icon raises ETavraException saying which.
DefaultStyle BuildDefaultStyle(const StyleDescription& description, const IconFolders& icons);

// Writes Default.cfg and Restore.cfg below ROOT/StartData/Config and the tree
// image strip. Each folder is filled under a temporary name and then put in
// place, so a failed run leaves the folders it did not finish as they were.
void WriteDefaultStyle(const DefaultStyle& style, const std::filesystem::path& root);

}  // namespace tavra::tools
