#pragma once
// MainWindow: the app's one window. It owns the engine session from start-up to closing:
// after it has opened it starts the engine under the busy overlay, shows who is signed in and
// the engine's version, and lists the imported sets; closing it saves its placement and ends
// the engine's whole process tree. Its pages arrive with the views that fill it.
#include "Engine/engine_session.hpp"

#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace plexa::views {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kBaseWidth = 1280;
    static constexpr int kBaseHeight = 830;
    static constexpr int kMinimumWidth = 1024;
    static constexpr int kMinimumHeight = 664;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    engine::EngineSession* session() const { return m_session.get(); }
    QString statusText() const;
    void setStatusText(const QString& text);
    void showBusy(const QString& title, const QString& detail);
    void hideBusy();
    bool isBusy() const;
    // The last-chance error dialog for a fault nothing caught: its message, and the sealed crash
    // bundle's path or, without one, where the crash log is. Not awaited.
    void showUnexpectedError(const QString& message, const std::optional<QString>& bundlePath);

signals:
    // Start-up has ended, with or without an engine.
    void startupFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<> startAsync();
    QCoro::Task<> refreshPackagesAsync();

    std::unique_ptr<engine::EngineSession> m_session;
    QLabel* m_userBadge = nullptr;
    QLabel* m_engineBadge = nullptr;
    QLabel* m_statusText = nullptr;
    QWidget* m_busyOverlay = nullptr;
    QLabel* m_busyTitle = nullptr;
    QLabel* m_busyDetail = nullptr;
    QStackedWidget* m_pages = nullptr;
    double m_zoom = 1.0;
    bool m_started = false;
};

}  // namespace plexa::views
