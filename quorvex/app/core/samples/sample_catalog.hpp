// sample_catalog: the user's own sample library ("My Samples"), a folder laid out like a saved set.
//
// The folder holds MY_SAMPLES.PCG (one Program per multisample), MY_SAMPLES.KSC and
// MY_SAMPLES_UserBank.KSC, the sample folder MY_SAMPLES (a .KMP and a folder of .KSF files per
// multisample) and the record file "library.json", written last by every change so that a folder
// is a finished library exactly when its record exists. SampleCatalog adds, retires and removes
// multisamples all or nothing; the sample intake service is its only caller. Other services ask
// only is_library_pcg, so that the library's .PCG is never taken for one of the user's own sets.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

namespace fs = std::filesystem;

inline constexpr std::string_view LIBRARY_SET_NAME = "MY_SAMPLES";
inline constexpr std::string_view LIBRARY_RECORD_FILE = "library.json";
inline constexpr int LIBRARY_RECORD_FORMAT = 1;
inline constexpr std::array<std::string_view, 2> LIBRARY_PLATFORMS = {"nautilus", "duderu"};
inline constexpr std::int64_t LIBRARY_MAX_MULTISAMPLES = 999;
inline constexpr std::string_view FREE_PROGRAM_NAME = "Init Program";
inline constexpr std::string_view LIBRARY_NEWLINE = "\r\n";
inline constexpr std::int64_t PLACEHOLDER_FRAMES = 480;
inline constexpr std::int64_t PLACEHOLDER_RATE = 48000;
inline constexpr std::string_view LIBRARY_DELETED_NAME = "(deleted)";

// True when the path names the library's .PCG (MY_SAMPLES.PCG in any letter case) and a valid
// record file lies beside it (UTF-8 without a byte-order mark, a JSON object with "format" 1 and a
// known "platform"). The .PCG itself is not opened and need not exist; never fails on an
// unreadable record.
bool is_library_pcg(const fs::path& pcg);
// The same for the .PCG `pcg` of `set`, its record read beneath the folder held for the set's id.
bool is_library_pcg(const SetRef& set, const fs::path& pcg);

// Whether the library `name` stands in the held area: a folder (no link) holding its record as a
// regular file; a folder at all. Never fails.
bool library_record_stands(const Dir& area, const std::string& name) noexcept;
bool library_folder_stands(const Dir& area, const std::string& name) noexcept;

// ---- Record helpers

// The entry's "parts" when present and not empty, else the entry itself (pointers into `entry`).
std::vector<const Json*> parts_of(const Json& entry);
// "ds" then every "retiredDs" of a placeholder; KeyError without "ds".
std::vector<std::int64_t> placeholder_ds(const Json& placeholder);
// The record's text: keys sorted at every level, two-space indent, pure ASCII, no final line end.
std::string library_record_text(const Json& record);
// A multisample number a name in the sample folder stands for: the last three digits of an
// eight-character stem (the multisample's folder, or its .KMP file).
std::optional<std::int64_t> number_of_stem(std::string_view name);

// ---- Crash-safe file operations
//
// Each acts below a folder held open (the library's, or the area it stands in) by a relative name:
// no link on the way is followed and no mount crossed, so a folder swapped after it was opened
// leads nowhere else.

// Replaces `relative` below `folder` through a unique temporary beside it that is flushed and
// renamed over it, the folder flushed after; the temporary is removed on failure. New files get
// `mode`. The folder must exist.
void library_write_atomic(const Dir& folder, const fs::path& relative, ByteView data, mode_t mode = 0644);
// Flushes a file's data to disk; a file that cannot be opened for writing, or a folder, is left.
void library_fsync(const Dir& folder, const fs::path& relative);
// Moves `source` to `target`, both below `top`, creating the target's folders; across volumes a
// copy with its permission bits and times that must read back equal before the source goes ("the
// backup copy of <name> is not the same as the file" otherwise, the source kept). The target is
// flushed.
void library_move_file(const Dir& top, const fs::path& source, const fs::path& target);
// Moves one file, or every file below a folder in component order, appending (from, to) per file
// (relative to `top`); a folder is then removed with its metadata files and empty subfolders.
// Nothing at `source`: nothing happens.
void library_move_tree(const Dir& top, const fs::path& source, const fs::path& target,
                       std::vector<std::pair<fs::path, fs::path>>& moved);
// Whether `path` is `folder` or lies below it: both reached as the user names them (another
// account's link on the way refused), the deepest folder of `path`'s way that stands compared
// with `folder` by identity (held_folder_within). A `folder` that does not stand holds nothing.
bool library_inside_folder(const fs::path& path, const fs::path& folder);

