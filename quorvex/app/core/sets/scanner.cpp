#include "core/sets/scanner.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <limits>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "core/pcg/inventory_cache.hpp"
#include "parsers/file_catalog.hpp"
#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/platform/model_profile.hpp"
#include "core/pcg/ref_codec.hpp"
#include "core/objects/ref_index.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_input.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksc_input.hpp"
#include "parsers/pcg_input.hpp"
#include "parsers/rename_copying.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/named/named_places.hpp"
#include "files/folder/looks_below.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

std::string lower_extension(std::string_view name) { return lower_name(name_suffix(name)); }

bool is_pcg_name(std::string_view name) { return lower_extension(name) == ".pcg"; }

bool is_sample_name(std::string_view name) {
    std::string extension = lower_extension(name);
    return extension == ".ksf" || extension == ".kmp";
}

// A regular file, or a link to one, at `name` in the held folder `folder`.
bool regular_file_in(const Dir& folder, const std::string& name) {
    const std::optional<struct stat> info = folder.status(name, true);
    return info && S_ISREG(info->st_mode);
}

bool folder_holds_pcg(const Dir& folder, const std::vector<std::string>& file_names) {
    for (const std::string& name : file_names)
        if (is_pcg_name(name) && regular_file_in(folder, name)) return true;
    return false;
}

std::string relative_text(const fs::path& file, const fs::path& root) {
    return file.lexically_relative(root).generic_string();
}

// A file the walk found, with the status of what it names (a link's target).
struct FoundFile {
    std::string path;
    std::string relative;   // below the root, "/" between names: the sort key
    std::size_t folder = 0;  // the walk's folder, in found order
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
};

// The walk's paths all begin with the root's text and go on with plain names, so ordering them
// by path (name by name) is ordering the text below the root with "/" before every other byte.
bool listed_before(const FoundFile& a, const FoundFile& b) {
    const std::string& x = a.relative;
    const std::string& y = b.relative;
    const auto [i, j] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    if (j == y.end()) return false;
    if (i == x.end()) return true;
    if (*j == '/') return false;
    if (*i == '/') return true;
    return static_cast<unsigned char>(*i) < static_cast<unsigned char>(*j);
}

// A folder the walk listed: its path text, files included with "/" after it, and the text of
// its files' parent_path.
struct FoundFolder {
    std::string prefix;
    std::string parent;
};

// A link among the folders of one step of the walk is never entered, so what it leads to is never
// the set's: named in `left_out` as a file's link is (a sample folder linked to one elsewhere).
// `prefix` is the step's folder with "/" after it, `below` the same below the root.
void name_folder_links(const HeldWalkStep& step, const std::string& below, const Dir& root,
                       std::vector<std::string>& left_out) {
    for (const std::string& name : step.dirnames) {
        const std::optional<struct stat> entry = step.folder.entry(name);
        if (!entry || !S_ISLNK(entry->st_mode)) continue;
        const std::optional<LinkTarget> target = step.folder.link_target(name, root);
        const bool inside = target && target->inside;
        left_out.push_back("'" + below + name + "' is a link to a folder " +
                           (inside ? "inside the set's folder, whose files are taken where they stand, so the link "
                                   : "outside the set's folder, so it ") +
                           std::string(LEFT_OUT_ENDING));
    }
}

