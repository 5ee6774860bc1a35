// validation.run: the checks of the new set before and after export, each reporting findings in
// the order they are added; nothing in the package folder is changed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "core/sets/unplayable_samples.hpp"
#include "core/adding/set_adding.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/package/keyboard_survey.hpp"
#include "core/package/packager_samples.hpp"
#include "core/planning/transpose_hazard.hpp"
#include "core/export/loading_guide.hpp"
#include "core/export/validation.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/export_verification.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/intake_issues.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/set_drive_gone.hpp"
#include "core/timbres/exi_survey.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "core/samples/dep_resolution.hpp"
#include "core/samples/kept_set_reads.hpp"
#include "core/samples/resolutions_shared.hpp"
#include "core/samples/user_bank_owners.hpp"
#include "core/samples/donor_userbanks.hpp"
#include "core/samples/package_sample_check.hpp"
#include "core/samples/package_sample_memory.hpp"
#include "core/setlists/set_list_targets.hpp"
#include "core/timbres/sample_count_check.hpp"
#include "core/sets/set_shown_names.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/held_set_root.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/export/export_service.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "utils/faults.hpp"
#include "files/identity/same_file.hpp"
#include "files/staging/folder_listings.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/identity/hashing.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "files/names/display_sizes.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/folder/held_acts.hpp"
#include "files/named/named_places.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// The check that refuses every sound of a NAUTILUS set for a DUDERU at once.
constexpr std::string_view NAUTILUS_FOR_DUDERU_CHECK = "NAUTILUS sounds for a DUDERU";

constexpr std::size_t DETAIL_ITEMS = 5;

std::string joined_first(const std::vector<std::string>& items, std::string_view separator,
                         std::size_t count = DETAIL_ITEMS) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < count; ++i) {
        if (i) out += separator;
        out += items[i];
    }
    // A count the finding gives is never more than its list shows.
    if (items.size() > count && count > 0)
        out += std::string(separator) + "and " + std::to_string(items.size() - count) + " more";
    return out;
}

bool in_set_list(const PatchSelection& patch) { return patch.target_bank.empty() || patch.target_bank == "SETLIST"; }

// The target Set List number as three characters at least: "" and "0" both read "000".
std::string set_list_number_text(const std::string& index) {
    return zero_padded(index.empty() ? "000" : index);
}

// A source number the sound stores as text; ValueError when it is no whole number.
std::int64_t source_number(const std::string& text, std::string_view what, const PatchSelection& patch) {
    std::optional<std::int64_t> number = whole_number_text(text);
    if (!number)
        throw ValueError("The source " + std::string(what) + " '" + text + "' of '" + patch.name +
                         "' is not a whole number.");
    return *number;
}

// A file-system fault or one of the Value family: the only ones the per-set checks turn into findings.
bool is_file_or_value_family_fault(const std::exception& fault) {
    if (is_os_error(fault)) return true;
    const auto* engine = dynamic_cast<const EngineError*>(&fault);
    return engine && engine->family() == FaultFamilyKind::Value;
}

// A file the check could not read, named: the refusal of a folder or a special file says so itself;
// another fault is told with the file's name before it.
std::string unreadable_file_text(const fs::path& path, const std::exception& fault) {
    if (dynamic_cast<const FileRefusal*>(&fault)) return fault.what();
    return "'" + path.filename().string() + "' cannot be read: " + fault.what();
}

// A set's file opened as the set's files are (beneath its set's folder, opened once for the check,
// no link followed out of it), and its size from that descriptor; none when nothing stands at its
// name. Other faults pass.
struct RecordedSetFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};
std::optional<RecordedSetFile> open_recorded_file(HeldSetRoots& roots, const SetFileAt& file, const fs::path& path) {
    try {
        RecordedSetFile out{roots.open(file.set.set_id, file.name, std::numeric_limits<std::uint64_t>::max())};
        out.size = static_cast<std::uint64_t>(held_status(out.fd, path).st_size);
        return out;
    } catch (const FileError& fault) {
        if (fault.error_number() == ENOENT || fault.error_number() == ENOTDIR) return std::nullopt;
        throw;
    }
}

// Whether the file's mode plainly lets this process read it. Where it does not say so (another
// owner and group, or a bit taken away), the file is opened to tell.
bool mode_lets_read(const struct stat& look) {
    if (::geteuid() == 0) return true;
    if (look.st_uid == ::geteuid()) return (look.st_mode & S_IRUSR) != 0;
    if (look.st_gid == ::getegid()) return (look.st_mode & S_IRGRP) != 0;
    return (look.st_mode & S_IROTH) != 0;
}

// The size of a set's file: looked at beneath its set's folder when an ordinary file stands there
// that this process may read (a size needs no descriptor), else from the file opened as
// open_recorded_file opens it, which tells a missing or unreadable file, a link, a folder or a
// pipe in its place as it always does.
std::optional<std::uint64_t> recorded_file_size(HeldSetRoots& roots, const SetFileAt& file, const fs::path& path) {
    if (HeldSetRoot* root = roots.holding(file.set.set_id, file.name))
        if (const std::optional<struct stat> look = root->status(file.name, false);
            look && S_ISREG(look->st_mode) && mode_lets_read(*look))
            return static_cast<std::uint64_t>(look->st_size);
    std::optional<RecordedSetFile> opened = open_recorded_file(roots, file, path);
    if (!opened) return std::nullopt;
    return opened->size;
}

// Added to the user's own set, a sound is the Program or Combination written into it, by its own
// name; a new set's is the name the user sees in the slot, a rename included.
std::string budget_sound_name(const PatchSelection& patch, bool own_set) {
    const std::string own = strip_unicode(patch.source_reference_name);
    return own_set && !own.empty() ? own : PlacedSounds::sound_name(patch);
}

