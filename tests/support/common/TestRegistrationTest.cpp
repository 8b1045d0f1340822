// Every test case is registered with the properties its program asks for:
// the cases of the long programs cost more, so that ctest starts them first,
// every case runs offscreen, and a suite run in shards has all its shares.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace {

using tavra::test::RunCommandOutput;
using tavra::test::ShellQuoted;

// Each registered case of the build tree: its cost ("-" when none is set) and
// its environment entries joined by commas ("-" when none), from ctest itself.
std::map<std::string, std::pair<std::string, std::string>> RegisteredCases() {
  const auto run =
      RunCommandOutput("cd " + ShellQuoted(::tavra::test::BuildDir()) +
                       " && ctest --show-only=json-v1 | /usr/bin/python3 -c '"
                       "import json, sys\n"
                       "for t in json.load(sys.stdin)[\"tests\"]:\n"
                       "  p = {x[\"name\"]: x[\"value\"] for x in t.get(\"properties\", [])}\n"
                       "  cost = \"%d\" % p[\"COST\"] if \"COST\" in p else \"-\"\n"
                       "  print(t[\"name\"], cost, \",\".join(p.get(\"ENVIRONMENT\", [])) or \"-\", sep=chr(9))'");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  std::map<std::string, std::pair<std::string, std::string>> cases;
  std::istringstream lines(run.out);
  // Tab-separated: the names of parameterised cases hold spaces.
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    cases[line.substr(0, first)] = {line.substr(first + 1, second - first - 1), line.substr(second + 1)};
  }
  return cases;
}

// The registered test that runs a case: the case's own, or that of its whole
// suite ("Suite.*", in a build configured with one test per suite of the short
// programs).
template <typename Map>
typename Map::const_iterator FindCase(const Map& cases, const std::string& name) {
  const auto own = cases.find(name);
  if (own != cases.end()) return own;
  return cases.find(name.substr(0, name.find('.')) + ".*");
}

TEST(TestRegistration, LongProgramsCostMoreAndEveryCaseRunsOffscreen) {
  const auto cases = RegisteredCases();
  ASSERT_GT(cases.size(), 100U);
  // A case of this program, and one of the extractor's runs on monaco, a
  // test of its own or, where the long programs run a suite per process, of
  // its suite's (1000 a case).
  const auto self = FindCase(cases, "TestRegistration.LongProgramsCostMoreAndEveryCaseRunsOffscreen");
  ASSERT_NE(self, cases.end());
  const auto monaco = FindCase(cases, "TavjoinMonacoTest.BoxComesBackAsAValidFileOfTheSourceNodesAndWays");
  ASSERT_NE(monaco, cases.end());
  if (monaco->first.ends_with(".*"))
    EXPECT_EQ(std::stoi(monaco->second.first) % 1000, 0) << monaco->second.first;
  else
    EXPECT_EQ(monaco->second.first, "1000");
  // A short case costs 1; a short suite run whole, 1 per case.
  if (self->first.ends_with(".*"))
    EXPECT_LT(std::stoi(self->second.first), std::stoi(monaco->second.first));
  else
    EXPECT_EQ(self->second.first, "1");
  for (const auto& [name, properties] : cases) {
    if (name.ends_with("_NOT_BUILT")) continue;  // a program this build leaves out
    EXPECT_NE(properties.first, "-") << name << " has no cost";
    // A suite run in shards ("Suite.* k/N") also names its share of the cases,
    // and every other share of it is registered too.
    int shard = 0, shards = 0;
    const std::size_t space = name.rfind(' ');
    if (name.find(".* ") != std::string::npos && space != std::string::npos &&
        std::sscanf(name.c_str() + space + 1, "%d/%d", &shard, &shards) == 2) {
      EXPECT_EQ(properties.second, "QT_QPA_PLATFORM=offscreen,GTEST_TOTAL_SHARDS=" + std::to_string(shards) +
                                       ",GTEST_SHARD_INDEX=" + std::to_string(shard - 1))
          << name;
      for (int k = 1; k <= shards; ++k)
        EXPECT_TRUE(cases.contains(name.substr(0, space + 1) + std::to_string(k) + "/" + std::to_string(shards)))
            << name << ": share " << k << " of " << shards << " is not registered";
      continue;
    }
    EXPECT_EQ(properties.second, "QT_QPA_PLATFORM=offscreen") << name;
  }
}

// The fixtures of each registered case: what it requires and what it sets
// up, each joined by commas ("-" when none).
std::map<std::string, std::pair<std::string, std::string>> RegisteredFixtures() {
  const auto run = RunCommandOutput("cd " + ShellQuoted(::tavra::test::BuildDir()) +
                                    " && ctest --show-only=json-v1 | /usr/bin/python3 -c '"
                                    "import json, sys\n"
                                    "for t in json.load(sys.stdin)[\"tests\"]:\n"
                                    "  p = {x[\"name\"]: x[\"value\"] for x in t.get(\"properties\", [])}\n"
                                    "  print(t[\"name\"], \",\".join(p.get(\"FIXTURES_REQUIRED\", [])) or \"-\",\n"
                                    "        \",\".join(p.get(\"FIXTURES_SETUP\", [])) or \"-\", sep=chr(9))'");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  std::map<std::string, std::pair<std::string, std::string>> cases;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    cases[line.substr(0, first)] = {line.substr(first + 1, second - first - 1), line.substr(second + 1)};
  }
  return cases;
}

// The monaco stores are made by their set-up cases, both for the cases that
// read both stores and the plain one for those that read it alone; the
// other cases wait for nothing.
TEST(TestRegistration, CasesThatReadTheMonacoStoresWaitForTheirSetUp) {
  const auto cases = RegisteredFixtures();
  const auto fixtures = [&](const std::string& name) {
    const auto found = name.starts_with("MadeOnce.") ? cases.find(name) : FindCase(cases, name);
    EXPECT_NE(found, cases.end()) << name;
    return found == cases.end() ? std::pair<std::string, std::string>{} : found->second;
  };
  EXPECT_EQ(fixtures("MadeOnce.MonacoStore"),
            std::make_pair(std::string("-"), std::string("monaco_store,monaco_stores")));
  EXPECT_EQ(fixtures("MadeOnce.MonacoStoreOfSmallTiles"),
            std::make_pair(std::string("-"), std::string("monaco_stores")));
  EXPECT_EQ(fixtures("TavjoinMonacoTest.BoxComesBackAsAValidFileOfTheSourceNodesAndWays").first, "monaco_stores");
  EXPECT_EQ(fixtures("TestRegistration.LongProgramsCostMoreAndEveryCaseRunsOffscreen").first, "-");
  std::size_t plain = 0;
  for (const auto& [name, required] : cases) plain += required.first == "monaco_store" ? 1 : 0;
  EXPECT_GT(plain, 0U) << "no case waits for the plain monaco store";
}

}  // namespace
