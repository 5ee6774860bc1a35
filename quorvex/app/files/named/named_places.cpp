#include "files/named/named_places.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <optional>
#include <utility>

#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/held_acts.hpp"
#include "files/folder/folder_within.hpp"
#include "files/drive/drive_kind.hpp"
#include "files/held/file_reads.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_paths.hpp"
#include "files/names/name_rules.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// What stands at `path` as look_at_named_entry looks, `text` given the text of a link looked at as itself.
// None with errno set; another account's link on the way is the fault thrown when `faults`.
std::optional<struct stat> look_at(const fs::path& path, bool follow, std::string* text, bool faults) {
    if (path.native().find('\0') != std::string::npos) {
        if (faults) refuse_nul_in_path(path.native());
        errno = EINVAL;
        return std::nullopt;
    }
    try {
        // The last name looked at from its folder: its own link, if it is one, followed by the look.
        const NamedPlace place = reach_named_place(path, false);
        if (!place.missing.empty()) {
            errno = place.missing_error;
            return std::nullopt;
        }
        struct stat info {};
        const int looked = place.name.empty()
                               ? ::fstat(place.folder.fd(), &info)
                               : ::fstatat(place.folder.fd(), place.name.c_str(), &info, follow ? 0 : AT_SYMLINK_NOFOLLOW);
        if (looked != 0) return std::nullopt;
        if (text != nullptr && !follow && S_ISLNK(info.st_mode)) {
            std::string read(256, '\0');
            for (;;) {
                const ssize_t got = ::readlinkat(place.folder.fd(), place.name.c_str(), read.data(), read.size());
                if (got < 0) return std::nullopt;
                if (static_cast<std::size_t>(got) < read.size()) {
                    read.resize(static_cast<std::size_t>(got));
                    break;
                }
                read.resize(read.size() * 2);
            }
            *text = std::move(read);
        }
        return info;
    } catch (const std::exception& fault) {
        if (faults) throw;
        errno = named_fault_number(fault);
        return std::nullopt;
    }
}

