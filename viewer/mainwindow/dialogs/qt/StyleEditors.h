// The style editor "Feature Chooser", its colour chooser and the SVG symbol
// editor, made with the main window and put in their later-window slots:
// opening the editor shows the rule the trees, the order lists or the
// selection asked for. What they need of the window comes through
// StyleEditorsPort.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/mainwindow/LaterWindows.h"
#include "viewer/mainwindow/trees/TreeCommands.h"

namespace tavra::viewer {

class Ttavra;
class TMapStyle;
struct TJosm;
namespace qt {
class TFormHSV;
class TForm25;
class Tdialogcolor;
}  // namespace qt

struct StyleEditorsPort {
  std::function<Ttavra*()> Map;                              // none before the map control exists
  std::function<void(bool)> EnableMap;                       // the map's widget takes input, or not
  std::function<const TJosm*(int position)> SearchRuleLine;  // the line rule at a place of the line order
  std::function<void()> SelectNone;                          // the window's own clearing of the map's selection
  std::function<void(const QString&)> Inform;
};

class StyleEditors {
 public:
  // `request` is the rule last handed to the editor; it outlives the editors.
  StyleEditors(StyleEditorsPort port, TLaterWindows& windows, TMapStyle& style, const TProgramFolders& folders,
               const std::optional<EditorRequest>& request);
  // The style editor goes first: it pushes colours through the colour chooser.
  ~StyleEditors();
  StyleEditors(const StyleEditors&) = delete;
  StyleEditors& operator=(const StyleEditors&) = delete;

  qt::TFormHSV* Editor() const noexcept { return formHSV_.get(); }
  qt::TForm25* Symbols() const noexcept { return form25_.get(); }
  qt::Tdialogcolor* Colours() const noexcept { return colorDialog_.get(); }

 private:
  StyleEditorsPort port_;
  TLaterWindows& windows_;
  std::unique_ptr<qt::TForm25> form25_;
  // The colour chooser outlives the style editor, which pushes colours through it.
  std::unique_ptr<qt::Tdialogcolor> colorDialog_;
  std::unique_ptr<qt::TFormHSV> formHSV_;
};

}  // namespace tavra::viewer
