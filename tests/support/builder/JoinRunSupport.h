// Fixtures of the join steps: a fixture file read into a fresh work folder and
// joined step by step, every work file kept for inspection.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/builder/PbfFixtureSupport.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "builder/reading/ReadingStage.h"

namespace tavra::builder::test {

struct JoinRun {
  fs::path folder;
  JoinFolders folders;
  ReadingTotals totals;
  JoinCounts counts;
  std::int64_t roles = 0;            // BuildRoleList
  std::int64_t untaggedMembers = 0;  // AttachMemberNodeTags
};

// Reads `input` into `<folder>/work` with `reader`'s buckets.
JoinRun ReadInto(const fs::path& input, const fs::path& folder, const ReaderOptions& reader);

// Runs the ten join steps in order on a read work folder, deleting nothing.
void JoinKeepingFiles(JoinRun& run, const JoinOptions& options);

// A fixture file written, read and joined in a fresh folder named `name`.
JoinRun ReadAndJoin(const FixtureFile& file, const std::string& name, const ReaderOptions& reader = {},
                    JoinOptions options = {});

// The lines of a text work file, without their line ends.
std::vector<std::string> TextLines(const fs::path& file);

}  // namespace tavra::builder::test
