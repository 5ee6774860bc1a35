// plexa.place_setlist: every sound of one donor Set List into one target Set List, in one step.
#include <algorithm>
#include <optional>
#include <set>

#include "core/package/packager.hpp"
#include "core/package/pcg_digest.hpp"
#include "core/package/set_list_room.hpp"
#include "core/package/setlist_output.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/setlists/set_list_targets.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/twin_copies.hpp"
#include "parsers/chunk_reader.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/context/params.hpp"
#include "service/placement/placement.hpp"
#include "service/placement/placement_texts.hpp"
#include "service/context/progress_files.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

using namespace placement_texts;

namespace {


// The slots of a donor Set List sorted as the placement treats them, by position.
struct SlotClasses {
    std::vector<std::int64_t> placeable;
    std::vector<std::int64_t> songs;
    std::vector<std::int64_t> silent;
};

SlotClasses classify(const PcgSetListMap& set_list, const SlotPlaysASound& plays) {
    SlotClasses classes;
    for (std::size_t p = 0; p < set_list.slots.size(); ++p) {
        const PcgSetListSlot& slot = set_list.slots[p];
        if (!sbk1_slot_is_assigned(slot)) continue;
        const auto position = static_cast<std::int64_t>(p);
        if (slot.ref_type == 2) classes.songs.push_back(position);
        else if (plays.plays(slot)) classes.placeable.push_back(position);
        else classes.silent.push_back(position);
    }
    return classes;
}

// The slot numbers of the target Set List that placed sounds already take.
std::set<std::int64_t> taken_slots(const Project& project, const std::string& target_key) {
    std::set<std::int64_t> taken;
    for (const PatchSelection& patch : project.patches) {
        if (patch.target_slot.empty() || set_list_key(patch.target_set_list_index) != target_key) continue;
        if (!patch.target_bank.empty() && patch.target_bank != "SETLIST") continue;
        if (std::optional<std::int64_t> number = digits_number(patch.target_slot)) taken.insert(*number);
    }
    return taken;
}

}  // namespace

Placement::WholeListPlaced Placement::place_whole_list(Project& project, const WholeList& list,
                                                       const PlanJudged& plan_before,
                                                       const std::vector<std::string>& lists_before,
                                                       const std::function<void(int, std::int64_t)>& each) {
    if (list.new_list) project.target_set_lists.push_back(*list.new_list);
    WholeListPlaced placed;
    int n = 0;
    for (std::int64_t p : list.placeable) {
        const PcgSetListSlot& slot = list.set_list.slots[static_cast<std::size_t>(p)];
        if (each) each(n, p);
        ++n;
        if (list.taken.contains(p)) continue;
        Json payload = setlist_slot_payload(list.donor, list.set_list, list.set_list_index, p, slot, p, list.target_key);
        placed.ids.push_back(place_patch_on_target(project, payload).id);
        placed.positions.push_back(p);
        placed.payloads.push_back(std::move(payload));
    }
    project.touch();
    refuse_bank_refusals(project, plan_before, placed.ids);
    placed.base_now = judge_base(project);
    // The new list is refused as "+ New" is, naming no number the page shows not.
    if (list.new_list) {
        const bool brought = list.base_before.empty() || placed.base_now.path.empty() ||
                             !same_export_base(placed.base_now.path, list.base_before);
        if (std::optional<std::string> refused = made_list_without_place(project, list.new_list->index, placed.base_now, brought))
            throw ValueError(*refused);
    }
    refuse_set_lists_without_place(project, lists_before, placed.base_now, placed.ids);
    return placed;
}

