#pragma once
// main_window_pictures: the picture switch's main window pages: the window after start-up at
// its design size, and start-up's offer of a crash bundle an earlier run left. Both run on a
// fresh data folder of their own, so the pictures do not depend on the user's files.
#include <QWidget>

#include <functional>

namespace plexa::views::main_window_pictures {

using Ready = std::function<void(QWidget*)>;

// The main window at 1280 × 830 once start-up has ended.
QWidget* mainWindow(const Ready& ready);
// The crash offer dialog over a started window; the program ends with code 3 when start-up
// offers nothing.
QWidget* crashOffer(const Ready& ready);

}  // namespace plexa::views::main_window_pictures
