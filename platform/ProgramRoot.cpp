/*
 * Reads the executable's path from the /proc/self/exe link and derives the root from the text of a
 * path alone: /opt/x/prg/tool gives /opt/x. An empty path gives no root.
 */
#include "platform/ProgramRoot.h"

#include <string>
#include <system_error>

#include "platform/PathNoCase.h"

namespace tavra::platform {

std::filesystem::path CurrentExecutablePath() noexcept {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

std::optional<std::filesystem::path> ProgramRootOf(const std::filesystem::path& executable) {
  const std::filesystem::path folder = executable.parent_path();
  if (!SameNameNoCase(folder.filename().string(), kProgramFolderName)) return std::nullopt;
  return folder.parent_path();
}

}  // namespace tavra::platform
