// set_files: the one rule for the files of a Korg set (.PCG, .KSC, .KMP, .KSF).
//
// A set's file is read only when it is an ordinary file no larger than its kind can be, and it
// is taken into a set only when it lies in the set's folder: a link that leads out of the folder
// is left out, so no file elsewhere on the computer is ever listed, hashed or read as part of a
// set. The caps come from the most that a keyboard writes, with a wide margin:
//   .PCG 256 MiB: the largest set holds about 70 MB (51 Program banks of 128 records of 4,960
//        bytes, the Combination banks of 128 records of 7,810 bytes, 128 Set Lists of 69,544
//        bytes, drum kits, wave sequences and globals);
//   .KSC 64 MiB (ksc::MAX_BYTES), read line by line, a line at most 64 KiB and at most 524,288
//        lines (the keyboard loads at most some 144,000 multisamples and samples);
//   .KMP 1 MiB: at most 255 zones of 22 bytes and two names, a few kilobytes;
//   .KSF 4 GiB + 64 KiB: the SMD1 chunk's 32-bit size bounds the sample data, and the chunks
//        before it are small.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/held_acts.hpp"
#include "files/own/private_folders.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"
#include "files/identity/hashing.hpp"
#include "files/identity/same_file.hpp"
#include "files/sets/held_set_files.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

enum class SetFileKind { Pcg, Ksc, Kmp, Ksf };

inline constexpr std::uint64_t PCG_MAX_BYTES = 256ull << 20;
inline constexpr std::uint64_t KSC_MAX_BYTES = 64ull << 20;
inline constexpr std::uint64_t KMP_MAX_BYTES = 1ull << 20;
inline constexpr std::uint64_t KSF_MAX_BYTES = 0xFFFF'FFFFull + (64ull << 10);
inline constexpr std::size_t KSC_LINE_MAX_BYTES = 64 << 10;
inline constexpr std::size_t KSC_MAX_LINES = 524'288;
// The cap for a set's file opened to be measured or digested, never read into memory whole.
inline constexpr std::uint64_t ANY_SIZE = ~std::uint64_t{0};

// The kind a file's extension names (any case); none for other files.
std::optional<SetFileKind> set_file_kind(const std::filesystem::path& path);
std::uint64_t set_file_cap(SetFileKind kind) noexcept;
// ".PCG", ".KSC", ".KMP", ".KSF".
std::string_view set_file_label(SetFileKind kind) noexcept;


// The import keeps, in a set's layout record, which folder it took at the set's name; every later
// request's scope compares the folder it opens with it.
inline constexpr const char* IMPORTED_FOLDER_KEY = "imported_folder";
// Beside it, for a set copied out of a Save All folder, which folder it was copied from.
inline constexpr const char* COPIED_FROM_FOLDER_KEY = "copied_from_folder";
Json imported_folder_json(const SetFolderScope::Identity& identity);
// The identity a layout record keeps under `key`; none when it keeps none (a set imported before
// it was kept).
std::optional<SetFolderScope::Identity> imported_folder_of(const Json& layout, const char* key = IMPORTED_FOLDER_KEY);

