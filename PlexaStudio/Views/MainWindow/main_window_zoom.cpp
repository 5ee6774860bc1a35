// main_window_zoom: zoom steps, fitting and the zoom messages of the main window.
#include "Views/MainWindow/main_window_zoom.hpp"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace plexa::views {

// A 1100 by 830 client gives min(1100 / 1280, 830 / 830), about 0.86. There is no upper limit
// here: a huge window can return more than the last step, which apply() cuts back to the chosen
// step.
double MainWindowZoom::fitScale(QSize client) {
    if (client.width() <= 0 || client.height() <= 0) return kSteps.back();
    const double fit = std::min(client.width() / double(kDesignWidth), client.height() / double(kDesignHeight));
    return std::max(kSteps.front(), fit);
}

int MainWindowZoom::nearestIndex(double factor) {
    int best = 0;
    // Starting at the lowest step, a later one must be nearer by more than 1e-9, so rounding error
    // can't break a tie upwards: 0.85 stays at 0.8, not 0.9.
    for (int i = 1; i < int(kSteps.size()); ++i)
        if (std::abs(kSteps[std::size_t(i)] - factor) < std::abs(kSteps[std::size_t(best)] - factor) - 1e-9) best = i;
    return best;
}

QString MainWindowZoom::percent(double factor) {
    return QLocale().toString(qRound64(factor * 100)) + QLatin1Char('%');
}

QString MainWindowZoom::plainMessage(double scale) {
    return QStringLiteral("Zoom ") + percent(scale);
}

QString MainWindowZoom::tooSmallMessage(double scale, double step) {
    return plainMessage(scale) + QStringLiteral(" — the window is too small for ") + percent(step) +
           QStringLiteral("; make it larger to see more.");
}

QString MainWindowZoom::noRoomMessage(double scale) {
    return plainMessage(scale) + QStringLiteral(" — make the window larger to zoom in further.");
}

QSize MainWindowZoom::minimumSize() {
    // 0.8 times 1280 by 830 is 1024 by 664, the size at which fitScale() gives exactly the first
    // step.
    return {int(std::lround(kSteps.front() * kDesignWidth)), int(std::lround(kSteps.front() * kDesignHeight))};
}

MainWindowZoom::Outcome MainWindowZoom::apply(int index, double fit, bool quiet) {
    // The chosen step is kept even when it doesn't fit, so a later resize with the same index can
    // reach it.
    m_index = std::clamp(index, 0, int(kSteps.size()) - 1);
    const double wanted = step();
    const double scale = std::min(wanted, fit);
    Outcome outcome;
    // Before the first call nothing has been scaled, so that call reports a change even when the
    // scale equals the initial 1.0.
    if (std::abs(scale - m_applied) > kSameScale || !m_scaled) {
        m_applied = scale;
        m_scaled = true;
        outcome.scaleChanged = true;
    }
    if (quiet) return outcome;
    // Step 1.25 with a fit of 1.1 applies 1.1 and names both, 110% and 125%.
    outcome.message = wanted - scale > kSameScale ? tooSmallMessage(scale, wanted) : plainMessage(scale);
    return outcome;
}

MainWindowZoom::Outcome MainWindowZoom::stepBy(int delta, double fit) {
    const int target = std::clamp(m_index + delta, 0, int(kSteps.size()) - 1);
    // At step 1.0 with a fit of 1.05, the next step 1.1 is refused and the index stays. Stepping
    // down skips this test.
    if (delta > 0 && kSteps[std::size_t(target)] > fit + 0.001) {
        Outcome outcome = apply(m_index, fit, true);
        outcome.message = noRoomMessage(m_applied);
        return outcome;
    }
    return apply(target, fit, false);
}

MainWindowZoom::Outcome MainWindowZoom::setFactor(double factor, double fit, bool quiet) {
    // Zero, negative and NaN factors fail the comparison and give the default step.
    return apply(factor > 0 ? nearestIndex(factor) : kDefaultIndex, fit, quiet);
}

std::optional<int> MainWindowZoom::keyAction(int key, quint32 scanCode) {
    // XKB key codes of the main keys 0, minus and equals, and of the number pad's 0, - and +.
    switch (scanCode) {
    case 19:
    case 90:
        return 0;
    case 21:
    case 86:
        return +1;
    case 20:
    case 82:
        return -1;
    default:
        break;
    }
    switch (key) {
    case Qt::Key_0:
    case Qt::Key_ParenRight:  // Shift+0 on many layouts
        return 0;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return +1;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return -1;
    default:
        return std::nullopt;
    }
}

}  // namespace plexa::views
