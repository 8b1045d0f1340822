// The reference check of the extract tests gives osmium check-refs' verdict,
// also on the huge ids of split ways, and leaves no file behind.
#include "support/common/ToolRunSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"

namespace {

namespace fs = std::filesystem;
using tavra::test::OsmiumCheckRefs;
using tavra::test::RunToolCommand;
using tavra::test::ShellQuoted;

// Writes each small OPL text as a PBF file and compares OsmiumCheckRefs' verdict with the expected
// one, and on small ids with osmium's direct check too.
TEST(OsmiumCheckRefs, GivesCheckRefsVerdictOnSmallAndHugeIds) {
  // The helper can return only from itself, so the test body has to leave on its own.
  if (!tavra::test::RequireOsmiumOrSkip()) return;
  struct Case {
    const char* name;
    const char* opl;
    bool complete;
  };
  // Each incomplete case lacks one kind of reference: a way's node, then a node, way or relation
  // member. The last two hold all they refer to and fail on order alone.
  const Case cases[] = {
      {"complete", "n1 x1 y1\nn2 x2 y1\nw5 Nn1,n2\nr3 Mw5@outer,n1@\n", true},
      {"a split way's id and a made relation's",
       "n1 x1 y1\nn2 x2 y1\nw10000000000000002 Nn1,n2\n"
       "r1000000000000000 Mw10000000000000002@outer\n",
       true},
      {"a node of a way missing", "n1 x1 y1\nw10000000000000002 Nn1,n7\n", false},
      {"a node member missing", "n1 x1 y1\nn2 x2 y1\nw5 Nn1,n2\nr3 Mw5@outer,n9@\n", false},
      {"a way member missing", "n1 x1 y1\nn2 x2 y1\nw5 Nn1,n2\nr3 Mw5@outer,w10000000000000009@inner\n", false},
      {"a relation member missing", "n1 x1 y1\nn2 x2 y1\nw5 Nn1,n2\nr3 Mw5@outer,r77@\n", false},
      {"nodes out of id order", "n2 x2 y1\nn1 x1 y1\nw5 Nn1,n2\n", false},
      {"ways out of id order", "n1 x1 y1\nn2 x2 y1\nw6 Nn1,n2\nw5 Nn1,n2\n", false},
  };
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path folder = tavra::testing::FreshTestFolder("check-refs-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path opl = folder / "input.opl";
    const fs::path file = folder / "input.osm.pbf";
    std::ofstream(opl) << c.opl;
    ASSERT_EQ(RunToolCommand("osmium cat -O -o " + ShellQuoted(file) + " " + ShellQuoted(opl)).exitCode, 0);
    // osmium's own check, where the ids are small enough for it.
    if (std::string(c.opl).find("0000000000") == std::string::npos) {
      // Ids such as 10000000000000002 contain the ten zeros searched for and skip this. For the
      // others it shows that renumbering leaves the verdict as it was.
      EXPECT_EQ(RunToolCommand("osmium check-refs -r " + ShellQuoted(file)).exitCode == 0, c.complete);
    }
    const tavra::test::ToolRun run = OsmiumCheckRefs(file);
    EXPECT_EQ(run.exitCode == 0, c.complete) << run.out;
    // Both inputs go first, so that whatever is still in the folder was left by OsmiumCheckRefs,
    // which puts its copy beside the file it checks.
    fs::remove(opl);
    fs::remove(file);
    EXPECT_TRUE(fs::is_empty(folder)) << "the renumbered copy is removed";
  }
  fs::remove_all(folder);
}

}  // namespace
