#pragma once
// engine_client: the app's only road to the engine program.
//
// Owns the engine child process (its own process group, so closing kills the whole tree),
// writes one request line, reads reply lines until the one with the request's id, and keeps the
// last 40 lines of the engine's standard error for failure messages. One call at a time; a reply
// to an abandoned (timed-out) request is dropped, any other foreign id fails the call. Once the
// engine stops every call fails: one that stopped while it worked in the user's words (kStoppedWords),
// one that never answered with "The engine stopped." and its last lines, or with the one sentence
// it gave alone (a start it refused: "The project database ... is damaged ..."). It is started
// again only when asked (restart), never by itself.
#include "Engine/engine_locator.hpp"
#include "Engine/json_qt.hpp"
#include "utils/json_value.hpp"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

namespace plexa::engine {

using Json = quorvex::Json;

// The one failure of engine calls: a type and a message, and the engine's name for what it is
// where the app must tell it apart ("reason": "soundsPlaced", ...; empty for most).
struct EngineError {
    QString type;
    QString message;
    QString reason;
    // The engine refused a choice for a reason its words give: no failure of the computer.
    bool refused = false;
    bool operator==(const EngineError&) const = default;
};

// The engine's reason for refusing to remove a set whose sounds are placed in the new set.
inline constexpr char kSoundsPlacedReason[] = "soundsPlaced";

class EngineException : public std::runtime_error {
public:
    explicit EngineException(EngineError error);
    const EngineError& error() const noexcept { return m_error; }

private:
    EngineError m_error;
};

// True when the failure is an E (or derives from it).
template <typename E>
bool isFailureOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// True for an engine refusal or engine failure (shown, never written to the crash log).
inline bool isEngineFailure(std::exception_ptr failure) { return isFailureOf<EngineException>(failure); }

// True when the engine refused a choice with its reason, which its words say whole; false for a
// failure (of the computer, a file, a stopped or late engine), which is told as a failure.
inline bool isRefusal(const std::exception& failure) {
    const auto* engine = dynamic_cast<const EngineException*>(&failure);
    return engine && engine->error().refused;
}

// A call that gave up before the engine was free for it (its time ran out in the queue).
class CallCancelled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EngineClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::minutes(30);
    static constexpr std::chrono::milliseconds kInfoTimeout = std::chrono::seconds(30);
    static constexpr int kStderrTailLines = 40;

    // What a call says when the engine stopped after it had answered: what stopped, that nothing
    // saved is lost, and what to do.
    static const QString kStoppedWords;

    // Starts the engine; throws std::runtime_error when the program cannot be started.
    explicit EngineClient(const EngineLaunchSpec& spec, QObject* parent = nullptr);
    ~EngineClient() override;
    // Starts the engine again over the same data folder after it stopped by itself; a call still
    // waiting on the stopped one fails. Throws as the constructor does; does nothing while it runs
    // or once disposed.
    void restart();

