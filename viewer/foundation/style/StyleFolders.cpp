/*
 * Keeps named map styles as folders below a configuration root, and a default folder that holds a
 * copy of the style last loaded or saved. Loading runs in two stages: Prepare brings the parameter
 * file to the full layout and reads the style into a LoadedStyle, then Commit hands it to the map
 * through InstallStyle and copies its files into the default folder. Save writes a named folder
 * first and then takes the same copying step. LoadAtStart reads the default folder itself, after
 * repairing an interrupted exchange and building the feature table. The symbol table, the style
 * tree and the feature table are shared by the whole program.
 */
#include "viewer/foundation/style/StyleFolders.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <system_error>

#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/style/SymbolTable.h"

namespace tavra::viewer {

// Replaced whole by InstallStyle, which then binds its nodes to the rules of the style just
// installed.
StyleTree VSTGlobal;

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kTextMargin = 3, kIconMargin = 2, kPlaceMargin = 5, kRefMargin = 3;
// Place margins on the globe for zooms 5 to 8.
constexpr std::array<std::uint8_t, 4> kGlobePlaceMargins{9, 8, 7, 6};
constexpr std::size_t kGlobePlaceFirstZoom = 5;
// Lines of the margins: one per zoom and margin, globe then flat maps.
constexpr std::size_t kMarginLinesAt = 1, kCoordinateLine = kParamsLineCount - 1;
// Three lines per zoom, for the text, place and icon margins; the reference margins have no line
// in this file. The assertion below ties the layout to kParamsLineCount: the name, two such
// blocks, then the coordinate format.
constexpr std::size_t kMarginLinesPerView = 3 * kRuleZoomCount;
static_assert(kMarginLinesAt + 2 * kMarginLinesPerView == kCoordinateLine);
// The coordinate format's line in the short layout of older files.
constexpr std::size_t kOldCoordinateLine = 4;

const char* const kNewSuffix = ".new";
const char* const kOldSuffix = ".old";

std::string UpperFolderText(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Succeeds only when the whole text is one number that fits T: an empty text, "12 " and, for a
// byte, "300" all fail. After a failure the value may still have been changed, as "12x" stores 12,
// so callers use it only on success.
template <typename T>
bool ParseWhole(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// The suffix is appended without a separator, so the result is a sibling of the folder and can
// take its place by a plain rename.
fs::path WithSuffix(const fs::path& folder, const char* suffix) {
  fs::path out = folder;
  out += suffix;
  return out;
}

void CopyFileOver(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) throw StyleFolderError("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
}

void RenameOrThrow(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw StyleFolderError("cannot rename " + from.string() + " to " + to.string() + ": " + ec.message());
}

template <typename Record>
void RenumberSymbols(Record& r, const std::vector<std::uint16_t>& newIndex) {
  // An index beyond the symbols that were read becomes kNoSymbolIndex, as does that of a dropped
  // symbol.
  for (std::uint16_t& index : r.ImageIndex) index = index < newIndex.size() ? newIndex[index] : kNoSymbolIndex;
}

}  // namespace

StyleParams DefaultStyleParams() {
  StyleParams p;
  for (LabelMargins* m : {&p.Globe, &p.Flat}) {
    m->Text.fill(kTextMargin);
    m->Place.fill(kPlaceMargin);
    m->Icon.fill(kIconMargin);
    m->Ref.fill(kRefMargin);
  }
  // The arrays begin at kRuleMinZoom, so the first zoom is taken off to get the position. Zooms 5,
  // 6, 7 and 8 of the globe get 9, 8, 7 and 6 in place of the general 5.
  std::copy(kGlobePlaceMargins.begin(), kGlobePlaceMargins.end(),
            p.Globe.Place.begin() + (kGlobePlaceFirstZoom - kRuleMinZoom));
  return p;
}

TMarginTables MarginTablesOf(const StyleParams& params) {
  TMarginTables t;
  for (const bool globe : {true, false}) {
    const LabelMargins& m = globe ? params.Globe : params.Flat;
    MarginTableOf(t, TMarginKind::Ref, globe) = m.Ref;
    MarginTableOf(t, TMarginKind::Text, globe) = m.Text;
    MarginTableOf(t, TMarginKind::Place, globe) = m.Place;
    MarginTableOf(t, TMarginKind::Icon, globe) = m.Icon;
  }
  return t;
}

void SetMarginTables(StyleParams& params, const TMarginTables& tables) {
  for (const bool globe : {true, false}) {
    LabelMargins& m = globe ? params.Globe : params.Flat;
    m.Ref = MarginTableOf(tables, TMarginKind::Ref, globe);
    m.Text = MarginTableOf(tables, TMarginKind::Text, globe);
    m.Place = MarginTableOf(tables, TMarginKind::Place, globe);
    m.Icon = MarginTableOf(tables, TMarginKind::Icon, globe);
  }
}

// Returns an empty text both on success and when the folder has no margins file, otherwise the
// reason of the failure. Since the tables are read into a local copy, params change only after a
// complete read.
std::string ReadMarginsInto(const fs::path& folder, StyleParams& params) {
  TMarginTables tables = MarginTablesOf(params);
  try {
    if (!LoadMarges(folder / kMarginsFileName, tables)) return {};
  } catch (const ETavraException& e) {
    return e.Detail();
  } catch (const std::exception& e) {
    return e.what();
  }
  SetMarginTables(params, tables);
  return {};
}

// Neither a dot nor a path separator passes, so a valid name cannot lead out of the configuration
// root. The ranges are spelled out to keep the answer independent of the locale.
bool IsValidStyleName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kStyleNameMax) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// ParseParamsLines relies on this exact order: the name, then zoom by zoom the text, place and
// icon margins, globe before flat, and last "0" for degrees, minutes and seconds or "1" otherwise.
std::vector<std::string> FormatParamsLines(const StyleParams& params) {
  std::vector<std::string> lines{params.Name};
  for (const LabelMargins* m : {&params.Globe, &params.Flat})
    for (std::size_t z = 0; z < kRuleZoomCount; ++z)
      for (const TZoomByte* t : {&m->Text, &m->Place, &m->Icon}) lines.push_back(std::to_string((*t)[z]));
  lines.push_back(params.ModeDMS ? "0" : "1");
  return lines;
}

// A margin or format line that is missing or malformed keeps the value of base. The name is the
// exception: without a first line it becomes empty.
StyleParams ParseParamsLines(const std::vector<std::string>& lines, const StyleParams& base) {
  StyleParams p = base;
  const auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string(); };
  p.Name = line(0);
  std::size_t at = kMarginLinesAt;
  for (LabelMargins* m : {&p.Globe, &p.Flat})
    for (std::size_t z = 0; z < kRuleZoomCount; ++z)
      for (TZoomByte* t : {&m->Text, &m->Place, &m->Icon}) {
        std::uint8_t value = 0;
        // The position advances even when the line does not parse, so one bad line costs one
        // margin and does not shift the following ones.
        if (ParseWhole(line(at++), value)) (*t)[z] = value;
      }
  int format = 0;
  if (ParseWhole(line(kCoordinateLine), format)) p.ModeDMS = format == 0;
  return p;
}

