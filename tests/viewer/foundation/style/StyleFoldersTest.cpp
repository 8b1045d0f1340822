/*
 * Tests how a map style is kept in folders on disk: written, read back, put in force, saved under
 * a name and recovered after an interrupted replacement, and how its symbol table is packed. The
 * fixture gives each test an empty root, WriteConfig fills named folders in it, and the tests then
 * drive StyleFolders and compare files byte for byte or look at what is in force. Part of that
 * state is global: VSTGlobal and SymbolTable outlive a test and the fixture does not reset them,
 * while style_ belongs to one fixture. A test that saves or compares the style in force therefore
 * installs or loads one first.
 */
#include "viewer/foundation/style/StyleFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/TestFolders.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/RuleRecordSamples.h"
#include "viewer/foundation/style/SymbolTable.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened reads as no bytes instead of failing the test.
Bytes FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The parent folders are made first because an ofstream does not create them. The stream is a
// temporary, so the file is flushed and closed before the function returns and can be read at
// once. Binary mode keeps line ends as the test wrote them.
void PutFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A small configuration: one node with a line rule and an area rule whose
// symbols are entries 0 and 2 of a three-entry table (entry 1 unused).
StyleTree SampleTree(std::vector<std::unique_ptr<Type_RuleLineNew>>& lines,
                     std::vector<std::unique_ptr<Type_RuleAreaNew>>& areas, std::vector<TJosm>& entries) {
  // The tree points into entries, and entries point into lines and areas. The caller owns all
  // three and must keep them alive and unresized for as long as it uses the tree.
  StyleTree tree;
  StyleNode& node = tree.AddRoot();
  SetStyleCaption(node, "Water");
  // Sized before any address is taken: KindRule below keeps pointers to these elements, and later
  // growth would move them.
  entries.resize(2);
  lines.push_back(std::make_unique<Type_RuleLineNew>(test::SampleLine(1)));
  lines.back()->Ordre = 0, lines.back()->MinZoomExtract = 3;
  lines.back()->MinZoom = lines.back()->MinZoomTunnelBridge = lines.back()->MinZoomLabel = 3;
  lines.back()->MinZoomLabel2 = 3;
  areas.push_back(std::make_unique<Type_RuleAreaNew>(test::SampleArea(2)));
  areas.back()->Ordre = 0, areas.back()->MinZoomExtract = 3, areas.back()->MinZoomFill = 3;
  areas.back()->MinZoomLabel = 3;
  // Zoom slot 5 shows symbol 2 and the other slots show symbol 0, so symbol 1 has no user. The
  // reading tests rely on that gap to see symbols dropped and indexes renumbered.
  areas.back()->ImageIndex.fill(0);
  areas.back()->ImageIndex[5] = 2;
  entries[0].RuleLine = lines.back().get();
  entries[1].RuleArea = areas.back().get();
  // Slot 1 takes the line rule from entries[0] and slot 2 the area rule from entries[1], with rule
  // numbers 101 and 102. Tests that look up KindRule[2] later expect the area rule there.
  for (std::size_t k : {1u, 2u}) {
    node.Data.RuleIdx[k] = static_cast<std::uint16_t>(100 + k);
    node.Data.ExtractZoom[k] = 3;
    node.Data.KindRule[k] = &entries[k - 1];
  }
  return tree;
}

// Symbols with distinct pictures: a 1 x 1 placeholder-free entry per colour.
std::vector<TSymbolPngRawSVG> SampleSymbols(std::size_t n) {
  std::vector<TSymbolPngRawSVG> symbols(n);
  for (std::size_t i = 0; i < n; ++i) {
    // GCC 12 at -O3 reports -Wrestrict inside std::string's operator+: a known
    // false positive of that compiler, the two strings never overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    symbols[i].Name = "s" + std::to_string(i);
#pragma GCC diagnostic pop
    // The first byte carries i, so pictures stay distinct for up to 256 symbols. The bytes are no
    // real PNG; they are just compared.
    symbols[i].Png = {static_cast<std::uint8_t>(i), 1, 2};
    symbols[i].RawPng = {static_cast<std::uint8_t>(i), 0, 0, 255};
  }
  return symbols;
}

class StyleFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::FreshTestFolder("style-folders");
    // The object is bound to its root when constructed, so it can be made once the folder is known
    // and not earlier.
    folders_ = std::make_unique<StyleFolders>(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A configuration folder written by our own writers (symbols without
  // pictures are written as placeholders, which keep their positions).
  void WriteConfig(const std::string& name) {
    // Declared before the tree so that they outlive it, since the tree refers to them while it is
    // written.
    std::vector<std::unique_ptr<Type_RuleLineNew>> lines;
    std::vector<std::unique_ptr<Type_RuleAreaNew>> areas;
    std::vector<TJosm> entries;
    const StyleTree tree = SampleTree(lines, areas, entries);
    // For "Default" this is the same folder that DefaultFolder() gives, which lets the tests write
    // it by name and read it through the other call.
    const fs::path folder = folders_->Folder(name);
    fs::create_directories(folder);
    StyleParams params = DefaultStyleParams();
    params.Name = name;
    WriteTextLines(folder / kParamsFileName, FormatParamsLines(params));
    WriteVtsFile(tree, folder / kStyleTreeFileName);
    // The symbol file is written from the program's table, which stays as it was.
    std::vector<TSymbolPngRawSVG> inForce(3);
    for (std::size_t i = 0; i < 3; ++i) inForce[i].Name = "s" + std::to_string(i);
    // SaveSymbolFile takes just a path and writes the global table, so the three placeholders are
    // swapped in for the call and the former contents swapped back afterwards. Tests can thus
    // write a folder while a style is in force.
    SymbolTable.swap(inForce);
    SaveSymbolFile(folder / kSymbolFileName);
    SymbolTable.swap(inForce);
  }

  fs::path root_;
  std::unique_ptr<StyleFolders> folders_;
  // The style the loads put in force.
  TMapStyle style_;
};

// The table holds both sides of the length limit, 64 accepted and 65 refused. A dot and both kinds
// of slash are refused, so a name cannot climb out of the root, and so is a letter outside ASCII.
TEST(StyleNames, OnlyShortNamesOfLettersDigitsAndDashesBecomeFolders) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"Winter", true},
      {"a", true},
      {"A_b-9", true},
      {std::string(64, 'x'), true},
      {"", false},
      {"../../x", false},
      {"a/b", false},
      {std::string(65, 'x'), false},
      {"caf\xC3\xA9", false},
      {"a b", false},
      {".", false},
      {"a\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidStyleName(c.name), c.valid) << c.name;
}

TEST(StyleParamsFile, DefaultsAndTheFullLayoutReadBack) {
  const StyleParams d = DefaultStyleParams();
  EXPECT_EQ(d.Globe.Text[0], 3);
  EXPECT_EQ(d.Flat.Icon[17], 2);
  EXPECT_EQ(d.Flat.Place[2], 5);
  // The subtraction turns a value counted from 3 into a table index: 5 becomes slot 2, 8 slot 5
  // and 9 slot 6. Slot 2 holds 9 here but 5 in Flat, so the two sets of defaults must not be mixed
  // up.
  EXPECT_EQ(d.Globe.Place[5 - 3], 9);
  EXPECT_EQ(d.Globe.Place[8 - 3], 6);
  EXPECT_EQ(d.Globe.Place[9 - 3], 5);
  StyleParams p = d;
  p.Name = "Winter", p.ModeDMS = false, p.Flat.Icon[17] = 255;
  const auto lines = FormatParamsLines(p);
  ASSERT_EQ(lines.size(), kParamsLineCount);
  // Index 0 is the name and the next 54 lines come before the Flat rows, which take three lines
  // each. Row 17, third value, is 1 + 54 + 51 + 2 = 108, the last margin line; index 109 then
  // holds the angle mode, where "1" stands for ModeDMS false.
  EXPECT_EQ(lines[1 + 54 + 17 * 3 + 2], "255");
  EXPECT_EQ(lines[109], "1");
  // The second argument supplies what the lines lack. Since p differs from d in its name, its mode
  // and one icon margin, a value wrongly taken from d would show up here.
  EXPECT_EQ(ParseParamsLines(lines, d), p);
}