// What makes two slots one sound of the Size budget: the object of its set they play and the name
// it is written under, so a renamed slot is a sound of its own.
std::string budget_sound_key(const PatchSelection& patch, bool own_set) {
    const std::string name = budget_sound_name(patch, own_set);
    if (own_set) return patch.source_reference_type + "\n" + name;
    const std::string& source = patch.source_pcg_path.empty() ? patch.pcg_file : patch.source_pcg_path;
    const std::string& type = patch.source_reference_type.empty() ? patch.type : patch.source_reference_type;
    // The object it plays, else the slot of its set's Set List it came from.
    const std::string place = !patch.source_reference_slot.empty()
                                  ? patch.source_reference_bank + " " + patch.source_reference_slot
                                  : patch.bank + " " + patch.source_set_list_index + " " +
                                        (patch.source_set_list_slot.empty() ? patch.slot : patch.source_set_list_slot);
    return source + "\n" + type + "\n" + place + "\n" + name;
}

}  // namespace

// ---- Findings ----------------------------------------------------------------------------------

void Findings::add(std::string level, std::string check, std::string target, std::string message,
                   std::string detail, const Json& action) {
    Json finding = Json::object();
    finding["level"] = std::move(level);
    finding["check"] = std::move(check);
    finding["target"] = std::move(target);
    finding["message"] = std::move(message);
    finding["detail"] = std::move(detail);
    if (json_truthy(action)) finding["action"] = action;
    findings_.push_back(std::move(finding));
}

std::int64_t Findings::count(std::string_view level) const {
    std::int64_t count = 0;
    for (const Json& finding : findings_)
        if (finding["level"] == level) ++count;
    return count;
}

// ---- The run -----------------------------------------------------------------------------------

void Export::check_before_export(Findings& findings, const KeyboardSurvey* keyboard) {
    Project& project = state_.project();
    project.ensure_target_set_lists();
    std::vector<const PatchSelection*> placements;
    for (const PatchSelection& patch : project.patches)
        if (patch.selected && !patch.target_slot.empty()) placements.push_back(&patch);

    validate_project(findings, placements);
    validate_export_refusals(findings, keyboard);
    validate_transpose_hazards(findings, placements);
    std::set<std::string> sets;
    for (const PatchSelection* patch : placements) sets.insert(patch->donor_record_id);
    if (sets.size() >= 2) validate_sample_clashes(findings, placements);
}

std::vector<PackageMessage> Export::warnings_before_export(const KeyboardSurvey& keyboard,
                                                           std::optional<std::int64_t>* sample_bytes) {
    Findings findings;
    check_before_export(findings, &keyboard);
    if (sample_bytes) *sample_bytes = findings.sample_bytes;
    const std::string own = your_set_first(state_.project());
    std::vector<PackageMessage> warnings;
    for (const Json& finding : findings.list()) {
        if (finding["level"] != "warning") continue;
        const std::string target = json_str(finding["target"]);
        std::string message = json_str(finding["message"]);
        // Told apart from the page's rows, a warning about one set or sound names it.
        if (!target.empty() && target != own && message.find(target) == std::string::npos)
            message = target + ": " + message;
        warnings.push_back({"warning", json_str(finding["check"]), std::move(message), json_str(finding["detail"])});
    }
    return warnings;
}

Json Export::on_validation_run(const Json& params) {
    host_.sessions().require_session();
    // The folder the user chose to export into, when the page knows one: its room is checked too.
    const Json& root = optional_param(params, "outputRoot");
    std::string output_root = root.is_string() ? strip_unicode(root.get<std::string>()) : std::string();
    if (!fs::path(output_root).is_absolute()) output_root.clear();
    const std::uint64_t surveys_before = keyboard_surveys_made();
    look_at_exported_sets();
    // The checks and the export's own steps find the same sounds' files: once for both.
    const ResolutionsShared resolutions;
    Findings findings;
    // Whatever would stop the export, in the words it would stop with; a refusal a check before it
    // said already in the same words is not said twice. The checks before it are told from the
    // export's own survey of what the keyboard cannot play. With nothing placed there is nothing
    // to export yet, and the Placements row says what to do.
    const bool placed = !placed_sounds(state_.project()).empty();
    BeforeWriting export_says;
    if (placed) export_says = before_writing(open_output_root(output_root), nullptr, std::nullopt, &findings);
    else check_before_export(findings);
    const std::vector<std::string>& refusals = export_says.refusals;
    const std::string own = your_set_first(state_.project());
    std::set<std::string> said;
    for (const Json& finding : findings.list())
        if (finding["level"] == "error") said.insert(json_str(finding["message"]));
    for (const std::string& refusal : refusals)
        if (said.insert(refusal).second) findings.add("error", "Export refusal", own, refusal);
    // The export's own notes, as its result tells them and counts them: its warnings to look at,
    // and the routine notes its read-me files under its notes. A sentence a check above said
    // already is not said twice.
    // A sound of a NAUTILUS set refused above is not told again as a note of its own.
    bool nautilus_refused = false;
    for (const Json& finding : findings.list()) {
        said.insert(json_str(finding["message"]));
        nautilus_refused = nautilus_refused || finding["check"] == NAUTILUS_FOR_DUDERU_CHECK;
    }
    for (const std::string& warning : export_says.notes.warnings)
        if (!(nautilus_refused && is_nautilus_for_duderu_note(warning)) && said.insert(warning).second)
            findings.add("warning", "Export notes", own, warning);
    std::int64_t notes = 0;
    // The banks the package replaces, in the lines the result and the read-me list them in.
    for (const std::string& bank : export_says.replaced_banks) findings.add("info", "What loading it replaces", own, bank);
    for (const std::string& note : export_says.notes.routine)
        if (said.insert(note).second) {
            findings.add("info", "Export notes", own, note);
            ++notes;
        }
    validate_package(findings);

    const std::int64_t errors = findings.count("error");
    const std::int64_t warnings = findings.count("warning");
    const std::string status = errors > 0 ? "Failed" : warnings > 0 ? "PassedWithWarnings" : "Passed";
    OpRefs refs;
    refs.summary = "Validation: " + status + " (" + std::to_string(errors) + " error(s), " + std::to_string(warnings) +
                   " warning(s), " + std::to_string(findings.list().size()) + " finding(s))";
    refs.target_ref = "VALIDATION";
    host_.operation_context().run("validation_run", refs, [](const std::string&) {});
    // How often what the keyboard cannot play was surveyed for these checks: once is enough.
    log_event(host_.log(), "validation_checks",
              Json::object({{"keyboardSurveys", keyboard_surveys_made() - surveys_before}}));

    Json out = Json::object();
    out["status"] = status;
    out["errors"] = errors;
    out["warnings"] = warnings;
    // The notes to read, nothing to do: counted as the export's result counts them.
    out["notes"] = notes;
    out["findings"] = findings.list();
    if (!export_says.replaced_banks.empty()) out["replacedBanks"] = export_says.replaced_banks;
    // An export now would stop before writing anything: the page says it cannot export yet.
    if (!refusals.empty()) out["exportRefused"] = true;
    return out;
}

