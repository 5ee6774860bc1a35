#include "files/drive/private_group.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include <mutex>
#include <string>
#include <vector>

namespace quorvex {

namespace {

// The walks of the account and group lists share one place in them for the whole process: one
// walk at a time, else two threads skip entries for each other.
std::mutex walking;

constexpr std::size_t ENTRY_SPACE = 16384;

}  // namespace

bool group_of_this_user_alone(gid_t gid) {
    const uid_t me = ::geteuid();
    std::vector<char> space(ENTRY_SPACE);
    struct passwd own_entry {};
    struct passwd* own = nullptr;
    if (::getpwuid_r(me, &own_entry, space.data(), space.size(), &own) != 0 || own == nullptr || own->pw_gid != gid)
        return false;
    const std::string name = own->pw_name;
    const std::lock_guard<std::mutex> one_walk(walking);
    bool alone = true;
    ::setgrent();
    struct group group_entry {};
    struct group* group = nullptr;
    // A list that cannot be read to its end (an entry too long to be told) may hold another account.
    for (int told = 0; alone && (told = ::getgrent_r(&group_entry, space.data(), space.size(), &group)) != ENOENT;) {
        if (told != 0 || group == nullptr) {
            alone = false;
            break;
        }
        if (group->gr_gid != gid) continue;
        for (char** member = group->gr_mem; member != nullptr && *member != nullptr; ++member)
            if (name != *member) alone = false;
    }
    ::endgrent();
    if (!alone) return false;
    ::setpwent();
    struct passwd other_entry {};
    struct passwd* other = nullptr;
    for (int told = 0; alone && (told = ::getpwent_r(&other_entry, space.data(), space.size(), &other)) != ENOENT;) {
        if (told != 0 || other == nullptr) {
            alone = false;
            break;
        }
        if (other->pw_gid == gid && (other->pw_uid != me || name != other->pw_name)) alone = false;
    }
    ::endpwent();
    return alone;
}

}  // namespace quorvex
