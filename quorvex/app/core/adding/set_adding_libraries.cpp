// The sample libraries of added sounds: which sets they are, which of their .KSC files the user
// loads, which files make them up, and the read-me's lines on installing them.

#include "core/adding/set_adding.hpp"

#include <algorithm>
#include <set>

#include "core/sets/own_set.hpp"
#include "parsers/held_set_root.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/looks_below.hpp"
#include "utils/faults.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Null when no record has the patch's donor id. Otherwise the pointer leads into the project's own
// list and holds only as long as that list is not changed.
const DonorRecord* donor_of(const Project& project, const PatchSelection& patch) {
    auto donor = std::find_if(project.donor_records.begin(), project.donor_records.end(),
                              [&](const DonorRecord& d) { return d.id == patch.donor_record_id; });
    return donor == project.donor_records.end() ? nullptr : &*donor;
}


// The placeholder describes the file to look for and appears only when there is no name to give.
void add_name_lines(std::vector<std::string>& lines, const std::vector<std::string>& names,
                    std::string_view placeholder) {
    const std::string indent(12, ' ');
    if (names.empty()) lines.push_back(indent + std::string(placeholder));
    for (const std::string& name : names) lines.push_back(indent + name);
}

// Starts at step 2 because library_install_lines has written step 1. The gaps must not be empty,
// as their summary is quoted, and the names must be the library's own scripts, not its UserBank
// ones.
void add_manual_load(std::vector<std::string>& lines, const LibraryGaps& gaps, const std::vector<std::string>& kscs,
                     std::string_view load_screen) {
    lines.push_back("      This library is missing files of its own: " + gaps.summary() + ".");
    lines.emplace_back("      KSC Auto-Load refuses it (\"The following KSC files refer to unavailable");
    lines.emplace_back("      sample data\"), so load it by hand instead, after every switch-on:");
    lines.push_back("      2. " + std::string(load_screen) + ": from the library's folder on the internal drive select");
    add_name_lines(lines, kscs, "(the library's own .KSC, not the one with \"UserBank\" in its name)");
    lines.emplace_back("         and press Load: .KSC Allocation = Append (it keeps your own Sampling Mode");
    lines.emplace_back("         samples), Load Method as it is. If the keyboard says there is not enough");
    lines.emplace_back("         memory, choose Clear All instead: it first unloads the EXs libraries and");
    lines.emplace_back("         other User Sample Banks, so sounds that play them are silent until you");
    lines.emplace_back("         switch the keyboard off and on.");
    lines.emplace_back("         When it asks for a missing file, press OK: only the sounds that use those");
    lines.emplace_back("         files are silent. The library's maker may have the complete set.");
}

// The counterpart of add_manual_load for a library that lacks nothing: also step 2, but with the
// UserBank scripts.
void add_auto_load(std::vector<std::string>& lines, const std::vector<std::string>& kscs) {
    lines.emplace_back("      2. GLOBAL > Basic Setup > KSC Auto-Load: press Add KSC and add, from the");
    lines.emplace_back("         library's folder on the internal drive:");
    add_name_lines(lines, kscs, "(the .KSC with \"UserBank\" in its name)");
    lines.emplace_back("         It then loads at every start-up; Do Auto-Load Now loads it at once.");
}

}  // namespace

// Each library once, in the order in which the patches first use it. The pointers lead into the
// project's records.
std::vector<const DonorRecord*> libraries_used(const Project& project) {
    const DonorRecord* base = add_base_donor(project);
    std::vector<const DonorRecord*> libraries;
    std::set<std::string> kept;
    for (const PatchSelection& patch : project.patches) {
        // A patch counts only when it is selected, has a slot to go to and needs files; one that
        // needs no files brings no library with it.
        if (!patch.selected || patch.target_slot.empty() || patch.required_file_paths.empty()) continue;
        const DonorRecord* donor = donor_of(project, patch);
        // Sounds from the set being added to need no library installed, so the base is passed
        // over.
        if (!donor || donor == base) continue;
        if (kept.insert(donor->id).second) libraries.push_back(donor);
    }
    return libraries;
}

