// request_faults: how a fault met while serving a request is named and traced.
//
// The engine's own faults carry their type name; faults of the standard library and the JSON
// library are named as the request protocol names them, so the app sees one vocabulary.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "utils/faults.hpp"

namespace quorvex {

// The name a fault is reported under ("ValueError", "FileNotFoundError", "RuntimeError", ...).
const char* fault_type_name(const std::exception& fault);

// A fault of the file system that the user can mend, wherever it was met: a full disk (or quota)
// as "NotEnoughSpace", a name longer than the file system takes as "ValueError", a file that is
// gone, a folder or a file or a link where the other is needed, no permission and a read-only disk, each with a
// sentence that says where (naming the file) and what to do. None for every other fault.
// `reason` says what the fault is for the app to tell it apart (the error reply's "reason"); empty
// for most.
struct PlainFault {
    const char* type;
    std::string message;
    std::string_view reason = {};
};

std::optional<PlainFault> plain_file_system_fault(const std::exception& fault);

// Whether the engine holds nearly as many files open as it may: a fault met now (a file that
// would not open, a database that could not be read) is most likely the computer's limit on open
// files, not the set, the sample or the library the request was working on.
bool nearly_out_of_open_files() noexcept;

// The sentence for a request that failed while the computer was out of open files: the folder of
// the user's it worked in (the one the fault names, else the one the request names, else
// `data_folder`) and what to do.
// Whether `fault` is the computer's running out of open files, by what it is: an OutOfOpenFiles
// or a fault of the system's EMFILE or ENFILE.
bool ran_out_of_open_files(const std::exception& fault) noexcept;
PlainFault out_of_open_files_fault(const std::exception& fault, const std::string& request_folder,
                                   const std::string& data_folder);

// The trace text logged for a fault of `type_name` met while serving `method`.
std::string trace_text(std::string_view type_name, const std::string& message, std::string_view method);

// The trace text logged for a fault met while serving `method`.
std::string fault_trace_text(const std::exception& fault, std::string_view method);

// The last `limit` characters of a trace (the whole trace when shorter).
std::string trace_tail(const std::string& trace, std::size_t limit = 1500);

}  // namespace quorvex