    // The reply's `result` (an empty object for a missing or null one). Throws EngineException
    // for refusals, a stopped engine, a time-out and a closing app; a reply that is not JSON
    // throws the JSON reader's own failure.
    QCoro::Task<Json> callAsync(QString method, std::optional<Json> params = std::nullopt,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // `engine.info` with its 30-second time-out.
    QCoro::Task<Json> infoAsync();

    // One line per finished call ("donor.list ok 12ms", "... ERR ...", ...).
    std::function<void(const QString&)> onLog;

    // Ends the engine as `end` does with its default grace; idempotent. Calls in progress fail
    // with the closing error.
    void dispose();
    // Ends the engine gently: its input is closed, so it finishes the request under way (which
    // saves what it changed), removes its audition files and exits. One that has not ended within
    // `grace` is terminated, and killed when that does not end it either; the rest of its process
    // group is killed in any case. Blocks for at most `grace` and a little more: it runs while the
    // app closes, when no event may resume a flow any more. Idempotent.
    void end(std::chrono::milliseconds grace = kEndGrace);
    static constexpr std::chrono::milliseconds kEndGrace = std::chrono::seconds(3);
    static constexpr std::chrono::milliseconds kTerminateGrace = std::chrono::milliseconds(500);
    // Reply lines of at least this many bytes are parsed off the calling thread.
    static constexpr qsizetype kWorkerParseBytes = 64 * 1024;
    bool isDisposed() const noexcept { return m_disposed; }

    const EngineLaunchSpec& launchSpec() const noexcept { return m_spec; }
    // The engine's process id (also its process group), or 0 when it is not running.
    qint64 processId() const;
    // The standard-error tail text used in failure messages.
    QString stderrTailText() const;
    // Why calls fail once the engine has stopped ("The engine stopped." and its last words);
    // empty while it runs.
    QString stoppedText() const { return processId() != 0 ? QString() : stoppedError().message; }

Q_SIGNALS:
    // Something a waiting call may care about happened: a reply line, the engine's end, the gate.
    void stateChanged();
    // The engine ended without being asked to (it crashed or was killed).
    void engineStopped();
    // A call of `method` was answered (not refused): what the project's history holds may have
    // changed with it, whichever window asked.
    void answered(const QString& method);

private:
    void launch();
    void readStdout();
    void readStderr();
    void onFinished();
    void appendStderrLine(const QString& line);
    QCoro::Task<bool> waitForTurn(std::uint64_t ticket, std::chrono::steady_clock::time_point deadline);
    void releaseTurn();
    QCoro::Task<Json> exchange(const QString& method, const Json& request, qint64 id,
                               std::chrono::steady_clock::time_point deadline);
    QCoro::Task<void> waitForEngineEnd(std::chrono::milliseconds limit);
    EngineError stoppedError() const;
    // stoppedError, in the user's words once the engine had answered.
    EngineError stoppedWhileWorkingError() const;
    EngineError closingError() const;
    void log(const QString& line) const;

    EngineLaunchSpec m_spec;
    QProcess* m_process = nullptr;
    QByteArray m_stdoutBuffer;
    QByteArray m_stderrBuffer;
    std::deque<QByteArray> m_lines;      // complete reply lines not yet read
    std::deque<QString> m_stderrTail;
    bool m_outputEnded = false;
    bool m_disposed = false;
    bool m_answered = false;             // this run of the engine has answered a request
    std::uint64_t m_run = 0;             // counts the engine's starts: a call never reads another run's lines
    qint64 m_pid = 0;
    qint64 m_requestCounter = 0;
    std::set<qint64> m_abandonedIds;     // requests whose replies nobody waits for any more
    std::uint64_t m_nextTicket = 0;      // the gate: tickets served in order
    std::uint64_t m_servingTicket = 0;
    std::set<std::uint64_t> m_leftTickets;  // tickets whose callers stopped waiting for their turn
    bool m_busy = false;
};

// Builds `params` objects from name and value pairs, of("slot", 5, "name", text); a name given
// twice keeps the later value. Variadic rather than a braced list: GCC 12 cannot keep a braced
// list's array inside a coroutine frame.
class JsonArgs {
public:
    static Json of() { return Json::object(); }
    template <typename Value, typename... Rest>
    static Json of(const char* name, Value&& value, Rest&&... rest) {
        Json object = of(std::forward<Rest>(rest)...);
        if (!object.contains(name)) {
            // Keep the order given: this pair goes before the ones after it.
            Json ordered = Json::object();
            ordered[name] = Json(std::forward<Value>(value));
            for (auto& [key, item] : object.items()) ordered[key] = std::move(item);
            return ordered;
        }
        return object;
    }
};

// The short name of a failure's type, without namespaces ("EngineException").
QString shortTypeName(const std::exception& failure);
// The words to show for a failure: an engine refusal's own message, else the failure's text.
QString failureText(const std::exception& failure);

}  // namespace plexa::engine
