// name_case: names told apart without case, as the keyboard's media tell them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// Full Unicode lower case, quick for plain ASCII.
std::string lower_name(std::string_view text);
// For each text, whether no text before it has the same lower_name: the first of each name met,
// told apart by one sort, not by a lookup per text (a script may name half a million files).
std::vector<bool> first_of_each_name(const std::vector<std::string_view>& texts);

}  // namespace quorvex
