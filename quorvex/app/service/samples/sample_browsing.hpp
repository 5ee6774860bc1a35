// sample_browsing: the pieces of the sample views that hold no set: waveform peaks, audition WAV
// bytes, the audition folder of this engine run, and the small cache of views.
//
// Peaks and WAV bytes are pure; the audio of a file is streamed once in bounded blocks and never
// sized by what a header claims beyond what the file holds. Audition files live in one session
// folder per engine process under `samples` of the private temporary folder; a file handed out is
// written under a unique temporary name and renamed, so the app never sees half a file. Old
// session folders of other runs are swept, but only folders of regular .wav files alone. The view
// cache keeps the last few sets' views while their stamp holds. One request at a time: no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "utils/byte_view.hpp"
#include "files/identity/hashing.hpp"
#include "files/identity/same_file.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct DonorRecord;
struct KsfHeader;
class DonorSampleBrowsing;
struct SampleViewOptions;

namespace sample_browsing {

namespace fs = std::filesystem;

inline constexpr std::size_t MAX_VIEWS = 3;
inline constexpr std::int64_t DEFAULT_LIMIT = 500;
inline constexpr std::int64_t MAX_LIMIT = 1000;
inline constexpr std::int64_t DEFAULT_BUCKETS = 1200;
inline constexpr std::int64_t MAX_BUCKETS = 20000;
inline constexpr std::size_t PROGRAM_NAMES_PER_ROW = 50;
inline constexpr std::int64_t STUB_CANDIDATE_BYTES = 1024;
inline constexpr std::uint64_t MAX_SESSION_BYTES = 1073741824;
// Frames read from a file at a time while peaks or WAV bytes are made.
inline constexpr std::size_t AUDIO_BLOCK_FRAMES = 1 << 16;

inline constexpr std::string_view NOT_READ_NOTE = "Drum Kits and Wave Sequences are not read yet.";
inline constexpr std::string_view NO_PCG_NOTE = "Not known: this set has no PCG file, so Programs are not read.";
inline constexpr std::string_view PCG_UNREADABLE_NOTE =
    "Not known: this set's PCG file could not be read, so Programs are not read.";
inline constexpr std::string_view NO_USERBANK_NOTE =
    "This set has no _UserBank.KSC (its User Sample Bank list), so some Programs may be missing.";
inline constexpr std::string_view NO_ZONE_NOTE = "No Multisample of this set plays this sample.";
inline constexpr std::string_view UNREAD_KMP_NOTE_HEAD = "Not known: the Multisample file ";
inline constexpr std::string_view UNREAD_KMP_NOTE_TAIL = " could not be read.";
inline constexpr std::string_view NO_USER_NOTE =
    "No Program or Combination of this set uses the Multisamples that play it.";
inline constexpr std::string_view MS_NO_USER_NOTE = "No Program or Combination of this set uses this Multisample.";
inline constexpr std::string_view KEYS_NOTE =
    "Keys are read from each zone's top key; a zone starts at the key after the zone below it.";
inline constexpr std::string_view TEMP_INSIDE_SET =
    "The sample temp folder lies inside this set, so no WAV is written; move the set out of the temp folder.";
inline constexpr std::string_view SET_INSIDE_TEMP =
    "This set is stored inside the sample temp folder, so no WAV is written; move the set out of the temp folder.";
inline constexpr std::string_view OUTSIDE_TEMP = "Refusing to write a WAV outside the sample temp folder.";
inline constexpr std::string_view SESSION_FOLDER_UNREACHABLE =
    "The folder Plexa Studio keeps its audition files in was moved or removed while it ran, and no path leads to it "
    "now, so this sample cannot be played; quit Plexa Studio and start it again.";

// ---- Pure pieces -------------------------------------------------------------------------------

// A sample value as a fraction of full scale, rounded to four places (ties to even); -1 gives -0.0.
double peak_value(std::int16_t value);
// `numerator / denominator` rounded to `places` decimals from the exact quotient, ties to even.
double rounded_ratio(std::int64_t numerator, std::int64_t denominator, int places);

// Minimum and maximum per bucket over `frames` values fed in order, in as many pieces as wanted.
class PeakBuckets {
public:
    // ValueError "buckets must be at least 1" below 1; fewer buckets than asked when fewer frames.
    PeakBuckets(std::uint64_t frames, std::int64_t buckets);
    void feed(std::span<const std::int16_t> values);
    // The two lists, minimums first; every bucket is complete once `frames` values were fed.
    std::pair<std::vector<double>, std::vector<double>> result() const;
    std::uint64_t bucket_count() const noexcept { return count_; }

private:
    std::uint64_t bucket_end(std::uint64_t bucket) const;
    std::uint64_t frames_;
    std::uint64_t count_;
    std::uint64_t position_ = 0;
    std::uint64_t bucket_ = 0;
    std::uint64_t end_ = 0;
    std::vector<std::int16_t> low_;
    std::vector<std::int16_t> high_;
};

// The peaks of values held in memory.
std::pair<std::vector<double>, std::vector<double>> peaks(std::span<const std::int16_t> values, std::int64_t buckets);

// The 44 header bytes of a 16-bit mono WAV of `frames` values; ValueError when a rate or a length
// does not fit its field. Checked before any audio byte is made.
Bytes wav_header(std::int64_t rate, std::uint64_t frames);
// A whole WAV file of the values.
Bytes wav_bytes(std::span<const std::int16_t> values, std::int64_t rate);

// The values stored big-endian in `bytes` (an odd last byte is left out).
void decode_be16(ByteView bytes, std::vector<std::int16_t>& out);

// The peaks of the audio of the file open as `fd` (`path` names it in words) as its header places
// it, read once in blocks of AUDIO_BLOCK_FRAMES. KsfFormatError as the audio reader gives it for a
// file that is not playable or ends early.
std::pair<std::vector<double>, std::vector<double>> file_peaks(const UniqueFd& fd, const fs::path& path,
                                                               const KsfHeader& header, std::int64_t buckets);
// The whole WAV file of the audio of the file open as `fd`: the header first checked, then the
// audio read in place.
Bytes file_wav(const UniqueFd& fd, const fs::path& path, const KsfHeader& header);

// A request value read as a whole number; ValueError "<name> must be a whole number".
std::int64_t as_int(const Json& value, std::string_view name);
// Every run of characters other than ASCII letters, digits, ".", "_" and "-" made one "_".
std::string safe(std::string_view text);

// ---- Audition folder ---------------------------------------------------------------------------

// `samples` in the private temporary folder; computed, never made.
fs::path temp_root();
// ValueError TEMP_INSIDE_SET or SET_INSIDE_TEMP when the set and the temp root hold one another.
void refuse_temp_inside(const fs::path& donor_root);
// This run's session folder, made on every call; the first call of a session sweeps the temp root.
// The temp root must be a real folder of this user: a link or anything else in its place is set
// aside (renamed "samples.untrusted-<stamp>", logged) and a folder made; PermissionError when
// that cannot be done.
fs::path session_folder();
// Removes the session folders ("<pid>-<seconds>") of the root whose engine no longer runs: an
// engine ended by a signal never cleaned up its own. This engine's folder, those of running
// processes and those another user owns stay. A missing root, or one that is a link or not ours,
// sweeps nothing. The audition folder is reached beneath the private temporary folder the engine
// holds, never by its path. Returns the number of folders removed.
std::size_t sweep_finished_sessions();
// Removes the folder `name` in the folder held as `parent`, and its files, when it holds nothing
// but regular ".wav" files of ours; never fails.
void remove_wav_folder_in(const Dir& parent, const std::string& name);
// Deletes the oldest WAV files of the folder (never `keep`) until they and `incoming` bytes fit
// MAX_SESSION_BYTES.
void make_room(const fs::path& folder, std::uint64_t incoming, const fs::path& keep);
// Writes the file under a unique temporary name and renames it into place; ValueError OUTSIDE_TEMP
// for a target outside the temp root. The caller has refused a set folder that holds the temp
// root, or lies in it, before the session folder was made (refuse_temp_inside).
void write_wav(const fs::path& out, ByteView data);
// Whether a regular file stands at `out` in this run's session folder, looked at through the
// folder's descriptor held since it was made; false for a file anywhere else.
bool session_file_stands(const fs::path& out);
// Where this run's session folder stands now, for a reply naming its files: the folder held,
// followed through a rename of it or of a folder above it (session_folder() keeps the name it was
// made at, which may lead elsewhere by then). A RuntimeError SESSION_FOLDER_UNREACHABLE when no
// path leads to it any more with no link on the way (moved where the user cannot reach, removed).
fs::path session_place_now();
// Ends the session: removes its folder (as remove_wav_folder_in does) and forgets the written files.
void cleanup();

// What a written audition file was made from: package id, sample id, the source's identity.
struct WavSource {
    std::string package_id;
    std::string sample_id;
    FileIdentity source;
    bool operator==(const WavSource&) const = default;
};
// The written files of this run: path text -> source. Filled only after a file's rename.
std::map<std::string, WavSource>& written_wavs();
// The session folder chosen in this run, if any.
const std::optional<fs::path>& current_session();

// ---- View cache --------------------------------------------------------------------------------

// The freshness of a set's view: donor id, .KSF and .KMP record counts, the .PCG path, and the
// mark (same_file) of the .PCG and of each .KMP (none without a path or when it cannot be read,
// which is as it was while it stays so).
// Two stamps are of the same files when each file is, as same_file tells.
struct SetStamp {
    std::string donor_id;
    std::size_t ksf_count = 0;
    std::size_t kmp_count = 0;
    std::optional<std::string> pcg_path;
    std::optional<FileMark> pcg;
    std::vector<std::optional<FileMark>> kmps;
    bool operator==(const SetStamp& other) const;
};
SetStamp stamp(const DonorRecord& donor, const std::optional<std::string>& pcg_path);

// Package id -> (stamp, view), oldest built first.
class SampleViewCache {
public:
    // The cached view while its stamp holds, else a new view (a failing build leaves the cache as
    // it was); the entries built longest ago go while MAX_VIEWS or more are held.
    std::shared_ptr<DonorSampleBrowsing> view_for(const std::string& package_id, const DonorRecord& donor,
                                                  const SampleViewOptions& options);
    std::shared_ptr<DonorSampleBrowsing> find(const std::string& package_id) const;
    void forget(const std::string& package_id);
    std::vector<std::string> package_ids() const;
    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::string package_id;
        SetStamp stamp;
        std::shared_ptr<DonorSampleBrowsing> view;
    };
    std::vector<Entry> entries_;
};

}  // namespace sample_browsing
}  // namespace quorvex
