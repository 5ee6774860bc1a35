// The piano keyboard's drawing: the zone band, the keys at rest (cached per size and variant),
// key states, the veil outside the selected zone, the selected note's marks and, over them all,
// the octave labels.
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"

#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"
#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {
namespace {

// Fills without an outline. The painter keeps the new pen and brush afterwards, so callers that
// stroke set their own pen and brush first.
void fillRounded(QPainter& painter, const QRectF& rect, double rx, double ry, const QBrush& brush) {
  if (brush.style() == Qt::NoBrush) return;
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawRoundedRect(rect, rx, ry);
}

// Gives the colour with its alpha as hex text for the cache key, so an opaque 0xFF3D4249 becomes
// "ff3d4249"; a missing brush gives "-".
QString brushKey(const QBrush& brush) {
  return brush.style() == Qt::NoBrush ? QStringLiteral("-") : QString::number(brush.color().rgba(), 16);
}

}  // namespace

// The factor multiplies the alpha the colour already has: 0.8 at a factor of 0.5 gives 0.4. A
// brush that isn't solid gives full transparency instead of a pattern.
QBrush PianoKeyboard::fade(const QBrush& brush, double factor) {
  if (brush.style() != Qt::SolidPattern) return QBrush(QColor::fromRgba(0x00FFFFFFu));
  QColor colour = brush.color();
  colour.setAlphaF(static_cast<float>(std::clamp(colour.alphaF() * factor, 0.0, 1.0)));
  return QBrush(colour);
}

// Here alpha is the opacity of the strong end itself, not a share of the brush's own: 0.32 becomes
// 82 of 255. Both stops keep the same red, green and blue, so only opacity changes along the ramp.
// Object bounding mode stretches it over whatever rectangle is filled, so callers needn't pass
// coordinates.
QBrush PianoKeyboard::ramp(const QBrush& brush, bool rising, double alpha) {
  const QColor base = brush.style() == Qt::SolidPattern ? brush.color() : QColor(255, 255, 255);
  const int a = static_cast<int>(roundHalfEven(std::clamp(alpha, 0.0, 1.0) * 255));
  QLinearGradient g(0, 0.5, 1, 0.5);
  g.setCoordinateMode(QGradient::ObjectBoundingMode);
  g.setColorAt(0, QColor(base.red(), base.green(), base.blue(), rising ? 0 : a));
  g.setColorAt(1, QColor(base.red(), base.green(), base.blue(), rising ? a : 0));
  return QBrush(g);
}

void PianoKeyboard::paintEvent(QPaintEvent*) {
  const KeyboardFit f = fit();
  const KeyboardLayout l(lowestNote_, highestNote_, f.keysWidth, renderScale());
  if (l.whiteWidth() <= 0) return;
  QPainter painter(this);
  // From here on x is counted from the left edge of the keys, as the layout counts it;
  // noteLabelRect adds the same offset back for its callers.
  painter.translate(f.x, 0);
  const double band = bandAreaHeight();
  const double kh = f.keysHeight;
  if (kh < 12) return;
  const double s = l.scale();
  // Rounded to whole device pixels so the lower edge stays sharp: 61.3 units at scale 1.5 are
  // 91.95 pixels, rounded to 92. restImage uses the same formula, and the two must stay equal or
  // redrawn black keys would not cover the cached ones.
  const double bh = roundHalfEven(kh * KeyboardLayout::kBlackLengthFraction * s) / s;

  painter.setRenderHint(QPainter::Antialiasing);
  drawBand(painter, l);
  // Off for the picture and the rectangles laid over it, so their edges aren't blended; the
  // rounded shapes before and after need it on.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.drawImage(QPointF(0, band), restImage(l, f));
  drawKeyStates(painter, l, band, kh, bh);
  drawVeil(painter, l, band, kh);
  painter.setRenderHint(QPainter::Antialiasing);
  drawSelectedNote(painter, l, band, kh, bh);
  // Labels come last so that redrawn keys, veil and selection marks can't cover them. This is why
  // noteLabelInk has to work the veil into the colour itself.
  drawNoteLabels(painter, l, band, kh);
}

