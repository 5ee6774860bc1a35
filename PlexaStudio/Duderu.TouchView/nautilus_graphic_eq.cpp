// The NAUTILUS "Set List GRAPHIC EQ" page: the list's nine bands as a curve over a decibel grid,
// a slider and a value field per band, Bypass and the Input Trim knob. Presses focus a value for
// dragging; the values themselves change only through the page state.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

#include "Duderu.TouchView/nautilus_text.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace plexa::touchview {

namespace {

constexpr QRectF kGraphicEqTitleBand{0, 0, 722, 51};
constexpr QRectF kGraphicEqCloseBox{723, 0, 77, 51};
constexpr QRectF kGraphicEqBody{0, 51, 800, 429};
constexpr QRectF kGraphicEqDarkPanel{8, 73, 783, 211};
constexpr QRectF kGraphicEqGraphRect{38, 80, 738, 187};
constexpr QRectF kGraphicEqBypass{29, 303, 48, 34};
constexpr QRectF kGraphicEqTrimLabel{20, 364, 68, 13};
constexpr QRectF kGraphicEqTrimField{31, 381, 44, 21};
constexpr QRectF kGraphicEqKnobSquare{34, 408, 36, 38};
constexpr QPointF kGraphicEqKnobCentre{53, 426.5};
constexpr double kGraphicEqKnobRadius = 12.5;

// The graph's scales: band positions 74 pixels apart from 140.5, 4.15 pixels a decibel about 173.5.
constexpr double kGraphicEqBandZeroX = 140.5;
constexpr double kGraphicEqBandStep = 74;
constexpr double kGraphicEqZeroY = 173.5;
constexpr double kGraphicEqPixelsPerDb = 4.15;

constexpr std::array<const char*, 9> kGraphicEqBandLabels = {"63", "125", "250", "500", "1 k", "2 k", "4 k", "8 k", "16 k"};
// Octave marks, with 100 Hz and 10 kHz between them.
constexpr std::array<double, 11> kGraphicEqBandMarks = {0, 0.666, 1, 2, 3, 4, 5, 6, 7, 7.322, 8};

struct GraphicEqFrequencyLabel {
    const char* text;
    double hertz;
};
constexpr std::array<GraphicEqFrequencyLabel, 5> kGraphicGraphicEqFrequencyLabels = {
    {{"24", 24}, {"100", 100}, {"1k", 1000}, {"10k", 10000}, {"24k", 24000}}};

double graphicEqMarkX(double position) { return TouchViewScreen::roundHalfEven(kGraphicEqBandStep * position + kGraphicEqBandZeroX); }

int graphicEqBandValue(const TouchViewSetList& list, int band) {
    return band >= 0 && band < static_cast<int>(list.eqBands.size()) ? list.eqBands[static_cast<std::size_t>(band)] : 0;
}

// The text inset that centres `text` in a field `width` wide.
double graphicEqCentredInset(const QString& text, const TextStyle& style, double width) {
    return (width - TouchViewText::measure(text, style)) / 2.0;
}

// The graph column of a band: its slider's width at the graph's height.
bool graphicEqInBandColumn(int band, QPointF point) {
    const double left = 118 + 74.2 * band;
    return point.x() >= left && point.x() <= left + 46 && point.y() >= kGraphicEqGraphRect.top() &&
           point.y() <= kGraphicEqGraphRect.bottom();
}

}  // namespace

double NautilusSetListScreen::frequencyLabelLeft(const QString& label, double hertz) {
    const double width = TouchViewText::measure(label, NautilusText::smallStyle());
    const double centre = std::log2(hertz / 63.0) * kGraphicEqBandStep + kGraphicEqBandZeroX;
    return std::min(centre - width / 2.0, 782 - width);
}

QRectF NautilusSetListScreen::eqValue(int band) { return {119 + 74.2 * band, 303, 45, 23}; }

QRectF NautilusSetListScreen::eqSlider(int band) { return {118 + 74.2 * band, 328, 46, 110}; }

// ---- drawing ----

