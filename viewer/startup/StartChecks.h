// What the viewer does with the tile-data server when its window is shown:
// the maintenance notice, the connection test, the comparison of the local
// versions file with the server's, and the downloads of start data and
// converters that a difference calls for. Also the maintenance poll that runs
// while the program runs. No window here: the window supplies the splash
// screen, the questions and the browser through TStartCheckPrompts.
//
// Downloads land in TMP/Update/ first. A file replaces the installed one only
// when it arrived whole and, where the viewer has a reader for it, that reader
// accepts it. A converter must also carry a valid Ed25519 signature (its name
// + ".sig") for the signing key of the settings before it is made executable
// and moved into PRG/; without a key converters are not updated at all.
#pragma once

#include <array>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/HttpClient.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

inline constexpr const char* kMaintenancePath = "/public/maintenance.html";
// A maintenance page counts only when one of its lines is exactly this.
inline constexpr const char* kMaintenanceMarker = "tavra-maintenance";
inline constexpr const char* kServerVersionsPath = "/public/OSMtilepbf/Version.txt";
inline constexpr const char* kServerKeyListPath = "/public/OSMtilepbf/STARTDATA/OSMHeader/";
inline constexpr const char* kServerUtilsPath = "/public/OSMtilepbf/STARTDATA/Utils/";
inline constexpr const char* kServerOsmPath = "/public/OSMtilepbf/STARTDATA/OSM/";
inline constexpr const char* kServerProgramPath = "/public/OSMtilepbf/PRG/";
inline constexpr const char* kVersionsFile = "version.txt";
inline constexpr const char* kSignatureSuffix = ".sig";
// The setting holding the converters' signing key (64 hexadecimal digits).
inline constexpr const char* kConverterSigningKeySetting = "ConverterSigningKey";
inline constexpr const char* kFirstRunArgument = "FirstRUN";
inline constexpr const char* kUpdateNewBaseText = "Update NewBase ...";
// What the splash screen says while the start waits for the server.
inline constexpr const char* kCheckingServerText = "Checking the tile-data server ...";
inline constexpr const char* kCheckingVersionsText = "Checking the versions on the tile-data server ...";
// "Downloading <file> ..." before each start download.
std::string DownloadingText(const std::string& name);
inline constexpr int kUpdateNewBasePercent = 3;

inline constexpr int kMaintenancePollIntervalMs = 20'000;
inline constexpr int kMaintenanceTimeoutMs = 5'000;
inline constexpr int kVersionsTimeoutMs = 10'000;
inline constexpr int kStartDownloadConnectTimeoutMs = 10'000;
inline constexpr int kStartDownloadTimeoutMs = 600'000;

// Lines of the versions file (index 0 to 4 = lines 1 to 5).
inline constexpr std::size_t kVersionLineCount = 5;
enum TVersionLine : std::size_t {
  kVersionFree = 0,
  kVersionData = 1,
  kVersionViewer = 2,
  kVersionExtractor = 3,
  kVersionBuilder = 4,
};
using TVersionLines = std::array<std::string, kVersionLineCount>;
static_assert(std::is_same_v<TVersionLines, decltype(LocalVersionLines)>);

// The first five lines of a versions file (CR LF or LF); missing lines and a
// missing file read as empty strings.
TVersionLines ReadVersionLines(const std::filesystem::path& file);
// Writes the five lines under a temporary name, then renames.
void WriteVersionLines(const std::filesystem::path& file, const TVersionLines& lines);

// True when the server publishes its maintenance notice: a 2xx reply, not
// redirected, whose body holds the line kMaintenanceMarker. Any other reply,
// or none within the timeout, is no notice. An empty server has none.
bool MaintenanceNoticePublished(const std::string& server, platform::HttpClient& http,
                                int timeoutMs = kMaintenanceTimeoutMs) noexcept;

// The start-data files a data refresh fetches.
inline constexpr std::array<const char*, 5> kBandKeyLists = {"HeaderZ6Z8", "HeaderZ8Z11", "HeaderZ11Z12",
                                                             "HeaderZ12Z15", "HeaderZ15Z20"};
inline constexpr std::array<const char*, 6> kUtilityFiles = {
    "FicPopNodeRel.Bin", "IDBoxBoundaryNew.Bin", "FinalNameRefNodeWayAscii.txt",
    "NewRelKV.txt",      "NewNodeKV.txt",        "NewWayKV.txt"};