Json Placement::on_plexa_place_setlist(const Json& params) {
    host_.sessions().require_session();
    DonorRecord& donor = state_.sets().get_donor(required_text(params, "packageId"));
    const std::int64_t set_list_index = required_whole_number(params, "setListIndex");
    const Json& new_list_value = optional_param(params, "newSetList");
    const bool new_list = params.is_object() && params.contains("newSetList") ? json_truthy(new_list_value) : true;

    std::shared_ptr<const PcgInventory> sounds = state_.sets().inventory(LoadedSets::primary_pcg(donor), set_file_of(donor, LoadedSets::primary_pcg(donor)).set);
    std::shared_ptr<const PcgInventory> lists = state_.sets().inventory(LoadedSets::setlist_pcg(donor), set_file_of(donor, LoadedSets::setlist_pcg(donor)).set);
    const PcgSetListMap* set_list = lists->set_list_bank(set_list_index);
    if (!set_list) throw ValueError("Source Set List not found.");
    const SlotClasses classes = classify(*set_list, SlotPlaysASound(sounds));
    if (classes.placeable.empty())
        throw ValueError(classes.songs.empty() ? "That Set List has no sounds."
                                               : "That Set List holds only Songs, which " + your_set(state_.project()) +
                                                     " does not carry.");

    Project& project = state_.project();
    {
        std::vector<std::string> names;
        for (std::int64_t p : classes.placeable) names.push_back(set_list->slots[static_cast<std::size_t>(p)].name);
        refuse_nautilus_for_duderu(project, donor, std::move(names));
    }
    project.ensure_target_set_lists();
    const bool dry_run = flag_param(params, "dryRun");
    // Why the call would refuse this destination, said by a dry run beside its counts.
    std::optional<std::string> refused;
    std::int64_t target_index = 0;
    std::string target_name;
    if (!new_list) {
        target_index = to_whole_number(Json(set_list_param(params, "targetSetList")));
        const TargetSetList* target = project.get_target_set_list(target_index);
        if (!target) throw ValueError("Target Set List " + zero_padded(target_index) + " is not defined.");
        target_name = target->name;
    } else {
        // Adding to the user's set, a new list takes a number that set's file holds.
        try {
            target_index = next_writable_set_list_index(project);
        } catch (const ValueError& no_number) {
            if (!dry_run) throw;
            refused = no_number.what();
        }
        const std::string stripped = strip_unicode(set_list->name);
        target_name = std::string(utf8_prefix(stripped, SBK1_SET_LIST_NAME_SIZE));
        if (target_name.empty()) target_name = "Set List " + zero_padded(target_index);
    }
    const std::string target_key = zero_padded(target_index);
    std::set<std::int64_t> taken = taken_slots(project, target_key);
    if (!new_list) {
        if (std::optional<std::int64_t> into = into_set_list_index(project); into && *into == target_index) {
            std::optional<MySetList> mine = into_set_list(project);
            if (!mine) throw ValueError(into_text(INTO_MISSING, *into));
            for (const auto& [slot, used] : mine->used) taken.insert(slot);
        } else if (std::optional<MySetList> mine = own_list_receiving(project, target_index)) {
            for (const auto& [slot, used] : mine->used) taken.insert(slot);
        }
    }

    // The files the plans of this request read are asked once for all of them.
    const PlanFileFacts facts;
    const PinsJudged pins = judge_pins();
    const BaseJudged base = judge_base(project);
    std::vector<std::int64_t> skipped;
    std::vector<std::string> placed_ids;
    for (std::int64_t p : classes.placeable)
        if (taken.contains(p)) skipped.push_back(p);
    Json reply = Json::object();
    reply["targetSetList"] = target_key;
    reply["name"] = target_name;
    const std::vector<std::string> lists_before = set_lists_without_place_on(project, base);
    // A new list the base has no place for is not made, and no sound goes into a list it has no
    // place for, refused already or not.
    // A new list is refused in the words "+ New" is refused with: the page shows no number it would take.
    if (!refused && new_list) refused = new_set_list_refusal(project, BaseOfMoment(project));
    if (!refused) refused = set_list_without_place(project, target_index, base);
    const PlanJudged plan_before = judge_plan(project);
    std::optional<TargetSetList> made;
    if (new_list) {
        made.emplace();
        made->index = target_index;
        made->name = target_name;
        if (Json settings = source_list_settings(donor, *set_list); !settings.is_null()) made->settings = std::move(settings);
    }
    const WholeList whole{donor, *set_list, set_list_index, classes.placeable, taken, made, target_key, base.path};
    if (dry_run) {
        // What the placing refuses, asked of a copy as the placing asks it of the project.
        if (!refused) {
            Project trial = project;
            try {
                (void)place_whole_list(trial, whole, plan_before, lists_before);
            } catch (const ValueError& refusal) {
                refused = refusal.what();
            }
        }
        if (refused) reply["refused"] = *refused;
        reply["placed"] = classes.placeable.size() - skipped.size();
        reply["skipped"] = skipped;
        reply["songs"] = classes.songs;
        reply["empty"] = classes.silent;
        reply["dryRun"] = true;
        return reply;
    }

    const int total = static_cast<int>(classes.placeable.size());
    const std::optional<ProgressFile> progress_file = host_.progress_path(SETLIST_PLACE_PROGRESS_FILE);
    auto progress = [&](bool active, int done, const std::string& name) {
        Json record = setlist_place_progress_record(done, total, name, 0);
        record["active"] = active;
        record["name"] = name;
        write_progress_record(progress_file, record);
    };
    progress(true, 0, "");
    std::int64_t placed = 0;
    OpRefs refs{.summary = "Placed Set List '" + set_list->name + "' (" + std::to_string(total) + " sounds) from " +
                           donor.name + " into Set List " + target_key,
                .target_ref = "SETLIST " + target_key,
                .source_ref = donor.name + ":" + set_list->name};
    if (refused && new_list) throw ValueError(*refused);
    BaseJudged base_now;
    try {
        state_.audited_change(
            "plexa_place_setlist", refs, [&](const std::string& transaction_id) -> std::optional<std::string> {
                WholeListPlaced done = place_whole_list(project, whole, plan_before, lists_before, [&](int n, std::int64_t p) {
                    write_progress_record(progress_file,
                                          setlist_place_progress_record(n, total, set_list->slots[static_cast<std::size_t>(p)].name,
                                                                        static_cast<int>(p)));
                });
                // Recorded once the placing is judged: a refused one records nothing.
                OriginStore& db = host_.db();
                for (std::size_t i = 0; i < done.ids.size(); ++i) {
                    const std::int64_t p = done.positions[i];
                    std::string object_id = db.add_object(
                        {.object_type = "setlist_slot",
                         .name = done.payloads[i]["name"].get<std::string>(),
                         .bank_label = set_list->name,
                         .bank_index = set_list_index,
                         .slot_index = p,
                         .extra = Json::object({{"patchId", done.ids[i]},
                                                {"referenceHex", set_list->slots[static_cast<std::size_t>(p)].reference_hex}})});
                    db.add_placement({.object_id = object_id,
                                      .dest_kind = "setlist_slot",
                                      .dest_slot_index = p,
                                      .transaction_id = transaction_id});
                    ++placed;
                }
                placed_ids = std::move(done.ids);
                base_now = std::move(done.base_now);
                progress(true, total, "Saving the project\u2026");
                return "Added Set List '" + set_list->name + "' (" + std::to_string(placed) +
                       " sound(s)) to Set List " + target_key;
            });
    } catch (...) {
        progress(false, total, "");
        throw;
    }
    progress(false, total, "");

    reply["placed"] = placed;
    reply["skipped"] = skipped;
    reply["songs"] = classes.songs;
    reply["empty"] = classes.silent;
    reply["state"] = state_of(target_key);
    reply["pinsMoved"] = pins_moved(pins, {});
    reply["placesMoved"] = places_moved(plan_before, placed_ids);
    // The sounds of the list that need their set converted on the NAUTILUS first, named now.
    Json no_places = Json::array();
    if (Json survey = conversion_needed(placed_ids, no_places); !survey.is_null()) reply["survey"] = std::move(survey);
    reply["baseChanged"] = base_changed(base, base_now);
    // A sound placed alone is given its place by a plan, which makes the new set's base as it goes;
    // a whole Set List is placed without one, so its base is made here, and the session's first
    // export finds it ready, as a later one does: its buffers, its digest's states, and the slots of
    // the owner's set an emptied copy replaces.
    if (placed > 0) {
        prepared_base_ = prepare_merge_base(project);
        if (prepared_base_.bytes) ready_export_buffers(prepared_base_.bytes->size());
        (void)hash_base_ahead(prepared_base_.bytes);
        ready_emptied_copy_owner(prepared_base_);
    }
    return reply;
}

}  // namespace quorvex