// Every regular file below the root (links to files followed while they stay in the root), sorted
// by path. A file set_file_exclusion keeps out is left out with its sentence in `left_out`.
std::vector<FoundFile> set_files(const fs::path& root, const Dir& root_folder, std::vector<std::string>& errors,
                                 std::vector<WalkError>& failures, std::vector<std::string>& left_out,
                                 std::vector<FoundFolder>& folders) {
    std::vector<FoundFile> files;
    const std::string& top = root.native();
    const std::string top_prefix = top.empty() || top.back() == '/' ? top : top + '/';
    WalkOptions options{[&](const WalkError& error) {
        errors.push_back(error.message());
        failures.push_back(error);
    }};
    // Each folder is opened beneath the set's folder held once and listed through its descriptor,
    // and its entries are judged from it: a folder of the walk swapped for a link meanwhile is
    // never entered.
    HeldWalk walk(root_folder, root.native(), options);
    while (HeldWalkStep* next = walk.next()) {
        HeldWalkStep& step = *next;
        if (step.filenames.empty() && step.dirnames.empty()) continue;
        FoundFolder folder;
        folder.prefix = step.dirpath.back() == '/' ? step.dirpath : step.dirpath + '/';
        const std::string below =
            step.dirpath.size() > top_prefix.size() ? step.dirpath.substr(top_prefix.size()) + '/' : std::string();
        name_folder_links(step, below, root_folder, left_out);
        if (step.filenames.empty()) continue;
        folder.parent = fs::path(folder.prefix + step.filenames.front()).parent_path().string();
        // The text shown for a file is its path relative to the root; the walk's paths make it the
        // folder's text below the root and the name (checked once per folder, else asked per file).
        const std::string& first = step.filenames.front();
        const bool plain_relative = relative_text(folder.prefix + first, root) == below + first;
        for (const std::string& name : step.filenames) {
            std::string file = folder.prefix + name;
            std::string relative = below + name;
            std::string asked;
            if (!plain_relative) asked = relative_text(file, root);
            const std::string& shown = plain_relative ? relative : asked;
            // One lstat answers for an ordinary file; only a link needs the status of its target.
            const std::optional<struct stat> found = step.folder.entry(name);
            if (!found) {
                const int error = errno;
                left_out.push_back("Could not inspect " + shown + ": " + os_error_message(error, file));
                continue;
            }
            const struct stat& entry = *found;
            struct stat target = entry;
            bool link_inside = true;
            if (S_ISLNK(entry.st_mode)) {
                const std::optional<LinkTarget> reached = step.folder.link_target(name, root_folder);
                if (!reached) continue;
                target = reached->info;
                link_inside = reached->inside;
            }
            // A link leading outside is named as one whatever it leads to: nothing there is looked at.
            if (link_inside && !S_ISREG(target.st_mode)) continue;
            if (std::optional<std::string> why = set_file_exclusion(file, link_inside, shown, entry, target))
                left_out.push_back(std::move(*why));
            else
                files.push_back(FoundFile{std::move(file), std::move(relative), folders.size(),
                                          static_cast<std::int64_t>(target.st_size),
                                          static_cast<std::int64_t>(target.st_mtim.tv_sec)});
        }
        folders.push_back(std::move(folder));
    }
    std::sort(files.begin(), files.end(), listed_before);
    std::sort(left_out.begin(), left_out.end());
    return files;
}

SharedList<FileRecord>& list_for(DonorRecord& record, const std::string& extension) {
    if (extension == ".pcg") return record.pcg_files;
    if (extension == ".ksc") return record.ksc_files;
    if (extension == ".kmp") return record.kmp_files;
    if (extension == ".ksf") return record.ksf_files;
    return record.other_files;
}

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

// Reports each whole percent at most once, and between a phase's first report and its end at
// most every REPORT_GAP: each report may rewrite a progress file that the app reads a few times a
// second, and a fast scan of many small files would spend its time on those writes.
class ProgressThrottle {
public:
    static constexpr std::chrono::milliseconds REPORT_GAP{50};

    explicit ProgressThrottle(const ScanProgress& progress) : progress_(progress) {}
    void report(const char* phase, std::size_t done, std::size_t total, const std::string& detail) {
        if (!progress_) return;
        int percent = total ? static_cast<int>(100 * done / total) : 100;
        if (percent == last_) return;
        const auto now = std::chrono::steady_clock::now();
        if (last_ != -1 && percent != 100 && now - told_at_ < REPORT_GAP) return;
        last_ = percent;
        told_at_ = now;
        progress_(phase, percent, detail, static_cast<int>(done));
    }

private:
    const ScanProgress& progress_;
    int last_ = -1;
    std::chrono::steady_clock::time_point told_at_{};
};

std::int64_t sound_objects(const PcgInventory& inventory) {
    std::int64_t count = 0;
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == "Program" || bank.object_type == "Combination")
            count += static_cast<std::int64_t>(bank.slots.size());
    return count;
}

// A Set List slot is in use: an SBK1 slot as sbk1_slot_is_assigned tells, an SDB1 slot (which
// carries no decoded reference) when it has a name. A file full of empty Set Lists holds none.
bool holds_set_lists(const PcgInventory& inventory) {
    for (const PcgSetListMap& list : inventory.set_list_bank_maps)
        for (const PcgSetListSlot& slot : list.slots)
            if (sbk1_slot_is_assigned(slot)) return true;
    for (const PcgSetListMap& list : inventory.set_list_maps)
        for (const PcgSetListSlot& slot : list.slots)
            if (!strip_unicode(slot.name).empty()) return true;
    return false;
}