// A file that cannot be opened gives an empty list, which the callers here treat like an empty
// file. Both LF and CR LF line ends are accepted.
std::vector<std::string> ReadTextLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void WriteTextLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  platform::WriteFileReplacing(file, text.data(), text.size(), "text file");
}

StyleFolders::StyleFolders(fs::path configRoot) : root_(std::move(configRoot)) {}

fs::path StyleFolders::Folder(std::string_view name) const {
  return platform::ResolveNoCase(root_, std::string(name) + kStyleFolderSuffix);
}

// Repairs what an interrupted CopyIntoDefault left behind, so it has to run before the default
// folder is read. With neither a current nor an old folder, a new one may be half filled and is
// removed, not used.
void StyleFolders::SettleDefaultFolder() const {
  const fs::path current = DefaultFolder(), fresh = WithSuffix(current, kNewSuffix),
                 old = WithSuffix(current, kOldSuffix);
  // Cut between the two renames: the new folder was complete.
  if (!fs::exists(current) && fs::exists(old)) RenameOrThrow(fs::exists(fresh) ? fresh : old, current);
  // Cut while the new folder was filled, or before the old one was removed.
  fs::remove_all(fresh);
  fs::remove_all(old);
}

// Builds the complete new folder beside the default one and exchanges the two by renames, so the
// default folder is not seen half written. SettleDefaultFolder depends on this order of steps.
void StyleFolders::CopyIntoDefault(const fs::path& from, const std::vector<std::string>& names) const {
  const fs::path current = DefaultFolder(), fresh = WithSuffix(current, kNewSuffix),
                 old = WithSuffix(current, kOldSuffix);
  std::error_code ec;
  // When the source is the default folder itself there is nothing to copy, and the renames would
  // move the source away.
  if (fs::exists(current) && fs::equivalent(from, current, ec)) return;
  fs::remove_all(fresh);
  fs::create_directories(fresh);
  // The present files go in first and the named ones over them, so a file that the source lacks
  // keeps its default version.
  if (fs::exists(current))
    for (const fs::directory_entry& entry : fs::directory_iterator(current))
      if (entry.is_regular_file()) CopyFileOver(entry.path(), fresh / entry.path().filename());
  for (const std::string& name : names)
    if (fs::exists(from / name)) CopyFileOver(from / name, fresh / name);
  // A leftover old folder would make the next rename fail, since a directory cannot be renamed
  // onto one that is not empty.
  fs::remove_all(old);
  if (fs::exists(current)) RenameOrThrow(current, old);
  RenameOrThrow(fresh, current);
  fs::remove_all(old);
}

