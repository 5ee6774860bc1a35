// temporary_writes: the write itself of a file written whole below a held folder, under a unique
// temporary beside it that takes its name once complete. What a user's file adds (its temporary
// named in a work record, a naming never over anything where the drive has no links) is handed to
// it by write_whole of whole_file beside it (TemporaryKeeping); the engine's own files (the work
// records, a private folder's owner file) are written here with none of it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

// How a file is written whole (write_whole, whole_file): under a unique temporary
// beside it, which takes its name once complete, so that no reader ever sees it half written.
struct WholeFile {
    // Over what stands at the name (a rename), or never over anything (`false`: a second name, or
    // the no-replace rename where the drive has no links; EEXIST when the name is taken).
    bool replace = true;
    // Flushed by its own descriptor before it takes its name and its folder after it (`false`: a
    // file a crash may lose).
    bool flush = true;
    // Not flushed here but by its folder soon after (a package's staging folder): a large file is
    // still handed to the disk piece by piece as it is written, so that flush waits for little more
    // than the last piece.
    bool handed_to_disk = false;
    // A working copy in a folder its owner flushes whole and throws away after any fault (a
    // package's staging folder, rewritten by several steps, where a new file each time costs its
    // pages afresh): a regular file of this user's with one name that stands at the name already is
    // written over its own pages, its modification time moved past the one it had so that its
    // identity changes with its bytes; a fault while writing over it removes it, so none is ever
    // left half written. Where nothing stands at the name the new file is made there, removed
    // after a fault as well. Anything else (a link, a file of another's or linked from elsewhere, a
    // drive whose times are too coarse to tell the rewrite: FAT, exFAT) is written as the other
    // fields say. Only for `data` over what stands, none of the hooks below given.
    bool over_own_pages = false;
    // The test hook QUORVEX_PAUSE_WRITE may hold the write as it starts (pause_at_injected_write):
    // a save's or a package's file, whose folders a test changes meanwhile.
    bool pausable = false;
    // The mode a new file is made with, where the drive keeps modes.
    mode_t mode = 0644;
    // A file of the user's, in a folder that is not the engine's own: its temporary is named in a
    // work record (WRITE_TEMPORARY_WORK) before it is made, and the record goes once the temporary
    // has taken its name or been removed, so a kill between leaves the next start its exact name.
    bool recorded = false;
    // Runs once the temporary is complete and flushed: a fault there removes it and leaves the
    // name as it was, so a change made elsewhere (a database commit) and the file stand or fall
    // together up to the naming itself.
    std::function<void()> before_name;
    // Runs on the temporary's descriptor as it is made, before its first byte (a lock taken).
    std::function<void(const UniqueFd& fd)> made;
    // When given, writes the bytes itself in place of `data` (a copy streamed from another file),
    // given the temporary's descriptor and its path for words.
    std::function<void(const UniqueFd& fd, const std::filesystem::path& shown)> fill;
    // The temporary opened for reading too: a fill that reads back what it wrote.
    bool read_back = false;
    // When given: the new file's status, from its own descriptor once it stands under its name.
    struct stat* written = nullptr;
    // When given: the new file's descriptor, kept open for reading and writing.
    UniqueFd* kept = nullptr;
    // When given: whether its bytes were flushed by its own descriptor before it took its name (as
    // `flush` asks, or a no-replace naming where the drive has no links), so that a later flush of
    // the folder need not flush it again.
    bool* flushed = nullptr;
    // Never over anything, and its flushed bytes prove the empty file a drive without links takes
    // the name with first (a marker, whose sweep knows that file): that file goes unrecorded.
    bool proves_name_taker = false;
};

// The record of a temporary, kept by write_whole (whole_file) in a work record: each step told as
// the write reaches it.
class TemporaryRecord {
public:
    virtual ~TemporaryRecord() = default;
    // `temp` is about to be made in the folder `folder`: recorded before it stands, in place of an
    // earlier attempt's.
    virtual void making(int folder, const std::string& temp) = 0;
    // `temp` stands, still empty, open as `fd`.
    virtual void made(const std::string& temp, const UniqueFd& fd) = 0;
    // `temp`'s bytes are whole and flushed through `fd`.
    virtual void complete(const std::string& temp, const UniqueFd& fd) = 0;
    // `temp` could not be removed after a fault (its drive gone away): its record stays for the
    // next request that finds the drive back, or the next start.
    virtual void keep() noexcept = 0;
};

// What write_whole hands a write: the record of its temporary (WholeFile::recorded) and the
// naming of a whole temporary never over anything (WholeFile::replace false; 0 or the error number).
struct TemporaryKeeping {
    TemporaryRecord* record = nullptr;
    int (*name_new)(int folder, const char* temp, const char* name, bool* flushed) noexcept = nullptr;
};

// Writes `relative` below `folder` whole as `how` says, under a temporary beside it. A fault leaves
// what stood at the name and no temporary. `how.recorded` needs `keeping.record` and `how.replace`
// false `keeping.name_new` (a logic_error otherwise): write_whole's to give.
void write_through_temporary(const Dir& folder, const std::filesystem::path& relative, ByteView data,
                             const WholeFile& how, const TemporaryKeeping& keeping = {});

}  // namespace quorvex
