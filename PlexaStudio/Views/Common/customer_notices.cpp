// customer_notices: the shared notice texts.
#include "Views/Common/customer_notices.hpp"

#include "Engine/building_words.hpp"
#include "Engine/count_words.hpp"

#include <QSet>

namespace plexa::views {

namespace {

// missingFiles lists this many names and only counts the rest.
constexpr qsizetype customerNoticesFilesShown = 6;

// At least three digits, the sign kept in front of the zeros.
QString customerNoticesThreeDigits(qint64 number) {
    // Three is a minimum width: 5 gives “005”, 1234 stays “1234”. Padding works on the number
    // without its sign, so -5 becomes “-005”.
    const QString digits = QStringLiteral("%1").arg(number < 0 ? -number : number, 3, 10, QLatin1Char('0'));
    return number < 0 ? QLatin1Char('-') + digits : digits;
}

// The file names in first-seen order; a name that differs only in letter case is the same file.
QStringList customerNoticesFileNames(const QStringList& paths) {
    // The list holds the order and the spelling first met; the set holds only folded keys for the
    // lookup, as it has no order of its own.
    QStringList names;
    QSet<QString> seen;
    for (const QString& path : paths) {
        QString name = path;
        // With one kind of separator left, a single search finds the name. Without a separator
        // lastIndexOf gives -1, and the cut at 0 keeps the whole text.
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
        // Blank paths and paths ending in a separator name no file.
        if (name.trimmed().isEmpty()) continue;
        // The folder plays no part in the key: “D:/a/Kick.KSF” and “E:/b/KICK.ksf” both fold to
        // “kick.ksf” and are listed once, as “Kick.KSF”.
        const QString key = name.toCaseFolded();
        if (seen.contains(key)) continue;
        seen.insert(key);
        names.append(name);
    }
    return names;
}

}  // namespace

QString CustomerNotices::projectNotOpenedText(const QString& lead, const QString& message) {
    return lead + QStringLiteral(": ") + message.trimmed() +
           QStringLiteral("\n\nThe project you were working on is still open, unchanged.");
}

// One sound is given its exact slot, several only their start: firstSlot 5 reads “005” or “from
// slot 005”. The space at the end lets the caller put the next sentence right behind.
QString CustomerNotices::addedToBankPlace(const QString& bankLabel, int firstSlot, int count) {
    if (bankLabel.isEmpty()) return {};
    if (count == 1)
        return QStringLiteral("It is in ") + bankLabel + QLatin1Char(' ') + customerNoticesThreeDigits(firstSlot) +
               QStringLiteral(". ");
    return QStringLiteral("They are in ") + bankLabel + QStringLiteral(", from slot ") +
           customerNoticesThreeDigits(firstSlot) + QStringLiteral(". ");
}

QString CustomerNotices::cannotBePlaced(const QString& kind) {
    return QStringLiteral("This ") + kind + QStringLiteral(" cannot be placed");
}

QString CustomerNotices::noBankCanHold(const QString& kind) {
    return QStringLiteral("The set it is built on has no banks that can hold a ") + kind + QLatin1Char('.');
}

// Example: 10 sounds from slot 120 in a bank of 128 need the slots up to 129, the bank ends at
// 127, and the last 2 go elsewhere.
QString CustomerNotices::pastBankEndText(const QString& bankHeading, int firstSlot, int count, int slotsInBank,
                                         const QString& into) {
    // 64-bit sums, so no argument can overflow them.
    const qint64 past = qint64(firstSlot) + count - slotsInBank;
    // A run that fits, or a bank size of zero or less, gives 0. The text is built even then, so it
    // makes sense only for a run that does pass the end.
    const qint64 overflow = slotsInBank > 0 && past > 0 ? past : 0;
    // Slots count from 0, which is why both the last slot needed and the last slot of the bank are
    // one less than the sum or the size.
    const QString first = engine::CountWords::of(count, QStringLiteral("sound")) + QStringLiteral(" placed from ") +
                          bankHeading + QLatin1Char(' ') + customerNoticesThreeDigits(firstSlot) +
                          engine::CountWords::agree(count, QStringLiteral(" needs"), QStringLiteral(" need")) +
                          QStringLiteral(" the slots up to ") +
                          customerNoticesThreeDigits(qint64(firstSlot) + count - 1) + QStringLiteral(", but ") +
                          bankHeading + QStringLiteral(" ends at ") +
                          customerNoticesThreeDigits(qint64(slotsInBank) - 1) + QStringLiteral(".\n\n");
    // This sentence agrees with the overflow, the first one with the count: of 10 sounds it may be
    // just one that has to go elsewhere.
    const QString second = overflow == 1 ? QStringLiteral("The last one goes")
                                         : QStringLiteral("The last ") + QString::number(overflow) + QStringLiteral(" go");
    return first + second +
           QStringLiteral(" to a free slot elsewhere in ") + into + QStringLiteral(" when you export, and the export names ") +
           (overflow == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(". To keep them together, pick an earlier slot or another bank.");
}

// The number told is that of different file names, not of paths, so two paths to one name count as
// one file.
QString CustomerNotices::missingFiles(const QStringList& paths, const QString& lineBreak, const QString& into) {
    const QStringList names = customerNoticesFileNames(paths);
    if (names.isEmpty()) return {};
    const qsizetype count = names.size();
    QStringList lines{(count == 1 ? QStringLiteral("1 file your sounds need could not be found, so it is not in ")
                                  : QString::number(count) +
                                        QStringLiteral(" files your sounds need could not be found, so they are not in ")) +
                      into + QLatin1Char(':')};
    // Eight names give six bullets and “… and 2 more”; exactly six give no such line.
    for (qsizetype i = 0; i < count && i < customerNoticesFilesShown; ++i) lines.append(QStringLiteral("• ") + names[i]);
    if (count > customerNoticesFilesShown)
        lines.append(QStringLiteral("• … and ") + QString::number(count - customerNoticesFilesShown) +
                     QStringLiteral(" more"));
    lines.append(QStringLiteral(
        "Sounds that use them may not play as they should. Import a complete copy of their set, then export again."));
    // The caller's break goes between the lines only, so the text does not end with one.
    return lines.join(lineBreak);
}

// The reason is trimmed so that a line break at its end cannot widen the gap before the second
// paragraph.
QString CustomerNotices::nameKept(const QString& what, const QString& reason, const QString& oldName) {
    return reason.trimmed() + QStringLiteral("\n\n") + what + QStringLiteral(" keeps its name “") + oldName +
           QStringLiteral("”.");
}

// How the set is called is left to BuildingWords::yourSet, which gets `addingTo` even when it is
// empty.
QString CustomerNotices::onlySetList(const QString& number, const QString& name, const QString& addingTo) {
    return QStringLiteral("Set List ") + number + QStringLiteral(" “") + name + QStringLiteral("” is the only Set List of ") +
           engine::BuildingWords::yourSet(addingTo) +
           QStringLiteral(", and a set keeps at least one. Rename it, or add another Set List before deleting this one.");
}

// The comparison is exact, letter case included. An unknown code is returned unchanged, so it
// still shows.
QString CustomerNotices::checkStatusWords(const QString& status) {
    if (status == QLatin1String("Passed")) return QStringLiteral("Passed");
    if (status == QLatin1String("PassedWithWarnings")) return QStringLiteral("Passed, with warnings");
    if (status == QLatin1String("Failed")) return QStringLiteral("Failed");
    return status;
}

}  // namespace plexa::views