// The file's record, from the status the walk read (the path moves into the record).
FileRecord inspected(FoundFile& file, const fs::path& root, const DonorRecord& record) {
    return FileRecord::from_status(std::move(file.path), root, record.id, file.size, file.modified_seconds);
}

// The file's digest, read from one descriptor opened beneath the set's folder held for the scan
// (no link leading out, no mount crossed), whose size and time the record then takes: the digest
// and the size are of one file. A file that cannot be read keeps none and gets a warning.
std::optional<std::string> hashed(FoundFile& file, const Dir& root, DonorRecord& record) {
    const std::string shown = relative_text(file.path, record.root_path);
    try {
        UniqueFd fd = root.open_set_member(file.relative, std::numeric_limits<std::uint64_t>::max(), file.path);
        const struct stat info = held_status(fd, file.path);
        file.size = static_cast<std::int64_t>(info.st_size);
        file.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
        return sha256_of_open_file(file.path, std::move(fd));
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;  // the computer's fault, not the file's
        record.warnings.push_back("Could not hash " + shown + ": " + fault.what());
    } catch (const FilePermissionError& fault) {
        record.warnings.push_back("Could not hash " + shown + ": " + fault.what());
    } catch (const FileRefusal& fault) {
        record.warnings.push_back("Could not hash " + shown + ": " + fault.what());
    }
    return std::nullopt;
}

// The .KSC reports, and with parse_kmp_files the .KMP reports, names resolved among the set's files.
void parse_scripts_and_multisamples(DonorRecord& record, const ScanOptions& options) {
    FileCatalog catalog = FileCatalog::from_donor_record(record);
    DonorScanOptions where{fs::path(record.root_path), record.id, &catalog};
    std::vector<const FileRecord*> files;
    for (const FileRecord& file : record.ksc_files) files.push_back(&file);
    if (options.parse_kmp_files)
        for (const FileRecord& file : record.kmp_files) files.push_back(&file);
    ProgressThrottle throttle(options.on_progress);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileRecord& file = *files[i];
        throttle.report(SCAN_PHASE_PARSE, i, files.size(), file.name);
        DonorScanOptions named = where;
        named.name_in_set = name_in_set(record, file);
        ParseReport report = file.extension == ".ksc" ? parse_ksc(file.path, named) : parse_kmp(file.path, named);
        record.parse_reports.push_back(report.to_json());
    }
    throttle.report(SCAN_PHASE_PARSE, files.size(), files.size(), "");
}

// The stem without a trailing model word ("LIVE_NAUTILUS" -> "live").
std::string twin_stem(std::string_view name) {
    std::string stem = lower_name(name_stem(name));
    for (std::string_view word : {std::string_view("duderu"), std::string_view("nautilus")}) {
        if (!stem.ends_with(word) || stem.size() == word.size()) continue;
        stem.erase(stem.size() - word.size());
        if (!stem.empty() && (stem.back() == '_' || stem.back() == ' ' || stem.back() == '-')) stem.pop_back();
        break;
    }
    return stem;
}

}  // namespace

std::vector<WalkError> scan_donor_record(DonorRecord& record, const ScanOptions& options) {
    clear_scan(record);
    fs::path root(record.root_path);
    std::vector<WalkError> failures;
    Dir root_folder;
    try {
        root_folder = held_set_folder(record.id, root);
        if (!root_folder.valid()) {
            const int number = errno;
            record.errors.push_back(os_error_message(number, root.string()));
            failures.push_back(WalkError{root, std::error_code(number, std::generic_category())});
        }
    } catch (const FileRefusal& refusal) {
        record.errors.push_back(refusal.what());
        failures.push_back(WalkError{root, {}});
    }
    if (root_folder.valid()) {
        std::vector<FoundFolder> folders;
        std::vector<FoundFile> files = set_files(root, root_folder, record.errors, failures, record.warnings, folders);
        ProgressThrottle throttle(options.on_progress);
        std::set<std::string> sample_folders;
        for (std::size_t i = 0; i < files.size(); ++i) {
            FoundFile& file = files[i];
            throttle.report(SCAN_PHASE_FILES, i, files.size(), file.path.substr(folders[file.folder].prefix.size()));
            const bool sample = is_sample_name(std::string_view(file.relative).substr(file.relative.rfind('/') + 1));
            std::optional<std::string> digest;
            if (options.hash_samples && sample) digest = hashed(file, root_folder, record);
            FileRecord file_record = inspected(file, root, record);
            file_record.sha256 = std::move(digest);
            if (sample) {
                const std::string& folder = folders[file.folder].parent;
                if (sample_folders.insert(folder).second) record.sample_folders.push_back(folder);
            }
            list_for(record, file_record.extension).push_back(std::move(file_record));
        }
        throttle.report(SCAN_PHASE_FILES, files.size(), files.size(), "");
    }
    record.scan_status = record.errors.empty() ? SCAN_STATUS_SCANNED : SCAN_STATUS_ERROR;
    record.scanned_at = utc_now_iso();
    if (!options.parse_files || !record.errors.empty()) return failures;
    record.parse_reports.clear();
    parse_scripts_and_multisamples(record, options);
    if (options.parse_pcg_files) parse_donor_pcgs(record, options.on_progress);
    return failures;
}

