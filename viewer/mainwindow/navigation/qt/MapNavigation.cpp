/*
 * Connects the map control's events, the application's key and wheel events and two timers to the
 * status bar, the view history and the hooks. Control events act at once; work that needs a
 * settled view waits for RunIdle, which takes a snapshot of the state, lets RunIdlePass decide and
 * then carries out the actions. Paints and map input arm that pass, and a repaint asked for there
 * leads to another pass until nothing is left to do. The fly-in instead paints synchronously, step
 * by step, because each delay depends on the zoom just reached. Handlers run from Qt timers and
 * the event filter go through Guarded.
 */
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QWheelEvent>
#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <memory>

#include "platform/ProcessMemory.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/mainwindow/navigation/Attribution.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {

namespace {

// Runs a handler step, reporting instead of letting an error out of a Qt
// handler; false when it failed.
template <typename Step>
bool Guarded(const char* what, Step&& step) noexcept {
  // Callers use the result to clean up: the fly-in is stopped when its step reports false, while
  // the wheel and key handlers just leave the event unhandled.
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    qWarning("navigation: %s failed: %s", what, e.what());
  } catch (...) {
    qWarning("navigation: %s failed", what);
  }
  return false;
}

// Calling an empty std::function throws, so optional hooks that return a value go through here and
// yield `fallback` when unset.
template <typename R, typename... A>
R Ask(const std::function<R(A...)>& hook, R fallback, A... args) {
  return hook ? hook(args...) : fallback;
}

template <typename... A>
void Tell(const std::function<void(A...)>& hook, A... args) {
  if (hook) hook(args...);
}

// A widget the user types text into: map keys are its text there.
bool IsTextField(const QWidget* w) {
  // The focus may sit on an inner child, such as the line edit of a spin box, so the parents are
  // tried too. The walk stops at the window: a text field that is the parent of a dialog does not
  // count. A null widget gives false.
  for (; w != nullptr; w = w->parentWidget()) {
    if (qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QTextEdit*>(w) != nullptr ||
        qobject_cast<const QPlainTextEdit*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr)
      return true;
    // A combo box that is not editable takes no typed text, so map keys stay active on it.
    if (const auto* combo = qobject_cast<const QComboBox*>(w); combo != nullptr && combo->isEditable()) return true;
    if (w->isWindow()) break;
  }
  return false;
}

bool IsInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return true;
    default:
      return false;
  }
}

// Blends a Qt ARGB pixel over a canvas pixel (blue | green << 8 | red << 16 | tag << 24), keeping the tag.
std::uint32_t Blend(std::uint32_t under, QRgb over) {
  const int a = qAlpha(over);
  // Adding 127 before dividing by 255 rounds to the nearest value instead of truncating: black at
  // alpha 128 over 200 gives (0 + 200 * 127 + 127) / 255 = 100, where the exact value is 99.6.
  const auto mix = [a](int back, int front) { return (front * a + back * (255 - a) + 127) / 255; };
  const int r = mix(static_cast<int>((under >> 16) & 0xFF), qRed(over));
  const int g = mix(static_cast<int>((under >> 8) & 0xFF), qGreen(over));
  const int b = mix(static_cast<int>(under & 0xFF), qBlue(over));
  return (under & 0xFF000000u) | static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

}  // namespace

