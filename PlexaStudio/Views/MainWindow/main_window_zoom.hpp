#pragma once
// main_window_zoom: the main window's zoom steps and the texts it writes about them. The window
// scales its whole content by one factor: the step the user chose, or less when the window is
// too small for the design size at that step. Pure state and functions, so every case of
// fitting, stepping and wording is testable without a window.
#include <QSize>
#include <QString>

#include <array>
#include <optional>

namespace plexa::views {

class MainWindowZoom {
public:
    static constexpr std::array<double, 9> kSteps{0.8, 0.9, 1.0, 1.1, 1.25, 1.4, 1.6, 1.8, 2.0};
    static constexpr int kDesignWidth = 1280;
    static constexpr int kDesignHeight = 830;
    static constexpr int kDefaultIndex = 2;
    // Scales closer than this count as the same.
    static constexpr double kSameScale = 0.0005;

    // What applying or stepping did: the message for the status line (none when quiet) and
    // whether the applied scale changed (the content must be scaled again).
    struct Outcome {
        bool scaleChanged = false;
        std::optional<QString> message;
    };

    // The largest factor at which the design size fits the client area; the last step while the
    // window has no size yet, never less than the first step.
    static double fitScale(QSize client);
    // The step nearest to a factor; the lower of two equally near ones.
    static int nearestIndex(double factor);
    // A factor as a whole percentage in the current locale ("86%").
    static QString percent(double factor);
    static QString plainMessage(double scale);
    static QString tooSmallMessage(double scale, double step);
    static QString noRoomMessage(double scale);
    // The smallest size the window may take: the first step times the design size.
    static QSize minimumSize();
    // What a zoom key does: 0 resets, +1 and -1 step; none for any other key. The key's place
    // decides where the platform reports it (`scanCode`, an XKB key code; 0 when unknown), so
    // Shift+0 resets on every layout; else its character does.
    static std::optional<int> keyAction(int key, quint32 scanCode);

    int index() const { return m_index; }
    double step() const { return kSteps[static_cast<std::size_t>(m_index)]; }
    double appliedScale() const { return m_applied; }

    // Chooses a step (clamped) and scales to it, or to the fit when that is smaller.
    Outcome apply(int index, double fit, bool quiet);
    // One step up or down; up only while the next step fits.
    Outcome stepBy(int delta, double fit);
    // The step nearest to a factor (the saved one at start-up).
    Outcome setFactor(double factor, double fit, bool quiet);

private:
    int m_index = kDefaultIndex;
    double m_applied = 1.0;
    bool m_scaled = false;
};

}  // namespace plexa::views
