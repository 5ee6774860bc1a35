#pragma once
// main_window_stand_ins: the pages the main window hosts until their own views arrive. Each
// keeps the page's interface and does the least that makes the window whole: the start page
// shows how many sets are imported, the keyboard the new set is built for and the build mode,
// and offers "Import a set…"; the Set Lists page keeps the target Set List "000", reads its
// name and sets the keyboard; the Checks and Settings pages show their heading (and the theme switch) only. `pageHeader` builds
// the crumb, title and caption heading every page shares.
#include "Views/main_window_pages.hpp"

#include <QPair>
#include <QVector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace plexa::views {

// A page's heading: crumb, title and an optional caption, under the names given.
QWidget* pageHeader(const QString& crumbName, const QString& crumb, const QString& title, const QString& caption,
                    QWidget* parent);

// A page that only carries its heading until it is built.
QWidget* placeholderPage(const QString& objectName, const QString& crumbName, const QString& crumb,
                         const QString& title, const QString& caption);

class StartStandIn : public StartPage {
    Q_OBJECT
public:
    explicit StartStandIn(QWidget* parent = nullptr);
    void setSession(engine::EngineSession* session) override { m_session = session; }
    QCoro::Task<> refreshAsync() override;

private:
    void showKeyboards(const engine::Json& device);

    engine::EngineSession* m_session = nullptr;
    quint64 m_refreshRun = 0;
    QLabel* m_setCount = nullptr;
    QLabel* m_mode = nullptr;
    QComboBox* m_keyboard = nullptr;
    bool m_filling = false;
};

class ValidationStandIn : public ValidationPage {
    Q_OBJECT
public:
    explicit ValidationStandIn(QWidget* parent = nullptr);
    void setSession(engine::EngineSession* session) override { m_session = session; }
    void setSectionTitle(const QString& text) override;

private:
    engine::EngineSession* m_session = nullptr;
    QLabel* m_crumb = nullptr;
};

class SettingsStandIn : public SettingsPage {
    Q_OBJECT
public:
    explicit SettingsStandIn(QWidget* parent = nullptr);
    QCoro::Task<> initializeAsync(engine::EngineSession*) override { co_return; }
    void showTheme(bool light) override;

private:
    QPushButton* m_light = nullptr;
    QPushButton* m_dark = nullptr;
};

}  // namespace plexa::views
