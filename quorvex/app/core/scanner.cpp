/*
 * Fills a set's record from its folder on disk, then answers questions about the set from that
 * record. scan_donor_record checks the root, walks it, puts each regular file in a list by
 * extension and, if asked, parses files into parse_reports. An error, such as a folder the walk
 * cannot read, sets the error status and stops parsing, while a file that cannot be inspected or
 * hashed costs only a warning. The primary, companion and twin lookups work from the lists a scan
 * filled; set_roots_in and holds_own_samples look at folders alone and need no record.
 */
#include "core/scanner.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include "core/file_catalog.hpp"
#include "core/merge_planning.hpp"
#include "core/model_profile.hpp"
#include "parsers/kmp_input.hpp"
#include "parsers/ksc_input.hpp"
#include "parsers/pcg_input.hpp"
#include "utils/faults.hpp"
#include "utils/file_attributes.hpp"
#include "utils/hashing.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

// Lower case lets "SPRING.PCG" and "spring.pcg" pass the same tests; the extension keeps its dot.
std::string lower_extension(std::string_view name) { return lower_name(name_suffix(name)); }

bool is_pcg_name(std::string_view name) { return lower_extension(name) == ".pcg"; }

bool is_sample_name(std::string_view name) {
    std::string extension = lower_extension(name);
    return extension == ".ksf" || extension == ".kmp";
}

bool regular_file_at(const fs::path& path) {
    std::error_code error;
    // The error_code overload makes a path whose status cannot be read, such as a dangling link,
    // count as no regular file instead of throwing.
    return fs::is_regular_file(path, error);
}

bool folder_holds_pcg(const fs::path& folder, const std::vector<std::string>& file_names) {
    for (const std::string& name : file_names)
        if (is_pcg_name(name) && regular_file_at(folder / name)) return true;
    return false;
}

