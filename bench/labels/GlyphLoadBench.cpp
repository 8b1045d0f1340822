// The glyph files of the six styles loaded once, then the outlines of a
// view's worth of glyphs read (Latin, Greek and Cyrillic letters of each
// style), as the viewer does at its start and its first drawing. Run under
// `/usr/bin/time -f "%e %U %S %M"` for the wall, CPU and peak memory:
//   bench_glyph_load FOLDER
// where FOLDER holds the files made by the fontbuild tool.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "viewer/render/text/GlyphOutlines.h"

int main(int argc, char** argv) {
  using namespace tavra::viewer;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s GLYPH_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    LoadFonts(std::filesystem::path(argv[1]));
    const auto loaded = std::chrono::steady_clock::now();
    std::size_t points = 0;
    for (int s = 0; s < kStyleCount; ++s) {
      for (std::uint32_t cp = 0x20; cp < 0x500; ++cp) {
        if (const TGlyphInfo* g = GetGlyphOutline(static_cast<TStyle>(s), cp)) {
          for (const auto& polygon : g->pts) points += polygon.size();
        }
      }
    }
    const auto read = std::chrono::steady_clock::now();
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("load %.1f ms, first reads %.1f ms, %zu points\n", ms(loaded - start), ms(read - loaded), points);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
