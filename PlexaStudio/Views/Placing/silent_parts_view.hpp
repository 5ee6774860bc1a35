#pragma once
// silent_parts_view: the body of the silent parts dialog for one showing: the parts that may play
// nothing, one tick box per part that may be repointed, and the Program chooser (an imported set's
// Programs, loaded from the engine, or a General MIDI Program) with its choice and error lines.
//
// The dialog flow builds the dialog around `view()`, reads the choice and the ticks when the user
// presses "Use this Program" and writes refusals into the error line. The view's only engine call
// is loading a chosen set's Programs; without an engine client the list stays empty.
#include "Engine/engine_client.hpp"
#include "Views/Common/silent_parts_words.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace plexa::views {

class SilentPartsView : public QObject {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 560;
    static constexpr int kMaximumHeight = 640;
    static constexpr int kPartsHeight = 220;
    static constexpr int kProgramsHeight = 160;

    // `sets` fill the set box, before "A GM Program"; `client` loads their Programs. `addingTo`:
    // the user's own set the sounds are added to; empty for a new set.
    SilentPartsView(const std::vector<SilentSound>& sounds, const QString& model,
                    std::vector<SilentPartsWords::ImportedSet> sets, engine::EngineClient* client,
                    QObject* parent = nullptr, const QString& addingTo = {});
    ~SilentPartsView() override;

    // The root control; the view deletes it only while it has no parent.
    QWidget* view() const { return m_view; }

    // What the ticked parts shall play; none until a Program or a General MIDI Program is chosen.
    const std::optional<SilentPartsWords::Choice>& choice() const { return m_choice; }
    // Every tick box in dialog order, with its state now.
    std::vector<SilentPartsWords::TickEntry> ticks() const;
    bool anyTicked() const;
    void setError(const QString& text);

    // "Choose Program…": shows the chooser; it stays shown.
    void showChooser();
    // The set box's handler: forgets the choice and the loaded Programs, then loads the chosen
    // set's Programs, or shows the General MIDI row and takes its Program at once.
    QCoro::Task<> chooseSetAsync(int position);
    // The chosen set's Programs, shown through the search box's filter.
    void setProgramEntries(std::vector<SilentPartsWords::ProgramEntry> entries);
    const std::vector<SilentPartsWords::ProgramEntry>& programEntries() const { return m_entries; }

Q_SIGNALS:
    // A set's Programs were loaded and listed, or their load failed into the error line; a load
    // that a newer choice overtook says nothing.
    void programsLoaded();

private:
    QWidget* buildPartsList(const std::vector<SilentSound>& sounds);
    QWidget* buildChooser();
    void resetChoice();
    void refillPrograms();
    void takeListedProgram();
    void takeGmProgram();
    void setChoice(SilentPartsWords::Choice choice);

    struct Tick {
        QPointer<QCheckBox> box;
        QString patchId;
        int timbre = 0;
    };

    QPointer<QWidget> m_view;
    QPointer<engine::EngineClient> m_client;
    std::vector<SilentPartsWords::ImportedSet> m_sets;
    std::vector<SilentPartsWords::ProgramEntry> m_entries;
    std::vector<Tick> m_ticks;
    std::optional<SilentPartsWords::Choice> m_choice;
    int m_loadCounter = 0;  // the newest Program load; an older reply is dropped
    bool m_gmShown = false;

    QWidget* m_chooser = nullptr;
    QComboBox* m_setBox = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_programs = nullptr;
    QWidget* m_gmRow = nullptr;
    QComboBox* m_gmBank = nullptr;
    QSpinBox* m_gmNumber = nullptr;
    QLabel* m_choiceLine = nullptr;
    QLabel* m_errorLine = nullptr;
};

}  // namespace plexa::views
