// Object pages and editor requests: the links name the object the search
// recorded, the settings give the web site and the editor's port, a shape's
// attribute names an object only as a decimal id, and the editor client
// probes a fake editor on a loopback port, sends each kind's request and
// gives up on a silent one within its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/LoopbackHttpServer.h"
#include "support/TestFolders.h"
#include "viewer/mainwindow/selection/WebLinks.h"

namespace fs = std::filesystem;

namespace tavra::viewer {
namespace {

using tavra::testing::LoopbackHttpServer;

TEST(WebLinks, PagesCaptionsAndRequestsPerKind) {
  const OsmObject node{TOsmKind::Node, 3388800914}, way{TOsmKind::Way, 5}, relation{TOsmKind::Relation, -12};
  EXPECT_EQ(ObjectPageUrl("https://osm.example", node), "https://osm.example/node/3388800914");
  EXPECT_EQ(ObjectPageUrl("https://osm.example", relation), "https://osm.example/relation/-12");
  EXPECT_EQ(ObjectPageUrl("https://osm.example", {}), "");
  EXPECT_EQ(ObjectCaption("HTTP ", way), "HTTP way/5");
  EXPECT_EQ(ObjectCaption("JOSM ", relation), "JOSM relation/-12");
  EXPECT_EQ(JosmLoadQuery(node), "new_layer=true&objects=n3388800914");
  EXPECT_EQ(JosmLoadQuery(way), "new_layer=true&objects=w5");
  EXPECT_EQ(JosmLoadQuery(relation), "new_layer=true&relation_members=true&objects=r-12");
  EXPECT_EQ(JosmLoadQuery({}), "");
  EXPECT_EQ(JosmShapeQuery(way), "new_layer=true&relation_members=true&objects=w5");
  EXPECT_EQ(JosmUrl(8111, "/version"), "http://127.0.0.1:8111/version");
}

TEST(WebLinks, ALabelPointNamesTheObjectTheSearchRecorded) {
  TSelectionTavra s;
  s.TypeSelect = TTypeSelection::TNodePoint;
  s.SelectID = 1124039;
  s.OsmKind = TOsmKind::Relation;
  s.OsmId = 1124039;
  EXPECT_EQ(ObjectPageUrl(kOsmWebSiteDefault, OsmObjectOf(s)), "https://www.openstreetmap.org/relation/1124039");
  s.OsmKind = TOsmKind::None;  // a record no search marked: its type decides
  EXPECT_EQ(JosmLoadQuery(OsmObjectOf(s)), "new_layer=true&objects=n1124039");
}

TEST(WebLinks, ShapeAttributesNameAnObjectOnlyAsADecimalId) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"123", 123},
      {"-45", -45},
      {"9223372036854775807", INT64_C(9223372036854775807)},
      {"12a", std::nullopt},
      {"12345678901234567890", std::nullopt},  // 20 digits
      {"9999999999999999999", std::nullopt},   // 19 digits beyond 64 bits
      {"", std::nullopt},
      {"-", std::nullopt},
      {" 12", std::nullopt},
      {"+12", std::nullopt},
      {"1e5", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(ShapeObjectId(text), id) << text;
}

TEST(WebLinks, TheSettingsGiveTheWebSiteAndThePort) {
  const fs::path root = ::tavra::testing::FreshTestFolder("weblinks");
  fs::create_directories(root / "StartData");
  auto write = [&](const std::string& text) { std::ofstream(root / "StartData" / "Settings.txt") << text; };
  EXPECT_EQ(OsmWebSite(root), kOsmWebSiteDefault);
  EXPECT_EQ(JosmRemoteControlPort(root), 8111);
  write("OsmWebSite=https://osm.example/\nJosmRemoteControlPort=8112\n");
  EXPECT_EQ(OsmWebSite(root), "https://osm.example");
  EXPECT_EQ(JosmRemoteControlPort(root), 8112);
  write("OsmWebSite=javascript:alert(1)\nJosmRemoteControlPort=70000\n");
  EXPECT_EQ(OsmWebSite(root), kOsmWebSiteDefault);
  EXPECT_EQ(JosmRemoteControlPort(root), 8111);
  write("JosmRemoteControlPort=81x\n");
  EXPECT_EQ(JosmRemoteControlPort(root), 8111);
}

TEST(WebLinks, TheEditorClientProbesSendsAndGivesUpWithinItsBound) {
  LoopbackHttpServer editor;
  editor.Respond("/version", "200 OK", "{\"protocolversion\": {\"major\": 1}}");
  const std::string query = "new_layer=true&relation_members=true&objects=r7";
  editor.Respond("/load_object?" + query, "200 OK", "OK\r\n");
  platform::HttpClient& http = platform::DefaultHttpClient();
  EXPECT_EQ(JosmRemote(http, editor.Port()).Send(query), JosmOutcome::Sent);
  EXPECT_EQ(editor.RequestCount("/version"), 1);
  EXPECT_EQ(editor.RequestCount("/load_object?" + query), 1);
  // An editor that refuses the request.
  EXPECT_EQ(JosmRemote(http, editor.Port()).Send("objects=x"), JosmOutcome::Refused);
  // No editor: nothing listens on the port.
  EXPECT_EQ(JosmRemote(http, LoopbackHttpServer::ClosedPort()).Send(query), JosmOutcome::NoEditor);
  // A silent editor: the request gives up after the injected bound.
  editor.Delay("/load_object?" + query, 3000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(JosmRemote(http, editor.Port(), kJosmProbeTimeout, std::chrono::milliseconds(300)).Send(query),
            JosmOutcome::NoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  // A probe that is not answered within its time counts as no editor.
  editor.Delay("/version", 1500);
  EXPECT_EQ(JosmRemote(http, editor.Port(), std::chrono::milliseconds(200)).Send(query), JosmOutcome::NoEditor);
}

}  // namespace
}  // namespace tavra::viewer
