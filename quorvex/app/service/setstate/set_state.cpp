/*
 * Ties the plexa requests to their handlers, builds the plexa.state report and holds steps
 * handlers can share: finding the sound in a slot, refusing a change to the user's own list, and
 * running a change under audit. The report settles the patches' files, adds up sample sizes from
 * the database, sorts patches into list and bank rows, asks the merge plan where bank sounds go,
 * and ends with the memory budget. Two results outlast a request: file resolutions, dropped when
 * the project is replaced, and the size map, rebuilt when its database stamp changes.
 */
#include "service/setstate/set_state.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

#include "core/adding/set_adding.hpp"
#include "core/objects/carry_plan.hpp"
#include "core/objects/merge_plan_records.hpp"
#include "core/package/package_names.hpp"
#include "core/planning/chosen_bank.hpp"
#include "core/platform/model_profile.hpp"
#include "core/planning/kept_plan.hpp"
#include "core/samples/dep_resolution.hpp"
#include "core/samples/package_sample_memory.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/set_shown_names.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/donors/donor_library.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "service/project/target_keyboard.hpp"
#include "files/log/json_logging.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "files/names/display_sizes.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// "007" gives 7. Text with other characters or more than nine digits gives -1, which keeps
// std::stoll within its range.
std::int64_t slot_number(const std::string& slot) {
    std::string text = strip_unicode(slot);
    return all_ascii_digits(text) && text.size() <= 9 ? std::stoll(text) : -1;
}

std::string display_name(const PatchSelection& patch) {
    if (!patch.custom_name.empty()) return patch.custom_name;
    if (!patch.slot_display_text.empty()) return patch.slot_display_text;
    return patch.name;
}

// A patch without a list number belongs to "000". The result is padded, so whatever it is compared
// with must be padded as well.
std::string list_of(const PatchSelection& patch) {
    return zero_padded(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index);
}


// The caller works out transfer and sample_bytes, since both need data kept across patches.
// platforms is a cache that placement_bank_name shares between the rows of one report.
Json placement_row(const Project& project, const PatchSelection& patch, std::string_view transfer, std::int64_t sample_bytes,
                   std::string_view platform, std::map<std::string, std::string>& platforms) {
    std::string bank_name = placement_bank_name(project, patch, &platforms);
    bool from_set_list = !patch.source_set_list_index.empty();
    Json row = Json::object();
    row["targetSlot"] = slot_number(patch.target_slot);
    row["name"] = display_name(patch);
    row["customName"] = patch.custom_name.empty() ? Json() : Json(patch.custom_name);
    row["sourceName"] = patch.name;
    row["type"] = patch.type;
    row["donorName"] = patch.source_donor_name;
    // A sound taken from a Set List keeps its recorded bank; any other shows the name its own set
    // gives the bank, if one was found.
    row["sourceBank"] = from_set_list || bank_name.empty() ? patch.bank : bank_name;
    row["sourceSlot"] = patch.slot;
    row["sourceSetListIndex"] = patch.source_set_list_index;
    row["sourceSetListSlot"] = patch.source_set_list_slot;
    row["refType"] = patch.source_reference_type;
    row["refBank"] = patch.source_reference_bank;
    // The slot plays the reference in the new set: its bank as the keyboard built for names it.
    row["refBankName"] = placement_bank_name_on(patch, platform);
    // The same bank as the sound's own set names it, where it came from.
    row["ownBankName"] = bank_name;
    row["refPatch"] = patch.source_reference_slot;
    row["refName"] = patch.source_reference_name;
    row["comment"] = patch.slot_comment.value_or("");
    // A negative colour is reported as 0.
    row["color"] = std::max<std::int64_t>(patch.slot_color, 0);
    row["sampleTransfer"] = std::string(transfer);
    row["sampleBytes"] = sample_bytes;
    row["sampleSize"] = display_size(static_cast<double>(sample_bytes));
    row["fileCount"] = patch.required_file_paths.size();
    return row;
}

