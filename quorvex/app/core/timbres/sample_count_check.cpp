#include "core/timbres/sample_count_check.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

bool names_existing_script(const SetRef& set, const std::string& path_text) {
    if (lower_name(name_suffix(final_name(path_text))) != ".ksc") return false;
    // The system would read a path holding a NUL only up to it, naming another file.
    if (path_text.find('\0') != std::string::npos) return false;
    try {
        // Opened as a set's file is, from beneath the folder held for its set: a link there leads nowhere.
        (void)open_set_file(set_ref_for(set, path_text), path_text, KSC_MAX_BYTES);
        return true;
    } catch (const FileRefusal& refusal) {
        return refusal.reason() == FileRefusal::Reason::TooLarge;
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return false;
    }
}

}  // namespace

bool links_set_banks(const Project& project) {
    std::set<std::string> library;
    for (const DonorRecord* donor : multi_library_sources(project)) library.insert(donor->id);
    for (const PatchSelection* patch : project.selected_patches()) {
        if (patch->target_slot.empty()) continue;
        if (lower_unicode(patch->type) == "donor library") continue;
        if (library.count(patch->donor_record_id)) continue;
        const SetRef set = set_ref_of(*patch);
        if (std::any_of(patch->required_file_paths.begin(), patch->required_file_paths.end(),
                        [&](const std::string& path) { return names_existing_script(set, path); }))
            return true;
    }
    return false;
}

bool precopy_number_check_runs(const Project& project, std::string_view export_mode) {
    std::string mode = lower_unicode(strip_unicode(export_mode.empty() ? std::string_view("standard") : export_mode));
    if (std::find(CHECKED_EXPORT_MODES.begin(), CHECKED_EXPORT_MODES.end(), mode) == CHECKED_EXPORT_MODES.end())
        return false;
    // Sounds added to the user's own set keep their set's numbers, so there is nothing to check.
    if (is_add_mode(project)) return false;
    return !links_set_banks(project);
}

}  // namespace quorvex
