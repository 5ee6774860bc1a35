// The package builder's folder rules: the package's name and place, the refusals before anything
// is written, the private staging folder, and the swap that puts a finished folder in place.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <set>
#include <limits>
#include <system_error>

#include "core/package/packager_build.hpp"
#include "core/export/validation.hpp"
#include "core/samples/donor_userbanks.hpp"
#include "core/sets/imported_set_folders.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/file_attributes.hpp"
#include "utils/file_fallbacks.hpp"
#include "utils/file_io.hpp"
#include "utils/folder_beneath.hpp"
#include "utils/json_logging.hpp"
#include "utils/owned_files.hpp"
#include "utils/path_tools.hpp"
#include "utils/secure_random.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

constexpr std::size_t COPY_STEP_BYTES = 8u << 20;

class EngineFileSystem : public PackageFileSystem {};

// The test hook for a crash: the engine dies as it starts writing the file of that name.
class KilledWritesAt : public PackageFileSystem {
public:
    explicit KilledWritesAt(std::string name) : name_(std::move(name)) {}
    void write_file(const fs::path& path, ByteView data) override {
        die_at(path);
        PackageFileSystem::write_file(path, data);
    }
    void copy_file(const fs::path& from, const fs::path& to) override {
        die_at(to);
        PackageFileSystem::copy_file(from, to);
    }

private:
    void die_at(const fs::path& path) const {
        if (path.filename() == name_) ::raise(SIGKILL);
    }
    std::string name_;
};

void copy_bytes(int in, int out, const fs::path& from, const fs::path& to) {
    bool ranged = true;
    while (true) {
        ssize_t n = -1;
        if (ranged) {
            n = ::copy_file_range(in, nullptr, out, nullptr, COPY_STEP_BYTES, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                ranged = false;
                continue;
            }
        } else {
            static thread_local Bytes buffer(1u << 20);
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0) {
                std::size_t done = 0;
                while (done < static_cast<std::size_t>(n)) {
                    ssize_t written = ::write(out, buffer.data() + done, static_cast<std::size_t>(n) - done);
                    if (written < 0 && errno == EINTR) continue;
                    if (written < 0) throw_os_error(errno, to.string());
                    done += static_cast<std::size_t>(written);
                }
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_os_error(errno, ranged ? to.string() : from.string());
        if (n == 0) return;
    }
}

}  // namespace

void PackageFileSystem::write_file(const fs::path& path, ByteView data) { write_file_atomic(path, data); }

void PackageFileSystem::copy_file(const fs::path& from, const fs::path& to) {
    // Opened without waiting: a sample that became a pipe or a device since it was planned is
    // refused by name instead of holding the engine.
    // A set's file (the base .PCG) from beneath its held folder: no link leads the copy out of it.
    UniqueFd in = open_within_set_folders(from, std::numeric_limits<std::uint64_t>::max());
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) throw_os_error(errno, from.string());
    // Below the staging folder, through its descriptor: no link on the way is followed.
    const std::optional<HeldParent> held = held_parent(to);
    // Never more open than its source: a file only its owner may read stays so in the package.
    const mode_t mode = static_cast<mode_t>(info.st_mode & 0644);
    UniqueFd out(::openat(held ? held->dir.get() : AT_FDCWD, held ? held->name.c_str() : to.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (out.get() < 0) throw_os_error(errno, to.string());
    // A clone shares the blocks where the file system can; otherwise the kernel copies.
    if (::ioctl(out.get(), FICLONE, in.get()) != 0) copy_bytes(in.get(), out.get(), from, to);
    struct stat written {};
    if (::fstat(out.get(), &written) != 0) throw_os_error(errno, to.string());
    if (written.st_size != info.st_size) throw_os_error(EIO, to.string());
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(out.get(), times) != 0) throw_os_error(errno, to.string());
    // Flushed with the rest of the package, before it takes its name.
}

fs::path set_aside_candidate(const fs::path& folder) {
    const std::string name = folder.filename().string();
    fs::path candidate = folder.parent_path() / (name + " - not exported");
    for (int number = 2; fs::symlink_status(candidate).type() != fs::file_type::not_found; ++number)
        candidate = folder.parent_path() / (name + " - not exported (" + std::to_string(number) + ")");
    return candidate;
}

fs::path replace_set_aside(const fs::path& folder) {
    // The output folder opened once, no link on its way.
    const UniqueFd root = open_resolved_folder(folder.parent_path());
    if (root.get() < 0) return set_aside_candidate(folder);
    return replace_set_aside(root.get(), folder);
}