// Two keyboards are in play: platform is the one built for and names the chosen bank, while
// platforms serves to name the bank in the sound's own set.
Json bank_placement_row(const Project& project, const PatchSelection& patch, const std::map<std::string, std::string>& bank_names,
                        std::string_view platform, std::int64_t sample_bytes,
                        std::map<std::string, std::string>& platforms) {
    std::string pin = strip_unicode(patch.pin_target_bank);
    std::string source_bank = placement_bank_name(project, patch, &platforms);
    Json row = Json::object();
    // bankName is empty when no bank is pinned, while the bank field below keeps the pin's text
    // unstripped.
    row["bankName"] = pin.empty() ? std::string() : chosen_bank_name(patch, platform, bank_names);
    row["name"] = display_name(patch);
    row["sourceName"] = patch.name;
    row["type"] = patch.type;
    row["bank"] = patch.pin_target_bank;
    row["slot"] = patch.pin_target_slot;
    row["targetSlot"] = slot_number(patch.target_slot);
    row["targetSetList"] = list_of(patch);
    row["sourceBank"] = source_bank.empty() ? patch.bank : source_bank;
    row["sourceSlot"] = patch.slot;
    row["donorName"] = patch.source_donor_name;
    row["sampleBytes"] = sample_bytes;
    row["sampleSize"] = display_size(static_cast<double>(sample_bytes));
    return row;
}

// Rounds to one decimal and stops at 100: 1 of 3 gives 33.3, and 1500 of 1000 gives 100.0. A limit
// of zero or less gives 0, which avoids the division.
double percent_of(std::int64_t used, std::int64_t limit) {
    if (limit <= 0) return 0.0;
    double share = std::min(static_cast<double>(used) / static_cast<double>(limit) * 100.0, 100.0);
    return std::round(share * 10.0) / 10.0;
}

}  // namespace

std::string set_list_number(const Json& params, std::string_view key) {
    return zero_padded(set_list_param(params, key));
}

void SetState::bind_handlers(Dispatcher& table) {
    table.bind("plexa.state", *this, &SetState::on_plexa_state);
    table.bind("plexa.set_device", *this, &SetState::on_plexa_set_device);
    table.bind("plexa.nautilus_for_duderu", *this, &SetState::on_plexa_nautilus_for_duderu);
    table.bind("plexa.usersample_survey_for_nautilus", *this, &SetState::on_plexa_usersample_survey_for_nautilus);
    table.bind("plexa.known_limitations", *this, &SetState::on_plexa_known_limitations);
    table.bind("plexa.set_build_mode", *this, &SetState::on_plexa_set_build_mode);
    table.bind("plexa.build_mode", *this, &SetState::on_plexa_build_mode);
    table.bind("plexa.my_set_lists", *this, &SetState::on_plexa_my_set_lists);
    table.bind("plexa.rename", *this, &SetState::on_plexa_rename);
    table.bind("plexa.rename_slot", *this, &SetState::on_plexa_rename_slot);
    table.bind("plexa.setlists", *this, &SetState::on_plexa_setlists);
    table.bind("plexa.add_setlist", *this, &SetState::on_plexa_add_setlist);
    table.bind("plexa.duplicate_setlist", *this, &SetState::on_plexa_duplicate_setlist);
    table.bind("plexa.sort_slots", *this, &SetState::on_plexa_sort_slots);
    table.bind("plexa.delete_setlist", *this, &SetState::on_plexa_delete_setlist);
    table.bind("plexa.keyboard_preview", *this, &SetState::on_plexa_keyboard_preview);
    table.bind("donor.keyboard_preview", *this, &SetState::on_donor_keyboard_preview);
    table.bind("plexa.set_comment", *this, &SetState::on_plexa_set_comment);
    table.bind("plexa.set_slot_settings", *this, &SetState::on_plexa_set_slot_settings);
    table.bind("plexa.set_color", *this, &SetState::on_plexa_set_color);
    table.bind("plexa.set_list_settings", *this, &SetState::on_plexa_set_list_settings);
    table.bind("plexa.transpose_hazards", *this, &SetState::on_plexa_transpose_hazards);
    table.bind("plexa.fix_transpose_hazard", *this, &SetState::on_plexa_fix_transpose_hazard);
}

