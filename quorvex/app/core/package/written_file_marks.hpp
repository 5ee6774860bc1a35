// written_file_marks: what proves a package's samples, logs and reports the files its export wrote,
// kept in its manifest ("fileMarks") as each was written and asked of each before a sweep removes
// it. The .PCG and .KSC files at its top are proven by their digests instead.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/identity/same_file.hpp"
#include "files/staging/folder_listings.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// The marks of the files `names` (below the staging folder `listings` lists) that `digested` (the
// manifest's "fileSha256") keeps no digest of, the manifest aside, as the listings found them: each
// its size and identity, and where that identity cannot show a rewrite (exFAT, FAT) the digest of
// its bytes: the one `known` keeps by its name (the copies' own, taken from the bytes they were
// written from), else read back here once (the few small files the build wrote itself).
Json written_file_marks(FolderListings& listings, const std::vector<std::string>& names, const Json& digested,
                        const std::map<std::string, std::string>& known);

// The marks a manifest keeps, by the names of their files below the package; none for a package
// whose manifest keeps none.
std::map<std::string, FileMark> recorded_file_marks(const Json& manifest);

// Whether the file `name` below `folder` still holds its mark `written` (same_file, its size first),
// asked just before it is removed by one that made no look at them all: a file gone holds it; one
// that cannot be looked at or read is not proven, told apart from one found changed (the computer's
// own faults and a drive gone are thrown as what they are).
FileVerdict holds_written_mark(const Dir& folder, const std::string& name, const FileMark& written);

// One look at the files of the package held as `folder` that its manifest marks (same_file: each
// its size first, its bytes read only when that matches and its identity cannot tell): those that
// no longer hold their mark, sorted (saved there since the export wrote them: the keyboard's or the
// user's), those that could not be looked at or read, sorted (nothing proves them either way), and
// the mark each other one had as it was judged (none: not there), which its removal asks again.
struct WrittenFilesLook {
    std::vector<std::string> saved;
    std::vector<std::string> unreadable;
    std::map<std::string, std::optional<FileMark>> judged;
};
WrittenFilesLook look_at_written_files(const Dir& folder, const Json& manifest);

// Whether the file `name` below `folder` is still the one `look` judged as written, just before it
// is removed: by its whole identity where that shows a rewrite (a file put at its name, or written
// since, has another), by its bytes again where it cannot (exFAT, FAT: a rewrite in place at its
// size and date leaves the identity as it was). One gone is none of anyone's: ours. One the look
// did not judge is not proven (changed), one that cannot be read is told as that; a drive gone
// meanwhile is thrown as that.
FileVerdict still_as_judged(const Dir& folder, const std::string& name, const WrittenFilesLook& look);

}  // namespace quorvex
