// dir_staged_reads: the reads of a check over files below a held folder (an export's staging
// folder, a package, a set's sample folder) that says nothing of a file it cannot read.
//
// A file missing, not a regular file, a link, over its cap, refused or not this user's to read is
// no verdict of such a check; the computer's own faults are: running out of open files or memory,
// or a disk that fails to read, are never taken for a file that is not there.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "utils/dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {

// What `fn` gives, none when the file it reads cannot be read; the computer's faults pass on.
template <typename Fn>
auto unless_unreadable(Fn&& fn) -> std::optional<decltype(fn())> {
    try {
        return fn();
    } catch (const FileError& fault) {
        if (is_computer_fault(fault.error_number())) throw;
    } catch (const FilePermissionError&) {
    } catch (const FileRefusal&) {
    }
    return std::nullopt;
}

// The one entry of the held `folder` whose name equals `name` ignoring case (casefold), as the
// keyboard's case-blind media finds it: none when there is no such entry or several, or the folder
// cannot be listed; the computer's faults pass on.
std::optional<std::string> name_ignoring_case_in(const Dir& folder, std::string_view name);

}  // namespace quorvex
