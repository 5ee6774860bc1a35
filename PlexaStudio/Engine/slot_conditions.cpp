#include "Engine/slot_conditions.hpp"

#include "Engine/reply_reading.hpp"

namespace plexa::engine {

QString SlotConditions::badge(const std::optional<QString>& condition) {
    return condition && *condition == QLatin1String("editedInit") ? QStringLiteral("Edited Init — kept") : QString();
}

QString SlotConditions::editedInitsNote(int count) {
    if (count <= 0) return {};
    if (count == 1) return QStringLiteral("  ·  1 edited Init shown");
    return QStringLiteral("  ·  %1 edited Inits shown").arg(count);
}

int IntoMySetList::toInt(const Json* node) {
    if (!node || node->is_null()) return 0;
    const QString text = node->is_string() ? QString::fromStdString(node->get<std::string>())
                                           : QString::fromStdString(quorvex::dump_json_compact(*node));
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

std::vector<LockedSlot> IntoMySetList::parseLocked(const Json& reply) {
    std::vector<LockedSlot> locked;
    const Json* list = reply::member(reply, "lockedSlots");
    if (!list || !list->is_array()) return locked;
    for (const Json& element : *list) {
        const Json* slot = reply::member(element, "slot");
        if (!slot) continue;
        const int number = toInt(slot);
        if (number < 0 || number > 127) continue;
        locked.push_back({number, reply::text(element, "name"), reply::text(element, "kind")});
    }
    return locked;
}

}  // namespace plexa::engine
