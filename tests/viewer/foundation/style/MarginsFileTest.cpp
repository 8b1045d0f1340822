// The margins file: its exact lines, round trips, what reading tolerates
// (extra lines, values beyond a byte) and malformed files that leave the
// tables as they were.
#include "viewer/foundation/style/MarginsFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

using namespace tavra::viewer;

namespace {

// Gives each of the eight tables its own series, so two tables swapped in writing or reading
// cannot compare equal. The values stay within a byte: the largest are 200 + 17 = 217 and 255.
TMarginTables Sample() {
  TMarginTables t;
  for (std::size_t z = 0; z < kMarginZooms; ++z) {
    t.MargeRefSpherical[z] = 1;
    t.MargeTextSpherical[z] = static_cast<std::uint8_t>(z);
    t.MargeTextPlaceSpherical[z] = static_cast<std::uint8_t>(200 + z);
    t.MargeIconSpherical[z] = 2;
    t.MargeRefMercator[z] = 3;
    t.MargeTextMercator[z] = static_cast<std::uint8_t>(z * 3);
    t.MargeTextPlaceMercator[z] = 5;
    t.MargeIconMercator[z] = static_cast<std::uint8_t>(255 - z);
  }
  return t;
}

// A line of 18 fields `value` and a name.
std::string Line(const std::string& value, const std::string& name = "Name") {
  // Each value is followed by a space, the last one too, so a line has 18 spaces and the name
  // comes after the final one.
  std::string line;
  for (std::size_t z = 0; z < kMarginZooms; ++z) line += value + " ";
  return line + name + "\r\n";
}

// With a count of 8 this is a complete file, one line per table. Smaller counts let a test put a
// bad line at a chosen place.
std::string Lines(int count, const std::string& value = "7") {
  std::string text;
  for (int i = 0; i < count; ++i) text += Line(value);
  return text;
}

}  // namespace

TEST(MarginsFile, WritesEightNamedLines) {
  const std::string text = EncodeMargins(Sample());
  EXPECT_EQ(text.substr(0, text.find("\r\n") + 2), Line("1", "MargeRefSpherical"));
  std::vector<std::string> names;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    // Has to be fatal: npos + 2 wraps round to 1, and the loop would start over without end.
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(at, end - at);
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 18) << line;
    names.push_back(line.substr(line.rfind(' ') + 1));
    at = end + 2;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"MargeRefSpherical", "MargeTextSpherical", "MargeTextPlaceSpherical",
                                             "MargeIconSpherical", "MargeRefMercator", "MargeTextMercator",
                                             "MargeTextPlaceMercator", "MargeIconMercator"}));
  TMarginTables read;
  DecodeMargins(text, "sample", read);
  // The reader and the writer must agree on the order of the tables as well as on the values.
  EXPECT_EQ(read, Sample());
}

TEST(MarginsFile, ReadingTakesLowBytesAndIgnoresTheRest) {
  struct Case {
    const char* what;
    std::string text;
    std::uint8_t expected;  // every value of the first and last tables
  };
  // The names are all "Name" or "x" or absent, so these cases also show that tables are told apart
  // by line order and not by name.
  const std::vector<Case> cases = {
      {"a ninth line", Lines(8) + "garbage that is not read\r\n", 7},
      {"256 stored as its low byte", Lines(8, "256"), 0},
      {"-1 stored as its low byte", Lines(8, "-1"), 255},
      {"a plus sign", Lines(8, "+9"), 9},
      {"LF line ends and no final line end",
       "7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 x\n" + Lines(6) + "7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMarginTables read;
    DecodeMargins(c.text, "case", read);
    for (std::size_t z = 0; z < kMarginZooms; ++z) {
      EXPECT_EQ(read.MargeRefSpherical[z], c.expected);
      EXPECT_EQ(read.MargeIconMercator[z], c.expected);
    }
  }
}

TEST(MarginsFile, MalformedFilesLeaveTheTablesAndSayWhere) {
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  };
  // Lines and values are counted from 1. In the case with letters, substr(5) cuts "1 1 1" off a
  // good line and "1 2 3a" takes its place, so there are still 18 values and the third is the bad
  // one.
  const std::vector<Case> cases = {
      {"an empty file", "", "line 1"},
      {"seven lines", Lines(7), "line 8"},
      {"a word for a value", Lines(3) + Line("x") + Lines(4), "line 4: value 1 of MargeIconSpherical"},
      {"a value with letters", Lines(5) + "1 2 3a" + Line("1").substr(5) + Lines(2), "line 6: value 3"},
      {"a value beyond 32 bits", Lines(2) + Line("99999999999") + Lines(5), "line 3"},
      {"signs without digits", Lines(1) + Line("+-5") + Lines(6), "line 2"},
      {"a line of 17 values", Lines(1) + "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 Name\r\n" + Lines(6), "line 2"},
  };
  const TMarginTables before = Sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMarginTables tables = before;
    try {
      DecodeMargins(c.text, "ParamsMarges.txt", tables);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const ETavraException& e) {
      EXPECT_NE(e.Detail().find("ParamsMarges.txt"), std::string::npos) << e.Detail();
      EXPECT_NE(e.Detail().find(c.says), std::string::npos) << e.Detail();
    }
    EXPECT_EQ(tables, before);
  }
}

TEST(MarginsFile, SaveAndLoadThroughTheStyleFolder) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavra_marges_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / kMarginsFileName;
  TMarginTables tables = Sample();
  // A missing file is an ordinary result reported as false, unlike a malformed one, which throws.
  EXPECT_FALSE(LoadMarges(file, tables));  // missing: nothing changes
  EXPECT_EQ(tables, Sample());

  SaveMarges(file, Sample());
  TMarginTables loaded;
  EXPECT_TRUE(LoadMarges(file, loaded));
  EXPECT_EQ(loaded, Sample());
  // No temporary file may stay beside the saved one.
  EXPECT_FALSE(std::filesystem::exists(dir / "ParamsMarges.txt.tmp"));
  std::filesystem::remove_all(dir);
}
