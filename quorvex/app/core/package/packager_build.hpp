// packager_build: the state one package build carries from step to step, and the steps.
//
// Internal to the package builder: packager.cpp runs the steps in their order, packager_staging.cpp
// holds the folder rules (names, refusals, staging, promotion) and packager_files.cpp the files
// written beside the .PCG (guide, read-me, logs, reports, manifest). A later step of the builder
// is one more member function here and one more row in the step table of packager.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/export/replaced_banks.hpp"
#include "core/planning/bank_transfer.hpp"
#include "core/objects/merge_plan_records.hpp"
#include "core/package/packager.hpp"
#include "core/package/packager_samples.hpp"
#include "core/package/pcg_digest.hpp"
#include "core/package/setlist_output.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/export_verification.hpp"
#include "core/samples/sampling_relocation.hpp"
#include "parsers/set_files.hpp"
#include "parsers/chunk_reader.hpp"
#include "files/folder/dir.hpp"
#include "files/identity/same_file.hpp"
#include "files/staging/folder_listings.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
struct SetAddingReadme;
class TakenFolderName;
}

namespace quorvex::packager_detail {

namespace fs = std::filesystem;

// The .PCG written from its base's bytes on a thread of its own while the steps after the base
// copy change the working copy: the disk has most of the file by the time its bytes are final,
// the rest is written from them, and only the pages written before that changed are written again.
class PcgWriteAhead {
public:
    // Writes the first `length` bytes of `base` as `name` below `folder` (a staging folder) through
    // `files`. Throws std::system_error when no thread is to be had.
    PcgWriteAhead(PackageFileSystem& files, std::shared_ptr<const Dir> folder, std::string name,
                  std::shared_ptr<const Bytes> base, std::size_t length, mode_t mode);
    ~PcgWriteAhead() { abandon(); }
    PcgWriteAhead(const PcgWriteAhead&) = delete;
    PcgWriteAhead& operator=(const PcgWriteAhead&) = delete;
    // The length of the part written from the base.
    std::size_t ahead() const noexcept { return length_; }
    // Lends the working copy `bytes` (at most once): the part past the part ahead is written from it
    // once that part is, while no one changes or moves it, until take_back or give.
    void lend(const Bytes& bytes);
    // Before `bytes` lent are changed or moved: returns once the writer no longer reads them, and
    // what it wrote from them is written again from the final bytes. Nothing when none are lent.
    void take_back() noexcept;
    // Gives the file's final bytes: the write goes on with them while the caller does other work.
    void give(std::shared_ptr<const Bytes> bytes);
    // Returns once the file stands under its name (its final bytes given), with its identity when
    // the write read every byte of it back (see write_staged_ahead). The write's fault passes on.
    std::optional<FileIdentity> finish();
    // Stops the write at its next piece, its temporary removed and its fault dropped: what fails
    // after is told instead.
    void abandon() noexcept;

private:
    void close_loan() noexcept;
    // The loan's state, shared with the writing thread (a mutex and its condition, not a future:
    // a future's wait calls the system itself).
    struct Loan {
        std::mutex lock;
        std::condition_variable told;
        ByteView bytes;          // lent, until taken back
        bool lent = false;
        bool closed = false;     // nothing will be lent: the final bytes given, or the write abandoned
        bool reading = false;    // the writer writes from them
        bool taken_back = false;
    };
    std::size_t length_ = 0;
    std::shared_ptr<Loan> loan_ = std::make_shared<Loan>();
    std::promise<std::shared_ptr<const Bytes>> final_;
    std::atomic<bool> abandoned_{false};  // read by the writing thread before each piece
    std::future<std::optional<FileIdentity>> written_;
    bool given_ = false;
};

// One file an earlier package's manifest keeps a digest of, as it was looked at: its mark as it
// stood, whether it still held what the export wrote, and, where its identity cannot tell a
// rewrite, the bytes read, by which a later look in the same export tells the same file.
struct RecordedFileLook {
    std::string name;
    std::optional<FileMark> mark;        // none when it was gone or could not be read
    bool saved_over = false;
    std::shared_ptr<const Bytes> bytes;  // kept only where the identity cannot tell
};
struct RecordedFileLooks {
    std::vector<RecordedFileLook> files;
    // The names of those saved over, sorted.
    std::vector<std::string> saved_over() const;
};

// What a kept buffer was found to hold when given back: the bytes of `base` from their start up to
// `to` (compared with them; nothing when 0). A copy of that base over it need not copy those again.
struct KeptAlike {
    std::weak_ptr<const Bytes> base;
    std::size_t to = 0;
};

class PackageBuild {
public:
    PackageBuild(Project& project, const PackagerEnv& env, const BuildRequest& request);
    ~PackageBuild();
    PackageBuild(const PackageBuild&) = delete;
    PackageBuild& operator=(const PackageBuild&) = delete;

