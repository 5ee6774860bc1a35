/*
 * Fits a keyboard screen of fixed pixel size into a widget of any size and paints it there. Layout
 * questions go through scaleFor and measure, while painting and pointer mapping share
 * placementFor, so a press lands on the pixel that was drawn under it. A paint event computes the
 * placement, transforms and clips the painter and calls the subclass's draw. Failures in painting
 * are caught and logged, because an exception must not leave a Qt event handler. The rest are
 * small drawing helpers that work in screen pixels and skip an element when the palette lacks its
 * colour.
 */
#include "Duderu.TouchView/touchview_screen.hpp"

#include "Duderu.TouchView/set_list_screen.hpp"

#include <QLoggingCategory>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QSet>

#include <algorithm>

namespace plexa::touchview {
namespace {

Q_LOGGING_CATEGORY(screenLog, "plexa.touchview.screen")

// The control's size is whole points and at least one.
int screenWholePoints(double value) {
    // Converting NaN or infinity to int is undefined, so these are caught first. A finite 0.4
    // floors to 0 and is raised to 1.
    if (!std::isfinite(value)) return 1;
    return std::max(1, static_cast<int>(std::floor(value)));
}

}  // namespace

// The palette is kept as a plain pointer and not owned, so it must outlive the control. Null is
// allowed and leaves everything drawn through ink() out.
TouchViewScreen::TouchViewScreen(double screenWidth, double screenHeight, double widthInches, const TouchViewPalette* palette,
                                 QWidget* parent)
    : QWidget(parent), m_palette(palette), m_screenWidth(screenWidth), m_screenHeight(screenHeight), m_widthInches(widthInches) {
    setFocusPolicy(Qt::StrongFocus);
    // The page may not cover the whole control, so Qt has to go on filling the background behind
    // the margins.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Null means either no palette or no such colour; callers treat both the same and skip the
// element.
const QBrush* TouchViewScreen::ink(const char* name) const {
    if (!m_palette) return nullptr;
    return m_palette->brushOrSkip(QString::fromLatin1(name));
}

void TouchViewScreen::fill(QPainter& painter, const char* name, const QRectF& rect) const {
    if (const QBrush* brush = ink(name)) painter.fillRect(rect, *brush);
}

// Accepts null so that the result of ink() can be passed straight in.
void TouchViewScreen::fillRounded(QPainter& painter, const QBrush* brush, const QRectF& rect, double radius) {
    if (!brush) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(*brush);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void TouchViewScreen::text(QPainter& painter, const QString& value, const TextStyle& style, const char* colour, double x, double y) const {
    if (const QBrush* brush = ink(colour)) TouchViewText::draw(painter, value, style, *brush, x, y);
}

void TouchViewScreen::centredText(QPainter& painter, const QString& value, const TextStyle& style, const char* colour,
                                  const QRectF& rect) const {
    if (const QBrush* brush = ink(colour)) TouchViewText::drawCentred(painter, value, style, *brush, rect.x(), rect.y(), rect.width(), rect.height());
}

// With x = 10 and a width of 20, a press at x = 30 still hits. Two rectangles that touch both
// claim their shared edge, so the order in which a caller tests them decides.
bool TouchViewScreen::hits(const QRectF& rect, QPointF point) {
    return point.x() >= rect.left() && point.x() <= rect.left() + rect.width() && point.y() >= rect.top() &&
           point.y() <= rect.top() + rect.height();
}

QRectF TouchViewScreen::grown(const QRectF& rect, double by) { return rect.adjusted(-by, -by, by, by); }

// An empty action on an editable list does nothing and emits nothing.
void TouchViewScreen::editable(SetListScreen& screen, const std::function<void()>& action, const QString& feature) {
    if (screen.canEdit()) {
        if (action) action();
        return;
    }
    Q_EMIT unavailable(SetListScreen::readOnlyText(feature));
}

void TouchViewScreen::setScreen(QObject* screen) {
    // Setting the same state again returns here, so its signal is never connected twice. The state
    // is not owned: the QPointer turns null when it is destroyed.
    if (screen == m_screen) return;
    // Without this the previous state would go on triggering redraws of a page it no longer
    // supplies.
    disconnect(m_screenChanged);
    m_screen = screen;
    // A page state without a `changed()` signal is still drawn; it just does not redraw itself.
    if (screen && screen->metaObject()->indexOfSignal("changed()") >= 0) {
        // The state is known here only as a QObject, so the signal is connected by name; a
        // member-pointer connect would need its class.
        m_screenChanged = connect(screen, SIGNAL(changed()), this, SLOT(update()));
    }
    // Runs before the repaint is requested, so the subclass's settings are in place when draw is
    // next called.
    screenSet(screen);
    update();
}

void TouchViewScreen::setScaling(ScreenScaling scaling) {
    if (scaling == m_scaling) return;
    m_scaling = scaling;
    // The size hint depends on the mode, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void TouchViewScreen::setPointsPerInch(double pointsPerInch) {
    // NaN never equals NaN, so two unknown densities need their own test; otherwise each such call
    // would cause a new layout.
    if (pointsPerInch == m_pointsPerInch || (std::isnan(pointsPerInch) && std::isnan(m_pointsPerInch))) return;
    m_pointsPerInch = pointsPerInch;
    updateGeometry();
    update();
}

double TouchViewScreen::modeScale(double fit) const {
    switch (m_scaling) {
    case ScreenScaling::Native: return 1.0;
    case ScreenScaling::ActualSize:
        // A screen 800 pixels and 7 inches wide at 100 points per inch gives 7 × 100 / 800 =
        // 0.875. An unknown density is NaN, fails the comparison and falls back to the fitting
        // scale.
        if (m_pointsPerInch > 0.0) return m_widthInches * m_pointsPerInch / m_screenWidth;
        return fit;
    case ScreenScaling::Fit: break;
    }
    return fit;
}

double TouchViewScreen::scaleFor(double availableWidth, double availableHeight) const {
    const bool wideOpen = std::isinf(availableWidth);
    const bool tallOpen = std::isinf(availableHeight);
    double fit = 1.0;
    if (!wideOpen || !tallOpen) {
        // An open side counts as infinite, so the other side wins the minimum. With both sides
        // open the fit stays 1.
        const double byWidth = wideOpen ? kUnbounded : availableWidth / m_screenWidth;
        const double byHeight = tallOpen ? kUnbounded : availableHeight / m_screenHeight;
        fit = std::min(byWidth, byHeight);
    }
    // The mode may shrink the screen below the fit but not enlarge it: an 800 × 600 screen in 400
    // × 600 fits at 0.5, and Native's 1.0 is cut to that. The lower limit is applied last and wins
    // over the fit, so very small room still gives 0.1.
    const double scale = std::min(modeScale(fit), fit);
    return std::isnan(scale) ? kMinimumScale : std::max(kMinimumScale, scale);
}

QSizeF TouchViewScreen::measure(double availableWidth, double availableHeight) const {
    const double scale = scaleFor(availableWidth, availableHeight);
    return QSizeF(std::floor(m_screenWidth * scale), std::floor(m_screenHeight * scale));
}

ScreenPlacement TouchViewScreen::placementFor(double boundsWidth, double boundsHeight) const {
    double scale = std::min(boundsWidth / m_screenWidth, boundsHeight / m_screenHeight);
    // The negated test also catches NaN. A control of zero size falls back to 1, which keeps
    // toScreen from dividing by zero.
    if (!(scale > 0.0) || std::isinf(scale)) scale = 1.0;
    // A layout may hand the control more room than it asked for: Native and ActualSize still
    // keep their own scale then, centred.
    if (m_scaling != ScreenScaling::Fit) scale = std::min(scale, modeScale(scale));
    // Offsets are rounded to whole points so that at scale 1 screen pixels line up with points.
    // For example, 800 × 480 in Native mode within 1000 × 600 gets scale 1 and offsets 100 and 60.
    ScreenPlacement placement;
    placement.scale = scale;
    placement.offsetX = roundHalfEven((boundsWidth - m_screenWidth * scale) / 2.0);
    placement.offsetY = roundHalfEven((boundsHeight - m_screenHeight * scale) / 2.0);
    return placement;
}

// Undoes the transform of renderPlaced: with scale 0.5 and offset 100, x = 300 becomes 400. A
// point in the margin gives a position outside the screen, which is not clamped.
QPointF TouchViewScreen::toScreen(QPointF point) const {
    const ScreenPlacement at = placement();
    return QPointF((point.x() - at.offsetX) / at.scale, (point.y() - at.offsetY) / at.scale);
}

QSize TouchViewScreen::sizeHint() const {
    // Unbounded room makes the fit 1, so the hint is the screen's own size; ActualSize can only
    // make it smaller.
    const QSizeF size = measure(kUnbounded, kUnbounded);
    return QSize(screenWholePoints(size.width()), screenWholePoints(size.height()));
}

QSize TouchViewScreen::minimumSizeHint() const {
    return QSize(screenWholePoints(m_screenWidth * kMinimumScale), screenWholePoints(m_screenHeight * kMinimumScale));
}

void TouchViewScreen::renderPlaced(QPainter& painter, const ScreenPlacement& placement) {
    painter.save();
    // Translating before scaling keeps the offsets in control points; the other order would scale
    // them too.
    painter.translate(placement.offsetX, placement.offsetY);
    painter.scale(placement.scale, placement.scale);
    // Set after the transform, so the rectangle is in screen pixels. Intersecting keeps a clip
    // that the caller's painter already had.
    painter.setClipRect(QRectF(0.0, 0.0, m_screenWidth, m_screenHeight), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Guarded here as well as in paintEvent, so that the restore below is reached even when draw
    // throws.
    guarded("drawing the keyboard screen", [&] { draw(painter); });
    painter.restore();
}

void TouchViewScreen::renderInto(QPainter& painter, QSizeF size) { renderPlaced(painter, placementFor(size.width(), size.height())); }

void TouchViewScreen::paintEvent(QPaintEvent*) {
    guarded("painting the keyboard screen", [&] {
        QPainter painter(this);
        renderPlaced(painter, placement());
    });
}

bool TouchViewScreen::guarded(const char* what, const std::function<void()>& step) noexcept {
    QString problem;
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    } catch (...) {
        problem = QStringLiteral("an unknown failure");
    }
    // Building and logging the message can itself throw, and in a noexcept function that would end
    // the program.
    try {
        // Shared by all screens and keyed by step and message, so a failure that returns on each
        // repaint is logged a single time.
        static QSet<QString> reported;
        const QString line = QString::fromLatin1(what) + QStringLiteral(": ") + problem;
        if (!reported.contains(line)) {
            reported.insert(line);
            qCWarning(screenLog).noquote() << line;
        }
    } catch (...) {
    }
    return false;
}

double TouchViewScreen::roundHalfEven(double value) {
    if (!std::isfinite(value)) return value;
    const double down = std::floor(value);
    const double rest = value - down;
    if (rest > 0.5) return down + 1.0;
    if (rest < 0.5) return down;
    // The rest is exactly one half here: 2.5 stays at 2, 3.5 goes up to 4, and -0.5 floors to -1,
    // which is odd, and goes up to 0.
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

// Four filled strips lie wholly inside the rectangle. A stroked outline would straddle the edge
// and be blurred by antialiasing.
void TouchViewScreen::outline(QPainter& painter, const QBrush& brush, double x, double y, double w, double h) {
    painter.fillRect(QRectF(x, y, w, 1), brush);
    painter.fillRect(QRectF(x, y + h - 1, w, 1), brush);
    painter.fillRect(QRectF(x, y, 1, h), brush);
    painter.fillRect(QRectF(x + w - 1, y, 1, h), brush);
}

// The point (x, y) is the centre. One of the two sizes counts to each side of it: pointing down,
// the mark spans 2w by h; pointing right, w by 2h.
void TouchViewScreen::chevron(QPainter& painter, bool down, const QBrush& brush, double x, double y, double w, double h, double thickness) {
    QPainterPath path;
    if (down) {
        path.moveTo(x - w, y - h / 2);
        path.lineTo(x, y + h / 2);
        path.lineTo(x + w, y - h / 2);
    } else {
        path.moveTo(x - w / 2, y - h);
        path.lineTo(x + w / 2, y);
        path.lineTo(x - w / 2, y + h);
    }
    QPen pen(brush, thickness, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Here (x, y) is the top left corner of the surrounding box, unlike chevron and cross, which take
// the centre.
void TouchViewScreen::triangle(QPainter& painter, bool left, const QBrush& brush, double x, double y, double w, double h) {
    QPolygonF shape;
    if (left) {
        shape << QPointF(x + w, y) << QPointF(x + w, y + h) << QPointF(x, y + h / 2);
    } else {
        shape << QPointF(x, y) << QPointF(x, y + h) << QPointF(x + w, y + h / 2);
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPolygon(shape);
    painter.restore();
}

void TouchViewScreen::cross(QPainter& painter, const QBrush& brush, double x, double y, double r, double thickness) {
    painter.save();
    painter.setPen(QPen(brush, thickness, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.drawLine(QPointF(x - r, y - r), QPointF(x + r, y + r));
    painter.drawLine(QPointF(x + r, y - r), QPointF(x - r, y + r));
    painter.restore();
}

}  // namespace plexa::touchview
