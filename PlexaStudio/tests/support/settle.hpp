#pragma once
// settle: runs the event loop until a condition holds, a guard against a hang and no timing check.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace plexa::testing {

// Waits in the event loop for the next event, woken at least every few milliseconds to ask again
// (a thread's work may end without an event): a loop that only polled would take a processor from
// the engine it waits for. False when `limitMs` passed first.
template <typename Done>
bool settleUntil(Done&& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace plexa::testing
