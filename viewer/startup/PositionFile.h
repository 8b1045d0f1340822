// Saved positions (".pos") and favourites (".fav"): one 24-byte record of the
// view, little-endian without header: the projection's altitude (Int32), then
// the centre longitude and latitude in degrees as 80-bit extended floats.
// Favourites are the ".fav" files of the MemoPos folder, each listed under
// its file name without the extension.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TavraError.h"

namespace tavra::viewer {

class TTavraProjection;
class TtavraBase;

inline constexpr std::size_t kPositionFileBytes = 24;
inline constexpr std::size_t kPositionAltitudeAt = 0;
inline constexpr std::size_t kPositionLongitudeAt = 4;
inline constexpr std::size_t kPositionLatitudeAt = 14;
inline constexpr const char* kPositionExtension = ".pos";
inline constexpr const char* kFavouriteExtension = ".fav";
inline constexpr const char* kPositionFilter = "files (*.pos)|*.pos";
inline constexpr const char* kFavouriteFilter = "files (*.fav)|*.fav";
inline constexpr const char* kOverwriteQuestion = "File allready exist overwrite ?";

struct ViewPosition {
  std::int32_t Altitude = 0;
  long double Longitude = 0;
  long double Latitude = 0;
};

// A position file that cannot be used; the text says which file and why.
class PositionFileError : public TavraError {
 public:
  using TavraError::TavraError;
};

std::array<std::uint8_t, kPositionFileBytes> EncodePosition(const ViewPosition& position);
// Refuses fewer than 24 bytes, a non-finite or out-of-range coordinate
// (longitude beyond ±180°, latitude beyond ±90°) and an altitude below 1;
// `where` names the file in the message.
ViewPosition DecodePosition(std::span<const std::uint8_t> bytes, std::string_view where);

// Reads the first 24 bytes of a file; raises PositionFileError (or
// platform::FileError when it cannot be opened).
ViewPosition ReadPositionFile(const std::filesystem::path& file);
// Writes under a temporary name, then renames.
void WritePositionFile(const std::filesystem::path& file, const ViewPosition& position);

// The name a chosen file is saved under: the extension appended unless the
// name already ends with it exactly (with case): "home.POS" gives "home.POS.pos".
std::filesystem::path WithExtension(const std::filesystem::path& chosen, std::string_view extension);

// Reads a position file and hands it to `apply`; a file that cannot be read
// or used is not applied, and its message is returned (empty on success).
std::string LoadPositionFile(const std::filesystem::path& file, const std::function<void(const ViewPosition&)>& apply);

// The view of a projection, and a position applied to a map control's view
// (latitude, longitude, altitude, then the same again, so the centre settles
// at the new altitude).
ViewPosition PositionOf(const TTavraProjection& projection);
void ApplyPosition(TtavraBase& control, const ViewPosition& position);

struct Favourite {
  std::string Name;      // the file name without ".fav"
  std::string FileName;  // the file's own name, kept for the menu entry's data
};
// The favourites of a folder by name; hidden files and folders are left out.
// A missing folder has none.
std::vector<Favourite> ListFavourites(const std::filesystem::path& folder);
// The caption of a menu entry: "&" shown as itself ("&&").
std::string MenuCaption(std::string_view name);
// The text with every "&" removed.
std::string StripMenuAmpersands(std::string_view text);
// The file of a favourite entry's data: a plain ".fav" name in the folder.
// Anything holding a path raises PositionFileError.
std::filesystem::path FavouriteFile(const std::filesystem::path& folder, std::string_view fileName);

}  // namespace tavra::viewer
