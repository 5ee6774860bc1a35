// Placing chosen sounds on target slots, and clearing, moving and copying them.
#include "core/sets/twin_copies.hpp"

#include <algorithm>

#include "core/sets/own_set.hpp"
#include "core/sets/scanner.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "utils/secure_random.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

constexpr std::size_t SLOT_TEXT_CHARS = 24;

// A payload value counts as given when present and truthy (0, "", false and null are not).
const Json* given(const Json& payload, const char* key) {
    if (!payload.is_object()) return nullptr;
    auto found = payload.find(key);
    if (found == payload.end() || !json_truthy(*found)) return nullptr;
    return &*found;
}

// Missing, null and other falsy values all come out as empty text, so callers test for empty alone
// to apply their defaults.
std::string text_of(const Json& payload, const char* key) {
    const Json* value = given(payload, key);
    return value ? json_str(*value) : std::string();
}

std::string trimmed(const Json& payload, const char* key) { return strip_unicode(text_of(payload, key)); }

// Present and not null: the keys whose empty or zero values still count.
const Json* present(const Json& payload, const char* key) {
    if (!payload.is_object()) return nullptr;
    auto found = payload.find(key);
    return found == payload.end() || found->is_null() ? nullptr : &*found;
}

// Returns -1 when no usable color is given, and otherwise a value from 0 to 15: 20 becomes 15 and
// -3 becomes 0. It reads through present and not given, because 0 is a color of its own.
std::int64_t slot_color_of(const Json& payload) {
    const Json* value = present(payload, "slot_color");
    if (!value) return -1;
    try {
        return std::clamp<std::int64_t>(to_whole_number(*value), 0, 15);
    } catch (const ValueError&) {
        return -1;
    } catch (const TypeError&) {
        return -1;
    }
}

// A reference or an inferred type marks a sound that came through a Set List slot; with neither,
// it was picked from the grid. The strip removes the trailing spaces left when bank and slot are
// empty.
std::string placement_notes(const std::string& reference_hex, const std::string& inferred_type,
                            const std::string& inferred_bank, const std::string& inferred_slot) {
    if (reference_hex.empty() && inferred_type.empty()) return "Placed from PCG source grid";
    return strip_unicode("Placed from donor Set List slot. Raw ref=" + (reference_hex.empty() ? "unknown" : reference_hex) +
                         "; inferred=" + (inferred_type.empty() ? "Unknown" : inferred_type) + " " + inferred_bank + " " +
                         inferred_slot);
}

// The first placement on (bank, key, slot), as a position in `patches`.
std::optional<std::size_t> first_on(const Project& project, std::string_view bank, const std::string& key,
                                    std::string_view slot) {
    const Json key_value(key);
    for (std::size_t i = 0; i < project.patches.size(); ++i)
        if (patch_matches_target(project.patches[i], bank, key_value, slot)) return i;
    return std::nullopt;
}

// Falls back to "SETLIST" when the list is not defined, so moving or copying there still gives a
// label.
std::string destination_label(Project& project, const std::string& key, const std::string& slot) {
    const TargetSetList* list = project.get_target_set_list(key);
    return (list ? list->name : std::string("SETLIST")) + " " + slot;
}

// What prepare_slot_step hands to the move and the copy. The destination is already normalised,
// and `source` is valid for project.patches as that function leaves it, until the vector changes
// again.
struct SlotStep {
    std::size_t source = 0;  // position of the source placement
    std::string to_key;
    std::string to_slot;
    bool same = false;       // source and destination are one slot
};

// Steps shared by moving and copying: find the source, stop on a same-slot request, ask the lock
// question, then clear the destination of everything but the source.
std::optional<SlotStep> prepare_slot_step(Project& project, const Json& source_index, std::string_view from_slot,
                                          const Json& target_index, std::string_view to_slot) {
    const std::string from_key = set_list_key(source_index);
    SlotStep step{0, set_list_key(target_index), slot_number_text(to_slot), false};
    // An empty source slot ends the step here, before the lock question and with the project
    // unchanged.
    std::optional<std::size_t> source = first_on(project, "SETLIST", from_key, from_slot);
    if (!source) return std::nullopt;
    step.source = *source;
    // Both sides are normalised before comparing, so two spellings of one slot count as the same.
    // Returning here also keeps the request from being refused by a lock or from clearing
    // anything.
    if (from_key == step.to_key && slot_number_text(from_slot) == step.to_slot) {
        step.same = true;
        return step;
    }
    // Throws on a refusal, so it has to come before the patches are moved out of the project
    // below.
    refuse_locked_slot(project, "SETLIST", Json(step.to_key), Json(step.to_slot));
    const Json key_value(step.to_key);
    std::vector<PatchSelection> kept;
    kept.reserve(project.patches.size());
    for (std::size_t i = 0; i < project.patches.size(); ++i) {
        if (i != step.source && patch_matches_target(project.patches[i], "SETLIST", key_value, step.to_slot)) continue;
        // Dropping earlier entries shifts the source down, so its position is taken anew. With the
        // source at 5 and the old occupant at 2, four entries are kept before it and it becomes 4.
        if (i == step.source) step.source = kept.size();
        kept.push_back(std::move(project.patches[i]));
    }
    project.patches = std::move(kept);
    return step;
}

}  // namespace

