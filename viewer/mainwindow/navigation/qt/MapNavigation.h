// The map's event handling in the main window: the control's zoom, render
// and paint events keep the status bar and the attribution line in step; its
// mouse events give the coordinate read-out, the extraction-area capture and
// the selection clicks; the wheel zooms one step per notch; X, Enter and
// Escape act through an application event filter (never while a text field
// has the focus); the fly-in steps on a timer; an idle pass runs from a
// zero-time timer armed after every paint and input event; back and forward
// walk the view history.
//
// The main window installs it in one call (InstallNavigation) and fills the
// hooks of the parts that live elsewhere (selection, feature trees, dialogs);
// an empty hook does nothing.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "viewer/foundation/base/MapViewTypes.h"
#include "viewer/mainwindow/IdlePass.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/mainwindow/ViewHistory.h"
#include "viewer/mainwindow/navigation/AreaCapture.h"
#include "viewer/mainwindow/navigation/FlyIn.h"
#include "viewer/mainwindow/navigation/MapEventState.h"
#include "viewer/mainwindow/navigation/RuleSwapGate.h"
#include "viewer/mainwindow/navigation/StatusTexts.h"
#include "viewer/mainwindow/navigation/WheelZoom.h"
#include "viewer/mainwindow/navigation/qt/StatusPanels.h"

class QMainWindow;
class QWidget;
class QEvent;

namespace tavra::viewer {

class Ttavra;
class TtavraBase;
class TavraMapWidget;

// What the navigation asks of the rest of the main window.
struct NavigationHooks {
  // The band-change actions of the zoom event: trees refreshed for the band,
  // selected-features panel rebuilt, style editor and selection panel closed.
  std::function<void(std::uint8_t band)> BandChanged;
  // Every zoom event, after the band's: the relief dialog's switches and the
  // label margins of the tile zoom follow the view.
  std::function<void(int zoom, int reliefLevel)> Zoomed;
  // The isoline button's image (IsolineButtonImage), set at every complete paint.
  std::function<void(int image)> IsolineButton;
  // The tile zoom differs from the last paint's: queued to run after the
  // paint (the style editor reloads its controls for the zoom).
  std::function<void(int zoom)> ZoomChangedAfterPaint;
  // The elevation resolution of a relief level (6..40); empty: ReliefResolutionAt.
  std::function<ReliefResolution(int level)> Resolution;
  // The dialogs' part of the render and paint events.
  std::function<void()> Rendered;
  std::function<void()> Painted;
  // Map-source and imagery-source entries (Attribution.h); empty: the OSM map, no imagery.
  std::function<int()> MapSource;
  std::function<int()> ImagerySource;
  // True while the map's pixels go into exported tiles: no attribution line
  // is drawn into them (the export's page credits the data itself).
  std::function<bool()> Exporting;
  // Downloads started and bytes downloaded since start; empty: the tile managers' counters.
  std::function<std::pair<std::int64_t, std::int64_t>()> Downloads;
  // The relief's sharpening switches are on (the elevation grid holds three times the height).
  std::function<bool()> Sharpened;
  // The extract dialog: visible; its Active flag set (then its FormUpdate run);
  // the capture outline changed (empty: none).
  std::function<bool()> ExtractDialogVisible;
  std::function<void(bool active)> ExtractDialogActive;
  std::function<void(const std::vector<TCoordLL>& outline)> OutlineChanged;
  // A right click with Shift closes the GPX overlay.
  std::function<void()> CloseGpx;
  // The selection at a release point; the double-click that leaves the selection.
  std::function<void(int x, int y)> Select;
  std::function<void()> LeaveSelection;
  // The multiple-selection mode; select-all double-clicks act as Escape while
  // this says a sub-area or a candidate is under the mouse.
  std::function<bool()> MultipleSelectionMode;
  std::function<bool()> SubAreaOrCandidate;
  // Enter and Escape (the selection candidates and the sub-area mode).
  std::function<void()> EnterKey;
  std::function<void()> EscapeKey;
  // The hints of the move handler at (x, y).
  std::function<void(int x, int y)> Hover;
  // The selected-features panel is shown (select-all mode keeps altitude 800 or more).
  std::function<bool()> SelectedPanelVisible;
  // Wheel events are ignored while this says so (the colour chooser is open).
  std::function<bool()> WheelBlocked;
  // The idle pass: loaded shapefile memory and its release, the maintenance
  // notice, the export dialog's minimum zoom (visible, value, set).
  std::function<std::int64_t()> ShapeMemoryBytes;
  std::function<void()> FreeShapes;
  std::function<bool()> Maintenance;
  std::function<std::optional<int>()> ExportMinZoom;
  std::function<void(int zoom)> SetExportMinZoom;
  // The small globe follows the map's centre after a history step.
  std::function<void(long double lon, long double lat)> SmallGlobeCentre;
  // The history changed (a view recorded, a step back or forward): the back
  // and forward buttons follow.
  std::function<void()> HistoryChanged;
};

class MapNavigation : public QObject {
  Q_OBJECT

