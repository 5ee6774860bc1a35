#pragma once
// cleanup_window_picture: the picture switch's pages of the Duplicates and unused sounds window:
// the window of the first set imported into a real engine once its panels have loaded, and the
// same after "Check this set".
#include <QWidget>

#include <functional>

namespace plexa::views::cleanup_window_picture {

QWidget* cleanup(const std::function<void(QWidget*)>& ready);
QWidget* inspector(const std::function<void(QWidget*)>& ready);

}  // namespace plexa::views::cleanup_window_picture