TEST_F(StyleFoldersTest, AShortParamsFileIsRewrittenInTheFullLayout) {
  const fs::path folder = folders_->Folder("Old");
  // Eight lines are far fewer than kParamsLineCount, so most values have to come from somewhere
  // else.
  PutFile(folder / kParamsFileName, "Old\n1\n2\n3\n1\n5\n6\n7\n");
  StyleParams current = DefaultStyleParams();
  // A value unlike the defaults shows where the missing margins come from: the style handed in,
  // not DefaultStyleParams.
  current.Flat.Text[4] = 11;
  const StyleParams written = folders_->UpgradeParamsFile(folder, current, true);
  EXPECT_EQ(written.Name, "Old");
  EXPECT_FALSE(written.ModeDMS);  // decimal degrees
  const auto lines = ReadTextLines(folder / kParamsFileName);
  ASSERT_EQ(lines.size(), kParamsLineCount);
  // Parsed with the defaults as fallback, although Flat.Text[4] is 11 in current. The two can be
  // equal just when the 11 was really written to the file.
  EXPECT_EQ(ParseParamsLines(lines, DefaultStyleParams()), written);
  EXPECT_EQ(written.Flat, current.Flat);

  // A line 1 that is no valid name never leads the copy outside the root.
  const fs::path odd = folders_->Folder("Odd");
  PutFile(odd / kParamsFileName, "../../x\n");
  folders_->UpgradeParamsFile(odd, current, true);
  // This is the path the name would give if it were joined to the root unchecked, two levels above
  // it. The folder's own file is still rewritten in full, as the next check shows.
  EXPECT_FALSE(fs::exists(root_ / "../../x.cfg"));
  EXPECT_EQ(ReadTextLines(odd / kParamsFileName).size(), kParamsLineCount);
}

TEST_F(StyleFoldersTest, SavingReplacesTheDefaultFilesAndRefusesReservedOrUnsafeNames) {
  WriteConfig("Default");
  // Read builds a style without putting it in force and InstallStyle does the rest. Save needs
  // this step, because it writes the tree passed to it together with the symbols in memory.
  InstallStyle(folders_->Read(folders_->DefaultFolder(), DefaultStyleParams(), false), style_);
  StyleParams params = DefaultStyleParams();
  // The reserved name is refused in either case of letters, and an empty name counts as unsafe
  // too.
  for (const char* refused : {"restore", "RESTORE", "../../x", ""}) {
    params.Name = refused;
    EXPECT_THROW(folders_->Save(params, VSTGlobal), StyleFolderError) << refused;
  }
  // The root still holds the one folder WriteConfig made, so a refused save leaves no folder
  // behind, not even an empty one.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

  params.Name = "Winter";
  folders_->Save(params, VSTGlobal);
  for (const char* file : {kParamsFileName, kStyleTreeFileName, kSymbolFileName})
    EXPECT_EQ(FileBytes(folders_->Folder("Winter") / file), FileBytes(folders_->DefaultFolder() / file)) << file;
  EXPECT_EQ(ReadTextLines(folders_->DefaultFolder() / kParamsFileName)[0], "Winter");
  // The replacement goes through these two side folders, and neither may remain after a save that
  // succeeded. What happens when they do remain is tested in AReplacementCutShortIsSettledAtStart.
  EXPECT_FALSE(fs::exists(root_ / "Default.cfg.new"));
  EXPECT_FALSE(fs::exists(root_ / "Default.cfg.old"));

  // Under "Default" the files are written in place.
  params.Name = kDefaultStyleName;
  folders_->Save(params, VSTGlobal);
  EXPECT_EQ(ReadTextLines(folders_->DefaultFolder() / kParamsFileName)[0], "Default");
  // The tree in force did not change between the two saves, so writing it again must give the same
  // bytes. The params files do differ, in their name line.
  EXPECT_EQ(FileBytes(folders_->DefaultFolder() / kStyleTreeFileName),
            FileBytes(folders_->Folder("Winter") / kStyleTreeFileName));
}

