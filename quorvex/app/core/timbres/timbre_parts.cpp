/*
 * Joins a Combination's decoded timbres with the bank and Program names found for them.
 * timbre_parts builds the full list, and playing_parts_json later narrows such a list to display
 * rows, so other callers still get the timbres that do not play.
 */
#include "core/timbres/timbre_parts.hpp"

#include "core/timbres/mute_timbres.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

std::vector<TimbrePart> timbre_parts(ByteView combination, const PcgInventory* inventory, std::string_view platform) {
    std::vector<TimbrePart> parts;
    for (const hd1_timbre_decoding::CombiTimbre& timbre : hd1_timbre_decoding::decode_combi_timbres(combination)) {
        TimbrePart part{timbre, program_bank_name(timbre.device_bank_id, platform), {}};
        const PcgBankMap* bank =
            inventory ? find_bank_by_device_id(*inventory, "Program", timbre.device_bank_id) : nullptr;
        // A null inventory, a bank that is not found or a slot outside the bank's list leaves the
        // name empty, and the part is still listed.
        if (bank && timbre.program_slot >= 0 && static_cast<std::size_t>(timbre.program_slot) < bank->slots.size())
            part.program = strip_unicode(bank->slots[static_cast<std::size_t>(timbre.program_slot)].name);
        parts.push_back(std::move(part));
    }
    return parts;
}

Json playing_parts_json(const std::vector<TimbrePart>& parts) {
    Json rows = Json::array();
    for (const TimbrePart& part : parts) {
        if (!part.timbre.plays) continue;
        // The decoded index counts from 0, so index 0 is shown as timbre 1 and index 15 as 16.
        rows.push_back(Json{{"timbre", part.timbre.timbre_index + 1},
                            {"bankName", part.bank_name},
                            {"slot", part.timbre.program_slot},
                            {"name", part.program}});
    }
    return rows;
}

}  // namespace quorvex