struct DonorRecord;
struct FileRecord;
// The set a record names, and the name below its folder of one of the files it records (its whole
// path when the set has no folder).
SetRef set_ref_of(const DonorRecord& donor);
std::filesystem::path name_in_set(const DonorRecord& donor, const FileRecord& file);
// The same for a record of the set `set` names (by its id and folder): a reader that holds the set
// and not its record.
std::filesystem::path name_in_set(const SetRef& set, const FileRecord& file);
// The same for the file the record keeps at `file` (its path as recorded, spelt alike): the record
// tells the name below its folder, no path's letters; `file` itself when it records none there.
std::filesystem::path name_in_set(const DonorRecord& donor, const std::filesystem::path& file);
struct PatchSelection;
// The set a placed sound comes from, as the placement keeps it (its set's record id and folder).
SetRef set_ref_of(const PatchSelection& patch);
// The name below that folder of a file the placement keeps (its .PCG, its scripts): the placement
// composed it of the folder as it keeps it, and hands the name so its readers read it beneath the
// folder held for the set, never at that path. `file` itself where the placement names no set's
// folder or `file` lies outside it (a file named by itself).
std::filesystem::path name_in_set(const PatchSelection& patch, const std::filesystem::path& file);
struct DonorScanOptions;
// The set a scan's options name, when they name its folder; none otherwise.
std::optional<SetRef> set_ref_of(const DonorScanOptions& options);
// `set` for its file `file`: the set itself when `file` is a name below its folder, or a whole path
// whose way reaches the folder held for the set (set_folder_way, by the identities of the folders
// on it, never by its letters: through a link of the user's, in other letters on a drive that
// compares names without case, below the set's folder renamed since it was held), its folder then
// spelt as that way spells it; a path whose way reaches the folder the scope refused at the set's
// name keeps the set, whose readers say why they read none of it. Else no set (its root empty),
// however the path is spelt: a file the project names outside the set's folder (a .PCG the user
// named by itself, the engine's own copy of one, a folder put at the name the set's left) is read
// as a file named by itself is. A caller that knows a file from the set's record hands its name
// below the folder (name_in_set), never a whole path composed of the folder's recorded place.
SetRef set_ref_for(const SetRef& set, const std::filesystem::path& file);
SetRef set_ref_for(const DonorRecord& donor, const std::filesystem::path& file);
// The set a record of one of its files names it in: the set itself, whose readers reach the file
// by the name the import found below the folder held for it, whatever stands on a whole path's
// way now; a record with no name below the set's folder, as its whole path leads.
SetRef set_ref_for(const DonorRecord& donor, const FileRecord& file);
// A set beside a file, with the file's name below the set's folder as the set's record keeps it
// (empty where the plan had no record of the name: the way of the whole path tells it then).
struct SetOfFile : SetRef {
    SetOfFile(SetRef set = {}, std::filesystem::path name_below = {})  // NOLINT: a set alone is one too
        : SetRef(std::move(set)), name(std::move(name_below)) {}
    std::filesystem::path name;
};
// The sets a plan reads its files as, each beside a file of it as the plan names that file. Which
// of them a file is of is asked of the identities of the folders on its way (set_ref_in), and the
// set's readers take it by the name below the folder its record keeps (set_file_in); the whole
// path tells only a set with no folder, which is the one file its record names.
using SetsByFile = std::map<std::string, SetOfFile>;
// Of `sets`, the one whose folder the way of the whole path `file` meets (set_ref_for of each, by
// the folders' identities, never by how the path is spelt), as set_ref_for gives it for that file:
// the innermost where several do (a set's folder inside another's holds its own files), and
// `index` which of `sets` it is. None where no set's folder is on the way.
struct SetAmong {
    std::size_t index = 0;
    SetRef set;
};
std::optional<SetAmong> set_among(const std::vector<SetRef>& sets, const std::filesystem::path& file);
// The set `file` is of among `sets`: the set beside that very name where the file's way meets its
// folder (set_ref_for), or where the scope holds that folder and the way meets it no more (moved
// from its name since: the plan's record tells, and the file is read beneath the folder held),
// else set_among of them all, else the set with no folder beside that name; none when neither is.
SetRef set_ref_in(const SetsByFile& sets, const std::filesystem::path& file);
// The same set with the name its readers take the file by: the name below the folder the way
// met, or the record's name below the set's folder where the scope holds that folder and the way
// meets it no more; else `file` itself, as set_ref_in answers for it.
struct SetFileIn {
    SetRef set;
    std::filesystem::path name;
};
SetFileIn set_file_in(const SetsByFile& sets, const std::filesystem::path& file);

// Each form below that reaches the file `file` of `set` is one step on the one opener or the one
// look of files/sets/held_set_files, and its name says which it takes:
//   read_*, digest_*   read what open_set_file opens (under the kind's cap, or ANY_SIZE to digest),
//                      and fault as it does;
//   status_of_opened_* measure what open_set_file opens (no link followed, no wait on a pipe);
//   look_at_*          take the status look_at_set_file gives with links followed beneath the
//                      set's folder only, nothing opened;
//   mark_*             look so, and digest what open_set_file opens only where the identity
//                      looked at cannot show a rewrite;
//   *_once             answer every later ask from the first while the scope holding the set's
//                      folder lives (without one, afresh each time).
Bytes read_set_file(const SetRef& set, const std::filesystem::path& file, SetFileKind kind);
// At most the first `limit` bytes, under the same rule.
Bytes read_set_file_head(const SetRef& set, const std::filesystem::path& file, SetFileKind kind, std::size_t limit);
// `size` bytes from `offset` (fewer when the file ends first), under the same rule: one record of
// a large set file without reading the rest.
Bytes read_set_file_range(const SetRef& set, const std::filesystem::path& file, SetFileKind kind, std::uint64_t offset,
                          std::size_t size);
