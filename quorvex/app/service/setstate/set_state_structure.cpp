// SetState: the target Set Lists as a whole (listing, copying, sorting, deleting) and the keyboard
// previews of target and donor Set Lists.
#include <algorithm>
#include <map>

#include "core/package/set_list_room.hpp"
#include "core/package/setlist_output.hpp"
#include "core/planning/kept_plan.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/twin_copies.hpp"
#include "core/setlists/set_list_targets.hpp"
#include "core/setlists/setlist_render.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "service/context/host_context.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

Json SetState::on_plexa_setlists(const Json&) {
    host_.sessions().require_session();
    Project& project = state_.project();
    project.ensure_target_set_lists();
    if (keep_targets_off_own_lists(project)) state_.save();
    // Each row names its list by identity too, which a later number of the list keeps; the next
    // save writes what is given here.
    project.identify_target_set_lists();
    std::map<std::string, std::int64_t> counts;
    for (const PatchSelection& patch : project.patches)
        if (patch.selected && !patch.target_slot.empty())
            ++counts[zero_padded(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index)];
    std::vector<const TargetSetList*> lists;
    for (const TargetSetList& list : project.target_set_lists) lists.push_back(&list);
    // The base is judged once for every row and "+ New".
    const BaseOfMoment base(project);
    std::stable_sort(lists.begin(), lists.end(), [](const TargetSetList* a, const TargetSetList* b) { return a->index < b->index; });
    Json rows = Json::array();
    for (const TargetSetList* list : lists) {
        auto count = counts.find(zero_padded(list->index));
        Json row = Json::object();
        row["index"] = list->index;
        row["id"] = list->id;
        row["name"] = list->name;
        row["placements"] = count == counts.end() ? 0 : count->second;
        row["eq"] = setlist_render::set_list_eq_state(list->settings ? *list->settings : Json());
        // Moved off one of the user's own lists while adding to that set: the number it goes back to.
        // An empty list with only its number for a name has nothing to be found by.
        const bool placeholder = row["placements"] == 0 && (list->name == Project::default_target_set_list_name(list->index) ||
                                                            (list->home_index && list->name == Project::default_target_set_list_name(*list->home_index)));
        if (list->home_index && !placeholder) row["homeIndex"] = *list->home_index;
        // A list the file has no place for: the export refuses what is placed there, in these words.
        if (std::optional<std::string> refused = set_list_without_place(project, list->index, base)) row["noPlace"] = *refused;
        rows.push_back(std::move(row));
    }
    Json reply = Json::object({{"setLists", std::move(rows)}});
    // "+ New" is offered only where the base has a place for a new list; otherwise the reason.
    if (std::optional<std::string> refused = new_set_list_refusal(project, base)) reply["newSetListRefused"] = *refused;
    return reply;
}

Json SetState::on_plexa_duplicate_setlist(const Json& params) {
    host_.sessions().require_session();
    std::string source = set_list_number(params, "sourceSetList");
    std::string name = strip_unicode(korg_ascii(text_param(params, "name")));
    Json wished;
    const Json& given = optional_param(params, "targetSetList");
    if (!given.is_null()) {
        std::string text = strip_unicode(json_str(given));
        if (!text.empty()) {
            if (!all_ascii_digits(text)) throw ValueError("targetSetList must be a Set List number, 000 to 127.");
            wished = text.size() <= 9 ? Json(std::stoll(text)) : Json(text);
        }
    }
    Project& project = state_.project();
    const BaseOfMoment base(project);
    // A copy to no number given takes the one "+ New" would, refused in its words.
    const bool unnumbered = wished.is_null();
    if (unnumbered)
        if (std::optional<std::string> refused = new_set_list_refusal(project, base)) throw ValueError(*refused);
    DuplicatedSetList copy;
    audited_change(
        "plexa_duplicate_setlist", "Duplicated target Set List " + source, std::nullopt, "SETLIST " + source,
        [&] {
            if (unnumbered) wished = next_writable_set_list_index(project);
            copy = duplicate_target_set_list(project, source, name, wished);
            if (std::optional<std::string> refused = set_list_without_place(project, copy.index, base))
                throw ValueError(*refused);
            return true;
        },
        [&] {
            StepLabel label = naming_list(project, "Copied ", source, " to ");
            if (TargetSetList* made = project.get_target_set_list(copy.index)) label.add_list(*made);
            return std::optional<StepLabel>(std::move(label.add(" '" + copy.name + "'")));
        });
    return Json::object({{"index", copy.index}, {"name", copy.name}, {"placementsCopied", copy.placements}});
}

Json SetState::on_plexa_sort_slots(const Json& params) {
    host_.sessions().require_session();
    std::string list = set_list_number(params);
    const Json& given = optional_param(params, "by");
    std::string by = json_truthy(given) ? json_str(given) : std::string("name");
    Project& project = state_.project();
    std::pair<std::int64_t, std::vector<SlotMove>> sorted;
    audited_change(
        "plexa_sort_slots", "Sorted target Set List " + list + " by " + by, "SETLIST " + list, std::nullopt,
        [&] {
            sorted = sort_target_slots(project, list, by);
            return sorted.first != 0;
        },
        [&] {
            return sorted.first != 0 ? std::optional<StepLabel>(naming_list(project, "Sorted ", list, " by name"))
                                     : std::nullopt;
        });
    Json slots = Json::array();
    for (const SlotMove& move : sorted.second) slots.push_back(move.to_json());
    return Json::object({{"moved", sorted.first}, {"slots", std::move(slots)}});
}

