/*
 * Lists, sets and undoes the choices that make a timbre of a placed Combination play another
 * Program. The choices live in project.timbre_repoints, one entry per Combination key with rows
 * keyed by timbre number from 1; is_replacement tells single replacements from bulk repoints in
 * the same entry. A changing request first finds its target and prepares the rows, then writes
 * them through record_change and forgets the resolved samples of the placements concerned, so that
 * they are worked out again. A replacement may also need a companion placement that carries its
 * Program, and its preview applies the whole step to a copy of the project to measure memory.
 */
#include "service/placement/timbre_replacement.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "core/objects/donor_objects.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/dep_resolution.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/twin_copies.hpp"
#include "core/timbres/mute_layers.hpp"
#include "core/timbres/timbre_parts.hpp"
#include "models/project_schema.hpp"
#include "models/timbre_repoints.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "security/operations.hpp"
#include "core/samples/sample_transfer.hpp"
#include "service/donors/donor_library.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/setstate/set_state.hpp"
#include "utils/faults.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "files/names/display_sizes.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// A timbre number, an optional parameter's list of them, as whole numbers.
std::set<std::int64_t> whole_numbers(const Json& values) {
    // A missing or empty value gives an empty set, which the callers read as no numbers chosen,
    // not as an error. Repeated numbers collapse into one.
    std::set<std::int64_t> out;
    if (!json_truthy(values)) return out;
    if (!values.is_array()) throw ValueError("Choose the parts as a list of numbers.");
    for (const Json& value : values) out.insert(to_whole_number(value));
    return out;
}

// Only adds an s: 1 gives "1 silent part" and 3 gives "3 silent parts", so the word must have a
// regular plural.
std::string plural(std::int64_t count, std::string_view word) {
    return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}


// The member as stored, or an empty value of the kind the row shows.
Json stored_or_empty(const Json& row, const char* key, const Json& empty) {
    // Missing, null and empty members all come back as the given empty value. A filled member of
    // another kind is passed through as it is, so callers that go on to iterate test is_object
    // themselves.
    if (!row.is_object()) return empty;
    auto found = row.find(key);
    if (found == row.end() || !json_truthy(*found)) return empty;
    return *found;
}

// A missing number reads as -1 and not 0, because 0 is a real bank id and a real slot and would
// point at the wrong Program.
std::int64_t stored_number(const Json& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end() || found->is_null()) return -1;
    return to_whole_number(*found);
}


// A status without a word here, 2 for example, is shown as its number.
std::string status_name(int status) {
    switch (status) {
        case 0: return "Off";
        case 1: return "INT";
        case 3: return "EXT";
        case 4: return "EX2";
        default: return std::to_string(status);
    }
}


// The set that holds the Combination's .PCG, else the set the sound was placed from.
std::string set_id_of(SetReader& reader, const PlacedCombination& placed) {
    const DonorRecord* holder = reader.donor_for(placed.pcg_path);
    return holder ? holder->id : placed.patch->donor_record_id;
}

}  // namespace

void TimbreReplacement::bind_handlers(Dispatcher& table) {
    table.bind("plexa.mute_layers", *this, &TimbreReplacement::on_plexa_mute_layers);
    table.bind("plexa.mute_timbres", *this, &TimbreReplacement::on_plexa_mute_timbres);
    table.bind("plexa.timbre_repoints", *this, &TimbreReplacement::on_plexa_timbre_repoints);
    table.bind("plexa.set_timbre_repoint", *this, &TimbreReplacement::on_plexa_set_timbre_repoint);
    table.bind("plexa.clear_timbre_repoint", *this, &TimbreReplacement::on_plexa_clear_timbre_repoint);
    table.bind("plexa.timbre_replace.parts", *this, &TimbreReplacement::on_plexa_timbre_replace_parts);
    table.bind("plexa.timbre_replace.candidates", *this, &TimbreReplacement::on_plexa_timbre_replace_candidates);
    table.bind("plexa.timbre_replace.preview", *this, &TimbreReplacement::on_plexa_timbre_replace_preview);
    table.bind("plexa.timbre_replace.set", *this, &TimbreReplacement::on_plexa_timbre_replace_set);
    table.bind("plexa.timbre_replace.clear", *this, &TimbreReplacement::on_plexa_timbre_replace_clear);
    table.bind("plexa.room_check", *this, &TimbreReplacement::on_plexa_room_check);
    table.bind("plexa.allow_replace_unused", *this, &TimbreReplacement::on_plexa_allow_replace_unused);
}

// ---------------------------------------------------------------------------------------------
// Shared steps

std::optional<std::set<std::string>> TimbreReplacement::timbre_patch_ids(const Json& params) const {
    // The address is taken from the first of patchIds, patchId and targetSlot that is given. No
    // address at all returns nullopt, which callers treat as the whole project, while an empty set
    // means that something was addressed and nothing was found there. The two must not be merged:
    // on_plexa_clear_timbre_repoint clears every Combination on nullopt and none on an empty set.
    const Json& listed = optional_param(params, "patchIds");
    // An empty list is still an address, so it gives an empty set and not nullopt.
    if (listed.is_array()) {
        std::set<std::string> ids;
        for (const Json& id : listed) ids.insert(json_str(id));
        return ids;
    }
    const Json& one = optional_param(params, "patchId");
    if (json_truthy(one)) return std::set<std::string>{json_str(one)};
    const Json& slot_value = optional_param(params, "targetSlot");
    std::string slot_text = slot_value.is_null() ? std::string() : strip_unicode(json_str(slot_value));
    if (slot_text.empty()) return std::nullopt;
    const Json& list_value = optional_param(params, "targetSetList");
    std::string set_list = zero_padded(list_value.is_null() ? std::string("000") : json_str(list_value));
    // The text goes through a number before it is padded, so " 7", "7" and "007" all look for slot
    // 007. The stored target_slot is compared as text and has to be in the padded form.
    std::string slot = zero_padded(to_whole_number(Json(slot_text)));
    std::set<std::string> ids;
    for (const PatchSelection& patch : state_.project().patches) {
        if (!patch.selected || patch.target_slot != slot) continue;
        // A placement in a bank can carry the same slot number as one in the Set List, so it is
        // passed over here. An empty bank counts as the Set List.
        if (!patch.target_bank.empty() && patch.target_bank != "SETLIST") continue;
        std::string index = patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index;
        if (zero_padded(index) == set_list) ids.insert(patch.id);
    }
    return ids;
}

// The file lists of these placements were worked out for the Programs their timbres played before,
// so they are emptied and the status goes back to planned. Paths, reasons and confidences are
// cleared together because they describe the same files. A placement without recorded reasons is
// left untouched, its paths included.
void TimbreReplacement::forget_resolved_samples(Project& project, const std::set<std::string>& ids) {
    for (PatchSelection& patch : project.patches) {
        if (!ids.contains(patch.id) || patch.required_file_reasons.empty()) continue;
        patch.required_file_paths.clear();
        patch.required_file_reasons = TextMap();
        patch.required_file_confidences = TextMap();
        patch.resolution_status = "planned";
    }
}

