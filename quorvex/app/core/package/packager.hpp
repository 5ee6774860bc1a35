// packager: builds the exported package folder of the new set from the project.
//
// Packager::build runs the export's steps in a fixed order (packager_steps.cpp lists them): it
// names the package from the safe slug of its name, plans the merge on a working copy of the
// project, refuses what the target keyboard cannot play, then writes everything into a private
// staging folder beside the package (the base .PCG copy, the Set Lists, the checksum report, the
// load guide and read-me, the logs, reports and manifest), validates that folder and finally swaps
// it into place. A build that fails leaves no staging folder and any earlier package as it was; a
// folder that is not one of ours is never replaced; a dry run writes nothing. The live project
// changes only at the very end, when the package is usable: its output folder and package name.
// The export service (plexa.export) is the one caller.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/export/validation.hpp"
#include "core/export/write_places.hpp"
#include "core/package/keyboard_survey.hpp"
#include "core/package/package_names.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

namespace fs = std::filesystem;

class Logger;

inline constexpr std::string_view PACKAGE_MODE_STANDARD = "standard";
inline constexpr std::string_view PACKAGE_MODE_SET_ADDING = "set_adding";
// The marker file that makes a staging folder ours to delete: it holds the engine's token for
// the folder's name and never reaches the finished package.
inline constexpr std::string_view STAGING_MARKER_FILE = ".plexa-partial";
inline constexpr std::string_view READ_ME_FILE = "README_LOAD_INSTRUCTIONS.txt";
// Every warning of the export for the user, one a line, inside Logs/ (written only when there is one).
inline constexpr std::string_view BUILD_WARNINGS_FILE = "build-warnings.txt";
// The app's names of the builder's four stages (phase indexes 0 to 3).
inline constexpr std::array<std::string_view, 4> PACKAGE_STAGES{"Resolve sample dependencies", "Copy samples",
                                                               "Write KSC & reports", "Validate package"};

// progress(phase, percent, detail, phase index), called synchronously on the request thread.
using PackageProgress = std::function<void(std::string_view, double, std::string_view, double)>;

// A file a package copies, opened already as a set's file is (beneath the folder held for its set,
// or, of no set, where it is named or beneath the engine's own folder): its bytes are read through
// this descriptor alone. `shown` names it in faults; `own`: it lies in one of the engine's own
// folders (My Samples), so its copy takes the package's mode rather than its own.
struct CopySource {
    UniqueFd fd;
    fs::path shown;
    bool own = false;
    // The bytes the copy was planned for: a source that has more by then has changed.
    std::uint64_t planned = std::numeric_limits<std::uint64_t>::max();
};
// The file `file` of `set` opened as a copy's source (`SetRef{}` for a file of no set).
CopySource copy_source(const SetRef& set, const fs::path& file);

// The bytes past the part written ahead, lent to the file's writer while the steps that could still
// change them run (none of them may change them while they are lent): written after the part ahead,
// before the final bytes are given. When any functions are given, all are.
struct LentBytes {
    // Waits until bytes are lent or none will be (the final ones given first, or the write
    // abandoned): the working copy as it then stands, of which only the bytes past the part ahead
    // are read; empty when none.
    std::function<ByteView()> wait;
    // Asked before each piece written from them: false once they are taken back.
    std::function<bool()> still_lent;
    // No piece is read from them after this.
    std::function<void()> returned;
    // Asked once the final bytes are given: whether what was written from them is still those
    // bytes (false when they were taken back to be changed).
    std::function<bool()> stand;
};

// The final bytes of a file written ahead (PackageFileSystem::write_staged_ahead), as they are
// given: `wait` waits for them (none: the write is abandoned); `if_given`, when there is one, hands
// them over only when they are given already, never waiting, so the rest of the write goes from them;
// `lent`, when given, the bytes past the part ahead before they are final.
struct FinalBytes {
    template <class Wait>
        requires std::is_invocable_r_v<std::shared_ptr<const Bytes>, Wait&>
    FinalBytes(Wait waits) : wait(std::move(waits)) {}
    FinalBytes(std::function<std::shared_ptr<const Bytes>()> waits, std::function<std::shared_ptr<const Bytes>()> given,
               LentBytes lent_past_ahead = {})
        : wait(std::move(waits)), if_given(std::move(given)), lent(std::move(lent_past_ahead)) {}
    std::function<std::shared_ptr<const Bytes>()> wait;
    std::function<std::shared_ptr<const Bytes>()> if_given;
    LentBytes lent;
};

