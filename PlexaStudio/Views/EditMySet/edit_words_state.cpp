// edit_words_state: the edit state of a set as the engine reports it, and its lines and warnings.
#include "Views/EditMySet/edit_words.hpp"

#include "Views/EditMySet/edit_words_parts.hpp"

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

// ---- the edit state -------------------------------------------------------------------------

QString EditWords::State::keyboard() const {
    // Asked before the platform word, so a set for which nautilus() holds reads NAUTILUS whatever
    // `platform` says.
    if (nautilus()) return QStringLiteral("NAUTILUS");
    if (platform == QLatin1String("duderu")) return QStringLiteral("DUDERU");
    return platform.toUpper();
}

// Copies the engine's reply field by field and judges nothing: which field outranks another is
// settled in keyboard() and warning().
EditWords::State EditWords::readState(const Json& reply) {
    State state;
    state.packageId = text(reply, "packageId");
    state.setName = text(reply, "setName");
    state.open = boolOf(reply, "open");
    state.platform = text(reply, "platform");
    // The fallback of 0 is the count that stateLine words as "no changes yet".
    state.changes = editIntOr(reply, "changes", 0);
    state.drifted = boolOf(reply, "drifted");
    state.driftMessage = text(reply, "driftMessage");
    state.partial = strings(editMemberOrNull(reply, "partial"));
    state.hasCompanion = boolOf(reply, "hasCompanion");
    return state;
}

QString EditWords::stateLine(const State& state) {
    QString kept;
    // Zero and one have wordings of their own, so the plural is right for the rest: a Nautilus set
    // with 3 changes gives "NAUTILUS set · 3 changes kept".
    if (state.changes == 0)
        kept = QStringLiteral("no changes yet");
    else if (state.changes == 1)
        kept = QStringLiteral("1 change kept");
    else
        kept = QString::number(state.changes) + QStringLiteral(" changes kept");
    return state.keyboard() + QStringLiteral(" set \u00B7 ") + kept;
}

// One warning at most: drift comes first, in the engine's own words, and hides the partial-file
// text even when both hold. An empty string means neither applies.
QString EditWords::warning(const State& state) {
    if (state.drifted) return state.driftMessage;
    if (state.partial.isEmpty()) return {};
    return QStringLiteral("This file does not hold everything of your keyboard (") + editJoined(state.partial, ", ") +
           QStringLiteral("). Set List changes, renames and copies work; moving, swapping or clearing a sound "
                          "needs your whole set (Save All on the keyboard, then import that file).");
}

QString EditWords::factoryBanksWarning() {
    return QStringLiteral("KORG's factory banks are included: the changes you make may touch them.");
}

}  // namespace plexa::views
