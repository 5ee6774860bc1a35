#pragma once
// sample_intake_worker: runs a piece of the sample import window's work on a worker thread. The
// window awaits the future and takes its value with intakeTake, which throws the fault as it was
// thrown (QtConcurrent alone would wrap every fault that is not a QException, and its message and
// kind would be lost). Plain functions, not coroutines: g++ destroys a lambda handed to a
// coroutine by value twice.
#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace plexa::views {

// A fault's own words for the status line.
inline QString intakeFaultText(std::exception_ptr fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

template <typename Result>
struct IntakeOutcome {
    std::optional<Result> value;
    std::exception_ptr fault;
};

template <>
struct IntakeOutcome<void> {
    std::exception_ptr fault;
};

template <typename Work>
QFuture<IntakeOutcome<std::invoke_result_t<Work>>> intakeWorker(Work work) {
    using Result = std::invoke_result_t<Work>;
    return QtConcurrent::run([work = std::move(work)]() mutable {
        IntakeOutcome<Result> outcome;
        try {
            if constexpr (std::is_void_v<Result>) work();
            else outcome.value.emplace(work());
        } catch (...) {
            outcome.fault = std::current_exception();
        }
        return outcome;
    });
}

template <typename Result>
Result intakeTake(IntakeOutcome<Result> outcome) {
    if (outcome.fault) std::rethrow_exception(outcome.fault);
    return std::move(*outcome.value);
}

inline void intakeTake(IntakeOutcome<void> outcome) {
    if (outcome.fault) std::rethrow_exception(outcome.fault);
}

}  // namespace plexa::views
