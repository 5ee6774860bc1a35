/*
 * Walks the project's selected patches, turns a placed Program or Combination into a list of
 * Program names with their engine lists, and files the sound as a warning record, a note or
 * nothing. Resolving a Combination's references and cutting records out of the file bytes happen
 * in the helpers; the verdict is reached in the public function's loop. Detected models and file
 * contents are cached by .PCG path for one call, and the record views point into those cached
 * bytes, so the cache has to outlive them.
 */
#include "core/timbres/exi_survey.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/objects/donor_objects.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/platform/exi_types.hpp"
#include "core/platform/model_profile.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

using FoundPrograms = std::vector<std::pair<std::string, std::vector<std::string_view>>>;

// The record at `offset`, cut short where the file ends.
ByteView record_at(const Bytes& data, std::int64_t offset, std::int64_t size) {
    // The test against the data size must come before the subtraction below, which is unsigned and
    // would wrap for an offset past the end. With 100 bytes of data, offset 90 and size 20 give a
    // 10-byte view, and offset 100 gives an empty one.
    if (offset < 0 || size <= 0 || static_cast<std::size_t>(offset) >= data.size()) return {};
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(size), data.size() - offset);
    // The view borrows from `data` and copies nothing, so it is valid only while that buffer lives
    // unchanged.
    return ByteView(data.data() + offset, length);
}

// Takes at most `count` parts and adds no sign that more existed: six names with a count of 4 give
// the first four.
std::string join(const std::vector<std::string>& parts, std::string_view separator, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < parts.size() && i < count; ++i) out += (i ? std::string(separator) : "") + parts[i];
    return out;
}

// Gives one entry per displayed name, so a Program that several timbres reference is listed once.
// An empty result means that no reference led to a slot in an MBK1 bank.
FoundPrograms combination_programs(const Project& project, const SourceObject& source, const PcgObjectSlot& object,
                                   const Bytes& data) {
    const ByteView record = record_at(data, object.offset, source.bank_map->object_size);
    std::vector<std::pair<std::int64_t, std::int64_t>> references;
    // Once the project holds repoints, the record's own references may no longer be what plays, so
    // the effective ones are asked for instead.
    if (project.timbre_repoints.is_object() && !project.timbre_repoints.empty())
        references = effective_program_references(project, source.pcg_path, source.bank_map->device_bank_id,
                                                   source.slot, record, false);
    else
        for (const auto& pair : hd1_timbre_decoding::combi_program_references(record)) references.push_back(pair);
    FoundPrograms found;
    for (const auto& [device, slot] : references) {
        const PcgBankMap* bank = find_bank_by_device_id(*source.inventory, "Program", device);
        // The slot is signed: a negative one has to be dropped here, because the cast below would
        // turn it into a huge index.
        if (!bank || bank->source_tag != "MBK1" || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size()))
            continue;
        const PcgObjectSlot& program = bank->slots[static_cast<std::size_t>(slot)];
        std::string name = strip_unicode(program.name);
        // The name is also the key of the duplicate check below, so unnamed Programs get one built
        // from bank and slot; otherwise they would all count as the same Program.
        if (name.empty()) name = "bank " + std::to_string(device) + " slot " + zero_padded(slot);
        if (std::any_of(found.begin(), found.end(), [&](const auto& entry) { return entry.first == name; })) continue;
        found.emplace_back(name, exi_types(record_at(data, program.offset, bank->object_size)));
    }
    return found;
}

}  // namespace