// A full-length file is only parsed. A shorter or missing one is rewritten in the full layout:
// name and coordinate format come from the old lines, margins from current. For example, five
// lines ending in "0" give the name of the first line and ModeDMS true.
StyleParams StyleFolders::UpgradeParamsFile(const fs::path& folder, const StyleParams& current,
                                            bool copyToNamed) const {
  const fs::path file = folder / kParamsFileName;
  const std::vector<std::string> lines = ReadTextLines(file);
  if (lines.size() >= kParamsLineCount) return ParseParamsLines(lines, current);
  StyleParams p = current;
  p.Name = lines.empty() ? std::string() : lines[0];
  int format = 0;
  if (lines.size() > kOldCoordinateLine && ParseWhole(lines[kOldCoordinateLine], format)) p.ModeDMS = format == 0;
  fs::create_directories(folder);
  WriteTextLines(file, FormatParamsLines(p));
  // The copy goes only where a valid name leads, below the configuration root.
  if (copyToNamed && IsValidStyleName(p.Name)) {
    const fs::path named = Folder(p.Name);
    std::error_code ec;
    // Copying the file onto itself would be reported as an error, so the copy is skipped when the
    // name leads back to the same folder.
    if (!(fs::exists(named) && fs::equivalent(named, folder, ec))) {
      fs::create_directories(named);
      CopyFileOver(file, named / kParamsFileName);
    }
  }
  return p;
}

// Margins of the margins file take precedence over those of the parameter file, which stay in
// force when the former is missing or unreadable. The symbols are read before the tree because the
// tree's reader is given them.
LoadedStyle StyleFolders::Read(const fs::path& folder, const StyleParams& current, bool only99) const {
  LoadedStyle loaded;
  const std::vector<std::string> lines = ReadTextLines(folder / kParamsFileName);
  loaded.Params = lines.empty() ? current : ParseParamsLines(lines, current);
  ReadMarginsInto(folder, loaded.Params);
  loaded.Symbols = ReadSymbolFile(folder / kSymbolFileName);
  VtsReadOptions options;
  options.Only99 = only99;
  options.Symbols = &loaded.Symbols;
  loaded.Tree = ReadVtsFile(folder / kStyleTreeFileName, options);
  // An empty symbol file under rules that show symbols is one cut to nothing
  // (a full disk, a crash while it was written): the rules would lose every
  // symbol without a word.
  if (loaded.Symbols.empty() && loaded.Tree.SymbolsBeyondTable > 0)
    throw StyleFolderError("the symbol file " + (folder / kSymbolFileName).string() +
                           " holds no symbol, but the rules of the style show " +
                           std::to_string(loaded.Tree.SymbolsBeyondTable) + " (rule zooms): it is damaged");
  // Packing changes the symbol numbers, so it has to wait until the rules have been read with the
  // numbers of the file.
  PackSymbolTable(loaded.Symbols, loaded.Tree.Style);
  return loaded;
}