void NautilusSetListScreen::drawGraphicEq(QPainter& painter, const SetListScreen& screen) {
    const TouchViewSetList& list = screen.list();
    fill(painter, "DialogTitle", kGraphicEqTitleBand);
    text(painter, QStringLiteral("Set List GRAPHIC EQ"), NautilusText::headingStyle(), "Text", 12, 16);
    fill(painter, "PanelDark", kGraphicEqCloseBox);
    if (const QBrush* brush = ink("Text")) cross(painter, *brush, 761.5, 25.5, 9, 3);

    fill(painter, "Panel", kGraphicEqBody);
    fill(painter, "PanelDark", kGraphicEqDarkPanel);
    fill(painter, "EqGraph", kGraphicEqGraphRect);
    drawEqGrid(painter, screen);

    if (const QBrush* brush = ink("EqCurve")) {
        QPolygonF curve;
        for (int x = 38; x <= 776; ++x) {
            const double db = level(list, (x - kGraphicEqBandZeroX) / kGraphicEqBandStep) * 0.5;
            curve << QPointF(x, kGraphicEqZeroY - db * kGraphicEqPixelsPerDb);
        }
        Saved saved(painter);
        painter.setPen(QPen(*brush, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(curve);
    }

    const bool bypassed = list.eqBypassed;
    fill(painter, bypassed ? "Green" : "Field", kGraphicEqBypass);
    centredText(painter, QStringLiteral("Bypass"), NautilusText::labelStyle(), bypassed ? "SelectedText" : "Text", kGraphicEqBypass);

    centredText(painter, QStringLiteral("Input Trim"), NautilusText::labelStyle(), "Text", kGraphicEqTrimLabel);
    const QString trim = QString::number(list.eqTrim);
    const TextStyle& value = NautilusText::valueStyle();
    field(painter, trim, value, screen.focusedField() == EditField::EqTrim, kGraphicEqTrimField,
          graphicEqCentredInset(trim, value, kGraphicEqTrimField.width()));
    drawEqKnob(painter, list.eqTrim);

    for (int band = 0; band < SetListScreen::kBandCount; ++band) drawEqBand(painter, screen, band);
}

void NautilusSetListScreen::drawEqGrid(QPainter& painter, const SetListScreen& screen) const {
    const TextStyle& small = NautilusText::smallStyle();
    for (const int db : {-18, -12, -6, 6, 12, 18}) {
        const double y = kGraphicEqZeroY - kGraphicEqPixelsPerDb * db;
        fill(painter, "EqGrid", QRectF(38, y - 0.5, 738, 1));
        const QString number = QString::number(db);
        text(painter, number, small, "Text", 33 - TouchViewText::measure(number, small), y - 3.5);
    }
    const QString zero = QStringLiteral("0");
    text(painter, zero, small, "Text", 33 - TouchViewText::measure(zero, small), 170);

    for (const double position : kGraphicEqBandMarks) fill(painter, "EqGridBand", QRectF(graphicEqMarkX(position), 80, 1, 187));
    // The focused band is marked whichever field holds the focus.
    fill(painter, "EqCurve", QRectF(graphicEqMarkX(std::clamp(screen.eqBand(), 0, 8)), 80, 1.5, 187));
    fill(painter, "EqGridBand", QRectF(38, 267, 738, 1.5));

    for (const GraphicEqFrequencyLabel& label : kGraphicGraphicEqFrequencyLabels) {
        const QString frequency = QString::fromLatin1(label.text);
        text(painter, frequency, small, "Text", frequencyLabelLeft(frequency, label.hertz), 269);
    }
}

void NautilusSetListScreen::drawEqKnob(QPainter& painter, int trim) const {
    const QBrush* brush = ink("Knob");
    if (!brush) return;
    // Screen angles run clockwise from the positive x axis; the sweep starts down and to the left.
    const double startDegrees = 120;
    const double sweepDegrees = std::max(0.01 * 180.0 / std::numbers::pi, trim * 300.0 / 99.0);
    const QRectF circle(kGraphicEqKnobCentre.x() - kGraphicEqKnobRadius, kGraphicEqKnobCentre.y() - kGraphicEqKnobRadius,
                        2 * kGraphicEqKnobRadius, 2 * kGraphicEqKnobRadius);
    Saved saved(painter);
    painter.setBrush(Qt::NoBrush);
    QPainterPath arc;
    // The painter's arcs turn the other way round, so both angles change sign.
    arc.arcMoveTo(circle, -startDegrees);
    arc.arcTo(circle, -startDegrees, -sweepDegrees);
    painter.setPen(QPen(*brush, 4.8, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(arc);

    const double pointer = (startDegrees + sweepDegrees) * std::numbers::pi / 180.0;
    const QPointF direction(std::cos(pointer), std::sin(pointer));
    painter.setPen(QPen(*brush, 2.2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(kGraphicEqKnobCentre + direction * 4.0, kGraphicEqKnobCentre + direction * 9.5);
}

void NautilusSetListScreen::drawEqBand(QPainter& painter, const SetListScreen& screen, int band) const {
    const int value = graphicEqBandValue(screen.list(), band);
    const QString valueText = SetListScreen::eqText(value);
    const TextStyle& style = NautilusText::valueStyle();
    const QRectF box = eqValue(band);
    const bool focused = screen.focusedField() == EditField::EqBand && screen.eqBand() == band;
    field(painter, valueText, style, focused, box, graphicEqCentredInset(valueText, style, box.width()));

    const QRectF slider = eqSlider(band);
    fill(painter, "Field", slider);
    fill(painter, "Panel", slider.adjusted(3, 3, -3, -3));
    // A tick each 6 dB.
    for (int j = -3; j <= 3; ++j) fill(painter, "ScrollThumb", QRectF(slider.x() + 48, slider.y() + 55 + 17.3 * j, 4, 1));
    fill(painter, "Knob", QRectF(slider.x() + 3, slider.y() + 55.5 - value * 13.0 / 9.0 - 1.5, 40, 3));
    centredText(painter, QString::fromLatin1(kGraphicEqBandLabels[static_cast<std::size_t>(band)]), NautilusText::labelStyle(), "Text",
                QRectF(slider.x() - 10, 441, 66, 12));
}

// ---- presses ----

bool NautilusSetListScreen::graphicEqPress(SetListScreen& screen, QPointF point) {
    if (hits(kGraphicEqCloseBox, point)) {
        screen.cancelDialog();
        return false;
    }
    if (hits(kGraphicEqBypass, point)) {
        if (screen.canEdit()) {
            screen.toggleEqBypass();
        } else {
            Q_EMIT unavailable(SetListScreen::readOnlyText(QStringLiteral("Bypass")));
        }
        return false;
    }
    if (hits(grown(kGraphicEqTrimField, 4), point) || hits(kGraphicEqKnobSquare, point)) {
        screen.focus(EditField::EqTrim);
        return true;
    }
    for (int band = 0; band < SetListScreen::kBandCount; ++band) {
        if (!hits(eqValue(band), point) && !hits(eqSlider(band), point) && !graphicEqInBandColumn(band, point)) continue;
        screen.focus(EditField::EqBand, band);
        return true;
    }
    return false;
}

}  // namespace plexa::touchview
