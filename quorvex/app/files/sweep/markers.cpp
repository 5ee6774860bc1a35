#include "files/sweep/markers.hpp"

#include "utils/faults.hpp"
#include "utils/secure_random.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "files/beneath/folder_emptying.hpp"
#include "files/folder/dir.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/temp_names.hpp"
#include "files/own/own_paths.hpp"
#include "files/whole/whole_file.hpp"
#include "files/writes/no_replace_rename.hpp"


namespace quorvex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view OWNED_MARKER_TAG = "plexa-mark ";
constexpr std::size_t OWNED_KEY_BYTES = 32;
constexpr std::size_t OWNED_TOKEN_HEX = 32;
constexpr std::size_t OWNED_MARKER_MAX = 256;

Dir& marker_key_folder() {
    static Dir folder;
    return folder;
}

std::mutex& marker_key_guard() {
    static std::mutex guard;
    return guard;
}

std::string& marker_key_bytes() {
    static std::string key;
    return key;
}

// The key in `file` (named `name` in the folder `dir`): a regular file of this user with one name
// and exactly the key's length, read without following a link. None when there is no such name.
std::optional<std::string> read_marker_key(int dir, const char* name, const fs::path& file) {
    const int raw = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (raw < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw_os_error(errno, file.string());
    }
    UniqueFd fd(raw);
    struct stat info {};
    char bytes[OWNED_KEY_BYTES];
    if (::fstat(fd.raw(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() && info.st_nlink == 1 &&
        info.st_size == static_cast<off_t>(OWNED_KEY_BYTES) &&
        ::pread(fd.raw(), bytes, OWNED_KEY_BYTES, 0) == static_cast<ssize_t>(OWNED_KEY_BYTES))
        return std::string(bytes, OWNED_KEY_BYTES);
    throw PermissionError("The engine's key file " + file.string() + " is not one this user made; remove it.");
}

// The key an earlier version kept in the private temporary folder, when one is there and sound:
// the leftovers it proved stay provable.
std::optional<std::string> earlier_marker_key() noexcept {
    try {
        const Dir folder = private_temp_folder();
        return read_marker_key(folder.fd(), MARKER_KEY_FILE, folder.shown_for(MARKER_KEY_FILE));
    } catch (...) {
        return std::nullopt;
    }
}

// The key of this user's engines on one data folder. It proves leftovers for as long as they may
// stand, reboots included, so it lives in the data folder (private, the engine's own), written
// whole from a temporary renamed into place without replacing, through the folder's descriptor.
// Without a data folder (a program that names none) it lives in the private temporary folder.
std::string owned_marker_key() {
    std::lock_guard lock(marker_key_guard());
    std::string& key = marker_key_bytes();
    if (!key.empty()) return key;
    const Dir& chosen = marker_key_folder();
    const Dir held = chosen.valid() ? chosen.copy() : private_temp_folder();
    const fs::path file = held.shown_for(MARKER_KEY_FILE);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (std::optional<std::string> found = read_marker_key(held.fd(), MARKER_KEY_FILE, file)) {
            key = std::move(*found);
            return key;
        }
        std::optional<std::string> earlier = chosen.valid() ? earlier_marker_key() : std::nullopt;
        const Bytes made = earlier ? Bytes(earlier->begin(), earlier->end()) : secure_random_bytes(OWNED_KEY_BYTES);
        try {
            write_whole(held, MARKER_KEY_FILE, ByteView(made), WholeFile{.replace = false, .mode = 0600});
        } catch (const FileError& fault) {
            if (fault.error_number() != EEXIST) throw;
        }
        // Read back as any later start reads it, whichever engine's key took the name.
    }
    throw_os_error(EAGAIN, file.string());
}

std::string owned_mark(std::string_view token, std::string_view bound) {
    std::string text = owned_marker_key();
    text += '\n';
    text += token;
    text += '\n';
    text += bound;
    return sha256_hex(std::string_view(text));
}

bool owned_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void set_marker_key_folder(const Dir& folder) {
    std::lock_guard lock(marker_key_guard());
    marker_key_folder() = folder.valid() ? folder.copy() : Dir();
    marker_key_bytes().clear();
}

std::string new_marker_text(std::string_view bound) {
    const std::string token = random_uuid4_hex();
    return std::string(OWNED_MARKER_TAG) + token + " " + owned_mark(token, bound) + "\n";
}

bool marker_text_holds(std::string_view text, std::string_view bound) noexcept {
    try {
        if (!text.starts_with(OWNED_MARKER_TAG) || !text.ends_with("\n")) return false;
        text.remove_prefix(OWNED_MARKER_TAG.size());
        text.remove_suffix(1);
        if (text.size() != OWNED_TOKEN_HEX + 1 + 64 || text[OWNED_TOKEN_HEX] != ' ') return false;
        const std::string_view token = text.substr(0, OWNED_TOKEN_HEX);
        const std::string_view mark = text.substr(OWNED_TOKEN_HEX + 1);
        return owned_hex(token) && owned_hex(mark) && owned_mark(token, bound) == mark;
    } catch (...) {
        return false;
    }
}

bool marker_fd_holds(int fd, std::string_view bound) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !owned_here(fd, info) || info.st_nlink != 1 ||
        info.st_size > static_cast<off_t>(OWNED_MARKER_MAX))
        return false;
    char buffer[OWNED_MARKER_MAX + 1];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    return marker_text_holds(std::string_view(buffer, static_cast<std::size_t>(got)), bound);
}

bool marker_fd_holds(const UniqueFd& fd, std::string_view bound) noexcept { return marker_fd_holds(fd.raw(), bound); }


