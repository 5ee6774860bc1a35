#pragma once
// SettingsView: the settings page. It switches between the day and the night appearance (the
// main window applies and saves the choice), shows what the engine reports about itself and
// opens the data folder and its logs folder in the file manager.
#include "Views/Common/page_interfaces.hpp"

class QLabel;

namespace plexa::ui {
class CompactToggle;
}

namespace plexa::views {

class SettingsView : public SettingsPage {
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);

    // Keeps the session, sets the switch to the appearance in use and fills the about text.
    QCoro::Task<> initializeAsync(engine::EngineSession* session) override;
    // Sets the switch without raising `themeRequested` or `status`.
    void showTheme(bool light) override;

    // "Open data folder" and "Open logs folder"; nothing without a session.
    void openDataFolder();
    void openLogsFolder();

    // The about text of a `settings.get` reply.
    static QString aboutText(const engine::Json& reply);

private:
    void onSwitchChanged(bool on);

    engine::EngineSession* m_session = nullptr;
    bool m_settingSwitch = false;
    ui::CompactToggle* m_switch = nullptr;
    QLabel* m_about = nullptr;
};

}  // namespace plexa::views