    BuildResult run();
    // The output folder held for this export alone (flock on the folder): another engine's export
    // into it waits its turn. None for a dry run or where the folder takes no lock.
    std::optional<Dir> take_turn_at_output();

    // ---- Steps before anything is written (a refusal or blocking error ends the build here) ----
    // Mends what a build stopped midway left beside the package: before the names are judged, so
    // a package that a crash left under its hidden name counts as the earlier package.
    // Begun before the project is copied and planned, on a thread of its own; the leftovers step
    // waits for it (or sweeps, when no thread was to be had).
    void start_sweep();
    void look_ahead_at_earlier();
    void recover_leftovers();
    void names_and_folders();        // 1
    void working_copy();             // 2
    void plan();                     // 3
    void keyboard_refusals();        // 4
    void required_files();           // 5
    void sample_copy_plan();         // 6
    void library_copy_plan();        // 6, add mode: the libraries' files carried
    void precopy_check();            // 7
    // ---- Steps writing into the staging folder ----
    void create_staging();           // 8
    void copy_samples();             // 9
    void base_copy();                // 10
    void write_records();            // 11
    void bank_transplants();         // 12
    void provenance();               // 13
    void carry_objects();            // 14
    void carry_patterns();           // 15
    void set_lists();                // 16
    void root_ksc();                 // 17
    void sampling_mode();            // 18
    // 18, before any layer is switched off: a Set List slot the keyboard resolves by name, where
    // the set would hold two sounds of that name made otherwise, is refused.
    void namesake_slots();
    // 18, after the placed sounds' samples: a carried bank's other Programs on samples the package
    // does not bring are switched off there and named.
    void carried_bank_samples();
    // After it: a carried bank's Combinations whose timbres play another Program than their own
    // set holds there are named.
    void carried_bank_timbres();
    void carried_drum_tracks(const PlannedBankTransplant& transplant, const PcgInventory& parsed);
    void silent_layers();            // 19
    void prune_banks();              // 20
    void checksums();                // 21
    // When PACKAGE_FAULT_HOOK is true, QUORVEX_MISS_CHECKSUM names a bank chunk tag whose checksum
    // byte the checksum step leaves wrong in the working .PCG: the test hook for a step that missed
    // a chunk.
    bool leave_checksum_stale();
    // When PACKAGE_FAULT_HOOK is true, QUORVEX_TAMPER_PACKAGE ("<file>@<offset>=<hex bytes>", the
    // file named below the package, the offset a number or "<tag>+<number>") changes a file the
    // build wrote before its checks read it back: the .PCG right after it is written, any other
    // file before the package is checked. The test hook for bytes changed on the drive after they
    // were written.
    // Whether it changed a file.
    bool tamper_written(bool pcg) const;
    void integrity();                // 22
    // The integrity check of `bytes` (the .PCG as written; `walk` their bank chunks when walked
    // already, `parsed` their parse when made already and held with them), to run on any thread:
    // it holds copies of what it reads of this build.
    struct CheckedPcg {
        export_verification::PcgExportIntegrityResult result;
        std::shared_ptr<const PcgInventory> inventory;  // the check's parse, held for the checks after
        // The Set Lists' result, their names checked from that parse, when the check was left to it.
        std::optional<SetListPatchResult> set_lists;
    };
    std::function<CheckedPcg()> integrity_check(std::shared_ptr<const Bytes> bytes, std::optional<BankChunkWalk> walk,
                                                std::shared_ptr<const PcgInventory> parsed = nullptr) const;
    void guide_and_read_me();        // 23
    void add_mode_read_me();         // 23, add mode
    // The add-mode read-me's parts, each gathered on its own: the sounds placed and where they went,
    // the libraries they play from, the Set Lists written, the banks shipped, what else changes.
    void read_me_placed(SetAddingReadme& readme);
    void read_me_libraries(SetAddingReadme& readme, const DonorRecord* base);
    void read_me_set_lists(SetAddingReadme& readme);
    void read_me_banks(SetAddingReadme& readme);
    void read_me_changes(SetAddingReadme& readme);
    // The loading guide's lines for the libraries the added sounds play from.
    void add_mode_guide(Json& guide, const SetAddingReadme& readme);
    // The keyboard's banks the written .PCG replaces once loaded, told with the sounds the owner's
    // set (the one an emptied base was made from) holds in each now.
    std::vector<std::string> replaced_banks_told();
    std::vector<std::string> added_banks_told();  // the same, adding to the owner's own set
    std::vector<CarriedBankNote> carried_banks_told() const;  // the whole banks carried, as told
    // The customer warnings to act on, and the routine notes, for the read-me.
    std::pair<std::vector<std::string>, std::vector<std::string>> warnings_and_notes() const;
    void logs_reports_manifest();    // 24
    void package_validation();       // 25
    void add_mode_checked(const std::string& status);  // 25, add mode: the read-me says over what
    void promote();                  // 26
    void record_output();            // 27

private:
    using Step = void (PackageBuild::*)();
    struct StepRow {
        const char* name;
        int stage;       // phase index the app shows
        double percent;  // progress when the step starts
        Step step;
        bool beside_copy = false;   // may run while the samples are still copying
        bool starts_flush = false;  // the staging folder is handed to the disk before the step
        bool beside_sweep = false;  // runs while the output folder's leftovers are swept
    };
    static const std::vector<StepRow>& before_writing();
    static const std::vector<StepRow>& writing();
    void run_step(const StepRow& row);
    // The steps before anything is written, the first of them beside the sweep.
    void run_before_writing();

