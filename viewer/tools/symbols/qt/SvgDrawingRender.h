// The symbol editor's drawings drawn with Qt SVG: the whole drawing, one
// element alone in its place, and the element under a point (each drawn
// element rendered alone into a one-pixel mask there, the top-most hit
// wins). A frame is the rectangle that the drawing's view box fills; the
// editor's views choose theirs (SvgFitFrame fits and centres one).
#pragma once

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <optional>
#include <string_view>

#include "viewer/tools/symbols/SvgDocument.h"

namespace tavra::viewer {

// `svgText` rendered filling a transparent premultiplied ARGB image of
// `size` (the view box stretched over it). A text Qt SVG cannot draw raises
// ETavraException.
QImage RenderSvgTextImage(std::string_view svgText, QSize size);

// The frame of `drawing` (its Size) scaled by `scale` and centred in `area`;
// scale 0 fits it whole into the area.
QRectF SvgFitFrame(QSizeF drawing, QSizeF area, double scale = 0);

// The whole drawing into `frame`.
void PaintSvgDrawing(QPainter& painter, const SvgDocument& document, const QRectF& frame);
// One element alone, where it lies in the drawing drawn into `frame` (its
// ancestors' transforms and inherited styles applied). An element that draws
// nothing (in defs, or of empty bounds) leaves the painter's device as it was.
void PaintSvgElement(QPainter& painter, const SvgDocument& document, std::size_t element, const QRectF& frame);

// A transparent image of `size` with the drawing, or one element, fitted
// and centred.
QImage RenderSvgDrawing(const SvgDocument& document, QSize size);
QImage RenderSvgElement(const SvgDocument& document, std::size_t element, QSize size);

// The index of the top-most drawn element covering `point` of a view where
// the drawing fills `frame`; none when the point hits no element.
std::optional<std::size_t> HitTestSvgElement(const SvgDocument& document, const QRectF& frame, QPointF point);

}  // namespace tavra::viewer
