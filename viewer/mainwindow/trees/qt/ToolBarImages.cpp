/*
 * Paints the toolbar's images as vector shapes in cells of 24 by 24 units and hands them out as
 * images or icons. MakeStrip moves the painter's origin to one cell after another, and Draw picks
 * the shape function for that index, so the shapes are written in cell coordinates from 0 to 24.
 * The strip is painted on the first call of ToolImageStrip and kept; ToolImageAt copies one cell
 * out of it and ToolIcon wraps the copy. Shape functions leave their pen, brush and font changed
 * and rely on MakeStrip's save and restore around each cell.
 */
#include "viewer/mainwindow/trees/qt/ToolBarImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <numbers>

#include "viewer/mainwindow/options/ViewOptions.h"

namespace tavra::viewer {

namespace {

constexpr int S = kToolImageSide;

const QColor kInk(40, 40, 40);
const QColor kSea(66, 133, 214);
const QColor kLand(96, 170, 84);
const QColor kRelief(150, 120, 90);
const QColor kYellow(240, 200, 60);
const QColor kRed(200, 40, 40);
const QColor kGrey(150, 150, 150);

// The width is in cell units, which equal pixels because the painter is translated but not scaled.
QPen Pen(const QColor& colour, double width = 1.6) {
  QPen pen(colour, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

void Globe(QPainter& p, QRectF r, bool graticule) {
  p.setPen(Pen(kInk, 1.2));
  p.setBrush(kSea);
  p.drawEllipse(r);
  p.setBrush(kLand);
  p.setPen(Qt::NoPen);
  const QPointF c = r.center();
  // The land outline is laid out for a globe 20 units wide, and k scales it to the given one. The
  // 10-wide globe in SmallGlobe gives k = 0.5, so an offset of -6 becomes -3.
  const double k = r.width() / 20.0;
  QPainterPath land;
  land.moveTo(c + QPointF(-6 * k, -5 * k));
  land.cubicTo(c + QPointF(-1 * k, -8 * k), c + QPointF(3 * k, -2 * k), c + QPointF(-1 * k, 1 * k));
  land.cubicTo(c + QPointF(-3 * k, 4 * k), c + QPointF(1 * k, 7 * k), c + QPointF(-2 * k, 8 * k));
  land.cubicTo(c + QPointF(-7 * k, 4 * k), c + QPointF(-9 * k, -2 * k), c + QPointF(-6 * k, -5 * k));
  p.drawPath(land);
  if (!graticule) return;
  p.setBrush(Qt::NoBrush);
  p.setPen(Pen(Qt::white, 0.8));
  // The meridian pair is one ellipse of half the globe's width: for the globe from x = 2 to 22 it
  // runs from 7 to 17.
  p.drawEllipse(QRectF(c.x() - r.width() / 4, r.top(), r.width() / 2, r.height()));
  p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
}

void Arrow(QPainter& p, bool back) {
  p.setPen(Pen(kInk, 2.2));
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  // Mirrors the whole arrow about x = 12: back puts the tail at x = 19 and the tip at 4, forward
  // puts them at 5 and 20.
  const double dir = back ? 1 : -1;
  arc.moveTo(12 + dir * 7, 18);
  arc.cubicTo(12 + dir * 9, 8, 12 - dir * 2, 4, 12 - dir * 6, 10);
  p.drawPath(arc);
  p.setBrush(kInk);
  p.setPen(Pen(kInk, 1));
  const QPointF tip(12 - dir * 8, 12.5);
  const QPointF poly[] = {tip, tip + QPointF(dir * 1.0, -6.5), tip + QPointF(dir * 6.0, -1.5)};
  p.drawPolygon(poly, 3);
}

void Mountain(QPainter& p, bool filled) {
  QPainterPath m;
  m.moveTo(2, 20);
  m.lineTo(9, 7);
  m.lineTo(13, 13);
  m.lineTo(16, 9);
  m.lineTo(22, 20);
  m.closeSubpath();
  p.setPen(Pen(filled ? kInk : kGrey, 1.4));
  p.setBrush(filled ? QBrush(kRelief) : QBrush(Qt::NoBrush));
  p.drawPath(m);
  if (filled) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The cap's top is the left summit of the outline, (9, 7), and its lower corners follow the
    // slopes on either side, so new summit coordinates must be changed in both places.
    const QPointF snow[] = {{9, 7}, {11, 10.5}, {7.3, 10.2}};
    p.drawPolygon(snow, 3);
  } else {
    p.setPen(Pen(kRed, 2));
    p.drawLine(QPointF(4, 4), QPointF(20, 20));
  }
}

void Bubble(QPainter& p, bool on) {
  QPainterPath b;
  b.addRoundedRect(QRectF(2, 3, 20, 13), 4, 4);
  b.moveTo(7, 15.5);
  b.lineTo(6, 21);
  b.lineTo(12, 15.5);
  p.setPen(Pen(kInk, 1.4));
  p.setBrush(on ? QBrush(kYellow) : QBrush(Qt::white));
  p.drawPath(b.simplified());
  p.setPen(Pen(on ? kInk : kGrey, 1.4));
  // Two lines of text, the second shorter: from x = 6 to 18 at y = 7.5, then from 6 to 14 at y =
  // 11.5.
  for (int i = 0; i < 2; ++i) p.drawLine(QPointF(6, 7.5 + 4 * i), QPointF(18 - 4 * i, 7.5 + 4 * i));
}

void Contours(QPainter& p, bool on) {
  const QColor c = on ? QColor(160, 90, 30) : kGrey;
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    p.setPen(Pen(c, i == 0 ? 1.8 : 1.3));
    // The rings shrink while their centre drifts up and right: radii 9 by 7 around (12, 12) for
    // the first, 3 by 2.4 around (13.6, 10.8) for the last.
    const double dx = 9 - 3 * i, dy = 7 - 2.3 * i;
    p.drawEllipse(QPointF(12 + i * 0.8, 12 - i * 0.6), dx, dy);
  }
}

void OpenFolder(QPainter& p) {
  p.setPen(Pen(kInk, 1.2));
  p.setBrush(QColor(220, 170, 60));
  const QPointF back[] = {{2, 5}, {9, 5}, {11, 7}, {20, 7}, {20, 19}, {2, 19}};
  p.drawPolygon(back, 6);
  p.setBrush(kYellow);
  // The front shares the back's bottom corners, (2, 19) and (20, 19), and must be painted second
  // to cover it.
  const QPointF front[] = {{2, 19}, {5, 10}, {23, 10}, {20, 19}};
  p.drawPolygon(front, 4);
}

void SmallGlobe(QPainter& p) {
  p.setPen(Pen(kGrey, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(1.5, 3.5, 21, 17));
  Globe(p, QRectF(11, 5, 10, 10), false);
}

void Graticule(QPainter& p) {
  // Lines on whole pixels: a sharp grid.
  p.setPen(QPen(kSea, 1.0));
  // A pen one unit wide centred on 3.5, 9.5, 15.5 or 21.5 fills exactly one pixel column or row,
  // so antialiasing has nothing to spread to its neighbours.
  for (int i = 0; i < 4; ++i) {
    p.drawLine(QPointF(3.5 + 6 * i, 2), QPointF(3.5 + 6 * i, 22));
    p.drawLine(QPointF(2, 3.5 + 6 * i), QPointF(22, 3.5 + 6 * i));
  }
}

void ReliefSliders(QPainter& p) {
  p.setPen(Pen(kInk, 1.6));
  for (int i = 0; i < 3; ++i) p.drawLine(QPointF(3, 5 + 7 * i), QPointF(21, 5 + 7 * i));
  p.setBrush(kRelief);
  // The knobs stand at x = 5, 15 and 15; each is 5 high and starts 2.5 above its line, which
  // centres it there.
  for (int i = 0; i < 3; ++i) p.drawRect(QRectF(5 + 5 * i + (i == 1 ? 5 : 0), 2.5 + 7 * i, 4, 5));
}

void Magnifier(QPainter& p) {
  p.setPen(Pen(kInk, 2.2));
  p.setBrush(QColor(200, 225, 250));
  p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
  p.setPen(Pen(kInk, 3.2));
  // The handle starts about 7.07 from the lens centre, within the outer edge of the 2.2 wide rim
  // of radius 6.5, so the two join without a gap.
  p.drawLine(QPointF(15, 15), QPointF(21, 21));
}

void Pin(QPainter& p) {
  p.setPen(Pen(kInk, 1.2));
  p.setBrush(kRed);
  QPainterPath pin;
  pin.moveTo(12, 22);
  pin.cubicTo(4, 13, 5, 3, 12, 3);
  pin.cubicTo(19, 3, 20, 13, 12, 22);
  p.drawPath(pin);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(12, 9.5), 3, 3);
}

void Gear(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kGrey.darker(130));
  // Eight small circles, 45 degrees apart on the rim of the disc drawn next, show their outer
  // parts as teeth reaching 10.6 from the centre.
  for (int i = 0; i < 8; ++i) {
    const double a = i * std::numbers::pi / 4;
    p.drawEllipse(QPointF(12 + 8 * std::cos(a), 12 + 8 * std::sin(a)), 2.6, 2.6);
  }
  p.drawEllipse(QPointF(12, 12), 8, 8);
  // The hub is painted white, not cut out, so it must come after the disc.
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
}

void TileSquares(QPainter& p) {
  p.setPen(Pen(kRed, 1.5));
  p.setBrush(QColor(250, 235, 200));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) p.drawRect(QRectF(2.5 + 10 * i, 2.5 + 10 * j, 9, 9));
}

