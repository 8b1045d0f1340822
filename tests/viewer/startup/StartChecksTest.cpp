/*
 * Runs the viewer's start checks against a loopback HTTP server and a temporary program folder.
 * TestConnect looks for a maintenance notice and compares version files; StartDownloads then
 * fetches what differs, so the tests call them in that order. Afterwards they inspect the
 * installed files, the rewritten version.txt, the server's request counts and the prompts recorded
 * by the fixture. A recurring rule is that a version line advances only when its files were
 * installed. The last test covers the maintenance poll, which has to return while its request is
 * still running.
 */
#include "viewer/startup/StartChecks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"
#include "platform/LoopbackHttpServer.h"
#include "support/TestFolders.h"
#include "support/common/SigningSupport.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;
using tavra::testing::LoopbackHttpServer;

// Begins with a slash because request paths do. Where it is joined to a folder, substr(1) drops
// the slash, since an absolute right-hand path would replace the folder in fs::path's operator/.
const std::string kPublic = "/public/OSMtilepbf/";

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Goes through the real store writer, so the bytes pass as a packed store. The content is a single
// tile, "tq", whose bytes tell the installed copy from the server's.
std::string PackedStore(const std::string& tileBytes) {
  const fs::path file = tavra::testing::FreshTestFolder("packed") / "z.osmtile.pbf";
  pbf::WritePackedStoreFile(file, {{"tq", {}, std::vector<std::uint8_t>(tileBytes.begin(), tileBytes.end())}});
  std::string bytes = Read(file);
  fs::remove_all(file.parent_path());
  return bytes;
}

// A whole count file of the server: a heading line, one rule line, the end
// marker and the statistics lines of its kind.
std::string WholeCountFile(const std::string& name) {
  const bool relations = name == "NewRelKV.txt";
  std::string rule = "1";
  // The rule already holds its first field, so the loop starts at 1 and gives 12 fields, or 132
  // for relations. The fourth field is the "k=v" pair; the other added ones are zeros.
  for (int field = 1; field < (relations ? 132 : 12); ++field) rule += field == 3 ? "\tk=v" : "\t0";
  std::string text = "0\t0\tHeading\t\t\r\n" + rule + "\t\r\n***\r\n***\r\n***\r\n";
  // The number of statistics lines depends on the kind: four for relations, two for ways, one for
  // nodes.
  for (int line = 0; line < (relations ? 4 : name == "NewWayKV.txt" ? 2 : 1); ++line) text += "7\t0\r\n";
  return text;
}

