// The DUDERU Control Surface page with its EQ layer chosen: the layer tabs, the Set List, slot
// and sound rows, and the list's nine-band graphic EQ with its response plot, band sliders,
// Input Trim and Bypass. Only the EQ, Control Assign From and the slot's sound change here.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace plexa::touchview {

namespace {

using SurfaceSaved = DuderuSetListScreen::Saved;

// These rectangles are in the page's own coordinates, 800 units wide. The drawing methods and
// surfacePress share the ones that can be pressed, so moving a control here moves its picture and
// its press area together.
constexpr QRectF kSurfacePanel{97, 37, 687, 511};
constexpr QRectF kSurfaceListBox{101, 41, 682, 48};
constexpr QRectF kSurfaceControlFromPopup{617, 69, 16, 16};
constexpr QRectF kSurfaceSoundBox{101, 96, 682, 49};
constexpr QRectF kSurfaceSoundPopup{232, 103, 16, 16};
constexpr QRectF kSurfaceProgramField{255, 101, 355, 20};
constexpr QRectF kSurfaceTempoBox{717, 100, 50, 20};
constexpr QRectF kSurfacePlotFrame{110, 175, 665, 160};
// drawPlot repeats this area's edges as plain numbers (138, 182, 622 and 138) for its grid, band
// and axis lines, so a change here has to be made there too.
constexpr QRectF kSurfacePlotArea{138, 182, 622, 138};
constexpr QRectF kSurfaceSliderBox{175, 345, 600, 152};
constexpr QRectF kSurfaceTrimBox{116, 405, 47, 19};
constexpr QRectF kSurfaceBypassBox{437, 511, 12, 12};
// Covers the box and the word beside it, so a press on either toggles Bypass.
constexpr QRectF kSurfaceBypassLabel{437, 508, 70, 18};

// The plot's zero line and the pixels of 18 dB either way.
constexpr double kSurfacePlotZero = 249;
// A level of 18 lands at 249 - 52 = 197 and -18 at 301, both inside the plot area, which runs from
// 182 to 320.
constexpr double kSurfacePlotSpan = 52;
// A slider cap's centre at band value 0 and the pixels of 36 steps either way.
constexpr double kSurfaceSliderZero = 414;
// Band value 36 puts the cap's centre at 357 and -36 at 471, which is about the length of the
// drawn track (358 to 472).
constexpr double kSurfaceSliderTravel = 57;

// A list that stores fewer bands than the page shows reads as 0 for the rest. Only the upper end
// is tested, so `band` must not be negative.
int surfaceBand(const TouchViewSetList& list, int band) {
    return band < static_cast<int>(list.eqBands.size()) ? list.eqBands[static_cast<std::size_t>(band)] : 0;
}

QString surfaceFirstTabLabel(SlotKind kind) {
    switch (kind) {
    case SlotKind::Combination: return QStringLiteral("TIMBRE");
    case SlotKind::Song: return QStringLiteral("TRACK");
    case SlotKind::Program: break;
    }
    return QStringLiteral("OSC1/2");
}

// Works on a copy of the label, so the slot keeps its short form: "I-A" is shown as "INT-A" and
// "U-A" as "USER-A". A Song shows a fixed word in place of its bank label.
QString surfaceBankText(const TouchViewSlot& slot) {
    if (slot.slotKind() == SlotKind::Song) return QStringLiteral("SONG");
    QString label = slot.bankLabel;
    label.replace(QStringLiteral("I-"), QStringLiteral("INT-"));
    label.replace(QStringLiteral("U-"), QStringLiteral("USER-"));
    return label;
}

double surfacePlotY(double level) { return kSurfacePlotZero - level / 18.0 * kSurfacePlotSpan; }

}  // namespace

// Top to bottom, in the order of the labels in drawControlSurfacePage. The EQ tab must stay last:
// the drawing marks the last tab as selected, and surfacePress leaves it out of the unavailable
// ones.
const std::array<QRectF, 6>& DuderuSetListScreen::SurfaceLayout::layerTabs() {
    static const std::array<QRectF, 6> tabs = {QRectF(8, 37, 87, 28),   QRectF(8, 114, 87, 28), QRectF(8, 228, 87, 28),
                                               QRectF(8, 266, 87, 28),  QRectF(8, 303, 87, 28), QRectF(8, 341, 87, 32)};
    return tabs;
}