// Every regular file below the root (links to files followed), sorted by path.
std::vector<fs::path> set_files(const fs::path& root, std::vector<std::string>& errors) {
    std::vector<fs::path> files;
    // Callers pass the record's errors here, so one unreadable folder anywhere below the root
    // gives the whole scan the error status, though the walk's other files are still listed.
    WalkOptions options{[&](const WalkError& error) { errors.push_back(error.message()); }};
    for (WalkStep& step : korg_walk(root, options)) {
        for (const std::string& name : step.filenames) {
            fs::path file = fs::path(step.dirpath) / name;
            if (regular_file_at(file)) files.push_back(std::move(file));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Expects the extension in lower case with its dot; whatever matches none of the four goes to
// other_files, so no file is dropped.
std::vector<FileRecord>& list_for(DonorRecord& record, const std::string& extension) {
    if (extension == ".pcg") return record.pcg_files;
    if (extension == ".ksc") return record.ksc_files;
    if (extension == ".kmp") return record.kmp_files;
    if (extension == ".ksf") return record.ksf_files;
    return record.other_files;
}

// Leaves parse_reports alone, since a scan without parsing keeps the earlier ones, and keeps a
// set_layout that is an object, so a primary PCG named there survives a rescan.
void clear_scan(DonorRecord& record) {
    record.pcg_files.clear();
    record.ksc_files.clear();
    record.kmp_files.clear();
    record.ksf_files.clear();
    record.other_files.clear();
    record.sample_folders.clear();
    record.errors.clear();
    record.warnings.clear();
    if (!record.set_layout.is_object()) record.set_layout = Json::object();
}

// Reports each whole percent at most once.
class ProgressThrottle {
public:
    // Only a reference to the callback is kept, so the callback must outlive the throttle.
    explicit ProgressThrottle(const ScanProgress& progress) : progress_(progress) {}
    void report(const char* phase, std::size_t done, std::size_t total, const std::string& detail) {
        if (!progress_) return;
        // With 250 files, items 0 to 2 all come to 0 percent and item 3 to 1, so the callback runs
        // for items 0 and 3 but not for 1 and 2. A total of zero counts as 100 percent, which also
        // avoids dividing by it.
        int percent = total ? static_cast<int>(100 * done / total) : 100;
        if (percent == last_) return;
        last_ = percent;
        progress_(phase, percent, detail, static_cast<int>(done));
    }

private:
    const ScanProgress& progress_;
    // Starts below any real percentage so that the first 0 percent is reported.
    int last_ = -1;
};

// Counts the slots listed in Program and Combination banks; other object types add nothing, so a
// file of Set Lists alone comes to 0.
std::int64_t sound_objects(const PcgInventory& inventory) {
    std::int64_t count = 0;
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == "Program" || bank.object_type == "Combination")
            count += static_cast<std::int64_t>(bank.slots.size());
    return count;
}

bool holds_set_lists(const PcgInventory& inventory) {
    return !inventory.set_list_bank_maps.empty() || !inventory.set_list_maps.empty();
}

std::string relative_text(const fs::path& file, const fs::path& root) {
    // Purely textual: the file system is not asked, so this also works for a file that could not
    // be read.
    return file.lexically_relative(root).generic_string();
}

// The file's record; a file whose status cannot be read is left out with a warning.
std::optional<FileRecord> inspected(const fs::path& file, const fs::path& root, DonorRecord& record) {
    try {
        return FileRecord::from_path(file, root, record.id);
    } catch (const FileError& fault) {
        record.warnings.push_back("Could not inspect " + relative_text(file, root) + ": " + fault.what());
    } catch (const FilePermissionError& fault) {
        record.warnings.push_back("Could not inspect " + relative_text(file, root) + ": " + fault.what());
    }
    return std::nullopt;
}

// The file's digest; a file that cannot be read keeps none and gets a warning.
std::optional<std::string> hashed(const fs::path& file, DonorRecord& record) {
    try {
        return sha256_file(file);
    } catch (const FileError& fault) {
        record.warnings.push_back("Could not hash " + relative_text(file, record.root_path) + ": " + fault.what());
    } catch (const FilePermissionError& fault) {
        record.warnings.push_back("Could not hash " + relative_text(file, record.root_path) + ": " + fault.what());
    }
    return std::nullopt;
}

// The .KSC reports, and with parse_kmp_files the .KMP reports, names resolved among the set's files.
void parse_scripts_and_multisamples(DonorRecord& record, const ScanOptions& options) {
    // Built from the record's file lists, so these must be complete before parsing starts. The
    // options hold a pointer to the catalog, which therefore has to live until the last file is
    // parsed.
    FileCatalog catalog = FileCatalog::from_donor_record(record);
    DonorScanOptions where{fs::path(record.root_path), record.id, &catalog};
    // These pointers into the record's lists stay valid because the loop below appends to
    // parse_reports only.
    std::vector<const FileRecord*> files;
    for (const FileRecord& file : record.ksc_files) files.push_back(&file);
    if (options.parse_kmp_files)
        for (const FileRecord& file : record.kmp_files) files.push_back(&file);
    ProgressThrottle throttle(options.on_progress);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileRecord& file = *files[i];
        throttle.report(SCAN_PHASE_PARSE, i, files.size(), file.name);
        ParseReport report = file.extension == ".ksc" ? parse_ksc(file.path, where) : parse_kmp(file.path, where);
        record.parse_reports.push_back(report.to_json());
    }
    throttle.report(SCAN_PHASE_PARSE, files.size(), files.size(), "");
}

// The stem without a trailing model word ("LIVE_NAUTILUS" -> "live").
std::string twin_stem(std::string_view name) {
    std::string stem = lower_name(name_stem(name));
    for (std::string_view word : {std::string_view("duderu"), std::string_view("nautilus")}) {
        // A name that is nothing but the model word keeps it. Otherwise one word and at most one
        // separator before it go: "live_duderu" becomes "live", and "live__duderu" becomes
        // "live_".
        if (!stem.ends_with(word) || stem.size() == word.size()) continue;
        stem.erase(stem.size() - word.size());
        if (!stem.empty() && (stem.back() == '_' || stem.back() == ' ' || stem.back() == '-')) stem.pop_back();
        break;
    }
    return stem;
}

}  // namespace

