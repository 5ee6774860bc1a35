#pragma once
// touchview_text: the keyboard screens' fonts and the text drawing that places a text by the
// top of its capital letters, squeezes it horizontally when a style asks and slashes zeros.
#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace plexa::touchview {

// One keyboard font. `size` is in screen pixels; a NaN line height means the font's own.
class TextStyle {
public:
    TextStyle(QString family, int weight, double size, double capRatio, double lineHeight, bool slashedZero, double scaleX = 1.0);

    const QString& family() const { return m_family; }
    int weight() const { return m_weight; }
    double size() const { return m_size; }
    double capRatio() const { return m_capRatio; }
    double lineHeight() const { return m_lineHeight; }
    bool slashedZero() const { return m_slashedZero; }
    double scaleX() const { return m_scaleX; }
    double capHeight() const { return m_size * m_capRatio; }
    // The font the style draws with: the family, or its stand-in where the platform lacks it.
    const QFont& typeface() const { return m_typeface; }
    // From the top of a layout in this style to the top of its capitals, measured once.
    double capTopOffset() const;
    // The measurement behind `capTopOffset`, made afresh.
    double probe() const;

    bool operator==(const TextStyle& other) const;

private:
    QString m_family;
    int m_weight;
    double m_size;
    double m_capRatio;
    double m_lineHeight;
    bool m_slashedZero;
    double m_scaleX;
    QFont m_typeface;
    mutable std::optional<double> m_capTopOffset;
};

class TouchViewText {
public:
    static constexpr double kUnbounded = std::numeric_limits<double>::infinity();

    // The family drawn for a keyboard font name: the named one where installed, else its stand-in
    // (Verdana: DejaVu Sans, Arial: Liberation Sans, Times New Roman: Liberation Serif).
    static QString familyFor(const QString& family);

    // A laid-out text, no trimming, unbounded in height. Lines sit the style's line height apart
    // (the font's own when NaN); the colour comes from the painter's pen when it is drawn.
    static std::unique_ptr<QTextLayout> layout(const QString& text, const TextStyle& style, Qt::Alignment alignment,
                                               bool wrapping, double maxWidth);
    static std::unique_ptr<QTextLayout> wrapped(const QString& text, const TextStyle& style, double width);
    static double measure(const QString& text, const TextStyle& style);
    // Squeezes what follows about x when the style is narrowed; true when the painter state was
    // saved (the caller restores it).
    static bool narrow(QPainter& painter, const TextStyle& style, double x);

    // Draws `text` with the top of its capitals at y; returns the drawn width.
    static double draw(QPainter& painter, const QString& text, const TextStyle& style, const QBrush& brush, double x, double y);
    static void drawCentred(QPainter& painter, const QString& text, const TextStyle& style, const QBrush& brush, double x, double y,
                            double w, double h);
    static void drawWrapped(QPainter& painter, const QTextLayout& layout, const QString& text, const TextStyle& style,
                            const QBrush& brush, double x, double y);
    static void slashes(QPainter& painter, const QTextLayout& layout, const QString& text, const TextStyle& style, const QBrush& brush,
                        double x, double y);
    // The top of a centred text's layout (unrounded), as `drawCentred` uses it.
    static double centredTop(const QTextLayout& layout, const TextStyle& style, double y, double h);
    // The slash segments `slashes` draws, one per "0".
    static std::vector<QLineF> slashLines(const QTextLayout& layout, const QString& text, const TextStyle& style, double x, double y);

    // The style a tab label of `width` pixels is drawn in.
    static TextStyle tabLabel(const QString& text, double width);
    // The comment style of a comment font.
    static const TextStyle& comment(int font);

    static const TextStyle& pageTitle();
    static const TextStyle& setListTitle();
    static const TextStyle& slotStyleLabel();
    static const TextStyle& heading();
    static const TextStyle& tileNumber();
    static const TextStyle& tileName();
    static const TextStyle& tileDetail();
    static const TextStyle& buttonLabel();
    static const TextStyle& eqLabel();
    static const TextStyle& pageTabLabel();
    static const TextStyle& padTitle();
    static const TextStyle& padSlot();
    static const TextStyle& textIcon();
    static const TextStyle& padButtonLabel();
    static const TextStyle& padLabel();
    static const TextStyle& fontButton();
    static const TextStyle& param();
    static const TextStyle& editButton();
    // The `Small` style ("small" is a macro on some platforms).
    static const TextStyle& smallText();
    static const TextStyle& dialogTitle();
    static const TextStyle& dialogText();
    static const TextStyle& swatchLabel();
    static const TextStyle& menuText();
    static const TextStyle& listRow();
    static const TextStyle& tabLabelSmall();
    static const TextStyle& keyChar();
    static const TextStyle& keyLabel();
    static const TextStyle& surfaceText();
    static const TextStyle& surfaceLabel();
    static const TextStyle& plotLabel();
    static const TextStyle& textEdit();
    static const TextStyle& commentXS();
    static const TextStyle& commentS();
    static const TextStyle& commentM();
    static const TextStyle& commentL();
    static const TextStyle& commentXL();
};

}  // namespace plexa::touchview
