// The top toolbar's view options: buttons whose images show their state
// (relief 19/24, hints 26/27, contour lines 29/30), drop-down buttons for the
// graticule step, the favourites and positions, the settings and the help,
// and the projection and imagery lists. Each button runs the state function
// of ViewOptions and tells the window, which applies the switches to the map
// control and asks for a repaint. The main window adds it with
// CreateViewOptionsToolBar.
#pragma once

#include <QComboBox>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <string>

#include "viewer/mainwindow/options/ViewOptions.h"

namespace tavra::viewer {

// What the toolbar asks of the window.
struct ViewOptionsHooks {
  std::function<int()> TileZoom;                    // the view's tile zoom
  std::function<void()> Changed;                    // apply the options to the map control and repaint
  std::function<ProjectionAccess()> Projection;     // for a projection change
  std::function<void(const std::string&)> Command;  // "Small Globe", "Relief Parameters", "Load", "Save" ...
  std::function<void(const std::string&fileName)> SelectFavourite, DeleteFavourite;
  std::filesystem::path FavouritesFolder;
};

inline constexpr const char* kImageIndexProperty = "imageIndex";

class ViewOptionsToolBar : public QToolBar {
 public:
  ViewOptionsToolBar(ViewOptions& options, ViewOptionsHooks hooks, QWidget* parent = nullptr);

  // The buttons and lists, by their captions or hints.
  QToolButton& Relief() const { return *relief_; }
  QToolButton& Isoline() const { return *isoline_; }
  QToolButton& Hints() const { return *hints_; }
  QToolButton& Graticule() const { return *graticule_; }
  QToolButton& Places() const { return *places_; }
  QToolButton& SmallGlobe() const { return *smallGlobe_; }
  QToolButton& Screenshot() const { return *screenshot_; }
  QToolButton& Speed() const { return *speed_; }
  QToolButton& World() const { return *world_; }
  QToolButton& Undo() const { return *undo_; }
  QToolButton& Redo() const { return *redo_; }
  QToolButton& ReliefParameters() const { return *reliefParameters_; }
  QToolButton& Search() const { return *search_; }
  QToolButton& Language() const { return *language_; }
  QToolButton& Settings() const { return *settings_; }
  QToolButton& Tiles() const { return *tiles_; }
  QToolButton& Help() const { return *help_; }
  QComboBox& Projection() const { return *projection_; }
  QComboBox& Imagery() const { return *imagery_; }
  QMenu& Favourites() const { return *favourites_; }
  QMenu& DeleteFavourites() const { return *deletes_; }
  QMenu& GraticuleMenu() const { return *graticuleMenu_; }
  // The image index a button shows, and showing one (its cell of the image strip).
  static int ImageIndex(const QToolButton& button);
  static void SetImage(QToolButton& button, int image);
  // Rebuilds both favourites menus from the folder.
  void BuildFavourites();
  // Shows the options' state on the buttons and menus (after a change from elsewhere).
  void FollowOptions();

 private:
  // `name` is the button's object name, `image` its cell of the image strip.
  QToolButton* AddButton(const char* name, int image, const QString& text, const QString& hint,
                         std::function<void()> run);
  QToolButton* AddDropDown(const char* name, int image, const QString& text, QMenu* menu);
  void Changed();

  ViewOptions& options_;
  ViewOptionsHooks hooks_;
  QToolButton *relief_ = nullptr, *isoline_ = nullptr, *hints_ = nullptr, *graticule_ = nullptr, *places_ = nullptr;
  QToolButton *smallGlobe_ = nullptr, *screenshot_ = nullptr, *speed_ = nullptr, *world_ = nullptr;
  QToolButton *undo_ = nullptr, *redo_ = nullptr, *reliefParameters_ = nullptr, *search_ = nullptr;
  QToolButton *language_ = nullptr, *settings_ = nullptr, *tiles_ = nullptr, *help_ = nullptr;
  QComboBox *projection_ = nullptr, *imagery_ = nullptr;
  QMenu *graticuleMenu_ = nullptr, *favourites_ = nullptr, *deletes_ = nullptr;
  QAction* onOff_ = nullptr;
  std::array<QAction*, kGraticuleSteps.size()> steps_{};
};

ViewOptionsToolBar* CreateViewOptionsToolBar(ViewOptions& options, ViewOptionsHooks hooks, QWidget* parent);

}  // namespace tavra::viewer
