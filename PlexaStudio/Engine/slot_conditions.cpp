/*
 * Turns an engine slot condition and a count of edited Inits into short display texts, each empty
 * when there is nothing to tell the user.
 */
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

}  // namespace plexa::engine