// Seams for tests: a rename that fails as across volumes, a copy that does not read back equal,
// a write that fails. Empty members leave the real operation.
struct LibraryFileHooks {
    std::function<int(const fs::path& from, const fs::path& to)> rename;  // returns errno or 0
    std::function<void(const fs::path& copy)> after_copy;
};
LibraryFileHooks& library_file_hooks();

// When true (every build but a release one), the environment variable QUORVEX_FAIL_LIBRARY_WRITE
// names a file or folder (the last component) whose library write fails with "no space left on
// device": the test hook for a full disk in the middle of a change.
#ifdef QUORVEX_RELEASE_BUILD
inline constexpr bool LIBRARY_FAULT_HOOK = false;
#else
inline constexpr bool LIBRARY_FAULT_HOOK = true;
#endif
// Throws that fault when the hook names `path`.
void refuse_injected_write(const fs::path& path);
// The test hook for a crash: when true and QUORVEX_KILL_LIBRARY_WRITE names the point (a file's
// last component once it is written, "<name> moved" once a file is moved, "backup" once a removal's
// backup folder is made, "committed" once a change's record is saved, ".MY_SAMPLES.PCG.before
// removed" and "ended" as its change file goes, "described" once the project describes the set
// again and before the catalogue does), the process ends there with SIGKILL, as a kill -9 would
// end it. "<point>#<n>" ends it the n-th time the point is reached.
void stop_at_injected_point(std::string_view point);

// ---- Changes that survive a crash

// Written before a change's first write and removed after its last: what the change is writing.
inline constexpr std::string_view LIBRARY_CHANGE_FILE = ".library-change.json";
// The library's .PCG as it was before the change (a second name of the same file, or a copy).
inline constexpr std::string_view LIBRARY_PCG_BEFORE = ".MY_SAMPLES.PCG.before";

// Removes the hidden folders in which a library was being made when the process stopped (the
// ".My Samples - <keyboard>" temporaries of SampleCatalog::create) from the library area, held.
void sweep_unfinished_libraries(const Dir& area);

// ---- Zones and WAV audio

// One zone to add.
struct SampleSpec {
    std::vector<std::int16_t> samples;
    std::int64_t rate = 0;
    std::int64_t root = 0;
    std::int64_t top = 0;
    std::string name;
    std::optional<std::pair<std::int64_t, std::int64_t>> loop;
    std::int64_t tune = 0;
    std::int64_t level = 0;
};

struct MonoWav {
    std::int64_t rate = 0;
    std::vector<std::int16_t> samples;
};
// A 16-bit mono PCM WAV: "<name>: expected a 16-bit mono PCM WAV" for another form, "<name>: not
// a readable WAV file (<why>)" for a file that is no RIFF WAVE or whose chunks run past its end.
// No chunk size sizes an allocation before it was checked against the bytes there. `data` is the
// whole file, `path` where it was read, for words. The largest WAV a zone is read from:
inline constexpr std::uint64_t LIBRARY_WAV_MAX_BYTES = 268'435'456;
MonoWav parse_mono16_wav(ByteView data, const fs::path& path);

// ---- The library object

// The .PCG a new library starts from: `path` names it (in words, and as the user names a file by
// itself); `folder`, when given, is the folder the engine holds that it lies in (its emptied copy
// of a set), beneath which it is opened by its file name.
struct LibraryBase {
    fs::path path;
    std::shared_ptr<const Dir> folder;
    LibraryBase(fs::path path) : path(std::move(path)) {}
    LibraryBase(std::shared_ptr<const Dir> folder, fs::path path) : path(std::move(path)), folder(std::move(folder)) {}
};

class SampleCatalog {
public:
    // A record alone, with no folder behind it (its scripts' text, its slots).
    SampleCatalog(fs::path root, Json record) : root(std::move(root)), record(std::move(record)) {}
    // The library in the folder `folder`, standing in the held area `area`; `root` its path, for
    // words. Files made in it get `file_mode`.
    SampleCatalog(Dir area, Dir folder, fs::path root, Json record, mode_t file_mode = 0644);

    // The library `name` in the held folder `area` (the library area): every file of it is then
    // reached from the folders opened here.
    static SampleCatalog create(const Dir& area, const std::string& name, std::string_view platform,
                                const std::optional<LibraryBase>& base_pcg = std::nullopt);
    static SampleCatalog open(const Dir& area, const std::string& name);
    static SampleCatalog open_or_create(const Dir& area, const std::string& name, std::string_view platform,
                                        const std::optional<LibraryBase>& base_pcg = std::nullopt);
    // The same for the library at the whole path `root`, its area opened (made, for create) once here.
    static SampleCatalog create(const fs::path& root, std::string_view platform,
                                const std::optional<LibraryBase>& base_pcg = std::nullopt);
    static SampleCatalog open(const fs::path& root);
    static SampleCatalog open_or_create(const fs::path& root, std::string_view platform,
                                        const std::optional<LibraryBase>& base_pcg = std::nullopt);