// A missing index and a zero one both mean Set List "000". Comparisons go through this key so that
// a number and its text form agree.
std::string set_list_key(const Json& index) {
    if (!json_truthy(index)) return "000";
    return zero_padded(json_str(index));
}

std::string set_list_key(std::string_view index) { return index.empty() ? "000" : zero_padded(std::string(index)); }

// The Set List and slot are normalised on both sides, but the bank must match exactly: a patch
// with an empty bank does not match "SETLIST".
bool patch_matches_target(const PatchSelection& patch, std::string_view target_bank, const Json& target_set_list_index,
                          std::string_view target_slot) {
    return patch.target_bank == target_bank && set_list_key(patch.target_set_list_index) == set_list_key(target_set_list_index) &&
           slot_number_text(patch.target_slot) == slot_number_text(target_slot);
}

// Writes onto the placement where its sound came from, replacing what an earlier sound in the same
// slot left there. Paths are copied as text, so the patch holds no pointer into the donor record.
void snapshot_patch_source(PatchSelection& patch, const DonorRecord& donor, const std::string& pcg_file,
                           const std::string& set_list_index, const std::string& set_list_slot,
                           const std::string& reference_type, const std::string& reference_bank,
                           const std::string& reference_slot, const std::string& reference_name) {
    patch.source_donor_name = donor.name;
    patch.source_donor_root_path = donor.root_path;
    std::string primary = primary_pcg_path(donor);
    patch.source_pcg_path = primary.empty() ? pcg_file : primary;
    // The companion PCG is recorded only when the sound was picked through a Set List.
    patch.source_setlist_pcg_path = strip_unicode(set_list_index).empty() ? std::string() : set_list_companion(donor);
    patch.source_ksc_paths.clear();
    patch.source_userbank_ksc_paths.clear();
    for (const FileRecord& ksc : donor.ksc_files) {
        patch.source_ksc_paths.push_back(ksc.path);
        // The user bank paths are a subset of source_ksc_paths: such a file is listed in both.
        if (is_userbank_ksc(set_ref_for(donor, ksc), ksc.path)) patch.source_userbank_ksc_paths.push_back(ksc.path);
    }
    patch.source_set_list_index = set_list_index;
    patch.source_set_list_slot = set_list_slot;
    patch.source_reference_type = reference_type;
    patch.source_reference_bank = reference_bank;
    patch.source_reference_slot = reference_slot;
    patch.source_reference_name = reference_name;
    // The status, required files and hashes belong to the sound that stood here before, so they
    // start over.
    patch.resolution_status = "planned";
    patch.required_file_paths.clear();
    patch.file_hashes = {};
}