namespace {

// ".<name>.<random>.tmp": the temporary a marker is written under before it takes its name.
bool marker_temp_name(std::string_view entry, std::string_view name) {
    return is_temp_sibling_name(entry) && entry.size() == 1 + name.size() + 1 + 10 + 4 &&
           entry.substr(1, name.size()) == name && entry[1 + name.size()] == '.';
}

// Whether `name` in the open folder `dir`, seen as `seen`, is still the empty file of this user's,
// of one name and locked by nobody, that a rename takes a name with before it renames onto it.
bool empty_name_taker(int dir, const std::string& name, const struct stat& seen) noexcept {
    if (!S_ISREG(seen.st_mode) || seen.st_size != 0 || seen.st_nlink != 1) return false;
    const UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    return fd.raw() >= 0 && ::fstat(fd.raw(), &info) == 0 && info.st_dev == seen.st_dev && info.st_ino == seen.st_ino &&
           S_ISREG(info.st_mode) && info.st_size == 0 && info.st_nlink == 1 && owned_here(fd.raw(), info) &&
           ::flock(fd.raw(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

UniqueFd place_marker(const Dir& dir, const std::string& name, std::string_view bound, const std::function<void()>& crash,
                      bool* flushed) {
    const std::string text = new_marker_text(bound);
    UniqueFd marker(-1);
    // Locked before its first byte: a sweep leaves a marker being made alone. It takes its name
    // whole or not at all, never over anything; its lock goes with it either way.
    write_whole(dir, name, ByteView(std::string_view(text)),
                WholeFile{.replace = false,
                          .flush = false,
                          .mode = 0600,
                          .before_name = crash,
                          .made = [&](const UniqueFd& fd) {
                              if (::flock(fd.raw(), LOCK_EX) != 0) throw_os_error(errno, dir.shown_for(name).string());
                          },
                          .kept = &marker,
                          .flushed = flushed,
                          // settle_marker_temporaries adopts the marker over the empty file
                          // that took its name.
                          .proves_name_taker = true});
    return marker;
}

void settle_marker_temporaries(const Dir& folder, const std::string& name, const std::function<bool(const UniqueFd& fd)>& proves,
                               bool adopt, bool drop_empty) noexcept {
    try {
        UniqueFd dir(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
        if (dir.raw() < 0) return;
        // Listed through the descriptor opened: a folder swapped meanwhile lists nothing of another's.
        std::vector<std::string> temps;
        for (const HeldEntry& entry : list_held_folder(dir.raw()).value_or(std::vector<HeldEntry>{}))
            if (marker_temp_name(entry.name, name)) temps.push_back(entry.name);
        for (const std::string& temp : temps) {
            UniqueFd fd(::openat(dir.raw(), temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            struct stat info {};
            if (fd.raw() < 0 || ::fstat(fd.raw(), &info) != 0 || !S_ISREG(info.st_mode) || !owned_here(fd.raw(), info))
                continue;
            if (::flock(fd.raw(), LOCK_EX | LOCK_NB) != 0) continue;  // a living writer's
            struct stat marker {};
            bool marked = ::fstatat(dir.raw(), name.c_str(), &marker, AT_SYMLINK_NOFOLLOW) == 0;
            if (marked && marker.st_dev == info.st_dev && marker.st_ino == info.st_ino) {
                // Cut between the link and the temporary's removal: a second name of the marker.
                ::unlinkat(dir.raw(), temp.c_str(), 0);
                continue;
            }
            if (info.st_nlink != 1) continue;
            if (info.st_size == 0) {
                // Cut before its first byte: in a folder of the marker's own it holds nothing of
                // anyone's; anywhere else it proves nothing and stays.
                if (adopt || drop_empty) ::unlinkat(dir.raw(), temp.c_str(), 0);
            } else if (proves(fd)) {
                // On a drive without links the name is taken first by an empty file, which only the
                // temporary's rename replaces: cut between the two, that empty file is the marker's own.
                if (adopt && marked && empty_name_taker(dir.raw(), name, marker) &&
                    ::unlinkat(dir.raw(), name.c_str(), 0) == 0)
                    marked = false;
                if (adopt && !marked) (void)rename_no_replace_at(dir.raw(), temp.c_str(), dir.raw(), name.c_str());
                else if (!adopt) ::unlinkat(dir.raw(), temp.c_str(), 0);
            }
        }
    } catch (...) {
    }
}

bool remove_lone_empty_marker(const Dir& parent_dir, const std::string& folder, const Dir& held,
                              const std::string& name) noexcept {
    const int dir = held.fd();
    try {
        const std::optional<std::vector<HeldEntry>> entries = list_held_folder(dir);
        if (!entries || entries->size() != 1 || entries->front().name != name) return false;
        UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat info {};
        if (fd.raw() < 0 || ::fstat(fd.raw(), &info) != 0 || !S_ISREG(info.st_mode) || !owned_here(fd.raw(), info) ||
            info.st_nlink != 1 || info.st_size != 0 || ::flock(fd.raw(), LOCK_EX | LOCK_NB) != 0)
            return false;
        if (::unlinkat(dir, name.c_str(), 0) != 0) return false;
        // Closed first: a FUSE drive keeps a removed file that is still open under a hidden name.
        fd = UniqueFd(-1);
        // Its name goes only while it names the folder emptied.
        return parent_dir.remove_empty_folder(folder, held);
    } catch (...) {
        return false;
    }
}

bool marker_in_holds(const Dir& folder, const std::string& name, std::string_view bound) noexcept {
    const UniqueFd fd = folder.open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    return fd.raw() >= 0 && marker_fd_holds(fd.raw(), bound);
}

}  // namespace quorvex
