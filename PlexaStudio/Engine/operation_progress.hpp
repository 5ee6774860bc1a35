#pragma once
// operation_progress: follows a progress file while a long engine request runs.
//
// The engine rewrites a small JSON record in its private per-user temporary folder during an
// import, an export or the placing of a whole Set List. A watcher deletes any file an earlier
// run left there, then polls the file on a timer and hands every new, complete content to its
// observer. Nothing that happens while polling reaches the caller: a missing file is no
// delivery, a half-written one is tried again, an observer's failure is dropped.
#include "utils/json_text.hpp"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace plexa::engine {

using Json = quorvex::Json;

class OperationProgress : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kImportFile = "quorvex_donor_import.json";
    static constexpr const char* kExportFile = "quorvex_export.json";
    static constexpr const char* kPlaceSetListFile = "quorvex_place_setlist.json";

    struct Snapshot {
        bool active = false;
        QString phase;
        int percent = 0;
        QString detail;
        int elapsedSeconds = 0;
        int phaseIndex = -1;
        bool operator==(const Snapshot&) const = default;
    };

    // Polls every 400 ms and hands over the six common members.
    static std::unique_ptr<OperationProgress> watch(const QString& path, std::function<void(const Snapshot&)> observer);
    // Polls every 300 ms and hands over the whole record.
    static std::unique_ptr<OperationProgress> watchRaw(const QString& path, std::function<void(const Json&)> observer);
    // The progress file of that name in the folder the engine writes them to.
    static QString progressFilePath(const QString& fileName);
    // The record's six members with their defaults; throws on a member of the wrong type.
    static Snapshot readSnapshot(const Json& record);

    ~OperationProgress() override;
    // Stops polling; no observer call starts afterwards. The file is left where it is.
    void dispose();
    // One look at the file now (the timer does this every interval).
    void poll();

private:
    OperationProgress(QString path, std::chrono::milliseconds interval, std::function<void(const Json&)> deliver);

    QString m_path;
    QTimer m_timer;
    std::function<void(const Json&)> m_deliver;
    QByteArray m_lastDelivered;
    bool m_hasDelivered = false;
};

}  // namespace plexa::engine
