// SetState: edits of the new set's target Set Lists and their slots, and the transposed-slot
// hazards with their fixes. Every refusal comes before the snapshot; every change is one audited
// change with one undo step (audited_change).
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/planning/transpose_hazard.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/package/set_list_room.hpp"
#include "core/package/setlist_output.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Counted after the text is folded to the keyboard's characters, so both limits apply to what the
// keyboard will show and not to what the user typed.
constexpr std::size_t NAME_CHARS = 24;
constexpr std::size_t COMMENT_CHARS = 511;

// Told apart from the empty-name refusal: the user did type something, but none of it survived the
// folding.
constexpr std::string_view LATIN_ONLY =
    "The keyboard shows only Latin letters, digits and punctuation in names. Please use them for this name.";

// A slot number written with at least three digits.
std::string slot_text(const Json& value) {
    // Placements store their slot as padded text and are matched by comparing text, so a request's
    // 7 must become "007" before it can match one.
    return zero_padded(whole_number_value(value, "A slot number must be a whole number"));
}

std::string required_slot(const Json& params) { return slot_text(required_param(params, "targetSlot")); }

// Folded to what the keyboard shows, trimmed, cut to 24 characters.
std::string keyboard_name(std::string_view raw) {
    // The order matters: folding can leave blanks at the ends or nothing at all, so the trim
    // follows it, and the cut comes last so that the 24 characters are counted on the folded text.
    return std::string(utf8_prefix(strip_unicode(korg_ascii(raw)), NAME_CHARS));
}

// The name rule of renames: refused when nothing is left.
std::string name_for_keyboard(const Json& params, std::string_view empty_refusal) {
    std::string raw = strip_unicode(text_param(params, "name"));
    std::string name = keyboard_name(raw);
    // An empty result has two causes. With nothing typed the caller's own refusal is given. With
    // text typed that the keyboard cannot show, LATIN_ONLY says why a name that looks fine on
    // screen was turned down.
    if (name.empty()) throw ValueError(std::string(raw.empty() ? empty_refusal : LATIN_ONLY));
    return name;
}

// A list parameter; an empty list when it is not set.
std::vector<Json> list_param(const Json& params, std::string_view key) {
    const Json& value = optional_param(params, key);
    // Tested before the type, so null and other values that count as false pass as "not set"
    // instead of being refused for not being a list. An empty list and a missing one give the same
    // result here; a caller that must tell them apart reads the parameter itself.
    if (!json_truthy(value)) return {};
    if (!value.is_array()) throw ValueError("params." + std::string(key) + ": expected a list");
    return std::vector<Json>(value.begin(), value.end());
}

// An object parameter; an empty object when it is not set.
Json object_param(const Json& params, std::string_view key) {
    const Json& value = optional_param(params, key);
    if (!json_truthy(value)) return Json::object();
    if (!value.is_object()) throw ValueError("params." + std::string(key) + ": expected an object");
    return value;
}

// The setting names for an audit summary, sorted so that the text does not depend on how the
// object was filled: volume and font give "font, volume".
std::string sorted_keys(const Json& settings) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : settings.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    std::string joined;
    for (const std::string& key : keys) joined += (joined.empty() ? "" : ", ") + key;
    return joined;
}

// True when the selected patch sits in Set List `list`, which must already be padded, as the
// comparison is on text. An empty bank counts as a Set List placement and an empty list number as
// "000". A patch placed into any other bank is left out, even if it carries a list number.
bool is_set_list_placement(const PatchSelection& patch, const std::string& list) {
    if (!patch.selected) return false;
    if (!patch.target_bank.empty() && patch.target_bank != "SETLIST") return false;
    return zero_padded(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index) == list;
}

// A whole number of a settings value; a text, list or object that spells none is refused before
// it can reach the keyboard file.
std::int64_t whole_setting(const std::string& key, const Json& value, std::string_view refusal) {
    // Null, lists and objects stop here with the caller's words. Numbers, truths and texts go on
    // to the conversion, whose failure is reworded below to name the setting. The range is left to
    // the caller.
    if (!value.is_number() && !value.is_boolean() && !value.is_string()) throw ValueError(std::string(refusal));
    try {
        return to_whole_number(value);
    } catch (const ValueError&) {
        throw ValueError(key + " must be a number.");
    }
}