void parse_donor_pcgs(DonorRecord& record, const ScanProgress& on_progress) {
    ProgressThrottle throttle(on_progress);
    for (std::size_t i = 0; i < record.pcg_files.size(); ++i) {
        const std::string& path = record.pcg_files[i].path;
        throttle.report(SCAN_PHASE_PCG, i, record.pcg_files.size(), fs::path(path).filename().string());
        Json report = parse_pcg_names(set_ref_of(record), name_in_set(record, record.pcg_files[i]), path).to_json();
        std::erase_if(record.parse_reports, [&](const Json& old) {
            return old.is_object() && old.value("parser", "") == "pcg" && old.value("file_path", "") == path;
        });
        record.parse_reports.push_back(std::move(report));
    }
    throttle.report(SCAN_PHASE_PCG, record.pcg_files.size(), record.pcg_files.size(), "");
}

std::vector<fs::path> set_roots_in(const fs::path& folder) {
    // The folder the user named, opened once: every folder below it is listed through its own
    // descriptor, opened beneath it with no link followed.
    Dir top;
    try {
        top = open_named_folder(folder);
    } catch (const std::exception& fault) {
        throw_os_error(named_fault_number(fault), folder.string());
    }
    return set_roots_below(top, folder);
}

std::vector<fs::path> set_roots_below(const Dir& top, const fs::path& folder, std::vector<FolderIdentity>* identities) {
    std::vector<std::pair<fs::path, FolderIdentity>> found;
    std::optional<WalkError> top_error;
    WalkOptions options{[&](const WalkError& error) {
        if (error.path == folder) top_error = error;
    }};
    HeldWalk walk(top, folder.native(), options);
    while (HeldWalkStep* step = walk.next()) {
        if (!folder_holds_pcg(step->folder, step->filenames)) continue;
        const std::optional<struct stat> held = step->folder.entry(".");
        found.emplace_back(fs::path(step->dirpath), held ? folder_identity(*held) : FolderIdentity{});
    }
    if (top_error) throw_os_error(top_error->code, folder.string());
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> roots;
    for (auto& [root, identity] : found) {
        roots.push_back(std::move(root));
        if (identities) identities->push_back(identity);
    }
    return roots;
}

bool holds_own_samples(const SetRef& set) {
    const fs::path& folder = set.root;
    const Dir top = held_set_folder(set.set_id, folder);
    if (!top.valid()) return false;
    HeldWalk walk(top, folder.native());
    while (HeldWalkStep* next = walk.next()) {
        HeldWalkStep& step = *next;
        bool is_top = fs::path(step.dirpath) == folder;
        if (!is_top && folder_holds_pcg(step.folder, step.filenames)) {
            step.dirnames.clear();  // a deeper set's samples are its own
            continue;
        }
        for (const std::string& name : step.filenames)
            if (is_sample_name(name) && regular_file_in(step.folder, name)) return true;
    }
    return false;
}

std::string primary_pcg_path(const DonorRecord& record) {
    if (record.set_layout.is_object()) {
        auto named = record.set_layout.find("primary_pcg");
        if (named != record.set_layout.end() && named->is_string() && !named->get_ref<const std::string&>().empty())
            return named->get<std::string>();
    }
    if (record.pcg_files.empty()) return {};
    if (record.pcg_files.size() == 1) return record.pcg_files.front().path;
    const FileRecord* best = &record.pcg_files.front();
    std::int64_t best_count = -1;
    for (const FileRecord& file : record.pcg_files) {
        std::int64_t count = sound_objects(*cached_pcg_inventory(file.path, set_ref_of(record)));
        if (count > best_count) {
            best = &file;
            best_count = count;
        }
    }
    return best->path;
}

