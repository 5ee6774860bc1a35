#include "service/context/host_context.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/edit/operation_types.hpp"
#include "core/engine/build_stamp.hpp"
#include "core/engine/engine_tables.hpp"
#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "service/context/progress_files.hpp"
#include "service/context/request_faults.hpp"
#include "files/dir_named.hpp"
#include "files/dir_private.hpp"
#include "files/dir_set_reads.hpp"
#include "utils/faults.hpp"
#include "files/file_io.hpp"
#include "files/dir_sweep.hpp"
#include "files/work_records.hpp"
#include "files/held_files.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

fs::path default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "Plexa Studio";
    const char* home = std::getenv("HOME");
    fs::path base = (home && *home) ? fs::path(home) : fs::current_path();
    return base / ".local" / "share" / "Plexa Studio";
}

std::string compiler_version() {
#if defined(__clang__)
    return "clang-" + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
           std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return "gcc-" + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
           std::to_string(__GNUC_PATCHLEVEL__);
#else
    return "c++";
#endif
}

// ---- Session --------------------------------------------------------------------------------------

void SessionGuard::require_session() {
    if (!session_) throw AuthError("Not signed in.");
    if (auth_->session_expired(*session_, !owner_)) {
        session_.reset();
        throw AuthError("Not signed in.");
    }
    auth_->touch(*session_);
}

void SessionGuard::require_admin() {
    require_session();
    if (session_->user.role != ADMINISTRATOR_ROLE) throw PermissionError("administrator role required");
}

void SessionGuard::open(Session session, bool owner) {
    session_ = std::move(session);
    owner_ = owner;
}

void SessionGuard::close() {
    session_.reset();
    owner_ = false;
}

// ---- Data folder entries ---------------------------------------------------------------------------

namespace {

std::string entry_sentence(const std::string& name, const fs::path& folder, const std::string& what) {
    return "'" + name + "' in the data folder " + quoted_text(folder.string()) + " " + what;
}

[[noreturn]] void refuse_foreign(const std::string& name, const fs::path& folder, const std::string& reason) {
    throw DataFolderRefused(entry_sentence(name, folder, reason) + ". Plexa Studio uses only its own files there: " +
                            "move it out of the folder, then start again.");
}

[[noreturn]] void refuse_link(const std::string& name, const fs::path& folder) {
    throw DataFolderRefused(entry_sentence(name, folder, "is a link") + ". Plexa Studio opens only its own files " +
                            "there: remove the link, then start again.");
}

// How a sentence names a folder: `what` ("the data folder '…'") and `in_place` (where another's
// folder would stand: "the data folder's place").
struct FolderWords {
    std::string what;
    std::string in_place;
};

FolderWords data_folder_words(const fs::path& folder) {
    return {"the data folder " + quoted_text(folder.string()), "the data folder's place"};
}

FolderWords linked_folder_words(const std::string& name, const fs::path& folder) {
    return {"the folder that '" + name + "' in the data folder " + quoted_text(folder.string()) + " leads to", "its place"};
}

void refuse_changeable_parents(const fs::path& folder, const FolderWords& words);

constexpr const char* OPEN_TO_OTHERS = "Plexa Studio keeps its data only in a folder nobody else can write in: take "
                                       "their write permission away and move out what they put in it, or choose "
                                       "another folder, then start again.";

// The folder a link the user made in the data folder leads to (a library kept on a bigger disk):
// others reach it by its own path, so it must be the user's own and closed to others' writing.
void check_linked_folder(const std::string& name, const fs::path& folder, const struct stat& info) {
    if (!S_ISDIR(info.st_mode)) return;  // what uses it says so, in its own words
    if (info.st_uid != ::geteuid()) refuse_foreign(name, folder, "leads to a folder that belongs to another account");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw DataFolderRefused("Other users may change " + linked_folder_words(name, folder).what + ". " +
                                OPEN_TO_OTHERS);
}

}  // namespace

