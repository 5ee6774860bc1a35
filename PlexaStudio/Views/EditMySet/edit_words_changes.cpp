// edit_words_changes: the changes kept for a set, and taking one back.
#include "Views/EditMySet/edit_words.hpp"

#include "Views/EditMySet/edit_words_parts.hpp"

#include <utility>
#include <vector>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

// ---- kept changes, comparison and the saved copy --------------------------------------------

std::vector<EditWords::Change> EditWords::changes(const Json& reply) {
    std::vector<Change> out;
    const Json& ops = editMemberOrNull(reply, "ops");
    if (!ops.is_array()) return out;
    int position = 0;
    for (const Json& entry : ops) {
        Change change;
        // An entry without its own index gets its place in the list, counted from 0. The counter
        // moves on for every entry, so the third entry falls back to 2 whatever the first two
        // carried.
        change.index = editIntOr(entry, "index", position);
        const Json& label = editMemberOrNull(entry, "label");
        // The type stands in only when the label is missing or not a string; an empty label stays
        // empty.
        change.label = label.is_string() ? text(entry, "label") : text(entry, "type");
        change.lines = strings(editMemberOrNull(entry, "changes"));
        out.push_back(std::move(change));
        ++position;
    }
    return out;
}

QString EditWords::changeLine(int index, const QString& label) {
    // Indexes start at 0 and are shown from 1, so index 4 reads "5. ". Widening first keeps the
    // addition from overflowing at the largest int.
    return QString::number(qint64(index) + 1) + QStringLiteral(". ") + label;
}

QString EditWords::moreLines(int count) {
    return QStringLiteral("   \u2026 and ") + QString::number(count) + QStringLiteral(" more");
}

QString EditWords::takeBackConfirm(const QString& label, int laterCount) {
    // Noun and verb have to agree: one later change gives "The change after it is worked out
    // again", three give "The 3 changes after it are worked out again".
    const QString changes = laterCount == 1 ? QStringLiteral("change") : QString::number(laterCount) + QStringLiteral(" changes");
    const QString verb = laterCount == 1 ? QStringLiteral("is") : QStringLiteral("are");
    return QStringLiteral("Take back '") + label + QStringLiteral("'? The ") + changes + QStringLiteral(" after it ") + verb +
           QStringLiteral(" worked out again on the set without it; any that no longer applies is dropped, and we say which.");
}

QString EditWords::removed(const Json& reply) {
    QString line = QStringLiteral("Took back: ") + text(reply, "removed") + QStringLiteral(".");
    const QStringList notes = removedNotes(reply);
    // The notes follow on the same line, separated by single spaces, so each has to read as a
    // sentence of its own.
    if (!notes.isEmpty()) line += QLatin1Char(' ') + notes.join(QLatin1Char(' '));
    return line;
}

QStringList EditWords::removedNotes(const Json& reply) {
    return strings(editMemberOrNull(reply, "notes"));
}

}  // namespace plexa::views
