/*
 * Downloads the default font files one after another, checks each and starts replacing the
 * installed set only once all have passed. RestoreDefaultFonts drives it: DownloadOne fetches into
 * a temporary folder while the calling thread polls, reports progress and pumps;
 * CheckDefaultFontFile judges the result; Install copies and renames. The first failed download or
 * check ends the run before Install. Exceptions thrown by the steps end up as text in the returned
 * result.
 */
#include "viewer/tools/downloads/DefaultFonts.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/OutputFile.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/render/text/TypeText.h"
#include "viewer/tools/downloads/FileDownLoadThread.h"

namespace fs = std::filesystem;

namespace tavra::viewer {

namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(50);
constexpr std::string_view kLeftAsTheyWere = ": the fonts were left as they were";

bool IsBlockFontsFile(const std::string& name) {
  return name == kBlockFontsFileName;
}

// The same bound serves the running transfer and the check of the finished file.
std::uint64_t SizeBound(const std::string& name) {
  return IsBlockFontsFile(name) ? kMaxBlockFontsFileBytes : static_cast<std::uint64_t>(kMaxGlyphFileBytes);
}

// Why the text is not one line per Unicode block, each line starting with
// its block's index and a TAB and holding the three TABs of its fields.
std::string CheckBlockLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line break leaves the text empty and ends the loop, so it adds no extra line; an empty
  // line in the middle does count.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines.size() != kUnicodeBlockCount)
    return "it holds " + std::to_string(lines.size()) + " block lines, not " + std::to_string(kUnicodeBlockCount);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The TAB is part of the compared head, so index 1 does not match a line that starts with 10.
    // It also counts as one of the three TABs.
    const std::string head = std::to_string(i) + '\t';
    std::size_t tabs = 0;
    for (const char c : lines[i]) tabs += c == '\t' ? 1 : 0;
    if (lines[i].substr(0, head.size()) != head || tabs < 3)
      return "line " + std::to_string(i + 1) + " is not the line of block " + std::to_string(i);
  }
  return {};
}

// Downloads one file; the failure code (0: arrived). Abandons a transfer that
// passes the file's size bound or the time bound.
int DownloadOne(const std::string& url, const fs::path& file, const std::string& name, const std::string& prefix,
                const std::function<void(const std::string&)>& progress, const std::function<void()>& pump,
                platform::HttpClient* http) {
  int reason = 0;
  TFileDownLoadThread thread(
      url, file, [](TFileDownLoadThread&, std::uint32_t, std::uint32_t) {}, [](TFileDownLoadThread&) {},
      [&reason](TFileDownLoadThread&, int code) { reason = code; }, false, nullptr, http);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDefaultFontDownloadMs);
  std::string shown;
  const auto show = [&] {
    const std::string text = DefaultFontProgressText(prefix, thread.Progress(), thread.ProgressMax());
    // Repeated texts are dropped, so progress hears only changes although the loop polls every 50
    // ms.
    if (!text.empty() && text != shown && progress) progress(shown = text);
  };
  while (!thread.Finished()) {
    // Both the bytes received and the announced total are held to the bound, so a file announced
    // as too large is stopped without waiting for its bytes. After Terminate the loop still runs
    // until the thread reports Finished.
    if (thread.Progress() > SizeBound(name) || thread.ProgressMax() > SizeBound(name) ||
        std::chrono::steady_clock::now() > deadline)
      thread.Terminate();
    show();
    if (pump) pump();
    std::this_thread::sleep_for(kWaitStep);
  }
  // The failure callback writes to the local variable reason by reference, so the thread must have
  // ended before the value is returned.
  thread.WaitFor();
  // Reports the last progress, which may have changed after the loop's final look.
  show();
  return reason;
}

// Puts the checked files of `from` into `fontsFolder`: all are copied into a
// fresh folder beside it first (same file system), then renamed over the old
// files one by one.
void Install(const fs::path& from, const fs::path& fontsFolder) {
  // A path with a closing slash, such as StartData/Fonts/, has an empty file name; parent_path
  // then drops the slash so that target names the folder itself.
  fs::path target = fontsFolder.lexically_normal();
  if (!target.has_filename()) target = target.parent_path();
  fs::create_directories(target);
  const platform::TemporaryFolder staging(target, "the default fonts");
  // Every file is staged before the first rename, so a read or write error in this loop leaves the
  // old files in place.
  for (const char* name : kDefaultFontFiles) {
    const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(from / name, "downloaded font file");
    platform::WriteFileReplacing(staging.Path() / name, bytes.data(), bytes.size(), "font file");
  }
  for (const char* name : kDefaultFontFiles) {
    std::error_code ec;
    fs::rename(staging.Path() / name, platform::ResolveNoCase(target, name), ec);
    if (ec)
      throw platform::FileError("cannot move " + std::string(name) + " into " + target.string() + ": " + ec.message());
  }
  platform::SyncFolder(target);
}

}  // namespace

