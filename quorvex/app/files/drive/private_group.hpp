// private_group: whether a group's write permission lets another account in, the one answer for
// the data folder's way and for a stick's image alike.
#pragma once

#include <sys/types.h>

namespace quorvex {

// Whether the group is this user's own private group (Debian's user groups, with umask 002 making
// the user's files and folders group-writable): no other account has it, as its primary group or
// as a member of any entry with that number (a second entry made with groupadd -o, or by hand,
// counts).
bool group_of_this_user_alone(gid_t gid);

}  // namespace quorvex
