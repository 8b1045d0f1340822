#include "platform/ProgramSettings.h"

#include <string>

#include "platform/HttpClient.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"

namespace tavra::platform {

std::optional<std::string> ReadProgramSetting(const std::filesystem::path& programRoot, std::string_view key) {
  // Opened without blocking and read only when it is a regular file: a named
  // pipe or a device at its name would hold the start; such a file holds no
  // settings, as a missing one.
  std::optional<PosixFile> file;
  try {
    file.emplace(PosixFile::OpenRegular(ResolveNoCase(programRoot, kProgramSettingsFile), "the settings file"));
  } catch (const FileError&) {
    return std::nullopt;
  }
  std::optional<std::string> value;
  const auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string_view::npos) return;
    if (line.substr(0, eq) != key) return;
    value = std::string(line.substr(eq + 1));
  };
  // Line by line through a small buffer: the file's size claims nothing.
  constexpr std::size_t kLongestSettingLine = 65536;
  std::string pending;
  bool skipping = false;
  char buffer[4096];
  for (;;) {
    std::size_t n = 0;
    try {
      n = file->ReadSome(buffer, sizeof buffer);
    } catch (const FileError&) {
      break;
    }
    if (n == 0) break;
    pending.append(buffer, n);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!skipping) take(std::string_view(pending).substr(start, end - start));
      skipping = false;
    }
    pending.erase(0, start);
    if (pending.size() > kLongestSettingLine) {  // no setting is that long: the line is skipped
      pending.clear();
      skipping = true;
    }
  }
  if (!skipping) take(pending);
  return value;
}

std::string ReadTileDataServer(const std::filesystem::path& programRoot) {
  const std::optional<std::string> server = ReadProgramSetting(programRoot, kTileDataServerKey);
  return server && IsAcceptedUrl(*server) ? *server : std::string();
}

std::string ReadServerSetting(const std::filesystem::path& programRoot, std::string_view key) {
  std::string server = ReadProgramSetting(programRoot, key).value_or("");
  while (!server.empty() && server.back() == '/') server.pop_back();
  return IsAcceptedUrl(server) ? server : std::string();
}

}  // namespace tavra::platform
