#include "Engine/operation_progress.hpp"

#include "Engine/reply_reading.hpp"
#include "files/named/named_places.hpp"
#include "files/own/own_folders.hpp"
#include "files/held/unique_fd.hpp"

#include <QDir>

#include <cstdint>
#include <filesystem>
#include <limits>

namespace plexa::engine {

namespace {

// A progress record is a line of JSON; anything larger is no record of the engine's.
constexpr std::uint64_t kMostRecordBytes = 1 << 20;

int int32Member(const Json& record, const char* key, int fallback) {
    const qint64 value = reply::optionalInt(record, key, fallback);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw ReplyFormatError(std::string("'") + key + "' is out of range.");
    return static_cast<int>(value);
}

}  // namespace

OperationProgress::OperationProgress(QString path, std::chrono::milliseconds interval,
                                     std::function<void(const Json&)> deliver)
    : m_path(std::move(path)), m_deliver(std::move(deliver)) {
    // A record left by an earlier run is never shown: removed through its folder's descriptor,
    // never through a link on the way.
    try {
        const std::filesystem::path record = m_path.toStdString();
        (void)quorvex::open_named_folder(record.parent_path()).remove_file(record.filename());
    } catch (const std::exception&) {
        // No folder, no record.
    }
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &OperationProgress::poll);
    m_timer.start();
    QTimer::singleShot(0, this, &OperationProgress::poll);
}

OperationProgress::~OperationProgress() = default;

std::unique_ptr<OperationProgress> OperationProgress::watch(const QString& path,
                                                            std::function<void(const Snapshot&)> observer) {
    return std::unique_ptr<OperationProgress>(new OperationProgress(
        path, std::chrono::milliseconds(400),
        [observer = std::move(observer)](const Json& record) { observer(readSnapshot(record)); }));
}

std::unique_ptr<OperationProgress> OperationProgress::watchRaw(const QString& path,
                                                               std::function<void(const Json&)> observer) {
    return std::unique_ptr<OperationProgress>(new OperationProgress(path, std::chrono::milliseconds(300), std::move(observer)));
}

QString OperationProgress::progressFilePath(const QString& fileName) {
    try {
        // Where the folder held stands: the engine is given the same folder and writes there.
        const quorvex::Dir temporary = quorvex::own_folder(quorvex::OwnFolder::Temporary).folder();
        return QString::fromStdString(temporary.shown_for(fileName.toStdString()).string());
    } catch (const std::exception&) {
        // The engine refuses the same folder and writes no progress; watching nothing is harmless.
        return QDir(QDir::tempPath()).filePath(fileName);
    }
}

OperationProgress::Snapshot OperationProgress::readSnapshot(const Json& record) {
    Snapshot snapshot;
    snapshot.active = reply::optionalBool(record, "active", false);
    snapshot.phase = reply::text(record, "phase");
    snapshot.percent = int32Member(record, "percent", 0);
    snapshot.detail = reply::text(record, "detail");
    snapshot.elapsedSeconds = int32Member(record, "elapsedSeconds", 0);
    snapshot.phaseIndex = int32Member(record, "phaseIndex", -1);
    return snapshot;
}

void OperationProgress::dispose() {
    m_timer.stop();
    m_deliver = nullptr;
}

void OperationProgress::poll() {
    if (!m_deliver) return;
    try {
        // Read through its folder's descriptor: never through a link at its name, never waiting on
        // a pipe put there.
        const std::filesystem::path path = m_path.toStdString();
        const quorvex::Dir folder = quorvex::open_named_folder(path.parent_path());
        if (!folder.entry(path.filename())) return;
        const quorvex::Bytes bytes = folder.read(path.filename(), kMostRecordBytes);
        const QByteArray text(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        if (m_hasDelivered && text == m_lastDelivered) return;
        Json record;
        try {
            record = quorvex::parse_json(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        } catch (const std::exception&) {
            return;  // half written: tried again on the next poll
        }
        if (record.is_null()) return;
        m_lastDelivered = text;
        m_hasDelivered = true;
        m_deliver(record);
    } catch (...) {
        // Progress is a courtesy: a record or an observer that fails is dropped, the loop goes on.
    }
}

}  // namespace plexa::engine
