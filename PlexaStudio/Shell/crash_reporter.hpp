#pragma once
// crash_reporter: the app's record of failures that nothing else could show.
//
// `logCrash` appends one record (UTC time, the place, the failure's text) to `shell-crash.log`
// in the data folder and never fails. For a fault that reaches the unhandled-error hooks,
// `tryWriteBundle` also writes, once per run, a sealed crash bundle into `crash/`: a ZIP of the
// fault's description and the tails of the crash log and the engine's log, encrypted so that only
// the holder of the maker's private key can read it (AES-256-GCM under a fresh key, the key
// wrapped with RSA-OAEP). Layout: "PSDIAG01", the wrapped key's length N (u32, big-endian), the
// wrapped key, the 12-byte nonce, the cipher text, the 16-byte tag.
//
// `guard` runs an event handler or slot body so that no exception leaves it; `detach` starts a
// coroutine nobody awaits and only logs its failure.
#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

struct zip;

namespace plexa::shell {

class CrashReporter {
public:
    static constexpr const char* kLogFile = "shell-crash.log";
    static constexpr const char* kCrashFolder = "crash";
    static constexpr const char* kBundlePrefix = "PlexaStudio-crash-";
    static constexpr const char* kBundleExtension = ".psdiag";
    static constexpr const char* kReportedSuffix = ".reported";
    static constexpr const char* kMagic = "PSDIAG01";
    static constexpr qint64 kTailBytes = 524288;

    // Appends "[<UTC round-trip time>] <context>\n<failure text>\n\n" to the crash log.
    static void logCrash(const QString& context, std::exception_ptr failure = nullptr) noexcept;
    // The failure's text: its type and message, with nested failures after it.
    static QString describe(std::exception_ptr failure);
    // The failure's own message, as the unexpected-error dialog shows it.
    static QString message(std::exception_ptr failure);
    // The crash log's path in the data folder.
    static QString logPath();
    // The folder of sealed bundles in the data folder.
    static QString crashFolder();
    // Where users send bundles; a setting of the build.
    static QString supportEmail();

    // Writes the sealed bundle of this fault and returns its path; none when a bundle was already
    // attempted in this run (a failed attempt counts) or writing failed.
    static std::optional<QString> tryWriteBundle(const QString& context, std::exception_ptr failure = nullptr) noexcept;
    // The newest bundle (by birth time where the file system keeps it, else modification time)
    // that has no ".reported" mark beside it.
    static std::optional<QString> findUnreportedBundle() noexcept;
    // Writes the ".reported" mark (the UTC time of marking) beside the bundle.
    static void markReported(const QString& bundlePath) noexcept;
    // Encrypts `zip` into the sealed layout under the public key in force; throws on failure.
    static QByteArray seal(const QByteArray& zipBytes);

    // Seals with this public key (DER or Base64 of a SubjectPublicKeyInfo) instead of the one
    // built in; empty restores the built-in key. Returns the key it replaced (empty: built-in).
    static QByteArray setPublicKey(QByteArray derOrBase64);
    // Starts a fresh run as far as bundles go: the next fault may write one again.
    static void resetRunForTesting();

private:
    static QByteArray buildZip(const QString& context, std::exception_ptr failure);
    static void addText(zip* archive, const char* entryName, const QByteArray& text);
    static void addTail(zip* archive, const QString& path);
};

// The handlers of faults that nothing else caught.
//   dispatcher (an exception escaping event delivery, or a guarded body): log, bundle, keep
//     running, then the unexpected-error dialog naming the bundle or none;
//   terminate (an exception nobody caught on any thread): log, bundle, abort;
//   unobserved (a detached coroutine that failed): log only.
class UnhandledErrors {
public:
    // Shows the unexpected-error dialog: the failure's message and the bundle's path, if any.
    using Show = std::function<void(const QString& message, const std::optional<QString>& bundlePath)>;

    static constexpr const char* kDispatcher = "Dispatcher.UnhandledException";
    static constexpr const char* kTerminate = "AppDomain.UnhandledException";
    static constexpr const char* kUnobserved = "UnobservedTaskException";

    // Installs the terminate handler (the event-loop handler is the application's notify).
    static void install();
    // A fault that escaped event delivery or a guarded body: logged under `context`, a bundle
    // (first of the run), then shown by the window's handler when one is set.
    static void report(const QString& context, std::exception_ptr failure) noexcept;
    // A failed coroutine nobody awaited: logged under "UnobservedTaskException", nothing shown.
    static void reportUnobserved(const QString& context, std::exception_ptr failure) noexcept;
    // Who shows the unexpected-error dialog (the main window); none shows nothing.
    static void setShowUnexpectedError(Show show);
};

// Runs `body`; an exception is handled as one escaping the event loop, under `context`.
void guard(const QString& context, const std::function<void()>& body) noexcept;

// Starts a coroutine that nobody awaits; a failure is logged under "UnobservedTaskException: "
// and the context.
void detach(const QString& context, QCoro::Task<> task);

}  // namespace plexa::shell
