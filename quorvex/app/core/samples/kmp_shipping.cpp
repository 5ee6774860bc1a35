// kmp_shipping: the files a .KMP takes with it into the new set: the samples its report names, else
// those of its same-name sample folder, else those of an identical copy in another set, with the
// files their aliases stand for.
#include "core/samples/sample_resolution.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "core/samples/ksf_aliases.hpp"
#include "core/samples/resolution_text.hpp"
#include "core/samples/set_file_looks.hpp"
#include "parsers/kmp_input.hpp"
#include "parsers/parse_records.hpp"
#include "parsers/rename_copying.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_resolution {

namespace fs = std::filesystem;

namespace {

// The .KSF files of a set's sample folder (ksf_files_standing), sorted by lower-cased file name,
// listing order kept among equals.
std::vector<fs::path> sorted_ksf_entries(const SetRef& set, const fs::path& folder) {
    std::vector<fs::path> entries = ksf_files_standing(set, folder);
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(entries.size());
    // The key is computed from the file name before the path is moved out: std::move here is only
    // a cast, and the move itself happens inside emplace_back, after both arguments are ready.
    for (fs::path& entry : entries) keyed.emplace_back(lower_unicode(entry.filename().string()), std::move(entry));
    // Only the key is compared, so names differing in case alone, such as A.KSF and a.ksf, tie and
    // stay in listing order; a plain sort could swap them from run to run of the library.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    out.reserve(keyed.size());
    for (auto& [key, path] : keyed) out.push_back(std::move(path));
    return out;
}

bool folder_has_ksf(const SetRef& set, const fs::path& folder) { return !ksf_files_standing(set, folder).empty(); }

// Finds the first parse report of kind "kmp" whose file_path matches this record, comparing both
// sides through report_path_text. A report without a textual file_path takes part as empty text.
// The pointer returned points into donor.parse_reports and lasts only as long as that list is left
// alone; null means the caller has to parse the file itself.
const Json* kmp_report(const DonorRecord& donor, const FileRecord& kmp) {
    const std::string wanted = report_path_text(kmp.path);
    for (const Json& report : donor.parse_reports) {
        if (!report.is_object()) continue;
        auto parser = report.find("parser");
        if (parser == report.end() || !parser->is_string() || parser->get<std::string>() != "kmp") continue;
        auto file_path = report.find("file_path");
        std::string text = file_path != report.end() && file_path->is_string() ? file_path->get<std::string>() : "";
        if (report_path_text(text) == wanted) return &report;
    }
    return nullptr;
}

// Whether the .KMP `left` of the set `left_set` holds the same bytes as `right` of `right_set`.
bool same_kmp(const DonorRecord& left_set, const FileRecord& left, const DonorRecord& right_set, const FileRecord& right) {
    const SetRef left_ref = set_ref_of(left_set);
    const SetRef right_ref = set_ref_of(right_set);
    const std::filesystem::path left_name = name_in_set(left_set, left);
    const std::filesystem::path right_name = name_in_set(right_set, right);
    // The sizes are compared first, so copies of different length are told apart without reading
    // either one. A file whose status can't be had counts as different.
    const std::optional<struct stat> left_info = status_of_opened_set_file(left_ref, left_name);
    if (!left_info) return false;
    const std::optional<struct stat> right_info = status_of_opened_set_file(right_ref, right_name);
    if (!right_info || left_info->st_size != right_info->st_size) return false;
    // A fault while reading leaves `same` empty, which also ends as "not the same": a copy that
    // can't be read is never taken for an identical one.
    std::optional<bool> same = unless_set_file_fault([&] {
        return read_set_file(left_ref, left_name, SetFileKind::Kmp) == read_set_file(right_ref, right_name, SetFileKind::Kmp);
    });
    return same && *same;
}

}  // namespace

// Looks at the folder only. References already resolved in the parse report play no part in this
// answer, and ship_judged_kmp_with_samples uses it to decide whether to search the other donors.
bool kmp_folder_has_samples(const DonorRecord& donor, const FileRecord& kmp) {
    // Its sample folder named below the set's folder, as the record names the .KMP.
    const fs::path folder = sample_folder(set_ref_for(donor, kmp), name_in_set(donor, kmp));
    return folder_has_ksf(set_ref_for(donor, folder), folder);
}

