// last_export: the data folder's record of the last package the export wrote.
//
// The export records the package's folder, its id and the digest of its manifest; the support
// bundle packs a package's files only when this record vouches for it, never what a project names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The data folder's record of the last package the export wrote, read and replaced through the
// data folder held since the start (`data`).
inline constexpr const char* LAST_EXPORT_RECORD_FILE = "last-export.json";
// A record this engine cannot read (not whole, not JSON, its mark not as written) is never written
// over: the first writer to meet it, the start's included, keeps it beside under a name found free
// "last-export.damaged-<n>.json" (n from 1 to 999), and the record notes that name until the app
// told it.
inline constexpr const char* DAMAGED_RECORD_PREFIX = "last-export.damaged-";
inline constexpr const char* DAMAGED_RECORD_ENDING = ".json";
// The work record (work_records) of a damaged record's keeping, written before the rename: it names
// the kept name and the file's device and inode, so that a start after a stop between the rename and
// the note of it notes it then (note_kept_damaged_record).
inline constexpr const char* DAMAGED_RECORD_WORK = "damagedRecordKept";
// The largest manifest read back.
inline constexpr std::uint64_t MANIFEST_MAX_BYTES = 16u << 20;

// Records the package folder `package` (just written by the export, held; `package_folder` its
// path, for words and as the record's key) as the last export: its path, the folder's identity
// (device, inode, owner), its manifest's packageBankId and the manifest's SHA-256, all read through
// the folder held; the mark of an export under way stays. File faults and a missing or foreign
// manifest pass to the caller; the earlier record then stays. A damaged one is kept aside first.
void record_last_export(const Dir& data, const Dir& package, const fs::path& package_folder);
// The same with the mark of the export under way answered in that one write, as
// answer_export_under_way answers it: `settled` is asked once the package is proven, before the
// record is read. False when no mark was there to answer; nothing of it is answered when this throws.
bool record_last_export_answered(const Dir& data, const Dir& package, const fs::path& package_folder,
                                 const std::function<bool()>& settled);

// The package at `export_path` when the data folder's record vouches for it: the folder named is
// the one the export wrote (opened with no link followed, its device, inode and owner those
// recorded) and its manifest the one recorded: that folder's descriptor, its manifest in
// `manifest`; an invalid Dir otherwise. Its files are read below that folder only.
Dir vouched_last_export(const Dir& data, const std::string& export_path, Json& manifest);
// Its manifest; null when the record does not vouch for it.
Json last_export_manifest(const Dir& data, const std::string& export_path);

// The files of a vouched package's `manifest` the support bundle packs, in archive order: its
// Support/diagnostics.psdiag, then its Logs/ and its Reports/ files, each group by name.
std::vector<fs::path> listed_support_files(const Json& manifest);

// Whether what stands at `relative` below the package folder held as `package` (no link followed)
// is a regular file of this user's with one name; none when nothing stands there.
std::optional<bool> own_package_file(const Dir& package, const fs::path& relative);

// The last package as the record vouches for it, while every file listed_support_files names is a
// regular file of this user's with one name (in a folder others may write in, another account may
// have put its own at their names): its folder and the name it was exported under.
struct LastExport {
    std::string path;
    std::string package_name;
};
std::optional<LastExport> last_export(const Dir& data);

// Marks an export as under way in the record, the earlier package's entries kept: its output folder
// (`output`, the one the export holds, recorded by where it stands), its name, the folder it writes
// (`folder_name`) and which folder stands under that name now, looked at through `output`, so that
// a start after the engine or the app was stopped in it can tell which package stands there. The
// mark stays until the app says it told the user how the export ended (told_export). A damaged
// record is kept aside first. File faults pass on.
void record_export_under_way(const Dir& data, const Dir& output, const std::string& package_name,
                             const std::string& folder_name);
// Takes the mark away whatever it says.
void clear_export_under_way(const Dir& data) noexcept;
// The export ended and is about to reply: the mark, written whole and flushed before the reply,
// says it replied, so that a start after the app was stopped before it told the user says how the
// export ended, and one after an engine stopped once the reply is sent says no more than that.
// `settled`: nothing of the export is left beside its package; otherwise the next start, or a
// request once its output folder answers again, mends what is left. False when the record could not
// be written (the mark then stays as it was).
bool answer_export_under_way(const Dir& data, bool settled) noexcept;
// The app told the user how the last export ended, or what a start found of one cut short: neither
// is told again. A mark with something left to mend stays for that alone. `damaged_kept_as`: the
// notices of the record the user was shown at once, each by its keptAs (the kept name where the data
// folder stands, "" for a record the start could not keep aside or read): only those are taken away,
// never one kept aside since. The record is written once for them all.
void told_export(const Dir& data, const std::vector<std::string>& damaged_kept_as = {}) noexcept;

// An export the engine was stopped in (killed, crashed), or one the app was stopped in before it
// told the user how it ended, as the next start finds it.
struct StoppedExport {
    std::string package_name;
    std::string package_folder;  // the whole package standing under its name; "" when none
    bool written = false;        // that package is the one the stopped export wrote
};
// What the record's mark says of an export cut short: what it left beside the package is mended, a
// package it finished is recorded as the last export, and the mark goes. The output folder is opened
// once and everything goes through it; the package is told where that folder stands now. What is
// found stays in the record until told_export, so that a start after an app stopped before it told
// the user finds it again. None when nothing is left untold. A record or mark it cannot read is
// acted on in nothing: kept aside (DAMAGED_RECORD_PREFIX) and noted for untold_damaged_record.
std::optional<StoppedExport> settle_stopped_export(const Dir& data) noexcept;
// What a start found and the app has not told yet; none when nothing is left untold.
std::optional<StoppedExport> untold_export(const Dir& data) noexcept;
// The name (in the data folder) a record this engine could not read was kept under, until the app
// told the user (told_export, which takes the note away only for the name the app was shown); none
// otherwise.
std::optional<std::string> untold_damaged_record(const Dir& data) noexcept;
// What the start could not settle of the record, in words for the user: a damaged record (`damaged`)
// it could not keep aside (it stays as it is, `kept_as` "") or kept aside under `kept_as` without
// the note of it, or a record the computer could not read (its fault, not the record's: nothing is
// moved). Kept until the app told it (told_export with its keptAs: "", or `kept_as` where the data
// folder stands).
struct RecordProblem {
    bool damaged = false;
    std::string kept_as;
    std::string words;
};
std::optional<RecordProblem> unsettled_record() noexcept;
// The start after a stop while a damaged record was being kept aside (a work record of
// DAMAGED_RECORD_WORK naming `names`, the file known by `known`): a name that holds that very file
// is noted as where the record is kept, for the app to tell. False when the record could not be
// written (the work record then waits).
bool note_kept_damaged_record(const Dir& data, const std::vector<std::string>& names, const Json& known) noexcept;
// The words the app shows of it: an export may have been cut short, its folder holding a package
// that is not whole, and where the record is kept (`kept_as`, by the data folder's place).
std::string damaged_record_words(const Dir& data, const std::string& kept_as);
// A mark told already whose output folder did not answer (its drive gone) waits: once a request
// finds that folder again, what the export left there is mended then, telling nothing. Nothing to do
// (most requests) costs no look at the record.
void settle_answered_export(const Dir& data) noexcept;

}  // namespace quorvex
