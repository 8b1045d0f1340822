/*
 * Writes the map's current view to position files and applies such files back to the map, reaching
 * the window only through the callbacks in port_. Saving goes from ChooseFile to SaveAs, which
 * completes the name, asks where needed and writes. Loading ends in LoadFile, whether the file
 * came from the dialog or from a favourite's name resolved against folder_. The map is fetched
 * from the port for each operation and may be null, in which case nothing is saved or loaded.
 */
#include "viewer/mainwindow/navigation/qt/ViewPositions.h"

#include <QFileDialog>
#include <QFileInfo>

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/startup/PositionFile.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

ViewPositions::ViewPositions(ViewPositionsPort port, fs::path folder, QWidget& parent)
    : port_(std::move(port)), folder_(std::move(folder)), parent_(parent) {}

QString ViewPositions::ChooseFile(bool save, const char* filter) {
  // The filters are written "caption|pattern"; the dialog shows the caption.
  const std::string written = filter;
  // Without a '|', find returns npos and substr keeps the whole text.
  const QString shown = QString::fromStdString(written.substr(0, written.find('|')));
  const QString folder = QString::fromStdString(folder_.string());
  if (port_.ChooseFile) return port_.ChooseFile(save, folder, shown);
  // The dialog's own overwrite question is off because SaveAs asks after the extension is settled,
  // and that name can differ from the one picked here.
  return save ? QFileDialog::getSaveFileName(&parent_, QString(), folder, shown, nullptr,
                                             QFileDialog::DontConfirmOverwrite)
              : QFileDialog::getOpenFileName(&parent_, QString(), folder, shown);
}

bool ViewPositions::SaveAs(const QString& chosen, const char* extension, bool askOverwrite) {
  Ttavra* map = port_.Map();
  if (chosen.isEmpty() || map == nullptr) return false;
  const fs::path file = WithExtension(fs::path(chosen.toStdString()), extension);
  // The question comes up only for an existing file; answering no leaves it untouched.
  if (askOverwrite && fs::exists(file) && !port_.Confirm(QString::fromLatin1(kOverwriteQuestion))) return false;
  try {
    WritePositionFile(file, PositionOf(map->Projection()));
  } catch (const std::exception& e) {
    port_.Inform(QString::fromStdString(e.what()));
    return false;
  }
  return true;
}

void ViewPositions::Save() {
  SaveAs(ChooseFile(true, kPositionFilter), kPositionExtension, true);
}

void ViewPositions::AddFavourite() {
  SaveAs(ChooseFile(true, kFavouriteFilter), kFavouriteExtension, false);
  // Also after a cancelled dialog: a favourite copied into the folder shows up.
  port_.BuildFavourites();
}

void ViewPositions::LoadFile(const fs::path& file) {
  Ttavra* map = port_.Map();
  if (map == nullptr) return;
  Ttavra& m = *map;
  const std::string message = LoadPositionFile(file, [&m](const ViewPosition& position) {
    ApplyPosition(m, position);
    // Labels are placed anew at the new view.
    m.IMapTileOSM().RebuildAllTileNodePlaceDeja();
  });
  if (!message.empty()) port_.Inform(QString::fromStdString(message));
}

void ViewPositions::Load() {
  const QString chosen = ChooseFile(false, kPositionFilter);
  // A name that is not an existing regular file is treated like a cancelled dialog.
  if (!chosen.isEmpty() && QFileInfo(chosen).isFile()) {
    LoadFile(fs::path(chosen.toStdString()));
    port_.StartLoadingClock();
  }
  // A cancelled dialog still redraws the map.
  port_.Redraw();
}

void ViewPositions::SelectFavourite(const QString& fileName) {
  if (port_.Map() == nullptr) return;
  port_.StartLoadingClock();
  try {
    LoadFile(FavouriteFile(folder_, fileName.toStdString()));
  } catch (const PositionFileError& e) {
    // A name FavouriteFile rejects ends here, before the relief and the redraw.
    port_.Inform(QString::fromStdString(e.what()));
    return;
  }
  port_.GreyRelief();
  port_.Redraw();
}

void ViewPositions::DeleteFavourite(const QString& fileName) {
  try {
    // With the error code, remove does not throw on a file system error, so only a rejected name
    // is reported.
    std::error_code ignored;
    fs::remove(FavouriteFile(folder_, fileName.toStdString()), ignored);
  } catch (const PositionFileError& e) {
    port_.Inform(QString::fromStdString(e.what()));
  }
  // The toolbar rebuilds its menus after the deletion.
}

}  // namespace tavra::viewer
