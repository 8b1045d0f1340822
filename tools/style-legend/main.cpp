// style-legend FOLDER OUT.png
// Draws every rule of the style folder FOLDER at zooms 6, 10, 13, 16 and 18,
// one row per rule with its name, and writes the picture as a PNG file.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/CommandLine.h"
#include "platform/PosixFile.h"
#include "tools/style-legend/StyleLegend.h"
#include "viewer/foundation/style/StyleFolders.h"

namespace {

// The font is set to this plus 3, that is 12 pixels, which fits the header of 20 and the rows of
// 24.
constexpr int kTextSize = 9;
constexpr int kTextLeft = 6;

// The names and zoom captions, written with Qt over the picture.
void WriteNames(tavra::viewer::TImageBGRA& image, const std::vector<tavra::tools::LegendRow>& rows) {
  namespace t = tavra::tools;
  // The canvas works directly on the picture's own bytes, so the text lands in `image` with no
  // copy back. Pixels must not be resized while the canvas exists. Format_ARGB32 matches the blue,
  // green, red, alpha byte order on a little-endian machine.
  QImage canvas(image.Pixels.data(), image.Width, image.Height, image.Width * 4, QImage::Format_ARGB32);
  QPainter painter(&canvas);
  QFont font = painter.font();
  font.setPixelSize(kTextSize + 3);
  painter.setFont(font);
  painter.setPen(QColor(0x33, 0x33, 0x33));
  for (std::size_t z = 0; z < t::kLegendZooms.size(); ++z)
    painter.drawText(QRect(t::LegendCellLeft(z), 0, t::kLegendCellWidth, t::kLegendHeaderHeight), Qt::AlignCenter,
                     QString("zoom %1").arg(t::kLegendZooms[z]));
  // Indexed by the numeric value of StyleKind, so the words must stay in the order of that enum's
  // values.
  const char* kinds[] = {"node", "line", "area"};
  // A name gets 240 - 6 = 234 pixels; a longer one is clipped at the edge of the first cell.
  for (std::size_t r = 0; r < rows.size(); ++r)
    painter.drawText(QRect(kTextLeft, t::LegendRowTop(r), t::kLegendNameWidth - kTextLeft, t::kLegendRowHeight),
                     Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(std::string(kinds[static_cast<int>(rows[r].Kind)]) + " " + rows[r].Name));
}

}  // namespace

constexpr const char* kUsage = "usage: style-legend FOLDER OUT.png\n";

int main(int argc, char** argv) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  namespace fs = std::filesystem;
  namespace v = tavra::viewer;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // No window is opened: the text is drawn off screen.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Must come after the platform variable is set, because Qt reads it here, and before WriteNames,
  // because drawing text needs a running QGuiApplication. A platform the user has already chosen
  // is kept.
  QGuiApplication app(argc, argv);
  try {
    const fs::path folder = argv[1];
    // A missing folder counts as a usage error, exit code 2; failures after this point give 1.
    if (!fs::is_directory(folder)) {
      std::fprintf(stderr, "style-legend: no style folder %s\n", argv[1]);
      return 2;
    }
    v::TMapStyle style;
    // The reader is built on the parent folder and then asked for this one.
    v::InstallStyle(v::StyleFolders(folder.parent_path()).Read(folder, v::DefaultStyleParams(), false), style);
    // The rows keep pointers to rules of `style`, so it has to stay alive and unchanged until the
    // names are written.
    const std::vector<tavra::tools::LegendRow> rows = tavra::tools::LegendRows(style);
    // Not const, since WriteNames draws into it; encoding must wait until that is done or the PNG
    // would lack its captions.
    v::TImageBGRA image = tavra::tools::DrawLegend(rows);
    WriteNames(image, rows);
    const std::vector<std::uint8_t> png = v::EncodePngBGRA(image);
    tavra::platform::WriteFileReplacing(argv[2], png.data(), png.size(), "legend");
    std::printf("style-legend: %zu rules drawn into %s\n", rows.size(), argv[2]);
    return 0;
  } catch (const v::ETavraException& e) {
    // This handler stands before the general one so that the exception's Detail() is printed, not
    // what().
    std::fprintf(stderr, "style-legend: %s\n", e.Detail().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "style-legend: %s\n", e.what());
    return 1;
  }
}
