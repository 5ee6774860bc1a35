/*
 * Chooses the words a user reads when a set cannot be imported, or only in part, and when a saved
 * sound needs a caution. Failures from folder walks and file opens become an OsError, whose number
 * then picks the advice; the words functions keep nothing between calls. A chosen place is judged
 * by its kind and name, a folder without a usable .PCG by one walk that notes what it does hold,
 * and a .PCG by its size and first 24 bytes. In most checks an empty text or empty problem means
 * nothing to report. Running out of open files says nothing about the set, so several paths throw
 * it instead of returning it as a refusal.
 */
#include "core/sets/intake_issues.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/platform/model_profile.hpp"
#include "core/sets/scanner.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "files/named/named_places.hpp"
#include "files/folder/looks_below.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "utils/json_values.hpp"
#include "files/names/name_rules.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

// Lower case, because names are lowered before they are compared. A double ending needs no entry
// of its own: "set.tar.gz" is caught by ".gz".
const std::vector<std::string_view> ARCHIVE_SUFFIXES = {".zip", ".rar", ".7z", ".tar", ".gz",
                                                        ".tgz", ".bz2", ".xz", ".sit", ".sitx"};
const std::vector<std::string_view> PARTIAL_DOWNLOAD_SUFFIXES = {".crdownload", ".part", ".partial", ".download",
                                                                 ".opdownload"};
// ".pcg" must stay in this list: pcg_refusal_of looks closer at a .PCG entry only inside the
// branch this list opens.
const std::vector<std::string_view> KORG_SET_SUFFIXES = {".pcg", ".ksc", ".kmp", ".ksf"};

// Has no leading space, so the sentence put before it must end with one.
const std::string DIAGNOSTICS_HINT =
    "If this keeps happening, choose Help \u25B8 Send Diagnostics to Support\u2026 so we can see what happened.";

namespace {

// long_path_words_on replaces "{name}" with the set's name; the mark must stay in the text, since
// its position is looked up without a test for its absence.
constexpr std::string_view LONG_PATH_ADVICE =
    "Move the set's folder nearer the top of the drive (for example C:\\Sets\\{name}) and import it again.";

// Starts with a full stop because packed_words appends it straight after an unfinished sentence.
constexpr std::string_view UNPACK_ADVICE =
    ". Unpack it first (on Windows: right-click it \u25B8 Extract All\u2026; on a Mac: double-click it), then "
    "import the folder it gives you.";

// `lowered` must already be in lower case: "SET.ZIP" matches ".zip" only once it has become
// "set.zip".
bool ends_with_any(std::string_view lowered, const std::vector<std::string_view>& suffixes) {
    for (auto suffix : suffixes)
        if (lowered.ends_with(suffix)) return true;
    return false;
}

// The view returned points into the text behind `suffixes`, not into `lowered`, so it outlives the
// name that was tested.
std::optional<std::string_view> suffix_of(std::string_view lowered, const std::vector<std::string_view>& suffixes) {
    for (auto suffix : suffixes)
        if (lowered.ends_with(suffix)) return suffix;
    return std::nullopt;
}

// True for an empty text too, as the loop never runs; chosen_path_refusal relies on this to turn
// away an empty choice. Characters are read as whole UTF-8 sequences, so spaces beyond ASCII count
// as well.
bool only_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size())
        if (!is_unicode_space(utf8_next(text, pos))) return false;
    return true;
}

// The label of a folder: its last component, or its whole path text when it has none.
std::string folder_label(const fs::path& folder) {
    // A path that ends in a slash has an empty last component, so "/sets/Piano/" is shown whole
    // while "/sets/Piano" is shown as "Piano". shown_name trims the slashes first and gives
    // "Piano" for both.
    std::string name = folder.filename().string();
    return name.empty() ? folder.string() : name;
}

// Reads the folder's whole listing; the error when it cannot be read.
std::optional<OsError> probe_listing(const fs::path& folder) {
    // Opened as the user named it, and listed through that descriptor.
    Dir held;
    // Whatever the opening throws is turned into an error number here, so callers deal with one
    // kind of failure.
    try {
        held = open_named_folder(folder);
    } catch (const std::exception& fault) {
        return OsError{named_fault_number(fault), std::nullopt, folder.string()};
    }
    // EIO stands in when the listing failed without setting errno, so the error handed back has a
    // number to choose words by.
    if (!held.list_if_readable()) return OsError{errno ? errno : EIO, std::nullopt, folder.string()};
    return std::nullopt;
}

// A chosen place that exists but is neither a folder nor an ordinary file.
std::string not_file_or_folder_words(const std::string& shown) {
    return "'" + shown +
           "' is not a folder or a file but a device, a pipe or a socket. Choose the folder that holds the set's "
           ".PCG file.";
}

