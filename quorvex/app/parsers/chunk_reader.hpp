// chunk_reader: the read-only inventory of a Korg .PCG file.
//
// Turns the bytes of a .PCG into a PcgInventory: the chunk tree under the KORG header, the
// Program and Combination bank maps with their object slots and device bank ids, the Set Lists
// of both storages (SDB1 and SBK1) with each slot's raw reference and a target guessed by name,
// patch-name candidates and name tables, and an ordered list of warnings. It never writes and
// never fails on malformed content: what it cannot decode is left empty and named in `warnings`.
// Nearly every engine module that looks into a .PCG starts here; the functions keep no state
// (except the Set List presence cache) and the records are plain values.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"
#include "parsers/set_files.hpp"

// Qt's keyword macro `slots` would empty the members of that name below wherever a Qt header came
// first, and two units would disagree on the records' layout: Qt code here builds with
// QT_NO_KEYWORDS (Q_SLOTS, Q_SIGNALS, Q_EMIT).
#if defined(slots) || defined(signals) || defined(emit)
#error "Qt's keyword macros are on: build with QT_NO_KEYWORDS"
#endif

namespace quorvex {

struct SetRef;

struct FileIdentity;

// ---------------------------------------------------------------------------------------------
// Constants

inline constexpr int DEFAULT_PCG_MAX_DEPTH = 6;
inline constexpr int DEFAULT_PCG_MAX_NAME_CANDIDATES = 3000;

// Bank identity groups of the 4-byte tag at the start of a bank's object records.
inline constexpr int BANK_IDENTITY_GROUP_INTERNAL = 0;
inline constexpr int BANK_IDENTITY_GROUP_USER = 2;
// Program device bank ids 6 to 16 belong to the eleven GM banks, which no file bank takes.
inline constexpr int PROGRAM_GM_GAP_FIRST = 6;
inline constexpr int PROGRAM_GM_GAP_SIZE = 11;
// Device bank id of user bank 0 ("Program" 17, "Combination" 7); absent for other kinds.
std::optional<std::int64_t> user_first_device_id(std::string_view object_type) noexcept;

// SBK1 Set List bank layout, shared by every module that shows, edits or writes SBK1 Set Lists.
inline constexpr int SBK1_SLOT_RECORD_SIZE = 543;         // NAUTILUS records (with dynamics)
inline constexpr int SBK1_DUDERU_SLOT_RECORD_SIZE = 542;  // DUDERU records (no dynamics byte)
inline constexpr int SBK1_SET_LIST_NAME_SIZE = 24;
inline constexpr int SBK1_SET_LIST_TRAILER_SIZE = 16;
inline constexpr int SBK1_SLOT_COMMENT_SIZE = 512;
inline constexpr int SBK1_SLOT_COMMENT_OFFSET = SBK1_SLOT_RECORD_SIZE - SBK1_SLOT_COMMENT_SIZE;
inline constexpr int SBK1_SLOT_COLOR_MASK = 15;
inline constexpr int SBK1_SLOT_COLOR_SHIFT = 2;
inline constexpr int SBK1_SLOT_FONT_OFFSET = 29;
inline constexpr int SBK1_TYPE_COMBI = 0;
inline constexpr int SBK1_TYPE_PROGRAM = 1;
inline constexpr int SBK1_TYPE_SONG = 2;
// (patch type, bank index, patch number, colour, volume) of an empty slot.
inline constexpr std::array<int, 5> SBK1_EMPTY_SLOT{SBK1_TYPE_PROGRAM, 0, 0, 0, 127};

// SDB1 Set List database layout.
inline constexpr int SDB1_SLOT_RECORD_SIZE = 28;
inline constexpr int SDB1_MIN_SET_LIST_SIZE = 28 + 128 * SDB1_SLOT_RECORD_SIZE;  // 3612

inline constexpr int SET_LIST_SLOT_COUNT = 128;

// The inventory's warning texts, in the order they can appear. Later modules compare against
// these; "No Set List slot maps were decoded." only says that no SDB1 storage decoded, and is
// normal for a set that keeps its Set Lists in SBK1 alone.
inline constexpr std::string_view PCG_WARNING_READ_FAILED = "Could not read PCG file: ";
inline constexpr std::string_view PCG_WARNING_NO_KORG_SIGNATURE =
    "PCG file does not start with the expected KORG signature.";
inline constexpr std::string_view PCG_WARNING_MULTIPLE_TOP_LEVEL =
    "Multiple top-level PCG-like chunks were detected; writer remains locked until reviewed.";
inline constexpr std::string_view PCG_WARNING_NO_CHUNKS =
    "No valid chunk headers were detected. PCG writer is locked.";
inline constexpr std::string_view PCG_WARNING_NO_NAMES =
    "No patch-like names were detected. PCG object inventory is incomplete.";
inline constexpr std::string_view PCG_WARNING_NO_BANK_MAPS =
    "No Program/Combination bank maps were decoded.";
inline constexpr std::string_view PCG_WARNING_NO_SET_LIST_MAPS = "No Set List slot maps were decoded.";
inline constexpr std::string_view PCG_WARNING_SBK1_UNDECODED =
    "SBK1 Set List bank was present but could not be decoded.";
// Added after the multiple-top-level warning when a hostile file nests too many chunks.
inline constexpr std::string_view PCG_WARNING_CHUNK_BUDGET =
    "The chunk tree holds too many chunks; the rest of it was not read.";

// Hostile files could nest chunks without end; the tree stops growing here (real sets hold a
// few hundred chunks) and a warning says so.
inline constexpr std::size_t PCG_CHUNK_BUDGET = 1'000'000;
// Index chunks of DUDERU sets whose entries begin with bank tags ("PRG1", "MBK1", ...): their
// payload is a table, never chunks, so the tree does not look inside them.
inline constexpr std::array<std::string_view, 2> PCG_OPAQUE_TAGS{"INI2", "INI1"};
// Deeper limits than this are treated as this one, so recursion stays shallow.
inline constexpr int PCG_MAX_SUPPORTED_DEPTH = 64;

// ---------------------------------------------------------------------------------------------
// Records

// One chunk of the tree. The reader takes the third 4-byte field of the 12-byte chunk header as
// the first bytes of the chunk's data, so `end_offset` lies 4 bytes before the chunk's true end
// (where writers end it). Convert only through true_end() / payload_offset().
struct PcgChunk {
    std::string tag;                  // the four tag bytes as ASCII
    std::int64_t offset = 0;          // file offset of the tag
    std::int64_t length = 0;          // declared length (0 .. 4294967295)
    std::int64_t data_offset = 0;     // offset + 8
    std::int64_t end_offset = 0;      // data_offset + length
    int depth = 0;                    // 0 for a top-level chunk
    std::vector<PcgChunk> children;   // child chunks in file order

