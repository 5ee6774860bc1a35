/*
 * Lays out, measures and draws the screens' text with QTextLayout, and holds the table of text
 * styles. Single lines are placed by the top of their capitals: each style measures once how far
 * that lies below the top of its layout, and drawing subtracts the distance. Horizontal narrowing
 * is done by scaling the painter, so widths are divided by the style's scale before layout and
 * multiplied by it after measuring. Styles with a slashed zero get their strokes drawn over the
 * finished text, found by character position. Shared styles are built on first use and handed out
 * by reference.
 */
#include "Duderu.TouchView/touchview_text.hpp"

#include "Duderu.TouchView/set_list_records.hpp"

#include <QFontDatabase>
#include <QPen>

#include <cmath>
#include <utility>

// The window system's logical dots per inch, which turns a font's points into pixels.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace plexa::touchview {
namespace {

// Wider than any screen: a line this wide never wraps.
constexpr double kTextUnboundedWidth = 1.0e6;

// Line breaks of a comment become the layout's own line separators (one character for one).
QString textForLayout(const QString& text) {
    // QTextLayout does not break lines at a newline character. Replacing one character by one
    // keeps positions in the layout equal to positions in the original text, which slashLines
    // relies on.
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return laidOut;
}

double textRoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double rest = value - floor;
    if (rest > 0.5) return floor + 1.0;
    if (rest < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

double textLayoutWidth(const QTextLayout& layout) {
    double width = 0.0;
    // Takes the natural width of each line, since the width set on it may be the huge unbounded
    // one.
    for (int i = 0; i < layout.lineCount(); ++i) width = std::max(width, layout.lineAt(i).naturalTextWidth());
    return width;
}

QFont textTypeface(const QString& family, int weight, double size) {
    QFont font(TouchViewText::familyFor(family));
    font.setStyle(QFont::StyleNormal);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStretch(QFont::Unstretched);
    // Sizes are screen pixels with fractions; a point size keeps the fraction.
    const int dpi = qt_defaultDpiY();
    // At 96 dots per inch a size of 12 pixels becomes 9 points, which Qt turns back into 12
    // pixels. A density of zero or less is replaced by 96 to keep the division valid.
    font.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : 96));
    font.setKerning(true);
    return font;
}

// Restores the painter when narrowing saved its state.
class TextNarrowed {
public:
    TextNarrowed(QPainter& painter, const TextStyle& style, double x) : m_painter(painter), m_saved(TouchViewText::narrow(painter, style, x)) {}
    ~TextNarrowed() {
        // Restoring without a matching save would unbalance the painter, so the result of narrow()
        // decides. Copying is deleted because a copy would restore a second time.
        if (m_saved) m_painter.restore();
    }
    TextNarrowed(const TextNarrowed&) = delete;
    TextNarrowed& operator=(const TextNarrowed&) = delete;

private:
    QPainter& m_painter;
    bool m_saved;
};

}  // namespace

// The typeface is built from m_family because the parameter has been moved from by then. Members
// are initialised in declaration order, so m_family must stay declared before m_typeface.
TextStyle::TextStyle(QString family, int weight, double size, double capRatio, double lineHeight, bool slashedZero, double scaleX)
    : m_family(std::move(family)),
      m_weight(weight),
      m_size(size),
      m_capRatio(capRatio),
      m_lineHeight(lineHeight),
      m_slashedZero(slashedZero),
      m_scaleX(scaleX),
      m_typeface(textTypeface(m_family, weight, size)) {}

// Finds the distance from the layout's top to the top of a capital: the baseline less the capital
// height. An ascent of 12 and capitals 9 high give 3.
double TextStyle::probe() const {
    const auto layout = TouchViewText::layout(QStringLiteral("H"), *this, Qt::AlignLeft, false, TouchViewText::kUnbounded);
    if (layout->lineCount() == 0) return 0.0;
    const QTextLine line = layout->lineAt(0);
    return line.y() + line.ascent() - capHeight();
}

double TextStyle::capTopOffset() const {
    // Laid out on the first request and then kept, so later draws with the same style object reuse
    // the value.
    if (!m_capTopOffset) m_capTopOffset = probe();
    return *m_capTopOffset;
}

