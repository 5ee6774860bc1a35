// faults: the engine's fault hierarchy.
//
// Every refusal or failure the engine reports is an exception derived from EngineError. Its
// type_name() is the name the request loop writes into the error reply ("ValueError",
// "KeyError", ...), and family() tells whether the message is meant for the user or is an
// internal fault that gets the "internal error: " prefix. Only the request loop catches these.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <string_view>
#include <system_error>

namespace quorvex {

// The four user-facing families of the protocol, plus everything else.
enum class FaultFamilyKind { Auth, Permission, Value, Key, Internal };

class EngineError : public std::runtime_error {
public:
    explicit EngineError(const std::string& message) : std::runtime_error(message) {}
    virtual const char* type_name() const noexcept { return "EngineError"; }
    virtual FaultFamilyKind family() const noexcept { return FaultFamilyKind::Internal; }
};

// Declares a fault type with its own reply name, derived from an existing fault type.
#define QUORVEX_FAULT(Name, Base)                                              \
    class Name : public Base {                                                 \
    public:                                                                    \
        using Base::Base;                                                      \
        const char* type_name() const noexcept override { return #Name; }      \
    };

class ValueError : public EngineError {
public:
    using EngineError::EngineError;
    const char* type_name() const noexcept override { return "ValueError"; }
    FaultFamilyKind family() const noexcept override { return FaultFamilyKind::Value; }
};

// The message of a KeyError is the missing key in single quotes, as the user sees it.
class KeyError : public EngineError {
public:
    using EngineError::EngineError;
    static KeyError missing(std::string_view key);
    const char* type_name() const noexcept override { return "KeyError"; }
    FaultFamilyKind family() const noexcept override { return FaultFamilyKind::Key; }
};

class PermissionError : public EngineError {
public:
    using EngineError::EngineError;
    const char* type_name() const noexcept override { return "PermissionError"; }
    FaultFamilyKind family() const noexcept override { return FaultFamilyKind::Permission; }
};

class AuthError : public EngineError {
public:
    using EngineError::EngineError;
    const char* type_name() const noexcept override { return "AuthError"; }
    FaultFamilyKind family() const noexcept override { return FaultFamilyKind::Auth; }
};

// Internal faults: reported with the "internal error: " prefix.
QUORVEX_FAULT(TypeError, EngineError)
QUORVEX_FAULT(RuntimeError, EngineError)

// The request line could not be read as JSON; a ValueError for the user.
QUORVEX_FAULT(JSONDecodeError, ValueError)
// The request line was not UTF-8 text.
QUORVEX_FAULT(UnicodeDecodeError, ValueError)

// An operating-system fault on a file, named the way the user has always seen them
// ("FileNotFoundError", "IsADirectoryError", "OSError", ...) with the message
// "[Errno 2] No such file or directory: '/path'". Permission refusals are raised as
// PermissionError so that they reach the user as such.
// The path the fault names travels beside the words, so that no caller reads it back out of them.
class FileError : public EngineError {
public:
    FileError(int error_number, const std::string& message, const char* type_name, std::string path = {})
        : EngineError(message), error_number_(error_number), type_name_(type_name), path_(std::move(path)) {}
    const char* type_name() const noexcept override { return type_name_; }
    int error_number() const noexcept { return error_number_; }
    const std::string& path() const noexcept { return path_; }

private:
    int error_number_;
    const char* type_name_;
    std::string path_;
};

class FilePermissionError : public PermissionError {
public:
    FilePermissionError(int error_number, const std::string& message, std::string path = {})
        : PermissionError(message), error_number_(error_number), path_(std::move(path)) {}
    int error_number() const noexcept { return error_number_; }
    const std::string& path() const noexcept { return path_; }

private:
    int error_number_;
    std::string path_;
};

// A file the engine was asked to read is not one it will read: a folder, a device, a pipe or a
// socket, or far larger than its kind can be. Reaches the user as a ValueError; callers that know
// what the file was meant to be catch it to say so in their own words.
class FileRefusal : public ValueError {
public:
    enum class Reason { Folder, NotRegular, TooLarge, Outside };
    FileRefusal(Reason reason, const std::string& message) : ValueError(message), reason_(reason) {}
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// The error reply's "reason" names for the faults the app tells apart from the others.
inline constexpr std::string_view OUT_OF_OPEN_FILES_REASON = "outOfOpenFiles";
inline constexpr std::string_view SOUNDS_PLACED_REASON = "soundsPlaced";
// No set of the keyboard built for is imported to build on: the app offers to import one.
inline constexpr std::string_view NEEDS_A_SET_REASON = "needsASet";

// A refusal the app tells apart from the others by what it is, never by its words: `reason` (one
// of the names above) goes into the error reply beside them. A ValueError to the protocol.
class MarkedRefusal : public ValueError {
public:
    MarkedRefusal(std::string_view reason, const std::string& message) : ValueError(message), reason_(reason) {}
    std::string_view reason() const noexcept { return reason_; }

private:
    std::string_view reason_;
};

// The computer ran out of open files, told in the words of the step that met it (which export or
// import, in which folder).
class OutOfOpenFiles : public MarkedRefusal {
public:
    explicit OutOfOpenFiles(const std::string& message) : MarkedRefusal(OUT_OF_OPEN_FILES_REASON, message) {}
};

// The sentence for a disk that filled up while the engine wrote in `folder` (a folder's path as
// words; none named when empty): what a full disk is told as, whichever road met it.
std::string disk_filled_up_message(std::string_view folder);

// The fault type name for an errno value ("FileNotFoundError" for ENOENT, ...).
const char* os_error_type_name(int error_number) noexcept;

// The message an operating-system fault carries: "[Errno N] <strerror>: '<path>'" (or without
// the path part when path is empty).
std::string os_error_message(int error_number, std::string_view path = {});

// Throws the fault for an operating-system error on path: FilePermissionError for EACCES and
// EPERM, else FileError.
[[noreturn]] void throw_os_error(int error_number, std::string_view path = {});

// Same, from a std::filesystem or std::system_error code.
[[noreturn]] void throw_os_error(const std::error_code& code, std::string_view path = {});

// True for a failure the file system reported: FileError, FilePermissionError or a
// std::filesystem error. Callers that treat such failures as "nothing there" test with this.
bool is_os_error(const std::exception& fault) noexcept;
// The system's error number a FileError or a std::system_error of the system's own categories
// carries; 0 for any other fault.
int os_error_number(const std::exception& fault) noexcept;
// A fault of the computer running out of open files (EMFILE, ENFILE): never a verdict on the file
// it names, so a check that treats an unreadable file as "not ours" passes it on instead.
bool is_out_of_open_files(const std::exception& fault) noexcept;
bool is_out_of_open_files(int error_number) noexcept;
// Whether `error_number` says the drive went away or stopped answering: pulled out (ENODEV, ENXIO,
// EIO) or a FUSE drive whose process ended (ENOTCONN, or ECONNABORTED for a request it held).
bool is_drive_gone_number(int error_number) noexcept;
// Whether `error_number` is the computer's fault rather than a file's: out of open files (EMFILE,
// ENFILE) or memory (ENOMEM), or a disk that fails to read (EIO).
bool is_computer_fault(int error_number) noexcept;

// True for a write that failed because the disk (or the user's quota) is full.
bool is_out_of_space(const std::exception& fault) noexcept;

// is_os_error, or a ValueError: what a step that reads a set treats as "this set cannot be used".
bool is_file_or_value_fault(const std::exception& fault) noexcept;

// The type name of one of the engine's own faults; "RuntimeError" for any other fault. What a
// warning in the log names when a step that must never fail a request met a fault.
const char* own_fault_name(const std::exception& fault) noexcept;

}  // namespace quorvex