// Reads one of two forms: a "gm" bank number with a slot for a General MIDI Program, or packageId,
// deviceBankId and slot for a Program of a set. The second form may enter the set into the
// project, so callers take pointers into the project after this call or find them again.
TimbreReplacement::Choice TimbreReplacement::replacement_from(const Json& params) {
    const Json& chosen = optional_param(params, "replacement");
    if (!json_truthy(chosen) || !chosen.is_object()) throw ValueError(std::string(CHOOSE_THE_PROGRAM));
    if (chosen.contains("gm")) {
        std::int64_t bank = to_whole_number(chosen["gm"]);
        std::int64_t number = chosen.contains("slot") ? to_whole_number(chosen["slot"]) : 0;
        // A missing slot reads as 0; a slot outside 0 to 127 or a bank that is_gm rejects is
        // refused.
        if (!is_gm(bank) || number < 0 || number > 127) throw ValueError(std::string(REFUSAL_GM_RANGE));
        Replacement gm{.gm = true, .source_pcg_path = "", .device_bank_id = bank, .slot = number,
                       .name = gm_bank_name(bank) + " " + zero_padded(number)};
        // A General MIDI choice has no set behind it, so the donor is null and the package id
        // empty; code that needs the donor must test it first.
        return Choice{gm, nullptr, ""};
    }
    std::string package_id = set_text(chosen, "packageId");
    DonorRecord& donor = state_.sets().get_donor(package_id);
    std::string path = LoadedSets::primary_pcg(donor);
    std::int64_t bank = to_whole_number(required_param(chosen, "deviceBankId"));
    std::int64_t slot = to_whole_number(required_param(chosen, "slot"));
    SetReader reader(state_.project());
    // The look-up proves that the set holds the Program before anything is stored, and the name is
    // taken from the set and not from the request.
    std::optional<DonorObject> found = reader.object(path, "Program", bank, slot);
    if (!found) throw ValueError(std::string(REFUSAL_NOT_IN_SET));
    Replacement program{.gm = false, .source_pcg_path = path, .device_bank_id = bank, .slot = slot, .name = found->name};
    return Choice{program, &donor, package_id};
}

// The key names a Combination and not a placement, so two placements of the same Combination share
// one entry. on_plexa_clear_timbre_repoint and replace_target build the key by the same rule, the
// set holding the file first and the placement's own set otherwise; if one of them differed, it
// would miss entries the others stored.
std::string TimbreReplacement::key_of(SetReader& reader, const PlacedCombination& placed) const {
    return combination_key(set_id_of(reader, placed), placed.device_bank_id, placed.slot);
}

// The one way the repoint and replacement requests write to the project. The change runs inside
// audited_change, and touch follows it, so a change that throws never reaches touch. Callers do
// their checks beforehand and leave only the writing to the callback.
void TimbreReplacement::record_change(std::string_view action, const std::string& summary,
                                      const std::string& target_ref, const std::function<void()>& change) {
    state_.audited_change(action, OpRefs{.summary = summary, .target_ref = target_ref},
                          [&](const std::string&) -> std::optional<std::string> {
                              change();
                              state_.project().touch();
                              return summary;
                          });
}

// ---------------------------------------------------------------------------------------------
// Reports

Json TimbreReplacement::on_plexa_mute_layers(const Json&) {
    host_.sessions().require_session();
    std::vector<SoundWithMuteLayers> found = placed_sounds_with_mute_layers(state_.project());
    Json sounds = Json::array();
    std::int64_t layers = 0;
    for (const SoundWithMuteLayers& sound : found) {
        sounds.push_back(sound.to_dict());
        layers += sound.layers;
    }
    return Json{{"sounds", std::move(sounds)}, {"layerCount", layers}};
}

Json TimbreReplacement::on_plexa_mute_timbres(const Json& params) {
    host_.sessions().require_session();
    const Project& project = state_.project();
    std::optional<std::set<std::string>> ids = timbre_patch_ids(params);
    std::vector<Json> found = silent_timbre_sounds(project, ids, ids.has_value());
    std::vector<std::string> notes;
    // Called for its notes only; the active repoints it returns are not needed here.
    if (!project.timbre_repoints.empty()) active_repoints(project, nullptr, &notes);
    Json sounds(found);
    if (!sounds.is_array()) sounds = Json::array();
    sounds_.with_where(sounds);
    std::int64_t repointable = 0;
    std::int64_t repointed = 0;
    for (const Json& sound : sounds) {
        for (const Json& timbre : sound["timbres"]) {
            // The two counts are independent: a timbre with a repointable verdict that already has
            // a repoint adds one to each.
            if (is_repointable(timbre.value("verdict", ""))) ++repointable;
            auto repoint = timbre.find("repoint");
            if (repoint != timbre.end() && json_truthy(*repoint)) ++repointed;
        }
    }
    return Json{{"sounds", std::move(sounds)},
                {"model", model_name(project.output.target_device)},
                {"repointable", repointable},
                {"repointed", repointed},
                {"notes", notes}};
}

// Lists the rows as stored, including those not in force and those whose Combination is no longer
// placed; the latter come with an empty patchIds list.
Json TimbreReplacement::on_plexa_timbre_repoints(const Json&) {
    host_.sessions().require_session();
    const Project& project = state_.project();
    std::vector<std::string> notes;
    ActiveRepoints active;
    if (!project.timbre_repoints.empty()) active = active_repoints(project, nullptr, &notes);
    // One Combination can be placed several times, so each place maps to a list of placement ids.
    std::map<CombinationPlace, std::vector<std::string>> placed_at;
    for (const PlacedCombination& placed : placed_combinations(project))
        placed_at[{norm_path(placed.pcg_path), placed.device_bank_id, placed.slot}].push_back(placed.patch->id);

    Json rows = Json::array();
    for (const auto& [key, entry] : project.timbre_repoints.items()) {
        if (!entry.is_object()) continue;
        // Both sides go through norm_path, so two spellings of one path that it brings together
        // meet under the same place. An entry without a bank or slot gets -1 there.
        CombinationPlace place{norm_path(json_str(stored_or_empty(entry, "sourcePcgPath", Json("")))),
                               stored_number(entry, "deviceBankId"),
                               stored_number(entry, "slot")};
        const Json timbres = stored_or_empty(entry, "timbres", Json::object());
        if (!timbres.is_object()) continue;
        std::vector<std::pair<std::int64_t, const Json*>> numbered;
        // The row keys are text and would sort "10" before "2", so they are turned into numbers
        // before sorting. The pointers refer to rows inside timbres, which stays alive until the
        // rows are written out.
        for (const auto& [number, row] : timbres.items()) numbered.emplace_back(to_whole_number(Json(number)), &row);
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        auto ids = placed_at.find(place);
        auto kept = active.find(place);
        for (const auto& [number, row] : numbered) {
            Json out = Json::object();
            out["combinationKey"] = key;
            out["combination"] = json_str(stored_or_empty(entry, "name", Json("")));
            out["patchIds"] = ids == placed_at.end() ? Json::array() : Json(ids->second);
            out["timbre"] = number;
            out["original"] = stored_or_empty(*row, "original", Json::object());
            out["replacement"] = stored_or_empty(*row, "replacement", Json::object());
            out["reasons"] = stored_or_empty(*row, "reasons", Json::array());
            out["verdict"] = stored_or_empty(*row, "verdict", Json(""));
            // Stored timbre numbers start at 1 and the active set counts from 0, so the row for
            // timbre 3 is looked up as 2.
            out["active"] = kept != active.end() && kept->second.contains(static_cast<int>(number - 1));
            rows.push_back(std::move(out));
        }
    }
    return Json{{"repoints", std::move(rows)}, {"notes", notes}};
}

