#pragma once
// export_progress_window: the window that shows an export while it runs: five named stages, each
// marked by a tick, a filled dot or an open circle, a progress bar, a status line and a clock.
//
// The export flow creates it, shows it over the main window, feeds it every progress snapshot
// the progress-file watcher reads and calls finish() when the export call returns. Until then
// the user cannot close it.
#include "Engine/operation_progress.hpp"

#include <QColor>
#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace plexa::shell {

class ExportProgressWindow : public QDialog {
    Q_OBJECT
public:
    // Whole seconds since the window opened; tests give their own.
    using ElapsedSeconds = std::function<qint64()>;

    static constexpr int kStageCount = 5;
    static const QStringList& stageNames();
    static QColor pendingColor() { return QColor(0x88, 0x92, 0xA0); }
    static QColor doneColor() { return QColor(0x49, 0xD6, 0x9D); }

    explicit ExportProgressWindow(QWidget* owner = nullptr, ElapsedSeconds elapsedSeconds = {});

    // May be called on any thread: the snapshot is shown on the window's thread.
    void report(const engine::OperationProgress::Snapshot& snapshot);
    // Stops the clock and closes the window, which may be closed from now on.
    void finish();
    bool isFinished() const { return m_finished; }

public Q_SLOTS:
    // Escape and the close button do nothing until finish().
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void render();
    void setStage(int current, bool done);
    void showStatus(const QString& text);
    static QString clock(qint64 seconds);

    std::array<QLabel*, kStageCount> m_dots{};
    std::array<QLabel*, kStageCount> m_names{};
    QProgressBar* m_bar = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_clock = nullptr;
    QElapsedTimer m_stopwatch;
    ElapsedSeconds m_elapsedSeconds;
    QTimer m_timer;
    std::optional<engine::OperationProgress::Snapshot> m_latest;
    bool m_finished = false;
};

}  // namespace plexa::shell
