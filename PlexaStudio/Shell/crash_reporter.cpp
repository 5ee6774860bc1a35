// crash_reporter: the crash log, sealed crash bundles and the handlers of faults nothing caught.
#include "Shell/crash_reporter.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/engine_locator.hpp"
#include "Shell/crypto_handles.hpp"
#include "Shell/window_placement.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#ifndef PLEXA_CRASH_PUBLIC_KEY
#error "PLEXA_CRASH_PUBLIC_KEY (Base64 DER SubjectPublicKeyInfo) must be set by the build"
#endif
#ifndef PLEXA_SUPPORT_EMAIL
#error "PLEXA_SUPPORT_EMAIL must be set by the build"
#endif

namespace plexa::shell {

namespace crash_detail {

constexpr int kAesKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Deflate's balanced level (zlib's default): the best level takes nearly three times as long on
// two full log tails, while the app is failing, and saves little.
constexpr zip_uint32_t kDeflateLevel = 6;

// Set before a bundle is built, so that a failed attempt counts too; constant-initialised, so
// the terminate handler may read it at any time.
std::atomic<bool> bundleAttempted{false};
std::atomic<bool> terminating{false};

UnhandledErrors::Show& showUnexpectedError() {
    static UnhandledErrors::Show show;
    return show;
}

// The key that seals bundles instead of the built-in one; empty while the built-in one is used.
// Set at start-up or by tests, before any fault can need it.
QByteArray& injectedPublicKey() {
    static QByteArray der;
    return der;
}

// The AES key, wiped however sealing ends.
struct WipedAesKey {
    unsigned char bytes[kAesKeyBytes];
    WipedAesKey() = default;
    WipedAesKey(const WipedAesKey&) = delete;
    WipedAesKey& operator=(const WipedAesKey&) = delete;
    ~WipedAesKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// UTC in round-trip form with seven fractional digits: 2024-05-01T13:45:02.1234567Z.
QString roundTripUtc() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("0000Z");
}

void describeInto(QString& text, const std::exception_ptr& failure, int depth) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& fault) {
        text += engine::shortTypeName(fault) + QStringLiteral(": ") + QString::fromUtf8(fault.what());
        if (depth < 8) {
            try {
                std::rethrow_if_nested(fault);
            } catch (...) {
                text += QStringLiteral("\n ---> ");
                describeInto(text, std::current_exception(), depth + 1);
            }
        }
    } catch (...) {
        text += QStringLiteral("a failure that is not an exception");
    }
}

QByteArray builtInPublicKey() {
    return QByteArray::fromBase64(QByteArrayLiteral(PLEXA_CRASH_PUBLIC_KEY));
}

// The AES key wrapped with RSA-OAEP (SHA-256 as hash and MGF1 hash, no label).
QByteArray wrapKey(const WipedAesKey& key) {
    const QByteArray injected = injectedPublicKey();
    const QByteArray der = injected.isEmpty() ? builtInPublicKey() : injected;
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    PublicKeyHandle publicKey(d2i_PUBKEY(nullptr, &cursor, der.size()));
    if (!publicKey || !EVP_PKEY_is_a(publicKey.get(), "RSA")) throw std::runtime_error("the sealing key is not an RSA public key");
    PublicKeyContextHandle context(EVP_PKEY_CTX_new_from_pkey(nullptr, publicKey.get(), nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) <= 0)
        throw std::runtime_error("RSA-OAEP could not be set up");
    std::size_t length = 0;
    if (EVP_PKEY_encrypt(context.get(), nullptr, &length, key.bytes, sizeof key.bytes) <= 0)
        throw std::runtime_error("RSA-OAEP could not size the wrapped key");
    QByteArray wrapped(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(wrapped.data()), &length, key.bytes,
                         sizeof key.bytes) <= 0)
        throw std::runtime_error("RSA-OAEP could not wrap the key");
    wrapped.truncate(static_cast<qsizetype>(length));
    return wrapped;
}

