// sample_editing: a set's own samples as Edit my set sees them, and the sample files an edited
// copy carries.
//
// SetSamples is the inventory of one set folder (its .KSC scripts, .KMP multisamples, .KSF samples
// with their alias stubs, and its own User Sample Bank), with lookups derived once on first use.
// SampleEdits folds the sample parts of a recipe into one record; it is never stored, the recipe is.
// usage tells which Programs, Wave Sequences and Drum Kits name each user number, loaded and memory
// what the keyboard loads before and after the edits. No set file is ever written here: the
// placeholder, renamed and replacement files are worked out in memory (changed_files) and written
// only into an edited copy's own folder (write_changed). Replacement .KSF files are kept by their
// SHA-256 digest in a private store folder.
//
// Sizes for people count in steps of 1,000 (display_size here), never in the 1,024 steps of
// files/names/display_sizes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/samplefiles/sample_keys.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksc_text.hpp"
#include "parsers/ksf_input.hpp"
#include "parsers/set_files.hpp"
#include "parsers/wav_input.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_text.hpp"

namespace quorvex::set_tidying {
struct ResolveContext;
struct Resolution;
}

namespace quorvex::sample_editing {

namespace fs = std::filesystem;
using ref_index::Coord;
using sample_uses::InsertionMap;
using Field = std::array<std::uint8_t, 16>;

// ---------------------------------------------------------------------------------------------
// Constants

inline constexpr std::string_view DELETED_NAME = "(deleted)";
inline constexpr std::int64_t PLACEHOLDER_FRAMES = 480;
inline constexpr std::int64_t PLACEHOLDER_RATE = 48000;
inline constexpr std::size_t MAX_NAME = 24;
inline constexpr std::string_view NEW_SAMPLE_NAME = "New sample";
inline constexpr std::string_view CHANGED_FOLDER = "Changed sample files";
inline constexpr std::uint64_t MAX_WAV_BYTES = wav_input::MAX_WAV_BYTES;
inline constexpr std::string_view COPY_CAUTION =
    "   Keep the copy on the USB stick, or in a folder of its own: if your other sets use this set's samples, they "
    "would play the copy's samples once it is saved on the keyboard's internal drive.";
// The largest .KSF opened while the scan looks for alias stubs.
inline constexpr std::uint64_t STUB_MAX_BYTES = 1024;
inline constexpr std::size_t STUB_PROBE_DEPTH = 4;  // alias targets followed by `loaded`

// The sample-bank fields of the keyboard's Sampling Mode multisamples, mono and stereo.
inline constexpr Field SAMPLING_MONO{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0x00, 0x02};
inline constexpr Field SAMPLING_STEREO{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0x00, 0x03};

// The refusal reasons of the sample operations; braces are filled by name.
inline constexpr std::string_view NO_SAMPLES_REASON = "This set has no multisamples or samples of its own.";
inline constexpr std::string_view UNKNOWN_BANK_REASON =
    "We could not tell which sounds of this set play its own samples (its User Sample Bank list could not be read), "
    "so nothing is deleted.";
inline constexpr std::string_view PARTIAL_REASON =
    "This file does not hold everything of your keyboard that can play a sample: {missing}. A sound we cannot see "
    "may play it. Save your whole set on the keyboard (Save All), import that file, and delete it there.";
inline constexpr std::string_view IN_USE_REASON = "{uses} still play{s} it. Change or clear {them} first, or keep it.";
inline constexpr std::string_view DELETED_REASON = "It is already deleted.";
inline constexpr std::string_view STEREO_SAMPLE_REASON =
    "It is one side of a stereo sample. Replacing one side only is not part of Edit my set yet.";
inline constexpr std::string_view ALIAS_SAMPLE_REASON = "It plays another sample's audio. Replace that sample instead.";
inline constexpr std::string_view IN_MULTISAMPLE_REASON =
    "It belongs to the multisample '{name}'. Delete the multisample to free it.";
inline constexpr std::string_view NOT_LOADED_REASON =
    "The keyboard does not load it with this set, so deleting it would free no memory.";
inline constexpr std::string_view NOT_OWN_REASON = "Only a sample of one of this set's own multisamples can be replaced.";
inline constexpr std::string_view SEVERAL_BANKS_REASON =
    "This set's sample files name more than one sample bank, so we cannot tell which sounds play which of its "
    "samples. Nothing is deleted.";
inline constexpr std::string_view DRIFT_REASON =
    "A sample file of this set changed on disk since you edited its samples. Take back those changes and make them "
    "again.";
inline constexpr std::string_view SAME_NUMBER_REASON =
    "Two multisample files of this set carry number {number}, so we cannot tell which one the keyboard plays. "
    "Nothing is deleted.";
inline constexpr std::string_view NUMBER_ZERO_REASON =
    "Multisample 000 is the keyboard's own first multisample; it stays.";
inline constexpr std::string_view GUARD_REASON =
    "This change would make {what} play a multisample or sample you deleted. Take back that delete first.";

inline constexpr std::string_view KMP_UNREADABLE_MESSAGE = "A multisample file of this set could not be read.";

// ---------------------------------------------------------------------------------------------
// The inventory of one set folder

// One .KSF file the scan found.
struct FileRecord {
    std::string path;           // the set folder joined with the relative path
    std::string relative_path;  // "/" between names
    std::string name;
    std::int64_t size = 0;
    bool operator==(const FileRecord&) const = default;
    Json to_json() const;
    static FileRecord from_json(const Json& data);
};

// The lookups derived once from an inventory's scanned fields.
struct DerivedLookups {
    sample_uses::KsfLookup lookup;
    sample_uses::KsfByName by_name;
    InsertionMap<std::string, KmpInfo> info;
    std::map<std::int64_t, std::vector<std::string>> by_index;
    std::map<std::string, std::vector<std::pair<std::string, int>>> zones;
    std::map<std::string, std::string> owner;
    std::map<std::string, std::string> listed;
    std::map<std::string, std::vector<std::string>> stubs;
    std::set<std::string> unread_folders;
    std::set<std::string> named_kmps;
};

using ScriptEntry = std::pair<std::string, KscText>;

class SetSamples {
public:
    fs::path root;
    std::string set_id;  // the set's record id, by which its held folder is found; "" for a folder no record names
    std::vector<sample_uses::KmpEntry> kmps;
    InsertionMap<std::string, fs::path> kmp_paths;
    std::vector<std::string> unread_kmps;
    InsertionMap<std::string, FileRecord> records;
    sample_uses::Aliases aliases;
    std::vector<ScriptEntry> kscs;
    std::optional<ScriptEntry> userbank;
    std::optional<std::string> uuid;