// ---------------------------------------------------------------------------------------------
// Repoints

Json TimbreReplacement::on_plexa_set_timbre_repoint(const Json& params) {
    host_.sessions().require_session();
    // Read before any pointer into the project is taken, because fetching the chosen set may add a
    // record to the project.
    Choice choice = replacement_from(params);
    Project& project = state_.project();

    std::optional<std::set<std::string>> addressed;
    const Json& patch_ids = optional_param(params, "patchIds");
    // The text "all" leaves the address unset, which means every placed Combination, the same as
    // giving no address.
    if (!(patch_ids.is_string() && patch_ids.get<std::string>() == "all")) addressed = timbre_patch_ids(params);
    std::map<std::string, std::set<std::int64_t>> wanted;
    const Json& parts = optional_param(params, "parts");
    if (json_truthy(parts) && parts.is_array()) {
        for (const Json& part : parts) {
            if (!part.is_object()) continue;
            // A patchId listed twice keeps only the numbers of its last part.
            wanted[json_str(part.value("patchId", Json()))] = whole_numbers(part.value("timbres", Json()));
        }
    }
    if (!wanted.empty()) {
        // A parts list replaces any other address: only the sounds it names are worked on. As each
        // of them then has its own numbers, the common "timbres" list matters only when no parts
        // are given.
        addressed = std::set<std::string>();
        for (const auto& [id, numbers] : wanted) addressed->insert(id);
    }
    const std::set<std::int64_t> default_timbres = whole_numbers(optional_param(params, "timbres"));
    std::set<std::string> verdicts;
    const Json& verdict_list = optional_param(params, "verdicts");
    if (json_truthy(verdict_list) && verdict_list.is_array())
        for (const Json& v : verdict_list) verdicts.insert(json_str(v));
    // The verdicts choose the timbres only when no timbre numbers are given; without a verdict
    // list the preselected ones apply.
    if (verdicts.empty()) verdicts.insert(PRESELECTED.begin(), PRESELECTED.end());

    SetReader reader(project);
    const std::set<PlacedProgramKey> placed_programs = placed_program_keys(project);
    // New entries are collected here and the project keeps its old ones until record_change runs,
    // so a throw on the way leaves the stored repoints as they were.
    Json updates = Json::object();
    std::set<std::string> touched;
    Json refused = Json::array();
    std::int64_t count = 0;
    const std::vector<PlacedCombination> combinations = placed_combinations(project);
    for (const PlacedCombination& placed : combinations) {
        const PatchSelection& sound = *placed.patch;
        if (addressed && !addressed->contains(sound.id)) continue;
        const std::string key = key_of(reader, placed);
        // Noted before the duplicate check below: a second placement of the same Combination adds
        // no entry, but it plays the changed one and must have its samples forgotten too.
        touched.insert(sound.id);
        if (updates.contains(key)) continue;
        // A refusal concerns one Combination only, so it is collected and the others go on. It
        // becomes an error only if the request ends up changing nothing.
        if (auto why = replacement_refusal(reader, choice.replacement, placed.pcg_path, placed_programs, your_set(project))) {
            refused.push_back(Json{{"combination", placed.name.empty() ? sound.name : placed.name}, {"reason", *why}});
            continue;
        }
        // A working copy: rows can be dropped and added here while the stored entry stays whole
        // for the count of dropped rows further down.
        Json entry = project.timbre_repoints.contains(key) ? parse_json(dump_json(project.timbre_repoints[key]))
                                                           : Json::object();
        // The digest ties the rows to the exact bytes of the Combination. If these have changed,
        // the stored rows describe other timbres, so the entry is started afresh and its old rows
        // go.
        if (!json_truthy(entry) || !entry.is_object() ||
            entry.value("combiDigest", Json("")) != Json(digest(ByteView(placed.record))))
            entry = stored_entry(set_id_of(reader, placed), placed.pcg_path, placed.device_bank_id, placed.slot,
                                 placed.name, ByteView(placed.record));
        if (!entry["timbres"].is_object()) entry["timbres"] = Json::object();
        auto own = wanted.find(sound.id);
        const std::set<std::int64_t>& want = own != wanted.end() ? own->second : default_timbres;
        // With its own list the sound's earlier repoints are cut down to the listed numbers. With
        // rows 2 and 5 stored and [5] asked for, row 2 goes, unless it is a replacement, which
        // this request never removes for being unlisted.
        if (own != wanted.end()) {
            Json kept = Json::object();
            for (const auto& [number, row] : entry["timbres"].items())
                if (is_replacement(row) || want.contains(to_whole_number(Json(number)))) kept[number] = row;
            entry["timbres"] = std::move(kept);
        }
        for (const Json& v : judge_combination(reader, placed.pcg_path, ByteView(placed.record))) {
            const std::string verdict = v.value("verdict", "");
            const std::int64_t timbre = v["timbre"].get<std::int64_t>();
            const std::string number = std::to_string(timbre);
            if (!is_repointable(verdict)) continue;
            // A timbre given its own replacement keeps it; a bulk repoint does not write over it.
            if (entry["timbres"].contains(number) && is_replacement(entry["timbres"][number])) continue;
            // Numbers come before verdicts: with [2, 5] only timbres 2 and 5 are considered,
            // whichever repointable verdict they have, and without numbers the verdict list
            // decides.
            if (!want.empty() && !want.contains(timbre)) continue;
            if (want.empty() && !verdicts.contains(verdict)) continue;
            // A timbre that already plays the chosen Program of the same file would be pointed at
            // itself, so it is passed over. A General MIDI choice has no file to compare.
            if (!choice.replacement.gm && norm_path(placed.pcg_path) == norm_path(choice.replacement.source_pcg_path) &&
                v["deviceBankId"] == Json(choice.replacement.device_bank_id) && v["slot"] == Json(choice.replacement.slot))
                continue;
            Json chosen = choice.replacement.to_dict();
            chosen["packageId"] = choice.package_id;
            chosen["donorRecordId"] = choice.donor ? choice.donor->id : std::string();
            // The Program the Combination itself names is stored beside the chosen one, so the
            // report can show both without reading the set again.
            entry["timbres"][number] = Json{
                {"verdict", verdict},
                {"reasons", v.value("reasons", Json::array())},
                {"original", Json{{"deviceBankId", v["deviceBankId"]}, {"slot", v["slot"]}, {"name", v["program"]}}},
                {"replacement", std::move(chosen)}};
            ++count;
        }
        // An entry left without rows is staged only if the project has one under this key, because
        // the write step then has to erase it. A new entry without rows is never staged.
        if (!entry["timbres"].empty() || project.timbre_repoints.contains(key)) updates[key] = std::move(entry);
    }
    if (!updates.empty()) {
        // Sounds outside the address may play the same Combination, and the entry applies to them
        // as well, so their samples have to be forgotten too.
        for (const PlacedCombination& placed : combinations)
            if (updates.contains(key_of(reader, placed))) touched.insert(placed.patch->id);
    }
    // Parts the user no longer ticks are dropped even when nothing new is repointed: the choice
    // is theirs and must not be lost.
    std::int64_t dropped = 0;
    // Counts the rows that are stored now but absent from the staged entry: with 2 and 5 stored
    // and 5 and 7 staged, one is dropped.
    for (const auto& [key, entry] : updates.items()) {
        const Json* stored = project.timbre_repoints.contains(key) ? &project.timbre_repoints[key] : nullptr;
        const Json before = stored ? stored_or_empty(*stored, "timbres", Json::object()) : Json::object();
        if (!before.is_object()) continue;
        for (const auto& [number, row] : before.items())
            if (!entry["timbres"].contains(number)) ++dropped;
    }
    // With nothing added or dropped no change is recorded. The first refusal is then thrown so
    // that the user learns why; without a refusal the answer is a plain zero.
    if (count == 0 && dropped == 0) {
        if (!refused.empty()) throw ValueError(refused[0]["reason"].get<std::string>());
        return Json{{"repointed", 0}, {"combinations", 0}, {"refused", Json::array()}, {"warning", ""}};
    }
    std::string warning;
    // This only warns and the repoint still goes ahead, unlike the refusals above.
    if (count > 0 && !choice.replacement.gm && reader.platform(choice.replacement.source_pcg_path) == "duderu" &&
        target_platform(project.output.target_device) == "nautilus")
        warning = "'" + choice.replacement.name +
                  "' comes from a DUDERU set, so its whole Program bank travels with it into " + your_set(project) +
                  ". A Program from a NAUTILUS set takes one slot.";
    const std::int64_t entries = static_cast<std::int64_t>(updates.size());
    const std::string summary =
        count > 0 ? "Pointed " + plural(count, "silent part") + " at '" + choice.replacement.name + "'"
                  : (dropped == 1 ? std::string("1 part plays its own Program again")
                                  : std::to_string(dropped) + " parts play their own Programs again");
    record_change("plexa_set_timbre_repoint", summary, std::to_string(entries) + " Combination(s)", [&] {
        Project& live = state_.project();
        for (auto& [key, entry] : updates.items()) {
            // An entry is written only while it has rows and erased otherwise, so no empty entries
            // are left behind.
            if (!entry["timbres"].empty()) live.timbre_repoints[key] = entry;
            else live.timbre_repoints.erase(key);
        }
        forget_resolved_samples(live, touched);
    });
    return Json{{"repointed", count},
                {"combinations", entries},
                {"refused", std::move(refused)},
                {"warning", warning},
                {"model", model_name(project.output.target_device)}};
}