bool absent(int error) noexcept {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

bool on_proc(int fd) noexcept { return drive_kind(fd) == DriveKind::Proc; }

// The text of the link open (O_PATH, not followed) as `fd`: read from that very entry, so the link
// judged is the link followed.
std::string link_text_of(int fd, const fs::path& shown) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(fd, "", text.data(), text.size());
        if (got < 0) throw_os_error(errno, shown.string());
        if (static_cast<std::size_t>(got) < text.size()) {
            text.resize(static_cast<std::size_t>(got));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The names of `path` onto the stack of names still to walk, the next one last.
void push_parts(std::vector<std::string>& rest, const fs::path& path) {
    std::vector<std::string> parts;
    for (const fs::path& part : path.relative_path()) parts.push_back(part.string());
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

bool nothing_left(const std::vector<std::string>& rest) {
    return std::all_of(rest.begin(), rest.end(), [](const std::string& part) { return part.empty() || part == "."; });
}

fs::path joined(const std::vector<std::string>& names) {
    fs::path out("/");
    for (const std::string& name : names) out /= name;
    return out;
}

// The link is named (it stands on the disk, to be removed); what the user named past it is not:
// the words never quote a request's text.
std::string foreign_link_words(const fs::path& link, const fs::path& named) {
    const std::string start = link == named ? quoted_text(link.string()) + " is a link another account made,"
                                            : "The way there goes through the link " + quoted_text(link.string()) +
                                                  ", which another account made,";
    return start + " so that account could lead it elsewhere at any time. Plexa Studio "
                   "follows only its own user's links and the system's: remove the link or choose another place, "
                   "then try again.";
}

}  // namespace

ForeignLinkRefusal::ForeignLinkRefusal(const fs::path& link, const fs::path& named)
    : PermissionError(foreign_link_words(link, named)), link_(link) {}

void refuse_foreign_link_at(const Dir& folder, const std::string& name) {
    const std::optional<struct stat> info = folder.entry(name);
    if (info && S_ISLNK(info->st_mode) && info->st_uid != ::geteuid() && info->st_uid != 0)
        throw ForeignLinkRefusal(folder.shown_for(name), folder.shown_for(name));
}

fs::path NamedPlace::real() const {
    fs::path out = folder.shown();
    if (!name.empty()) out /= name;
    if (missing.empty()) return out;
    // What does not stand yet is spelt as named, its "." and ".." taken as written.
    for (const std::string& part : missing) out /= part;
    out = out.lexically_normal();
    if (out.filename().empty() && out.has_relative_path()) out = out.parent_path();
    return out;
}

namespace {

// reach_named_place's walk; folders missing on the way made as `make` says when it is given.
NamedPlace walk_named(const fs::path& path, bool follow_last, const NamedFolder* make, const WayStop* stop = nullptr) {
    refuse_nul_in_path(path.native());
    std::error_code code;
    const fs::path whole = fs::absolute(path, code);
    if (code) throw_os_error(code.value(), path.string());
    const fs::path named = whole.lexically_normal();
    const std::string shown = path.string();
    const uid_t me = ::geteuid();
    std::vector<UniqueFd> held;      // the folders walked, "/" first
    std::vector<std::string> names;  // their names below "/"
    held.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (held.back().raw() < 0) throw_os_error(errno, shown);
    std::vector<std::string> rest;
    push_parts(rest, whole);
    const auto to_root = [&] {
        held.erase(held.begin() + 1, held.end());
        names.clear();
    };
    NamedPlace out;
    int links = 0;
    std::string made;  // the folder this walk just made, taken only while it is ours
    bool no_more_links = false;  // `stop` asked the walk to end at the next link
    while (!rest.empty()) {
        std::string part = std::move(rest.back());
        rest.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!names.empty()) {
                held.pop_back();
                names.pop_back();
            }
            continue;
        }
        const bool last = nothing_left(rest);
        const int at = held.back().raw();
        UniqueFd entry(::openat(at, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.raw() < 0) {
            if (errno != ENOENT) throw_os_error(errno, shown);
            if (last) {
                out.name = std::move(part);
                break;
            }
            if (make && made != part) {
                if (::mkdirat(at, part.c_str(), make->mode) != 0 && errno != EEXIST)
                    throw_os_error(errno, (joined(names) / part).string());
                made = part;
                rest.push_back(std::move(part));  // opened back from the folder above, as any other
                continue;
            }
            if (make) throw_os_error(ENOENT, (joined(names) / part).string());  // went as soon as it was made
            out.missing.push_back(std::move(part));
            out.missing.insert(out.missing.end(), rest.rbegin(), rest.rend());
            break;
        }
        struct stat info {};
        if (::fstat(entry.raw(), &info) != 0) throw_os_error(errno, shown);
        if (made == part && (!S_ISDIR(info.st_mode) || info.st_uid != me))
            throw_os_error(EEXIST, (joined(names) / part).string());  // put at its name meanwhile
        if (made == part && make->exact_mode)
            if (const int error = change_folder_mode(entry.raw(), make->mode); error != 0)
                throw_os_error(error, (joined(names) / part).string());
        made.clear();
        if (S_ISLNK(info.st_mode) && no_more_links) {
            out.stopped = true;
            break;
        }
        if (S_ISLNK(info.st_mode)) {
            const fs::path link = joined(names) / part;
            if (last && !follow_last) {
                out.name = std::move(part);
                break;
            }
            if (++links > 40) throw_os_error(ELOOP, shown);
            if (on_proc(at)) {
                // The kernel's own links (/proc/self/fd/...), no account's, lead where their text
                // does not say.
                const UniqueFd reached(::openat(at, part.c_str(), O_PATH | O_CLOEXEC));
                struct stat target {};
                const bool folder = reached.raw() >= 0 && ::fstat(reached.raw(), &target) == 0 && S_ISDIR(target.st_mode);
                const std::string place = folder ? real_place(reached.raw()) : std::string();
                if (folder && !place.empty() && place.front() == '/') {
                    to_root();
                    push_parts(rest, place);
                    continue;
                }
                if (!last) throw_os_error(reached.raw() < 0 ? errno : ENOTDIR, shown);
                out.name = std::move(part);
                out.kernel_link = true;
                break;
            }
            if (info.st_uid != me && info.st_uid != 0) throw ForeignLinkRefusal(link, named);
            const std::string text = link_text_of(entry.raw(), link);
            if (text.empty()) throw_os_error(ENOENT, shown);
            if (text.front() == '/') to_root();
            push_parts(rest, fs::path(text));
            continue;
        }
        if (last) {
            out.name = std::move(part);
            break;
        }
        if (!S_ISDIR(info.st_mode)) {
            // A file on the way: nothing below it stands, as nothing below a missing folder does.
            if (make) throw_os_error(ENOTDIR, shown);
            out.missing.push_back(std::move(part));
            out.missing.insert(out.missing.end(), rest.rbegin(), rest.rend());
            out.missing_error = ENOTDIR;
            break;
        }
        held.push_back(std::move(entry));
        names.push_back(std::move(part));
        if (stop) {
            const WayAt at = (*stop)(info);
            if (at == WayAt::Stop) {
                out.stopped = true;
                break;
            }
            if (at == WayAt::NoLinkOn) no_more_links = true;
        }
    }
    out.folder = Dir(std::move(held.back()), joined(names));
    return out;
}

}  // namespace

NamedPlace reach_named_place(const fs::path& path, bool follow_last) { return walk_named(path, follow_last, nullptr); }

void refuse_foreign_links_on_way(const fs::path& path, bool but_own_link) {
    NamedPlace way;
    try {
        way = reach_named_place(path, !but_own_link);
    } catch (const ForeignLinkRefusal&) {
        throw;
    } catch (const EngineError&) {
        return;  // what cannot be walked is told when it is opened
    }
    if (!but_own_link || !way.missing.empty() || way.name.empty()) return;
    // Where that last link leads is walked too; the link itself is the caller's.
    try {
        (void)reach_named_place(path);
    } catch (const ForeignLinkRefusal& refusal) {
        if (refusal.link() != way.folder.shown() / way.name) throw;
    } catch (const EngineError&) {
    }
}

Dir open_recorded_set_folder(const fs::path& root, bool resolved, int& error) {
    UniqueFd opened = resolved ? open_resolved_folder(root) : open_folder_following_links(root);
    error = opened.raw() < 0 ? errno : 0;
    return Dir(std::move(opened), root);
}

bool held_folder_within(const Dir& inner, const Dir& outer) noexcept {
    return inner.valid() && outer.valid() && folder_lies_in(inner.fd(), {outer.fd()});
}

bool held_folder_within(const Dir& inner, const std::vector<Dir>& among) noexcept {
    if (!inner.valid()) return false;
    try {
        std::vector<int> folders;
        for (const Dir& one : among)
            if (one.valid()) folders.push_back(one.fd());
        return folder_lies_in(inner.fd(), folders);
    } catch (...) {
        return false;  // out of memory
    }
}

bool reached_through_proc(const Dir& folder) noexcept {
    struct stat held {};
    struct stat through {};
    return ::fstat(folder.fd(), &held) == 0 &&
           ::stat(("/proc/self/fd/" + std::to_string(folder.fd())).c_str(), &through) == 0 &&
           held.st_dev == through.st_dev && held.st_ino == through.st_ino;
}

namespace fs = std::filesystem;

ChosenFiles::File ChosenFiles::read(const fs::path& path, std::uint64_t max_bytes) {
    Opened file = open(path, max_bytes);
    // Read within the cap however the file grows or whatever size it claims (files under /proc).
    return {read_held_file(file.fd.raw(), max_bytes, path), std::move(file.place)};
}

ChosenFiles::Opened ChosenFiles::open(const fs::path& path, std::uint64_t max_bytes) {
    refuse_nul_in_path(path.native());
    std::error_code code;
    const fs::path whole = fs::absolute(path, code).lexically_normal();
    if (code) throw_os_error(code.value(), path.string());
    const NamedPlace place = reach_named_place(path);
    // A link the kernel makes (/proc/self/fd/...) to what is no folder has no folder to hold: it is
    // opened as named, without waiting, and judged as it is.
    if (place.kernel_link) return {open_regular_following_links(path, max_bytes), whole};
    if (!place.missing.empty()) throw_os_error(place.missing_error, path.string());
    UniqueFd fd(-1);
    if (place.name.empty()) {
        // A folder itself: refused as one.
        fd = UniqueFd(::openat(place.folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        // Only the file is opened from its folder: entering the folder is all it takes.
        const fs::path parent = place.folder.shown();
        auto held = folders_.find(parent);
        if (held == folders_.end()) {
            UniqueFd folder(::fcntl(place.folder.fd(), F_DUPFD_CLOEXEC, 0));
            if (folder.raw() < 0) throw_os_error(errno, path.string());
            held = folders_.emplace(parent, std::move(folder)).first;
            pause_at_injected_step("QUORVEX_PAUSE_READ", parent);
        }
        fd = open_beneath(held->second.raw(), place.name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    }
    if (fd.raw() < 0) throw_os_error(errno, path.string());
    return {regular_within_cap(std::move(fd), path, max_bytes), place.real()};
}

namespace fs = std::filesystem;

namespace {

// The folder a walk ended on (its last name, or the folder itself for "/" or a path ending in
// ".."), opened from the folder holding it, a mount there entered (a stick is one), no link
// followed; made first as `how` says when it is missing.
Dir held_folder(const NamedPlace& place, const fs::path& path, const NamedFolder& how) {
    if (!place.missing.empty() || place.kernel_link)
        throw_os_error(place.kernel_link ? ENOTDIR : place.missing_error, path.string());
    const fs::path shown = place.real();
    const char* name = place.name.empty() ? "." : place.name.c_str();
    const auto opened = [&] { return UniqueFd(::openat(place.folder.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); };
    UniqueFd fd = opened();
    if (fd.raw() < 0 && errno == ENOENT && how.make) {
        if (::mkdirat(place.folder.fd(), name, how.mode) == 0) {
            if (how.exact_mode) {
                // The umask may have taken the owner's own bits: given back before it is opened to list.
                const UniqueFd made_place(::openat(place.folder.fd(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat info {};
                if (made_place.raw() < 0 || ::fstat(made_place.raw(), &info) != 0 || info.st_uid != ::geteuid())
                    throw_os_error(EEXIST, shown.string());
                if (const int error = change_folder_mode(made_place.raw(), how.mode); error != 0)
                    throw_os_error(error, shown.string());
            }
            Dir made(opened(), shown);
            struct stat info {};
            if (!made.valid() || ::fstat(made.fd(), &info) != 0 || info.st_uid != ::geteuid() || !made.list().empty())
                throw_os_error(EEXIST, shown.string());  // put at its name meanwhile: never written into
            return made;
        }
        if (errno != EEXIST) throw_os_error(errno, shown.string());
        fd = opened();
    }
    if (fd.raw() < 0) throw_os_error(errno, shown.string());
    return Dir(std::move(fd), shown);
}

}  // namespace

Dir open_named_folder(const fs::path& path, const NamedFolder& how) {
    if (how.recorded) return open_resolved(path);
    if (path.native().find('\0') != std::string::npos) throw_os_error(EINVAL, path.string());  // no name holds one
    return held_folder(walk_named(path, true, how.make ? &how : nullptr), path, how);
}

namespace {

NamedWay deepest_standing_folder(const fs::path& path, const WayStop* stop) {
    if (path.native().find('\0') != std::string::npos) throw_os_error(EINVAL, path.string());
    NamedPlace place = walk_named(path, true, nullptr, stop);
    if (place.kernel_link) throw_os_error(ENOTDIR, path.string());
    NamedWay out;
    const fs::path shown = place.folder.shown();
    const auto held = [&](const char* name, const fs::path& at) {
        UniqueFd fd(::openat(place.folder.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.raw() < 0) throw_os_error(errno, at.string());
        return Dir(std::move(fd), at);
    };
    if (place.stopped) {
        out.standing = held(".", shown);
        return out;
    }
    if (place.missing.empty() && !place.name.empty()) {
        UniqueFd fd(::openat(place.folder.fd(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.raw() >= 0) {
            out.standing = Dir(std::move(fd), shown / place.name);
            return out;
        }
        // A file at the name: made where it stands, the maker is told so in its own words.
        if (errno != ENOENT && errno != ENOTDIR) throw_os_error(errno, (shown / place.name).string());
        out.missing.push_back(place.name);
    } else {
        for (const std::string& name : place.missing) {
            if (name.empty() || name == ".") continue;
            if (name == "..") throw_os_error(ENOENT, path.string());  // below a folder that does not stand
            out.missing.push_back(name);
        }
    }
    out.standing = held(".", shown);
    return out;
}

}  // namespace

NamedWay open_deepest_standing_folder(const fs::path& path) { return deepest_standing_folder(path, nullptr); }

NamedWay open_deepest_standing_folder(const fs::path& path, const WayStop& stop) {
    return deepest_standing_folder(path, &stop);
}

int named_fault_number(const std::exception& fault) noexcept {
    const int number = os_error_number(fault);
    if (number != 0) return number;
    if (const auto* permission = dynamic_cast<const FilePermissionError*>(&fault)) return permission->error_number();
    return EACCES;  // another account's link on the way
}

NamedEntry look_at_named_entry(const fs::path& path, const NamedLook& how) {
    NamedEntry out;
    errno = ENOENT;
    const std::optional<struct stat> info =
        path.empty() ? std::optional<struct stat>() : look_at(path, how.follow, &out.link_text, how.faults);
    if (!info) {
        out.error = errno != 0 ? errno : ENOENT;
        if (how.faults && !absent(out.error)) throw_os_error(out.error, path.string());
        errno = out.error;
        return out;
    }
    out.info = *info;
    return out;
}

namespace {

// A trailing separator names the folder itself: one spelling for one place.
fs::path without_trailing_separator(fs::path path) {
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

}  // namespace

fs::path look_at_named_place(const fs::path& path, std::error_code& error, const RealPlace& how) noexcept {
    error.clear();
    const auto as_named = [&](const fs::path& named) {
        if (!how.or_named) return fs::path();
        error.clear();
        return named;
    };
    if (path.native().find('\0') != std::string::npos) {
        error = std::make_error_code(std::errc::invalid_argument);
        return as_named(path);
    }
    const fs::path whole = fs::absolute(path, error);
    if (error) return as_named(path);
    if (how.only_own_links) {
        try {
            refuse_foreign_links_on_way(whole);
        } catch (...) {  // another account's link, or no memory left to walk the way
            error = std::make_error_code(std::errc::permission_denied);
            return as_named(without_trailing_separator(whole.lexically_normal()));
        }
    }
    // A link that leads nowhere, a loop, or a folder on the way that cannot be looked into leaves
    // the place unresolved (std::filesystem's rule), never spelt through a link half followed.
    const fs::path real = how.as_far ? fs::weakly_canonical(whole, error) : fs::canonical(whole, error);
    if (error) return as_named(without_trailing_separator(whole.lexically_normal()));
    return without_trailing_separator(real);
}

fs::path look_at_named_place(const fs::path& path, const RealPlace& how) {
    refuse_nul_in_path(path.native());
    if (how.or_named) {
        std::error_code ignored;
        return look_at_named_place(path, ignored, how);
    }
    const fs::path whole = fs::absolute(path);
    if (how.only_own_links) refuse_foreign_links_on_way(whole);
    return without_trailing_separator(how.as_far ? fs::weakly_canonical(whole) : fs::canonical(whole));
}

NamedSight look_at_named(const fs::path& path, const NamedHow& how) {
    // Refused before any use of the path, the look or the place alike: either may reach it.
    if (how.refuse_foreign && !path.empty()) refuse_foreign_links_on_way(path);
    NamedSight out;
    if (how.look) {
        static_cast<NamedEntry&>(out) = look_at_named_entry(path, {.follow = how.follow, .faults = how.faults});
    } else {
        out.error = ENOENT;
    }
    if (how.place) {
        const int looked = errno;
        const RealPlace real{.as_far = how.as_far, .or_named = how.or_named, .only_own_links = how.only_own_links};
        out.place = how.faults ? look_at_named_place(path, real) : look_at_named_place(path, out.place_error, real);
        errno = looked;  // the entry's, as the look left it
    }
    return out;
}

}  // namespace quorvex
