// The SVG symbol list of a style folder ("ImageListSVG"): the ordered SVG
// drawings from which the raster symbols are made, kept as one resource entry
// whose data is the list's component stream (signature "TPF0", the class
// name, then tagged property values). Decoding is kept apart from file I/O;
// the file is outside input, so every length it holds is checked against the
// bytes left before anything is read or allocated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavra::viewer {

inline constexpr const char* kSvgImageListFileName = "ImageListSVG";
inline constexpr const char* kSvgImageListClassName = "TRSSVGImageList";
// What an item shows as its name when it has none of its own.
inline constexpr const char* kSvgItemDefaultDisplayName = "TSVGCollectionItem";

// One drawing of the list: its SVG source, one string per line (UTF-8).
struct TSvgListItem {
  std::string DisplayName;
  std::vector<std::string> Lines;
  bool EmbedSVGAsBinary = false;
  bool Proportional = true;

  bool operator==(const TSvgListItem&) const = default;
};

struct TSvgImageList {
  std::int32_t Width = 16;
  std::int32_t Height = 16;
  std::vector<TSvgListItem> Items;

  bool operator==(const TSvgImageList&) const = default;
};

// The item's identifier: the id of its SVG document's root element, empty
// when the text is not an SVG document (the name symbols are matched by).
std::string SvgItemIdentifier(const TSvgListItem& item);
// The name an item shows: its own, else its document's title, else the
// default name.
std::string SvgItemDisplayName(const TSvgListItem& item);

// The whole file: the resource header, then the component stream.
std::vector<std::uint8_t> EncodeSvgImageList(const TSvgImageList& list);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text) noexcept;

// The lines of an item made from SVG text as a file holds it: a UTF-8
// byte-order mark dropped, lines split at CR LF, LF or CR, and no empty last
// line for a final line end. Text that is not UTF-8 raises ETavraException
// naming `source`.
std::vector<std::string> SvgTextLines(std::string_view text, std::string_view source);

// Reads a whole file's bytes; `source` names the input in messages. A file
// that is not such a list raises ETavraException naming the source and the
// byte offset of the fault.
TSvgImageList DecodeSvgImageList(std::span<const std::uint8_t> bytes, std::string_view source);

// Replaces `list` with the file's content; on any failure `list` is left as it was.
void LoadSvgImageList(const std::filesystem::path& file, TSvgImageList& list);
// Writes through a temporary name, so a failed save leaves the old file whole.
void SaveSvgImageList(const std::filesystem::path& file, const TSvgImageList& list);

}  // namespace tavra::viewer
