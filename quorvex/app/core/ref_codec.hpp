// ref_codec: how Set List slots and Combination timbres name the objects they play.
//
// For now this holds the object kind words that every reference encoder and the Set List slot
// codec compare against; the reference codec itself joins them here.
#pragma once

#include <string_view>

namespace quorvex {

inline constexpr std::string_view PROGRAM_TYPE = "Program";
inline constexpr std::string_view COMBINATION_TYPE = "Combination";

}  // namespace quorvex
