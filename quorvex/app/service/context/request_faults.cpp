#include "service/context/request_faults.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <filesystem>
#include <system_error>
#include <new>
#include <stdexcept>

#include "persistence/sqlite_db.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"
#include "utils/text_format.hpp"
#include "files/folder/held_acts.hpp"

namespace quorvex {

namespace {

// The name a fault that is not one of ours is reported under.
const char* foreign_type_name(const std::exception& fault) {
    if (dynamic_cast<const Json::type_error*>(&fault)) return "TypeError";
    if (dynamic_cast<const Json::out_of_range*>(&fault)) return "IndexError";
    if (dynamic_cast<const std::bad_alloc*>(&fault)) return "MemoryError";
    if (dynamic_cast<const std::out_of_range*>(&fault)) return "IndexError";
    if (dynamic_cast<const std::invalid_argument*>(&fault)) return "ValueError";
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&fault)) return "OSError";
    return "RuntimeError";
}

// " in <folder>": the folder the user chose, not the hidden working folder below it; empty when
// the fault names no file.
std::string users_folder(const std::string& where) {
    if (where.empty()) return {};
    // Above the outermost of the engine's hidden working folders (a save's stage, an export's
    // staging folder, a temporary), however deep below it the file was.
    const auto working = [](const std::string& name) {
        return name.starts_with(".") && (name.ends_with(".tmp") || name.find(".plexa-") != std::string::npos ||
                                         name.find(".partial-") != std::string::npos ||
                                         name.find(".replaced-") != std::string::npos);
    };
    std::filesystem::path above;
    for (const std::filesystem::path& part : std::filesystem::path(where).parent_path()) {
        if (working(part.string()) && !above.empty()) return " in " + clip_text(above.string());
        above /= part;
    }
    std::filesystem::path folder = std::filesystem::path(where).parent_path();
    while (folder.has_parent_path() && folder != folder.parent_path() && folder.filename().native().starts_with("."))
        folder = folder.parent_path();
    return " in " + clip_text(folder.string());
}

}  // namespace

std::optional<PlainFault> plain_file_system_fault(const std::exception& fault) {
    int number = 0;
    std::string where;
    const auto* file_fault = dynamic_cast<const FileError*>(&fault);
    const auto* denied = dynamic_cast<const FilePermissionError*>(&fault);
    if (file_fault || denied) {
        number = file_fault ? file_fault->error_number() : denied->error_number();
        where = file_fault ? file_fault->path() : denied->path();
    } else if (const auto* system = dynamic_cast<const std::filesystem::filesystem_error*>(&fault)) {
        number = system->code().value();
        where = system->path1().string();
    } else if (const auto* other = dynamic_cast<const std::system_error*>(&fault);
               other && (other->code().category() == std::generic_category() ||
                         other->code().category() == std::system_category())) {
        number = other->code().value();
        // A thread that could not start: the computer had no room for one more.
        if (number == EAGAIN) number = ENOMEM;
    } else if (dynamic_cast<const std::bad_alloc*>(&fault)) {
        number = ENOMEM;
    } else if (const auto* database = dynamic_cast<const DatabaseError*>(&fault)) {
        // The system's fault the database met under it (a drive gone, out of open files).
        number = database->error_number();
        where = database->path().string();
    }
    const std::string place = where.empty() ? std::string() : " " + clip_text(std::filesystem::path(where).parent_path().string());
    if (is_drive_gone_number(number))
        // A drive pulled out, or a FUSE drive whose process ended: nothing the user's files did.
        return PlainFault{"OSError", "The drive" + (place.empty() ? std::string() : " of" + place) +
                                         " went away or stopped answering (it may have been pulled out), so this "
                                         "was not done. Plug it in again, then try again."};
    switch (number) {
        case ENOSPC:
        case EDQUOT:
            return PlainFault{"NotEnoughSpace",
                              disk_filled_up_message(where.empty() ? std::string() : std::filesystem::path(where).parent_path().string())};
        case EFBIG:
            return PlainFault{"OSError", "A file grew larger than this computer lets Plexa Studio write" + users_folder(where) +
                                             " (a limit on the size of files), so this was not done. Raise that limit "
                                             "or choose a folder on another disk, then try again."};
        case EMFILE:
        case ENFILE:
            return PlainFault{"OSError",
                              "This computer ran out of open files while Plexa Studio was working" + users_folder(where) +
                                  ", so this was not done. Close some programs, or raise the limit on open files, then "
                                  "try again.",
                              OUT_OF_OPEN_FILES_REASON};
        case EBUSY:
            // Something the system holds (a disk mounted there, say) stands where the engine works.
            return PlainFault{"OSError", "A file or folder" + users_folder(where) +
                                             " is in use by the system (a disk may be mounted on it), so this was not "
                                             "done. Unmount it or move it away, then try again."};
        case ENOMEM:
            return PlainFault{"OSError", "This computer ran out of memory while Plexa Studio was working, so this was not "
                                         "done. Close some programs, then try again."};
        case ENAMETOOLONG:
            return PlainFault{"ValueError", "A file or folder name" + (place.empty() ? std::string() : " in" + place) +
                                                " is longer than this computer allows, so this was not done. Choose "
                                                "shorter names, or a folder nearer the top of the drive, then try again."};
        default: break;
    }
    // What stands where a file goes, or who may use it, is the user's disk to mend: the file is
    // named so they can find it.
    // Only a fault that names its file: without one there is nothing the user could mend.
    if (where.empty()) return std::nullopt;
    const std::string file = "'" + clip_text(where) + "'";
    switch (number) {
        case ENOENT:
            return PlainFault{"FileNotFoundError", "Plexa Studio could not find " + file +
                                                       " (it may have been moved, renamed or deleted), so this was not "
                                                       "done. Put it back, or choose it again, then try again."};
        case EISDIR:
            return PlainFault{"IsADirectoryError", "A folder stands where Plexa Studio needs the file " + file +
                                                       ", so this was not done. Move that folder away, then try again."};
        case ENOTDIR:
            return PlainFault{"NotADirectoryError",
                              "A file stands where Plexa Studio needs a folder on the way to " + file +
                                  ", so this was not done. Move that file away, then try again."};
        case ELOOP:
        case EMLINK:
            return PlainFault{"OSError", "A link stands where Plexa Studio needs " + file +
                                             ", and links are not followed there, so this was not done. Put the real "
                                             "file or folder in its place, then try again."};
        case EACCES:
        case EPERM:
            return PlainFault{"PermissionError", "Plexa Studio is not allowed to use " + file +
                                                     ", so this was not done. Give your user the right to read and "
                                                     "write it (and its folder), then try again."};
        case EROFS:
            return PlainFault{"OSError", "The disk that holds " + file +
                                             " is read-only, so this was not done. Make that disk writable, or choose "
                                             "a folder on another disk, then try again."};
        default: return std::nullopt;
    }
}