// The builder's writes into its staging folder go through this seam, so a test can make one fail
// as a full disk would.
class PackageFileSystem {
public:
    virtual ~PackageFileSystem() = default;
    // Writes `relative` below `folder` (a package's staging folder) whole, through a temporary
    // and a rename beneath it, a new file getting `mode`; flushed with the rest of the folder
    // before it takes its name.
    virtual void write_staged(const Dir& folder, const fs::path& relative, ByteView data, mode_t mode = 0644);
    // The same for a file whose bytes `final_bytes` gives once they are final (none: the write is
    // abandoned, nothing takes the name, and it throws), `ahead` being the bytes most of it keeps.
    // Here written by write_staged once they are final; the engine's own writes `ahead` at once,
    // a piece at a time while `going_on` (when given) says so, and is abandoned as above when not;
    // from the piece where the final bytes are given, it writes them.
    // The file's identity as it stands under its name when the write read every byte of it back
    // and found it to be the final bytes; none when it did not (the caller reads it back then).
    virtual std::optional<FileIdentity> write_staged_ahead(const Dir& folder, const fs::path& relative, ByteView ahead,
                                                           const FinalBytes& final_bytes,
                                                           mode_t mode = 0644, const std::function<bool()>& going_on = {});

    // The same acts below a folder held (the staging folder), by a name relative to it, no link on
    // the way followed and no mount crossed. Nothing is flushed here: the folder's owner flushes it
    // whole before it relies on it. A file that stands is written over, a new one made at its name
    // (WholeFile::over_own_pages).
    virtual void write_file(const Dir& folder, const fs::path& relative, ByteView data);
    void write_text(const Dir& folder, const fs::path& relative, std::string_view text) {
        write_file(folder, relative, ByteView(text));
    }
    // Copies the file open as `from` to the new file `relative` below `folder`, keeping its
    // modification time. Samples are copied by several workers at once, so overrides must be safe
    // to call from several threads.
    virtual void copy_file(const CopySource& from, const Dir& folder, const fs::path& relative);

protected:
    // write_staged_ahead as the engine writes: `ahead` written at once, through a temporary, and
    // handed to the disk as it goes, until the final bytes are given; then the rest is written from
    // them, only the pages written ahead where they differ are written again and the size is set,
    // and the file takes its name.
    // Each part is read back as soon as it stands as it will (the part ahead while the rest is
    // written), so the file is known whole when it takes its name; on a drive whose times cannot
    // show a rewrite, whose reader reads the file back anyway, nothing is read here.
    static std::optional<FileIdentity> write_ahead_then_mend(const Dir& folder, const fs::path& relative, ByteView ahead,
                                      const FinalBytes& final_bytes, mode_t mode,
                                      const std::function<bool()>& going_on);
};

// Fails the write or copy of one file name (the last component) with an operating-system error,
// as a full disk (ENOSPC) would: the test hook's file system, open to tests.
class FailingWritesAt : public PackageFileSystem {
public:
    FailingWritesAt(std::string name, int error) : name_(std::move(name)), error_(error) {}
    void write_file(const Dir& folder, const fs::path& relative, ByteView data) override;
    void copy_file(const CopySource& from, const Dir& folder, const fs::path& relative) override;
    void write_staged(const Dir& folder, const fs::path& relative, ByteView data, mode_t mode) override;
    std::optional<FileIdentity> write_staged_ahead(const Dir& folder, const fs::path& relative, ByteView ahead,
                                                   const FinalBytes& final_bytes,
                                                   mode_t mode, const std::function<bool()>& going_on) override;

private:
    void refuse(const fs::path& path) const;
    std::string name_;
    int error_;
};