// Both ends are allowed values.
struct SlotRange {
    std::string_view key;
    std::int64_t low;
    std::int64_t high;
};
// Also the list of numeric slot settings that are accepted: slot_changes refuses a key without a
// row here. A new numeric setting needs only a row, while a yes/no setting needs its own branch,
// as dynamicsOn has.
constexpr std::array<SlotRange, 6> SLOT_RANGES{{{"font", 0, 4},
                                               {"transpose", -24, 24},
                                               {"holdTime", 0, 22},
                                               {"volume", 0, 127},
                                               {"keyboardTrack", 0, 15},
                                               {"dynamics", 0, 127}}};

// The slot settings of a request as they are stored: whole numbers in range, dynamicsOn a truth.
Json slot_changes(const Json& settings) {
    // Collected apart from the project, so one bad value refuses the whole request before any slot
    // has been touched.
    Json changes = Json::object();
    for (const auto& [key, value] : settings.items()) {
        if (key == "dynamicsOn") {
            changes[key] = json_truthy(value);
            continue;
        }
        const std::string& name = key;  // a lambda may not capture a structured binding on every compiler we build with
        auto range = std::find_if(SLOT_RANGES.begin(), SLOT_RANGES.end(), [&](const SlotRange& r) { return r.key == name; });
        // One wording serves both an unknown key and a value outside its row: transpose 24 is
        // stored, while transpose 25 answers "transpose is out of range."
        std::string refusal = key + " is out of range.";
        if (range == SLOT_RANGES.end()) throw ValueError(refusal);
        std::int64_t number = whole_setting(key, value, refusal);
        if (number < range->low || number > range->high) throw ValueError(refusal);
        changes[key] = number;
    }
    return changes;
}

// These names must match the branches of list_changes. A name added here without a branch there
// would pass the check for unknown settings and then be dropped without a word.
constexpr std::array<std::string_view, 6> LIST_SETTINGS{"slotStyle", "eqBypass",        "eqTrim",
                                                        "eqBands",   "controlFromSlot", "controlMode"};

// The Set List settings of a request as they are stored, each checked against what the
// keyboard's Set List holds.
Json list_changes(const Json& settings) {
    // Builds the checked values without touching the Set List. A key that fits no branch is passed
    // over silently, so the caller must have compared the keys with LIST_SETTINGS first.
    Json changes = Json::object();
    for (const auto& [key, value] : settings.items()) {
        if (key == "eqBypass" || key == "controlFromSlot") {
            changes[key] = json_truthy(value);
        } else if (key == "eqTrim") {
            std::int64_t trim = whole_setting(key, value, "Input Trim must be 0 to 99.");
            if (trim < 0 || trim > 99) throw ValueError("Input Trim must be 0 to 99.");
            changes[key] = trim;
        } else if (key == "eqBands") {
            constexpr std::string_view bands_refusal = "The Graphic EQ has nine bands of -18 dB to +18 dB.";
            // The nine bands are replaced together; a request cannot send just the one it changes.
            if (!value.is_array() || value.size() != 9) throw ValueError(std::string(bands_refusal));
            Json bands = Json::array();
            for (const Json& band : value) {
                std::int64_t level = whole_setting(key, band, bands_refusal);
                // The levels are held in half-dB steps: 36 stands for the +18 dB of the refusal,
                // and 7 for +3.5 dB.
                if (level < -36 || level > 36) throw ValueError(std::string(bands_refusal));
                bands.push_back(level);
            }
            changes[key] = std::move(bands);
        } else if (key == "controlMode") {
            std::int64_t mode = whole_setting(key, value, "Control Surface Mode is 0 to 8.");
            if (mode < 0 || mode > 8) throw ValueError("Control Surface Mode is 0 to 8.");
            changes[key] = mode;
        } else if (key == "slotStyle") {
            // Stored as a choice from 0 to 2, not as the number of slots, so a request that sends
            // 16 is refused.
            std::int64_t style = whole_setting(key, value, "Slot Style is 16, 8 or 4 slots.");
            if (style < 0 || style > 2) throw ValueError("Slot Style is 16, 8 or 4 slots.");
            changes[key] = style;
        }
    }
    return changes;
}

}  // namespace