MapNavigation::MapNavigation(QMainWindow& window, TavraMapWidget& map, Ttavra& control, NavigationHooks hooks)
    : QObject(&window),
      window_(&window),
      map_(&map),
      control_(&control),
      hooks_(std::move(hooks)),
      panels_(std::make_unique<StatusPanels>(*window.statusBar())) {
  // Single shot with a zero interval: the pass runs from the event loop after the current handler
  // has returned, not inside a paint or mouse event.
  idleTimer_.setSingleShot(true);
  idleTimer_.setInterval(0);
  connect(&idleTimer_, &QTimer::timeout, this, [this] { Guarded("idle pass", [this] { RunIdle(); }); });
  flyTimer_.setSingleShot(true);
  connect(&flyTimer_, &QTimer::timeout, this, [this] {
    if (!Guarded("fly-in", [this] { FlyInStep(); })) flyIn_.Stop();  // a failed paint ends it
  });

  control.OnZoomed = [this](TtavraBase&) { OnZoomed(); };
  control.OnRender = [this](TtavraBase&) { OnRender(); };
  control.OnPaint = [this](TtavraBase&) { OnPaint(); };
  control.OnMouseDown = [this](TtavraBase&, TTavraMouseButton b, TShiftState s, std::int32_t x, std::int32_t y) {
    OnMouseDown(b, s, x, y);
  };
  control.OnMouseMove = [this](TtavraBase&, TShiftState s, std::int32_t x, std::int32_t y) { OnMouseMove(s, x, y); };
  control.OnMouseUp = [this](TtavraBase&, TTavraMouseButton b, TShiftState s, std::int32_t x, std::int32_t y) {
    OnMouseUp(b, s, x, y);
  };
  // The control and its tile manager report through the same function, which needs panels_; the
  // initializer list has already created it when the callbacks are set.
  const auto status = [this](const std::string& text, int panel) { panels_->OnDoneFileStat(text, panel); };
  control.FOnDoneFileStat = [status](Ttavra&, const std::string& text, std::int32_t panel) { status(text, panel); };
  control.IMapTileOSM().FOnDoneFileStat = status;

  // The panel reads "0 0 Mo" until the first render event writes the real counters.
  panels_->OnDoneFileStat(DownloadText(0, 0), kPanelMessages);
  // Installed on the application rather than on the map, because key events go to whichever widget
  // has the focus.
  qApp->installEventFilter(this);
}

// The callbacks hold a plain `this`, so each one set in the constructor is cleared here, including
// the one on the tile manager. A callback added there needs its line here too, or the control
// would call into a destroyed object.
MapNavigation::~MapNavigation() {
  qApp->removeEventFilter(this);
  control_->OnZoomed = nullptr;
  control_->OnRender = nullptr;
  control_->OnPaint = nullptr;
  control_->OnMouseDown = nullptr;
  control_->OnMouseMove = nullptr;
  control_->OnMouseUp = nullptr;
  control_->FOnDoneFileStat = nullptr;
  control_->IMapTileOSM().FOnDoneFileStat = nullptr;
}

MapNavigation& InstallNavigation(QMainWindow& window, TavraMapWidget& map, Ttavra& control, NavigationHooks hooks) {
  return *new MapNavigation(window, map, control, std::move(hooks));  // a child of the window
}

// --- The control's events ------------------------------------------------------------------

void MapNavigation::OnZoomed() {
  TTavraProjection& p = control_->Projection();
  // The altitude is brought within bounds before anything below reads it, so the tile nodes and
  // the band text get the corrected value. A bound of 0 or less is skipped here.
  if (control_->AltitudeMin > 0 && p.Altitude() < control_->AltitudeMin) control_->SetAltitude(control_->AltitudeMin);
  if (control_->AltitudeMax > 0 && p.Altitude() > control_->AltitudeMax) control_->SetAltitude(control_->AltitudeMax);
  control_->IMapTileOSM().RebuildAllTileNodePlaceDeja();
  control_->IMapTileOSM().RebuildAllTileNodePlaceDejaNew(p.Altitude(),
                                                         static_cast<std::uint8_t>(control_->TypeProjection()));
  const std::uint8_t band = control_->FctBaseOSMActif();
  // A zoom that stays inside the same band skips both the hook and the extra repaint, but still
  // updates the band panel below.
  if (band_.Changed(band)) {
    Tell(hooks_.BandChanged, band);
    RequestRepaint();
  }
  if (hooks_.Zoomed) hooks_.Zoomed(control_->ZoomActif, control_->DemiZoom);
  // Without the hook the built-in table decides: a DemiZoom of 18 falls in the level that starts
  // at 17 and shows as "24s 800m".
  const ReliefResolution resolution =
      hooks_.Resolution ? hooks_.Resolution(control_->DemiZoom) : ReliefResolutionAt(control_->DemiZoom);
  panels_->OnDoneFileStat(BandPanelText(control_->Bands()[band].ZoomBase, resolution, p.Altitude()), kPanelBand);
}

