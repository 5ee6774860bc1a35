// bank_only_sound: reading the bank-only sounds of the engine's state and wording them.
#include "Engine/bank_only_sound.hpp"

#include "Engine/reply_reading.hpp"

namespace plexa::engine {

// Reads the engine's bank placements into records and words each one for display. allIn fills the
// records from the reply, line() describes a sound and its source, and where() supplies the
// destination: the placed position if known, else bank and slot, else a general phrase. With bank
// "A" and slot "7" it gives "A 007".
QString BankOnlySound::where() const {
    if (!placedAt.isEmpty()) return placedAt;
    bool ok = false;
    const int number = slot.trimmed().toInt(&ok);
    if (bank.isEmpty() || !ok)
        return QStringLiteral("a free slot of its bank (of another when it is full), chosen at export");
    return bank + QLatin1Char(' ') + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

QString BankOnlySound::line() const {
    const QString head = name + QStringLiteral("  ·  ") + type + QStringLiteral(" from ") + donorName + QLatin1Char(' ') +
                         sourceBank + QLatin1Char(' ') + sourceSlot;
    // Refusal is tested first, so it outranks a sound marked as already present. One marked so
    // without a placedAt falls through to where().
    if (refused) return head + QStringLiteral("  ·  refused: no slot, as the Checks page says");
    if (alreadyInYourSet && !placedAt.isEmpty()) return head + QStringLiteral("  ·  already in your set at ") + placedAt;
    return head + QStringLiteral("  →  ") + where();
}

std::vector<BankOnlySound> BankOnlySound::allIn(const Json& reply) {
    std::vector<BankOnlySound> sounds;
    // A missing or non-array list gives an empty result, not an error.
    const Json* list = reply::member(reply, "bankPlacements");
    if (!list || !list->is_array()) return sounds;
    for (const Json& entry : *list) {
        if (entry.is_null()) continue;
        BankOnlySound sound;
        sound.name = reply::text(entry, "name");
        sound.type = reply::text(entry, "type");
        sound.sourceBank = reply::text(entry, "sourceBank");
        sound.sourceSlot = reply::text(entry, "sourceSlot");
        sound.donorName = reply::text(entry, "donorName");
        sound.bank = reply::text(entry, "bankName");
        // bankName is preferred; bank is the fallback.
        if (sound.bank.isEmpty()) sound.bank = reply::text(entry, "bank");
        sound.slot = reply::text(entry, "slot");
        sound.placedAt = reply::text(entry, "placedAt").trimmed();
        const Json* already = reply::member(entry, "alreadyInYourSet");
        // The type check comes before get<bool>(), which throws on other types; a string "true"
        // therefore counts as false.
        sound.alreadyInYourSet = already && already->is_boolean() && already->get<bool>();
        const Json* refused = reply::member(entry, "refused");
        sound.refused = refused && refused->is_boolean() && refused->get<bool>();
        const Json* targetSlot = reply::member(entry, "targetSlot");
        if (targetSlot) {
            bool ok = false;
            const int value = reply::text(entry, "targetSlot").trimmed().toInt(&ok);
            // Text that is not a whole number leaves targetSlot at its default.
            if (ok) sound.targetSlot = value;
        }
        if (reply::member(entry, "targetSetList")) sound.targetSetList = reply::text(entry, "targetSetList");
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

}  // namespace plexa::engine
