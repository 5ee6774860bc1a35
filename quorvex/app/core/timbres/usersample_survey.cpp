/*
 * Finds the chosen DUDERU sounds that depend on their own set's samples, and words the result for
 * the user. The survey walks the selected sounds, reads a sound's record bytes, looks up the
 * UserBank uuid of its set, and lets classify_program_transfer judge a Program by its own record
 * or a Combination by the Programs behind its timbres. Hits become JSON records, sorted at the
 * end, while Combinations with only muted hits become idle entries. The label and refusal texts
 * rely on the keys the survey puts into those records, so a key renamed in one place must change
 * in the other.
 */
#include "core/timbres/usersample_survey.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <tuple>

#include "core/pcg/inventory_cache.hpp"
#include "core/objects/donor_objects.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/platform/model_profile.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "utils/json_values.hpp"
#include "files/names/name_rules.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

// The record bytes of one slot of a bank, read from the file alone.
std::optional<Bytes> slot_record(const fs::path& path, const PcgBankMap& bank, std::size_t index, const SetRef& set = {}) {
    const PcgObjectSlot& slot = bank.slots[index];
    // A negative offset marks a slot with no record in the file. It has to be caught before the
    // cast below, which would turn it into a huge unsigned position.
    if (slot.offset < 0) return std::nullopt;
    return unless_set_file_fault([&] {
        return read_set_file_range(set, path, SetFileKind::Pcg, static_cast<std::uint64_t>(slot.offset),
                                   static_cast<std::size_t>(std::max<std::int64_t>(bank.object_size, 0)));
    });
}

// Falls back to the place when the stored name is blank: bank id 3, slot 7 gives "bank 3 slot
// 007".
std::string timbre_label(const PcgObjectSlot& slot, std::int64_t device_bank_id, std::int64_t program_slot) {
    std::string name = strip_unicode(slot.name);
    if (!name.empty()) return name;
    return "bank " + std::to_string(device_bank_id) + " slot " + zero_padded(program_slot);
}

// None means "use the references in the record itself": the project has no repoints, the sound is
// not a Combination, or no repoint touches this one. The early returns spare ordinary projects the
// lookup of the source object. Otherwise both lists are computed with the repoints applied, the
// played timbres first and all timbres second, the order TimbreReferences needs.
std::optional<TimbreReferences> effective_references(const Project& project, const PatchSelection& patch,
                                                     const std::string& pcg_path, ByteView blob) {
    if (!project.timbre_repoints.is_object() || project.timbre_repoints.empty()) return std::nullopt;
    std::optional<SourceObject> source = source_object_for_patch(patch);
    if (!source || source->bank_map->object_type != "Combination") return std::nullopt;
    const std::int64_t bank = source->bank_map->device_bank_id;
    if (repoints_for(project, pcg_path, bank, source->slot).empty()) return std::nullopt;
    return TimbreReferences{effective_program_references(project, pcg_path, bank, source->slot, blob, false),
                            effective_program_references(project, pcg_path, bank, source->slot, blob, true)};
}

}  // namespace

std::string survey_set_list_text(std::string_view target_set_list_index) {
    std::string text(target_set_list_index);
    // Empty text and any run of zeros come out alike, so "", "0" and "00000" are all "000", and
    // "7" becomes "007". Records are compared by this text, so one Set List must not have two
    // spellings.
    if (text.empty() || std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; })) return "000";
    return zero_padded(text);
}