void appendBigEndian32(QByteArray& out, quint32 value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// When the file came into being where the file system keeps that, else its last change; then the
// last change and the name, so that equal birth times still give one answer.
std::tuple<qint64, qint64, QString> bundleAge(const QString& path) {
    struct statx info {};
    const QByteArray native = QFile::encodeName(path);
    if (::statx(AT_FDCWD, native.constData(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_MTIME, &info) != 0)
        return {0, 0, path};
    const auto nanoseconds = [](const struct statx_timestamp& stamp) {
        return static_cast<qint64>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
    };
    const qint64 modified = nanoseconds(info.stx_mtime);
    const qint64 born = (info.stx_mask & STATX_BTIME) ? nanoseconds(info.stx_btime) : modified;
    return {born, modified, path};
}

QCoro::Task<> runDetached(QString context, QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        UnhandledErrors::reportUnobserved(context, std::current_exception());
    }
}

void onTerminate() {
    if (terminating.exchange(true)) std::abort();  // a fault inside this handler
    const std::exception_ptr failure = std::current_exception();
    const QString context = QString::fromLatin1(UnhandledErrors::kTerminate);
    CrashReporter::logCrash(context, failure);
    CrashReporter::tryWriteBundle(context, failure);
    std::abort();
}

}  // namespace crash_detail

QString CrashReporter::logPath() {
    return QDir(engine::EngineLocator::defaultDataDirectory()).filePath(kLogFile);
}

QString CrashReporter::crashFolder() {
    return QDir(engine::EngineLocator::defaultDataDirectory()).filePath(kCrashFolder);
}

QString CrashReporter::supportEmail() {
    return QStringLiteral(PLEXA_SUPPORT_EMAIL);
}

QString CrashReporter::describe(std::exception_ptr failure) {
    if (!failure) return {};
    QString text;
    crash_detail::describeInto(text, failure, 0);
    return text;
}

QString CrashReporter::message(std::exception_ptr failure) {
    if (!failure) return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& fault) {
        return QString::fromUtf8(fault.what());
    } catch (...) {
        return QStringLiteral("a failure that is not an exception");
    }
}

void CrashReporter::logCrash(const QString& context, std::exception_ptr failure) noexcept {
    try {
        QString record = QLatin1Char('[') + crash_detail::roundTripUtc() + QStringLiteral("] ") + context + QLatin1Char('\n');
        if (failure) record += describe(failure);
        record += QStringLiteral("\n\n");
        // One append per record, through the data folder held since the start.
        engine::EngineLocator::appendDataFile(logPath(), record.toUtf8());
    } catch (...) {
        // The crash log never stops the app.
    }
}

