#include "files/own/data_folder_judging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/beneath/way_up.hpp"
#include "files/drive/private_group.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/held_acts.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_paths.hpp"
#include "files/named/named_places.hpp"
#include "files/own/data_folder_entries.hpp"
#include "files/own/private_modes.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// ---- The data folder: its entries ---------------------------------------------------------------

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

// DataFolderRefused, in a sentence naming it, when the entry is not the user's own; an entry of the
// user's own is made private when it is wider. Nothing when absent. Judged and tightened through
// the held folder's descriptor, no link on the way followed: what is judged and tightened is what
// stands in the folder held.
void check_data_folder_entry(const Dir& held, const DataFolderEntry& entry) {
    const fs::path& folder = held.shown();
    const std::string name(entry.name);
    const fs::path path = folder / name;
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

// check_data_folder_entry for every entry, a pattern's for every name it matches.
void check_data_folder_entries(const Dir& folder, std::span<const DataFolderEntry> entries) {
    std::vector<std::string> names;
    bool listed = false;
    for (const DataFolderEntry& entry : entries) {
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

// ---- The data folder: its lock -----------------------------------------------------------------

// An advisory lock (flock) on the lock file in the held data folder, held while its descriptor is,
// so that two engines never work on one data folder: one would save over what the other imported.
// The lock goes with the descriptor, so a crashed engine leaves no stale lock behind.
UniqueFd lock_data_folder(const Dir& held) {
    const fs::path& folder = held.shown();
    const fs::path file = held.shown_for(ENGINE_LOCK_FILE);
    // A lock file another account put there is not another engine at work: said as what it is.
    check_data_folder_entry(held, DataFolderEntry{ENGINE_LOCK_FILE, DataFolderEntry::Kind::File});
    // Through the held folder, never through a link, and never waiting on something that is not a file.
    UniqueFd opened = held.open(ENGINE_LOCK_FILE, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    if (opened.raw() < 0 && errno == ELOOP) refuse_link(ENGINE_LOCK_FILE, folder);
    if (opened.raw() < 0) throw_os_error(errno, file.string());
    const std::optional<struct stat> info = held_regular_status(opened);
    if (!info) throw_os_error(EINVAL, file.string());
    if (std::string reason = foreign_entry_reason(*info); !reason.empty()) refuse_foreign(ENGINE_LOCK_FILE, folder, reason);
    if (!lock_without_waiting(opened)) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            throw DataFolderInUse("Another Plexa Studio is using the data folder " + quoted_text(folder.string()) +
                                  ". Close it, then start again.");
        throw_os_error(error, file.string());
    }
    return opened;
}

// ---- The data folder: its way and itself ----------------------------------------------------------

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
    const fs::path real = look_at_named_place(full, {.as_far = true, .or_named = true});
    for (const fs::path& start : {full, real})
        for (fs::path at = start.parent_path(); !at.empty(); at = at.parent_path()) {
            parents.push_back(at);
            if (at == at.root_path()) break;
        }
    const uid_t me = ::geteuid();
    for (const fs::path& parent : parents) {
        const std::optional<struct stat> standing = look_at_named_entry(parent);
        if (!standing || !S_ISDIR(standing->st_mode)) continue;  // made later, 0700
        const struct stat& info = *standing;
        if (info.st_uid != me && info.st_uid != 0) refuse_changeable(parent, words, "belongs to another account");
        if ((info.st_mode & S_ISVTX) == 0 &&
            ((info.st_mode & S_IWOTH) != 0 ||
             ((info.st_mode & S_IWGRP) != 0 && !group_of_this_user_alone(info.st_gid))))
            refuse_changeable(parent, words, "is open to other users' writing");
    }
}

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
    const std::optional<struct stat> named = look_at_named_entry(path);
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

// The data folder made where it is missing, judged and held: held from here on, and judged and
// tightened through the descriptor held, so a folder swapped in at its path after this is never
// the one locked, judged or written.
Dir judged_data_folder(const fs::path& folder) {
    refuse_changeable_parents(folder, data_folder_words(folder));
    // The folder and its missing parents made 0700 whatever the umask; whatever stands at its name
    // (a link included) is judged below as it is, in the data folder's own words.
    if (look_at_named_entry(folder, {.follow = false}).missing())
        (void)open_named_folder(folder, {.make = true, .mode = 0700, .exact_mode = true});
    const std::string named = quoted_text(folder.string());
    const uid_t me = ::geteuid();
    const std::optional<struct stat> entry = look_at_named_entry(folder, {.follow = false});
    if (!entry) throw_os_error(errno ? errno : ENOENT, folder.string());
    // A link to the folder is taken only when this user made it: in a shared folder another user
    // could point it anywhere.
    if (S_ISLNK(entry->st_mode) && entry->st_uid != me && entry->st_uid != 0)
        throw DataFolderRefused("The data folder " + named + " is a link another user made. Plexa Studio keeps its " +
                                "data only in a folder of its own user: choose another folder, then start again.");
    const std::optional<struct stat> info = look_at_named_entry(folder);
    if (!info) throw_os_error(errno ? errno : ENOENT, folder.string());
    if (!S_ISDIR(info->st_mode)) throw_os_error(ENOTDIR, folder.string());
    Dir held(open_judged_folder(folder, data_folder_words(folder).what), folder);
    // The test hook for a data folder swapped the moment it is held (QUORVEX_PAUSE_HOLD).
    pause_at_injected_step("QUORVEX_PAUSE_HOLD", folder);
    make_held_folder_private(held);
    return std::move(held).held_private();
}

}  // namespace

std::string changeable_way(int folder) {
    const uid_t me = ::geteuid();
    std::string why;
    const int walked = walk_up(folder, [&](const struct stat& info) {
        if (info.st_uid != me && info.st_uid != 0) why = "it or a folder above it belongs to another account";
        else if ((info.st_mode & S_ISVTX) == 0 &&
                 ((info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && !group_of_this_user_alone(info.st_gid))))
            why = "other users may write in it or in a folder above it";
        return !why.empty();
    });
    if (walked < 0 && why.empty()) why = "a folder above it cannot be looked at";
    return why;
}

JudgedDataFolder judge_data_folder_at_start(const fs::path& path, std::span<const DataFolderEntry> entries) {
    JudgedDataFolder judged;
    // Held first: the lock, the judging of its entries and every file of it go through this one
    // descriptor.
    judged.folder = judged_data_folder(path);
    judged.lock = lock_data_folder(judged.folder);
    check_data_folder_entries(judged.folder, entries);
    // The database reaches the held folder by /proc/self/fd: a system without it is told so.
    if (!reached_through_proc(judged.folder))
        throw DataFolderRefused("Plexa Studio cannot reach " + data_folder_words(path).what + " through " +
                                "/proc/self/fd, which keeps the folder from being swapped while it runs: mount /proc, " +
                                "then start again.");
    // A library the user keeps elsewhere through a link is judged and held as well: its users are
    // given that descriptor (kept_folder), never the link's path.
    for (const DataFolderEntry& entry : entries) {
        if (entry.kind != DataFolderEntry::Kind::LinkableFolder) continue;
        const std::optional<struct stat> info = judged.folder.entry(entry.name);
        if (!info || !S_ISLNK(info->st_mode)) continue;
        const std::optional<struct stat> target = judged.folder.status(entry.name, true);
        if (!target || !S_ISDIR(target->st_mode)) continue;  // leads nowhere yet
        const fs::path link = path / entry.name;
        judged.linked.emplace_back(entry.name,
                                   Dir(open_judged_folder(link, linked_folder_words(entry.name, path).what), link, true));
    }
    return judged;
}

Dir judge_data_folder_alone(const fs::path& path) {
    Dir folder(open_judged_folder(path, data_folder_words(path).what), path);
    make_held_folder_private(folder);
    return folder;
}

}  // namespace quorvex