namespace {

// "Bank A 002" for a sound pinned to a bank slot of the keyboard, as the keyboard built for names
// the bank; "a bank only" while the export still chooses its slot.
std::string bank_only_place(const PatchSelection& patch, std::string_view kind, std::string_view platform) {
    const std::string bank = strip_unicode(patch.pin_target_bank);
    const std::string slot = strip_unicode(patch.pin_target_slot);
    // Eighteen digits fit in 64 bits whatever their value, so the std::stoll calls below cannot
    // overflow. A longer slot number is treated as no slot at all.
    if (bank.empty() || !all_ascii_digits(slot) || slot.size() > 18) return "a bank only";
    std::string name = bank;
    if (all_ascii_digits(bank) && bank.size() <= 18) {
        // A bank of digits is a bank id, turned into the name the target keyboard uses for that
        // kind of object. With no such name the number is shown, as in "bank 70". A bank that is
        // not a number is taken as a name already.
        name = korg_bank_name(kind == "combination" ? "Combination" : "Program", std::stoll(bank), platform);
        if (name.empty()) name = "bank " + bank;
    }
    // Only a name of one character gets "Bank " in front: "A" with slot "2" gives "Bank A 002",
    // while a longer name stands as it is. Length is counted in characters, not bytes.
    return (utf8_length(name) == 1 ? "Bank " + name : name) + " " + zero_padded(std::stoll(slot));
}

}  // namespace

// The JSON type of the result matters to its readers: the sort and the sound label use the slot as
// a number only when it is an integer. " 007 " gives 7, while other text, or more than 18 digits,
// stays a string.
Json survey_slot_value(std::string_view target_slot) {
    std::string text = strip_unicode(target_slot);
    if (all_ascii_digits(text) && text.size() <= 18) return std::stoll(text);
    return text;
}

// Orders by bankOnly, where false sorts before true, then Set List, then slot. Set Lists compare
// as text, which follows their numbers only because survey_set_list_text pads them: "010" comes
// after "009", where "10" would come before "9". A slot that is not an integer counts as 999.
// Equal keys keep their incoming order. Records must already hold a boolean bankOnly, a string
// setList and a slot.
void sort_survey_records(std::vector<Json>& records) {
    auto key = [](const Json& record) {
        const Json& slot = record["slot"];
        std::int64_t number = slot.is_number_integer() ? slot.get<std::int64_t>() : 999;
        return std::make_tuple(record["bankOnly"].get<bool>(), record["setList"].get<std::string>(), number);
    };
    std::stable_sort(records.begin(), records.end(), [&](const Json& a, const Json& b) { return key(a) < key(b); });
}

std::optional<Bytes> program_blob_for_patch(const PatchSelection& patch) {
    std::optional<SourceObject> source = source_object_for_patch(patch);
    if (!source) return std::nullopt;
    return slot_record(source->pcg_path, *source->bank_map, static_cast<std::size_t>(source->slot), source->set);
}

