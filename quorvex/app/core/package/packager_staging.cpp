// The package builder's folder rules: the package's name and place, the refusals before anything
// is written, the private staging folder, and the swap that puts a finished folder in place.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/package/packager_build.hpp"
#include "core/package/written_file_marks.hpp"
#include "core/export/validation.hpp"
#include "core/samples/donor_userbanks.hpp"
#include "core/export/write_places.hpp"
#include "core/sets/imported_set_folders.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "files/identity/hashing.hpp"
#include "files/named/named_places.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/sweep/markers.hpp"
#include "files/staging/check_reads.hpp"
#include "utils/faults.hpp"
#include "files/names/file_fault_words.hpp"
#include "files/identity/file_answers.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/writes/folder_rename_trial.hpp"
#include "files/writes/no_replace_rename.hpp"
#include "files/writes/placeholder_proofs.hpp"
#include "files/held/later_closes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/temp_names.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/file_reads.hpp"
#include "files/held/file_writes.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/folder/held_acts.hpp"
#include "files/folder/looks_below.hpp"
#include "files/log/json_logging.hpp"
#include "files/names/name_case.hpp"
#include "files/records/work_records.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/joined_thread.hpp"
#include "utils/json_text.hpp"
#include "utils/parallel_each.hpp"
#include "utils/secure_random.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

class EngineFileSystem : public PackageFileSystem {
public:
    std::optional<FileIdentity> write_staged_ahead(const Dir& folder, const fs::path& relative, ByteView ahead,
                                                   const FinalBytes& final_bytes,
                                                   mode_t mode, const std::function<bool()>& going_on) override {
        return write_ahead_then_mend(folder, relative, ahead, final_bytes, mode, going_on);
    }
};

// The test hook for a crash: the engine dies as it starts writing the file of that name.
class KilledWritesAt : public PackageFileSystem {
public:
    explicit KilledWritesAt(std::string name) : name_(std::move(name)) {}
    void write_staged(const Dir& folder, const fs::path& relative, ByteView data, mode_t mode) override {
        die_at(relative);
        PackageFileSystem::write_staged(folder, relative, data, mode);
    }
    std::optional<FileIdentity> write_staged_ahead(const Dir& folder, const fs::path& relative, ByteView ahead,
                                                   const FinalBytes& final_bytes,
                                                   mode_t mode, const std::function<bool()>& going_on) override {
        die_at(relative);
        return write_ahead_then_mend(folder, relative, ahead, final_bytes, mode, going_on);
    }
    void write_file(const Dir& folder, const fs::path& relative, ByteView data) override {
        die_at(relative);
        PackageFileSystem::write_file(folder, relative, data);
    }
    void copy_file(const CopySource& from, const Dir& folder, const fs::path& relative) override {
        die_at(relative);
        PackageFileSystem::copy_file(from, folder, relative);
    }

private:
    void die_at(const fs::path& path) const {
        if (path.filename() == name_) ::raise(SIGKILL);
    }
    std::string name_;
};

}  // namespace


void PackageFileSystem::write_staged(const Dir& folder, const fs::path& relative, ByteView data, mode_t mode) {
    // Not flushed one by one: the whole folder is, before it takes the package's name. The disk
    // writes it meanwhile.
    write_whole(folder, relative, data, {.flush = false, .handed_to_disk = true, .pausable = true, .mode = mode});
}