void PianoKeyboard::drawBand(QPainter& painter, const KeyboardLayout& layout) const {
  const QList<KeyZone*> list = zones();
  if (list.isEmpty()) return;
  const double rh = rowHeight();
  const QBrush track = brushes_.get(QStringLiteral("BandTrackBrush"));
  // Tracks cover rows without a zone too. With rows 14 high, row 1 starts at 2 + 16 = 18, the same
  // top that drawZone and edgeAt compute.
  for (int r = 0; r < rows(); ++r)
    fillRounded(painter, QRectF(0, 2 + r * (rh + 2), layout.width(), rh), 2, 2, track);
  // With no zone selected, all are drawn at full emphasis; once one is selected, the unselected
  // ones step back.
  const bool anySelected = std::any_of(list.begin(), list.end(), [](KeyZone* z) { return z->isSelected(); });
  for (KeyZone* zone : list) drawZone(painter, layout, *zone, zone->isSelected() || !anySelected);
}

void PianoKeyboard::drawZone(QPainter& painter, const KeyboardLayout& layout, const KeyZone& zone,
                             bool emphasised) const {
  const double rh = rowHeight();
  // Low and high are put in order before clamping, so a zone with swapped ends still draws from
  // left to right.
  const int lo = std::clamp(std::min(zone.low(), zone.high()), layout.lowest(), layout.highest());
  const int hi = std::clamp(std::max(zone.low(), zone.high()), layout.lowest(), layout.highest());
  const double x0 = layout.slice(lo).left;
  const double x1 = layout.slice(hi).right;
  const double top = 2 + zone.row() * (rh + 2);
  const QBrush brush = DesignTokens::zoneBrush(this, zone.colorIndex());
  // One unit narrower than its keys and moved in by half a unit, so adjoining zones show a gap;
  // the minimum of 2 keeps very narrow ones visible.
  const double w = std::max(x1 - x0 - 1, 2.0);
  const QRectF z(x0 + 0.5, top, w, rh);
  const double strength = zone.isDimmed() ? 0.4 : 1;
  // The two factors multiply: a dimmed zone beside a selected one is filled at 0.14 * 0.4 = 0.056,
  // an emphasised one that isn't dimmed at 0.32.
  const double fill = (emphasised ? 0.32 : 0.14) * strength;

  double a = 0;
  if (zone.lowRampKeys() > 0) {
    // The ramp ends where the key after its last one begins: from 48 with 12 ramp keys it spans 48
    // to 59 and stops at the left of 60. The sum is taken in long long so a huge count can't
    // overflow before the clamp, and half the width is the limit so two ramps never overlap.
    const int n = static_cast<int>(std::clamp<long long>(static_cast<long long>(lo) + zone.lowRampKeys(),
                                                         layout.lowest(), layout.highest()));
    a = std::min(w / 2, layout.slice(n).left - x0);
  }
  double b = 0;
  if (zone.highRampKeys() > 0) {
    // Mirrors the low side: from 72 with 12 ramp keys it starts at the right of 60 and spans 61 to
    // 72.
    const int n = static_cast<int>(std::clamp<long long>(static_cast<long long>(hi) - zone.highRampKeys(),
                                                         layout.lowest(), layout.highest()));
    b = std::min(w / 2, x1 - layout.slice(n).right);
  }
  const QRectF body(z.x() + a, top, std::max(0.0, w - a - b), rh);
  // Rounded corners only when no ramp adjoins; beside a ramp they would leave notches at the seam.
  if (a <= 0 && b <= 0) {
    fillRounded(painter, body, 2, 2, fade(brush, fill));
  } else {
    painter.fillRect(body, fade(brush, fill));
  }
  if (a > 0) painter.fillRect(QRectF(z.x(), top, a, rh), ramp(brush, true, fill));
  if (b > 0) painter.fillRect(QRectF(body.right(), top, b, rh), ramp(brush, false, fill));
  fillRounded(painter, QRectF(z.x(), top, w, 2), 1, 1, fade(brush, (emphasised ? 1 : 0.45) * strength));
  if (zone.isSelected()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Draw::pen(brush, 1));
    painter.drawRoundedRect(z.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    // The solid bars at both ends mark the edges that can be dragged; edgeAt likewise considers
    // only editable zones.
    if (zone.isEditable()) {
      painter.fillRect(QRectF(z.x(), top, 2, rh), brush);
      painter.fillRect(QRectF(z.x() + w - 2, top, 2, rh), brush);
    }
  }
  // Zones up to 28 wide or rows under 9 high go without text. Otherwise the text starts 5 in and
  // may take w - 8, which leaves 3 free on the right.
  if (zone.label().isEmpty() || w <= 28 || rh < 9) return;
  const QBrush labelBrush = brushes_.get(QStringLiteral("BandLabelBrush"));
  const QFont font = panelFont(this);
  const QString text = QFontMetricsF(font).elidedText(zone.label(), Qt::ElideRight, w - 8);
  const QSizeF size = panelTextSize(font, text);
  drawPanelText(painter, font, emphasised ? labelBrush : fade(labelBrush, 0.6),
                QPointF(z.x() + 5, top + (rh - size.height()) / 2 + 0.5), text);
}