// Words for a folder or entry that could not be read. Throws OutOfOpenFiles instead of returning
// when the process or the computer has no descriptors left, so a caller must not take the return
// for granted.
std::string listing_refusal(const OsError& error, const std::string& label) {
    // Permission is tested first because os_error_words has other words for it, about programs
    // using the files; here the user is told where to allow access.
    if (error.is_permission_error()) return not_allowed_to_read(label);
    // Nothing of the folder: thrown, so that it is told as the computer's.
    if (error.errno_value && is_out_of_open_files(*error.errno_value)) throw OutOfOpenFiles(os_error_words(error, label));
    return os_error_words(error, label);
}

// Why an entry named like a .PCG is not the set's .PCG, when it is not: a link out of the folder,
// far too large, a device, a pipe or a socket, or one that cannot be looked at (said why). Empty
// when it is one, and when it is gone. It is looked at in the folder `folder` of the walk below the
// set's folder held as `top`, a link judged by what the kernel opens through it; `entry` is its
// path for words. A computer out of open files says nothing of the entry: it is thrown, for the
// import to tell as that.
std::string pcg_entry_problem(const Dir& top, const Dir& folder, const std::string& name, const fs::path& entry,
                              const std::string& shown) {
    // Turns a failed look into words: no open files left is thrown, an entry gone since it was
    // listed gives empty text (no problem to tell), and the rest goes through listing_refusal.
    const auto unseen = [&](int error) -> std::string {
        if (is_out_of_open_files(error)) throw_os_error(error, entry.string());
        if (error == ENOENT) return "";
        return listing_refusal(OsError{error, std::nullopt, entry.string()}, shown);
    };
    // Cleared so that a number left by an earlier call is not taken for this one's; a failed look
    // that sets no number then counts as "gone".
    errno = 0;
    const std::optional<struct stat> found = folder.entry(name);
    if (!found) return unseen(errno ? errno : ENOENT);
    // For an entry that is no link, the entry itself is the target and lies inside the folder;
    // only the link branch below changes either.
    struct stat target = *found;
    bool inside = true;
    if (S_ISLNK(found->st_mode)) {
        errno = 0;
        // Measured against `top`, the set's folder, not the subfolder the link stands in: a link
        // from one subfolder to another of the same set still counts as inside.
        const std::optional<LinkTarget> reached = folder.link_target(name, top);
        if (!reached && (errno == ENOENT || errno == 0))
            return "'" + shown + "' is a link whose file is gone (moved or deleted), so it was left out.";
        if (!reached) return unseen(errno);
        target = reached->info;
        inside = reached->inside;
    }
    // Asked before the kind of file is tested, so that an entry ruled out by where its link leads
    // or by its size is told as that. It gets both the entry's own status and the target's, which
    // differ for a link.
    if (std::optional<std::string> words = set_file_exclusion(entry.native(), inside, shown, *found, target))
        return *words;
    // A folder named like a .PCG gets no words here; what is turned away below is neither an
    // ordinary file nor a folder.
    if (S_ISREG(target.st_mode) || S_ISDIR(target.st_mode)) return "";
    return "'" + shown + "' is not a file but a device, a pipe or a socket, so it is not a set's .PCG file.";
}

}  // namespace

OsError OsError::from_code(const std::error_code& code, std::string filename) {
    OsError error;
    // The code is mapped to its portable condition, since the tests in this file compare with
    // errno constants such as EACCES. A code of zero leaves errno_value unset, and an unset number
    // matches none of those tests.
    if (code) error.errno_value = code.default_error_condition().value();
    error.filename = std::move(filename);
    return error;
}

OsError OsError::from_walk(const WalkError& error) { return from_code(error.code, error.path.string()); }

bool OsError::is_permission_error() const noexcept {
    return errno_value && (*errno_value == EACCES || *errno_value == EPERM);
}

bool OsError::is_not_found_error() const noexcept { return errno_value && *errno_value == ENOENT; }

// The name of a place for use in messages. "/sets/Piano/" gives "Piano"; "/" has no last
// component, so the text comes back as it was given.
std::string shown_name(const fs::path& path) {
    std::string text = path.string();
    // One character is kept, so a path made of slashes alone does not become empty.
    std::string trimmed = text;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::string name = fs::path(trimmed).filename().string();
    return name.empty() ? text : name;
}

// Chosen place -----------------------------------------------------------------------------

std::string packed_words(std::string_view archive_name, std::string_view folder_name) {
    // Two openings share one ending. With no folder name: "'Piano.zip' is a packed (compressed)
    // file"; with the folder "Piano": "'Piano' holds the set still packed in 'Piano.zip'". The
    // advice to unpack follows either one.
    std::string words = "'";
    if (folder_name.empty()) {
        words += archive_name;
        words += "' is a packed (compressed) file";
    } else {
        words += folder_name;
        words += "' holds the set still packed in '";
        words += archive_name;
        words += "'";
    }
    words += UNPACK_ADVICE;
    return words;
}

std::string still_downloading_words(std::string_view file_name) {
    std::string words = "'";
    words += file_name;
    words += "' is a download that has not finished. Wait until the download is complete (or download the set "
             "again), unpack it if it is a .zip, then import the set's folder.";
    return words;
}

