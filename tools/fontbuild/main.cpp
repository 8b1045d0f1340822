// fontbuild OUTPUT_FOLDER [FAMILY_TABLE]: builds the viewer's six glyph files
// and "ChoixFontsTmp.txt" from the fonts installed on this machine, without a
// window. FAMILY_TABLE, when given, is a block-font file of the same format
// that names the family of each block; otherwise each block gets its default
// family. The same fonts give byte-identical files on every run.
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/CommandLine.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/render/text/TypeText.h"
#include "viewer/tools/fontbuild/FontBuild.h"
#include "viewer/tools/fontbuild/FreeTypeGlyphSource.h"

namespace {

constexpr const char* kUsage =
    "usage: fontbuild OUTPUT_FOLDER [FAMILY_TABLE]\n"
    "  writes NormalFont.bin, SemiBoldFont.bin, BoldFont.bin, NormalitalicFont.bin,\n"
    "  SemiBoldItalicFont.bin, BoldItalicFont.bin and ChoixFontsTmp.txt into OUTPUT_FOLDER\n"
    "  FAMILY_TABLE: a ChoixFontsTmp.txt whose second column names each block's family\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fb = tavra::viewer::fontbuild;
  using tavra::viewer::UnicodeBlocks;
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 2 && argc != 3) return Usage();
  const auto started = std::chrono::steady_clock::now();
  try {
    const std::filesystem::path output = argv[1];
    if (argc == 3) {
      const std::filesystem::path table = argv[2];
      if (!std::filesystem::is_regular_file(table)) {
        std::cerr << "fontbuild: " << table.string() << " is not a file\n";
        return 2;
      }
      tavra::viewer::LoadBlockFontsFile(table);
    } else {
      for (std::int32_t i = 0; i < tavra::viewer::kUnicodeBlockCount; ++i) {
        UnicodeBlocks[static_cast<std::size_t>(i)].FamilyFont = fb::DefaultBlockFamily(i);
      }
    }
    std::filesystem::create_directories(output);
    fb::TFontBuild build;
    build.BuildAll([](const std::string& line) { std::cout << "fontbuild: " << line << "\n"; });
    build.Save(output);
    fb::ReleaseFontconfig();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "fontbuild: wrote the glyph files into " << output.string() << " in " << seconds << " s\n";
  } catch (const std::exception& e) {
    std::cerr << "fontbuild: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