// Reads and checks the whole payload before writing a placement, then overwrites the one already
// on the target slot or appends a new one. The returned reference points into project.patches and
// lasts only until that vector grows or shrinks.
PatchSelection& place_patch_on_target(Project& project, const Json& payload) {
    const std::string donor_id = text_of(payload, "donor_record_id");
    const DonorRecord* donor = project.get_donor_record(donor_id);
    if (!donor) throw ValueError("The set this sound came from is no longer imported.");
    std::string target_slot = trimmed(payload, "target_slot");
    if (target_slot.empty()) throw ValueError("Choose a Set List slot.");
    target_slot = slot_number_text(target_slot);

    std::string type = trimmed(payload, "type");
    if (type.empty()) type = "Program";
    const std::string bank = trimmed(payload, "bank");
    const std::string slot = trimmed(payload, "slot");
    std::string name = trimmed(payload, "name");
    // The type is never empty by now, so neither is the name: "Program", "A" and "12" give
    // "Program A 12", and with no bank or slot it is just "Program".
    if (name.empty()) name = strip_unicode(type + " " + bank + " " + slot);
    const std::string pcg_file = trimmed(payload, "pcg_file");
    std::string target_bank = trimmed(payload, "target_bank");
    if (target_bank.empty()) target_bank = "SETLIST";
    const std::string key = zero_padded(given(payload, "target_set_list_index") ? trimmed(payload, "target_set_list_index") : "000");
    const std::string reference_hex = trimmed(payload, "reference_hex");
    const std::string inferred_type = trimmed(payload, "inferred_type");
    const std::string inferred_bank = trimmed(payload, "inferred_bank");
    const std::string inferred_slot = trimmed(payload, "inferred_slot");
    const std::string inferred_name = trimmed(payload, "inferred_name");
    const std::string set_list_index = trimmed(payload, "set_list_index");
    // Without a Set List slot of its own, the sound's bank slot is recorded as the source slot.
    const std::string set_list_slot = given(payload, "set_list_slot") ? trimmed(payload, "set_list_slot") : slot;
    std::optional<std::string> slot_comment;
    // An empty comment is kept as an empty text, distinct from no comment at all, which is why
    // this asks present and not given.
    if (const Json* comment = present(payload, "slot_comment")) slot_comment = json_str(*comment);
    const std::int64_t slot_color = slot_color_of(payload);

    project.ensure_target_set_lists();
    const TargetSetList* target = project.get_target_set_list(key);
    // A sound in a bank only stands on no Set List, so it needs none defined.
    if (!target && target_bank == "SETLIST")
        throw ValueError("Set List " + key +
                         " is not in the set you are building: choose a Set List on the Set Lists page, then add "
                         "the sound again.");
    refuse_locked_slot(project, target_bank, Json(key), Json(target_slot));

    std::string display(utf8_prefix(strip_unicode(given(payload, "slot_display_text") ? text_of(payload, "slot_display_text") : name),
                                    SLOT_TEXT_CHARS));
    // Reached when the given display text is only white space; the name then stands in.
    if (display.empty()) display = std::string(utf8_prefix(name, SLOT_TEXT_CHARS));
    const std::string notes = placement_notes(reference_hex, inferred_type, inferred_bank, inferred_slot);
    const std::string label = (target ? target->name : target_bank) + " " + target_slot;
    const std::string& reference_name = inferred_name.empty() ? name : inferred_name;

    // Shared by both branches below. It leaves out the id, target bank and target slot: a found
    // placement already matches on bank and slot, and a new one gets all three before the call.
    auto fill = [&](PatchSelection& patch) {
        patch.type = type;
        patch.donor_record_id = donor_id;
        patch.pcg_file = pcg_file;
        patch.bank = bank;
        patch.slot = slot;
        patch.name = name;
        patch.slot_display_text = display;
        patch.slot_comment = slot_comment;
        patch.slot_color = slot_color;
        patch.selected = true;
        patch.target_set_list_index = key;
        patch.target_label = label;
        patch.notes = notes;
        snapshot_patch_source(patch, *donor, pcg_file, set_list_index, set_list_slot, inferred_type, inferred_bank,
                              inferred_slot, reference_name);
    };
    if (std::optional<std::size_t> existing = first_on(project, target_bank, key, target_slot)) {
        // Overwriting in place keeps the placement's id and its position in the list.
        PatchSelection& patch = project.patches[*existing];
        fill(patch);
        project.touch();
        return patch;
    }
    PatchSelection patch;
    patch.id = "patch_" + random_uuid4().substr(0, 12);
    patch.target_bank = target_bank;
    patch.target_slot = target_slot;
    fill(patch);
    project.patches.push_back(std::move(patch));
    project.touch();
    // `patch` was moved from, so the stored element is returned.
    return project.patches.back();
}

// Removes the first match and hands it to the caller, who then owns it. An empty slot gives
// nullopt and leaves the project untouched, and an empty bank means "SETLIST".
std::optional<PatchSelection> clear_target_slot(Project& project, const Json& target_set_list_index,
                                                std::string_view target_slot, std::string_view target_bank) {
    const std::string key = set_list_key(target_set_list_index);
    std::optional<std::size_t> found = first_on(project, target_bank.empty() ? "SETLIST" : target_bank, key, target_slot);
    if (!found) return std::nullopt;
    PatchSelection removed = std::move(project.patches[*found]);
    project.patches.erase(project.patches.begin() + static_cast<std::ptrdiff_t>(*found));
    project.touch();
    return removed;
}

// The sound replaces whatever was on the destination and keeps its id. Returns null when the
// source slot is empty; a move onto the same slot returns the placement unchanged, without
// touching the project.
PatchSelection* move_target_slot(Project& project, const Json& source_set_list_index, std::string_view from_slot,
                                 const Json& target_set_list_index, std::string_view to_slot) {
    std::optional<SlotStep> step = prepare_slot_step(project, source_set_list_index, from_slot, target_set_list_index, to_slot);
    if (!step) return nullptr;
    PatchSelection& patch = project.patches[step->source];
    if (step->same) return &patch;
    patch.target_set_list_index = step->to_key;
    patch.target_slot = step->to_slot;
    patch.target_label = destination_label(project, step->to_key, step->to_slot);
    project.touch();
    return &patch;
}

PatchSelection* copy_target_slot(Project& project, const Json& source_set_list_index, std::string_view from_slot,
                                 const Json& target_set_list_index, std::string_view to_slot) {
    std::optional<SlotStep> step = prepare_slot_step(project, source_set_list_index, from_slot, target_set_list_index, to_slot);
    if (!step) return nullptr;
    if (step->same) return &project.patches[step->source];
    // A separate value, because push_back may reallocate the vector the source lives in. It takes
    // over the source's fields except for the new id and the destination set below.
    PatchSelection copy = project.patches[step->source];
    copy.id = new_id("patch");
    copy.target_set_list_index = step->to_key;
    copy.target_slot = step->to_slot;
    copy.target_label = destination_label(project, step->to_key, step->to_slot);
    project.patches.push_back(std::move(copy));
    project.touch();
    return &project.patches.back();
}

}  // namespace quorvex
