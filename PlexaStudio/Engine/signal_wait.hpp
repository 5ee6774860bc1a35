#pragma once
// signal_wait: awaits the next emission of a signal, or a time limit, on the object's thread.
//
// The coroutine resumes from the event loop (a queued call), never inside the emitting code.
// Several emissions queued before it resumes, or a time-out racing an emission, resume it once:
// the later calls find the wait over and do nothing, so they never touch a coroutine that has
// moved on. The wait's receiver is a child of the sender: when the sender goes, the wait never
// resumes rather than resume into a destroyed object, so a sender ends its waits first
// (resumeWaitsNow in its destructor).
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace plexa::engine {

// The object name of a wait's receiver while its coroutine is suspended on it.
inline constexpr char kSignalWaitName[] = "plexa-signal-wait";

template <typename Sender, typename Signal>
class SignalWait {
public:
    SignalWait(Sender* sender, Signal signal, std::optional<std::chrono::milliseconds> limit)
        : m_sender(sender), m_signal(signal), m_limit(limit), m_state(std::make_shared<State>()) {}
    // Moved only before it is awaited (the coroutine machinery may take it by value).
    SignalWait(SignalWait&&) noexcept = default;
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    SignalWait& operator=(SignalWait&&) = delete;
    ~SignalWait() {
        if (m_state) m_state->over = true;
        if (m_receiver) {
            m_receiver->setObjectName(QString());
            m_receiver->disconnect();
            QObject::disconnect(m_sender, nullptr, m_receiver, nullptr);
            m_receiver->deleteLater();  // it may be the one whose queued call resumed us
        }
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_state->waiting = waiting;
        m_receiver = new QObject(m_sender);
        m_receiver->setObjectName(QLatin1String(kSignalWaitName));
        auto resumeOnce = [state = m_state] {
            if (state->over) return;
            state->over = true;
            state->waiting.resume();
        };
        QObject::connect(m_sender, m_signal, m_receiver, resumeOnce, Qt::QueuedConnection);
        if (!m_limit) return;
        auto* timer = new QTimer(m_receiver);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, m_receiver, resumeOnce);
        timer->start(std::max(m_limit->count(), std::chrono::milliseconds::rep(0)));
    }
    void await_resume() const noexcept {}

private:
    struct State {
        bool over = false;
        std::coroutine_handle<> waiting;
    };
    QPointer<Sender> m_sender;
    Signal m_signal;
    std::optional<std::chrono::milliseconds> m_limit;
    std::shared_ptr<State> m_state;
    QPointer<QObject> m_receiver;
};

// co_await nextEmission(object, &Object::changed, 500ms): resumes after the next emission or
// when the limit passes, whichever comes first.
template <typename Sender, typename Signal>
SignalWait<Sender, Signal> nextEmission(Sender* sender, Signal signal,
                                        std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    return SignalWait<Sender, Signal>(sender, signal, limit);
}

// Resumes every coroutine suspended on a wait of `sender`, here and now, by emitting `signal` and
// delivering its queued resumptions at once; those that wait again are resumed again. For a
// sender's destructor, while the sender is whole: each waiting coroutine sees the state that ends
// it and finishes, so no frame stays suspended on a wait that goes with the sender. Also for one
// that a resumed coroutine destroys (the client a start owns): then it stops.
template <typename Sender, typename Signal>
void resumeWaitsNow(Sender* sender, Signal signal) {
    constexpr int kRounds = 10000;  // a coroutine that waits again each time must not hang the caller
    const QPointer<Sender> alive(sender);
    for (int round = 0; round < kRounds && alive; ++round) {
        const QObjectList found = sender->template findChildren<QObject*>(QLatin1String(kSignalWaitName), Qt::FindDirectChildrenOnly);
        if (found.isEmpty()) return;
        // Guarded: what a resumed coroutine runs may delete the other waits.
        const QList<QPointer<QObject>> waits(found.begin(), found.end());
        (sender->*signal)();
        for (const QPointer<QObject>& wait : waits)
            if (wait) QCoreApplication::sendPostedEvents(wait, QEvent::MetaCall);
    }
}

}  // namespace plexa::engine