std::string not_allowed_to_read(std::string_view name) {
    return "Plexa Studio is not allowed to read '" + std::string(name) +
           "'. On a Mac: System Settings \u25B8 Privacy & Security \u25B8 Files and Folders, allow Plexa Studio, "
           "then import it again. On Windows: copy the set's folder into your Documents folder and import the copy.";
}

// Returns an empty text when the place can be used, else the words that refuse it. The tests run
// from the text itself, to what stands there, to the file's name, so a later step can rely on the
// earlier ones: `info` is read only once the place is known to exist.
std::string chosen_path_refusal(const Json& raw) {
    // Only a text names a place; any other value is no choice at all (and is never quoted back).
    const std::string text = raw.is_string() ? raw.get<std::string>() : std::string();
    if (only_white_space(text))
        return "Plexa Studio could not use that place: it is not a folder on this computer. Choose the folder "
               "that holds the set's .PCG file.";
    // A system call reads a path only up to its first NUL, so a text holding one would be looked
    // up as a shorter path than the one given.
    if (text.find('\0') != std::string::npos) return std::string(NUL_IN_PATH_REFUSAL);

    const fs::path path(text);
    const std::string shown = shown_name(path);
    // The test that follows reads errno, so no other call may come between this look and that
    // test.
    const std::optional<struct stat> info = look_at_named(path);
    // Looking needs a descriptor or two: a computer out of them is told so, not a missing set.
    if (!info && (errno == EMFILE || errno == ENFILE)) throw OutOfOpenFiles(os_error_words(OsError{errno, std::nullopt, {}}, shown));
    const bool exists = info.has_value();
    const bool is_folder = exists && S_ISDIR(info->st_mode);
    // Nothing stands there: all there is to quote is what the user typed (a password, pasted there
    // by mistake, is never said back), so the place is told in plain words.
    if (!exists)
        return "Plexa Studio cannot find that place. It may have been moved or renamed, or the USB drive it is on "
               "was removed. Choose the set's folder again.";

    if (is_folder) {
        // A folder may exist and still not be listable, so its listing is tried now, while the
        // user is choosing.
        if (auto failure = probe_listing(path)) return listing_refusal(*failure, shown);
        return {};
    }

    // Judged before the name: a pipe called "set.zip" is told as a pipe, not as an archive to
    // unpack.
    if (!S_ISREG(info->st_mode)) return not_file_or_folder_words(shown);
    const std::string file_name = path.filename().string();
    const std::string lowered = lower_unicode(file_name);
    // The last ending decides, so "SET.PCG.zip" is an archive and "SET.PCG.part" an unfinished
    // download; neither reaches the .pcg branch.
    if (ends_with_any(lowered, ARCHIVE_SUFFIXES)) return packed_words(file_name);
    if (ends_with_any(lowered, PARTIAL_DOWNLOAD_SUFFIXES)) return still_downloading_words(file_name);
    if (lowered.ends_with(".pcg")) {
        // A bare "SET.PCG" has no parent path, and an empty path cannot be opened, so the current
        // folder stands in. The parent is probed because the set's other files are read from
        // there.
        const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
        if (auto failure = probe_listing(parent)) return listing_refusal(*failure, folder_label(parent));
        return {};
    }
    return "'" + file_name + "' is a file. Choose the set's .PCG file or the folder that holds it.";
}

namespace {

// Declared ahead so that both public overloads can share it. `set` is null for a folder that
// belongs to no set yet, and `limit` is the number of files after which the walk stops.
std::string pcg_refusal_of(const SetRef* set, const fs::path& root, long limit);

}  // namespace

std::string no_pcg_refusal(const fs::path& root, long limit) { return pcg_refusal_of(nullptr, root, limit); }

std::string no_pcg_refusal(const SetRef& set, long limit) { return pcg_refusal_of(&set, set.root, limit); }

