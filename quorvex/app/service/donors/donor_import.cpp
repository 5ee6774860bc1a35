#include "service/donors/donor_import.hpp"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/sets/unplayable_samples.hpp"
#include "core/sets/intake_issues.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "persistence/sqlite_db.hpp"
#include "files/named/named_places.hpp"
#include "files/folder/looks_below.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/log/json_logging.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

bool is_import_refusal(const std::exception& exc) {
    const auto* fault = dynamic_cast<const EngineError*>(&exc);
    if (fault == nullptr) return false;
    const std::string_view type = fault->type_name();
    return type == "ValueError" || type == "NotEnoughSpace";
}

std::optional<std::string> import_failure_words(const std::exception& exc, std::string_view name) {
    if (dynamic_cast<const AuthError*>(&exc) != nullptr || is_import_refusal(exc)) return std::string(exc.what());
    if (const auto* refused = dynamic_cast<const FilePermissionError*>(&exc))
        return os_error_words(OsError{refused->error_number(), std::nullopt, {}}, name);
    if (dynamic_cast<const PermissionError*>(&exc) != nullptr) return std::nullopt;
    // The computer's fault met under the project database (a drive gone, out of open files) is
    // never the set's: passed on to be told as the computer's.
    if (const auto* database = dynamic_cast<const DatabaseError*>(&exc); database && database->error_number() != 0)
        return std::nullopt;
    if (const auto* file = dynamic_cast<const FileError*>(&exc))
        return os_error_words(OsError{file->error_number(), std::nullopt, {}}, name);
    if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&exc))
        return os_error_words(OsError::from_code(file->code(), file->path1().string()), name);
    return unexpected_words(name);
}

namespace {

// The identity of the folder the path leads to (the user's own links followed), none when it
// cannot be looked at: two spellings of one folder are one, however they are spelt.
std::optional<FolderIdentity> folder_at(const fs::path& path) {
    const NamedEntry entry = look_at_named(path);
    if (!entry.folder()) return std::nullopt;
    return folder_identity(*entry);
}

}  // namespace

bool has_pcg(const fs::path& folder, bool recursive) {
    // The folder the user named, opened once.
    Dir top;
    try {
        top = open_named_folder(folder);
    } catch (const std::exception&) {
        return false;  // a folder that cannot be reached holds no set
    }
    return has_pcg(top, folder, recursive);
}

bool has_pcg(const Dir& top, const fs::path& folder, bool recursive) {
    try {
        // Each folder below it opened beneath it and listed through its own descriptor.
        HeldWalk walk(top, folder.native());
        while (HeldWalkStep* step = walk.next()) {
            for (const std::string& name : step->filenames) {
                if (lower_unicode(fs::path(name).extension().string()) != ".pcg") continue;
                const std::optional<struct stat> info = step->folder.status(name, true);
                if (info && S_ISREG(info->st_mode)) return true;
            }
            if (!recursive) break;
        }
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) || is_out_of_open_files(fault) || os_error_number(fault) == ENOMEM) throw;
    }
    return false;
}

DonorRoot resolve_donor_root(const fs::path& selected, const Dir& chosen, Logger& log) {
    std::vector<FolderIdentity> refused;
    // The system's temporary folder by its name alone (TMPDIR, else /tmp): the layer's look says
    // whether it is there.
    const char* tmpdir = std::getenv("TMPDIR");
    if (auto folder = folder_at(tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp")))
        refused.push_back(*folder);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        if (auto folder = folder_at(home)) refused.push_back(*folder);

    const auto as_chosen = [&] { return DonorRoot{selected, chosen.copy()}; };
    if (has_pcg(chosen, selected, true)) return as_chosen();
    fs::path candidate = selected.parent_path();
    for (int level = 0; level < 2; ++level) {
        if (candidate.parent_path() == candidate) return as_chosen();
        // Looked at, never entered (a parent that may not be listed is still passed): a failure
        // other than absence reaches the caller, and so does a folder that is not there, in the
        // system's plain words (the path the user typed is never quoted back); another account's
        // link on the way is refused in its own words, which name the link alone.
        const NamedEntry entry = look_at_named(candidate, {.refuse_foreign = true});
        if (!entry) throw_os_error(entry.error != 0 ? entry.error : EIO);
        if (std::find(refused.begin(), refused.end(), folder_identity(*entry)) != refused.end()) return as_chosen();
        // Opened once: the folder looked into is the one handed back (one that may not be listed
        // holds no set).
        Dir above;
        try {
            above = open_named_folder(candidate);
        } catch (const std::exception& fault) {
            if (is_out_of_open_files(fault)) throw;
        }
        const std::optional<struct stat> held = above.valid() ? above.entry(".") : std::nullopt;
        if (held && std::find(refused.begin(), refused.end(), folder_identity(*held)) != refused.end()) return as_chosen();
        if (held && has_pcg(above, candidate, false)) {
            Json fields = Json::object();
            fields["selected"] = selected.string();
            fields["resolved"] = candidate.string();
            log_event(log, "donor_root_resolved", fields);
            return DonorRoot{candidate, std::move(above)};
        }
        candidate = candidate.parent_path();
    }
    return as_chosen();
}

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}


}  // namespace

