// dir_staged_reads: the reads of a check over files below a held folder (an export's staging
// folder, a package, a set's sample folder) that says nothing of a file it cannot read.
//
// A file missing, not a regular file, a link, over its cap, refused or not this user's to read is
// no verdict of such a check; the computer's own faults are: running out of open files or memory,
// or a disk that fails to read, are never taken for a file that is not there.
#pragma once

#include <exception>
#include <optional>

#include "utils/faults.hpp"

namespace quorvex {

// Whether `error_number` is the computer's fault rather than the file's: EMFILE, ENFILE, ENOMEM, EIO.
bool is_computer_fault(int error_number) noexcept;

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

}  // namespace quorvex