std::string set_list_companion(const DonorRecord& record) {
    std::string primary = primary_pcg_path(record);
    if (primary.empty() || record.pcg_files.size() < 2) return {};
    if (holds_set_lists(*cached_pcg_inventory(primary, set_ref_of(record)))) return {};
    for (const FileRecord& file : record.pcg_files) {
        if (file.path == primary) continue;
        auto inventory = cached_pcg_inventory(file.path, set_ref_of(record));
        if (holds_set_lists(*inventory) && sound_objects(*inventory) == 0) return file.path;
    }
    return {};
}

std::map<std::string, std::string> twin_pcgs(const DonorRecord& record) {
    std::vector<std::pair<const FileRecord*, std::string>> models;
    for (const FileRecord& file : record.pcg_files) {
        std::string model = detect_model_profile(file.path, set_ref_of(record));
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


// --- Readable record sizes ---

namespace {

std::string model_label(std::string_view model) { return model == MODEL_DUDERU ? "DUDERU" : "NAUTILUS"; }

// The record size the keyboard writes for a kind; 0 for a kind it has no fixed size for.
std::int64_t record_size_for(std::string_view model, std::string_view object_type) {
    bool duderu = model == MODEL_DUDERU;
    if (object_type == "Program")
        return duderu ? hd1_kit_track_decoding::DUDERU_PROGRAM_OBJECT_SIZE
                      : hd1_kit_track_decoding::NAUTILUS_PROGRAM_OBJECT_SIZE;
    if (object_type == "Combination")
        return static_cast<std::int64_t>(duderu ? hd1_timbre_decoding::DUDERU_COMBI_OBJECT_SIZE
                                                : hd1_timbre_decoding::NAUTILUS_COMBI_OBJECT_SIZE);
    return 0;
}

bool is_bank_tag(std::string_view tag) { return tag == "PBK1" || tag == "MBK1" || tag == "CBK1"; }

}  // namespace

std::vector<std::string> unreadable_object_sizes(const fs::path& pcg, const SetRef& set) {
    std::vector<std::string> reasons;
    const std::string model = detect_model_profile(pcg, set);
    if (model == MODEL_OASYS) {
        reasons.push_back("the file was saved by a Korg OASYS, whose records are laid out differently");
        return reasons;
    }
    if (model != MODEL_DUDERU && model != MODEL_NAUTILUS) {
        reasons.push_back("the keyboard that saved the file is not known, so the size of its records is not known");
        return reasons;
    }
    const std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(pcg, set);
    std::set<std::int64_t> decoded;
    for (const PcgBankMap& bank : inventory->bank_maps) {
        decoded.insert(bank.offset);
        const std::int64_t expected = record_size_for(model, bank.object_type);
        if (bank.object_size != expected)
            reasons.push_back(bank.label + ": records of " + std::to_string(bank.object_size) + " bytes, where a " +
                              model_label(model) + " " + bank.object_type + " has " + std::to_string(expected));
    }
    // A bank chunk the reader could not decode: its declared count and record size do not fit it.
    for (const PcgChunk* chunk : flatten_chunks(inventory->chunks)) {
        if (!is_bank_tag(chunk->tag) || decoded.count(chunk->offset)) continue;
        reasons.push_back(chunk->tag + " bank at offset " + std::to_string(chunk->offset) +
                          ": its record count and size do not fit the bank");
    }
    return reasons;
}

// --- Completeness ---

namespace {

// Keeps, in their order, the first of the texts that are equal but for case.
void keep_first_of_each(std::vector<std::string>& list) {
    const std::vector<bool> keep = first_of_each_name(std::vector<std::string_view>(list.begin(), list.end()));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!keep[i]) continue;
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
}

// Finds what a set's scripts and multisamples load, one reference at a time.
class CompletenessCheck {
public:
    CompletenessCheck(const DonorRecord& record, DonorCompleteness& result)
        : record_(record),
          result_(result),
          root_(record.root_path),
          catalog_(FileCatalog::from_donor_record(record)),
          where_{root_, record.id, &catalog_} {}

    // The scan's options for one of the set's files, named below the set's folder as its record names it.
    DonorScanOptions named(const FileRecord& file) const {
        DonorScanOptions options = where_;
        options.name_in_set = name_in_set(record_, file);
        return options;
    }

    void read_script(const FileRecord& ksc) {
        std::optional<Bytes> bytes = read(ksc);
        if (!bytes) return;
        ParseReport report = parse_ksc_bytes(*bytes, ksc.path, named(ksc));
        const std::string stem = fs::path(ksc.path).stem().string();
        for (const ReferenceResult& reference : report.references) {
            if (reference.extension != ".kmp" && reference.extension != ".ksf") continue;
            if (sorted_out(reference, stem)) continue;
            result_.ksc_missing.push_back(reference.normalized);
        }
    }

    void read_multisample(const FileRecord& kmp) {
        std::optional<Bytes> bytes = read(kmp);
        if (!bytes) return;
        const fs::path path(kmp.path);
        // Only the references are read here: the report's readable strings would be thrown away.
        std::vector<ReferenceResult> scanned_references = kmp_references(*bytes, path, named(kmp));
        // The zones name the samples the multisample plays; the byte scan resolved most of them
        // already (it prefers the keyboard's MS names, so a zone may name one it left out).
        KmpInfo info = parse_kmp(ByteView(*bytes), path.stem().string());
        std::vector<ReferenceResult> references;
        if (info.problem) {
            references = std::move(scanned_references);
        } else {
            std::map<std::string, const ReferenceResult*> scanned;
            for (const ReferenceResult& reference : scanned_references)
                scanned.emplace(lower_name(reference.normalized), &reference);
            std::set<std::string> seen;
            for (const KmpZone& zone : info.zones) {
                if (!zone.ksf || zone.ksf->empty()) continue;
                std::string normalized = normalize_reference(*zone.ksf);
                if (!seen.insert(lower_name(normalized)).second) continue;
                auto hit = scanned.find(lower_name(normalized));
                if (hit != scanned.end()) {
                    references.push_back(*hit->second);
                    continue;
                }
                Resolution resolution =
                    catalog_.resolve_reference(normalized, record_.id, root_,
                                               sample_folder(set_ref_of(record_), name_in_set(record_, kmp)));
                ReferenceResult reference;
                reference.normalized = normalized;
                reference.extension = ".ksf";
                reference.resolved_path = resolution.resolved_path;
                reference.reason = resolution.reason;
                references.push_back(std::move(reference));
            }
        }
        fs::path folder;  // listed only when a sample is missing
        for (const ReferenceResult& reference : references) {
            if (sorted_out(reference, path.stem().string())) continue;
            // A zone naming a path is missing as it is named: where the path leads is never told nor looked at.
            if (reference.reason == PATH_ZONE_REASON) {
                result_.kmp_missing.push_back(
                         relative_text(path, root_) + " names \"" + reference.raw + "\", a path and not a sample in its folder");
                continue;
            }
            if (folder.empty()) folder = sample_folder(set_ref_of(record_), path);
            fs::path expected = folder / final_name(reference.normalized);
            result_.kmp_missing.push_back(relative_text(expected, root_));
        }
    }

private:
    std::optional<Bytes> read(const FileRecord& file) {
        try {
            const SetRef set = set_ref_of(record_);
            const fs::path name = name_in_set(record_, file);
            return file.extension == ".ksc" ? read_script_file(set, name) : read_set_file(set, name, SetFileKind::Kmp);
        } catch (const std::exception& fault) {
            if (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault) &&
                !dynamic_cast<const DamagedScript*>(&fault))
                throw;
        }
        result_.unreadable.push_back(file.relative_path.empty() ? file.name : file.relative_path);
        return std::nullopt;
    }

    // Files the reference as found, renamed or ambiguous, and answers true; false when it is missing.
    // `owner_stem` names the folder a bare name is looked for in (a multisample's sample folder).
    bool sorted_out(const ReferenceResult& reference, const std::string& owner_stem) {
        const std::string name = final_name(reference.normalized);
        if (reference.resolved_path && !reference.resolved_path->empty()) {
            if (reference.reason == RENAMED_REASON) renamed(reference, fs::path(*reference.resolved_path), owner_stem);
            return true;
        }
        if (reference.reason.starts_with("Ambiguous")) {
            AmbiguousName entry{name, candidates(name)};
            if (std::find(result_.ambiguous.begin(), result_.ambiguous.end(), entry) == result_.ambiguous.end())
                result_.ambiguous.push_back(std::move(entry));
            return true;
        }
        return false;
    }

    // A file found under another name; when only its folder was renamed, the folder pair (the
    // folder the reference names, else the multisample's own sample folder, named like it).
    void renamed(const ReferenceResult& reference, const fs::path& found, const std::string& owner_stem) {
        std::vector<std::string> parts = reference_parts(reference.normalized);
        RenamedPair pair{parts.empty() ? std::string() : parts.back(), found.filename().string()};
        if (lower_name(pair.first) == lower_name(pair.second))
            pair = {parts.size() > 1 ? parts[parts.size() - 2] : owner_stem, found.parent_path().filename().string()};
        if (lower_name(pair.first) == lower_name(pair.second)) return;
        if (std::find(result_.renamed.begin(), result_.renamed.end(), pair) == result_.renamed.end())
            result_.renamed.push_back(std::move(pair));
    }

    // The set's files that could be meant: names that fold alike, with the same extension. Shown by
    // name, or by path below the set's folder when two of them share a name.
    std::vector<std::string> candidates(const std::string& name) {
        if (folds_.empty()) {
            for (const auto* files : {&record_.kmp_files, &record_.ksf_files})
                for (const FileRecord& file : *files) folds_[fold_rename_copying(file.name)].push_back(&file);
        }
        std::vector<const FileRecord*> found;
        auto hit = folds_.find(fold_rename_copying(name));
        if (hit != folds_.end())
            for (const FileRecord* file : hit->second)
                if (lower_name(name_suffix(file->name)) == lower_name(name_suffix(name))) found.push_back(file);
        std::set<std::string> names;
        bool shared = false;
        for (const FileRecord* file : found) shared = !names.insert(lower_name(file->name)).second || shared;
        std::vector<std::string> out;
        for (const FileRecord* file : found) out.push_back(shared ? file->relative_path : file->name);
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
            return lower_name(a) < lower_name(b);
        });
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    const DonorRecord& record_;
    DonorCompleteness& result_;
    fs::path root_;
    FileCatalog catalog_;
    DonorScanOptions where_;
    std::map<std::string, std::vector<const FileRecord*>> folds_;
};

