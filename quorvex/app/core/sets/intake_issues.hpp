// intake_issues: import problems as whole sentences the user can act on.
//
// Every operation answers with text (an empty text means no problem) and never raises for the
// file-system failures it expects: those are what it describes. Only folder listings and the
// first bytes of a .PCG are read; nothing is written and nothing is kept between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "utils/json_text.hpp"

namespace quorvex {

struct SetRef;

namespace fs = std::filesystem;

struct DonorRecord;
struct Project;
struct WalkError;

extern const std::vector<std::string_view> ARCHIVE_SUFFIXES;
extern const std::vector<std::string_view> PARTIAL_DOWNLOAD_SUFFIXES;
inline constexpr std::string_view ICLOUD_SUFFIX = ".icloud";
extern const std::vector<std::string_view> KORG_SET_SUFFIXES;

extern const std::string DIAGNOSTICS_HINT;
inline constexpr int WINDOWS_PATH_LIMIT = 260;

// One failure the file system reported. `errno_value` is the POSIX number, `winerror` the
// Windows number (only ever set on Windows), `filename` the path the failing call used.
struct OsError {
    std::optional<int> errno_value;
    std::optional<int> winerror;
    std::string filename;

    static OsError from_code(const std::error_code& code, std::string filename = {});
    static OsError from_walk(const WalkError& error);
    bool is_permission_error() const noexcept;  // EACCES or EPERM
    bool is_not_found_error() const noexcept;   // ENOENT
};

// (folder path text, error) of a folder that could not be opened.
using SkippedFolder = std::pair<std::string, OsError>;

// Last component of the path (a trailing separator does not count), else the whole path text.
std::string shown_name(const fs::path& path);

// Chosen place -----------------------------------------------------------------------------

// Why the request's raw `path` cannot be imported, or "" when it can. A computer out of open files
// while it looks is thrown as OutOfOpenFiles in the same words.
std::string chosen_path_refusal(const Json& raw);
std::string packed_words(std::string_view archive_name, std::string_view folder_name = {});
std::string still_downloading_words(std::string_view file_name);
std::string not_allowed_to_read(std::string_view name);

// A folder that holds no .PCG: what it holds instead and what to do. Never empty. `root` is a
// folder of no set (one the user names for an import), opened where the user named it.
std::string no_pcg_refusal(const fs::path& root, long limit = 20000);
// The same of the folder of `set`, opened as the request holds it for the set's id.
std::string no_pcg_refusal(const SetRef& set, long limit = 20000);

// .PCG checks and notes ---------------------------------------------------------------------

struct PcgProblem {
    // "", "unreadable", "empty", "not_korg", "cut_short", "damaged" (a first chunk longer than any
    // .PCG can be), "too_large" (a file over the .PCG cap of parsers/set_files)
    std::string kind;
    std::string sentence;
    bool operator==(const PcgProblem&) const = default;
};

// The .PCG `pcg_path` of no set (one the user names by itself), opened where the user named it.
PcgProblem pcg_problem(const fs::path& pcg_path);
// The same of the .PCG `pcg_path` of `set`, opened beneath the folder the request holds for it.
PcgProblem pcg_problem(const SetRef& set, const fs::path& pcg_path);
bool has_set_layout(const SetRef& set, const fs::path& pcg_path);
// The refusal of a .PCG without that layout (a KORG file cut to a few bytes, random content).
std::string no_set_layout_words(std::string_view pcg_name);
std::string nothing_to_place_note(std::string_view pcg_name);
std::string no_set_lists_note(std::string_view pcg_name);

// Folder and system errors ------------------------------------------------------------------

// The folders below the folder of no set `root` (one the user names), opened where the user named it.
std::vector<SkippedFolder> unreadable_folders(const fs::path& root);
// The same for the folder that `scanned` was just scanned from: a scan of `root` that could list
// every folder met none, so only another record (another root, a scan that failed) walks it again.
std::vector<SkippedFolder> unreadable_folders(const fs::path& root, const DonorRecord& scanned);
// `skipped` must not be empty.
std::string unreadable_folders_words(std::string_view set_name, const std::vector<SkippedFolder>& skipped,
                                     bool refused = false);
std::string long_path_words(std::string_view set_name, long count = 0, bool refused = false);
// The same in the wording of the given platform (both wordings are tested on every platform).
std::string long_path_words_on(bool on_windows, std::string_view set_name, long count = 0, bool refused = false);
bool on_windows() noexcept;
// Why a scan that met `failures` (as scan_donor_record answers them) cannot import the set.
std::string scan_failed_words(std::string_view set_name, const std::vector<WalkError>& failures);
// Throws those words: an OutOfOpenFiles when the computer ran out of open files, else a ValueError.
[[noreturn]] void throw_scan_failed(std::string_view set_name, const std::vector<WalkError>& failures);
std::string os_error_words(const OsError& error, std::string_view name);
std::string unexpected_words(std::string_view name);
bool is_path_too_long(const OsError& error, const fs::path& path);

// Sets saved by an early Duderu system ---------------------------------------------------------

// The import's warning again for each set saved by an early Duderu system that placed sounds of
// the project come from, naming those sounds: (the set's name, the sentence), in the sets' order.
// The export's checks, its result and its read-me say it wherever such a sound goes.
std::vector<std::pair<std::string, std::string>> early_save_warnings(const Project& project);

}  // namespace quorvex
