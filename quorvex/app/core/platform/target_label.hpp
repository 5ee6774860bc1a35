// target_label: the target keyboard's name as the user's texts show it.
//
// A NAUTILUS is named together with the system version the new set needs; a DUDERU model by its
// name alone. Keys the keyboard table does not know fall back to the NAUTILUS name. Readmes of
// builds that add to the user's own set call it with the project's target_device. No state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// Added to the name of every keyboard whose key does not begin with "duderu".
inline constexpr std::string_view NAUTILUS_SYSTEM_NOTE = " (system version 1.2 or later)";

// The label of TARGET_DEVICES for the key exactly as given ("Korg Nautilus" when the table has
// none), followed by NAUTILUS_SYSTEM_NOTE unless the key, lower-cased, begins with "duderu".
std::string target_label(std::optional<std::string_view> target_device);

}  // namespace quorvex