void MapNavigation::OnRender() {
  panels_->OnDoneFileStat(ZoomPanelText(control_->ZoomActif), kPanelZoom);
  // The line is written into the globe canvas itself, so it has to be drawn again at each render
  // event.
  DrawAttribution();
  if (hooks_.IsolineButton) hooks_.IsolineButton(IsolineButtonImage(control_->ZoomActif));
  const auto downloads =
      hooks_.Downloads ? hooks_.Downloads()
                       : std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(TileDownloadCount.load()),
                                                               static_cast<std::int64_t>(TileDownloadBytes.load())};
  panels_->OnDoneFileStat(DownloadText(downloads.first, downloads.second), kPanelMessages);
  panels_->SetHint(FailedTilesHint(control_->IMapTileOSM().FailedTilesInView().size()), kPanelMessages);
  // Written also when the mode is off, so that the empty text replaces an earlier warning.
  panels_->OnDoneFileStat(control_->ModeMaxPbfTile ? kOverviewText : "", kPanelOverview);
  if (hooks_.Rendered) hooks_.Rendered();
}

void MapNavigation::OnPaint() {
  std::int64_t used = 0;
  // A failed reading must not cost the other figure or the rest of the handler, so the error ends
  // here.
  try {
    used = platform::ProcessResidentBytes();
  } catch (const std::exception&) {
    used = 0;  // no figure: shown as 0
  }
  panels_->OnDoneFileStat(MemoryText(platform::ProcessAvailableVirtualBytes(), used), kPanelMemory);
  if (hooks_.Painted) hooks_.Painted();
  const int zoom = control_->ZoomActif;
  // The zoom is captured by value: the hook hears of the zoom this paint used even if the control
  // has moved on by then. Passing `this` as the context drops the queued call if the navigation is
  // destroyed first. zoomPrec_ starts at 0, so a first paint at another zoom counts as a change.
  if (zoom != zoomPrec_ && hooks_.ZoomChangedAfterPaint)
    QMetaObject::invokeMethod(
        this, [this, zoom] { hooks_.ZoomChangedAfterPaint(zoom); }, Qt::QueuedConnection);
  zoomPrec_ = zoom;
  ArmIdle();
}

