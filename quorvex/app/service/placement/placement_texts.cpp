/*
 * Turns request values and slot fields into checked numbers and display words for the placement
 * handlers; each function works from its arguments alone and keeps no state.
 */
#include "service/placement/placement_texts.hpp"

#include <algorithm>

#include "service/context/params.hpp"
#include "utils/json_values.hpp"

namespace quorvex::placement_texts {

std::string song_slot_refusal(std::string_view set_built) {
    return "This slot plays a Song (sequencer data), and " + std::string(set_built) +
           " carries Programs and Combinations only, so it cannot be placed.";
}

std::int64_t required_whole_number(const Json& params, std::string_view key) {
    // Called only for its throw: without it a missing key would quietly read as the default 0
    // below.
    required_param(params, key);
    return whole_number_param(params, key, 0);
}

std::string text_or_empty(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return json_str(value);
}

std::optional<std::int64_t> digits_number(std::string_view text) {
    // Eighteen digits fit a 64-bit integer, so stoll cannot overflow. "007" reads as 7; "-1" and "
    // 7" give none.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(std::string(text));
}

std::string reference_type_word(std::int64_t ref_type) {
    switch (ref_type) {
        case 0: return "Combination";
        case 1: return "Program";
        case 2: return "Song";
        default: return "Unknown";
    }
}

}  // namespace quorvex::placement_texts