// Tries three sources in turn and stops at the first that yields a file, so results of different
// sources are never mixed. References in the report carry their own confidence ("medium" if none
// is given); both folder fallbacks are marked "low". The result may be empty.
Files resolve_kmp_ksfs(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                       const std::string& selected_name) {
    // Declared out here because `report` may point to it for the rest of the function; inside the
    // if it would be gone before the references are read.
    Json parsed;
    const Json* report = kmp_report(donor, kmp);
    if (report == nullptr) {
        parsed = read_kmp_report(donor, kmp);
        report = &parsed;
    }
    Files result;
    std::set<std::string> seen;
    auto references = report->find("references");
    if (references != report->end() && references->is_array()) {
        for (const Json& reference : *references) {
            if (!reference.is_object()) continue;
            auto resolved = reference.find("resolved_path");
            if (resolved == reference.end() || !resolved->is_string() || resolved->get<std::string>().empty()) continue;
            const std::string path = resolved->get<std::string>();
            // Several zones may name one sample. The first reference to it is kept with its
            // confidence, and later ones with the same key are dropped.
            if (!seen.insert(resolved_key(path)).second) continue;
            auto confidence = reference.find("confidence");
            result.push_back({path,
                              "KMP sample reference: " + kmp.name + " -> " + file_name_of(path) + "; required by " +
                                  selected_name + ".",
                              confidence != reference.end() && confidence->is_string() ? confidence->get<std::string>()
                                                                                       : "medium"});
        }
    }
    // A single resolved reference is enough to skip the folder fallbacks, even if other references
    // had no resolved path.
    if (!result.empty()) return result;

    // The sample folder read by its name below the set's folder, as the record names the .KMP; its
    // samples kept as the set's records spell their files.
    const fs::path folder = sample_folder(set_ref_for(donor, kmp), name_in_set(donor, kmp));
    const SetRef folder_set = set_ref_for(donor, folder);
    for (const fs::path& entry : sorted_ksf_entries(folder_set, folder))
        result.push_back({whole_in_set(folder_set, entry).string(),
                          "KMP same-name sample folder fallback: " + kmp.name + " -> " +
                              entry.filename().string() + "; required by " + selected_name + ".",
                          "low"});
    // Without a project there are no other donors to search, so the list is returned here even
    // when empty.
    if (!result.empty() || project == nullptr) return result;

    for (const DonorRecord& other : project->donor_records) {
        if (&other == &donor || other.id == donor.id) continue;
        for (const FileRecord& candidate : other.kmp_files) {
            if (lower_unicode(candidate.name) != lower_unicode(kmp.name)) continue;
            if (!same_kmp(other, candidate, donor, kmp)) continue;
            // replace_extension with no argument drops the ending, so SET/PIANO.KMP gives the
            // folder SET/PIANO.
            const fs::path other_folder = name_in_set(other, candidate).replace_extension();
            const SetRef other_set = set_ref_for(other, other_folder);
            std::vector<fs::path> entries = sorted_ksf_entries(other_set, other_folder);
            // An identical copy without samples is no help; the search goes on to the next
            // candidate. The first one that has samples supplies the whole list.
            if (entries.empty()) continue;
            for (const fs::path& entry : entries)
                result.push_back({whole_in_set(other_set, entry).string(),
                                  "KMP sample folder from donor '" + other.name +
                                      "' (this donor's copy lacked samples): " + kmp.name + " -> " +
                                      entry.filename().string() + "; required by " + selected_name + ".",
                                  "low"});
            return result;
        }
    }
    return result;
}

namespace {

// Finds another donor's .KMP with the same name, ignoring case, the same bytes and a sample folder
// that isn't empty. The folder is checked before the contents are compared, which spares reading
// both files for a copy that couldn't help. The pointers returned refer to entries of `project`,
// not to copies, so the project must outlive them unchanged.
std::optional<std::pair<const FileRecord*, const DonorRecord*>> complete_kmp_from_other_donor(
    const Project& project, const DonorRecord& donor, const FileRecord& kmp) {
    for (const DonorRecord& other : project.donor_records) {
        if (&other == &donor || other.id == donor.id) continue;
        for (const FileRecord& candidate : other.kmp_files) {
            if (lower_unicode(candidate.name) != lower_unicode(kmp.name)) continue;
            if (!kmp_folder_has_samples(other, candidate)) continue;
            if (!same_kmp(other, candidate, donor, kmp)) continue;
            return std::make_pair(&candidate, &other);
        }
    }
    return std::nullopt;
}

}  // namespace

// Puts the placeholder test in front of ship_judged_kmp_with_samples. A placeholder yields an
// empty list and a log entry, so not even the .KMP is shipped.
Files ship_kmp_with_samples(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                            const std::string& selected_name, std::string reason, const std::string& confidence) {
    if (kmp_is_empty_placeholder(set_ref_for(donor, kmp), kmp.path)) {
        log_event(resolver_log(), "placeholder_not_shipped",
                  Json{{"donor", donor.name}, {"name", selected_name}, {"file", kmp.name}});
        return {};
    }
    return ship_judged_kmp_with_samples(project, donor, kmp, selected_name, std::move(reason), confidence);
}

// Makes no placeholder test; the caller must have settled that. The list returned starts with the
// .KMP itself, followed by its samples and then the targets of their aliases.
Files ship_judged_kmp_with_samples(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                                   const std::string& selected_name, std::string reason, const std::string& confidence) {
    const FileRecord* shipped = &kmp;
    const DonorRecord* from = &donor;
    if (project != nullptr && !kmp_folder_has_samples(donor, kmp)) {
        if (auto completion = complete_kmp_from_other_donor(*project, donor, kmp)) {
            // The .KMP and its donor are switched together, so that samples and aliases below are
            // looked up in the set the shipped file belongs to.
            shipped = completion->first;
            from = completion->second;
            reason += " [samples completed from donor '" + from->name + "']";
        }
    }
    Files samples = resolve_kmp_ksfs(project, *from, *shipped, selected_name);
    // Takes the finished sample list, since the aliases are found by reading those samples and
    // targets already among them are left out.
    Files aliases = resolve_ksf_aliases(*from, samples, selected_name);
    Files result;
    result.reserve(1 + samples.size() + aliases.size());
    result.push_back({shipped->path, std::move(reason), confidence});
    result.insert(result.end(), samples.begin(), samples.end());
    result.insert(result.end(), aliases.begin(), aliases.end());
    return result;
}

}  // namespace quorvex::sample_resolution
