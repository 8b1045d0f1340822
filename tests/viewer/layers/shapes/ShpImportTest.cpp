// A whole shapefile into a chain of drawable ways, checked against shapelib's
// own dump of the same file.
#include <gtest/gtest.h>

#include <shapefil.h>

#include <fstream>
#include <vector>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "viewer/layers/shapes/ShpDumpChain.h"
#include "viewer/layers/shapes/ShpImport.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

// One closed ring as parallel coordinate lists: x[i] and y[i] form one vertex, so both need the
// same length. The rings used here repeat their first vertex at the end.
struct Ring {
  std::vector<double> x, y;
};

// Writes one shape of `type` whose parts are the rings given (none: a null shape).
void AddShape(SHPHandle shp, int type, const std::vector<Ring>& parts) {
  // Shapelib takes the vertices of all parts in one flat array plus the index where each part
  // begins. The three-ring polygon below has 5, 4 and 4 vertices, which gives starts of 0, 5 and
  // 9.
  std::vector<double> x, y;
  std::vector<int> starts;
  for (const Ring& r : parts) {
    // The start must be taken before this ring's vertices are appended, while the size still
    // equals the index of its first vertex.
    starts.push_back(static_cast<int>(x.size()));
    x.insert(x.end(), r.x.begin(), r.x.end());
    y.insert(y.end(), r.y.begin(), r.y.end());
  }
  SHPObject* o = parts.empty() ? SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr)
                               : SHPCreateObject(type, -1, static_cast<int>(starts.size()), starts.data(), nullptr,
                                                 static_cast<int>(x.size()), x.data(), y.data(), nullptr, nullptr);
  // Shape number -1 appends to the file, so the order of the calls is the order of the shapes. A
  // negative result means the write failed.
  ASSERT_GE(SHPWriteObject(shp, -1, o), 0);
  SHPDestroyObject(o);
}

class ShpImport : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tavra::testing::FreshTestFolder("shp-import"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ShpImport, EveryPartOfEveryShapeBecomesAWayInFileOrderAsShpdumpListsIt) {
  // The expected ways come from shpdump's output, so without the tool there is nothing to compare
  // with and the test returns early.
  if (!tavra::test::RequireOrSkip(tavra::test::HaveShpDump(), "shapelib's shpdump is not installed")) return;
  const fs::path base = dir_ / "parts";
  SHPHandle shp = SHPCreate(base.c_str(), SHPT_POLYGON);
  ASSERT_NE(shp, nullptr);
  // A polygon of three rings: an outer ring, a hole and an island.
  AddShape(
      shp, SHPT_POLYGON,
      {{{0, 10, 10, 0, 0}, {0, 0, 10, 10, 0}}, {{2, 2, 4, 2}, {2, 4, 4, 2}}, {{20, 21, 21, 20}, {20, 20, 21, 20}}});
  AddShape(shp, SHPT_NULL, {});
  // A ring south of 60 degrees south across the antimeridian, with vertices that round to nearest unit.
  AddShape(shp, SHPT_POLYGON,
           {{{179.9999999, -179.9999999, -179.9999999, 179.9999999},
             {-70.00000001, -70.00000001, -80.00000009, -70.00000001}}});
  // Closing writes the final header and index, so it has to come before shpdump or the loader
  // reads the file.
  SHPClose(shp);

  const auto dumped = tavra::test::ShpDumpShapes(base.string() + ".shp");
  ASSERT_TRUE(dumped.has_value());
  const auto expected = ExpectedWays(*dumped);
  // Fixes the count independently of the dump: 3 + 1 + 1. Without it, a dump parsed as empty could
  // agree with an equally empty chain.
  ASSERT_EQ(expected.size(), 5u) << "three rings, one null shape, one ring";

  std::unique_ptr<TChainStoreBis> chain;
  ASSERT_TRUE(LoadSHPToChain(base.string() + ".shp", chain));
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(ChainWays(*chain), expected);
  for (std::int32_t i = 0; i < chain->Count(); ++i) EXPECT_EQ(chain->Ordre[static_cast<std::size_t>(i)], i);
  constexpr std::int32_t kTwo = 2 * kUnitsPerDegree;
  // The hole spans 2 to 4 degrees on both axes, so its west, south, width and height all equal two
  // degrees in global units.
  EXPECT_EQ(chain->At(1)->BoxWH, (TBoxWH{kTwo, kTwo, kTwo, kTwo})) << "the hole's box: west, south, width, height";
  EXPECT_EQ(chain->At(3)->Count(), 0) << "the null shape gives one empty way";
  // With 5,400,000 units per degree, 179.9999999 degrees is 971,999,999.46 units and -70.00000001
  // degrees is -378,000,000.054 units, and both round towards the expected integers.
  EXPECT_EQ(chain->At(4)->GetCoordLL(0), (TCoordLL{971'999'999, -378'000'000})) << "rounded to the nearest unit";
}

// A missing file is reported by a false result, a damaged one by an exception whose detail names
// the file. In both cases the caller's chain object and its content must survive.
TEST_F(ShpImport, AFileThatIsMissingOrDamagedLeavesTheChainAsItWas) {
  const fs::path damaged = dir_ / "damaged.shp";
  std::ofstream(damaged, std::ios::binary) << "not a shapefile at all, and far too short for a header";
  // The index exists as well, so the load meets bad content rather than an absent companion file.
  // Each temporary stream closes at the end of its statement, which puts the bytes on disk before
  // the load.
  std::ofstream(dir_ / "damaged.shx", std::ios::binary) << "neither an index";
  struct Case {
    const char* name;
    fs::path file;
    bool throws;
  };
  for (const Case& c : {Case{"missing", dir_ / "absent.shp", false}, Case{"damaged", damaged, true}}) {
    auto chain = std::make_unique<TChainStoreBis>();
    // One way is put in beforehand so that a chain that was cleared or appended to shows up in the
    // count, while the pointer comparison shows a replaced object.
    chain->Add(std::make_unique<TPointStoreBis>());
    TChainStoreBis* before = chain.get();
    if (c.throws) {
      try {
        LoadSHPToChain(c.file, chain);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const ETavraException& e) {
        EXPECT_NE(e.Detail().find(c.file.string()), std::string::npos) << c.name << ": " << e.Detail();
      }
    } else {
      EXPECT_FALSE(LoadSHPToChain(c.file, chain)) << c.name;
    }
    EXPECT_EQ(chain.get(), before) << c.name;
    EXPECT_EQ(chain->Count(), 1) << c.name;
  }
}

}  // namespace
}  // namespace tavra::viewer
