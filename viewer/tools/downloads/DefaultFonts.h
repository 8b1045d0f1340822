// The default glyph files restored from the tile-data server: the block-font
// file and the six glyph files are downloaded into a fresh folder below TMP/
// (files an earlier run left in TMP/ are never taken), each is checked (the
// block-font file holds one line per Unicode block, a glyph file decodes whole
// into a scratch table, never into the renderer's), and only when all seven
// passed are they installed into StartData/Fonts/, each under a temporary
// name renamed over the old file. Otherwise StartData/Fonts/ stays as it was
// and the message names the file that failed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/HttpClient.h"

namespace tavra::viewer {

// The files in the order they are fetched.
inline constexpr std::array<const char*, 7> kDefaultFontFiles = {
    "ChoixFontsTmp.txt", "BoldItalicFont.bin",     "BoldFont.bin",    "NormalitalicFont.bin",
    "NormalFont.bin",    "SemiBoldItalicFont.bin", "SemiBoldFont.bin"};
inline constexpr const char* kDefaultFontsServerPath = "/public/fontsdefault/";
inline constexpr const char* kDownloadCompleteText = "download complete";

// Bounds of one file's download: its size (the block-font file, a glyph
// file) and its time; a transfer past either is abandoned.
inline constexpr std::uint64_t kMaxBlockFontsFileBytes = std::uint64_t{1} << 20;
inline constexpr std::int64_t kDefaultFontDownloadMs = 10 * 60'000;

// The progress prefix of the n-th file (1 to 7): n + "/7 " + the name
// without its last four characters + " ".
std::string DefaultFontProgressPrefix(std::size_t n, const std::string& name);
// The prefix, then the integer nearest to progress x 100 / max (halves to
// even), then "%"; empty when max is 0.
std::string DefaultFontProgressText(const std::string& prefix, std::uint64_t progress, std::uint64_t max);

// Why a downloaded file of that name is not a sound default file ("" when it is).
std::string CheckDefaultFontFile(const std::filesystem::path& file, const std::string& name);

struct TDefaultFontsRestore {
  bool Installed = false;  // StartData/Fonts/ holds the seven new files
  std::string FailedFile;  // the file that failed, when one did
  std::string Message;     // what went wrong ("" when installed)
};

// Restores the seven files of StartData/Fonts/ (`fontsFolder`) from `server`
// through a fresh folder below TMP/ (`tmpFolder`). While a download runs,
// `progress` gets the text of its progress and `pump` is called every 50 ms
// (the window processes its messages there); both run on the calling thread.
// Nothing of the downloads stays in TMP/. No server: nothing is touched.
TDefaultFontsRestore RestoreDefaultFonts(const std::filesystem::path& fontsFolder,
                                         const std::filesystem::path& tmpFolder, const std::string& server,
                                         const std::function<void(const std::string&)>& progress,
                                         const std::function<void()>& pump, platform::HttpClient* http = nullptr);

}  // namespace tavra::viewer