    // The derived lookups, computed on the first call and kept for the record's life.
    const DerivedLookups& derive() const;
    // The set whose file `path` is, for its readers: found by the set's id beneath the folder held
    // for it; a folder no record names, or a file outside it, by its path.
    SetRef file_set(const fs::path& path) const;

    // Views on the derived lookups; the containers handed out are the ones held.
    const InsertionMap<std::string, KmpInfo>& info() const { return derive().info; }
    const std::map<std::int64_t, std::vector<std::string>>& by_index() const { return derive().by_index; }
    const std::vector<std::pair<std::string, int>>& zones_of(const std::string& sid) const;
    std::optional<std::string> owner_of(const std::string& sid) const;
    std::optional<std::string> listed_by(const std::string& sid) const;
    const std::vector<std::string>& stubs_of(const std::string& sid) const;
    bool in_unread_folder(std::string_view sid) const;
    bool kmp_loaded(const std::string& kid) const;
    std::vector<std::string> zone_samples(const std::string& kid) const;
    std::optional<std::string> partner(const std::string& kid) const;

    // From the scanned fields alone.
    std::set<std::string> bank_ids() const;
    // SHA-256 of the file's present bytes; "" for an unknown key or a file that cannot be read.
    std::string digest(const std::string& ident) const;
    // The .KSF's sample number, read once per key and remembered (none too).
    std::optional<std::int64_t> number(const std::string& sid) const;
    std::int64_t size(const std::string& sid) const;
    bool is_stub(const std::string& sid) const;

private:
    mutable std::optional<DerivedLookups> derived_;
    mutable std::map<std::string, std::optional<std::int64_t>> numbers_;
};

// Scans the set folder. A given uuid (an empty text too) is kept and the scripts are not asked.
SetSamples scan_set(const fs::path& root, std::optional<std::string> uuid = std::nullopt);
// The same for `set`, its folder listed beneath the folder held for the set's id.
SetSamples scan_set(const SetRef& set, std::optional<std::string> uuid = std::nullopt);

// Each multisample number a record names behind one of the markers -> true when one such
// reference used SAMPLING_STEREO. In a Program, fields of Wave Sequence zones do not count.
std::map<std::int64_t, bool> named_numbers(ByteView record, const std::vector<Field>& markers, bool is_program);

// ---------------------------------------------------------------------------------------------
// The sample edits of a recipe

struct SampleEdits {
    InsertionMap<std::string, Json> deleted_ms;
    InsertionMap<std::string, Json> deleted_samples;
    InsertionMap<std::string, Json> replaced;
    InsertionMap<std::string, std::string> renamed;
    InsertionMap<std::string, std::string> digests;

