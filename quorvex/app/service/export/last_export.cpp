#include "service/export/last_export.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/export/validation.hpp"
#include "core/package/packager.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/data_folder_entries.hpp"
#include "files/held/file_reads.hpp"
#include "files/folder/looks_below.hpp"
#include "files/identity/hashing.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/folder/dir.hpp"
#include "files/own/private_folders.hpp"
#include "files/named/named_places.hpp"
#include "files/folder/held_acts.hpp"
#include "files/log/json_logging.hpp"
#include "files/whole/whole_file.hpp"
#include "files/writes/no_replace_rename.hpp"
#include "files/records/work_records.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// The whole of a small file below the held folder `dir`, resolved beneath it with no link.
std::optional<std::string> read_small_file_beneath(const Dir& dir, const fs::path& relative, std::uint64_t max_bytes) {
    const UniqueFd fd = dir.open(relative, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!fd.valid()) return std::nullopt;
    try {
        FileTail tail = read_file_tail(fd, max_bytes + 1, relative);
        if (tail.whole_size > max_bytes || tail.bytes.size() > max_bytes) return std::nullopt;
        return std::string(tail.bytes.begin(), tail.bytes.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The package folder's identity as the record keeps it: its device, inode and owner.
Json identity_record(const struct stat& info) {
    return Json::object({{"device", static_cast<std::uint64_t>(info.st_dev)},
                         {"inode", static_cast<std::uint64_t>(info.st_ino)},
                         {"owner", static_cast<std::uint64_t>(info.st_uid)}});
}

// The manifest of a package of ours: generator Plexa Studio and a package id (empty for a package
// without samples of its own); null otherwise.
Json our_manifest(const std::string& text) {
    Json manifest;
    try {
        manifest = parse_json(text);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!manifest.is_object()) return nullptr;
    auto generator = manifest.find("generator");
    auto id = manifest.find("packageBankId");
    if (generator == manifest.end() || !generator->is_string() || *generator != PACKAGE_GENERATOR ||
        id == manifest.end() || !id->is_string())
        return nullptr;
    return manifest;
}

constexpr const char* UNDER_WAY = "underWay";
// The export replied; with SETTLED, nothing it left beside its package waits to be mended.
constexpr const char* ANSWERED = "answered";
constexpr const char* SETTLED = "settled";
// The app told the user how the export ended: the mark waits only to mend what is left.
constexpr const char* TOLD = "told";
// What a start found of an export cut short, kept until the app told the user.
constexpr const char* UNTOLD = "untold";
// The name a record this engine could not read was kept under, until the app told the user.
constexpr const char* DAMAGE_UNTOLD = "untoldDamage";

// Whether each of `keys` that `object` holds is of the kind the engine writes it as.
bool fields_as_written(const Json& object, std::initializer_list<std::pair<const char*, Json::value_t>> keys) {
    for (const auto& [key, kind] : keys)
        if (auto field = object.find(key); field != object.end() && field->type() != kind) return false;
    return true;
}

// Whether the record's entry `key` (its mark, its finding or its note) is as this engine writes it:
// one that is not proves nothing of what an export left.
bool entry_as_written(const std::string& key, const Json& entry) {
    using Kind = Json::value_t;
    if (key == UNDER_WAY)
        return entry.is_object() &&
               fields_as_written(entry, {{"outputRoot", Kind::string}, {"packageName", Kind::string},
                                         {"folderName", Kind::string}, {"earlierFolder", Kind::string},
                                         {ANSWERED, Kind::boolean}, {SETTLED, Kind::boolean}, {TOLD, Kind::boolean}});
    if (key == UNTOLD)
        return entry.is_object() && fields_as_written(entry, {{"packageName", Kind::string},
                                                              {"packageFolder", Kind::string},
                                                              {"written", Kind::boolean}});
    if (key == DAMAGE_UNTOLD) {
        // Only a name this engine keeps a damaged record under, never a text to quote.
        if (!entry.is_string()) return false;
        const std::string& name = entry.get_ref<const std::string&>();
        const std::string_view prefix(DAMAGED_RECORD_PREFIX), ending(DAMAGED_RECORD_ENDING);
        if (name.size() <= prefix.size() + ending.size() || !name.starts_with(prefix) || !name.ends_with(ending))
            return false;
        const std::string_view number(name.data() + prefix.size(), name.size() - prefix.size() - ending.size());
        return number.size() <= 3 && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return true;
}

// The record as it stands: an object, empty when absent. `damaged` names what of a file standing at
// its name is not as this engine wrote it: "the record" (it cannot be read whole, it is not JSON or
// not an object; the record is then empty), or "its mark" (the record is then without it).
struct RecordAsRead {
    Json record = Json::object();
    const char* damaged = nullptr;
};

// Why the computer could not read the record, in the user's words.
std::string read_fault_reason(int error) {
    if (error == ENOMEM) return "this computer ran out of memory";
    if (is_out_of_open_files(error)) return "this computer ran out of open files";
    if (error == EIO) return "the disk did not give its bytes back";
    if (error == EINTR || error == EAGAIN || error == EBUSY) return "the drive was busy";
    if (error == EACCES || error == EPERM) return "this computer does not let Plexa Studio read it";
    return "the computer could not read it";
}

// A read of the record the computer refused: its fault, never the record's; nothing is moved.
[[noreturn]] void throw_record_read_fault(const Dir& data, int error) {
    const std::string record = data.shown_for(LAST_EXPORT_RECORD_FILE).string();
    throw FileError(error,
                    "Plexa Studio could not read its record of your last export, " + quoted_text(record) + ", because " +
                        read_fault_reason(error) + ". The record is left as it is; it is read again at the next start.",
                    os_error_type_name(error), record);
}

// The bytes at the record's name: none when nothing stands there, `damaged` when what stands is no
// file of ours (a link, a folder, a pipe, one too large). A read the computer refuses (a disk
// failing, memory or open files out, a drive busy) is a FileError: no verdict on the record.
struct RecordBytes {
    std::optional<std::string> text;
    bool damaged = false;
};

RecordBytes read_record_bytes(const Dir& data) {
    constexpr std::uint64_t max_bytes = 1u << 20;
    const UniqueFd fd = data.open(LAST_EXPORT_RECORD_FILE, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!fd.valid()) {
        const int error = errno;
        if (error == ENOENT) return {};
        if (error == ELOOP) return {std::nullopt, true};
        throw_record_read_fault(data, error);
    }
    if (const int injected = injected_read_fault(LAST_EXPORT_RECORD_FILE)) throw_record_read_fault(data, injected);
    const std::optional<struct stat> info = held_status(fd);
    if (!info) throw_record_read_fault(data, errno);
    if (!S_ISREG(info->st_mode) || static_cast<std::uint64_t>(info->st_size) > max_bytes) return {std::nullopt, true};
    FileTail tail;
    try {
        tail = read_file_tail(fd, max_bytes + 1, data.shown_for(LAST_EXPORT_RECORD_FILE));
    } catch (const std::exception& fault) {
        const int error = os_error_number(fault);
        throw_record_read_fault(data, error ? error : EIO);
    }
    if (tail.whole_size > max_bytes || tail.bytes.size() > max_bytes) return {std::nullopt, true};
    return {std::string(tail.bytes.begin(), tail.bytes.end()), false};
}

RecordAsRead read_record_as_it_stands(const Dir& data) {
    RecordAsRead read;
    const RecordBytes bytes = read_record_bytes(data);
    if (!bytes.text) {
        if (bytes.damaged) read.damaged = "the record";
        return read;
    }
    const std::optional<std::string>& text = bytes.text;
    try {
        Json record = parse_json(*text);
        if (record.is_object()) {
            for (const char* key : {UNDER_WAY, UNTOLD, DAMAGE_UNTOLD})
                if (auto entry = record.find(key); entry != record.end() && !entry_as_written(key, *entry)) {
                    record.erase(entry);
                    read.damaged = "its mark";
                }
            read.record = std::move(record);
            return read;
        }
    } catch (const std::exception&) {
    }
    read.damaged = "the record";
    return read;
}

// The record as it stands, empty or without its mark when it is damaged.
Json read_record(const Dir& data) { return read_record_as_it_stands(data).record; }

// The log's word on a record, or its mark, this engine cannot read: what it names is not acted on.
void log_unreadable_record(const Dir& data, std::string_view what) {
    log_event(get_logger(std::string(LOGGER_NAME) + ".last_export"), "export_mark_unreadable",
              Json::object({{"record", data.shown_for(LAST_EXPORT_RECORD_FILE).string()}, {"what", std::string(what)}}));
}

// The names a damaged record is kept under beside it, "last-export.damaged-1.json" first.
std::string damaged_record_name(int number) {
    return std::string(DAMAGED_RECORD_PREFIX) + std::to_string(number) + DAMAGED_RECORD_ENDING;
}

void write_record(const Dir& data, const Json& record);

// What the work record of a damaged record's keeping knows the file by: its device and inode.
Json kept_file_identity(const struct stat& info) {
    return Json::object({{"device", static_cast<std::uint64_t>(info.st_dev)}, {"inode", static_cast<std::uint64_t>(info.st_ino)}});
}

// A record a writer could not start from, told as what it was: `damaged` (not as this engine wrote
// it) or one the computer could not read; `kept_as`, the name a damaged one was kept under when the
// note of it could not be written after it ("" when it stays at its name). Its words are the user's.
class UnsettledRecord : public FileError {
public:
    UnsettledRecord(const FileError& fault, bool damaged, std::string kept_as)
        : FileError(fault.error_number(), fault.what(), fault.type_name(), fault.path()),
          damaged_(damaged),
          kept_as_(std::move(kept_as)) {}
    bool damaged() const noexcept { return damaged_; }
    const std::string& kept_as() const noexcept { return kept_as_; }

private:
    bool damaged_;
    std::string kept_as_;
};

// A fault of no words of the project's (memory out, a library's own) in the user's words, by what
// it is, never by its own text.
FileError record_fault_in_words(const Dir& data, const std::exception& fault) {
    if (const auto* ours = dynamic_cast<const FileError*>(&fault)) return *ours;
    const int error = dynamic_cast<const std::bad_alloc*>(&fault) ? ENOMEM : os_error_number(fault);
    const std::string record = data.shown_for(LAST_EXPORT_RECORD_FILE).string();
    if (const auto* ours = dynamic_cast<const EngineError*>(&fault))
        return FileError(error, ours->what(), ours->type_name(), record);
    return FileError(error ? error : EIO,
                     "Plexa Studio could not use its record of your last export, " + quoted_text(record) +
                         ", because " + read_fault_reason(error) + ". The record is left as it is.",
                     error ? os_error_type_name(error) : "OSError", record);
}

// Renames the damaged record to a damaged name found free, never over anything, and writes the
// note of that name into the record (`record`, what of it reads as written) at once. Only a name
// looked at and found free is recorded and tried (work_records); the rename still refuses one taken
// since. A stop between the rename and the note leaves the record naming it to the next start,
// which notes it then. The name it is kept under; an UnsettledRecord when it cannot be kept so (it
// then stays as it is), or when the note could not be written (kept_as names where it went).
std::string keep_damaged_record(const Dir& data, Json& record) {
    const std::optional<struct stat> standing = data.entry(LAST_EXPORT_RECORD_FILE);
    const Json known = standing ? kept_file_identity(*standing) : Json();
    int error = standing ? EEXIST : errno;
    for (int number = 1; number <= 999 && error == EEXIST; ++number) {
        const std::string name = damaged_record_name(number);
        if (data.status(name, false)) continue;  // taken
        if (errno != ENOENT) {
            error = errno;  // not to be known free: that fault is the one told
            break;
        }
        WorkRecord keeping(DAMAGED_RECORD_WORK, data, {name}, known);
        error = rename_no_replace(data, LAST_EXPORT_RECORD_FILE, data, name);
        if (error != 0) continue;
        crash_point("QUORVEX_KILL_PACKAGE_WRITE", "damaged record kept");
        record[DAMAGE_UNTOLD] = name;
        try {
            write_record(data, record);
        } catch (const std::exception& fault) {
            keeping.keep();  // the next start notes it
            throw UnsettledRecord(record_fault_in_words(data, fault), true, name);
        }
        return name;
    }
    const std::string shown = data.shown_for(LAST_EXPORT_RECORD_FILE).string();
    throw UnsettledRecord(FileError(error,
                                    "Plexa Studio could not read its record of your last export, " + quoted_text(shown) +
                                        ", and could not keep it aside under another name, so it stays as it is. An "
                                        "export may have been cut short: export it again before you load it on your "
                                        "keyboard.",
                                    "OSError", shown),
                          true, "");
}

// The record a writer starts from: as it stands or, when it is damaged, what of it reads as
// written, the damaged file first kept beside under a name of its own (never written over) and the
// note of it written for the app to tell. An UnsettledRecord, saying which, when it cannot be read
// (the computer's fault: nothing is moved) or cannot be kept aside.
Json record_to_write(const Dir& data) {
    RecordAsRead read;
    try {
        read = read_record_as_it_stands(data);
    } catch (const std::exception& fault) {
        throw UnsettledRecord(record_fault_in_words(data, fault), false, "");
    }
    if (read.damaged) {
        try {
            log_unreadable_record(data, read.damaged);
            (void)keep_damaged_record(data, read.record);
        } catch (const UnsettledRecord&) {
            throw;
        } catch (const std::exception& fault) {
            throw UnsettledRecord(record_fault_in_words(data, fault), true, "");
        }
    }
    return std::move(read.record);
}

void write_record(const Dir& data, const Json& record) {
    // The test hook for a kill while the record's temporary stands.
    write_whole(data, LAST_EXPORT_RECORD_FILE, ByteView(std::string_view(dump_json(record))),
                WholeFile{.mode = static_cast<mode_t>(in_private_folder(data) ? 0600 : 0644),
                          .before_name = [] { crash_point("QUORVEX_KILL_PACKAGE_WRITE", "last-export record"); }});
}

Json finding_record(const StoppedExport& stopped) {
    return Json::object({{"packageName", stopped.package_name},
                         {"packageFolder", stopped.package_folder},
                         {"written", stopped.written}});
}

std::optional<StoppedExport> kept_finding(const Json& record) {
    const Json kept = record.value(UNTOLD, Json());
    if (!kept.is_object()) return std::nullopt;
    const Json name = kept.value("packageName", Json());
    const Json folder = kept.value("packageFolder", Json());
    return StoppedExport{name.is_string() ? name.get<std::string>() : std::string(),
                         folder.is_string() ? folder.get<std::string>() : std::string(),
                         kept.value("written", Json()) == true};
}

// A folder's device and inode: a package promoted since is another folder, even when its files
// say byte for byte what the earlier one's did.
std::string identity_text(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// The entry `name` of the held output folder as it stands (a link as a link): its identity when it
// is a folder, "" when there is none.
std::string folder_identity(const Dir& output, const std::string& name) {
    const std::optional<struct stat> info = output.entry(name);
    if (!info || !S_ISDIR(info->st_mode)) return {};
    return identity_text(*info);
}

// The output folder the user named, by its absolute path, opened once as every place a request
// names is (open_named_folder: another account's link on the way is never followed); none when no
// folder stands there so.
std::optional<Dir> open_output_folder(const std::string& root) noexcept {
    try {
        const fs::path path(root);
        if (!path.is_absolute()) return std::nullopt;
        return open_named_folder(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The package folder at its whole path, opened from "/" with no link at any step and shown by
// that path: invalid when it is not there so.
Dir open_package_folder(const fs::path& path) noexcept {
    try {
        return open_named_folder(path, {.recorded = true}).shown_as(path);
    } catch (const std::exception&) {
        return Dir();
    }
}

// An answered mark waits for its output folder to answer again.
std::atomic<bool> answered_mark_waits{false};

// What the start could not settle of the record (it could not be read, or kept aside), until told.
std::mutex record_problem_lock;
std::optional<RecordProblem> record_problem;

}  // namespace

namespace {

// The record of `package` as the last export.
Json package_record(const Dir& package, const fs::path& package_folder) {
    const fs::path manifest_path = package_folder / MANIFEST_FILE;
    // The folder held, not whatever its name leads to now: its identity is kept, so a folder put
    // under the same name later is never taken for it.
    const std::optional<struct stat> info = held_status(package);
    if (!info)
        throw ValueError("The package's folder " + quoted_text(package_folder.string()) + " could not be opened.");
    std::optional<std::string> text = read_small_file_beneath(package, MANIFEST_FILE, MANIFEST_MAX_BYTES);
    if (!text) throw ValueError("The package's manifest " + quoted_text(manifest_path.string()) + " could not be read.");
    Json manifest = our_manifest(*text);
    if (manifest.is_null())
        throw ValueError("The package's manifest " + quoted_text(manifest_path.string()) + " is not one Plexa Studio wrote.");
    Json record = Json::object();
    record["path"] = package_folder.string();
    record["packageId"] = manifest["packageBankId"];
    record["manifestSha256"] = sha256_hex(*text);
    record["folder"] = identity_record(*info);
    return record;
}

// `record` taking from `earlier` the mark of the export that wrote it and what a start found untold:
// they stay until the app told them.
Json with_kept_entries(Json record, const Json& earlier) {
    for (const char* kept : {UNDER_WAY, UNTOLD, DAMAGE_UNTOLD})
        if (auto entry = earlier.find(kept); entry != earlier.end()) record[kept] = *entry;
    return record;
}

// The export under way answered: its earlier package gone (`settled`), or left for a later
// request to finish.
void answer_mark(Json& mark, bool settled) {
    mark[ANSWERED] = true;
    mark[SETTLED] = settled;
}

}  // namespace

bool record_last_export_answered(const Dir& data, const Dir& package, const fs::path& package_folder,
                                 const std::function<bool()>& settled) {
    Json record = package_record(package, package_folder);
    const bool nothing_left = settled();
    record = with_kept_entries(std::move(record), record_to_write(data));
    const auto mark = record.find(UNDER_WAY);
    const bool answered = mark != record.end() && mark->is_object();
    if (answered) answer_mark(*mark, nothing_left);
    write_record(data, record);
    if (answered && !nothing_left) answered_mark_waits = true;
    return answered;
}

void record_last_export(const Dir& data, const Dir& package, const fs::path& package_folder) {
    // The package is proven before anything of the record is touched: a package refused leaves the
    // record as it stands, a damaged one too.
    Json record = package_record(package, package_folder);
    write_record(data, with_kept_entries(std::move(record), record_to_write(data)));
}

Dir vouched_last_export(const Dir& data, const std::string& export_path, Json& manifest) {
    std::optional<std::string> record_text = read_small_file_beneath(data, LAST_EXPORT_RECORD_FILE, 1u << 20);
    if (!record_text) return Dir();
    Json record;
    try {
        record = parse_json(*record_text);
    } catch (const std::exception&) {
        return Dir();
    }
    if (!record.is_object() || record.value("path", Json()) != export_path) return Dir();
    // Only the very folder the export wrote, while its name still leads to it (no link followed).
    Dir folder = open_package_folder(export_path);
    const std::optional<struct stat> info = held_status(folder);
    if (!info || record.value("folder", Json()) != identity_record(*info)) return Dir();
    std::optional<std::string> text = read_small_file_beneath(folder, MANIFEST_FILE, MANIFEST_MAX_BYTES);
    if (!text || record.value("manifestSha256", Json()) != sha256_hex(*text)) return Dir();
    Json ours = our_manifest(*text);
    if (ours.is_null() || record.value("packageId", Json()) != ours["packageBankId"]) return Dir();
    manifest = std::move(ours);
    return folder;
}

Json last_export_manifest(const Dir& data, const std::string& export_path) {
    Json manifest;
    const Dir folder = vouched_last_export(data, export_path, manifest);
    return folder.valid() ? manifest : Json();
}

std::vector<fs::path> listed_support_files(const Json& manifest) {
    auto listed = manifest.find("packageFiles");
    if (listed == manifest.end() || !listed->is_array()) return {};
    std::vector<fs::path> support, logs, reports;
    for (const Json& item : *listed) {
        if (!item.is_string()) continue;
        const std::string& name = item.get_ref<const std::string&>();
        if (name.find('\0') != std::string::npos) continue;
        if (name == "Support/diagnostics.psdiag") support.emplace_back(name);
        else if (name.starts_with("Logs/")) logs.emplace_back(name);
        else if (name.starts_with("Reports/")) reports.emplace_back(name);
    }
    const auto by_components = [](const fs::path& a, const fs::path& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
    };
    std::vector<fs::path> out;
    for (std::vector<fs::path>* group : {&support, &logs, &reports}) {
        std::sort(group->begin(), group->end(), by_components);
        out.insert(out.end(), group->begin(), group->end());
    }
    return out;
}

std::optional<bool> own_package_file(const Dir& package, const fs::path& relative) {
    const UniqueFd file = package.open(relative, O_PATH);
    if (!file.valid() && errno == ENOENT) return std::nullopt;
    const std::optional<struct stat> info = held_regular_status(file);
    return info && foreign_entry_reason(*info).empty();
}

std::optional<LastExport> last_export(const Dir& data) {
    Json record;
    try {
        record = read_record(data);
    } catch (const FileError&) {
        return std::nullopt;  // a record the computer cannot read now vouches for nothing
    }
    const Json path = record.value("path", Json());
    if (!path.is_string()) return std::nullopt;
    Json manifest;
    const Dir folder = vouched_last_export(data, path.get<std::string>(), manifest);
    if (!folder.valid()) return std::nullopt;
    // A file gone since is no one else's; one that stands is the user's own or it vouches for nothing.
    for (const fs::path& relative : listed_support_files(manifest))
        if (own_package_file(folder, relative) == false) return std::nullopt;
    const Json name = manifest.value("packageName", Json());
    return LastExport{path.get<std::string>(), name.is_string() ? name.get<std::string>() : std::string()};
}

void record_export_under_way(const Dir& data, const Dir& output, const std::string& package_name,
                             const std::string& folder_name) {
    // The folder as the export chose it: its name is not asked of the name rules again.
    const std::string earlier = folder_identity(output, folder_name);
    Json record = record_to_write(data);
    record[UNDER_WAY] = Json::object({{"outputRoot", output.shown().string()}, {"packageName", package_name},
                                      {"folderName", folder_name}, {"earlierFolder", earlier}});
    write_record(data, record);
}

bool answer_export_under_way(const Dir& data, bool settled) noexcept {
    try {
        // A mark this engine cannot read tells nothing: it is kept aside, not to be read at every start.
        Json record = record_to_write(data);
        const auto mark = record.find(UNDER_WAY);
        if (mark == record.end()) return true;
        answer_mark(*mark, settled);
        write_record(data, record);
        if (!settled) answered_mark_waits = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void told_export(const Dir& data, const std::vector<std::string>& damaged_kept_as) noexcept {
    const auto shown = [&](const std::string& kept_as) {
        return std::find(damaged_kept_as.begin(), damaged_kept_as.end(), kept_as) != damaged_kept_as.end();
    };
    try {
        {
            const std::lock_guard<std::mutex> told(record_problem_lock);
            if (record_problem && shown(record_problem->kept_as.empty()
                                            ? std::string()
                                            : data.shown_for(record_problem->kept_as).string()))
                record_problem.reset();
        }
        // A damaged record is kept beside before the told one is written at its name.
        Json record = record_to_write(data);
        bool changed = record.erase(UNTOLD) > 0;
        if (auto note = record.find(DAMAGE_UNTOLD);
            note != record.end() && note->is_string() && shown(data.shown_for(note->get<std::string>()).string())) {
            record.erase(note);
            changed = true;
        }
        bool waits = false;
        if (auto mark = record.find(UNDER_WAY);
            mark != record.end() && mark->is_object() && mark->value(ANSWERED, false) == true) {
            waits = mark->value(SETTLED, false) != true;
            if (waits) (*mark)[TOLD] = true;
            else record.erase(UNDER_WAY);
            changed = true;
        }
        if (changed) write_record(data, record);
        if (waits) answered_mark_waits = true;
    } catch (const std::exception&) {
    }
}

void clear_export_under_way(const Dir& data) noexcept {
    try {
        Json record = record_to_write(data);
        if (!record.contains(UNDER_WAY)) return;
        record.erase(UNDER_WAY);
        write_record(data, record);
    } catch (const std::exception&) {
    }
}

std::optional<StoppedExport> settle_stopped_export(const Dir& data) noexcept {
    try {
        // Read once and written once: each step below changes the record in hand.
        // A record or mark this engine cannot read is acted on in nothing: kept beside under a name
        // of its own, and told; one that cannot be kept so stays as it is.
        Json record;
        try {
            record = record_to_write(data);
        } catch (const UnsettledRecord& fault) {
            // Told (engine.info and the log) as the writer found it: a record the computer could
            // not read, or a damaged one that could not be kept aside, stays as it is; one kept
            // aside whose note could not be written is told where it went.
            log_event(get_logger(std::string(LOGGER_NAME) + ".last_export"), "export_record_unsettled",
                      Json::object({{"record", data.shown_for(LAST_EXPORT_RECORD_FILE).string()},
                                    {"error", fault_type_name(fault)}, {"message", std::string(fault.what())}}));
            const std::lock_guard<std::mutex> told(record_problem_lock);
            record_problem = RecordProblem{fault.damaged(), fault.kept_as(),
                                           fault.kept_as().empty() ? std::string(fault.what())
                                                                   : damaged_record_words(data, fault.kept_as())};
            return std::nullopt;
        }
        const Json mark = record.value(UNDER_WAY, Json());
        if (!mark.is_object()) return kept_finding(record);
        const bool answered = mark.value(ANSWERED, false) == true;
        StoppedExport stopped;
        const Json name = mark.value("packageName", Json());
        const Json root = mark.value("outputRoot", Json());
        stopped.package_name = name.is_string() ? name.get<std::string>() : std::string();
        // The output folder the mark names, opened once: it is mended, and its package looked at,
        // through that one descriptor, and told where that folder stands now.
        const std::optional<Dir> output = root.is_string() ? open_output_folder(root.get<std::string>()) : std::nullopt;
        std::optional<Dir> package;
        // The folder the export chose, named in the mark; the package name's own before it was.
        const Json folder = mark.value("folderName", Json());
        const std::string slug = package_folder_slug(folder.is_string() && !folder.get<std::string>().empty()
                                                         ? folder.get<std::string>()
                                                         : stopped.package_name);
        // An export that replied with nothing left beside its package is finished: nothing of it is swept again.
        const bool settled = answered && mark.value(SETTLED, false) == true;
        if (output) {
            try {
                if (!settled) mend_stopped_export(*output, slug);
            } catch (const std::exception&) {
                // What cannot be mended stays for the next export's sweep.
            }
            try {
                // Beneath the folder held: never a link, nor a folder of another mount.
                package = output->folder_if_there(slug);
            } catch (const std::exception&) {
            }
            std::optional<std::string> text;
            if (package) text = read_small_file_beneath(*package, MANIFEST_FILE, MANIFEST_MAX_BYTES);
            const std::optional<struct stat> info = text && !our_manifest(*text).is_null() ? held_status(*package) : std::nullopt;
            if (info) {
                const std::optional<fs::path> now = current_place(*output);
                stopped.package_folder = ((now ? *now : output->shown()) / slug).string();
                stopped.written = identity_text(*info) != mark.value("earlierFolder", std::string());
            }
        }
        // Something left to mend while its output folder is not there (a drive not back yet): the
        // mark waits for a later start or request.
        const bool waits = answered && !output && mark.value(SETTLED, false) != true;
        // The user was told how it ended: nothing more to say.
        if (mark.value(TOLD, false) == true) {
            if (waits) {
                answered_mark_waits = true;
            } else {
                record.erase(UNDER_WAY);
                try {
                    write_record(data, record);
                } catch (const std::exception&) {
                }
            }
            return kept_finding(record);
        }
        // A package that replied was recorded by its export.
        if (stopped.written && !answered) {
            try {
                record = with_kept_entries(package_record(*package, stopped.package_folder), record);
            } catch (const std::exception&) {
            }
        }
        if (waits) {
            if (auto left = record.find(UNDER_WAY); left != record.end() && left->is_object()) (*left)[TOLD] = true;
            answered_mark_waits = true;
        } else {
            record.erase(UNDER_WAY);
        }
        record[UNTOLD] = finding_record(stopped);
        write_record(data, record);
        return stopped;
    } catch (const std::exception&) {
        // A mark this engine cannot read proves nothing of what it left: it is neither acted on nor
        // taken away.
        try {
            log_unreadable_record(data, "its mark");
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
}

std::optional<StoppedExport> untold_export(const Dir& data) noexcept {
    try {
        return kept_finding(read_record(data));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> untold_damaged_record(const Dir& data) noexcept {
    try {
        const Json note = read_record(data).value(DAMAGE_UNTOLD, Json());
        if (note.is_string()) return note.get<std::string>();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<RecordProblem> unsettled_record() noexcept {
    const std::lock_guard<std::mutex> told(record_problem_lock);
    return record_problem;
}

bool note_kept_damaged_record(const Dir& data, const std::vector<std::string>& names, const Json& known) noexcept {
    try {
        for (const std::string& name : names) {
            // Only the very file the stopped engine was keeping: anything else at the name is not told as it.
            const std::optional<struct stat> kept = data.entry(name);
            if (!kept || !S_ISREG(kept->st_mode) || !known.is_object() || kept_file_identity(*kept) != known) continue;
            Json record = record_to_write(data);
            if (record.value(DAMAGE_UNTOLD, Json()) == name) continue;
            record[DAMAGE_UNTOLD] = name;
            write_record(data, record);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string damaged_record_words(const Dir& data, const std::string& kept_as) {
    return "Plexa Studio could not read its record of your last export, so it cannot tell whether that export was "
           "cut short. If it was, the folder it went to may hold a package that is not whole: export it again before "
           "you load it on your keyboard. The unreadable record is kept unchanged at " +
           quoted_text(data.shown_for(kept_as).string()) + ".";
}

void settle_answered_export(const Dir& data) noexcept {
    if (!answered_mark_waits.exchange(false)) return;
    try {
        // A damaged record is kept beside, and the note of it written, before anything else.
        Json record = record_to_write(data);
        const auto mark = record.find(UNDER_WAY);
        // Only a mark of an export that replied: one stopped before its reply is the start's to tell.
        if (mark == record.end() || !mark->is_object() || mark->value(ANSWERED, false) != true ||
            mark->value(SETTLED, false) == true)
            return;
        if (mark->value(TOLD, false) == true) {
            (void)settle_stopped_export(data);  // waits again while its folder does not answer
            return;
        }
        // Not told yet: what the export left is mended now, and the mark stays for the start to tell.
        const Json root = mark->value("outputRoot", Json());
        const std::optional<Dir> output = root.is_string() ? open_output_folder(root.get<std::string>()) : std::nullopt;
        if (!output) {
            answered_mark_waits = true;
            return;
        }
        const Json folder = mark->value("folderName", Json());
        const Json name = mark->value("packageName", Json());
        try {
            mend_stopped_export(*output, package_folder_slug(folder.is_string() && !folder.get<std::string>().empty()
                                                                 ? folder.get<std::string>()
                                                             : name.is_string() ? name.get<std::string>()
                                                                                : std::string()));
        } catch (const std::exception&) {
            // What cannot be mended stays for the next export's sweep.
        }
        (*mark)[SETTLED] = true;
        write_record(data, record);
    } catch (const std::exception&) {
    }
}

}  // namespace quorvex
