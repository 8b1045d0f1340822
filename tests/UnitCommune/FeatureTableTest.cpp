// Rows of the feature table: the columns each program keeps, and the faults
// that are refused with the line named instead of being cut to 16 bits.
#include "UnitCommune/FeatureTable.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavra::pbf;

namespace {

TEST(FeatureTable, ReadsFeatureAndGroupRows) {
  std::string problem;
  // The twelve tab-separated columns fill the fields in order: Num, level, NoeudText, KV,
  // CheckList, then N, L, A, Area and the three zooms. N is given here as 65535, the very value of
  // kNoFeature, so "no number" is an ordinary entry in range and not a fault.
  const auto feature = ParseFeatureTableRow(
      "30\t3\t0Motorway\t[highway]=motorway\thighway_motorway\t65535\t80\t77\tareayes\t65535\t3\t12", "t", 4, problem);
  ASSERT_TRUE(feature) << problem;
  EXPECT_EQ(feature->Num, 30);
  EXPECT_EQ(feature->level, 3);
  EXPECT_EQ(feature->NoeudText, "0Motorway");
  EXPECT_EQ(feature->KV, "[highway]=motorway");
  EXPECT_EQ(feature->CheckList, "highway_motorway");
  EXPECT_TRUE(feature->HasNumbers);
  EXPECT_EQ(feature->N, kNoFeature);
  EXPECT_EQ(feature->L, 80);
  EXPECT_EQ(feature->A, 77);
  EXPECT_EQ(feature->Area, "areayes");
  EXPECT_EQ(feature->ZoomL, 3);
  EXPECT_EQ(feature->ZoomA, 12);

  // Only the first three columns of a group row hold text. With the number columns all empty the
  // row is still read: HasNumbers turns false and the numbers become kNoFeature, so a caller must
  // not take them for real ones.
  const auto group = ParseFeatureTableRow("10\t1\t0Highways\t\t\t\t\t\t\t\t\t", "t", 2, problem);
  ASSERT_TRUE(group) << problem;
  EXPECT_FALSE(group->HasNumbers);
  EXPECT_EQ(group->A, kNoFeature);
  EXPECT_EQ(group->ZoomN, kNoFeature);

  // Blanks around the digits are read; 0 and 65535 are the ends of the range.
  const auto blanks = ParseFeatureTableRow(" 5 \t2\tX\t[a]=b\tab\t 0\t65535 \t7", "t", 1, problem);
  ASSERT_TRUE(blanks) << problem;
  EXPECT_EQ(blanks->Num, 5);
  EXPECT_EQ(blanks->N, 0);
  EXPECT_EQ(blanks->L, 65535);
  EXPECT_EQ(blanks->ZoomN, kNoFeature);  // no zoom columns
}

TEST(FeatureTable, RefusesWhatDoesNotFitNamingTheLine) {
  // Column numbers in the messages count from 1. The value of twenty nines exceeds 64 bits and
  // must still be reported as out of range, not as text that is no integer.
  const struct {
    const char* row;
    const char* message;
  } cases[] = {
      {"5\t2\tX\t[a]=b\tab\t-1\t2\t3",
       "feature table rules.txt, line 17: column 6 (N) value -1 is out of range 0..65535"},
      {"5\t2\tX\t[a]=b\tab\t1\t70000\t3",
       "feature table rules.txt, line 17: column 7 (L) value 70000 is out of range 0..65535"},
      {"5\t2\tX\t[a]=b\tab\t1\t2\t65536", "feature table rules.txt, line 17: column 8 (A) value 65536 is out of range"},
      {"5\t2\tX\t[a]=b\tab\t1\t2\t3\t\t1\t2\t-1", "line 17: column 12 (ZoomA) value -1 is out of range"},
      {"5\t2\tX\t[a]=b\tab\t1\t99999999999999999999\t3", "line 17: column 7 (L) value 99999999999999999999 is out of"},
      {"5\t2\tX\t[a]=b\tab\t1\tL\t3", "line 17: column 7 (L) is not an integer (\"L\")"},
      {"5\t2\tX\t[a]=b\tab\t1\t2", "line 17: column 8 (A) is not an integer (\"\")"},
      {"x\t2\tX", "line 17: column 1 (Num) is not an integer"},
      {"5\t3000000000\tX", "line 17: column 2 (level) value 3000000000 is out of range"},
      {"5\t2", "line 17: 2 columns where at least 3 are needed"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(ParseFeatureTableRow(c.row, "rules.txt", 17, problem)) << c.row;
    // The expected text is searched for inside the message, so a case may give just a part of it,
    // as those without the file name do.
    EXPECT_NE(problem.find(c.message), std::string::npos) << c.row << " gave: " << problem;
  }
}

}  // namespace
