/*
 * Brings installed start data and converter programs in line with those on a server. TestConnect
 * asks for the maintenance notice, the connection and the versions in turn and sets the flags and
 * process-wide version lines that StartDownloads reads, so it must run first. Each download lands
 * in the update folder, passes its reader or signature check if it has one, and is then renamed
 * into place. The data and converter version lines move on only when their files were installed.
 * TMaintenancePoll repeats the notice request on a worker thread while the program runs.
 */
#include "viewer/startup/StartChecks.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "UnitCommune/PackedStoreFile.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "platform/ProcessLauncher.h"
#include "platform/SignatureCheck.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/tiles/ZoomBands.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

// Read, write and execute for the owner, read and execute for everyone else.
constexpr mode_t kProgramMode = 0755;

platform::HttpRequestOptions RequestOptions(int connectTimeoutMs, int timeoutMs) {
  platform::HttpRequestOptions options;
  options.ConnectTimeoutMs = connectTimeoutMs;
  options.TimeoutMs = timeoutMs;
  // A redirect thus counts as a failed request, and no file is ever taken from an address the
  // reply points to.
  options.FollowRedirects = false;
  options.NoCache = true;
  return options;
}

// --- Readers that decide whether a downloaded file may replace the installed one.

void AcceptKeyList(const fs::path& file) {
  // The band is a throwaway. Returning normally accepts the file, and an exception makes Download
  // refuse it.
  OSMZoom band;
  band.ModeTile = true;
  LoadZoomBandIndex(band, file);
}

void AcceptPackedStore(const fs::path& file) {
  // Opening the store is the whole test; the object is dropped at once, before Download moves the
  // file.
  const pbf::TPackedStoreFile store(file);
}

std::function<void(const fs::path&)> CountFileReader(const std::string& name) {
  // `name` is captured by value because the returned function outlives this call. The check for
  // wholeness runs before the reader sees the file.
  return [name](const fs::path& file) {
    CheckCountFileWhole(file, name);
    TabFeatureBasePrem lines;
    ReadCountFile(lines, file);
  };
}

// Whole 24-byte records in ascending id order.
template <typename Table, typename Id>
void AcceptRecordFile(const fs::path& file, Table (*read)(const fs::path&), Id id) {
  // With 24-byte records, 48 bytes hold two records, while 50 bytes mean a cut or foreign file and
  // are refused before the table is read.
  if (fs::file_size(file) % kStartDataRecordSize != 0)
    throw ETavraException(file.string() + ": not whole records of " + std::to_string(kStartDataRecordSize) + " bytes");
  const Table table = read(file);
  // Each id must be greater than the one before it, so duplicates are refused as well as a wrong
  // order. A table of no records or one record passes.
  for (std::size_t i = 1; i < table.size(); ++i)
    if (id(table[i]) <= id(table[i - 1]))
      throw ETavraException(file.string() + ": record " + std::to_string(i) + " is out of id order");
}

std::function<void(const fs::path&)> UtilityReader(const std::string& name) {
  // This helper holds `name` by reference and is used only during this call; none of the returned
  // functions keeps it.
  const auto is = [&name](const char* other) { return platform::SameNameNoCase(name, other); };
  if (is(kPopulationFile))
    return [](const fs::path& f) {
      AcceptRecordFile(f, &ReadPopulationTable, [](const TrelNodePop& r) { return r.IdNode; });
    };
  if (is(kBoundaryBoxFile))
    return [](const fs::path& f) { AcceptRecordFile(f, &ReadBoundaryBoxes, [](const TboxID& r) { return r.ID; }); };
  if (is(kNodeCountFile) || is(kWayCountFile) || is(kRelationCountFile)) return CountFileReader(name);
  return {};  // no reader: a whole download is enough
}

}  // namespace

