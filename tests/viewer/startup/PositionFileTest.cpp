/*
 * Checks the binary view position files and the favourites built on them. Test bytes are laid out
 * by hand, so reading and writing are compared with a fixed layout and not merely with each other.
 * Damaged files go through both ways in: LoadPositionFile, which returns a message and must leave
 * its callback uncalled, and ReadPositionFile, which throws. The remaining tests cover file
 * extensions, the favourites list, and the path from a listed entry back to its file.
 */
#include "viewer/startup/PositionFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <vector>

#include "platform/Extended80.h"
#include "support/TestFolders.h"

namespace tavra::viewer {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Altitude 250000, longitude 7.4246 and latitude 43.7384, laid out by hand:
// Int32, then two x87 extended floats (mantissa, then sign and exponent).
Bytes MonacoFile() {
  // The lowest byte comes first: 0x0003D090 is 250000.
  Bytes b = {0x90, 0xD0, 0x03, 0x00};
  for (const long double v : {7.4246L, 43.7384L}) {
    const auto e = platform::ExtendedToBytes(v);
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

TEST(PositionFile, HandMadeFileIsReadAndWrittenBackByteForByte) {
  const auto dir = testing::FreshTestFolder("positions");
  // 1.0 as an extended float: mantissa 0x8000000000000000, exponent 0x3FFF.
  Bytes file = {0x01, 0x00, 0x00, 0x00};
  // Also lowest byte first, so the mantissa's 0x80 stands at the end of its eight bytes, followed
  // by 0x3FFF as FF 3F.
  const Bytes one = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  // The mantissa is the same as for 1.0. The exponent is one higher, 0x4000, and the sign bit
  // makes it 0xC000.
  const Bytes minusTwo = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0};
  file.insert(file.end(), one.begin(), one.end());
  file.insert(file.end(), minusTwo.begin(), minusTwo.end());
  // Four bytes of altitude and two floats of ten bytes give 24.
  ASSERT_EQ(file.size(), kPositionFileBytes);
  WriteAll(dir / "hand.pos", file);

  const ViewPosition p = ReadPositionFile(dir / "hand.pos");
  EXPECT_EQ(p.Altitude, 1);
  EXPECT_EQ(p.Longitude, 1.0L);
  EXPECT_EQ(p.Latitude, -2.0L);
  WritePositionFile(dir / "back.pos", p);
  EXPECT_EQ(ReadAll(dir / "back.pos"), file);

  WriteAll(dir / "monaco.pos", MonacoFile());
  const ViewPosition m = ReadPositionFile(dir / "monaco.pos");
  EXPECT_EQ(m.Altitude, 250000);
  // Exact equality is intended: the ten bytes keep the full extended value, so no tolerance is
  // needed.
  EXPECT_EQ(m.Latitude, 43.7384L);
  std::filesystem::remove_all(dir);
}

TEST(PositionFile, DamagedFilesAreRefusedWithAMessage) {
  const auto dir = testing::FreshTestFolder("positions");
  // Overwrites one float in a copy of the good file, so each case has a single bad field and the
  // message can be tied to it.
  const auto withValue = [](std::size_t at, long double v) {
    Bytes b = MonacoFile();
    const auto e = platform::ExtendedToBytes(v);
    std::copy(e.begin(), e.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  const Bytes whole = MonacoFile();
  Bytes negativeAltitude = whole;
  // Byte 3 is the highest of the Int32, so 0x80 sets the sign bit and turns 250000 into
  // -2147233648.
  negativeAltitude[3] = 0x80;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* says;
  };
  const Case cases[] = {
      {"empty", {}, "24 bytes, this one 0"},
      {"23 bytes", Bytes(whole.begin(), whole.end() - 1), "this one 23"},
      {"NaN longitude", withValue(kPositionLongitudeAt, std::numeric_limits<long double>::quiet_NaN()), "longitude"},
      {"infinite latitude", withValue(kPositionLatitudeAt, std::numeric_limits<long double>::infinity()), "latitude"},
      {"latitude 91", withValue(kPositionLatitudeAt, 91), "latitude"},
      {"longitude -181", withValue(kPositionLongitudeAt, -181), "longitude"},
      {"altitude below 0", negativeAltitude, "altitude"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(dir / "bad.pos", c.bytes);
    // Stays false unless the callback runs, which proves that a refused file never moves the view.
    bool applied = false;
    const std::string message = LoadPositionFile(dir / "bad.pos", [&](const ViewPosition&) { applied = true; });
    EXPECT_FALSE(applied) << "the view moved";
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    // The same file is read directly: the exception must carry the same reason and also name the
    // file.
    try {
      ReadPositionFile(dir / "bad.pos");
      ADD_FAILURE() << "read";
    } catch (const PositionFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.pos"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ReadPositionFile(dir / "missing.pos"), TavraError);
  std::filesystem::remove_all(dir);
}

TEST(PositionFile, ChosenNamesGetTheExtensionUnlessTheyEndWithIt) {
  struct Case {
    const char* chosen;
    const char* extension;
    const char* saved;
  };
  // The extension is compared with its case, so "home.POS" gains a second one. A different
  // extension is kept and not replaced: "a.pos" saved as a favourite becomes "a.pos.fav".
  for (const Case& c :
       {Case{"MemoPos/home", ".pos", "MemoPos/home.pos"}, Case{"home.pos", ".pos", "home.pos"},
        Case{"home.POS", ".pos", "home.POS.pos"}, Case{"Nile", ".fav", "Nile.fav"}, Case{"a.pos", ".fav", "a.pos.fav"}})
    EXPECT_EQ(WithExtension(c.chosen, c.extension).string(), c.saved);
}

TEST(PositionFile, FavouritesAreListedByFileNameAndShowAmpersandsDoubled) {
  const auto dir = testing::FreshTestFolder("favourites");
  // An empty folder and a missing one both give an empty list, with no exception.
  EXPECT_TRUE(ListFavourites(dir).empty());
  EXPECT_TRUE(ListFavourites(dir / "none").empty());
  for (const char* name : {"A&B.fav", "Nile.fav", "notes.txt", ".hidden.fav", "Loud.FAV"})
    WriteAll(dir / name, MonacoFile());
  std::filesystem::create_directory(dir / "folder.fav");

  const std::vector<Favourite> list = ListFavourites(dir);
  // Five files and a folder leave three entries: notes.txt has another extension, .hidden.fav
  // starts with a dot, and folder.fav is a directory. Loud.FAV is listed, so case is ignored here,
  // unlike in WithExtension.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "A&B");
  EXPECT_EQ(list[0].FileName, "A&B.fav");
  EXPECT_EQ(list[1].Name, "Loud");
  EXPECT_EQ(list[2].Name, "Nile");
  EXPECT_EQ(MenuCaption(list[0].Name), "A&&B");
  EXPECT_EQ(StripMenuAmpersands("A&&B"), "AB");  // the caption alone would lose the name
  // Selected through the file name the entry keeps.
  EXPECT_EQ(ReadPositionFile(FavouriteFile(dir, list[0].FileName)).Altitude, 250000);
  // A name that leads out of the favourites folder, or an empty one, is refused before any file is
  // opened.
  EXPECT_THROW(FavouriteFile(dir, "../x.fav"), PositionFileError);
  EXPECT_THROW(FavouriteFile(dir, ""), PositionFileError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavra::viewer
