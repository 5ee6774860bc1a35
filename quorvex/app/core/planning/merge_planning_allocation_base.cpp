// merge_planning: the base slots a plan may replace, the ones in use and the ones it must keep.

#include <algorithm>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/ref_index.hpp"
#include "core/pcg/cmb1_timbres.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/scanner.hpp"
#include "core/tidy/merge_tidying.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

// Decides which base slots may be overwritten although they hold something, and which must be
// kept. The marks are read from the project's recipe here, and replaceable_targets narrows those
// held in plan.replaceable to slots that exist, are not in use and are not already free. What is
// in use is worked out once by base_used_targets and kept in plan.base_used. protected_base_slots
// answers the opposite question from the requested keys. A base that cannot be checked for use
// permits no replacement.
std::set<SlotTriple> replaceable_base_slots(const Project& project) {
    std::set<SlotTriple> out;
    try {
        std::optional<Json> recipe = add_base_recipe(project);
        // Null stands for a project without a recipe. The set drops a slot that is marked twice.
        for (const ref_index::Coord& coord : merge_tidying::replaceable_slots(recipe ? &*recipe : nullptr))
            out.emplace(coord.kind, coord.bank, coord.slot);
    } catch (const std::exception& fault) {
        if (!dynamic_cast<const TypeError*>(&fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
        return {};  // a recipe that cannot be read allows no replacement
    }
    return out;
}

// An empty string covers both a project without an own set to add to and a companion that cannot
// be determined, so callers need only one test.
std::string add_base_companion(const Project& project) {
    const DonorRecord* donor = add_base_donor(project);
    if (!donor) return {};
    try {
        return set_list_companion(*donor);
    } catch (const std::exception& fault) {
        if (!is_file_or_value_fault(fault) && !dynamic_cast<const KeyError*>(&fault)) throw;
        return {};
    }
}

// Where the plan holds a name for the base, it is used with base_set as it stands; otherwise the
// set is worked out from the full path.
SetFileIn plan_base_file(const PcgMergePlan& plan) {
    if (!plan.base_name.empty()) return {plan.base_set, plan.base_name};
    return {set_ref_for(plan.base_set, plan.base_pcg_path), plan.base_pcg_path};
}

// Collects the slots that something in the base refers to. Besides returning them it may change
// the plan: a failed read adds a warning and removes every mark.
std::set<SlotTriple> base_used_targets(PcgMergePlan& plan, const std::filesystem::path& base_path) {
    ref_index::ReferenceIndex index;
    try {
        const SetFileIn base_file = base_path == plan.base_pcg_path ? plan_base_file(plan)
                                                                    : SetFileIn{set_ref_for(plan.base_set, base_path), base_path};
        const Bytes base = read_set_file(base_file.set, base_file.name, SetFileKind::Pcg);
        std::optional<Bytes> companion;
        // A companion that cannot be read fails the whole check just as the base does, so no slot
        // is judged unused from the base alone.
        if (!plan.base_companion.empty())
            companion = read_set_file(set_ref_for(plan.base_set, plan.base_companion), plan.base_companion, SetFileKind::Pcg);
        index = companion ? ref_index::build_index(base, ByteView(*companion)) : ref_index::build_index(base);
    } catch (const std::exception& fault) {
        if (!is_file_or_value_fault(fault)) throw;
        plan.warnings.push_back(
            "Could not read the base set to check the slots marked 'may be replaced'; none was used.");
        // The empty result below would otherwise read as "nothing is in use" and free every marked
        // slot; with the marks gone there is nothing left to replace.
        plan.replaceable.clear();
        return {};
    }
    if (index.blind) return plan.replaceable;  // nothing can be shown unused: every mark counts as used
    std::set<SlotTriple> used;
    for (const ref_index::Reference& reference : index.references) {
        // The exemption is for timbres only. A reference from any other field counts as use
        // whatever its status.
        if (reference.field == "timbre" &&
            std::find(hd1_timbre_decoding::EXTERNAL_STATUSES.begin(), hd1_timbre_decoding::EXTERNAL_STATUSES.end(),
                      reference.status) != hd1_timbre_decoding::EXTERNAL_STATUSES.end())
            continue;  // a timbre that only sends MIDI out plays nothing of the set
        used.emplace(reference.target.kind, reference.target.bank, reference.target.slot);
    }
    return used;
}

// Gives the marked slots of one type that may really be replaced, by device bank id and then slot:
// marks at (3, 7), (1, 9) and (1, 2) come out as (1, 2), (1, 9), (3, 7). The bank pointers are
// those passed in.
std::vector<std::pair<const PcgBankMap*, std::int64_t>> replaceable_targets(
    PcgMergePlan& plan, const std::filesystem::path& base_path, const std::vector<const PcgBankMap*>& banks,
    std::string_view object_type) {
    std::vector<std::pair<const PcgBankMap*, std::int64_t>> out;
    if (plan.replaceable.empty()) return out;
    // Read once per plan, as it parses the whole base. It has to come before the marks are copied
    // below, because a failed read clears them.
    if (!plan.base_used) plan.base_used = base_used_targets(plan, base_path);
    std::map<std::int64_t, const PcgBankMap*> by_id;
    for (const PcgBankMap* bank : banks) by_id[bank->device_bank_id] = bank;
    std::vector<SlotTriple> marked(plan.replaceable.begin(), plan.replaceable.end());
    std::stable_sort(marked.begin(), marked.end(), [](const SlotTriple& a, const SlotTriple& b) {
        return std::pair(std::get<1>(a), std::get<2>(a)) < std::pair(std::get<1>(b), std::get<2>(b));
    });
    const slot_occupancy::BankOccupancy& states = plan_states(plan);
    for (const SlotTriple& triple : marked) {
        const auto& [kind, bank_id, slot] = triple;
        if (kind != object_type) continue;
        auto bank = by_id.find(bank_id);
        if (bank == by_id.end()) continue;
        // Slot 0 is never offered, even when marked, and neither is a slot past the bank's end;
        // free_home_slots keeps the same limits.
        if (slot <= 0 || slot >= static_cast<std::int64_t>(bank->second->slots.size())) continue;
        if (plan.base_used->contains(triple)) continue;
        if (slot_free(states, *bank->second, slot)) continue;  // already free: found without a mark
        out.emplace_back(bank->second, slot);
    }
    return out;
}

// For each requested record that lives in the base itself, keeps its own slot and, for a
// Combination, the program slots its timbres name. Records from donor files are passed over.
std::set<TargetSlot> protected_base_slots(const std::filesystem::path& base_path, const PcgInventory& base_inventory,
                                      const std::vector<PcgObjectKey>& keys, PcgMergePlan& plan) {
    const std::vector<const PcgBankMap*> program_banks = banks_for_type(base_inventory, "Program");
    std::set<TargetSlot> out;
    std::optional<Bytes> base;
    for (const PcgObjectKey& key : keys) {
        if (!planned_same_pcg_file(key.source_pcg_path, base_path.string())) continue;
        const PcgBankMap* bank = find_bank(base_inventory, key.object_type, key.bank_label);
        if (!bank) continue;
        out.emplace(bank->label, key.slot_index);
        if (key.object_type != "Combination" || key.slot_index < 0 ||
            key.slot_index >= static_cast<std::int64_t>(bank->slots.size()))
            continue;
        // The file is read at the first Combination that needs it and kept for the rest, so a
        // request without base Combinations reads nothing.
        if (!base) {
            try {
                const SetFileIn base_file = base_path == plan.base_pcg_path
                                                ? plan_base_file(plan)
                                                : SetFileIn{set_ref_for(plan.base_set, base_path), base_path};
                base = read_set_file(base_file.set, base_file.name, SetFileKind::Pcg);
            } catch (const std::exception& fault) {
                // A fault of the system ends the walk with a warning and the slots gathered so
                // far; other exceptions go on to the caller.
                if (!is_os_error(fault)) throw;
                plan.warnings.push_back(std::string("Could not read base PCG for timbre protection: ") + fault.what());
                return out;
            }
        }
        // A record cut short by the file's end is read as far as it goes.
        const std::int64_t offset = bank->slots[static_cast<std::size_t>(key.slot_index)].offset;
        // Both ends are held within the file. In a file of 1000 bytes, a 200-byte record at 900
        // gives the 100 bytes from 900 to 1000, and one at 1200 gives an empty view instead of a
        // read past the end.
        const std::size_t start = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(base->size())));
        const std::size_t end = static_cast<std::size_t>(
            std::clamp<std::int64_t>(offset + bank->object_size, static_cast<std::int64_t>(start),
                                     static_cast<std::int64_t>(base->size())));
        const ByteView record(base->data() + start, end - start);
        for (int timbre = 0; timbre < TIMBRE_COUNT; ++timbre) {
            std::optional<TimbreReference> reference = read_timbre_reference(record, timbre);
            if (!reference) continue;
            // The slot number is kept in every Program bank, since the bank of the reference is
            // not consulted here. A timbre on program 12 in a base of five Program banks protects
            // five slots.
            for (const PcgBankMap* program_bank : program_banks) out.emplace(program_bank->label, reference->program_slot);
        }
    }
    return out;
}

}  // namespace quorvex