    // offset + 12 + length: where the chunk truly ends and its next sibling begins.
    std::int64_t true_end() const noexcept { return end_offset + 4; }
    // offset + 12: the first byte after the 12-byte header.
    std::int64_t payload_offset() const noexcept { return data_offset + 4; }

    Json to_json(bool include_children = true) const;
    bool operator==(const PcgChunk&) const = default;
};

// One patch-like name found in the file.
struct PcgNameCandidate {
    std::string text;               // the name, trimmed
    std::int64_t offset = 0;        // file offset of its first byte
    std::string parent_tag;         // tag of the innermost chunk holding it; "" when none
    std::int64_t parent_offset = 0; // that chunk's offset; 0 when none

    Json to_json() const;
    bool operator==(const PcgNameCandidate&) const = default;
};

// A run of names at a fixed distance inside one chunk.
struct PcgNameTable {
    std::string parent_tag;
    std::int64_t parent_offset = 0;
    std::int64_t stride = 0;          // bytes between successive names
    std::int64_t count = 0;           // names in the run
    std::int64_t first_offset = 0;    // offset of the run's first name
    std::vector<std::string> examples;  // the first names of the run (up to 8)

    Json to_json() const;
    bool operator==(const PcgNameTable&) const = default;
};

// One Program or Combination record of a bank.
struct PcgObjectSlot {
    std::int64_t index = 0;       // position in the bank, from 0
    std::string slot;             // index as three digits ("000")
    std::string name;             // trimmed; "" when no readable name
    std::int64_t offset = 0;      // file offset of the record (its identity tag)
    std::int64_t size = 0;        // the bank's object size
    std::int64_t name_offset = 0; // offset + 4

