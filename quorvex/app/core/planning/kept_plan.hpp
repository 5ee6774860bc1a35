// kept_plan: the merge plan the project's next export makes, built once and kept while the
// project's chosen sounds and output stay the same (setlist_render::plan_for keeps it).
#pragma once

#include "core/planning/merge_planning.hpp"
#include "models/project_schema.hpp"

namespace quorvex {

// The plan build_pcg_merge_plan makes of a copy of `project`, the one kept when it is still that
// project's. Throws as the planning does.
const PcgMergePlan& kept_merge_plan(const Project& project);

}  // namespace quorvex