void scan_donor_record(DonorRecord& record, const ScanOptions& options) {
    clear_scan(record);
    fs::path root(record.root_path);
    std::error_code status_error;
    fs::file_status status = fs::status(root, status_error);
    if (status_error || !fs::is_directory(status)) {
        // A failed status call supplies its own code; without one, a root that exists is not a
        // folder (ENOTDIR) and any other is absent (ENOENT).
        int code = status_error ? status_error.value() : (fs::exists(status) ? ENOTDIR : ENOENT);
        record.errors.push_back(os_error_message(code, root.string()));
    } else {
        std::vector<fs::path> files = set_files(root, record.errors);
        ProgressThrottle throttle(options.on_progress);
        std::set<std::string> sample_folders;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fs::path& file = files[i];
            throttle.report(SCAN_PHASE_FILES, i, files.size(), file.filename().string());
            std::optional<FileRecord> file_record = inspected(file, root, record);
            if (!file_record) continue;
            // Hashing reads the whole file, so it is done only on request and only for .ksf and
            // .kmp files. A failed hash still leaves the file in its list.
            if (options.hash_samples && is_sample_name(file_record->name)) file_record->sha256 = hashed(file, record);
            if (is_sample_name(file_record->name)) {
                std::string folder = file.parent_path().string();
                // The set filters repeats while the vector keeps the order of first appearance,
                // which follows the sorted file paths.
                if (sample_folders.insert(folder).second) record.sample_folders.push_back(folder);
            }
            // The move comes last because the steps above still read the record's name.
            list_for(record, file_record->extension).push_back(std::move(*file_record));
        }
        // The loop reports items before handling them, so this call brings the phase to 100
        // percent, even for an empty folder.
        throttle.report(SCAN_PHASE_FILES, files.size(), files.size(), "");
    }
    record.scan_status = record.errors.empty() ? SCAN_STATUS_SCANNED : SCAN_STATUS_ERROR;
    record.scanned_at = utc_now_iso();
    // Returning here leaves parse_reports as they were before the scan.
    if (!options.parse_files || !record.errors.empty()) return;
    record.parse_reports.clear();
    parse_scripts_and_multisamples(record, options);
    if (options.parse_pcg_files) parse_donor_pcgs(record, options.on_progress);
}

// Can run on its own after a scan: each PCG's new report replaces the old one for the same path,
// and reports from other parsers stay.
void parse_donor_pcgs(DonorRecord& record, const ScanProgress& on_progress) {
    ProgressThrottle throttle(on_progress);
    for (std::size_t i = 0; i < record.pcg_files.size(); ++i) {
        const std::string& path = record.pcg_files[i].path;
        throttle.report(SCAN_PHASE_PCG, i, record.pcg_files.size(), fs::path(path).filename().string());
        // Parsed before the old report is erased, so an exception from the parser leaves the old
        // report in place.
        Json report = parse_pcg_names(path).to_json();
        std::erase_if(record.parse_reports, [&](const Json& old) {
            return old.is_object() && old.value("parser", "") == "pcg" && old.value("file_path", "") == path;
        });
        record.parse_reports.push_back(std::move(report));
    }
    throttle.report(SCAN_PHASE_PCG, record.pcg_files.size(), record.pcg_files.size(), "");
}

std::vector<fs::path> set_roots_in(const fs::path& folder) {
    std::vector<fs::path> roots;
    std::optional<WalkError> top_error;
    WalkOptions options{[&](const WalkError& error) {
        // Only a failure on the folder itself is kept and thrown after the walk; unreadable
        // folders below it are passed over, and the sets found elsewhere still count.
        if (error.path == folder) top_error = error;
    }};
    for (WalkStep& step : korg_walk(folder, options))
        if (folder_holds_pcg(step.dirpath, step.filenames)) roots.emplace_back(step.dirpath);
    if (top_error) throw_os_error(top_error->code, folder.string());
    std::sort(roots.begin(), roots.end());
    return roots;
}