    std::set<std::int64_t> deleted_numbers() const;
    std::set<std::string> retired_samples() const;
    std::set<std::string> placeholders() const;
    bool empty() const;

    // Deleting removes from an InsertionMap, which keeps only additions; these rebuild it.
    void drop_renamed(const std::string& key);
    void drop_replaced(const std::string& key);

    // {"deleted_ms", "deleted_samples", "replaced", "renamed", "digests"}, each an object in its
    // order; the form a resolve context carries. from_json: a missing or null member is empty.
    Json to_json() const;
    static SampleEdits from_json(const Json& data);
};

// The sample edits of the operations, in recipe order (null: none). KeyError naming the field for
// an entry without its `kmp`, `sample` or `name`.
SampleEdits edits_of(const Json& ops);
// True when one operation of the recipe's `ops` has a non-empty sample part.
bool has_sample_ops(const Json& recipe);
// The two Sampling Mode fields, plus the set's own bank fields when the uuid gives them (known).
std::pair<std::set<Field>, bool> own_fields(const std::optional<std::string>& uuid);

// ---------------------------------------------------------------------------------------------
// Who plays what, and the sample memory

using Users = InsertionMap<Coord, bool>;  // object -> whether it sounds the number

struct Usage {
    InsertionMap<std::int64_t, Users> multisamples;
    InsertionMap<std::int64_t, Users> samples;
    bool known = true;