bool TextStyle::operator==(const TextStyle& other) const {
    // NaN stands for the font's own line height and never equals itself, so without this test two
    // such styles would always differ. The typeface and the kept offset follow from the compared
    // values and are left out.
    const bool sameLineHeight = (std::isnan(m_lineHeight) && std::isnan(other.m_lineHeight)) || m_lineHeight == other.m_lineHeight;
    return m_family == other.m_family && m_weight == other.m_weight && m_size == other.m_size && m_capRatio == other.m_capRatio &&
           sameLineHeight && m_slashedZero == other.m_slashedZero && m_scaleX == other.m_scaleX;
}

QString TouchViewText::familyFor(const QString& family) {
    // Read a single time, so fonts the application adds itself must be registered before the first
    // call.
    static const QStringList installed = QFontDatabase::families();
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
    if (family.compare(QLatin1String("Verdana"), Qt::CaseInsensitive) == 0) return QStringLiteral("DejaVu Sans");
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Sans");
    if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Serif");
    return family;
}

std::unique_ptr<QTextLayout> TouchViewText::layout(const QString& text, const TextStyle& style, Qt::Alignment alignment, bool wrapping,
                                                   double maxWidth) {
    auto laidOut = std::make_unique<QTextLayout>(textForLayout(text), style.typeface());
    QTextOption option(alignment);
    option.setWrapMode(wrapping ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    laidOut->setTextOption(option);
    // Infinite, NaN and negative widths all mean unbounded. A finite number is used because the
    // layout has to compute with it.
    const double width = std::isfinite(maxWidth) && maxWidth >= 0.0 ? maxWidth : kTextUnboundedWidth;
    const double lineHeight = style.lineHeight();
    double y = 0.0;
    laidOut->beginLayout();
    for (QTextLine line = laidOut->createLine(); line.isValid(); line = laidOut->createLine()) {
        // The width comes first because it fills the line; its height is known only after that.
        line.setLineWidth(width);
        line.setPosition(QPointF(0.0, y));
        // A fixed line height sets the distance between lines whatever the font says: 22.5 puts
        // them at 0, 22.5 and 45. NaN takes each line's own height.
        y += std::isnan(lineHeight) ? line.height() : lineHeight;
    }
    laidOut->endLayout();
    return laidOut;
}

std::unique_ptr<QTextLayout> TouchViewText::wrapped(const QString& text, const TextStyle& style, double width) {
    // The layout works in widths before narrowing: a width of 100 at scale 0.8 wraps at 125, which
    // is drawn 100 wide. Empty text is laid out as a space, so a line of normal height is there to
    // measure.
    return layout(text.isEmpty() ? QStringLiteral(" ") : text, style, Qt::AlignLeft, true, width / style.scaleX());
}

double TouchViewText::measure(const QString& text, const TextStyle& style) {
    const auto laidOut = layout(text, style, Qt::AlignLeft, false, kUnbounded);
    return textLayoutWidth(*laidOut) * style.scaleX();
}

// Scales horizontally about x, so the left edge stays put: with x = 100 and scale 0.8, a point at
// 150 moves to 140. Returns true when it saved the painter, and the caller must then restore it.
bool TouchViewText::narrow(QPainter& painter, const TextStyle& style, double x) {
    if (style.scaleX() == 1.0) return false;
    painter.save();
    painter.translate(x, 0.0);
    painter.scale(style.scaleX(), 1.0);
    painter.translate(-x, 0.0);
    return true;
}

// Here y is the top of the capitals, not of the line. Returns the drawn width, so that a caller
// can place something after the text; empty text returns 0 and leaves the painter untouched.
double TouchViewText::draw(QPainter& painter, const QString& text, const TextStyle& style, const QBrush& brush, double x, double y) {
    if (text.isEmpty()) return 0.0;
    const auto laidOut = layout(text, style, Qt::AlignLeft, false, kUnbounded);
    const double top = y - style.capTopOffset();
    {
        // At scale 1 nothing is saved, so the pen set below stays on the painter after the call.
        TextNarrowed narrowed(painter, style, x);
        painter.setPen(QPen(brush, 0.0));
        laidOut->draw(&painter, QPointF(x, top));
        if (style.slashedZero()) slashes(painter, *laidOut, text, style, brush, x, top);
    }
    return textLayoutWidth(*laidOut) * style.scaleX();
}

double TouchViewText::centredTop(const QTextLayout& layout, const TextStyle& style, double y, double h) {
    const int lines = layout.lineCount();
    // A single line is centred by its capitals: y = 10, h = 30, capitals 10 high and an offset of
    // 3 give 17, so the capitals run from 20 to 30 around the middle at 25.
    if (lines <= 1) return y + h / 2.0 - style.capHeight() / 2.0 - style.capTopOffset();
    const double lineHeight = std::isnan(style.lineHeight()) ? layout.lineAt(0).height() : style.lineHeight();
    // Several lines are centred as a block of line heights: two lines of 15 in y = 10, h = 40
    // start at 15.
    return y + h / 2.0 - lines * lineHeight / 2.0;
}

void TouchViewText::drawCentred(QPainter& painter, const QString& text, const TextStyle& style, const QBrush& brush, double x, double y,
                                double w, double h) {
    // Dividing by the scale makes the centre of the narrowed layout fall on the centre of the
    // rectangle.
    const auto laidOut = layout(text, style, Qt::AlignHCenter, false, w / style.scaleX());
    const double top = centredTop(*laidOut, style, y, h);
    TextNarrowed narrowed(painter, style, x);
    painter.setPen(QPen(brush, 0.0));
    // Snaps the top to half pixels: 17.3 doubles to 34.6, rounds to 35 and gives 17.5.
    laidOut->draw(&painter, QPointF(x, textRoundHalfEven(top * 2.0) / 2.0));
    if (style.slashedZero()) slashes(painter, *laidOut, text, style, brush, x, top);
}

// Unlike draw, y is the top of the layout. The text must be the one the layout was made from,
// because the zeros are looked up by their position in it.
void TouchViewText::drawWrapped(QPainter& painter, const QTextLayout& layout, const QString& text, const TextStyle& style,
                                const QBrush& brush, double x, double y) {
    TextNarrowed narrowed(painter, style, x);
    painter.setPen(QPen(brush, 0.0));
    layout.draw(&painter, QPointF(x, y));
    if (style.slashedZero()) slashes(painter, layout, text, style, brush, x, y);
}

std::vector<QLineF> TouchViewText::slashLines(const QTextLayout& layout, const QString& text, const TextStyle& style, double x, double y) {
    std::vector<QLineF> lines;
    if (layout.lineCount() == 0) return lines;
    // One font serves the whole layout, so the first line's ascent holds for the other lines too.
    const double baseline = layout.lineAt(0).ascent();
    const double cap = style.capHeight();
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('0')) continue;
        const QTextLine line = layout.lineForTextPosition(i);
        if (!line.isValid()) continue;
        const double cx = line.cursorToX(i);
        const double cw = line.cursorToX(i + 1) - cx;
        const double cy = line.y();
        // The stroke rises from lower left to upper right inside the digit. For a digit 10 wide at
        // x = 0, with the baseline at 12 and capitals 10 high, it runs from (3.2, 10) to (6.8, 4).
        lines.emplace_back(QPointF(x + cx + 0.32 * cw, y + cy + baseline - 0.2 * cap), QPointF(x + cx + 0.68 * cw, y + cy + baseline - 0.8 * cap));
    }
    return lines;
}