// ---- Project checks ----------------------------------------------------------------------------

void Export::validate_project(Findings& findings, const std::vector<const PatchSelection*>& placements) {
    Project& project = state_.project();
    // 1. What is placed.
    if (placements.empty()) {
        findings.add("warning", "Placements", your_set_first(state_.project()),
                     "No sounds are added yet. Add Programs, Combinations or Set List slots.");
    } else {
        std::size_t in_lists = 0;
        std::set<std::string> lists;
        for (const PatchSelection* patch : placements) {
            if (!in_set_list(*patch)) continue;
            ++in_lists;
            lists.insert(set_list_number_text(patch->target_set_list_index));
        }
        std::vector<std::string> parts;
        if (in_lists)
            parts.push_back(std::to_string(in_lists) + " in Set List slots (" +
                            count(static_cast<std::int64_t>(lists.size()), "Set List") + ")");
        if (placements.size() > in_lists)
            parts.push_back(std::to_string(placements.size() - in_lists) + " in Program or Combination banks only");
        findings.add("pass", "Placements", your_set_first(state_.project()),
                     count(static_cast<std::int64_t>(placements.size()), "sound") + " added: " +
                         joined_first(parts, " and ", 2) + ".");
    }

    // 2. Two sounds in one Set List slot.
    std::map<std::pair<std::string, std::string>, std::string> seen;
    for (const PatchSelection* patch : placements) {
        if (!in_set_list(*patch)) continue;
        const std::string list = set_list_number_text(patch->target_set_list_index);
        const std::string shown = PlacedSounds::sound_name(*patch);
        auto [entry, fresh] = seen.try_emplace({list, patch->target_slot}, shown);
        if (!fresh)
            findings.add("error", "Duplicate slot", "Set List " + list + " slot " + patch->target_slot,
                         "'" + entry->second + "' and '" + shown + "' are in the same Set List slot.");
        entry->second = shown;
    }

    // 3. Sounds whose set is gone.
    std::set<std::string> in_use;
    for (const PatchSelection* patch : placements) {
        if (project.get_donor_record(patch->donor_record_id)) {
            in_use.insert(patch->donor_record_id);
            continue;
        }
        findings.add("error", "Set missing", patch->name.empty() && patch->custom_name.empty() ? patch->id
                                                                                             : PlacedSounds::sound_name(*patch),
                     "The set this sound came from is no longer in your sets.");
    }

    // The user's own set is read too: the package is loaded over it.
    if (const DonorRecord* base = add_base_donor(project)) in_use.insert(base->id);
    // A set saved by an early system: its sounds may not play right where they go.
    for (const auto& [set, sentence] : early_save_warnings(project))
        findings.add("warning", "Saved by an early Duderu system", set, sentence);

    // 4. Each set in use, in the project's order, named as the user tells it from the others.
    const ProjectSetNames set_names(project);
    for (const DonorRecord& donor : project.donor_records) {
        if (!in_use.contains(donor.id)) continue;
        // Another folder standing at its name is told as that, not as a folder gone.
        try {
            refuse_refused_set_folder(donor.id);
        } catch (const SetFolderRefused& refusal) {
            findings.add("error", "Set folder replaced", donor.name, refusal.what());
            continue;
        }
        if (const std::optional<struct stat> folder = look_at_set_file(set_ref_of(donor), donor.root_path, true);
            !folder || !S_ISDIR(folder->st_mode)) {
            if (set_drive_gone(donor))
                findings.add("error", "Set's drive not connected", donor.name,
                             set_drive_gone_words(donor) + ". Plug it in again, then run the checks again.");
            else
                findings.add("error", "Set folder missing", donor.name, donor.root_path + " no longer exists on disk.");
            continue;
        }
        check_set_references(findings, donor, placements);
        check_recorded_files(findings, donor, set_names.of(donor));
    }

    // 5. Sample memory.
    check_size_budget(findings, placements);
    // 6. The samples the placed sounds play, each against its audio.
    check_unplayable_samples(findings, placements);
}

void Export::check_unplayable_samples(Findings& findings, const std::vector<const PatchSelection*>& placements) {
    const Project& project = state_.project();
    for (const DonorRecord& donor : project.donor_records) {
        std::vector<const PatchSelection*> of_set;
        for (const PatchSelection* patch : placements)
            if (patch->donor_record_id == donor.id && !patch->required_file_paths.empty()) of_set.push_back(patch);
        if (of_set.empty()) continue;
        for (const UnplayableSample& sample : unplayable_samples(donor)) {
            // The sounds that play it, each named once, as the checks page names them.
            std::vector<std::string> sounds;
            for (const PatchSelection* patch : of_set) {
                const auto& needed = patch->required_file_paths;
                if (std::find(needed.begin(), needed.end(), sample.file->path) == needed.end()) continue;
                std::string name = PlacedSounds::sound_name(*patch);
                if (std::find(sounds.begin(), sounds.end(), name) == sounds.end()) sounds.push_back(std::move(name));
            }
            if (sounds.empty()) continue;
            const bool refused = std::any_of(sample.faults.begin(), sample.faults.end(),
                                             [](const KsfPlayFault& fault) { return fault.refused; });
            findings.add(refused ? "error" : "warning", "Sample files", donor.name,
                         unplayable_sample_words(sample.file->relative_path, sample.faults) + " " +
                             joined_first(sounds, ", ") + (sounds.size() == 1 ? " plays it." : " play it."));
        }
    }
}