TEST_F(StyleFoldersTest, SavingTakesTheSvgListInForceOrTheEditorsOwn) {
  WriteConfig("Default");
  InstallStyle(folders_->Read(folders_->DefaultFolder(), DefaultStyleParams(), false), style_);
  // The list in force is the one in the default folder. Without an editor's writer, Save copies it
  // over whatever list the named folder already has.
  PutFile(folders_->DefaultFolder() / kSvgImageListFileName, "the list in force");
  // A configuration saved before holds a list the symbols in force no longer point into.
  PutFile(folders_->Folder("Winter") / kSvgImageListFileName, "an older list");
  StyleParams params = DefaultStyleParams();
  params.Name = "Winter";
  folders_->Save(params, VSTGlobal);
  EXPECT_EQ(FileBytes(folders_->Folder("Winter") / kSvgImageListFileName),
            FileBytes(folders_->DefaultFolder() / kSvgImageListFileName));
  EXPECT_EQ(ReadTextLines(folders_->Folder("Winter") / kSvgImageListFileName)[0], "the list in force");

  // With the symbol editor's list, its writer makes the file, before the rules and symbols are written.
  std::vector<fs::path> written;
  // The third argument replaces the copy: Save hands it the path to write and expects the file to
  // be there afterwards. The folder must exist by then, because the writer is not asked to create
  // it.
  folders_->Save(params, VSTGlobal, [&](const fs::path& file) {
    written.push_back(file);
    EXPECT_TRUE(fs::exists(file.parent_path()));
    PutFile(file, "the editor's list");
  });
  // The writer runs once although two folders end up with the list, so the second one gets a copy
  // and both hold the same text.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(ReadTextLines(folders_->Folder("Winter") / kSvgImageListFileName)[0], "the editor's list");
  EXPECT_EQ(ReadTextLines(folders_->DefaultFolder() / kSvgImageListFileName)[0], "the editor's list");

  // Saved under "Default" without the editor: the list stays as it is.
  params.Name = kDefaultStyleName;
  // Here the list in force and the list to be written are one and the same file, so the save must
  // not delete or empty it on the way.
  folders_->Save(params, VSTGlobal);
  EXPECT_EQ(ReadTextLines(folders_->DefaultFolder() / kSvgImageListFileName)[0], "the editor's list");
}