std::vector<std::string> sibling_pcg_notes(const SiblingPcgFacts& facts,
                                           const std::function<long(const std::string&)>& set_lists_without_sounds) {
    std::vector<std::string> notes;
    std::vector<std::string> names = facts.pcg_names;
    std::sort(names.begin(), names.end());  // UTF-8 byte order is code-point order
    if (names.size() < 2) return notes;

    std::vector<std::string> set_list_only;
    std::vector<std::string> sounds;
    for (const auto& name : names) {
        if (name == facts.primary_name) continue;
        (set_lists_without_sounds(name) != 0 ? set_list_only : sounds).push_back(name);
    }

    if (!facts.twin_names.empty() && contains(facts.twin_names, facts.primary_name)) {
        std::erase_if(sounds, [&](const std::string& name) { return contains(facts.twin_names, name); });
        notes.push_back("'" + facts.folder_name + "' holds a Duderu and a Nautilus copy of the same set. Plexa Studio uses " +
                        facts.primary_name + " while you build for a " +
                        (facts.target_platform == "duderu" ? "Duderu" : "Nautilus") +
                        ", and the other copy when you choose the other keyboard.");
    }

    if (!set_list_only.empty()) {
        if (!facts.companion_name.empty() && contains(set_list_only, facts.companion_name)) {
            notes.push_back(facts.companion_name + " holds the Set Lists for the sounds of " + facts.primary_name +
                            ". Plexa Studio reads them together, as the keyboard does when both are loaded.");
            std::erase(set_list_only, facts.companion_name);
        }
        if (!set_list_only.empty())
            notes.push_back(joined(set_list_only, ", ") + " holds only Set Lists. Plexa Studio shows the Set Lists of " +
                            facts.primary_name + ", which has its own, and does not read these.");
    }

    if (!sounds.empty())
        notes.push_back("'" + facts.folder_name + "' holds " + std::to_string(names.size()) +
                        " .PCG files side by side. Plexa Studio shows the sounds of " + facts.primary_name +
                        "; to use " + joined(sounds, ", ") + ", give each .PCG its own folder and import that folder.");
    return notes;
}

std::string set_lists_without_sounds_note(std::string_view pcg_name, long count) {
    return std::string(pcg_name) + " holds Set Lists but none of the Programs or Combinations their " +
           std::to_string(count) + " slot(s) play, so Plexa Studio cannot bring those sounds. Import the set that "
           "holds them.";
}

// Samples whose head does not fit their audio named one by one at import.
constexpr std::size_t LISTED_UNPLAYABLE = 5;

std::vector<std::string> sample_file_notes(const DonorRecord& donor, bool already_incomplete) {
    std::vector<std::string> notes;
    long unreadable = 0;
    for (const auto& warning : donor.warnings)
        if (warning.starts_with("Could not hash ") || warning.starts_with("Could not inspect ")) ++unreadable;
    // Files of the folder the scan left out (links out of it, files far too large) are named one by one.
    for (const auto& warning : donor.warnings)
        if (warning.ends_with(LEFT_OUT_ENDING)) notes.push_back(warning);
    if (unreadable > 0)
        notes.push_back(std::to_string(unreadable) + " file(s) of '" + donor.name +
                        "' could not be read, so sounds that use them may be silent or wrong. Check that the set's "
                        "folder is complete and readable, then import it again.");
    // A sample whose head does not fit its audio: the first few by name, the doctor lists them all
    // with the sounds that play them.
    const std::vector<UnplayableSample> unplayable = unplayable_samples(donor);
    for (std::size_t i = 0; i < unplayable.size() && i < LISTED_UNPLAYABLE; ++i)
        notes.push_back("In '" + donor.name + "', " +
                        unplayable_sample_words(unplayable[i].file->relative_path, unplayable[i].faults) +
                        " Load the set on the keyboard and save it again (Save All), or replace the sample.");
    if (unplayable.size() > LISTED_UNPLAYABLE)
        notes.push_back("'" + donor.name + "' has " + std::to_string(unplayable.size() - LISTED_UNPLAYABLE) +
                        " more sample(s) whose markers do not fit their audio; the set's check lists them all.");
    if (!already_incomplete && donor.ksc_files.empty() && (!donor.kmp_files.empty() || !donor.ksf_files.empty()))
        notes.push_back("'" + donor.name +
                        "' has sample files but no .KSC file, the file the keyboard loads them with, so sounds that "
                        "use them may be silent. Import the folder that holds the set's .KSC file too.");
    return notes;
}

std::vector<std::string> empty_pages_notes(std::string_view pcg_name, const PcgInventory& sounds,
                                           const PcgInventory& set_lists) {
    const bool has_sounds = std::any_of(sounds.bank_maps.begin(), sounds.bank_maps.end(), [](const PcgBankMap& bank) {
        return bank.object_type == "Program" || bank.object_type == "Combination";
    });
    const bool has_set_lists =
        std::any_of(set_lists.set_list_bank_maps.begin(), set_lists.set_list_bank_maps.end(),
                    [](const PcgSetListMap& list) {
                        return std::any_of(list.slots.begin(), list.slots.end(),
                                           [](const PcgSetListSlot& slot) { return sbk1_slot_is_assigned(slot); });
                    });
    if (has_set_lists) return {};
    if (!has_sounds) return {nothing_to_place_note(pcg_name)};
    return {no_set_lists_note(pcg_name)};
}

}  // namespace quorvex
