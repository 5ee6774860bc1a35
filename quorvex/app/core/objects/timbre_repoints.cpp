/*
 * Writes a timbre's chosen Program as JSON and reads it back under the same keys, refusing data
 * that does not give both numbers of the Program's place.
 */
#include "core/objects/timbre_repoints.hpp"

#include "utils/faults.hpp"
#include "utils/json_values.hpp"

namespace quorvex {

Json Replacement::to_dict() const {
    return Json{{"kind", gm ? "gm" : "program"},
                {"sourcePcgPath", source_pcg_path},
                {"deviceBankId", device_bank_id},
                {"slot", slot},
                {"name", name}};
}

Replacement Replacement::from_dict(const Json& data) {
    if (!data.is_object()) throw TypeError("A Program this project chose for a timbre cannot be read.");
    Replacement out;
    // Text other than "gm" reads as an ordinary program, not as a fault.
    out.gm = json_text_at(data, "kind") == "gm";
    out.source_pcg_path = json_text_at(data, "sourcePcgPath");
    auto number = [&](const char* key, const char* words) {
        auto it = data.find(key);
        // Null counts as missing: a default of 0 would pass for a real bank or slot.
        if (it == data.end() || it->is_null())
            throw TypeError(std::string("A Program this project chose for a timbre has no ") + words + " kept with it.");
        return to_whole_number(*it);
    };
    out.device_bank_id = number("deviceBankId", "bank");
    out.slot = number("slot", "slot");
    out.name = json_text_at(data, "name");
    return out;
}

}  // namespace quorvex
