#include "core/planning/kept_plan.hpp"

#include "core/setlists/setlist_render.hpp"

namespace quorvex {

const PcgMergePlan& kept_merge_plan(const Project& project) {
    return setlist_render::plan_for(project, [](const Project& copy) {
        Project working = copy;  // planning writes target fields into the project it is given
        return build_pcg_merge_plan(working);
    });
}

}  // namespace quorvex