// Indexed by band number, so the order has to match kBandFrequencies and the sliders.
const QStringList& DuderuSetListScreen::SurfaceLayout::bandLabels() {
    static const QStringList labels = {QStringLiteral("63"), QStringLiteral("125"), QStringLiteral("250"),
                                       QStringLiteral("500"), QStringLiteral("1k"), QStringLiteral("2k"),
                                       QStringLiteral("4k"), QStringLiteral("8k"), QStringLiteral("16k")};
    return labels;
}

// A logarithmic scale over three decades: 24 Hz falls on the left edge (138), 24000 Hz on the
// right edge (760) and 1000 Hz at about 474. The frequency must be above 0.
double DuderuSetListScreen::SurfaceLayout::plotX(double frequency) {
    return kSurfacePlotArea.x() + std::log10(frequency / 24.0) / 3.0 * kSurfacePlotArea.width();
}

// Gives the curve's height in band steps, not dB. Between two bands it blends their values with a
// half cosine over the logarithm of the frequency, so the curve passes through each band's value
// and is level there. Outside the outer bands it holds the end value.
double DuderuSetListScreen::bandLevel(const TouchViewSetList& list, double frequency) {
    const auto& f = SurfaceLayout::kBandFrequencies;
    const int last = static_cast<int>(f.size()) - 1;
    if (frequency <= f[0]) return surfaceBand(list, 0);
    if (frequency >= f[static_cast<std::size_t>(last)]) return surfaceBand(list, last);
    // Finds the band below the frequency. The search stops at last - 1, so i + 1 is a valid index
    // in what follows.
    int i = 0;
    while (i < last - 1 && frequency > f[static_cast<std::size_t>(i + 1)]) ++i;
    const double low = f[static_cast<std::size_t>(i)];
    const double high = f[static_cast<std::size_t>(i + 1)];
    // Position between the two bands by ratio rather than by difference: 0 at the lower band, 1 at
    // the upper, and 0.5 at their geometric mean.
    const double t = std::log(frequency / low) / std::log(high / low);
    // Eases the blend at both ends: t = 0.25 gives about 0.15 and t = 0.5 gives 0.5, so bands of 0
    // and 10 read 5 halfway.
    const double w = (1.0 - std::cos(t * std::numbers::pi)) / 2.0;
    return surfaceBand(list, i) * (1.0 - w) + surfaceBand(list, i + 1) * w;
}

// ---- drawing ----