// Removes bulk repoints only. Replacement rows are kept, since they may have companion placements,
// which on_plexa_timbre_replace_clear settles after removing such a row.
Json TimbreReplacement::on_plexa_clear_timbre_repoint(const Json& params) {
    host_.sessions().require_session();
    Project& project = state_.project();
    std::optional<std::set<std::string>> ids = timbre_patch_ids(params);
    // The numbers are turned into text because the row keys are text. No numbers means every
    // timbre.
    std::set<std::string> numbers;
    for (std::int64_t n : whole_numbers(optional_param(params, "timbres"))) numbers.insert(std::to_string(n));

    std::vector<std::string> keys;
    std::set<std::string> touched;
    if (!ids) {
        // Without an address the keys come from the stored entries and not from the placements, so
        // entries whose Combination is no longer placed are cleared as well.
        for (const auto& [key, entry] : project.timbre_repoints.items()) keys.push_back(key);
        for (const PatchSelection& patch : project.patches) touched.insert(patch.id);
    } else {
        for (const PlacedCombination& placed : placed_combinations(project)) {
            if (!ids->contains(placed.patch->id)) continue;
            const DonorRecord* holder = donor_for_pcg(project, placed.pcg_path);
            std::string key = combination_key(holder ? holder->id : placed.patch->donor_record_id,
                                              placed.device_bank_id, placed.slot);
            // Two placements of one Combination give one key, which keeps its rows from being
            // counted twice, while both placements are still noted as touched.
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
            touched.insert(placed.patch->id);
        }
    }
    Json updates = Json::object();
    std::int64_t cleared = 0;
    for (const std::string& key : keys) {
        if (!project.timbre_repoints.contains(key)) continue;
        Json entry = parse_json(dump_json(project.timbre_repoints[key]));
        if (!entry.is_object()) continue;
        Json kept = Json::object();
        const Json timbres = stored_or_empty(entry, "timbres", Json::object());
        for (const auto& [number, row] : timbres.items()) {
            // With [3] asked for and repoints on 2 and 3, row 2 is kept and row 3 counts as
            // cleared.
            if (is_replacement(row) || (!numbers.empty() && !numbers.contains(number))) kept[number] = row;
            else ++cleared;
        }
        entry["timbres"] = std::move(kept);
        updates[key] = std::move(entry);
    }
    // Nothing matched, so the request ends before a change is recorded.
    if (cleared == 0) return Json{{"cleared", 0}};
    const std::string summary = cleared == 1 ? std::string("1 part plays its own Program again")
                                             : std::to_string(cleared) + " parts play their own Programs again";
    record_change("plexa_clear_timbre_repoint", summary, std::to_string(updates.size()) + " Combination(s)", [&] {
        Project& live = state_.project();
        for (auto& [key, entry] : updates.items()) {
            if (!entry["timbres"].empty()) live.timbre_repoints[key] = entry;
            else live.timbre_repoints.erase(key);
        }
        forget_resolved_samples(live, touched);
    });
    return Json{{"cleared", cleared}};
}

// ---------------------------------------------------------------------------------------------
// Replacements: finding, planning, applying, measuring

TimbreReplacement::Target TimbreReplacement::replace_target(const Json& params) {
    // Finds the one placed Combination a request means, by patchId, by packageId with deviceBankId
    // and slot, or by targetSlot when neither id is given. The first match in placement order
    // wins, and finding none throws. The result holds pointers into the project, so it must be
    // found again after the project's records change.
    Project& project = state_.project();
    std::string patch_id = set_text(params, "patchId");
    const std::string package_id = set_text(params, "packageId");
    std::vector<PlacedCombination> placed = placed_combinations(project);
    if (patch_id.empty() && package_id.empty()) {
        const Json& slot_value = optional_param(params, "targetSlot");
        std::string slot_text = slot_value.is_null() ? std::string() : strip_unicode(json_str(slot_value));
        if (!slot_text.empty()) {
            const Json& list = optional_param(params, "targetSetList");
            // Only the slot fields are passed on, so timbre_patch_ids is sure to take its slot
            // branch.
            Json ask{{"targetSetList", list.is_null() ? Json("000") : list}, {"targetSlot", slot_text}};
            std::set<std::string> at_slot = timbre_patch_ids(ask).value_or(std::set<std::string>());
            std::set<std::string> combinations;
            // The slot may hold other sounds as well; only ids that are also placed Combinations
            // remain, and a slot without one is refused.
            for (const PlacedCombination& item : placed)
                if (at_slot.contains(item.patch->id)) combinations.insert(item.patch->id);
            if (combinations.empty()) throw ValueError(std::string(NOT_IN_YOUR_PLEXA));
            // If several Combinations share the slot, the one whose id sorts first as text is
            // taken, so the same request gives the same answer while the project is unchanged.
            patch_id = *combinations.begin();
        }
    }
    const DonorRecord* donor = package_id.empty() ? nullptr : state_.sets().loaded_donor(package_id);
    std::optional<std::pair<std::int64_t, std::int64_t>> wanted;
    // Bank and slot are required only when no patchId is known. The donor is tested here, which is
    // why the loop below can read donor->id whenever wanted is set.
    if (patch_id.empty()) {
        if (!donor) throw ValueError(std::string(NOT_IN_YOUR_PLEXA));
        wanted.emplace(to_whole_number(required_param(params, "deviceBankId")),
                       to_whole_number(required_param(params, "slot")));
    }
    for (PlacedCombination& item : placed) {
        if (!patch_id.empty() && item.patch->id != patch_id) continue;
        if (wanted && (item.patch->donor_record_id != donor->id ||
                       std::make_pair(item.device_bank_id, item.slot) != *wanted))
            continue;
        const DonorRecord* holder = donor_for_pcg(project, item.pcg_path);
        // Falls back to the set the sound was placed from. That record may be missing too, so
        // target.donor can be null and the key then uses the id stored in the placement.
        if (!holder) holder = project.get_donor_record(item.patch->donor_record_id);
        std::string key = combination_key(holder ? holder->id : item.patch->donor_record_id, item.device_bank_id,
                                          item.slot);
        return Target{std::move(item), holder, std::move(key)};
    }
    throw ValueError(std::string(NOT_IN_YOUR_PLEXA));
}