// The name to set the folder `name` of the output folder `root` aside under, after deleting its
// earlier set-aside folders that hold a failed package of ours and nothing else: a failed export
// keeps one copy, not one per try. The first name free in `root`: "<name> - not exported", then
// "<name> - not exported (2)", (3), ... Every earlier folder is listed, opened once beneath `root`,
// and judged and emptied through that descriptor.
std::string replace_set_aside(const Dir& root, const std::string& name);
// The folders beside the package `name` of `root` a failed export of ours was set aside in (judged
// as replace_set_aside judges them), sorted; and the sentence telling them to the user, "" for none.
std::vector<std::string> set_aside_beside(const Dir& root, const std::string& name);
std::string set_aside_note(const std::vector<std::string>& folders);
// Mends what an export stopped part way left beside the package of that name in the output folder
// `root` held, as the next export there would: its staging folders go and a package its promotion
// had set aside comes back, each judged and moved through `root`.
void mend_stopped_export(const Dir& root, std::string_view package_name);

// The engine's file system. When PACKAGE_FAULT_HOOK is true (every build but a release one), the
// environment variable QUORVEX_FAIL_PACKAGE_WRITE names a file (the last component) whose write or
// copy fails with "no space left on device" (with ":EIO" after the name, "input/output error"):
// the test hook for a full disk or a failing one; and
// QUORVEX_KILL_PACKAGE_WRITE names one whose write or copy kills the engine as it starts: the test
// hook for a crash part way.
std::shared_ptr<PackageFileSystem> engine_package_file_system();
#ifdef QUORVEX_RELEASE_BUILD
inline constexpr bool PACKAGE_FAULT_HOOK = false;
#else
inline constexpr bool PACKAGE_FAULT_HOOK = true;
#endif

// What the builder takes from the engine besides the project.
struct PackagerEnv {
    fs::path data_dir;       // never holds a package
    Logger* log = nullptr;   // export_step, export_blocked and export_fault events; none when null
    std::string app_version;
    std::shared_ptr<PackageFileSystem> files;  // the engine's when null
    // The data folder held since the engine started: judged by what it is, not by its path (one
    // renamed away and replaced by an empty folder is still the data folder). Opened at `data_dir`
    // when none is given.
    std::shared_ptr<const Dir> data_folder;
};

// Why the drive of the output folder `root` (held; `shown` for the words) can take no package at
// all, as the export refuses it, in words for `own_set` as exported_set_words takes it; "" when a
// package can go there. Asked before anything is written, by the export and by its folder question.
std::string drive_refusal(const Dir& root, const fs::path& shown, const std::string& own_set);
// The files of the package of ours named `folder` in the output folder `root` that no longer hold
// what its export wrote there (the keyboard saved over them), by their names below it, sorted:
// what an export under its name replaces only on the user's word. Empty when no package of ours
// stands there.
std::vector<std::string> saved_over_files(const Dir& root, const std::string& folder);

// The identity of an output folder held, as the export's folder question finds it and the export
// compares it: its device and inode, with the mount it was reached through (another stick put in
// at the same place may be given the same device number, and a FUSE drive's root is always inode 1).
struct OutputFolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::uint64_t> mount;
    bool operator==(const OutputFolderIdentity&) const = default;
    // Another folder on the same drive, or this one.
    bool same_drive(const OutputFolderIdentity& other) const { return device == other.device && mount == other.mount; }
};
// None when it cannot be told.
std::optional<OutputFolderIdentity> output_folder_identity(const Dir& output);

// Whether the package folder `folder` in the output folder `output` (held) would lie inside one of
// the user's sets or the engine's own folders (place_inside), the folder standing at that name
// counted too: asked once by the export, or by its folder question, which hands its answer down.
PlaceInside package_place_inside(const Project& project, const Dir& data, const Dir& output, const std::string& folder);

// What the folder question decided of an output folder, handed to its dry run there: the place
// judged (package_place_inside) and the package folder chosen (choose_package_folder).
struct FolderDecided {
    PackageFolderChoice choice;
};

