// sound_place: where a placed sound lands, in the words every list of placed sounds uses, so a
// refusal the package build gives names a sound's place as the window's lists do.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "models/project_schema.hpp"

namespace quorvex {

// A number's decimal form padded to at least three digits ("5" -> "005", "1000" -> "1000").
std::string three_digit_text(std::string_view number);

// The target Set List of a placement as three digits ("000" when none is kept).
std::string placed_set_list_text(const PatchSelection& patch);

// A sound placed into a bank of the new set in a bank slot the user chose.
bool has_pinned_bank(const PatchSelection& patch);

// "Set List 000, slot 004", "In banks only, Bank A 002" (the bank as the keyboard built for
// `platform` names it) or "In banks only, a free Program slot chosen at export". `label_names`
// (korg_bank_names) is asked only for a pin an older project kept as a bank label.
std::string placed_sound_where(const PatchSelection& patch, std::string_view platform,
                               const std::function<std::map<std::string, std::string>()>& label_names);

}  // namespace quorvex