void Export::check_set_references(Findings& findings, const DonorRecord& donor,
                                  const std::vector<const PatchSelection*>& placements) {
    std::vector<std::string> mismatches;
    // Only sounds taken from one of the set's Set Lists are checked against it: a set none came
    // from that way (a My Samples library holds no Set List) gets no row.
    std::size_t checked = 0;
    for (const PatchSelection* patch : placements)
        if (patch->donor_record_id == donor.id && !patch->source_set_list_index.empty()) ++checked;
    if (checked == 0) return;
    try {
        std::shared_ptr<const PcgInventory> sounds = state_.sets().inventory(LoadedSets::primary_pcg(donor), set_file_of(donor, LoadedSets::primary_pcg(donor)).set);
        std::shared_ptr<const PcgInventory> lists = state_.sets().inventory(LoadedSets::setlist_pcg(donor), set_file_of(donor, LoadedSets::setlist_pcg(donor)).set);
        std::map<std::int64_t, const PcgSetListMap*> by_index;
        for (const PcgSetListMap& map : lists->set_list_bank_maps) by_index[map.index] = &map;
        const SetListTargetNamer namer(sounds);
        for (const PatchSelection* patch : placements) {
            if (patch->donor_record_id != donor.id || patch->source_set_list_index.empty()) continue;
            const std::int64_t list = source_number(patch->source_set_list_index, "Set List number", *patch);
            const std::string& slot_text =
                patch->source_set_list_slot.empty() ? patch->slot : patch->source_set_list_slot;
            const std::int64_t slot = slot_text.empty() ? 0 : source_number(slot_text, "slot number", *patch);
            std::string found_now;
            auto map = by_index.find(list);
            if (map != by_index.end() && slot >= 0 && slot < static_cast<std::int64_t>(map->second->slots.size())) {
                const PcgSetListSlot& found = map->second->slots[static_cast<std::size_t>(slot)];
                found_now = strip_unicode(found.name);
                if (found_now.empty()) found_now = namer.name(found.ref_type, found.ref_bank_index, found.ref_patch_number);
            }
            if (found_now != strip_unicode(patch->name))
                mismatches.push_back("slot " + patch->target_slot + ": expected '" + patch->name +
                                     "', the set now has '" + found_now + "'");
        }
    } catch (const std::exception& fault) {
        if (!is_file_or_value_family_fault(fault)) throw;
        findings.add("error", ".PCG unreadable", donor.name, fault.what());
        return;
    }
    if (!mismatches.empty()) {
        findings.add("warning", "Set changed", donor.name,
                     std::to_string(mismatches.size()) + " sound(s) no longer match that set's .PCG.",
                     joined_first(mismatches, "; "));
        return;
    }
    findings.add("pass", "Set references", donor.name, "Every sound still matches its Set List slot in that set.");
}

void Export::check_recorded_files(Findings& findings, const DonorRecord& donor, const std::string& shown) {
    std::string package_id;
    if (donor.set_layout.is_object())
        if (auto id = donor.set_layout.find("provenance_package_id"); id != donor.set_layout.end() && !id->is_null())
            package_id = json_str(*id);
    if (package_id.empty()) return;
    if (library_refingerprint_) library_refingerprint_(package_id);
    CachedStatement query(host_.db().conn(),
                          "SELECT filename, file_type, size_bytes, sha256, full_path FROM source_file WHERE package_id=?");
    query->bind(1, package_id);
    const std::vector<Json> rows = query->all_rows();
    std::vector<std::string> missing;
    std::vector<std::string> changed;
    std::vector<fs::path> unreadable;
    HeldSetRoots roots;
    (void)roots.of(donor.root_path, donor.id);
    for (const Json& row : rows) {
        const std::string name = json_str(row["filename"]);
        const fs::path path = row["full_path"].is_null() ? fs::path() : fs::path(json_str(row["full_path"]));
        if (path.empty()) {
            missing.push_back(name);
            continue;
        }
        const std::int64_t recorded = row["size_bytes"].is_number() ? row["size_bytes"].get<std::int64_t>() : 0;
        // The file as the set's record keeps it: its name below the set's folder, read beneath the
        // folder held for the set, never at the whole path the library composed.
        const SetFileAt at = set_file_of(donor, path.native());
        try {
            const std::string type = row["file_type"].is_string() ? row["file_type"].get<std::string>() : std::string();
            const std::string digest = row["sha256"].is_string() ? row["sha256"].get<std::string>() : std::string();
            if ((type != "pcg" && type != "ksc") || digest.empty()) {
                // Judged by its size alone: the samples, most of a set's files.
                const std::optional<std::uint64_t> size = recorded_file_size(roots, at, path);
                if (!size) missing.push_back(name);
                else if (recorded != 0 && static_cast<std::int64_t>(*size) != recorded) changed.push_back(name);
                continue;
            }
            // A folder, a pipe or a device in the file's place is told by name, never waited on.
            // Its size and its digest from one descriptor: one file judged, never two.
            std::optional<RecordedSetFile> file = open_recorded_file(roots, at, path);
            if (!file) {
                missing.push_back(name);
                continue;
            }
            if (recorded != 0 && static_cast<std::int64_t>(file->size) != recorded) {
                changed.push_back(name);
                continue;
            }
            if (!same_file(FileMark{std::nullopt, digest}, file_mark(path, std::move(file->fd), true)).same)
                changed.push_back(name);
        } catch (const std::exception& fault) {
            if (!is_file_or_value_family_fault(fault)) throw;
            unreadable.push_back(path);
            findings.add("error", "Files unreadable", shown, unreadable_file_text(path, fault), path.string());
        }
    }
    if (!missing.empty())
        findings.add("error", "Files missing", shown, std::to_string(missing.size()) + " recorded file(s) are gone.",
                     joined_first(missing, ", "));
    if (!changed.empty())
        // Which set, where, and the way out: its files read afresh, or as imported once more.
        findings.add("warning", "Files changed", shown,
                     std::to_string(changed.size()) + " file(s) differ from their recorded fingerprint: they changed "
                     "since you imported " + shown + " from " + donor.root_path +
                         ". If you saved that set again, import it again under Sets so the export uses it as it is "
                         "now; if not, copy the set from your keyboard's drive again.",
                     joined_first(changed, ", "));
    if (!rows.empty() && missing.empty() && changed.empty() && unreadable.empty())
        findings.add("pass", "File integrity", shown,
                     std::to_string(rows.size()) + " file(s) match their recorded size/fingerprint.");
}

