// The body of the symbol list reader's fuzz target: "ImageListSVG" files come
// with style folders from anywhere. The reader may refuse a file
// (ETavraException); a crash, a sanitizer report or an allocation the file
// cannot back is a fault, and so is a list it accepts that does not survive
// being written and read again.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::fuzz {

inline void FuzzSvgImageList(const std::uint8_t* data, std::size_t size) {
  viewer::TSvgImageList list;
  try {
    list = viewer::DecodeSvgImageList(std::span<const std::uint8_t>(data, size), "fuzz");
  } catch (const viewer::ETavraException&) {
    return;
  }
  const std::vector<std::uint8_t> written = viewer::EncodeSvgImageList(list);
  if (viewer::EncodeSvgImageList(viewer::DecodeSvgImageList(written, "rewritten")) != written) std::abort();
}

}  // namespace tavra::fuzz