// Must name whatever the cached picture depends on. A new brush or measure used in restImage,
// drawWhiteKey or drawBlackKey has to be added here, or the old picture would stay on screen after
// a change.
QString PianoKeyboard::restCacheKey(const KeyboardFit& fit) const {
  return QStringLiteral("%1x%2@%3 %4-%5 %6 %7 %8 %9 %10")
      .arg(fit.keysWidth)
      .arg(fit.keysHeight)
      .arg(renderScale())
      .arg(lowestNote_)
      .arg(highestNote_)
      .arg(static_cast<int>(DesignTokens::variantOf(this)))
      .arg(brushKey(brushes_.get(QStringLiteral("WhiteKeyBrush"))))
      .arg(brushKey(brushes_.get(QStringLiteral("BlackKeyBrush"))))
      .arg(brushKey(brushes_.get(QStringLiteral("KeyEdgeBrush"))))
      .arg(font().family());
}

const QImage& PianoKeyboard::restImage(const KeyboardLayout& layout, const KeyboardFit& fit) const {
  const QString key = restCacheKey(fit);
  if (key == restKey_ && !rest_.isNull()) return rest_;
  const double s = layout.scale();
  // Sized in device pixels and rounded up so the last partial pixel isn't cut off: 533.4 units at
  // scale 1.5 are 800.1 pixels, so 801.
  QImage image(static_cast<int>(std::ceil(fit.keysWidth * s)), static_cast<int>(std::ceil(fit.keysHeight * s)),
               QImage::Format_ARGB32_Premultiplied);
  // Set before the painter opens, so the key drawing can keep working in logical units on both the
  // image and the widget.
  image.setDevicePixelRatio(s);
  // A new QImage holds undefined pixels, which would show wherever a key has no fill.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const double kh = fit.keysHeight;
  const double bh = roundHalfEven(kh * KeyboardLayout::kBlackLengthFraction * s) / s;
  const QBrush white = brushes_.get(QStringLiteral("WhiteKeyBrush"));
  const QBrush black = brushes_.get(QStringLiteral("BlackKeyBrush"));
  // White keys go first because black ones lie over them. The long long counter can step past the
  // largest int without overflow.
  for (long long n = layout.lowest(); n <= layout.highest(); ++n)
    if (!KeyboardLayout::isBlack(static_cast<int>(n))) drawWhiteKey(painter, layout, static_cast<int>(n), 0, kh, white);
  for (long long n = layout.lowest(); n <= layout.highest(); ++n)
    if (KeyboardLayout::isBlack(static_cast<int>(n))) drawBlackKey(painter, layout, static_cast<int>(n), 0, bh, black);
  // The painter must let go of the image before it is moved into the cache. The reference returned
  // then stays valid until the next rebuild.
  painter.end();
  restKey_ = key;
  rest_ = std::move(image);
  return rest_;
}

void PianoKeyboard::drawWhiteKey(QPainter& painter, const KeyboardLayout& layout, int note, double band, double kh,
                                 const QBrush& fill) const {
  const KeySpan span = layout.keyExtent(note);
  // One device pixel in logical units, 0.5 at scale 2. A key draws the line on its right side, and
  // the lowest note adds one on its left, where no neighbour supplies it.
  const double px = 1 / layout.scale();
  if (fill.style() != Qt::NoBrush) painter.fillRect(QRectF(span.left, band, span.right - span.left, kh), fill);
  const QBrush edge = brushes_.get(QStringLiteral("KeyEdgeBrush"));
  if (edge.style() != Qt::NoBrush) {
    painter.fillRect(QRectF(span.right - px, band, px, kh), edge);
    if (note == layout.lowest()) painter.fillRect(QRectF(span.left, band, px, kh), edge);
  }
}