    Json to_json() const;
    bool operator==(const PcgObjectSlot&) const = default;
};

// One Program or Combination bank chunk.
struct PcgBankMap {
    std::string object_type;   // "Program" or "Combination"
    std::string source_tag;    // "PBK1", "MBK1" or "CBK1"
    std::int64_t bank_index = 0;  // ordinal among the file's bank chunks of the kind
    std::string label;         // "Program Bank 01 (PBK1)"
    std::int64_t offset = 0;
    std::int64_t data_offset = 0;
    std::int64_t length = 0;
    std::int64_t header_count = 0;
    std::int64_t object_size = 0;
    std::int64_t header_size = 12;
    std::string confidence;    // "high" or "medium"
    std::string reason;
    std::vector<PcgObjectSlot> slots;
    std::int64_t device_bank_id = -1;
    std::int64_t identity_group = -1;
    std::int64_t identity_index = -1;

    // Keys in camel case; `include_slots` false lists the first 16 slots as "slotExamples".
    Json to_json(bool include_slots = true) const;
    bool operator==(const PcgBankMap&) const = default;
};

// One of the 128 slots of a Set List.
struct PcgSetListSlot {
    // Provided, not defaulted: a slot made in its vector is then built from the initializers
    // below alone, not zeroed whole first; tens of thousands are made per file.
    PcgSetListSlot() {}  // NOLINT(modernize-use-equals-default)

    std::int64_t index = 0;
    std::string slot;
    std::int64_t page = 0;        // index / 16 + 1
    std::int64_t page_slot = 0;   // index % 16 + 1
    std::string name;
    std::int64_t offset = 0;
    std::int64_t name_offset = 0;
    std::string reference_hex;    // record bytes 24..27 (SBK1) or 0..3 (SDB1): "01 07 05 06"
    std::string inferred_type = "Unknown";
    std::string inferred_bank;
    std::string inferred_slot;
    std::string inferred_name;
    std::string confidence = "unknown";  // "medium", "low" or "unknown"
    std::int64_t ref_type = -1;
    std::int64_t ref_bank_index = -1;
    std::int64_t ref_patch_number = -1;
    std::int64_t color = -1;
    std::int64_t volume = -1;
    std::string comment;

    Json to_json() const;
    bool operator==(const PcgSetListSlot&) const = default;
};

// One Set List.
struct PcgSetListMap {
    std::int64_t index = 0;
    std::string name;
    std::int64_t offset = 0;
    std::int64_t name_offset = 0;
    std::int64_t slot_count = 0;
    std::int64_t object_size = 0;
    std::string confidence;
    std::string reason;
    std::vector<PcgSetListSlot> slots;
    std::string storage = "SDB1";            // "SDB1" or "SBK1"
    std::int64_t slot_record_size = SDB1_SLOT_RECORD_SIZE;
    // Set by the SBK1 reader when no slot it read is assigned (sbk1_slot_is_assigned): most lists
    // of a set play nothing, and a walk for the slots that do passes them by. Any other map is walked.
    bool none_assigned = false;

    // Keys in camel case; `include_slots` false lists the first 128 slots as "slotExamples".
    Json to_json(bool include_slots = true) const;
    bool operator==(const PcgSetListMap&) const = default;
};

// The read-only picture of one .PCG file.
struct PcgInventory {
    std::string path;
    std::int64_t size = 0;
    std::string magic;               // first four bytes; bytes above 0x7F as U+FFFD
    bool valid_korg_header = false;
    std::vector<PcgChunk> chunks;    // top-level chunks with their subtrees
    std::vector<std::pair<std::string, std::int64_t>> chunk_tags;  // tag -> count, first-seen order
    std::vector<PcgNameCandidate> name_candidates;
    std::vector<PcgNameTable> name_tables;
    std::vector<PcgBankMap> bank_maps;
    std::vector<PcgSetListMap> set_list_maps;       // from SDB1
    std::vector<PcgSetListMap> set_list_bank_maps;  // from SBK1
    std::vector<std::string> warnings;

