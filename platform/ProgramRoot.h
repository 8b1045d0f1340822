// The program root: the folder above the PRG folder that holds the
// running executable (matched without regard to case).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavra::platform {

inline constexpr std::string_view kProgramFolderName = "PRG";

// The running program's own file; empty when it cannot be found.
std::filesystem::path CurrentExecutablePath() noexcept;

// The root of an executable lying in a PRG folder; nothing otherwise.
std::optional<std::filesystem::path> ProgramRootOf(const std::filesystem::path& executable);

}  // namespace tavra::platform