void PianoKeyboard::drawBlackKey(QPainter& painter, const KeyboardLayout& layout, int note, double band, double bh,
                                 const QBrush& fill) const {
  const KeySpan span = layout.keyExtent(note);
  const double w = span.right - span.left;
  const double px = 1 / layout.scale();
  const QBrush edge = brushes_.get(QStringLiteral("KeyEdgeBrush"));
  const bool hasEdge = edge.style() != Qt::NoBrush;
  // The edge colour covers the whole key and the fill goes on top, inset by one pixel left, right
  // and below but not at the top. Without a fill brush the key stays in the edge colour.
  if (hasEdge) painter.fillRect(QRectF(span.left, band, w, bh), edge);
  if (fill.style() == Qt::NoBrush) return;
  if (hasEdge) {
    painter.fillRect(QRectF(span.left + px, band, std::max(0.0, w - 2 * px), bh - px), fill);
  } else {
    painter.fillRect(QRectF(span.left, band, w, bh), fill);
  }
}

QBrush PianoKeyboard::keyFill(int note) const {
  const bool black = KeyboardLayout::isBlack(note);
  // Sounding or pressed wins over hover, and hover over rest, so moving the pointer across a
  // sounding key doesn't change its look.
  if (activeNotes_.contains(note) || note == pressedNote_) return brushes_.get(QStringLiteral("ActiveKeyBrush"));
  if (note == hoverNote_)
    return brushes_.get(black ? QStringLiteral("BlackKeyHoverBrush") : QStringLiteral("WhiteKeyHoverBrush"));
  return brushes_.get(black ? QStringLiteral("BlackKeyBrush") : QStringLiteral("WhiteKeyBrush"));
}

// Keys whose state differs from rest are drawn again over the cached picture: a white key, then
// the black keys that lie over it, then the black keys with a state of their own.
void PianoKeyboard::drawKeyStates(QPainter& painter, const KeyboardLayout& layout, double band, double kh,
                                  double bh) const {
  QSet<int> marked = activeNotes_;
  if (pressedNote_ >= 0) marked.insert(pressedNote_);
  if (hoverNote_ >= 0) marked.insert(hoverNote_);
  QSet<int> blacks;
  for (int note : marked) {
    if (!layout.contains(note)) continue;
    if (KeyboardLayout::isBlack(note)) {
      blacks.insert(note);
      continue;
    }
    drawWhiteKey(painter, layout, note, band, kh, keyFill(note));
    // Redrawing a white key paints over the black keys beside it, so those are drawn again, each
    // in its own state. For 60 that is 61 only, since 59 is white; for 62 it is 61 and 63. The set
    // draws a shared neighbour once.
    for (int neighbour : {note - 1, note + 1})
      if (layout.contains(neighbour) && KeyboardLayout::isBlack(neighbour)) blacks.insert(neighbour);
  }
  for (int note : blacks) drawBlackKey(painter, layout, note, band, bh, keyFill(note));
}

void PianoKeyboard::drawVeil(QPainter& painter, const KeyboardLayout& layout, double band, double kh) const {
  if (!dimOutsideSelectedZone_) return;
  const QBrush dim = brushes_.get(QStringLiteral("DimBrush"));
  if (dim.style() == Qt::NoBrush) return;
  const QList<KeyZone*> list = zones();
  // The first selected zone in the list decides. veiled() picks it the same way, and both must
  // change together or label colours would no longer match the veil.
  const auto selected = std::find_if(list.begin(), list.end(), [](KeyZone* z) { return z->isSelected(); });
  if (selected == list.end()) return;
  const KeyZone& zone = **selected;
  const double lx = layout.slice(std::clamp(std::min(zone.low(), zone.high()), layout.lowest(), layout.highest())).left;
  const double rx = layout.slice(std::clamp(std::max(zone.low(), zone.high()), layout.lowest(), layout.highest())).right;
  if (lx > 0) painter.fillRect(QRectF(0, band, lx, kh), dim);
  if (rx < layout.width()) painter.fillRect(QRectF(rx, band, layout.width() - rx, kh), dim);
}

void PianoKeyboard::drawSelectedNote(QPainter& painter, const KeyboardLayout& layout, double band, double kh,
                                     double bh) const {
  const QBrush selected = brushes_.get(QStringLiteral("SelectedBrush"));
  // Drops a selection outside the range shown, which on the default 21 to 108 includes the -1 for
  // no selection.
  if (!layout.contains(selectedNote_) || selected.style() == Qt::NoBrush) return;
  const KeySpan span = layout.keyExtent(selectedNote_);
  const double bottom = band + (KeyboardLayout::isBlack(selectedNote_) ? bh : kh);
  const double w = span.right - span.left;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(Draw::pen(selected, 1.5));
  // The inset of 1.5 keeps the outline, half of whose width falls outside its path, within the
  // key.
  painter.drawRoundedRect(QRectF(span.left + 1.5, band + 1.5, w - 3, bottom - band - 3), 1, 1);
  fillRounded(painter, QRectF(span.left + 3, bottom - 5, w - 6, 2.5), 1, 1, selected);
}