std::string DefaultFontProgressPrefix(std::size_t n, const std::string& name) {
  // ChoixFontsTmp.txt as the first file gives "1/7 ChoixFontsTmp "; a name of four characters or
  // fewer gives an empty stem.
  const std::string stem = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
  return std::to_string(n) + "/" + std::to_string(kDefaultFontFiles.size()) + " " + stem + " ";
}

std::string DefaultFontProgressText(const std::string& prefix, std::uint64_t progress, std::uint64_t max) {
  // No percentage exists before the total is known; the empty text also avoids a division by zero,
  // and DownloadOne does not pass it on.
  if (max == 0) return {};
  // Progress and maximum come as 32-bit counts: the product cannot overflow.
  const std::uint64_t scaled = progress * 100;
  std::uint64_t percent = scaled / max;
  const std::uint64_t rest = scaled % max;
  // Ties go to the even percent: 1 of 8 is 12.5 and stays 12, while 3 of 8 is 37.5 and becomes 38.
  if (rest * 2 > max || (rest * 2 == max && percent % 2 == 1)) ++percent;
  return prefix + std::to_string(percent) + "%";
}

std::string CheckDefaultFontFile(const fs::path& file, const std::string& name) {
  try {
    const std::int64_t size = platform::RegularFileSize(file, "downloaded font file");
    // The size is tested before reading, so an oversized file is not loaded into memory.
    if (static_cast<std::uint64_t>(size) > SizeBound(name))
      return std::to_string(size) + " bytes is more than such a file holds";
    const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "downloaded font file");
    if (IsBlockFontsFile(name))
      return CheckBlockLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Checked record by record without decoding: the renderer's table is not touched.
    CheckGlyphFile(bytes, name);
  } catch (const std::exception& e) {
    // A read error or a glyph check that throws ends here, and the exception's text becomes the
    // reason.
    return e.what();
  }
  return {};
}

TDefaultFontsRestore RestoreDefaultFonts(const fs::path& fontsFolder, const fs::path& tmpFolder,
                                         const std::string& server,
                                         const std::function<void(const std::string&)>& progress,
                                         const std::function<void()>& pump, platform::HttpClient* http) {
  TDefaultFontsRestore result;
  if (server.empty()) {
    result.Message = "no tile-data server is set: the default fonts cannot be restored";
    return result;
  }
  try {
    std::error_code ec;
    fs::create_directories(tmpFolder, ec);
    // A folder of this run alone: files an earlier run left in TMP/ are never taken.
    const platform::TemporaryFolder fresh(tmpFolder / "fontsdefault", "the default fonts");
    for (std::size_t i = 0; i < kDefaultFontFiles.size(); ++i) {
      const std::string name = kDefaultFontFiles[i];
      // kDefaultFontsServerPath brings its own slashes at both ends, so the three parts are joined
      // without adding any.
      const int reason = DownloadOne(server + kDefaultFontsServerPath + name, fresh.Path() / name, name,
                                     DefaultFontProgressPrefix(i + 1, name), progress, pump, http);
      if (reason != 0) {
        result.FailedFile = name;
        // A code of 5 for BoldFont.bin reads "err5 BoldFont.bin: the fonts were left as they
        // were".
        result.Message = "err" + std::to_string(reason) + " " + name + std::string(kLeftAsTheyWere);
        return result;
      }
      if (const std::string why = CheckDefaultFontFile(fresh.Path() / name, name); !why.empty()) {
        result.FailedFile = name;
        result.Message = name + " is damaged (" + why + ")" + std::string(kLeftAsTheyWere);
        return result;
      }
    }
    // Reached only when the loop has run through the whole list without returning, so each file
    // has been downloaded and checked.
    Install(fresh.Path(), fontsFolder);
    result.Installed = true;
  } catch (const std::exception& e) {
    // FailedFile stays empty on this path, and Installed stays false because it is set only after
    // Install returns.
    result.Message = std::string("the default fonts could not be installed: ") + e.what();
  }
  return result;
}

}  // namespace tavra::viewer