    // Shared helpers.
    void progress(int stage, double percent, const std::string& detail);
    void block(std::string text);
    void tell_user(std::string text);
    // The caller's check warnings (BuildRequest::check_warnings), asked once: told where the
    // planning left their place, as if told then, and kept for the verdict.
    const std::vector<PackageMessage>& take_check_warnings();
    bool blocked() const { return result_.blocking_errors && !result_.blocking_errors->empty(); }
    bool usable() const;
    void log(std::string_view event, Json fields);
    void remove_staging() noexcept;
    // Called while `fault` is handled: removes the staging folder and passes the fault on, in the
    // user's words where it is theirs to mend.
    [[noreturn]] void fail_with(const std::exception& fault);
    // Waits for the samples still copying, telling their progress, then shows the step that ran
    // meanwhile; a copy's fault passes on.
    void finish_copying();
    SampleCopyProgress copy_progress();
    // Flushes what staging holds on a thread of its own while the package is checked: a disk's
    // cache flush waits for all that it was given, however early it had it, so the flush before
    // promotion (which still decides) has only the files written since. Its fault is kept for
    // promotion to throw. Not on a FUSE drive, whose driver answers one request at a time.
    void start_flushing();
    // Where start_flushing flushes nothing early, the .PCG's own flush on a thread of its own by a
    // copy of `pcg`, opened for its read-back: on a FUSE drive that read comes from memory while
    // the driver writes the file to the disk. Promotion waits for it, then flushes it no more.
    void flush_pcg_beside_read_back(const UniqueFd& pcg) noexcept;
    void wait_for_flushing() noexcept;
    // Makes the package's Logs and Reports folders on a thread of its own and looks into each: a
    // FUSE exFAT driver reads a new folder's entries at the first look inside (1,024 of them,
    // about a millisecond), which the read-back of the .PCG, served from memory, leaves it time for.
    // The manifest step makes them as ever, and tells any fault.
    void make_report_folders_early() noexcept;
    // `removal` of the earlier package, begun at once on a thread of its own when the output folder
    // is on another drive than the data folder's (see BuildRequest::caller_removes_replaced): what
    // the caller calls to have it done, and its answer (false: the package was kept).
    std::function<bool()> begun_off_data_drive(std::function<bool()> removal);
    void wait_for_mark();
    // The verdict on the earlier package's recorded files: the refusal of one saved over unasked.
    void judge_earlier_files();
    // Promotion's ends: the marker leaves the promoted folder and its lock is let go.
    void promoted_to();
    // Lets go of the staging folder and everything that writes into it.
    void forget_staging() noexcept;
    // The new package left under its "not exported" name beside a folder that is not the package
    // this build replaces, told as the first blocking error.
    void keep_beside_foreign_folder();
    // The new package under its "not exported" name; the first blocking error is `why` and where it
    // went (callers end the sentence).
    void set_aside_staging(const std::string& why);
    // Renames the staging folder to `to` in the output folder, never over anything, and checks the
    // new name is the folder held (putting back what is not): 0, the error number, or ESTALE.
    int rename_staging(const std::string& to, TakenFolderName* taken = nullptr) const;
    // A root moved while the package took its name: the result names where the package is now.
    // Called once the package has its name, so it never fails: a folder gone, or moved where it
    // cannot be followed, is told as a note beside the export done.
    void follow_moved_root() noexcept;
    void tell_where_root_went();
    std::string root_gone_after_promotion_text() const;
    fs::path staging_file(std::string_view name) const { return staging_ / name; }
    // The working .PCG: the base's bytes as each step leaves them, held here from the base copy
    // to the checksum step, which writes them into the staging folder once.
    std::string pcg_name() const { return slug_ + ".PCG"; }
    // Its name in words and in the inventories parsed of it: where it will stand.
    std::string pcg_shown() const { return staging_file(pcg_name()).string(); }
    // The inventory of the bytes as they stand, parsed once for each version of them.
    const std::shared_ptr<const PcgInventory>& pcg_inventory();
    // The bytes for a step that changes them in place: the inventory goes with that version.
    Bytes& changed_pcg();
    // Takes `bytes` as the working .PCG's new version.
    void replace_pcg(Bytes&& bytes);
    // Lends the working .PCG's bytes past the part written ahead to its writer, which writes them
    // while the steps before the checksum step run. After this a step takes them back before its
    // first store into them (changed_pcg and replace_pcg do), having decided without writing
    // whether it changes anything: what was written from them is then written again.
    void lend_working_copy();
    void take_back_working_copy() noexcept;
    // The same before a store at `at` alone, none before it: the part written ahead is mended
    // against its base whatever changes there, and needs no take-back.
    void take_back_working_copy_from(std::size_t at) noexcept;
    // Whether the names the Set Lists wrote wait for a parse of their bytes to be checked, and
    // that check from `parsed` (the parse of the bytes as the Set Lists left them), its errors blocking.
    bool set_list_names_unchecked() const;
    void check_set_list_names(const PcgInventory& parsed);
    // The manifest, listing `package_files` as the package's own.
    Json manifest(const std::vector<std::string>& package_files) const;
    void write_manifest();
    // Writes `name` in `folder` (`below` the staging folder) as write_text does, its digest kept
    // for the manifest's mark of it.
    void write_own_text(const Dir& folder, std::string_view below, std::string_view name, const std::string& text);
    // The staging folder's listings once its last step writes beside the .PCG: taken as its
    // checks first ask, kept up to date by what the build writes into it after.
    FolderListings& package_listings();
    // The Set List a placement on `list` was written into: a list of the user's own set moves.
    std::int64_t written_set_list(std::int64_t list) const;
    std::vector<std::int64_t> set_lists_written() const;
    // The file step 10 copies: the plan's base, or its twin that keeps the set objects.
    std::string base_file();
    // Whether base_file may build on the base's twin (made then) rather than the plan's base.
    bool may_build_on_a_twin() const;
    // Begins copying the plan's base into the working .PCG on a thread, while the steps before the
    // writing run, where the build will write and builds on it (base_copy takes the copy).
    void copy_base_early();
    // Whether the copy begun early is `base`'s first `length` bytes, waited for.
    bool copied_early(const std::shared_ptr<const Bytes>& base, std::size_t length);
    // How far from its start pcg_ holds `base`'s bytes already (0 but once: a copy over it follows).
    std::size_t holds_of_base(const std::shared_ptr<const Bytes>& base);
    // The set whose folder a base file is read beneath: the user's own set added to, else the
    // plan's set of that file.
    SetRef base_set_of(const fs::path& pcg) const;
    // Step 3: a base whose chunk heads do not hold (as the keyboard walks them) is refused; its
    // bytes are held until the base is copied, so they are read once.
    void refuse_damaged_base();
    // Step 10: the .PCG begun from the base's bytes (`inventory` their parse) beside the steps that
    // change them, the bytes few of those steps change: few are written twice.
    void start_writing_ahead(const std::shared_ptr<const Bytes>& base, const PcgInventory& inventory);
    // Whether a later step may drop banks or patterns standing before `ahead` in the base's bytes.
    bool may_prune_before(ByteView base, std::size_t ahead) const;
    // Step 21: the index of the working .PCG made to say what it holds.
    void mend_index();
    bool pruned() const { return pruning_ && pruning_->applied; }
    // Add mode with "carry": the libraries' own files travel with the set.
    bool carries_libraries() const;
    // Whether the package carries this library's folder: every library when the user chose
    // Carried, and the engine's own (My Samples) always, its folder being one the user never opens.
    bool carries_library(const DonorRecord& library) const;
    void renumber_carried_sampling();  // 6, add mode: a Sampling Mode number two carried libraries load
    void renumber_added_zones();       // 18, add mode: the added sounds onto their libraries' new numbers
    // Adding to the user's set: each library the added sounds play from, named first in the needs.
    void need_libraries_first();
    void bank_linked_sampling();       // 6, add mode with "link": a Sampling Mode number two loaders load
    // Step 14 for a NAUTILUS: the steps of Wave Sequences only DUDERU Programs play, mapped.
    void map_wave_sequence_steps();
    void write_report(std::string_view name, const Json& report);
    // The size of the .PCG the package is built on; 0 when it cannot be read.
    std::uint64_t base_pcg_bytes() const;
    // Whether the pruning step judges the base's banks: a set added to, against the set as the
    // user saved it; a new set, on an emptied base.
    bool prunes_banks() const;
    // The least the .PCG can be once written: its base, less the Program and Combination banks the
    // plan writes nothing into and places nothing in where banks are pruned, less its patterns
    // where a DUDERU set drops those nothing plays.
    std::uint64_t least_pcg_bytes() const;
    // Step 21, before the .PCG's first byte: the room its `bytes` take beside what the check
    // before writing counted, against the free space that check found.
    void require_room_for_pcg(std::uint64_t bytes);
    std::string not_enough_space_text(std::uint64_t need, std::uint64_t free) const;
    // A ValueError unless the output folder's drive holds each file copied (a FAT drive none of
    // 4 GiB or more), NotEnoughSpace unless it has room for the samples and the .PCG, once each, and a
    // margin; a dry run lists each refusal among its blocking errors instead.
    void require_free_space();
    // Lists a dry run's refusal among its blocking errors, unless it is there already.
    void block_once(std::string text);
    // The sentence a full disk met while writing is answered with.
    std::string out_of_space_text() const;
    // The user's own set the sounds are added to; empty while a new set is built.
    std::string own_set_name() const;
    // Whether the output folder is on a removable drive: asked of the drive once a build, and kept
    // in the result.
    bool output_on_removable_drive();
    // What the export writes, as its refusals name it: exported_set_words of own_set_name.
    std::string exported_set() const;
    // The sentence a drive pulled out or failing while writing is answered with: the drive of the
    // set whose file `fault` could not be read, else the output folder's.
    std::string drive_gone_text(const std::exception& fault) const;
    // The same for the output folder's drive.
    std::string drive_gone_text() const;
    // The words for a set this build reads whose drive is gone (pulled out, its driver ended), each
    // set told by its own record; none while every such drive is there.
    std::optional<std::string> set_drive_gone_text() const;
    // Throws the set's drive gone in place of `fault` where a set file "changed" as its drive went.
    void throw_drive_gone_for_changed_set(const std::exception& fault) const;
    // The refusal of an output folder that is not the one the user chose any more.
    // `same_drive`: another folder stands at the path on the drive the chosen one was on.
    std::string chosen_folder_gone_text(bool same_drive) const;
    // Whether no path leads to the output folder held any more (removed, or its drive unmounted
    // or pulled out under the export): its package would have no name.
    bool output_has_no_place() const;
    // The sentence a file-size limit met while writing is answered with.
    std::string too_large_text() const;
    std::string out_of_open_files_text() const;
    // The sentence an output folder that refuses new files is answered with.
    std::string unwritable_folder_text() const;
    // A move in the output folder the system refused (`error`), told in the user's words.
    [[noreturn]] void throw_move_fault(int error) const;
    std::string unfinished_write_text() const;
    // Where the earlier package is once a promotion that moved it was refused, in a sentence that
    // begins with a space: under its own name, or under its hidden name when it could not be put back.
    std::string earlier_kept_text() const;
    // Where the earlier package stays under its hidden name `hidden` when its removal is cut short,
    // and that a later export or start finishes it.
    std::string earlier_unfinished_text(const std::string& hidden) const;
    // The data folder the engine holds (env_.data_folder), else opened once at env_.data_dir.
    const Dir& data_folder();
    // Moves a carried Drum Kit's layers on its set's own User Sample Bank onto the Sampling Mode
    // samples the package ships with the same audio.
    object_carrying::KitLayerHook shipped_kit_layers();

