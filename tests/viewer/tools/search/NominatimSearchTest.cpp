// Place search against a loopback server with canned replies: the request's
// address and user agent, the results read, "More results", replies without
// results, damaged replies, server errors, slow replies and a newer search
// dropping an older answer.
#include "viewer/tools/search/NominatimSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <string>

#include "platform/LoopbackHttpServer.h"
#include "viewer/tools/search/PostQueue.h"

namespace tavra::viewer {
namespace {

using testing::LoopbackHttpServer;
using testing::PostQueue;

// Runs the search as the window uses it: the request leaves on another thread, and its answer
// waits in a PostQueue until the test runs it. Results and place ids therefore change at a RunNext
// call, at a moment the test chooses. Replies are registered under the full path and query, so a
// request built differently does not get its canned answer. A search object keeps the place ids of
// its earlier replies, and these turn a repeated search into a request for more. Parsing, encoding
// and the scale of a place are also tested directly, without a server.
const char* const kThreeResults = R"(<?xml version="1.0" encoding="UTF-8" ?>
<searchresults timestamp="x" querystring="Monaco" exclude_place_ids="">
<place place_id="101" osm_type="relation" osm_id="1124039" lat="43.7384" lon="7.4246"
  boundingbox="43.72,43.75,7.40,7.44" display_name="Monaco" class="boundary" type="administrative">
  <country>Monaco</country></place>
<place place_id="102" osm_type="node" osm_id="21990" lat="43.73" lon="7.42"
  display_name="Monaco-Ville, Monaco" class="place" type="suburb"><city>Monaco</city><country>Monaco</country></place>
<place place_id="103" osm_type="way" osm_id="9223372036854775807" lat="43.7" lon="7.4"
  boundingbox="43.69,43.71,7.39,7.41" display_name="Rue, Monaco" class="highway" type="residential"/>
</searchresults>)";

// Holds a place id that the first reply lacks. It serves as the second page and also as the answer
// of a newer search, where its name tells which reply was used.
const char* const kMoreResults = R"(<searchresults>
<place place_id="104" osm_type="node" osm_id="5" lat="43.5" lon="7.1" display_name="Beausoleil" class="place"
  type="town"><country>France</country></place>
</searchresults>)";

// Results with a type, an osm id or a place id the viewer cannot use.
const char* const kBadIds = R"(<searchresults>
<place place_id="201" osm_type="area" osm_id="7" lat="1" lon="2" display_name="an area"/>
<place place_id="202" osm_type="node" osm_id="12a" lat="1" lon="2" display_name="letters"/>
<place place_id="203" osm_type="node" osm_id="-3" lat="1" lon="2" display_name="negative"/>
<place place_id="204" osm_type="way" osm_id="9223372036854775808" lat="1" lon="2" display_name="too large"/>
<place place_id="2x5" osm_type="node" osm_id="8" lat="1" lon="2" display_name="place id"/>
<place place_id="206" osm_type="" osm_id="9" lat="1" lon="2" display_name="no type"/>
<place place_id="207" osm_type="relation" osm_id="42" lat="1.5" lon="2.5" display_name="kept"/>
</searchresults>)";

// The server and the queue are members while the searches are locals of the tests, so a search
// ends before the things it uses.
class NominatimSearchTest : public ::testing::Test {
 protected:
  // Url("") gives the server's base address, to which the search adds its own path and query.
  TNominatimSearch MakeSearch() { return TNominatimSearch({server_.Url(""), nullptr}, posts_.Poster()); }
  // Runs a search and waits for its answer.
  TSearchOutcome SearchAndWait(TNominatimSearch& search, const std::string& text, int language = 0) {
    // The callback writes to these locals by reference, so the answer has to be run before this
    // method returns. The flag tells an answer with default values from no answer at all.
    TSearchOutcome outcome;
    bool called = false;
    search.Search(text, language, [&](const TSearchOutcome& o) {
      outcome = o;
      called = true;
    });
    EXPECT_TRUE(posts_.RunNext());
    EXPECT_TRUE(called);
    return outcome;
  }
  LoopbackHttpServer server_;
  PostQueue posts_;
};