// "A.KSF, B.KSF, C.KSF" or "A.KSF, B.KSF, C.KSF and 4 more": distinct file names, the first three.
std::string some_names(const std::vector<std::string>& paths) {
    std::vector<std::string_view> all;
    all.reserve(paths.size());
    for (const std::string& path : paths) all.push_back(final_name_view(path));
    const std::vector<bool> first = first_of_each_name(all);
    std::vector<std::string> names;  // the first three shown, the others counted
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!first[i]) continue;
        if (++distinct <= 3) names.emplace_back(all[i]);
    }
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i > 0 ? ", " : "") + names[i];
    if (distinct > 3) out += " and " + std::to_string(distinct - 3) + " more";
    return out;
}

}  // namespace

bool DonorCompleteness::is_complete() const noexcept {
    return ksc_missing.empty() && kmp_missing.empty() && unreadable.empty();
}

Json DonorCompleteness::to_json() const {
    Json out = Json::object();
    out["complete"] = is_complete();
    out["read_kmps"] = read_kmps;
    out["ksc_missing"] = ksc_missing;
    out["kmp_missing"] = kmp_missing;
    out["unreadable"] = unreadable;
    Json pairs = Json::array();
    for (const auto& [name, found] : renamed) pairs.push_back(Json::array({name, found}));
    out["renamed"] = std::move(pairs);
    Json names = Json::array();
    for (const auto& [name, candidates] : ambiguous) names.push_back(Json::array({name, candidates}));
    out["ambiguous"] = std::move(names);
    return out;
}

