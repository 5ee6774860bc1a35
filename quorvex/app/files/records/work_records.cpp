#include "files/records/work_records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "utils/json_text.hpp"
#include "utils/secure_random.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/folder_drive.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_paths.hpp"
#include "files/names/temp_names.hpp"

namespace quorvex {

namespace {

constexpr std::uint64_t WORK_RECORD_MAX_BYTES = 64u << 10;

std::mutex& record_guard() {
    static std::mutex guard;
    return guard;
}

Dir& record_folder() {
    static Dir folder;
    return folder;
}

bool record_name(std::string_view name) {
    constexpr std::size_t HEX = 16;
    if (name.size() != WORK_RECORD_PREFIX.size() + HEX + WORK_RECORD_SUFFIX.size() ||
        !name.starts_with(WORK_RECORD_PREFIX) || !name.ends_with(WORK_RECORD_SUFFIX))
        return false;
    const std::string_view hex = name.substr(WORK_RECORD_PREFIX.size(), HEX);
    return hex.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool own_plain_file(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

}  // namespace

void set_work_record_folder(const Dir& folder) {
    std::lock_guard lock(record_guard());
    record_folder() = folder.valid() ? folder.copy() : Dir();
}

WorkRecord::WorkRecord(std::string_view kind, int folder_fd, const std::vector<std::string>& names, const Json& detail) {
    {
        std::lock_guard lock(record_guard());
        if (!record_folder().valid()) return;
        folder_ = record_folder().copy();
    }
    const std::string place = real_place(folder_fd);
    Json record = Json::object({{"kind", std::string(kind)}, {"folder", place}, {"names", names}});
    if (!detail.is_null()) record["detail"] = detail;
    std::string file = std::string(WORK_RECORD_PREFIX) + random_uuid4_hex().substr(0, 16) + std::string(WORK_RECORD_SUFFIX);
    folder_.write_whole(file, ByteView(std::string_view(dump_json(record))), {.mode = 0600});
    file_ = std::move(file);
    record_ = std::move(record);
}

void WorkRecord::rewrite(const Json& detail) {
    if (file_.empty() || !folder_.valid()) return;
    Json record = record_;
    if (detail.is_null()) record.erase("detail");
    else record["detail"] = detail;
    folder_.write_whole(file_, ByteView(std::string_view(dump_json(record))), {.mode = 0600});
    record_ = std::move(record);
}

void WorkRecord::keep() noexcept { file_.clear(); }

WorkRecord::~WorkRecord() { drop(); }

WorkRecord::WorkRecord(WorkRecord&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::exchange(other.file_, std::string())), record_(std::move(other.record_)) {}

WorkRecord& WorkRecord::operator=(WorkRecord&& other) noexcept {
    if (this != &other) {
        drop();
        folder_ = std::move(other.folder_);
        file_ = std::exchange(other.file_, std::string());
        record_ = std::move(other.record_);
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
                if (UniqueFd fd = open_resolved_folder(work.folder); fd.raw() >= 0) work.held = Dir(std::move(fd), work.folder);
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
}

bool sweep_recorded_temporaries(const Dir& folder, const std::vector<std::string>& names) noexcept {
    if (!folder.valid()) return false;
    for (const std::string& name : names) {
        if (!is_temp_sibling_name(name) || name.find('/') != std::string::npos) continue;
        const std::optional<struct stat> info = folder.entry(name);
        if (!info || !S_ISREG(info->st_mode) || info->st_nlink != 1 || !owned_here(folder, *info)) continue;
        (void)folder.remove_file(name);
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