Json SetState::on_plexa_delete_setlist(const Json& params) {
    host_.sessions().require_session();
    std::string list = set_list_number(params);
    Project& project = state_.project();
    DeletedSetList gone;
    audited_change(
        "plexa_delete_setlist", "Deleted target Set List " + list, "SETLIST " + list, std::nullopt,
        [&] {
            gone = delete_target_set_list(project, list);
            // The own Set List that was chosen is gone with it: the choice goes too.
            std::optional<std::int64_t> own = into_set_list_index(project);
            if (own && zero_padded(*own) == list) {
                project.output.add_into_set_list.clear();
                project.output.add_into_own_name.clear();
            }
            return true;
        },
        [&] {
            return std::optional<StepLabel>("Deleted Set List " + list + " '" + gone.name + "' and its " +
                                              std::to_string(gone.placements) + " sound(s)");
        });
    return Json::object({{"index", list}, {"name", gone.name}, {"placementsRemoved", gone.placements}});
}

// ---- Keyboard previews ------------------------------------------------------------------------

void SetState::own_list_preview(const Project& project, Json& preview) {
    // One of the user's own lists receiving sounds: the export writes the new sounds into the
    // user's list as saved, with its own sounds, name and settings.
    const std::int64_t number = preview.value("number", std::int64_t{-1});
    if (!own_lists_receiving(project).contains(number)) return;
    const auto [lists_pcg, sounds_pcg] = add_base_lists_pcg(project);
    if (lists_pcg.empty()) return;
    // The set's files read beneath the folder held for the user's own set, found by its id.
    const DonorRecord* base = add_base_donor(project);
    const SetFileAt lists_file = base ? set_file_of(*base, lists_pcg) : SetFileAt{SetRef{}, lists_pcg};
    const SetRef& lists_set = lists_file.set;
    std::shared_ptr<const PcgInventory> lists = state_.sets().inventory(lists_pcg, lists_set);
    const PcgSetListMap* map = lists->set_list_bank(number);
    if (!map) return;
    const std::string main_pcg = sounds_pcg.empty() ? lists_pcg : sounds_pcg;
    const SetRef main_set = base ? set_file_of(*base, main_pcg).set : SetRef{};
    std::shared_ptr<const PcgInventory> sounds = state_.sets().inventory(main_pcg, main_set);
    const SetFileBytes file(lists_set, lists_file.name, SetFileKind::Pcg);
    SetListTargetNamer namer(sounds);
    Json own = setlist_render::read_set_list(
        *lists, file.bytes(), *map, detect_model_profile(main_pcg, main_set),
        [&](std::int64_t kind, std::int64_t bank, std::int64_t slot) -> std::optional<std::string> {
            return namer.name(kind, bank, slot);
        });
    Json& slots = preview["slots"];
    for (std::size_t i = 0; i < own["slots"].size() && i < slots.size(); ++i)
        if (own["slots"][i].value("occupied", false) && !slots[i].value("occupied", false)) slots[i] = own["slots"][i];
    Json settings = Json::object();
    for (const auto& [key, value] : own.items()) {
        if (key == "number" || key == "platform" || key == "slots") continue;
        preview[key] = value;
        if (key != "name") settings[key] = value;
    }
    preview["eqState"] = setlist_render::set_list_eq_state(settings);
}

Json SetState::on_plexa_keyboard_preview(const Json& params) {
    host_.sessions().require_session();
    Project& project = state_.project();
    // A project without a Set List gets its first one in memory; the next save writes it.
    project.ensure_target_set_lists();
    const Json index = params.is_object() && params.contains("targetSetList") ? params["targetSetList"] : Json("000");
    const PcgMergePlan& plan = kept_merge_plan(project);
    Json preview = setlist_render::target_set_list(project, index, plan);
    own_list_preview(project, preview);
    Json entries = Json::array();
    for (const TargetSetList& list : project.target_set_lists)
        entries.push_back(Json::object({{"index", list.index}, {"name", list.name}}));
    preview["setLists"] = std::move(entries);
    return preview;
}

Json SetState::on_donor_keyboard_preview(const Json& params) {
    host_.sessions().require_session();
    const std::string& package_id = required_text(params, "packageId");
    Project& project = state_.project();
    DonorRecord* donor = nullptr;
    for (DonorRecord& record : project.donor_records)
        if (record.id == package_id || provenance_package_id(record) == package_id) {
            donor = &record;
            break;
        }
    if (!donor) donor = &state_.sets().get_donor(package_id);
    std::string lists_pcg = LoadedSets::setlist_pcg(*donor);
    std::string main_pcg = LoadedSets::primary_pcg(*donor);
    const SetRef main_set = set_file_of(*donor, main_pcg).set;
    std::shared_ptr<const PcgInventory> main = state_.sets().inventory(main_pcg, main_set);
    const SetFileAt lists_file = set_file_of(*donor, lists_pcg);
    std::shared_ptr<const PcgInventory> lists = state_.sets().inventory(lists_pcg, lists_file.set);
    std::int64_t index = whole_number_param(params, "setListIndex", 0);
    const PcgSetListMap* map = lists->set_list_bank(index);
    if (!map) throw ValueError("Source Set List not found.");
    const SetFileBytes file(lists_file.set, lists_file.name, SetFileKind::Pcg);
    const Bytes& data = file.bytes();
    SetListTargetNamer namer(main);
    Json preview = setlist_render::read_set_list(
        *lists, data, *map, detect_model_profile(main_pcg, main_set),
        [&](std::int64_t kind, std::int64_t bank, std::int64_t number) -> std::optional<std::string> {
            return namer.name(kind, bank, number);
        });
    Json entries = Json::array();
    for (const PcgSetListMap& entry : lists->set_list_bank_maps)
        entries.push_back(Json::object({{"index", entry.index}, {"name", entry.name}}));
    preview["setLists"] = std::move(entries);
    return preview;
}

}  // namespace quorvex
