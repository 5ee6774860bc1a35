// main_window_theme: the main window in day or night and its wordmark for each.
#include "Views/MainWindow/MainWindow.hpp"

#include "Shell/window_placement.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

// The library is static: its brand pictures are registered on first use.
static void registerBrandPictures() { Q_INIT_RESOURCE(brand); }

namespace plexa::views {

void MainWindow::setBrandWordmark(bool light) {
    static const bool registered = (registerBrandPictures(), true);
    Q_UNUSED(registered);
    const QPixmap wordmark(light ? QStringLiteral(":/Views/Assets/wordmark-light.png")
                                 : QStringLiteral(":/Views/Assets/wordmark-dark.png"));
    // One that does not load leaves the image as it was.
    if (wordmark.isNull()) return;
    const int width = std::min(wordmark.width(), m_navBrandImage->maximumWidth() - 40);
    m_navBrandImage->setPixmap(wordmark.scaledToWidth(width, Qt::SmoothTransformation));
}

void MainWindow::applyTheme(bool light, bool save) {
    ui::Theme::instance().setVariant(light ? ui::ThemeVariant::Light : ui::ThemeVariant::Dark);
    setBrandWordmark(light);
    m_themeToggle->setText(light ? QStringLiteral("☀") : QStringLiteral("☾"));
    m_settings->showTheme(light);
    if (save) shell::ThemePreference::save(light);
}

void MainWindow::toggleTheme() {
    applyTheme(ui::Theme::instance().variant() == ui::ThemeVariant::Dark, true);
}

}  // namespace plexa::views
