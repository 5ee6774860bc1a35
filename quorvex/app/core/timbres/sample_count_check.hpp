// sample_count_check: whether the export checks sample numbers before it copies any sample.
//
// When the placed sounds come from several sets, the package builder checks, before copying,
// that each sound plays its own set's samples. That check cannot hold for sounds that link their
// set's banks through an existing .KSC, nor in Add-to-my-set mode; this module tells whether it
// runs. The export validation asks it; nothing here changes anything.
#pragma once

#include <array>
#include <string_view>

#include "models/project_schema.hpp"

namespace quorvex {

// Export modes for which the check can run, compared trimmed and lower-cased.
inline constexpr std::array<std::string_view, 2> CHECKED_EXPORT_MODES = {"standard", "experimental"};

// True when a placed sound that is no donor library entry and does not come from a multi-library
// set needs an existing .KSC file.
bool links_set_banks(const Project& project);

// True when the check runs for the project and export mode (empty counts as "standard").
bool precopy_number_check_runs(const Project& project, std::string_view export_mode = "standard");

}  // namespace quorvex
