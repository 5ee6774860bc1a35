// dep_resolution: which of a donor set's sample files each chosen sound needs, and why.
//
// Every chosen sound that plays user samples must carry its .KMP and .KSF files into the new
// set. The answer for one sound comes from a chain of passes, from decoding the sound's own
// record down to matching names; the project-wide run records each sound's answer on the sound.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// One file that a chosen sound needs from its donor set: how it was found and how sure that is
// ("high", "medium" or "low").
struct ResolvedFile {
    std::string path;
    std::string reason;
    std::string confidence;

    bool operator==(const ResolvedFile&) const = default;
};

// The files one chosen sound of `donor` needs, from the first pass that answers: the decoded
// Program, the decoded Combination, the .KMP names, then the UserBank multisamples. A decoding
// pass sets the sound's `resolution_status` to "samples_missing" when references stay unfound;
// nothing else of the inputs changes.
std::vector<ResolvedFile> resolve_patch_files(Project& project, DonorRecord& donor, PatchSelection& patch);

// Text that changes whenever an input of the sound's resolution changes; its placement and the
// fields the resolution writes do not count.
std::string settled_patch_stamp(const PatchSelection& patch);

// Text that changes whenever a donor set's files, the timbre repoints or the output settings
// change.
std::string settled_world_stamp(const Project& project);

// progress(index from 1, total, label)
using ResolutionProgress = std::function<void(std::int64_t index, std::int64_t total, const std::string& label)>;

// Brings the required-file lists of the project's chosen sounds up to date. Returns the number of
// sounds for which at least one file was found and recorded in this run; touches the project when
// that is not zero. `settled` (when given and `overwrite` is false) is the caller's cache of
// settled answers, read and updated in place.
std::int64_t resolve_selected_patch_files(Project& project, bool overwrite = false,
                                          const ResolutionProgress& progress = {}, Json* settled = nullptr);

// While one is held on this thread, a sound's files found by resolve_selected_patch_files are kept
// by its set and its resolution's inputs, and another run in its scope (the checks before an
// export, then the export's own on its copy of the project) takes them from there. Held for one
// request only: the set files it read are not looked at again.
class ResolutionsShared {
public:
    ResolutionsShared();
    ~ResolutionsShared();
    ResolutionsShared(const ResolutionsShared&) = delete;
    ResolutionsShared& operator=(const ResolutionsShared&) = delete;
    struct Kept;

private:
    std::unique_ptr<Kept> kept_;
    Kept* outer_ = nullptr;
};

// `text` with each User Sample Bank it names by its id ("the User Sample Bank 1a2b…") named by
// the set of `sets` whose bank it is ("the User Sample Bank of 'SPRING'"), as the user knows it.
std::string user_sample_banks_named(std::string text, const std::vector<DonorRecord>& sets);
// The sets whose banks `ids` are, by name in quotes, in the order of `ids`; an id no set has stays.
std::string bank_ids_as_sets(const std::vector<std::string>& ids, const std::vector<DonorRecord>& sets);

// The passes' building blocks, for tests and for callers that need one of them alone.
namespace dep_resolution_detail {

using Files = std::vector<ResolvedFile>;

// The UserBank uuid the set's .KSC files name; none when they name none.
std::optional<std::string> donor_userbank_uuid(const DonorRecord& donor);
// The 16 bytes a uuid text spells; none for anything that is not a uuid.
std::optional<std::array<std::uint8_t, 16>> uuid_bytes(std::string_view value);
// True when the bytes hold the uuid's 16 bytes or those of its second sub-bank.
bool names_own_bank(ByteView bytes, std::string_view uuid);
// Every little-endian 16-bit word at an even offset.
std::set<int> scan_blob_ms_indices(ByteView bytes);
// An EXi Program with no "KORG" marker and no PCM zone on: it needs no sample file at all.
bool plays_no_user_samples(ByteView program_blob);
// An oscillator zone of the mode in use plays Sampling Mode multisample 0.
bool plays_sampling_zero(ByteView program_blob);
// The bytes of the object the sound comes from, by its bank label and slot; none when missing.
std::optional<Bytes> patch_pcg_object_bytes(const DonorRecord& donor, const PatchSelection& patch);
// How many times a .PCG was read and parsed by the resolution (a test hook).
std::uint64_t pcg_loads() noexcept;

// The path made absolute with its dot parts folded, from its text alone (nothing on the disk is
// looked at, no link followed); the text itself when it cannot be made absolute. Keys that tell
// whether two names of a set's file are one are made of it.
std::string lexical_whole_path(std::string_view raw);

// The target name an alias .KSF names in its SMF1 chunk; none when it is no alias. The file is
// read as a file of `set` (none: by its path).
std::optional<std::string> ksf_alias_target(const std::string& path, const SetRef& set = {});
// The same from the file's first 4096 bytes and its own file name.
std::optional<std::string> alias_target_in(ByteView head, std::string_view own_name);
Files resolve_ksf_aliases(const DonorRecord& donor, const Files& samples, const std::string& selected_name);
Files resolve_kmp_ksfs(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                       const std::string& selected_name);
Files ship_kmp_with_samples(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                            const std::string& selected_name, std::string reason, const std::string& confidence);

// A digits-only text as a number; none when it does not fit.
std::optional<std::int64_t> digits_value(std::string_view text);
// A file name's last component without its last suffix (a name starting with its only dot kept).
std::string stem_of(const std::string& name);

// The sound's source reference name, then its name, trimmed, without empties or a repeat.
std::vector<std::string> candidate_search_names(const PatchSelection& patch);
// NFKD, non-ASCII dropped, ASCII upper-cased.
std::string ascii_upper(std::string_view text);
// (family key, ordinal) of a name; ("", none) when it lacks a letter run or a digit run.
std::pair<std::string, std::optional<std::int64_t>> family_and_ordinal(std::string_view text);
// The matching .KMP for one search name: (record, reason label, confidence); null record when none.
struct KmpMatch {
    const FileRecord* record = nullptr;
    std::string reason;
    std::string confidence;
};
KmpMatch find_kmp_record(const DonorRecord& donor, std::string_view search_name);
// The set's .KMP records in the order its .KSC files list them, the rest by name. Within a
// resolution run worked out once for each set record while its scripts stand, as the run's other
// passes find them.
std::vector<const FileRecord*> ordered_kmp_records(const DonorRecord& donor);
// The same from the scripts read now.
std::vector<const FileRecord*> kmp_records_in_script_order(const DonorRecord& donor);

}  // namespace dep_resolution_detail

}  // namespace quorvex
