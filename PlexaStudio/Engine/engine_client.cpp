#include "Engine/engine_client.hpp"

#include "Engine/signal_wait.hpp"

#include <QDir>
#include <QProcessEnvironment>
#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cxxabi.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "files/held/unique_fd.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/temp_and_cache_choice.hpp"

namespace plexa::engine {

namespace {

using Clock = std::chrono::steady_clock;


std::chrono::milliseconds remainingUntil(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}


std::optional<QString> textMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::runtime_error(std::string("The engine's reply has a '") + key + "' that is not text.");
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

// Named, not file-local: they live in the call coroutine's frame, whose type has linkage.
namespace engine_client_detail {

// The call's own time-out passed while it waited for its reply.
struct DeadlinePassed {};

// Releases the gate exactly once, on every path out of a call that got its turn.
class TurnGuard {
public:
    explicit TurnGuard(std::function<void()> release) : m_release(std::move(release)) {}
    ~TurnGuard() { m_release(); }
    TurnGuard(const TurnGuard&) = delete;
    TurnGuard& operator=(const TurnGuard&) = delete;

private:
    std::function<void()> m_release;
};

QString elapsedText(const QElapsedTimer& stopwatch) {
    return QString::number(stopwatch.elapsed()) + QStringLiteral("ms");
}

}  // namespace engine_client_detail

using engine_client_detail::DeadlinePassed;
using engine_client_detail::elapsedText;
using engine_client_detail::TurnGuard;

EngineException::EngineException(EngineError error)
    : std::runtime_error(error.message.toStdString()), m_error(std::move(error)) {}

QString failureText(const std::exception& failure) {
    if (const auto* refusal = dynamic_cast<const EngineException*>(&failure)) return refusal->error().message;
    return QString::fromUtf8(failure.what());
}

QString shortTypeName(const std::exception& failure) {
    const char* mangled = typeid(failure).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    const int cut = name.lastIndexOf(QLatin1String("::"));
    return cut < 0 ? name : name.mid(cut + 2);
}

const QString EngineClient::kStoppedWords = QStringLiteral(
    "Plexa Studio's engine, the part that reads and writes your sets, stopped, so this was not done. Nothing you "
    "saved is lost: your imported sets, your projects and every change it had finished are kept. Start the engine "
    "again (\u201cStart the engine again\u201d at the top of the window), then try once more.");

EngineClient::EngineClient(const EngineLaunchSpec& spec, QObject* parent) : QObject(parent), m_spec(spec) {
    launch();
}

void EngineClient::launch() {
    const EngineLaunchSpec& spec = m_spec;
    QStringList arguments = spec.arguments;
    if (!spec.dataDirectory.trimmed().isEmpty()) {
        EngineLocator::makeDataDirectory(spec.dataDirectory);
        arguments.append(spec.dataDirectory);
    }
    m_process = new QProcess(this);
    m_process->setProgram(spec.executable);
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(spec.workingDirectory);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The engine keeps its temporary files in the app's private temporary folder, where the app
    // reads its progress records and leaves the files it hands it.
    try {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Its path only to name it to the engine, which holds it as its own (own_folder).
        const quorvex::Dir temporary = quorvex::own_folder(quorvex::OwnFolder::Temporary).folder();
        environment.insert(QString::fromLatin1(quorvex::PRIVATE_TEMP_VARIABLE),
                           QString::fromStdString(temporary.shown().string()));
        m_process->setProcessEnvironment(environment);
    } catch (const std::exception&) {
        // None to share: the engine makes its own and says where (engine.info).
    }
    // Its own process group, so that closing the app can end the engine and all it started.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &EngineClient::readStdout);
    connect(m_process, &QProcess::readyReadStandardError, this, &EngineClient::readStderr);
    connect(m_process, &QProcess::finished, this, &EngineClient::onFinished);
    m_process->start();
    if (!m_process->waitForStarted(30000))
        throw std::runtime_error(
            QStringLiteral("The engine could not be started (%1): %2").arg(spec.executable, m_process->errorString()).toStdString());
    m_pid = m_process->processId();
}

void EngineClient::restart() {
    if (m_disposed || processId() != 0) return;
    // Whatever the stopped engine started goes with it before the next one starts.
    if (m_pid > 0) ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
    if (QProcess* stopped = std::exchange(m_process, nullptr)) {
        stopped->disconnect(this);
        stopped->deleteLater();
    }
    m_stdoutBuffer.clear();
    m_stderrBuffer.clear();
    m_lines.clear();
    m_stderrTail.clear();
    m_abandonedIds.clear();
    m_outputEnded = false;
    m_answered = false;
    m_pid = 0;
    ++m_run;
    // Calls still waiting on the stopped engine see the new run and fail.
    Q_EMIT stateChanged();
    launch();
}

EngineClient::~EngineClient() {
    dispose();
    // The waits of calls still in progress go with this object and would never resume, leaving
    // those calls' frames (and their callers') suspended for good: end them now, while this object
    // is whole, each with the closing error.
    resumeWaitsNow(this, &EngineClient::stateChanged);
}

qint64 EngineClient::processId() const {
    return m_process && m_process->state() != QProcess::NotRunning ? m_pid : 0;
}

void EngineClient::readStdout() {
    m_stdoutBuffer += m_process->readAllStandardOutput();
    qsizetype end;
    bool any = false;
    while ((end = m_stdoutBuffer.indexOf('\n')) >= 0) {
        QByteArray line = m_stdoutBuffer.left(end);
        if (line.endsWith('\r')) line.chop(1);
        m_lines.push_back(std::move(line));
        m_stdoutBuffer.remove(0, end + 1);
        any = true;
    }
    if (any) Q_EMIT stateChanged();
}

void EngineClient::readStderr() {
    m_stderrBuffer += m_process->readAllStandardError();
    qsizetype end;
    while ((end = m_stderrBuffer.indexOf('\n')) >= 0) {
        QByteArray line = m_stderrBuffer.left(end);
        if (line.endsWith('\r')) line.chop(1);
        appendStderrLine(QString::fromUtf8(line));
        m_stderrBuffer.remove(0, end + 1);
    }
}

void EngineClient::appendStderrLine(const QString& line) {
    m_stderrTail.push_back(line);
    while (m_stderrTail.size() > static_cast<std::size_t>(kStderrTailLines)) m_stderrTail.pop_front();
}

void EngineClient::onFinished() {
    readStdout();
    readStderr();
    if (!m_stdoutBuffer.isEmpty()) m_lines.push_back(std::exchange(m_stdoutBuffer, {}));
    if (!m_stderrBuffer.isEmpty()) appendStderrLine(QString::fromUtf8(std::exchange(m_stderrBuffer, {})));
    m_outputEnded = true;
    // What the engine started goes with it now, while its number still names its group: once the
    // group is empty the number is free, and a later signal to it could reach a stranger's group.
    if (m_pid > 0) ::kill(-static_cast<pid_t>(std::exchange(m_pid, 0)), SIGKILL);
    Q_EMIT stateChanged();
    if (!m_disposed) Q_EMIT engineStopped();
}

QString EngineClient::stderrTailText() const {
    if (m_stderrTail.empty()) return QStringLiteral(" It printed nothing to stderr.");
    QStringList lines(m_stderrTail.begin(), m_stderrTail.end());
    return QStringLiteral("\n\nEngine stderr:\n") + lines.join('\n');
}

EngineError EngineClient::stoppedError() const {
    // An engine that refuses to start (its data folder not its user's, its database damaged) says
    // why in one sentence and nothing else: that sentence is the message.
    if (m_stderrTail.size() == 1 && !m_stderrTail.front().trimmed().isEmpty() &&
        !m_stderrTail.front().startsWith(QStringLiteral("Traceback")))
        return {QStringLiteral("EngineDown"), m_stderrTail.front().trimmed()};
    return {QStringLiteral("EngineDown"), QStringLiteral("The engine stopped.") + stderrTailText()};
}

EngineError EngineClient::stoppedWhileWorkingError() const {
    // Its last lines say nothing the user could act on; the engine's own log keeps what it did.
    if (m_answered) return {QStringLiteral("EngineDown"), kStoppedWords};
    return stoppedError();
}

EngineError EngineClient::closingError() const {
    return {QStringLiteral("EngineDown"), QStringLiteral("Plexa Studio is closing.")};
}

void EngineClient::log(const QString& line) const {
    if (onLog) onLog(line);
}

void EngineClient::dispose() {
    end(kEndGrace);
}

void EngineClient::end(std::chrono::milliseconds grace) {
    if (m_disposed) return;
    m_disposed = true;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // The engine's end of input ends it: it finishes the request under way, saves, and removes
        // its audition files. Only one that does not end in time is stopped, and killed after that.
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(static_cast<int>(grace.count()))) {
            if (m_pid > 0) ::kill(-static_cast<pid_t>(m_pid), SIGTERM);
            if (!m_process->waitForFinished(static_cast<int>(kTerminateGrace.count()))) {
                if (m_pid > 0) ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
    }
    // Whatever the engine started goes with it.
    if (m_pid > 0) ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
    m_outputEnded = true;
    Q_EMIT stateChanged();
}

QCoro::Task<Json> EngineClient::infoAsync() {
    return callAsync(QStringLiteral("engine.info"), std::nullopt, kInfoTimeout);
}

QCoro::Task<bool> EngineClient::waitForTurn(std::uint64_t ticket, Clock::time_point deadline) {
    while (m_busy || m_servingTicket != ticket) {
        if (m_disposed) throw EngineException(closingError());
        const auto remaining = remainingUntil(deadline);
        if (remaining.count() <= 0) {
            m_leftTickets.insert(ticket);
            co_return false;
        }
        co_await nextEmission(this, &EngineClient::stateChanged, remaining);
    }
    m_busy = true;
    co_return true;
}

void EngineClient::releaseTurn() {
    m_busy = false;
    ++m_servingTicket;
    while (m_leftTickets.erase(m_servingTicket)) ++m_servingTicket;
    Q_EMIT stateChanged();
}

QCoro::Task<void> EngineClient::waitForEngineEnd(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (m_process->state() != QProcess::NotRunning && !m_outputEnded) {
        const auto remaining = remainingUntil(deadline);
        if (remaining.count() <= 0) co_return;
        co_await nextEmission(this, &EngineClient::stateChanged, remaining);
    }
}

namespace {

Json engineClientParse(const QByteArray& line) {
    return quorvex::parse_json(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
}

// What the worker read: the reply, or the fault of reading it, passed on as it is.
struct EngineClientParsed {
    Json reply;
    std::exception_ptr fault;
};

EngineClientParsed engineClientParseCaught(QByteArray line) {
    EngineClientParsed parsed;
    try {
        parsed.reply = engineClientParse(line);
    } catch (...) {
        parsed.fault = std::current_exception();
    }
    return parsed;
}

QCoro::Task<Json> engineClientParseOnWorker(QByteArray line) {
    EngineClientParsed parsed = co_await QtConcurrent::run(engineClientParseCaught, std::move(line));
    if (parsed.fault) std::rethrow_exception(parsed.fault);
    co_return std::move(parsed.reply);
}

}  // namespace

QCoro::Task<Json> EngineClient::exchange(const QString& method, const Json& request, qint64 id,
                                         Clock::time_point deadline) {
    QByteArray text = QByteArray::fromStdString(quorvex::dump_json_compact(request));
    text.append('\n');
    const std::uint64_t run = m_run;
    if (m_outputEnded || m_process->state() != QProcess::Running || m_process->write(text) != text.size()) {
        co_await waitForEngineEnd(std::chrono::seconds(2));
        if (m_disposed) throw EngineException(closingError());
        throw EngineException(stoppedWhileWorkingError());
    }
    while (true) {
        while (m_lines.empty() || m_run != run) {
            if (m_run != run) throw EngineException({QStringLiteral("EngineDown"), kStoppedWords});
            if (m_outputEnded) {
                co_await waitForEngineEnd(std::chrono::seconds(2));
                if (m_disposed) throw EngineException(closingError());
                if (m_run != run) throw EngineException({QStringLiteral("EngineDown"), kStoppedWords});
                throw EngineException(stoppedWhileWorkingError());
            }
            const auto remaining = remainingUntil(deadline);
            if (remaining.count() <= 0) throw DeadlinePassed{};
            co_await nextEmission(this, &EngineClient::stateChanged, remaining);
        }
        QByteArray line = std::move(m_lines.front());
        m_lines.pop_front();
        // A large reply (a set's whole clean-up, its duplicates) is read on a worker: reading it
        // here held the window up for tens of milliseconds.
        Json reply;
        if (line.size() >= kWorkerParseBytes) {
            QPointer<EngineClient> alive(this);
            QCoro::Task<Json> parsing = engineClientParseOnWorker(std::move(line));
            Json parsed = co_await std::move(parsing);
            if (!alive) throw EngineException({QStringLiteral("EngineDown"), QStringLiteral("Plexa Studio is closing.")});
            reply = std::move(parsed);
        } else {
            reply = engineClientParse(line);
        }
        if (!reply.is_object()) throw std::runtime_error("The engine's reply is not a JSON object.");
        m_answered = true;
        if (auto it = reply.find("id"); it != reply.end() && it->is_number_integer() && it->get<qint64>() != id) {
            const qint64 other = it->get<qint64>();
            if (m_abandonedIds.erase(other)) continue;  // a late reply to a call that gave up
            throw EngineException({QStringLiteral("EngineMismatch"),
                                   QStringLiteral("The engine answered request %1 while request %2 ('%3') was waiting.")
                                       .arg(other)
                                       .arg(id)
                                       .arg(method)});
        }
        auto ok = reply.find("ok");
        if (ok != reply.end() && !ok->is_boolean()) throw std::runtime_error("The engine's reply has an 'ok' that is not a boolean.");
        if (ok != reply.end() && ok->get<bool>()) {
            auto result = reply.find("result");
            if (result == reply.end() || result->is_null()) co_return Json::object();
            // Moved, not copied: a large reply would cost the window's thread a second time.
            co_return std::move(*result);
        }
        std::optional<QString> type;
        std::optional<QString> message;
        std::optional<QString> reason;
        bool refused = false;
        if (auto error = reply.find("error"); error != reply.end() && !error->is_null()) {
            if (!error->is_object()) throw std::runtime_error("The engine's reply has an 'error' that is not an object.");
            type = textMember(*error, "type");
            message = textMember(*error, "message");
            reason = textMember(*error, "reason");
            const auto said = error->find("refused");
            refused = said != error->end() && said->is_boolean() && said->get<bool>();
        }
        throw EngineException({type.value_or(QStringLiteral("Unknown")), message.value_or(QStringLiteral("Unknown engine error.")),
                               reason.value_or(QString()), refused});
    }
}

QCoro::Task<Json> EngineClient::callAsync(QString method, std::optional<Json> params,
                                          std::optional<std::chrono::milliseconds> timeout) {
    if (m_disposed) throw EngineException(closingError());
    const auto deadline = Clock::now() + timeout.value_or(kDefaultTimeout);
    const std::uint64_t ticket = m_nextTicket++;
    // Awaited into a local, never inside the condition: g++ 12 mishandles the frame of a
    // coroutine suspended in an if condition.
    const bool ourTurn = co_await waitForTurn(ticket, deadline);
    if (!ourTurn)
        throw CallCancelled("The engine was busy with another request until this one's time ran out.");
    QElapsedTimer stopwatch;
    stopwatch.start();
    TurnGuard turn([this] { releaseTurn(); });
    if (m_disposed) throw EngineException(closingError());
    const qint64 id = ++m_requestCounter;
    Json request = Json::object();
    request["id"] = id;
    request["method"] = method.toStdString();
    request["params"] = params ? *params : Json(nullptr);
    try {
        Json result = co_await exchange(method, request, id, deadline);
        log(method + QStringLiteral(" ok ") + elapsedText(stopwatch));
        Q_EMIT answered(method);
        co_return result;
    } catch (const EngineException& refusal) {
        const QString& type = refusal.error().type;
        if (type != QLatin1String("EngineDown")) {
            if (type == QLatin1String("EngineMismatch")) m_abandonedIds.insert(id);
            log(method + QStringLiteral(" ERR ") + elapsedText(stopwatch) + ' ' + type + QStringLiteral(": ") + refusal.error().message);
        }
        throw;
    } catch (const DeadlinePassed&) {
        m_abandonedIds.insert(id);
        log(method + QStringLiteral(" TIMEOUT ") + elapsedText(stopwatch));
        throw EngineException({QStringLiteral("EngineTimeout"),
                               QStringLiteral("The engine did not answer '") + method + QStringLiteral("' in time.") + stderrTailText()});
    } catch (const std::exception& failure) {
        m_abandonedIds.insert(id);
        if (m_disposed) {
            log(method + QStringLiteral(" DOWN ") + elapsedText(stopwatch) + ' ' + shortTypeName(failure) + QStringLiteral(": ") + failure.what());
            throw EngineException(closingError());
        }
        log(method + QStringLiteral(" FATAL ") + elapsedText(stopwatch) + ' ' + shortTypeName(failure) + QStringLiteral(": ") + failure.what());
        throw;
    }
}

}  // namespace plexa::engine