// ---- Names --------------------------------------------------------------------------------------

Json SetState::on_plexa_rename(const Json& params) {
    host_.sessions().require_session();
    // Turning down an unusable name first means that neither the project nor its history is
    // involved yet.
    std::string name = name_for_keyboard(params, "Set List name cannot be empty.");
    std::string list = set_list_number(params);
    Project& project = state_.project();
    // The change below writes through this pointer, so nothing may add, remove or reorder target
    // Set Lists between the lookup and the change.
    TargetSetList* target = project.get_target_set_list(std::string_view(list));
    if (!target) throw ValueError("Target Set List " + list + " is not defined.");
    // Must stand before audited_change: a list that stands for one of the user's own keeps its
    // name, and the refusal has to leave no snapshot behind.
    refuse_own_list_change(list, "keeps the name it has on your keyboard");
    // Copied before the change overwrites it, because the audit summary names both the old and the
    // new name. The undo label gives only the new one.
    std::string old = target->name;
    audited_change(
        "plexa_rename", "Renamed Set List " + list + " '" + old + "' to '" + name + "'", "SETLIST " + list,
        std::nullopt,
        [&] {
            target->name = name;
            project.touch();
            return true;
        },
        [&] { return std::optional<StepLabel>(naming_list(project, "Renamed ", list, " to '" + name + "'")); });
    // Asked only after the change is saved, so the report already shows the new name.
    return on_plexa_state(Json::object({{"targetSetList", list}}));
}

Json SetState::on_plexa_rename_slot(const Json& params) {
    host_.sessions().require_session();
    std::string name = name_for_keyboard(params, "Name cannot be empty.");
    std::string slot = required_slot(params);
    std::string list = set_list_number(params);
    // Null means that no selected sound sits in this slot. The name is kept on the placed sound,
    // so an empty slot has nothing to hold it and is refused.
    PatchSelection* patch = set_list_patch(list, slot);
    if (!patch) throw ValueError("Slot " + slot + " is empty - place a sound first.");
    audited_change(
        "plexa_rename_slot", "Renamed Set List " + list + " slot " + slot + " to '" + name + "'",
        "SETLIST " + list + "/" + slot, std::nullopt,
        [&] {
            // Both texts are set to the same name in one change, so one undo step takes both back.
            patch->custom_name = name;
            patch->slot_display_text = name;
            state_.project().touch();
            return true;
        },
        [&] {
            return std::optional<StepLabel>(
                naming_list(state_.project(), "Renamed ", list, ", slot " + slot + " to '" + name + "'"));
        });
    return on_plexa_state(Json::object({{"targetSetList", list}}));
}

// ---- Structure ----------------------------------------------------------------------------------

Json SetState::on_plexa_add_setlist(const Json& params) {
    host_.sessions().require_session();
    Project& project = state_.project();
    // A list the export would refuse is not made, in the words "+ New" is refused with.
    if (std::optional<std::string> refused = new_set_list_refusal(project, BaseOfMoment(project)))
        throw ValueError(*refused);
    // The number is chosen before the change because the summary, the audit reference, the default
    // name and the answer all need it. It throws when no number is left, which still comes before
    // the snapshot.
    std::int64_t index = next_writable_set_list_index(project);
    std::string list = zero_padded(index);
    // Unlike the renames, this does not refuse an unusable name. Text the keyboard cannot show
    // folds to nothing, and the list is then called after its number, such as "Set List 005".
    std::string name = keyboard_name(text_param(params, "name"));
    if (name.empty()) name = "Set List " + list;
    audited_change(
        "plexa_add_setlist", "Created target Set List " + list + " '" + name + "'", "SETLIST " + list, std::nullopt,
        [&] {
            // Only the number and the name are given; the other fields keep their defaults, so the
            // list starts without settings of its own.
            TargetSetList added;
            added.index = index;
            added.name = name;
            project.target_set_lists.push_back(std::move(added));
            project.touch();
            return true;
        },
        [&] { return std::optional<StepLabel>(naming_list(project, "Added ", list, " '" + name + "'")); });
    // The index goes back as a plain number, not as the padded text used for targetSetList, and no
    // state report comes with it.
    return Json::object({{"index", index}, {"name", name}});
}

