// placement_texts: the words and number readings the placement requests share (placement*.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json_text.hpp"

namespace quorvex::placement_texts {

inline constexpr std::string_view SET_LIST_SLOT_RANGE = "The Set List slot must be 000-127.";
// The refusal of a slot that plays a Song; `set_built` names the set being built as your_set does.
std::string song_slot_refusal(std::string_view set_built);


// A required whole number: KeyError naming the key when absent, else as whole_number_param reads it.
std::int64_t required_whole_number(const Json& params, std::string_view key);

// A value as text: "" for null, a text as it is, anything else in its text form.
std::string text_or_empty(const Json& value);

// The whole number a slot text of decimal digits only spells; none for anything else.
std::optional<std::int64_t> digits_number(std::string_view text);

// "Combination", "Program" or "Song" for a Set List slot's reference type 0, 1 or 2; "Unknown" else.
std::string reference_type_word(std::int64_t ref_type);

}  // namespace quorvex::placement_texts
