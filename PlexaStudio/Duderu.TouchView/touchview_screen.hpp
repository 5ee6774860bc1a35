#pragma once
// touchview_screen: the base control of the keyboard screens. It scales and centres the
// keyboard's own pixels in the space it is given, clips to them, redraws when the page state
// changes and maps pointer positions back to screen pixels. Each screen draws its page in `draw`.
#include <QBrush>
#include <QMetaObject>
#include <QPainter>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <cmath>
#include <functional>
#include <limits>

namespace plexa::touchview {

class SetListScreen;

enum class ScreenScaling {
    Fit = 0,         // as large as the space allows
    Native = 1,      // one screen pixel to one point
    ActualSize = 2,  // the keyboard screen's physical size
};

// Where the screen sits in the control: points = screen pixels × scale + offset.
struct ScreenPlacement {
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    bool operator==(const ScreenPlacement&) const = default;
};

class TouchViewScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr double kUnbounded = std::numeric_limits<double>::infinity();
    static constexpr double kMinimumScale = 0.1;

    // The page state drawn (a Set List page state with a `changed()` signal), or none.
    QObject* screen() const { return m_screen; }
    void setScreen(QObject* screen);
    ScreenScaling scaling() const { return m_scaling; }
    void setScaling(ScreenScaling scaling);
    // The window system's points per physical inch, NaN while unknown.
    double pointsPerInch() const { return m_pointsPerInch; }
    void setPointsPerInch(double pointsPerInch);

    double screenWidth() const { return m_screenWidth; }
    double screenHeight() const { return m_screenHeight; }
    double widthInches() const { return m_widthInches; }

    // The scale for the available room (an infinite side is unbounded): never more than fits,
    // never below 0.1.
    double scaleFor(double availableWidth, double availableHeight) const;
    // The control's size for the available room: whole points, rounded down.
    QSizeF measure(double availableWidth, double availableHeight) const;
    // Scale and centring offsets for a control of the given size, and for the control's own.
    ScreenPlacement placementFor(double boundsWidth, double boundsHeight) const;
    ScreenPlacement placement() const { return placementFor(width(), height()); }
    // The screen pixel under a control point.
    QPointF toScreen(QPointF point) const;
    QPointF toScreen(double x, double y) const { return toScreen(QPointF(x, y)); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Renders the screen as it would be shown in a control of `size` into `painter`.
    void renderInto(QPainter& painter, QSizeF size);

    // Shape helpers, in screen pixels.
    static void outline(QPainter& painter, const QBrush& brush, double x, double y, double w, double h);
    static void chevron(QPainter& painter, bool down, const QBrush& brush, double x, double y, double w, double h, double thickness);
    static void triangle(QPainter& painter, bool left, const QBrush& brush, double x, double y, double w, double h);
    static void cross(QPainter& painter, const QBrush& brush, double x, double y, double r, double thickness);

    // Halves go to the even neighbour (0.5 → 0, 1.5 → 2).
    static double roundHalfEven(double value);

    // Whether a press hits a rectangle: both edges count as inside.
    static bool hits(const QRectF& rect, QPointF point);
    static QRectF grown(const QRectF& rect, double by);
    // Runs `action` when the list can be edited; otherwise says `feature` + ", in this set's file".
    void editable(SetListScreen& screen, const std::function<void()>& action, const QString& feature);

    // Runs an input or paint step so that no exception leaves the handler: a failure is logged
    // (each message once) and the step is dropped. Returns false when it failed.
    bool guarded(const char* what, const std::function<void()>& step) noexcept;

Q_SIGNALS:
    // The user touched something the preview does not do; the text names it.
    void unavailable(const QString& text);

protected:
    TouchViewScreen(double screenWidth, double screenHeight, double widthInches, const TouchViewPalette* palette,
                    QWidget* parent = nullptr);

    // The screen's palette; null when its resource could not be read (then nothing is inked).
    const TouchViewPalette* palette() const { return m_palette; }
    // A palette colour for drawing, or null (logged once) so the element is skipped.
    const QBrush* ink(const char* name) const;
    void fill(QPainter& painter, const char* name, const QRectF& rect) const;
    static void fillRounded(QPainter& painter, const QBrush* brush, const QRectF& rect, double radius);
    // A text in a palette colour: by the top of its capitals at (x, y), or centred in a rectangle.
    void text(QPainter& painter, const QString& text, const TextStyle& style, const char* colour, double x, double y) const;
    void centredText(QPainter& painter, const QString& text, const TextStyle& style, const char* colour, const QRectF& rect) const;

    // Called when another page state is set (null included), for a screen's own settings of it.
    virtual void screenSet(QObject* screen) { (void)screen; }
    // Draws the current page in screen pixels; the painter is already scaled, placed and clipped.
    virtual void draw(QPainter& painter) = 0;


    void paintEvent(QPaintEvent* event) override;

private:
    void renderPlaced(QPainter& painter, const ScreenPlacement& placement);
    double modeScale(double fit) const;

    const TouchViewPalette* m_palette;
    double m_screenWidth;
    double m_screenHeight;
    double m_widthInches;
    QPointer<QObject> m_screen;
    QMetaObject::Connection m_screenChanged;
    ScreenScaling m_scaling = ScreenScaling::Fit;
    double m_pointsPerInch = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace plexa::touchview