TEST_F(NominatimSearchTest, ReadsThreeResultsAndSendsTheQueryWithItsOwnAgent) {
  // The space becomes %20 and the two UTF-8 bytes of the accented letter become %C3%A9. Language 6
  // is sent as "fr".
  server_.Respond("/search?q=Monaco%20Ville%20%C3%A9&format=xml&addressdetails=1&namedetails=0&accept-language=fr",
                  "200 OK", kThreeResults);
  TNominatimSearch search = MakeSearch();
  const TSearchOutcome outcome = SearchAndWait(search, "Monaco Ville \xC3\xA9", 6);
  EXPECT_TRUE(outcome.Error.empty()) << outcome.Error;
  EXPECT_TRUE(outcome.NewSearch);
  ASSERT_EQ(search.Results().size(), 3u);
  const PlaceNominatim& r = search.Results()[0];
  EXPECT_EQ(r.OsmType, "relation");
  EXPECT_EQ(r.OsmID, "1124039");
  EXPECT_EQ(r.Class, "boundary");
  EXPECT_EQ(r.Country, "Monaco");
  EXPECT_TRUE(r.HasBox);
  // The box attribute lists south, north, west, east: "43.72,43.75,7.40,7.44" gives LatMin 43.72
  // and LongMax 7.44. Positions are held as float, hence the comparison with float literals.
  EXPECT_FLOAT_EQ(r.LatMin, 43.72f);
  EXPECT_FLOAT_EQ(r.LongMax, 7.44f);
  EXPECT_FLOAT_EQ(r.Lon, 7.4246f);
  EXPECT_FALSE(search.Results()[1].HasBox);
  EXPECT_EQ(search.Results()[1].Country, "Monaco");  // the first "country" child, not "city"
  // The largest signed 64-bit number is still accepted, and the id is kept as text.
  EXPECT_EQ(search.Results()[2].OsmID, "9223372036854775807");
  // The ids are joined in the order of the reply, with commas and no spaces, ready for the next
  // request.
  EXPECT_EQ(search.ExcludePlaceIds(), "101,102,103");
  const std::string request = server_.LastRequest();
  EXPECT_NE(request.find("User-Agent: " + std::string(kPlaceSearchUserAgent)), std::string::npos) << request;
  EXPECT_EQ(request.find("Mozilla"), std::string::npos);
  EXPECT_EQ(ResultCountText(search.Results().size()), "3 results");
}

TEST_F(NominatimSearchTest, MoreResultsExcludeThePlacesSoFarAndAppend) {
  const std::string first = "/search?q=Monaco&format=xml&addressdetails=1&namedetails=0&accept-language=*";
  server_.Respond(first, "200 OK", kThreeResults);
  server_.Respond(first + "&exclude_place_ids=101,102,103", "200 OK", kMoreResults);
  TNominatimSearch search = MakeSearch();
  SearchAndWait(search, "Monaco");
  // The arguments are the same as before. The ids gathered by the first answer are what make this
  // call ask for more.
  const TSearchOutcome more = SearchAndWait(search, "Monaco");
  EXPECT_TRUE(more.Error.empty()) << more.Error;
  EXPECT_FALSE(more.NewSearch);
  // FirstNew is the index of the first added place: with three places already listed, it is 3.
  EXPECT_EQ(more.FirstNew, 3u);
  ASSERT_EQ(search.Results().size(), 4u);
  EXPECT_EQ(search.Results()[3].DisplayName, "Beausoleil");
  EXPECT_EQ(search.ExcludePlaceIds(), "101,102,103,104");
  // A new search starts from nothing again.
  search.ClearExcludePlaceIds();
  SearchAndWait(search, "Monaco");
  // Three and not seven: a new search replaces the list instead of adding to it.
  EXPECT_EQ(search.Results().size(), 3u);
}

TEST_F(NominatimSearchTest, NoResultAndUnusableIds) {
  server_.Respond("/search?q=none&format=xml&addressdetails=1&namedetails=0&accept-language=*", "200 OK",
                  "<searchresults timestamp=\"x\"></searchresults>");
  server_.Respond("/search?q=bad&format=xml&addressdetails=1&namedetails=0&accept-language=*", "200 OK", kBadIds);
  TNominatimSearch search = MakeSearch();
  // A well-formed reply without places is a valid answer and no error.
  EXPECT_TRUE(SearchAndWait(search, "none").Error.empty());
  EXPECT_TRUE(search.Results().empty());
  EXPECT_EQ(ResultCountText(0), "No Result");
  EXPECT_EQ(ResultCountText(1), "1 result");
  // The search before it found nothing and so left no ids, which is why this request carries no
  // exclusion list.
  SearchAndWait(search, "bad");
  ASSERT_EQ(search.Results().size(), 1u);
  EXPECT_EQ(search.Results()[0].OsmID, "42");
  // The six refused places leave no trace here either; 201, for instance, is not excluded from a
  // later request.
  EXPECT_EQ(search.ExcludePlaceIds(), "207");
}

