// The view's saved positions and favourites: "Save" and "Load" through the
// file dialog, "Add to favorites", and the favourites' entries of the view
// options toolbar, in the window's position folder. What they need of the
// window comes through ViewPositionsPort.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>

class QWidget;

namespace tavra::viewer {

class Ttavra;

struct ViewPositionsPort {
  std::function<Ttavra*()> Map;  // none before the map control exists
  std::function<void()> Redraw;  // a full repaint of the map
  std::function<void(const QString&)> Inform;
  std::function<bool(const QString&)> Confirm;  // an OK or Cancel question
  // A position file to read (save false) or write (save true) in `folder`, of the type the filter names; empty
  // text: cancelled. Empty: the file dialog.
  std::function<QString(bool save, const QString& folder, const QString& filter)> ChooseFile;
  std::function<void()> StartLoadingClock;  // the next complete view shows its load time
  std::function<void()> BuildFavourites;    // the toolbar lists the favourites again
  std::function<void()> GreyRelief;         // a favourite is shown over the grey relief
};

class ViewPositions {
 public:
  ViewPositions(ViewPositionsPort port, std::filesystem::path folder, QWidget& parent);

  const std::filesystem::path& Folder() const noexcept { return folder_; }
  // "Save": the view into a chosen file, asking before it replaces one.
  void Save();
  // "Load": the view of a chosen file (a cancelled dialog still redraws the map).
  void Load();
  // "Add to favorites": the view into a chosen favourite file; the toolbar lists the favourites again.
  void AddFavourite();
  void SelectFavourite(const QString& fileName);
  void DeleteFavourite(const QString& fileName);

 private:
  QString ChooseFile(bool save, const char* filter);
  // Writes the view into a chosen file (the extension appended as needed); false when nothing was written.
  bool SaveAs(const QString& chosen, const char* extension, bool askOverwrite);
  void LoadFile(const std::filesystem::path& file);

  ViewPositionsPort port_;
  std::filesystem::path folder_;
  QWidget& parent_;
};

}  // namespace tavra::viewer