StyleParams StyleFolders::Load(std::string_view name, const StyleParams& current, bool only99, TMapStyle& style) const {
  return Commit(Prepare(name, current, only99), style);
}

// Does the reading that may fail without being given the map's style, so an exception here leaves
// that style as it was. The parameter file in the folder may already have been upgraded by then.
PreparedStyle StyleFolders::Prepare(std::string_view name, const StyleParams& current, bool only99) const {
  fs::path folder = Folder(name);
  // Tested first because UpgradeParamsFile would create a folder that does not exist.
  if (!fs::is_directory(folder)) throw StyleFolderError("no configuration folder " + folder.string());
  const StyleParams upgraded = UpgradeParamsFile(folder, current, false);
  LoadedStyle style = Read(folder, upgraded, only99);
  return PreparedStyle{std::move(folder), std::move(style)};
}

StyleParams StyleFolders::Commit(PreparedStyle&& prepared, TMapStyle& style) const {
  StyleParams inForce = InstallStyle(std::move(prepared.Style), style);
  // Written before the copy below: otherwise the default folder would keep the margins file of the
  // style before it.
  if (!fs::exists(prepared.Folder / kMarginsFileName))
    SaveMarges(prepared.Folder / kMarginsFileName, MarginTablesOf(inForce));
  CopyIntoDefault(prepared.Folder,
                  {kSvgImageListFileName, kStyleTreeFileName, kSymbolFileName, kParamsFileName, kMarginsFileName});
  return inForce;
}

// The feature table is rebuilt from the catalogue and the count files before the style is read. It
// is in KV order during that read and goes back to Num order afterwards, because BuildFeatureHints
// needs the catalogue order to find the rows below a group.
StyleParams StyleFolders::LoadAtStart(const fs::path& utilsFolder, const StyleParams& current, bool only99,
                                      TMapStyle& style) const {
  SettleDefaultFolder();
  BuildFeatureBase1(FeatureBase1Table);
  FeatureBaseTable.clear();
  for (const TFeatureBase1& row : FeatureBase1Table) FeatureBaseTable.push_back(FeatureBaseFromRow(row));
  ReadNEWWayKV(FeatureBaseTable, utilsFolder / kWayCountFile);
  ReadNEWRelKV(FeatureBaseTable, utilsFolder / kRelationCountFile);
  ReadNEWNodeKV(FeatureBaseTable, utilsFolder / kNodeCountFile);
  SortFeatureBaseByKV(FeatureBaseTable);
  const fs::path folder = DefaultFolder();
  const StyleParams upgraded = UpgradeParamsFile(folder, current, true);
  StyleParams inForce = InstallStyle(Read(folder, upgraded, only99), style);
  SortFeatureBaseByNum(FeatureBaseTable);
  BuildFeatureHints(FeatureBaseTable);
  return inForce;
}

