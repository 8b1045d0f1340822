// The symbol table and its file: sizes, round trips with empty entries,
// damaged files that leave the table as it was.
#include "viewer/foundation/style/SymbolTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "viewer/foundation/style/ColorsImages.h"

using namespace tavra::viewer;

namespace {

// The symbol table is global, so it is emptied both before and after each test. The files go to a
// folder named after the process, which TearDown removes.
class SymbolFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tavra_sym_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    file_ = dir_ / kSymbolFileName;
    FreeSymbolTable();
  }
  void TearDown() override {
    FreeSymbolTable();
    std::filesystem::remove_all(dir_);
  }

  static TSymbolPngRawSVG Symbol(const std::string& name, std::uint8_t w, std::uint8_t h, std::int32_t indexSvg) {
    TImageBGRA img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    // The pattern depends on indexSvg, so symbols made with different numbers have different
    // pixels.
    for (std::size_t i = 0; i < img.Pixels.size(); ++i) img.Pixels[i] = static_cast<std::uint8_t>(i * 13 + indexSvg);
    TSymbolPngRawSVG s;
    s.Name = name;
    s.pngWidth = w;
    s.pngHeight = h;
    s.IndexSVG = indexSvg;
    // Pixels, PNG and the two sizes come from the same image, because a load refuses a symbol
    // whose record and PNG disagree.
    s.RawPng = img.Pixels;
    s.Png = EncodePngBGRA(img);
    s.Pris = true;
    static int svg = 0;
    // Any non-null pointer will do. Together with Pris it lets the tests see that saving and
    // loading clear both.
    s.SVG1 = &svg;
    return s;
  }

  std::vector<std::uint8_t> FileBytes() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Write(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir_;
  std::filesystem::path file_;
};

}  // namespace

TEST(SymbolRecord, LayoutOfTheSixtyFourBytes) {
  TSymbolPngRawSVG s;
  s.Name = std::string(45, 'n');  // cut to 40
  s.Pris = true;
  s.pngWidth = 16;
  s.pngHeight = 24;
  s.IndexSVG = -2;
  s.SizePng = 0x01020304;
  // Byte 0 is the name's length, 1 to 40 the name, 41 Pris, 42 and 43 the sizes, 44 to 47 IndexSVG
  // and 48 to 51 SizePng. Numbers are stored lowest byte first, so -2 is FE FF FF FF and
  // 0x01020304 starts with 04.
  const auto r = WriteSymbolRecord(s);
  EXPECT_EQ(r[0], 40);
  EXPECT_EQ(r[40], 'n');
  EXPECT_EQ(r[41], 0);  // Pris written as 0
  EXPECT_EQ(r[42], 16);
  EXPECT_EQ(r[43], 24);
  EXPECT_EQ(r[44], 0xFE);
  EXPECT_EQ(r[47], 0xFF);
  EXPECT_EQ(r[48], 0x04);
  EXPECT_EQ(r[51], 0x01);
  for (std::size_t i = 52; i < 64; ++i) EXPECT_EQ(r[i], 0) << i;
  const TSymbolPngRawSVG back = ReadSymbolRecord(r);
  EXPECT_EQ(back.Name, std::string(40, 'n'));
  EXPECT_EQ(back.IndexSVG, -2);
  EXPECT_EQ(back.SizePng, 0x01020304);
}

TEST_F(SymbolFileTest, RoundTripKeepsPositionsOfEmptyEntries) {
  SymbolTable.push_back(Symbol("bench", 16, 16, 3));
  // Without a PNG, an entry is written as its 64-byte record alone. It must not be left out, since
  // rules refer to symbols by position.
  TSymbolPngRawSVG empty;
  empty.Name = "unused";
  empty.IndexSVG = 9;
  SymbolTable.push_back(empty);
  SymbolTable.push_back(Symbol("fuel", 12, 20, 5));
  const std::size_t png0 = SymbolTable[0].Png.size(), png2 = SymbolTable[2].Png.size();

  SaveSymbolFile(file_);
  // A symbol with a picture takes 64 bytes of record, width x height x 4 of pixels and its PNG: 16
  // x 16 x 4 = 1024 for the first. The single 64 in the middle is the empty entry.
  EXPECT_EQ(std::filesystem::file_size(file_), 64 + 1024 + png0 + 64 + 64 + 12 * 20 * 4 + png2);
  // Saving changes the table in memory too: it clears Pris and SVG1 and fills in SizePng.
  EXPECT_FALSE(SymbolTable[0].Pris);
  EXPECT_EQ(SymbolTable[0].SVG1, nullptr);
  EXPECT_EQ(SymbolTable[0].SizePng, static_cast<std::int32_t>(png0));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Images.sym.tmp"));

  // Copied after the save, so that it holds the table as the save left it.
  const std::vector<TSymbolPngRawSVG> saved = SymbolTable;
  FreeSymbolTable();
  LoadSymbolFile(file_);
  ASSERT_EQ(SymbolTable.size(), 3u);
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(SymbolTable[i].Name, saved[i].Name);
    EXPECT_EQ(SymbolTable[i].pngWidth, saved[i].pngWidth);
    EXPECT_EQ(SymbolTable[i].pngHeight, saved[i].pngHeight);
    EXPECT_EQ(SymbolTable[i].IndexSVG, saved[i].IndexSVG);
    EXPECT_EQ(SymbolTable[i].RawPng, saved[i].RawPng);
    EXPECT_EQ(SymbolTable[i].Png, saved[i].Png);
    EXPECT_FALSE(SymbolTable[i].Pris);
    EXPECT_EQ(SymbolTable[i].SVG1, nullptr);
  }
  EXPECT_FALSE(SymbolTable[1].HasImage());
  EXPECT_EQ(SymbolTable[1].Name, "unused");
  EXPECT_EQ(SymbolTable[1].IndexSVG, 9);
}

