// The checks a sweep makes before it touches anything, and the engine's marker key.
#include "utils/owned_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/hashing.hpp"
#include "utils/secure_random.hpp"

namespace quorvex {

namespace {

constexpr std::string_view OWNED_MARKER_TAG = "plexa-mark ";
constexpr std::size_t OWNED_KEY_BYTES = 32;
constexpr std::size_t OWNED_TOKEN_HEX = 32;
constexpr std::size_t OWNED_MARKER_MAX = 256;

bool owned_lstat(const fs::path& path, struct stat& info) noexcept {
    return ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

// The key of this user's engines, made once (from a temporary linked into place, so two engines
// starting together agree on one) in the private temporary folder.
std::string owned_marker_key() {
    static std::mutex guard;
    static std::string key;
    std::lock_guard lock(guard);
    if (!key.empty()) return key;
    const fs::path file = private_temp_dir() / "marker.key";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (raw >= 0) {
            UniqueFd fd(raw);
            struct stat info {};
            char bytes[OWNED_KEY_BYTES];
            if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
                info.st_size == static_cast<off_t>(OWNED_KEY_BYTES) &&
                ::read(fd.get(), bytes, OWNED_KEY_BYTES) == static_cast<ssize_t>(OWNED_KEY_BYTES)) {
                key.assign(bytes, OWNED_KEY_BYTES);
                return key;
            }
            throw PermissionError("The engine's key file " + file.string() + " is not one this user made; remove it.");
        }
        if (errno != ENOENT) throw_os_error(errno, file.string());
        const Bytes made = secure_random_bytes(OWNED_KEY_BYTES);
        const fs::path temp = unique_temp_sibling(file);
        const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out < 0) throw_os_error(errno, file.string());
        {
            UniqueFd fd(out);
            write_all(fd.get(), ByteView(made), temp);
            (void)::fsync(fd.get());
        }
        const int linked = ::link(temp.c_str(), file.c_str());
        const int failed = errno;
        ::unlink(temp.c_str());
        if (linked != 0 && failed != EEXIST) throw_os_error(failed, file.string());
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

bool owned_folder(const fs::path& path) noexcept {
    struct stat info {};
    return owned_lstat(path, info) && S_ISDIR(info.st_mode);
}

bool owned_file(const fs::path& path) noexcept {
    struct stat info {};
    return owned_lstat(path, info) && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

bool no_link_below(const fs::path& top, const fs::path& path) noexcept {
    try {
        const fs::path relative = path.lexically_normal().lexically_relative(top.lexically_normal());
        if (relative.empty() || *relative.begin() == "..") return false;
        fs::path at = top;
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
        for (const fs::path& part : relative) {
            if (part == "." ) continue;
            if (part == "..") return false;
            at /= part;
            if (::lstat(at.c_str(), &info) != 0) return errno == ENOENT;
            if (S_ISLNK(info.st_mode)) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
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

bool marker_file_holds(const fs::path& path, std::string_view bound) noexcept {
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (raw < 0) return false;
    UniqueFd fd(raw);
    return marker_fd_holds(fd.get(), bound);
}

bool marker_fd_holds(int fd, std::string_view bound) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() || info.st_nlink != 1 ||
        info.st_size > static_cast<off_t>(OWNED_MARKER_MAX))
        return false;
    char buffer[OWNED_MARKER_MAX + 1];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    return marker_text_holds(std::string_view(buffer, static_cast<std::size_t>(got)), bound);
}

std::optional<std::vector<fs::path>> owned_contents(
    const fs::path& top, const std::function<bool(const fs::path& relative, bool folder)>& written,
    const fs::path& skip) {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::vector<fs::path> pending{top};
    while (!pending.empty()) {
        const fs::path folder = pending.back();
        pending.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder, fs::directory_options::none, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const fs::path path = it->path();
            const fs::path relative = path.lexically_relative(top);
            if (!skip.empty() && relative == skip) continue;
            if (owned_folder(path)) {
                if (!written(relative, true)) return std::nullopt;
                folders.push_back(path);
                pending.push_back(path);
            } else if (owned_file(path) && written(relative, false)) {
                files.push_back(path);
            } else {
                return std::nullopt;
            }
        }
        if (error) return std::nullopt;
    }
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    files.insert(files.end(), folders.begin(), folders.end());
    return files;
}

fs::path untrusted_name(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    const std::size_t size = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return path.parent_path() / (path.filename().string() + ".untrusted-" + std::string(stamp, size));
}

std::optional<fs::path> set_aside_untrusted(const fs::path& path) noexcept {
    try {
        const fs::path first = untrusted_name(path);
        for (int number = 1; number < 100; ++number) {
            const fs::path aside = number == 1 ? first : fs::path(first.string() + "-" + std::to_string(number));
            try {
                rename_no_replace(path, aside);
                return aside;
            } catch (const std::exception& fault) {
                if (!is_os_error(fault)) return std::nullopt;
                struct stat info {};
                if (::lstat(aside.c_str(), &info) != 0) return std::nullopt;  // failed for another reason
            }
        }
    } catch (...) {
    }
    return std::nullopt;
}

bool remove_empty_folders(const fs::path& top) noexcept {
    try {
        if (!owned_folder(top)) return false;
        std::error_code error;
        std::vector<fs::path> folders;
        for (fs::directory_iterator it(top, error), end; !error && it != end; it.increment(error))
            if (it->symlink_status(error).type() == fs::file_type::directory) folders.push_back(it->path());
        for (const fs::path& folder : folders) remove_empty_folders(folder);
        return ::rmdir(top.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace quorvex
