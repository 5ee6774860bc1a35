// destination_picker_picture: the sample banks and the dialog around the picker (see the header).
#include "Views/destination_picker_picture.hpp"

#include "App/dialog.hpp"
#include "Views/destination_picker.hpp"

#include <QDialog>

namespace plexa::views::destination_picker_picture {

namespace {

// Walks the slots from 0 and fills the choice list and the free count in the same loop, so the two
// agree. A slot past the end of `occupants`, or one with an empty name, counts as free, so a short
// or empty list is fine. Four names over 128 slots take slots 0 to 3 and add 124 to the free
// count.
engine::BankChoice destinationPickerSampleBank(const QString& label, const QString& bank, const QString& type,
                                               const QStringList& occupants, int slotCount) {
    engine::BankChoice choice;
    choice.label = label;
    choice.bank = bank;
    choice.bankType = type;
    choice.slotCount = slotCount;
    for (int slot = 0; slot < slotCount; ++slot) {
        const QString occupant = slot < occupants.size() ? occupants[slot] : QString();
        choice.slotChoices.push_back({slot, occupant});
        if (occupant.isEmpty()) ++choice.freeCount;
    }
    return choice;
}

engine::TargetBanks destinationPickerSampleBanks() {
    engine::TargetBanks banks;
    banks.platform = QStringLiteral("nautilus");
    banks.incomingType = QStringLiteral("HD-1");
    banks.basePcgReason = QStringLiteral("the empty Nautilus set");
    const QStringList used = {QStringLiteral("Grand Stage Piano"), QStringLiteral("Warm Pad"),
                              QStringLiteral("Tine Electric Piano"), QStringLiteral("Brass Section")};
    banks.banks.push_back(destinationPickerSampleBank("INT-A", "A", "HD-1", used, 128));
    banks.banks.push_back(destinationPickerSampleBank("INT-B", "B", "HD-1", {}, 128));
    // Nothing here derives `accepts` from the bank type, so this EXi bank is marked by hand as not
    // taking the incoming HD-1 type.
    engine::BankChoice exi = destinationPickerSampleBank("INT-C", "C", "EXi", {}, 128);
    exi.accepts = false;
    banks.banks.push_back(exi);
    banks.banks.push_back(destinationPickerSampleBank("USER-A", "H", "HD-1", used.mid(0, 2), 128));
    banks.banks.push_back(destinationPickerSampleBank("GM", "GM", QString(), {}, 128));
    // The bank keeps the lower-case letter while the label shows it in upper case: "b" gives
    // USER-B. These entries get no slot choices.
    for (const char* letter : {"b", "c"}) {
        engine::BankChoice far;
        far.label = QStringLiteral("USER-") + QString::fromLatin1(letter).toUpper();
        far.bank = QString::fromLatin1(letter);
        far.bankType = QStringLiteral("HD-1");
        far.accepts = false;
        far.reachable = false;
        banks.unreachable.push_back(far);
    }
    return banks;
}

}  // namespace

QWidget* destinationPicker(const std::function<void(QWidget*)>& ready) {
    // The dialog is built around the picker's view, so the picker has to exist first and stays
    // without a parent until then.
    auto* picker = new DestinationPicker(destinationPickerSampleBanks(), QStringLiteral("Program"), 3, QStringLiteral("004"));
    QDialog* dialog = app::Dialog::create(nullptr, QStringLiteral("Where should these 3 Programs go?"), picker->view(),
                                          QStringLiteral("Place here"), std::nullopt, QStringLiteral("Cancel"), 1,
                                          nullptr, nullptr, 960);
    picker->setParent(dialog);  // the picker lives as long as its view
    // Runs before the return, so the callback must use its argument, not the returned pointer.
    ready(dialog);
    return dialog;
}

}  // namespace plexa::views::destination_picker_picture
