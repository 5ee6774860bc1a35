#include "files/named/program_trust.hpp"

#include <cerrno>
#include <climits>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "files/held/unique_fd.hpp"


namespace quorvex {

namespace {

namespace fs = std::filesystem;

// As the kernel allows links on one walk.
constexpr int kMostLinks = 40;

bool owned_by_user_or_root(const struct stat& info) { return info.st_uid == 0 || info.st_uid == ::geteuid(); }
bool others_may_write(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }
// In a sticky folder of this user's or root's, no other account may rename or remove an entry it
// does not own; what it may make there is its own, and the next step of the way refuses that.
bool sticky_and_ours(const struct stat& info) { return (info.st_mode & S_ISVTX) != 0 && owned_by_user_or_root(info); }

// The names of `path` to walk, its root left out.
std::deque<std::string> names_of(const fs::path& path) {
    std::deque<std::string> names;
    for (const fs::path& part : path.relative_path())
        if (!part.empty() && part != ".") names.push_back(part.string());
    return names;
}

fs::path shown(const std::vector<std::string>& names) {
    fs::path place("/");
    for (const std::string& name : names) place /= name;
    return place;
}

std::optional<ProgramRefusal> judge_folder(const struct stat& info, const fs::path& place) {
    if (!owned_by_user_or_root(info)) return ProgramRefusal{ProgramRefusal::Why::ForeignFolder, place};
    if (others_may_write(info) && !sticky_and_ours(info))
        return ProgramRefusal{ProgramRefusal::Why::OthersMayChangeFolder, place};
    return std::nullopt;
}

}  // namespace

std::optional<ProgramRefusal> refuse_untrusted_program(const fs::path& program) {
    using Why = ProgramRefusal::Why;
    if (!program.is_absolute()) return ProgramRefusal{Why::Missing, program};
    // The folders walked, "/" first: ".." goes back to the folder the walk came from, as the
    // kernel takes it.
    std::vector<UniqueFd> way;
    std::vector<std::string> names;
    way.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!way.back().valid() || ::fstat(way.back().raw(), &info) != 0) return ProgramRefusal{Why::Unreadable, "/"};
    if (auto refused = judge_folder(info, "/")) return refused;
    std::deque<std::string> rest = names_of(program);
    int links = 0;
    bool last_is_folder = true;
    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == "..") {
            if (way.size() > 1) {
                way.pop_back();
                names.pop_back();
            }
            last_is_folder = true;
            continue;
        }
        const fs::path here = shown(names) / name;
        UniqueFd next(::openat(way.back().raw(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return ProgramRefusal{errno == ENOENT || errno == ENOTDIR ? Why::Missing : Why::Unreadable, here};
        if (::fstat(next.raw(), &info) != 0) return ProgramRefusal{Why::Unreadable, here};
        if (S_ISLNK(info.st_mode)) {
            // Its folder was judged, so only its owner (or root) could have put it there.
            if (!owned_by_user_or_root(info)) return ProgramRefusal{Why::ForeignLink, here};
            if (++links > kMostLinks) return ProgramRefusal{Why::Unreadable, here};
            char text[PATH_MAX];
            const ssize_t length = ::readlinkat(next.raw(), "", text, sizeof text);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text)
                return ProgramRefusal{Why::Unreadable, here};
            const fs::path target(std::string(text, static_cast<std::size_t>(length)));
            std::deque<std::string> led = names_of(target);
            rest.insert(rest.begin(), led.begin(), led.end());
            if (target.is_absolute()) {
                way.erase(way.begin() + 1, way.end());
                names.clear();
            }
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (auto refused = judge_folder(info, here)) return refused;
            way.push_back(std::move(next));
            names.push_back(name);
            last_is_folder = true;
            continue;
        }
        // No folder: it must be the last name.
        if (!rest.empty()) return ProgramRefusal{Why::Missing, here};
        names.push_back(name);
        last_is_folder = false;
    }
    const fs::path place = shown(names);
    if (last_is_folder || !S_ISREG(info.st_mode)) return ProgramRefusal{Why::NotAFile, place};
    if (!owned_by_user_or_root(info)) return ProgramRefusal{Why::ForeignFile, place};
    if (others_may_write(info)) return ProgramRefusal{Why::OthersMayChangeFile, place};
    return std::nullopt;
}

fs::path find_trusted_program(std::string_view name, std::string_view search_path) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return {};
    for (std::size_t start = 0; start <= search_path.size();) {
        const std::size_t end = std::min(search_path.find(':', start), search_path.size());
        const fs::path folder(search_path.substr(start, end - start));
        start = end + 1;
        // A relative entry names a folder by where the program happens to run: never looked in.
        if (!folder.is_absolute()) continue;
        const fs::path program = (folder / name).lexically_normal();
        // Judged first, its way walked with no link followed unjudged; then whether it may be run.
        if (refuse_untrusted_program(program)) continue;
        if (::access(program.c_str(), X_OK) == 0) return program;
    }
    return {};
}

}  // namespace quorvex