// While one lives on a thread (the outermost counts), read_set_file_range there reads each file
// from the descriptor it first opened for it (up to sixteen files): a pass that takes many
// records of one set opens its file once, and reads them all from the same file. Every read of
// a set's file there, whole (read_set_file_once, read_set_file_afresh) or of a range, is of the
// version the scope first saw: a file saved again or replaced meanwhile, or one that moved while
// it was read, is SetFileChanged, never two versions mixed.
struct HeldRanges;
class SetFileRanges {
public:
    SetFileRanges();
    ~SetFileRanges();
    SetFileRanges(const SetFileRanges&) = delete;
    SetFileRanges& operator=(const SetFileRanges&) = delete;

private:
    std::unique_ptr<HeldRanges> held_;
};
// Throws the first SetFileChanged the SetFileRanges scope of this thread found, even one its
// reader went on without (a check that may fail without failing the export): whatever read a set
// saved again during the scope stops what the scope is for.
void throw_if_a_set_file_changed();
// A set's file read whole under its kind's rule (the same faults as read_set_file) from one
// descriptor, with the identity that descriptor gives: none when the file changed while it was
// read (its size or times moved), so the bytes are shared only when they are the file's. The
// bytes held now serve instead when the file is as they were read.
struct SetFileRead {
    std::shared_ptr<const Bytes> bytes;
    std::optional<FileIdentity> identity;
};
SetFileRead read_set_file_once(const SetRef& set, const std::filesystem::path& file, SetFileKind kind);
// The same read from the file itself, never from the bytes held: for a file whose identity cannot
// tell a rewrite (identity_cannot_tell_a_rewrite). The bytes read are then the ones shared.
SetFileRead read_set_file_afresh(const SetRef& set, const std::filesystem::path& file, SetFileKind kind);
// The bytes held now when the file is as they were read, else the file read afresh under the
// kind's rule and shared while the caller holds them.
std::shared_ptr<const Bytes> read_shared_set_file(const SetRef& set, const std::filesystem::path& file, SetFileKind kind);
// The digest of the file, read from one descriptor opened so.
std::string digest_set_file(const SetRef& set, const std::filesystem::path& file);
// The identity of what `file` leads to, looked at as look_at_set_file looks: none when nothing can
// be looked at there (a link leading out of the set's folder: the link's own); the throwing form
// says why as a file-system fault naming it, a way out of the set's folder as the FileRefusal a
// read of it gives.
std::optional<FileIdentity> look_at_set_file_identity(const SetRef& set, const std::filesystem::path& file);
FileIdentity look_at_set_file_identity_or_throw(const SetRef& set, const std::filesystem::path& file);
// The status of the regular file `file`, opened as a set's file is (no link followed, without
// waiting on a pipe): none when no regular file can be opened there. One descriptor, no look by the
// path's spelling. It gives no verdict on the file where the computer is at fault: running out of
// open files or memory, or a failing disk, is thrown as such, and another folder standing at the
// set folder's name since the import is refused as a read would be (a FileRefusal naming it), so
// the words tell the user why the set's files are not read.
std::optional<struct stat> status_of_opened_set_file(const SetRef& set, const std::filesystem::path& file);
// The mark by which `file` is known again (same_file) as it stands now: looked at as look_at_regular_set_file
// looks and, where its identity cannot show a rewrite, opened as a set's file is and its bytes
// digested. None when no regular file stands there or it cannot be read; the computer's own faults
// are thrown.
std::optional<FileMark> mark_set_file(const SetRef& set, const std::filesystem::path& file);
// The same mark, taken once while the scope that holds the set's folder is in force: looked at as
// look_at_regular_set_file_once looks and, where its identity cannot show a rewrite, digested once for that
// identity, however many steps of the request ask (without such a scope, mark_set_file each time).
std::optional<FileMark> mark_set_file_once(const SetRef& set, const std::filesystem::path& file);
// The key of that mark (mark_key), for an answer kept by text: "" when no file stands there, it
// cannot be read or the set's folder is refused (the computer's own faults thrown).
std::string mark_key_of_set_file_once(const SetRef& set, const std::filesystem::path& file);
// The status of the regular file `file` as look_at_set_file gives it, a link followed beneath the
// set's folder only, nothing opened: for the looks every request takes at sets it may not read.
// None when no regular file stands there, or the folder is refused.
std::optional<struct stat> look_at_regular_set_file(const SetRef& set, const std::filesystem::path& file);
// A .KSC read as read_set_file reads it, a line at a time: the read stops at the first line that
// is too long (or past the last line a script may have) with DamagedScript, so no line of any
// length is ever held.
Bytes read_script_file(const SetRef& set, const std::filesystem::path& file);


