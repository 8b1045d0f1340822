// The kind of an OpenStreetMap id near a point, against a loopback API with
// canned "map" replies: the box's address, the agent, the top-level element
// that carries the id (relation first), references to the id that are no
// object, and the failures that answer nothing.
#include "viewer/tools/search/OsmObjectKind.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/LoopbackHttpServer.h"
#include "viewer/tools/search/NominatimSearch.h"
#include "viewer/tools/search/PostQueue.h"

namespace tavra::viewer {
namespace {

using testing::LoopbackHttpServer;
using testing::PostQueue;

// A way with id 77 preceded by 150 nodes whose "nd" references and ids
// could fill the first lines of a depth-first walk.
std::string WayAfterManyReferences() {
  std::string xml = "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n<bounds minlat=\"1\"/>\n";
  xml += "<way id=\"12\">";
  for (int i = 0; i < 150; ++i) xml += "<nd ref=\"77\"/>";
  // Here and in node 5 the number 77 is only a tag's value. The last way alone has it as its own
  // id, so the reply answers "way" for 77 and 12, "node" for 5 and nothing for 13.
  xml += "<tag k=\"ref\" v=\"77\"/></way>\n";
  xml += "<node id=\"5\" lat=\"1\" lon=\"2\"><tag k=\"osm_id\" v=\"77\"/></node>\n";
  xml += "<way id=\"77\"><nd ref=\"5\"/></way>\n</osm>\n";
  return xml;
}

TEST(OsmKindInReply, TopLevelElementsRelationFirst) {
  struct Case {
    const char* name;
    std::string xml;
    const char* id;
    const char* kind;
  };
  // The order in the reply does not decide: relation wins over way and way over node. The asked id
  // is checked as well, so "7a" and the twenty-digit number give nothing although an element
  // carries exactly that text.
  const Case cases[] = {
      {"way after 150 references", WayAfterManyReferences(), "77", "way"},
      {"nd only", "<osm><way id=\"1\"><nd ref=\"77\"/></way></osm>", "77", ""},
      {"node", "<osm><node id=\"77\"/></osm>", "77", "node"},
      {"relation before way", "<osm><way id=\"77\"/><relation id=\"77\"/><node id=\"77\"/></osm>", "77", "relation"},
      {"way before node", "<osm><node id=\"77\"/><way id=\"77\"/></osm>", "77", "way"},
      {"nested element is no object", "<osm><x><node id=\"77\"/></x></osm>", "77", ""},
      {"member ref", "<osm><relation id=\"3\"><member type=\"way\" ref=\"77\"/></relation></osm>", "77", ""},
      {"id not decimal", "<osm><node id=\"77\"/></osm>", "77 ", ""},
      {"id with letters", "<osm><node id=\"7a\"/></osm>", "7a", ""},
      {"id beyond 64 bits", "<osm><node id=\"99999999999999999999\"/></osm>", "99999999999999999999", ""},
      {"not xml", "<osm><node id=\"77\"", "77", ""},
      {"64-bit id", "<osm><way id=\"9223372036854775807\"/></osm>", "9223372036854775807", "way"},
  };
  for (const Case& c : cases) EXPECT_EQ(OsmKindInReply(c.xml, c.id), c.kind) << c.name;
}

TEST(OsmApiMapPath, BoxWidenedAroundTwoPoints) {
  // The box reaches 0.000001 degree past the point on each side, and such small numbers are
  // written out in full, not with an exponent.
  EXPECT_EQ(OsmApiMapPath(0, 0, 0, 0), "/api/0.6/map?bbox=-0.000001,-0.000001,0.000001,0.000001");
  // Two equal points make a box 0.000002 degree wide; the order of the points does not count.
  EXPECT_EQ(OsmApiMapPath(5'400'000, 10'800'000, 5'400'000, 10'800'000),
            "/api/0.6/map?bbox=0.999999,1.999999,1.000001,2.000001");
  EXPECT_EQ(OsmApiMapPath(10'800'000, 0, 5'400'000, -5'400'000), OsmApiMapPath(5'400'000, -5'400'000, 10'800'000, 0));
}

class OsmObjectKindTest : public ::testing::Test {
 protected:
  // The starting text differs from the empty answer, so a callback that never ran is not taken for
  // "no such object".
  std::string Ask(TOsmObjectKind& kinds, const std::string& id) {
    std::string answer = "unanswered";
    kinds.BBOX(5'400'000, 10'800'000, 5'400'000, 10'800'000, id, [&](const std::string& k) { answer = k; });
    EXPECT_TRUE(posts_.RunNext());
    return answer;
  }
  // The box for the point that Ask sends: 5,400,000 units are 1 degree and 10,800,000 are 2.
  const std::string path_ = "/api/0.6/map?bbox=0.999999,1.999999,1.000001,2.000001";
  LoopbackHttpServer server_;
  PostQueue posts_;
};

TEST_F(OsmObjectKindTest, AnswersTheKindWithItsOwnAgent) {
  server_.Respond(path_, "200 OK", WayAfterManyReferences());
  TOsmObjectKind kinds({server_.Url(""), nullptr}, posts_.Poster());
  EXPECT_EQ(Ask(kinds, "77"), "way");
  EXPECT_EQ(kinds.LastUrl(), server_.Url(path_));
  EXPECT_EQ(server_.RequestCount(path_), 2);  // HEAD, then GET
  const std::string request = server_.LastRequest();
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(request.rfind("GET ", 0), 0u);
  EXPECT_NE(request.find("User-Agent: " + std::string(kPlaceSearchUserAgent)), std::string::npos) << request;
  EXPECT_EQ(Ask(kinds, "5"), "node");
  EXPECT_EQ(Ask(kinds, "12"), "way");
  EXPECT_EQ(Ask(kinds, "13"), "");
}

TEST_F(OsmObjectKindTest, FailuresAnswerNothing) {
  TOsmObjectKind kinds({server_.Url(""), nullptr}, posts_.Poster());
  // The body does hold way 77, so the status alone must turn the reply down.
  server_.Respond(path_, "500 Internal Server Error", "<osm><way id=\"77\"/></osm>");
  EXPECT_EQ(Ask(kinds, "77"), "");
  server_.Respond(path_, "200 OK", "<osm><way id=\"77\"");
  EXPECT_EQ(Ask(kinds, "77"), "");
  // The count so far is kept, because the earlier questions already sent requests to this path.
  const int before = server_.RequestCount(path_);
  EXPECT_EQ(Ask(kinds, "77; rm"), "");  // not decimal: no request at all
  EXPECT_EQ(server_.RequestCount(path_), before);
  TOsmObjectKind closed({"http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()), nullptr},
                        posts_.Poster());
  EXPECT_EQ(Ask(closed, "77"), "");
  // Without a server address the empty answer still comes through the queue, as Ask expects one
  // post to run.
  TOsmObjectKind off({"", nullptr}, posts_.Poster());
  EXPECT_EQ(Ask(off, "77"), "");
}

TEST_F(OsmObjectKindTest, NewerQuestionDropsTheOlderAnswer) {
  // The two ids have different kinds, so the answer itself tells which question it belongs to:
  // "node" for the first, "way" for the second.
  server_.Respond(path_, "200 OK", "<osm><node id=\"77\"/><way id=\"78\"/></osm>");
  // The delay keeps the first request in flight while the second question is asked, and it is well
  // under the two seconds waited for posts.
  server_.Delay(path_, 300);
  TOsmObjectKind kinds({server_.Url(""), nullptr}, posts_.Poster());
  std::vector<std::string> answers;
  kinds.BBOX(5'400'000, 10'800'000, 5'400'000, 10'800'000, "77", [&](const std::string& k) { answers.push_back(k); });
  kinds.BBOX(5'400'000, 10'800'000, 5'400'000, 10'800'000, "78", [&](const std::string& k) { answers.push_back(k); });
  while (posts_.RunNext(std::chrono::seconds(2))) {
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], "way");
}

}  // namespace
}  // namespace tavra::viewer
