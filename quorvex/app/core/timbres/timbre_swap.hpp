// timbre_swap: bookkeeping of the companion Programs that Combination timbre replacements bring.
//
// A replacement row (a timbre choice whose "mode" is "replace") may name a companion: a chosen
// sound placed only because that replacement needs its samples. The companion remembers the
// replacements that want it in `brought_for` (tags "<combination key>#<timbre>"). settle_companions
// keeps those lists in step with the stored rows and drops companions no row wants; the project
// document calls it after removing a donor set, the timbre replacement service after changing rows.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json_text.hpp"

namespace quorvex {

struct Project;

inline constexpr std::string_view MODE_REPLACE = "replace";

// True when the value is an object whose "mode" is "replace".
bool is_replacement(const Json& row);

// "<combination key>#<timbre>", timbre in decimal without leading zeros.
std::string companion_tag(std::string_view combination_key, std::int64_t timbre);
// The same with the timbre as decimal text; ValueError when it is not a whole number.
std::string companion_tag(std::string_view combination_key, std::string_view timbre);

// Companion id -> the tags of the stored replacement rows that want it.
std::map<std::string, std::set<std::string>> companions_wanted(const Project& project);

// Sets each companion's `brought_for` to the sorted tags that want it and removes the companions
// that nothing wants; returns their ids in the order of the project's patches. TypeError for a
// repoint entry or timbre choice that is not an object.
std::vector<std::string> settle_companions(Project& project);

}  // namespace quorvex
