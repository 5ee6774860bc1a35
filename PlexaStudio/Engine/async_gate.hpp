#pragma once
// async_gate: a one-at-a-time lock for coroutines on the user-interface thread; waiters are
// admitted in the order they came.
#include "Engine/signal_wait.hpp"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>

namespace plexa::engine {

class AsyncGate : public QObject {
    Q_OBJECT
public:
    QCoro::Task<> acquire() {
        const std::uint64_t ticket = m_next++;
        while (m_held || m_serving != ticket) co_await nextEmission(this, &AsyncGate::released);
        m_held = true;
    }
    void release() {
        m_held = false;
        ++m_serving;
        Q_EMIT released();
    }
    bool isHeld() const { return m_held; }

Q_SIGNALS:
    void released();

private:
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
    bool m_held = false;
};

}  // namespace plexa::engine
