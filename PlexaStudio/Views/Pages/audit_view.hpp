#pragma once
// AuditView: the "Logs & Audit" page. It lists the latest events of the engine's audit log in
// a table and lets an administrator have the engine check the log's hash chain; for anyone else
// the engine refuses both and the page shows the refusal. It does nothing until the main window
// hands it the engine session, and reports each check's outcome through `status`.
#include "Engine/engine_session.hpp"
#include "Engine/row_models.hpp"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <vector>

class QLabel;
class QListView;
class QPushButton;

namespace plexa::shell {
class InfoBar;
}

namespace plexa::views {

class AuditRowModel;

class AuditView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRecentLimit = 300;
    static constexpr std::chrono::milliseconds kVerifyTimeout = std::chrono::minutes(5);
    // Widths of the table's first four columns; the summary takes the rest.
    static constexpr int kColumnWidths[4] = {190, 160, 110, 170};
    static constexpr int kColumnSpacing = 10;

    explicit AuditView(QWidget* parent = nullptr);
    ~AuditView() override;

    // Keeps the session and lists its events.
    QCoro::Task<> initializeAsync(engine::EngineSession* session);
    // Reloads the list; a failure is shown in place of the list, never thrown.
    QCoro::Task<> refreshAsync();
    // "Verify integrity": checks the hash chain without being awaited.
    void onVerifyAudit();
    // The same check, awaited.
    QCoro::Task<> verifyAsync();

    const std::vector<engine::AuditRow>& rows() const;

    // One event of `audit.recent` as a row: each member's JSON text, "" when missing.
    static engine::AuditRow readAuditRow(const engine::Json& event);

Q_SIGNALS:
    void status(const QString& text);
    // "Verify" was pressed while no engine runs.
    void engineNeeded();

private:
    void showFailure(const QString& message);

    engine::EngineSession* m_session = nullptr;
    quint64 m_refreshRun = 0;
    AuditRowModel* m_model = nullptr;
    shell::InfoBar* m_banner = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
};

}  // namespace plexa::views
