/*
 * Decides the idle work in a fixed order: memory release, the maintenance close, the loading time,
 * and last the steps that need a complete paint. Only the history is changed here; the rest goes
 * back as actions.
 */
#include "viewer/mainwindow/IdlePass.h"

#include "platform/Numeric.h"
#include "viewer/mainwindow/DigitPattern.h"

namespace tavra::viewer {

namespace {
// Units of 10 microseconds per millisecond.
constexpr long double kTicksPerMillisecond = 100.0L;
}  // namespace

IdleActions RunIdlePass(const IdleState& s, ViewHistory& history) {
  IdleActions a;
  if (s.ShapeMemoryBytes > kShapeMemoryLimit) a.FreeShapes = a.Repaint = true;
  // The notice closes the program once the paint in progress is complete.
  if (s.Maintenance && !s.PasFini) {
    a.Close = true;
    return a;
  }
  if (s.Loading && !s.PasFini) {
    // 1,234 ticks are 12.34 ms and show as "T:12"; a time that rounds to zero leaves a bare "T:".
    const std::int64_t ms = platform::RoundEven64(static_cast<long double>(s.LoadingTicks) / kTicksPerMillisecond);
    a.LoadingText = "T:" + OptionalDigits(ms);
  }
  if (s.PasFini) return a;
  if (s.ExportDialogVisible && s.ExportMinZoom != s.CurrentZoom) a.ExportMinZoom = s.CurrentZoom;
  if (s.SelectedPanelVisible && s.SelectAllMode && s.Altitude < kSelectAllMinAltitude) {
    a.Altitude = kSelectAllMinAltitude;
    a.Repaint = true;
  }
  // IsolinePassDone keeps the repaint asked for here from asking for another one.
  if (!s.SelectAllMode && s.CurrentZoom >= kContourPassMinZoom && !s.IsolinePassDone && !s.LeftDown)
    a.ContourPass = a.Repaint = true;
  a.Recorded = history.Record(s.View, s.EcartPixelSelect);
  return a;
}

}  // namespace tavra::viewer