namespace {

std::string pcg_refusal_of(const SetRef* set, const fs::path& root, long limit) {
    const std::string shown = folder_label(root);
    // The folder opened once: what it is, and every folder below it, are looked at from its
    // descriptor (each folder opened beneath it and listed through its own).
    Dir top;
    // Keeps errno from the moment of the failed opening, as later calls may overwrite it; 0 means
    // the folder opened.
    int opened_error = 0;
    try {
        // A folder of no set yet (one the user names for an import): opened where the user named it.
        top = set ? held_set_folder(set->set_id, root) : open_set_folder(SetRef{}, root, {.refusal_thrown = true});
        if (!top.valid()) opened_error = errno ? errno : ENOENT;
    } catch (const FileRefusal&) {
        opened_error = ENOENT;  // another folder at the set's name holds none of its files
    }
    // A computer out of open files says nothing of the folder: thrown, for the import to tell as that.
    if (is_out_of_open_files(opened_error)) throw_os_error(opened_error, root.string());
    if (!top.valid()) {
        // Only the words are chosen by a look at what stands there: nothing is read through it.
        const std::optional<struct stat> status =
            opened_error != ENOTDIR ? std::nullopt : look_at_set_file(set ? *set : SetRef{}, root, true);
        // `status` is filled only after ENOTDIR, the one error that says something other than a
        // folder may stand on the path. If the look finds nothing, the place is told as gone
        // below. Errors such as a denied permission pass both tests and are recorded as a skipped
        // folder.
        if (status && !S_ISDIR(status->st_mode)) return not_file_or_folder_words(shown);
        if (opened_error == ENOENT || opened_error == ENOTDIR || opened_error == ELOOP)
            return "'" + shown +
                   "' is no longer there: it was moved, renamed or deleted, or the drive it is on was removed. Choose "
                   "the set's folder again.";
    }
    std::string pcg_refused;  // why the first entry named like a .PCG is none
    std::vector<std::string> archives;
    std::vector<std::string> partial;
    // The real names of .PCG files that are present only as iCloud placeholders.
    std::vector<std::string> icloud_pcgs;
    bool icloud_seen = false;
    bool set_files_seen = false;
    std::vector<SkippedFolder> skipped;
    // Counts files, not folders, so a folder that holds nothing but empty subfolders is told as
    // empty.
    long count = 0;

    WalkOptions options;
    // Folders that cannot be listed are collected rather than ending the walk, so whatever the
    // readable rest holds can still decide the words.
    options.onerror = [&skipped](const WalkError& error) {
        OsError os = OsError::from_walk(error);
        skipped.emplace_back(os.filename, os);
    };
    // The top folder itself is noted as unreadable. The walk below is then never stepped, and with
    // everything else empty the words come from `skipped`.
    if (!top.valid()) options.onerror(WalkError{root, std::error_code(opened_error, std::generic_category())});
    HeldWalk walk(top, root.native(), options);
    while (HeldWalkStep* step = top.valid() ? walk.next() : nullptr) {
        // Folder names are checked too: Safari on a Mac keeps an unfinished download as a folder
        // whose name ends in ".download".
        for (const auto& name : step->dirnames)
            if (ends_with_any(lower_unicode(name), PARTIAL_DOWNLOAD_SUFFIXES)) partial.push_back(name);
        for (const auto& name : step->filenames) {
            ++count;
            const std::string lowered = lower_unicode(name);
            // A placeholder does not set set_files_seen: its content is not on this computer, and
            // the choice of words after the walk depends on that difference.
            if (lowered.ends_with(ICLOUD_SUFFIX)) {
                icloud_seen = true;
                std::string_view stem(lowered);
                stem.remove_suffix(ICLOUD_SUFFIX.size());
                if (stem.ends_with(".pcg")) {
                    // iCloud's placeholder for "SET.PCG" is named ".SET.PCG.icloud". Dropping the
                    // leading dot and then the suffix gives back the name the user knows, in its
                    // own letters, which is why `name` is cut and not `lowered`.
                    std::string target = name.substr(name.find_first_not_of('.'));
                    target.resize(target.size() - ICLOUD_SUFFIX.size());
                    icloud_pcgs.push_back(std::move(target));
                }
            } else if (ends_with_any(lowered, PARTIAL_DOWNLOAD_SUFFIXES)) {
                partial.push_back(name);
            } else if (ends_with_any(lowered, ARCHIVE_SUFFIXES)) {
                archives.push_back(name);
            } else if (suffix_of(lowered, KORG_SET_SUFFIXES)) {
                // Entries are looked at until one gives a reason; a .PCG without a problem leaves
                // the text empty, so the next one is looked at as well. The first reason found is
                // the one kept.
                if (lowered.ends_with(".pcg") && pcg_refused.empty()) {
                    const fs::path entry = fs::path(step->dirpath) / name;
                    pcg_refused = pcg_entry_problem(top, step->folder, name, entry,
                                                    entry.lexically_relative(root).generic_string());
                }
                set_files_seen = true;
            }
        }
        // Tested after a folder's files are all counted, so the count may pass the limit by the
        // rest of that folder. The words below then rest on what was seen so far.
        if (count >= limit) break;
    }

    // A .PCG waiting in iCloud explains the refusal by itself, even beside samples that are here.
    // A placeholder of another kind does so only when no set file was seen: with a sample's
    // placeholder next to a real .KSC file, the later tests decide.
    if (!icloud_pcgs.empty() || (icloud_seen && !set_files_seen)) {
        const std::string first = icloud_pcgs.empty() ? shown : icloud_pcgs.front();
        return "'" + first + "' is in iCloud Drive and not downloaded to this Mac yet. In Finder, Control-click '" +
               shown + "' \u25B8 Download Now, wait until it has finished, then import it again.";
    }
    // From here the order ranks the causes: an unfinished download, then an archive, then folders
    // that could not be opened, then a refused .PCG. Unopened folders must come before the "empty"
    // and "no set" answers, since the set may lie in one of them.
    if (!partial.empty()) return still_downloading_words(partial.front());
    if (!archives.empty()) return packed_words(archives.front(), shown);
    if (!skipped.empty()) return unreadable_folders_words(shown, skipped, true);
    if (!pcg_refused.empty()) return pcg_refused + " Choose the folder that holds the set's .PCG file itself.";
    // set_files_seen also covers .PCG entries, but one with a problem has already returned above.
    if (set_files_seen)
        return "'" + shown +
               "' holds a set's samples (.KSC, .KMP or .KSF files) but not its .PCG file, which holds the sounds "
               "and the Set Lists. Choose the folder that holds the .PCG file (often the folder above this one); "
               "if there is none, download the complete set again.";
    if (count == 0) return "'" + shown + "' is empty. Choose the folder that holds the set's .PCG file.";
    return "'" + shown +
           "' holds no DUDERU or NAUTILUS set. A set is the .PCG file your DUDERU or NAUTILUS saves, with its .KSC "
           "file and sample folder. Choose the folder that holds the .PCG file.";
}

}  // namespace