 public:
  // Wires `control` (shown by `map` in `window`) and installs the filters;
  // creates the status panels in the window's status bar.
  MapNavigation(QMainWindow& window, TavraMapWidget& map, Ttavra& control, NavigationHooks hooks);
  ~MapNavigation() override;

  StatusPanels& Panels() noexcept { return *panels_; }
  ViewHistory& History() noexcept { return history_; }
  const AreaCapture& Capture() const noexcept { return capture_; }
  // Discards the drawn zone (the outline hook hears of it).
  void ClearCapture();
  const FlyIn& FlyInState() const noexcept { return flyIn_; }
  bool KeyPreview() const noexcept { return keyPreview_; }
  bool LeftDown() const noexcept { return leftDown_; }
  // Coordinates in degrees, minutes and seconds (the style's setting).
  void SetModeDMS(bool on) noexcept { modeDMS_ = on; }
  // The contour-pass flags the idle pass keeps with the paint.
  bool IsolinePass() const noexcept { return isolinePass_; }
  bool IsolinePassDone() const noexcept { return isolinePassDone_; }
  void ClearIsolinePassDone() noexcept { isolinePassDone_ = false; }
  // Idle passes run (for tests: a pass that did nothing is not followed by another).
  int IdlePasses() const noexcept { return idlePasses_; }

  // The toolbar's back, forward and world-view buttons; back and forward
  // can step while CanBack and CanForward say so.
  void Back();
  void Forward();
  bool CanBack() const noexcept { return history_.Index() >= 2; }
  bool CanForward() const noexcept { return history_.Count() > history_.Index(); }
  void WorldView();
  // The X key's fly-in.
  void StartFlyIn();
  // A load started (saved position, feature trees): the next complete paint
  // shows its time in panel 8.
  void StartLoadingClock();
  // A new style is put in force by `swap` at the first idle pass that finds
  // no tile task running.
  void RequestRuleSwap(std::function<void()> swap);
  bool RuleSwapWaiting() const noexcept { return swapGate_.Waiting(); }
  // Loads the configuration `name`: read now (a damaged one raises here and
  // changes nothing), put in force and copied into the default folder at the
  // first idle pass without a tile task, through the tile manager's rule
  // replacement; then `done` gets the parameters in force.
  void RequestStyleLoad(const StyleFolders& folders, std::string_view name, const StyleParams& current, bool only99,
                        std::function<void(const StyleParams&)> done);

  // Arms the idle pass (after a paint or an input event).
  void ArmIdle();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnZoomed();
  void OnRender();
  void OnPaint();
  void OnMouseDown(TTavraMouseButton button, TShiftState shift, int x, int y);
  void OnMouseMove(TShiftState shift, int x, int y);
  void OnMouseUp(TTavraMouseButton button, TShiftState shift, int x, int y);
  bool OnWheel(QEvent* event);
  bool OnKey(QObject* watched, QEvent* event);
  void RunIdle();
  void FlyInStep();
  // The next step on the timer, or the end.
  void FlyInNext();
  void FlyInEnd();
  void Restore(const TPos& pos);
  void RequestRepaint();
  void KeepSelectAllAltitude();
  void ApplyCapture(const CaptureEffects& effects);
  void DrawAttribution();
  std::optional<TCoordLL> PointAt(int x, int y) const;

  QMainWindow* window_;
  TavraMapWidget* map_;
  Ttavra* control_;
  NavigationHooks hooks_;
  std::unique_ptr<StatusPanels> panels_;
  QTimer idleTimer_;
  QTimer flyTimer_;
  WheelAccumulator wheel_;
  AreaCapture capture_;
  FlyIn flyIn_;
  BandWatch band_;
  ViewHistory history_;
  RuleSwapGate swapGate_;
  QElapsedTimer loadingClock_;
  bool loading_ = false;
  bool leftDown_ = false;
  bool keyPreview_ = false;
  bool modeDMS_ = false;
  bool isolinePass_ = false;
  bool isolinePassDone_ = false;
  int idlePasses_ = 0;
  int zoomPrec_ = 0;
};

// Installs the navigation in the main window; the window owns it. Its end
// unhooks the control, so the control must outlive it: a window that holds
// the control as a member deletes the navigation (and the map widget) before
// the control goes.
MapNavigation& InstallNavigation(QMainWindow& window, TavraMapWidget& map, Ttavra& control, NavigationHooks hooks = {});

}  // namespace tavra::viewer
