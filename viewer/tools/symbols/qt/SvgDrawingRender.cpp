/*
 * Draws SVG text and parsed drawings through Qt SVG, into images or onto a caller's painter. A
 * parsed drawing is first written back to text and loaded into a fresh renderer, so nothing is
 * kept between calls. The fitted images take a frame from SvgFitFrame, and ViewTransform turns a
 * frame into the mapping that single elements are painted with. The hit test reuses that same
 * element painting on a one-pixel image, so what can be clicked is what is drawn.
 */
#include "viewer/tools/symbols/qt/SvgDrawingRender.h"

#include <QByteArray>
#include <QString>
#include <QSvgRenderer>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <string>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

namespace {

// A renderer of the text; a text Qt SVG cannot draw is refused.
void Load(QSvgRenderer& renderer, std::string_view svgText) {
  if (!renderer.load(QByteArray(svgText.data(), static_cast<qsizetype>(svgText.size()))) || !renderer.isValid())
    throw ETavraException("the SVG text is not a drawing");
}

// Maps the drawing's view box onto `frame`.
QTransform ViewTransform(const QSvgRenderer& renderer, const QRectF& frame) {
  // QTransform applies the last call first: a point loses the box origin, is scaled, then moves to
  // the frame. With box 0 0 24 24 and a 171 x 171 frame at (9.5, 9.5), point (12, 12) is scaled by
  // 7.125 to 85.5 and lands at 95. An empty box gives the identity, which avoids dividing by zero.
  const QRectF box = renderer.viewBoxF();
  QTransform view;
  if (box.width() <= 0 || box.height() <= 0) return view;
  view.translate(frame.x(), frame.y());
  view.scale(frame.width() / box.width(), frame.height() / box.height());
  view.translate(-box.x(), -box.y());
  return view;
}

// The element `id` alone, in place: the painter takes the view's and the
// ancestors' transforms, and Qt SVG draws the element over its own bounds
// (its own transform and inherited styles applied by Qt SVG).
void PaintById(QPainter& painter, QSvgRenderer& renderer, const QString& id, const QTransform& view) {
  if (!renderer.elementExists(id)) return;
  const QRectF bounds = renderer.boundsOnElement(id);
  // Empty bounds draw nothing; Qt SVG would take the device's rectangle for them.
  if (!(bounds.width() > 0) || !(bounds.height() > 0)) return;
  painter.save();
  // The ancestors' transform acts before the view's. The true argument combines both with what the
  // painter already has, which keeps the shift set by HitTestSvgElement.
  painter.setWorldTransform(renderer.transformForElement(id) * view, true);
  renderer.render(&painter, id, bounds);
  painter.restore();
}

QImage TransparentImage(QSize size) {
  if (size.width() < 1 || size.height() < 1)
    throw ETavraException("image size " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                          " is empty");
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QSizeF DrawingSize(const SvgDocument& document) {
  const TSvgSize size = document.Size();
  return {size.Width, size.Height};
}

}  // namespace

QImage RenderSvgTextImage(std::string_view svgText, QSize size) {
  QImage image = TransparentImage(size);
  QSvgRenderer renderer;
  Load(renderer, svgText);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

QRectF SvgFitFrame(QSizeF drawing, QSizeF area, double scale) {
  if (!(drawing.width() > 0) || !(drawing.height() > 0)) return {QPointF(0, 0), area};
  // The smaller ratio keeps the whole drawing visible: 24 x 12 in 48 x 48 takes min(2, 4) = 2,
  // giving a 48 x 24 frame at (0, 12).
  if (!(scale > 0)) scale = std::min(area.width() / drawing.width(), area.height() / drawing.height());
  const QSizeF size = drawing * scale;
  return {QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size};
}

void PaintSvgDrawing(QPainter& painter, const SvgDocument& document, const QRectF& frame) {
  QSvgRenderer renderer;
  Load(renderer, document.Write());
  renderer.render(&painter, frame);
}

void PaintSvgElement(QPainter& painter, const SvgDocument& document, std::size_t element, const QRectF& frame) {
  const TSvgRenderCopy copy = document.RenderCopy();
  if (element >= copy.Ids.size())
    throw ETavraException("no element " + std::to_string(element) + " in a drawing of " +
                          std::to_string(copy.Ids.size()));
  QSvgRenderer renderer;
  Load(renderer, copy.Text);
  PaintById(painter, renderer, QString::fromStdString(copy.Ids[element]), ViewTransform(renderer, frame));
}

QImage RenderSvgDrawing(const SvgDocument& document, QSize size) {
  QImage image = TransparentImage(size);
  QPainter painter(&image);
  PaintSvgDrawing(painter, document, SvgFitFrame(DrawingSize(document), QSizeF(size)));
  return image;
}

QImage RenderSvgElement(const SvgDocument& document, std::size_t element, QSize size) {
  QImage image = TransparentImage(size);
  QPainter painter(&image);
  PaintSvgElement(painter, document, element, SvgFitFrame(DrawingSize(document), QSizeF(size)));
  return image;
}

std::optional<std::size_t> HitTestSvgElement(const SvgDocument& document, const QRectF& frame, QPointF point) {
  const TSvgRenderCopy copy = document.RenderCopy();
  QSvgRenderer renderer;
  Load(renderer, copy.Text);
  const QTransform view = ViewTransform(renderer, frame);
  const std::vector<TSvgElement>& elements = document.Elements();
  // The pixel under the point, as a one-pixel mask per element.
  const QPointF pixel(std::floor(point.x()), std::floor(point.y()));
  // Runs from the last element to the first, because later elements are painted over earlier ones.
  for (std::size_t i = elements.size(); i-- > 0;) {
    if (!elements[i].Graphic) continue;
    QImage mask = TransparentImage(QSize(1, 1));
    {
      // The inner block ends the painter before the mask is read.
      QPainter painter(&mask);
      // Brings the clicked pixel to the mask's only pixel: a click at (37.6, 12.2) shifts
      // everything by (-37, -12).
      painter.translate(-pixel);
      PaintById(painter, renderer, QString::fromStdString(copy.Ids[i]), view);
    }
    // Partly covered edge pixels count as hits, while an unpainted inside lets the search go on to
    // the elements below.
    if (qAlpha(mask.pixel(0, 0)) > 0) return i;
  }
  return std::nullopt;
}

}  // namespace tavra::viewer