bool nearly_out_of_open_files() noexcept {
    // Room for fewer than this many more: no request of the engine's gets far.
    constexpr rlim_t kFewDescriptors = 32;
    constexpr rlim_t kCounted = 1 << 16;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kCounted)
        return false;
    const rlim_t open = open_descriptors_below(static_cast<std::size_t>(limit.rlim_cur));
    return open + kFewDescriptors > limit.rlim_cur;
}

PlainFault out_of_open_files_fault(const std::exception& fault, const std::string& request_folder,
                                   const std::string& data_folder) {
    // The fault's own words when it already says so (the export's, naming the folder it wrote in).
    if (dynamic_cast<const OutOfOpenFiles*>(&fault)) return PlainFault{"OSError", fault.what(), OUT_OF_OPEN_FILES_REASON};
    if (std::optional<PlainFault> plain = plain_file_system_fault(fault); plain && plain->reason == OUT_OF_OPEN_FILES_REASON)
        return *plain;
    const std::string place = request_folder.empty() ? data_folder : request_folder;
    return PlainFault{"OSError",
                      "This computer ran out of open files while Plexa Studio was working in " + clip_text(place) +
                          ", so this was not done. Close some programs, or raise the limit on open files, then try "
                          "again.",
                      OUT_OF_OPEN_FILES_REASON};
}

bool ran_out_of_open_files(const std::exception& fault) noexcept {
    if (dynamic_cast<const OutOfOpenFiles*>(&fault)) return true;
    try {
        const std::optional<PlainFault> plain = plain_file_system_fault(fault);
        return plain && plain->reason == OUT_OF_OPEN_FILES_REASON;
    } catch (...) {
        return false;  // no room for its words: nothing known of what it is
    }
}

const char* fault_type_name(const std::exception& fault) {
    const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
    return engine_fault ? engine_fault->type_name() : foreign_type_name(fault);
}

std::string trace_text(std::string_view type_name, const std::string& message, std::string_view method) {
    return "Traceback (most recent call last):\n  while handling request method " + quoted_clipped(method) + "\n" +
           std::string(type_name) + ": " + message + "\n";
}

std::string fault_trace_text(const std::exception& fault, std::string_view method) {
    return trace_text(fault_type_name(fault), fault.what(), method);
}

std::string trace_tail(const std::string& trace, std::size_t limit) {
    return trace.size() > limit ? trace.substr(trace.size() - limit) : trace;
}

}  // namespace quorvex
