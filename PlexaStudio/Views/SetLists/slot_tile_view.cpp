#include "Views/SetLists/slot_tile_view.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/row_models.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace plexa::views {

namespace {

constexpr double kSlotTileViewRadius = 4;
constexpr double kSlotTileViewStripHeight = 14;

QFont slotTileViewFont(double pixels, int weight, bool monospace) {
    QFont font = monospace ? ui::Theme::instance().monospaceFont() : ui::Theme::instance().baseFont();
    if (monospace) font.setFamilies({QStringLiteral("Menlo"), QStringLiteral("SF Mono"), QStringLiteral("Consolas"),
                                     QStringLiteral("monospace")});
    font.setPointSizeF(ui::Theme::pointsFromPixels(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A font at one real size with its metrics, made once: every tile of a grid draws the same few.
struct SlotTileViewFace {
    QFont font;
    QFontMetricsF metrics;
};

const SlotTileViewFace& slotTileViewFace(double pixels, int weight, bool monospace) {
    // Sizes are kept to a quarter pixel, so a grid being resized does not fill the cache.
    const int quarter = int(std::lround(pixels * 4));
    const QString key = QStringLiteral("%1/%2/%3").arg(quarter).arg(weight).arg(monospace);
    static QHash<QString, std::shared_ptr<SlotTileViewFace>> faces;
    static QFont base;
    // A change of the theme's fonts makes every kept face stale.
    const QFont current = ui::Theme::instance().baseFont();
    if (current != base) {
        faces.clear();
        base = current;
    }
    std::shared_ptr<SlotTileViewFace>& face = faces[key];
    if (!face) {
        QFont font = slotTileViewFont(quarter / 4.0, weight, monospace);
        face = std::make_shared<SlotTileViewFace>(SlotTileViewFace{font, QFontMetricsF(font)});
    }
    return *face;
}

// A box with rounded top corners and square bottom ones.
QPainterPath slotTileViewTopRounded(const QRectF& box, double radius) {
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

void slotTileViewText(QPainter& painter, const QRectF& box, const SlotTileViewFace& face, const QBrush& brush,
                      const QString& text, Qt::Alignment align) {
    if (text.isEmpty()) return;
    painter.setFont(face.font);
    painter.setPen(QPen(brush, 1));
    const QString shown = face.metrics.elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// The lock of an own slot, drawn rather than set as text: many Linux systems have no font with
// the padlock emoji, and a missing glyph would show as a box. Right-aligned like the glyph text.
void slotTileViewLock(QPainter& painter, const QRectF& strip, const QBrush& brush) {
    const double right = strip.right() - 5;
    const QRectF body(right - 8, strip.center().y() - 1, 8, 5.5);
    const QRectF shackle(body.left() + 1.5, body.top() - 4, 5, 7);
    painter.save();
    painter.setPen(QPen(brush, 1.3));
    painter.setBrush(Qt::NoBrush);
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
    // A click on a slot takes the focus from a list box's text, so Copy and Paste act on slots.
    setFocusPolicy(Qt::ClickFocus);
    resize(sizeHint());
}

QSize SlotTileView::sizeHint() const { return QSize(SlotTile::kWidth, SlotTile::kHeight); }

QRectF SlotTileView::glyphBox() { return QRectF(SlotTile::kWidth - 5 - 16, 0, 16, kSlotTileViewStripHeight); }

void SlotTileView::apply(std::shared_ptr<SlotTile> tile) {
    if (!tile) return;
    // A page read again shows mostly the same slots: those keep their drawing.
    const bool light = SlotTile::isLight();
    const QColor base = tile->base();
    if (m_tile && m_tile != tile && *m_tile == *tile && m_lookLight == light && m_lookBase == base) {
        m_tile = std::move(tile);
        return;
    }
    m_lookLight = light;
    m_lookBase = base;
    m_tile = std::move(tile);
    const SlotTile& t = *m_tile;
    // The tile's short words for a sound that needs a step; the whole sentence is its tip.
    // A refused one, why the export refuses it.
    setToolTip(t.isOwn                                               ? QString::fromLatin1(SlotTile::kOwnTip)
               : t.refused && !t.name.isEmpty()                      ? t.refusalTip()
               : t.sampleTransfer == QLatin1String("convert") && !t.name.isEmpty() ? engine::Transfers::tip(t.sampleTransfer)
                                                                     : QString());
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
        m_look.glyph = t.name.isEmpty() ? QString() : t.transferGlyph();
        m_look.glyphBrush = QBrush(t.transferColor());
        m_look.glyphTip = engine::Transfers::tip(t.sampleTransfer, m_addingTo, m_samples);
    }
    applySelection();
}

void SlotTileView::refreshSelection() {
    if (!m_tile) return;
    applySelection();
}

void SlotTileView::applySelection() {
    const SlotTile& t = *m_tile;
    m_look.border = t.tileBorder();
    m_look.borderThickness = t.tileBorderThickness();
    m_look.tickVisible = t.selectMode && !t.name.isEmpty() && !t.isOwn;
    m_look.tick = t.isSelected ? QStringLiteral("☑") : QStringLiteral("☐");
    m_look.tickBrush = t.isSelected ? QBrush(QColor::fromRgba(SlotTile::kTickColour)) : t.stripText();
    m_drawnStale = true;
    update();
}

void SlotTileView::paintEvent(QPaintEvent*) {
    if (!m_tile || width() <= 0 || height() <= 0) return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_drawnStale || m_drawn.size() != pixels) {
        m_drawn = QPixmap(pixels);
        m_drawn.setDevicePixelRatio(ratio);
        m_drawn.fill(Qt::transparent);
        QPainter onto(&m_drawn);
        paintTile(onto);
        m_drawnStale = false;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_drawn);
}

void SlotTileView::paintTile(QPainter& painter) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const double sx = width() / double(SlotTile::kWidth);
    const double sy = height() / double(SlotTile::kHeight);
    const QRectF outer(0, 0, SlotTile::kWidth, SlotTile::kHeight);
    const double edge = m_look.borderThickness;
    const QRectF inner = outer.adjusted(edge, edge, -edge, -edge);
    const QRectF strip(inner.left(), inner.top(), inner.width(), kSlotTileViewStripHeight);
    const bool lock = m_look.glyph == QString::fromUtf8(SlotTile::kLockGlyph);

    // The shapes at the tile's real size, the border as a fill under the fills: an outline
    // stroked under a scale is the costliest thing a grid of tiles could draw.
    const auto device = [sx, sy](const QRectF& box) {
        return QRectF(box.x() * sx, box.y() * sy, box.width() * sx, box.height() * sy);
    };
    const double radius = kSlotTileViewRadius * sy;
    const QRectF tile = device(outer);
    const QRectF fill = tile.adjusted(edge * sx, edge * sy, -edge * sx, -edge * sy);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.border);
    painter.drawRoundedRect(tile, radius, radius);
    painter.setBrush(m_look.background);
    painter.drawRoundedRect(fill, std::max(0.0, radius - edge * sy), std::max(0.0, radius - edge * sy));
    painter.setBrush(m_look.strip);
    painter.drawPath(slotTileViewTopRounded(device(strip), std::max(0.0, radius - edge * sy)));
    if (lock) {
        painter.save();
        painter.scale(sx, sy);
        slotTileViewLock(painter, strip, m_look.glyphBrush);
        painter.restore();
    }

    // The texts at the tile's real size: glyphs from the font cache, not outlines under a scale.
    const TextSizes sizes = textSizes(QSizeF(width(), height()));
    const SlotTileViewFace& number = slotTileViewFace(sizes.number, 400, true);
    // A number kept readable may be taller than the scaled strip: its line grows, not its text shrinks.
    QRectF stripLine = device(strip);
    stripLine.setHeight(std::max(stripLine.height(), number.metrics.height()));
    const auto inStrip = [&stripLine, sx](double left, double right) {
        return stripLine.adjusted(left * sx, 0, right * sx, 0);
    };
    slotTileViewText(painter, inStrip(5, 0), number, m_look.numberBrush, m_look.number, Qt::AlignLeft);
    if (m_look.tickVisible)
        slotTileViewText(painter, inStrip(0, -20), slotTileViewFace(std::max(12 * sy, sizes.mark), 700, false),
                         m_look.tickBrush, m_look.tick, Qt::AlignRight);
    if (!lock)
        slotTileViewText(painter, inStrip(0, -5), slotTileViewFace(std::max(11 * sy, sizes.mark), 700, false),
                         m_look.glyphBrush, m_look.glyph, Qt::AlignRight);
    const SlotTileViewFace& name = slotTileViewFace(sizes.name, 600, false);
    const SlotTileViewFace& detail = slotTileViewFace(sizes.detail, 400, true);
    QRectF body = device(QRectF(inner.left(), strip.bottom(), inner.width(), inner.bottom() - strip.bottom())
                             .adjusted(7, 3, -7, -4));
    body.setTop(std::max(body.top(), stripLine.bottom() + 1));
    const QRectF nameBox(body.left(), body.top(), body.width(), name.metrics.height());
    const QRectF detailBox(body.left(), nameBox.bottom(), body.width(), detail.metrics.height());
    slotTileViewText(painter, nameBox, name, m_look.nameBrush, m_look.name, Qt::AlignLeft);
    if (sizes.detailShown)
        slotTileViewText(painter, detailBox, detail, m_look.detailBrush, m_look.detail, Qt::AlignLeft);
}

bool SlotTileView::detailFits(const QString& text) {
    const double room = SlotTile::kWidth - 2 - 7 - 7;
    return slotTileViewFace(textSizes(QSizeF(SlotTile::kWidth, SlotTile::kHeight)).detail, 400, true)
               .metrics.horizontalAdvance(text) <= room;
}

SlotTileView::TextSizes SlotTileView::textSizes(QSizeF size) {
    const double sx = size.width() / double(SlotTile::kWidth);
    const double sy = size.height() / double(SlotTile::kHeight);
    TextSizes sizes;
    sizes.number = std::max(10 * sy, kSmallestText);
    sizes.name = std::max(12.5 * sy, kSmallestNameText);
    sizes.detail = std::max(10.5 * sy, kSmallestText);
    sizes.mark = kSmallestText;
    // The room under the strip (its line at least as tall as the number) for the name and the detail.
    const double strip = std::max(kSlotTileViewStripHeight * sy, slotTileViewFace(sizes.number, 400, true).metrics.height());
    const double body = size.height() - strip - (1 + 3 + 4 + 1) * sy;
    const double lines = slotTileViewFace(sizes.name, 600, false).metrics.height() +
                         slotTileViewFace(sizes.detail, 400, true).metrics.height();
    sizes.detailShown = body + 0.5 >= lines && sx > 0;
    return sizes;
}

void SlotTileView::setWayOfBuilding(const QString& addingTo, const QString& samples) {
    m_addingTo = addingTo;
    m_samples = samples;
    if (m_tile && !m_tile->isOwn) m_look.glyphTip = engine::Transfers::tip(m_tile->sampleTransfer, addingTo, samples);
}

bool SlotTileView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && m_tile && !m_look.glyph.isEmpty() && !m_look.glyphTip.isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF design(help->pos().x() * double(SlotTile::kWidth) / std::max(1, width()),
                             help->pos().y() * double(SlotTile::kHeight) / std::max(1, height()));
        if (glyphBox().contains(design)) {
            QToolTip::showText(help->globalPos(), m_look.glyphTip, this);
            return true;
        }
    }
    return QWidget::event(event);
}

}  // namespace plexa::views
