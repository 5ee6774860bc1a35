// json_values: reading stored JSON values the way users' older files need them read.
//
// Stored records come from several versions of the tool; these helpers give a value's truth
// (null, false, 0, "", [] and {} are false) and its text form (a text as it is, a whole number in
// decimal, a float in its shortest form, True/False) in one place so every reader agrees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utils/json_text.hpp"

namespace quorvex {

// False for null, false, 0, 0.0, "", [] and {}; true for everything else.
bool json_truthy(const Json& value) noexcept;

// The text form: text unchanged, 12 -> "12", 1.5 -> "1.5", true -> "True", null -> "None";
// lists and objects as their JSON text.
std::string json_str(const Json& value);

// The text form of an object's value at `key`: "" when it is missing or null, or not an object.
std::string json_text_at(const Json& object, const char* key);

// A whole number from a number (cut to its whole part), a bool, or a text spelling one;
// ValueError "invalid literal for int() with base 10: '...'" otherwise.
std::int64_t to_whole_number(const Json& value);

// A whole number and nothing else, for numbers that choose something (a slot, a bank): an
// integer, a number without a fraction (3.0) or a text spelling a decimal integer; none for 1.5,
// a truth value, null, a list or a map, so a fraction never quietly picks its neighbour.
std::optional<std::int64_t> exact_whole_number(const Json& value);

// The same value written the same way: as == but with numbers of the same kind (1 is not 1.0,
// 0.0 is not -0.0) and keys in the same order, so both give the same JSON text.
bool same_json(const Json& a, const Json& b) noexcept;
// Wipes every text in `value`, keys of objects aside (wipe_text): a request's parameters once a
// typed secret among them is used.
void wipe_json_texts(Json& value) noexcept;

}  // namespace quorvex