void Camera(QPainter& p) {
  p.setPen(Pen(kInk, 1.3));
  p.setBrush(kGrey);
  p.drawRoundedRect(QRectF(2, 7, 20, 13), 2, 2);
  p.drawRect(QRectF(8, 4, 8, 3));
  p.setBrush(QColor(30, 60, 110));
  p.drawEllipse(QPointF(12, 13.5), 4.5, 4.5);
}

void QuestionMark(QPainter& p) {
  p.setPen(Pen(kSea.darker(120), 1.4));
  p.setBrush(kSea);
  p.drawEllipse(QPointF(12, 12), 10, 10);
  QFont font = p.font();
  // A size in pixels keeps the glyph in proportion to the cell whatever the screen's resolution; a
  // point size would vary with it.
  font.setPixelSize(15);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, S, S), Qt::AlignCenter, QStringLiteral("?"));
}

void Bolt(QPainter& p) {
  p.setPen(Pen(kInk, 1.2));
  p.setBrush(kYellow);
  const QPointF bolt[] = {{14, 1}, {4, 14}, {11, 14}, {9, 23}, {20, 9}, {13, 9}};
  p.drawPolygon(bolt, 6);
}

void FeatureList(QPainter& p) {
  p.setPen(Pen(kInk, 1.4));
  p.setBrush(kLand);
  for (int i = 0; i < 3; ++i) {
    // The second and third rows are indented by 5, like children under the first. Each line runs
    // at the middle of its box, 2 below the top.
    p.drawRect(QRectF(2.5 + (i ? 5 : 0), 3 + 7 * i, 4, 4));
    p.drawLine(QPointF(9 + (i ? 5 : 0), 5 + 7 * i), QPointF(22, 5 + 7 * i));
  }
}