void Export::check_size_budget(Findings& findings, const std::vector<const PatchSelection*>& placements) {
    Project& project = state_.project();
    try {
        resolve_selected_patch_files(project);
    } catch (const std::exception& fault) {
        if (!is_file_or_value_family_fault(fault)) throw;
    }
    // A sound is counted and named once however many slots play it; a name two sets' sounds share
    // takes its set's name beside it, as the read-me tells it.
    std::vector<SoundOfSet> without_samples;
    const bool own_set = is_add_mode(project);
    std::set<std::string> named;
    const ProjectSetNames set_names(project);
    for (const PatchSelection* patch : placements) {
        if (!patch->required_file_paths.empty() || !named.insert(budget_sound_key(*patch, own_set)).second) continue;
        const std::string& set = patch->source_pcg_path.empty() ? patch->pcg_file : patch->source_pcg_path;
        without_samples.push_back({patch->source_reference_type.empty() ? patch->type : patch->source_reference_type,
                                   budget_sound_name(*patch, own_set), set,
                                   !patch->source_donor_name.empty() ? set_names.placed(*patch)
                                                                     : std::filesystem::path(set).stem().string()});
    }
    const std::int64_t total = sample_memory_now([&](const std::string& path, const std::exception& fault) {
        findings.add("error", "Sample files", your_set_first(state_.project()), unreadable_file_text(path, fault), path);
    });
    findings.sample_bytes = total;
    if (!without_samples.empty())
        findings.add("info", "Size budget", your_set_first(state_.project()),
                     count(static_cast<std::int64_t>(without_samples.size()), "sound") +
                         (without_samples.size() == 1 ? " plays" : " play") +
                         " no user samples (ROM, EXs and EXi sounds need none).",
                     joined_first(names_told_apart(without_samples), ", "));
    const TargetDevice& device = target_device_info(project.output.target_device);
    const std::string size = display_size(static_cast<double>(total));
    if (total > device.limit_bytes) {
        findings.add("error", "Size budget", your_set_first(state_.project()),
                     size + " of samples is more than the " + std::string(device.label) + " holds (" +
                         std::string(device.limit_label) + ").");
        return;
    }
    if (placements.empty()) return;
    findings.add("pass", "Size budget", your_set_first(state_.project()),
                 size + " of samples \u2014 within the " + std::string(device.label) + "'s sample memory (" +
                     std::string(device.limit_label) + ").");
}

std::int64_t Export::sample_memory_now(const std::function<void(const std::string&, const std::exception&)>& unreadable) {
    const Project& project = state_.project();
    // Each folder of a set the placed sounds use opened once for all its sample files: no other
    // set's folder is looked into.
    std::set<std::string> used;
    for (const PatchSelection* patch : project.selected_patches()) used.insert(patch->donor_record_id);
    if (const DonorRecord* own = add_base_donor(project)) used.insert(own->id);
    HeldSetRoots roots;
    for (const DonorRecord& donor : project.donor_records)
        if (!donor.root_path.empty() && used.contains(donor.id)) (void)roots.of(donor.root_path, donor.id);
    return package_sample_memory(project, [&](const PackageSampleFile& file, const std::string&) -> std::int64_t {
        try {
            if (const std::optional<std::uint64_t> size =
                    recorded_file_size(roots, SetFileAt{SetRef{file.set_id, {}}, file.name}, file.path))
                return static_cast<std::int64_t>(*size);
        } catch (const std::exception& fault) {
            if (!is_file_or_value_family_fault(fault)) throw;
            if (unreadable) unreadable(file.path, fault);
        }
        return 0;
    });
}

// ---- What the target keyboard cannot play --------------------------------------------------------

void Export::validate_export_refusals(Findings& findings, const KeyboardSurvey* keyboard) {
    const Project& project = state_.project();
    std::optional<KeyboardSurvey> own;
    if (!keyboard) keyboard = &own.emplace(survey_keyboard(project));
    std::map<std::string, const PatchSelection*> by_id;
    for (const PatchSelection& patch : project.patches) by_id.emplace(patch.id, &patch);

    Json nautilus = Json::array();
    for (const Json& row : keyboard->nautilus_for_duderu) nautilus.push_back(row);
    if (!nautilus.empty()) {
        PlacedSounds(state_, host_.log()).with_where(nautilus);
        std::vector<NautilusSound> sounds;
        for (const Json& row : nautilus) {
            auto id = row.find("patchId");
            const std::string patch_id = id == row.end() || !json_truthy(*id) ? std::string() : json_str(*id);
            auto found = by_id.find(patch_id);
            std::string name = found == by_id.end() ? std::string() : found->second->name;
            if (name.empty()) name = patch_id;
            name = strip_unicode(name);
            sounds.push_back({name.empty() ? "unnamed" : name, row.value("source", std::string()),
                              row.value("where", std::string())});
        }
        findings.add("error", std::string(NAUTILUS_FOR_DUDERU_CHECK), your_set_first(state_.project()),
                     nautilus_for_duderu_refusal(std::move(sounds), add_base_donor(state_.project())
                                                                        ? your_set(state_.project())
                                                                        : std::string()));
    }

    const DuderuExiSurvey& exi = keyboard->exi;
    for (const Json& sound : exi.sounds)
        findings.add("error", "DUDERU SGX-2 piano for a NAUTILUS", sound.value("name", std::string()),
                     sound.value("text", std::string()));
    for (const std::string& note : exi.notes)
        findings.add("warning", "DUDERU EXi sound for a NAUTILUS", your_set_first(state_.project()), note);

    const UserSampleSurvey& survey = keyboard->user_samples;
    if (!survey.records.empty())
        findings.add("error", "DUDERU user samples for a NAUTILUS", your_set_first(state_.project()),
                     usersample_survey_refusal(survey.records));
    for (const IdleEntry& idle : survey.idle)
        findings.add("warning", "DUDERU user samples for a NAUTILUS", idle.name,
                     usersample_survey_idle_note(idle.name, idle.parts));

    for (const std::string& problem : keyboard->into_list)
        findings.add("error", "Your own Set List", "Your set", problem);
}

