/*
 * Answers the plexa.state request with a report on one target Set List. One pass over the
 * project's patches sorts the selected and placed ones: those with a target bank other than
 * SETLIST become bank rows, and the rest become list rows if they belong to the list asked for.
 * The handler needs an open session and has the project ensure its target lists before it reads
 * them. List numbers are compared as zero-filled text, so both sides must pass through
 * zero_filled.
 */
#include "service/set_state.hpp"

#include <algorithm>

#include "core/build/set_adding.hpp"
#include "service/host_context.hpp"
#include "service/params.hpp"
#include "service/placed_sounds.hpp"
#include "service/project_state.hpp"
#include "service/target_keyboard.hpp"
#include "utils/json_values.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

// "7" becomes "007"; text of three or more characters stays as it is.
std::string zero_filled(std::string text) {
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

// Gives -1 for empty text, for anything but digits and for more than nine digits, a length that
// std::stoll reads without overflow. "012" gives 12.
std::int64_t slot_number(const std::string& slot) {
    std::string text = strip_unicode(slot);
    bool digits = !text.empty() && text.size() <= 9 &&
                  std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::stoll(text) : -1;
}

// The user's own name comes first, then the slot's text, then the sound's name.
std::string display_name(const PatchSelection& patch) {
    if (!patch.custom_name.empty()) return patch.custom_name;
    if (!patch.slot_display_text.empty()) return patch.slot_display_text;
    return patch.name;
}

Json placement_row(const PatchSelection& patch) {
    Json row = Json::object();
    row["targetSlot"] = slot_number(patch.target_slot);
    row["name"] = display_name(patch);
    row["customName"] = patch.custom_name.empty() ? Json() : Json(patch.custom_name);
    row["sourceName"] = patch.name;
    row["type"] = patch.type;
    row["donorName"] = patch.source_donor_name;
    row["sourceSlot"] = patch.slot;
    row["comment"] = patch.slot_comment.value_or("");
    // A negative colour is reported as 0.
    row["color"] = std::max<std::int64_t>(patch.slot_color, 0);
    row["fileCount"] = patch.required_file_paths.size();
    return row;
}

Json bank_placement_row(const PatchSelection& patch, const std::map<std::string, std::string>& bank_names) {
    std::string pin = strip_unicode(patch.pin_target_bank);
    auto named = bank_names.find(pin);
    Json row = Json::object();
    // A pin that bank_names does not know is shown as its own text, and no pin gives an empty
    // name.
    row["bankName"] = pin.empty() ? std::string() : (named != bank_names.end() ? named->second : pin);
    row["name"] = display_name(patch);
    row["sourceName"] = patch.name;
    row["type"] = patch.type;
    row["bank"] = patch.pin_target_bank;
    row["slot"] = patch.pin_target_slot;
    row["targetSlot"] = slot_number(patch.target_slot);
    row["targetSetList"] = zero_filled(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index);
    row["sourceSlot"] = patch.slot;
    row["donorName"] = patch.source_donor_name;
    return row;
}

}  // namespace

void SetState::bind_handlers(Dispatcher& table) { table.bind("plexa.state", *this, &SetState::on_plexa_state); }

Json SetState::on_plexa_state(const Json& params) {
    host_.sessions().require_session();
    Project& project = state_.project();
    project.ensure_target_set_lists();
    std::string list = zero_filled(set_list_param(params, "targetSetList"));
    Json placements = Json::array();
    Json bank_placements = Json::array();
    std::optional<std::map<std::string, std::string>> bank_names;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        // Tested before the list number, so bank rows are reported whichever list was asked for.
        if (!patch.target_bank.empty() && patch.target_bank != "SETLIST") {
            // Fetched at the first bank row and reused for the others; a project without any never
            // asks.
            if (!bank_names) bank_names = sounds_.bank_names();
            bank_placements.push_back(bank_placement_row(patch, *bank_names));
            continue;
        }
        // A patch without a list number belongs to list "000".
        if (zero_filled(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index) != list) continue;
        placements.push_back(placement_row(patch));
    }
    const TargetSetList* target = project.get_target_set_list(std::string_view(list));
    std::optional<std::int64_t> into = into_set_list_index(project);
    bool digits = std::all_of(list.begin(), list.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The digit and length tests must come before std::stoll, which throws on text it cannot read.
    // zero_filled leaves at least three characters, so list is not empty here.
    bool into_mine = into && digits && list.size() <= 9 && std::stoll(list) == *into;

    Json state = Json::object();
    state["targetSetList"] = list;
    state["targetName"] = target ? target->name : std::string("Plexa");
    state["placements"] = std::move(placements);
    state["lockedSlots"] = Json::array();
    state["intoMySetList"] = into_mine;
    state["bankPlacements"] = std::move(bank_placements);
    state["device"] = device_payload(project);
    return state;
}

}  // namespace quorvex