// The resolutions belong to the patches of the project that was open, so they must not reach the
// next one. The size map can stay, as its stamp follows the database and not the project.
void SetState::project_replaced(ProjectReplaced) { settled_resolutions_ = Json::object(); }

// Returns a reference to the member, so a later call that rebuilds the map changes what the caller
// sees. Keys are in resolved_key form, and lookups must use the same form.
const SizeMap& SetState::path_size_map() {
    Connection& conn = host_.db().conn();
    // MAX gives null on an empty table; COALESCE turns that into 0 so the stamp is still a number.
    Statement& count = conn.cached("SELECT COUNT(*), COALESCE(MAX(rowid), 0) FROM source_file");
    count.step();
    // The writes made on the connection cover rows rewritten in place (a relocated set, a new
    // recorded size), which neither the count nor the largest row id notice.
    std::tuple<std::int64_t, std::int64_t, std::int64_t> stamp{count.column_int(0), count.column_int(1),
                                                                sqlite3_total_changes64(conn.handle())};
    // Reset only after the columns are read, since they belong to the current row; the cached
    // statement is then ready for the next call.
    count.reset();
    // The change counter also rises for writes to other tables, which costs a rebuild but gives no
    // wrong size.
    if (size_map_stamp_ && *size_map_stamp_ == stamp) return size_map_;
    // Filled apart from the member, so a fault halfway leaves the earlier map and its stamp
    // together.
    SizeMap sizes;
    Statement& rows = conn.cached("SELECT full_path, size_bytes FROM source_file");
    while (rows.step()) {
        std::int64_t size = rows.is_null(1) ? 0 : rows.column_int(1);
        // When two rows resolve to the same key, the one read last sets the size.
        sizes[resolved_key(rows.column_text(0))] = size;
    }
    rows.reset();
    size_map_ = std::move(sizes);
    size_map_stamp_ = stamp;
    return size_map_;
}

// Finds the first selected sound in a slot of a list, passing over bank-only ones, or returns
// null. Slot and list are compared as text, so list must be padded as list_of does it. The pointer
// goes into project.patches and is good only until that container changes.
PatchSelection* SetState::set_list_patch(const std::string& list, const std::string& slot) {
    for (PatchSelection& patch : state_.project().patches) {
        if (!patch.selected || patch.target_slot != slot || is_bank_only(patch)) continue;
        if (list_of(patch) == list) return &patch;
    }
    return nullptr;
}

// Throws when index is one of the user's own lists that receives new sounds, and otherwise returns
// quietly, also for an index that is not a number. The text in what is set after "it", so it must
// begin with a verb.
void SetState::refuse_own_list_change(const std::string& index, std::string_view what) {
    if (index.empty() || !all_ascii_digits(index) || index.size() > 9) return;
    const std::int64_t number = std::stoll(index);
    if (!own_lists_receiving(state_.project()).contains(number)) return;
    // The lookup may find no list, in which case the label is made with an empty name.
    std::optional<MySetList> mine = own_list_receiving(state_.project(), number);
    throw ValueError("This is your own " + set_list_label(number, mine ? mine->name : std::string()) + ": it " +
                     std::string(what) + ".");
}

