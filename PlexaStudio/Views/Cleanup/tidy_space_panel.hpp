#pragma once
// tidy_space_panel: the "Sort and free space" section of the cleanup window: the set's banks with
// how full each is; for the ticked banks it sorts A→Z, closes the gaps or frees whole banks. The
// engine keeps each change in the set's tidy recipe and moves every reference along with the
// sound. One piece of work at a time: a reload asked for meanwhile runs once afterwards.
#include "Views/Cleanup/tidy_panel_kit.hpp"
#include "Views/Cleanup/tidy_space_words.hpp"

#include <QObject>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace plexa::views {

class TidySpacePanel : public QObject {
    Q_OBJECT
public:
    using Json = engine::Json;
    using EngineCall = tidy_kit::EngineCall;
    using AfterChange = std::function<QCoro::Task<>()>;

    TidySpacePanel(QString packageId, EngineCall call, AfterChange afterChange, QObject* parent = nullptr);
    ~TidySpacePanel() override;

    // Lays the section out, starts the first reload and returns the section. Called once.
    QWidget* build();
    // A reload through the runner (once the running piece ends when busy).
    QCoro::Task<> reloadAsync();
    // The same, not awaited: what another panel's change notice calls.
    void reload();

    bool isBusy() const { return m_runner.isBusy(); }
    QWidget* section() const { return m_section; }
    const std::vector<TidySpaceWords::Bank>& banks() const { return m_banks; }
    tidy_kit::CheckLinesModel* bankLines() const { return m_bankLines; }
    int chosenMode() const;
    QString statusLine() const;

private:
    QCoro::Task<> loadAsync();
    QCoro::Task<> previewAsync();
    QCoro::Task<> applyAsync();
    QCoro::Task<Json> ask(QString method, Json params);
    std::vector<TidySpaceWords::Bank> ticked() const;
    Json opArgs() const;
    void setBusy(bool busy);

    QString m_packageId;
    EngineCall m_call;
    AfterChange m_afterChange;
    std::vector<TidySpaceWords::Bank> m_banks;

    QWidget* m_content = nullptr;  // owned until the section takes it
    QWidget* m_section = nullptr;
    tidy_kit::CheckLinesModel* m_bankLines = nullptr;
    tidy_kit::CheckLinesView* m_bankView = nullptr;
    QLabel* m_noBank = nullptr;
    QCheckBox* m_factoryBanks = nullptr;
    QRadioButton* m_sortAz = nullptr;
    QRadioButton* m_closeGaps = nullptr;
    QRadioButton* m_freeBanks = nullptr;
    QLabel* m_note = nullptr;
    QCheckBox* m_moveAnyway = nullptr;
    QPushButton* m_preview = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_status = nullptr;
    tidy_kit::PanelRunner m_runner;
};

}  // namespace plexa::views