// Names without their folders, from the record and not from the disk. Scripts of the same name in
// two subfolders both appear.
std::vector<std::string> library_scripts(const DonorRecord& donor) {
    std::vector<std::string> names;
    for (const FileRecord& script : donor.ksc_files) names.push_back(final_name(script.path));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> library_folder_files(const DonorRecord& donor) {
    // Without a folder to look in, the recorded scripts are the best answer there is.
    if (donor.root_path.empty()) return library_scripts(donor);
    HeldSetRoot root(fs::path(donor.root_path), donor.id);
    const Dir& folder = root.folder();
    const std::optional<std::vector<HeldEntry>> entries = folder.valid() ? folder.list_if_readable() : std::nullopt;
    if (!entries) {
        // Running out of open files says nothing about the folder, so it is raised. Any other
        // failure to list falls back on the recorded scripts. The error number has to be read
        // before another call can change it.
        if (is_out_of_open_files(errno)) throw_os_error(errno, donor.root_path);
        return library_scripts(donor);
    }
    std::vector<std::string> names;
    // Only regular files directly in the folder: subfolders, links and names that start with a dot
    // are left out.
    for (const HeldEntry& entry : *entries)
        if (S_ISREG(entry.info.st_mode) && !entry.name.starts_with(".")) names.push_back(entry.name);
    // Sorted ignoring case. The exact name settles ties, so "A.KSC" and "a.KSC" come in the same
    // order each time.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::pair(lower_name(a), a) < std::pair(lower_name(b), b);
    });
    return names;
}

// The UserBank scripts come first in the pair, the library's own second; both stay sorted.
std::pair<std::vector<std::string>, std::vector<std::string>> library_ksc_files(const DonorRecord& donor) {
    std::vector<std::string> names = library_scripts(donor);
    std::pair<std::vector<std::string>, std::vector<std::string>> split;
    // The bare name decides, as it does wherever the package is planned.
    for (std::string& name : names) (is_userbank_ksc_name(name) ? split.first : split.second).push_back(std::move(name));
    return split;
}

// A complete library is loaded through its UserBank scripts, one with gaps through its own, in
// line with the two sets of instructions above. The result is empty when the library has no script
// of the kind wanted.
std::vector<std::string> library_load_files(const DonorRecord& donor, const std::optional<LibraryGaps>& gaps) {
    auto [userbank, own] = library_ksc_files(donor);
    // Without gaps from the caller the library is scanned here, which reads its scripts and
    // multisamples; a caller that has the result should pass it.
    const bool lacks_files = gaps ? static_cast<bool>(*gaps) : static_cast<bool>(library_gaps(donor));
    return lacks_files ? own : userbank;
}

// The base's folder comes first, then those of the libraries when they are asked for. Without a
// base the result is empty even then, and sets with no folder are skipped.
std::vector<SetRef> held_set_folders(const Project& project, bool linked) {
    std::vector<SetRef> sets;
    const DonorRecord* base = add_base_donor(project);
    if (!base) return sets;
    if (!base->root_path.empty()) sets.push_back(set_ref_of(*base));
    if (linked)
        for (const DonorRecord* library : libraries_used(project))
            if (!library->root_path.empty()) sets.push_back(set_ref_of(*library));
    return sets;
}

// The recorded paths of the scripts, multisamples and samples, in that order, that are still
// regular files and not excluded. Files on disk that the record does not name are not picked up.
std::vector<std::string> library_files(const DonorRecord& donor) {
    std::vector<std::string> files;
    if (donor.root_path.empty()) return files;
    const fs::path root_path(donor.root_path);
    // Every file looked at beneath the set's folder, opened once for them all.
    HeldSetRoot root(root_path, donor.id);
    for (const auto* records : {&donor.ksc_files, &donor.kmp_files, &donor.ksf_files}) {
        for (const FileRecord& record : *records) {
            // By its name below the set's folder, as the set's record keeps it.
            const fs::path path = name_in_set(donor, record);
            if (set_ref_for(donor, record).root.empty()) continue;  // no file of the set's folder
            // Looked at first without following a link, so that a link can be told from a file;
            // only a link needs the second look.
            const std::optional<struct stat> entry = root.status(path, false);
            const bool link = entry && S_ISLNK(entry->st_mode);
            const std::optional<struct stat> target = link ? root.status(path, true) : entry;
            // Out of open files, whether the file is there is not known: never told as gone.
            if (!target && is_out_of_open_files(errno)) throw_os_error(errno, record.path);
            // Passes over files that are gone, links that lead nowhere, and folders. Past this
            // line the entry is known to exist too, as there is no target without one, so both can
            // be read below.
            if (!target || !S_ISREG(target->st_mode)) continue;
            // A link that leads out of the set's folder is no file of the set.
            bool inside = false;
            // The target is resolved from the folder that holds the link, with "." standing for
            // the set's folder itself. If that folder cannot be opened or the link not read, it
            // counts as leading outside.
            if (link) {
                const Dir folder = root.open_folder(path.has_parent_path() ? path.parent_path() : fs::path("."));
                const std::optional<LinkTarget> led =
                    folder.valid() ? folder.link_target(path.filename().string(), root.folder()) : std::nullopt;
                inside = led && led->inside;
            }
            // Gets what lies at the path and what it leads to, so a link is judged by both. Any
            // exclusion drops the file from the list.
            if (set_file_exclusion(record.path, inside, final_name(record.path), *entry, *target)) continue;
            files.push_back(record.path);
        }
    }
    return files;
}

