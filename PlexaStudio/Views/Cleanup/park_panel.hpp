#pragma once
// park_panel: the "Switched-off Combination parts" part of the tidy panel: points every
// switched-off part of the set's Combinations at one Program, so the Programs they named are used
// by nothing, and then offers to set those Programs to Init. Previews first; parts that play are
// never changed. Runs its work through the runner it is given (the tidy panel's), so the two
// never run at once.
#include "Views/Cleanup/park_words.hpp"
#include "Views/Cleanup/tidy_panel_kit.hpp"

#include <QObject>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace plexa::views {

class ParkPanel : public QObject {
    Q_OBJECT
public:
    using Json = engine::Json;
    using EngineCall = tidy_kit::EngineCall;
    using AfterChange = std::function<QCoro::Task<>()>;

    // Without a runner the panel runs its work through one of its own.
    ParkPanel(QString packageId, EngineCall call, AfterChange afterChange, tidy_kit::PanelRunner* runner = nullptr,
              QObject* parent = nullptr);
    ~ParkPanel() override;

    // The section's widget; it calls nothing. A panel without a parent then belongs to it.
    QWidget* build();
    // The Programs the last park left unused: shows the offer and "Set them to Init" for them.
    void showFreed(std::vector<TidyWords::Candidate> freed);
    const std::vector<TidyWords::Candidate>& freed() const { return m_freed; }
    // Buttons off while the runner is busy.
    void setBusy(bool busy);

    bool useDefault() const;
    Json opArgs() const;
    QString statusLine() const;

private:
    QCoro::Task<> previewAsync();
    QCoro::Task<> applyAsync();
    QCoro::Task<> initialiseFreedAsync();
    void start(std::function<QCoro::Task<>()> work);
    QCoro::Task<> guardedAsync(std::function<QCoro::Task<>()> piece);
    QCoro::Task<Json> ask(QString method, Json params);

    QString m_packageId;
    EngineCall m_call;
    AfterChange m_afterChange;
    std::vector<TidyWords::Candidate> m_freed;

    bool m_built = false;
    QWidget* m_content = nullptr;  // owned until build
    QRadioButton* m_defaultTarget = nullptr;
    QRadioButton* m_otherTarget = nullptr;
    QLineEdit* m_program = nullptr;
    QCheckBox* m_factoryBanks = nullptr;
    QPushButton* m_preview = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_freedText = nullptr;
    QPushButton* m_init = nullptr;
    std::unique_ptr<tidy_kit::PanelRunner> m_ownRunner;
    tidy_kit::PanelRunner* m_runner = nullptr;
};

}  // namespace plexa::views