void LanguageCodes(QPainter& p) {
  QFont font = p.font();
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  p.setPen(kSea);
  p.drawText(QRectF(0, 0, S, S / 2), Qt::AlignCenter, QStringLiteral("FR"));
  p.setPen(kRed);
  p.drawText(QRectF(0, S / 2, S, S / 2), Qt::AlignCenter, QStringLiteral("EN"));
}

void CrossedShape(QPainter& p) {
  p.setPen(Pen(kInk, 1.3));
  p.setBrush(kLand);
  const QPointF shape[] = {{3, 8}, {10, 3}, {18, 6}, {15, 15}, {6, 16}};
  p.drawPolygon(shape, 5);
  p.setPen(Pen(kRed, 2.6));
  p.drawLine(QPointF(14, 14), QPointF(21, 21));
  p.drawLine(QPointF(21, 14), QPointF(14, 21));
}

void Draw(QPainter& p, int index) {
  switch (index) {
    case kOpenImage:
      return OpenFolder(p);
    case kSmallGlobeImage:
      return SmallGlobe(p);
    case kWorldImage:
      return Globe(p, QRectF(2, 2, 20, 20), true);
    case kGraticuleImage:
      return Graticule(p);
    case kUndoImage:
      return Arrow(p, true);
    case kRedoImage:
      return Arrow(p, false);
    case kReliefParametersImage:
      return ReliefSliders(p);
    case kSearchImage:
      return Magnifier(p);
    case kPlacesImage:
      return Pin(p);
    case kSettingsImage:
      return Gear(p);
    case kTilesImage:
      return TileSquares(p);
    case kScreenshotImage:
      return Camera(p);
    case kHelpImage:
      return QuestionMark(p);
    case kSpeedImage:
      return Bolt(p);
    case kFeaturesImage:
      return FeatureList(p);
    case kLanguageImage:
      return LanguageCodes(p);
    case kCloseShapefileImage:
      return CrossedShape(p);
    // These constants come from ViewOptions.h and share one number range with ToolImage; a value
    // used twice would be a duplicate case and would not compile.
    case kReliefOnImage:
      return Mountain(p, true);
    case kReliefOffImage:
      return Mountain(p, false);
    case kHintsOffImage:
      return Bubble(p, false);
    case kHintsOnImage:
      return Bubble(p, true);
    case kIsolineOnImage:
      return Contours(p, true);
    case kIsolineOffImage:
      return Contours(p, false);
    // There are 23 cases for 31 cells, so some cells reach this branch and stay transparent.
    default:
      return;
  }
}

QImage MakeStrip() {
  QImage strip(S * kToolImageCount, S, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so the fill is what makes the unpainted parts
  // transparent.
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  for (int i = 0; i < kToolImageCount; ++i) {
    // Without the save and restore the translations would add up, and one cell's clip, pen and
    // font would carry over into the next.
    p.save();
    p.translate(i * S, 0);
    // Set after the translation, so the rectangle is the current cell; it stops a stroke from
    // spilling into the neighbouring image.
    p.setClipRect(0, 0, S, S);
    Draw(p, i);
    p.restore();
  }
  p.end();
  return strip;
}

}  // namespace

const QImage& ToolImageStrip() {
  // Painted once, on first use. Two of the images draw text, so the first call must come after the
  // QGuiApplication exists.
  static const QImage strip = MakeStrip();
  return strip;
}

QImage ToolImageAt(int index) {
  if (index < 0 || index >= kToolImageCount) {
    // A bad index gives a blank image of normal size, so a button keeps its layout.
    QImage empty(S, S, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    return empty;
  }
  // The copy has its own pixels, so a caller may alter it without touching the strip. Index 3
  // takes columns 72 to 95.
  return ToolImageStrip().copy(index * S, 0, S, S);
}

QIcon ToolIcon(int index) {
  return QIcon(QPixmap::fromImage(ToolImageAt(index)));
}

}  // namespace tavra::viewer
