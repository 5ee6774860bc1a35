#pragma once
// edit_set_window_picture: the picture switch's pages of the Edit my set window: the window of a
// DUDERU set imported into a real engine and opened for editing, on one of its tabs.
#include <QWidget>

#include <functional>

namespace plexa::views::edit_set_window_picture {

// The Set Lists tab; `ready` is called once the window has loaded.
QWidget* setLists(const std::function<void(QWidget*)>& ready);
QWidget* programs(const std::function<void(QWidget*)>& ready);
QWidget* samples(const std::function<void(QWidget*)>& ready);
// The Changes tab after one change and Compare.
QWidget* changes(const std::function<void(QWidget*)>& ready);

}  // namespace plexa::views::edit_set_window_picture