namespace {

// Hands the pieces a writer has written to the disk on a thread of its own: the writer goes on with
// its next piece while the kernel begins to write this one out. Without a thread to spare, the
// writer hands each piece itself.
class DiskHand {
public:
    explicit DiskHand(const UniqueFd& fd) : fd_(fd) {
        try {
            thread_.thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~DiskHand() {
        {
            const std::lock_guard guard(lock_);
            // The hand-offs are only hints, the folder's flush makes the file durable: a write that
            // failed or was abandoned ends without waiting for a slow drive to take them.
            waiting_.clear();
            done_ = true;
        }
        told_.notify_one();
        thread_.join();
    }
    DiskHand(const DiskHand&) = delete;
    DiskHand& operator=(const DiskHand&) = delete;

    void hand(std::size_t from, std::size_t length) {
        if (!thread_.thread.joinable()) return hand_to_disk(fd_, from, length);
        {
            const std::lock_guard guard(lock_);
            // A piece after the one still waiting joins it: one call for both.
            if (!waiting_.empty() && waiting_.back().first + waiting_.back().second == from)
                waiting_.back().second += length;
            else waiting_.emplace_back(from, length);
        }
        told_.notify_one();
    }

private:
    void run() {
        std::unique_lock guard(lock_);
        for (;;) {
            told_.wait(guard, [this] { return done_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            const auto [from, length] = waiting_.front();
            waiting_.pop_front();
            guard.unlock();
            hand_to_disk(fd_, from, length);
            guard.lock();
        }
    }

    const UniqueFd& fd_;
    std::mutex lock_;
    std::condition_variable told_;
    std::deque<std::pair<std::size_t, std::size_t>> waiting_;  // from, length
    bool done_ = false;
    JoinedThread thread_;
};

// Writes again the pages of `bytes` that differ from what was written into `fd` before (`ahead`,
// then from its end the bytes of `lent` to its end, when any were lent and still stand), sets the
// file's size to that of `bytes` (`written_to` the furthest written before, or room taken), and reads every byte
// back: true when the file holds `bytes`. The part written before is read back once, each page
// compared with `bytes` and, where it differs, with what was written there: a page that holds
// `bytes` is theirs, one that still holds what was written is written again, and one that holds
// neither is a file changed behind its writer. The bytes past it are written meanwhile, handed to
// the disk as they are written, as the part ahead was: the staging folder's flush, begun as soon
// as the file stands, then waits for little more than the last piece and the pages written again;
// what is written here is read back after. Not `reading_back` (a drive whose times cannot show a
// rewrite, whose reader reads the file back whatever its writer found), the pages to write again
// are told from what was written and `bytes` alone, nothing is read, and it is false; the pages in
// `from_bytes` (from, to), written from `bytes` already, are never written again.
bool mend_written_ahead(const UniqueFd& fd, ByteView ahead, ByteView lent, std::size_t written_to, ByteView bytes,
                        bool reading_back, std::pair<std::size_t, std::size_t> from_bytes, const fs::path& shown) {
    constexpr std::size_t page = 4096;
    constexpr std::size_t piece = std::size_t{4} << 20;
    const std::size_t before = std::max(ahead.size(), lent.size());
    const std::size_t common = std::min(before, bytes.size());
    // The pieces read back, none across the end of the part ahead: each is compared with one part.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // from, to
    for (const auto& [from, to] : {std::pair(std::size_t{0}, std::min(ahead.size(), common)),
                                   std::pair(std::min(ahead.size(), common), common)})
        for (std::size_t at = from; at < to; at += piece) pieces.emplace_back(at, std::min(to, at + piece));
    // Read back a few megabytes at a time on a few threads; each piece's runs of pages to write
    // again, and whether the file holds the piece as it was written.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> changed(pieces.size());
    std::vector<char> held(changed.size(), 0);
    const auto compare = [&](std::size_t at) {
        const auto [from, end] = pieces[at];
        const ByteView was = from < ahead.size() ? ahead : lent;
        if (std::optional<PagesReadBack> read =
                reading_back ? read_back_pages(fd, was, bytes, from, end, page, shown) : std::nullopt) {
            changed[at] = std::move(read->still_was);
            held[at] = read->rest_as_now;
            return;
        }
        // Not read, or too short to hold it: its pages that changed are written all the same, and
        // the file is read again by its reader.
        for (std::size_t page_at = from; page_at < end; page_at += page) {
            const std::size_t size = std::min(page, end - page_at);
            if (page_at >= from_bytes.first && page_at + size <= from_bytes.second) continue;
            if (std::memcmp(was.data() + page_at, bytes.data() + page_at, size) == 0) continue;
            if (!changed[at].empty() && changed[at].back().first + changed[at].back().second == page_at)
                changed[at].back().second += size;
            else changed[at].emplace_back(page_at, size);
        }
    };
    // The bytes past the part written before are one step of the loop and each piece's read-back
    // another: the write goes on while the loop's other threads read back, and a fault of the write
    // passes on once every piece is read.
    const std::size_t past = bytes.size() > common ? 1 : 0;
    if (past) reserve_room(fd, common, bytes.size() - common);
    parallel_each(
        changed.size() + past,
        [&](std::size_t at) {
            if (at >= past) return compare(at - past);
            for (std::size_t from = common; from < bytes.size(); from += WRITE_STEP_BYTES) {
                const std::size_t length = std::min(WRITE_STEP_BYTES, bytes.size() - from);
                write_all_at(fd, from, bytes.sub(from, length), shown);
                hand_to_disk(fd, from, length);
            }
        },
        1);
    std::vector<std::pair<std::size_t, std::size_t>> written;  // from, to
    for (const auto& runs : changed)
        for (const auto& [from, length] : runs) {
            write_all_at(fd, from, bytes.sub(from, length), shown);
            written.emplace_back(from, from + length);
        }
    if (std::max(before, written_to) > bytes.size()) set_file_size(fd, bytes.size(), shown);
    if (!reading_back || std::find(held.begin(), held.end(), 0) != held.end()) return false;
    // What was written here, read back a few pieces at once.
    for (std::size_t from = common; from < bytes.size(); from += piece)
        written.emplace_back(from, std::min(bytes.size(), from + piece));
    std::vector<char> holds(written.size(), 0);
    parallel_each(
        written.size(), [&](std::size_t at) { holds[at] = holds_part(fd, bytes, written[at].first, written[at].second, shown); },
        1);
    return std::find(holds.begin(), holds.end(), 0) == holds.end();
}

}  // namespace

std::optional<FileIdentity> PackageFileSystem::write_staged_ahead(
    const Dir& folder, const fs::path& relative, ByteView, const FinalBytes& final_bytes, mode_t mode,
    const std::function<bool()>&) {
    const std::shared_ptr<const Bytes> bytes = final_bytes.wait();
    if (!bytes) throw ValueError("The .PCG written ahead was not finished.");
    write_staged(folder, relative, ByteView(*bytes), mode);
    return std::nullopt;
}

std::optional<FileIdentity> PackageFileSystem::write_ahead_then_mend(
    const Dir& folder, const fs::path& relative, ByteView ahead, const FinalBytes& final_bytes, mode_t mode,
    const std::function<bool()>& going_on) {
    std::size_t final_size = 0;
    bool read_back = false;
    const auto fill = [&](const UniqueFd& fd, const fs::path& shown) {
        reserve_room(fd, 0, ahead.size());
        std::shared_ptr<const Bytes> bytes;
        std::pair<std::size_t, std::size_t> from_bytes{0, 0};  // the pieces written from the final bytes
        std::size_t written_to = 0;
        std::size_t reserved_to = ahead.size();  // the room taken past the file's size ends there
        DiskHand disk(fd);
        // A piece of the file from `from`, or from the final bytes once they are given: none of
        // their pages is written again after.
        const auto write_piece = [&](std::size_t done, ByteView from) {
            // An export that ended meanwhile waits for no more than the piece being written.
            if (going_on && !going_on()) throw ValueError("The .PCG written ahead was abandoned.");
            if (!bytes && final_bytes.if_given) bytes = final_bytes.if_given();
            const std::size_t piece = std::min(from.size() - done, WRITE_STEP_BYTES);
            const bool final_piece = bytes && done + piece <= bytes->size();
            write_all(fd, (final_piece ? ByteView(*bytes) : from).sub(done, piece), shown);
            if (final_piece) {
                if (from_bytes.first == from_bytes.second) from_bytes.first = done;
                from_bytes.second = done + piece;
            }
            disk.hand(done, piece);
            written_to = done + piece;
        };
        for (std::size_t done = 0; done < ahead.size(); done += WRITE_STEP_BYTES) write_piece(done, ahead);
        // Then the bytes lent past it, while the final ones are still being made.
        ByteView lent;
        if (!bytes && final_bytes.lent.wait) {
            const ByteView lending = final_bytes.lent.wait();
            struct Returned {
                const LentBytes& lent;
                ~Returned() { lent.returned(); }
            } returned{final_bytes.lent};
            if (lending.size() > ahead.size()) {
                reserve_room(fd, ahead.size(), lending.size() - ahead.size());
                reserved_to = lending.size();
                std::size_t done = ahead.size();
                for (; done < lending.size() && final_bytes.lent.still_lent(); done += WRITE_STEP_BYTES)
                    write_piece(done, lending);
                if (done >= lending.size()) lent = lending;
            }
        }
        if (!bytes) bytes = final_bytes.wait();
        if (!bytes) throw ValueError("The .PCG written ahead was not finished.");
        // What was written from the bytes lent stands for theirs only while they were not changed.
        if (!lent.empty() && !final_bytes.lent.stand()) lent = ByteView();
        final_size = bytes->size();
        // Where its times cannot show a rewrite its reader reads it back anyway: read once, there.
        const bool reading_back = !identity_cannot_tell_a_rewrite(identity_of(held_status(fd, shown)));
        // Room taken past the final size is given back with the cut to it, as bytes written there are.
        read_back = mend_written_ahead(fd, ahead, lent, std::max(written_to, reserved_to), ByteView(*bytes), reading_back,
                                       from_bytes, shown);
    };
    // Flushed with the rest of the folder, as write_staged's file is.
    struct stat written {};
    write_whole(folder, relative, {},
                {.flush = false, .pausable = true, .mode = mode, .fill = fill, .read_back = true, .written = &written});
    // Known by what it is now it has its name: a drive whose times cannot show a rewrite keeps no
    // such knowledge, and its reader reads the file back itself.
    const FileIdentity identity = identity_of(written);
    if (!read_back || static_cast<std::uint64_t>(written.st_size) != final_size || identity_cannot_tell_a_rewrite(identity))
        return std::nullopt;
    return identity;
}

namespace {

// Copies `from` to the new file `relative` below `into` (`to` names it in faults).
void copy_into(const CopySource& from, const Dir& into, const fs::path& relative, const fs::path& to) {
    const struct stat info = held_status(from.fd, from.shown);
    // Never more open than its source: a file only its owner may read stays so in the package. The
    // engine's own files (My Samples) are kept to their user whatever the package's reader needs.
    const mode_t mode = from.own ? 0644 : static_cast<mode_t>(info.st_mode & 0644);
    UniqueFd out = into.open(relative, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (!out.valid()) throw_os_error(errno, to.string());
    // A clone shares the blocks where the file system can; otherwise the kernel copies.
    // Never more than planned: a source grown since is refused as changed, the rest left uncopied.
    copy_held_bytes(from.fd, out, from.shown, to, from.planned);
    if (held_status(out, to).st_size != info.st_size) throw_os_error(EIO, to.string());
    keep_times(out, info, to);
    // Flushed with the rest of the package, before it takes its name.
}

}  // namespace

CopySource copy_source(const SetRef& set, const fs::path& file) {
    // Opened without waiting: a sample that became a pipe or a device since it was planned is
    // refused by name instead of holding the engine; a set's file from beneath its held folder, so
    // no link leads the copy out of it.
    CopySource source{UniqueFd(-1), file, false};
    try {
        source.fd = open_set_file(set, file, std::numeric_limits<std::uint64_t>::max(), &source.own);
    } catch (const FileError& fault) {
        // A sample that became a folder is refused by name, as one no longer ordinary is.
        if (fault.error_number() != EISDIR) throw;
        throw FileRefusal(FileRefusal::Reason::Folder, quoted_file_name(file) + " is a folder, not a file.");
    }
    return source;
}

void PackageFileSystem::write_file(const Dir& folder, const fs::path& relative, ByteView data) {
    write_whole(folder, relative, data, {.flush = false, .over_own_pages = true, .pausable = true});
}

void PackageFileSystem::copy_file(const CopySource& from, const Dir& folder, const fs::path& relative) {
    copy_into(from, folder, relative, folder.shown_for(relative));
}

namespace {

// The names a failed export of `name` is set aside under: "<name> - not exported", then
// "<name> - not exported (2)", (3), ...
bool set_aside_name(const std::string& entry, const std::string& base) {
    if (entry == base) return true;
    const std::string open = base + " (";
    if (!entry.starts_with(open) || !entry.ends_with(")") || entry.size() <= open.size() + 1) return false;
    return entry.substr(open.size(), entry.size() - open.size() - 1).find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::optional<Dir> packager_detail::owned_folder_in(const Dir& root, const std::string& name, int* refused) noexcept {
    try {
        // Beneath the folder held: never a link, nor a folder of another mount.
        std::optional<Dir> folder;
        try {
            folder = root.folder_if_there(name);
        } catch (const FileError& fault) {
            if (refused) *refused = fault.error_number();
            return std::nullopt;
        }
        if (!folder) return std::nullopt;
        const std::optional<struct stat> info = folder->entry(".");
        if (!info || !S_ISDIR(info->st_mode) || !owned_here(*folder, *info)) return std::nullopt;
        return folder;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

using packager_detail::owned_folder_in;

namespace {

// The folder `entry` of `root` when it is one a failed export of ours was set aside in: a folder of
// this user's holding our manifest and nothing it does not list (one the user put anything into is
// theirs).
std::optional<Dir> our_set_aside(const Dir& root, const HeldEntry& entry, const std::string& base) {
    if (!set_aside_name(entry.name, base) || !S_ISDIR(entry.info.st_mode)) return std::nullopt;
    std::optional<Dir> earlier = owned_folder_in(root, entry.name);
    if (!earlier) return std::nullopt;
    const std::shared_ptr<const Json> manifest = packager_detail::package_manifest(*earlier);
    if (!packager_detail::is_our_manifest(*manifest)) return std::nullopt;
    if (!packager_detail::unlisted_package_entries(*earlier, *manifest).empty()) return std::nullopt;
    return earlier;
}

std::vector<HeldEntry> entries_of(const Dir& root) {
    try {
        return root.list();
    } catch (const std::exception&) {
        return {};  // unreadable: none is judged ours
    }
}

}  // namespace

std::string replace_set_aside(const Dir& root, const std::string& name) {
    const std::string base = name + " - not exported";
    // Every earlier folder is opened once beneath the output folder held, then judged and emptied
    // through that one descriptor: a folder put at its name after it was judged, or an output
    // folder swapped for a link, is never what is emptied.
    for (const HeldEntry& entry : entries_of(root)) {
        const std::optional<Dir> earlier = our_set_aside(root, entry, base);
        if (!earlier) continue;
        pause_at_injected_step("QUORVEX_PAUSE_REMOVE", root.shown_for(entry.name));
        root.remove_tree(entry.name, *earlier);
    }
    // The first name free in the folder itself.
    std::string candidate = base;
    for (int number = 2; number < 100000 && root.entry(candidate); ++number)
        candidate = base + " (" + std::to_string(number) + ")";
    return candidate;
}

std::vector<std::string> set_aside_beside(const Dir& root, const std::string& name) {
    std::vector<std::string> found;
    for (const HeldEntry& entry : entries_of(root))
        if (our_set_aside(root, entry, name + " - not exported")) found.push_back(entry.name);
    std::sort(found.begin(), found.end());
    return found;
}

std::string set_aside_note(const std::vector<std::string>& folders) {
    if (folders.empty()) return {};
    std::string names;
    for (std::size_t i = 0; i < folders.size(); ++i)
        names += (i == 0 ? "" : i + 1 == folders.size() ? " and " : ", ") + ("\"" + folders[i] + "\"");
    if (folders.size() == 1)
        return "The folder " + names + " beside it is an earlier export that stopped, not a set to load: you can "
               "delete it.";
    return "The folders " + names + " beside it are earlier exports that stopped, not sets to load: you can delete "
           "them.";
}

void FailingWritesAt::write_staged(const Dir& folder, const fs::path& relative, ByteView data, mode_t mode) {
    refuse(folder.shown_for(relative));
    PackageFileSystem::write_staged(folder, relative, data, mode);
}

std::optional<FileIdentity> FailingWritesAt::write_staged_ahead(
    const Dir& folder, const fs::path& relative, ByteView ahead,
    const FinalBytes& final_bytes, mode_t mode, const std::function<bool()>& going_on) {
    refuse(folder.shown_for(relative));
    return write_ahead_then_mend(folder, relative, ahead, final_bytes, mode, going_on);
}

void FailingWritesAt::write_file(const Dir& folder, const fs::path& relative, ByteView data) {
    refuse(folder.shown_for(relative));
    PackageFileSystem::write_file(folder, relative, data);
}

void FailingWritesAt::copy_file(const CopySource& from, const Dir& folder, const fs::path& relative) {
    refuse(folder.shown_for(relative));
    PackageFileSystem::copy_file(from, folder, relative);
}

void FailingWritesAt::refuse(const fs::path& path) const {
    if (path.filename() == name_) throw_os_error(error_, path.string());
}

std::shared_ptr<PackageFileSystem> engine_package_file_system() {
    if constexpr (PACKAGE_FAULT_HOOK) {
        if (const char* name = std::getenv("QUORVEX_FAIL_PACKAGE_WRITE"); name && *name) {
            // "NAME:EIO": a drive that stops answering there instead of a full one.
            std::string file(name);
            const bool drive = file.ends_with(":EIO");
            if (drive) file.resize(file.size() - 4);
            return std::make_shared<FailingWritesAt>(file, drive ? EIO : ENOSPC);
        }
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

std::shared_ptr<const Json> package_manifest(const Dir& folder) {
    // The cap read_package_manifest reads within.
    constexpr std::uint64_t manifest_cap = 16ull << 20;
    // One manifest is kept with its bytes: taken again for the same bytes, and without reading
    // them under the identity of the descriptor they were read from once their file has settled (a
    // rewrite of the same size within the file times' granule is read again).
    static std::mutex lock;
    static FileIdentity kept_identity;
    static Bytes kept_bytes;
    static std::shared_ptr<const Json> kept;
    const std::string name(MANIFEST_FILE);
    FileIdentity identity;
    Bytes bytes;
    try {
        const UniqueFd fd = folder.open_regular(name, manifest_cap);
        identity = identity_of(held_status(fd, folder.shown_for(name)));
        {
            const std::lock_guard<std::mutex> held(lock);
            if (kept && kept_identity == identity) return kept;
        }
        bytes = read_whole(fd, manifest_cap, folder.shown_for(name));
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return std::make_shared<const Json>(nullptr);
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        if (kept && kept_bytes == bytes) {
            if (file_has_settled(identity)) kept_identity = identity;
            return kept;
        }
    }
    Json parsed;
    try {
        parsed = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        parsed = nullptr;
    }
    auto manifest = std::make_shared<const Json>(parsed.is_object() ? std::move(parsed) : Json());
    const std::lock_guard<std::mutex> held(lock);
    kept = manifest;
    kept_identity = file_has_settled(identity) ? identity : FileIdentity{};
    kept_bytes = std::move(bytes);
    return manifest;
}

bool is_our_package(const Dir& folder) { return is_our_manifest(*package_manifest(folder)); }

bool is_our_manifest(const Json& manifest) {
    if (!manifest.is_object()) return false;
    auto generator = manifest.find("generator");
    return generator != manifest.end() && generator->is_string() && *generator == PACKAGE_GENERATOR;
}

std::string foreign_folder_refusal(std::string_view slug, const fs::path& root) {
    return "A folder named '" + std::string(slug) + "' already exists in " + root.string() +
           " and was not made by Plexa Studio. Choose another name or folder.";
}

namespace {

// Names of the entries below `dir` (`at` below the package folder) that the package does not
// own; a listed folder is walked, opened beneath the one above it.
void gather_unlisted(const Dir& dir, const fs::path& at, const std::set<std::string>& files,
                     const std::set<std::string>& folders, const std::set<std::string>& vouched,
                     std::vector<std::string>& found, std::optional<std::vector<FolderIdentity>>* within) {
    const std::string here = at.empty() ? dir.shown().filename().string() : at.generic_string();
    const auto unwalked = [within] {
        if (within) within->reset();
    };
    if (within && *within) {
        if (const std::optional<struct stat> info = dir.entry(".")) (*within)->push_back(folder_identity(*info));
        else unwalked();
    }
    std::vector<HeldEntry> entries;
    try {
        entries = dir.list();
    } catch (const std::exception& fault) {
        // What cannot be read cannot be vouched for; a computer out of open files is told as that.
        if (is_out_of_open_files(fault)) throw;
        found.push_back(here + "/");
        unwalked();
        return;
    }
    for (const HeldEntry& entry : entries) {
        const std::string name = (at / entry.name).generic_string();
        if (vouched.contains(name)) {
            if (S_ISDIR(entry.info.st_mode)) unwalked();
            continue;
        }
        if (S_ISREG(entry.info.st_mode) && files.contains(name)) continue;
        if (S_ISDIR(entry.info.st_mode) && folders.contains(name)) {
            std::optional<Dir> below;
            try {
                below.emplace(dir.folder(entry.name));
            } catch (const std::exception& fault) {
                if (is_out_of_open_files(fault)) throw;
            }
            if (below) gather_unlisted(*below, at / entry.name, files, folders, vouched, found, within);
            else {
                found.push_back(name + "/");
                unwalked();
            }
            continue;
        }
        if (S_ISDIR(entry.info.st_mode)) unwalked();
        found.push_back(S_ISDIR(entry.info.st_mode) ? name + "/" : name);
    }
}

}  // namespace

namespace {

// What a package's manifest vouches for: its files, the folders they stand in, and the names
// taken whole (every entry below a vouched folder with it).
struct ListedNames {
    std::set<std::string> files;
    std::set<std::string> folders;
    std::set<std::string> vouched;

    bool lists(const fs::path& relative, const struct stat& info) const {
        for (fs::path up = relative; up.has_relative_path(); up = up.parent_path())
            if (vouched.contains(up.generic_string())) return true;
        const std::string name = relative.generic_string();
        return S_ISDIR(info.st_mode) ? folders.contains(name) : S_ISREG(info.st_mode) && files.contains(name);
    }
};

ListedNames listed_names(const Json& manifest) {
    ListedNames names;
    // A marker left by a promotion that stopped part way is ours too.
    names.vouched.insert(std::string(STAGING_MARKER_FILE));
    auto listed = manifest.is_object() ? manifest.find("packageFiles") : manifest.end();
    if (manifest.is_object() && listed != manifest.end() && listed->is_array()) {
        for (const Json& entry : *listed) {
            if (!entry.is_string()) continue;
            const std::string name = entry.get<std::string>();
            names.files.insert(name);
            for (fs::path parent = fs::path(name).parent_path(); parent.has_relative_path(); parent = parent.parent_path())
                names.folders.insert(parent.generic_string());
        }
    } else {
        // An older package lists only its top-level names.
        names.vouched.insert({std::string(MANIFEST_FILE), "Logs", "Reports"});
        auto named = manifest.is_object() ? manifest.find("files") : manifest.end();
        if (manifest.is_object() && named != manifest.end() && named->is_object())
            for (const auto& [key, value] : named->items())
                if (value.is_string() && !value.get<std::string>().empty())
                    names.vouched.insert(fs::path(value.get<std::string>()).begin()->string());
    }
    return names;
}

}  // namespace

std::vector<std::string> unlisted_package_entries(const Dir& folder, const Json& manifest,
                                                  std::optional<std::vector<FolderIdentity>>* within) {
    const ListedNames names = listed_names(manifest);
    std::vector<std::string> found;
    if (within) within->emplace();
    gather_unlisted(folder, fs::path(), names.files, names.folders, names.vouched, found, within);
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

// The digests of the top files exports of this engine wrote, by the key of their marks as written
// (their identities, each of a drive whose times show a rewrite): the next export under the same
// name knows them unread while they stand so. A few packages' worth.
constexpr std::size_t WRITTEN_FILES_KEPT = 32;
std::mutex written_files_lock;
std::vector<std::pair<std::string, std::string>> written_files;  // mark key, digest; oldest first

std::optional<std::string> written_digest(const FileIdentity& identity) {
    if (identity_cannot_tell_a_rewrite(identity)) return std::nullopt;
    const std::string key = mark_key(FileMark{identity, {}});
    const std::lock_guard<std::mutex> held(written_files_lock);
    for (const auto& [kept, digest] : written_files)
        if (kept == key) return digest;
    return std::nullopt;
}

// The digests the manifest keeps, by the names of their files below the package.
std::map<std::string, std::string> recorded_digests(const Json& manifest) {
    std::map<std::string, std::string> recorded;
    if (!manifest.is_object()) return recorded;
    const auto digests = manifest.find("fileSha256");
    if (digests != manifest.end() && digests->is_object()) {
        for (const auto& [name, digest] : digests->items())
            if (digest.is_string()) recorded[name] = digest.get<std::string>();
    } else {
        // An older package keeps the digest of its .PCG alone.
        const auto files = manifest.find("files");
        const auto pcg = manifest.find("pcgSha256");
        if (files != manifest.end() && files->is_object() && pcg != manifest.end() && pcg->is_string())
            if (const auto name = files->find("pcg"); name != files->end() && name->is_string())
                recorded[name->get<std::string>()] = pcg->get<std::string>();
    }
    return recorded;
}

// The files at the package's top a keyboard saves a set over (its .PCG and .KSC files) that the
// manifest lists but keeps no digest of that can be read: nothing proves them as the export wrote them.
std::set<std::string> undigested_set_files(const Json& manifest, const std::map<std::string, std::string>& recorded) {
    std::set<std::string> unproven;
    if (!manifest.is_object()) return unproven;
    const auto consider = [&](const Json& entry) {
        if (!entry.is_string()) return;
        const fs::path name(entry.get<std::string>());
        const std::string ending = lower_name(name.extension().string());
        if (!name.has_parent_path() && (ending == ".pcg" || ending == ".ksc") && !recorded.contains(name.string()))
            unproven.insert(name.string());
    };
    if (const auto listed = manifest.find("packageFiles"); listed != manifest.end() && listed->is_array())
        for (const Json& entry : *listed) consider(entry);
    if (const auto files = manifest.find("files"); files != manifest.end() && files->is_object())
        for (const auto& [key, entry] : files->items()) consider(entry);
    return unproven;
}

}  // namespace

std::vector<std::string> RecordedFileLooks::saved_over() const {
    std::vector<std::string> changed;
    for (const RecordedFileLook& file : files)
        if (file.saved_over) changed.push_back(file.name);
    return changed;  // in the order of the manifest's names, which a map keeps sorted
}

void note_written_files(const std::vector<FileMark>& written) {
    const std::lock_guard<std::mutex> held(written_files_lock);
    for (const FileMark& mark : written) {
        if (!mark.identity || identity_cannot_tell_a_rewrite(*mark.identity) || mark.digest.empty()) continue;
        const std::string key = mark_key(mark);
        std::erase_if(written_files, [&](const auto& kept) { return kept.first == key; });
        if (written_files.size() >= WRITTEN_FILES_KEPT) written_files.erase(written_files.begin());
        written_files.emplace_back(key, mark.digest);
    }
}

RecordedFileLooks look_at_recorded_files(const Dir& folder, const Json& manifest, const RecordedFileLooks* before,
                                         const std::shared_ptr<const Bytes>& base) {
    RecordedFileLooks out;
    const std::map<std::string, std::string> recorded = recorded_digests(manifest);
    for (const auto& [name, digest] : recorded) {
        const fs::path relative = fs::path(name).lexically_normal();
        if (name.empty() || relative.is_absolute() || relative.begin()->string() == "..") continue;
        RecordedFileLook& look = out.files.emplace_back(RecordedFileLook{name, std::nullopt, false, nullptr});
        const RecordedFileLook* then = nullptr;
        if (before)
            for (const RecordedFileLook& earlier : before->files)
                if (earlier.name == name && earlier.mark) then = &earlier;
        const bool pcg = lower_name(relative.extension().string()) == ".pcg";
        const std::uint64_t cap = set_file_cap(pcg ? SetFileKind::Pcg : SetFileKind::Ksc);
        try {
            UniqueFd fd(-1);
            try {
                fd = folder.open_regular(relative, cap);
            } catch (const FileError& fault) {
                // Gone: nothing of anyone's is lost with it.
                if (fault.error_number() == ENOENT) {
                    out.files.pop_back();
                    continue;
                }
                throw;
            }
            const FileIdentity now = identity_of(held_status(fd, folder.shown_for(relative)));
            // The same file as the earlier look found, by its identity where that tells: its verdict then.
            if (then && same_file(*then->mark, FileMark{now, {}}).same) {
                look = *then;
                continue;
            }
            // Read afresh, never a digest kept for the file's identity by a reader: a keyboard's save
            // of the same size may keep its date on a stick. Only what an export wrote and left as it
            // was, on a drive whose times show a rewrite, is known unread.
            if (!then)
                if (const std::optional<std::string> written = written_digest(now)) {
                    look.mark = FileMark{now, *written};
                    look.saved_over = *written != digest;
                    continue;
                }
            // Where only the bytes tell, the same bytes as then, read back a few parts at once
            // through the descriptor just opened.
            if (then && then->bytes)
                if (const std::optional<struct stat> held = holds_exactly(fd, *then->bytes, folder.shown_for(relative))) {
                    look = *then;
                    look.mark->identity = identity_of(*held);
                    continue;
                }
            // Read into the buffer kept for reads, whose pages are already in use; bytes a later look
            // compares keep that buffer until the last look lets them go.
            const bool kept = !then && identity_cannot_tell_a_rewrite(now);
            const std::shared_ptr<ScratchBytes> scratch = std::make_shared<ScratchBytes>();
            Bytes& bytes = scratch->bytes();
            // The .PCG the last export wrote is told by its bytes, each piece compared as it is read;
            // any other is hashed.
            std::optional<std::string> known;
            std::optional<KeptPcgPieces> kept_pcg;
            if (pcg && base) kept_pcg.emplace(base, static_cast<std::size_t>(now.size));
            if (kept_pcg && kept_pcg->kept()) {
                std::atomic<bool> same{true};
                const bool told = read_held_file_in_parts(
                    fd, cap, bytes, folder.shown_for(relative), [&](std::size_t from, std::size_t to) {
                        if (same.load(std::memory_order_relaxed) && !kept_pcg->same(ByteView(bytes), from, to))
                            same.store(false, std::memory_order_relaxed);
                    });
                if (told && same.load() && bytes.size() == static_cast<std::size_t>(now.size)) known = kept_pcg->digest();
                kept_pcg.reset();
                if (!told) known = kept_pcg_sha256(base, ByteView(bytes));
            } else {
                kept_pcg.reset();
                read_held_file_in_parts(fd, cap, bytes, folder.shown_for(relative));
                if (pcg) known = kept_pcg_sha256(base, ByteView(bytes));
            }
            const FileIdentity read_as = identity_of(held_status(fd, folder.shown_for(relative)));
            look.mark = FileMark{read_as, known            ? std::move(*known)
                                          : pcg && base ? pcg_sha256(base_hashed_ahead(base), base, ByteView(bytes))
                                                        : sha256_hex(ByteView(bytes))};
            look.saved_over = look.mark->digest != digest;
            if (kept && identity_cannot_tell_a_rewrite(read_as)) look.bytes = std::shared_ptr<const Bytes>(scratch, &bytes);
        } catch (const std::exception& fault) {
            // What cannot be read (or grew past any set file's size) cannot be vouched for; the
            // computer's own faults and a drive gone are said as what they are.
            const int error = os_error_number(fault);
            if (is_out_of_open_files(fault) || is_computer_fault(error) || is_drive_gone_number(error)) throw;
            look = RecordedFileLook{name, std::nullopt, true, nullptr};
        }
    }
    // One standing without a digest may be the keyboard's save: it counts as saved over.
    for (const std::string& name : undigested_set_files(manifest, recorded))
        if (folder.entry(name)) out.files.push_back(RecordedFileLook{name, std::nullopt, true, nullptr});
    std::sort(out.files.begin(), out.files.end(),
              [](const RecordedFileLook& a, const RecordedFileLook& b) { return a.name < b.name; });
    return out;
}

std::vector<std::string> saved_over_package_files(const Dir& folder, const Json& manifest) {
    return look_at_recorded_files(folder, manifest).saved_over();
}

namespace {

// "The package 'Gig' in /media/STICK holds a file that was saved over since Plexa Studio exported it
// (Gig.PCG): your keyboard may have saved your set there."
std::string saved_over_words(std::string_view slug, const fs::path& root, const std::vector<std::string>& changed) {
    return "The package '" + std::string(slug) + "' in " + root.string() + " holds " +
           (changed.size() == 1 ? "a file that was" : "files that were") + " saved over since Plexa Studio exported it (" +
           joined(changed, ", ") + "): your keyboard may have saved your set there.";
}

}  // namespace

std::string saved_over_refusal(std::string_view slug, const fs::path& root, const std::vector<std::string>& changed) {
    const bool one = changed.size() == 1;
    return saved_over_words(slug, root, changed) + " " + (one ? "It was" : "They were") +
           " kept, and nothing was changed. Export under another name, or move " + (one ? "it" : "them") +
           " out of the folder '" + std::string(slug) + "' first.";
}

std::string saved_over_warning(std::string_view slug, const fs::path& root, const std::vector<std::string>& changed) {
    const std::string them = changed.size() == 1 ? "it" : "them";
    return saved_over_words(slug, root, changed) + " An export under this name replaces " + them +
           " only once you agree to lose " + them + "; to keep " + them + ", export under another name, or move " + them +
           " out of the folder '" + std::string(slug) + "' first.";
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

// The 8 hex digits that follow `prefix` in `name`; "" when the name is not of that form.
std::string hex_after(const std::string& name, const std::string& prefix) {
    constexpr std::size_t HEX_DIGITS = 8;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + HEX_DIGITS) return {};
    std::string hex = name.substr(prefix.size());
    return hex.find_first_not_of("0123456789abcdef") == std::string::npos ? hex : std::string();
}

// The lock of a staging marker that no build holds. A marker takes its name whole, so an empty
// one is none of ours and is left alone.
std::optional<UniqueFd> take_marker(const Dir& dir, const std::string& name) {
    UniqueFd fd = dir.open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!lock_without_waiting(fd)) return std::nullopt;
    const std::optional<struct stat> info = held_regular_status(fd);
    if (!info || info->st_size == 0) return std::nullopt;
    return std::optional<UniqueFd>(std::move(fd));
}

bool export_written(const fs::path& relative, bool folder, std::string_view slug);

// The earlier package of ours, as replacing it requires: nothing in it but what its manifest
// lists, and each file it wrote holding that still unless the user agreed to lose it (its files
// told from the look `before` at them where they are the same files). Walked once: where all it
// holds is what an export writes, as its removal judges it, `removable` gets the tree judged, so
// the removal takes it instead of walking the package again.
bool still_our_package(const Dir& folder, std::string_view slug, const std::set<std::string>& agreed_to_lose,
                       const RecordedFileLooks* before, std::optional<JudgedTree>& removable,
                       RecordedFileLooks* looked = nullptr) {
    const std::shared_ptr<const Json> manifest = package_manifest(folder);
    if (!is_our_manifest(*manifest)) return false;
    const ListedNames names = listed_names(*manifest);
    // The recorded files are read on a thread of their own while the folders are listed: on a drive
    // whose times cannot tell a rewrite the .PCG's bytes come from memory, while each listing waits
    // for the drive.
    const auto look = [&folder, &manifest, before] { return look_at_recorded_files(folder, *manifest, before); };
    std::future<RecordedFileLooks> looking;
    try {
        looking = std::async(std::launch::async, look);
    } catch (const std::system_error&) {
        looking = std::async(std::launch::deferred, look);
    }
    bool written = true;
    std::optional<JudgedTree> tree = walk_held_folder(
        folder,
        [&](const fs::path& relative, const struct stat& info) {
            if (!names.lists(relative, info)) return false;
            const bool is_folder = S_ISDIR(info.st_mode);
            if (!owned_here(folder, info) || !export_written(relative, is_folder, slug) ||
                (!is_folder && (!S_ISREG(info.st_mode) || info.st_nlink != 1)))
                written = false;
            return true;
        },
        fs::path(STAGING_MARKER_FILE));
    if (!tree) return false;
    RecordedFileLooks looks = looking.get();
    const std::vector<std::string> changed = looks.saved_over();
    if (looked) *looked = std::move(looks);
    if (!std::all_of(changed.begin(), changed.end(), [&](const std::string& name) { return agreed_to_lose.contains(name); }))
        return false;
    if (written) removable = std::move(tree);
    return true;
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

// Why a removal kept what it was to remove: the reason it stopped and its words for the user.
struct RemovalKept {
    RemovalStop reason = RemovalStop::NotDeleted;
    std::string why;
};

// A folder whose removal stopped at something it could not delete.
constexpr std::string_view FOLDER_NOT_EMPTIED =
    "something in it could not be deleted: it was put there meanwhile, or the drive refused to delete it";
// ... at a file it could not read to prove it still the export's.
constexpr std::string_view FILE_NOT_READ =
    "a file in it could not be read, so nothing proves it is still what Plexa Studio exported";
// ... as its drive went away.
constexpr std::string_view DRIVE_WENT =
    "its drive went away (it may have been pulled out) while it was being removed";

// The words of a removal stopped for `reason`.
std::string removal_stop_words(RemovalStop reason) {
    switch (reason) {
        case RemovalStop::SavedOver: return "a file in it was saved over since Plexa Studio exported it";
        case RemovalStop::Unreadable: return std::string(FILE_NOT_READ);
        case RemovalStop::DriveGone: return std::string(DRIVE_WENT);
        case RemovalStop::None:
        case RemovalStop::NotDeleted: break;
    }
    return std::string(FOLDER_NOT_EMPTIED);
}

// Logs what stays and says why to `kept` (when asked); false, for the caller to hand back.
bool kept_for(const fs::path& shown, std::string_view logged, RemovalKept* kept, std::string told,
              RemovalStop reason = RemovalStop::NotDeleted) {
    keep_staging(shown, logged);
    if (kept) *kept = RemovalKept{.reason = reason, .why = std::move(told)};
    return false;
}

// Where the earlier package `slug` stays (`shown`, its hidden folder as the user sees it) once its
// removal kept it, and why: the keyboard is named only when a file was found saved over.
std::string kept_hidden_words(std::string_view slug, const fs::path& shown, const RemovalKept& kept) {
    const std::string start = "Your earlier package '" + std::string(slug) + "' was kept in the hidden folder \"" + shown.string() + "\": ";
    if (kept.reason == RemovalStop::SavedOver)
        return start + "it holds something that is not what Plexa Studio exported (your keyboard may have saved into it), so "
               "it stays there with everything Plexa Studio could not prove its own. Take out what you want to keep, then "
               "delete that folder.";
    return start + "it could not be removed (" + kept.why + "), so it stays there with everything Plexa Studio could not "
           "remove. Take out what you want to keep, then delete that folder.";
}

// Removes the folder `name` of `root`, held as `folder` and proven one (its marker or proof
// `marker`), when it holds nothing but what an export writes: judged through descriptors held
// open, then removed through those very ones (a folder swapped, linked or mounted in meanwhile is
// never entered), `marker` last, still locked, then the folder's name while it names the folder
// judged. True when it went; what stays is logged. `paused`: its caller held at the test hook's
// pause of a removal already, which is then not held again here (each removal is held once).
// `recorded`: the record of its emptying, when it was written before the removal began.
bool remove_export_files(const Dir& root, const std::string& name, const Dir& folder, std::string_view slug,
                         const std::string& marker, std::string_view crash_at = {}, UniqueFd* lock = nullptr,
                         std::optional<JudgedTree> judged = std::nullopt,
                         const std::function<FileVerdict(const fs::path&)>& still_ours = {}, RemovalKept* kept = nullptr,
                         bool paused = false, WorkRecord recorded = {}) {
    const fs::path shown = root.shown_for(name);
    const std::optional<JudgedTree> tree =
        judged ? std::move(judged)
               : judge_owned_tree(
                     folder, [&](const fs::path& relative, bool is_folder) { return export_written(relative, is_folder, slug); },
                     fs::path(marker));
    if (!tree) return kept_for(shown, "it holds what no export writes", kept, "it holds files Plexa Studio does not write");
    if (!paused) pause_at_injected_step("QUORVEX_PAUSE_REMOVE", shown);
    // The proof goes before its folder: recorded first, a stop between the two leaves the empty
    // folder for the next start to remove. The record proves only the folder found empty, so it is
    // written (and flushed on the engine's own disk) while the files go: one found not empty by a
    // start is left for the sweep of what its proof proves. Without room for the record the removal
    // goes on as ever.
    WorkRecord emptying = std::move(recorded);
    const bool recorded_before = emptying.written();
    const auto record_emptying = [&]() noexcept {
        try {
            if (const Json proof = emptied_folder_proof(root, name); !proof.is_null())
                emptying = WorkRecord(EMPTIED_FOLDER_WORK, root, {name}, Json::object({{name, proof}}));
        } catch (const std::exception&) {
        }
    };
    JoinedThread recording;
    if (!recorded_before) {
        try {
            recording.thread = std::thread(record_emptying);
        } catch (const std::system_error&) {
            // No thread to spare: recorded once the files are gone.
        }
    }
    const TreeRemoval emptied = remove_judged_tree(*tree, [&](const fs::path&) {
        // Cut after its first file: the rest, and the record that proves them, still stand.
        if (!crash_at.empty() && PACKAGE_FAULT_HOOK) crash_point("QUORVEX_KILL_PACKAGE_WRITE", crash_at);
    }, still_ours);
    if (!recording.join() && emptied && !recorded_before) record_emptying();
    if (!emptied)
        return kept_for(shown, "it changed while it was swept", kept, removal_stop_words(emptied.stop), emptied.stop);
    (void)folder.remove_file(marker);
    // Let go once its name is gone: a FUSE drive keeps a removed file that is still open under a
    // hidden name, and the folder would not be empty.
    if (lock) *lock = UniqueFd(-1);
    if (root.remove_empty_folder(name, folder)) return true;
    const RemovalStop reason = drive_answers(root) ? RemovalStop::NotDeleted : RemovalStop::DriveGone;
    return kept_for(shown, "it changed while it was swept", kept, removal_stop_words(reason), reason);
}

// Deletes a staging folder an export left when it can prove the folder is one: a folder of ours,
// its marker ours and made for this folder's name and locked by nobody, and nothing in it but what
// an export writes, reached without a link. True when it went; what stays is logged.
bool remove_left_staging(const Dir& root, const std::string& name, std::string_view slug) {
    const std::optional<Dir> folder = owned_folder_in(root, name);
    if (!folder) {
        keep_staging(root.shown_for(name), "not a folder of ours");
        return false;
    }
    const std::string marker(STAGING_MARKER_FILE);
    // A build cut while its marker was placed leaves the marker's temporary: ours when it proves so.
    settle_marker_temporaries(*folder, marker, [&](const UniqueFd& fd) { return marker_fd_holds(fd, name); }, true);
    if (remove_lone_empty_marker(root, name, *folder, marker)) return true;
    if (!folder->entry(marker)) {
        // A build killed between its folder and its marker leaves it empty.
        if (root.remove_empty_folder(name, *folder)) return true;
        keep_staging(root.shown_for(name), "no marker");
        return false;
    }
    UniqueFd held = folder->open(marker, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (held.valid() && !lock_without_waiting(held)) return false;  // a running build's
    if (!held.valid() || !marker_fd_holds(held, name)) {
        keep_staging(root.shown_for(name), "its marker is not ours");
        return false;
    }
    // The marker goes last, still locked, so a folder that changed meanwhile keeps it.
    return remove_export_files(root, name, *folder, slug, marker, {}, &held);
}

// Flushes the staging folder, writing meanwhile into the earlier package, before it is renamed to
// `hidden`, the proof a later sweep asks of a ".replaced-" folder before it deletes it. The proof
// is written whole (write_whole), locked from its first byte so that a sweep leaves a proof
// being made alone, and flushed while the package is: where the disk is busy each flush waits for
// the disk's cache, and one after the other they would wait twice. A proof that cannot be written
// leaves the folder only kept, never lost; a fault of the package's flush is thrown, its proof
// never named. `beside`, when given, runs on a thread of its own while both are flushed, and is
// done before they count as flushed (nothing is done beside it when no thread is to be had).
// `flushed` names the staging folder's files flushed whole already and not written since.
void flush_with_replaced_proof(const Dir& staging, const Dir* package, const std::string& hidden,
                               const std::function<void()>& beside, const std::set<fs::path>& flushed) {
    bool package_flushed = false;
    bool package_failed = false;
    const auto flush_package = [&] {
        package_flushed = true;
        try {
            // Each file by its own descriptor, then each folder: the wait is for this package's
            // bytes, never for what anyone else has left unwritten on the same disk.
            staging.flush_all(flushed);
        } catch (...) {
            package_failed = true;
            throw;
        }
    };
    if (package) {
        try {
            const std::string text = new_marker_text(hidden);
            const fs::path proof(STAGING_MARKER_FILE);
            UniqueFd held(-1);  // the proof's lock, kept until it has its name
            const auto locked = [&](const UniqueFd& fd) {
                lock_waiting(fd, package->shown_for(proof));
                held = duplicate(fd);
                if (!held.valid()) throw_os_error(errno, package->shown_for(proof).string());
                if (PACKAGE_FAULT_HOOK) crash_point("QUORVEX_KILL_PACKAGE_WRITE", "empty replaced proof");
            };
            const auto flushed_both = [&] {
                int synced = -1;
                std::thread flushing;
                std::thread besides;
                try {
                    flushing = std::thread([&synced, &held] { synced = flush_held(held); });
                } catch (const std::system_error&) {
                    // Flushed after the package instead.
                }
                try {
                    if (beside) besides = std::thread(beside);
                } catch (const std::system_error&) {
                    // Not done beside the flush.
                }
                try {
                    flush_package();
                } catch (...) {
                    if (flushing.joinable()) flushing.join();
                    if (besides.joinable()) besides.join();
                    throw;
                }
                if (flushing.joinable()) flushing.join();
                else synced = flush_held(held);
                if (besides.joinable()) besides.join();
                if (synced != 0) throw_os_error(synced, package->shown_for(proof).string());
                if (PACKAGE_FAULT_HOOK) crash_point("QUORVEX_KILL_PACKAGE_WRITE", "replaced proof");
            };
            write_whole(*package, proof, ByteView(std::string_view(text)),
                        WholeFile{.flush = false, .mode = 0600, .before_name = flushed_both, .made = locked});
        } catch (const std::exception&) {
            if (package_failed) throw;
        }
    }
    if (!package_flushed) flush_package();
}

void drop_replaced_proof(const Dir& package, const std::string& hidden) noexcept {
    // The proof read and removed through the package folder held: never one found through a link.
    const std::string name(STAGING_MARKER_FILE);
    if (marker_in_holds(package, name, hidden)) (void)package.remove_file(name);
}

// Deletes an earlier package a promotion set aside (`name` in `root`, held as `folder`) when it
// can prove it did: a folder of ours holding the proof written for its name and nothing but what an
// export writes. True when it went; what stays is logged.
// `judged`, when given, is the tree its promotion judged it as, its marker left out, and the
// record of its emptying (`emptying`) its promotion wrote.
bool remove_replaced(const Dir& root, const std::string& name, const Dir& folder, std::string_view slug,
                     std::optional<JudgedTree> judged = std::nullopt, const std::set<std::string>& agreed = {},
                     RecordedFileLooks looked = {}, RemovalKept* kept = nullptr, WorkRecord emptying = {}) {
    const std::string proof(STAGING_MARKER_FILE);
    // A promotion hands the tree it judged with its looks: the proof is read beside the judging below.
    const bool promoted = judged.has_value();
    const auto no_proof = [&] {
        return kept_for(root.shown_for(name), "no proof that an export set it aside", kept,
                        "the proof that Plexa Studio set it aside could not be written or read there");
    };
    if (!promoted && !marker_in_holds(folder, proof, name)) return no_proof();
    // Only what its manifest proves the export's goes, never a file by its name alone: a removal
    // cut short leaves the manifest, which goes last, while any file it lists stands.
    const std::shared_ptr<const Json> manifest = package_manifest(folder);
    const bool listed = is_our_manifest(*manifest);
    WrittenFilesLook written;  // a sweep's look at the files its manifest marks, all at once, here
    if (!judged) {
        if (listed) {
            if (!still_our_package(folder, slug, agreed, nullptr, judged, &looked) || !judged)
                return kept_for(root.shown_for(name), "it holds what its manifest does not prove the export's", kept,
                                "it holds what Plexa Studio could not prove it exported");
            // A sample, log or report saved under its name since the export wrote it is the
            // keyboard's or the user's.
            written = look_at_written_files(folder, *manifest);
            if (!written.saved.empty())
                return kept_for(root.shown_for(name),
                                "it holds files saved there since the export wrote them: " + joined(written.saved, ", "), kept,
                                "files in it were saved over since Plexa Studio exported them", RemovalStop::SavedOver);
            if (!written.unreadable.empty())
                return kept_for(root.shown_for(name),
                                "it holds files that could not be read: " + joined(written.unreadable, ", "), kept,
                                std::string(FILE_NOT_READ), RemovalStop::Unreadable);
        } else {
            // Without its manifest nothing proves a file the export's: only its empty folders go.
            judged = judge_owned_tree(folder, [](const fs::path&, bool is_folder) { return is_folder; }, fs::path(proof));
            if (!judged)
                return kept_for(root.shown_for(name), "it holds files no record proves the export's", kept,
                                "it holds files no record proves Plexa Studio exported");
        }
    }
    // Whether the file `name` still holds what its package was proven by: one saved over since stays,
    // and so does everything not yet removed.
    const std::map<std::string, std::string> recorded = recorded_digests(*manifest);
    const auto judge_again = [&folder, &recorded, &looked](const std::string& name) {
        const auto digest = recorded.find(name);
        if (digest == recorded.end()) return FileVerdict::SavedOver;
        if (const int injected = injected_read_fault(name)) throw_os_error(injected, folder.shown_for(name).string());
        const Json one = Json::object({{"fileSha256", Json::object({{name, digest->second}})}});
        const RecordedFileLooks now = look_at_recorded_files(folder, one, &looked);
        if (now.files.empty() || !now.files.front().saved_over) return FileVerdict::Ours;
        // Told saved over with no mark: it could not be read.
        return now.files.front().mark ? FileVerdict::SavedOver : FileVerdict::Unreadable;
    };
    // A sample, log or report saved under its name since the export wrote it stays, whoever removes
    // the package: the sweep's look is asked again, the promotion asks each file's mark, just before
    // it goes.
    const std::map<std::string, FileMark> marks = listed ? recorded_file_marks(*manifest) : std::map<std::string, FileMark>{};
    // Those judgings begin together, each on a thread of its own, before any file goes (for a
    // promotion, as the proof is read): on a drive whose times cannot tell a rewrite each reads its
    // file's bytes again while the others and their marks are asked and removed through the drive
    // (the files the keyboard saves over go last); each verdict is waited for just before its own
    // file goes.
    std::map<std::string, std::shared_future<FileVerdict>> verdicts;
    const auto begin_judging = [&] {
        if (!listed) return;
        for (const RecordedFileLook& look : looked.files) {
            // One its mark judges is never read again: a read still under way as it is removed
            // keeps it on a FUSE drive under a hidden name, and its folder would stay.
            if (agreed.contains(look.name) || marks.contains(look.name)) continue;
            try {
                verdicts.emplace(look.name, std::async(std::launch::async, judge_again, look.name).share());
            } catch (const std::system_error&) {
                verdicts.emplace(look.name, std::async(std::launch::deferred, judge_again, look.name).share());
            }
        }
    };
    // Held here by the test hook before any of them begins, and only here.
    pause_at_injected_step("QUORVEX_PAUSE_REMOVE", root.shown_for(name));
    begin_judging();
    if (promoted && !marker_in_holds(folder, proof, name)) return no_proof();
    // The files the keyboard saves over go last but the manifest, each just after it is judged again.
    const auto recorded_look = [&looked](const JudgedTree::File& file) {
        const std::string name = file.relative.generic_string();
        return std::any_of(looked.files.begin(), looked.files.end(),
                           [&](const RecordedFileLook& look) { return look.name == name; });
    };
    const auto manifest_at = std::stable_partition(
        judged->files.begin(), judged->files.end(),
        [](const JudgedTree::File& file) { return file.relative != MANIFEST_FILE; });
    std::stable_partition(judged->files.begin(), manifest_at,
                          [&](const JudgedTree::File& file) { return !recorded_look(file); });
    const auto still_ours = [&](const fs::path& relative) {
        if (!listed) return FileVerdict::SavedOver;
        const std::string file = relative.generic_string();
        if (agreed.contains(file)) return FileVerdict::Ours;
        if (written.judged.contains(file)) return still_as_judged(folder, file, written);
        if (const auto mark = marks.find(file); mark != marks.end()) return holds_written_mark(folder, file, mark->second);
        const auto verdict = verdicts.find(file);
        return verdict == verdicts.end() ? FileVerdict::Ours : verdict->second.get();
    };
    // The proof goes last: a removal cut short leaves it, and it alone lets a later sweep finish.
    return remove_export_files(root, name, folder, slug, proof, "replaced removal", nullptr, std::move(judged), still_ours, kept,
                               true, std::move(emptying));
}

// Whether a folder of `around` (a held folder's identities_up) is one of the running system's
// (devices, processes, kernel settings) that look like folders but hold no disk.
bool in_system_folder(const std::vector<FolderIdentity>& around) {
    for (const char* system : {"/dev", "/proc", "/sys"})
        if (const std::optional<struct stat> folder = look_at_named(system);
            folder && S_ISDIR(folder->st_mode) &&
            std::find(around.begin(), around.end(), folder_identity(*folder)) != around.end())
            return true;
    return false;
}

}  // namespace

void remove_old_staging(const Dir& root, std::string_view slug) {
    learn_drive_owner(root);
    const std::string partial_prefix = staging_name(slug, "");
    const std::string replaced_prefix = replaced_name(slug, "");
    const std::string marker(STAGING_MARKER_FILE);
    std::vector<std::pair<std::string, std::string>> partial;
    std::vector<std::pair<std::string, std::string>> replaced;
    std::vector<HeldEntry> entries;
    try {
        entries = root.list();
    } catch (const std::exception&) {
        return;  // nothing listed, nothing swept
    }
    for (const HeldEntry& entry : entries) {
        const std::string& name = entry.name;
        const std::string partial_hex = hex_after(name, partial_prefix);
        const std::string replaced_hex = hex_after(name, replaced_prefix);
        if (partial_hex.empty() && replaced_hex.empty()) continue;
        if (!S_ISDIR(entry.info.st_mode)) {
            keep_staging(root.shown_for(name), "not a folder of ours");
            continue;
        }
        if (!partial_hex.empty()) partial.emplace_back(name, partial_hex);
        if (!replaced_hex.empty()) replaced.emplace_back(name, replaced_hex);
    }
    const std::string package(slug);
    // A promotion cut while it wrote the proof into the earlier package leaves the proof's
    // temporary there, made for the hidden name of one of these folders: ours, so it goes.
    if (const std::optional<Dir> standing = owned_folder_in(root, package)) {
        std::set<std::string> hidden;
        for (const auto& found : {partial, replaced})
            for (const auto& [name, hex] : found) hidden.insert(replaced_name(slug, hex));
        // One cut before its first byte holds nothing of anyone's: in a package of ours it goes too.
        settle_marker_temporaries(*standing, marker, [&](const UniqueFd& fd) {
            return std::any_of(hidden.begin(), hidden.end(), [&](const std::string& name) { return marker_fd_holds(fd, name); });
        }, false, is_our_package(*standing));
    }
    // A promotion under way renames its earlier package to ".replaced-" with its staging folder's
    // digits while it still owns that folder.
    std::set<std::string> owned;
    for (const auto& [name, hex] : partial)
        if (!remove_left_staging(root, name, slug)) owned.insert(hex);

    // Only a folder holding the proof a promotion wrote for its name is one it set aside. Each is
    // opened once here, and proven, restored or removed through that descriptor.
    std::vector<std::pair<std::string, Dir>> ours;
    for (const auto& [name, hex] : replaced) {
        if (owned.contains(hex)) continue;
        std::optional<Dir> folder = owned_folder_in(root, name);
        if (!folder) keep_staging(root.shown_for(name), "not a folder of ours");
        else if (!marker_in_holds(*folder, marker, name))
            keep_staging(root.shown_for(name), "no proof that an export set it aside");
        else if (is_our_package(*folder)) ours.emplace_back(name, std::move(*folder));
        else remove_replaced(root, name, *folder, slug);  // a removal cut short after its manifest: its empty folders
    }
    if (!root.entry(package) && !ours.empty()) {
        // No package under its name: the newest that a promotion set aside comes back.
        auto written = [](const Dir& folder) {
            const std::optional<struct stat> info = folder.entry(std::string(MANIFEST_FILE));
            return info ? std::pair(info->st_mtim.tv_sec, info->st_mtim.tv_nsec) : std::pair<time_t, long>(0, 0);
        };
        auto newest = std::max_element(ours.begin(), ours.end(),
                                       [&](const auto& a, const auto& b) { return written(a.second) < written(b.second); });
        // Only the folder proven, its proof read through it: one put under its name since goes back
        // where it stood.
        if (!marker_in_holds(newest->second, marker, newest->first) ||
            rename_held_folder(root, newest->first, root, package, newest->second) != 0)
            return;
        ours.erase(newest);
    }
    // Only once our package stands are the packages it replaced deleted.
    const std::optional<Dir> standing = owned_folder_in(root, package);
    if (!standing || !is_our_package(*standing)) return;
    for (const auto& [name, folder] : ours) remove_replaced(root, name, folder, slug);
    if (std::optional<UniqueFd> lock = take_marker(*standing, marker)) (void)standing->remove_file(marker);
}

namespace {

std::string moved_root_text(const fs::path& root, const std::string& exported) {
    return "The output folder " + root.string() + " was moved or replaced while " + exported +
           " was being prepared, so nothing was exported. Choose the output folder again.";
}

// The output folder held as `output`, named `place` in words: itself when it is named so already,
// else another descriptor of it under that name.
std::shared_ptr<const Dir> shown_at(const std::shared_ptr<const Dir>& output, const fs::path& place) {
    if (output->shown() == place) return output;
    return std::make_shared<const Dir>(output->copy().shown_as(place));
}

// The earlier package an export replaces, for its result: which one (where, and when it was
// exported) and what it held.
std::string earlier_package_words(const std::string& slug, const fs::path& root, const Json& manifest,
                                  const std::vector<std::string>& lost) {
    std::string when;
    if (const auto created = manifest.find("createdUtc"); created != manifest.end() && created->is_string()) {
        // "2027-01-03T08:50:12+00:00" as "2027-01-03 08:50 UTC".
        const std::string text = created->get<std::string>();
        if (text.size() >= 16 && text[10] == 'T') when = ", exported " + text.substr(0, 10) + " " + text.substr(11, 5) + " UTC,";
    }
    std::string said = "Your earlier package '" + slug + "' in " + root.string() + when + " was replaced: it held ";
    if (lost.empty()) return said + "only what Plexa Studio wrote there.";
    return said + "what Plexa Studio wrote there, and " + joined(lost, ", ") + " saved over since, which you agreed to lose.";
}

std::string moved_staging_text(const fs::path& root, const std::string& exported) {
    return "The folder Plexa Studio was putting " + exported + " together in, in " + root.string() +
           ", was moved or replaced while it was written, so " + exported +
           " was not exported. Nothing outside it was written; export again.";
}

}  // namespace

void PackageBuild::names_and_folders() {
    if (request_.strategy != "hybrid")
        throw ValueError("That export strategy is not known; only \"hybrid\" is.");
    slug_ = request_.naming.folder;
    // No folder is chosen yet: the sets and sounds are checked alone.
    if (request_.checks_only) return;
    const std::string root_text = strip_unicode(request_.output_dir ? request_.output_dir->shown().string() : std::string());
    // A relative folder would be found from wherever the engine happened to start.
    if (!root_text.empty() && !fs::path(root_text).is_absolute())
        throw ValueError(std::string(OUTPUT_FOLDER_NOT_WHOLE));
    // The output folder was opened once, where the request named it; everything after acts through
    // it, and the path is for words alone.
    if (root_text.empty() || !output_)
        throw ValueError(std::string(OUTPUT_FOLDER_MISSING));
    // Named where the held folder stands, as its descriptor tells, not by walking the path again.
    const std::string place = output_->real_place();
    root_ = place.empty() ? fs::path(root_text).lexically_normal() : fs::path(place);
    // Judged by what the held folder is and lies in, whatever path leads there now.
    // The very folder the user chose, or nothing: a drive pulled out or unmounted since leaves at
    // its path the empty folder it was mounted on, on the computer's own disk.
    if (request_.output_identity)
        if (const std::optional<OutputFolderIdentity> identity = output_folder_identity(*output_);
            identity != request_.output_identity)
            throw ValueError(chosen_folder_gone_text(identity && identity->same_drive(*request_.output_identity)));
    const std::vector<FolderIdentity> around = output_->identities_up();
    if (in_system_folder(around))
        throw ValueError("Choose an output folder on a disk: the folder chosen is one of the system's own.");
    package_dir_ = root_ / slug_;
    if (!request_.folder_decided)
        if (const PlaceInside inside = package_place_inside(project_, data_folder(), *output_, slug_))
            throw ValueError(place_refusal(inside, "The package cannot go", "Choose another output folder."));
    // A drive that keeps no owners (a stick mounted for all users) is known before anything there is judged.
    learn_drive_owner(*output_);
    if (!request_.allow_existing && output_->entry(slug_))
        throw ValueError("A folder named '" + slug_ + "' already exists in " + root_.string() + ".");
    // The one choice of this export: every step after, and the result, take this name.
    const PackageFolderChoice choice = request_.folder_decided
                                           ? request_.folder_decided->choice
                                           : choose_package_folder(*output_, request_.naming, !request_.dry_run);
    slug_ = choice.name;
    package_dir_ = root_ / slug_;
    result_.package = {shown_at(output_, root_), slug_, true};
    result_.folder_note = choice.note;
    if (choice.replaces) {
        // The folder the choice just opened and read (its descriptor shared: a folder opened again
        // is two requests to a FUSE drive's driver), else (a choice an earlier request made) opened now.
        std::optional<Dir> earlier = [&]() -> std::optional<Dir> {
            if (!choice.earlier) return owned_folder_in(*output_, slug_);
            Dir shared = duplicate(*choice.earlier);
            return shared.valid() ? std::move(shared) : choice.earlier->copy();
        }();
        const std::shared_ptr<const Json> manifest =
            choice.earlier_manifest ? choice.earlier_manifest : earlier ? package_manifest(*earlier) : nullptr;
        if (!manifest || !is_our_manifest(*manifest)) throw ValueError(foreign_folder_refusal(slug_, root_));
        // Replacing the earlier package deletes it whole: only while it holds nothing but its own files.
        // One walk tells both; a folder it did not enter is walked whole for the sets.
        std::optional<std::vector<FolderIdentity>> within;
        const std::vector<std::string> found = unlisted_package_entries(*earlier, *manifest, &within);
        if (std::optional<ImportedSetFolder> set = within ? imported_set_among(project_, *earlier, *within)
                                                          : imported_set_inside(project_, *earlier))
            throw ValueError("The folder '" + slug_ + "' in " + root_.string() + " holds " + imported_set_words(*set) +
                             ". Choose another name or folder; nothing was changed.");
        if (!found.empty()) throw ValueError(unlisted_entries_refusal(slug_, root_, found));
        earlier_package_ = true;
        earlier_pending_ = EarlierPending{std::move(*earlier), manifest, choice.name == request_.naming.folder};
        // The look begun while the build planned, still reading, is waited for once the steps
        // before the first byte are done: its verdict is needed only then.
        const bool reading = earlier_look_.valid() &&
                             earlier_look_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        if (!reading) judge_earlier_files();
    }
    if (!request_.folder_chosen) return;
    // Its flush is the disk's time, not the planning's: the two go side by side.
    try {
        folder_marked_ = std::async(std::launch::async, request_.folder_chosen, slug_);
    } catch (const std::system_error&) {
        request_.folder_chosen(slug_);
    }
}

void PackageBuild::judge_earlier_files() {
    if (!earlier_pending_) return;
    const EarlierPending pending = std::move(*std::exchange(earlier_pending_, std::nullopt));
    const Json& manifest = *pending.manifest;
    // A file the keyboard saved over is the user's: lost only on their word, naming it. The
    // look is kept for the promotion's, which then reads only what is not the same file.
    // The look begun while the build planned stands where it looked at this very folder.
    std::optional<EarlierLook> ahead;
    if (earlier_look_.valid()) ahead = earlier_look_.get();
    if (ahead && ahead->folder && ahead->manifest && pending.typed_name &&
        (ahead->manifest == pending.manifest || *ahead->manifest == manifest) &&
        same_held_folder(*ahead->folder, pending.folder))
        earlier_files_ = std::move(ahead->files);
    else
        earlier_files_ = look_at_recorded_files(pending.folder, manifest, nullptr, judged_base_);
    std::vector<std::string> changed = earlier_files_.saved_over();
    if (std::any_of(changed.begin(), changed.end(),
                    [&](const std::string& name) { return !request_.agreed_to_lose.contains(name); })) {
        // A dry run (the checks before an export) replaces nothing: it tells what the export asks.
        if (!request_.dry_run) throw ValueError(saved_over_refusal(slug_, root_, changed));
        tell_user(saved_over_warning(slug_, root_, changed));
    }
    earlier_told_ = earlier_package_words(slug_, root_, manifest, changed);
}

void PackageBuild::wait_for_mark() {
    if (folder_marked_.valid()) folder_marked_.get();
}

const Dir& PackageBuild::data_folder() {
    if (env_.data_folder) return *env_.data_folder;
    // Built without the engine's held folder (a tool, a test): the data folder where it stands now.
    if (!own_data_folder_) {
        try {
            own_data_folder_ = std::make_shared<const Dir>(open_named_folder(env_.data_dir));
        } catch (const std::exception& fault) {
            if (is_out_of_open_files(fault)) throw;
            own_data_folder_ = std::make_shared<const Dir>();
        }
    }
    return *own_data_folder_;
}

void PackageBuild::start_sweep() {
    if (request_.dry_run || !output_) return;
    // It holds its own share of the output folder and its own copy of the name: nothing of this
    // build's that the planning changes meanwhile.
    try {
        sweep_ = std::async(std::launch::async, [root = output_, slug = request_.naming.folder] { remove_old_staging(*root, slug); });
    } catch (const std::system_error&) {
        // No thread to spare: the leftovers step sweeps.
    }
}

void PackageBuild::look_ahead_at_earlier() {
    if (request_.dry_run || request_.checks_only || !output_ || !request_.allow_existing) return;
    // Only where the .PCG this engine wrote last is kept to tell it by: any other is digested from
    // the states of the base the plan chooses, which the names step has.
    std::shared_ptr<const Bytes> kept_base = kept_written_base();
    if (!kept_base) return;
    // The reads need the CPU while the plan does and the drive is idle; the look is the names
    // step's, made a moment earlier: what is saved into the package after it, the promotion's look
    // finds. A fault here is the names step's to meet again, in its own order.
    try {
        earlier_look_ = std::async(std::launch::async, [root = output_, name = request_.naming.folder,
                                                        base = std::move(kept_base)] {
            EarlierLook look;
            try {
                look.folder = owned_folder_in(*root, name);
                if (look.folder) look.manifest = package_manifest(*look.folder);
                if (look.manifest && is_our_manifest(*look.manifest))
                    look.files = look_at_recorded_files(*look.folder, *look.manifest, nullptr, base);
            } catch (...) {
                return EarlierLook{};
            }
            return look;
        });
    } catch (const std::system_error&) {
        // No thread to spare: the names step looks.
    }
}

void PackageBuild::recover_leftovers() {
    if (sweep_.valid()) return sweep_.get();
    if (request_.dry_run || !output_) return;
    remove_old_staging(*output_, request_.naming.folder);
}

std::string PackageBuild::own_set_name() const {
    const DonorRecord* own = result_.package_mode == PACKAGE_MODE_SET_ADDING ? add_base_donor(copy_) : nullptr;
    return own ? own->name : std::string();
}

std::string PackageBuild::exported_set() const { return exported_set_words(own_set_name()); }

std::string renamed_folder_loss_refusal(const fs::path& root, const std::string& own_set) {
    return "The drive " + root.string() +
           " loses what a folder holds when the folder is renamed (its file system's driver does), so " +
           exported_set_words(own_set) +
           " cannot be put there whole. Export it to a folder on this computer, then copy that folder onto the "
           "drive.";
}

void PackageBuild::create_staging() {
    wait_for_mark();
    // The output folder the checks looked at, opened once: what follows is made and renamed through it.
    if (!output_) throw ValueError(moved_root_text(root_, exported_set()));
    const Dir& root = *output_;
    if (std::string refusal = drive_refusal(root, root_, own_set_name()); !refusal.empty()) throw ValueError(refusal);
    for (int attempt = 1;; ++attempt) {
        const std::string made = staging_name(slug_, random_hex8());
        const fs::path staging = root_ / made;
        // The package's own folder follows the one rule of everything in it: the user's umask
        // decides (0755 as a rule), as it does for a folder the user makes there. Made beneath the
        // output folder held, and taken only while it is this user's and empty.
        std::optional<Dir> folder;
        try {
            folder.emplace(root.make_folder(made));
        } catch (const FilePermissionError&) {
            throw PermissionError(unwritable_folder_text());
        } catch (const FileError& fault) {
            const int error = fault.error_number();
            if (error == EACCES || error == EPERM || error == EROFS) throw PermissionError(unwritable_folder_text());
            if (error == EEXIST && attempt < 3) continue;
            throw;
        }
        // The marker is the folder's first entry, whole under its name from the start and locked
        // for as long as this build owns the folder: a marked folder that nobody holds is a leftover.
        int error = 0;
        std::optional<UniqueFd> lock;
        try {
            // The token that tells a later export's sweep this folder is ours; it never reaches the package.
            lock.emplace(place_marker(
                *folder, std::string(STAGING_MARKER_FILE), made,
                [] {
                    if (PACKAGE_FAULT_HOOK) crash_point("QUORVEX_KILL_PACKAGE_WRITE", "staging marker");
                },
                &staging_marker_flushed_));
        } catch (const FileError& fault) {
            error = fault.error_number();
        } catch (...) {
            root.remove_empty_folder(made, *folder);
            throw;
        }
        if (error) {
            // Another build's clean-up took the folder while it was still empty.
            if (error == ENOENT && attempt < 3) continue;
            root.remove_empty_folder(made, *folder);
            throw_os_error(error, staging.string());
        }
        staging_ = staging;
        staging_name_ = made;
        staging_lock_.emplace(std::move(*lock));
        staging_dir_ = std::make_shared<const Dir>(std::move(*folder));
        break;
    }
}

void PackageBuild::follow_moved_root() noexcept {
    // The package has taken its name: the export is done, and whatever this look meets is told
    // beside it, never as the export's failure.
    try {
        tell_where_root_went();
    } catch (const std::exception& fault) {
        try {
            log("output_folder_not_followed", Json::object({{"error", std::string(own_fault_name(fault))}}));
            tell_user(root_gone_after_promotion_text());
        } catch (...) {
        }
    }
}

std::string PackageBuild::root_gone_after_promotion_text() const {
    return "The output folder " + root_.string() + " went away or was moved just after " + exported_set() +
           " was exported into it (its drive may have been pulled out); the package '" + slug_ +
           "' was whole by then. Plug the drive in again, or look where the folder went, to find it.";
}

void PackageBuild::tell_where_root_went() {
    if (!output_) return;
    const std::optional<fs::path> now = current_place(*output_);
    // The folder has no name any more (its drive unmounted or pulled out just after the package
    // took its name there): the package was whole by then, and the user is told where to find it.
    if (!now && output_has_no_place()) {
        tell_user(root_gone_after_promotion_text());
        return;
    }
    if (!now) {
        // Where the system cannot tell the folder's new place, the user is told it moved.
        std::optional<struct stat> named;
        try {
            named = open_named_folder(root_, {.recorded = true}).entry(".");
        } catch (const std::exception&) {
        }
        const std::optional<struct stat> held = output_->entry(".");
        if (held && (!named || named->st_dev != held->st_dev || named->st_ino != held->st_ino))
            tell_user("The output folder " + root_.string() +
                      " was moved or renamed while " + exported_set() + " took its name; your package is in that folder, "
                      "under the name '" + slug_ + "'.");
        return;
    }
    if (*now == root_) return;
    const fs::path package = *now / slug_;
    // The result names the package where it is now.
    try {
        result_.package.output = shown_at(output_, *now);
    } catch (const std::exception& fault) {
        // Out of open files: the sentence below still says where it went.
        if (!is_out_of_open_files(fault)) throw;
    }
    tell_user("The output folder " + root_.string() + " was moved to " + now->string() +
              " while " + exported_set() + " took its name; your package is in " + package.string() + ".");
}

void PackageBuild::forget_staging() noexcept {
    package_listings_.reset();
    staging_dir_.reset();
    staging_name_.clear();
    staging_.clear();
    staging_lock_.reset();
}

void PackageBuild::remove_staging() noexcept {
    if (!staging_dir_ || !output_) return;
    // Only the folder this build made: what was put under its name since stays.
    if (names_held_folder(*output_, staging_name_, *staging_dir_)) {
        // A FUSE drive keeps the marker, removed while locked, under a hidden name until it is let go.
        if (!output_->remove_tree(staging_name_, *staging_dir_) && staging_lock_) {
            staging_lock_.reset();
            output_->remove_empty_folder(staging_name_, *staging_dir_);
        }
    } else {
        keep_staging(staging_, "it was moved while the export wrote it");
    }
    forget_staging();
}

void PackageBuild::promoted_to() {
    // The marker leaves while still locked: a promoted folder is a package, not a staging folder.
    // The held descriptor follows the folder to its new name.
    if (staging_dir_) {
        (void)staging_dir_->remove_file(std::string(STAGING_MARKER_FILE));
        // The new name on the disk: the output folder it was renamed in, flushed. The folder itself
        // was flushed whole before it took its name; the marker's removal need not wait for the
        // disk (a marker found in a package is the promotion's, which the next export under its
        // name removes), and on a stick each flush writes out the whole drive.
        try {
            output_->flush();
        } catch (const std::exception&) {
            // The package stands under its name; the system writes the name out in its time.
        }
    }
    forget_staging();
}

int PackageBuild::rename_staging(const std::string& to, TakenFolderName* taken) const {
    return rename_held_folder(*output_, staging_name_, *output_, to, *staging_dir_, taken);
}

void PackageBuild::set_aside_staging(const std::string& why) {
    // Judged, emptied and named through the output folder held, as the rename that follows goes.
    const std::string aside = replace_set_aside(*output_, slug_);
    if (const int error = rename_staging(aside); error == ESTALE) throw ValueError(moved_staging_text(root_, exported_set()));
    else if (error != 0) throw_os_error(error, output_->shown_for(aside).string());
    promoted_to();
    result_.package.stands = false;
    if (!result_.blocking_errors) result_.blocking_errors.emplace();
    result_.blocking_errors->insert(result_.blocking_errors->begin(),
                                    why + " What this export wrote is in the folder \"" + aside + "\"");
}

void PackageBuild::keep_beside_foreign_folder() {
    // An earlier package that could not be put back was not left as it is: its own sentence says where it is.
    set_aside_staging("The folder '" + slug_ + "' in " + root_.string() + " changed while " + exported_set() +
                      " was written and is not only a package Plexa Studio made" +
                      (earlier_not_put_back_.empty() ? ", so it was left as it is." : "."));
    result_.blocking_errors->front() += ".";
    if (!earlier_not_put_back_.empty()) result_.blocking_errors->front() += earlier_kept_text();
}

std::string PackageBuild::earlier_kept_text() const {
    if (earlier_not_put_back_.empty()) return " Your earlier package '" + slug_ + "' was kept under its own name.";
    return " Your earlier package '" + slug_ + "' could not be put back under its name, so it is kept, whole, in the hidden "
           "folder \"" + output_->shown_for(earlier_not_put_back_).string() + "\".";
}

std::string PackageBuild::earlier_unfinished_text(const std::string& hidden) const {
    return "Your earlier package '" + slug_ + "' could not be removed yet: it stays in the hidden folder \"" +
           output_->shown_for(hidden).string() + "\", and the next export here or the next start of Plexa Studio finishes "
           "removing it.";
}

void PackageBuild::start_flushing() {
    if (!staging_dir_ || early_flush_.joinable()) return;
    // A descriptor of its own, so the folder held can go while this still works.
    Dir folder = duplicate(*staging_dir_);
    // A FUSE drive's flush would hold up the checks' reads of it, and its driver writes each byte
    // as it is given, with none left for the kernel to hand it early: its requests, one at a time,
    // are the checks' own. There the flush before promotion does it all.
    if (!folder.valid() || on_fuse_drive(folder)) return;
    try {
        // A thread of its own: a flush waits for the disk, while the checks need only the CPU.
        early_flush_ = std::thread([folder = std::move(folder), &fault = early_flush_fault_] {
            try {
                folder.flush_all();
            } catch (const std::exception& seen) {
                // A flush's fault may not be told again to a later flush of the same file. A file
                // it could not open for want of descriptors was not flushed: the flush before
                // promotion opens and flushes it.
                if (!is_out_of_open_files(seen)) fault = std::current_exception();
            } catch (...) {
                fault = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: the flush before promotion does it all, as it would anyway.
    }
}

void PackageBuild::flush_pcg_beside_read_back(const UniqueFd& pcg) noexcept {
    if (early_flush_.joinable()) return;
    UniqueFd held = duplicate(pcg);
    if (!held.valid()) return;
    try {
        // Returns once the flush's thread runs, about to ask for the flush: the read-back's threads,
        // begun next, would otherwise hold both processors of a small machine before that thread
        // even starts. That the flush is asked of the driver before them is not waited for.
        // A mutex and its condition, not a promise: a future's wait calls the system itself.
        struct Begun {
            std::mutex mutex;
            std::condition_variable told;
            bool yes = false;
        };
        const auto begun = std::make_shared<Begun>();
        early_flush_ = std::thread([held = std::move(held), begun, &error = pcg_flush_error_]() mutable {
            {
                const std::lock_guard<std::mutex> lock(begun->mutex);
                begun->yes = true;
            }
            begun->told.notify_one();
            error = flush_held(held);
        });
        std::unique_lock<std::mutex> lock(begun->mutex);
        begun->told.wait(lock, [&] { return begun->yes; });
    } catch (const std::system_error&) {
        // No thread to spare: the flush before promotion does it.
    }
}

void PackageBuild::wait_for_flushing() noexcept {
    if (early_flush_.joinable()) early_flush_.join();
    if (report_folders_.joinable()) report_folders_.join();
}

std::function<bool()> PackageBuild::begun_off_data_drive(std::function<bool()> removal) {
    const std::optional<struct stat> data = data_folder().entry(".");
    const std::optional<struct stat> out = output_ ? output_->entry(".") : std::nullopt;
    if (!data || !out || data->st_dev == out->st_dev) return removal;
    try {
        // What the removal leaves to be closed later is handed on by the thread that waits for it,
        // to be closed where that thread's closes go (after the flushes the reply waits for).
        const auto held = std::make_shared<HeldCloses>();
        std::shared_future<bool> begun = std::async(std::launch::async, [removal, held] {
                                             const HeldCloses::Here here(*held);
                                             return removal();
                                         }).share();
        return [begun, held] {
            try {
                const bool removed = begun.get();
                held->let_go();
                return removed;
            } catch (...) {
                held->let_go();
                throw;
            }
        };
    } catch (const std::system_error&) {
        // No thread to spare: the caller removes it.
        return removal;
    }
}

void PackageBuild::make_report_folders_early() noexcept {
    if (!staging_dir_) return;
    try {
        report_folders_ = std::thread([folder = staging_dir_] {
            try {
                // Each looked into for the first file the manifest step writes there.
                for (const auto& [name, first] : {std::pair{"Logs", "export.log"}, std::pair{"Reports", "summary.json"}})
                    (void)folder->make_folders(name).entry(first);
            } catch (...) {
                // Made again, or told, by the manifest step.
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: the manifest step makes them.
    }
}

bool PackageBuild::output_has_no_place() const {
    const std::optional<struct stat> held = output_ ? output_->entry(".") : std::nullopt;
    if (!held) return true;
    // Removed, or on a drive taken away from every path (a lazy unmount): the kernel's name for it
    // leads elsewhere or nowhere.
    const std::string place = output_->real_place();
    if (!fs::path(place).is_absolute()) return true;
    try {
        const std::optional<struct stat> there = open_named_folder(place, {.recorded = true}).entry(".");
        return !there || there->st_dev != held->st_dev || there->st_ino != held->st_ino;
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) return false;
        return true;
    }
}

std::string PackageBuild::chosen_folder_gone_text(bool same_drive) const {
    if (same_drive)
        return "The output folder " + root_.string() + " is not the folder you chose any more: another folder stands " +
               "in its place, so " + exported_set() +
               " was not exported and nothing was written. Choose the folder again, then export again.";
    return "The output folder " + root_.string() +
           " is not the folder you chose any more: its drive went away (it may have been pulled out), so " +
           exported_set() + " was not exported and nothing was written. Plug the drive in again, then export again.";
}

void PackageBuild::promote() {
    wait_for_flushing();
    if (early_flush_fault_) std::rethrow_exception(std::exchange(early_flush_fault_, nullptr));
    // Nothing takes the package's name in a folder that no longer has one of its own.
    if (output_has_no_place()) throw ValueError(drive_gone_text());
    // The staging folder takes the package's name only while its name is still the folder this
    // build made and wrote through.
    if (!staging_dir_ || !output_ || !names_held_folder(*output_, staging_name_, *staging_dir_))
        throw ValueError(moved_staging_text(root_, exported_set()));
    // Every name below is reached through the output folder held since the request: a folder
    // renamed meanwhile gets the package, and the earlier one back, where it went.
    const Dir& root = *output_;
    std::optional<Dir> earlier;
    std::optional<JudgedTree> judged;  // the earlier package as judged under its hidden name
    RecordedFileLooks looked;          // its recorded files as that judging found them
    std::string hidden;
    bool ours_still = false;
    if (usable() && earlier_package_) {
        hidden = replaced_name(slug_, staging_name_.substr(staging_name_.size() - 8));
        // The earlier package opened once: proven, renamed, proven again and removed through it.
        earlier = owned_folder_in(root, slug_);
        // The proof goes only into what is still our package by its manifest, before it is renamed.
        // What the folder holds is judged once it has its hidden name, where nothing more is saved
        // under the package's: a file put there meanwhile sends it back with its proof taken out.
        ours_still = earlier && is_our_package(*earlier);
    }
    // Where the earlier package's hidden name must be taken before it is renamed there, it is taken
    // while the package is flushed (the record of the empty folder made there is flushed meanwhile);
    // else the rename takes it.
    TakenFolderName hidden_name;
    std::function<void()> take_hidden_name;
    const bool names_first = ours_still && renames_take_names_first(root);
    // The package's own name, taken the same way once the earlier package has left it: its record
    // is written while that package is judged (on the system's disk, not the drive the judging
    // reads), its empty folder made once the verdict is in.
    TakenFolderName own_name;
    const auto judged_ours = [&] {
        JoinedThread recording;  // joined before the verdict is handed back, or its fault
        if (names_first) {
            try {
                recording.thread = std::thread([&own_name, &root, this] { own_name = record_folder_name(root, slug_); });
            } catch (const std::system_error&) {
                // No thread to spare: the rename records it.
            }
        }
        return still_our_package(*earlier, slug_, request_.agreed_to_lose, &earlier_files_, judged, &looked);
    };
    if (names_first)
        take_hidden_name = [&hidden_name, &root, &hidden] { hidden_name = take_folder_name(root, hidden); };
    // Where the kernel's own driver answers (the system's disks, a FAT or exFAT stick it mounts), the
    // record that lets a start remove the earlier package's folder once emptied is written while the
    // package is flushed, by the folder's identity, which its rename to the hidden name keeps: the
    // removal then waits for no flush of its own. Until the folder has that name the record finds
    // nothing there; one found not empty is left for the sweep.
    WorkRecord emptying;
    std::function<void()> beside_flush = take_hidden_name;
    if (ours_still && !names_first && !on_fuse_drive(root))
        beside_flush = [&emptying, &root, &hidden, &earlier] {
            try {
                if (const Json proof = emptied_folder_proof(root, *earlier); !proof.is_null())
                    emptying = WorkRecord(EMPTIED_FOLDER_WORK, root, {hidden}, Json::object({{hidden, proof}}));
            } catch (const std::exception&) {
                // Written by the removal as its files go.
            }
        };
    std::set<fs::path> flushed;
    if (staging_marker_flushed_) flushed.emplace(STAGING_MARKER_FILE);
    // A flush's fault may not be told again by a later flush of the same file.
    if (pcg_flush_error_ > 0) throw_os_error(std::exchange(pcg_flush_error_, -1), staging_dir_->shown_for(pcg_name()).string());
    if (pcg_flush_error_ == 0) flushed.emplace(pcg_name());
    flush_with_replaced_proof(*staging_dir_, ours_still ? &*earlier : nullptr, hidden, beside_flush, flushed);
    if (PACKAGE_FAULT_HOOK && hidden_name.taken()) crash_point("QUORVEX_KILL_PACKAGE_WRITE", "hidden name taken");
    if (usable()) {
        if (earlier_package_) {
            const int error = earlier ? rename_held_folder(root, slug_, root, hidden, *earlier, &hidden_name) : ENOENT;
            if (error == ENOENT) {
                // Gone meanwhile: nothing is replaced, and no word of this export tells of it.
                hidden.clear();
                earlier_package_ = false;
            } else if (error == ESTALE) {
                // Another folder stands at the name since the build looked: it stays as it is.
                if (ours_still) drop_replaced_proof(*earlier, hidden);
                keep_beside_foreign_folder();
                return;
            } else if (error != 0) {
                if (ours_still) drop_replaced_proof(*earlier, hidden);
                throw_move_fault(error);
            } else if (!ours_still || !judged_ours()) {
                // Judged again through its own descriptor under its hidden name: what changed in
                // it since the build looked goes back untouched.
                // Either way without its proof: told as kept, no later sweep takes it for a package replaced.
                own_name = TakenFolderName();
                if (rename_held_folder(root, hidden, root, slug_, *earlier) != 0) earlier_not_put_back_ = hidden;
                if (ours_still) drop_replaced_proof(*earlier, hidden);
                keep_beside_foreign_folder();
                return;
            }
        }
        // The rename and its check are one step: a link put in the staging folder's place since the
        // check above goes back, and the earlier package with it.
        if (const int error = rename_staging(slug_, &own_name); error != 0) {
            // A later export puts the earlier package back if the name is taken now.
            if (!hidden.empty() && rename_held_folder(root, hidden, root, slug_, *earlier) == 0)
                drop_replaced_proof(*earlier, hidden);
            else if (!hidden.empty())
                earlier_not_put_back_ = hidden;
            if (error == ESTALE)
                throw ValueError(moved_staging_text(root_, exported_set()) + (hidden.empty() ? "" : earlier_kept_text()));
            if (error != EEXIST && error != ENOTEMPTY) throw_move_fault(error);
            keep_beside_foreign_folder();
            return;
        }
        promoted_to();
        result_.replaced_earlier = !hidden.empty();
        if (result_.replaced_earlier) result_.replaced_note = earlier_told_;
        if (result_.replaced_earlier) result_.replaced_kept_note = earlier_unfinished_text(hidden);
        // The earlier package's removal begins first: what follows asks the drive beside it.
        const auto told_beside = [this] {
            note_written_files(written_files_);
            result_.set_aside_note = set_aside_note(set_aside_beside(*output_, slug_));
        };
        if (hidden.empty() || !request_.caller_removes_replaced) told_beside();
        if (!hidden.empty() && request_.caller_removes_replaced) {
            const auto kept_words = std::make_shared<std::string>();
            result_.replaced_kept_words = kept_words;
            result_.remove_replaced = begun_off_data_drive(
                [root = output_, hidden, folder = std::make_shared<const Dir>(std::move(*earlier)), slug = slug_,
                 tree = std::make_shared<std::optional<JudgedTree>>(std::move(judged)), agreed = request_.agreed_to_lose,
                 looks = std::make_shared<RecordedFileLooks>(std::move(looked)), kept_words,
                 emptying = std::make_shared<WorkRecord>(std::move(emptying))] {
                    RemovalKept kept;
                    const bool removed = remove_replaced(*root, hidden, *folder, slug, std::move(*tree), agreed,
                                                         std::move(*looks), &kept, std::move(*emptying));
                    // Cut short by its drive going away, it is left for the sweep once the drive is back.
                    if (!removed && (kept.reason == RemovalStop::DriveGone || !drive_answers(*root)))
                        throw_os_error(ENOTCONN, root->shown_for(hidden).string());
                    if (!removed) *kept_words = kept_hidden_words(slug, root->shown_for(hidden), kept);
                    return removed;
                });
            told_beside();
        } else if (!hidden.empty()) {
            RemovalKept kept;
            try {
                if (!remove_replaced(root, hidden, *earlier, slug_, std::move(judged), request_.agreed_to_lose, std::move(looked),
                                     &kept, std::move(emptying)))
                    result_.replaced_note = kept.reason == RemovalStop::DriveGone
                                                ? result_.replaced_kept_note
                                                : kept_hidden_words(slug_, root.shown_for(hidden), kept);
            } catch (const std::exception& fault) {
                // The package stands under its name: a drive gone, or the computer out of memory, as
                // the earlier one goes leaves that one for the sweep, and the export is still made.
                if (!is_drive_gone_number(os_error_number(fault)) && !dynamic_cast<const std::bad_alloc*>(&fault)) throw;
                result_.replaced_note = result_.replaced_kept_note;
            }
        }
        follow_moved_root();
        return;
    }
    if (!earlier_package_) {
        // The export sets this folder aside under its "not exported" name.
        if (const int error = rename_staging(slug_); error != 0) {
            if (error == ESTALE) throw ValueError(moved_staging_text(root_, exported_set()));
            if (error != EEXIST && error != ENOTEMPTY) throw_move_fault(error);
            keep_beside_foreign_folder();
            return;
        }
        promoted_to();
        result_.set_aside_note = set_aside_note(set_aside_beside(*output_, slug_));
        follow_moved_root();
        return;
    }
    set_aside_staging("Your earlier package '" + slug_ + "' was kept.");
    result_.blocking_errors->front() += "; its Logs folder says what happened.";
}

}  // namespace packager_detail

std::string drive_refusal(const Dir& root, const fs::path& shown, const std::string& own_set) {
    // The package takes its place as one folder renamed: on such a drive it would arrive empty.
    return folder_rename_keeps_contents(root) ? std::string()
                                              : packager_detail::renamed_folder_loss_refusal(shown, own_set);
}

PlaceInside package_place_inside(const Project& project, const Dir& data, const Dir& output, const std::string& folder) {
    // The package's own folder counts too, when one stands at its name already.
    std::vector<FolderIdentity> standing_package;
    if (const std::optional<struct stat> standing = output.status(folder, true); standing && S_ISDIR(standing->st_mode))
        standing_package.push_back(folder_identity(*standing));
    return place_inside(project, data, output, standing_package);
}

std::optional<OutputFolderIdentity> output_folder_identity(const Dir& output) {
    const std::optional<struct stat> info = output.entry(".");
    if (!info) return std::nullopt;
    const std::optional<DriveIdentity> drive = drive_identity(output);
    return OutputFolderIdentity{static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino),
                                drive ? std::optional<std::uint64_t>(drive->mount) : std::nullopt};
}

std::vector<std::string> saved_over_files(const Dir& root, const std::string& folder) {
    const std::optional<Dir> package = packager_detail::owned_folder_in(root, folder);
    if (!package) return {};
    const std::shared_ptr<const Json> manifest = packager_detail::package_manifest(*package);
    if (!packager_detail::is_our_manifest(*manifest)) return {};
    return packager_detail::saved_over_package_files(*package, *manifest);
}

void mend_stopped_export(const Dir& root, std::string_view package_name) {
    packager_detail::remove_old_staging(root, package_folder_slug(package_name));
}

}  // namespace quorvex