// The top folder may hold a PCG of its own and is still searched. Below it, a folder with a PCG is
// another set: with OLD/OLD.PCG and OLD/A.KSF as the only files under the top, the answer is
// false.
bool holds_own_samples(const fs::path& folder) {
    for (WalkStep& step : korg_walk(folder)) {
        bool is_top = fs::path(step.dirpath) == folder;
        if (!is_top && folder_holds_pcg(step.dirpath, step.filenames)) {
            step.dirnames.clear();  // a deeper set's samples are its own
            continue;
        }
        for (const std::string& name : step.filenames)
            if (is_sample_name(name) && regular_file_at(fs::path(step.dirpath) / name)) return true;
    }
    return false;
}

// A primary named in set_layout wins and is returned without looking for it in pcg_files. With a
// single PCG no inventory is read. An empty result means the set has no PCG.
std::string primary_pcg_path(const DonorRecord& record) {
    if (record.set_layout.is_object()) {
        auto named = record.set_layout.find("primary_pcg");
        if (named != record.set_layout.end() && named->is_string() && !named->get_ref<const std::string&>().empty())
            return named->get<std::string>();
    }
    if (record.pcg_files.empty()) return {};
    if (record.pcg_files.size() == 1) return record.pcg_files.front().path;
    const FileRecord* best = &record.pcg_files.front();
    // Starting at -1 lets the first file win even with no sounds. The strict comparison keeps the
    // earlier file on a tie: counts of 0, 640 and 640 choose the second.
    std::int64_t best_count = -1;
    for (const FileRecord& file : record.pcg_files) {
        std::int64_t count = sound_objects(*_cached_pcg_inventory(file.path));
        if (count > best_count) {
            best = &file;
            best_count = count;
        }
    }
    return best->path;
}

// Looks for a separate file that supplies the Set Lists the primary lacks. A file that also holds
// Programs or Combinations does not qualify; the first that fits is returned, and an empty path
// means none.
std::string set_list_companion(const DonorRecord& record) {
    std::string primary = primary_pcg_path(record);
    if (primary.empty() || record.pcg_files.size() < 2) return {};
    if (holds_set_lists(*_cached_pcg_inventory(primary))) return {};
    for (const FileRecord& file : record.pcg_files) {
        if (file.path == primary) continue;
        auto inventory = _cached_pcg_inventory(file.path);
        if (holds_set_lists(*inventory) && sound_objects(*inventory) == 0) return file.path;
    }
    return {};
}

// Two files are twins when they share a folder, their models differ and their stems agree without
// the model word, as LIVE.PCG and LIVE_NAUTILUS.PCG do. The first pair in pcg_files order is
// returned, keyed by model; without a pair the map is empty.
std::map<std::string, std::string> twin_pcgs(const DonorRecord& record) {
    std::vector<std::pair<const FileRecord*, std::string>> models;
    for (const FileRecord& file : record.pcg_files) {
        std::string model = detect_model_profile(file.path);
        if (model == MODEL_DUDERU || model == MODEL_NAUTILUS) models.emplace_back(&file, model);
    }
    for (const auto& [duderu, duderu_model] : models) {
        if (duderu_model != MODEL_DUDERU) continue;
        fs::path folder = fs::path(duderu->path).parent_path();
        for (const auto& [nautilus, nautilus_model] : models) {
            if (nautilus_model != MODEL_NAUTILUS || fs::path(nautilus->path).parent_path() != folder) continue;
            if (twin_stem(duderu->name) != twin_stem(nautilus->name)) continue;
            return {{std::string(MODEL_DUDERU), duderu->path}, {std::string(MODEL_NAUTILUS), nautilus->path}};
        }
    }
    return {};
}

}  // namespace quorvex