// ---- Transposed drums ----------------------------------------------------------------------------

void Export::validate_transpose_hazards(Findings& findings, const std::vector<const PatchSelection*>& placements) {
    bool any_in_lists = false;
    for (const PatchSelection* patch : placements) any_in_lists = any_in_lists || in_set_list(*patch);
    if (!any_in_lists) return;
    std::vector<Json> hazards;
    try {
        hazards = transpose_hazard::transpose_hazards(state_.project());
    } catch (const std::exception& fault) {
        // The search must never fail the validation: the engine log keeps what went wrong.
        log_event(host_.log(), "transpose risk check failed",
                  Json::object({{"level", "error"}, {"error", std::string(fault.what())},
                                {"type", std::string(own_fault_name(fault))}}));
        return;
    }
    bool added = false;
    for (const Json& hazard : hazards) {
        std::optional<Json> found = transpose_hazard::finding(hazard);
        if (!found) continue;
        auto text = [&](const char* key) { return found->contains(key) ? json_str((*found)[key]) : std::string(); };
        findings.add(text("level"), text("check"), text("target"), text("message"), {},
                     found->contains("action") ? (*found)["action"] : Json());
        added = true;
    }
    if (!added)
        findings.add("pass", "Transposed drums", your_set_first(state_.project()), std::string(transpose_hazard::PASS_MESSAGE));
}

// ---- Sample clashes between sets ----------------------------------------------------------------

void Export::validate_sample_clashes(Findings& findings, const std::vector<const PatchSelection*>& placements) {
    Project& project = state_.project();
    if (precopy_number_check_runs(project, "standard"))
        findings.add("info", "Samples from several sets", your_set_first(state_.project()), std::string(EXPORT_CHECKS_SAMPLE_NUMBERS));

    using Claims = std::vector<std::pair<std::string, std::string>>;  // (sound name, path)
    std::vector<std::int64_t> numbers;                                 // in order of first appearance
    std::map<std::int64_t, std::vector<std::pair<std::string, Claims>>> index_map;
    for (const PatchSelection* patch : placements) {
        for (const std::string& path : patch->required_file_paths) {
            if (!lower_name(path).ends_with(".kmp")) continue;
            std::optional<std::int64_t> number = donor_userbanks::kmp_index(fs::path(path).stem().string());
            if (!number) continue;
            auto [entry, fresh] = index_map.try_emplace(*number);
            if (fresh) numbers.push_back(*number);
            auto& by_donor = entry->second;
            auto donor = std::find_if(by_donor.begin(), by_donor.end(),
                                      [&](const auto& item) { return item.first == patch->donor_record_id; });
            if (donor == by_donor.end()) donor = by_donor.insert(by_donor.end(), {patch->donor_record_id, {}});
            donor->second.emplace_back(patch->name, path);
        }
    }

    struct Collision {
        std::int64_t number;
        std::vector<std::string> names;
        std::string file_name;
    };
    std::vector<Collision> collisions;
    for (std::int64_t number : numbers) {
        const auto& by_donor = index_map[number];
        std::set<std::optional<std::string>> uuids;
        for (const auto& [donor_id, claims] : by_donor)
            if (const DonorRecord* donor = project.get_donor_record(donor_id)) uuids.insert(LoadedSets::userbank_uuid(*donor));
        if (by_donor.size() < 2 || uuids.size() != 1 || !*uuids.begin()) continue;
        std::set<std::string> unique_paths;
        std::vector<std::string> names;
        for (const auto& [donor_id, claims] : by_donor)
            for (const auto& [name, path] : claims) {
                unique_paths.insert(path);
                names.push_back(name);
            }
        if (classify_cross_donor_index_clash({unique_paths.begin(), unique_paths.end()}) != "clash") continue;
        std::set<std::string> file_names;
        for (const std::string& path : unique_paths) file_names.insert(fs::path(path).filename().string());
        collisions.push_back({number, std::move(names), *file_names.begin()});
    }
    if (collisions.empty()) return;
    std::vector<std::string> entries;
    for (const Collision& collision : collisions) {
        const std::set<std::string> sorted(collision.names.begin(), collision.names.end());
        entries.push_back("MS" + std::to_string(collision.number) + " (" + collision.file_name +
                          "): " + joined_first({sorted.begin(), sorted.end()}, ", ", sorted.size()));
    }
    findings.add("warning", "Sample clash between sets", your_set_first(state_.project()),
                 std::to_string(collisions.size()) +
                     " Multisample number(s) are claimed by sounds from two sets that share one User Sample Bank, "
                     "using the SAME sample file name for different audio. Only one of those files can ship, so the "
                     "other set's sounds will play the wrong sample. Swap one of the clashing sounds, or use sets "
                     "with different User Sample Banks.",
                 joined_first(entries, "; "));
}