void MapNavigation::DrawAttribution() {
  if (hooks_.Exporting && hooks_.Exporting()) return;
  const std::optional<AttributionLine> line =
      AttributionFor(Ask(hooks_.MapSource, kMapSourceOsm), Ask(hooks_.ImagerySource, 0));
  if (!line) return;
  TTavraCanvas& canvas = control_->GlobeCanvas();
  if (!canvas.HasLayers()) return;
  const QString text = QString::fromStdString(line->Text);
  const QFont font = map_->font();
  const QFontMetrics metrics(font);
  QImage label(metrics.horizontalAdvance(text) + 1, metrics.height(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents; without the fill, stray pixels would be blended into the
  // map.
  label.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is converted and read.
    QPainter painter(&label);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(0, metrics.ascent(), text);
  }
  // Blend multiplies by the alpha itself, so it needs colours that are not already premultiplied.
  label = label.convertToFormat(QImage::Format_ARGB32);
  // The offsets locate the label's top-left corner, counted back from the right and bottom edges:
  // a canvas 1000 wide with FromRight 300 starts the text at column 700. On a small canvas the
  // corner can be negative, which is why rows and columns are checked below.
  const int left = canvas.CanvasWidth() - line->FromRight;
  const int top = canvas.CanvasHeight() - line->FromBottom;
  for (int y = 0; y < label.height(); ++y) {
    const int cy = top + y;
    if (cy < 0 || cy >= canvas.CanvasHeight()) continue;
    const auto* row = reinterpret_cast<const QRgb*>(label.constScanLine(y));
    for (int x = 0; x < label.width(); ++x) {
      const int cx = left + x;
      if (cx < 0 || cx >= canvas.CanvasWidth() || qAlpha(row[x]) == 0) continue;
      canvas.SetMapPixel(cx, cy, Blend(canvas.MapPixel(cx, cy), row[x]));
    }
  }
}

// --- Mouse -----------------------------------------------------------------------------------

std::optional<TCoordLL> MapNavigation::PointAt(int x, int y) const {
  TCoordLL pt;
  // A pixel for which the projection has no coordinate gives an empty result; the capture takes
  // that as it is, and the read-out shows its placeholder texts.
  if (!control_->Projection().DeviceXYToLL(x, y, pt)) return std::nullopt;
  return pt;
}

// Reports the emptied outline but asks for no repaint, unlike ApplyCapture; a caller that needs
// the picture updated must request it.
void MapNavigation::ClearCapture() {
  capture_.Clear();
  Tell<const std::vector<TCoordLL>&>(hooks_.OutlineChanged, capture_.Outline());
}

void MapNavigation::ApplyCapture(const CaptureEffects& effects) {
  // The outline goes out first, so that the redraw and the dialog hook already find the new one.
  // An empty DialogActive leaves the dialog's state alone, which differs from one holding false.
  Tell<const std::vector<TCoordLL>&>(hooks_.OutlineChanged, capture_.Outline());
  if (effects.Repaint) control_->RedrawTavra();
  if (effects.DialogActive) Tell(hooks_.ExtractDialogActive, *effects.DialogActive);
}

void MapNavigation::OnMouseDown(TTavraMouseButton button, TShiftState shift, int x, int y) {
  const bool left = button == TTavraMouseButton::mzbLeft;
  const bool right = button == TTavraMouseButton::mzbRight;
  // Set before the early return and the mode checks, since OnMouseMove relies on it to hold back
  // the read-out while the button is down.
  if (left) leftDown_ = true;
  if (right && shift.Shift) {
    Tell(hooks_.CloseGpx);
    control_->RedrawTavra();
    return;
  }
  // This does not end the handler: the same press can also be a double-click that the branches
  // below act on.
  if (left && (shift.Ctrl || shift.Alt) && Ask(hooks_.ExtractDialogVisible, false))
    ApplyCapture(capture_.LeftPress(shift.Ctrl, shift.Alt, PointAt(x, y)));
  // In select-all mode a right press stands for Enter, and a left double-click for Escape when the
  // hook agrees. In this mode a double-click does not reach the LeaveSelection branch.
  if (control_->ModeSelectFeatureAll) {
    if (right) {
      Tell(hooks_.EnterKey);
    } else if (left && shift.Double && Ask(hooks_.SubAreaOrCandidate, false)) {
      Tell(hooks_.EscapeKey);
    }
  } else if (left && shift.Double) {
    Tell(hooks_.LeaveSelection);
    control_->RedrawTavra();
    if (Ask(hooks_.ExtractDialogVisible, false)) Tell(hooks_.ExtractDialogActive, false);
  }
}

void MapNavigation::OnMouseMove(TShiftState shift, int x, int y) {
  if (control_->PasFini) return;  // no read-out and no hints while tiles are loading
  if (Ask(hooks_.ExtractDialogVisible, false)) {
    // The capture gets the move first. When it reports a drag, the read-out and the hover hints
    // are skipped for this event; an empty result lets the move go on as usual.
    if (const auto drag = capture_.Move(shift.Ctrl, PointAt(x, y))) {
      ApplyCapture(*drag);
      return;
    }
  }
  if (leftDown_ || (control_->Zooming && Ask(hooks_.MultipleSelectionMode, false))) return;
  if (const auto pt = PointAt(x, y)) {
    // Degrees are kept in long double for the eight decimals of DegreesText: -0.5 is shown as "
    // -000.50000000".
    const long double lon = static_cast<long double>(pt->XLo) / kUnitsPerDegree;
    const long double lat = static_cast<long double>(pt->YLa) / kUnitsPerDegree;
    panels_->OnDoneFileStat(modeDMS_ ? LongitudeToDMS(lon) : DegreesText(lon), kPanelLongitude);
    panels_->OnDoneFileStat(modeDMS_ ? LatitudeToDMS(lat) : DegreesText(lat), kPanelLatitude);
  } else {
    panels_->OnDoneFileStat(kNoLongitudeText, kPanelLongitude);
    panels_->OnDoneFileStat(kNoLatitudeText, kPanelLatitude);
  }
  const std::int32_t elevation = control_->Elevation_Meter(x, y);
  // Without an elevation under the mouse the panel keeps its last text. With sharpening on, a grid
  // value of 405 is shown as " 135 m".
  if (elevation != kNoElevation)
    panels_->OnDoneFileStat(ElevationText(elevation, Ask(hooks_.Sharpened, false)), kPanelElevation);
  Tell(hooks_.Hover, x, y);
}

void MapNavigation::OnMouseUp(TTavraMouseButton button, TShiftState shift, int x, int y) {
  KeepSelectAllAltitude();
  leftDown_ = false;
  if (button == TTavraMouseButton::mzbLeft && Ask(hooks_.ExtractDialogVisible, false))
    ApplyCapture(capture_.LeftRelease(shift.Ctrl));
  if (button == TTavraMouseButton::mzbRight) {
    // A right click with Shift only closed the GPX overlay.
    if (!shift.Shift && !control_->ZoomRect && !Ask(hooks_.MultipleSelectionMode, false) && !control_->PasFini)
      Tell(hooks_.Select, x, y);
    return;
  }
  // Reached by releases other than the right button's, so a right click moves no focus. From the
  // first such release on, OnKey accepts keys whichever widget of this window has the focus;
  // nothing here sets keyPreview_ back.
  map_->setFocus(Qt::MouseFocusReason);
  keyPreview_ = true;
}

void MapNavigation::KeepSelectAllAltitude() {
  // Both conditions must hold: the panel is shown and select-all is on. Called after wheel steps
  // and mouse releases, the points where a user action may have taken the view below the minimum.
  if (!Ask(hooks_.SelectedPanelVisible, false) || !control_->ModeSelectFeatureAll) return;
  if (control_->Projection().Altitude() >= kSelectAllMinAltitude) return;
  control_->SetAltitude(kSelectAllMinAltitude);
  control_->RedrawTavra();
}

void MapNavigation::RequestRepaint() {
  control_->Redraw = true;
  control_->RedrawTavra();
}

// --- Wheel and keys ----------------------------------------------------------------------------

bool MapNavigation::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == map_ && IsInputEvent(type)) ArmIdle();
  // Stays false when a handler throws, so the event then goes on to its normal receiver.
  bool handled = false;
  if (type == QEvent::Wheel && watched == map_) {
    Guarded("wheel", [&] { handled = OnWheel(event); });
  } else if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    Guarded("key", [&] { handled = OnKey(watched, event); });
  }
  return handled;
}