// .PCG checks and notes ---------------------------------------------------------------------

namespace {

// Up to `count` bytes from the start of a .PCG as the set-file rule opens it; the error when it
// cannot be read (a folder among them). Refusals (a device, a pipe, a file over the cap) pass.
std::optional<OsError> read_head(const SetRef& set, const fs::path& path, std::size_t count, std::string& head) {
    try {
        Bytes bytes = read_set_file_head(set, path, SetFileKind::Pcg, count);
        head.assign(bytes.begin(), bytes.end());
    } catch (const FileError& error) {
        return OsError{error.error_number(), std::nullopt, path.string()};
    } catch (const FilePermissionError& error) {
        return OsError{error.error_number(), std::nullopt, path.string()};
    }
    return std::nullopt;
}

}  // namespace

namespace {

// Declared ahead for the two public overloads; `set` is null when the .PCG is judged outside any
// set.
PcgProblem problem_of(const SetRef* set, const fs::path& pcg_path);

}  // namespace

PcgProblem pcg_problem(const fs::path& pcg_path) { return problem_of(nullptr, pcg_path); }

PcgProblem pcg_problem(const SetRef& set, const fs::path& pcg_path) { return problem_of(&set, pcg_path); }

namespace {

// Returns a short code with the words for the user, or an empty problem when nothing is found
// wrong. The order matters: opening and size first, then emptiness, then the leading bytes, and
// last the length the file claims for itself.
PcgProblem problem_of(const SetRef* set, const fs::path& pcg_path) {
    const std::string name = pcg_path.filename().string();
    // One descriptor: the size judged and the bytes read are of one file.
    std::uintmax_t size = static_cast<std::uintmax_t>(-1);
    std::optional<OsError> failure;
    std::string head;
    try {
        // The opening is given the largest possible size limit, so that a file over PCG_MAX_BYTES
        // still opens and can be told with its actual size below. A file of exactly that size is
        // accepted.
        constexpr std::uint64_t any_size = std::numeric_limits<std::uint64_t>::max();
        const UniqueFd fd = open_set_file(set ? *set : SetRef{}, pcg_path, any_size);
        size = static_cast<std::uintmax_t>(held_status(fd, pcg_path).st_size);
        if (size > PCG_MAX_BYTES)
            return {"too_large", oversized_set_file_words(name, SetFileKind::Pcg, size) +
                                     ". Choose the folder that holds the set's own .PCG file."};
        // 24 bytes reach to the end of the first chunk's header: "KORG" at 0, the chunk's name at
        // 16 and its length at 20. A shorter file gives a shorter head, so each test below checks
        // the size of `head` first.
        const Bytes first = read_open_file_head(fd, 24, pcg_path);
        head.assign(first.begin(), first.end());
    } catch (const FileRefusal& refusal) {
        if (refusal.reason() == FileRefusal::Reason::Outside) {
            return {"unreadable", std::string(refusal.what()) + " Choose the folder that holds the set's own .PCG file."};
        } else {
            return {"unreadable", name + " is not a file but a device, a pipe or a socket, so it is not a set's .PCG "
                                         "file. Choose the folder that holds the set's own .PCG file."};
        }
    } catch (const FileError& error) {
        failure = OsError{error.error_number(), std::nullopt, pcg_path.string()};
    } catch (const FilePermissionError& error) {
        failure = OsError{error.error_number(), std::nullopt, pcg_path.string()};
    } catch (const ValueError&) {  // a path the system cannot take (a NUL in it)
        failure = OsError{EINVAL, std::nullopt, pcg_path.string()};
    }
    // The handlers above only record the number, so that running out of open files, a path too
    // long and other failures are sorted in one place.
    if (failure) {
        // A computer out of open files says nothing of the file: told as that, by the import.
        if (failure->errno_value && is_out_of_open_files(*failure->errno_value))
            throw_os_error(*failure->errno_value, pcg_path.string());
        // The folder is named rather than the file, because the advice is to move the folder. A
        // bare file name has no parent, so the file's own name is used then.
        if (is_path_too_long(*failure, pcg_path)) {
            std::string parent = pcg_path.parent_path().filename().string();
            if (parent.empty()) parent = name;
            return {"unreadable", long_path_words(parent)};
        }
        return {"unreadable",
                name + " could not be opened. Another program may be using it, or it is not fully on this computer "
                       "yet (a cloud folder such as Dropbox, OneDrive or iCloud still downloading it). Close other "
                       "programs that use it, make sure the file is downloaded, then import the set again."};
    }
    // Must come before the signature test, which would call an empty file one that is not from
    // such a keyboard.
    if (size == 0)
        return {"empty", name + " is empty (0 bytes): its download or copy did not finish. Download the set again, "
                                "unpack it, and import the complete copy."};
    // A file of one to three bytes ends here too, as it cannot hold the four letters.
    if (head.size() < 4 || head.compare(0, 4, "KORG") != 0)
        return {"not_korg",
                name + " is not a DUDERU or NAUTILUS .PCG file: it may be a web page saved instead of the download, "
                       "or a file from another keyboard. Download the set again from where you got it, unpack it, "
                       "and import the new copy."};
    // Only a complete PCG1 header can be checked against the file's size. A file that starts with
    // "KORG" but has no such chunk passes as having no problem; has_set_layout answers that
    // question.
    if (head.size() == 24 && head.compare(16, 4, "PCG1") == 0) {
        std::uint64_t length = 0;
        // Reads the length with its highest byte first: 00 01 00 00 gives 65536. The cast to
        // unsigned char matters, since a byte from 0x80 up could otherwise be widened as a
        // negative number and set all the higher bits.
        for (std::size_t i = 20; i < 24; ++i) length = (length << 8) | static_cast<unsigned char>(head[i]);
        // Computed in 64 bits, so even the largest four-byte length does not wrap when the 24
        // header bytes are added. A length of 65536 means at least 65560 bytes.
        const std::uint64_t expected = 24 + length;
        // No keyboard writes a .PCG that large: the length is damaged, not the download short.
        if (expected > size && expected > PCG_MAX_BYTES)
            return {"damaged", name + " is damaged: its first chunk claims " + group_thousands(static_cast<std::int64_t>(length)) +
                                   " bytes, more than the file holds and more than any .PCG file a keyboard saves. "
                                   "Download the set again, unpack it, and import the new copy."};
        // Only a shortfall is reported; a file longer than its first chunk claims is accepted.
        if (expected > size) {
            // Rounded down: 32780 bytes of an expected 65560 give 50. The size is below `expected`
            // here, which a four-byte length keeps a little over 4 GiB at most, so multiplying by
            // 100 cannot overflow.
            std::uint64_t percent = static_cast<std::uint64_t>(size) * 100 / expected;
            // 100 bytes of 65560 round down to 0, and "only 0% of it is there" would contradict a
            // file that does hold something.
            if (percent < 1) percent = 1;
            if (percent > 99) percent = 99;
            return {"cut_short", name + " is cut short: only " + std::to_string(percent) +
                                     "% of it is there, so its download or copy did not finish. Download the set "
                                     "again, unpack it, and import the complete copy."};
        }
    }
    return {};
}

}  // namespace