struct BuildRequest {
    // What the name the user typed becomes (name_package over the project's name), asked once by
    // the caller: the package's own name, the name written, the folder name tried first.
    PackageNaming naming;
    std::string strategy = "hybrid";
    std::string export_mode = "standard";
    bool dry_run = false;
    // The checks before anything is written alone, with no output folder chosen yet (the Checks
    // page's): every refusal of the sets and sounds is gathered as an export gathers it, nothing is
    // looked at, swept or written in any output folder, and its room is not asked. A dry run.
    bool checks_only = false;
    bool allow_existing = true;  // an earlier package of ours may be replaced
    // The files of the earlier package, by their names below it, that the user agreed to lose
    // although they no longer hold what the export wrote there (the keyboard saved over them): the
    // package is replaced only while every such file is among these.
    std::set<std::string> agreed_to_lose;
    PackageProgress progress;
    bool full_reports = false;
    bool switch_off_mute_layers = false;
    // The caller's own refusals (what only it can know, such as a set saved again since its
    // import), told with the build's before anything is written.
    std::vector<std::string> refusals;
    // The caller's checks before the export that warn (a set's files changed since its import, a
    // sample clash between sets): told with the build's warnings, where the planning tells its
    // own, and taken into its verdict, as the checks take them. Asked once, on the build's own
    // thread, while the disk writes the .PCG (or before a build that writes nothing returns):
    // they take milliseconds the first byte need not wait for. Handed the build's own survey of
    // what the keyboard cannot play, the one its refusals were told from, so it is made once.
    std::function<std::vector<PackageMessage>(const KeyboardSurvey&)> check_warnings;
    // The folder that receives the package folder, opened once where the request named it: every
    // act in it goes through this, and its shown() path, as the request named it, is for words
    // alone. Not valid() when it could not be opened there (its shown() still names it), which the
    // build tells; none when no folder was named.
    std::shared_ptr<const Dir> output_dir;
    // The identity of the folder the user chose (output_folder_identity, as the folder question
    // found it), none when not known: a folder that is not that one any more (its drive pulled
    // out, a lazy unmount leaving the empty folder it was mounted on, another folder put at its
    // path) is written nothing.
    std::optional<OutputFolderIdentity> output_identity;
    // The earlier package this build replaces stays under its hidden name for the caller to remove
    // (BuildResult::remove_replaced) once what it keeps of the export is on the disk: freeing a
    // large package's blocks holds up the next flush on a drive that discards them. On another
    // drive than the data folder's (a USB stick) no flush of the caller's waits for it, and its
    // removal begins as soon as the package has its name; remove_replaced then waits for it.
    bool caller_removes_replaced = false;
    // Called with the package's folder name once it is chosen, on a thread of its own beside the
    // planning, and done before anything is written in the output folder (the export marks itself
    // under way with it); not for a dry run's choice alone.
    std::function<void(const std::string& folder)> folder_chosen;
    // A dry run's output folder as the caller judged it and its package folder as the caller chose
    // it, once, before this build: taken, never asked again. None: the build asks both itself.
    std::optional<FolderDecided> folder_decided;
};

// Where a build's package is: the output folder it wrote through and the package's folder name in
// it, chosen once before anything is written (choose_package_folder). Every path the result and
// the export's reply name for the package is made here, from the held folder's shown path.
struct PackagePlace {
    // The output folder held since the request; its shown() is where that folder stood when the
    // package took its name (where it went, when it was moved meanwhile), for words alone.
    std::shared_ptr<const Dir> output;
    std::string name;  // the package's folder name and its files' stem; "" until chosen
    // This build's package stands under `name` (in a dry run: would); false when nothing was
    // written there or what was written went under its "not exported" name.
    bool stands = false;

    // The package folder's path, for words and for the records that keep a path (the project's
    // output setting, the last export's record); empty unless a package stands.
    fs::path path() const;
    // The same for `relative` below the package folder.
    fs::path path_of(std::string_view relative) const;
    // The package folder, opened beneath the output folder held; none unless a package stands there.
    std::optional<Dir> open() const;
};

