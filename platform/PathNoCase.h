// File and folder names are matched without regard to case: the programs spell
// some of them in more than one way ("TileData" and "TILEDATA"), and each such
// pair names one file or folder. Every lookup below the program root goes
// through these helpers.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavra::platform {

// ASCII case-insensitive equality of two names.
bool SameNameNoCase(std::string_view a, std::string_view b) noexcept;

// Resolves `relative` (components separated by '/' or '\') below `root`.
// Each component is taken as spelt when it exists, else as the first entry of
// its folder whose name matches without regard to case, else as spelt (so the
// result can name a file or folder still to be created). Components "." and
// ".." and absolute paths are refused with std::invalid_argument: the result
// always lies below `root`.
std::filesystem::path ResolveNoCase(const std::filesystem::path& root, std::string_view relative);

}  // namespace tavra::platform
