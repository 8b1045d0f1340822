#include "UnitCommune/ExtractionRequest.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavra::pbf {
namespace {

TExtractionRequest BoundaryRequest() {
  TExtractionRequest r;
  r.RequestPath = "/opt/tavra/FilePbf/Data.dat";
  r.ZoomCode = 5;
  r.SelectionLabel = MakeSelectionLabel("62422", 5);
  r.Filters = StandardRelationTreeLeaves(true);
  r.Filters[1].Checked = false;
  r.AreaNumbers = {12, 3, 65534};
  r.LineNumbers = {7};
  r.NodeNumbers = {};
  r.DisplayName = "Berlin";
  r.BoundaryId = 62422;
  r.Tiles = {{"tq", "/opt/tavra/StartData/Osm/Z3Z6.osmtile.pbf", 1234, 999},
             {"tqr", "/opt/tavra/StartData/Osm/Z3Z6.osmtile.pbf", 0, 4294967295U}};
  return r;
}

TExtractionRequest DrawnRequest() {
  TExtractionRequest r;
  r.RequestPath = "/opt/tavra/FilePbf/Data.dat";
  r.ZoomCode = 14;
  r.SelectionLabel = MakeSelectionLabel(kDrawnZoneLabel, 14);
  r.Filters = StandardRelationTreeLeaves(false);
  r.Drawn = true;
  r.Polygon = {{23500000, 435000000},
               {24200000, 435000000},
               {24200000, 437000000},
               {23500000, 437000000},
               {23500000, 435000000}};
  r.DisplayName = std::string(kDrawnZoneName);
  r.BoundaryId = 0;
  return r;
}

TEST(ExtractionRequest, RoundTripsBoundaryAndDrawnZones) {
  for (const TExtractionRequest& r : {BoundaryRequest(), DrawnRequest()}) {
    const std::string text = RequestToText(r);
    EXPECT_EQ(ParseRequestLines(SplitRequestLines(text)), r);
    // Every line ends with CR LF, the last one included.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  }
}

TEST(ExtractionRequest, LaysOutTheLinesAsTheViewerWritesThem) {
  const std::vector<std::string> boundary = RequestToLines(BoundaryRequest());
  EXPECT_EQ(boundary[1], "62422Z5");
  EXPECT_EQ(boundary[3], "90");
  EXPECT_EQ(boundary[4], "true*ObNodes*Tother*Troutenone");
  EXPECT_EQ(boundary[5], "false*ObWaysLine*Tother*Troutenone");
  EXPECT_EQ(boundary[6], "true*ObWaysPoly*Tother*Troutenone");
  EXPECT_EQ(boundary[7], "true*ObRelations*Tboundary*Troutenone");
  EXPECT_EQ(boundary[10], "true*ObRelations*Troute*Troad");
  EXPECT_EQ(boundary[37], "true*ObRelations*Troute*Troutenone");
  EXPECT_EQ(boundary[38], "true*ObRelations*Trestriction*Troutenone");
  EXPECT_EQ(boundary[93], "true*ObRelations*Tother*Troutenone");
  // a = 3 numbers, l = 1, d = 0, then the display name: no "Polygon" for a boundary.
  const std::vector<std::string> tail(boundary.begin() + 94, boundary.begin() + 103);
  EXPECT_EQ(tail, (std::vector<std::string>{"3", "12", "3", "65534", "1", "7", "0", "Berlin", "62422"}));
  EXPECT_EQ(boundary[103], "2");
  EXPECT_EQ(boundary.back(), "4294967295");

  const std::vector<std::string> drawn = RequestToLines(DrawnRequest());
  EXPECT_EQ(drawn[1], "FreePolyGonZ14");
  // No tag leaf checked: the three counts "0" follow each other.
  EXPECT_EQ(std::vector<std::string>(drawn.begin() + 94, drawn.begin() + 99),
            (std::vector<std::string>{"0", "0", "0", "Polygon", "5"}));
  EXPECT_EQ(drawn[99], drawn[107]);
  EXPECT_EQ(drawn[100], drawn[108]);
  // A zone that meets no tile ends with the name, the id and "0".
  EXPECT_EQ(std::vector<std::string>(drawn.end() - 3, drawn.end()),
            (std::vector<std::string>{"FreePolygon", "0", "0"}));
}

TEST(ExtractionRequest, BoundaryMarginFollowsTheBoxSize) {
  struct Case {
    std::int64_t width, height, margin;
  };
  for (const Case& c : {Case{10000000, 5000000, 305000}, Case{400000000, 1, 12010000}, Case{399833399, 0, 11999996},
                        Case{0, 0, 5000}, Case{-10000000, 0, 305000}}) {
    EXPECT_EQ(BoundaryBoxMargin(c.width, c.height), c.margin) << c.width;
  }
}

TEST(ExtractionRequest, ReadsFiltersLeniently) {
  TExtractionRequest r = DrawnRequest();
  std::vector<std::string> lines = RequestToLines(r);
  lines[4] = "false*ObNodes*Tmultipoly*Tbus";
  lines[5] = "true*ObRelations*TNoneRelation*TroutenoneSelected";
  lines[6] = "true";
  const TExtractionRequest back = ParseRequestLines(lines);
  EXPECT_FALSE(back.Filters[0].Checked);
  EXPECT_EQ(back.Filters[1].TypeRelation, TTypeRelation::TNoneRelation);
  EXPECT_EQ(back.Filters[1].TypeRelationRoute, TTypeRelationRoute::TroutenoneSelected);
  EXPECT_TRUE(back.Filters[2].Checked);
  EXPECT_EQ(back.Filters[2].TypeObject, ObjectsOSM::ObObjects);
}

TEST(ExtractionRequest, DrawnZoneWhosePointCountLooksLikeAnIdIsStillDrawn) {
  TExtractionRequest r = DrawnRequest();
  r.Filters.clear();
  const TExtractionRequest back = ParseRequestLines(RequestToLines(r));
  EXPECT_TRUE(back.Drawn);
  EXPECT_EQ(back.Polygon.size(), 5u);
  // With no filters and empty lists the zone line is line n + 7 = 7.
  EXPECT_EQ(RequestToLines(r)[7], "Polygon");
}

TEST(ExtractionRequest, ControlCharactersInNamesBecomeBlanks) {
  TExtractionRequest r = BoundaryRequest();
  r.DisplayName = "Nord\tSüd\r\nOst";
  const TExtractionRequest back = ParseRequestLines(SplitRequestLines(RequestToText(r)));
  EXPECT_EQ(back.DisplayName, "Nord Süd  Ost");
  EXPECT_EQ(back.Tiles, r.Tiles);
}

TEST(ExtractionRequest, WriterRefusesWhatTheFileCannotHold) {
  std::vector<TExtractionRequest> bad(5, BoundaryRequest());
  bad[0].ZoomCode = 6;
  bad[1].Filters[0].TypeRelation = TTypeRelation::TNoneRelation;
  bad[2].Tiles[0].Qrst = "../x";
  bad[3].AreaNumbers.assign(kMaxFeatureNumbers + 1, 1);
  bad[4].DisplayName = "Polygon";
  for (const TExtractionRequest& r : bad) EXPECT_THROW(RequestToLines(r), EExtractionRequestError);
}

// Each damaged request is refused with the number of the line at fault.
TEST(ExtractionRequest, RefusesDamagedRequestsByLine) {
  const std::vector<std::string> good = RequestToLines(BoundaryRequest());
  const std::size_t tiles = good.size() - 8;  // first of the two tiles' key
  struct Case {
    std::size_t line;
    std::string text;  // replaces the line; "<cut>" drops the file's last line
  };
  const std::vector<Case> cases = {
      {1, "../etc/passwd"}, {1, ""},           {2, "6"},
      {2, "14x"},           {3, "100000"},     {3, "-1"},
      {94, "1001"},         {95, "65536"},     {95, " 12"},
      {102, "id"},          {103, "999"},      {tiles, "tz"},
      {tiles, "../../x"},   {tiles + 2, "-5"}, {tiles + 3, "4294967296"},
      {103, "<cut>"},  // the last line missing: the tile count reaches past the end
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = good;
    if (c.text == "<cut>") {
      lines.pop_back();
    } else {
      lines[c.line] = c.text;
    }
    try {
      ParseRequestLines(lines, "Data.dat1");
      ADD_FAILURE() << "accepted line " << c.line << " = " << c.text;
    } catch (const EExtractionRequestError& e) {
      EXPECT_NE(std::string(e.what()).find("Data.dat1, line " + std::to_string(c.line) + ":"), std::string::npos)
          << e.what();
    }
  }
}

TEST(ExtractionRequest, DrawnPointsOutOfRangeAreRefused) {
  std::vector<std::string> lines = RequestToLines(DrawnRequest());
  lines[99] = "1800000001";
  EXPECT_THROW(ParseRequestLines(lines), EExtractionRequestError);
  lines = RequestToLines(DrawnRequest());
  lines[98] = "6";  // six points announced, five given: counts past the end of the file
  EXPECT_THROW(ParseRequestLines(lines), EExtractionRequestError);
}

// The feature part read on its own, as a features file holds it.
TEST(ExtractionRequest, FeatureLinesRoundTripAndDamagedOnesAreRefusedByLine) {
  const TExtractionRequest source = BoundaryRequest();
  std::vector<std::string> lines = FeatureLinesOf(source);
  const std::vector<std::string> requestLines = RequestToLines(source);
  EXPECT_EQ(lines, std::vector<std::string>(requestLines.begin() + 3, requestLines.begin() + 3 + lines.size()));
  TExtractionRequest read = DrawnRequest();
  ParseFeatureLines(lines, "features.txt", read);
  EXPECT_EQ(read.Filters, source.Filters);
  EXPECT_EQ(read.AreaNumbers, source.AreaNumbers);
  EXPECT_EQ(read.LineNumbers, source.LineNumbers);
  EXPECT_TRUE(read.NodeNumbers.empty());
  EXPECT_TRUE(read.Drawn);  // the zone is not the features file's business

  // Index 0 holds the count 90, 1 to 90 the filter lines, then "3", 12, 3, 65534, "1", 7, "0".
  struct Case {
    std::size_t index;  // line replaced, counted from 0; the message counts from 1
    std::string text;   // "<more>" adds a line after the node list
  };
  for (const Case& c :
       std::vector<Case>{{0, "x"}, {0, "1001"}, {91, "1000"}, {92, "65536"}, {95, "-1"}, {97, "2"}, {98, "<more>"}}) {
    std::vector<std::string> bad = lines;
    if (c.text == "<more>") {
      bad.push_back("5");
    } else {
      bad[c.index] = c.text;
    }
    try {
      ParseFeatureLines(bad, "features.txt", read);
      ADD_FAILURE() << "accepted line " << c.index << " = " << c.text;
    } catch (const EExtractionRequestError& e) {
      EXPECT_NE(std::string(e.what()).find("features.txt, line " + std::to_string(c.index + 1) + ":"),
                std::string::npos)
          << e.what();
    }
  }
}

// Several rings travel in the request's one ring and come back apart.
TEST(ExtractionRequest, RingsJoinIntoOneRingAndSplitBack) {
  using Ring = std::vector<TRequestPoint>;
  const Ring outer = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  const Ring hole = {{40, 40}, {60, 40}, {60, 60}};  // open: closed on the way
  const Ring closedHole = {{40, 40}, {60, 40}, {60, 60}, {40, 40}};
  const Ring far = {{500, 500}, {600, 500}, {600, 600}, {500, 500}};
  struct Case {
    std::vector<Ring> rings;
    std::vector<Ring> back;
  };
  for (const Case& c : std::vector<Case>{{{outer}, {outer}},
                                         {{hole}, {closedHole}},
                                         {{outer, hole}, {outer, closedHole}},
                                         {{outer, hole, far}, {outer, closedHole, far}},
                                         {{}, {}}}) {
    const Ring joined = JoinRequestRings(c.rings);
    EXPECT_EQ(SplitRequestRing(joined), c.back) << joined.size();
    if (c.rings.size() > 1) {
      EXPECT_EQ(joined.back(), joined.front());
    }
  }
  // Rings that are not in the joined form stay whole: a drawn ring passing
  // its first point again, a ring that is not closed.
  for (const Ring& whole : {Ring{{0, 0}, {5, 0}, {0, 0}, {5, 5}, {0, 5}, {0, 0}}, Ring{{0, 0}, {5, 0}, {5, 5}},
                            Ring{{0, 0}, {5, 0}, {5, 5}, {0, 0}, {9, 9}}}) {
    EXPECT_EQ(SplitRequestRing(whole), std::vector<Ring>{whole});
  }
}

TEST(ExtractionRequest, FileIsReplacedNotAppendedTo) {
  const auto dir = std::filesystem::path(::tavra::test::BuildDir()) / "test-out" / "extraction-request";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Data.dat1").string();
  WriteExtractionRequest(path, BoundaryRequest());
  WriteExtractionRequest(path, BoundaryRequest());
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, RequestToText(BoundaryRequest()));
  EXPECT_EQ(ReadExtractionRequest(path), BoundaryRequest());
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_THROW(ReadExtractionRequest((dir / "missing").string()), EExtractionRequestError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavra::pbf

namespace tavra::pbf {
namespace {

// Damaged copies of a good request (lines dropped, repeated, replaced by
// numbers at the edges of their types) are read back and written again, or
// refused with the request's own error, never anything else.
TEST(ExtractionRequest, DamagedCopiesAreReadOrRefusedCleanly) {
  const std::vector<std::string> good = RequestToLines(DrawnRequest());
  const std::vector<std::string> values = {"",
                                           "-1",
                                           "0",
                                           "65536",
                                           "2147483648",
                                           "4294967296",
                                           "9223372036854775808",
                                           "Polygon",
                                           "t",
                                           "99999999999",
                                           "true*ObRelations*Troute*Tbus"};
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245U + 12345U;
    return seed >> 8;
  };
  std::size_t refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> lines = good;
    for (int edits = 1 + static_cast<int>(next() % 3); edits > 0 && !lines.empty(); --edits) {
      const std::size_t at = next() % lines.size();
      switch (next() % 3) {
        case 0:
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 1:
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
          break;
        default:
          lines[at] = values[next() % values.size()];
      }
    }
    try {
      // A record read back may hold a filter value that selects nothing, which the writer refuses.
      const TExtractionRequest r = ParseRequestLines(lines);
      (void)RequestToText(r);
    } catch (const EExtractionRequestError&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace tavra::pbf
