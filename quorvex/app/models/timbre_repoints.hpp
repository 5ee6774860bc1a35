// timbre_repoints: the stored replacement rows of the project's timbre repoints, and the
// companions they bring.
//
// A Combination's repoint entry holds its timbres' rows by timbre number; a row whose "mode" is
// "replace" replaces the timbre's Program and names the companion it brought when that Program
// comes into the new set with its own samples. A companion remembers the replacements that want it
// in `brought_for` (tags "<combination key>#<timbre>"); settle_companions keeps those lists in step
// with the stored rows and drops companions no row wants (the project document calls it after
// removing a donor set, the timbre replacement service after changing rows). Only
// settle_companions changes the project.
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

// 0-based timbre index -> the stored replacement rows of a repoint entry (repoint rows and keys
// that are not whole numbers are passed over).
std::map<int, Json> registered_parts(const Json& entry);

// "<combination key>#<timbre>", timbre in decimal without leading zeros.
std::string companion_tag(std::string_view combination_key, std::int64_t timbre);
// The same with the timbre as decimal text; ValueError when it is not a whole number.
std::string companion_tag(std::string_view combination_key, std::string_view timbre);

// The Combination a repoint entry is kept for, in the words the user knows it by: "the Combination
// 'Warm Stack' of the set 'Live'", or less where the entry cannot tell its name or its set.
std::string repointed_combination(const Project& project, std::string_view combination_key, const Json& entry);
// The sentence refusing the repoint entry of that Combination, which cannot be read.
std::string unreadable_repoint_words(const Project& project, std::string_view combination_key, const Json& entry);

// Companion id -> the tags of the stored replacement rows that want it.
std::map<std::string, std::set<std::string>> companions_wanted(const Project& project);

// Sets each companion's `brought_for` to the sorted tags that want it and removes the companions
// that nothing wants; returns their ids in the order of the project's patches. TypeError for a
// repoint entry or timbre choice that is not an object, ValueError for a timbre number that is no
// number, each in unreadable_repoint_words.
std::vector<std::string> settle_companions(Project& project);

}  // namespace quorvex