QRectF PianoKeyboard::labelRect(const KeyboardLayout& layout, int note, double band, double kh) const {
  // Only multiples of 12 get a label, with octave note / 12 - 1: 60 gives C4 and 24 gives C1.
  // White keys narrower than 12 units have none.
  if (note % 12 != 0 || !showNoteLabels_ || !layout.contains(note) || layout.whiteWidth() < 12) return {};
  const KeySpan span = layout.keyExtent(note);
  const QSizeF size = panelTextSize(panelFont(this), QStringLiteral("C") + QString::number(note / 12 - 1));
  return {QPointF(span.left + (span.right - span.left - size.width()) / 2, band + kh - size.height() - 3), size};
}

bool PianoKeyboard::veiled(const KeyboardLayout& layout, int note) const {
  if (!dimOutsideSelectedZone_) return false;
  const QList<KeyZone*> list = zones();
  const auto selected = std::find_if(list.begin(), list.end(), [](KeyZone* z) { return z->isSelected(); });
  if (selected == list.end()) return false;
  const int lo = std::clamp(std::min((*selected)->low(), (*selected)->high()), layout.lowest(), layout.highest());
  const int hi = std::clamp(std::max((*selected)->low(), (*selected)->high()), layout.lowest(), layout.highest());
  // Both ends belong to the zone: with 48 to 72 selected, 47 and 73 are veiled while 48 and 72 are
  // not.
  return note < lo || note > hi;
}

QRectF PianoKeyboard::noteLabelRect(int note) const {
  const KeyboardFit f = fit();
  const KeyboardLayout l(lowestNote_, highestNote_, f.keysWidth, renderScale());
  // The same limits at which paintEvent stops, so no rectangle is reported for a label that isn't
  // painted.
  if (l.whiteWidth() <= 0 || f.keysHeight < 12) return {};
  return labelRect(l, note, bandAreaHeight(), f.keysHeight).translated(f.x, 0);
}

// A sounding key is filled with the accent, so its label takes the ink meant for accent fills;
// a key under the veil shows its label through the veil as the key itself does.
QColor PianoKeyboard::noteLabelInk(int note) const {
  const KeyboardFit f = fit();
  const KeyboardLayout l(lowestNote_, highestNote_, f.keysWidth, renderScale());
  const bool sounding = activeNotes_.contains(note) || note == pressedNote_;
  const QBrush set = brushes_.get(QStringLiteral("LabelBrush"));
  QColor ink = set.style() != Qt::NoBrush ? set.color() : QColor::fromRgba(kWhiteKeyInk);
  if (sounding) ink = firstSet(brushes_.get(QStringLiteral("ActiveLabelBrush")), QBrush(ink)).color();
  const QBrush dim = brushes_.get(QStringLiteral("DimBrush"));
  if (dim.style() == Qt::NoBrush || !veiled(l, note)) return ink;
  const QColor veil = dim.color();
  const double a = veil.alphaF();
  // Ordinary blending of the veil over the ink, per channel: a black veil at 0.4 turns a channel
  // of 1.0 into 0.6. The ink keeps its own alpha.
  const auto mix = [a](double top, double under) { return top * a + under * (1 - a); };
  return QColor::fromRgbF(static_cast<float>(mix(veil.redF(), ink.redF())), static_cast<float>(mix(veil.greenF(), ink.greenF())),
                          static_cast<float>(mix(veil.blueF(), ink.blueF())), ink.alphaF());
}

void PianoKeyboard::drawNoteLabels(QPainter& painter, const KeyboardLayout& layout, double band, double kh) const {
  if (!showNoteLabels_) return;
  const QFont font = panelFont(this);
  // Starts at the first C at or above the lowest note: 21 % 12 is 9, so 3 is added and the loop
  // begins at 24. The outer % 12 keeps a range that already starts on a C from skipping it.
  for (int note = layout.lowest() + (12 - layout.lowest() % 12) % 12; note <= layout.highest(); note += 12) {
    const QRectF rect = labelRect(layout, note, band, kh);
    if (rect.isEmpty()) continue;
    drawPanelText(painter, font, QBrush(noteLabelInk(note)), rect.topLeft(), QStringLiteral("C") + QString::number(note / 12 - 1));
  }
}

}  // namespace plexa::ui