// A place is kept only with a position on the globe; a box off the globe is
// dropped and the place kept without it.
TEST(NominatimReply, PositionsOffTheGlobeAreRefused) {
  struct Case {
    const char* lat;
    const char* lon;
    const char* box;
    bool kept, hasBox;
  };
  // The limits themselves are allowed: latitude -90 is kept, 90.5 is refused. NaN needs its own
  // cases because every ordered comparison with it is false, so a test for "below the minimum or
  // above the maximum" would let it pass.
  const Case cases[] = {
      {"43.7", "7.4", "43.6,43.8,7.3,7.5", true, true},
      {"-90", "180", "-90,90,-180,180", true, true},  // the edges of the globe
      {"1000", "7.4", "", false, false},
      {"43.7", "-5000", "", false, false},
      {"90.5", "7.4", "", false, false},
      {"43.7", "-180.5", "", false, false},
      {"nan", "7.4", "", false, false},
      {"43.7", "inf", "", false, false},
      {"-nan", "-inf", "", false, false},
      {"43.7", "7.4", "43.6,43.8,7.3,5000", true, false},
      {"43.7", "7.4", "-91,43.8,7.3,7.5", true, false},
      {"43.7", "7.4", "43.6,nan,7.3,7.5", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lat) + " " + c.lon + " [" + c.box + "]");
    // The box attribute is written even when c.box is empty, so those cases have an empty
    // attribute, not a missing one.
    const std::string xml = std::string(R"(<searchresults><place place_id="1" osm_type="node" osm_id="2" lat=")") +
                            c.lat + "\" lon=\"" + c.lon + "\" boundingbox=\"" + c.box +
                            "\" display_name=\"p\"/></searchresults>";
    const std::vector<PlaceNominatim> places = ParseNominatimReply(xml);
    // A wrong count ends the test here, so places[0] below exists whenever it is read.
    ASSERT_EQ(places.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(places[0].HasBox, c.hasBox);
    }
  }
}

