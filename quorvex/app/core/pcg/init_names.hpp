// init_names: the names the keyboard gives an empty Program or Combination.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvex {

// An empty HD-1 and EXi Program, and an empty Combination in order of preference.
inline constexpr std::array<std::string_view, 2> INIT_PROGRAM_NAMES{"Init Program", "Init EXi Program"};
inline constexpr std::array<std::string_view, 2> INIT_COMBI_NAMES{"Init Combination", "Init Combi"};

// Whether `name` (trimmed) is one of those names.
inline bool is_init_object_name(std::string_view name) noexcept {
    return std::find(INIT_PROGRAM_NAMES.begin(), INIT_PROGRAM_NAMES.end(), name) != INIT_PROGRAM_NAMES.end() ||
           std::find(INIT_COMBI_NAMES.begin(), INIT_COMBI_NAMES.end(), name) != INIT_COMBI_NAMES.end();
}

}  // namespace quorvex