    Project& project_;  // the live project: changed only by record_output
    const PackagerEnv& env_;
    const BuildRequest& request_;
    PackageFileSystem& files_;
    std::chrono::steady_clock::time_point started_;

    std::string slug_;
    fs::path root_;         // the output root, absolute
    fs::path package_dir_;  // root_ / slug_
    fs::path staging_;      // "" until created; for words and the steps that name files by path
    std::string staging_name_;  // its name in the output folder
    // The staging marker, locked while this build owns the folder.
    std::optional<UniqueFd> staging_lock_;
    // Whether the marker's bytes were flushed as it took its name (a drive without links): the
    // package's flush then leaves it alone.
    bool staging_marker_flushed_ = false;
    // The staging folder, made beneath the output folder and held open since: everything written
    // below it goes through it.
    std::shared_ptr<const Dir> staging_dir_;
    std::optional<FolderListings> package_listings_;
    // The output folder the request holds (none when it could not be opened, which the names step
    // tells): every look, sweep, make and rename in it goes through it, so a folder renamed
    // meanwhile gets its package whole where it went.
    std::shared_ptr<const Dir> output_;
    std::shared_ptr<const Dir> own_data_folder_;  // data_folder() without the engine's
    std::thread early_flush_;
    std::exception_ptr early_flush_fault_;  // the early flush's, thrown by promotion
    int pcg_flush_error_ = -1;              // flush_pcg_beside_read_back's: -1 when not flushed
    // The report folders made while the .PCG is read back (make_report_folders_early).
    std::thread report_folders_;
    // The sweep of what earlier builds left beside the package, while the build plans.
    std::future<void> sweep_;
    // The caller's mark of the folder chosen, made (and flushed) while the build plans: done
    // before anything is written in the output folder.
    std::future<void> folder_marked_;
    bool earlier_package_ = false;  // package_dir_ holds a package of ours
    RecordedFileLooks earlier_files_;  // its recorded files as the names step found them
    // The package at the typed name and its recorded files, looked at while the build plans: the
    // names step takes that look where it replaces that very folder, its manifest the same.
    struct EarlierLook {
        std::optional<Dir> folder;
        std::shared_ptr<const Json> manifest;
        RecordedFileLooks files;
    };
    std::future<EarlierLook> earlier_look_;
    // The earlier package the names step chose to replace, judged by its recorded files once the
    // look at them is read (judge_earlier_files), before the first byte is written.
    struct EarlierPending {
        Dir folder;
        std::shared_ptr<const Json> manifest;
        bool typed_name = false;  // the name the request typed, the one the look was begun for
    };
    std::optional<EarlierPending> earlier_pending_;
    std::optional<bool> on_removable_;  // output_on_removable_drive's answer, once asked
    // The top files the manifest records, as written: noted as the manifest is made.
    mutable std::vector<FileMark> written_files_;
    std::optional<FileIdentity> written_pcg_identity_;  // the .PCG's as its bytes were read back
    std::string earlier_told_;      // the earlier package's words once it is replaced
    // The hidden name the earlier package stays under when a refused promotion could not put it back.
    std::string earlier_not_put_back_;
    std::string created_utc_;

