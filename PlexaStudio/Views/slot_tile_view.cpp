/*
 * Paints one slot tile from a cached look and shows a tooltip over its transfer glyph. Applying a
 * tile copies its texts and brushes into the look, and painting reads only that copy, so a change
 * to the tile stays unseen until the tile is applied again or its selection is refreshed. All
 * drawing uses the tile's design size, which the painter scales to the widget. Hit testing for the
 * tooltip does the reverse and turns the mouse position back into design pixels.
 */
#include "Views/slot_tile_view.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/row_models.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace plexa::views {

namespace {

constexpr double kSlotTileViewRadius = 4;
constexpr double kSlotTileViewStripHeight = 14;

// Sizes are design pixels; the painter's scale takes them to the tile's real size.
QFont slotTileViewFont(double pixels, int weight, bool monospace) {
    QFont font = monospace ? ui::Theme::instance().monospaceFont() : ui::Theme::instance().baseFont();
    if (monospace) font.setFamilies({QStringLiteral("Menlo"), QStringLiteral("SF Mono"), QStringLiteral("Consolas"),
                                     QStringLiteral("monospace")});
    font.setPointSizeF(ui::Theme::pointsFromPixels(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A box with rounded top corners and square bottom ones.
QPainterPath slotTileViewTopRounded(const QRectF& box, double radius) {
    // Runs from bottom left up, across and down. Qt counts angles anticlockwise from three
    // o'clock, so 180 with a sweep of -90 goes from the left side to the top, and 90 with -90 from
    // the top to the right. Each arc's box is twice the radius wide.
    QPainterPath path;
    path.moveTo(box.left(), box.bottom());
    path.lineTo(box.left(), box.top() + radius);
    path.arcTo(QRectF(box.left(), box.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(box.right() - radius, box.top());
    path.arcTo(QRectF(box.right() - 2 * radius, box.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(box.right(), box.bottom());
    path.closeSubpath();
    return path;
}

void slotTileViewText(QPainter& painter, const QRectF& box, const QFont& font, const QBrush& brush,
                      const QString& text, Qt::Alignment align) {
    if (text.isEmpty()) return;
    painter.setFont(font);
    painter.setPen(QPen(brush, 1));
    // The width is measured in design pixels, like the font, so the text is cut at the same letter
    // whatever the tile's real size, apart from rounding of the font.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// The lock of an own slot, drawn rather than set as text: many Linux systems have no font with
// the padlock emoji, and a missing glyph would show as a box. Right-aligned like the glyph text.
void slotTileViewLock(QPainter& painter, const QRectF& strip, const QBrush& brush) {
    const double right = strip.right() - 5;
    // Placed from the strip's centre. In a strip from 0 to 14 the body spans 6 to 11.5 and the
    // shackle's box 2 to 9; the arc ends at 5.5, and two short lines carry it down to the body at
    // 6.
    const QRectF body(right - 8, strip.center().y() - 1, 8, 5.5);
    const QRectF shackle(body.left() + 1.5, body.top() - 4, 5, 7);
    painter.save();
    painter.setPen(QPen(brush, 1.3));
    painter.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, so this is the upper half circle, starting at the
    // right.
    painter.drawArc(shackle, 0, 180 * 16);
    painter.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    painter.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRoundedRect(body, 1, 1);
    painter.restore();
}

}  // namespace

SlotTileView::SlotTileView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    resize(sizeHint());
}

QSize SlotTileView::sizeHint() const { return QSize(SlotTile::kWidth, SlotTile::kHeight); }

// In design pixels: 16 wide, ending 5 from the right edge, as high as the strip. The event handler
// must convert the mouse position before testing against it.
QRectF SlotTileView::glyphBox() { return QRectF(SlotTile::kWidth - 5 - 16, 0, 16, kSlotTileViewStripHeight); }

// A null tile is ignored and the previous one stays on show. The tile is kept after its look is
// copied because refreshSelection reads its selection again later.
void SlotTileView::apply(std::shared_ptr<SlotTile> tile) {
    if (!tile) return;
    m_tile = std::move(tile);
    const SlotTile& t = *m_tile;
    setToolTip(t.isOwn ? QString::fromLatin1(SlotTile::kOwnTip) : QString());
    m_look.background = t.tileBackground();
    m_look.strip = t.stripBrush();
    m_look.number = t.slotNumber();
    m_look.numberBrush = t.stripText();
    m_look.name = t.name;
    m_look.nameBrush = t.nameBrush();
    m_look.detail = t.detail();
    m_look.detailBrush = t.detailBrush();
    if (t.isOwn) {
        m_look.glyph = QString::fromUtf8(SlotTile::kLockGlyph);
        m_look.glyphBrush = t.stripText();
        m_look.glyphTip = QString::fromLatin1(SlotTile::kOwnTip);
    } else {
        // An empty slot gets no glyph, which also turns off the glyph's tooltip in event.
        m_look.glyph = t.name.isEmpty() ? QString() : t.transferGlyph();
        m_look.glyphBrush = QBrush(t.transferColor());
        m_look.glyphTip = engine::Transfers::tip(t.sampleTransfer);
    }
    applySelection();
}

// Updates only the border and the tick, for when the selection or the select mode changed and the
// rest of the look still holds.
void SlotTileView::refreshSelection() {
    if (!m_tile) return;
    applySelection();
}

void SlotTileView::applySelection() {
    const SlotTile& t = *m_tile;
    m_look.border = t.tileBorder();
    m_look.borderThickness = t.tileBorderThickness();
    // A tick appears only in select mode, and only on a slot that has a name and is not an own
    // slot.
    m_look.tickVisible = t.selectMode && !t.name.isEmpty() && !t.isOwn;
    m_look.tick = t.isSelected ? QStringLiteral("☑") : QStringLiteral("☐");
    m_look.tickBrush = t.isSelected ? QBrush(QColor::fromRgba(SlotTile::kTickColour)) : t.stripText();
    update();
}

void SlotTileView::paintEvent(QPaintEvent*) {
    if (!m_tile) return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // From here on all coordinates are design pixels. A widget twice the design width draws at a
    // factor of 2.
    painter.scale(width() / double(SlotTile::kWidth), height() / double(SlotTile::kHeight));
    const QRectF outer(0, 0, SlotTile::kWidth, SlotTile::kHeight);
    const double edge = m_look.borderThickness;

    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.background);
    painter.drawRoundedRect(outer, kSlotTileViewRadius, kSlotTileViewRadius);

    const QRectF inner = outer.adjusted(edge, edge, -edge, -edge);
    const QRectF strip(inner.left(), inner.top(), inner.width(), kSlotTileViewStripHeight);
    painter.setBrush(m_look.strip);
    painter.drawPath(slotTileViewTopRounded(strip, kSlotTileViewRadius));

    slotTileViewText(painter, strip.adjusted(5, 0, 0, 0), slotTileViewFont(10, 400, true), m_look.numberBrush,
                     m_look.number, Qt::AlignLeft);
    // The 20 pixels kept free on the right leave room for the glyph, so the two do not overlap.
    if (m_look.tickVisible)
        slotTileViewText(painter, strip.adjusted(0, 0, -20, 0), slotTileViewFont(12, 700, false), m_look.tickBrush,
                         m_look.tick, Qt::AlignRight);
    if (m_look.glyph == QString::fromUtf8(SlotTile::kLockGlyph))
        slotTileViewLock(painter, strip, m_look.glyphBrush);
    else
        slotTileViewText(painter, strip.adjusted(0, 0, -5, 0), slotTileViewFont(11, 700, false), m_look.glyphBrush,
                         m_look.glyph, Qt::AlignRight);

    const QFont nameFont = slotTileViewFont(12.5, 600, false);
    const QFont detailFont = slotTileViewFont(10.5, 400, true);
    // The body is what remains below the strip inside the border, less its padding. The name takes
    // one line of its font's height, and the detail starts where that ends.
    const QRectF body = QRectF(inner.left(), strip.bottom(), inner.width(), inner.bottom() - strip.bottom())
                            .adjusted(7, 3, -7, -4);
    const double nameHeight = QFontMetricsF(nameFont).height();
    const QRectF nameBox(body.left(), body.top(), body.width(), nameHeight);
    const QRectF detailBox(body.left(), nameBox.bottom(), body.width(), QFontMetricsF(detailFont).height());
    slotTileViewText(painter, nameBox, nameFont, m_look.nameBrush, m_look.name, Qt::AlignLeft);
    slotTileViewText(painter, detailBox, detailFont, m_look.detailBrush, m_look.detail, Qt::AlignLeft);

    // The border lies inside the tile, over the fills.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_look.border, edge));
    // A pen is centred on its path, so the outline moves in by half its thickness. At thickness 2
    // the path lies 1 inside with radius 3, and the stroke covers 0 to 2, reaching the tile's edge
    // without being clipped.
    const double half = edge / 2;
    painter.drawRoundedRect(outer.adjusted(half, half, -half, -half), kSlotTileViewRadius - half, kSlotTileViewRadius - half);
}

bool SlotTileView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && m_tile && !m_look.glyph.isEmpty() && !m_look.glyphTip.isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Undoes the painter's scale: at twice the design width, a mouse x of 200 becomes 100. The
        // lower limit of 1 avoids dividing by zero on a widget without size.
        const QPointF design(help->pos().x() * double(SlotTile::kWidth) / std::max(1, width()),
                             help->pos().y() * double(SlotTile::kHeight) / std::max(1, height()));
        if (glyphBox().contains(design)) {
            QToolTip::showText(help->globalPos(), m_look.glyphTip, this);
            return true;
        }
    }
    // A tooltip request away from the glyph ends up here, where QWidget shows the tip set in
    // apply: the own-slot tip, or nothing for other tiles.
    return QWidget::event(event);
}

}  // namespace plexa::views