// What tells whether two sets' folders are one: the folder the request holds for the set (by its
// id), else its folder as the record keeps it, opened once; never a held folder matched by its
// spelling. The folder's absolute spelling with "." and ".." folded when it cannot be opened.
std::string set_place_key(const SetRef& set);

// At most the first `limit` bytes of the file open as `fd` (a set's file opened once, whose status
// was taken from the same descriptor); faults name `shown`.
Bytes read_open_file_head(const UniqueFd& fd, std::size_t limit, const std::filesystem::path& shown);

// Set files whose bytes some part of the engine holds now: a reader that only parses a file takes
// those bytes instead of reading it again. An entry lasts while its holder keeps the bytes, and
// counts only while the file's identity (device, inode, size and times) is the one they were read
// with, which the holder vouches stood still while it read them.
void share_set_file(const FileIdentity& identity, SetFileKind kind, const std::shared_ptr<const Bytes>& bytes);

// Where `from` is held in common, `to` (the same bytes, held by someone else) stands for it from
// now on, so the holder of `from` can let it go.
void reshare_set_file(const std::shared_ptr<const Bytes>& from, const std::shared_ptr<const Bytes>& to);

// The bytes held now for the file open as `fd` when it is as they were read, told by that
// descriptor's identity; null otherwise (nothing is read).
std::shared_ptr<const Bytes> held_set_file(const UniqueFd& fd, SetFileKind kind);

// A set file's bytes for parsing: the shared ones while the file is as they were read, else read
// afresh under the kind's rule (the same faults as read_set_file) into the kept scratch buffer.
class SetFileBytes {
public:
    SetFileBytes(const SetRef& set, const std::filesystem::path& file, SetFileKind kind);
    SetFileBytes(const SetFileBytes&) = delete;
    SetFileBytes& operator=(const SetFileBytes&) = delete;
    const Bytes& bytes() const { return *bytes_; }
    bool shared() const { return shared_ != nullptr; }
    // The bytes held in common, when they are those (null otherwise).
    const std::shared_ptr<const Bytes>& shared_bytes() const { return shared_; }

private:
    void take(const UniqueFd& fd, const std::filesystem::path& shown, SetFileKind kind);

    std::shared_ptr<const Bytes> shared_;
    std::optional<ScratchBytes> scratch_;
    const Bytes* bytes_ = nullptr;
};

// A set's file that changed while a SetFileRanges scope read it: saved again, or another file put
// in its place. A ValueError naming the file.
class SetFileChanged : public ValueError {
public:
    using ValueError::ValueError;
};

// A script with a line longer than KSC_LINE_MAX_BYTES or more than KSC_MAX_LINES lines: damaged.
// `note()` says so without the file's name (for a script's diagnostics); what() names the file.
class DamagedScript : public ValueError {
public:
    DamagedScript(const std::string& message, std::string note) : ValueError(message), note_(std::move(note)) {}
    const std::string& note() const noexcept { return note_; }

private:
    std::string note_;
};