    Project copy_;
    PcgMergePlan plan_;
    std::optional<SetListPatchResult> set_list_result_;
    std::string base_file_;  // what base_copy copies, settled before the samples are copied
    // The base copied early into pcg_ (held while it is), its length, and the copy.
    std::shared_ptr<const Bytes> early_base_;
    std::size_t early_length_ = 0;
    std::size_t early_held_ = 0;  // of early_base_, found in pcg_ already and not copied
    std::future<void> early_copy_;
    KeptAlike pcg_alike_;  // what pcg_ held of a base when taken, until a base is copied over it
    std::shared_ptr<const Bytes> judged_base_;  // the base's bytes as step 3 judged them, until step 10
    // The samples copying while the .PCG steps run, and the last of those steps, not yet shown.
    std::unique_ptr<SampleCopyRun> sample_copies_;
    std::map<std::string, std::string> copied_digests_;  // SampleCopyRun::written_digests, once copied
    std::map<std::string, std::string> own_digests_;     // the logs' and reports' digests, as written
    const StepRow* quiet_step_ = nullptr;
    std::optional<bank_transfer::BankTransplantWriteResult> transplants_;
    std::optional<bank_pruning::BankPruneReport> pruning_;
    // Filled by the sample steps: what they copy into the package and the numbers it ships.
    // Without samples both stay empty and the provenance names only the carried Programs.
    ExportCopyPlan copy_plan_;
    std::optional<SampleConsolidation> consolidation_;
    std::optional<std::set<std::int64_t>> shipped_;
    // Relocates a carried Drum Kit's user-bank layers onto shipped samples (set by the sample
    // steps); the DUDERU factory layers are mapped for a NAUTILUS whether or not it is set.
    object_carrying::KitLayerHook user_bank_kit_layers_;
    std::optional<Provenance> provenance_;
    std::optional<object_carrying::CarryReport> carried_;
    std::optional<object_carrying::CarryReport> patterns_;
    std::optional<ChecksumFixReport> checksum_report_;
    // The Set Lists' checksum fix while the .PCG is as that fix left it: each step that changes
    // the bytes after it lets it go.
    std::optional<ChecksumFixReport> set_list_checksums_;
    std::optional<export_verification::PcgExportIntegrityResult> integrity_;
    // The integrity check begun by the checksum step on the bytes it wrote, and those bytes.
    std::future<CheckedPcg> early_integrity_;
    std::shared_ptr<const Bytes> early_integrity_of_;
    std::optional<std::vector<PackageMessage>> check_warnings_;  // once asked
    std::optional<KeyboardSurvey> keyboard_;  // made once, by keyboard_refusals
    // The .PCG as it stands on the disk once its last writer has run, read back once for every
    // check after, and its digest for the manifest, made beside those checks.
    std::unique_ptr<PcgWriteAhead> write_ahead_;  // its file begun from the base's bytes, when it was
    Bytes pcg_;                                          // the working .PCG (see pcg_name)
    std::shared_ptr<const PcgInventory> pcg_inventory_;  // of pcg_ as it stands; none once it changed
    std::string pcg_platform_;                           // its keyboard, as its base's header says
    mode_t pcg_mode_ = 0644;                             // never more open than its base
    std::shared_ptr<const Bytes> written_pcg_;
    std::optional<BankChunkWalk> written_pcg_walk_;  // its bank chunks, as the checksum step walked them
    std::shared_ptr<const PcgInventory> written_pcg_inventory_;  // its parse, held while the checks read it
    std::shared_future<std::string> written_pcg_digest_;
    // The base's bytes the .PCG was begun from, and their digest's states hashed ahead (pcg_digest),
    // until the digest of the .PCG goes on from them.
    std::shared_ptr<const Bytes> digest_base_;
    // The base the written .PCG's digest went on from, and how many of its bytes it shares (set
    // once the digest is made); none where its digest was made whole.
    std::shared_ptr<const Bytes> written_pcg_base_;
    std::shared_ptr<std::size_t> written_pcg_shared_;
    std::shared_ptr<BaseDigestStates> digest_ahead_;
    Json guide_;
    // What the check before writing counted: the allocation unit, what is written beside the .PCG,
    // the free space found; and the .PCG's bytes as last counted (their least, then as written).
    struct RoomAsked {
        std::uint64_t unit = 4096;
        std::uint64_t beside_pcg = 0;
        std::uint64_t free = 0;
    };
    std::optional<RoomAsked> room_;
    std::uint64_t pcg_bytes_counted_ = 0;
    std::vector<SampleNeed> sample_needs_;
    SampleCopyPlan sample_plan_;
    std::string package_id_;  // the identity of the package's own sample bank
    std::map<std::string, std::string> donor_bank_ids_;  // contributing set id -> its user-bank id, lower case
    std::vector<std::string> linked_bank_ids_;           // donor banks the package still plays
    bool userbank_written_ = false;
    std::vector<std::string> bank_sets_;  // the sets whose banks the package still plays, by name
    std::string bank_route_;              // what that asks of the user, said first
    std::string room_shortfall_;          // how many sounds found no room: a refusal says it first
    Json relocation_reports_ = Json::array();
    std::vector<Json> log_lines_;
    TextMap carried_folders_;  // add mode: library name -> its folder in the package
    // Add mode: library id -> (its multisample number -> the number it is carried under).
    std::map<std::string, std::map<std::int64_t, std::int64_t>> carried_numbers_;
    // Add mode with "link": library id -> the Sampling Mode numbers its sounds play from its own bank.
    std::map<std::string, std::set<std::int64_t>> banked_numbers_;
    BuildResult result_;
};

// A buffer kept from an earlier export (holding what it held then: its taker overwrites it
// whole), else a new one; given back when done with. `kept_when_released` holds bytes in common and gives their buffer back once the last
// holder lets them go.
// `alike`, when given, is told what the buffer taken holds (one that holds a base's bytes is
// taken first then, and last without).
Bytes take_kept_buffer(KeptAlike* alike = nullptr);
void give_back_buffer(Bytes&& bytes, KeptAlike alike = {}) noexcept;
// With `base`, `same_to` is where the bytes were found to stop being the base's, once they go.
std::shared_ptr<const Bytes> kept_when_released(Bytes&& bytes, const std::shared_ptr<const Bytes>& base = nullptr,
                                                std::shared_ptr<const std::size_t> same_to = nullptr);

// What writing the allocated records did.
struct RecordWrite {
    std::int64_t written = 0;
    std::vector<std::string> blocking;  // records that cannot be fitted, references that cannot be kept
    std::vector<std::string> warnings;  // for the user
};
// Writes every "transplanted" allocation of the plan into `base` (the bytes of the base copy,
// inventoried as `inventory`) in plan order, repointing timbres and Drum Tracks through where the
// donors' Programs land, then fixes the bank checksums. `platform` is the output's keyboard; each
// donor is read as a file of the set `donor_sets` names for it.
RecordWrite write_allocated_records(Bytes& base, const PcgInventory& inventory, const PcgMergePlan& plan,
                                    std::string_view platform, const SetsByFile& donor_sets = {});

// Whether the fault is a drive that went away or stopped answering: pulled out (ENODEV, ENXIO, EIO)
// or a FUSE drive whose process ended (is_drive_gone_number).
bool is_drive_gone(const std::exception& fault) noexcept;

// Staging and promotion rules, open to tests.

// ".<slug>.partial-<hex>" and ".<slug>.replaced-<hex>" beside the package.
std::string staging_name(std::string_view slug, std::string_view hex);
std::string replaced_name(std::string_view slug, std::string_view hex);
// The folder `name` of `root`, opened beneath it (no link, no other mount), when it is a folder this
// user may act on as the engine's; none otherwise, and `refused` given the errno where the opening
// was refused (EXDEV: another mount at the name).
std::optional<Dir> owned_folder_in(const Dir& root, const std::string& name, int* refused = nullptr) noexcept;
// True when the folder holds a manifest.json whose "generator" is Plexa Studio.
bool is_our_package(const Dir& folder);
// The same told from a manifest already read, so the verdict and what the manifest lists come
// from one read.
bool is_our_manifest(const Json& manifest);
// The folder's manifest as read_package_manifest gives it. An export asks it of the same earlier
// package several times: the last one parsed is kept with its bytes, and taken again for the same bytes.
std::shared_ptr<const Json> package_manifest(const Dir& folder);
// The message for a folder of that name under `root` that is not ours.
std::string foreign_folder_refusal(std::string_view slug, const fs::path& root);
// The refusal of a drive `root` whose renamed folders arrive empty; `own_set` as exported_set_words
// takes it.
std::string renamed_folder_loss_refusal(const fs::path& root, const std::string& own_set);
// Deletes the staging folders of that slug that a build left: only a folder of ours whose marker
// holds the token a build wrote for that folder's name, that no running build holds locked (one
// owns its folder while it holds the lock), holding nothing but what an export writes, all of it
// ours and none a link; an empty folder of that name (a build killed before its marker) goes too,
// and anything else stays and is logged. Puts a package that a stopped promotion left under its
// ".replaced-" name back when no folder has the package's name, and once the package stands
// deletes a replaced package only when it is a folder of ours holding the proof its promotion
// wrote for its name and nothing but what an export writes; others stay and are logged.
// Everything is listed, judged, restored and removed through `root` and folders opened beneath it.
void remove_old_staging(const Dir& root, std::string_view slug);

// The files below the folder listed ("/"-joined relative paths, sorted), manifest.json always among
// them and the staging marker never: what a package's manifest lists as its own.
std::vector<std::string> package_file_list(FolderListings& listings);
// What an earlier package folder holds that its manifest does not list as the package's own: the
// top-most such entries ("/"-joined relative paths, a folder ending in "/"), sorted. A manifest
// without a file list (an older package) vouches for the top-level names of its "files" record,
// Logs and Reports. A staging marker at the top is ours. A folder that cannot be read counts as found.
// Walked through the folder held, each folder below opened beneath it.
// With `within`, the identities of `folder` (first) and of each folder below it are gathered as it
// is walked; none where a folder below was not walked (one the package does not list, or vouched
// for whole by an older manifest).
std::vector<std::string> unlisted_package_entries(const Dir& folder, const Json& manifest,
                                                  std::optional<std::vector<FolderIdentity>>* within = nullptr);
// The refusal naming what `unlisted_package_entries` found, a few names and then how many more.
std::string unlisted_entries_refusal(std::string_view slug, const fs::path& root,
                                     const std::vector<std::string>& found);
// Each file the manifest keeps a digest of ("fileSha256"; an older package's "pcgSha256" for its
// .PCG) looked at through the folder held, within its kind's cap, and compared with it. One that
// cannot be read counts as changed; one gone does not. A file an export of this engine wrote and
// left as it was (same_file by its identity) is known by the digest noted then, unread; with
// `before`, a look at the same package earlier in this export, a file the same as then (by its
// identity where that tells, else by the bytes read then) keeps the verdict then. A .PCG read is
// digested on from the states of `base`'s digest (the base the export builds on, as pcg_sha256
// takes it) where they were made and it starts as `base` does.
RecordedFileLooks look_at_recorded_files(const Dir& folder, const Json& manifest,
                                         const RecordedFileLooks* before = nullptr,
                                         const std::shared_ptr<const Bytes>& base = nullptr);
// Notes what an export wrote at its package's top: each file's mark with its digest, for
// look_at_recorded_files. Marks whose identity cannot tell a rewrite are not kept.
void note_written_files(const std::vector<FileMark>& written);
// The files of an earlier package that no longer hold what the export wrote there (the keyboard
// saved over its .PCG or its .KSC), by their names below it, sorted (look_at_recorded_files').
std::vector<std::string> saved_over_package_files(const Dir& folder, const Json& manifest);
// The refusal naming them, with what to do; the warning of a dry run, which replaces nothing.
std::string saved_over_refusal(std::string_view slug, const fs::path& root, const std::vector<std::string>& changed);
std::string saved_over_warning(std::string_view slug, const fs::path& root, const std::vector<std::string>& changed);

}  // namespace quorvex::packager_detail