    // {"multisamples": [{"number", "users": [{"kind", "bank", "slot", "playing"}]}], "samples", "known"}.
    Json to_json() const;
    static Usage from_json(const Json& data);
};

// Whether an object's slot holds a plain Init record; by default the slot condition "free" with the
// context's known Init records (the file's own when it has none).
using FreeSlotTest = std::function<bool(const Coord&)>;

// The users of the set's own numbers in the context's primary buffer.
Usage usage(set_tidying::ResolveContext& ctx, const std::optional<std::string>& uuid,
            const FreeSlotTest& free = nullptr);

// Sample key -> the bytes counted for it in the keyboard's sample memory, with the edits made.
using LoadedMap = InsertionMap<std::string, std::int64_t>;
LoadedMap loaded(const SetSamples& samples, const SampleEdits& edits);
// The bytes a replacement entry counts: its "bytes" as a whole number, 0 when absent or empty;
// ValueError for a value that is no whole number.
std::int64_t replacement_bytes(const Json& entry);

// The memory block of the samples page: bytes before and after, freed, and one row per model.
Json memory(const SetSamples& samples, const SampleEdits& edits, std::string_view platform,
            std::string_view building_for = {});

// "0 bytes", "1.0 KB", "1000.0 KB", "1.7 GB": steps of 1,000, one decimal, halves to even.
std::string display_size(double count);
// 100 x bytes / limit to one decimal (halves to even); 0.0 for a limit of 0.
double percent(std::int64_t bytes, std::int64_t limit);

// A silent 10 ms mono .KSF named DELETED_NAME that carries the number.
Bytes placeholder_ksf(std::int64_t number);
// Its length, the same for every number; computed once per process.
std::int64_t placeholder_size();

// ---------------------------------------------------------------------------------------------
// Replacement samples, kept by digest

struct Replacement {
    Bytes data;        // the whole .KSF
    std::string name;  // the sample name written into it
};
// The .KSF for the user's WAV file carrying `number`; the refusals of read_wav.
Replacement build_replacement(const fs::path& wav, std::int64_t number, bool loop = false);
// The same of the file's audio read already; `wav` names the sample.
Replacement build_replacement(const fs::path& wav, wav_input::WavAudio audio, std::int64_t number, bool loop = false);

// True for 64 hexadecimal digits (either case).
bool is_digest(std::string_view digest);
// folder / "<lower-case digest>.KSF"; touches nothing.
fs::path store_path(const fs::path& folder, std::string_view digest);
// Keeps the bytes under their digest and returns it. The folder is made 0700 and refused when it
// is a link; the file is written under a unique temporary name, flushed and renamed.
std::string keep(const fs::path& folder, ByteView data);
// The kept bytes when the digest is well formed and the file still has that digest; else none.
std::optional<Bytes> read_kept(const fs::path& folder, std::string_view digest);

using StagedMap = std::map<std::string, Bytes>;
using StoreReader = std::function<std::optional<Bytes>(std::string_view digest)>;
// A reader over the staged map (copied now) and the folder.
StoreReader make_store_reader(const fs::path& folder, const std::optional<StagedMap>& staged = std::nullopt);
// The same three below the store folder `name` of the held folder `parent` (the data folder),
// opened beneath it: made 0700 when missing, refused (PermissionError) when a link or no folder
// stands there. The path forms above open the folder at the path once and do the same.
std::string keep(const Dir& parent, const std::string& name, ByteView data);
std::optional<Bytes> read_kept(const Dir& folder, std::string_view digest);
StoreReader make_store_reader(std::shared_ptr<const Dir> folder, const std::optional<StagedMap>& staged = std::nullopt);

// ---------------------------------------------------------------------------------------------
// Renamed and placeholder .KMP files, the relabelled UserBank script

bool has_chunk(ByteView data, std::string_view chunk_id);
// Both name fields rewritten, every other byte kept; TidyError KMP_UNREADABLE_MESSAGE.
Bytes rename_kmp(ByteView data, std::string_view name);
// The one-zone "(deleted)" multisample that keeps `index` and plays `ksf_name`; 122 bytes with a
// long name (when the old file has one), else 76.
Bytes placeholder_kmp(ByteView data, std::int64_t index, std::string_view ksf_name);
// The script with the "MS" link lines of those indexes showing the labels; other bytes kept.
std::string userbank_labels(std::string_view data, const std::optional<std::string>& uuid,
                            const std::map<std::int64_t, std::string>& labels);

// ---------------------------------------------------------------------------------------------
// The changed sample files of an edited copy

// File key -> the whole new bytes, in the order first set.
using ChangedFiles = InsertionMap<std::string, Bytes>;
// TidyError DRIFT_REASON first when a recorded file changed; then the placeholder, renamed,
// replacement files and the relabelled UserBank script. Writes nothing.
ChangedFiles changed_files(const SetSamples& samples, const SampleEdits& edits, const fs::path& store_folder);

// One row per changed file: deleted and renamed multisamples, deleted and replaced samples.
Json change_rows(const SetSamples* samples, const SampleEdits& edits);
std::vector<std::string> change_lines(const Json& rows);

struct WrittenFiles {
    std::string folder_name;
    std::vector<std::string> paths;
};
// Writes the files into a new folder of the held `folder` named CHANGED_FOLDER (made unique). All
// or nothing: names are checked first, files are created exclusively in a private staging folder
// made and written through its own descriptor, renamed into place at the end while its name still
// names it; a failure removes it through that descriptor. The paths are for words.
WrittenFiles write_changed(const Dir& folder, const ChangedFiles& files);
std::array<std::string, 3> readme_lines(std::string_view ksc_name, std::int64_t changed,
                                        std::string_view folder_name = CHANGED_FOLDER);

// ---------------------------------------------------------------------------------------------
// The sample operations of Edit my set

inline constexpr std::string_view DELETE_MULTISAMPLE = "deleteMultisample";
inline constexpr std::string_view DELETE_SAMPLE = "deleteSample";
inline constexpr std::string_view RENAME_MULTISAMPLE = "renameMultisample";
inline constexpr std::string_view REPLACE_SAMPLE = "replaceSample";
inline constexpr std::array<std::string_view, 4> SAMPLE_OPS{DELETE_MULTISAMPLE, DELETE_SAMPLE, RENAME_MULTISAMPLE,
                                                            REPLACE_SAMPLE};

// Registers the four types with the recipe engine, in SAMPLE_OPS order.
void register_operations();
// Installs `guard` as the recipe engine's sample guard.
void install_guard();

// What one sample resolution or the samples view reads of a resolve context; made afresh each time.
class S {
public:
    explicit S(set_tidying::ResolveContext& ctx);