    // Compact form by default (first 20 top-level chunks without children, slot examples);
    // `include_chunks` true gives every chunk subtree and every slot.
    Json to_json(bool include_chunks = false) const;
    // How many chunks carry `tag` anywhere in the tree.
    std::int64_t chunk_tag_count(std::string_view tag) const noexcept;
    // The first SBK1 Set List numbered `index`; null when the set has none of that number.
    const PcgSetListMap* set_list_bank(std::int64_t index) const noexcept;
    // An inventory made for a file that could not be read (PCG_WARNING_READ_FAILED): it tells
    // nothing of the file's contents, so no cache keeps it.
    bool read_failed() const noexcept {
        return !warnings.empty() && std::string_view(warnings.front()).starts_with(PCG_WARNING_READ_FAILED);
    }
    bool operator==(const PcgInventory&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Entry points

// Reads the whole file once and inventories it. An operating-system error gives an empty
// inventory whose one warning is "Could not read PCG file: " and the error text. When
// `file_bytes` is given it receives the bytes read, so a caller never reads the file twice.
PcgInventory parse_pcg_inventory(const std::filesystem::path& path,
                                 int max_depth = DEFAULT_PCG_MAX_DEPTH,
                                 int max_name_candidates = DEFAULT_PCG_MAX_NAME_CANDIDATES,
                                 Bytes* file_bytes = nullptr);

// The same, shared read-only: within a PcgInventoryScope the remembered inventory itself, made from
// the file's bytes held in common (read_shared_set_file) for as long as the scope remembers it.
std::shared_ptr<const PcgInventory> shared_pcg_inventory(const std::filesystem::path& path,
                                                         int max_depth = DEFAULT_PCG_MAX_DEPTH,
                                                         int max_name_candidates = DEFAULT_PCG_MAX_NAME_CANDIDATES,
                                                         Bytes* file_bytes = nullptr);

// An inventory holding only the header facts, the bank maps and the warnings, for readers that
// fetch records by bank and slot: without the chunk tree, names and Set Lists it stays a small
// fraction of the full one, so a request can keep those of many large sets. Read failures give
// the same empty inventory as parse_pcg_inventory.
PcgInventory parse_pcg_bank_inventory(const std::filesystem::path& path);
// The three above for the .PCG `path` of `set` (a whole path below its folder), read beneath the
// folder held for the set by its id; a set with no folder as the forms above.
PcgInventory parse_pcg_inventory(const SetRef& set, const std::filesystem::path& path,
                                 int max_depth = DEFAULT_PCG_MAX_DEPTH,
                                 int max_name_candidates = DEFAULT_PCG_MAX_NAME_CANDIDATES, Bytes* file_bytes = nullptr);
std::shared_ptr<const PcgInventory> shared_pcg_inventory(const SetRef& set, const std::filesystem::path& path,
                                                         int max_depth = DEFAULT_PCG_MAX_DEPTH,
                                                         int max_name_candidates = DEFAULT_PCG_MAX_NAME_CANDIDATES,
                                                         Bytes* file_bytes = nullptr);
PcgInventory parse_pcg_bank_inventory(const SetRef& set, const std::filesystem::path& path);
// The inventory of bytes already in memory; `path` is only recorded (normalised).
PcgInventory parse_pcg_inventory_bytes(ByteView data, std::string_view path = {},
                                       int max_depth = DEFAULT_PCG_MAX_DEPTH,
                                       int max_name_candidates = DEFAULT_PCG_MAX_NAME_CANDIDATES);
// The same, shared read-only: within a PcgInventoryScope the remembered inventory itself, not a copy.
std::shared_ptr<const PcgInventory> shared_pcg_inventory_bytes(ByteView data, std::string_view path = {},
                                                               int max_depth = DEFAULT_PCG_MAX_DEPTH,
                                                               int max_name_candidates = DEFAULT_PCG_MAX_NAME_CANDIDATES);
// The same for bytes held in common (read_shared_set_file), which no one changes while they are
// held: remembered without a copy of their own, so the file's other readers in the scope share
// them too.
std::shared_ptr<const PcgInventory> shared_pcg_inventory_bytes(const std::shared_ptr<const Bytes>& data,
                                                               std::string_view path = {},
                                                               int max_depth = DEFAULT_PCG_MAX_DEPTH,
                                                               int max_name_candidates = DEFAULT_PCG_MAX_NAME_CANDIDATES);

// Makes `inventory`, parsed already from bytes equal to `data` under `path` (with the depth and the
// name candidates given), the one the form above hands out for `data` while both are held: bytes
// that are a copy of ones parsed before need no parse of their own.
void hold_pcg_inventory_with(const std::shared_ptr<const Bytes>& data, std::string_view path,
                             const std::shared_ptr<const PcgInventory>& inventory,
                             int max_depth = DEFAULT_PCG_MAX_DEPTH,
                             int max_name_candidates = DEFAULT_PCG_MAX_NAME_CANDIDATES);

// While one lives on this thread, parse_pcg_inventory_bytes (and so parse_pcg_inventory) keeps
// the last inventories it made with the bytes they came from, and answers the same bytes under the
// same path from memory: one export inventories the same sets and its own working .PCG in many
// steps. The bytes are compared whole, so a file rewritten in between is parsed again, and only
// the newest version of a file is kept. Scopes nest; the outermost one holds the memory and frees
// it when it ends.
class PcgInventoryScope {
public:
    PcgInventoryScope();
    ~PcgInventoryScope();
    PcgInventoryScope(const PcgInventoryScope&) = delete;
    PcgInventoryScope& operator=(const PcgInventoryScope&) = delete;

    // A number for the outermost scope alive on this thread, 0 when there is none: what a caller
    // keeps for the length of one export is tied to it.
    static std::uint64_t current() noexcept;

private:
    bool outermost_ = false;
};

// While one lives on this thread, the thread's PcgInventoryScope is set aside: inventories are
// parsed and held with their bytes as on a thread with no scope, for work that is a thread's own
// run on the thread that would otherwise wait for it.
class PcgInventoryScopeSetAside {
public:
    PcgInventoryScopeSetAside() noexcept;
    ~PcgInventoryScopeSetAside();
    PcgInventoryScopeSetAside(const PcgInventoryScopeSetAside&) = delete;
    PcgInventoryScopeSetAside& operator=(const PcgInventoryScopeSetAside&) = delete;

private:
    void* remembered_;
    std::uint64_t scope_;
};

// While one lives on this thread, the inventories parsed are not remembered by the scope: for a
// parse that is not asked for again in the same way, or whose caller keeps it longer itself, so
// that the scope holds no copy of those bytes.
class PcgInventoryUnremembered {
public:
    PcgInventoryUnremembered() noexcept;
    ~PcgInventoryUnremembered();
    PcgInventoryUnremembered(const PcgInventoryUnremembered&) = delete;
    PcgInventoryUnremembered& operator=(const PcgInventoryUnremembered&) = delete;
};

// While one lives on this thread, every inventory parsed keeps at most `kept` name candidates,
// whatever its caller asks for: for work that reads banks, Set Lists and chunks only (an export),
// where the names of a large set cost most of its parse. Whether a set holds names at all (its
// warning) is still told while `kept` is 1 or more.
class PcgNameCandidatesKept {
public:
    explicit PcgNameCandidatesKept(int kept) noexcept;
    ~PcgNameCandidatesKept();
    PcgNameCandidatesKept(const PcgNameCandidatesKept&) = delete;
    PcgNameCandidatesKept& operator=(const PcgNameCandidatesKept&) = delete;

private:
    int outer_;
};

// Whether the file holds an "SDB1" chunk, remembered per file identity (device, inode, size and
// times) for the life of the process; the identity and the bytes are taken from the one descriptor
// the file is opened by, as a set's file is. Missing or unreadable files answer false and are not
// remembered; running out of open files is passed on.
// `set`: the set the file is of, whose held folder it is opened beneath (none: by its path).
bool pcg_has_set_list_maps(const std::filesystem::path& path, const SetRef& set = {});
// Remembers the answer for bytes a reader holds, read whole from the file whose identity (which
// stood still while they were read) is `identity`: a set the import just read is not read again.
// Gives the answer.
bool remember_set_list_maps(const FileIdentity& identity, ByteView bytes);

// The path text as the inventory records it: repeated separators and "." parts dropped,
// ".." kept, "" for an empty path (parse_pcg_inventory turns "" into ".").
std::string normalized_path_text(std::string_view path);

// ---------------------------------------------------------------------------------------------
// Chunk tree

// The chunk at `offset` with its subtree (children read while depth < max_depth), or absent
// when no chunk header that fits inside `limit` and the data starts there.
std::optional<PcgChunk> parse_chunk(ByteView data, std::int64_t offset, std::int64_t limit, int depth,
                                    int max_depth);
// The best run of sibling chunks between start and end (see the child-sequence search).
std::vector<PcgChunk> parse_child_sequence(ByteView data, std::int64_t start, std::int64_t end,
                                           int depth, int max_depth);
// Where the chunk tree of a .PCG ends: the end of PCG1 (at 16, its length at 20, its data after
// 28), from at least the file's first 28 bytes. Absent when those do not hold PCG1 at 16.
std::optional<std::uint64_t> pcg_chunk_tree_end(ByteView head) noexcept;
// Every chunk followed by its descendants, depth first; pointers into `chunks`.
std::vector<const PcgChunk*> flatten_chunks(const std::vector<PcgChunk>& chunks);
// The deepest chunk whose data range [data_offset, end_offset) holds `offset`; a later sibling
// that also holds it wins. Null when none does.
const PcgChunk* deepest_parent_chunk(const std::vector<PcgChunk>& chunks, std::int64_t offset);
const PcgChunk* deepest_parent_chunk(const std::vector<const PcgChunk*>& chunks, std::int64_t offset);

// ---------------------------------------------------------------------------------------------
// Device bank ids and bank identity tags (the same numbering for DUDERU and NAUTILUS)

struct BankIdentity {
    std::int64_t group = 0;  // BANK_IDENTITY_GROUP_INTERNAL or BANK_IDENTITY_GROUP_USER
    std::int64_t index = 0;  // the bank's number within its group
    bool operator==(const BankIdentity&) const = default;
};

// (group, index) of a valid tag of group 0 or 2; only the first four bytes are looked at.
std::optional<BankIdentity> decode_bank_identity_tag(ByteView tag_bytes) noexcept;
// The four bytes 00 group 00 index; ValueError when either lies outside 0..255.
Bytes encode_bank_identity_tag(std::int64_t group, std::int64_t index);
std::optional<std::int64_t> device_bank_id_from_identity(std::string_view object_type, std::int64_t group,
                                                         std::int64_t index) noexcept;
std::optional<BankIdentity> identity_for_device_bank_id(std::string_view object_type,
                                                        std::int64_t device_bank_id) noexcept;
std::optional<std::int64_t> device_bank_id_to_ordinal(std::string_view object_type,
                                                      std::int64_t device_bank_id) noexcept;
std::int64_t ordinal_to_device_bank_id(std::string_view object_type, std::int64_t ordinal) noexcept;
// The first bank map of that kind and id, in list order; null when none.
const PcgBankMap* find_bank_by_device_id(const PcgInventory& inventory, std::string_view object_type,
                                         std::int64_t device_bank_id) noexcept;

// ---------------------------------------------------------------------------------------------
// SBK1 slot and Set List settings

struct Sbk1SlotSettings {
    int font = 0;            // 0..7
    int transpose = 0;       // -32..31
    int hold_time = 0;
    int volume = 0;
    int keyboard_track = 0;  // 0..15
    int dynamics = 0;        // 0 unless the record has the dynamics byte
    bool dynamics_on = false;

    // Keys "font", "transpose", "holdTime", "volume", "keyboardTrack", "dynamics", "dynamicsOn".
    Json to_json() const;
    bool operator==(const Sbk1SlotSettings&) const = default;
};

struct Sbk1SetListSettings {
    bool eq_bypass = false;
    int eq_trim = 0;                // 0..99
    std::array<int, 9> eq_bands{};  // signed bytes
    int control_mode = 0;
    bool control_from_slot = false;
    int slot_style = 0;             // 0..2

    // Keys "eqBypass", "eqTrim", "eqBands", "controlMode", "controlFromSlot", "slotStyle".
    Json to_json() const;
    bool operator==(const Sbk1SetListSettings&) const = default;
};

// Where a slot's comment starts: record_size - 512, or 0 when that is not above 0.
std::int64_t sbk1_comment_offset(std::int64_t record_size = SBK1_SLOT_RECORD_SIZE) noexcept;
// Where a Set List's 16-byte settings trailer starts.
std::int64_t sbk1_set_list_settings_offset(std::int64_t object_offset, std::int64_t record_size) noexcept;
// Settings bits of one slot record; ValueError for a record shorter than 30 bytes.
Sbk1SlotSettings sbk1_slot_settings(ByteView record);
// Settings of one Set List trailer; ValueError for a trailer shorter than 13 bytes.
Sbk1SetListSettings sbk1_set_list_settings(ByteView trailer);
// True when the slot has a non-blank name or its reference, colour or volume differ from an
// empty slot's.
bool sbk1_slot_is_assigned(std::string_view name, std::int64_t ref_type, std::int64_t ref_bank_index,
                           std::int64_t ref_patch_number, std::int64_t color, std::int64_t volume);
bool sbk1_slot_is_assigned(const PcgSetListSlot& slot);

// ---------------------------------------------------------------------------------------------
// The steps of the inventory, exposed for the modules that reuse them and for tests.

namespace pcg_detail {

bool valid_tag(ByteView data, std::int64_t offset) noexcept;
// Top-level chunks: "PCG1" at 16 first, then offsets 0, 4, ... below 1024; appends the
// multiple-top-level (and chunk budget) warnings to `warnings`.
std::vector<PcgChunk> parse_top_level_chunks(ByteView data, int max_depth, std::vector<std::string>& warnings,
                                             std::size_t chunk_budget = PCG_CHUNK_BUDGET);

// Names
bool looks_like_patch_name(std::string_view text);
std::optional<std::string> read_fixed_slot_name(ByteView data, std::int64_t offset);
std::string read_object_name(ByteView data, std::int64_t offset);
std::string read_raw_name(ByteView data, std::int64_t offset, std::int64_t width = 24);
std::vector<PcgNameCandidate> extract_name_candidates(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                      int max_name_candidates);
std::vector<PcgNameTable> detect_name_tables(const std::vector<PcgNameCandidate>& candidates);

// Banks
std::vector<PcgBankMap> decode_bank_maps(ByteView data, const std::vector<const PcgChunk*>& chunks);
std::optional<PcgBankMap> decode_fixed_bank(ByteView data, const PcgChunk& chunk, std::string_view object_type,
                                            std::int64_t bank_index, std::string label);
void assign_device_bank_id(ByteView data, PcgBankMap& bank);

// Set Lists
struct ObjectNameEntry {
    const PcgBankMap* bank = nullptr;
    const PcgObjectSlot* slot = nullptr;
};
// Lower-cased object name -> the named objects of the bank maps, in bank and slot order.
// Holds pointers into the bank maps it was built from.
class ObjectNameIndex {
public:
    explicit ObjectNameIndex(const std::vector<PcgBankMap>& bank_maps);
    // The objects whose lower-cased name equals `lower_name`; null when none.
    const std::vector<ObjectNameEntry>* find(std::string_view lower_name) const;

private:
    // Looked up by view: tens of thousands of slot names are looked up without a copy each.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, std::vector<ObjectNameEntry>, NameHash, std::equal_to<>> entries_;
};

struct SlotTarget {
    std::string_view confidence = "unknown";  // "unknown", "low" or "medium"
    const ObjectNameEntry* match = nullptr;   // set only for "medium"
};
SlotTarget infer_slot_target(std::string_view slot_name, const ObjectNameIndex& index);

std::vector<PcgSetListMap> decode_set_list_maps(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                const std::vector<PcgBankMap>& bank_maps);
// The same with the name index of those bank maps already made.
std::vector<PcgSetListMap> decode_set_list_maps(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                const ObjectNameIndex& names);
// `warnings` (optional) receives one text per SBK1 bank whose Set Lists run past the chunk.
std::vector<PcgSetListMap> decode_sbk1_set_list_maps(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                     const std::vector<PcgBankMap>& bank_maps,
                                                     std::vector<std::string>* warnings = nullptr);
// `sdb1_maps` (optional): the file's SDB1 Set Lists, decoded with the same `names`.
std::vector<PcgSetListMap> decode_sbk1_set_list_maps(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                     const ObjectNameIndex& names,
                                                     std::vector<std::string>* warnings = nullptr,
                                                     const std::vector<PcgSetListMap>* sdb1_maps = nullptr);

}  // namespace pcg_detail

}  // namespace quorvex
