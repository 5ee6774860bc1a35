// merge_planning: the description of the new set's banks for the destination picker.

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/chosen_bank.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

using slot_occupancy::BankOccupancy;
using slot_occupancy::EDITED_INIT;
using slot_occupancy::FREE;
using slot_occupancy::SOUND;
using SlotPlace = std::pair<std::string, std::int64_t>;  // (bank label, slot index)

bool names_combinations(std::string_view type) { return lower_unicode(strip_unicode(type)).starts_with("comb"); }

std::string normalised_type(std::string_view type) {
    return names_combinations(type) ? "Combination" : "Program";
}

std::vector<PcgObjectKey> values_of(const KeysBySound& keys) {
    std::vector<PcgObjectKey> out;
    for (const auto& entry : keys) out.push_back(entry.second);
    return out;
}

// Each sound's .PCG named as the placed sounds' are (planned_set_file_place), by the set `sets`
// knows it as.
KeysBySound incoming_keys(const std::vector<IncomingSound>& incoming, const std::string& type, const SetsByFile& sets) {
    KeysBySound keys;
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        const std::string path = strip_unicode(incoming[i].pcg_path);
        if (path.empty()) continue;
        PcgObjectKey key;
        key.source_pcg_path = planned_set_file_place(set_ref_in(sets, path), path);
        key.object_type = type;
        // Digits, so that find_bank reads the bank as a device bank id.
        key.bank_label = std::to_string(to_whole_number(incoming[i].bank));
        key.slot_index = to_whole_number(incoming[i].slot);
        keys.emplace_back(std::to_string(i), std::move(key));
    }
    return keys;
}

void refuse_nautilus_sounds_for_duderu(const Project& project, const std::vector<PcgObjectKey>& incoming,
                                       const SetsByFile& sets) {
    if (target_platform(project.output.target_device) != "duderu") return;
    for (const PcgObjectKey& key : incoming) {
        if (detect_model_profile(key.source_pcg_path, set_ref_in(sets, key.source_pcg_path)) != "nautilus") continue;
        throw ValueError("This sound comes from a Nautilus set, so it cannot go into a set built for a Duderu. " +
                         std::string(KORG_ONE_WAY) +
                         " Set \"Building for\" to Korg Nautilus, or take the sound from a Duderu set.");
    }
}

// Whether `plan` gives the sound the bank slot chosen for it; without a plan every choice holds.
bool plan_keeps(const PcgMergePlan* plan, const PatchSelection& patch, const SlotPlace& chosen) {
    if (!plan) return true;
    for (const PatchTargetReference& reference : plan->patch_references)
        if (reference.patch_id == patch.id)
            return reference.target_bank_label == chosen.first && reference.target_object_slot_index == chosen.second;
    return false;
}