// A save writes under a temporary name of its own: a link planted at the
// old fixed name "Images.sym.tmp" is never followed.
TEST_F(SymbolFileTest, ASaveNeverFollowsALinkBesideTheFile) {
  const std::filesystem::path victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  std::filesystem::create_symlink(victim, dir_ / "Images.sym.tmp");
  SymbolTable.push_back(Symbol("bench", 16, 16, 3));
  SaveSymbolFile(file_);
  std::ifstream in(victim);
  // Writing through the link would have replaced this text. The link itself must also stay, so the
  // save does not clear the old name away either.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "Images.sym.tmp"));
  FreeSymbolTable();
  LoadSymbolFile(file_);
  ASSERT_EQ(SymbolTable.size(), 1u);
  EXPECT_EQ(SymbolTable[0].Name, "bench");
}

TEST_F(SymbolFileTest, EmptyTablesAndMoreThanAThousandSymbols) {
  SaveSymbolFile(file_);
  EXPECT_EQ(std::filesystem::file_size(file_), 0u);
  SymbolTable.push_back(Symbol("x", 1, 1, 0));
  // An empty file is a valid table without symbols: it replaces the entry just added and is not
  // refused as damaged.
  LoadSymbolFile(file_);
  EXPECT_TRUE(SymbolTable.empty());

  const TSymbolPngRawSVG dot = Symbol("dot", 2, 2, 1);
  SymbolTable.assign(1203, dot);
  // Clearing Png is enough to make the entry empty, although its pixels and sizes are still set.
  // If those pixels were written all the same, the entries after it would be read from the wrong
  // place, which the check of entry 1202 would show.
  SymbolTable[1100].Png.clear();  // an empty entry late in the table
  SaveSymbolFile(file_);
  FreeSymbolTable();
  LoadSymbolFile(file_);
  ASSERT_EQ(SymbolTable.size(), 1203u);
  EXPECT_FALSE(SymbolTable[1100].HasImage());
  EXPECT_EQ(SymbolTable[1202].RawPng, dot.RawPng);
}

TEST_F(SymbolFileTest, DamagedFilesLeaveTheTableAsItWas) {
  SymbolTable.push_back(Symbol("a", 8, 8, 1));
  SymbolTable.push_back(Symbol("b", 8, 8, 2));
  SaveSymbolFile(file_);
  const std::vector<std::uint8_t> good = FileBytes();
  // Where the second record starts: 64 bytes of record, 8 x 8 x 4 = 256 of pixels and the first
  // PNG. All the damage below lies in the second symbol, so the first has been read well by the
  // time the load fails.
  const std::size_t second = 64 + 256 + SymbolTable[0].Png.size();

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"ends inside a record", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(second + 30)}});
  cases.push_back(
      {"ends inside the pixels", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(second + 64 + 10)}});
  cases.push_back({"ends inside the PNG", {good.begin(), good.end() - 5}});
  std::vector<std::uint8_t> bigPng = good;
  bigPng[second + 48 + 3] = 0x7F;  // SizePng near 2^31: refused before allocating
  cases.push_back({"PNG size beyond the file", bigPng});
  std::vector<std::uint8_t> negative = good;
  // The top byte of SizePng; 0x80 sets the sign bit.
  negative[second + 48 + 3] = 0x80;
  cases.push_back({"negative PNG size", negative});
  std::vector<std::uint8_t> badName = good;
  // One more than the 40 bytes a record has room for.
  badName[second] = 41;
  cases.push_back({"name too long", badName});
  std::vector<std::uint8_t> badPng = good;
  badPng[second + 64 + 256 + 1] = 'X';  // PNG signature broken
  cases.push_back({"PNG not a PNG", badPng});
  std::vector<std::uint8_t> wrongSize = good;
  wrongSize[second + 42] = 4;  // record says 4 x 8, the PNG is 8 x 8
  cases.push_back({"sizes disagree", wrongSize});

  const TSymbolPngRawSVG marker = Symbol("kept", 3, 3, 7);
  for (const auto& c : cases) {
    Write(c.bytes);
    // Set anew for each case, with a name found in none of the files, so a table replaced even in
    // part would show.
    SymbolTable.assign(1, marker);
    EXPECT_THROW(LoadSymbolFile(file_), ETavraException) << c.what;
    ASSERT_EQ(SymbolTable.size(), 1u) << c.what;
    EXPECT_EQ(SymbolTable[0].Name, "kept") << c.what;
  }
  // A missing file is refused in the same way and is not taken for an empty table.
  std::filesystem::remove(file_);
  EXPECT_THROW(LoadSymbolFile(file_), ETavraException);
  EXPECT_EQ(SymbolTable.size(), 1u);
}
