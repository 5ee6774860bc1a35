#pragma once
// sample_intake_worker: runs a piece of the sample import window's work on a worker thread and
// awaits it. The fault comes back as it was thrown (QtConcurrent alone would wrap every fault
// that is not a QException, and its message and kind would be lost).
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace plexa::views {

template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> intakeWorker(Work work) {
    using Result = std::invoke_result_t<Work>;
    if constexpr (std::is_void_v<Result>) {
        const std::exception_ptr fault = co_await QtConcurrent::run([work = std::move(work)]() mutable -> std::exception_ptr {
            try {
                work();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        if (fault) std::rethrow_exception(fault);
    } else {
        using Outcome = std::pair<std::optional<Result>, std::exception_ptr>;
        Outcome outcome = co_await QtConcurrent::run([work = std::move(work)]() mutable -> Outcome {
            try {
                return Outcome(work(), nullptr);
            } catch (...) {
                return Outcome(std::nullopt, std::current_exception());
            }
        });
        if (outcome.second) std::rethrow_exception(outcome.second);
        co_return std::move(*outcome.first);
    }
}

}  // namespace plexa::views