void CheckCountFileWhole(const fs::path& file, const std::string& name) {
  constexpr std::size_t kRuleFields = 12, kRelationRuleFields = 132, kHeadingFields = 4, kEndMarkLines = 3;
  const bool relations = platform::SameNameNoCase(name, kRelationCountFile);
  const std::size_t ruleFields = relations ? kRelationRuleFields : kRuleFields;
  // Any name other than the relation or way file is treated as the node file, with one statistics
  // line.
  const std::size_t statistics = relations ? 4 : platform::SameNameNoCase(name, kWayCountFile) ? 2 : 1;
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "count file");
  const std::string text(bytes.begin(), bytes.end());
  const auto fail = [&file](std::size_t line, const std::string& what) {
    throw ETavraException(file.string() + " line " + std::to_string(line) + ": " + what);
  };
  if (text.empty()) fail(1, "the file is empty");
  if (text.back() != '\n')
    fail(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
         "the last line is cut (no line end)");
  std::size_t marks = 0, after = 0, number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Once three marks are seen, the remaining lines are counted but their content is not
    // examined. An empty line counts too.
    if (marks == kEndMarkLines) {
      ++after;
      continue;
    }
    if (line == kCountFileEndMark) {
      ++marks;
      continue;
    }
    // Reached with one or two marks seen and a different line following, so the marker is broken
    // off or interrupted.
    if (marks != 0) fail(number, "the end marker is not three \"***\" lines");
    // Every field of a rule or heading line is followed by a TAB.
    const std::size_t fields = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t'));
    // Since a TAB follows each field, the number of TABs is the number of fields. A heading such
    // as "a\tb\tc\t\t" has four TABs, the last two side by side; a rule line must have exactly 12,
    // or 132 in the relation file.
    const bool heading = fields == kHeadingFields && line.ends_with("\t\t");
    if (!line.ends_with('\t') || (!heading && fields != ruleFields))
      fail(number, "not a whole rule line (" + std::to_string(fields) + " fields)");
  }
  if (marks != kEndMarkLines) fail(number, "no end marker");
  if (after != statistics)
    fail(number,
         std::to_string(after) + " statistics lines after the end marker instead of " + std::to_string(statistics));
}

std::string DownloadingText(const std::string& name) {
  return "Downloading " + name + " ...";
}

TVersionLines ReadVersionLines(const fs::path& file) {
  TVersionLines lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  for (std::size_t i = 0; i < kVersionLineCount && std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines[i] = line;
  }
  return lines;
}

void WriteVersionLines(const fs::path& file, const TVersionLines& lines) {
  std::string text;
  // The CR LF written here is taken off again by ReadVersionLines, so the lines compare equal
  // after a round trip.
  for (const std::string& line : lines) text += line + "\r\n";
  platform::WriteFileReplacing(file, text.data(), text.size(), "versions file");
}