DonorCompleteness donor_completeness(const DonorRecord& record, bool read_kmps) {
    DonorCompleteness result;
    result.read_kmps = read_kmps;
    if (record.ksc_files.empty() && (!read_kmps || record.kmp_files.empty())) return result;
    forget_folders();  // the sample folders as they are now, not as listed a few seconds ago
    CompletenessCheck check(record, result);
    for (const FileRecord& ksc : record.ksc_files) check.read_script(ksc);
    if (read_kmps)
        for (const FileRecord& kmp : record.kmp_files) check.read_multisample(kmp);
    keep_first_of_each(result.ksc_missing);
    keep_first_of_each(result.kmp_missing);
    return result;
}

void flag_incomplete_donor(DonorRecord& record, const DonorCompleteness& completeness) {
    std::erase_if(record.warnings, [](const std::string& warning) { return warning.starts_with(INCOMPLETE_DONOR_PREFIX); });
    if (completeness.is_complete()) return;
    std::vector<std::string> parts;
    if (!completeness.ksc_missing.empty())
        parts.push_back(std::to_string(completeness.ksc_missing.size()) + " file(s) that the .KSC loads are missing (" +
                        some_names(completeness.ksc_missing) + ")");
    if (!completeness.kmp_missing.empty())
        parts.push_back(std::to_string(completeness.kmp_missing.size()) +
                        " sample file(s) that the multisamples play are missing (" +
                        some_names(completeness.kmp_missing) + ")");
    if (!completeness.unreadable.empty())
        parts.push_back(std::to_string(completeness.unreadable.size()) + " script or multisample file(s) could not be read (" +
                        some_names(completeness.unreadable) + ")");
    std::string warning = std::string(INCOMPLETE_DONOR_PREFIX) + ": ";
    for (std::size_t i = 0; i < parts.size(); ++i) warning += (i > 0 ? "; " : "") + parts[i];
    record.warnings.push_back(warning + ".");
}