TEST_F(NominatimSearchTest, DamagedRepliesAndServerErrorsLeaveNoResults) {
  struct Case {
    const char* query;
    const char* status;
    const char* body;
  };
  // Each case fails for its own reason: cut-off XML, well-formed markup with another root, plain
  // text, and a good body that only the status 500 makes unusable.
  const Case cases[] = {
      {"malformed", "200 OK", "<searchresults><place osm_type=\"node\""},
      {"html", "200 OK", "<html><body>busy</body></html>"},
      {"plain", "200 OK", "not xml at all"},
      {"failure", "500 Internal Server Error", kThreeResults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    server_.Respond(
        std::string("/search?q=") + c.query + "&format=xml&addressdetails=1&namedetails=0&accept-language=*", c.status,
        c.body);
    // A fresh object per case, so no ids from an earlier one can change the query.
    TNominatimSearch search = MakeSearch();
    const TSearchOutcome outcome = SearchAndWait(search, c.query);
    EXPECT_FALSE(outcome.Error.empty());
    EXPECT_TRUE(search.Results().empty());
    // With no ids kept, trying again after a failure is a new search and not a request for more.
    EXPECT_TRUE(search.ExcludePlaceIds().empty());
  }
}

TEST_F(NominatimSearchTest, ASlowServiceArrivesLateOrTimesOut) {
  const std::string slow = "/search?q=late&format=xml&addressdetails=1&namedetails=0&accept-language=*";
  server_.Respond(slow, "200 OK", kThreeResults);
  // Two slow replies, one for each of the two searches below.
  server_.FailNext(slow, 2, LoopbackHttpServer::Failure::Slow);
  server_.SetSlowDelay(std::chrono::milliseconds(1500));
  // The request runs off the caller's thread: the call returns at once, the answer comes later.
  TNominatimSearch search = MakeSearch();
  bool answered = false;
  const auto start = std::chrono::steady_clock::now();
  search.Search("late", 0, [&](const TSearchOutcome& o) {
    answered = true;
    EXPECT_TRUE(o.Error.empty()) << o.Error;
  });
  // The bound lies well under the 1500 ms delay, so a call that waited for the reply would fail
  // it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(posts_.RunNext());
  EXPECT_TRUE(answered);
  EXPECT_EQ(search.Results().size(), 3u);
  // Past the request's time limit the search fails and says so.
  TNominatimSearch impatient({server_.Url(""), nullptr, 300}, posts_.Poster());
  TSearchOutcome outcome;
  impatient.Search("late", 0, [&](const TSearchOutcome& o) { outcome = o; });
  EXPECT_TRUE(posts_.RunNext());
  EXPECT_NE(outcome.Error.find("place search"), std::string::npos) << outcome.Error;
  EXPECT_TRUE(impatient.Results().empty());
}

TEST_F(NominatimSearchTest, NewerSearchDropsTheSlowOlderAnswer) {
  const std::string slow = "/search?q=slow&format=xml&addressdetails=1&namedetails=0&accept-language=*";
  server_.Respond(slow, "200 OK", kThreeResults);
  server_.Delay(slow, 1500);
  server_.Respond("/search?q=fast&format=xml&addressdetails=1&namedetails=0&accept-language=*", "200 OK", kMoreResults);
  TNominatimSearch search = MakeSearch();
  int calls = 0;
  search.Search("slow", 0, [&](const TSearchOutcome&) { ++calls; });
  // Gives the first request time to get under way before the second replaces it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TSearchOutcome outcome;
  search.Search("fast", 0, [&](const TSearchOutcome& o) {
    outcome = o;
    ++calls;
  });
  // Whichever reply comes first, only the newer search counts.
  while (posts_.RunNext(std::chrono::seconds(2))) {
  }
  // The loop above ends after two seconds without a post, longer than the 1500 ms delay, so an
  // older answer would have had time to arrive and be counted.
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(search.Results().size(), 1u);
  EXPECT_EQ(search.Results()[0].DisplayName, "Beausoleil");
}

TEST_F(NominatimSearchTest, CancelAndEndDropAnswersInFlight) {
  const std::string slow = "/search?q=slow&format=xml&addressdetails=1&namedetails=0&accept-language=*";
  server_.Respond(slow, "200 OK", kThreeResults);
  server_.Delay(slow, 800);
  // Declared outside the block, so a callback run after the search has ended would still have a
  // valid counter to raise.
  int calls = 0;
  {
    TNominatimSearch search = MakeSearch();
    search.Search("slow", 0, [&](const TSearchOutcome&) { ++calls; });
    search.Cancel();  // closing the window
    while (posts_.RunNext(std::chrono::seconds(2))) {
    }
    EXPECT_TRUE(search.Results().empty());
    // A search after Cancel is a normal one again; this time the end of the block is what drops
    // it.
    search.Search("slow", 0, [&](const TSearchOutcome&) { ++calls; });
  }  // ended with a request in flight: its thread is waited for, its answer dropped
  while (posts_.RunNext(std::chrono::milliseconds(300))) {
  }
  // Neither callback ran: Cancel dropped the first and the end of the object the second.
  EXPECT_EQ(calls, 0);
}

TEST(NominatimQuery, LanguageEncodingAndView) {
  EXPECT_EQ(NominatimLanguage(0), "*");
  EXPECT_EQ(NominatimLanguage(6), "fr");
  EXPECT_EQ(NominatimLanguage(4), "de");
  EXPECT_EQ(NominatimLanguage(86), "*");
  // The characters &, = and / are encoded so that typed text cannot start another parameter. The
  // tilde needs no encoding in a URL.
  EXPECT_EQ(PercentEncodeQuery("a b&c=d/\xC3\xA9~"), "a%20b%26c%3Dd%2F%C3%A9~");
  EXPECT_EQ(NominatimSearchPath("x", "fr", ""),
            "/search?q=x&format=xml&addressdetails=1&namedetails=0&accept-language=fr");
  PlaceNominatim p;
  EXPECT_FALSE(PlaceScaleFactor(p, 1000, 800).has_value());  // a node without a box: altitude 100
  p.HasBox = true;
  p.LongMin = 7.0f;
  p.LongMax = 7.1f;
  p.LatMin = 43.0f;
  p.LatMax = 43.01f;
  const auto scale = PlaceScaleFactor(p, 1000, 800);
  ASSERT_TRUE(scale.has_value());
  // One degree is 5,400,000 units. 7.1f lies slightly under 7.1, so the width rounds to 539999 and
  // not 540000. Over the smaller size, 800, that is about 675 units per pixel, or 1012.5 with the
  // factor 1.5, for a scale near 0.000988. The widening comes before the subtraction, so the
  // float's exact value is used.
  const long double dx = std::nearbyint((static_cast<long double>(7.1f) - 7.0f) * 5'400'000.0L);
  EXPECT_NEAR(static_cast<double>(*scale), static_cast<double>(1.0L / (dx / 800 * 1.5L)), 1e-15);
  EXPECT_TRUE(IsDecimalId("0"));
  // Only digits count as an id. A sign or a leading space is refused, though common number parsers
  // accept both.
  EXPECT_FALSE(IsDecimalId("+1"));
  EXPECT_FALSE(IsDecimalId(" 1"));
}

TEST(NominatimQuery, SearchWithoutServerSaysSo) {
  PostQueue posts;
  TNominatimSearch search({"", nullptr}, posts.Poster());
  TSearchOutcome outcome;
  // No post is run here: without a server the callback is called before Search returns, and the
  // next line relies on that.
  search.Search("x", 0, [&](const TSearchOutcome& o) { outcome = o; });
  EXPECT_NE(outcome.Error.find("NominatimServer"), std::string::npos);
}

}  // namespace
}  // namespace tavra::viewer