// ---- Slot comments, settings and colours --------------------------------------------------------

Json SetState::on_plexa_set_comment(const Json& params) {
    host_.sessions().require_session();
    std::string slot = required_slot(params);
    std::string list = set_list_number(params);
    // A note is not trimmed and there is no refusal for an empty one: an empty text replaces the
    // stored note and so clears it.
    std::string comment(utf8_prefix(korg_ascii(text_param(params, "comment"), true), COMMENT_CHARS));
    PatchSelection* patch = set_list_patch(list, slot);
    if (!patch) throw ValueError("Slot " + slot + " is empty \u2014 place a sound first.");
    audited_change(
        "plexa_set_comment", "Edited comment on Set List " + list + " slot " + slot, "SETLIST " + list + "/" + slot,
        std::nullopt,
        [&] {
            patch->slot_comment = comment;
            state_.project().touch();
            return true;
        },
        [&] {
            return std::optional<StepLabel>(naming_list(state_.project(), "Edited the note of ", list, ", slot " + slot));
        });
    return on_plexa_state(Json::object({{"targetSetList", list}}));
}

Json SetState::on_plexa_set_slot_settings(const Json& params) {
    host_.sessions().require_session();
    std::string list = set_list_number(params);
    // Every value is checked before the slots are looked at, so a bad setting is refused even when
    // no slot would have received it.
    Json changes = slot_changes(object_param(params, "settings"));
    // A set, so a slot named twice is changed and counted once.
    std::set<std::string> wanted;
    for (const Json& slot : list_param(params, "targetSlots")) wanted.insert(slot_text(slot));
    std::vector<PatchSelection*> placements;
    for (PatchSelection& patch : state_.project().patches)
        if (is_set_list_placement(patch, list) && wanted.count(patch.target_slot)) placements.push_back(&patch);
    // With no sound in the slots asked for, or no setting given, the answer is 0 updated and
    // neither an audit entry nor an undo step is made.
    if (placements.empty() || changes.empty()) return Json::object({{"updated", 0}});
    std::string count = std::to_string(placements.size());
    audited_change(
        "plexa_set_slot_settings", "Changed " + sorted_keys(changes) + " on " + count + " slot(s) in Set List " + list,
        "SETLIST " + list, std::nullopt,
        [&] {
            for (PatchSelection* patch : placements) {
                // A patch whose settings are not an object yet gets an empty one first, since
                // values can only be stored by key in an object.
                if (!patch->slot_settings.is_object()) patch->slot_settings = Json::object();
                // Merged key by key: settings the request does not name keep their values. With
                // volume 100 stored, a request for font 2 leaves both in place.
                for (const auto& [key, value] : changes.items()) patch->slot_settings[key] = value;
            }
            state_.project().touch();
            return true;
        },
        [&] {
            return std::optional<StepLabel>(
                naming_list(state_.project(), "Changed the settings of " + count + " slot(s) in ", list, ""));
        });
    // Counts the sounds changed, not the slots asked for; slots without a sound are skipped and do
    // not show up here.
    return Json::object({{"updated", placements.size()}});
}

