// 128 Programs placed in Set List 000 with a colour and a comment each, and the merge plan that
// says where each landed: the work the Set List writer does for one full list.
#pragma once

#include <string>
#include <utility>

#include "core/objects/carry_plan.hpp"
#include "models/project_schema.hpp"

namespace quorvex::bench {

inline std::pair<Project, PcgMergePlan> full_set_list_plan() {
    Project project;
    PcgMergePlan plan;
    for (int slot = 0; slot < 128; ++slot) {
        PatchSelection patch;
        patch.id = "p" + std::to_string(slot);
        patch.name = "Sound " + std::to_string(slot);
        patch.type = "Program";
        patch.target_bank = "SETLIST";
        patch.target_slot = std::to_string(slot);
        patch.slot_color = slot % 16;
        patch.slot_comment = "Comment " + std::to_string(slot);
        project.patches.push_back(patch);
        PatchTargetReference reference;
        reference.patch_id = patch.id;
        reference.object_type = "Program";
        reference.target_bank_index = slot % 6;
        reference.target_object_slot_index = slot;
        reference.reference_hex = "01 00 00 06";
        reference.allocation_status = "transplanted";
        plan.patch_references.push_back(reference);
    }
    return {std::move(project), std::move(plan)};
}

}  // namespace quorvex::bench