// Whether the file begins as a saved set does: "KORG" at 0 and "PCG1" at 16. False also covers a
// file that cannot be read or is refused, so it gives no reason; pcg_problem is the one that does.
bool has_set_layout(const SetRef& set, const fs::path& pcg_path) {
    std::string head;
    try {
        if (read_head(set, pcg_path, 20, head)) return false;
    } catch (const FileRefusal&) {
        return false;
    }
    return head.size() == 20 && head.compare(0, 4, "KORG") == 0 && head.compare(16, 4, "PCG1") == 0;
}

std::string no_set_layout_words(std::string_view pcg_name) {
    return std::string(pcg_name) +
           " is not a set a keyboard saved: it lacks the PCG1 chunk with which every DUDERU or NAUTILUS .PCG file "
           "begins, so it is damaged or a file of another kind. Download the set again from where you got it, "
           "unpack it, and import the new copy.";
}

std::string nothing_to_place_note(std::string_view pcg_name) {
    return std::string(pcg_name) +
           " holds no Programs, Combinations or Set Lists (only other data, such as Drum Kits or Wave Sequences), "
           "so there is nothing in it to add to your set. Import the set that holds the sounds.";
}

std::string no_set_lists_note(std::string_view pcg_name) {
    return std::string(pcg_name) +
           " holds no Set Lists. Its Programs and Combinations are on the Programs and Combinations pages: add "
           "them from there. If the set came with a separate .PCG for its Set Lists, put it in the same folder as "
           "this one and import the folder again.";
}

// Folder and system errors ------------------------------------------------------------------

