/*
 * Plans the change of one Combination timbre's Program and measures what a change of the placed
 * sounds does to sample memory. plan_replacement fills a ReplacementPlan in steps: the request and
 * the present Program first, then the refusal checks, and notes only when nothing refused. The
 * finished plan renders itself as a row or as the app's JSON. Placed Programs are matched by
 * normalised path, bank and slot. For memory, union_files builds a list without duplicates and
 * memory_change compares two such lists by key, so both must be keyed the same way.
 */
#include "core/timbres/timbre_swap.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "models/project_schema.hpp"
#include "models/timbre_repoints.hpp"
#include "files/names/name_parts.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// A template, so that the const and the non-const companion_for share one search; the pointer
// returned is as const as the project passed in. It refers to an element of project.patches and
// lasts no longer than that element does.
template <typename ProjectT>
auto find_companion(ProjectT& project, const Replacement& replacement) -> decltype(&project.patches.front()) {
    const std::string wanted_path = norm_path(replacement.source_pcg_path);
    // Patches hold bank and slot as text, so the numbers are turned into text for the comparison:
    // slot 7 matches a stored "7", but not "07".
    const std::string wanted_bank = std::to_string(replacement.device_bank_id);
    const std::string wanted_slot = std::to_string(replacement.slot);
    for (auto& patch : project.patches) {
        if (patch.brought_for.empty() || patch.target_slot.empty()) continue;
        if (lower_unicode(patch.source_reference_type) != "program") continue;
        // The source path wins, and pcg_file stands in when it is empty.
        // customer_placed_program_keys uses the same fallback, so both see a patch under the same
        // path.
        const std::string& path = patch.source_pcg_path.empty() ? patch.pcg_file : patch.source_pcg_path;
        if (norm_path(path) != wanted_path) continue;
        if (strip_unicode(patch.source_reference_bank) != wanted_bank) continue;
        if (strip_unicode(patch.source_reference_slot) != wanted_slot) continue;
        return &patch;
    }
    return nullptr;
}