// ---- The exported package ------------------------------------------------------------------------

namespace {

// The package's .PCG, read once: its bank checksums, then the Set Lists the manifest says were
// written and every reference they make; a set added to is judged over `saved_set`.
void check_package_pcg(Findings& findings, const Dir& package, const std::string& set_name,
                       const export_verification::SavedSet& saved_set,
                       const std::vector<std::int64_t>& written_lists) {
    const std::string pcg_name = set_name + ".PCG";
    if (const std::optional<struct stat> standing = package.entry(pcg_name); !standing || !S_ISREG(standing->st_mode))
        return;
    // Read once: the checksums and the Set Lists are judged from the same bytes.
    const Bytes pcg = package.read(pcg_name, PCG_MAX_BYTES);
    BankChunkWalk walk = walk_bank_chunks(pcg);
    ChecksumFixReport checksums;
    checksums.path = package.shown_for(pcg_name).string();
    checksums.chunks = std::move(walk.chunks);
    checksums.warnings = std::move(walk.warnings);
    if (checksums.mismatch_count() == 0 && checksums.warnings.empty()) {
        findings.add("pass", "PCG checksums", pcg_name,
                     "All " + std::to_string(checksums.chunks.size()) + " bank checksums verify.");
    } else if (checksums.mismatch_count() > 0) {
        // The count first, then which chunks, so the user can say what is wrong.
        std::string message = std::to_string(checksums.mismatch_count()) + " bank checksum(s) do not match:";
        for (const BankChunkChecksum& chunk : checksums.chunks)
            if (!chunk.matches()) message += " " + checksum_mismatch_text(chunk) + ";";
        message.back() = '.';
        findings.add("error", "PCG checksums", pcg_name, message);
    } else {
        // A tree that is not laid out whole hides bank chunks from the check.
        findings.add("error", "PCG checksums", pcg_name,
                     "The bank checksums could not all be checked: " + checksums.warnings.front());
    }

    // Every Set List the package wrote, as its manifest records them, not Set List 0 alone. The
    // writer's SBK1 mirroring is judged by the export itself.
    std::optional<export_verification::WriterFacts> writer;
    if (!written_lists.empty()) writer = export_verification::WriterFacts{true, written_lists};
    export_verification::PcgExportIntegrityResult integrity =
        export_verification::validate_exported_pcg_bytes(
            pcg, checksums.path, std::nullopt, writer,
            saved_set);
    for (const export_verification::PcgIntegrityIssue& issue : integrity.issues)
        findings.add(issue.level == "error" ? "error" : "warning", "PCG: " + issue.check, pcg_name, issue.message);
    if (integrity.passed && integrity.issues.empty())
        findings.add("pass", "PCG integrity", pcg_name, "Set List maps and references verify.");
}

// The User Sample Banks an add-mode package's sounds need, by their sets' names: carried in the
// package, or installed from the sets' own folders. None when a warning named them already.
std::optional<std::string> add_mode_banks_needed(const Project& project, const std::string& strategy, bool warned) {
    if (warned && strategy == "linked") return std::nullopt;
    std::vector<std::string> sets;
    for (const DonorRecord* library : libraries_used(project))
        if (sample_resolution::donor_userbank_uuid(*library)) sets.push_back(library->name);
    if (sets.empty()) return std::nullopt;
    const std::string banks = "Your set needs the User Sample Banks of " + listed_names(sets);
    if (strategy == "carried")
        return banks + ": the package carries each in its set's folder, and its load guide says how to load them.";
    return banks + " installed from their sets' own folders, as the load guide says.";
}

}  // namespace

