/*
 * Turns the engine's room check reply into the question put to the user: which sounds do not fit,
 * which slots could take them, and the text around both. A first pass over the groups adds up the
 * need and gathers the slots to offer; a second turns those slots into display lines and into JSON
 * items. Missing or mistyped fields are mostly read as zero, empty or null, and a reply that
 * reports no need gives no question.
 */
#include "Views/merge_words.hpp"

namespace plexa::views {

namespace {

namespace r = engine::reply;

// Keeps the key in the item with an explicit null when the reply has no whole number there, so a
// missing bank or slot is not mistaken for number 0.
engine::Json mergeWordsWholeOrNull(const engine::Json& node, const char* key) {
    const std::optional<int> value = r::wholeNumber(r::member(node, key));
    return value ? engine::Json(*value) : engine::Json(nullptr);
}

}  // namespace

std::optional<PreExportChecks::RoomQuestion> MergeWords::room(const engine::Json& reply) {
    const engine::Json* groups = r::member(reply, "noRoom");
    if (!groups || !groups->is_array() || groups->empty()) return std::nullopt;
    PreExportChecks::RoomQuestion question;
    // These point into the reply, which therefore has to stay unchanged until the second loop has
    // read them.
    std::vector<const engine::Json*> offered;
    int total = 0;
    for (const engine::Json& group : *groups) {
        const int needed = r::wholeNumber(r::member(group, "needed")).value_or(0);
        if (const engine::Json* names = r::member(group, "names"); names && names->is_array())
            for (const engine::Json& name : *names)
                if (name.is_string()) question.names.append(QString::fromStdString(name.get<std::string>()));
        if (const engine::Json* offerable = r::member(group, "offerable"); offerable && offerable->is_array()) {
            int taken = 0;
            for (const engine::Json& slot : *offerable) {
                // Each group offers at most as many slots as it needs, in the reply's order. With
                // one group needing 3 and offering 2, and another needing 1 and offering 4, the
                // question has 2 + 1 = 3 slots for a total of 4 sounds. An entry that is not an
                // object ends its group's offer.
                if (taken >= needed || !slot.is_object()) break;
                offered.push_back(&slot);
                ++taken;
            }
        }
        total += needed;
    }
    if (total <= 0) return std::nullopt;

    // Both lists grow in the same pass, so a line in offeredSlots and the item at the same index
    // describe the same slot.
    for (const engine::Json* slot : offered) {
        question.offeredSlots.append(r::text(*slot, "kind") + QLatin1Char(' ') + r::text(*slot, "where") +
                                     QStringLiteral("  ") + r::text(*slot, "name"));
        engine::Json item = engine::Json::object();
        const engine::Json* kind = r::member(*slot, "kind");
        item["kind"] = kind && kind->is_string() ? engine::Json(kind->get<std::string>()) : engine::Json(nullptr);
        item["bank"] = mergeWordsWholeOrNull(*slot, "bank");
        item["slot"] = mergeWordsWholeOrNull(*slot, "slot");
        question.items.push_back(std::move(item));
    }
    question.paragraphs.append(total == 1 ? QStringLiteral("1 sound does not fit: your set has no free slot of its kind left.")
                                          : QString::number(total) +
                                                QStringLiteral(" sounds do not fit: your set has no free slot of their kind left."));
    if (offered.empty()) {
        question.paragraphs.append(QStringLiteral(
            "We found no slot in your set holding a sound nothing in it plays. Export without them, or free some slots "
            "first (Duplicates and unused sounds, Tidy this set)."));
    } else {
        question.paragraphs.append(
            offered.size() == 1
                ? QStringLiteral("We can use 1 slot holding a sound nothing in your set plays (no Combination part, Set "
                                 "List slot or Drum Track):")
                : QStringLiteral("We can use %1 slots holding sounds nothing in your set plays (no Combination part, Set "
                                 "List slot or Drum Track):")
                      .arg(offered.size()));
        question.paragraphs.append(QStringLiteral(
            "Those sounds are replaced in the new set only; your set's own files stay as they are. You can take this "
            "back with Undo."));
    }
    question.packageId = r::text(reply, "packageId");
    return question;
}

}  // namespace plexa::views