namespace {

// The caller supplies how the folder is opened, and the search and the handling of faults stay
// here. Faults of the set itself end as no uuid, but a shortage of open files is passed on, since
// it says nothing about the set and would otherwise look like a set without a UserBank.
template <typename Open>
std::optional<std::string> userbank_uuid_in(const SetRef& set, const fs::path& pcg_path, Open&& open_folder) {
    try {
        // Listed through the set's folder as the request holds it: a link there, or another folder
        // put at its name since, lends no script.
        const fs::path folder = pcg_path.parent_path();
        refuse_nul_in_path(folder.native());
        const Dir held = open_folder(folder);
        // errno is looked at straight after the failed open, before other calls can change it.
        // Other failures go on with an empty list of scripts.
        if (!held.valid() && is_out_of_open_files(errno)) throw_os_error(errno, folder.string());
        std::vector<fs::path> scripts;
        if (held.valid())
            for (const std::string& name : matching_names_in(held, "*.KSC")) scripts.push_back(folder / name);
        // Sorting makes the outcome independent of the order in which the folder lists its names.
        std::sort(scripts.begin(), scripts.end());
        return hd1_ms_decoding::own_bank_uuid(set, scripts);
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;  // the computer's fault: the set may well have one
        return std::nullopt;
    } catch (const FilePermissionError&) {
        return std::nullopt;
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> userbank_uuid_beside(const SetRef& set, const fs::path& pcg_path) {
    return userbank_uuid_in(set, pcg_path, [&](const fs::path& folder) { return open_set_folder(set, folder); });
}

UserSampleTimbres duderu_user_sample_timbres(const fs::path& pcg_path, ByteView combi_blob,
                                             const std::optional<std::string>& uuid,
                                             const std::optional<TimbreReferences>& references) {
    // An empty SetRef stands for a .PCG that belongs to no set.
    return duderu_user_sample_timbres(SetRef{}, pcg_path, combi_blob, uuid, references);
}

// Walks the references of all timbres and uses the played ones only to choose the list. With
// played {(0,5)} and all {(0,5), (0,9)}, the label of slot 5 goes to played and that of slot 9 to
// idle. A Program used by both a sounding and a muted timbre therefore counts as played. Labels
// follow the order of the references, and a pair listed twice gives its label twice.
UserSampleTimbres duderu_user_sample_timbres(const SetRef& set, const fs::path& pcg_path, ByteView combi_blob,
                                             const std::optional<std::string>& uuid,
                                             const std::optional<TimbreReferences>& references) {
    UserSampleTimbres out;
    // The inventory cache reads a file once while it is unchanged; an unreadable one has no banks.
    std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(pcg_path, set_ref_for(set, pcg_path));
    if (inventory->bank_maps.empty()) return out;
    // References handed in replace both lists together. Without them both are read from the
    // Combination's bytes, and the flag set to true asks for the muted timbres as well.
    TimbreReferences refs = references ? *references
                                       : TimbreReferences{hd1_timbre_decoding::combi_program_references(combi_blob),
                                                          hd1_timbre_decoding::combi_program_references(combi_blob, true)};
    const std::set<std::pair<std::int64_t, std::int64_t>> played(refs.first.begin(), refs.first.end());
    const std::string bank_uuid = uuid.value_or("");
    for (const auto& [bank_id, slot] : refs.second) {
        const PcgBankMap* bank = find_bank_by_device_id(*inventory, "Program", bank_id);
        // A timbre may point to a bank this .PCG does not hold, or past the end of one that it
        // does. Such a reference is passed over, and the check guards the indexing below.
        if (bank == nullptr || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size())) continue;
        std::optional<Bytes> record = slot_record(pcg_path, *bank, static_cast<std::size_t>(slot));
        if (!record) return {};  // the file went away under us: as unreadable
        if (hd1_ms_decoding::classify_program_transfer(*record, bank_uuid) != hd1_ms_decoding::TRANSFER_SHIPS)
            continue;
        std::string label = timbre_label(bank->slots[static_cast<std::size_t>(slot)], bank_id, slot);
        (played.contains({bank_id, slot}) ? out.played : out.idle).push_back(std::move(label));
    }
    return out;
}

// Goes through the selected sounds once, with the cheap tests before those that read files. A
// sound that fails a test is left out without a message, so an empty survey can also mean that
// nothing could be read.
UserSampleSurvey duderu_user_sample_sounds(const Project& project, const UserSampleLookups& lookups) {
    auto program_blob = lookups.program_blob ? lookups.program_blob
                                             : [](const PatchSelection& p) { return program_blob_for_patch(p); };
    UserSampleSurvey survey;
    std::string target = project.output.target_device.empty() ? std::string("nautilus") : project.output.target_device;
    // An unset target counts as a NAUTILUS. The test is on the start of the name, so every target
    // beginning with "duderu", in any letter case, ends the survey here with nothing found.
    if (lower_unicode(strip_unicode(target)).starts_with("duderu")) return survey;

    // Both maps live for this call only. They spare repeated file reads when many sounds share a
    // .PCG or a donor, and a donor found to have no uuid is remembered too.
    std::map<std::string, std::string> models;
    std::map<std::string, std::optional<std::string>> donor_uuids;
    for (const PatchSelection* patch : project.selected_patches()) {
        if (patch->target_slot.empty() || lower_unicode(patch->type) == "donor library") continue;
        const std::string kind =
            lower_unicode(strip_unicode(first_non_empty({&patch->source_reference_type, &patch->type})));
        if (kind != "program" && kind != "combination") continue;
        const std::string path = strip_unicode(first_non_empty({&patch->source_pcg_path, &patch->pcg_file}));
        if (path.empty()) continue;
        auto model = models.find(path);
        // The sound's .PCG is read as a file of its set, by its name below the folder held for it.
        const fs::path pcg_name = name_in_set(*patch, path);
        const SetRef set = set_ref_for(set_ref_of(*patch), pcg_name);
        if (model == models.end()) model = models.emplace(path, detect_model_profile(pcg_name, set)).first;
        if (model->second != MODEL_DUDERU) continue;
        std::optional<Bytes> blob = program_blob(*patch);
        if (!blob) continue;

        std::optional<std::string> uuid;
        auto donor_of = std::find_if(project.donor_records.begin(), project.donor_records.end(),
                                     [&](const DonorRecord& d) { return d.id == patch->donor_record_id; });
        if (donor_of != project.donor_records.end()) {
            const DonorRecord* donor = &*donor_of;
            auto known = donor_uuids.find(donor->id);
            if (known == donor_uuids.end()) {
                std::optional<std::string> read;
                // The first UserBank script with a uuid that is not empty wins. One without a uuid
                // does not stop the search.
                for (const FileRecord& file : donor->ksc_files) {
                    if (!is_userbank_ksc(set_ref_for(*donor, file), file.path)) continue;
                    read = hd1_ms_decoding::userbank_uuid_from_ksc(set_ref_for(*donor, file), file.path);
                    if (read && !read->empty()) break;
                }
                known = donor_uuids.emplace(donor->id, read).first;
            }
            uuid = known->second;
        }
        // Reached when the sound has no known donor record, or when the donor's scripts gave no
        // uuid. The scripts lying beside the .PCG are then asked.
        if (!uuid || uuid->empty()) uuid = lookups.uuid_beside ? lookups.uuid_beside(path) : userbank_uuid_beside(set, pcg_name);

        std::string name = strip_unicode(first_non_empty({&patch->custom_name, &patch->name, &patch->source_reference_name}));
        if (name.empty()) name = patch->target_slot;
        Json record = Json::object();
        record["setList"] = survey_set_list_text(patch->target_set_list_index);
        record["slot"] = survey_slot_value(patch->target_slot);
        record["name"] = name;
        record["source"] = strip_unicode(patch->source_donor_name);
        record["parts"] = Json::array();
        // A sound belongs to a Set List slot when its target bank is empty or exactly "SETLIST".
        // Any other bank means it goes to a bank only, which also moves it behind the others in
        // the sort.
        record["bankOnly"] = !(patch->target_bank.empty() || patch->target_bank == "SETLIST");
        record["patchId"] = patch->id;
        // A sound in a bank only is no Set List slot's: it is told at the bank slot chosen for it.
        if (record["bankOnly"] == true) record["place"] = bank_only_place(*patch, kind, target_platform(target));

        if (kind == "combination") {
            std::optional<TimbreReferences> refs = effective_references(project, *patch, path, *blob);
            UserSampleTimbres found = lookups.timbres ? lookups.timbres(path, *blob, uuid, refs)
                                                      : duderu_user_sample_timbres(set, path, *blob, uuid, refs);
            // Played parts decide. If there are any, only they are listed and the muted ones are
            // dropped. With muted parts alone the sound goes to the idle list and the record built
            // above is thrown away, so it is not among the sounds that need converting.
            if (!found.played.empty()) {
                record["parts"] = found.played;
                survey.records.push_back(std::move(record));
            } else if (!found.idle.empty()) {
                survey.idle.push_back({name, found.idle});
            }
            continue;
        }
        if (hd1_ms_decoding::classify_program_transfer(*blob, uuid.value_or("")) == hd1_ms_decoding::TRANSFER_SHIPS)
            survey.records.push_back(std::move(record));
    }
    sort_survey_records(survey.records);
    return survey;
}

// Builds the place from Set List and slot, then lets a "place" text replace it whole, so a sound
// in a bank only reads "'Pad' (Bank A 002)". A slot that is not an integer is left out of the
// text. At most four parts are named, and further ones are cut without a count.
std::string usersample_sound_label(const Json& sound) {
    // contains is asked first because indexing a constant JSON object needs the key to be there. A
    // value that is no object fails at once on "name".
    for (const char* key : {"name", "setList", "slot"})
        if (!sound.is_object() || !sound.contains(key)) throw KeyError::missing(key);
    const Json& slot = sound["slot"];
    std::string place = "Set List " + json_str(sound["setList"]);
    if (slot.is_number_integer()) place += ", slot " + zero_padded(slot.get<std::int64_t>());
    if (auto own = sound.find("place"); own != sound.end() && own->is_string()) place = own->get<std::string>();
    std::string parts;
    auto listed = sound.find("parts");
    if (listed != sound.end() && listed->is_array() && !listed->empty()) {
        parts = "; its parts ";
        for (std::size_t i = 0; i < listed->size() && i < 4; ++i) parts += (i ? ", " : "") + json_str((*listed)[i]);
    }
    return "'" + json_str(sound["name"]) + "' (" + place + parts + ")";
}

// Runs the whole survey with its default lookups, so each call reads the donor files again. Idle
// Combinations are not included, and sounds sharing an id appear once.
std::set<std::string> usersample_survey_ids(const Project& project) {
    std::set<std::string> ids;
    for (const Json& record : duderu_user_sample_sounds(project).records) ids.insert(record.value("patchId", std::string()));
    return ids;
}

Json usersample_survey_words() {
    Json steps = Json::array();
    for (std::string_view step : USERSAMPLE_SURVEY_STEPS) steps.push_back(std::string(step));
    Json words = Json::object();
    words["title"] = std::string(USERSAMPLE_SURVEY_TITLE);
    words["note"] = std::string(USERSAMPLE_SURVEY_NOTE);
    words["steps"] = std::move(steps);
    words["footnote"] = std::string(USERSAMPLE_SURVEY_FOOTNOTE);
    return words;
}

// The count at the start covers all sounds, but only eight are spelled out: eleven give eight
// labels and ", and 3 more". An empty list still gives a text, about 0 sounds, so emptiness is for
// the caller to test. A record lacking a key the label needs raises KeyError from here.
std::string usersample_survey_refusal(const std::vector<Json>& refused) {
    std::string listed;
    for (std::size_t i = 0; i < refused.size() && i < 8; ++i) listed += (i ? ", " : "") + usersample_sound_label(refused[i]);
    if (refused.size() > 8) listed += ", and " + std::to_string(refused.size() - 8) + " more";
    std::string steps;
    for (std::size_t i = 0; i < USERSAMPLE_SURVEY_STEPS.size(); ++i)
        steps += (i ? " " : "") + std::to_string(i + 1) + ". " + std::string(USERSAMPLE_SURVEY_STEPS[i]);
    return std::to_string(refused.size()) + " sound(s) need one step on your NAUTILUS first: " + listed + ". " +
           std::string(USERSAMPLE_SURVEY_NOTE) + " " + steps;
}

// Names at most four parts and, unlike the refusal, does not say how many were left out.
std::string usersample_survey_idle_note(std::string_view name, const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i) joined += (i ? ", " : "") + parts[i];
    return "'" + std::string(name) + "': its muted Timbres " + joined +
           " are Duderu sounds built on user samples; the keyboard will say 'Samples Not Loaded' and they stay "
           "silent if unmuted.";
}

}  // namespace quorvex
