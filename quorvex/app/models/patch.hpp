// patch: the chosen-sound record of the project document under a module name of its own.
//
// Nothing is defined here: quorvex::patch::PatchSelection is the very type of project_schema.
// Engine modules take it from project_schema directly.
#pragma once

#include <array>
#include <string_view>

#include "models/project_schema.hpp"

namespace quorvex::patch {

using quorvex::PatchSelection;

// The public names of this module, in order.
inline constexpr std::array<std::string_view, 1> EXPORTS = {"PatchSelection"};

}  // namespace quorvex::patch
