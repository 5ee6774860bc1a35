#pragma once
// ValidationView: the "Checks" page. On request it runs the engine's pre-export checks
// (`validation.run`) and shows a summary bar that says whether the set is ready to export and one
// painted row per finding. A finding about a placed Set List slot whose Transpose would also move
// drums carries a "Keep drums in place…" button that opens that dialog for the slot; after a change
// there the checks run again. Nothing runs by itself before the first run; a run that judged the
// export's folder runs again each time the page shows, the drive being the user's to change.
#include "Engine/row_models.hpp"
#include "Views/Common/page_interfaces.hpp"

#include <QFont>
#include <QStringList>

#include <chrono>
#include <vector>

class QLabel;
class QListView;
class QPushButton;

namespace plexa::shell {
class InfoBar;
}

namespace plexa::views {

class ValidationRowModel;

class ValidationView : public ValidationPage {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRunTimeout = std::chrono::hours(1);
    // The five columns of the header band and of every row: stripe, result, check, target, details.
    static constexpr int kColumnWidths[4] = {4, 88, 190, 180};
    static constexpr int kColumnSpacing = 10;

    explicit ValidationView(QWidget* parent = nullptr);
    ~ValidationView() override;

    void setSession(engine::EngineSession* session) override { m_session = session; }
    void setSectionTitle(const QString& text) override;
    // Takes the last run's rows and summary away and says to run the checks again.
    void forgetResults() override;
    // Runs the checks again once they have run: at once while the page shows, else when it shows.
    void projectChanged() override;

    // "Run validation", awaited (the button starts it without waiting).
    QCoro::Task<> runAsync();
    // A row's "Keep drums in place…", awaited.
    QCoro::Task<> actOnRowAsync(engine::ValidationRow row);

    const std::vector<engine::ValidationRow>& rows() const;
    // Where the painted button of a row lies in the list's viewport; empty without one.
    QRect actionButtonRect(int row) const;

    // One finding of `validation.run` as a row.
    static engine::ValidationRow readFinding(const engine::Json& finding);
    // The summary bar's message: status, and the counts the export's result gives: errors,
    // warnings and the routine notes (passed checks and other information are not counted).
    static QString summaryMessage(const QString& status, qint64 errors, qint64 warnings, qint64 notes);
    // The target column's lines at `width`: words kept whole where they fit, a file name broken
    // after its parts ("_", "-") or before its extension, and a part too wide for the column
    // elided in its middle, never inside the extension.
    static QStringList targetLines(const QFont& font, int width, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onRunValidation();
    void onValidationAction(int row);

    engine::EngineSession* m_session = nullptr;
    ValidationRowModel* m_model = nullptr;
    QLabel* m_crumb = nullptr;
    QPushButton* m_run = nullptr;
    shell::InfoBar* m_summary = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    bool m_hasRun = false;   // a run's rows or summary are shown
    bool m_running = false;
    bool m_stale = false;    // the set changed since the rows shown were found
    bool m_folderJudged = false;  // the last run judged the export's folder (room, files, drive)
};

}  // namespace plexa::views
