/*
 * Derives the display texts and colours of listing rows from their plain fields. Program and
 * Combination rows hand their kind to Transfers, which compares it with a fixed set of keys; a
 * validation row compares its level in the same way. The comparison is exact, case included, and
 * an unknown key falls through to a neutral answer: an empty label or tip, the information glyph,
 * or a grey. Nothing is stored, so a changed field shows at the next call.
 */
#include "Engine/row_models.hpp"

#include "Engine/building_words.hpp"

namespace plexa::engine {

QString PackageRow::shownPath() const {
    if (copiedFrom.isEmpty()) return rootPath;
    return copiedFrom + QStringLiteral(" (a copy is kept in Plexa Studio's folder)");
}

QColor ProgramRow::transferBrush() const {
    return Transfers::brushFor(kind);
}

QColor CombiRow::transferBrush() const {
    return Transfers::brushFor(kind);
}

QString TimbrePart::line() const {
    // Three digits are the least width, not a limit: slot 7 reads 007 and slot 127 stays 127.
    QString text = QStringLiteral("Timbre %1: %2 %3").arg(timbre).arg(bank).arg(slot, 3, 10, QLatin1Char('0'));
    if (!name.isEmpty()) text += QLatin1Char(' ') + name;
    return text;
}

QString ValidationRow::levelLabel() const {
    return level.toUpper();
}

QString ValidationRow::glyph() const {
    if (level == QLatin1String("error")) return QStringLiteral("✕");
    if (level == QLatin1String("warning")) return QStringLiteral("⚠");
    if (level == QLatin1String("pass")) return QStringLiteral("✓");
    return QStringLiteral("ℹ");
}

QColor ValidationRow::badgeBrush() const {
    if (level == QLatin1String("error")) return QColor(0xC2, 0x44, 0x38);
    if (level == QLatin1String("warning")) return QColor(0xA8, 0x80, 0x1B);
    if (level == QLatin1String("pass")) return QColor(0x2E, 0x8F, 0x5B);
    return QColor(0x57, 0x60, 0x6A);
}

QString ValidationRow::actionLabel() const {
    // Goes only by actionKind being non-empty, so any kind of action gets this same label.
    return hasAction() ? QStringLiteral("Keep drums in place…") : QString();
}

QString Transfers::label(const QString& key) {
    if (key == QLatin1String("ships")) return QStringLiteral("✓ own samples");
    if (key == QLatin1String("builtin")) return QStringLiteral("⚠ EXs / User Sample Bank");
    if (key == QLatin1String("convert")) return QStringLiteral("⚠ needs a step on your NAUTILUS");
    if (key == QLatin1String("combi")) return QStringLiteral("≡ Timbres differ");
    if (key == QLatin1String("rom")) return QStringLiteral("ROM");
    return {};
}

QString Transfers::tip(const QString& key, const QString& addingTo, const QString& samples) {
    if (key == QLatin1String("convert"))
        return QStringLiteral(
            "Needs one step on your NAUTILUS first: it comes from a DUDERU set and uses that set's own samples. The "
            "NAUTILUS plays it once it has converted that set itself; until then the export refuses it. Import the "
            "set the NAUTILUS saved after converting it, and take this sound from there.");
    // The samples choice counts only when addingTo is set. For a new set even "link" gives the
    // carrying text; for an existing set anything but "carry", the empty default included, gives
    // the linked one.
    if (key == QLatin1String("ships")) {
        // Linked, the samples stay in the set's own folder on the keyboard; else the export brings them.
        if (!addingTo.isEmpty() && samples != QLatin1String("carry"))
            return QStringLiteral("Plays its set's own samples: with Linked chosen under Samples, the export leaves them "
                                  "in its set's own folder, and the keyboard loads them from there.");
        // Reached for a new set or for "carry"; addingTo picks the ending, as only an existing set
        // has the Samples choice named there.
        return QStringLiteral("Plays its set's own samples: the export carries them into ") + BuildingWords::yourSet(addingTo) +
               (addingTo.isEmpty() ? QStringLiteral(".") : QStringLiteral(", as Carried under Samples says."));
    }
    if (key == QLatin1String("builtin"))
        return QStringLiteral(
            "Plays samples of an EXs library or a User Sample Bank that its set does not hold: it plays fully only on a "
            "keyboard that has them.");
    if (key == QLatin1String("combi"))
        return QStringLiteral("A Combination whose Timbres differ: some play their own samples, some ROM or an EXs.");
    if (key == QLatin1String("rom")) return QStringLiteral("Plays the keyboard's ROM samples: nothing to carry.");
    return {};
}

QColor Transfers::brushFor(const QString& key) {
    if (key == QLatin1String("ships")) return QColor(0x49, 0xD6, 0x9D);
    if (key == QLatin1String("builtin") || key == QLatin1String("convert")) return QColor(0xE9, 0xB4, 0x4A);
    if (key == QLatin1String("combi")) return QColor(0x8B, 0x79, 0xFF);
    // "rom" has no case of its own and shares this grey with empty and unknown keys.
    return QColor(0x82, 0x8C, 0x9E);
}

}  // namespace plexa::engine