fs::path replace_set_aside(int root, const fs::path& folder) {
    const std::string base = folder.filename().string() + " - not exported";
    auto set_aside_name = [&](const std::string& name) {
        if (name == base) return true;
        const std::string open = base + " (";
        if (!name.starts_with(open) || !name.ends_with(")") || name.size() <= open.size() + 1) return false;
        return name.substr(open.size(), name.size() - open.size() - 1).find_first_not_of("0123456789") ==
               std::string::npos;
    };
    // Every earlier folder is found, judged and emptied through one descriptor of its own opened
    // from the root, so a folder put at its name after it was judged, or a root swapped for a link,
    // is never what is emptied.
    for (const HeldEntry& entry : list_held_folder(root).value_or(std::vector<HeldEntry>{})) {
        if (!set_aside_name(entry.name) || !S_ISDIR(entry.info.st_mode)) continue;
        const UniqueFd earlier = open_folder_beneath(root, entry.name);
        if (earlier.get() < 0) continue;
        // Read through the descriptor itself: the kernel's own name for the folder opened.
        const fs::path through("/proc/self/fd/" + std::to_string(earlier.get()));
        if (!packager_detail::is_our_package(through)) continue;
        // A folder the user put anything into is theirs to keep.
        if (!packager_detail::unlisted_package_entries(through, read_package_manifest(through)).empty()) continue;
        pause_at_injected_step("QUORVEX_PAUSE_REMOVE", folder.parent_path() / entry.name);
        remove_opened_folder(root, entry.name, earlier.get());
    }
    // The first name free in the root itself.
    std::string candidate = base;
    struct stat taken {};
    for (int number = 2;
         number < 100000 && (::fstatat(root, candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT);
         ++number)
        candidate = base + " (" + std::to_string(number) + ")";
    return folder.parent_path() / candidate;
}

void FailingWritesAt::write_file(const fs::path& path, ByteView data) {
    refuse(path);
    PackageFileSystem::write_file(path, data);
}

void FailingWritesAt::copy_file(const fs::path& from, const fs::path& to) {
    refuse(to);
    PackageFileSystem::copy_file(from, to);
}

void FailingWritesAt::refuse(const fs::path& path) const {
    if (path.filename() == name_) throw_os_error(error_, path.string());
}

std::shared_ptr<PackageFileSystem> engine_package_file_system() {
    if constexpr (PACKAGE_FAULT_HOOK) {
        if (const char* name = std::getenv("QUORVEX_FAIL_PACKAGE_WRITE"); name && *name)
            return std::make_shared<FailingWritesAt>(name, ENOSPC);
        if (const char* name = std::getenv("QUORVEX_KILL_PACKAGE_WRITE"); name && *name)
            return std::make_shared<KilledWritesAt>(name);
    }
    return std::make_shared<EngineFileSystem>();
}

namespace packager_detail {

std::string staging_name(std::string_view slug, std::string_view hex) {
    return "." + std::string(slug) + ".partial-" + std::string(hex);
}

std::string replaced_name(std::string_view slug, std::string_view hex) {
    return "." + std::string(slug) + ".replaced-" + std::string(hex);
}

bool is_our_package(const fs::path& folder) {
    Json manifest = read_package_manifest(folder);
    if (!manifest.is_object()) return false;
    auto generator = manifest.find("generator");
    return generator != manifest.end() && generator->is_string() && *generator == PACKAGE_GENERATOR;
}

std::string foreign_folder_refusal(std::string_view slug, const fs::path& root) {
    return "A folder named '" + std::string(slug) + "' already exists in " + root.string() +
           " and was not made by Plexa Studio. Choose another name or folder.";
}

namespace {

// Names of the entries below `dir` that the package does not own; a listed folder is walked.
void gather_unlisted(const fs::path& folder, const fs::path& dir, const std::set<std::string>& files,
                     const std::set<std::string>& folders, const std::set<std::string>& vouched,
                     std::vector<std::string>& found) {
    const std::string here = dir == folder ? folder.filename().string() : dir.lexically_relative(folder).generic_string();
    std::error_code error;
    fs::directory_iterator it(dir, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().lexically_relative(folder).generic_string();
        std::error_code status_error;
        const fs::file_status status = it->symlink_status(status_error);
        if (vouched.contains(name)) continue;
        if (!status_error && fs::is_regular_file(status) && files.contains(name)) continue;
        if (!status_error && fs::is_directory(status) && folders.contains(name)) {
            gather_unlisted(folder, it->path(), files, folders, vouched, found);
            continue;
        }
        found.push_back(!status_error && fs::is_directory(status) ? name + "/" : name);
    }
    // What cannot be read cannot be vouched for; a computer out of open files is told as that.
    if (error && is_out_of_open_files(error.value())) throw_os_error(error, dir.string());
    if (error) found.push_back(here + "/");
}

}  // namespace

std::vector<std::string> unlisted_package_entries(const fs::path& folder, const Json& manifest) {
    std::set<std::string> files;
    std::set<std::string> folders;
    // A marker left by a promotion that stopped part way is ours too.
    std::set<std::string> vouched{std::string(STAGING_MARKER_FILE)};
    auto listed = manifest.is_object() ? manifest.find("packageFiles") : manifest.end();
    if (manifest.is_object() && listed != manifest.end() && listed->is_array()) {
        for (const Json& entry : *listed) {
            if (!entry.is_string()) continue;
            const std::string name = entry.get<std::string>();
            files.insert(name);
            for (fs::path parent = fs::path(name).parent_path(); parent.has_relative_path(); parent = parent.parent_path())
                folders.insert(parent.generic_string());
        }
    } else {
        // An older package lists only its top-level names.
        vouched.insert({std::string(MANIFEST_FILE), "Logs", "Reports"});
        auto named = manifest.is_object() ? manifest.find("files") : manifest.end();
        if (manifest.is_object() && named != manifest.end() && named->is_object())
            for (const auto& [key, value] : named->items())
                if (value.is_string() && !value.get<std::string>().empty())
                    vouched.insert(fs::path(value.get<std::string>()).begin()->string());
    }
    std::vector<std::string> found;
    gather_unlisted(folder, folder, files, folders, vouched, found);
    std::sort(found.begin(), found.end());
    return found;
}

std::string unlisted_entries_refusal(std::string_view slug, const fs::path& root, const std::vector<std::string>& found) {
    constexpr std::size_t NAMED = 5;
    std::string names;
    for (std::size_t i = 0; i < found.size() && i < NAMED; ++i) names += (i ? ", " : "") + found[i];
    if (found.size() > NAMED) names += " and " + std::to_string(found.size() - NAMED) + " more";
    return "The folder '" + std::string(slug) + "' in " + root.string() +
           " holds files that Plexa Studio did not put there: " + names +
           ". Move them out of it, or choose another name or folder; nothing was changed.";
}

namespace {

std::string random_hex8() {
    Bytes bytes = secure_random_bytes(4);
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : bytes) {
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 15];
    }
    return out;
}

// Renames unless `to` is taken, whatever stands there; 0 or the error number.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: look, then rename.
    std::error_code error;
    if (fs::symlink_status(to, error).type() != fs::file_type::not_found) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool is_plain_folder(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// The 8 hex digits that follow `prefix` in `name`; "" when the name is not of that form.
std::string hex_after(const std::string& name, const std::string& prefix) {
    constexpr std::size_t HEX_DIGITS = 8;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + HEX_DIGITS) return {};
    std::string hex = name.substr(prefix.size());
    return hex.find_first_not_of("0123456789abcdef") == std::string::npos ? hex : std::string();
}

// The lock of a staging marker that no build holds. A marker takes its name whole, so an empty
// one is none of ours and is left alone.
std::optional<UniqueFd> take_marker(int dir, const std::string& name) {
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return std::nullopt;
    return std::optional<UniqueFd>(std::move(fd));
}

// The earlier package of ours, as replacing it requires: nothing in it but what it wrote.
bool still_our_package(const fs::path& folder) {
    return is_plain_folder(folder) && is_our_package(folder) &&
           unlisted_package_entries(folder, read_package_manifest(folder)).empty();
}

Logger& staging_log() { return get_logger(std::string(LOGGER_NAME) + ".export_staging"); }

void keep_staging(const fs::path& folder, std::string_view why) {
    log_event(staging_log(), "export_staging_kept", Json::object({{"path", folder.string()}, {"why", std::string(why)}}));
}

// A name an export writes below its staging folder (`relative` to it, the marker aside): the set's
// files, read-me, checksum report and manifest at the top, its samples folder, Logs and Reports,
// and the temporaries of any of them.
bool export_written(const fs::path& relative, bool folder, std::string_view slug) {
    const std::string name = relative.filename().string();
    const std::string top = relative.begin()->string();
    const bool at_top = relative.parent_path().empty();
    if (!folder && is_temp_sibling_name(name)) return true;
    if (at_top) {
        if (folder) return top == slug || top == "Logs" || top == "Reports";
        return name == std::string(slug) + ".PCG" || name == std::string(slug) + ".KSC" ||
               name == donor_userbanks::userbank_ksc_name(slug) || name == READ_ME_FILE || name == MANIFEST_FILE ||
               name == CHECKSUM_REPORT_FILE;
    }
    const std::string extension = lower_name(relative.extension().string());
    if (top == slug) return folder || extension == ".kmp" || extension == ".ksf" || extension == ".ksc";
    return !folder && (extension == ".json" || extension == ".txt" || extension == ".log");
}

// Removes what owned_contents listed (files first, then folders deepest first), then `marker`
// and `folder`, all through the folder opened from its parent with no link followed and each
// folder below it opened so: a link put anywhere meanwhile goes itself, never what it leads to.
// True when the folder went.
bool remove_in_order(const fs::path& folder, const std::vector<fs::path>& contents, const fs::path& marker,
                     std::string_view crash_at, UniqueFd listed, UniqueFd* lock) {
    // Through the folder the listing judged: another folder put at its name since is not touched.
    std::optional<HeldFolder> held;
    if (listed.get() >= 0) held.emplace(folder, std::move(listed));
    if (!held) {
        keep_staging(folder, "it changed while it was swept");
        return false;
    }
    pause_at_injected_step("QUORVEX_PAUSE_REMOVE", folder);
    for (const fs::path& path : contents) {
        if (!held->remove_below(path.lexically_relative(folder))) {
            keep_staging(folder, "it changed while it was swept");
            return false;
        }
        if (!crash_at.empty() && PACKAGE_FAULT_HOOK && path == folder / MANIFEST_FILE)
            crash_point("QUORVEX_KILL_PACKAGE_WRITE", crash_at);
    }
    held->remove_below(marker.filename());
    // Let go once its name is gone: a FUSE drive keeps a removed file that is still open under a
    // hidden name, and the folder would not be empty.
    if (lock) *lock = UniqueFd(-1);
    if (held->remove_self()) return true;
    keep_staging(folder, "it changed while it was swept");
    return false;
}

// Deletes a staging folder an export left when it can prove the folder is one: a folder of ours,
// its marker ours and made for this folder's name and locked by nobody, and nothing in it but what
// Removes a proven folder when it holds nothing but what an export writes, its marker last; what
// holds anything else stays and is logged.
bool remove_export_files(const fs::path& folder, std::string_view slug, const fs::path& marker,
                         std::string_view crash_at = {}, UniqueFd* lock = nullptr) {
    UniqueFd listed(-1);
    const std::optional<std::vector<fs::path>> contents = owned_contents(
        folder, [&](const fs::path& relative, bool is_folder) { return export_written(relative, is_folder, slug); },
        fs::path(STAGING_MARKER_FILE), &listed);
    if (!contents) {
        keep_staging(folder, "it holds what no export writes");
        return false;
    }
    return remove_in_order(folder, *contents, marker, crash_at, std::move(listed), lock);
}

// an export writes, reached without a link. True when it went; what stays is logged.
bool remove_left_staging(const fs::path& folder, std::string_view slug) {
    if (!owned_folder(folder)) {
        keep_staging(folder, "not a folder of ours");
        return false;
    }
    const fs::path marker = folder / STAGING_MARKER_FILE;
    const std::string bound = folder.filename().string();
    // A build cut while its marker was placed leaves the marker's temporary: ours when it proves so.
    settle_marker_temporaries(folder, std::string(STAGING_MARKER_FILE),
                              [&](int fd) { return marker_fd_holds(fd, bound); }, true);
    if (remove_lone_empty_marker(folder, std::string(STAGING_MARKER_FILE))) return true;
    struct stat seen {};
    if (::lstat(marker.c_str(), &seen) != 0 && errno == ENOENT) {
        // A build killed between its folder and its marker leaves it empty.
        if (::rmdir(folder.c_str()) == 0) return true;
        keep_staging(folder, "no marker");
        return false;
    }
    UniqueFd held(::open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (held.get() >= 0 && ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return false;  // a running build's
    if (held.get() < 0 || !marker_fd_holds(held.get(), folder.filename().string())) {
        keep_staging(folder, "its marker is not ours");
        return false;
    }
    // The marker goes last, still locked, so a folder that changed meanwhile keeps it.
    return remove_export_files(folder, slug, marker, {}, &held);
}

// The proof a promotion writes into the earlier package before it renames it to `hidden`: a
// later sweep deletes only a ".replaced-" folder that holds the proof made for its name. Written
// whole under a temporary of its name first (unnamed until whole where the file system allows),
// flushed, then renamed in through the folder's descriptor: a crash on the way leaves a temporary
// the next export's sweep proves its own, or no name at all.
class ReplacedProof {
public:
    // The proof written, not yet flushed nor named; nothing when it could not be.
    ReplacedProof(const fs::path& package, const std::string& hidden) noexcept : package_(package) {
        try {
            // Opened as drop_replaced_proof opens it: a folder mounted there (another disk, a folder of
            // the user's bound in its place) gets no proof it could not take back.
            dir_ = open_folder_no_link(package);
            if (dir_.get() < 0) return;
            const std::string text = new_marker_text(hidden);
            temp_ = unique_temp_sibling(fs::path(STAGING_MARKER_FILE)).filename().string();
            // A drive without unnamed files (FAT) answers so: the proof is then written under its
            // temporary name, which proves nothing until it is whole.
            out_ = UniqueFd(open_unnamed_file(dir_.get(), O_WRONLY | O_CLOEXEC, 0600));
            unnamed_ = out_.get() >= 0;
            if (!unnamed_)
                out_ = UniqueFd(
                    ::openat(dir_.get(), temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (out_.get() < 0) return;
            // Locked while it is written: a sweep leaves a proof being made alone.
            if (::flock(out_.get(), LOCK_EX) != 0) throw_os_error(errno, (package / temp_).string());
            if (PACKAGE_FAULT_HOOK) crash_point("QUORVEX_KILL_PACKAGE_WRITE", "empty replaced proof");
            write_all(out_.get(), ByteView(std::string_view(text)), package / temp_);
        } catch (const std::exception&) {
            abandon();
        }
    }
    // A proof never named (the package's flush failed) leaves no temporary behind in the folder.
    ~ReplacedProof() {
        if (out_.get() >= 0) abandon();
    }
    ReplacedProof(const ReplacedProof&) = delete;
    ReplacedProof& operator=(const ReplacedProof&) = delete;

    // Any thread may flush it, while the one that wrote it goes on.
    int fd() const noexcept { return out_.get(); }

    // Flushed by then, it takes its name. Without it the folder is only kept, never lost.
    void name() noexcept {
        if (out_.get() < 0) return;
        try {
            if (::fsync(out_.get()) != 0) throw_os_error(errno, (package_ / temp_).string());
            if (unnamed_)
                if (const int error = link_unnamed_file(out_.get(), dir_.get(), temp_.c_str()); error != 0)
                    throw_os_error(error, (package_ / temp_).string());
            if (PACKAGE_FAULT_HOOK) crash_point("QUORVEX_KILL_PACKAGE_WRITE", "replaced proof");
            if (::renameat(dir_.get(), temp_.c_str(), dir_.get(), std::string(STAGING_MARKER_FILE).c_str()) != 0)
                throw_os_error(errno, (package_ / STAGING_MARKER_FILE).string());
        } catch (const std::exception&) {
            abandon();
        }
        out_ = UniqueFd(-1);
    }

private:
    void abandon() noexcept {
        if (dir_.get() >= 0 && !temp_.empty()) ::unlinkat(dir_.get(), temp_.c_str(), 0);
        out_ = UniqueFd(-1);
    }

    fs::path package_;
    UniqueFd dir_{-1};
    UniqueFd out_{-1};
    std::string temp_;
    bool unnamed_ = false;
};

void drop_replaced_proof(const fs::path& package, const std::string& hidden) noexcept {
    // The proof read and removed through one descriptor of its folder: never one found through a link.
    const UniqueFd dir = open_folder_no_link(package);
    if (dir.get() < 0) return;
    const std::string name(STAGING_MARKER_FILE);
    const UniqueFd proof(::openat(dir.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (proof.get() >= 0 && marker_fd_holds(proof.get(), hidden)) ::unlinkat(dir.get(), name.c_str(), 0);
}

// Deletes an earlier package a promotion set aside when it can prove it did: a folder of ours
// holding the proof written for its name and nothing but what an export writes, reached without
// a link. True when it went; what stays is logged.
bool remove_replaced(const fs::path& folder, std::string_view slug) {
    if (!owned_folder(folder)) {
        keep_staging(folder, "not a folder of ours");
        return false;
    }
    const fs::path proof = folder / STAGING_MARKER_FILE;
    if (!marker_file_holds(proof, folder.filename().string())) {
        keep_staging(folder, "no proof that an export set it aside");
        return false;
    }
    // The proof goes last: a removal cut short leaves it, and it alone lets a later sweep finish.
    return remove_export_files(folder, slug, proof, "replaced removal");
}

// The longest package folder name: its hidden working names and its "not exported" name add up
// to 24 more bytes, and a folder name holds at most 255.
constexpr std::size_t MAX_SLUG_BYTES = 200;

// Folders of the running system (devices, processes, kernel settings) that look like folders but
// hold no disk.
bool is_system_folder(const fs::path& folder) {
    auto part = folder.begin();
    if (part == folder.end() || *part != "/" || ++part == folder.end()) return false;
    return *part == "dev" || *part == "proc" || *part == "sys";
}

}  // namespace

void remove_old_staging(const fs::path& root, std::string_view slug) {
    const std::string partial_prefix = staging_name(slug, "");
    const std::string replaced_prefix = replaced_name(slug, "");
    std::vector<std::pair<fs::path, std::string>> partial;
    std::vector<std::pair<fs::path, std::string>> replaced;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (!is_plain_folder(entry.path())) {
            if (!hex_after(name, partial_prefix).empty() || !hex_after(name, replaced_prefix).empty())
                keep_staging(entry.path(), "not a folder of ours");
            continue;
        }
        if (std::string hex = hex_after(name, partial_prefix); !hex.empty()) partial.emplace_back(entry.path(), hex);
        if (std::string hex = hex_after(name, replaced_prefix); !hex.empty()) replaced.emplace_back(entry.path(), hex);
    }
    // A promotion cut while it wrote the proof into the earlier package leaves the proof's
    // temporary there, made for the hidden name of one of these folders: ours, so it goes.
    const fs::path package = root / std::string(slug);
    if (owned_folder(package)) {
        std::set<std::string> hidden;
        for (const auto& found : {partial, replaced})
            for (const auto& [path, hex] : found) hidden.insert(replaced_name(slug, hex));
        // One cut before its first byte holds nothing of anyone's: in a package of ours it goes too.
        settle_marker_temporaries(package, std::string(STAGING_MARKER_FILE), [&](int fd) {
            return std::any_of(hidden.begin(), hidden.end(), [&](const std::string& name) { return marker_fd_holds(fd, name); });
        }, false, is_our_package(package));
    }
    // A promotion under way renames its earlier package to ".replaced-" with its staging folder's
    // digits while it still owns that folder.
    std::set<std::string> owned;
    for (const auto& [path, hex] : partial)
        if (!remove_left_staging(path, slug)) owned.insert(hex);

    // Only a folder holding the proof a promotion wrote for its name is one it set aside.
    std::vector<fs::path> ours;
    for (const auto& [path, hex] : replaced) {
        if (owned.contains(hex)) continue;
        if (!owned_folder(path)) keep_staging(path, "not a folder of ours");
        else if (!marker_file_holds(path / STAGING_MARKER_FILE, path.filename().string()))
            keep_staging(path, "no proof that an export set it aside");
        else if (is_our_package(path)) ours.push_back(path);
        else remove_replaced(path, slug);  // a removal cut short: its proof alone finishes it
    }
    if (fs::symlink_status(package, error).type() == fs::file_type::not_found && !ours.empty()) {
        // No package under its name: the newest that a promotion set aside comes back.
        auto written = [](const fs::path& folder) {
            std::error_code time_error;
            return fs::last_write_time(folder / MANIFEST_FILE, time_error);
        };
        auto newest = std::max_element(ours.begin(), ours.end(),
                                       [&](const fs::path& a, const fs::path& b) { return written(a) < written(b); });
        // Only the folder proven, its proof read through it: one put under its name since goes back
        // where it stood.
        const UniqueFd proven = open_folder_no_link(*newest);
        if (proven.get() < 0) return;
        const UniqueFd proof(::openat(proven.get(), std::string(STAGING_MARKER_FILE).c_str(),
                                      O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (proof.get() < 0 || !marker_fd_holds(proof.get(), newest->filename().string()) ||
            rename_held_folder(proven.get(), *newest, package) != 0)
            return;
        ours.erase(newest);
    }
    // Only once our package stands are the packages it replaced deleted.
    const UniqueFd standing = open_folder_no_link(package);
    if (standing.get() < 0 || !is_our_package(package)) return;
    for (const fs::path& path : ours) remove_replaced(path, slug);
    const std::string marker(STAGING_MARKER_FILE);
    if (std::optional<UniqueFd> lock = take_marker(standing.get(), marker)) ::unlinkat(standing.get(), marker.c_str(), 0);
}

void PackageBuild::names_and_folders() {
    if (request_.strategy != "hybrid")
        throw ValueError("The export strategy '" + request_.strategy + "' is not known; only \"hybrid\" is.");
    slug_ = safe_slug(request_.package_name, DEFAULT_PACKAGE_SLUG);
    const std::string root_text = strip_unicode(request_.output_root);
    std::error_code error;
    // A relative folder would be found from wherever the engine happened to start.
    if (!root_text.empty() && !fs::path(root_text).is_absolute())
        throw ValueError("The output folder " + root_text + " is not a whole path. Choose an output folder.");
    if (root_text.empty() || !fs::is_directory(root_text, error))
        throw ValueError("The output folder " + root_text + " does not exist. Choose an output folder.");
    root_ = canonical_path(root_text);
    if (is_system_folder(root_))
        throw ValueError("Choose an output folder on a disk: " + root_text + " is not one.");
    if (slug_.size() > MAX_SLUG_BYTES)
        throw ValueError("The package name is too long: its folder name would have " + std::to_string(slug_.size()) +
                         " characters, and at most " + std::to_string(MAX_SLUG_BYTES) +
                         " fit. Choose a shorter name.");
    package_dir_ = root_ / slug_;
    result_.output_path = package_dir_.string();
    result_.copied_pcg_path = (package_dir_ / (slug_ + ".PCG")).string();
    result_.manifest_path = (package_dir_ / MANIFEST_FILE).string();

    if (path_is_within(package_dir_, canonical_path(env_.data_dir)))
        throw ValueError("The package cannot go into Plexa Studio's own data folder. Choose another output folder.");
    if (std::optional<ImportedSetFolder> set = imported_set_around(project_, package_dir_))
        throw ValueError("The package cannot go inside " + imported_set_words(*set) + ". Choose another output folder.");
    if (fs::symlink_status(package_dir_, error).type() == fs::file_type::not_found) return;
    if (!request_.allow_existing)
        throw ValueError("A folder named '" + slug_ + "' already exists in " + root_.string() + ".");
    if (fs::is_symlink(package_dir_, error) || !is_our_package(package_dir_))
        throw ValueError(foreign_folder_refusal(slug_, root_));
    // Replacing the earlier package deletes it whole: only while it holds nothing but its own files.
    if (std::optional<ImportedSetFolder> set = imported_set_inside(project_, package_dir_))
        throw ValueError("The folder '" + slug_ + "' in " + root_.string() + " holds " + imported_set_words(*set) +
                         ". Choose another name or folder; nothing was changed.");
    if (std::vector<std::string> found = unlisted_package_entries(package_dir_, read_package_manifest(package_dir_));
        !found.empty())
        throw ValueError(unlisted_entries_refusal(slug_, root_, found));
    earlier_package_ = true;
}

void PackageBuild::recover_leftovers() {
    if (request_.dry_run) return;
    const fs::path root(strip_unicode(request_.output_root));
    std::error_code error;
    if (!root.is_absolute() || !fs::is_directory(root, error)) return;
    remove_old_staging(canonical_path(root), safe_slug(request_.package_name, DEFAULT_PACKAGE_SLUG));
}

namespace {

std::string moved_root_text(const fs::path& root) {
    return "The output folder " + root.string() +
           " was moved or replaced while your new set was being prepared, so nothing was exported. Choose the output "
           "folder again.";
}

}  // namespace

void PackageBuild::create_staging() {
    // The root the checks looked at, no link on its way: what follows is made and renamed through it.
    root_dir_ = open_resolved_folder(root_);
    if (root_dir_.get() < 0) throw ValueError(moved_root_text(root_));
    if (!folder_rename_keeps_contents(root_dir_.get()))
        // The package takes its place as one folder renamed: on such a drive it would arrive empty.
        throw ValueError("The drive " + root_.string() +
                         " loses what a folder holds when the folder is renamed (its file system's driver does), so "
                         "your new set cannot be put there whole. Export it to a folder on this computer, then copy "
                         "that folder onto the drive.");
    for (int attempt = 1;; ++attempt) {
        const std::string made = staging_name(slug_, random_hex8());
        const fs::path staging = root_ / made;
        // The package's own folder follows the one rule of everything in it: the user's umask
        // decides (0755 as a rule), as it does for a folder the user makes there.
        if (::mkdirat(root_dir_.get(), made.c_str(), 0777) != 0) {
            const int error = errno;
            if (error == EACCES || error == EPERM || error == EROFS) throw PermissionError(unwritable_folder_text());
            throw_os_error(error, staging.string());
        }
        // The marker is the folder's first entry, whole under its name from the start and locked
        // for as long as this build owns the folder: a marked folder that nobody holds is a leftover.
        const fs::path marker = staging / STAGING_MARKER_FILE;
        // Opened from the root it was made in, no link followed: taken only while it is this user's.
        UniqueFd folder = open_folder_beneath(root_dir_.get(), made);
        struct stat made_info {};
        if (folder.get() >= 0 && (::fstat(folder.get(), &made_info) != 0 || made_info.st_uid != ::geteuid())) {
            folder = UniqueFd(-1);
            errno = EPERM;
        }
        int error = folder.get() < 0 ? errno : 0;
        std::optional<UniqueFd> lock;
        if (!error) {
            try {
                // The token that tells a later export's sweep this folder is ours; it never reaches the package.
                lock.emplace(place_marker(folder.get(), std::string(STAGING_MARKER_FILE), staging.filename().string(),
                                          marker, [] {
                                              if (PACKAGE_FAULT_HOOK)
                                                  crash_point("QUORVEX_KILL_PACKAGE_WRITE", "staging marker");
                                          }));
            } catch (const FileError& fault) {
                error = fault.error_number();
            } catch (...) {
                ::unlinkat(root_dir_.get(), made.c_str(), AT_REMOVEDIR);
                throw;
            }
        }
        if (error) {
            // Another build's clean-up took the folder while it was still empty.
            if (error == ENOENT && attempt < 3) continue;
            ::unlinkat(root_dir_.get(), made.c_str(), AT_REMOVEDIR);
            throw_os_error(error, staging.string());
        }
        staging_ = staging;
        staging_lock_.emplace(std::move(*lock));
        staging_held_.emplace(staging_, std::move(folder));
        break;
    }
    staging_flush_.emplace(staging_);
    staging_rewrites_.emplace(staging_);
}

fs::path PackageBuild::in_root(const std::string& name) const {
    if (root_dir_.get() < 0) return root_ / name;
    return fs::path("/proc/self/fd/" + std::to_string(root_dir_.get())) / name;
}

void PackageBuild::follow_moved_root() {
    if (root_dir_.get() < 0) return;
    char buffer[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(root_dir_.get());
    const ssize_t got = ::readlink(self.c_str(), buffer, sizeof buffer);
    if (got <= 0 || static_cast<std::size_t>(got) >= sizeof buffer) return;
    const fs::path now(std::string(buffer, static_cast<std::size_t>(got)));
    if (now == root_ || !now.is_absolute() || now.native().ends_with(" (deleted)")) return;
    const fs::path package = now / slug_;
    result_.output_path = package.string();
    result_.copied_pcg_path = (package / (slug_ + ".PCG")).string();
    result_.manifest_path = (package / MANIFEST_FILE).string();
    if (!result_.generated_ksc_path.empty()) result_.generated_ksc_path = (package / (slug_ + ".KSC")).string();
    tell_user("The output folder " + root_.string() + " was moved to " + now.string() +
              " while your new set took its name; your package is in " + package.string() + ".");
}

void PackageBuild::remove_staging() noexcept {
    if (staging_.empty()) return;
    // Only the folder this build made: what was put under its name since stays.
    if (staging_held_ && staging_held_->still_there()) {
        // A FUSE drive keeps the marker, removed while locked, under a hidden name until it is let go.
        if (!staging_held_->remove_whole() && staging_lock_) {
            staging_lock_.reset();
            staging_held_->remove_self();
        }
    } else {
        keep_staging(staging_, "it was moved while the export wrote it");
    }
    staging_held_.reset();
    staging_.clear();
    staging_rewrites_.reset();
    staging_flush_.reset();
    staging_lock_.reset();
}

void PackageBuild::promoted_to(const fs::path& folder) {
    staging_.clear();
    // The marker leaves while still locked: a promoted folder is a package, not a staging folder.
    // The held descriptor follows the folder to its new name.
    const UniqueFd opened = staging_held_ ? UniqueFd(-1) : open_folder_no_link(folder);
    const int dir = staging_held_ ? staging_held_->fd() : opened.get();
    if (dir >= 0) ::unlinkat(dir, std::string(STAGING_MARKER_FILE).c_str(), 0);
    if (staging_held_) {
        // The new name on the disk: the folder it stands in now, reached from the folder itself,
        // flushed together with the folder.
        const UniqueFd parent(::openat(staging_held_->fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<int> folders{staging_held_->fd()};
        if (parent.get() >= 0) folders.push_back(parent.get());
        flush_together(folders);
    }
    staging_held_.reset();
    staging_lock_.reset();
}

namespace {

std::string moved_staging_text(const fs::path& root) {
    return "The folder Plexa Studio was putting your new set together in, in " + root.string() +
           ", was moved or replaced while it was written, so your new set was not exported. Nothing outside it was "
           "written; export again.";
}

}  // namespace

int PackageBuild::rename_staging(const fs::path& to) const {
    const fs::path from = in_root(staging_.filename().string());
    return staging_held_ ? rename_held_folder(staging_held_->fd(), from, to) : rename_no_replace(from, to);
}

void PackageBuild::set_aside_staging(const std::string& why) {
    // Judged, emptied and named through the root held, as the rename that follows goes.
    const fs::path aside = root_dir_.get() >= 0
                               ? in_root(replace_set_aside(root_dir_.get(), package_dir_).filename().string())
                               : replace_set_aside(package_dir_);
    if (const int error = rename_staging(aside); error == ESTALE) throw ValueError(moved_staging_text(root_));
    else if (error != 0) throw_os_error(error, aside.string());
    promoted_to(aside);
    result_.output_path.clear();
    if (!result_.blocking_errors) result_.blocking_errors.emplace();
    result_.blocking_errors->insert(result_.blocking_errors->begin(),
                                    why + " What this export wrote is in the folder \"" + aside.filename().string() + "\"");
}

void PackageBuild::keep_beside_foreign_folder() {
    set_aside_staging("The folder '" + slug_ + "' in " + root_.string() +
                      " changed while your new set was written and is not only a package Plexa Studio made, so it "
                      "was left as it is.");
    result_.blocking_errors->front() += ".";
}

void PackageBuild::start_flushing() {
    if (!staging_held_ || early_flush_.joinable()) return;
    // A descriptor of its own, so the folder held can go while this still works.
    UniqueFd folder(::fcntl(staging_held_->fd(), F_DUPFD_CLOEXEC, 0));
    if (folder.get() < 0) return;
    try {
        // A thread of its own: handing files to a busy disk can wait for room in its queue.
        early_flush_ = std::thread([folder = std::move(folder)] { start_write_back_below(folder.get()); });
    } catch (const std::system_error&) {
        // No thread to spare: the flush before promotion does it all, as it would anyway.
    }
}

void PackageBuild::wait_for_flushing() noexcept {
    if (early_flush_.joinable()) early_flush_.join();
}

void PackageBuild::promote() {
    wait_for_flushing();
    // The staging folder takes the package's name only while its name is still the folder this
    // build made and wrote through.
    if (!staging_held_ || !staging_held_->still_there()) throw ValueError(moved_staging_text(root_));
    // Every name below is reached through the root held since the staging folder was made: a
    // root renamed meanwhile gets the package, and the earlier one back, where it went.
    const fs::path package = in_root(slug_);
    fs::path replaced;
    bool ours_still = false;
    if (usable() && earlier_package_) {
        const std::string name = staging_.filename().string();
        replaced = in_root(replaced_name(slug_, name.substr(name.size() - 8)));
        // The proof goes only into what is still our package, before it is renamed (and checked
        // again once it is).
        ours_still = still_our_package(package);
    }
    const std::string hidden = replaced.filename().string();
    {
        // The proof is flushed while the package is: where the disk is busy each flush waits for
        // the disk's cache, and one after the other they would wait twice.
        std::optional<ReplacedProof> proof;
        if (ours_still) proof.emplace(package, hidden);
        std::thread flushing;
        if (proof && proof->fd() >= 0) {
            try {
                flushing = std::thread([fd = proof->fd()] { (void)::fsync(fd); });
            } catch (const std::system_error&) {
                // Flushed as it is named instead.
            }
        }
        try {
            // Each file by its own descriptor, then each folder: the wait is for this package's
            // bytes, never for what anyone else has left unwritten on the same disk.
            flush_below(staging_held_->fd(), staging_);
        } catch (...) {
            if (flushing.joinable()) flushing.join();
            throw;  // the proof, never named, goes with it
        }
        if (flushing.joinable()) flushing.join();
        if (proof) proof->name();
    }
    staging_rewrites_.reset();
    staging_flush_.reset();
    // Folders under the output root change name from here on.
    forget_resolved_paths();
    if (usable()) {
        if (earlier_package_) {
            if (const int error = rename_no_replace(package, replaced); error == ENOENT) {
                replaced.clear();  // gone meanwhile: nothing is replaced
            } else if (error != 0) {
                if (ours_still) drop_replaced_proof(package, hidden);
                throw_os_error(error, package_dir_.string());
            } else if (!ours_still || !still_our_package(replaced)) {
                // Under its hidden name nothing can swap it any more: what stood there since the
                // build looked goes back untouched.
                rename_no_replace(replaced, package);
                if (ours_still) drop_replaced_proof(package, hidden);
                keep_beside_foreign_folder();
                return;
            }
        }
        // The rename and its check are one step: a link put in the staging folder's place since the
        // check above goes back, and the earlier package with it.
        if (const int error = rename_staging(package); error != 0) {
            // A later export puts the earlier package back if the name is taken now.
            if (!replaced.empty() && rename_no_replace(replaced, package) == 0)
                drop_replaced_proof(package, replaced.filename().string());
            if (error == ESTALE) throw ValueError(moved_staging_text(root_));
            if (error != EEXIST && error != ENOTEMPTY) throw_os_error(error, package_dir_.string());
            keep_beside_foreign_folder();
            return;
        }
        promoted_to(package_dir_);
        if (!replaced.empty()) remove_replaced(replaced, slug_);
        follow_moved_root();
        return;
    }
    if (!earlier_package_) {
        // The export sets this folder aside under its "not exported" name.
        if (const int error = rename_staging(package); error != 0) {
            if (error == ESTALE) throw ValueError(moved_staging_text(root_));
            if (error != EEXIST && error != ENOTEMPTY) throw_os_error(error, package_dir_.string());
            keep_beside_foreign_folder();
            return;
        }
        promoted_to(package_dir_);
        follow_moved_root();
        return;
    }
    set_aside_staging("Your earlier package '" + slug_ + "' was kept.");
    result_.blocking_errors->front() += "; its Logs folder says what happened.";
}

}  // namespace packager_detail

fs::path mend_stopped_export(const fs::path& root, std::string_view package_name) {
    const fs::path canonical = canonical_path(root);
    const std::string slug = safe_slug(package_name, DEFAULT_PACKAGE_SLUG);
    packager_detail::remove_old_staging(canonical, slug);
    return canonical / slug;
}

}  // namespace quorvex
