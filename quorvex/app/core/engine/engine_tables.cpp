/*
 * Vouches for pinned data files by comparing what stands on disk with a manifest of sizes and
 * SHA-256 digests. The free functions at the end build a DataCheck for each call, so what outlives
 * a call is the process-wide set of passed files and the digest counter. data_file goes from cheap
 * to costly: look, size, remembered pass, digest. health() rests on data_file or available, while
 * verify_tree computes its digests anew and never consults the remembered passes.
 */
#include "core/engine/engine_tables.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>

#include "core/engine/build_stamp.hpp"
#include "core/platform/ms_remapping.hpp"
#include "files/named/named_places.hpp"
#include "files/identity/hashing.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Files that passed the full check: (lower-cased path, size, modification time in ns).
using VerifiedKey = std::pair<std::string, FileIdentity>;

// Guards g_verified. It is not held while a digest is computed, so two threads may digest the same
// file at once; the set then simply absorbs the second insertion.
std::mutex g_lock;
std::set<VerifiedKey> g_verified;
// Raised before the file is opened, so a failed attempt counts too, and so do the digests of
// verify_tree.
std::atomic<std::size_t> g_digests{0};

// Keeps folder levels out of the messages shown to the user: "tables/example.bin" becomes
// "example.bin".
std::string base_name(std::string_view name) {
    auto slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Appends the name level by level, so "tables/example.bin" adds two components to the root.
// Because the loop runs while start <= size, an empty name or one ending in "/" appends an empty
// last component, which leaves a trailing separator.
fs::path join_name(const fs::path& root, std::string_view name) {
    fs::path path = root;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        path /= std::string(name.substr(start, slash - start));
        start = slash + 1;
    }
    return path;
}

// The digest of the shipped file at `path`, opened beneath its folder held as every named place is
// (another account's link on the way refused); a folder at its name is told as one.
std::string counted_digest(const fs::path& path) {
    ++g_digests;
    const Dir folder = open_named_folder(path.parent_path());
    try {
        return sha256_of_open_file(path, folder.open_regular(path.filename(), std::numeric_limits<std::uint64_t>::max()));
    } catch (const FileRefusal& refusal) {
        if (refusal.reason() == FileRefusal::Reason::Folder) throw_os_error(EISDIR, path.string());
        throw;
    }
}

// A regular file at the path; a status that cannot be read for another reason than absence
// counts as present, so such a file is reported damaged rather than missing.
bool is_present(const fs::path& path) {
    if (const std::optional<struct stat> info = look_at_named(path)) return S_ISREG(info->st_mode);
    return errno != ENOENT && errno != ENOTDIR;
}

// Reads the text of Linux's link to the running executable instead of following it, since the text
// is the program's path. Without a readable link the working directory stands in.
fs::path program_folder() {
    const NamedEntry program = look_at_named("/proc/self/exe", {.follow = false});
    if (!program.link_text.empty()) return fs::path(program.link_text).parent_path();
    return fs::current_path();
}

}  // namespace

std::size_t digest_computations() { return g_digests.load(); }

std::size_t multisample_map_entries() { return load_ms_map().size(); }

bool is_frozen() { return RELEASE_BUILD; }

fs::path data_root() {
    if (is_frozen()) return program_folder() / DATA_DIR_NAME;
    // __FILE__ may be a relative path, depending on how the compiler was called, so the fallback
    // makes it absolute before its parents are taken.
    const NamedSight sight = look_at_named(fs::path(__FILE__), {.look = false, .place = true, .as_far = true});
    const fs::path source = sight.place_error ? fs::absolute(fs::path(__FILE__)) : sight.place;
    // This file sits in core/engine/; the data folder belongs to core/ as a whole.
    return source.parent_path().parent_path() / DATA_DIR_NAME;
}

EngineTablesError missing_error(std::string_view name) {
    return EngineTablesError("Plexa Studio is missing one of its program files (" + base_name(name) + "). " +
                             REINSTALL);
}

EngineTablesError damaged_error(std::string_view name) {
    return EngineTablesError("One of Plexa Studio's program files is damaged (" + base_name(name) + "). " + REINSTALL);
}

// Keeps a pointer to the manifest, not a copy: the manifest must outlive this object.
DataCheck::DataCheck(const Manifest& manifest, fs::path root, bool frozen, std::function<std::size_t()> ms_map_entries)
    : manifest_(&manifest), root_(std::move(root)), frozen_(frozen), ms_map_entries_(std::move(ms_map_entries)) {}

// Compares names exactly and returns a reference into the manifest. An unknown name is a KeyError,
// not an EngineTablesError, so a caller's wrong name is never told to the user as a broken
// installation.
const PinnedFile& DataCheck::pin(std::string_view name) const {
    for (const PinnedFile& file : *manifest_)
        if (file.name == name) return file;
    throw KeyError("not a shipped data file: " + std::string(name));
}

