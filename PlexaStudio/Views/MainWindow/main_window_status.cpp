// main_window_status: the main window's status line and its busy overlay.
#include "Views/MainWindow/MainWindow.hpp"

#include "Shell/Controls/progress_ring.hpp"
#include "Shell/elided_label.hpp"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace plexa::views {

QString MainWindow::statusText() const {
    return m_statusText->text();
}

void MainWindow::setStatusText(const QString& text) {
    m_statusText->setText(text);
    m_statusText->setToolTip(text);
    // Where the window is too narrow for all of it, the line ends after a whole sentence, and
    // "…" says that more follows.
    QStringList shorter = shell::ElidedLabel::leadingSentences(text);
    for (QString& sentences : shorter) sentences += QStringLiteral(" …");
    static_cast<shell::ElidedLabel*>(m_statusText)->setShortTexts(shorter);
    Q_EMIT statusShown(text);
}

void MainWindow::showBusy(const QString& title, const QString& detail) {
    m_busyTitle->setText(title);
    m_busyDetail->setText(detail);
    m_busyRing->setActive(true);
    layOutOverlay();
    m_busyOverlay->show();
    m_busyOverlay->raise();
    m_busyOverlay->setFocus();
}

void MainWindow::hideBusy() {
    m_busyOverlay->hide();
    m_busyBar->hide();
    m_busyRing->setActive(false);
}

bool MainWindow::isBusy() const {
    return !m_busyOverlay->isHidden();
}

void MainWindow::layOutOverlay() {
    if (centralWidget()) m_busyOverlay->setGeometry(centralWidget()->rect());
}

void MainWindow::setBusyProgress(int percent) {
    m_busyBar->setValue(std::clamp(percent, 0, 100));
    m_busyBar->show();
}

}  // namespace plexa::views