void DuderuSetListScreen::drawControlSurfacePage(QPainter& painter, const SetListScreen& screen) {
    const TouchViewSetList& list = screen.list();
    const TouchViewSlot& slot = screen.selectedSlot();
    const TextStyle& label = TouchViewText::surfaceLabel();
    const TextStyle& value = TouchViewText::surfaceText();

    const QStringList tabLabels = {surfaceFirstTabLabel(slot.slotKind()), QStringLiteral("AUDIO IN"), QStringLiteral("EXTERNAL"),
                                   QStringLiteral("RT/KARMA"), QStringLiteral("TONE ADJ."), QStringLiteral("EQ")};
    const auto& tabs = SurfaceLayout::layerTabs();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const QRectF& tab = tabs[i];
        // The last tab is the layer this page shows; it gets the selected fill and no outline.
        const bool eq = i + 1 == tabs.size();
        fillRounded(painter, ink(eq ? "SurfaceTabSelected" : "SurfaceTab"), tab, 2);
        if (!eq) {
            if (const QBrush* brush = ink("SurfaceTabOutline")) outline(painter, *brush, tab.x(), tab.y(), tab.width(), tab.height());
        }
        centredText(painter, tabLabels[static_cast<int>(i)], label, "SurfaceTabText", tab);
    }

    fill(painter, "SurfacePanel", kSurfacePanel);
    // ink can come back null, and then the outlines that use this brush are skipped while the
    // fills and texts still go ahead.
    const QBrush* border = ink("SurfaceBorder");
    if (border) outline(painter, *border, kSurfaceListBox.x(), kSurfaceListBox.y(), kSurfaceListBox.width(), kSurfaceListBox.height());
    text(painter, QStringLiteral("Set List:"), label, "SurfaceText", 113, 51);
    text(painter, list.title().remove(QLatin1Char(':')), value, "SurfaceText", 165, 51);
    text(painter, QStringLiteral("Slot:"), label, "SurfaceText", 113, 71);
    text(painter, number(slot.index) + QLatin1Char(' ') + slot.shownName() + QLatin1Char('/') + slot.soundName, value,
         "SurfaceText", 165, 71);
    text(painter, QStringLiteral("Control Assign From:"), label, "SurfaceText", 482, 71);
    circlePopup(painter, kSurfaceControlFromPopup);
    text(painter, list.controlFromSlot ? QStringLiteral("Slot") : QStringLiteral("Set List"), value, "SurfaceText", 650, 71);

    if (border) outline(painter, *border, kSurfaceSoundBox.x(), kSurfaceSoundBox.y(), kSurfaceSoundBox.width(), kSurfaceSoundBox.height());
    text(painter, surfaceBankText(slot), label, "SurfaceText", 117, 106);
    circlePopup(painter, kSurfaceSoundPopup);
    fill(painter, "ProgramField", kSurfaceProgramField);
    {
        // The braces end `saved` right after the name, because the clip is meant for this one
        // text; a long sound name is cut at the field's edge.
        SurfaceSaved saved(painter);
        painter.setClipRect(kSurfaceProgramField, Qt::IntersectClip);
        text(painter, number(slot.number) + QStringLiteral(": ") + slot.soundName, value, "ProgramFieldText", 258, 107);
    }
    text(painter, QStringLiteral("\u2669 ="), label, "SurfaceText", 688, 106);
    if (border) outline(painter, *border, kSurfaceTempoBox.x(), kSurfaceTempoBox.y(), kSurfaceTempoBox.width(), kSurfaceTempoBox.height());

    if (const QBrush* brush = ink("EqTab")) {
        SurfaceSaved saved(painter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*brush);
        // The slanted tab ends at y 166, where the thin rule of the same colour begins, so the two
        // read as one shape.
        painter.drawPolygon(QPolygonF({QPointF(101, 154), QPointF(237, 154), QPointF(245, 166), QPointF(101, 166)}));
        painter.fillRect(QRectF(101, 166, 679, 1), *brush);
    }
    text(painter, QStringLiteral("GRAPHIC EQ"), TouchViewText::plotLabel(), "DialogTitleText", 104, 157);

    // Both come after the panel fill, which would otherwise paint over them.
    drawPlot(painter, screen);
    drawSliders(painter, screen);

    fill(painter, "DialogBody", kSurfaceBypassBox);
    if (const QBrush* brush = ink("RadioRing")) {
        outline(painter, *brush, kSurfaceBypassBox.x(), kSurfaceBypassBox.y(), kSurfaceBypassBox.width(), kSurfaceBypassBox.height());
    }
    if (list.eqBypassed) check(painter, kSurfaceBypassBox);
    text(painter, QStringLiteral("Bypass"), value, "SurfaceText", 454, 513);
}

