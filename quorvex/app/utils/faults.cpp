/*
 * Turns system error numbers into typed exceptions and worded messages, and sorts caught
 * exceptions back into kinds. Throwing goes through throw_os_error, which picks the exception type
 * from the number. The tests on a caught fault use dynamic_cast, and those about open files and
 * space first reduce it to a number with os_error_number.
 */
#include "utils/faults.hpp"

#include <filesystem>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "utils/text_format.hpp"

namespace quorvex {

KeyError KeyError::missing(std::string_view key) { return KeyError(quoted_text(key)); }

const char* os_error_type_name(int error_number) noexcept {
    switch (error_number) {
    case ENOENT: return "FileNotFoundError";
    case EEXIST: return "FileExistsError";
    case EISDIR: return "IsADirectoryError";
    case ENOTDIR: return "NotADirectoryError";
    case EACCES:
    case EPERM: return "PermissionError";
    case EINTR: return "InterruptedError";
    case ETIMEDOUT: return "TimeoutError";
    case EPIPE: return "BrokenPipeError";
    default: return "OSError";
    }
}

std::string disk_filled_up_message(std::string_view folder) {
    // An empty folder drops the " in ..." part and the sentence still reads whole.
    return "The disk filled up while Plexa Studio was writing" +
           (folder.empty() ? std::string() : " in " + clip_text(folder)) +
           ", so this was not done. Free some space on that disk, then try again.";
}

std::string os_error_message(int error_number, std::string_view path) {
    std::string text = "[Errno " + std::to_string(error_number) + "] " + std::strerror(error_number);
    if (!path.empty()) text += ": " + quoted_text(path);
    return text;
}

void throw_os_error(int error_number, std::string_view path) {
    std::string message = os_error_message(error_number, path);
    // Both refusal numbers become FilePermissionError, so handlers can tell a denied file from
    // other faults by type.
    if (error_number == EACCES || error_number == EPERM) throw FilePermissionError(error_number, message, std::string(path));
    throw FileError(error_number, message, os_error_type_name(error_number), std::string(path));
}

void throw_os_error(const std::error_code& code, std::string_view path) {
    // Only these two categories are read as errno values; a number from another category would
    // name an unrelated fault, so it is thrown as 0 with its own message.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        throw_os_error(code.value(), path);
    throw FileError(0, code.message(), "OSError");
}

const char* own_fault_name(const std::exception& fault) noexcept {
    const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
    return engine_fault ? engine_fault->type_name() : "RuntimeError";
}

bool is_os_error(const std::exception& fault) noexcept {
    // filesystem_error is tested too because std::filesystem calls made without an error_code
    // throw it directly.
    return dynamic_cast<const FileError*>(&fault) != nullptr || dynamic_cast<const FilePermissionError*>(&fault) != nullptr ||
           dynamic_cast<const std::filesystem::filesystem_error*>(&fault) != nullptr;
}

bool is_out_of_open_files(int error_number) noexcept { return error_number == EMFILE || error_number == ENFILE; }

bool is_drive_gone_number(int error_number) noexcept {
    return error_number == ENOTCONN || error_number == ECONNABORTED || error_number == ENODEV || error_number == ENXIO ||
           error_number == EIO;
}

// unless_unreadable passes these on instead of treating the file as absent. EIO is also one of the
// drive-gone numbers, so both tests hold for it.
bool is_computer_fault(int error_number) noexcept {
    return is_out_of_open_files(error_number) || error_number == ENOMEM || error_number == EIO;
}

int os_error_number(const std::exception& fault) noexcept {
    if (const auto* file = dynamic_cast<const FileError*>(&fault)) return file->error_number();
    // filesystem_error derives from system_error, so its number is found here as well.
    if (const auto* system = dynamic_cast<const std::system_error*>(&fault))
        if (system->code().category() == std::generic_category() || system->code().category() == std::system_category())
            return system->code().value();
    // Zero means no system number is known, and it matches none of the number tests above.
    return 0;
}

bool is_out_of_open_files(const std::exception& fault) noexcept { return is_out_of_open_files(os_error_number(fault)); }

bool is_out_of_space(const std::exception& fault) noexcept {
    const int number = os_error_number(fault);
    // A used-up disk quota (EDQUOT) counts as a full disk, since either way the write found no
    // room.
    return number == ENOSPC || number == EDQUOT;
}

bool is_file_or_value_fault(const std::exception& fault) noexcept {
    return is_os_error(fault) || dynamic_cast<const ValueError*>(&fault) != nullptr;
}

}  // namespace quorvex