inline constexpr const char* kCoarsestBandStore = "Z3Z6.osmtile.pbf";
inline constexpr std::array<const char*, 3> kStaleErrorFiles = {"ErrorsMultiBound.dbf", "ErrorsMultiBound.shp",
                                                                "ErrorsMultiBound.shx"};
inline constexpr std::array<const char*, 6> kCachedBandFolders = {"Z6Z8",   "Z8Z11",  "Z11Z12",
                                                                  "Z12Z15", "Z15Z20", "Coast"};
inline constexpr const char* kExtractorProgram = "Tavjoin";
inline constexpr const char* kBuilderProgram = "Tavsplit";

// A count file from the server is whole when every line ends with its line
// end, the lines before the end marker are whole rule lines (12 fields, 132 in
// the relation file, each followed by a TAB) or heading lines (three fields
// and two TABs), the end marker is its three "***" lines, and the statistics
// lines after it are all there (1 in the node file, 2 in the way file, 4 in
// the relation file). Raises ETavraException naming the file and the line
// that is not; `name` says which of the three files it is.
void CheckCountFileWhole(const std::filesystem::path& file, const std::string& name);

// What the window offers the checks.
struct TStartCheckPrompts {
  std::function<void()> ShowSplash;
  std::function<void()> CloseSplash;
  std::function<void(const std::string& text, int percent)> SplashProgress;
  std::function<void(const std::string& url)> OpenUrl;
  std::function<bool(const std::string& text)> AskRetry;  // Yes gives true
  std::function<void(const std::string& text)> Inform;
  std::function<void()> ProcessMessages;
  // Starts a program of PRG/ with its arguments and returns at once; empty
  // text on success. Unset: the platform launcher.
  std::function<std::string(const std::string& program, const std::vector<std::string>& arguments)> RunProgram;
};

// One file of the start downloads.
struct TDownloadOutcome {
  std::string Name;
  bool Installed = false;
  std::string Error;  // why it was not installed
};

struct TStartDownloadReport {
  bool Fetched = false;  // a refresh was due (versions file rewritten)
  std::vector<TDownloadOutcome> Files;
  std::vector<std::string> RunErrors;  // converters that did not start with "FirstRUN"
};

class TStartChecks {
 public:
  // `server`: the tile-data server's base address (empty: offline, no
  // prompts); `signingKey`: the converters' key (empty: no converter update).
  TStartChecks(TProgramFolders folders, std::string server, std::string signingKey, platform::HttpClient& http,
               TStartCheckPrompts prompts);

  // The maintenance notice, the connection test and the versions comparison.
  void TestConnect();
  // Reads both versions files into the process-wide LocalVersionLines and
  // ServerVersionLines (the latter empty when not fetched); true when the server's was fetched and its
  // viewer line differs from the local one. Sets Connect.
  bool CheckVersions();
  // The downloads the version differences call for; nothing unless Connect
  // is set and NeedUpdate1 is clear.
  TStartDownloadReport StartDownloads();

  bool maintenance = false;
  bool Connect = false;
  bool NeedUpdate1 = false;
  bool OfflineMode = false;

 private:
  std::string Url(const std::string& path) const { return server_ + path; }
  TDownloadOutcome Download(const std::string& name, const std::string& path, const std::filesystem::path& target,
                            const std::function<void(const std::filesystem::path&)>& accept);
  TDownloadOutcome DownloadConverter(const std::string& name);
  void ProcessMessages() const;

  TProgramFolders folders_;
  std::string server_;
  std::string signingKey_;
  platform::HttpClient& http_;
  TStartCheckPrompts prompts_;
};

// The maintenance poll of the running program. The window's 20 s timer calls
// Tick, which returns at once: it starts a request on a worker thread when
// none is under way and reports what a finished one found. The window never
// waits for the network.
class TMaintenancePoll {
 public:
  TMaintenancePoll(std::string server, platform::HttpClient& http, int timeoutMs = kMaintenanceTimeoutMs);
  ~TMaintenancePoll();
  TMaintenancePoll(const TMaintenancePoll&) = delete;
  TMaintenancePoll& operator=(const TMaintenancePoll&) = delete;

  // True once a finished request found the notice.
  bool Tick();
  // True while a request is under way.
  bool Busy() const;

 private:
  std::string server_;
  platform::HttpClient& http_;
  int timeoutMs_;
  std::future<bool> request_;
};

}  // namespace tavra::viewer