    // The library's folder and the area it stands in, held; a FileError for a record alone.
    const Dir& folder() const;
    const Dir& area() const;
    // Its name in the area.
    std::string name() const { return root.filename().string(); }
    mode_t file_mode() const { return file_mode_; }
    // `path` (a file or folder of the library's, the user's links followed) relative to its held
    // folder, told by the folders' identities, never by the spelling; a ValueError when it does not
    // lie in it.
    fs::path relative_of(const fs::path& path) const;

    fs::path pcg_path() const { return root / (std::string(LIBRARY_SET_NAME) + ".PCG"); }
    fs::path sample_dir() const { return root / std::string(LIBRARY_SET_NAME); }
    fs::path root_ksc_path() const { return root / (std::string(LIBRARY_SET_NAME) + ".KSC"); }
    fs::path userbank_ksc_path() const { return root / (std::string(LIBRARY_SET_NAME) + "_UserBank.KSC"); }
    fs::path record_path() const { return root / std::string(LIBRARY_RECORD_FILE); }
    fs::path change_path() const;
    fs::path pcg_before_path() const;
    std::string platform() const;   // KeyError without "platform"
    std::string bank_uuid() const;  // KeyError without "uuid"
    // The record's own list when it holds placeholders, else an unconnected empty list.
    Json placeholders() const;

    // The multisample entry one of whose parts has the number; null when none.
    Json* entry_of(std::int64_t index);

    void write_record();
    void write_kscs();
    // The two scripts' bytes for the current record (root script, UserBank script).
    std::pair<std::string, std::string> ksc_texts() const;

    std::int64_t program_size() const;
    static const PcgObjectSlot& slot(const PcgInventory& inventory, std::int64_t bank_index, std::int64_t slot_index);
    // The PCG with the Program in the first free Init Program slot, and the slot's location.
    std::pair<Bytes, Json> with_program(ByteView pcg, ByteView program) const;
    Bytes init_program() const;

    // What a change that stopped half-way (the process killed, the machine stopped) left: a
    // change whose record was saved is finished, any other is rolled back to the files it found
    // (its new sample files removed, the .PCG put back, the scripts rewritten from the record).
    // True when it found such a change. Files no change file names are left as they are. A change
    // file that cannot be trusted (not one this version wrote, a backup other than the one folder
    // its removal makes, a link on the way, files that are not ours) leaves the library as it
    // stands: the file is set aside as ".library-change.json.untrusted-<stamp>", logged, and false.
    bool finish_unfinished_change();
    // Removes the temporaries of our writes that a stopped process left in the library folder,
    // its sample folder and the multisample folders in it (only when no change is unfinished).
    void sweep_temporaries();

    // The new entry. Refusals change nothing; a failed write is undone, and a change stopped by a
    // crash is rolled back by finish_unfinished_change. Numbers named by files already in the
    // sample folder are not given out again, listed or not.
    Json add_multisample(std::string_view name, const std::vector<SampleSpec>& zones,
                         const std::optional<std::string>& program_name = std::nullopt,
                         const std::optional<Bytes>& like_program = std::nullopt);
    // {"entry", "placeholders", "backup"}: the numbers kept by silent placeholders, the files in a
    // backup folder under `backup_root`. All or nothing.
    // Both roots lie in the library's area, beside its folder (a ValueError otherwise).
    Json retire_multisample(std::int64_t index, const fs::path& backup_root,
                            const std::optional<fs::path>& originals_root = std::nullopt);
    // Drops the entry outright, without placeholder or backup; reachable from no request.
    Json remove_multisample(std::int64_t index);

    fs::path root;
    Json record;

private:
    std::shared_ptr<const Dir> area_;
    std::shared_ptr<const Dir> folder_;
    mode_t file_mode_ = 0644;
    // The sample folder, held; none when it is missing. Other faults as Dir::folder gives them.
    std::optional<Dir> sample_folder() const;
    // A FileError when the library's name in its area no longer leads to the folder held.
    void require_in_place() const;
    // `path`, a folder in the library's area, relative to the area held (told as relative_of
    // tells it); a ValueError naming `what` when it lies elsewhere.
    fs::path area_relative(const fs::path& path, std::string_view what) const;
    void keep_pcg_before(ByteView pcg_before);
    // Each finishes or rolls back a change of its kind, or says why the change file cannot be
    // trusted, having changed nothing.
    std::string finish_unfinished_retirement(const Json& change);
    std::string finish_unfinished_addition(const Json& change);
    // After a failed change: both scripts written again for the record; false when one is left
    // as the change wrote it.
    bool undo_kscs();
    // The change file and the kept .PCG removed: the change is over, done or undone.
    void end_change();
};

}  // namespace quorvex