Json SetState::on_plexa_set_color(const Json& params) {
    host_.sessions().require_session();
    std::string list = set_list_number(params);
    const Json& given_color = optional_param(params, "color");
    // No colour given means colour 0, so leaving it out resets the slot to that colour.
    std::int64_t color = given_color.is_null() ? 0 : whole_setting("color", given_color, "Color must be 0..15.");
    if (color < 0 || color > 15) throw ValueError("Color must be 0..15.");
    std::vector<std::string> wanted;
    const Json& slots = optional_param(params, "targetSlots");
    // Read without list_param because a missing list and an empty one differ here: a missing one
    // falls back to the single targetSlot, while an empty one is refused below as no selection.
    if (slots.is_null()) {
        wanted.push_back(required_slot(params));
    } else {
        if (!slots.is_array()) throw ValueError("params.targetSlots: expected a list");
        for (const Json& slot : slots) wanted.push_back(slot_text(slot));
    }
    if (wanted.empty()) throw ValueError("Select at least one slot.");
    std::map<std::string, PatchSelection*> by_slot;
    for (PatchSelection& patch : state_.project().patches)
        if (is_set_list_placement(patch, list)) by_slot[patch.target_slot] = &patch;
    std::vector<PatchSelection*> placements;
    // Slots that hold no sound are passed over. Only when none of the slots asked for holds one is
    // the request refused, naming the first of them.
    for (const std::string& slot : wanted)
        if (auto found = by_slot.find(slot); found != by_slot.end()) placements.push_back(found->second);
    const std::string& first = wanted.front();
    if (placements.empty()) throw ValueError("Slot " + first + " is empty \u2014 place a sound first.");
    std::string count = std::to_string(placements.size());
    bool one = placements.size() == 1;
    std::string summary = one ? "Set color " + std::to_string(color) + " on Set List " + list + " slot " + first
                              : "Set color " + std::to_string(color) + " on " + count + " slots in Set List " + list;
    std::string label = one ? "Coloured Set List " + list + ", slot " + first
                            : "Coloured " + count + " slots in Set List " + list;
    audited_change(
        "plexa_set_color", summary, "SETLIST " + list + "/" + first, std::nullopt,
        [&] {
            // Every sound gets its colour inside the one change, so a single undo takes back the
            // colour of the whole selection.
            for (PatchSelection* patch : placements) patch->slot_color = color;
            state_.project().touch();
            return true;
        },
        [&] { return std::optional<StepLabel>(label); });
    Json report = on_plexa_state(Json::object({{"targetSetList", list}}));
    report["updated"] = placements.size();
    return report;
}

Json SetState::on_plexa_set_list_settings(const Json& params) {
    host_.sessions().require_session();
    std::string list = set_list_number(params);
    Project& project = state_.project();
    TargetSetList* target = project.get_target_set_list(std::string_view(list));
    if (!target) throw ValueError("Set List not found.");
    Json settings = object_param(params, "settings");
    std::vector<std::string> unknown;
    // All unknown names are gathered before refusing, so one message tells the user every key to
    // correct. This check also keeps list_changes from dropping an unknown key in silence.
    for (const auto& [key, value] : settings.items())
        if (std::find(LIST_SETTINGS.begin(), LIST_SETTINGS.end(), key) == LIST_SETTINGS.end()) unknown.push_back(key);
    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());
        std::string named;
        for (const std::string& key : unknown) named += (named.empty() ? "" : ", ") + quoted_text(key);
        throw ValueError("Unknown Set List settings: [" + named + "]");
    }
    // Asked before the values are checked: for one of the user's own lists the answer is that its
    // settings stay, however good the values are.
    refuse_own_list_change(list, "keeps the settings it has on your keyboard");
    Json changes = list_changes(settings);
    audited_change(
        "plexa_set_list_settings", "Changed " + sorted_keys(settings) + " of Set List " + list, "SETLIST " + list,
        std::nullopt,
        [&] {
            // Starts from a copy of the stored settings, or from an empty object when there are
            // none, so settings the request does not name are kept. The list gets the merged
            // result in one assignment.
            Json merged = target->settings && target->settings->is_object() ? *target->settings : Json::object();
            for (const auto& [key, value] : changes.items()) merged[key] = value;
            target->settings = std::move(merged);
            project.touch();
            return true;
        },
        [&] { return std::optional<StepLabel>(naming_list(project, "Changed the settings of ", list, "")); });
    return Json::object({{"updated", 1}});
}

// ---- Transposed-slot hazards --------------------------------------------------------------------

