#pragma once
// destination_picker: the content of the question that asks where placed Programs or
// Combinations go in the new set: bank buttons laid out like the keyboard's bank letters, the
// chosen bank's slots with what each holds, notes on the banks and on the set the new set is
// built on, and optionally a tick box that also adds the sounds to a Set List.
//
// The caller builds the dialog around `view()` (title and buttons are its own) and reads
// `bank()`, `slot()` and the tick box after it closes. The picker makes no engine calls.
#include "Engine/destination_choices.hpp"

#include <QCheckBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace plexa::views {

class DestinationPicker : public QObject {
    Q_OBJECT
public:
    // A row of bank letters under one range button.
    struct LetterRange {
        QString caption;
        QString letters;
        bool operator==(const LetterRange&) const = default;
    };

    // One place of the bank grid: its text and the bank there (an index into `allBanks()`).
    struct BankCell {
        QString text;
        std::optional<std::size_t> bank;
        bool operator==(const BankCell&) const = default;
    };

    // `objectType` is "Program" or "Combination"; `setList` the Set List offered for adding.
    DestinationPicker(engine::TargetBanks banks, QString objectType, int count, std::optional<QString> setList,
                      QObject* parent = nullptr);
    ~DestinationPicker() override;

    // The root control to put into the dialog; the picker deletes it only while it has no parent.
    QWidget* view() const { return m_view; }
    // False when no bank accepts the sounds: the caller explains instead of asking.
    bool hasChoice() const { return m_hasChoice; }
    // The selected bank when it accepts and is reachable.
    std::optional<engine::BankChoice> bank() const;
    // True when the sounds keep their own numbers inside their whole banks: several such sounds
    // are placed with no chosen slot, so that each keeps its own.
    bool keepsOwnNumbers() const { return !m_banks.carried.empty(); }
    // The selected slot list entry.
    std::optional<engine::SlotChoice> slot() const { return m_selectedSlot; }
    // The tick box for the offered Set List; null when none was offered or the view is gone.
    QCheckBox* alsoAddBox() const { return m_alsoAddBox; }

    const std::vector<LetterRange>& ranges() const { return m_ranges; }
    const std::vector<engine::BankChoice>& allBanks() const { return m_allBanks; }
    int shownRange() const { return m_shownRange; }
    std::optional<std::size_t> selectedBank() const { return m_selectedBank; }

    // Shows the range's bank buttons; the selected bank stays selected.
    void showRange(int range);
    // Selects the bank (an index into `allBanks()`) and lists its slots.
    void showBank(std::size_t bank);

    // Pure parts, shared with the tests.
    static bool isDuderu(const engine::TargetBanks& banks);
    // The banks with only the places the export keeps: when the sounds travel inside their whole
    // banks, the receiving banks offer only the sounds' own numbers and every other bank is greyed.
    static engine::TargetBanks keptPlacesOnly(engine::TargetBanks banks, int count);
    // What the whole-bank journey means for the sounds, in a sentence or two; empty when none makes it.
    static QString carriedNote(const engine::TargetBanks& banks, int count);
    // The greyed banks of the grid by why they take no sound ("B to F, H to T, b to t are not in
    // the set your new set is built on."); empty when none is greyed.
    static QString greyedNote(const std::vector<engine::BankChoice>& allBanks, const std::vector<LetterRange>& ranges,
                              int count);
    static std::vector<LetterRange> letterRanges(const engine::TargetBanks& banks, const QString& objectType);
    static std::vector<engine::BankChoice> allBanksOf(const engine::TargetBanks& banks);
    // Indexes into `allBanks` of the banks that have no letter cell.
    static std::vector<std::size_t> otherBanks(const std::vector<engine::BankChoice>& allBanks,
                                               const std::vector<LetterRange>& ranges);
    static std::vector<BankCell> cells(const std::vector<engine::BankChoice>& allBanks,
                                       const std::vector<LetterRange>& ranges, int range);
    // The index into `banks.banks` of the bank chosen first.
    static std::optional<std::size_t> firstBank(const engine::TargetBanks& banks);
    static int firstRange(const std::vector<LetterRange>& ranges, const engine::BankChoice* first);
    static QString typeNote(const QString& incomingType, bool duderu, int count);
    static QString baseNote(const engine::TargetBanks& banks);
    static QString alsoAddText(const QString& setList);
    // The note under the tick box: without it the sounds go into a bank only.
    static QString bankOnlyTickNote(int count);
    // The small line of a bank button; without a bank, that the set built on has none of that name.
    static QString buttonDetail(const engine::BankChoice* bank, int count = 1);
    // Why a greyed bank button (`letter` its text) takes no sound, in a sentence; empty for one that does.
    static QString greyedReason(const engine::BankChoice* bank, const QString& letter);
    static QString buttonToolTip(const engine::BankChoice& bank);
    static bool buttonEnabled(const engine::BankChoice* bank);
    // `carried`: the bank offers only the places the sounds keep inside their whole bank.
    static QString headingText(const engine::BankChoice& bank, int count, bool carried = false);
    static QString slotText(const engine::BankChoice& bank, const engine::SlotChoice& slot);
    // The entry selected when a bank is shown: the first free slot, else the first.
    static int firstSlotEntry(const engine::BankChoice& bank);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    QWidget* buildRangeRow();
    QPushButton* bankButton(const BankCell& cell);
    void markSelectedBankButton();
    void rememberSelectedSlot();

    engine::TargetBanks m_banks;
    QString m_objectType;
    int m_count = 0;
    std::optional<QString> m_setList;
    std::vector<LetterRange> m_ranges;
    std::vector<engine::BankChoice> m_allBanks;
    bool m_hasChoice = false;
    int m_shownRange = -1;
    std::optional<std::size_t> m_selectedBank;
    std::optional<engine::SlotChoice> m_selectedSlot;

    QPointer<QWidget> m_view;
    QPointer<QCheckBox> m_alsoAddBox;
    QVBoxLayout* m_leftStack = nullptr;
    QWidget* m_bankGrid = nullptr;
    QLabel* m_heading = nullptr;
    QListWidget* m_slotList = nullptr;
    std::vector<QPushButton*> m_rangeButtons;
    std::vector<std::pair<QPushButton*, std::size_t>> m_bankButtons;
};

}  // namespace plexa::views