// The carried folders are keyed by library name, the gaps and the other folders by library id. A
// library with an entry in the last map is one the package does not carry, and its step 1 is
// worded for that.
std::vector<std::string> library_install_lines(const std::vector<const DonorRecord*>& libraries,
                                               const TextMap& carried_folders,
                                               const std::map<std::string, LibraryGaps>& gaps_by_library,
                                               std::string_view load_screen, std::string_view utility_screen,
                                               const std::map<std::string, std::string>& folders) {
    std::vector<std::string> lines{"SAMPLES"};
    // Every .KSC a library's folder holds (library_scripts), so that no folder is named without
    // what it holds.
    if (!carried_folders.empty()) {
        lines.emplace_back("   The libraries' own sample files are in this folder, as they came:");
        for (const auto& [holds, folder] : carried_folders) {
            // If several libraries share the name, the first that has any scripts supplies them;
            // with none, the folder is listed by name alone.
            std::vector<std::string> scripts;
            for (const DonorRecord* library : libraries)
                if (library->name == holds && scripts.empty()) scripts = library_scripts(*library);
            lines.push_back("   - " + folder + "/  (" + holds + (scripts.empty() ? "" : ": " + joined(scripts, ", ")) + ")");
        }
        lines.emplace_back();
    }
    lines.emplace_back("   The new sounds play their samples from their library's User Sample Bank,");
    lines.emplace_back("   which the keyboard finds on its internal drive only. Once, for each library:");
    // A screen given by the caller wins. Otherwise the load screen decides: one that starts with
    // "DISK" gives "DISK > Disk-Utility", any other "MEDIA > Utility".
    const std::string utility = !utility_screen.empty()          ? std::string(utility_screen)
                                : load_screen.starts_with("DISK") ? "DISK > Disk-Utility"
                                                                  : "MEDIA > Utility";
    for (const DonorRecord* library : libraries) {
        auto entry = gaps_by_library.find(library->id);
        // A library without an entry is taken as complete. Handing this value on also keeps
        // library_load_files from scanning the library again.
        const LibraryGaps gaps = entry != gaps_by_library.end() && entry->second ? entry->second : LibraryGaps{};
        const std::vector<std::string> kscs = library_load_files(*library, gaps);
        lines.push_back("   - " + library->name + ":");
        if (const auto folder = folders.find(library->id); folder != folders.end()) {
            // Not in the package: the drive holds it only once the user copied it there.
            lines.emplace_back("      1. It is not in this package: first copy its whole folder, as it is, onto");
            lines.emplace_back("         the USB drive. Its folder on this computer:");
            lines.push_back("            " + folder->second);
            // Read from the folder as it is now, so the user can check the names against what they
            // see. The line is left out when there are none.
            if (const std::vector<std::string> files = library_folder_files(*library); !files.empty()) {
                lines.emplace_back("         It holds the library's samples and these files:");
                lines.push_back("            " + joined(files, ", "));
            }
            lines.push_back("         Then copy that folder to the keyboard's internal drive (" + utility + ":");
            lines.emplace_back("         select the folder on the USB drive, then page menu > Copy).");
        } else {
            lines.push_back("      1. Copy the library's folder to the keyboard's internal drive (" + utility + ":");
            lines.emplace_back("         select the folder on the USB drive, then page menu > Copy).");
        }
        // Tests the same gaps that chose the scripts above, so the instructions and the file names
        // always belong together.
        if (gaps)
            add_manual_load(lines, gaps, kscs, load_screen);
        else
            add_auto_load(lines, kscs);
    }
    // Decided once for the whole section: a single library outside the package is enough for the
    // longer wording.
    if (folders.empty()) {
        lines.emplace_back("   If the library is installed already, there is nothing to do.");
    } else {
        // A package that carried a library may have renumbered its samples in its copy.
        lines.emplace_back("   If the library is installed already from its own folder, there is nothing to");
        lines.emplace_back("   do. A copy installed from a package that carried it may number its samples");
        lines.emplace_back("   otherwise: copy the library's own folder again, as step 1 says.");
    }
    // The empty line at the end sets this section off from what the caller adds next.
    lines.emplace_back();
    return lines;
}

}  // namespace quorvex
