#include "builder/BuildPipeline.h"

#include <chrono>
#include <ctime>

#include "builder/BuildEstimates.h"
#include "builder/spread/CutLevel.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {
namespace {

// A monotonic 64-bit millisecond clock.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string StartLine() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return "Start : " + std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min) + ":" +
           std::to_string(local.tm_sec);
}

// Times consecutive steps: each line covers the time since the previous one ended.
class StepTimer {
public:
    StepTimer() : last_(NowMs()) {}
    void Done(BuildHost& host, const char* label) {
        const std::int64_t now = NowMs();
        host.Log(std::string(label) + LogSeconds(now - last_) + " Sec");
        last_ = now;
    }

private:
    std::int64_t last_;
};

BuildResult Cancel(BuildResult& result) {
    result.outcome = BuildOutcome::Cancelled;
    return result;
}

}  // namespace

ReadingTotals RunReadingStage(const BuildPaths& paths, const ReaderOptions& options, BuildHost& host) {
    RaiseOpenFileLimit();
    PrepareWorkFolder(paths.RepTmp);
    CreateFolders(paths.RepFicNodes());
    CreateFolders(paths.RepFicWays());
    CreateFolders(paths.RepFicWaysLoLa());

    host.Log(StartLine());
    host.Log(" ");
    host.Log("BuildBin");
    StepTimer timer;

    TBasePbf reader(options);
    reader.AfileName = paths.FichierImport.string();
    reader.ReadPbf();
    timer.Done(host, "ReadPbf : ");

    reader.ReadAndBuild_AllPrimitiveBlock(FirstStageFolders{paths.RepTmp, paths.RepFicNodes(), paths.RepFicWays()});
    timer.Done(host, "PbfToBin : ");
    return reader.totals;
}

BuildResult RunBuild(const BuildRequest& request, BuildHost& host) {
    BuildResult result;
    // A missing, unreadable or malformed rules file fails before any work is done.
    CheckRulesFile(request.paths.FichierRules);
    const MatchContext rules = LoadMatchContext(request.paths.FichierRules);

    const std::int64_t runStart = NowMs();
    result.totals = RunReadingStage(request.paths, request.reader, host);
    RunJoinStage(request.paths, request.reader, host);
    host.Log(" ");
    host.Log(" ");
    host.Log("Nodes: " + std::to_string(result.totals.nodes));
    host.Log("Nodes KV: " + std::to_string(result.totals.taggedNodes));
    host.Log("Ways: " + std::to_string(result.totals.ways));
    host.Log("Relations: " + std::to_string(result.totals.relations));
    host.Log(" ");
    if (host.Cancelled()) return Cancel(result);
    host.Log("Build Features");
    const std::int64_t featuresStart = NowMs();
    BuildWayFeatures(rules, request.paths.RepTmp);
    if (host.Cancelled()) return Cancel(result);
    BuildNodeFeatures(rules, request.paths.RepTmp);
    if (host.Cancelled()) return Cancel(result);
    BuildRelationFeatures(rules, request.paths.RepTmp);
    if (host.Cancelled()) return Cancel(result);
    host.Log("Time Build Features: " + LogSeconds(NowMs() - featuresStart) + " Sec");
    host.Log(" ");

    const std::int64_t cutStart = NowMs();
    result.cutLevel = ChooseCutGridLevel(request.paths.RepTmp, request.TailleMaxTileKo);
    host.Log("CalcDecoupe : " + LogSeconds(NowMs() - cutStart) + " Sec");
    host.Log("Build Zoom " + std::to_string(result.cutLevel));
    const std::int64_t zoomStart = NowMs();
    BuildZoomStage(request.paths.RepTmp, result.cutLevel);
    host.Log("Time Build Zoom" + std::to_string(result.cutLevel) + ": " + LogSeconds(NowMs() - zoomStart) + " Sec");
    host.Log(" ");
    if (host.Cancelled()) return Cancel(result);
    // The tile stage and the packing join here as they are built.
    host.Log("Total Time: " + LogSeconds(NowMs() - runStart) + " Sec");
    return result;
}

}  // namespace tavra::builder