// Fills target and choice for the caller and returns the plan; it writes no repoint. The target is
// looked up first, so an address that fits nothing is refused before any set is fetched.
ReplacementPlan TimbreReplacement::replacement_plan(const Json& params, Target& target, Choice& choice) {
    target = replace_target(params);
    const std::size_t sets_before = state_.project().donor_records.size();
    choice = replacement_from(params);
    // Fetching the chosen set may have entered it into the project: find the target again.
    if (state_.project().donor_records.size() != sets_before) target = replace_target(params);
    const PlacedCombination& combination = target.combination;
    SetReader reader(state_.project());
    // A missing timbre is passed on as 0, which is no timbre, since they are numbered from 1.
    const Json& timbre = optional_param(params, "timbre");
    ReplacementRequest request{
        .combination_pcg = combination.pcg_path,
        .combination_bank = combination.device_bank_id,
        .combination_slot = combination.slot,
        .combination_blob = combination.record,
        .combination_name = combination.name.empty() ? combination.patch->name : combination.name,
        .donor_record_id = target.donor ? target.donor->id : combination.patch->donor_record_id,
        .timbre = json_truthy(timbre) ? timbre : Json(0),
        .replacement = choice.replacement,
        .package_id = choice.package_id,
        .replacement_donor = choice.donor,
    };
    return plan_replacement(state_.project(), reader, request);
}

// Places the chosen Program as a sound of its own in the banks, so that it goes into the set being
// built even though no Set List slot plays it.
PatchSelection& TimbreReplacement::place_companion(Project& project, const DonorRecord& donor,
                                                   const Replacement& program) {
    std::shared_ptr<const PcgInventory> inventory = state_.sets().inventory(program.source_pcg_path, set_file_of(donor, program.source_pcg_path).set);
    // The bank and the slot range are checked before the slot is read below, so a Program the set
    // no longer holds is refused.
    const PcgBankMap* bank =
        inventory ? find_bank_by_device_id(*inventory, "Program", program.device_bank_id) : nullptr;
    if (!bank || program.slot < 0 || program.slot >= static_cast<std::int64_t>(bank->slots.size()))
        throw ValueError(std::string(REFUSAL_NOT_IN_SET));
    // The lowest bank-only slot of Set List 000 that no other placement in the banks uses.
    std::set<std::int64_t> used;
    for (const PatchSelection& patch : project.patches) {
        std::string target_bank = patch.target_bank.empty() ? "SETLIST" : patch.target_bank;
        if (target_bank == "SETLIST") continue;
        if (zero_padded(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index) != "000") continue;
        const std::string& slot = patch.target_slot;
        // Slots that are not plain digits are ignored, and the length limit keeps stoll from
        // overflowing.
        if (!slot.empty() && slot.size() < 10 && std::all_of(slot.begin(), slot.end(), [](char c) { return c >= '0' && c <= '9'; }))
            used.insert(std::stoll(slot));
    }
    // With 0, 1 and 3 in use the loop stops at 2.
    std::int64_t free_slot = 0;
    while (used.contains(free_slot)) ++free_slot;

    // The name in the set file comes first; the name carried by the choice serves only when that
    // one is blank.
    std::string name = strip_unicode(bank->slots[program.slot].name);
    if (name.empty()) name = strip_unicode(program.name);
    // The set list and reference fields stay empty because this Program comes straight from a bank
    // and not from a Set List slot. The "BANK" target keeps it out of the Set List, and the scan
    // above recognises earlier companions by it.
    const Json payload{{"donor_record_id", donor.id},
                       {"type", "Program"},
                       {"pcg_file", fs::path(program.source_pcg_path).filename().string()},
                       {"bank", bank->label},
                       {"slot", zero_padded(program.slot)},
                       {"name", name},
                       {"target_slot", zero_padded(free_slot)},
                       {"target_bank", "BANK"},
                       {"target_set_list_index", "000"},
                       {"set_list_index", ""},
                       {"set_list_slot", ""},
                       {"reference_hex", ""},
                       {"inferred_type", "Program"},
                       {"inferred_bank", std::to_string(program.device_bank_id)},
                       {"inferred_slot", std::to_string(program.slot)},
                       {"inferred_name", name},
                       {"slot_comment", nullptr},
                       {"slot_color", -1}};
    return place_patch_on_target(project, payload);
}

// Writes the planned row into the project it is given, which is a copy for a preview and the live
// one for the real change. It returns the companion's id, or an empty text if none is needed, and
// adds that id to ids so that the caller forgets the companion's samples too.
std::string TimbreReplacement::apply_replacement(Project& project, const ReplacementPlan& plan,
                                                 std::set<std::string>& ids, const DonorRecord* donor) {
    Json entry = project.timbre_repoints.contains(plan.combination_key)
                     ? parse_json(dump_json(project.timbre_repoints[plan.combination_key]))
                     : Json::object();
    // Rows kept for other bytes of this Combination are dropped, as in
    // on_plexa_set_timbre_repoint. The plan carries the digest but not the record, so the entry is
    // made from an empty view and the digest is set right after.
    if (!entry.is_object() || entry.empty() || entry.value("combiDigest", Json("")) != Json(plan.combination_digest)) {
        entry = stored_entry(plan.donor_record_id, plan.combination_pcg, plan.combination_bank, plan.combination_slot,
                             plan.combination, ByteView());
        entry["combiDigest"] = plan.combination_digest;
    }
    if (!entry["timbres"].is_object()) entry["timbres"] = Json::object();
    std::string companion_id;
    if (plan.companion_needed) {
        if (!donor) throw ValueError(std::string(REFUSAL_NOT_IN_SET));
        const std::string tag = companion_tag(plan.combination_key, plan.timbre);
        // An existing companion for the same Program is used again, so two timbres that play one
        // Program share one placement.
        PatchSelection* companion = companion_for(project, plan.replacement);
        if (!companion) {
            companion = &place_companion(project, *donor, plan.replacement);
            // A new companion starts without tags, so the only one it carries is the one added
            // below.
            companion->brought_for.clear();
        }
        companion->selected = true;
        // The tags record which timbres need this companion. Going through a set keeps them sorted
        // and lets the same replacement be applied twice without adding its tag twice.
        std::set<std::string> tags(companion->brought_for.begin(), companion->brought_for.end());
        tags.insert(tag);
        companion->brought_for.assign(tags.begin(), tags.end());
        // The id is copied because settle_companions may remove placements, and the pointer must
        // not be used after that.
        companion_id = companion->id;
        ids.insert(companion_id);
    }
    // Takes the place of any row the timbre had, whether repoint or replacement.
    entry["timbres"][std::to_string(plan.timbre)] = plan.row(companion_id, false);
    project.timbre_repoints[plan.combination_key] = std::move(entry);
    // Must come after the entry is stored: it is given only the project, so it can take the new
    // row into account only once it is there. A companion that served the previous row of this
    // timbre can go at this point.
    settle_companions(project);
    return companion_id;
}

