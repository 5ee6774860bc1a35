// doctor_json: the one JSON text that finding ids and repair tokens are digested from.
//
// Ids and tokens go to the app and come back, so the text must be the same on every run: ", "
// between items, ": " after keys, the members of every object sorted by key (code-point order),
// pure ASCII with every character above 0x7E as \u escapes (surrogate pairs beyond U+FFFF).
#pragma once

#include <string>

#include "utils/json_text.hpp"

namespace quorvex {

std::string doctor_json_text(const Json& value);

}  // namespace quorvex