// A program root with installed start data and converters, and a server
// folder tree holding newer copies of everything.
struct StartFixture {
  // Members with initialisers, such as the two stores and the signing key, are ready before this
  // body runs. The folders are computed first because the writes below build their paths from
  // them.
  StartFixture() : root(tavra::testing::FreshTestFolder("startchecks")) {
    folders = ComputeProgramFolders(root / "PRG" / "Tavra_OSM");
    // After the first line come the versions of the data (D), the viewer (V), the extractor (J)
    // and the builder (S). This file uses CRLF and the server's uses LF, so equal versions must
    // compare equal despite the line ends.
    Write(root / "version.txt", "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
    for (const char* name : kBandKeyLists) Write(fs::path(folders.RepOSMHeader) / name, "t\n");
    for (const char* name : kUtilityFiles) Write(fs::path(folders.RepUtils) / name, "");
    Write(fs::path(folders.RepOsm) / kCoarsestBandStore, installedStore);
    // This file and the cached tile below belong to the old data; a data refresh has to remove
    // both.
    Write(fs::path(folders.RepOsm) / "ErrorsMultiBound.shp", "stale");
    Write(root / "TileData" / "Z8Z11" / "tq.osmtile.pbf", "cached");
    Write(fs::path(folders.RepPRG) / kBuilderProgram, "old builder");
    Write(fs::path(folders.RepPRG) / kExtractorProgram, "old extractor");

    const fs::path srv = root / "srv";
    Write(srv / (kPublic.substr(1) + "Version.txt"), "free\nD1\nV1\nJ1\nS1\n");
    for (const char* name : kBandKeyLists) Write(srv / (kPublic.substr(1) + "STARTDATA/OSMHeader/" + name), "tq\ntr\n");
    const std::string utils = kPublic.substr(1) + "STARTDATA/Utils/";
    // GCC 12 at -O3 reports -Wrestrict inside std::string's operator+: a known
    // false positive of that compiler, the two strings never overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    Write(srv / (utils + "FicPopNodeRel.Bin"), std::string(48, '\0').replace(0, 1, "\1").replace(24, 1, "\2"));
#pragma GCC diagnostic pop
    Write(srv / (utils + "IDBoxBoundaryNew.Bin"), std::string(24, '\0'));
    Write(srv / (utils + "FinalNameRefNodeWayAscii.txt"), "names\n");
    for (const char* name : {"NewRelKV.txt", "NewNodeKV.txt", "NewWayKV.txt"})
      Write(srv / (utils + name), WholeCountFile(name));
    Write(srv / (kPublic.substr(1) + "STARTDATA/OSM/" + kCoarsestBandStore), serverStore);
    // The server's programs differ from the installed "old" ones, so the contents alone show
    // whether an installation took place. Each signature covers exactly the bytes served beside
    // it.
    for (const char* program : {kBuilderProgram, kExtractorProgram}) {
      const std::string bytes = std::string("new ") + program;
      Write(srv / (kPublic.substr(1) + "PRG/" + program), bytes);
      Write(srv / (kPublic.substr(1) + "PRG/" + program + ".sig"), signer.Sign(bytes));
    }
    server.ServeFolder(srv);
    server.Respond("/", "200 OK", "<html>tile server</html>");
  }
  ~StartFixture() {
    fs::remove_all(root);
  }

  // Changes only the server's side; the local version.txt keeps its lines, and the difference
  // decides what is fetched.
  void ServerVersions(const std::string& text) {
    Write(root / "srv" / (kPublic.substr(1) + "Version.txt"), text);
  }

  // The prompts capture this fixture, so it must outlive the returned object. The tests ensure
  // that by declaring the fixture first.
  std::unique_ptr<TStartChecks> Checks(const std::string& serverUrl, const std::string& key) {
    TStartCheckPrompts prompts;
    prompts.OpenUrl = [this](const std::string& url) { opened.push_back(url); };
    // Answers yes to the first question and no to later ones, so a failing connection is tried
    // again once and the loop still ends.
    prompts.AskRetry = [this](const std::string&) { return ++retries == 1; };
    prompts.Inform = [this](const std::string& text) { informed.push_back(text); };
    prompts.RunProgram = [this](const std::string& program, const std::vector<std::string>& arguments) {
      // Records the program with its first argument; at() throws if the program is run without
      // one.
      runs.push_back(program + " " + arguments.at(0));
      return std::string();
    };
    return std::make_unique<TStartChecks>(folders, serverUrl, key, http, prompts);
  }

  fs::path root;
  TProgramFolders folders;
  LoopbackHttpServer server;
  platform::CurlHttpClient http;
  tavra::testing::TestSigningKey signer;
  const std::string installedStore = PackedStore("old tile");
  const std::string serverStore = PackedStore("new tile");
  std::vector<std::string> opened, informed, runs;
  int retries = 0;
};

TEST(StartChecksTest, VersionsFileEdgeCasesDecideWhatIsFetchedAndWhatIsRecorded) {
  struct Case {
    const char* name;
    std::function<void(StartFixture&)> setUp;
    std::string serverVersions;
    // Clears NeedUpdate1 between TestConnect and StartDownloads, the way a declined offer would.
    bool declineUpdate;
    // Runs after StartDownloads and sees the fixture, the checks object and the download report.
    std::function<void(StartFixture&, TStartChecks&, const TStartDownloadReport&)> check;
  };
  const auto osm = [](StartFixture& f) { return fs::path(f.folders.RepOsm) / kCoarsestBandStore; };
  const auto keyList = [](StartFixture& f, const char* name) { return Read(fs::path(f.folders.RepOSMHeader) / name); };
  const auto versions = [](StartFixture& f) { return Read(f.root / "version.txt"); };
  const Case cases[] = {
      {"same versions fetch nothing",
       {},
       "other free\nD1\nV1\nJ1\nS1\n",
       false,
       [&](StartFixture& f, TStartChecks& c, const TStartDownloadReport& r) {
         EXPECT_TRUE(c.Connect);
         EXPECT_FALSE(c.NeedUpdate1);
         EXPECT_FALSE(r.Fetched);
         EXPECT_EQ(f.server.RequestCount(kPublic + "STARTDATA/OSM/Z3Z6.osmtile.pbf"), 0);
         // The server's first line was "other free", yet the local one is unchanged: that line
         // alone starts no download and is not copied.
         EXPECT_EQ(versions(f), "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
       }},
      {"only the viewer differs: offer, no download",
       {},
       "free\nD1\nV2\nJ1\nS1\n",
       false,
       [&](StartFixture& f, TStartChecks& c, const TStartDownloadReport& r) {
         // A new viewer version only raises the flag; nothing is downloaded for it here.
         EXPECT_TRUE(c.NeedUpdate1);
         EXPECT_FALSE(r.Fetched);
         EXPECT_EQ(f.server.RequestCount(kPublic + "STARTDATA/OSM/Z3Z6.osmtile.pbf"), 0);
       }},
      {"data and viewer differ, update declined: data refreshed, viewer line kept",
       {},
       "free2\nD2\nV2\nJ1\nS1\n",
       true,
       [&](StartFixture& f, TStartChecks&, const TStartDownloadReport& r) {
         EXPECT_TRUE(r.Fetched);
         for (const auto& file : r.Files) EXPECT_TRUE(file.Installed) << file.Name << ": " << file.Error;
         EXPECT_EQ(Read(osm(f)), f.serverStore);
         EXPECT_EQ(keyList(f, "HeaderZ15Z20"), "tq\ntr\n");
         EXPECT_FALSE(fs::exists(fs::path(f.folders.RepOsm) / "ErrorsMultiBound.shp"));
         EXPECT_FALSE(fs::exists(f.root / "TileData" / "Z8Z11"));
         // The first line and the data line come from the server, but the viewer line stays at V1,
         // so a later comparison still finds V2 newer.
         EXPECT_EQ(versions(f), "free2\r\nD2\r\nV1\r\nJ1\r\nS1\r\n");
         // The version lines held in memory have to follow the file; this variable lives outside
         // the fixture.
         EXPECT_EQ(LocalVersionLines[kVersionData], "D2");
       }},
      {"a missing key list keeps the old one and the old data version",
       [](StartFixture& f) { f.server.Respond(kPublic + "STARTDATA/OSMHeader/HeaderZ8Z11", "404 Not Found", "gone"); },
       "free\nD2\nV1\nJ1\nS1\n", false,
       [&](StartFixture& f, TStartChecks&, const TStartDownloadReport&) {
         // One failed list does not stop the rest: the other list and the coarsest band are new,
         // and only this one keeps its old content.
         EXPECT_EQ(keyList(f, "HeaderZ8Z11"), "t\n");
         EXPECT_EQ(keyList(f, "HeaderZ12Z15"), "tq\ntr\n");
         EXPECT_EQ(Read(osm(f)), f.serverStore);
         // Because one file failed, the line stays at D1. It still differs from the server's D2,
         // so the next start tries the data again.
         EXPECT_EQ(versions(f), "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
       }},
      {"an HTML page served as the coarsest band is refused",
       [](StartFixture& f) {
         // The status is 200, so only a check of the content can turn this page down.
         f.server.Respond(kPublic + "STARTDATA/OSM/Z3Z6.osmtile.pbf", "200 OK", "<html><body>Sorry</body></html>");
       },
       "free\nD2\nV1\nJ1\nS1\n", false,
       [&](StartFixture& f, TStartChecks&, const TStartDownloadReport& r) {
         EXPECT_EQ(Read(osm(f)), f.installedStore);
         // Relies on the coarsest band being the last file in the report.
         EXPECT_FALSE(r.Files.back().Error.empty());
         // The refused download must not be left behind in the update folder either.
         EXPECT_FALSE(fs::exists(fs::path(f.folders.RepUpdate) / kCoarsestBandStore));
         EXPECT_EQ(versions(f), "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
       }},
      {"a count file cut mid-line or empty is refused and the old one stays",
       [](StartFixture& f) {
         // Recognisable old contents show that a refused file was left alone and not merely
         // emptied.
         for (const char* name : {"NewWayKV.txt", "NewRelKV.txt", "NewNodeKV.txt"})
           Write(fs::path(f.folders.RepUtils) / name, "old counts");
         const std::string way = WholeCountFile("NewWayKV.txt");
         const std::string utils = kPublic.substr(1) + "STARTDATA/Utils/";
         // Cut inside the rule line, after the end marker, and nothing at all.
         Write(f.root / "srv" / (utils + "NewWayKV.txt"), way.substr(0, way.find("k=v") + 5));
         const std::string node = WholeCountFile("NewNodeKV.txt");
         // Keeps the last marker with its CRLF and drops the statistics line, so the file ends
         // cleanly at a line break but is incomplete.
         Write(f.root / "srv" / (utils + "NewNodeKV.txt"), node.substr(0, node.rfind("***") + 5));
         Write(f.root / "srv" / (utils + "NewRelKV.txt"), "");
       },
       "free\nD2\nV1\nJ1\nS1\n", false,
       [&](StartFixture& f, TStartChecks&, const TStartDownloadReport& r) {
         for (const char* name : {"NewWayKV.txt", "NewRelKV.txt", "NewNodeKV.txt"}) {
           EXPECT_EQ(Read(fs::path(f.folders.RepUtils) / name), "old counts") << name;
           // Starts as false, so a file that is absent from the report fails the check as well.
           bool refused = false;
           for (const auto& file : r.Files)
             if (file.Name == name) refused = !file.Installed && !file.Error.empty();
           EXPECT_TRUE(refused) << name;
         }
         EXPECT_EQ(versions(f), "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
       }},
      {"a download cut short is refused",
       [](StartFixture& f) {
         // Only the next request for this path is cut off, and the installed store must survive
         // it.
         f.server.FailNext(kPublic + "STARTDATA/OSM/Z3Z6.osmtile.pbf", 1, LoopbackHttpServer::Failure::Truncated);
       },
       "free\nD2\nV1\nJ1\nS1\n", false,
       [&](StartFixture& f, TStartChecks&, const TStartDownloadReport&) {
         EXPECT_EQ(Read(osm(f)), f.installedStore);
         EXPECT_EQ(versions(f), "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
       }},
      {"a signed builder is installed executable and run once",
       {},
       "free\nD1\nV1\nJ1\nS2\n",
       false,
       [&](StartFixture& f, TStartChecks&, const TStartDownloadReport&) {
         const fs::path builder = fs::path(f.folders.RepPRG) / kBuilderProgram;
         EXPECT_EQ(Read(builder), "new Tavsplit");
         struct stat st {};
         ASSERT_EQ(::stat(builder.c_str(), &st), 0);
         // The mask leaves the permission bits: the downloaded file has to become executable,
         // since it is run right after.
         EXPECT_EQ(st.st_mode & 0777, 0755u);
         // Comparing the whole list proves that there was one run, with the FirstRUN argument, and
         // no other program.
         EXPECT_EQ(f.runs, std::vector<std::string>{"Tavsplit FirstRUN"});
         // Only the S line changed, so the extractor is left as it was.
         EXPECT_EQ(Read(fs::path(f.folders.RepPRG) / kExtractorProgram), "old extractor");
         EXPECT_EQ(versions(f), "free\r\nD1\r\nV1\r\nJ1\r\nS2\r\n");
         EXPECT_TRUE(fs::is_empty(f.folders.RepUpdate) || !fs::exists(fs::path(f.folders.RepUpdate) / kBuilderProgram));
       }},
      {"a builder signed by another key never reaches PRG",
       [](StartFixture& f) {
         // The signature is valid for these bytes but made with a different key from the one given
         // to the checks, so it must be rejected.
         const tavra::testing::TestSigningKey other;
         Write(f.root / "srv" / (kPublic.substr(1) + "PRG/Tavsplit.sig"), other.Sign("new Tavsplit"));
       },
       "free\nD1\nV1\nJ1\nS2\n", false,
       [&](StartFixture& f, TStartChecks&, const TStartDownloadReport& r) {
         EXPECT_EQ(Read(fs::path(f.folders.RepPRG) / kBuilderProgram), "old builder");
         EXPECT_FALSE(fs::exists(fs::path(f.folders.RepUpdate) / kBuilderProgram));
         EXPECT_TRUE(f.runs.empty());
         EXPECT_NE(r.Files.back().Error.find("signature"), std::string::npos) << r.Files.back().Error;
         // With the builder refused, its line stays at S1 and keeps differing from the server's.
         EXPECT_EQ(versions(f), "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
       }},
      {"an unsigned extractor never reaches PRG",
       [](StartFixture& f) { fs::remove(f.root / "srv" / (kPublic.substr(1) + "PRG/Tavjoin.sig")); },
       "free\nD1\nV1\nJ2\nS1\n", false,
       [&](StartFixture& f, TStartChecks&, const TStartDownloadReport&) {
         EXPECT_EQ(Read(fs::path(f.folders.RepPRG) / kExtractorProgram), "old extractor");
         // The missing signature already ends the attempt, so the program itself is never
         // requested.
         EXPECT_EQ(f.server.RequestCount(kPublic + "PRG/Tavjoin"), 0);
         EXPECT_TRUE(f.runs.empty());
         EXPECT_EQ(versions(f), "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
       }},
      {"a short local file compares its missing lines as empty",
       [](StartFixture& f) { Write(f.root / "version.txt", "free\nD1\n"); }, "free\nD1\n\n\nS1\n", false,
       [&](StartFixture& f, TStartChecks& c, const TStartDownloadReport&) {
         // Lines three and four are missing locally and empty on the server, so they count as
         // equal. Only S1 against a missing fifth line differs, which fetches and runs the
         // builder; the file is then written with five lines.
         EXPECT_FALSE(c.NeedUpdate1);
         EXPECT_EQ(f.runs, std::vector<std::string>{"Tavsplit FirstRUN"});
         EXPECT_EQ(versions(f), "free\r\nD1\r\n\r\n\r\nS1\r\n");
       }},
      {"no server versions file: no downloads, still online",
       [](StartFixture& f) { fs::remove(f.root / "srv" / (kPublic.substr(1) + "Version.txt")); }, "", false,
       [&](StartFixture& f, TStartChecks& c, const TStartDownloadReport& r) {
         // Connect and OfflineMode are not opposites: with a reachable server but no versions
         // file, both are false.
         EXPECT_FALSE(c.Connect);
         EXPECT_FALSE(c.OfflineMode);
         EXPECT_FALSE(c.NeedUpdate1);
         EXPECT_FALSE(r.Fetched);
         EXPECT_EQ(versions(f), "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folders, server and records, so no result carries over into the next
    // one.
    StartFixture f;
    // Written before setUp runs, so that a case can still alter or remove server files. An empty
    // text leaves the fixture's version file in place.
    if (!c.serverVersions.empty()) f.ServerVersions(c.serverVersions);
    if (c.setUp) c.setUp(f);
    auto checks = f.Checks(f.server.Url(""), f.signer.PublicHex());
    checks->TestConnect();
    EXPECT_FALSE(checks->maintenance);
    EXPECT_EQ(f.retries, 0);
    if (c.declineUpdate) checks->NeedUpdate1 = false;
    const TStartDownloadReport report = checks->StartDownloads();
    c.check(f, *checks, report);
  }
}

TEST(StartChecksTest, WithoutSigningKeyConvertersAreNotFetched) {
  StartFixture f;
  // Both converter lines differ, so the empty key is the only reason for not fetching.
  f.ServerVersions("free\nD1\nV1\nJ2\nS2\n");
  auto checks = f.Checks(f.server.Url(""), "");
  checks->TestConnect();
  const TStartDownloadReport report = checks->StartDownloads();
  EXPECT_EQ(f.server.RequestCount(kPublic + "PRG/Tavsplit"), 0);
  // Not even the signature is asked for, and the unchanged J1 and S1 lines keep the converters
  // marked as outdated.
  EXPECT_EQ(f.server.RequestCount(kPublic + "PRG/Tavsplit.sig"), 0);
  EXPECT_EQ(Read(fs::path(f.folders.RepPRG) / kBuilderProgram), "old builder");
  EXPECT_EQ(Read(f.root / "version.txt"), "free\r\nD1\r\nV1\r\nJ1\r\nS1\r\n");
}

TEST(StartChecksTest, MaintenanceAndConnectionOutcomes) {
  // The marker stands on a line of its own within the page, which is the form the checks accept as
  // a notice.
  const std::string marker = std::string("<html>closed\n") + kMaintenanceMarker + "\n</html>";
  struct Case {
    const char* name;
    std::function<void(StartFixture&)> setUp;
    // closedPort points the checks at a port where nothing listens; emptyServer passes an empty
    // address.
    bool closedPort, emptyServer;
    bool maintenance, offline;
    int retries;
    std::size_t informed;
  };
  const Case cases[] = {
      {"notice with the marker line", [&](StartFixture& f) { f.server.Respond(kMaintenancePath, "200 OK", marker); },
       false, false, true, false, 0, 0},
      {"a page without the marker is no notice",
       [](StartFixture& f) {
         // Mentioning maintenance in running text is not enough to close the viewer.
         f.server.Respond(kMaintenancePath, "200 OK", "<html>welcome, tavra-maintenance soon</html>");
       },
       false, false, false, false, 0, 0},
      {"a redirect is no notice",
       [&](StartFixture& f) { f.server.Respond(kMaintenancePath, "302 Found", marker, "Location: /elsewhere\r\n"); },
       false, false, false, false, 0, 0},
      {"a server error is no notice",
       [&](StartFixture& f) { f.server.Respond(kMaintenancePath, "503 Service Unavailable", marker); }, false, false,
       false, false, 0, 0},
      {"no connection: retry yes, then no", {}, true, false, false, true, 2, 1},
      {"no server set: offline without a question", {}, false, true, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFixture f;
    if (c.setUp) c.setUp(f);
    const std::string url = c.emptyServer  ? ""
                            : c.closedPort ? "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort())
                                           : f.server.Url("");
    auto checks = f.Checks(url, f.signer.PublicHex());
    checks->TestConnect();
    EXPECT_EQ(checks->maintenance, c.maintenance);
    EXPECT_EQ(checks->OfflineMode, c.offline);
    EXPECT_EQ(checks->Connect, !c.maintenance && !c.offline);
    // On a closed port, the first yes leads to a second attempt, which fails and asks again. The
    // no then switches to offline mode with one message, giving two questions and one notice.
    EXPECT_EQ(f.retries, c.retries);
    EXPECT_EQ(f.informed.size(), c.informed);
    // A notice opens one page through the OpenUrl prompt; the other outcomes open none.
    EXPECT_EQ(f.opened.size(), c.maintenance ? 1u : 0u);
    // Maintenance ends the checks before the versions are compared.
    EXPECT_EQ(f.server.RequestCount(kPublic + "Version.txt"), !c.maintenance && !c.offline ? 1 : 0);
    // Going offline must also hold for the later call, which returns without fetching anything.
    if (c.offline) {
      EXPECT_FALSE(checks->StartDownloads().Fetched);
    }
  }
}

TEST(StartChecksTest, TheMaintenancePollNeverWaitsForTheServer) {
  StartFixture f;
  f.server.Respond(kMaintenancePath, "200 OK", std::string(kMaintenanceMarker) + "\n");
  // The answer takes 300 ms while the loop below ticks about every 20 ms, so several ticks must
  // come back empty before the notice appears.
  f.server.Delay(kMaintenancePath, 300);
  TMaintenancePoll poll(f.server.Url(""), f.http);
  EXPECT_FALSE(poll.Tick());  // starts the request and returns at once
  EXPECT_TRUE(poll.Busy());
  int ticks = 1;
  bool published = false;
  // The limit of 200 ticks ends the loop after roughly four seconds if no notice ever arrives.
  while (!(published = poll.Tick()) && ticks < 200) {
    ++ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(published);
  // More than two ticks prove that the poll returned while the answer was pending; a blocking call
  // would have had the result at once.
  EXPECT_GT(ticks, 2);

  // A server slower than the timeout counts as no notice.
  f.server.Delay(kMaintenancePath, 1500);
  // The third argument is the timeout in milliseconds: 200 against a delay of 1500, so the request
  // gives up long before the marker is sent.
  TMaintenancePoll slow(f.server.Url(""), f.http, 200);
  slow.Tick();
  while (slow.Busy()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Once the request is no longer busy, this tick collects its outcome, and a timeout must read as
  // no notice.
  EXPECT_FALSE(slow.Tick());
}

}  // namespace
}  // namespace tavra::viewer