struct BuildResult {
    Json validation = Json::object();   // the package validator's report; {} when nothing was written
    // The files taken from the user's sets (samples and their scripts), in write order, each by its
    // path below the package folder; in a dry run, the sets' own files that would be copied. Never
    // the .PCG or .KSC the build writes.
    std::vector<std::string> copied;
    // The package: the output folder written through and the folder name chosen in it.
    PackagePlace package;
    bool dry_run = false;
    std::string package_mode = std::string(PACKAGE_MODE_STANDARD);
    std::vector<std::string> missing;
    std::vector<std::string> warnings;  // technical lines
    std::optional<std::vector<std::string>> customer_warnings;
    std::optional<std::vector<std::string>> blocking_errors;
    // The package's own sample script (its folder name's .KSC) was written: a new set with samples.
    bool root_ksc = false;
    std::optional<std::vector<std::string>> placed_at;
    std::optional<std::vector<std::string>> set_list_slots;
    std::optional<Json> loading_guide;
    // What the package asks of the user before its sounds play as in their sets, in a sentence
    // each, the most pressing first: the sets' banks it still plays from, then its own script.
    std::vector<std::string> needs;
    // The keyboard's banks loading the package replaces, in a sentence each, with how many of the
    // owner's sounds each holds in their set now; empty when nothing was written.
    std::vector<std::string> replaced_banks;
    // The earlier package's files the keyboard saved over since it was exported, by their names
    // below it, as this build's one look at them found them; empty when it replaces none.
    std::vector<std::string> saved_over;
    // Added to the user's set: the changes of theirs the file carries, as the read-me tells them
    // (the tools they were made in, then each change: what, from, to); empty when none.
    std::vector<std::string> carried_from;
    std::vector<std::string> carried_changes;
    // Added to the user's set: its Set Lists that were empty and received new sounds, by number and
    // name, in the read-me's sentence; empty when none did.
    std::string new_set_lists;
    // With BuildRequest::caller_removes_replaced, removes the earlier package this one replaced,
    // the output folder held for this build until then; a later export's sweep removes it when
    // it is never called. Empty when nothing was replaced. False when the package stays under its
    // hidden name, something in it not removed: replaced_kept_words then holds the words. A fault
    // (its drive gone) leaves it for a later sweep: replaced_kept_note is then the words.
    std::function<bool()> remove_replaced;
    // Filled by remove_replaced once it kept the earlier package: where it stays, and why.
    std::shared_ptr<const std::string> replaced_kept_words;
    // What the build parsed of the package and no one reads any more (the .PCG as written): let go
    // by whoever holds the result, once it is done with it.
    std::vector<std::shared_ptr<const void>> spent;
    // Why the package's folder is not named as given (PackageFolderChoice); empty when it is.
    std::string folder_note;
    // An earlier package of this name stood in the folder and the new one took its place.
    bool replaced_earlier = false;
    // The output folder's drive is removable (a USB stick), as the build asked it once for the
    // load guide: the result's words take that answer.
    bool on_removable_drive = false;
    // Which earlier package was replaced and what it held, in a sentence; empty when none was.
    std::string replaced_note;
    // Where the earlier package stays when its removal is cut short by a fault, for a later sweep
    // to finish: the words that take replaced_note's place then (set with it; the build's own
    // removal sets replaced_note to its own words once it kept the package). Empty when nothing
    // was replaced.
    std::string replaced_kept_note;
    // The folders of failed exports of this name standing beside the package, in a sentence; "" for none.
    std::string set_aside_note;
    // Blocked because no set of the keyboard built for is imported to build on.
    bool needs_a_set = false;

    // Every field under its own name in field order, absent optionals as null; the guide left out
    // when `with_guide` is false.
    Json to_json(bool with_guide = true) const;
};

class Packager {
public:
    Packager(Project& project, PackagerEnv env);
    ~Packager();
    Packager(const Packager&) = delete;
    Packager& operator=(const Packager&) = delete;

    // ValueError before anything is written for a refused request (no output folder, a package
    // folder that is not ours, one inside a set or the data folder, a strategy other than
    // "hybrid", too little free space); faults after writing started leave no staging folder and
    // pass on unchanged, except a full disk, which becomes NotEnoughSpace naming the output folder
    // and the space the package needs. Blocking problems are results, not faults.
    BuildResult build(const BuildRequest& request);

private:
    Project& project_;
    PackagerEnv env_;
};

// Makes ready the buffers an export of a base of `bytes` works in (the working .PCG and its
// read-back), every page of them touched: fresh memory costs a fault and a zeroed page for each,
// which the session's first export would otherwise pay where a later one refills pages in use.
// Short of memory it readies fewer: the export takes its own then, and tells a shortage itself.
void ready_export_buffers(std::size_t bytes) noexcept;

}  // namespace quorvex