std::optional<QString> CrashReporter::tryWriteBundle(const QString& context, std::exception_ptr failure) noexcept {
    if (crash_detail::bundleAttempted.exchange(true)) return std::nullopt;
    try {
        const QByteArray sealed = seal(buildZip(context, failure));
        const QString folder = crashFolder();
        if (!engine::EngineLocator::makeDataSubfolder(folder)) return std::nullopt;
        const QString name = QLatin1String(kBundlePrefix) +
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                             QLatin1String(kBundleExtension);
        const QString path = QDir(folder).filePath(name);
        // Written to a temporary file that takes the bundle's name only once complete, so a crash
        // mid-write never leaves a cut bundle.
        if (!engine::EngineLocator::writeDataFile(path, sealed)) return std::nullopt;
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

QByteArray CrashReporter::buildZip(const QString& context, std::exception_ptr failure) {
    zip_error_t error;
    zip_error_init(&error);
    ZipSourceHandle memory(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!memory) {
        zip_error_fini(&error);
        throw std::runtime_error("no memory for the archive");
    }
    zip_source_keep(memory.get());  // the archive's close would free it; its bytes are read after
    ZipArchiveHandle archive(zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(memory.get());  // the reference the archive did not take
        throw std::runtime_error("the archive could not be started");
    }

    const QString dataFolder = engine::EngineLocator::defaultDataDirectory();
    QString info;
    info += QStringLiteral("Plexa Studio ") + AppInfo::version() + QStringLiteral(" (Linux)\n");
    info += QStringLiteral("utc: ") + crash_detail::roundTripUtc() + QLatin1Char('\n');
    info += QStringLiteral("source: ") + context + QLatin1Char('\n');
    info += QStringLiteral("os: ") + QSysInfo::prettyProductName() + QStringLiteral(", kernel ") +
            QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char('\n');
    info += QLatin1Char('\n');
    info += describe(failure) + QLatin1Char('\n');
    addText(archive.get(), "crash-info.txt", info.toUtf8());
    addTail(archive.get(), logPath());
    addTail(archive.get(), QDir(dataFolder).filePath(QStringLiteral("logs/engine.log")));

    zip_t* closing = archive.release();
    if (zip_close(closing) != 0) {
        zip_discard(closing);
        throw std::runtime_error("the archive could not be written");
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(memory.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        throw std::runtime_error("the archive has no size");
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    if (zip_source_open(memory.get()) != 0) throw std::runtime_error("the archive cannot be read");
    const zip_int64_t read = zip_source_read(memory.get(), bytes.data(), stat.size);
    zip_source_close(memory.get());
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) throw std::runtime_error("the archive was cut short");
    return bytes;
}

void CrashReporter::addText(zip* archive, const char* entryName, const QByteArray& text) {
    // The archive reads its entries when it is closed: it gets a copy that it frees itself.
    void* copy = std::malloc(std::max<qsizetype>(text.size(), 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text.constData(), static_cast<std::size_t>(text.size()));
    zip_source_t* source = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(text.size()), 1);
    if (!source) {
        std::free(copy);
        throw std::runtime_error("no memory for an archive entry");
    }
    const zip_int64_t index = zip_file_add(archive, entryName, source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw std::runtime_error("an archive entry could not be added");
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, crash_detail::kDeflateLevel) != 0)
        throw std::runtime_error("an archive entry cannot be compressed");
}

void CrashReporter::addTail(zip* archive, const QString& path) {
    try {
        // The data folder's logs, opened as the engine opens its own files there: through no link,
        // without waiting on a pipe, refused when another account's or with a second name.
        const quorvex::UniqueFd opened = engine::EngineLocator::openDataFile(path);
        if (!opened.valid()) return;
        // Read through the descriptor from the size it has now: exactly those bytes, even while the
        // engine appends to its log.
        const quorvex::FileTail tail =
            quorvex::read_file_tail(opened, static_cast<std::uint64_t>(kTailBytes), QFile::encodeName(path).toStdString());
        addText(archive, QFileInfo(path).fileName().toUtf8().constData(),
                QByteArray(reinterpret_cast<const char*>(tail.bytes.data()), static_cast<qsizetype>(tail.bytes.size())));
    } catch (...) {
        // The bundle goes without this log.
    }
}

QByteArray CrashReporter::seal(const QByteArray& zipBytes) {
    crash_detail::WipedAesKey key;
    unsigned char nonce[crash_detail::kNonceBytes];
    if (RAND_bytes(key.bytes, sizeof key.bytes) != 1 || RAND_bytes(nonce, sizeof nonce) != 1)
        throw std::runtime_error("no secure random bytes");

    QByteArray cipherText(zipBytes.size(), Qt::Uninitialized);
    unsigned char tag[crash_detail::kTagBytes];
    {
        CipherContextHandle context(EVP_CIPHER_CTX_new());
        int written = 0;
        int finalWritten = 0;
        if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, crash_detail::kNonceBytes, nullptr) != 1 ||
            EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes, nonce) != 1)
            throw std::runtime_error("AES-GCM could not be set up");
        if (!zipBytes.isEmpty() &&
            EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()), &written,
                              reinterpret_cast<const unsigned char*>(zipBytes.constData()), static_cast<int>(zipBytes.size())) != 1)
            throw std::runtime_error("AES-GCM could not encrypt");
        if (EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()) + written,
                                &finalWritten) != 1 ||
            written + finalWritten != zipBytes.size() ||
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, crash_detail::kTagBytes, tag) != 1)
            throw std::runtime_error("AES-GCM could not finish");
    }
    const QByteArray wrapped = crash_detail::wrapKey(key);

    QByteArray sealed;
    sealed.reserve(8 + 4 + wrapped.size() + crash_detail::kNonceBytes + zipBytes.size() + crash_detail::kTagBytes);
    sealed.append(kMagic, 8);
    crash_detail::appendBigEndian32(sealed, static_cast<quint32>(wrapped.size()));
    sealed.append(wrapped);
    sealed.append(reinterpret_cast<const char*>(nonce), crash_detail::kNonceBytes);
    sealed.append(cipherText);
    sealed.append(reinterpret_cast<const char*>(tag), crash_detail::kTagBytes);
    return sealed;
}

