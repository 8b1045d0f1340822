// The main window's status bar: twelve labels of fixed width side by side
// from its left edge, cut at its right edge (panels 10 and 11 in red). The map control and the tile managers write into it through
// OnDoneFileStat, which repaints the panel at once, so a text shows while the
// GUI thread is still busy painting; called from another thread it is queued
// to the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <string>

#include "viewer/mainwindow/navigation/StatusTexts.h"

class QLabel;
class QStatusBar;

namespace tavra::viewer {

class StatusPanels : public QObject {
  Q_OBJECT

 public:
  // Adds the twelve panels to `bar`, which owns them.
  explicit StatusPanels(QStatusBar& bar, QObject* parent = nullptr);

  // Sets panel `panel` to `text` (UTF-8); an index outside 0..11 is ignored.
  void OnDoneFileStat(const std::string& text, int panel);
  QString Text(int panel) const;
  // Sets the hint (tool tip) of panel `panel` on the GUI thread; outside 0..11 ignored.
  void SetHint(const std::string& text, int panel);
  QString Hint(int panel) const;
  QLabel* Label(int panel) const;
  // How often a panel was repainted at once (for tests of the immediate update).
  int Repaints() const noexcept { return repaints_; }

 private:
  void SetNow(const QString& text, int panel);

  std::array<QLabel*, kStatusPanelCount> labels_{};
  int repaints_ = 0;
};

}  // namespace tavra::viewer
