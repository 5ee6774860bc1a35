#pragma once
// main_window_parts: what the main window's source files share: a failure's words and a dialog
// nobody waits for. Shared by the window's source files only.
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

namespace plexa::views {

QString mainWindowFailureText(const std::exception& failure);
// A dialog nobody waits for: when it cannot be shown there is nobody left to tell.
QCoro::Task<> showIgnoringFailure(QCoro::Task<> dialog);

}  // namespace plexa::views