TEST_F(StyleFoldersTest, AFailedReadLeavesTablesAndDefaultFilesAsTheyWere) {
  WriteConfig("Default");
  const LoadedStyle first = folders_->Read(folders_->DefaultFolder(), DefaultStyleParams(), false);
  // The unused symbol 1 is dropped; the area's symbol 2 is now 1.
  ASSERT_EQ(first.Symbols.size(), 2u);
  EXPECT_EQ(first.Tree.Style.AreaRuleRecords[0]->ImageIndex[5], 1);
  EXPECT_EQ(first.Symbols[1].Name, "s2");
  InstallStyle(folders_->Read(folders_->DefaultFolder(), DefaultStyleParams(), false), style_);
  ASSERT_NE(VSTGlobal.Roots.size(), 0u);
  // The address is kept rather than the contents, so that even an equal tree built anew would be
  // noticed.
  const StyleNode* tree = VSTGlobal.Roots[0].get();
  const std::size_t lines = style_.LineRules.size(), symbols = SymbolTable.size();

  std::vector<Bytes> defaults;
  const char* files[] = {kParamsFileName, kStyleTreeFileName, kSymbolFileName};
  for (const char* file : files) defaults.push_back(FileBytes(folders_->DefaultFolder() / file));

  // An emptied symbol file is a case of its own because zero bytes are a valid table without
  // symbols. The load has to fail for another reason: the area rule still shows symbols that are
  // no longer there.
  const struct {
    const char* name;
    const char* file;
    bool cut;              // cut short instead of removed
    bool emptied = false;  // cut to nothing
  } cases[] = {
      {"no symbols", kSymbolFileName, false},
      {"symbols cut short", kSymbolFileName, true},
      {"symbols emptied under rules that show them", kSymbolFileName, false, true},
      {"no tree", kStyleTreeFileName, false},
      {"tree cut short", kStyleTreeFileName, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, which also repairs the damage done by the case before.
    WriteConfig("Bad");
    const fs::path file = folders_->Folder("Bad") / c.file;
    if (c.emptied)
      fs::resize_file(file, 0);
    else if (c.cut)
      fs::resize_file(file, fs::file_size(file) - 10);
    else
      fs::remove(file);
    // Any exception will do, since different readers refuse the different files. What counts is
    // the state checked below: tree, rules, symbols and the default folder's files.
    EXPECT_ANY_THROW(folders_->Load("Bad", DefaultStyleParams(), false, style_));
    EXPECT_EQ(VSTGlobal.Roots[0].get(), tree);
    EXPECT_EQ(style_.LineRules.size(), lines);
    EXPECT_EQ(SymbolTable.size(), symbols);
    // A successful load replaces the files of the default folder, so they must be compared too: a
    // load that fails late could otherwise leave them half replaced.
    for (std::size_t i = 0; i < std::size(files); ++i)
      EXPECT_EQ(FileBytes(folders_->DefaultFolder() / files[i]), defaults[i]) << files[i];
  }
}

TEST_F(StyleFoldersTest, ALoadedConfigurationIsTheOneTheNextStartLoads) {
  WriteConfig("Default");
  WriteConfig("Winter");
  // The text holds no margin numbers. That does not stop the load, and the file is still copied to
  // the default folder as it is.
  PutFile(folders_->Folder("Winter") / kMarginsFileName, "margins\n");
  StyleParams current = DefaultStyleParams();
  current.Name = "Default";
  const StyleParams loaded = folders_->Load("Winter", current, false, style_);
  EXPECT_EQ(loaded.Name, "Winter");
  for (const char* file : {kParamsFileName, kStyleTreeFileName, kSymbolFileName, kMarginsFileName})
    EXPECT_EQ(FileBytes(folders_->Folder("Winter") / file), FileBytes(folders_->DefaultFolder() / file)) << file;
  EXPECT_THROW(folders_->Load("Nowhere", current, false, style_), StyleFolderError);
  EXPECT_EQ(folders_->Folder("WINTER"), folders_->Folder("Winter"));  // found without regard to case

  // Count files with nothing but their end mark add no feature rows, so the catalogue below keeps
  // exactly its built-in size.
  const fs::path utils = root_ / "Utils";
  for (const char* file : {kWayCountFile, kRelationCountFile, kNodeCountFile})
    PutFile(utils / file, std::string(kCountFileEndMark) + "\n");
  const StyleParams atStart = folders_->LoadAtStart(utils, DefaultStyleParams(), false, style_);
  EXPECT_EQ(atStart.Name, "Winter");
  EXPECT_EQ(FeatureBaseTable.size(), kBuiltInCatalogueRowCount);
  ASSERT_EQ(style_.AreaRules.size(), 1u);
  // Once in force, the rules live by value in style_.AreaRules, and both the order list and the
  // tree point into that vector. Anything that makes the vector grow or move has to set these
  // pointers again.
  EXPECT_EQ(style_.AreaRuleOrder.front(), &style_.AreaRules[0]);
  EXPECT_EQ(VSTGlobal.Roots[0]->Data.KindRule[2], &style_.AreaRules[0]);
  EXPECT_EQ(SymbolTable.size(), 2u);  // the unused symbol dropped
}

TEST_F(StyleFoldersTest, TheMarginsFileStandsOverParamsAndIsWrittenWhenMissing) {
  WriteConfig("Default");
  WriteConfig("Winter");
  const fs::path margins = folders_->Folder("Winter") / kMarginsFileName;
  StyleParams current = DefaultStyleParams();
  current.Name = "Default";
  // Missing: the load writes it from the margins of "Params.txt" (Ref from the tables in memory).
  current.Globe.Ref[9] = 14;
  StyleParams loaded = folders_->Load("Winter", current, false, style_);
  TMarginTables onDisk;
  ASSERT_TRUE(LoadMarges(margins, onDisk));
  EXPECT_EQ(onDisk, MarginTablesOf(loaded));
  EXPECT_EQ(onDisk.MargeRefSpherical[9], 14);

  // Present: its eight tables stand over the six of "Params.txt".
  onDisk.MargeTextMercator[4] = 17;
  onDisk.MargeRefMercator[0] = 1;
  SaveMarges(margins, onDisk);
  loaded = folders_->Load("Winter", DefaultStyleParams(), false, style_);
  EXPECT_EQ(loaded.Flat.Text[4], 17);
  EXPECT_EQ(loaded.Flat.Ref[0], 1);
  EXPECT_EQ(MarginTablesOf(loaded), onDisk);

  // Damaged: passed over whole (the margins of "Params.txt" stand) and the reason names the file.
  PutFile(margins, "1 2 x\r\n");
  // Built the way a load without a margins file would get its values: the margins from the params
  // lines, the rest from current. Two numbers of the damaged file are readable, and neither may
  // show in the result.
  const StyleParams fromParams = ParseParamsLines(ReadTextLines(folders_->Folder("Winter") / kParamsFileName), current);
  loaded = folders_->Load("Winter", current, false, style_);
  EXPECT_EQ(loaded, fromParams);
  // The load itself does not return the reason, so the reader is called directly on a copy. The
  // copy must come back unchanged.
  StyleParams probe = loaded;
  const std::string why = ReadMarginsInto(folders_->Folder("Winter"), probe);
  EXPECT_NE(why.find(kMarginsFileName), std::string::npos) << why;
  EXPECT_EQ(probe, loaded);

  // A save writes the tables in memory, the road references included.
  loaded.Name = "Spring";
  // This value is in memory and in no file, so finding it in Spring's margins shows that Save
  // writes from the params it is given.
  loaded.Flat.Ref[17] = 20;
  folders_->Save(loaded, VSTGlobal);
  ASSERT_TRUE(LoadMarges(folders_->Folder("Spring") / kMarginsFileName, onDisk));
  EXPECT_EQ(onDisk, MarginTablesOf(loaded));
}

TEST_F(StyleFoldersTest, APreparedLoadPutsNothingInForceUntilCommitted) {
  WriteConfig("Default");
  WriteConfig("Winter");
  const fs::path winterParams = folders_->Folder("Winter") / kParamsFileName;
  const Bytes defaultParams = FileBytes(folders_->DefaultFolder() / kParamsFileName);
  // SymbolTable is global and may hold symbols of an earlier test. Both tables start empty so that
  // anything Prepare put in force would be seen.
  style_.AreaRules.clear();
  SymbolTable.clear();
  StyleParams current = DefaultStyleParams();
  current.Name = "Default";
  // Prepare does the reading and the checking, so a bad folder fails here, while there is nothing
  // to undo. Commit then uses up the prepared style, installs it and replaces the default files.
  PreparedStyle prepared = folders_->Prepare("Winter", current, false);
  EXPECT_TRUE(style_.AreaRules.empty());
  EXPECT_TRUE(SymbolTable.empty());
  EXPECT_EQ(FileBytes(folders_->DefaultFolder() / kParamsFileName), defaultParams);
  EXPECT_EQ(folders_->Commit(std::move(prepared), style_).Name, "Winter");
  EXPECT_EQ(style_.AreaRules.size(), 1u);
  EXPECT_EQ(FileBytes(folders_->DefaultFolder() / kParamsFileName), FileBytes(winterParams));
  EXPECT_THROW(folders_->Prepare("Nowhere", current, false), StyleFolderError);
}

TEST_F(StyleFoldersTest, AReplacementCutShortIsSettledAtStart) {
  const fs::path current = folders_->DefaultFolder();
  const fs::path fresh = root_ / "Default.cfg.new", old = root_ / "Default.cfg.old";
  // A replacement fills ".new", renames the current folder to ".old", renames ".new" into its
  // place and removes ".old". So a folder under the current name wins, and a ".new" beside it may
  // be incomplete and is dropped. Without a current folder, ".new" is already complete and is
  // used; ".old" comes back just when it is alone.
  const struct {
    const char* name;
    bool current, fresh, old;
    const char* expected;  // the Params.txt line 1 of the settled folder
  } cases[] = {
      {"cut while filling", true, true, false, "current"},
      {"cut between the renames", false, true, true, "fresh"},
      {"cut before removing the old folder", true, false, true, "current"},
      {"old folder alone", false, false, true, "old"},
      {"nothing to settle", true, false, false, "current"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, so that each case starts with exactly the folders its
    // flags name.
    for (const fs::path& f : {current, fresh, old}) fs::remove_all(f);
    if (c.current) PutFile(current / kParamsFileName, "current\n");
    if (c.fresh) PutFile(fresh / kParamsFileName, "fresh\n");
    if (c.old) PutFile(old / kParamsFileName, "old\n");
    folders_->SettleDefaultFolder();
    EXPECT_EQ(ReadTextLines(current / kParamsFileName), std::vector<std::string>{c.expected});
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(old));
  }
}

TEST(PackSymbols, EveryRuleKeepsItsSymbolAndIndexesOutsideTheTableShowNone) {
  // The fixed seed gives the same indexes on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  std::vector<TSymbolPngRawSVG> symbols = SampleSymbols(40);
  // Packing moves entries of symbols, so the pictures by old index need a copy of their own.
  const std::vector<TSymbolPngRawSVG> before = SampleSymbols(40);
  TMapStyle tables;
  for (int i = 0; i < 30; ++i) {
    auto area = std::make_unique<Type_RuleAreaNew>();
    auto node = std::make_unique<Type_RuleNodeNew>();
    for (auto* indexes : {&area->ImageIndex, &node->ImageIndex})
      for (auto& index : *indexes) index = static_cast<std::uint16_t>(rng() % 60);  // a third outside
    // Packing keeps the symbols marked with Pris, so the test marks each one that a rule shows.
    // Indexes from 40 to 59 have no entry to mark and are skipped.
    for (auto* indexes : {&area->ImageIndex, &node->ImageIndex})
      for (auto index : *indexes)
        if (index < symbols.size()) symbols[index].Pris = true;
    tables.AreaRuleRecords.push_back(std::move(area));
    tables.NodeRuleRecords.push_back(std::move(node));
  }
  tables.NodeRuleRecords.push_back(nullptr);  // the slot of a place entry
  // Packing rewrites the indexes in the rules themselves, so the old ones are copied first to have
  // something to compare with.
  std::vector<std::vector<std::uint16_t>> old;
  for (const auto& r : tables.AreaRuleRecords) old.emplace_back(r->ImageIndex.begin(), r->ImageIndex.end());
  PackSymbolTable(symbols, tables);
  for (std::size_t i = 0; i < tables.AreaRuleRecords.size(); ++i)
    for (std::size_t z = 0; z < kRuleZoomCount; ++z) {
      const std::uint16_t was = old[i][z], now = tables.AreaRuleRecords[i]->ImageIndex[z];
      if (was >= before.size()) {
        EXPECT_EQ(now, kNoSymbolIndex);
      } else {
        ASSERT_LT(now, symbols.size());
        // A symbol may move to another index, so it is recognised by its picture, whose first byte
        // is its old index.
        EXPECT_EQ(symbols[now].Png, before[was].Png);
      }
    }
  // The other half of packing: no symbol without a user stays in the table.
  for (const auto& s : symbols) EXPECT_TRUE(s.Pris);
}

}  // namespace
}  // namespace tavra::viewer
