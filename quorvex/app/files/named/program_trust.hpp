// program_trust: whether a program file may be started as this user.
//
// A program another account could have put in place, or could swap, runs with all of this user's
// rights. So a program is started only when it is this user's or root's and the whole way to it
// (every folder from "/" down, and every link on the way) is this user's or root's with nobody
// else allowed to write in it, as OpenSSH's StrictModes judges a key file. A sticky folder of this
// user's or root's, such as /tmp, passes: nobody else may rename or remove an entry of this user's
// there, and an entry another account made is its own, which the next step refuses.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvex {

// Why a program was not judged fit to start, and the place on its way that was refused.
struct ProgramRefusal {
    enum class Why {
        Missing,              // nothing stands there (or a folder of its way is missing)
        NotAFile,             // it is a folder, a device, a pipe ...
        ForeignFile,          // another account's file
        OthersMayChangeFile,  // its group or everyone may write in it
        ForeignFolder,        // a folder on its way is another account's
        OthersMayChangeFolder,  // a folder on its way may be written in by its group or everyone
        ForeignLink,          // a link on its way is another account's
        Unreadable,           // a folder on its way may not be entered, or the way loops
    };
    Why why;
    // The program itself, or the folder or link on its way that was refused, as walked.
    std::filesystem::path place;
};

// None when the program at the absolute path `program` may be started as this user; else why
// not. Walked one entry at a time from "/" with no link followed unjudged; nothing is opened for
// reading and nothing written.
std::optional<ProgramRefusal> refuse_untrusted_program(const std::filesystem::path& program);

// The first program called `name` (a name alone) in the folders of `search_path` (a PATH: folders
// parted by ':', relative ones never looked in) that this user may run and refuse_untrusted_program
// judges fit to start; one another account could have put there or could change is passed over for
// the next. Empty when there is none.
std::filesystem::path find_trusted_program(std::string_view name, std::string_view search_path);

}  // namespace quorvex
