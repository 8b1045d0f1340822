#include "platform/ProgramSettings.h"

#include <fstream>

#include "platform/HttpClient.h"
#include "platform/PathNoCase.h"

namespace tavra::platform {

std::optional<std::string> ReadProgramSetting(const std::filesystem::path& programRoot, std::string_view key) {
  std::ifstream in(ResolveNoCase(programRoot, kProgramSettingsFile));
  std::optional<std::string> value;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    if (std::string_view(line).substr(0, eq) != key) continue;
    value = line.substr(eq + 1);
  }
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