bool MapNavigation::OnWheel(QEvent* event) {
  auto* wheel = static_cast<QWheelEvent*>(event);
  // A panel over the map takes its own wheel events, also those it passes on.
  if (map_->childAt(wheel->position().toPoint()) != nullptr) return false;
  // Returning before the accumulator is touched means that turns made while the wheel is blocked
  // do not add up to a jump later.
  if (!map_->isEnabled() || Ask(hooks_.WheelBlocked, false)) return false;
  // The horizontal delta is used when there is no vertical one, as some platforms turn the axis
  // while Alt is held. Two deltas of 60 give 0 steps and then 1.
  const int steps = wheel_.Add(wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x());
  // A partial notch is consumed as well; otherwise the map widget would also handle deltas that
  // are already counted here.
  wheel->accept();
  if (steps == 0) return true;
  map_->setFocus(Qt::OtherFocusReason);
  TTavraProjection& p = control_->Projection();
  // Each step starts from the rounded result of the one before: two notches away from the user
  // take 1000 to 833 and then to 694, within the bounds.
  for (int i = 0; i < std::abs(steps); ++i)
    control_->SetAltitude(WheelStepAltitude(p.Altitude(), steps < 0, control_->AltitudeMin, control_->AltitudeMax));
  KeepSelectAllAltitude();
  RequestRepaint();
  return true;
}

// Watches keys without consuming them: each path returns false, so the focused widget still gets
// the key after the hooks have run.
bool MapNavigation::OnKey(QObject* watched, QEvent* event) {
  // A key is seen once, at the widget that has the focus, and only in this window.
  QWidget* focus = QApplication::focusWidget();
  // The application filter sees the same key again for each object it is delivered to, so the
  // other receivers are ignored to keep one press from acting twice. Without a focus widget the
  // window itself is the receiver that counts.
  if (watched != (focus != nullptr ? static_cast<QObject*>(focus) : window_)) return false;
  if (focus != nullptr && focus->window() != window_) return false;
  const bool reachesWindow = keyPreview_ || focus == nullptr || focus == window_;
  if (!reachesWindow) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::KeyRelease) {
    // Auto-repeat sends releases while the key is still held; those must not reach the capture.
    // This comes before the text-field check, so a real release is noticed there too.
    if (!key->isAutoRepeat()) capture_.KeyRelease();
    return false;
  }
  if (IsTextField(focus)) return false;  // the key is text there
  if (!map_->isEnabled()) return false;  // the map takes no command while it is disabled
  switch (key->key()) {
    case Qt::Key_X:
      // Holding the key down or pressing it during a flight does not restart it. The inner Guarded
      // is needed because the state must be stopped after a failure, which the guard in
      // eventFilter does not do.
      if (!key->isAutoRepeat() && !flyIn_.Running() && !Guarded("fly-in", [this] { StartFlyIn(); })) flyIn_.Stop();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Tell(hooks_.EnterKey);
      break;
    case Qt::Key_Escape:
      Tell(hooks_.EscapeKey);
      break;
    default:
      break;
  }
  return false;
}