// Resolves the selected placements and then adds up their files with union_files. The resolved
// lists are written into the project that is passed in, so measuring the live project fills them
// in there as well.
FileSizes TimbreReplacement::memory_now(Project& project) {
    // A failed resolution is logged and the sum goes on with the files already known, so a set
    // that cannot be read does not block the preview.
    try {
        resolve_selected_patch_files(project);
    } catch (const EngineError& fault) {
        log_event(host_.log(), "timbre_replace_resolve_warn", Json{{"error", fault.type_name()}});
    } catch (const std::exception&) {
        log_event(host_.log(), "timbre_replace_resolve_warn", Json{{"error", "Exception"}});
    }
    const SizeMap& sizes = set_state_.path_size_map();
    return union_files(project, [&](const std::string& key) -> std::optional<std::int64_t> {
        auto found = sizes.find(key);
        // An unrecorded size is passed on as none and not as 0, so that union_files can tell it
        // from an empty file.
        if (found == sizes.end()) return std::nullopt;
        return found->second;
    });
}

// Looks at the first placement that carries the tag of this Combination and timbre. It is
// meaningful only after memory_now has run on the same project, because that fills in the file
// lists read here; without a tagged placement the answer is false.
bool TimbreReplacement::companion_finds_no_samples(const Project& project, const ReplacementPlan& plan) {
    const std::string tag = companion_tag(plan.combination_key, plan.timbre);
    for (const PatchSelection& patch : project.patches) {
        if (std::find(patch.brought_for.begin(), patch.brought_for.end(), tag) == patch.brought_for.end()) continue;
        bool has_sample = std::any_of(patch.required_file_paths.begin(), patch.required_file_paths.end(),
                                      [](const std::string& path) {
                                          std::string lower = lower_unicode(path);
                                          // The path is lowered first, so "PIANO.KSF" counts as a
                                          // sample as well.
                                          return lower.size() >= 4 && lower.ends_with(".ksf");
                                      });
        // Some samples found is not enough: a placement marked samples_missing counts as silent
        // too.
        return !has_sample || patch.resolution_status == "samples_missing";
    }
    return false;
}

// Compares by file, bank and slot and not by placement id, so all placements of one Combination
// are found. A placement that is no Combination never matches.
bool TimbreReplacement::same_combination(const PatchSelection& patch, std::string_view pcg_path, std::int64_t bank,
                                         std::int64_t slot) {
    std::optional<CombinationPlace> place = combination_of_patch(patch);
    if (!place) return false;
    return norm_path(std::get<0>(*place)) == norm_path(pcg_path) && std::get<1>(*place) == bank &&
           std::get<2>(*place) == slot;
}

// Plans the replacement, applies it to a copy of the project and compares the sample memory before
// and after. Both the preview request and the real change use it, so a replacement is held to the
// same refusals in both.
TimbreReplacement::Preview TimbreReplacement::replacement_preview(const Json& params) {
    Target target;
    Choice choice;
    ReplacementPlan plan = replacement_plan(params, target, choice);
    Json payload = plan.to_dict();
    Preview preview{payload, plan, choice.donor};
    // A refused plan goes back without memory figures, as there is nothing to apply.
    if (plan.refusal && !plan.refusal->empty()) return preview;

    Project& live = state_.project();
    // Measured before the copy is made: the copy then starts with the resolved file lists, and
    // only the placements forgotten below have to be worked out again.
    const FileSizes before = memory_now(live);
    Project copy = Project::from_dict(parse_json(dump_json(live.to_dict())));
    std::set<std::string> ids;
    for (const PatchSelection& patch : copy.patches)
        if (same_combination(patch, plan.combination_pcg, plan.combination_bank, plan.combination_slot))
            ids.insert(patch.id);
    apply_replacement(copy, plan, ids, choice.donor);
    // Must stand between applying and measuring, or the copy would still count the files of the
    // Program the timbre played before.
    forget_resolved_samples(copy, ids);
    const FileSizes after = memory_now(copy);
    if (plan.companion_needed && companion_finds_no_samples(copy, plan)) {
        std::string refusal = "'" + plan.replacement.name + "' plays samples that " +
                              (plan.replacement_set.empty() ? std::string("its set") : plan.replacement_set) +
                              " does not hold (their multisample files are not in the set's folder), so it would be "
                              "silent in " + your_set(copy) + ". Choose another Program.";
        // Set in both places because they have different readers: on_plexa_timbre_replace_set
        // checks the plan, and the preview request returns the payload.
        preview.plan.refusal = refusal;
        preview.payload["refusal"] = refusal;
        return preview;
    }
    Json memory = memory_change(before, after);
    const std::int64_t limit = target_device_limit_bytes(live.output.target_device);
    const TargetDevice& device = target_device_info(live.output.target_device);
    const std::int64_t before_bytes = memory["beforeBytes"].get<std::int64_t>();
    const std::int64_t after_bytes = memory["afterBytes"].get<std::int64_t>();
    memory["limitBytes"] = limit;
    memory["limitLabel"] = std::string(device.limit_label);
    memory["beforeSize"] = display_size(static_cast<double>(before_bytes));
    memory["afterSize"] = display_size(static_cast<double>(after_bytes));
    double percent = 0.0;
    // Rounded to one decimal and capped at 100: 1234 bytes of 4000 give 308.5, which rounds to 309
    // and so 30.9 percent. Without a limit it stays 0, which also avoids a division by zero.
    if (limit > 0)
        percent = std::min(100.0, std::round(static_cast<double>(after_bytes) * 1000.0 / static_cast<double>(limit)) / 10.0);
    memory["percent"] = percent;
    // Taken from the bytes and not from the percentage, which is capped and cannot show an
    // overrun.
    memory["overLimit"] = after_bytes > limit;
    for (const char* side : {"brings", "frees"})
        memory[side]["size"] = display_size(static_cast<double>(memory[side]["bytes"].get<std::int64_t>()));
    // Going over the limit adds a note and does not refuse the replacement.
    if (after_bytes > limit)
        preview.payload["notes"].push_back(your_set_first(live) + " would need " + memory["afterSize"].get<std::string>() +
                                           " of sample memory; the keyboard has " + std::string(device.limit_label) + ".");
    preview.payload["memory"] = std::move(memory);
    return preview;
}