void TouchViewText::slashes(QPainter& painter, const QTextLayout& layout, const QString& text, const TextStyle& style, const QBrush& brush,
                            double x, double y) {
    const std::vector<QLineF> lines = slashLines(layout, text, style, x, y);
    if (lines.empty()) return;
    painter.save();
    // Bold text gets a thicker stroke to match its stems.
    painter.setPen(QPen(brush, style.weight() >= 700 ? 1.4 : 1.0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    for (const QLineF& line : lines) painter.drawLine(line);
    painter.restore();
}

// Tries the normal list style, then the small one, and as a last step shrinks the small one to
// fit. Returns a copy, since a shrunken style is made for this call and not shared.
TextStyle TouchViewText::tabLabel(const QString& text, double width) {
    if (measure(text, listRow()) <= width) return listRow();
    const TextStyle& narrowest = tabLabelSmall();
    // The size shrinks in proportion and is cut down to a tenth, so rounding never widens the
    // label: size 8.5 with a text 100 wide in a room of 75 gives 6.375, which becomes 6.3.
    const double smallWidth = measure(text, narrowest);
    if (smallWidth <= width) return narrowest;
    // A tiny epsilon keeps 63.75 from flooring to 63.7 through binary fractions.
    const double size = std::floor(narrowest.size() * width / smallWidth * 10.0 + 1e-9) / 10.0;
    return TextStyle(narrowest.family(), narrowest.weight(), size, narrowest.capRatio(), std::nan(""), false);
}

const TextStyle& TouchViewText::comment(int font) {
    // The number comes from the slot's record and may match no known font; it then gets the M
    // style.
    switch (static_cast<CommentFont>(font)) {
    case CommentFont::XS: return commentXS();
    case CommentFont::S: return commentS();
    case CommentFont::L: return commentL();
    case CommentFont::XL: return commentXL();
    default: return commentM();
    }
}

namespace {
// Height of a capital as a share of the font size, for each family. Text placed by its capitals
// shifts when these change.
constexpr double kTextVerdanaCap = 0.727;
constexpr double kTextArialCap = 0.716;
constexpr double kTextTimesCap = 0.662;
// Marks a style that uses the font's own line height. It must be tested with isnan, since
// comparing with it is never true.
const double kTextOwn = std::nan("");

TextStyle textVerdana(int weight, double size, double lineHeight, bool slashed) {
    return TextStyle(QStringLiteral("Verdana"), weight, size, kTextVerdanaCap, lineHeight, slashed);
}
TextStyle textArial(int weight, double size, double lineHeight, bool slashed) {
    return TextStyle(QStringLiteral("Arial"), weight, size, kTextArialCap, lineHeight, slashed);
}
}  // namespace

// Each style is a local static, built on the first call and not at program start, when the font
// database is not yet usable. The reference stays valid until the program ends, and callers share
// the kept capital offset.
#define TOUCHVIEW_TEXT_STYLE(function, maker, weight, size, lineHeight, slashed) \
    const TextStyle& TouchViewText::function() {                                 \
        static const TextStyle style = maker(weight, size, lineHeight, slashed);  \
        return style;                                                            \
    }

// The columns are accessor, family maker, weight, size in screen pixels, line height and slashed
// zero. Styles for text of several lines, such as the comments, give a fixed line height; the
// others take the font's own.
TOUCHVIEW_TEXT_STYLE(pageTitle, textVerdana, 400, 13.75, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(setListTitle, textVerdana, 700, 12, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(slotStyleLabel, textVerdana, 700, 12.25, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(heading, textArial, 700, 24, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(tileNumber, textVerdana, 400, 13.5, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(tileName, textVerdana, 400, 13.5, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(tileDetail, textVerdana, 700, 11, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(buttonLabel, textVerdana, 700, 12.25, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(eqLabel, textVerdana, 400, 9.75, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(pageTabLabel, textVerdana, 700, 11, 15, false)
TOUCHVIEW_TEXT_STYLE(padTitle, textArial, 700, 28, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(padSlot, textVerdana, 700, 13.5, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(padButtonLabel, textArial, 400, 10, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(padLabel, textArial, 400, 10.75, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(fontButton, textArial, 700, 19, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(param, textVerdana, 400, 11, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(editButton, textVerdana, 700, 12.25, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(smallText, textVerdana, 400, 9, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(dialogTitle, textVerdana, 700, 11.5, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(dialogText, textVerdana, 700, 13, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(swatchLabel, textVerdana, 700, 12.5, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(menuText, textVerdana, 700, 11.5, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(listRow, textVerdana, 700, 10.5, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(tabLabelSmall, textVerdana, 700, 8.5, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(keyChar, textVerdana, 700, 15, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(keyLabel, textVerdana, 700, 10.5, 12, false)
TOUCHVIEW_TEXT_STYLE(surfaceText, textVerdana, 400, 10.5, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(surfaceLabel, textVerdana, 700, 10.5, kTextOwn, true)
TOUCHVIEW_TEXT_STYLE(plotLabel, textVerdana, 400, 8, kTextOwn, false)
TOUCHVIEW_TEXT_STYLE(textEdit, textVerdana, 700, 12.9, 22, true)
TOUCHVIEW_TEXT_STYLE(commentXS, textVerdana, 700, 11, 14, true)
TOUCHVIEW_TEXT_STYLE(commentS, textVerdana, 700, 12.9, 16.4, true)
TOUCHVIEW_TEXT_STYLE(commentM, textArial, 700, 18.3, 22.5, false)
TOUCHVIEW_TEXT_STYLE(commentL, textArial, 700, 26.5, 33, false)
TOUCHVIEW_TEXT_STYLE(commentXL, textArial, 700, 38.5, 48, false)

#undef TOUCHVIEW_TEXT_STYLE

const TextStyle& TouchViewText::textIcon() {
    // Written out because no maker function exists for this family.
    static const TextStyle style(QStringLiteral("Times New Roman"), 700, 15, kTextTimesCap, kTextOwn, false);
    return style;
}

}  // namespace plexa::touchview
