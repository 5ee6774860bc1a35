// main_window_parts: a failure's words and a dialog nobody waits for.
#include "Views/MainWindow/main_window_parts.hpp"

#include <utility>

namespace plexa::views {

QString mainWindowFailureText(const std::exception& failure) {
    return QString::fromUtf8(failure.what());
}

QCoro::Task<> showIgnoringFailure(QCoro::Task<> dialog) {
    try {
        co_await std::move(dialog);
    } catch (...) {
    }
}

}  // namespace plexa::views