// The line caps of a script over bytes read on, a piece at a time: DamagedScript, naming the file
// `path`, at the first line too long or past the last line a script may have. Lines end at LF, as
// the keyboard's reader ends them.
class ScriptLineCheck {
public:
    explicit ScriptLineCheck(std::filesystem::path path) : path_(std::move(path)) {}
    void feed(const std::uint8_t* bytes, std::size_t size);
    void feed(ByteView bytes) { feed(bytes.data(), bytes.size()); }

private:
    std::filesystem::path path_;
    std::size_t line_length_ = 0;  // bytes of the line being read, its LF not counted
    std::size_t lines_ = 0;        // lines ended so far
};

// What `fn` gives, or none when reading a set file failed the way a set's files may fail: a
// file-system fault, a refused file (not ordinary, over its cap) or a damaged script. Other faults
// pass.
template <typename Fn>
auto unless_set_file_fault(Fn&& fn) -> std::optional<decltype(fn())> {
    try {
        return fn();
    } catch (const FileError&) {
        return std::nullopt;
    } catch (const FilePermissionError&) {
        return std::nullopt;
    } catch (const FileRefusal&) {
        return std::nullopt;
    } catch (const DamagedScript&) {
        return std::nullopt;
    }
}

// The regular file `open` opens (open_set_file), or none where no regular file can be opened
// there: nothing at the name, a link leading out, a file not ordinary, one denied. No verdict on the
// file where the computer is at fault (out of open files or memory, a failing disk): thrown as
// such; so is another folder standing at the set folder's name since the import (SetFolderRefused),
// so the words tell the user why the set's files are not read.
template <typename Open>
std::optional<UniqueFd> regular_or_none(Open&& open) {
    try {
        UniqueFd fd = open();
        if (!held_regular_status(fd)) return std::nullopt;
        return fd;
    } catch (const SetFolderRefused&) {
        throw;
    } catch (const FileRefusal&) {
    } catch (const FileError& fault) {
        if (is_computer_fault(fault.error_number())) throw;
    } catch (const FilePermissionError&) {
    } catch (const ValueError&) {  // a path the system cannot take (a NUL in it)
    }
    return std::nullopt;
}

// Why a file found in a set's folder is not taken into the set, or none when it is taken: a link
// whose target lies outside the set's folder, or a set file larger than its kind's cap. The
// sentence names the file by `shown` and ends with LEFT_OUT_ENDING. For a walk that has the file's
// path text and status already: `entry` as lstat gives it, `target` as stat gives it (the same for
// a file that is not a link), and for a link whether what it leads to lies in the set's folder
// (`link_inside`).
std::optional<std::string> set_file_exclusion(std::string_view file, bool link_inside, std::string_view shown,
                                              const struct stat& entry, const struct stat& target);
inline constexpr std::string_view LEFT_OUT_ENDING = "was left out.";

// The sentence for a set file over its kind's cap: "'BIG.PCG' holds 3,000,000,000 bytes, far more
// than any .PCG file a keyboard saves, so it is not a set's file".
std::string oversized_set_file_words(std::string_view shown, SetFileKind kind, std::uint64_t size);

// The place of `set`'s file `file` as the folder the request holds for the set tells it: that
// folder's real place (from its descriptor) with the file's name below it, so that a request
// compares the files of sets it does not use without looking at them again; as the set spells it
// when the request refused the folder at the set's name. The path made canonical as the disk leads
// when no scope holds the set (a file the user named by itself).
std::string set_file_place(const SetRef& set, const std::filesystem::path& file);
// Whether set_file_place places every file below the folder of `set` by the folder the request
// holds for it, from that folder's descriptor alone: by text, with no look at the disk and no link
// followed.
bool set_files_placed_by_held_folder(const SetRef& set);

// look_at_regular_set_file of `set`'s file `file`, looked at once while the scope that holds the set's folder
// is in force: every later ask of the same file of that folder is answered from
// that look, so a request looks at a set it does not use once, however many of its steps ask.
// Without a scope holding the set, look_at_regular_set_file's answer each time.
std::optional<struct stat> look_at_regular_set_file_once(const SetRef& set, const std::filesystem::path& file);

// `size` bytes from `offset` of the set's file open as `fd` (opened as open_set_file opens it; fewer
// when the file ends first), under its kind's cap: a reader that keeps the bytes under the identity
// fstat gives of `fd` keeps them under the file they came from.
Bytes read_open_set_file_range(const UniqueFd& fd, SetFileKind kind, std::uint64_t offset, std::size_t size);

}  // namespace quorvex
