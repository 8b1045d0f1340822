// A store of one decompression bomb tile, read by every program that decodes
// store tiles: 2,000 blocks of 3,999 empty ways each, some 150 KB on disk
// but gigabytes once decoded whole. Each program refuses the tile, says where
// and why, and fails, within a limit of 1 GB of address space.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UnitCommune/ImageSat.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "support/TestFolders.h"
#include "support/UnitCommune/StoreFixtureSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/startup/ViewFit.h"

namespace {

namespace fs = std::filesystem;
using tavra::test::ShellQuoted;

constexpr const char* kMemoryLimitKb = "1000000";
constexpr rlim_t kMemoryLimitBytes = rlim_t{1000000} * 1024;
constexpr const char* kRefusal = "bytes hold more than";

// The key of the store's one tile, in the view the render draws.
std::string BombTileKey() {
  const auto centre = tavra::pbf::ImageSat::DegreesToTile(7.42, 43.73, 16);
  return tavra::pbf::TileToQRST(centre.Column, centre.Row, 16);
}

fs::path WriteBombStore(const fs::path& folder) {
  std::vector<tavra::pbf::TPackedTileSource> tiles;
  tiles.push_back({BombTileKey(), {}, tavra::pbf::store_fixture::MakeEmptyWayBombBytes(2000, 3999)});
  const fs::path store = folder / "bomb.osmtile.pbf";
  tavra::pbf::WritePackedStoreFile(store, std::move(tiles));
  return store;
}

// The view fit of the window, run in a child under the memory limit: what it
// raised, or "" when it read the store.
std::string ViewFitUnderLimit(const fs::path& store) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const rlimit limit{kMemoryLimitBytes, kMemoryLimitBytes};
    ::setrlimit(RLIMIT_AS, &limit);
    std::string message;
    try {
      tavra::viewer::StoreDataBox(store);
    } catch (const std::exception& e) {
      message = e.what();
    }
    if (!message.empty() && ::write(pipeEnds[1], message.data(), message.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, std::size_t(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child did not end well: " + std::to_string(status);
  return message;
}

TEST(BoundedStoreTiles, EveryProgramRefusesABombTileWithinAGigabyte) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not suit the sanitizers' shadow memory";
#endif
  const fs::path root = tavra::testing::FreshTestFolder("bounded-store-tiles");
  const fs::path store = WriteBombStore(root);
  ASSERT_LT(fs::file_size(store), 200u * 1024);
  // The extractor's rules: one area feature.
  std::ofstream(root / "NewTreeViewZoomFinal.txt", std::ios::binary)
      << "0\t0\t0Features\t\t\t\t\t\t\t\t\t\r\n"
         "1\t1\t0Park\t[leisure]=park\tpark\t7\t65535\t30\tareayes\t14\t65535\t12\r\n";
  const std::string tavjoin = (fs::path(::tavra::test::BuildRootDir()) / "PRG" / "tavjoin-batch").string();
  struct Case {
    const char* name;
    std::string command;
    int exitCode;
  };
  const Case cases[] = {
      {"tavra-render",
       ShellQuoted(::tavra::test::BuiltProgram("tavra-render")) + " " + ShellQuoted(store) +
           " 7.42 43.73 16 mercator 64 48 " + ShellQuoted(root / "view.png") + " --no-labels",
       1},
      {"pbfinfo", ShellQuoted(fs::path(::tavra::test::BuildDir()) / "tools" / "pbfinfo") + " " + ShellQuoted(store), 1},
      {"tavjoin-batch --relation",
       ShellQuoted(tavjoin) + " --root " + ShellQuoted(root) + " --store " + ShellQuoted(store) + " --relation 5 " +
           ShellQuoted(root / "out"),
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tavra::test::ToolRun run =
        tavra::test::RunToolCommand(std::string("ulimit -v ") + kMemoryLimitKb + " && " + c.command);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    EXPECT_NE(run.out.find(kRefusal), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("tile " + BombTileKey() + " at byte "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("bad_alloc"), std::string::npos) << run.out;
  }
  const std::string fit = ViewFitUnderLimit(store);
  EXPECT_NE(fit.find(kRefusal), std::string::npos) << fit;
  EXPECT_NE(fit.find(store.string() + " tile " + BombTileKey() + " at byte "), std::string::npos) << fit;
  fs::remove_all(root);
}

}  // namespace
