// One build run over the work folder: the stages in their fixed order, each a
// plain function over the work folder, timed into the step log of the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "builder/BuildHost.h"
#include "builder/BuildPaths.h"
#include "builder/reading/ReadingStage.h"

namespace tavra::builder {

struct BuildRequest {
    BuildPaths paths;
    fs::path outputBase;
    std::int32_t TailleMaxTileKo = 2000;  // tile-size limit, KiB
    ReaderOptions reader;
};

enum class BuildOutcome { Completed, Cancelled };

struct BuildResult {
    BuildOutcome outcome = BuildOutcome::Completed;
    ReadingTotals totals;
    int cutLevel = 0;  // level of the cut grid, 0 before it is chosen
};

// Runs the stages that exist. Errors of a stage propagate as BuilderError; the
// work folder then keeps what was written.
BuildResult RunBuild(const BuildRequest& request, BuildHost& host);

// The reading stage alone: the work folder's files are deleted (folders kept),
// the work subfolders created, the input indexed and read into the first-stage
// files. Logs its steps.
ReadingTotals RunReadingStage(const BuildPaths& paths, const ReaderOptions& options, BuildHost& host);

}  // namespace tavra::builder
