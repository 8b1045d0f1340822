// The shared settings file: key=value lines read from below the program root.
#include "platform/ProgramSettings.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace tavra::platform {
namespace {

namespace fs = std::filesystem;

// One folder is reused throughout, so each step depends on the file, pipe or folder that the step
// before left at the settings path.
TEST(ProgramSettings, ReadsTheLastValueOfAKeyAndKeepsOnlyHttpServers) {
  const fs::path root = fs::path(::tavra::test::BuildDir()) / "test-out" / "program-settings";
  fs::remove_all(root);
  EXPECT_FALSE(ReadProgramSetting(root, kTileDataServerKey).has_value());  // no file
  EXPECT_EQ(ReadTileDataServer(root), "");
  fs::create_directories(root / "StartData");
  struct Case {
    const char* text;
    const char* server;  // ReadTileDataServer
  };
  // The cases cover the line rules in turn: a CR before the line end is not part of the value, a
  // later line beats an earlier one, a line that starts with # or lacks = sets nothing, and an
  // empty or file: value gives an empty server.
  for (const Case& c :
       {Case{"# tiles\r\nOther=1\r\nTileDataServer=http://127.0.0.1:8080\r\n", "http://127.0.0.1:8080"},
        Case{"TileDataServer=http://a.example\nTileDataServer=https://b.example\n", "https://b.example"},
        Case{"#TileDataServer=http://a.example\n\nTileDataServer\n", ""}, Case{"TileDataServer=\n", ""},
        Case{"TileDataServer=file:///etc\n", ""}}) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the read below; truncation drops the preceding case's text.
    std::ofstream(root / kProgramSettingsFile, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(ReadTileDataServer(root), c.server) << c.text;
  }
  // The last case is still on disk. The plain reader returns its value as written, so the empty
  // result above comes from the server reader's own check.
  EXPECT_EQ(ReadProgramSetting(root, kTileDataServerKey), "file:///etc");
  // Only the first case wrote this key, and the later truncating writes removed it.
  EXPECT_FALSE(ReadProgramSetting(root, "Other").has_value());
  // A last line without its line end counts; a named pipe at the file's name
  // (which would hold the start) and a folder hold no settings.
  std::ofstream(root / kProgramSettingsFile, std::ios::binary | std::ios::trunc)
      << "TileDataServer=http://a.example\nTileDataServer=http://c.example";
  EXPECT_EQ(ReadTileDataServer(root), "http://c.example");
  fs::remove(root / kProgramSettingsFile);
  // mkfifo fails if the name already exists, so the regular file has to be removed first.
  ASSERT_EQ(::mkfifo((root / kProgramSettingsFile).c_str(), 0600), 0);
  EXPECT_FALSE(ReadProgramSetting(root, kTileDataServerKey).has_value());
  fs::remove(root / kProgramSettingsFile);
  fs::create_directories(root / kProgramSettingsFile);
  EXPECT_FALSE(ReadProgramSetting(root, kTileDataServerKey).has_value());
  fs::remove_all(root);
}

TEST(ProgramSettings, ServiceAddressesAreOffWhileEmptyAndLoseTrailingSlashes) {
  const fs::path root = fs::path(::tavra::test::BuildDir()) / "test-out" / "program-settings-services";
  fs::remove_all(root);
  fs::create_directories(root / "StartData");
  std::ofstream(root / kProgramSettingsFile) << "NominatimServer=https://search.example/\nOsmApiServer=\n"
                                                "OsmWebSite=javascript:alert(1)\n";
  EXPECT_EQ(ReadServerSetting(root, kNominatimServerKey), "https://search.example");
  EXPECT_EQ(ReadServerSetting(root, kOsmApiServerKey), "");
  // The key is present here, yet its javascript: value gives the same empty result as the unset
  // OsmApiServer.
  EXPECT_EQ(ReadServerSetting(root, kOsmWebSiteKey), "");
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavra::platform
