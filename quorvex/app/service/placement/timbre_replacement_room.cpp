// timbre_replacement: room for the placed sounds in the user's own set, and the unused slots the
// user gives up for them.

#include <algorithm>
#include <map>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/kept_plan.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/ref_index.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/scanner.hpp"
#include "core/tidy/factory_banks.hpp"
#include "core/tidy/merge_tidying.hpp"
#include "core/tidy/set_tidying.hpp"
#include "core/sets/set_shown_names.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "service/tidy/tidy_service.hpp"
#include "service/placement/timbre_replacement.hpp"
#include "utils/faults.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// The answer when nothing can be offered: an empty noRoom list and no setName. on_plexa_room_check
// also starts its full answer from this shape.
Json no_room(const std::string& package_id) { return Json{{"packageId", package_id}, {"noRoom", Json::array()}}; }

// What the base set's own file tells: the slot keys that something of it plays, and the banks that
// still count as KORG's factory banks (factory_banks).
struct BaseReading {
    // Keyed by the numeric bank, as (kind, bank, slot), the same key room_offers builds for each
    // slot. Several references to one slot leave a single entry.
    std::set<SlotTriple> used;
    set_tidying::BankSet factory;
};

// None when the set cannot be read or one of its Combinations cannot be decoded (nothing can then
// be shown unused).
std::optional<BaseReading> base_uses(const Project& project, const std::string& base_path) {
    // Declared outside the try because the blind check and the loop after it still read it.
    ref_index::ReferenceIndex index;
    BaseReading out;
    try {
        std::string companion;
        const DonorRecord* base = add_base_donor(project);
        if (base) companion = set_list_companion(*base);
        const SetFileBytes primary(base ? set_ref_for(*base, base_path) : SetRef{}, base_path, SetFileKind::Pcg);
        // The Set List companion is indexed together with the main file: a sound played only from
        // there would otherwise look unused and be offered. A companion is named only when a base
        // donor was found, so the dereference of base below holds.
        if (companion.empty()) {
            index = ref_index::build_index(primary.bytes());
        } else {
            const SetFileBytes lists(set_ref_for(*base, companion), companion, SetFileKind::Pcg);
            index = ref_index::build_index(primary.bytes(), ByteView(lists.bytes()));
        }
        out.factory = set_tidying::factory_banks(primary.bytes(), index);
    } catch (const std::exception& fault) {
        // Only OS errors and ValueError mean "cannot tell"; any other exception goes on to the
        // caller.
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
        return std::nullopt;
    }
    if (index.blind) return std::nullopt;
    for (const ref_index::Reference& reference : index.references) {
        if (reference.field == "timbre" &&
            std::find(hd1_timbre_decoding::EXTERNAL_STATUSES.begin(), hd1_timbre_decoding::EXTERNAL_STATUSES.end(),
                      reference.status) != hd1_timbre_decoding::EXTERNAL_STATUSES.end())
            continue;  // a part that only plays an external instrument does not use the Program
        out.used.emplace(reference.target.kind, reference.target.bank, reference.target.slot);
    }
    return out;
}

}  // namespace

// Answers with the plain no_room shape outside add mode, without a base donor, or when the merge
// plan fails with a ValueError, which is logged rather than shown. Otherwise the kept plan is
// reused and room_offers turns its blocked objects into rows.
Json TimbreReplacement::on_plexa_room_check(const Json&) {
    host_.sessions().require_session();
    Project& project = state_.project();
    const std::string package_id = project.output.add_to_package_id;
    if (!is_add_mode(project) || !add_base_donor(project)) return no_room(package_id);
    const PcgMergePlan* plan = nullptr;
    try {
        plan = &kept_merge_plan(project);
    } catch (const ValueError& fault) {
        log_event(host_.log(), "room_check_unavailable", Json{{"error", fault.what()}});
        return no_room(package_id);
    }
    Json out = no_room(package_id);
    out["setName"] = shown_set_name(project, *add_base_donor(project));
    out["noRoom"] = room_offers(*plan);
    return out;
}