Json SetState::on_plexa_transpose_hazards(const Json& params) {
    // Only reads the project, so unlike the fixes below it needs no audited change and leaves no
    // undo step.
    host_.sessions().require_session();
    const Json& given = optional_param(params, "targetSetList");
    // A list that is missing or empty is passed on as null and does not go through
    // set_list_number, so that "no list named" stays different from naming one.
    Json list = given.is_null() || (given.is_string() && given.get<std::string>().empty())
                    ? Json()
                    : Json(set_list_number(params));
    const Json& slots = optional_param(params, "targetSlots");
    if (!slots.is_null() && !slots.is_array()) throw ValueError("params.targetSlots: expected a list");
    const Project& project = state_.project();
    Json records = Json::array();
    for (Json& record : transpose_hazard::transpose_hazards(project, list, slots)) records.push_back(std::move(record));
    // The same switch the fix below asks before it makes a copy, so the page can tell beforehand
    // whether that way is open.
    return Json::object(
        {{"slots", std::move(records)}, {"keepDrumsAvailable", transpose_hazard::variant_fix_enabled(project)}});
}

// Works in two stages. The mode picks a label and a `change` function, and every refusal is thrown
// while these are prepared. Only then does the audited change run the function. A new way of
// fixing should keep to this: check first, write to the patch only inside `change`.
Json SetState::on_plexa_fix_transpose_hazard(const Json& params) {
    using namespace transpose_hazard;
    host_.sessions().require_session();
    std::string list = set_list_number(params);
    std::string slot = required_slot(params);
    PatchSelection* patch = set_list_patch(list, slot);
    if (!patch) throw ValueError("Slot " + slot + " is empty - place a sound first.");
    Project& project = state_.project();
    std::string where = "Set List " + list + ", slot " + slot;
    std::string mode = strip_unicode(text_param(params, "mode"));
    const Json& timbres = optional_param(params, "timbres");
    if (!timbres.is_null() && !timbres.is_array()) throw ValueError("params.timbres: expected a list");
    std::int64_t transpose = effective_transpose(*patch);
    // An empty object means that the slot plays the original sound; one with content describes the
    // altered copy it plays instead.
    bool has_variant = patch->object_variant.is_object() && !patch->object_variant.empty();

    std::string label;
    std::function<void()> change;
    if (mode == "trans0") {
        // Already at Trans 0 without a copy: answered without a state report, and no undo step is
        // made for a change that changes nothing.
        if (transpose == 0 && !has_variant) return Json::object({{"updated", 0}});
        label = "Set Trans to 0 on " + where;
        // The copy must go together with the transposition, as its parts are shifted against the
        // old value. With Trans +2 its drums sit at -2; left in place at Trans 0, they would sound
        // two semitones low.
        change = [patch] {
            Json settings = patch->slot_settings.is_object() ? patch->slot_settings : Json::object();
            settings["transpose"] = 0;
            patch->slot_settings = std::move(settings);
            patch->object_variant = Json::object();
        };
    } else if (mode == "original" || ((mode == "keepDrums" || mode.empty()) && timbres.is_array() && timbres.empty())) {
        // Reached by asking for the original, or by sending an empty timbre list while keeping
        // drums: with no timbre to hold in place the copy has no purpose. A missing list does not
        // count as empty and goes on to the next branch.
        if (!has_variant) return Json::object({{"updated", 0}});
        label = "Used the original sound again on " + where;
        change = [patch] { patch->object_variant = Json::object(); };
    } else {
        // Only making a copy depends on this switch. Setting Trans to 0 and going back to the
        // original were handled above and work without it.
        if (!variant_fix_enabled(project))
            throw ValueError("Keeping the drums in place is not available yet. Set Trans to 0 for this slot, or keep it "
                             "if you meant it.");
        // The copy holds parts in place by shifting them against the slot's transposition, so at 0
        // there is nothing to shift against.
        if (transpose == 0) throw ValueError("This slot plays Trans 0, so its drums are where the sound was made for.");
        std::optional<Located> located = locate(project, *patch);
        if (!located) throw ValueError("The sound in this slot was not found in its set.");
        std::string source = platform_of(located->key.source_pcg_path);
        std::string target = target_platform(project.output.target_device);
        // An unknown source platform, given as empty, is let through; only a known one that
        // differs from the target keyboard is refused.
        if (!source.empty() && source != target)
            throw ValueError("Copies of " + platform_label(source) + " sounds in a " + platform_label(target) +
                             " Plexa are not supported yet.");
        std::string name = keyboard_name(strip_unicode(text_param(params, "name")));
        if (name.empty()) name = variant_name(located->name, transpose);
        // When no risk is reported, an empty object stands in, so the lookups below find no parts
        // and end in their own refusals.
        Json risk = slot_risk(project, *patch, nullptr, true).value_or(Json::object());
        Json record = Json::object();
        record["transpose"] = transpose;
        if (located->key.object_type == "Combination") {
            // The timbres the hazard check names for this sound. The user may choose among these
            // only; any other number is refused below instead of being skipped.
            std::set<std::int64_t> parts;
            if (risk.contains("timbres"))
                for (const Json& part : risk["timbres"]) parts.insert(to_whole_number(part["timbre"]));
            std::set<std::int64_t> chosen;
            if (timbres.is_array())
                for (const Json& timbre : timbres) chosen.insert(whole_setting("timbres", timbre, "Tick at least one timbre."));
            if (chosen.empty()) throw ValueError("Tick at least one timbre.");
            Json moves = Json::object();
            for (std::int64_t timbre : chosen) {
                if (!parts.count(timbre))
                    throw ValueError("Timbre " + std::to_string(timbre) +
                                     " plays from another instrument or nothing, so it stays as it is.");
                // The opposite of the slot's transposition, so the two cancel: in a slot at +3 a
                // ticked timbre gets -3 and sounds where it was made, while the others still move
                // up by 3. The number becomes text because JSON object keys are texts.
                moves[std::to_string(timbre)] = -transpose;
            }
            record["timbreTranspose"] = std::move(moves);
        } else {
            if (mode != "oscillator" && mode != "keepDrums" && !mode.empty())
                throw ValueError("Unknown way to fix this slot: " + mode + ".");
            Json moves = Json::object();
            // For a Program the user does not choose the parts: every oscillator the hazard check
            // names is shifted against the slot, in the same way as the timbres above.
            if (risk.contains("oscillators"))
                for (const Json& osc : risk["oscillators"]) moves[json_str(osc["oscillator"])] = -transpose;
            // Needs both an explicit true and at least one oscillator to shift, so a missing
            // answer counts as not fixable.
            if (!risk.contains("fixable") || risk["fixable"] != true || moves.empty())
                throw ValueError("This Program plays drums or a Wave Sequence in all of its sound, so a copy cannot "
                                 "keep them apart. Set Trans to 0 for this slot, or keep it.");
            record["oscTranspose"] = std::move(moves);
        }
        record["name"] = name;
        // A trial run whose result is not kept; the project stores only the record that describes
        // the copy. It has to come before the audited change, so that a refusal leaves the project
        // as it was.
        apply_variant(located->key.object_type, located->blob, record);  // refuses a copy it cannot make
        label = "Kept the drums in place on " + where;
        // The record is captured by value because it is local to this branch and is gone by the
        // time the change runs.
        change = [patch, record] { patch->object_variant = record; };
    }
    audited_change(
        "plexa_fix_transpose_hazard", label, "SETLIST " + list + "/" + slot, std::nullopt,
        [&] {
            change();
            project.touch();
            return true;
        },
        [&] { return std::optional<StepLabel>(label); });
    // Taken after the change, so the report describes the slot as it plays now.
    Json report = on_plexa_state(Json::object({{"targetSetList", list}}));
    report["updated"] = 1;
    // Read afresh, since has_variant tells how the slot was before the change. A null variant in
    // the answer means that the slot plays the original sound.
    bool plays_copy = patch->object_variant.is_object() && !patch->object_variant.empty();
    report["variant"] = plays_copy ? patch->object_variant : Json();
    return report;
}

}  // namespace quorvex