    set_tidying::ResolveContext& ctx;
    std::shared_ptr<const SetSamples> samples;  // null: the context has no inventory
    SampleEdits edits;
    std::optional<LoadedMap> loaded;            // filled by the samples view on first use

    // Computed on the first read.
    const Usage& usage();
    // Multisample 012 'Grand Piano'; "?" for an unknown number.
    std::string ms_words(const std::string& kid) const;
    // Sample 'PAD_A.KSF'.
    std::string sample_words(const std::string& sid) const;
    // Program INT-A 012 'Grand Piano', Drum Kit 012.
    std::string owner_words(const Coord& coord) const;
    struct UsersWords {
        std::string uses, s, them;
    };
    UsersWords users_words(const Users& users) const;
    // "" when deleting may go on, else the set-wide reason.
    std::string delete_guard();

private:
    std::optional<Usage> usage_;
};

// A refusal record {item, reason} appended; the same resolution back.
set_tidying::Resolution& refused(set_tidying::Resolution& resolution, std::string_view item, std::string_view reason);
// Folded to what the keyboard shows, surrounding white space removed.
std::string clean_multisample_name(const Json& name);
// The sounds that play the multisample or its stereo partner.
Users ms_users(S& s, const std::string& kid);
// The sounds that play the sample by number, and the sorted words of what still plays its audio
// through its stubs (`leaving` and deleted files aside).
std::pair<Users, std::vector<std::string>> sample_users(S& s, const std::string& sid,
                                                         const std::set<std::string>& leaving = {});
// The sample a deleted multisample's placeholder plays, and its number.
std::pair<std::string, std::int64_t> placeholder_target(const SetSamples& samples, const std::string& kid);
// The multisample's stored name begins with DELETED_NAME.
bool is_deleted_file(const SetSamples& samples, const std::string& kid);
// The sample's .KSF header; none for an unknown key or a file that cannot be read.
std::optional<KsfHeader> sample_header(const SetSamples& samples, const std::string& sid);
// The recipe line of a resolved sample operation.
std::string sample_label(const Json& params, const set_tidying::Resolution& resolution);

set_tidying::Resolution resolve_delete_multisample(set_tidying::ResolveContext& ctx, const Json& params);
set_tidying::Resolution resolve_rename_multisample(set_tidying::ResolveContext& ctx, const Json& params);
set_tidying::Resolution resolve_delete_sample(set_tidying::ResolveContext& ctx, const Json& params);
set_tidying::Resolution resolve_replace_sample(set_tidying::ResolveContext& ctx, const Json& params);

// "" when the change may be made; else GUARD_REASON naming the first sound, in Coord order, that the
// changed buffers make play a deleted multisample or sample.
std::string guard(const set_tidying::ResolveContext& ctx, const ref_index::FileBuffers& buffers);

// What the samples page shows: multisample and sample rows, memory, notes, canDelete, why.
Json samples_view(set_tidying::ResolveContext& ctx, std::string_view platform, std::string_view building_for = {},
                  const std::optional<std::string>& only = std::nullopt);

}  // namespace quorvex::sample_editing