// Pin texts of the placed sounds of the described kind, by (the pinned bank's label in `base`,
// pin slot), those `plan` keeps (mark_planned_places shows the others where it puts them); `into`
// names the set they go into (your_set).
std::map<SlotPlace, std::string> pinned_slots(const std::vector<const PatchSelection*>& placed, const std::string& type,
                                              const std::string& into, const PcgInventory& base,
                                              const PcgMergePlan* plan) {
    std::map<SlotPlace, std::string> pins;
    const bool combinations = type == "Combination";
    for (const PatchSelection* patch : placed) {
        const std::string slot = strip_unicode(patch->pin_target_slot);
        if (slot.empty() || slot.size() > 18) continue;
        if (!std::all_of(slot.begin(), slot.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (names_combinations(patch->type) != combinations) continue;
        const PcgBankMap* bank = chosen_bank_in(*patch, base);
        if (!bank) continue;
        if (!plan_keeps(plan, *patch, {bank->label, std::stoll(slot)})) continue;
        pins[{bank->label, std::stoll(slot)}] = (patch->name.empty() ? "A sound" : patch->name) + " (in " + into + ")";
    }
    return pins;
}

// The chunk tags of the banks the incoming sounds come from; an unreadable set or a bank not
// found restricts nothing.
std::set<std::string> incoming_bank_tags(const std::vector<PcgObjectKey>& incoming, const std::string& type,
                                         const SetsByFile& sets) {
    std::set<std::string> tags;
    for (const PcgObjectKey& key : incoming) {
        try {
            const PcgBankMap* bank = find_bank(*cached_pcg_inventory(key.source_pcg_path, set_ref_in(sets, key.source_pcg_path)), type, key.bank_label);
            if (bank && !bank->source_tag.empty()) tags.insert(bank->source_tag);
        } catch (const std::exception&) {
            continue;  // as if the bank were not found
        }
    }
    return tags;
}

struct BaseView {
    const std::string& type;
    const std::map<SlotPlace, std::string>& occupied;
    const BankOccupancy& states;
    const std::map<SlotPlace, std::string>& pins;
};

// A bank's counts from its rows, the one rule the picker's banks and every heading read: a slot is
// free when no sound is in it, none placed and none of a bank carried whole.
void count_slots(Json& entry, const Json& rows) {
    std::int64_t used = 0;
    std::int64_t edited = 0;
    for (const Json& row : rows) {
        if (!row.value("occupant", std::string()).empty()) ++used;
        if (row.value("slotCondition", std::string()) == EDITED_INIT) ++edited;
    }
    const auto count = static_cast<std::int64_t>(rows.size());
    entry["slotCount"] = count;
    entry["usedCount"] = used;
    entry["freeCount"] = count - used;
    entry["editedInitCount"] = edited;
}

// The rows of one bank (slot 000 carries the bank's identity and is never offered) with the
// bank's counts filled into `entry`.
void describe_slots(const PcgBankMap& bank, const BaseView& base, Json& entry) {
    Json rows = Json::array();
    // Slot 000 takes no placed sound, but a set's own sound there stays: its name, "" when none.
    std::string identity_sound;
    for (const PcgObjectSlot& slot : bank.slots) {
        if (slot.index == 0) {
            const auto named = base.occupied.find(SlotPlace{bank.label, 0});
            std::optional<std::string_view> state = base.states.find({base.type, bank.label, 0});
            if (named != base.occupied.end() && !(state ? *state == FREE : is_placeholder_object_name(named->second)))
                identity_sound = named->second;
            continue;
        }
        const SlotPlace place{bank.label, slot.index};
        auto named = base.occupied.find(place);
        const std::string name = named == base.occupied.end() ? std::string() : named->second;
        std::optional<std::string_view> state = base.states.find({base.type, bank.label, slot.index});
        std::string occupant = name;
        if (state ? *state == FREE : is_placeholder_object_name(name)) occupant.clear();
        auto pin = base.pins.find(place);
        if (pin != base.pins.end()) occupant = pin->second;
        std::string_view condition = occupant.empty() ? FREE : SOUND;
        if (pin == base.pins.end() && state && *state == EDITED_INIT) condition = EDITED_INIT;
        Json row = Json::object();
        row["slot"] = slot.index;
        row["occupant"] = occupant;
        row["slotCondition"] = condition;
        rows.push_back(std::move(row));
    }
    count_slots(entry, rows);
    entry["slots"] = std::move(rows);
    entry["identitySound"] = identity_sound;
}

}  // namespace

std::string bank_letter_for_device_id(std::optional<std::int64_t> device_bank_id, std::string_view object_type) {
    if (!device_bank_id) return {};
    const std::int64_t id = *device_bank_id;
    if (names_combinations(object_type)) return id >= 0 && id <= 13 ? std::string(1, static_cast<char>('A' + id)) : "";
    if (id >= 0 && id <= 5) return std::string(1, static_cast<char>('A' + id));
    if (id >= 17 && id <= 30) return std::string(1, static_cast<char>('A' + id - 11));
    if (id >= 31 && id <= 50) return std::string(1, static_cast<char>('a' + id - 31));
    return {};  // the GM banks 6..16 and ids out of range
}

Json describe_target_banks(const Project& project, std::string_view object_type,
                           const std::vector<IncomingSound>& incoming, const PcgMergePlan* plan) {
    const std::string type = normalised_type(object_type);
    const std::vector<const PatchSelection*> placed = placed_sounds(project);
    PcgMergePlan scratch;  // receives what the key steps report; dropped at the end
    // The keys' .PCG files are read as files of the sets they are named by; the base's choice (which
    // may make an emptied copy) runs outside, as the plan's does.
    const SetsByFile set_files = project_set_pcg_sets(project);
    scratch.sets = set_files;
    // Adding to the user's own set, its base is known before the sounds (the plan's, else chosen
    // once here) and their keys are mapped onto it.
    const bool planned = plan && !plan->base_pcg_path.empty();
    const std::optional<BaseChoice> own_base =
        planned && is_add_mode(project) ? BaseChoice{plan->base_pcg_path, plan->base_pcg_reason} : base_before_the_sounds(project);
    const std::string own_base_path = own_base ? own_base->first : std::string();
    std::optional<InventoryRunScope> sets(std::in_place, set_files);
    std::vector<std::string> placed_sources;
    std::vector<PcgObjectKey> placed_requests;
    if (!placed.empty()) {
        placed_sources = unique_source_pcgs_from_patches(placed);
        // Counted as the plan counts them (needed_objects), so the rule gives the plan's base.
        placed_requests = unique_object_requests(
            values_of(one_key_per_object(
                keys_through_tidy(project, own_base_path, collect_patch_object_keys(placed, scratch), scratch), set_files)),
            set_files);
    }
    const std::vector<PcgObjectKey> incoming_requests =
        values_of(keys_through_tidy(project, own_base_path, incoming_keys(incoming, type, set_files), scratch));
    refuse_nautilus_sounds_for_duderu(project, incoming_requests, set_files);
    sets.reset();

    // The base the export builds on once the incoming sounds are placed, the one the read-me, the
    // tiles and the Checks page then name: the plan's, else the plan's rule over the sounds placed
    // and the incoming ones.
    BaseLack lack = BaseLack::None;
    BaseChoice choice;
    if (planned) {
        choice = {plan->base_pcg_path, plan->base_pcg_reason};
    } else if (own_base) {
        choice = *own_base;
    } else {
        std::vector<PcgObjectKey> requests = placed_requests;
        requests.insert(requests.end(), incoming_requests.begin(), incoming_requests.end());
        requests = unique_object_requests(requests, set_files);
        std::set<std::string> sources(placed_sources.begin(), placed_sources.end());
        for (const PcgObjectKey& key : incoming_requests) sources.insert(key.source_pcg_path);
        choice = choose_base_pcg(project, requests, std::vector<std::string>(sources.begin(), sources.end()), &lack);
    }
    const auto& [base_path, base_reason] = choice;
    const std::string target = target_platform(project.output.target_device);

    Json answer = Json::object();
    answer["objectType"] = type;
    if (base_path.empty()) {
        answer["basePcgPath"] = "";
        answer["basePcgReason"] = base_reason;
        const bool needs_a_set = lack == BaseLack::NeedsASet;
        answer["baseNote"] = needs_a_set ? base_reason : std::string();
        // What the note is, so that the app offers to import a set without reading it.
        answer["noteReason"] = needs_a_set ? std::string(NEEDS_A_SET_REASON) : std::string();
        answer["baseIsPinned"] = false;
        answer["banks"] = Json::array();
        return answer;
    }

    sets.emplace(set_files);
    // Read by its name below its set's folder, as the plan's record of the file names it.
    const SetFileIn base_file = set_file_in(set_files, base_path);
    std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(base_file.name, base_file.set);
    const auto occupied = occupied_target_slots(*inventory);
    const std::shared_ptr<const slot_occupancy::BankOccupancy> states = base_slot_conditions(base_path, *inventory, &project);
    // With a plan, a pin it does not keep is shown where the plan puts the sound (mark_planned_places):
    // shown at the pin as well, it would count the sound twice, at a slot it does not get.
    const auto pins = pinned_slots(placed, type, your_set(project), *inventory, planned ? plan : nullptr);
    const std::set<std::string> tags = incoming_bank_tags(incoming_requests, type, set_files);
    const std::string platform = detect_model_profile(base_file.name, base_file.set);
    const BaseView base{type, occupied, *states, pins};

    Json banks = Json::array();
    Json unreachable = Json::array();
    for (const PcgBankMap& bank : inventory->bank_maps) {
        if (bank.object_type != type) continue;
        const std::optional<std::int64_t> device = decoded_device_bank_id(*inventory, type, bank.bank_index);
        const std::string letter = bank_letter_for_device_id(device, type);
        const std::string bank_name = device ? korg_bank_name(type, *device, platform) : letter;
        if (!device || *device > SBK1_MAX_DEVICE_BANK_ID) {
            Json entry = Json::object();
            entry["label"] = bank.label;
            entry["bankLetter"] = letter;
            entry["bankType"] = bank_type_name(bank.source_tag);
            entry["bankName"] = bank_name;
            unreachable.push_back(std::move(entry));
            continue;
        }
        Json entry = Json::object();
        entry["label"] = bank.label;
        entry["bankLetter"] = letter;
        entry["bankName"] = bank_name.empty() ? letter : bank_name;
        entry["bankType"] = bank_type_name(bank.source_tag);
        entry["accepts"] = tags.empty() || (tags.size() == 1 && *tags.begin() == bank.source_tag);
        entry["bankIndex"] = bank.bank_index;
        entry["deviceBankId"] = *device;
        describe_slots(bank, base, entry);
        banks.push_back(std::move(entry));
    }

    answer["platform"] = platform;
    answer["basePcgPath"] = base_path;
    answer["basePcgReason"] = base_reason;
    const DonorRecord* own = add_base_donor(project);
    answer["baseNote"] =
        base_note(target, base_path, base_reason, own ? std::string_view(own->name) : std::string_view());
    answer["baseIsPinned"] = base_reason == USER_BASE_REASON;
    answer["hiddenUnaddressableBanks"] = static_cast<std::int64_t>(unreachable.size());
    answer["unreachableBanks"] = std::move(unreachable);
    answer["incomingType"] = tags.empty() ? std::string() : tags.size() == 1 ? std::string(bank_type_name(*tags.begin())) : "mixed";
    answer["banks"] = std::move(banks);
    return answer;
}

namespace {

// Statuses of an object that takes a slot of the new set's banks (not a sound the base holds).
bool lands_in_a_slot(std::string_view status) {
    return status == "transplanted" || status == "bank_transplanted" || status == "duplicate_reused";
}

}  // namespace

void mark_planned_places(Json& description, const PcgMergePlan& plan, const std::set<std::string>& incoming) {
    if (!description.is_object() || plan.base_pcg_path.empty()) return;
    const Json base = description.value("basePcgPath", Json());
    if (!base.is_string() || base.get<std::string>() != plan.base_pcg_path) return;
    const std::string type = description.value("objectType", std::string("Program"));
    // The names the placed sounds show in their Set List slots name their places too.
    std::map<SlotPlace, std::string> shown;
    std::set<SlotPlace> being_chosen;
    for (const PatchTargetReference& reference : plan.patch_references) {
        if (reference.object_type != type || reference.target_object_slot_index <= 0) continue;
        const SlotPlace place{reference.target_bank_label, reference.target_object_slot_index};
        if (incoming.contains(reference.patch_id)) being_chosen.insert(place);
        else shown.try_emplace(place, reference.display_name);
    }
    const std::string into = " (in " + your_set(plan.own_set) + ")";
    // A Program no placed sound is, but one plays (a Combination's timbre, a Drum Track), says so:
    // the user placed no such sound.
    const std::string played = " (in " + your_set(plan.own_set) + ": a sound placed plays it)";
    std::map<SlotPlace, std::string> planned;
    for (const PcgObjectAllocation& allocation : plan.object_allocations) {
        if (allocation.source.object_type != type || allocation.target_slot_index < 1) continue;
        if (allocation.target_bank_label.empty() || !lands_in_a_slot(allocation.status)) continue;
        const SlotPlace place{allocation.target_bank_label, allocation.target_slot_index};
        auto named = shown.find(place);
        if (named == shown.end() && being_chosen.contains(place)) continue;
        if (named != shown.end()) {
            planned.try_emplace(place, (named->second.empty() ? "A sound" : named->second) + into);
            continue;
        }
        const std::string name = strip_unicode(allocation.source.name);
        planned.try_emplace(place, (name.empty() ? "A sound" : name) + played);
    }
    // A bank another keyboard's bank is carried into whole holds that bank's sounds in every slot:
    // none is free, and only a sound of that bank goes there, at its own number.
    struct Whole {
        std::string occupant;  // what its slots show
        std::string taker;     // "bank INT-A of LIVE_2024"
    };
    std::map<std::string, Whole> carried_whole;
    for (const PlannedBankTransplant& transplant : plan.bank_transplants) {
        if (transplant.object_type != type) continue;
        const std::string model = detect_model_profile(transplant.source_pcg_path,
                                                       set_ref_in(plan.sets, transplant.source_pcg_path));
        const std::string taker = korg_bank_name(type, transplant.source_device_bank_id, model) + " of " +
                                  std::filesystem::path(transplant.source_pcg_path).stem().string();
        carried_whole.try_emplace(transplant.target_bank_label,
                                  Whole{"Bank " + taker + ", carried whole (in " + your_set(plan.own_set) + ")",
                                        "bank " + taker});
    }
    if ((planned.empty() && carried_whole.empty()) || !description.contains("banks")) return;
    for (Json& bank : description["banks"]) {
        const std::string label = bank.value("label", std::string());
        const auto whole = carried_whole.find(label);
        bool chosen_here = false;
        for (Json& row : bank["slots"]) {
            const SlotPlace at{label, row.value("slot", std::int64_t{-1})};
            if (whole != carried_whole.end()) {
                if (being_chosen.contains(at)) {
                    chosen_here = true;
                    continue;
                }
                if (!row.value("occupant", std::string()).empty()) continue;
                row["occupant"] = planned.contains(at) ? planned.at(at) : whole->second.occupant;
                row["slotCondition"] = SOUND;
                continue;
            }
            auto place = planned.find(at);
            if (place == planned.end() || !row.value("occupant", std::string()).empty()) continue;
            row["occupant"] = place->second;
            row["slotCondition"] = SOUND;
            row["planned"] = true;
        }
        count_slots(bank, bank["slots"]);
        // Only a sound of the bank carried whole goes there; any other is told which bank takes it.
        if (whole != carried_whole.end() && !chosen_here) {
            bank["accepts"] = false;
            bank["takenWholeBy"] = whole->second.taker;
        }
    }
}


void mark_carried_places(Json& description, const PcgMergePlan& plan, const std::set<std::string>& incoming) {
    if (!description.is_object() || plan.base_pcg_path.empty()) return;
    const Json base = description.value("basePcgPath", Json());
    if (!base.is_string() || base.get<std::string>() != plan.base_pcg_path) return;
    const std::string type = description.value("objectType", std::string("Program"));
    const std::string platform = description.value("platform", std::string());
    Json carried = Json::array();
    for (const PatchTargetReference& reference : plan.patch_references) {
        if (!incoming.contains(reference.patch_id) || reference.object_type != type) continue;
        // Slot 000 too: a bank carried whole keeps every number, the bank's first one included.
        if (reference.allocation_status != "bank_transplanted" || reference.target_object_slot_index < 0) continue;
        const auto transplant =
            std::find_if(plan.bank_transplants.begin(), plan.bank_transplants.end(), [&](const PlannedBankTransplant& t) {
                return t.object_type == type && t.target_bank_label == reference.target_bank_label;
            });
        Json place = Json::object();
        place["name"] = reference.display_name;
        place["bank"] = reference.target_bank_label;
        place["slot"] = reference.target_object_slot_index;
        if (transplant != plan.bank_transplants.end()) {
            const std::string model = detect_model_profile(transplant->source_pcg_path,
                                                           set_ref_in(plan.sets, transplant->source_pcg_path));
            place["bankName"] = korg_bank_name(type, transplant->target_device_bank_id, platform);
            place["fromBank"] = korg_bank_name(type, transplant->source_device_bank_id, model);
            place["fromSet"] = std::filesystem::path(transplant->source_pcg_path).stem().string();
            place["fromKeyboard"] = model;
        }
        carried.push_back(std::move(place));
    }
    if (!carried.empty()) description["carriedPlaces"] = std::move(carried);
}

}  // namespace quorvex