// All files go to the named folder first and reach the default folder in the last step, so a
// failure before that leaves the default configuration untouched. The restore configuration is
// refused in whatever case its name is typed.
void StyleFolders::Save(const StyleParams& params, const StyleTree& tree,
                        const std::function<void(const fs::path&)>& writeSvgList) const {
  if (UpperFolderText(params.Name) == kRestoreStyleName) throw StyleFolderError("cannot modify restore configuration");
  if (!IsValidStyleName(params.Name))
    throw StyleFolderError("the configuration name \"" + params.Name +
                           "\" is not 1 to 64 letters, digits, \"_\" or \"-\"");
  const fs::path folder = Folder(params.Name), defaults = DefaultFolder();
  fs::create_directories(folder);
  WriteTextLines(folder / kParamsFileName, FormatParamsLines(params));
  SaveMarges(folder / kMarginsFileName, MarginTablesOf(params));
  // The SVG list comes from the symbol editor; without it the default
  // configuration's list, the one the symbols in force point into, is taken
  // over, also over a list the configuration held before.
  std::error_code same;
  if (writeSvgList)
    writeSvgList(folder / kSvgImageListFileName);
  else if (fs::exists(defaults / kSvgImageListFileName) && !fs::equivalent(folder, defaults, same))
    CopyFileOver(defaults / kSvgImageListFileName, folder / kSvgImageListFileName);
  WriteVtsFile(tree, folder / kStyleTreeFileName);
  SaveSymbolFile(folder / kSymbolFileName);
  CopyIntoDefault(folder,
                  {kMarginsFileName, kParamsFileName, kSvgImageListFileName, kStyleTreeFileName, kSymbolFileName});
}

// Drops the symbols whose Pris is not set, closes the gaps and renumbers the rule records to
// match. With three symbols of which the first is unused, newIndex is none, 0, 1: a rule showing
// symbol 2 then shows 1, and one showing symbol 0 shows none.
void PackSymbolTable(std::vector<TSymbolPngRawSVG>& symbols, TMapStyle& style) {
  std::vector<std::uint16_t> newIndex(symbols.size(), kNoSymbolIndex);
  std::vector<TSymbolPngRawSVG> kept;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (!symbols[i].Pris) continue;
    // The new number is the count kept so far, so it must be taken before the symbol is appended.
    newIndex[i] = static_cast<std::uint16_t>(kept.size());
    kept.push_back(std::move(symbols[i]));
  }
  symbols = std::move(kept);
  for (auto& r : style.NodeRuleRecords)
    if (r) RenumberSymbols(*r, newIndex);
  for (auto& r : style.PlaceRuleRecords) RenumberSymbols(*r, newIndex);
  for (auto& r : style.AreaRuleRecords) RenumberSymbols(*r, newIndex);
}

// The result points into the table, which must not be sorted or grow afterwards. Equal Ordre
// values keep the table's order: entries 3, 7 and 9 with Ordre 5, 2 and 5 are drawn as 7, 3, 9.
PtTabJosm DrawingOrder(TabJosm& table) {
  PtTabJosm order;
  order.reserve(table.size());
  for (TJosm& e : table) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const TJosm* a, const TJosm* b) { return a->Ordre < b->Ordre; });
  return order;
}

// Puts a style that was read into force, replacing the symbol table, the map's rules and the style
// tree together, since the rules refer to symbols by number. The rule records the map held before
// are freed, so pointers to them end here.
StyleParams InstallStyle(LoadedStyle&& loaded, TMapStyle& style) {
  TMapStyle& read = loaded.Tree.Style;
  SymbolTable.swap(loaded.Symbols);
  // Sorting moves the entries, so it has to precede the order lists, which store their addresses.
  // The lookup by Idx also needs the sorted tables.
  SortJosmByIdx(read.NodeRules);
  SortJosmByIdx(read.LineRules);
  SortJosmByIdx(read.AreaRules);
  read.NodeRuleOrder = DrawingOrder(read.NodeRules);
  read.LineRuleOrder = DrawingOrder(read.LineRules);
  read.AreaRuleOrder = DrawingOrder(read.AreaRules);
  // A move keeps the address of every entry and record: the order lists
  // and the relief rule still point into what the map now owns.
  style = std::move(read);
  VSTGlobal = std::move(loaded.Tree.Tree);
  // Binding comes last because it needs both the tree and the rules at their final place.
  BindStyleNodes(VSTGlobal, style);
  return loaded.Params;
}

}  // namespace tavra::viewer
