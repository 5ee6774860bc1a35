#pragma once
// multisamples_view_picture: the picture switch's Multisamples page: the main window at its
// design size over a real engine, a DUDERU set with multisamples of its own imported into it, the
// page showing that first imported set.
#include <QWidget>

#include <functional>

namespace plexa::views::multisamples_view_picture {

QWidget* multisamples(const std::function<void(QWidget*)>& ready);

}  // namespace plexa::views::multisamples_view_picture
