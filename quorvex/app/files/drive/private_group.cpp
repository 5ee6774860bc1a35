#include "files/drive/private_group.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace quorvex {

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

}  // namespace quorvex
