/*
 * Converts a map view to and from its fixed-size record, reads and writes that record as a file,
 * and lists the favourites a menu can offer. Reading goes through DecodePosition, which checks
 * length and ranges, so LoadPositionFile calls its callback only with a position that passed.
 * Writing encodes the whole record in memory before the file is touched. For favourites,
 * ListFavourites supplies the names, and FavouriteFile turns a file name back into a path directly
 * inside the folder.
 */
#include "viewer/startup/PositionFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "platform/Extended80.h"
#include "platform/LittleEndian.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/projection/TavraProjection.h"

namespace tavra::viewer {

namespace {
constexpr long double kMaxLongitude = 180;
constexpr long double kMaxLatitude = 90;
constexpr std::int32_t kMinAltitude = 1;

void CheckCoordinate(long double value, long double limit, const char* what, std::string_view where) {
  // The finite test is needed for NaN: every comparison with NaN is false, so the limit test alone
  // would let it through.
  if (!std::isfinite(value) || std::fabs(value) > limit)
    throw PositionFileError(std::string(where) + ": the " + what + " is not a number from -" +
                            std::to_string(static_cast<int>(limit)) + " to " + std::to_string(static_cast<int>(limit)));
}
}  // namespace

std::array<std::uint8_t, kPositionFileBytes> EncodePosition(const ViewPosition& position) {
  std::array<std::uint8_t, kPositionFileBytes> out{};
  const auto altitude = static_cast<std::uint32_t>(position.Altitude);
  // Lowest byte first whatever the machine's own order: altitude 1000 (0x3E8) is stored as E8 03
  // 00 00.
  for (std::size_t k = 0; k < 4; ++k) out[kPositionAltitudeAt + k] = static_cast<std::uint8_t>(altitude >> (8 * k));
  const auto lon = platform::ExtendedToBytes(position.Longitude);
  const auto lat = platform::ExtendedToBytes(position.Latitude);
  std::copy(lon.begin(), lon.end(), out.begin() + kPositionLongitudeAt);
  std::copy(lat.begin(), lat.end(), out.begin() + kPositionLatitudeAt);
  // Ties the three offsets together: the latitude starts at 14, so an extended value must take
  // exactly 10 bytes to end at 24.
  static_assert(kPositionLatitudeAt + platform::kExtendedSize == kPositionFileBytes);
  return out;
}

ViewPosition DecodePosition(std::span<const std::uint8_t> bytes, std::string_view where) {
  // This must stay ahead of the field reads, which index up to the last byte of the record without
  // a check of their own. A longer span is accepted and its tail ignored.
  if (bytes.size() < kPositionFileBytes)
    throw PositionFileError(std::string(where) + ": a position file holds " + std::to_string(kPositionFileBytes) +
                            " bytes, this one " + std::to_string(bytes.size()));
  ViewPosition p;
  p.Altitude = platform::GetLE<std::int32_t>(&bytes[kPositionAltitudeAt]);
  p.Longitude = platform::ExtendedFromBytes(&bytes[kPositionLongitudeAt]);
  p.Latitude = platform::ExtendedFromBytes(&bytes[kPositionLatitudeAt]);
  if (p.Altitude < kMinAltitude)
    throw PositionFileError(std::string(where) + ": the altitude " + std::to_string(p.Altitude) + " is not above 0");
  CheckCoordinate(p.Longitude, kMaxLongitude, "longitude", where);
  CheckCoordinate(p.Latitude, kMaxLatitude, "latitude", where);
  return p;
}

ViewPosition ReadPositionFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw platform::FileError("cannot open the position file " + file.string());
  std::array<std::uint8_t, kPositionFileBytes> bytes{};
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short file is no error at this point. The count really read is passed on, so DecodePosition
  // refuses it and names its true size.
  const auto got = static_cast<std::size_t>(in.gcount());
  return DecodePosition(std::span<const std::uint8_t>(bytes.data(), got), file.string());
}

void WritePositionFile(const std::filesystem::path& file, const ViewPosition& position) {
  const auto bytes = EncodePosition(position);
  platform::WriteFileReplacing(file, bytes.data(), bytes.size(), "position file");
}

std::string LoadPositionFile(const std::filesystem::path& file, const std::function<void(const ViewPosition&)>& apply) {
  ViewPosition position;
  try {
    position = ReadPositionFile(file);
  } catch (const TavraError& e) {
    return e.what();
  }
  // Called outside the try block, so an exception thrown by `apply` reaches the caller instead of
  // being returned as a message about the file.
  apply(position);
  return {};
}

std::filesystem::path WithExtension(const std::filesystem::path& chosen, std::string_view extension) {
  if (chosen.extension().string() == extension) return chosen;
  std::filesystem::path out = chosen;
  // This appends to the whole name and adds no dot, so `extension` must bring its own: "trip.v2"
  // with ".pos" becomes "trip.v2.pos".
  out += std::string(extension);
  return out;
}

ViewPosition PositionOf(const TTavraProjection& projection) {
  return {projection.Altitude(), projection.CenterLongitude(), projection.CenterLatitude()};
}

void ApplyPosition(TtavraBase& control, const ViewPosition& position) {
  for (int pass = 0; pass < 2; ++pass) {
    control.SetCenterLatitude(position.Latitude);
    control.SetCenterLongitude(position.Longitude);
    control.SetAltitude(position.Altitude);
  }
}

std::vector<Favourite> ListFavourites(const std::filesystem::path& folder) {
  std::vector<Favourite> out;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error), end;
  // A folder that cannot be opened skips the loop, and an error while stepping ends it with the
  // entries found so far.
  for (; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code kindError;
    if (!it->is_regular_file(kindError) || name.empty() || name.front() == '.') continue;
    // The length test keeps the subtraction from wrapping below zero and ensures that at least one
    // character is left for the name. Unlike in WithExtension, case does not matter here.
    if (name.size() <= 4 || !platform::SameNameNoCase(name.substr(name.size() - 4), kFavouriteExtension)) continue;
    out.push_back({name.substr(0, name.size() - 4), name});
  }
  // Plain byte order, so capitals come before small letters: "Zoo" is listed ahead of "alps".
  std::sort(out.begin(), out.end(), [](const Favourite& a, const Favourite& b) { return a.Name < b.Name; });
  return out;
}

std::string MenuCaption(std::string_view name) {
  std::string out;
  for (const char c : name) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::string StripMenuAmpersands(std::string_view text) {
  std::string out;
  // This does not undo MenuCaption: "R&D" becomes "R&&D" there, and "RD" here. A file name
  // therefore cannot be recovered from a caption this way.
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '&'; });
  return out;
}

std::filesystem::path FavouriteFile(const std::filesystem::path& folder, std::string_view fileName) {
  // With separators, "." and ".." refused, the joined path names an entry directly in the folder.
  const bool plain = !fileName.empty() && fileName.find('/') == std::string_view::npos && fileName != "." &&
                     fileName != ".." && fileName.find('\0') == std::string_view::npos;
  if (!plain) throw PositionFileError("not a favourite's file name: " + std::string(fileName));
  return folder / std::string(fileName);
}

}  // namespace tavra::viewer
