#pragma once
// await_task: runs a coroutine to its end in a nested event loop and hands back its value or
// rethrows its failure (QCoro::waitFor would lose the failure and wait forever).
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace plexa::testing {

namespace detail {

template <typename T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& failure, QEventLoop& loop,
                       bool& done) {
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> runToEnd(QCoro::Task<> task, std::exception_ptr& failure, QEventLoop& loop, bool& done) {
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

}  // namespace detail

template <typename T>
T await(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        detail::runToEnd(std::move(task), failure, loop, done);
        if (!done) loop.exec();
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> value;
        detail::runToEnd(std::move(task), value, failure, loop, done);
        if (!done) loop.exec();
        if (failure) std::rethrow_exception(failure);
        return std::move(*value);
    }
}

}  // namespace plexa::testing