// ---------------------------------------------------------------------------------------------
// Replacement requests

Json TimbreReplacement::on_plexa_timbre_replace_parts(const Json& params) {
    // Reports every timbre of the Combination, including those that cannot be replaced, which come
    // with the reason why. Registered replacements are shown even when they are not in force.
    host_.sessions().require_session();
    Target target = replace_target(params);
    const Project& project = state_.project();
    const PlacedCombination& combination = target.combination;
    SetReader reader(project);
    const std::string platform = reader.platform(combination.pcg_path);
    const Json entry = project.timbre_repoints.contains(target.key) ? project.timbre_repoints[target.key] : Json::object();
    // The entry was stored for other bytes of this Combination, so none of its replacements is
    // reported as active.
    const bool stale = json_truthy(entry) && entry.is_object() &&
                       entry.value("combiDigest", Json("")) != Json(digest(ByteView(combination.record)));
    const std::map<int, Json> registered = registered_parts(entry.is_object() ? entry : Json::object());
    std::vector<std::string> notes;
    ActiveRepoints active;
    if (!project.timbre_repoints.empty()) active = active_repoints(project, nullptr, &notes, false);
    auto kept = active.find(CombinationPlace{norm_path(combination.pcg_path), combination.device_bank_id, combination.slot});

    Json parts = Json::array();
    for (const TimbrePart& played :
         timbre_parts(ByteView(combination.record), reader.load(combination.pcg_path), platform)) {
        const hd1_timbre_decoding::CombiTimbre& timbre = played.timbre;
        std::string why;
        // All three conditions are needed: bank 0 slot 0 is also a real Program, so a timbre there
        // that plays stays replaceable.
        if (timbre.sends_midi_out())
            why = "set to " + status_name(timbre.status) + ": it plays an external instrument";
        else if (timbre.device_bank_id == 0 && timbre.program_slot == 0 && !timbre.plays)
            why = "not used";
        Json part = Json::object();
        // Shown from 1, while the registered and active look-ups below use the index from 0.
        part["timbre"] = timbre.timbre_index + 1;
        part["status"] = status_name(timbre.status);
        part["plays"] = timbre.plays;
        part["program"] = played.program;
        part["where"] = program_place(timbre.device_bank_id, timbre.program_slot, platform);
        part["replaceable"] = why.empty();
        part["why"] = why;
        part["replacement"] = nullptr;
        auto row = registered.find(timbre.timbre_index);
        if (row != registered.end()) {
            const Json chosen = stored_or_empty(row->second, "replacement", Json::object());
            const bool gm = chosen.value("kind", Json("")) == Json("gm");
            const std::string source = json_truthy(chosen.value("sourcePcgPath", Json()))
                                           ? json_str(chosen["sourcePcgPath"]) : std::string();
            // A General MIDI Program has no source file, so no platform is looked up for it and
            // its place is worded without a model.
            const std::string model = gm ? std::string() : reader.platform(source);
            const bool in_force = kept != active.end() && kept->second.contains(timbre.timbre_index) && !stale;
            part["replacement"] = Json{
                {"name", json_truthy(chosen.value("name", Json())) ? json_str(chosen["name"]) : std::string()},
                {"set", json_truthy(chosen.value("set", Json())) ? json_str(chosen["set"]) : std::string()},
                {"gm", gm},
                {"where", program_place(stored_number(chosen, "deviceBankId"), stored_number(chosen, "slot"), model)},
                {"active", in_force},
                {"bringsItsOwnSet", json_truthy(row->second.value("companion", Json()))},
                {"fromEdit", json_truthy(row->second.value("fromEdit", Json()))}};
        }
        parts.push_back(std::move(part));
    }
    // The notes quote the name stored in the entry, which can differ from the Combination's
    // present one, so the stored name is preferred for the search below.
    const std::string stored_name =
        json_truthy(entry.is_object() ? entry.value("name", Json()) : Json()) ? json_str(entry["name"]) : combination.name;
    Json own_notes = Json::array();
    // The notes cover the whole project. Searching for the name with its quotes keeps those of
    // 'Pad 2' out of the answer for 'Pad'.
    for (const std::string& note : notes)
        if (note.find("'" + stored_name + "'") != std::string::npos) own_notes.push_back(note);
    return Json{{"combination", combination.name.empty() ? combination.patch->name : combination.name},
                {"combinationKey", target.key},
                {"patchId", combination.patch->id},
                {"set", target.donor ? target.donor->name : combination.patch->source_donor_name},
                {"model", model_name(project.output.target_device)},
                {"stale", stale},
                {"parts", std::move(parts)},
                {"notes", std::move(own_notes)}};
}

// Answers in two stages: without a packageId only the loaded sets, and with one also a page of
// that set's Programs, each judged on whether it plays.
Json TimbreReplacement::on_plexa_timbre_replace_candidates(const Json& params) {
    host_.sessions().require_session();
    const Project& project = state_.project();
    const std::string platform = target_platform(project.output.target_device);
    const std::string model = model_name(project.output.target_device);
    std::vector<Json> sets;
    for (const auto& [package_id, donor] : loaded_sets()) {
        if (donor->pcg_files.empty()) continue;
        std::string detected;
        try {
            const fs::path pcg = LoadedSets::primary_pcg(*donor);
            const SetFileAt main = set_file_of(*donor, pcg.string());
            detected = detect_model_profile(main.name, main.set);
        } catch (const ValueError&) {
            // A set whose main file is missing, unreadable or unrecognised is left out of the
            // list, so that it does not stop the user from choosing another.
            continue;
        } catch (const std::system_error&) {
            continue;
        }
        // Only a NAUTILUS set for a DUDERU target is unusable; the other way round is allowed.
        // Unusable sets stay in the list with a reason.
        const bool usable = !(detected == "nautilus" && platform == "duderu");
        sets.push_back(Json{{"packageId", package_id},
                            {"name", donor->name},
                            {"platform", detected},
                            {"usable", usable},
                            {"why", usable ? std::string() : "its sounds do not play on a " + model}});
    }
    std::stable_sort(sets.begin(), sets.end(), [](const Json& a, const Json& b) {
        return lower_unicode(a["name"].get<std::string>()) < lower_unicode(b["name"].get<std::string>());
    });
    Json answer{{"sets", sets}, {"model", model}, {"programs", Json::array()}, {"total", 0}};
    const std::string package_id = set_text(params, "packageId");
    if (package_id.empty()) return answer;

    DonorRecord& donor = state_.sets().get_donor(package_id);
    const std::string pcg = LoadedSets::primary_pcg(donor);
    const std::string query = lower_unicode(strip_unicode(set_text(params, "query")));
    // A negative offset reads as 0, and the limit below is held between 1 and 200: 500 becomes 200
    // and -5 becomes 1.
    std::int64_t offset = std::max<std::int64_t>(0, json_truthy(optional_param(params, "offset"))
                                                        ? to_whole_number(params["offset"]) : 0);
    std::int64_t limit = json_truthy(optional_param(params, "limit")) ? to_whole_number(params["limit"]) : 100;
    limit = std::clamp<std::int64_t>(limit, 1, 200);

    // Filtered by name before paging: only the Programs of the page are judged.
    const Json listing = library_.list_pcg_objects(Json{{"packageId", package_id}}, "Program");
    const std::string listing_model = listing.contains("platform") && listing["platform"].is_string()
                                          ? listing["platform"].get<std::string>() : std::string();
    // The rows are pointed into, so they must outlive the paging below: no temporary copy.
    static const Json no_rows = Json::array();
    const auto items = listing.find("items");
    const Json& rows = items != listing.end() && items->is_array() ? *items : no_rows;
    std::vector<const Json*> matching;
    for (const Json& row : rows)
        if (query.empty() || lower_unicode(json_str(row.value("name", Json("")))).find(query) != std::string::npos)
            matching.push_back(&row);
    SetReader reader(project);
    Json programs = Json::array();
    // The start is capped at the number of matches, so an offset past the end gives an empty page.
    // With 250 matches, offset 200 and limit 100, the page holds 50 rows.
    for (std::size_t i = static_cast<std::size_t>(std::min<std::int64_t>(offset, matching.size()));
         i < matching.size() && static_cast<std::int64_t>(programs.size()) < limit; ++i) {
        const Json& row = *matching[i];
        const std::int64_t bank_id = to_whole_number(row["deviceBankId"]);
        const std::int64_t slot = to_whole_number(row["slot"]);
        // The bank's own label is used when the listing has one; otherwise the name is worked out
        // from the bank id and the listing's platform.
        std::string label = json_truthy(row.value("bank", Json())) ? json_str(row["bank"])
                                                                  : korg_bank_name("Program", bank_id, listing_model);
        const Judgement judged = reader.judge(pcg, bank_id, slot).first;
        std::string why;
        for (const std::string& reason : judged.reasons) why += (why.empty() ? "" : "; ") + reason;
        programs.push_back(Json{{"deviceBankId", row["deviceBankId"]},
                                {"slot", row["slot"]},
                                {"name", row.value("name", Json(""))},
                                {"where", label + " " + zero_padded(slot)},
                                {"engines", row.value("engines", Json::array())},
                                {"sampleSize", row.value("sampleSize", Json(""))},
                                {"plays", judged.verdict == VERDICT_OK},
                                {"why", judged.verdict == VERDICT_OK ? std::string() : why}});
    }
    answer["programs"] = std::move(programs);
    // The count of all matches and not of this page, so the caller knows whether there is more to
    // fetch.
    answer["total"] = matching.size();
    answer["packageId"] = package_id;
    answer["set"] = donor.name;
    answer["offset"] = offset;
    return answer;
}

