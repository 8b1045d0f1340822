#include "builder/BuildPipeline.h"

#include <algorithm>
#include <ctime>

#include "builder/BuildEstimates.h"
#include "builder/spread/CutLevel.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "builder/tiles/TileStage.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/workfiles/WorkFiles.h"
#include "platform/DiskSpace.h"
#include "platform/OutputFile.h"
#include "platform/OwnedFolder.h"
#include "platform/ProcessMemory.h"

namespace tavra::builder {
namespace {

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
  StepTimer() : last_(ClockMs()) {}
  void Done(BuildHost& host, const char* label) {
    const std::int64_t now = ClockMs();
    host.Log(std::string(label) + LogSeconds(now - last_) + " Sec");
    last_ = now;
  }

 private:
  std::int64_t last_;
};

// MiB rounded up.
std::int64_t MiBAbove(std::int64_t bytes) {
  return bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0);
}

void CheckRoom(const fs::path& folder, std::int64_t needMiB, const std::string& what) {
  const std::string shortage = platform::RoomShortage(folder, needMiB, FreeDiskMB(folder), what);
  if (!shortage.empty()) throw BuilderError(shortage);
}

// A cancelled run says that it wrote no store file.
BuildResult Cancel(BuildResult& result, BuildHost& host) {
  result.outcome = BuildOutcome::Cancelled;
  host.Log(kCancelledLine);
  return result;
}

}  // namespace

void CheckRunPlaces(const BuildPaths& paths, const fs::path& storeFile, bool freeSpace) {
  try {
    platform::RefuseInsideWorkFolder(paths.FichierImport, "the input", paths.RepTmp);
    platform::RefuseInsideWorkFolder(storeFile, "the store file", paths.RepTmp);
  } catch (const TavraError& e) {
    throw BuilderError(e.what());
  }
  if (const std::string taken = platform::TakenOutputName(storeFile, "the store file"); !taken.empty())
    throw BuilderError(taken);
  const fs::path folder = storeFile.has_parent_path() ? storeFile.parent_path() : fs::path(".");
  CreateFolders(folder);
  // What a killed run left of its store file goes (its writer's lock is free).
  platform::RemoveOrphanedTemporaries(storeFile);
  try {
    platform::OutputFile probe(storeFile, "the store file");
  } catch (const platform::FileError& e) {
    throw BuilderError(e.what());
  }
  if (!freeSpace) return;
  const std::int64_t inputBytes = FileSizeOf(paths.FichierImport);
  const std::int64_t workMiB = WorkDiskPeakMiB(inputBytes);
  const std::int64_t storeMiB = MiBAbove(inputBytes);
  if (platform::SameVolume(paths.RepTmp, folder)) {
    CheckRoom(folder, workMiB + storeMiB, "the work files and the store file");
  } else {
    CheckRoom(paths.RepTmp, workMiB, "the work files");
    CheckRoom(folder, storeMiB, "the store file");
  }
}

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
  // A base that names no store file fails before any work is done.
  result.storeFile = StoreFilePath(request.paths.RepSortie, request.outputBase);
  // One run at a time per work folder: a second one would delete this one's files.
  const platform::WorkFolderLock lock(request.paths.RepTmp);
  CheckRunPlaces(request.paths, result.storeFile, request.checkFreeSpace);
  // A missing, unreadable or malformed rules file fails before any work is done.
  CheckRulesFile(request.paths.FichierRules);
  const MatchContext rules = LoadMatchContext(request.paths.FichierRules);

  const std::int64_t runStart = ClockMs();
  result.totals = RunReadingStage(request.paths, request.reader, host);
  // The reading's threads leave the decoded blocks' small allocations free in
  // their arenas; handed back, later stages start from their own memory.
  platform::ReleaseFreeMemory();
  RunJoinStage(request.paths, AsRead(request.reader, result.totals), host);
  // Spent work files go as soon as no later step reads them: the later
  // stages write into the page cache they held, and the work folder's peak
  // on disk is lower.
  DeleteSpent(WorkFile(request.paths.RepTmp, kWayBoxFile));
  platform::ReleaseFreeMemory();
  host.Log(" ");
  host.Log(" ");
  host.Log("Nodes: " + std::to_string(result.totals.nodes));
  host.Log("Nodes KV: " + std::to_string(result.totals.taggedNodes));
  host.Log("Ways: " + std::to_string(result.totals.ways));
  host.Log("Relations: " + std::to_string(result.totals.relations));
  host.Log(" ");
  if (host.Cancelled()) return Cancel(result, host);
  host.Log("Build Features");
  const std::int64_t featuresStart = ClockMs();
  BuildWayFeatures(rules, request.paths.RepTmp);
  DeleteSpent(WorkFile(request.paths.RepTmp, kWayFlagsFile));
  // The way step's threads each matched with a copy of the rule tables; what
  // their arenas keep free goes back, so the cut starts from its own memory.
  platform::ReleaseFreeMemory();
  if (host.Cancelled()) return Cancel(result, host);
  BuildNodeAndRelationFeatures(rules, request.paths.RepTmp);
  if (host.Cancelled()) return Cancel(result, host);
  host.Log("Time Build Features: " + LogSeconds(ClockMs() - featuresStart) + " Sec");
  host.Log(" ");

  const std::int64_t cutStart = ClockMs();
  result.cutLevel = ChooseCutGridLevel(request.paths.RepTmp, request.TailleMaxTileKo);
  host.Log("CalcDecoupe : " + LogSeconds(ClockMs() - cutStart) + " Sec");
  host.Log("Build Zoom " + std::to_string(result.cutLevel));
  const std::int64_t zoomStart = ClockMs();
  BuildZoomStage(request.paths.RepTmp, result.cutLevel);
  for (const char* spent : {kNodeFeatureFile, kWayFeatureFile, kRelationFeatureFile})
    DeleteSpent(request.paths.RepTmp / spent);
  host.Log("Time Build Zoom" + std::to_string(result.cutLevel) + ": " + LogSeconds(ClockMs() - zoomStart) + " Sec");
  host.Log(" ");
  if (host.Cancelled()) return Cancel(result, host);

  host.Log("Build Tiles");
  TileStageSettings tiles;
  tiles.workFolder = request.paths.RepTmp;
  tiles.level = result.cutLevel;
  tiles.tileSizeKiB = request.TailleMaxTileKo;
  tiles.storeFile = result.storeFile;
  tiles.cellsPerBatch = request.cellsPerBatch;
  const TileStageResult stage = Decoupage(tiles, host);
  result.tiles = stage.tiles;
  result.storeBytes = stage.storeBytes;
  result.storeWritten = !stage.cancelled;
  host.Log("Total Time: " + LogSeconds(ClockMs() - runStart) + " Sec");
  if (!stage.cancelled && !request.countFilesOut.empty()) {
    CreateFolders(request.countFilesOut);
    for (const char* name : {kNodeCountFile, kWayCountFile, kRelationCountFile}) {
      const std::string bytes = ReadWholeFile(request.paths.RepTmp / name);
      platform::WriteFileReplacing(request.countFilesOut / name, bytes.data(), bytes.size(), "the count file");
    }
  }
  RemoveWorkFolder(request.paths.RepTmp);
  // A cancel request that came after the packing leaves the store written.
  if (stage.cancelled) return Cancel(result, host);
  return result;
}

}  // namespace tavra::builder