void Export::validate_package(Findings& findings) {
    const ProjectOutput& output = state_.project().output;
    // The package folder is opened once, here: every file of it is read through that descriptor,
    // so a folder or file swapped in at its name while it is checked is never what is read.
    std::optional<Dir> held;
    if (!output.path.empty()) {
        try {
            held.emplace(open_named_folder(output.path, {.recorded = true}));
        } catch (const std::exception& fault) {
            if (is_out_of_open_files(fault)) throw;
        }
    }
    const fs::path out_dir(output.path);
    const std::string folder_name = out_dir.filename().string();
    if (!held) {
        // A package written and gone since (its drive out, the folder moved) is no set never exported.
        findings.add("info", "Export", "Package",
                     output.path.empty()
                         ? "Not exported yet. Export " + your_set(state_.project()) + " when it is ready."
                         : "The last package written, " + folder_name + " in " + out_dir.parent_path().string() +
                               ", is not there now: its drive may be out, or the folder was moved. Put it back to "
                               "have it checked, or export " + your_set(state_.project()) + " again.");
        // Added to the user's set, what the package needs is the sounds' own: told all the same.
        if (!output.path.empty() && is_add_mode(state_.project()))
            if (const std::optional<std::string> said = add_mode_banks_needed(
                    state_.project(), sample_mode(state_.project()) == "carry" ? "carried" : "linked", false))
                findings.add("info", "User Sample Banks", folder_name, *said);
        return;
    }
    const Dir& package = *held;
    const std::string set_name = package_folder_slug(output.package_name);
    // What the checks below read: the last package written, whatever was refused after it.
    findings.add("info", "Export", folder_name,
                 "The last package written is " + folder_name + ", in " + out_dir.parent_path().string() +
                     ". The checks below read it as the keyboard will.");

    std::string mode;
    std::vector<std::int64_t> written_lists;
    std::string saved_set;  // add mode: the user's saved .PCG the package was added into
    // Each folder of the package listed once for all the checks below.
    FolderListings listings(package);
    const Json manifest = read_package_manifest(package);
    if (manifest.is_object()) {
        if (auto found = manifest.find("packageMode"); found != manifest.end() && json_truthy(*found))
            mode = json_str(*found);
        if (auto base = manifest.find("base"); base != manifest.end() && base->is_object())
            if (auto saved = base->find("savedSet"); saved != base->end() && saved->is_string())
                saved_set = saved->get<std::string>();
        if (mode.empty() && manifest.value("sampleStrategy", Json()) == "MergedLinkedDonorBanks")
            mode = "linked_donor_banks";
        if (auto lists = manifest.find("setListsWritten"); lists != manifest.end() && lists->is_array())
            for (const Json& index : *lists)
                if (index.is_number_integer()) written_lists.push_back(index.get<std::int64_t>());
    }
    if (mode.empty()) {
        std::size_t own_scripts = 0;
        std::vector<HeldEntry> entries;
        try {
            entries = listings.list();
        } catch (const std::exception& fault) {
            // Unreadable: the package check says so.
            if (is_out_of_open_files(fault)) throw;
        }
        for (const HeldEntry& entry : entries)
            if (fnmatch_case(entry.name, any_case("*.KSC")) && !is_file_attributes_name(entry.name) &&
                !is_userbank_ksc_name(entry.name))
                ++own_scripts;
        mode = own_scripts == 1 ? "donor_native_bank" : "consolidated";
    }

    PackageReport report = validate_export_package(listings, set_name, mode);
    // Sounds that play from their sets' own banks need those banks loaded: never "Passed".
    std::vector<std::string> linked;
    if (manifest.is_object())
        if (auto ids = manifest.find("linkedBankIds"); ids != manifest.end() && ids->is_array())
            for (const Json& id : *ids)
                if (id.is_string()) linked.push_back(lower_name(id.get<std::string>()));
    // Added to the user's set with its samples linked, every library the added sounds play is
    // installed with its User Sample Bank, as the read-me's steps say: when banks are asked for,
    // each of them is named, not only those some sound must play from.
    std::vector<std::string> installed;
    if (!linked.empty() && mode == PACKAGE_MODE_SET_ADDING && manifest.is_object() &&
        manifest.value("sampleStrategy", Json()) == "linked")
        for (const DonorRecord* library : libraries_used(state_.project()))
            if (const std::optional<std::string> bank = sample_resolution::donor_userbank_uuid(*library))
                installed.push_back(lower_name(*bank));
    for (const std::string& bank : installed)
        if (std::find(linked.begin(), linked.end(), bank) == linked.end()) linked.push_back(bank);
    if (!linked.empty()) {
        std::vector<std::string> sets;
        for (const DonorRecord& donor : state_.project().donor_records) {
            const std::optional<std::string> bank = sample_resolution::donor_userbank_uuid(donor);
            if (bank && std::find(linked.begin(), linked.end(), lower_name(*bank)) != linked.end())
                sets.push_back(donor.name);
        }
        const std::string banks = sets.empty() ? "its sets' User Sample Banks"
                                               : "the User Sample Banks of " + listed_names(sets);
        const std::string said =
            mode == PACKAGE_MODE_SET_ADDING
                ? "Your set needs " + banks + " installed: some of the added sounds play from them, as the load "
                  "guide says."
                : "Your new set needs " + banks + ": some of its sounds play from them. Load " +
                      donor_userbanks::userbank_ksc_name(set_name) + " with your new set, as the load guide says.";
        // Added to the user's set, installing them is a step of its load guide: a need, as the
        // export's result tells it, not a warning.
        if (mode == PACKAGE_MODE_SET_ADDING)
            findings.add("info", "Package: User Sample Banks", folder_name, said,
                         bank_ids_as_sets(linked, state_.project().donor_records));
        else
            add_package_warning(report, {"warning", "User Sample Banks", said,
                                         bank_ids_as_sets(linked, state_.project().donor_records)});
    }
    // Every library bank the added sounds play is named, carried or to be installed, even where no
    // check above asked for them.
    if (mode == PACKAGE_MODE_SET_ADDING && manifest.is_object())
        if (const std::optional<std::string> said = add_mode_banks_needed(
                state_.project(), json_str(manifest.value("sampleStrategy", Json())), !linked.empty()))
            findings.add("info", "User Sample Banks", folder_name, *said);
    // Linked samples: what the user's set and the installed libraries load on the keyboard.
    if (mode == PACKAGE_MODE_SET_ADDING && manifest.is_object() && manifest.value("sampleStrategy", Json()) == "linked")
        for (std::string& problem : linked_sampling_problems(package, set_name, linked_sampling_loaders(state_.project())))
            add_package_warning(report, {"error", "Sample numbers", std::move(problem), {}});
    // Read as the keyboard reads it: one file for each number a sound plays.
    // A set added to is read over the sets the keyboard holds beside it.
    if (mode == PACKAGE_MODE_SET_ADDING) {
        const bool links = manifest.is_object() && manifest.value("sampleStrategy", Json()) == "linked";
        for (std::string& problem : held_bank_problems(listings, set_name, held_set_folders(state_.project(), links)))
            add_package_warning(report, {"warning", "User Sample Banks", std::move(problem), {}});
    }
    for (std::string& problem : package_sample_problems(listings, set_name, mode != PACKAGE_MODE_SET_ADDING))
        add_package_warning(report, {"error", "Sample numbers", std::move(problem), {}});
    for (const PackageMessage& message : report.messages) {
        const std::string level = message.level == "critical" ? "error" : message.level.empty() ? "info" : message.level;
        // A bank by the name of its set, as the user knows it.
        findings.add(level, "Package: " + message.check, folder_name,
                     user_sample_banks_named(message.message, state_.project().donor_records), message.detail);
    }
    if (report.status == "Passed")
        findings.add("pass", "Package structure", folder_name, "The exported set's folder is complete.");

    // The saved set is read as a file of the set added to, beneath the folder held for it.
    export_verification::SavedSet saved;
    if (mode == PACKAGE_MODE_SET_ADDING) {
        const DonorRecord* own = add_base_donor(state_.project());
        saved = export_verification::SavedSet(saved_set, own ? set_file_of(*own, saved_set).set : SetRef{});
    }
    check_package_pcg(findings, package, set_name, saved, written_lists);
}

}  // namespace quorvex