std::string incomplete_donor_note(std::string_view set_name, const DonorCompleteness& completeness) {
    if (completeness.is_complete()) return {};
    const std::string quoted = "'" + std::string(set_name) + "'";
    std::string note;
    std::vector<std::string> missing;
    if (!completeness.ksc_missing.empty())
        missing.push_back(std::to_string(completeness.ksc_missing.size()) + " file(s) that its .KSC loads (" +
                          some_names(completeness.ksc_missing) + ")");
    if (!completeness.kmp_missing.empty())
        missing.push_back(std::to_string(completeness.kmp_missing.size()) + " sample file(s) that its multisamples play (" +
                          some_names(completeness.kmp_missing) + ")");
    if (!missing.empty()) {
        note = quoted + " is missing " + missing[0];
        if (missing.size() > 1) note += " and " + missing[1];
        note += ", so sounds that use them may be silent.";
    }
    if (!completeness.unreadable.empty()) {
        if (!note.empty()) note += ' ';
        note += "Plexa Studio could not read " + std::to_string(completeness.unreadable.size()) +
                " script or multisample file(s) of " + quoted + " (" + some_names(completeness.unreadable) +
                "), so sounds that use them may be silent.";
    }
    return note + " Copy the whole set folder from the keyboard's drive again, then import it again.";
}

// --- Set Lists without their sounds ---

namespace {

// Blank and shared opaque references name no object: the keyboard finds those sounds by name.
bool names_an_object(const PcgSetListSlot& slot) {
    const std::optional<ShortReference> bytes = parse_short_reference_hex(slot.reference_hex);
    if (!bytes || bytes->count != 4) return false;
    const ByteView reference(bytes->bytes.data(), bytes->bytes.size());
    return !(reference == ByteView(BLANK_REFERENCE.data(), BLANK_REFERENCE.size())) &&
           !is_opaque_shared_reference(reference);
}

}  // namespace

std::int64_t set_lists_only_slots(const fs::path& pcg, const SetRef& set) {
    const std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(pcg, set);
    if (inventory->set_list_bank_maps.empty()) return 0;
    const ref_index::SetListBankCodec codec = ref_index::learn_set_list_bank_codec(*inventory);
    // (kind, device bank id) -> records the bank holds
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> banks;
    for (const PcgBankMap& bank : inventory->bank_maps) {
        std::int64_t& count = banks[{bank.object_type, bank.device_bank_id}];
        count = std::max(count, static_cast<std::int64_t>(bank.slots.size()));
    }
    // Slots of one kind and bank byte name the same banks: their record counts are looked up once.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> counts_by_byte;
    std::int64_t lacking = 0;
    for (const PcgSetListMap& list : inventory->set_list_bank_maps) {
        for (const PcgSetListSlot& slot : list.slots) {
            if (slot.ref_type != SBK1_TYPE_PROGRAM && slot.ref_type != SBK1_TYPE_COMBI) continue;
            if (!sbk1_slot_is_assigned(slot) || !names_an_object(slot)) continue;
            auto [counts, fresh] = counts_by_byte.try_emplace({slot.ref_type, slot.ref_bank_index});
            if (fresh) {
                const std::string kind(slot.ref_type == SBK1_TYPE_PROGRAM ? ref_index::PROGRAM : ref_index::COMBINATION);
                for (std::int64_t bank : codec.decode(kind, slot.ref_bank_index)) {
                    auto found = banks.find({kind, bank});
                    if (found != banks.end()) counts->second.push_back(found->second);
                }
            }
            const bool held = std::any_of(counts->second.begin(), counts->second.end(),
                                          [&slot](std::int64_t count) { return slot.ref_patch_number < count; });
            if (!held) ++lacking;
        }
    }
    return lacking;
}

}  // namespace quorvex