// Works in two passes: the first gathers the no_capacity objects into groups, the second walks the
// base set's banks and lists for each group the slots it could take. The result is empty when
// nothing is blocked, the plan has no base file, or base_uses cannot tell what is in use.
Json TimbreReplacement::room_offers(const PcgMergePlan& plan) {
    std::vector<const PcgObjectAllocation*> blocked;
    for (const PcgObjectAllocation& allocation : plan.object_allocations)
        if (allocation.status == "no_capacity") blocked.push_back(&allocation);
    if (blocked.empty() || plan.base_pcg_path.empty()) return Json::array();

    // The base is read once for the request, beneath the folder held for its set.
    const InventoryRunScope run(plan.sets);
    const SetRef base_set = set_ref_for(plan.base_set, plan.base_pcg_path);
    const std::string platform = detect_model_profile(plan.base_pcg_path, base_set);
    const std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(plan.base_pcg_path, base_set);
    const std::optional<BaseReading> base = base_uses(state_.project(), plan.base_pcg_path);
    if (!base) return Json::array();
    const std::set<SlotTriple>* used = &base->used;
    const std::set<TargetSlot> reused = reused_targets(plan);
    const set_tidying::BankSet& factory = base->factory;

    // Groups by (kind, source bank tag), in the order of their first blocked object.
    struct Group {
        std::string kind;
        std::string tag;
        Json row;
    };
    // A vector searched linearly rather than a map, so that the rows come out in first-seen order.
    std::vector<Group> groups;
    for (const PcgObjectAllocation* allocation : blocked) {
        const std::string& kind = allocation->source.object_type;
        // A source without a bank tag gets "", and the bank filter below then accepts banks of any
        // tag for its kind.
        const std::string tag = source_bank_tag(allocation->source).value_or("");
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.kind == kind && g.tag == tag; });
        if (group == groups.end()) {
            // Tag MBK1 gives "EXi" and PBK1 gives "HD-1"; for every other tag, the empty one
            // included, the engine stays empty.
            const std::string engine = tag == "MBK1" ? "EXi" : tag == "PBK1" ? "HD-1" : "";
            groups.push_back({kind, tag,
                              Json{{"kind", kind}, {"engine", engine}, {"needed", 0}, {"names", Json::array()},
                                   {"offerable", Json::array()}}});
            // push_back may move the vector's storage, so the iterator is taken anew and points at
            // the group just added.
            group = groups.end() - 1;
        }
        // Three blocked objects of one group give needed 3 and three names; equal names are not
        // merged, so the two stay in step.
        group->row["needed"] = group->row["needed"].get<std::int64_t>() + 1;
        group->row["names"].push_back(allocation->source.name.empty() ? allocation->source.object_id()
                                                                      : allocation->source.name);
    }

    for (Group& group : groups) {
        // Offers are not cut off at the needed count: every slot that passes the tests is listed,
        // and the choice is left to the user. For a group tagged MBK1, only banks with that same
        // tag are considered.
        for (const PcgBankMap& bank : inventory->bank_maps) {
            if (bank.object_type != group.kind) continue;
            if (!group.tag.empty() && bank.source_tag != group.tag) continue;
            // Keeps bank ids from 0 to SET_LIST_MAX_BANK, both included.
            if (bank.device_bank_id < 0 || bank.device_bank_id > ref_index::SET_LIST_MAX_BANK) continue;
            if (factory.contains({group.kind, bank.device_bank_id})) continue;
            // This label is only for the text shown to the user. The plan's slot sets are matched
            // by bank.label below, so the two must not be swapped.
            std::string label = korg_bank_name(group.kind, bank.device_bank_id, platform);
            if (label.empty()) label = bank.label;
            for (const PcgObjectSlot& slot : bank.slots) {
                if (slot.index == 0) continue;  // slot 000 keeps the bank's own data
                const SlotTriple key{group.kind, bank.device_bank_id, slot.index};
                // Leaves out slots that something in the base set plays and slots the plan already
                // holds as replaceable, which need no second offer.
                if (used->contains(key) || plan.replaceable.contains(key)) continue;
                const TargetSlot place{bank.label, slot.index};
                // The plan's own claims are keyed by bank label and slot, not by numeric bank,
                // hence the second key.
                if (plan.protected_slots.contains(place) || plan.claimed_targets.contains(place) ||
                    reused.contains(place))
                    continue;
                // A slot without a recorded condition passes; one recorded as anything but SOUND
                // is not offered.
                if (plan.base_slot_conditions) {
                    const auto condition =
                        plan.base_slot_conditions->find(slot_occupancy::BankSlotKey{group.kind, bank.label, slot.index});
                    if (condition && *condition != slot_occupancy::SOUND) continue;
                }
                const std::string name = strip_unicode(slot.name);
                if (name.empty()) continue;
                group.row["offerable"].push_back(Json{{"kind", group.kind},
                                                      {"bank", bank.device_bank_id},
                                                      {"slot", slot.index},
                                                      {"where", label + " " + zero_padded(slot.index)},
                                                      {"name", name}});
            }
        }
    }
    // A group without a single offerable slot still gets its row, so the shortage is told even
    // when nothing can be given up.
    Json out = Json::array();
    for (Group& group : groups) out.push_back(std::move(group.row));
    return out;
}

// Turns the user's choice into one MARK_UNUSED operation and hands it to the tidy service, whose
// answer is returned as it is. Nothing is marked here directly.
Json TimbreReplacement::on_plexa_allow_replace_unused(const Json& params) {
    host_.sessions().require_session();
    std::string package_id;
    // A missing or falsy packageId falls back to the set the project is adding to.
    if (params.is_object() && params.contains("packageId") && json_truthy(params["packageId"]))
        package_id = json_str(params["packageId"]);
    else
        package_id = state_.project().output.add_to_package_id;
    Json items = Json::array();
    // Entries that are not objects are dropped silently; only when none remain does the request
    // fail.
    if (params.is_object() && params.contains("items") && params["items"].is_array())
        for (const Json& item : params["items"])
            if (item.is_object()) items.push_back(item);
    if (items.empty()) throw ValueError("Choose the sounds that may be replaced first.");
    return tidy_.apply_from_main_window(Json{
        {"packageId", package_id}, {"op", Json{{"type", std::string(merge_tidying::MARK_UNUSED)}, {"items", items}}}});
}

}  // namespace quorvex