fs::path DataCheck::data_path(std::string_view name) const {
    // Called for its exception alone; the disk is not looked at here.
    pin(name);
    return join_name(root_, name);
}

fs::path DataCheck::data_file(std::string_view name) const {
    const PinnedFile& pinned = pin(name);
    fs::path path = join_name(root_, name);
    const std::optional<struct stat> info = look_at_named(path);
    if (!info || !S_ISREG(info->st_mode)) throw missing_error(name);
    if (static_cast<std::uintmax_t>(info->st_size) != pinned.size) throw damaged_error(name);
    // The identity comes from the look taken before the digest. A file changed later gets another
    // size or modification time, hence another key, and is digested again.
    VerifiedKey key{lower_unicode(path.string()), identity_of(*info)};
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_verified.count(key)) return path;
    }
    std::string digest;
    try {
        // Failing to open or read the file is told as missing, not damaged; other kinds of
        // exception pass through to the caller.
        digest = counted_digest(path);
    } catch (const FileError&) {
        throw missing_error(name);
    } catch (const PermissionError&) {  // not this user's to read, or another account's link on the way
        throw missing_error(name);
    }
    if (digest != pinned.sha256) throw damaged_error(name);
    std::lock_guard<std::mutex> guard(g_lock);
    g_verified.insert(std::move(key));
    return path;
}

// Applies the same look and size test as data_file but answers false instead of throwing. A file
// with the right size and altered content is therefore available here and still refused by
// data_file.
bool DataCheck::available(std::string_view name) const {
    const PinnedFile& pinned = pin(name);
    fs::path path = join_name(root_, name);
    const std::optional<struct stat> info = look_at_named(path);
    if (!info || !S_ISREG(info->st_mode)) return false;
    return static_cast<std::uintmax_t>(info->st_size) == pinned.size;
}

std::vector<std::string> DataCheck::verify_tree(const fs::path& root) const {
    std::vector<std::string> problems;
    for (const PinnedFile& pinned : *manifest_) {
        fs::path path = join_name(root, pinned.name);
        const std::optional<struct stat> info = look_at_named(path);
        if (!info) {
            // Absence becomes a problem line, but any other failed look ends the whole check,
            // because nothing can then be said about the file.
            if (errno != ENOENT && errno != ENOTDIR) throw_os_error(errno, path.string());
            problems.push_back(pinned.name + ": missing");
            continue;
        }
        if (!S_ISREG(info->st_mode)) {
            problems.push_back(pinned.name + ": missing");
            continue;
        }
        auto size = static_cast<std::uintmax_t>(info->st_size);
        if (size != pinned.size) {
            problems.push_back(pinned.name + ": " + group_thousands(static_cast<std::int64_t>(size)) +
                               " bytes, the pin says " + group_thousands(static_cast<std::int64_t>(pinned.size)));
            continue;
        }
        if (counted_digest(path) != pinned.sha256) problems.push_back(pinned.name + ": its SHA-256 differs from the pin");
    }
    return problems;
}

// Puts each pinned name in exactly one of the three lists. A file that fails its check counts as
// damaged when something regular or unreadable stands at its path, otherwise as missing.
Json DataCheck::health(bool deep) const {
    Json files = Json::array(), missing = Json::array(), damaged = Json::array();
    for (const PinnedFile& pinned : *manifest_) {
        bool present = is_present(join_name(root_, pinned.name));
        bool passed = true;
        if (deep) {
            try {
                data_file(pinned.name);
            } catch (const EngineTablesError&) {
                passed = false;
            }
        } else {
            passed = available(pinned.name);
        }
        if (passed) files.push_back(pinned.name);
        else if (present) damaged.push_back(pinned.name);
        else missing.push_back(pinned.name);
    }
    Json record = Json::object();
    record["ok"] = missing.empty() && damaged.empty();
    record["frozen"] = frozen_;
    record["root"] = root_.string();
    record["files"] = std::move(files);
    record["missing"] = std::move(missing);
    record["damaged"] = std::move(damaged);
    if (deep) {
        std::size_t entries = ms_map_entries_();
        record["msMapEntries"] = entries;
        // A deep check also needs a non-empty multisample map: with no file at fault and 0
        // entries, "ok" is still false.
        record["ok"] = record["ok"].get<bool>() && entries != 0;
    }
    return record;
}

namespace {

DataCheck shipped_check() { return DataCheck(MANIFEST(), data_root(), is_frozen()); }

}  // namespace

fs::path data_path(std::string_view name) { return shipped_check().data_path(name); }
fs::path data_file(std::string_view name) { return shipped_check().data_file(name); }
bool available(std::string_view name) { return shipped_check().available(name); }
std::vector<std::string> verify_tree(const fs::path& root) { return shipped_check().verify_tree(root); }
Json health(bool deep) { return shipped_check().health(deep); }

}  // namespace quorvex