void check_data_folder_entry(const Dir& held, const DataFolderEntry& entry) {
    const fs::path& folder = held.shown();
    const std::string name(entry.name);
    const fs::path path = folder / name;
    // Judged from the held folder's descriptor, no link on the way followed: what is judged and
    // tightened is what stands in the folder held.
    const std::optional<struct stat> found = held.entry(name);
    if (!found) return;
    const struct stat& info = *found;
    if (S_ISLNK(info.st_mode)) {
        // A link the user made (a library kept on a bigger disk) is the user's choice; one another
        // account planted is not followed.
        if (entry.kind != DataFolderEntry::Kind::LinkableFolder) refuse_link(name, folder);
        if (info.st_uid != ::geteuid()) refuse_foreign(name, folder, "is a link another account made");
        const std::optional<struct stat> target = held.status(name, true);
        if (!target) return;  // leads nowhere yet: what makes it says so
        check_linked_folder(name, folder, *target);
        // Where it leads is judged as the data folder is: another account able to rename it away
        // could put its own folder there.
        refuse_changeable_parents(path, linked_folder_words(name, folder));
        return;
    }
    if (std::string reason = foreign_entry_reason(info); !reason.empty()) refuse_foreign(name, folder, reason);
    // Inside the private data folder only its user reaches them: what the umask left open is closed.
    if ((entry.kind == DataFolderEntry::Kind::File && S_ISREG(info.st_mode)) ||
        (entry.kind != DataFolderEntry::Kind::File && S_ISDIR(info.st_mode)))
        make_entry_private(held, name);
}

void check_data_folder_entries(const Dir& folder) {
    std::vector<std::string> names;
    bool listed = false;
    for (const DataFolderEntry& entry : DATA_FOLDER_ENTRIES) {
        const std::string_view pattern(entry.name);
        const std::size_t star = pattern.find('*');
        if (star == std::string_view::npos) {
            check_data_folder_entry(folder, entry);
            continue;
        }
        if (!listed) {
            listed = true;
            for (HeldEntry& item : folder.list()) names.push_back(std::move(item.name));
        }
        const std::string_view head = pattern.substr(0, star), tail = pattern.substr(star + 1);
        for (const std::string& name : names)
            if (name.size() >= head.size() + tail.size() && name.starts_with(head) && name.ends_with(tail))
                check_data_folder_entry(folder, DataFolderEntry{name.c_str(), entry.kind});
    }
}

// ---- Data folder lock ------------------------------------------------------------------------------