bool MaintenanceNoticePublished(const std::string& server, platform::HttpClient& http, int timeoutMs) noexcept {
  // The function is noexcept and also runs on the poll's worker thread, so whatever is thrown
  // inside must end here, as "no notice".
  try {
    if (server.empty()) return false;
    const std::string url = server + kMaintenancePath;
    if (!platform::IsAcceptedUrl(url)) return false;
    platform::HttpRequestOptions options = RequestOptions(timeoutMs, timeoutMs);
    // The marker is looked for in a small page, so the body is limited to 65,536 bytes.
    options.MaxBodyBytes = 64 * 1024;
    const platform::HttpResponse reply = http.Get(url, options);
    if (!reply.Ok()) return false;  // redirects are not followed, so a 3xx lands here
    std::istringstream body(reply.Body);
    for (std::string line; std::getline(body, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == kMaintenanceMarker) return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

TStartChecks::TStartChecks(TProgramFolders folders, std::string server, std::string signingKey,
                           platform::HttpClient& http, TStartCheckPrompts prompts)
    : folders_(std::move(folders)),
      server_(std::move(server)),
      signingKey_(std::move(signingKey)),
      http_(http),
      prompts_(std::move(prompts)) {
  // An address that is not accepted is treated like no server at all, which makes the run offline.
  // Trailing slashes are then taken off because the server paths begin with one and Url simply
  // joins the two.
  if (!server_.empty() && !platform::IsAcceptedUrl(server_)) server_.clear();
  while (!server_.empty() && server_.back() == '/') server_.pop_back();
}

void TStartChecks::ProcessMessages() const {
  if (prompts_.ProcessMessages) prompts_.ProcessMessages();
}

void TStartChecks::TestConnect() {
  if (prompts_.ShowSplash) prompts_.ShowSplash();
  // The first request may wait for the server's time-out: the splash says what for.
  if (prompts_.SplashProgress) prompts_.SplashProgress(kCheckingServerText, 0);
  maintenance = false;
  // With a notice published, nothing more is asked. Connect, NeedUpdate1 and OfflineMode keep
  // their values, and on a new object Connect is false, so StartDownloads then does nothing.
  if (MaintenanceNoticePublished(server_, http_)) {
    if (prompts_.OpenUrl) prompts_.OpenUrl(Url(kMaintenancePath));
    maintenance = true;
    if (prompts_.CloseSplash) prompts_.CloseSplash();
    return;
  }
  OfflineMode = false;
  // Without a server there is nothing to ask about: the run is offline.
  Connect = !server_.empty() && CheckInternet(server_, TInternetPrompt{prompts_.AskRetry, prompts_.Inform}, &http_);
  if (Connect) {
    if (prompts_.SplashProgress) prompts_.SplashProgress(kCheckingVersionsText, 1);
    // CheckVersions sets Connect again from its own request, so a server that passed the
    // connection test can still end up with Connect false, and no downloads follow.
    NeedUpdate1 = CheckVersions();
  } else {
    OfflineMode = true;
    NeedUpdate1 = false;
  }
}

bool TStartChecks::CheckVersions() {
  LocalVersionLines = ReadVersionLines(platform::ResolveNoCase(folders_.RepRoot, kVersionsFile));
  // Emptied first so that a failed request does not leave the lines of an earlier call to be
  // compared.
  ServerVersionLines = {};
  // The server's copy goes into the update folder. The local versions file records what is
  // installed and must not be overwritten by it.
  const fs::path copy = fs::path(folders_.RepUpdate) / kVersionsFile;
  std::error_code ec;
  fs::create_directories(folders_.RepUpdate, ec);
  platform::RemoveFromUrlCache(Url(kServerVersionsPath));
  Connect =
      http_.DownloadToFile(Url(kServerVersionsPath), copy, RequestOptions(kVersionsTimeoutMs, kVersionsTimeoutMs)).Ok();
  if (Connect) ServerVersionLines = ReadVersionLines(copy);
  // The lines are compared as text for any difference, not for newer or older: a server line that
  // went back also gives true.
  return Connect && LocalVersionLines[kVersionViewer] != ServerVersionLines[kVersionViewer];
}

TDownloadOutcome TStartChecks::Download(const std::string& name, const std::string& path, const fs::path& target,
                                        const std::function<void(const fs::path&)>& accept) {
  TDownloadOutcome outcome{name, false, {}};
  if (prompts_.SplashProgress) prompts_.SplashProgress(DownloadingText(name), kUpdateNewBasePercent);
  const fs::path landing = fs::path(folders_.RepUpdate) / name;
  std::error_code ec;
  fs::create_directories(folders_.RepUpdate, ec);
  platform::RemoveFromUrlCache(Url(path + name));
  const platform::HttpResponse reply = http_.DownloadToFile(
      Url(path + name), landing, RequestOptions(kStartDownloadConnectTimeoutMs, kStartDownloadTimeoutMs));
  // A failed request leaves the installed file untouched. The message is the client's own error
  // or, without one, the status, such as "HTTP status 404". What did arrive is removed.
  if (!reply.Ok()) {
    outcome.Error = reply.Error.empty() ? "HTTP status " + std::to_string(reply.Status) : reply.Error;
    fs::remove(landing, ec);
    return outcome;
  }
  try {
    // The order matters: the reader works on the landing file, and the installed one is replaced
    // only after it returns. If it throws, the handlers below remove the landing file and the old
    // one stays in use.
    if (accept) accept(landing);
    fs::create_directories(target.parent_path());
    // A rename replaces the old file in one step but cannot cross file systems, so the update
    // folder and the target must share one. If they do not, the exception is caught below and
    // reported as the outcome's error. When landing and target are the same path, as for a
    // signature, the rename changes nothing.
    fs::rename(landing, target);
    outcome.Installed = true;
  } catch (const ETavraException& e) {
    outcome.Error = e.Detail();
    fs::remove(landing, ec);
  } catch (const std::exception& e) {
    outcome.Error = e.what();
    fs::remove(landing, ec);
  }
  return outcome;
}

TDownloadOutcome TStartChecks::DownloadConverter(const std::string& name) {
  const std::string signatureName = name + kSignatureSuffix;
  const fs::path landing = fs::path(folders_.RepUpdate) / name;
  const fs::path signature = fs::path(folders_.RepUpdate) / signatureName;
  std::error_code ec;
  // Run on every way out after a download was tried. The removals report through `ec` and do not
  // throw, so it does not matter that an installed program has already left the landing path.
  const auto cleanUp = [&] {
    fs::remove(landing, ec);
    fs::remove(signature, ec);
  };
  if (signingKey_.empty()) return {name, false, "no signing key: converters are not updated"};
  // The signature lands in TMP/Update/ and stays there.
  TDownloadOutcome sig = Download(signatureName, kServerProgramPath, signature, {});
  // Without its signature the program itself is not even requested.
  if (!sig.Installed) {
    cleanUp();
    return {name, false, "no signature: " + sig.Error};
  }
  // The program is checked in TMP/Update/ and reaches PRG/ only once it passed.
  const fs::path target = platform::ResolveNoCase(folders_.RepPRG, name);
  // The check runs as Download's reader, between the arrival and the rename. The mode is also set
  // before the rename, so the program appears in its folder already verified and executable.
  TDownloadOutcome outcome = Download(name, kServerProgramPath, target, [&](const fs::path& file) {
    const platform::SignatureCheck check = platform::VerifyEd25519File(signingKey_, file, signature);
    if (!check.Valid) throw ETavraException(check.Error);
    if (::chmod(file.c_str(), kProgramMode) != 0) throw ETavraException("cannot make " + file.string() + " executable");
  });
  cleanUp();
  return outcome;
}

TStartDownloadReport TStartChecks::StartDownloads() {
  TStartDownloadReport report;
  // A differing viewer line holds back everything: neither data nor converters are fetched while
  // NeedUpdate1 is set.
  if (NeedUpdate1 || !Connect) return report;
  // Starts from the local lines and takes over a server line only after success. A part that
  // failed keeps its old line, still differs at the next comparison and is fetched again.
  TVersionLines next = LocalVersionLines;
  next[kVersionFree] = ServerVersionLines[kVersionFree];
  // Looks only at the outcomes from index `from` on, so files listed earlier in the report do not
  // affect the answer.
  const auto installedAll = [&report](std::size_t from) {
    return std::all_of(report.Files.begin() + static_cast<std::ptrdiff_t>(from), report.Files.end(),
                       [](const TDownloadOutcome& f) { return f.Installed; });
  };

  if (LocalVersionLines[kVersionData] != ServerVersionLines[kVersionData]) {
    report.Fetched = true;
    if (prompts_.SplashProgress) prompts_.SplashProgress(kUpdateNewBaseText, kUpdateNewBasePercent);
    const std::size_t first = report.Files.size();
    for (const char* name : kBandKeyLists) {
      // Downloads block this thread, so the window gets a chance to handle its messages before
      // each file.
      ProcessMessages();
      report.Files.push_back(
          Download(name, kServerKeyListPath, platform::ResolveNoCase(folders_.RepOSMHeader, name), AcceptKeyList));
    }
    for (const char* name : kUtilityFiles) {
      ProcessMessages();
      report.Files.push_back(
          Download(name, kServerUtilsPath, platform::ResolveNoCase(folders_.RepUtils, name), UtilityReader(name)));
    }
    ProcessMessages();
    report.Files.push_back(Download(kCoarsestBandStore, kServerOsmPath,
                                    platform::ResolveNoCase(folders_.RepOsm, kCoarsestBandStore), AcceptPackedStore));
    std::error_code ec;
    // Errors go to `ec` and are not looked at, so a file or folder that does not exist does not
    // stop the refresh. The band folders are removed with all their contents.
    for (const char* name : kStaleErrorFiles) fs::remove(platform::ResolveNoCase(folders_.RepOsm, name), ec);
    for (const char* name : kCachedBandFolders) fs::remove_all(platform::ResolveNoCase(folders_.RepTileData, name), ec);
    // The refresh counts as a whole: 5 key lists, 6 utility files and 1 store. If 11 of the 12 are
    // installed, the data line stays old and all 12 are fetched next time.
    if (installedAll(first)) next[kVersionData] = ServerVersionLines[kVersionData];
  }

  // Pairs each converter with its own version line, so one can be updated, or fail, without the
  // other.
  const struct {
    std::size_t line;
    const char* program;
  } converters[] = {{kVersionExtractor, kExtractorProgram}, {kVersionBuilder, kBuilderProgram}};
  for (const auto& c : converters) {
    if (LocalVersionLines[c.line] == ServerVersionLines[c.line]) continue;
    report.Fetched = true;
    report.Files.push_back(DownloadConverter(c.program));
    if (report.Files.back().Installed) {
      // The line moves on once the program is installed, before it is started. A failed first run
      // is reported in RunErrors but does not cause another download.
      next[c.line] = ServerVersionLines[c.line];
      const std::vector<std::string> arguments{kFirstRunArgument};
      const std::string error = prompts_.RunProgram
                                    ? prompts_.RunProgram(c.program, arguments)
                                    : platform::StartProgramDetached(c.program, arguments, folders_.RepPRG);
      if (!error.empty()) report.RunErrors.push_back(std::string(c.program) + ": " + error);
    }
    ProcessMessages();
  }

  // This also applies when every download failed: the file is then rewritten with the server's
  // first line and the other lines unchanged.
  if (report.Fetched) {
    // The viewer line keeps the installed viewer's version: the viewer is
    // never replaced from the network.
    WriteVersionLines(platform::ResolveNoCase(folders_.RepRoot, kVersionsFile), next);
    // Keeps memory in step with the file, so a second call in the same run fetches only what is
    // still different.
    LocalVersionLines = next;
  }
  return report;
}

TMaintenancePoll::TMaintenancePoll(std::string server, platform::HttpClient& http, int timeoutMs)
    : server_(std::move(server)), http_(http), timeoutMs_(timeoutMs) {}

TMaintenancePoll::~TMaintenancePoll() {
  // The worker reads server_, http_ and timeoutMs_ through `this`, so it must finish before they
  // are destroyed. The HTTP client is only referenced and must outlive this object.
  if (request_.valid()) request_.wait();  // bounded by the request's timeout
}

bool TMaintenancePoll::Busy() const {
  // A wait of zero seconds only asks for the state. Before the first request, and after its result
  // was taken, the future is not valid and counts as not busy.
  return request_.valid() && request_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool TMaintenancePoll::Tick() {
  if (Busy()) return false;
  bool published = false;
  // Taking the result also makes the future invalid, so each request is reported once.
  if (request_.valid()) published = request_.get();
  // A result is reported by a later Tick than the one that started the request: started at 0 s, it
  // is seen at 20 s at the earliest with the 20 s timer. After a published notice no request is
  // started in that Tick; the next one starts it.
  if (!published)
    request_ =
        std::async(std::launch::async, [this] { return MaintenanceNoticePublished(server_, http_, timeoutMs_); });
  return published;
}

}  // namespace tavra::viewer