// Wraps a change for the project's audit. undo_label is called after change, so the label can tell
// what the change did. The bool from change is not used here.
void SetState::audited_change(std::string_view action, const std::string& summary,
                              std::optional<std::string> target_ref, std::optional<std::string> source_ref,
                              const std::function<bool()>& change,
                              const std::function<std::optional<StepLabel>()>& undo_label) {
    OpRefs refs{summary, std::move(target_ref), std::move(source_ref)};
    state_.audited_change(action, refs, [&](const std::string&) {
        change();
        return undo_label();
    });
}

Json SetState::on_plexa_state(const Json& params) {
    host_.sessions().require_session();
    Project& project = state_.project();
    project.ensure_target_set_lists();
    try {
        // find and insert need an object, so any other kind of value is replaced by an empty one.
        if (!settled_resolutions_.is_object()) settled_resolutions_ = Json::object();
        // Must come before the loop that reads required_file_paths. The resolutions are passed by
        // pointer and kept between requests; a failure is logged and the report goes on with the
        // paths the patches have.
        resolve_selected_patch_files(project, false, {}, &settled_resolutions_);
    } catch (const std::exception& fault) {
        log_event(host_.log(), "plexa_state_resolve_warn", Json::object({{"error", std::string(fault.what())}}));
    }
    std::string list = zero_padded(set_list_param(params, "targetSetList"));

    const SizeMap& sizes = path_size_map();
    std::int64_t limit = target_device_limit_bytes(project.output.target_device);
    Json placements = Json::array();
    Json bank_placements = Json::array();
    std::vector<std::string> bank_ids;  // the patch ids of bank_placements, in their order
    std::optional<std::map<std::string, std::string>> bank_names;
    std::int64_t total = 0;
    // Remembers each path's resolved key, so a file used by many sounds is resolved once per
    // report.
    TransferCache transfer;
    std::map<std::string, std::string> platforms;  // a set's .PCG (set id, name below) -> keyboard
    // Sounds in this survey are reported as TRANSFER_CONVERT, ahead of the class
    // placement_transfer_class would give.
    const std::set<std::string> converting = usersample_survey_ids(project);
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        std::int64_t own_bytes = 0;
        std::set<std::string> seen;
        for (const std::string& path : patch.required_file_paths) {
            auto [known, fresh] = transfer.resolved_keys.try_emplace(path);
            if (fresh) known->second = resolved_key(path);
            auto size = sizes.find(known->second);
            // A file the database does not know counts as 0 bytes.
            std::int64_t bytes = size == sizes.end() ? 0 : size->second;
            // seen is per sound: a file listed twice, even under two spellings with the same key,
            // adds its size once.
            if (seen.insert(known->second).second) own_bytes += bytes;
        }
        // Added before the list is tested, because the budget covers sounds in all lists and
        // banks, not only those shown.
        total += own_bytes;
        if (is_bank_only(patch)) {
            if (!bank_names) bank_names = sounds_.bank_names();
            bank_placements.push_back(bank_placement_row(project, patch, *bank_names, target_platform(project.output.target_device), own_bytes, platforms));
            // Replaces the donor name the row was built with by the name of the set as placed.
            bank_placements.back()["donorName"] = placed_set_name(project, patch);
            // Pushed together with the row, because the plan step below finds a row by its index
            // here.
            bank_ids.push_back(patch.id);
            continue;
        }
        if (list_of(patch) != list) continue;
        placements.push_back(
            placement_row(project, patch,
                          converting.contains(patch.id) ? TRANSFER_CONVERT
                                                        : placement_transfer_class(project, patch, transfer),
                          own_bytes,
                          target_platform(project.output.target_device), platforms));
        placements.back()["donorName"] = placed_set_name(project, patch);
    }
    // A bank-only sound goes where the export's plan puts it, as the adding question and the
    // export's result say, its chosen slot too (a bank carried whole may take it elsewhere); without
    // a plan now, a sound no pin places says the export chooses. Added to the user's own set, one
    // the set holds already is played there and takes no slot.
    if (!bank_placements.empty()) {
        // When planning fails with an EngineError, rows may lack placedAt, alreadyInYourSet and
        // refused, as does a sound the plan has no reference for. A reader of the report must
        // allow for their absence.
        try {
            const PcgMergePlan& plan = kept_merge_plan(project);
            const bool adding = is_add_mode(project);
            for (std::size_t i = 0; i < bank_ids.size(); ++i)
                for (const PatchTargetReference& reference : plan.patch_references)
                    if (reference.patch_id == bank_ids[i]) {
                        bank_placements[i]["placedAt"] = planned_place(plan, reference);
                        // True only when adding to the user's set; in a new set the allocation
                        // status alone does not count.
                        bank_placements[i]["alreadyInYourSet"] = adding && already_in_users_set(reference.allocation_status);
                        // The export refuses it: no slot, chosen or other, is its.
                        bank_placements[i]["refused"] = is_blocked_status(reference.allocation_status);
                        break;
                    }
        } catch (const EngineError& fault) {
            // Running out of open files is passed on rather than treated as having no plan.
            if (is_out_of_open_files(fault)) throw;
        }
    }
    // Sizes as recorded at import: the state is asked often, and the disk is not read for it.
    const std::int64_t unique = package_sample_memory(project, [&](const PackageSampleFile&, const std::string& key) {
        const auto size = sizes.find(key);
        return size == sizes.end() ? std::int64_t{0} : size->second;
    });
    // Two sounds that share a file of 30 and each have one of 10 make a total of 80; with unique
    // at 50, sharing saves 30. The two sums are made separately, so a negative difference is held
    // at 0.
    std::int64_t saved = std::max<std::int64_t>(total - unique, 0);

    const TargetSetList* target = project.get_target_set_list(std::string_view(list));
    // The user's own list this one stands on, when it receives new sounds: its sounds are locked.
    const bool numbered = all_ascii_digits(list) && !list.empty() && list.size() <= 9;
    // numbered is tested first because std::stoll throws on text that is no number.
    bool into_mine = numbered && own_lists_receiving(project).contains(std::stoll(list));
    // Looked up separately from the test above, so with no list found intoMySetList can be true
    // while lockedSlots stays empty.
    const std::optional<MySetList> mine = into_mine ? own_list_receiving(project, std::stoll(list)) : std::nullopt;
    Json locked = Json::array();
    if (mine)
        for (const auto& [slot, taken] : mine->used) locked.push_back(taken.to_dict());

    Json budget = Json::object();
    budget["sampleBytes"] = unique;
    budget["sampleSize"] = display_size(static_cast<double>(unique));
    budget["limitBytes"] = limit;
    budget["limitLabel"] = std::string(target_device_info(project.output.target_device).limit_label);
    budget["percent"] = percent_of(unique, limit);
    // Needed beside percent, which stops at 100 and so cannot show by itself that the limit is
    // passed.
    budget["overLimit"] = unique > limit;
    budget["sharedSavedBytes"] = saved;
    budget["sharedSavedSize"] = display_size(static_cast<double>(saved));

    Json state = Json::object();
    state["targetSetList"] = list;
    state["targetName"] = target ? target->name : std::string("Plexa");
    // What the export's name question proposes, in a form its own rule keeps as it is ("Choir
    // Night" holds a blank, which no package name on the keyboard's drive does): the user's own set
    // when sounds are added to it, the package being that set, else this project's name (its file's
    // once saved), never a name of another project or a list.
    const DonorRecord* own = is_add_mode(project) ? add_base_donor(project) : nullptr;
    state["exportName"] = package_folder_slug(own ? own->name : state_.shown_name());
    state["placements"] = std::move(placements);
    state["lockedSlots"] = std::move(locked);
    state["intoMySetList"] = into_mine;
    state["bankPlacements"] = std::move(bank_placements);
    state["device"] = device_payload(project);
    state["budget"] = std::move(budget);
    return state;
}

}  // namespace quorvex
