#include "files/records/work_records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "utils/json_text.hpp"
#include "utils/secure_random.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/drive/drive_kind.hpp"
#include "files/folder/dir.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/identity/same_file.hpp"
#include "files/named/named_paths.hpp"
#include "files/names/temp_names.hpp"

namespace quorvex {

namespace {

constexpr std::uint64_t WORK_RECORD_MAX_BYTES = 64u << 10;
// Far above any file written whole through a recorded temporary (a project file).
constexpr std::uint64_t WORK_TEMPORARY_MAX_BYTES = 1ull << 30;

std::mutex& record_guard() {
    static std::mutex guard;
    return guard;
}

Dir& record_folder() {
    static Dir folder;
    return folder;
}

RecordWriter& record_writer() {
    static RecordWriter write = nullptr;
    return write;
}

bool record_name(std::string_view name) {
    constexpr std::size_t HEX = 16;
    if (name.size() != WORK_RECORD_PREFIX.size() + HEX + WORK_RECORD_SUFFIX.size() ||
        !name.starts_with(WORK_RECORD_PREFIX) || !name.ends_with(WORK_RECORD_SUFFIX))
        return false;
    const std::string_view hex = name.substr(WORK_RECORD_PREFIX.size(), HEX);
    return hex.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The records whose work waits for its folder to answer again, by their names.
std::set<std::string>& waiting() {
    static std::set<std::string> files;
    return files;
}

bool own_plain_file(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

}  // namespace

namespace {

// The owner probe's record (files/drive/drive_facts), for the probe on a floor below the records.
class ProbeWorkRecord final : public ProbeRecord {
public:
    explicit ProbeWorkRecord(WorkRecord record) : record_(std::move(record)) {}
    void keep() noexcept override { record_.keep(); }

private:
    WorkRecord record_;
};

std::unique_ptr<ProbeRecord> probe_work_record(int dir, const std::string& name) {
    // Recorded as an empty file: a stop, or the drive gone, before it goes leaves the next start
    // or request its exact name.
    return std::make_unique<ProbeWorkRecord>(WorkRecord(WRITE_TEMPORARY_WORK, dir, {name}, temporary_detail(name, ByteView())));
}

}  // namespace

void set_work_record_folder(const Dir& folder, RecordWriter write) {
    record_probes_with(&probe_work_record);
    std::lock_guard lock(record_guard());
    record_folder() = folder.valid() && write ? folder.copy() : Dir();
    record_writer() = write;
}

WorkRecord::WorkRecord(std::string_view kind, int folder_fd, const std::vector<std::string>& names, const Json& detail) {
    {
        std::lock_guard lock(record_guard());
        if (!record_folder().valid()) return;
        folder_ = record_folder().copy();
        write_ = record_writer();
    }
    const std::string place = real_place(folder_fd);
    Json record = Json::object({{"kind", std::string(kind)}, {"folder", place}, {"names", names}});
    // The kind of drive the folder is on: a stick's empty mount point, reached while the stick is
    // away, is no place to look for what the work left on the stick.
    if (const std::optional<std::int64_t> type = drive_type_number(folder_fd)) record["driveType"] = *type;
    if (!detail.is_null()) record["detail"] = detail;
    std::string file = std::string(WORK_RECORD_PREFIX) + random_uuid4_hex().substr(0, 16) + std::string(WORK_RECORD_SUFFIX);
    write_(folder_, file, ByteView(std::string_view(dump_json(record))), 0600);
    file_ = std::move(file);
    record_ = std::move(record);
}

void WorkRecord::rewrite(const Json& detail) {
    if (file_.empty() || !folder_.valid()) return;
    Json record = record_;
    if (detail.is_null()) record.erase("detail");
    else record["detail"] = detail;
    write_(folder_, file_, ByteView(std::string_view(dump_json(record))), 0600);
    record_ = std::move(record);
}

void WorkRecord::keep() noexcept {
    if (file_.empty()) return;
    try {
        std::lock_guard lock(record_guard());
        waiting().insert(file_);
    } catch (...) {
        // Left to the next start.
    }
    file_.clear();
}

WorkRecord::~WorkRecord() { drop(); }

WorkRecord::WorkRecord(WorkRecord&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::exchange(other.file_, std::string())), record_(std::move(other.record_)),
      write_(other.write_) {}

WorkRecord& WorkRecord::operator=(WorkRecord&& other) noexcept {
    if (this != &other) {
        drop();
        folder_ = std::move(other.folder_);
        file_ = std::exchange(other.file_, std::string());
        record_ = std::move(other.record_);
        write_ = other.write_;
    }
    return *this;
}

void WorkRecord::drop() noexcept {
    if (!file_.empty() && folder_.valid()) (void)folder_.remove_file(file_);
    file_.clear();
}

std::vector<RecordedWork> recorded_work(const Dir& data) noexcept {
    std::vector<RecordedWork> out;
    try {
        for (const HeldEntry& entry : data.list()) {
            if (!record_name(entry.name) || !own_plain_file(entry.info)) continue;
            try {
                const Bytes bytes = data.read(entry.name, WORK_RECORD_MAX_BYTES);
                const Json record = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                RecordedWork work;
                work.file = entry.name;
                work.kind = record.at("kind").get<std::string>();
                work.folder = record.at("folder").get<std::string>();
                for (const Json& name : record.at("names")) work.names.push_back(name.get<std::string>());
                if (const auto detail = record.find("detail"); detail != record.end()) work.detail = *detail;
                if (!work.folder.is_absolute()) continue;
                if (UniqueFd fd = open_resolved_folder(work.folder); fd.raw() >= 0) {
                    const auto type = record.find("driveType");
                    const bool same_kind = type == record.end() || !type->is_number_integer() ||
                                           drive_type_number(fd.raw()) == type->get<std::int64_t>();
                    if (same_kind) work.held = Dir(std::move(fd), work.folder);
                }
                out.push_back(std::move(work));
            } catch (const std::exception&) {
                // Not whole, or not one of ours: left as it is.
            }
        }
    } catch (const std::exception&) {
    }
    return out;
}

void drop_work_record(const Dir& data, const std::string& file) noexcept {
    if (record_name(file)) (void)data.remove_file(file);
    std::lock_guard lock(record_guard());
    waiting().erase(file);
}

std::vector<std::string> waiting_work_records() {
    std::lock_guard lock(record_guard());
    return {waiting().begin(), waiting().end()};
}

void wait_for_folder(const std::string& file) {
    if (!record_name(file)) return;
    std::lock_guard lock(record_guard());
    waiting().insert(file);
}

namespace {

Json mark_json(const FileMark& mark) {
    Json out = Json::object();
    if (mark.identity) out["identity"] = identity_text(*mark.identity);
    if (!mark.digest.empty()) out["digest"] = mark.digest;
    return out;
}

// The identity recorded as text, read back; none when it is not whole.
std::optional<FileIdentity> identity_from_text(const std::string& text) {
    FileIdentity identity;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long mtime = 0;
    long long ctime = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%llu:%llu:%lld:%lld:%lld%c", &device, &inode, &size, &mtime, &ctime, &end) != 5)
        return std::nullopt;
    identity = {device, inode, size, mtime, ctime};
    if (identity_text(identity) != text) return std::nullopt;
    return identity;
}

// The device, inode and birth time of the file open as `fd`; none where the drive tells no birth
// time or its times cannot show a rewrite.
std::optional<Json> made_identity(int fd) {
    struct stat info {};
    struct statx born {};
    if (::fstat(fd, &info) != 0 || ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &born) != 0 ||
        (born.stx_mask & STATX_BTIME) == 0 || identity_cannot_tell_a_rewrite(identity_of(info)))
        return std::nullopt;
    return Json::object({{"device", std::to_string(info.st_dev)},
                         {"inode", std::to_string(info.st_ino)},
                         {"born", std::to_string(born.stx_btime.tv_sec) + "." + std::to_string(born.stx_btime.tv_nsec)}});
}

// Whether the temporary open as `fd` (status `info`) is the one `proof` (temporary_detail's, perhaps
// marked) was recorded for.
bool proven_temporary(const Dir& folder, const std::string& name, UniqueFd fd, const struct stat& info, const Json& proof) {
    if (!proof.is_object()) return false;
    const std::filesystem::path shown = folder.shown_for(name);
    if (const auto mark = proof.find("mark"); mark != proof.end() && mark->is_object()) {
        FileMark before;
        if (const auto identity = mark->find("identity"); identity != mark->end() && identity->is_string())
            before.identity = identity_from_text(identity->get<std::string>());
        if (const auto digest = mark->find("digest"); digest != mark->end() && digest->is_string())
            before.digest = digest->get<std::string>();
        if (!before.identity) return false;
        const bool with_digest = !before.digest.empty();
        return same_file(before, file_mark(shown, std::move(fd), with_digest)).same;
    }
    // Recorded before it was made, stopped before it was marked: empty as it was made, the very
    // file made holding no more than its bytes, or holding the very bytes it was to hold.
    if (info.st_size == 0) return true;
    const auto size = proof.find("size");
    if (const auto made = proof.find("made"); made != proof.end() && made->is_object()) {
        const std::optional<Json> now = made_identity(fd.raw());
        const bool within = size == proof.end() || (size->is_number_integer() && info.st_size <= size->get<std::int64_t>());
        if (now && *now == *made && within) return true;
    }
    const auto digest = proof.find("digest");
    if (size == proof.end() || !size->is_number_integer() || digest == proof.end() || !digest->is_string()) return false;
    return size->get<std::int64_t>() == static_cast<std::int64_t>(info.st_size) &&
           sha256_of_open_file(shown, std::move(fd)) == digest->get<std::string>();
}

}  // namespace

Json temporary_detail(const std::string& name, const std::optional<ByteView>& whole) {
    Json proof = Json::object();
    if (whole) {
        proof["size"] = static_cast<std::int64_t>(whole->size());
        proof["digest"] = sha256_hex(*whole);
    }
    return Json::object({{name, proof}});
}

void note_made_temporary(WorkRecord& record, const std::string& name, const UniqueFd& fd,
                         const std::optional<ByteView>& whole) {
    const std::optional<Json> made = made_identity(fd.raw());
    if (!made) return;
    Json proof = temporary_detail(name, whole);
    proof[name]["made"] = *made;
    record.rewrite(proof);
}

void mark_recorded_temporary(WorkRecord& record, const std::string& name, const UniqueFd& fd,
                             const std::optional<ByteView>& whole) {
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, name);
    const FileIdentity identity = identity_of(info);
    FileMark mark = whole ? file_mark(identity, *whole) : FileMark{identity, {}};
    Json proof = temporary_detail(name, whole);
    proof[name]["mark"] = mark_json(mark);
    record.rewrite(proof);
}

bool sweep_recorded_temporaries(const Dir& folder, const std::vector<std::string>& names, const Json& detail,
                                std::vector<std::string>* kept) noexcept {
    if (!folder.valid()) return false;
    // A drive that shows every file as one other owner's is known before its files are judged.
    learn_drive_owner(folder);
    for (const std::string& name : names) {
        try {
            if (!is_temp_sibling_name(name) || name.find('/') != std::string::npos) continue;
            const std::optional<struct stat> info = folder.entry(name);
            if (!info) continue;  // gone: nothing left of it
            bool proven = S_ISREG(info->st_mode) && info->st_nlink == 1 && owned_here(folder, *info);
            if (proven) {
                // Judged through a descriptor of the very entry looked at, then removed while its
                // name still is that entry.
                UniqueFd fd = folder.open_regular(name, WORK_TEMPORARY_MAX_BYTES);
                struct stat opened {};
                proven = ::fstat(fd.raw(), &opened) == 0 && opened.st_dev == info->st_dev && opened.st_ino == info->st_ino &&
                         proven_temporary(folder, name, std::move(fd), opened,
                                          detail.is_object() ? detail.value(name, Json()) : Json());
                if (proven) {
                    const std::optional<struct stat> now = folder.entry(name);
                    proven = now && now->st_dev == opened.st_dev && now->st_ino == opened.st_ino && folder.remove_file(name) == 0;
                }
            }
            if (!proven && kept) kept->push_back(name);
        } catch (const std::exception&) {
            if (kept) kept->push_back(name);
        }
    }
    return true;
}

std::size_t sweep_write_temporaries(const Dir& data, const std::vector<std::string>& names) noexcept {
    std::size_t removed = 0;
    try {
        for (const HeldEntry& entry : data.list()) {
            if (!is_temp_sibling_name(entry.name) || !own_plain_file(entry.info)) continue;
            // ".<name>.<10 random>.tmp" of one of the names, or the same of a work record.
            const std::string_view stem = std::string_view(entry.name).substr(1, entry.name.size() - 1 - 1 - 10 - 4);
            const bool written = std::find(names.begin(), names.end(), stem) != names.end();
            if (!written && !record_name(stem)) continue;
            if (data.remove_file(entry.name) == 0) ++removed;
        }
    } catch (const std::exception&) {
    }
    return removed;
}

}  // namespace quorvex
