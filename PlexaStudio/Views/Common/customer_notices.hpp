#pragma once
// customer_notices: notices that the main window and the Set List builder share. Pure functions
// of their arguments; the builder adds its own notices here.
#include <QString>
#include <QStringList>

namespace plexa::views {

class CustomerNotices {
public:
    // After a project file failed to open: what was chosen, why not, and that nothing changed.
    static QString projectNotOpenedText(const QString& lead, const QString& message);
    // Where sounds placed into a bank went, ending in a space; "" when the bank has no label.
    static QString addedToBankPlace(const QString& bankLabel, int firstSlot, int count);
    // The title when no bank of the new set can take a sound of that kind.
    static QString cannotBePlaced(const QString& kind);
    static QString noBankCanHold(const QString& kind);
    // The question when a run of `count` sounds from `firstSlot` runs past the bank's last slot;
    // `into`: the set the rest go elsewhere in, as the texts name it.
    static QString pastBankEndText(const QString& bankHeading, int firstSlot, int count, int slotsInBank,
                                   const QString& into = QStringLiteral("your new set"));
    // The files the placed sounds need that were not found, by file name, each once; "" for none.
    // `into`: the set they are not in, as the texts name it.
    static QString missingFiles(const QStringList& paths, const QString& lineBreak,
                                const QString& into = QStringLiteral("your new set"));
    // After a rename was refused: why, and that `what` (such as "Set List 005") keeps its old name.
    static QString nameKept(const QString& what, const QString& reason, const QString& oldName);
    // The refusal to delete the last Set List of the new set, or of the user's own set `addingTo`
    // the sounds are added to.
    static QString onlySetList(const QString& number, const QString& name, const QString& addingTo = {});
    // A check's status code ("Passed", "PassedWithWarnings", "Failed") in words; another text as it is.
    static QString checkStatusWords(const QString& status);
};

}  // namespace plexa::views
