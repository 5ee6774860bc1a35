// main_window_scale: the main window scaled in its zoom steps, from the keys, the menu and a resize.
#include "Views/MainWindow/MainWindow.hpp"

#include "Duderu.UI/Themes/theme.hpp"

#include <QKeyEvent>

namespace plexa::views {

double MainWindow::fitScale() const {
    return MainWindowZoom::fitScale(size());
}

void MainWindow::applyZoomOutcome(const MainWindowZoom::Outcome& outcome) {
    if (outcome.scaleChanged) {
        const double scale = m_zoom.appliedScale();
        m_zoomHost->setProperty("zoomScale", scale);
        ui::Theme::instance().setUiScale(scale);
        applyScaledMetrics(scale);
    }
    if (outcome.message) setStatusText(*outcome.message);
}

void MainWindow::stepZoom(int delta) {
    applyZoomOutcome(m_zoom.stepBy(delta, fitScale()));
}

void MainWindow::resetZoom() {
    applyZoomOutcome(m_zoom.apply(MainWindowZoom::kDefaultIndex, fitScale(), false));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layOutOverlay();
    if (!m_zoomHost) return;
    // A zoom message on view follows the new scale; any other message stays.
    const bool quiet = !statusText().startsWith(QStringLiteral("Zoom "));
    applyZoomOutcome(m_zoom.apply(m_zoom.index(), fitScale(), quiet));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers != Qt::ControlModifier) return QMainWindow::keyPressEvent(event);
    const std::optional<int> action = MainWindowZoom::keyAction(event->key(), event->nativeScanCode());
    if (!action) return QMainWindow::keyPressEvent(event);
    if (*action == 0) resetZoom();
    else stepZoom(*action);
    event->accept();
}

}  // namespace plexa::views