// The key a sample file of `set` is counted under: its place as the folder held for the set tells
// it (set_file_place), lower-cased, or the text as listed when it has none.
std::string file_key(const SetRef& set, const std::string& path) {
    // The failures caught here only mean that no place can be told; the file still counts, under
    // its listed text. Any other exception goes on to the caller.
    try {
        return lower_unicode(set_file_place(set_ref_for(set, path), path));
    } catch (const FileError&) {
    } catch (const FilePermissionError&) {
    } catch (const ValueError&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    return lower_unicode(path);
}

bool ends_with(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// Sorts files by the ending of their key, which relies on keys being lower-cased. Bytes are added
// up for all entries, whatever their ending: a .kmp of 100 bytes, a .ksf of 2000 and another file
// of 50 give 1 multisample, 1 sample and 2150 bytes.
Json summary(const FileSizes& files) {
    constexpr std::size_t kShownNames = 12;
    std::vector<std::string> names;
    std::int64_t samples = 0;
    std::int64_t bytes = 0;
    for (const auto& [key, size] : files) {
        if (ends_with(key, ".kmp")) names.push_back(upper_unicode(name_stem(final_name(key))));
        if (ends_with(key, ".ksf")) ++samples;
        bytes += size;
    }
    std::sort(names.begin(), names.end());
    // Counted before the list is cut, so 15 multisamples report 15 along with 12 names. Sorting
    // also has to come before the cut, or the names kept would depend on the order of the files.
    const auto count = static_cast<std::int64_t>(names.size());
    if (names.size() > kShownNames) names.resize(kShownNames);
    Json out = Json::object();
    out["multisamples"] = count;
    out["multisampleNames"] = names;
    out["samples"] = samples;
    out["bytes"] = bytes;
    return out;
}

// The entries of `files` whose key `other` lacks, in the order of `files`.
FileSizes missing_from(const FileSizes& files, const FileSizes& other) {
    std::unordered_set<std::string> keys;
    // Only keys are compared. A file present in both lists with different sizes is therefore
    // neither brought nor freed, though the totals do show the difference.
    for (const auto& entry : other) keys.insert(entry.first);
    FileSizes out;
    for (const auto& entry : files)
        if (!keys.count(entry.first)) out.push_back(entry);
    return out;
}

std::int64_t total_bytes(const FileSizes& files) {
    std::int64_t total = 0;
    for (const auto& entry : files) total += entry.second;
    return total;
}

// Accepts ASCII digits only, so empty text, a sign, a blank or a decimal point fails and what
// passes can be handed to std::stoll, provided it is short enough.
bool is_whole_text(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The part of a Combination that a timbre number names, or none.
std::optional<hd1_timbre_decoding::CombiTimbre> timbre_at(ByteView combination, std::int64_t index) {
    // `index` counts from 0, unlike the timbre number in a request, so the caller subtracts 1.
    for (const hd1_timbre_decoding::CombiTimbre& timbre : hd1_timbre_decoding::decode_combi_timbres(combination))
        if (timbre.timbre_index == index) return timbre;
    return std::nullopt;
}

std::string timbre_refusal(const std::string& timbre_text, std::string_view rest) {
    return "Timbre " + timbre_text + std::string(rest);
}

// The first check the present timbre fails, or none.
std::optional<std::string> present_timbre_refusal(const ReplacementPlan& plan, const std::string& timbre_text,
                                                  const std::optional<hd1_timbre_decoding::CombiTimbre>& present) {
    // Has to be the first check, because the ones below read through `present`.
    if (plan.timbre < 1 || plan.timbre > 16 || !present) return "Choose a part from Timbre 1 to Timbre 16.";
    if (present->sends_midi_out()) {
        std::string status(hd1_timbre_decoding::status_name(present->status).value_or("EXT"));
        return timbre_refusal(timbre_text, " is set to " + status +
                                               ": it plays an external instrument, not a Program of this keyboard.");
    }
    // Bank 0, slot 0 is also a place that a playing timbre can name, so the timbre counts as
    // unused only when it does not play either.
    if (present->device_bank_id == 0 && present->program_slot == 0 && !present->plays)
        return timbre_refusal(timbre_text, " is not used in this Combination.");
    const Replacement& choice = plan.replacement;
    // A GM choice skips this test. For others, path, bank and slot must all agree: the same bank
    // and slot in another set is a different Program.
    if (!choice.gm && norm_path(choice.source_pcg_path) == norm_path(plan.combination_pcg) &&
        choice.device_bank_id == present->device_bank_id && choice.slot == present->program_slot) {
        // plan.original must be filled in before this function is called, since get_ref needs
        // "name" to hold a string. When that name is empty, the choice's name is shown.
        const std::string& shown = plan.original["name"].get_ref<const std::string&>();
        return timbre_refusal(timbre_text, " already plays '" + (shown.empty() ? choice.name : shown) + "'.");
    }
    return std::nullopt;
}

// A record is empty only if its name is blank and all bytes from offset 4 on are zero. The first
// four bytes are not looked at, and a nameless record with other data still counts as a Program.
bool holds_no_program(const DonorObject& object) {
    if (!strip_unicode(object.name).empty()) return false;
    ByteView bytes(object.record);
    for (std::size_t at = 4; at < bytes.size(); ++at)
        if (bytes.u8(at) != 0) return false;
    return true;
}

// The notes the user reads about a choice from a set that passed every check.
void add_notes(ReplacementPlan& plan, SetReader& reader, const Project& project, bool other_set,
               const std::string& timbre_text) {
    const Replacement& choice = plan.replacement;
    const std::string target = target_platform(project.output.target_device);
    if (other_set && reader.platform(choice.source_pcg_path) == "duderu" && target == "nautilus")
        plan.notes.push_back("'" + choice.name +
                             "' comes from a DUDERU set, so its whole Program bank travels with it into " + your_set(project) +
                             ".");
    if (plan.companion_needed) {
        const std::string set_words = plan.replacement_set.empty() ? "its own set" : plan.replacement_set;
        plan.notes.push_back("'" + choice.name + "' plays samples of " + set_words +
                             ": they go into " + your_set(project) +
                             " with it, and the Program is listed under \"In banks only\".");
    }
    // The verdict is about the Program being replaced, not the chosen one. The closing words about
    // the new one hold because this function is called only after the choice's refusal check has
    // passed.
    if (plan.verdict != VERDICT_OK && !plan.reasons.empty())
        plan.notes.push_back("Timbre " + timbre_text + "'s own Program may not play on a " + model_name(target) +
                             "; the new one does.");
}

}  // namespace

std::set<PlacedProgramKey> customer_placed_program_keys(const Project& project) {
    std::set<PlacedProgramKey> keys;
    for (const PatchSelection* patch : project.selected_patches()) {
        if (patch->target_slot.empty() || !patch->brought_for.empty()) continue;
        const std::string& kind_text = patch->source_reference_type.empty() ? patch->type : patch->source_reference_type;
        if (lower_unicode(strip_unicode(kind_text)) != "program") continue;
        const std::string bank = strip_unicode(patch->source_reference_bank);
        const std::string slot = strip_unicode(patch->source_reference_slot);
        // Text of up to 18 digits fits a 64-bit integer, whose largest value has 19, so std::stoll
        // cannot go out of range below. A sound with longer or non-numeric text is left out of the
        // keys instead of raising an error.
        if (!is_whole_text(bank) || !is_whole_text(slot) || bank.size() > 18 || slot.size() > 18) continue;
        const std::string& path = patch->source_pcg_path.empty() ? patch->pcg_file : patch->source_pcg_path;
        keys.emplace(norm_path(path), std::stoll(bank), std::stoll(slot));
    }
    return keys;
}

Json ReplacementPlan::row(std::string_view companion, bool from_edit) const {
    // The choice's own dictionary is the base, so its entries are stored as they are and the plan
    // adds what it learned about package, donor, digest and set.
    Json chosen = replacement.to_dict();
    chosen["packageId"] = package_id;
    chosen["donorRecordId"] = replacement_donor_id;
    chosen["digest"] = replacement_digest;
    chosen["set"] = replacement_set;
    Json out = Json::object();
    out["mode"] = MODE_REPLACE;
    out["verdict"] = verdict;
    out["reasons"] = reasons;
    out["original"] = original;
    out["replacement"] = std::move(chosen);
    out["companion"] = companion;
    out["fromEdit"] = from_edit;
    return out;
}

Json ReplacementPlan::to_dict() const {
    Json chosen = Json::object();
    chosen["name"] = replacement.name;
    chosen["set"] = replacement_set;
    chosen["gm"] = replacement.gm;
    // Falls back to a place worded without a platform when the plan has none recorded.
    chosen["where"] = !replacement_where.empty() ? replacement_where
                                                 : program_place(replacement.device_bank_id, replacement.slot, "");
    chosen["deviceBankId"] = replacement.device_bank_id;
    chosen["slot"] = replacement.slot;
    chosen["packageId"] = package_id;
    Json out = Json::object();
    out["combinationKey"] = combination_key;
    out["combination"] = combination;
    out["timbre"] = timbre;
    out["original"] = original;
    out["replacement"] = std::move(chosen);
    out["bringsItsOwnSet"] = companion_needed;
    // An absent refusal becomes empty text, so the key is there in either case.
    out["refusal"] = refusal.value_or("");
    out["notes"] = notes;
    return out;
}

// Returns at the first refusal, leaving later fields at their defaults: a plan refused because of
// its timbre has an empty verdict, and no refused plan has notes. What is set before the first
// check, such as the original and the chosen place, is filled in for refused plans too.
ReplacementPlan plan_replacement(const Project& project, SetReader& reader, const ReplacementRequest& request) {
    ReplacementPlan plan;
    plan.combination_bank = to_whole_number(request.combination_bank);
    plan.combination_slot = to_whole_number(request.combination_slot);
    plan.combination_key = combination_key(request.donor_record_id, plan.combination_bank, plan.combination_slot);
    const std::string combination_model = reader.platform(request.combination_pcg);
    const std::string timbre_text = json_str(request.timbre);
    plan.timbre = to_whole_number(request.timbre);
    const std::optional<hd1_timbre_decoding::CombiTimbre> present = timbre_at(request.combination_blob, plan.timbre - 1);

    // These values stay when no timbre matches the number, so readers of the plan find all four
    // keys in either case.
    plan.original = Json{{"deviceBankId", -1}, {"slot", -1}, {"name", ""}, {"where", ""}};
    if (present) {
        std::optional<DonorObject> program =
            reader.object(request.combination_pcg, "Program", present->device_bank_id, present->program_slot);
        plan.original = Json{{"deviceBankId", present->device_bank_id},
                             {"slot", present->program_slot},
                             {"name", program ? program->name : std::string()},
                             {"where", program_place(present->device_bank_id, present->program_slot, combination_model)}};
    }
    const Replacement& choice = request.replacement;
    plan.combination = request.combination_name;
    plan.combination_pcg = request.combination_pcg;
    plan.combination_digest = digest(request.combination_blob);
    plan.donor_record_id = request.donor_record_id;
    plan.replacement = choice;
    plan.package_id = request.package_id;
    const DonorRecord* donor = request.replacement_donor;
    plan.replacement_donor_id = donor ? donor->id : std::string();
    // The donor's name comes first, even for a GM choice; the GM label is used only when there is
    // no donor or it has no name.
    plan.replacement_set = donor && !donor->name.empty() ? donor->name : choice.gm ? "KORG GM" : "";
    plan.replacement_where = program_place(choice.device_bank_id, choice.slot,
                                           choice.gm ? std::string() : reader.platform(choice.source_pcg_path));

    // The assignment inside the condition is intended: an optional is true when it holds a text.
    // Past this line `present` is known to hold a value, which the judge call below depends on.
    if ((plan.refusal = present_timbre_refusal(plan, timbre_text, present))) return plan;

    const Judgement judgement = reader.judge(request.combination_pcg, present->device_bank_id, present->program_slot).first;
    plan.verdict = judgement.verdict;
    plan.reasons = judgement.reasons;
    std::set<PlacedProgramKey> placed = customer_placed_program_keys(project);
    // A GM choice is not looked up in a set, so its plan gets no digest, companion or notes; only
    // the refusal check applies.
    if (choice.gm) {
        plan.refusal = replacement_refusal(reader, choice, request.combination_pcg, placed, your_set(project));
        return plan;
    }

    std::optional<DonorObject> chosen = reader.object(choice.source_pcg_path, "Program", choice.device_bank_id, choice.slot);
    if (!chosen) {
        plan.refusal = std::string(REFUSAL_NOT_IN_SET);
        return plan;
    }
    plan.replacement_digest = digest(chosen->record);
    if (holds_no_program(*chosen)) {
        plan.refusal = "That place holds no Program. Choose another one.";
        return plan;
    }
    // Both paths are normalised before they are compared, and the key is built in the same order
    // as in customer_placed_program_keys, so that the lookup in `placed` can match.
    const std::string choice_path = norm_path(choice.source_pcg_path);
    const bool other_set = choice_path != norm_path(request.combination_pcg);
    const PlacedProgramKey choice_key{choice_path, choice.device_bank_id, choice.slot};
    const std::optional<std::string>& own_uuid = reader.own_uuid(choice.source_pcg_path);
    const bool ships = hd1_ms_decoding::classify_program_transfer(chosen->record, own_uuid.value_or("")) ==
                       hd1_ms_decoding::TRANSFER_SHIPS;
    // All three conditions must hold. If the user has already placed bank 3, slot 7 of that same
    // set, for example, the key is found and no second copy is asked for.
    plan.companion_needed = other_set && ships && !placed.count(choice_key);
    // A companion comes into the new set, so its own samples travel with it: count it as placed.
    if (plan.companion_needed) placed.insert(choice_key);
    // Must follow the insertion above, since the check is given `placed` as it then stands. On a
    // refusal companion_needed keeps its value, so it means something only when there is no
    // refusal.
    if ((plan.refusal = replacement_refusal(reader, choice, request.combination_pcg, placed, your_set(project)))) return plan;
    add_notes(plan, reader, project, other_set, timbre_text);
    return plan;
}

PatchSelection* companion_for(Project& project, const Replacement& replacement) {
    return find_companion(project, replacement);
}

const PatchSelection* companion_for(const Project& project, const Replacement& replacement) {
    return find_companion(project, replacement);
}

FileSizes union_files(const Project& project, const FileSizeLookup& size_of) {
    FileSizes files;
    std::unordered_set<std::string> seen;
    // Companions are counted like any other sound here, as brought_for is not tested.
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        for (const std::string& path : patch.required_file_paths) {
            std::string key = file_key(set_ref_of(patch), path);
            // Two sounds that share a 3000-byte file add 3000 bytes, not 6000; the first one met
            // fixes the file's place in the list.
            if (!seen.insert(key).second) continue;
            // Asked before the key is moved into the list, because its content cannot be relied on
            // afterwards.
            std::int64_t size = size_of(key).value_or(0);
            files.emplace_back(std::move(key), size);
        }
    }
    return files;
}

// With a (100 bytes) and b (200) before, and b (200) and c (50) after, it brings 50 and frees 100,
// and the totals are 300 and 250. As long as shared files keep their size, the total after equals
// the total before plus what is brought minus what is freed.
Json memory_change(const FileSizes& before, const FileSizes& after) {
    Json out = Json::object();
    out["brings"] = summary(missing_from(after, before));
    out["frees"] = summary(missing_from(before, after));
    out["beforeBytes"] = total_bytes(before);
    out["afterBytes"] = total_bytes(after);
    return out;
}

}  // namespace quorvex