bool on_windows() noexcept {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

// An error without numbers is never "too long", as an unset number equals none of the values
// tested. `path` matters only on Windows, where the length of the path helps to decide.
bool is_path_too_long(const OsError& error, const fs::path& path) {
    if (error.winerror == 206 || error.errno_value == ENAMETOOLONG) return true;
    // Windows may report an overlong path as winerror 3, so that number counts only when the path
    // is at least WINDOWS_PATH_LIMIT - 12 long. The length is taken in characters, not in UTF-8
    // bytes, so accented names do not reach it early.
    if (on_windows())
        return utf8_length(path.string()) >= static_cast<std::size_t>(WINDOWS_PATH_LIMIT - 12) &&
               (error.winerror == 3 || error.winerror == 206);
    return false;
}

// The system is a parameter, so either wording can be produced on any computer. A count of 0
// speaks of the set's folder itself ("'Piano' is"), any other of folders within it ("3 folder(s)
// inside 'Piano' are").
std::string long_path_words_on(bool windows, std::string_view set_name, long count, bool refused) {
    const std::string name(set_name);
    const std::string subject =
        count != 0 ? std::to_string(count) + " folder(s) inside '" + name + "' are" : "'" + name + "' is";
    // The warning about silent sounds fits only a set that was imported with some folders left
    // out. It is dropped when the set was refused or when the set's own folder is the one too
    // deep.
    const std::string tail =
        refused || count == 0 ? std::string() : std::string(", so the sounds that use their files may be silent or wrong");
    if (!windows)
        return subject + " too deep to open: the whole path to it is too long" + tail +
               ". Move the set's folder nearer the top of the disk and import it again.";
    std::string advice(LONG_PATH_ADVICE);
    // 6 is the length of "{name}"; for a set called Piano the example becomes C:\Sets\Piano.
    advice.replace(advice.find("{name}"), 6, name);
    return subject + " too deep for Windows to open: the whole path is longer than " +
           std::to_string(WINDOWS_PATH_LIMIT) + " characters" + tail + ". " + advice;
}

std::string long_path_words(std::string_view set_name, long count, bool refused) {
    return long_path_words_on(on_windows(), set_name, count, refused);
}

namespace {

// The folders below the set's folder `top` (opened for `root`) that could not be listed.
std::vector<SkippedFolder> unreadable_below(const fs::path& root, const Dir& top) {
    std::vector<SkippedFolder> skipped;
    WalkOptions options;
    options.onerror = [&skipped](const WalkError& error) {
        OsError os = OsError::from_walk(error);
        skipped.emplace_back(os.filename, os);
    };
    // The set's folder itself becomes the single entry. errno is still that of the failed opening,
    // so callers pass the opened folder straight in with nothing in between.
    if (!top.valid()) {
        options.onerror(WalkError{root, std::error_code(errno, std::generic_category())});
        return skipped;
    }
    HeldWalk walk(top, root.native(), options);
    // The steps themselves are not used: walking on is what makes onerror report each folder that
    // cannot be listed.
    while (walk.next()) {
    }
    return skipped;
}

}  // namespace

std::vector<SkippedFolder> unreadable_folders(const fs::path& root) {
    return unreadable_below(root, open_set_folder(SetRef{}, root, {.refusal_thrown = true}));
}

// Spares a second walk of the disk when the record already answers. A record with errors is not
// reused: the folders are walked again, so the answer is what can be opened now.
std::vector<SkippedFolder> unreadable_folders(const fs::path& root, const DonorRecord& scanned) {
    // The scan keeps each folder it could not list as an error; none means its walk met none.
    if (scanned.root_path == root.native() && scanned.scan_status == SCAN_STATUS_SCANNED && scanned.errors.empty())
        return {};
    // The scanned set's folder is the one held for its record; another root is walked as named.
    if (scanned.root_path != root.native() || scanned.id.empty()) return unreadable_folders(root);
    return unreadable_below(root, held_set_folder(scanned.id, root));
}

std::string unreadable_folders_words(std::string_view set_name, const std::vector<SkippedFolder>& skipped,
                                     bool refused) {
    // The first entry is quoted as the example below, and reading the front of an empty list is
    // undefined.
    if (skipped.empty()) throw RuntimeError("unreadable_folders_words needs at least one folder");
    const std::string example = folder_label(fs::path(skipped.front().first));
    // One path that is too long decides the words for the whole list, because its remedy is
    // different: the set has to move nearer the top of the drive, and copying it elsewhere may not
    // shorten the path enough.
    for (const auto& [path, error] : skipped)
        if (is_path_too_long(error, fs::path(path)))
            return long_path_words(set_name, static_cast<long>(skipped.size()), refused);
    std::string text = "Plexa Studio could not open " + std::to_string(skipped.size()) + " folder(s) inside '" +
                       std::string(set_name) + "' (for example '" + example + "')";
    text += refused ? ", and found no set in the rest." : ", so the sounds that use their files may be silent or wrong.";
    return text +
           " Another program may be using them, or Plexa Studio is not allowed to read them. Copy the set's folder "
           "into your Documents folder and import the copy.";
}

namespace {

// The set is whole: the computer had no room to open its files.
std::string open_files_words(std::string_view set_name) {
    return "This computer ran out of open files while Plexa Studio was reading '" + std::string(set_name) +
           "', so it was not imported. Close some programs, or raise the limit on open files, then import it again.";
}

}  // namespace

namespace {

// The words of scan_failed_words, and whether they are the computer's out of open files.
std::pair<std::string, bool> scan_failure(std::string_view set_name, const std::vector<WalkError>& failures) {
    // The causes are ranked by kind, not by the order in which the walk met them, which is why
    // each has its own loop. A denied folder followed by EMFILE is told as running out of open
    // files, with true. An empty list gets the general words at the end.
    std::vector<OsError> errors;
    errors.reserve(failures.size());
    for (const WalkError& failure : failures) errors.push_back(OsError::from_walk(failure));
    for (const OsError& error : errors)
        if (is_path_too_long(error, fs::path(error.filename))) return {long_path_words(set_name), false};
    for (const OsError& error : errors)
        if (error.errno_value && is_out_of_open_files(*error.errno_value)) return {open_files_words(set_name), true};
    // A disk or a folder mounted inside the set's folder: never read as the set's, and nothing the
    // user unplugged.
    for (const OsError& error : errors)
        if (error.errno_value == EXDEV)
            return {"'" + error.filename + "' in the folder '" + std::string(set_name) +
                        "' is another disk or folder mounted there, which Plexa Studio does not read as part of the "
                        "set. Unmount it, or copy the whole set into one folder on this computer, then import that "
                        "folder.",
                    false};
    return {"Plexa Studio could not read the folder '" + std::string(set_name) +
                "' to the end. Make sure the whole set is on this computer (a USB drive still plugged in, a cloud "
                "folder fully downloaded), then import it again. " +
                DIAGNOSTICS_HINT,
            false};
}

}  // namespace

std::string scan_failed_words(std::string_view set_name, const std::vector<WalkError>& failures) {
    return scan_failure(set_name, failures).first;
}

// Never returns. The type of the exception keeps the computer's shortage apart from a fault of the
// set, which the words alone could not do for a caller.
void throw_scan_failed(std::string_view set_name, const std::vector<WalkError>& failures) {
    auto [words, out_of_open_files] = scan_failure(set_name, failures);
    if (out_of_open_files) throw OutOfOpenFiles(words);
    throw ValueError(words);
}

// `name` is what the user sees; error.filename serves only the test for a path that is too long,
// which goes first because its advice is the most exact. A number that matches no case gets the
// general words.
std::string os_error_words(const OsError& error, std::string_view name) {
    const std::string shown(name);
    if (is_path_too_long(error, fs::path(error.filename))) return long_path_words(name);
    if (error.is_permission_error())
        return "Plexa Studio could not read '" + shown +
               "': another program may be using one of its files, or Plexa Studio is not allowed to read them. "
               "Close other programs that use the set, then import it again; if that does not help, copy the set's "
               "folder into your Documents folder and import the copy.";
    if (error.is_not_found_error())
        return "A file of '" + shown +
               "' disappeared while Plexa Studio was reading it: the folder was moved, or the USB drive was removed. "
               "Put it back and import the set again.";
    // Unlike the cases around it, this one comes from writing: the set could be read, but
    // recording it failed.
    if (error.errno_value == ENOSPC)
        return "Your computer's disk is full, so Plexa Studio could not record the set. Free some space, then import "
               "it again.";
    if (error.errno_value == EMFILE || error.errno_value == ENFILE) return open_files_words(name);
    return "Plexa Studio could not read '" + shown +
           "'. Make sure the whole set is on this computer (a USB drive still plugged in, a cloud folder fully "
           "downloaded), then import it again. " +
           DIAGNOSTICS_HINT;
}

std::string unexpected_words(std::string_view name) {
    return "Something went wrong while Plexa Studio was reading '" + std::string(name) +
           "', so it was not imported. Close Plexa Studio, open it again and import the set once more. " +
           DIAGNOSTICS_HINT;
}

// Gives one pair per imported set concerned: the set's name and a note that lists its sounds in
// use. Sets without such sounds, or whose .PCG is not an early save, give nothing.
std::vector<std::pair<std::string, std::string>> early_save_warnings(const Project& project) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const DonorRecord& donor : project.donor_records) {
        std::vector<std::string> sounds;
        // A sound counts only when it is selected, has a slot to go to and comes from this set.
        // The user's own name for it wins over the original one.
        for (const PatchSelection& patch : project.patches)
            if (patch.selected && !patch.target_slot.empty() && patch.donor_record_id == donor.id)
                sounds.push_back(strip_unicode(patch.custom_name.empty() ? patch.name : patch.custom_name));
        // Leaves before the set's .PCG is examined, so sets that add no sounds cost no look at
        // their files.
        if (sounds.empty()) continue;
        const std::string primary = primary_pcg_path(donor);
        if (primary.empty() || !is_early_duderu_pcg(name_in_set(donor, fs::path(primary)), set_ref_of(donor))) continue;
        out.emplace_back(donor.name, fs::path(primary).filename().string() + " " + std::string(EARLY_DUDERU_NOTE) +
                                         " Its sounds in this set: " + joined(sounds, ", ") + ".");
    }
    return out;
}

}  // namespace quorvex
