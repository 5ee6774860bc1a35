#include "files/staging/dir_staging.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "utils/faults.hpp"
#include "utils/secure_random.hpp"
#include "utils/text_format.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/folder/dir.hpp"
#include "files/held/file_reads.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

void start_write_back_in(const Dir& folder, const fs::path& relative) noexcept {
    const UniqueFd fd = folder.open(relative, O_RDONLY | O_NONBLOCK);
    if (fd.raw() >= 0) (void)::sync_file_range(fd.raw(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

ScratchFolder::ScratchFolder(Dir parent, const std::string& prefix) : parent_(std::move(parent)) {
    // A name taken meanwhile is drawn again: the folder is never one that stood there.
    for (int attempt = 0;; ++attempt) {
        std::string name = prefix + "-" + random_uuid4_hex().substr(0, 12);
        try {
            folder_ = parent_.make_folder(name, 0700);
            name_ = std::move(name);
            return;
        } catch (const FileError& fault) {
            if (fault.error_number() != EEXIST || attempt >= 16) throw;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    // Emptied through the descriptor held since it was made; its name goes only while it still
    // names that folder, so a folder put at the name meanwhile is left as it is.
    if (folder_.valid()) (void)parent_.remove_tree(name_, folder_);
}

std::optional<std::string> name_ignoring_case_in(const Dir& folder, std::string_view name) {
    // No entry is named with a NUL; the system would look up the name cut short.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    if (folder.entry(std::string(name))) return std::string(name);
    const std::optional<std::vector<HeldEntry>> entries = unless_unreadable([&] { return folder.list(); });
    if (!entries) return std::nullopt;
    const std::string wanted = casefold(name);
    std::optional<std::string> found;
    for (const HeldEntry& entry : *entries) {
        if (casefold(entry.name) != wanted) continue;
        if (found) return std::nullopt;
        found = entry.name;
    }
    return found;
}

const std::vector<HeldEntry>& FolderListings::list(const fs::path& relative) {
    const std::string key = relative.generic_string();
    auto found = listed_.find(key);
    if (found == listed_.end()) {
        Listed listed;
        try {
            listed.entries = relative.empty() ? root_.list() : root_.folder(relative).list();
        } catch (...) {
            listed.fault = std::current_exception();
        }
        found = listed_.emplace(key, std::move(listed)).first;
    }
    if (found->second.fault) std::rethrow_exception(found->second.fault);
    return found->second.entries;
}

std::optional<struct stat> FolderListings::entry(const fs::path& relative) {
    const auto folder = listed_.find(relative.parent_path().generic_string());
    if (folder == listed_.end() || folder->second.fault || !relative.has_filename()) return root_.entry(relative);
    const std::string name = relative.filename().string();
    const std::vector<HeldEntry>& entries = folder->second.entries;
    const auto at = std::lower_bound(entries.begin(), entries.end(), name,
                                     [](const HeldEntry& entry, const std::string& wanted) { return entry.name < wanted; });
    if (at != entries.end() && at->name == name) return at->info;
    return root_.entry(relative);
}

void FolderListings::written(const fs::path& relative) {
    fs::path at;
    for (const fs::path& part : relative) {
        const std::string folder_key = at.generic_string();
        at /= part;
        const auto folder = listed_.find(folder_key);
        if (folder == listed_.end()) continue;
        // A folder that could not be listed is listed afresh when next asked.
        if (folder->second.fault) {
            listed_.erase(folder);
            continue;
        }
        std::vector<HeldEntry>& entries = folder->second.entries;
        const std::string name = part.string();
        // Over another spelling of the name, on a drive that ignores case, the name the drive
        // keeps is its own: that folder is listed afresh.
        const std::string folded = casefold(name);
        if (std::any_of(entries.begin(), entries.end(),
                        [&](const HeldEntry& entry) { return entry.name != name && casefold(entry.name) == folded; })) {
            listed_.erase(folder);
            continue;
        }
        // In the listing's order (by name), as Dir::list gives it.
        auto place = std::lower_bound(entries.begin(), entries.end(), name,
                                      [](const HeldEntry& entry, const std::string& wanted) { return entry.name < wanted; });
        const bool listed = place != entries.end() && place->name == name;
        const std::optional<struct stat> now = root_.entry(at);
        if (!now) {
            if (listed) entries.erase(place);
        } else if (listed) {
            place->info = *now;
        } else {
            entries.insert(place, HeldEntry{name, *now});
        }
    }
}

struct stat read_into(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes, Bytes& into) {
    const std::filesystem::path shown = folder.shown_for(relative);
    const UniqueFd fd = folder.open_regular(relative, max_bytes);
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, shown.string());
    // The size on record sizes the buffer; a file that grows while it is read still stops at the cap.
    into.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
        done += read_held_at(fd.raw(), done, into.data() + done, into.size() - done, shown);
        if (done < into.size()) break;
        if (into.size() >= max_bytes) {
            std::uint8_t probe = 0;
            if (read_held_at(fd.raw(), done, &probe, 1, shown) > 0) throw_os_error(EFBIG, shown.string());
            break;
        }
        into.resize(std::min<std::uint64_t>(max_bytes, into.size() + (std::size_t{1} << 20)));
    }
    into.resize(done);
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, shown.string());
    return info;
}

namespace {

// Whether the file holds `expected` from `offset` on, each piece read at its place and compared
// while it stays in the processor's cache. A short read is a file shorter than expected.
bool holds_part(int fd, ByteView expected, std::size_t offset, std::size_t end, const std::filesystem::path& shown) {
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    const std::size_t room = std::min(PIECE, end - offset);
    const std::unique_ptr<std::uint8_t[]> piece = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    while (offset < end) {
        const std::size_t n = read_held_at(fd, offset, piece.get(), std::min(room, end - offset), shown);
        if (n == 0) return false;
        if (std::memcmp(piece.get(), expected.data() + offset, n) != 0) return false;
        offset += n;
    }
    return true;
}

// Whether nothing follows `size` bytes in the file (one grown since its size was taken holds more),
// with `info` its status once read.
bool ends_at(int fd, std::size_t size, const std::filesystem::path& shown, struct stat& info) {
    std::uint8_t probe = 0;
    if (read_held_at(fd, size, &probe, 1, shown) > 0) return false;
    if (::fstat(fd, &info) != 0) throw_os_error(errno, shown.string());
    return true;
}

}  // namespace

std::optional<struct stat> holds_exactly(const Dir& folder, const std::filesystem::path& relative, ByteView expected,
                                         std::uint64_t max_bytes) {
    const std::filesystem::path shown = folder.shown_for(relative);
    const UniqueFd fd = folder.open_regular(relative, max_bytes);
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, shown.string());
    if (static_cast<std::uint64_t>(info.st_size) != expected.size()) return std::nullopt;
    // A large file is read back in a few parts at once, each on a thread of its own: the read of
    // a file just written comes from memory, and one thread copies it out at a fraction of what
    // the memory gives. Each part is read whole, so every byte still comes from the file.
    constexpr std::size_t SPLIT_FROM = std::size_t{8} << 20;
    constexpr std::size_t PARTS = 3;
    const std::size_t size = expected.size();
    const std::size_t parts = size >= SPLIT_FROM ? PARTS : 1;
    const std::size_t part = (size + parts - 1) / parts;
    std::vector<std::future<bool>> others;
    try {
        for (std::size_t i = 1; i < parts; ++i)
            others.push_back(std::async(std::launch::async, holds_part, fd.raw(), expected, std::min(size, i * part),
                                        std::min(size, (i + 1) * part), std::cref(shown)));
    } catch (const std::system_error&) {
        // No thread to spare: this one reads the parts no other took.
    }
    bool same = true;
    std::exception_ptr fault;
    try {
        same = holds_part(fd.raw(), expected, 0, std::min(size, part), shown);
        if (same && others.size() + 1 < parts)
            same = holds_part(fd.raw(), expected, std::min(size, (others.size() + 1) * part), size, shown);
    } catch (...) {
        fault = std::current_exception();
    }
    // Every part is waited for before the descriptor goes.
    for (std::future<bool>& other : others) {
        try {
            same = other.get() && same;
        } catch (...) {
            if (!fault) fault = std::current_exception();
        }
    }
    if (fault) std::rethrow_exception(fault);
    if (!same || !ends_at(fd.raw(), size, shown, info)) return std::nullopt;
    return info;
}

}  // namespace quorvex