DuderuExiSurvey duderu_exi_sounds_for_nautilus(const Project& project, const SourceObjectFinder& source_object) {
    DuderuExiSurvey survey;
    if (target_platform(project.output.target_device) == "duderu") return survey;
    std::map<std::string, std::string> models;
    std::map<std::string, Bytes> files;
    for (const PatchSelection* patch : project.selected_patches()) {
        if (strip_unicode(patch->target_slot).empty() || lower_unicode(patch->type) == "donor library") continue;
        // The source reference type decides, and the patch's own type is used only when that is
        // blank.
        std::string kind = strip_unicode(patch->source_reference_type);
        if (kind.empty()) kind = strip_unicode(patch->type);
        kind = lower_unicode(kind);
        if (kind != "program" && kind != "combination") continue;
        // A default-constructed finder tests false, which selects the standard lookup.
        const std::optional<SourceObject> source =
            source_object ? source_object(*patch) : source_object_for_patch(*patch);
        if (!source) continue;
        // The insertion succeeds only for a path not met before, so detection runs once per path
        // and later patches reuse the stored model.
        auto [model, fresh] = models.try_emplace(source->pcg_path);
        if (fresh) model->second = detect_model_profile(source->pcg_path, source->set);
        if (model->second != "duderu") continue;
        auto file = files.find(source->pcg_path);
        if (file == files.end()) {
            try {
                file = files.emplace(source->pcg_path, read_set_file(source->set, source->pcg_path, SetFileKind::Pcg)).first;
            } catch (const std::exception& fault) {
                // Only an operating system error drops the sound; any other exception leaves the
                // survey and reaches the caller.
                if (!is_os_error(fault)) throw;
                continue;  // tried again for the file's next sound
            }
        }
        // The target slot was found non-blank at the top of the loop, so the label is never an
        // empty string.
        const std::string label = patch->name.empty() ? patch->target_slot : patch->name;
        const PcgObjectSlot& object = source->bank_map->slots.at(static_cast<std::size_t>(source->slot));
        FoundPrograms found;
        if (kind == "combination") {
            found = combination_programs(project, *source, object, file->second);
        } else if (source->bank_map->source_tag == "MBK1") {
            const std::string name = strip_unicode(object.name);
            found.emplace_back(name.empty() ? label : name,
                               exi_types(record_at(file->second, object.offset, source->bank_map->object_size)));
        }
        // Nothing from an MBK1 bank is involved, so the sound gets neither a record nor a note.
        if (found.empty()) continue;

        std::vector<std::string> silent;
        std::set<std::string> untested;
        bool unidentified = false;
        for (const auto& [name, engines] : found) {
            if (engines.empty()) unidentified = true;
            // One flag per Program, so its name enters the silent list once even if several of its
            // engines are silent.
            bool is_silent = false;
            for (std::string_view engine : engines) {
                if (silent_on_a_nautilus(engine)) is_silent = true;
                else if (!plays_on_a_nautilus(engine)) untested.insert(std::string(engine));
            }
            if (is_silent) silent.push_back(name);
        }
        // The three outcomes exclude each other, and silent wins over untested, which wins over
        // unidentified. A Combination with one silent, one untested and one unidentified Program
        // yields a single record and no note.
        if (!silent.empty()) {
            const bool combination = kind == "combination";
            Json record = Json::object();
            record["name"] = label;
            record["kind"] = combination ? "Combination" : "Program";
            // Holds every silent Program, while the text names four at most. For a Program it is
            // the name stored in the set, which can differ from the label.
            record["parts"] = silent;
            record["setList"] = survey_set_list_text(patch->target_set_list_index);
            record["slot"] = survey_slot_value(patch->target_slot);
            const std::string bank = strip_unicode(patch->target_bank);
            // False for a blank bank and for exactly "SETLIST", true for any other value.
            record["bankOnly"] = !bank.empty() && bank != "SETLIST";
            record["patchId"] = patch->id;
            record["text"] =
                combination
                    ? "'" + label + "': its Timbres " + join(silent, ", ", 4) +
                          " use the Duderu SGX-2 piano engine, which played nothing on a Nautilus in our test ('Samples "
                          "Not Loaded'). Converting the set on the Nautilus does not change this. Remove the "
                          "Combination from the Set List, or give those parts a piano from a Nautilus set on the "
                          "keyboard."
                    : "'" + label + "' uses the Duderu SGX-2 piano engine. On a Nautilus it plays only when that "
                                    "piano's samples are loaded on the keyboard; in our test a Duderu German Grand "
                                    "played nothing and the screen showed 'Samples Not Loaded'. Converting the set on "
                                    "the Nautilus does not change this. Remove it from the Set List, or use a piano "
                                    "sound from a Nautilus set.";
            survey.sounds.push_back(std::move(record));
        } else if (!untested.empty()) {
            // The set has already merged engines shared by several Programs and sorted them, so
            // the wording does not depend on timbre order.
            const std::vector<std::string> engines(untested.begin(), untested.end());
            survey.notes.push_back("'" + label + "' uses the Duderu " + join(engines, " and ", engines.size()) +
                                   " engine, which we have not yet tested on a Nautilus. If the keyboard shows 'Samples "
                                   "Not Loaded' for it, the sound needs samples the keyboard has not loaded.");
        } else if (unidentified) {
            // One unidentified Program is enough for this note, even when the Combination's other
            // Programs use engines known to play.
            survey.notes.push_back("'" + label + "' is a Duderu EXi sound of an engine this app cannot identify. " +
                                   std::string(DUDERU_EXI_ROUTE));
        }
    }
    return survey;
}

}  // namespace quorvex