std::optional<QString> CrashReporter::findUnreportedBundle() noexcept {
    try {
        const QDir folder(crashFolder());
        if (!folder.exists()) return std::nullopt;
        const QStringList names = folder.entryList({QStringLiteral("*") + QLatin1String(kBundleExtension)},
                                                   QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::NoSort);
        std::optional<std::tuple<qint64, qint64, QString>> newest;
        for (const QString& name : names) {
            const QString path = folder.filePath(name);
            if (QFileInfo::exists(path + QLatin1String(kReportedSuffix))) continue;
            auto age = crash_detail::bundleAge(path);
            if (!newest || age > *newest) newest = std::move(age);
        }
        if (!newest) return std::nullopt;
        return std::get<2>(*newest);
    } catch (...) {
        return std::nullopt;
    }
}

void CrashReporter::markReported(const QString& bundlePath) noexcept {
    try {
        engine::EngineLocator::writeDataFile(bundlePath + QLatin1String(kReportedSuffix), crash_detail::roundTripUtc().toUtf8());
    } catch (...) {
        // A mark that cannot be written only means the bundle is offered again.
    }
}

QByteArray CrashReporter::setPublicKey(QByteArray derOrBase64) {
    QByteArray der = derOrBase64;
    // DER starts with a SEQUENCE tag; anything else is read as Base64.
    if (!der.isEmpty() && static_cast<unsigned char>(der.front()) != 0x30) der = QByteArray::fromBase64(derOrBase64.trimmed());
    QByteArray previous = std::move(crash_detail::injectedPublicKey());
    crash_detail::injectedPublicKey() = std::move(der);
    return previous;
}

void CrashReporter::resetRunForTesting() {
    crash_detail::bundleAttempted.store(false);
}

void UnhandledErrors::install() {
    std::set_terminate(crash_detail::onTerminate);
}

void UnhandledErrors::report(const QString& context, std::exception_ptr failure) noexcept {
    try {
        CrashReporter::logCrash(context, failure);
        const std::optional<QString> bundle = CrashReporter::tryWriteBundle(context, failure);
        const Show show = crash_detail::showUnexpectedError();
        if (show) show(CrashReporter::message(failure), bundle);
    } catch (...) {
        // Reporting a fault must not raise another.
    }
}

void UnhandledErrors::reportUnobserved(const QString& context, std::exception_ptr failure) noexcept {
    try {
        QString where = QLatin1String(kUnobserved);
        if (!context.isEmpty()) where += QStringLiteral(": ") + context;
        CrashReporter::logCrash(where, failure);
    } catch (...) {
        // As above.
    }
}

void UnhandledErrors::setShowUnexpectedError(Show show) {
    crash_detail::showUnexpectedError() = std::move(show);
}

void guard(const QString& context, const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (...) {
        UnhandledErrors::report(context, std::current_exception());
    }
}

void detach(const QString& context, QCoro::Task<> task) {
    try {
        crash_detail::runDetached(context, std::move(task));
    } catch (...) {
        UnhandledErrors::reportUnobserved(context, std::current_exception());  // no frame for the watcher
    }
}

}  // namespace plexa::shell