// Paints from back to front: frame, area, level lines, decade and band lines, axis, labels, and
// the curve last so that nothing covers it.
void DuderuSetListScreen::drawPlot(QPainter& painter, const SetListScreen& screen) {
    const TouchViewSetList& list = screen.list();
    const TextStyle& style = TouchViewText::plotLabel();
    fillRounded(painter, ink("PlotFrame"), kSurfacePlotFrame, 3);
    fill(painter, "EqGraph", kSurfacePlotArea);

    for (const int d : {-18, -12, -6, 0, 6, 12, 18}) {
        // Rounded to a whole unit so that the one-unit line stays sharp: level 6 gives 231.67 and
        // is drawn at 232.
        const double y = roundHalfEven(surfacePlotY(d));
        fill(painter, "PlotGrid", QRectF(138, y, 622, 1));
        // This local text hides the class's number(), which would pad with zeros. The label is
        // right-aligned to end at x 132, just left of the plot.
        const QString number = QString::number(d);
        text(painter, number, style, "PlotLabel", 132 - TouchViewText::measure(number, style), y - 3);
    }
    for (const double f : {100.0, 1000.0, 10000.0}) fill(painter, "PlotDecade", QRectF(roundHalfEven(SurfaceLayout::plotX(f)), 182, 1, 138));
    // The 1 kHz band line sits beside the decade line rather than under it.
    for (const double f : SurfaceLayout::kBandFrequencies) {
        const double x = roundHalfEven(SurfaceLayout::plotX(f)) - (f == 1000.0 ? 1 : 0);
        fill(painter, "PlotPink", QRectF(x, 182, 1, 138));
    }
    fill(painter, "PlotAxis", QRectF(138, 182, 1, 138));

    // The first label starts at the plot's left edge and the last one ends at its right edge;
    // those between are centred on their lines. Thus no end label sticks out past the plot.
    text(painter, QStringLiteral("24"), style, "PlotLabel", SurfaceLayout::plotX(24), 324);
    const std::array<std::pair<double, const char*>, 3> centredLabels = {std::pair{100.0, "100"}, std::pair{1000.0, "1k"},
                                                                          std::pair{10000.0, "10k"}};
    for (const auto& [f, name] : centredLabels) {
        const QString s = QString::fromLatin1(name);
        text(painter, s, style, "PlotLabel", SurfaceLayout::plotX(f) - TouchViewText::measure(s, style) / 2.0, 324);
    }
    const QString top = QStringLiteral("24k");
    text(painter, top, style, "PlotLabel", SurfaceLayout::plotX(24000) - TouchViewText::measure(top, style), 324);

    const QBrush* curve = ink("EqCurve");
    // The curve is the last thing drawn, so leaving early without its brush loses nothing else.
    if (!curve) return;
    std::vector<QPointF> points;
    points.reserve(121);
    for (int i = 0; i <= 120; ++i) {
        // Equal ratios between points give equal steps in x, about 5.2 units each. Point 60 is 24
        // * 1000^0.5, about 759 Hz, in the middle of the plot.
        const double f = 24.0 * std::pow(1000.0, i / 120.0);
        // One band step counts as half a dB, so the largest value, 36, reaches the 18 dB line.
        // With Bypass on the curve is flat at 0, while the sliders keep showing the stored values.
        const double m = list.eqBypassed ? 0.0 : bandLevel(list, f) * 0.5;
        points.emplace_back(SurfaceLayout::plotX(f), surfacePlotY(m));
    }
    SurfaceSaved saved(painter);
    painter.setClipRect(kSurfacePlotArea, Qt::IntersectClip);
    painter.setPen(QPen(*curve, 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

void DuderuSetListScreen::drawSliders(QPainter& painter, const SetListScreen& screen) {
    const TouchViewSetList& list = screen.list();
    const TextStyle& value = TouchViewText::surfaceText();
    const TextStyle& capText = TouchViewText::plotLabel();
    const QBrush* capEdge = ink("SliderCapEdge");
    const QBrush* focusBrush = ink("Focus");
    if (const QBrush* brush = ink("SliderBox")) {
        SurfaceSaved saved(painter);
        painter.setPen(QPen(*brush, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(kSurfaceSliderBox.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }

    text(painter, QStringLiteral("Input Trim"), value, "SliderLabel", 111, 386);
    fill(painter, "DialogBody", kSurfaceTrimBox);
    // The focus colour replaces the usual edge; if the chosen brush is null the box has no
    // outline.
    if (const QBrush* brush = screen.focusedField() == EditField::EqTrim ? focusBrush : ink("DialogInset")) {
        outline(painter, *brush, kSurfaceTrimBox.x(), kSurfaceTrimBox.y(), kSurfaceTrimBox.width(), kSurfaceTrimBox.height());
    }
    centredText(painter, QString::number(list.eqTrim), value, "SurfaceText", kSurfaceTrimBox);

    const QBrush* capFace = ink("SliderCap");
    for (int i = 0; i < SetListScreen::kBandCount; ++i) {
        const double c = SurfaceLayout::bandCentre(i);
        const int band = surfaceBand(list, i);
        fill(painter, "SliderTrack", QRectF(c - 1.5, 358, 3, 114));
        // The cap is 20 high and centred on the value: band 18 moves the centre up by 28.5, to
        // 385.5, so its top is at 375.5.
        const QRectF cap(c - 23, kSurfaceSliderZero - band / 36.0 * kSurfaceSliderTravel - 10, 46, 20);
        // All the band sliders share one edit field, so the band index is needed as well to mark
        // just one of them.
        const bool focused = screen.focusedField() == EditField::EqBand && screen.eqBand() == i;
        {
            SurfaceSaved saved(painter);
            const QBrush* edge = focused ? focusBrush : capEdge;
            painter.setPen(edge ? QPen(*edge, focused ? 2.0 : 1.0) : QPen(Qt::NoPen));
            painter.setBrush(capFace ? *capFace : QBrush(Qt::NoBrush));
            painter.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            // The inner outline keeps the ordinary edge colour even when the cap is focused.
            if (capEdge) {
                painter.setPen(QPen(*capEdge, 1.0));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(cap.adjusted(3.5, 3.5, -3.5, -3.5), 2, 2);
            }
        }
        centredText(painter, SetListScreen::eqText(band), capText, "SurfaceText", cap);
        if (const QBrush* brush = ink("PlotGrid")) {
            SurfaceSaved saved(painter);
            painter.setPen(Qt::NoPen);
            painter.setBrush(*brush);
            // A dot centred at y 414, the cap's height for value 0, so it marks the zero position
            // beside each slider.
            painter.drawEllipse(QRectF(c + 29, 412, 4, 4));
        }
        centredText(painter, SurfaceLayout::bandLabels()[i], value, "SliderLabel", QRectF(c - 25, 478, 50, 16));
    }
}

void DuderuSetListScreen::check(QPainter& painter, const QRectF& rect) const {
    const QBrush* brush = ink("SurfaceText");
    if (!brush) return;
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    // The tick runs from the middle of the left side, down to a low point left of centre, then up
    // to the top right. In the 12 by 12 Bypass box that is (439.5, 517), (442, 520) and (446.5,
    // 513.5).
    const std::array<QPointF, 3> points = {QPointF(x + 2.5, y + h / 2.0), QPointF(x + w / 2.0 - 1, y + h - 3), QPointF(x + w - 2.5, y + 2.5)};
    SurfaceSaved saved(painter);
    painter.setPen(QPen(*brush, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

// ---- presses ----

bool DuderuSetListScreen::surfacePress(SetListScreen& screen, QPointF point) {
    // The areas are tried in turn and the first hit decides. A slider press returns true because a
    // drag can follow it; toggles, popups and misses return false.
    const auto& tabs = SurfaceLayout::layerTabs();
    for (std::size_t i = 0; i + 1 < tabs.size(); ++i) {
        if (!hits(tabs[i], point)) continue;
        Q_EMIT unavailable(QStringLiteral("The Control Surface's other layers (mixer, Audio In, External, RT/KARMA, Tone Adjust) belong to the sound"));
        return false;
    }
    for (int j = 0; j < SetListScreen::kBandCount; ++j) {
        const double c = SurfaceLayout::bandCentre(j);
        // The area is wider than the 46-unit cap and runs from 346 to 484, so it takes in the cap
        // at both ends of its travel (347 to 481).
        if (!hits(QRectF(c - 28, 346, 56, 138), point)) continue;
        // Tested before the focus moves, so a press on a set that cannot be edited leaves the
        // screen's state as it was.
        if (!screen.canEdit()) {
            Q_EMIT unavailable(QStringLiteral("Changing values, in this set's file"));
            return false;
        }
        // The field and band are set before adjust is called, because adjust is given just a
        // number of steps and no band.
        screen.setFocusedField(EditField::EqBand);
        screen.setEqBand(j);
        Q_EMIT screen.changed();
        // The band jumps to the pressed height; a drag then steps it from there.
        const double target = std::clamp(roundHalfEven((kSurfaceSliderZero - point.y()) / kSurfaceSliderTravel * 36.0), -36.0, 36.0);
        // adjust takes a difference, so the present value is subtracted. A press at y 385.5 means
        // 18; with the band at 10 the step is 8. Presses beyond the travel are held at 36 or -36.
        screen.adjust(static_cast<int>(target) - surfaceBand(screen.list(), j));
        return true;
    }
    if (hits(grown(kSurfaceTrimBox, 4), point)) return focus(screen, EditField::EqTrim);
    if (hits(grown(kSurfaceBypassBox, 6), point) || hits(kSurfaceBypassLabel, point)) {
        editable(screen, [&screen] { screen.toggleEqBypass(); }, QStringLiteral("Bypass"));
        return false;
    }
    if (hits(grown(kSurfaceControlFromPopup, 6), point)) {
        editable(screen, [&screen] { screen.toggleControlFrom(); }, QStringLiteral("Control Assign From"));
        return false;
    }
    if (hits(grown(kSurfaceSoundPopup, 6), point) || hits(kSurfaceProgramField, point)) {
        editable(
            screen,
            [this, &screen] {
                // The test sits inside the action, so it is made when the action runs; without a
                // catalogue there is nothing to choose a sound from, and the press is reported as
                // unavailable.
                if (screen.catalogue()) {
                    screen.openSoundSelect();
                } else {
                    Q_EMIT unavailable(QStringLiteral("Bank/Program Select"));
                }
            },
            QStringLiteral("The sound"));
        return false;
    }
    // Tried last; this strip ends at y 30, above the tabs and the panel, which start at 37.
    if (hits(QRectF(0, 0, 800, 30), point)) headerPress(screen, point);
    return false;
}

}  // namespace plexa::touchview
