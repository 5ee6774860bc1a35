#pragma once
// touchview_pictures: picture pages of the keyboard screens for the app's picture viewer.
#include <QWidget>

#include <functional>

namespace plexa::touchview {

// The DUDERU Play page of a sample Set List, at one screen pixel per point (800 × 600).
// `ready` is called with the control once it is set up.
QWidget* duderuPicture(const std::function<void(QWidget*)>& ready);

}  // namespace plexa::touchview
