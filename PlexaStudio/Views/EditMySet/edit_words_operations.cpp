// edit_words_operations: the operations sent to the engine, and what its replies to them say.
#include "Views/EditMySet/edit_words.hpp"

#include "Views/EditMySet/edit_words_parts.hpp"

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

// ---- operations and the change flow ---------------------------------------------------------

Json EditWords::op(const QString& type, bool includeFactoryBanks, const Fields& fields) {
    // Writes the type first, then the fields in order, and includeFactoryBanks last. That order
    // settles a name clash: the argument overwrites a field called "includeFactoryBanks", while a
    // field called "type" would replace the type given here.
    Json out = Json::object();
    out["type"] = type;
    for (const auto& [name, value] : fields) out[name] = value;
    out["includeFactoryBanks"] = includeFactoryBanks;
    return out;
}

// Nests the whole operation under "op" beside the package id, so includeFactoryBanks stays inside
// the operation and does not appear at the top level of the request.
Json EditWords::request(const QString& packageId, const Json& operation) {
    Json out = Json::object();
    out["packageId"] = packageId;
    out["op"] = operation;
    return out;
}

QStringList EditWords::refusals(const Json& reply) {
    QStringList out;
    const Json& refused = editMemberOrNull(reply, "refused");
    // A reply with no "refused" array gives an empty list, which previewLines takes as the sign to
    // leave out its "Left as they are:" heading.
    if (!refused.is_array()) return out;
    for (const Json& entry : refused) out << text(entry, "item") + QStringLiteral(": ") + text(entry, "reason");
    return out;
}

// Unlike refusals, this drops the item names and skips entries with an empty reason, so the result
// can be shorter than the "refused" array.
QStringList EditWords::refusalReasons(const Json& reply) {
    QStringList out;
    const Json& refused = editMemberOrNull(reply, "refused");
    if (!refused.is_array()) return out;
    for (const Json& entry : refused) {
        const QString reason = text(entry, "reason");
        if (!reason.isEmpty()) out << reason;
    }
    return out;
}

QStringList EditWords::warnings(const Json& reply) {
    return strings(editMemberOrNull(reply, "warnings"));
}

QStringList EditWords::previewLines(const Json& reply) {
    QStringList out;
    const QStringList changed = strings(editMemberOrNull(reply, "changes"));
    if (changed.isEmpty()) {
        // Refusals and warnings are still added after this line, so a preview can say that nothing
        // would change and also why.
        out << QStringLiteral("Nothing would change.");
    } else {
        out << QStringLiteral("We would change:");
        for (const QString& line : changed) out << QStringLiteral("  ") + line;
    }
    const QStringList refused = refusals(reply);
    if (!refused.isEmpty()) {
        out << QStringLiteral("Left as they are:");
        for (const QString& line : refused) out << QStringLiteral("  ") + line;
    }
    // Warnings go last, with no heading and no indent, because they are whole sentences and not
    // entries of a list above.
    out << warnings(reply);
    return out;
}

QString EditWords::appliedLine(const Json& reply) {
    return text(reply, "label") + QStringLiteral(". Undo takes it back.");
}

QString EditWords::nothingToChange() {
    return QStringLiteral("That would change nothing: the set already is that way.");
}

bool EditWords::isAboutSet(const UndoStep& step, const QString& packageId) {
    // Without the check for an empty id, an empty packageId would match a step whose own packageId
    // is empty too.
    return !packageId.isEmpty() && step.packageId == packageId;
}

QString EditWords::elsewhere(const QString& message) {
    return message + QStringLiteral("\n\nUndo and Redo take back or repeat the last change of the whole project, "
                                    "here or on another page. Undo or Redo again to put it back.");
}

QString EditWords::opening(const QString& setName) {
    return QStringLiteral("Opening '") + setName + QStringLiteral("' in Edit my set\u2026");
}

QString EditWords::opened(const QString& setName) {
    return QStringLiteral("Edit my set: '") + setName + QStringLiteral("'.");
}

QString EditWords::busyMessage() {
    return QStringLiteral("Another change is still being made. Try again in a moment.");
}

}  // namespace plexa::views