// Records no change: the replacement exists only in the copy, and a refusal comes back in the
// payload instead of as an error.
Json TimbreReplacement::on_plexa_timbre_replace_preview(const Json& params) {
    host_.sessions().require_session();
    return replacement_preview(params).payload;
}

// Runs the preview again instead of relying on an earlier one, so refusal and figures belong to
// the project as it is now. Here a refusal is thrown, before anything is recorded.
Json TimbreReplacement::on_plexa_timbre_replace_set(const Json& params) {
    host_.sessions().require_session();
    Preview preview = replacement_preview(params);
    const ReplacementPlan& plan = preview.plan;
    if (plan.refusal && !plan.refusal->empty()) throw ValueError(*plan.refusal);
    std::set<std::string> ids;
    // Gathered from the live project; the preview's own ids came from its copy and are gone.
    for (const PatchSelection& patch : state_.project().patches)
        if (same_combination(patch, plan.combination_pcg, plan.combination_bank, plan.combination_slot))
            ids.insert(patch.id);
    const std::string number = std::to_string(plan.timbre);
    const std::string summary =
        "Timbre " + number + " of '" + plan.combination + "' plays '" + plan.replacement.name + "'";
    std::string companion;
    record_change("plexa_timbre_replace_set", summary, "Combination timbre " + number, [&] {
        companion = apply_replacement(state_.project(), plan, ids, preview.donor);
        // Comes after apply_replacement, which has by then added the companion to ids.
        forget_resolved_samples(state_.project(), ids);
    });
    preview.payload["kept"] = true;
    preview.payload["companion"] = !companion.empty();
    return preview.payload;
}

// Takes back single replacements only; the bulk repoints of the same Combination stay. The timbres
// play their own Programs again because their rows are gone.
Json TimbreReplacement::on_plexa_timbre_replace_clear(const Json& params) {
    host_.sessions().require_session();
    Target target = replace_target(params);
    Project& project = state_.project();
    // A copy, so that it can still be read inside the callback while the live entry is overwritten
    // or erased.
    const Json entry = project.timbre_repoints.contains(target.key) ? project.timbre_repoints[target.key] : Json();
    std::optional<std::string> only;
    const Json& timbre = optional_param(params, "timbre");
    // A null or empty timbre means all replacements of the Combination; a number limits the
    // request to that one.
    if (!timbre.is_null() && !(timbre.is_string() && timbre.get<std::string>().empty()))
        only = std::to_string(to_whole_number(timbre));
    std::vector<std::string> removed;
    const Json rows = entry.is_object() ? stored_or_empty(entry, "timbres", Json::object()) : Json::object();
    if (rows.is_object())
        for (const auto& [number, row] : rows.items())
            if (is_replacement(row) && (!only || number == *only)) removed.push_back(number);
    // Without a matching replacement the request ends here and no change is recorded.
    if (removed.empty()) return Json{{"cleared", 0}};

    const std::string& name = target.combination.name;
    const std::string summary =
        removed.size() == 1 ? "Timbre " + removed.front() + " of '" + name + "' plays its own Program again"
                            : std::to_string(removed.size()) + " parts of '" + name + "' play their own Programs again";
    std::set<std::string> ids;
    for (const PatchSelection& patch : project.patches)
        if (same_combination(patch, target.combination.pcg_path, target.combination.device_bank_id,
                             target.combination.slot))
            ids.insert(patch.id);
    std::vector<std::string> gone;
    record_change("plexa_timbre_replace_clear", summary, std::to_string(removed.size()) + " part(s)", [&] {
        Project& live = state_.project();
        Json left = Json::object();
        // Everything not on the removal list is carried over, and below it goes back into a copy
        // of the entry, so name, place and digest are kept.
        for (const auto& [number, row] : rows.items())
            if (std::find(removed.begin(), removed.end(), number) == removed.end()) left[number] = row;
        if (!left.empty()) {
            Json kept = parse_json(dump_json(entry));
            kept["timbres"] = std::move(left);
            live.timbre_repoints[target.key] = std::move(kept);
        } else {
            live.timbre_repoints.erase(target.key);
        }
        // Runs after the rows are gone, so companions that served only them can be removed; how
        // many went is reported to the caller.
        gone = settle_companions(live);
        forget_resolved_samples(live, ids);
    });
    return Json{{"cleared", removed.size()}, {"companionsRemoved", gone.size()}};
}

// Pairs each package id with its loaded set and leaves out ids that have none. The pointers are
// borrowed and must not be deleted by the caller.
std::vector<std::pair<std::string, DonorRecord*>> TimbreReplacement::loaded_sets() {
    std::vector<std::pair<std::string, DonorRecord*>> out;
    for (const std::string& package_id : state_.sets().package_ids())
        if (DonorRecord* donor = state_.sets().loaded_donor(package_id)) out.emplace_back(package_id, donor);
    return out;
}

}  // namespace quorvex