// --- Fly-in ----------------------------------------------------------------------------------

void MapNavigation::StartFlyIn() {
  TTavraProjection& p = control_->Projection();
  control_->SetAltitude(control_->AltitudeMax);
  control_->SetCenterLatitude(kFlyInLatitude);
  control_->SetCenterLongitude(kFlyInLongitude);
  RequestRepaint();
  // Painted at once so that ZoomActif belongs to the starting view when flyIn_ records it.
  control_->Paint();
  flyIn_.Start(control_->ZoomActif, p.Altitude());
  FlyInNext();
}

void MapNavigation::FlyInStep() {
  // Covers a timer shot that arrives after the flight was stopped.
  if (!flyIn_.WantsStep()) return;
  TTavraProjection& p = control_->Projection();
  control_->SetScaleFactor(p.ScaleFactor() * kFlyInStepFactor);
  RequestRepaint();
  control_->Paint();  // at once: the step's zoom decides the next one
  flyIn_.AfterStep(control_->ZoomActif, p.Altitude());
  FlyInNext();
}

void MapNavigation::FlyInNext() {
  if (flyIn_.Running()) {
    // The timer is single shot and started after the step's paint, so a slow paint delays the next
    // step instead of letting steps pile up.
    flyTimer_.start(FlyInDelayMs(control_->ZoomActif));
  } else {
    FlyInEnd();
  }
}

// Applies the final scale change once, at the regular end of a flight; a flight stopped by an
// error does not come through here.
void MapNavigation::FlyInEnd() {
  TTavraProjection& p = control_->Projection();
  control_->SetScaleFactor(p.ScaleFactor() / kFlyInEndDivisor);
  RequestRepaint();
}

// --- Idle pass and history ---------------------------------------------------------------------

void MapNavigation::ArmIdle() {
  // A pending shot is left as it is, so many paints and mouse moves in a row share one pass.
  if (!idleTimer_.isActive()) idleTimer_.start();
}

void MapNavigation::StartLoadingClock() {
  // Cleared by RunIdle once the loading text is due; a second start before that measures from the
  // new moment.
  loading_ = true;
  loadingClock_.start();
}

void MapNavigation::RequestRuleSwap(std::function<void()> swap) {
  swapGate_.Request(std::move(swap));
  // Armed here so that the swap does not depend on a later paint or input event to get its first
  // try.
  ArmIdle();
}

void MapNavigation::RequestStyleLoad(const StyleFolders& folders, std::string_view name, const StyleParams& current,
                                     bool only99, std::function<void(const StyleParams&)> done) {
  // Prepared before anything is queued, so an error reaches the caller and leaves a waiting swap
  // untouched. The shared pointer keeps the closure copyable, as std::function requires.
  auto prepared = std::make_shared<PreparedStyle>(folders.Prepare(name, current, only99));
  // `folders` is captured by copy because the caller's object may be gone when the swap runs. If a
  // newer request replaces this one, its `done` is not called.
  RequestRuleSwap([this, folders, prepared, done = std::move(done)] {
    StyleParams inForce;
    TMapStyle& style = control_->Style();
    // Commit takes the prepared style by move, so the closure is good for one run, which is what
    // the gate gives it.
    control_->IMapTileOSM().ReplaceRules(style, [&] { inForce = folders.Commit(std::move(*prepared), style); });
    if (done) done(inForce);
  });
}

