// What the small dialogs of the viewer compute, free of any window: the
// language button's caption, the configuration names the chooser lists and
// the characters a name may hold, and the rows of the tile information.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavra::viewer {

class MapTileOSM;

// A + "-" + B: the first two characters of each language's text in upper
// case, "XX" for entry 0 ("Default name").
std::string LanguageButtonCaption(int first, int second);

// The configuration names in `configFolder` (entries "*.cfg", folders and
// files, extension in any case), sorted, without "Default" and, when
// saving, without "Restore" (both in any case).
std::vector<std::string> ConfigNames(const std::filesystem::path& configFolder, bool saving);
// A character a configuration name may hold: 0-9, A-Z, a-z, "_".
bool ConfigNameChar(char32_t c) noexcept;

// A size in KiB as "##.#" writes it (at most one decimal, none when it is 0,
// no leading zero): 1536 bytes give "1.5", 512 give ".5", 0 gives "".
std::string KiloText(std::uint64_t bytes);

// The rows (label, value) of the tile information for `tile`; the area row
// only when `area` is not 0.
std::vector<std::pair<std::string, std::string>> TileInfoRows(const MapTileOSM& tile, std::int32_t area);

}  // namespace tavra::viewer