DataFolderLock::DataFolderLock(const Dir& held) {
    const fs::path& folder = held.shown();
    const fs::path file = held.shown_for(ENGINE_LOCK_FILE);
    // A lock file another account put there is not another engine at work: said as what it is.
    check_data_folder_entry(held, DataFolderEntry{ENGINE_LOCK_FILE, DataFolderEntry::Kind::File});
    // Through the held folder, never through a link, and never waiting on something that is not a file.
    UniqueFd opened = held.open(ENGINE_LOCK_FILE, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    if (opened.get() < 0 && errno == ELOOP) refuse_link(ENGINE_LOCK_FILE, folder);
    if (opened.get() < 0) throw_os_error(errno, file.string());
    fd_ = std::move(opened);
    const std::optional<struct stat> info = held_regular_status(fd_);
    if (!info) {
        release();
        throw_os_error(EINVAL, file.string());
    }
    if (std::string reason = foreign_entry_reason(*info); !reason.empty()) {
        release();
        refuse_foreign(ENGINE_LOCK_FILE, folder, reason);
    }
    if (!lock_without_waiting(fd_)) {
        int error = errno;
        release();
        if (error == EWOULDBLOCK)
            throw DataFolderInUse("Another Plexa Studio is using the data folder " + quoted_text(folder.string()) +
                                  ". Close it, then start again.");
        throw_os_error(error, file.string());
    }
}

void DataFolderLock::release() noexcept { fd_ = UniqueFd(-1); }

// ---- Data folder ----------------------------------------------------------------------------------

namespace {

// Whether the group is this user's own private group (Debian's user groups, with umask 002 making
// the user's folders group-writable): no other account has it, as its primary group or as a member
// of any entry with that number (a second entry made with groupadd -o, or by hand, counts).
bool group_of_this_user_alone(gid_t gid) {
    const uid_t me = ::geteuid();
    const struct passwd* own = ::getpwuid(me);
    if (own == nullptr || own->pw_gid != gid) return false;
    const std::string name = own->pw_name;
    bool alone = true;
    ::setgrent();
    while (const struct group* group = ::getgrent()) {
        if (group->gr_gid != gid) continue;
        for (char** member = group->gr_mem; member != nullptr && *member != nullptr; ++member)
            if (name != *member) alone = false;
    }
    ::endgrent();
    if (!alone) return false;
    ::setpwent();
    while (const struct passwd* other = ::getpwent())
        if (other->pw_gid == gid && (other->pw_uid != me || name != other->pw_name)) {
            alone = false;
            break;
        }
    ::endpwent();
    return alone;
}


[[noreturn]] void refuse_changeable(const fs::path& parent, const FolderWords& words, const std::string& why) {
    throw DataFolderRefused("The folder " + quoted_text(parent.string()) + " above " + words.what + " " + why +
                            ", so another user could put a folder of theirs in " + words.in_place + ". Plexa " +
                            "Studio keeps its data only below folders nobody else can change: take their write " +
                            "permission away or choose another folder, then start again.");
}

// The path walked as the system walks it, one entry at a time, each link's own entry looked at: a
// link another account made (in a sticky folder, say) could be pointed elsewhere at any time, as a
// secure shell refuses for its keys. Root's links are the system's. What does not exist yet is made
// later, by us.
void refuse_foreign_links(const fs::path& folder, const std::string& what) {
    const auto refuse = [&](const fs::path& link) {
        throw DataFolderRefused("The way to " + what + " goes through the link " + quoted_text(link.string()) +
                                ", which another account made, so that account could lead it elsewhere at any " +
                                "time. Plexa Studio keeps its data only where its own user's links lead: remove " +
                                "the link or choose another folder, then start again.");
    };
    // The folder's own name, when it is a link, is the caller's to judge, in its own words; where
    // that link leads is walked too.
    try {
        refuse_foreign_links_on_way(folder, true);
    } catch (const ForeignLinkRefusal& refusal) {
        refuse(refusal.link());
    }
}

// Another account could rename the folder away below a parent it may write in and put its own in
// its place; a sticky folder (/tmp) lets no one rename another's entries, root's folders are the
// system's, and a group of this user alone adds no one. `what` names the folder in the sentence.
void refuse_changeable_parents(const fs::path& folder, const FolderWords& words) {
    refuse_foreign_links(folder, words.what);
    const fs::path full = fs::absolute(folder).lexically_normal();
    std::vector<fs::path> parents;
    // The folder a link names may sit elsewhere: the parents of where it leads count as well.
    const fs::path real = named_real_place(full, {.as_far = true, .or_named = true});
    for (const fs::path& start : {full, real})
        for (fs::path at = start.parent_path(); !at.empty(); at = at.parent_path()) {
            parents.push_back(at);
            if (at == at.root_path()) break;
        }
    const uid_t me = ::geteuid();
    for (const fs::path& parent : parents) {
        const std::optional<struct stat> standing = named_look(parent);
        if (!standing || !S_ISDIR(standing->st_mode)) continue;  // made later, 0700
        const struct stat& info = *standing;
        if (info.st_uid != me && info.st_uid != 0) refuse_changeable(parent, words, "belongs to another account");
        if ((info.st_mode & S_ISVTX) == 0 &&
            ((info.st_mode & S_IWOTH) != 0 ||
             ((info.st_mode & S_IWGRP) != 0 && !group_of_this_user_alone(info.st_gid))))
            refuse_changeable(parent, words, "is open to other users' writing");
    }
}


}  // namespace

namespace {
UniqueFd open_judged_folder(const fs::path& path, const std::string& what);
}  // namespace

Dir prepare_data_folder(const fs::path& folder) {
    refuse_changeable_parents(folder, data_folder_words(folder));
    // The folder and its missing parents made 0700 whatever the umask; whatever stands at its name
    // (a link included) is judged below as it is, in the data folder's own words.
    if (named_look(folder, {.follow = false}).missing())
        (void)open_named_folder(folder, {.make = true, .mode = 0700, .exact_mode = true});
    const std::string named = quoted_text(folder.string());
    const uid_t me = ::geteuid();
    const std::optional<struct stat> entry = named_look(folder, {.follow = false});
    if (!entry) throw_os_error(errno ? errno : ENOENT, folder.string());
    // A link to the folder is taken only when this user made it: in a shared folder another user
    // could point it anywhere.
    if (S_ISLNK(entry->st_mode) && entry->st_uid != me && entry->st_uid != 0)
        throw DataFolderRefused("The data folder " + named + " is a link another user made. Plexa Studio keeps its " +
                                "data only in a folder of its own user: choose another folder, then start again.");
    const std::optional<struct stat> info = named_look(folder);
    if (!info) throw_os_error(errno ? errno : ENOENT, folder.string());
    if (!S_ISDIR(info->st_mode)) throw_os_error(ENOTDIR, folder.string());
    // Held from here on, and judged and tightened through the descriptor held: a folder swapped in
    // at its path after this is never the one locked, judged or written.
    Dir held(open_judged_folder(folder, data_folder_words(folder).what), folder);
    // The test hook for a data folder swapped the moment it is held (QUORVEX_PAUSE_HOLD).
    pause_at_injected_step("QUORVEX_PAUSE_HOLD", folder);
    make_held_folder_private(held);
    return held;
}

// ---- Holding the data folder ----------------------------------------------------------------------

namespace {

// The folder `path` names, opened at its real path one folder at a time from the root, none a
// link, and seen to be the one `path` names now and its user's alone: what is held is what was
// judged. `what` names it in the sentence.
UniqueFd open_judged_folder(const fs::path& path, const std::string& what) {
    UniqueFd at(-1);
    try {
        at = open_named_folder(path).descriptor();
    } catch (const std::exception& fault) {
        throw_os_error(named_fault_number(fault), path.string());
    }
    std::string subject = what;
    if (!subject.empty()) subject[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(subject[0])));
    const std::optional<struct stat> named = named_look(path);
    const std::optional<struct stat> looked = held_status(at);
    if (!looked || !named || looked->st_dev != named->st_dev || looked->st_ino != named->st_ino)
        throw DataFolderRefused(subject + " changed while Plexa Studio started, so it may not be the folder it " +
                                "checked: start again.");
    const struct stat& held = *looked;
    if (held.st_uid != ::geteuid())
        throw DataFolderRefused(subject + " belongs to another user. Plexa Studio keeps its data only in a folder " +
                                "of its own user: choose another folder, then start again.");
    if ((held.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw DataFolderRefused("Other users may change " + what + ". " + OPEN_TO_OTHERS);
    return at;
}

}  // namespace

void HostContext::hold_data_folder() {
    // The database reaches the held folder by /proc/self/fd: a system without it is told so.
    if (!reached_through_proc(data_))
        throw DataFolderRefused("Plexa Studio cannot reach " + data_folder_words(data_dir_).what + " through " +
                                "/proc/self/fd, which keeps the folder from being swapped while it runs: mount /proc, " +
                                "then start again.");
    // A library the user keeps elsewhere through a link is judged and held as well: its users are
    // given that descriptor (kept_folder), never the link's path.
    for (const DataFolderEntry& entry : DATA_FOLDER_ENTRIES) {
        if (entry.kind != DataFolderEntry::Kind::LinkableFolder) continue;
        const std::optional<struct stat> info = data_.entry(entry.name);
        if (!info || !S_ISLNK(info->st_mode)) continue;
        const std::optional<struct stat> target = data_.status(entry.name, true);
        if (!target || !S_ISDIR(target->st_mode)) continue;  // leads nowhere yet
        const fs::path link = data_dir_ / entry.name;
        linked_.emplace_back(entry.name,
                             Dir(open_judged_folder(link, linked_folder_words(entry.name, data_dir_).what), link, true));
    }
    // The engine's own sets are recorded by the paths their import resolved: each held folder is
    // known by the path the user gave and by its real one, so those sets are opened beneath it.
    std::error_code error;
    const fs::path given = fs::absolute(data_dir_, error).lexically_normal();
    const std::string real = data_.real_place();
    const auto add = [this](const fs::path& path, const Dir& folder) {
        if (!path.empty() && std::none_of(own_places_.begin(), own_places_.end(), [&](const OwnPlace& place) {
                return place.path == path && place.folder == &folder;
            }))
            own_places_.push_back({path, &folder});
    };
    if (!error) add(given, data_);
    if (!real.empty()) add(fs::path(real), data_);
    for (const auto& [name, folder] : linked_) {
        if (!error) add(given / name, folder);
        if (!real.empty()) add(fs::path(real) / name, folder);
        if (const std::string place = folder.real_place(); !place.empty()) add(fs::path(place), folder);
    }
}

std::optional<Dir> HostContext::kept_folder(std::string_view name) const {
    for (const auto& [linked_name, folder] : linked_)
        if (linked_name == name) return folder.copy();
    return data_.folder_if_there(fs::path(name));
}

// ---- Host ------------------------------------------------------------------------------------------

HostContext::HostContext(std::optional<fs::path> data_dir, std::optional<fs::path> progress_dir,
                         AuthStoreOptions auth)
    : progress_dir_(std::move(progress_dir)) {
    // Every service that applies a recipe stands on this context.
    operation_types::register_all();
    data_dir_ = (data_dir && !data_dir->empty()) ? *data_dir : default_data_dir();
    // The progress folder is held from the start: every record goes through its descriptor. One
    // that cannot be opened only costs the app its progress records.
    if (progress_dir_) {
        try {
            progress_folder_ = std::make_shared<const Dir>(open_named_folder(*progress_dir_).held_private());
        } catch (const FileError&) {
        } catch (const FilePermissionError&) {
        }
    }
    // Held first: the lock, the judging of its entries and every file of it go through this one
    // descriptor.
    data_ = prepare_data_folder(data_dir_).held_private();
    lock_.emplace(data_);
    check_data_folder_entries(data_);
    // From here on every file of the folder is reached through the folder held now (and the folders
    // its links lead to, held here too): one renamed away and replaced later leads nothing elsewhere.
    hold_data_folder();
    set_private_folder(data_);
    for (const auto& linked : linked_) add_private_folder(linked.second);
    // What proves a leftover the engine's own must outlast the temporary folder a reboot empties.
    set_marker_key_folder(data_);
    // Work under way beside the user's files is recorded here, for the next start to sweep.
    set_work_record_folder(data_);
    // The database is opened through the held folder; its sentences name it at the folder's real path.
    db_ = std::make_unique<OriginStore>(data_.copy(), named_real_place(data_dir_, {.or_named = true}) / DATABASE_FILE,
                                        APP_VERSION);
    audit_ = std::make_unique<AuditLog>(db_->conn(), data_.copy(), data_dir_ / AUDIT_HEAD_FILE, APP_VERSION);
    // A new, empty database begins a log of its own: the one before stays in its copies.
    if (!db_->started_afresh().empty()) audit_->start_afresh();
    auth_ = std::make_unique<AuthStore>(db_->conn(), *audit_, std::move(auth));
    sessions_ = std::make_unique<SessionGuard>(*auth_);
    log_ = &configure_engine_logger(data_);
    set_log_detail(developer_machine());
    Json start = Json::object();
    start["version"] = APP_VERSION;
    start["data"] = data_dir_.string();
    start["compiler"] = compiler_version();
    log_event(*log_, "engine_start", start);
    if (!db_->start_copy_fault().empty())
        log_event(*log_, "database_copy_failed", Json::object({{"message", db_->start_copy_fault()}}));
    if (!db_->started_afresh().empty())
        log_event(*log_, "database_started_afresh", Json::object({{"message", db_->started_afresh()}}));
    check_engine_tables();
}

HostContext::~HostContext() {
    // A later user of the marker key in this process (a test of its own) does not find this data
    // folder's, which may be gone by then.
    set_marker_key_folder(Dir());
    set_work_record_folder(Dir());
}

// The shipped-data check is reported, never fatal: an engine with a damaged data file still
// starts and says so in its log and in engine.info.
void HostContext::check_engine_tables() {
    Json fields = Json::object();
    try {
        Json report = health(false);
        fields["ok"] = report["ok"];
        fields["missing"] = report["missing"];
        fields["damaged"] = report["damaged"];
    } catch (const std::exception& fault) {
        fields = Json::object();
        fields["ok"] = false;
        fields["error"] = fault_type_name(fault);
    }
    log_event(*log_, "engine_tables", fields);
}

std::optional<ProgressFile> HostContext::progress_path(std::string_view file) const {
    return quorvex::progress_path(progress_folder_, std::string(file));
}

bool HostContext::developer_machine() const {
    if (RELEASE_BUILD) return false;
    const UniqueFd fd = data_.open(DEV_AUTOLOGIN_FLAG_FILE, O_RDONLY | O_NONBLOCK);
    if (fd.get() < 0) return false;
    return held_regular_status(fd).has_value();
}

OperationContext HostContext::operation_context() { return OperationContext(*db_, *audit_, sessions_->current()); }

void HostContext::run_finishing_steps() {
    for (auto& step : finishing_steps_) step();
}

void HostContext::keep_database_copy_at_end() {
    try {
        db_->keep_copy_at_end();
    } catch (const std::exception& fault) {
        Json fields = Json::object();
        fields["error"] = fault_type_name(fault);
        fields["message"] = std::string(fault.what());
        log_event(*log_, "database_copy_failed", fields);
    }
}

void HostContext::close() {
    db_->close();
    if (log_ && log_->handler) {
        std::shared_ptr<RotatingFileHandler> handler = std::move(log_->handler);
        log_->handler.reset();
        handler->close();
    }
    lock_.reset();
    own_places_.clear();
    linked_.clear();
}

}  // namespace quorvex