void MapNavigation::RunIdle() {
  ++idlePasses_;
  TTavraProjection& p = control_->Projection();
  IdleState s;
  s.ShapeMemoryBytes = Ask(hooks_.ShapeMemoryBytes, std::int64_t{0});
  s.Maintenance = Ask(hooks_.Maintenance, false);
  s.PasFini = control_->PasFini;
  // The clock is read only while a load is being timed; 2.5 seconds come out as 250,000 ticks.
  s.Loading = loading_;
  // Units of 10 microseconds.
  s.LoadingTicks = loading_ ? loadingClock_.nsecsElapsed() / 10'000 : 0;
  // One optional carries two facts: no value means that the export dialog is not visible, and the
  // 0 below is then just a filler.
  const std::optional<int> exportZoom = Ask(hooks_.ExportMinZoom, std::optional<int>{});
  s.ExportDialogVisible = exportZoom.has_value();
  s.ExportMinZoom = exportZoom.value_or(0);
  s.CurrentZoom = control_->ZoomActif;
  s.SelectedPanelVisible = Ask(hooks_.SelectedPanelVisible, false);
  s.SelectAllMode = control_->ModeSelectFeatureAll;
  s.Altitude = p.Altitude();
  // A paint that traced contours without labels clears the map's flag: the
  // settled view gets its labelled paint again.
  if (!control_->IsolineLabelsDone) isolinePassDone_ = false;
  s.IsolinePassDone = isolinePassDone_;
  s.LeftDown = leftDown_;
  s.View = TPos{p.CenterLongitude(), p.CenterLatitude(), p.Altitude()};
  s.EcartPixelSelect = control_->EcartPixelSelect;

  // Labels are asked for anew by each pass: both flags drop here and rise again below when the
  // pass chooses a contour paint.
  isolinePass_ = control_->IsolineLabels = false;
  const IdleActions a = RunIdlePass(s, history_);
  if (a.FreeShapes) Tell(hooks_.FreeShapes);
  // Closing ends the pass at once; a waiting rule swap, the repaint and the history hook are
  // skipped.
  if (a.Close) {
    window_->close();
    return;
  }
  if (a.LoadingText) {
    loading_ = false;
    panels_->OnDoneFileStat(*a.LoadingText, kLoadingTimePanel);
  }
  if (a.ExportMinZoom) Tell(hooks_.SetExportMinZoom, *a.ExportMinZoom);
  if (a.Altitude) control_->SetAltitude(*a.Altitude);
  if (a.ContourPass) isolinePass_ = isolinePassDone_ = control_->IsolineLabels = control_->IsolineLabelsDone = true;
  // New rules only while no tile task reads them.
  if (swapGate_.Apply(control_->IMapTileOSM().FinLoaded())) {
    control_->Redraw = true;
    control_->RedrawTavra();
  }
  // Comes after the altitude, the label flags and the rules, so that the paint finds them all in
  // place.
  if (a.Repaint) RequestRepaint();
  // Called at the end of a pass whether or not a view was recorded, so the hook should be cheap
  // and bear repetition.
  Tell(hooks_.HistoryChanged);
}

void MapNavigation::Restore(const TPos& pos) {
  TTavraProjection& p = control_->Projection();
  control_->SetAltitude(pos.Alt);
  control_->SetCenterLatitude(pos.CenterLa);
  control_->SetCenterLongitude(pos.CenterLo);
  control_->Cadrage();
  // The small globe gets the centre read back from the projection after Cadrage, not the stored
  // one.
  Tell(hooks_.SmallGlobeCentre, p.CenterLongitude(), p.CenterLatitude());
  RequestRepaint();
}

void MapNavigation::Back() {
  // Without an earlier view the map stays where it is; the hook still runs so that the buttons
  // match the history.
  if (const auto pos = history_.Back()) Restore(*pos);
  Tell(hooks_.HistoryChanged);
}

void MapNavigation::Forward() {
  if (const auto pos = history_.Forward()) Restore(*pos);
  Tell(hooks_.HistoryChanged);
}

void MapNavigation::WorldView() {
  // Changes the altitude alone and keeps the centre.
  control_->SetAltitude(control_->AltitudeMax);
  control_->RedrawTavra();
}

}  // namespace tavra::viewer

// The meta-object code of MapNavigation.h, compiled with this source.
#include "moc_MapNavigation.cpp"
