// object_carrying: Drum Kit and Wave Sequence records, their numbers, and the places where
// Programs name them.
//
// Drum Kits and Wave Sequences (the set objects) lie as fixed-size records in the banks of the
// DKT1 and WSQ1 chunks, numbered across banks; Programs name them by number in 14-bit fields of
// their oscillator zones. This part of the set-object carrier reaches those records, turns numbers
// into record positions and back (Drum Kit numbers skip the keyboard's nine GM Drum Kits, which
// have no record), lists where a Program names set objects and rewrites one such number. The
// reference index, the tidy and edit operations, the dependency resolution and the library sweep
// use these. Stateless; nothing here reads a file.
//
// The carrier itself (carry_set_objects) copies into an exported set the Drum Kits and Wave
// Sequences that its placed Programs play in their donor sets, gives them free positions where
// their own are taken, repoints the Programs and writes the file once, through a temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/carry_plan.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {
struct PcgInventory;
struct PcgBankMap;
struct PcgObjectSlot;
}

namespace quorvex::object_carrying {

inline constexpr std::string_view KIT = "kit";
inline constexpr std::string_view WAVE_SEQUENCE = "wsq";
// Drum Kit numbers 152..160 are the GM Drum Kits, built into the keyboard.
inline constexpr std::int64_t GM_KITS_FROM = 152;
inline constexpr std::int64_t GM_KITS = 9;
// Drum Kit banks: the internal bank from 0, user bank k from 40 + 16 k.
inline constexpr std::int64_t FIRST_USER_KIT = 40;
inline constexpr std::int64_t KITS_PER_USER_BANK = 16;
// Oscillator modes that name set objects.
inline constexpr int SINGLE = 0;
inline constexpr int DOUBLE = 1;
inline constexpr int DRUMS = 2;
inline constexpr int DOUBLE_DRUMS = 5;
inline constexpr std::uint8_t WAVE_SEQUENCE_ZONE = 2;
// The reference word of a zone, from the zone's offset; its low 14 bits hold the number.
inline constexpr std::size_t INDEX_AT = 17;
inline constexpr std::uint16_t INDEX_MASK = 0x3FFF;

// Where the oscillator-mode byte lies in a Program record of this size; absent for other sizes.
std::optional<std::size_t> oscillator_mode_at(std::size_t program_size) noexcept;

// One place where a Program names a set object.
struct SetObjectReference {
    std::string kind;        // "kit" or "wsq"
    std::size_t at = 0;      // the reference word's offset in the record
    std::int64_t number = 0; // the 14-bit number stored there
    bool operator==(const SetObjectReference&) const = default;
};

// The same with the record position the number reaches.
struct SetObjectPosition {
    std::string kind;
    std::size_t at = 0;
    std::int64_t number = 0;
    std::int64_t position = 0;
    bool operator==(const SetObjectPosition&) const = default;
};

// A record table: element p is where record p lies ((0, 0) where no record is).
using RecordTable = std::vector<waveseq_steps::NumberedRecord>;

// --- Donor sets and the Programs placed from them ---

// One donor set's .PCG, read once: its inventory, bytes and set-object record tables.
class DonorSource {
public:
    // Reads and inventories the file (beneath the folder held for `set`, the set it is of, by `name`,
    // its name below the set's folder; by `path` where no name is given); its read faults reach the
    // caller. `path` is the plan's text for the file.
    explicit DonorSource(std::string path, const SetRef& set = {}, std::filesystem::path name = {});
    const std::string& path() const noexcept { return path_; }
    const PcgInventory& inventory() const noexcept { return *inventory_; }
    ByteView data() const noexcept { return *data_; }
    const RecordTable& table(std::string_view kind) const noexcept { return kind == KIT ? kits_ : wsqs_; }
    // The record at that position ("kit" reads the Drum Kits, any other kind the Wave Sequences);
    // absent where the donor has none.
    std::optional<Bytes> record(std::string_view kind, std::int64_t position) const;
    // The Program record of that bank (label, or device bank id as digits) and slot, in slot
    // coordinates; absent where there is none.
    std::optional<Bytes> program(std::string_view bank_label, std::int64_t slot) const;

private:
    std::string path_;
    std::shared_ptr<const PcgInventory> inventory_;
    std::shared_ptr<const Bytes> data_;  // held in common with the file's other readers
    RecordTable kits_;
    RecordTable wsqs_;
};

// Donor path -> its source, filled as donors are opened; one per carry.
using DonorSources = std::map<std::string, std::shared_ptr<const DonorSource>>;

// A Program of the plan that sits in the output. `bank` and `slot` point into the inventory given
// to placed_programs, which must outlive them.
struct PlacedProgram {
    std::int64_t device_bank_id = 0;
    std::int64_t target_slot_index = 0;
    const PcgBankMap* bank = nullptr;
    const PcgObjectSlot* slot = nullptr;
    std::shared_ptr<const DonorSource> donor;
    Bytes record;  // the donor's Program record, the bank's object size
};

// Allocation statuses under which a Program landed at its target bank and slot.
bool is_placed_status(std::string_view status) noexcept;

// The plan's Programs that sit in the output, in plan order, each output slot once. With `data`
// (the output's bytes) a slot counts only when its Program names set objects of the same kinds at
// the same places as the donor record. Donors that cannot be read are skipped; each is read as a
// file of the set `sets` names for its path.
std::vector<PlacedProgram> placed_programs(const PcgInventory& inventory, const PcgMergePlan& merge_plan,
                                           DonorSources& sources, std::optional<ByteView> data = std::nullopt,
                                           const SetsByFile& sets = {});

// Whether a Drum Kit or Wave Sequence record (laid out by `shifted`) plays only built-in
// multisamples, so it depends on nothing of its donor set.
bool portable(std::string_view kind, ByteView shifted_record);

// --- Numbers in the output ---

// The identity of an object to carry: equal origins share one object in the output. The donor
// path is absent for a portable object.
struct ObjectOrigin {
    std::string kind;
    Bytes record;
    std::optional<std::string> donor_path;
    auto operator<=>(const ObjectOrigin&) const = default;
    bool operator==(const ObjectOrigin&) const = default;
};

// One object to place: its kind, the position its donor reference leads to, its record, its key.
struct NumberNeed {
    std::string kind;
    std::int64_t position = 0;
    const Bytes* record = nullptr;  // owned by the caller
    ObjectOrigin key;
};

struct NumberAssignment {
    std::map<ObjectOrigin, std::int64_t> numbers;  // key -> position in the output; none: no room
    // (kind, position) -> index of the need whose record is written there, in claiming order.
    std::vector<std::pair<std::pair<std::string, std::int64_t>, std::size_t>> claims;
};

// Gives each need a position: where its record already sits identically at its own position,
// else its own position when free and of its size, else the highest free position of its size.
// `taken` grows by every position claimed.
NumberAssignment assign_numbers(const std::vector<NumberNeed>& needs,
                                const std::map<std::string, std::vector<Bytes>>& original,
                                std::map<std::string, std::set<std::int64_t>>& taken,
                                const std::map<std::string, std::vector<std::size_t>>& sizes);

// --- Carrying ---

// What a carry did; shared with the user drum pattern carrier.
struct CarryReport {
    std::int64_t kits_carried = 0;
    std::int64_t wave_sequences_carried = 0;
    std::int64_t references_repointed = 0;
    std::int64_t steps_relocated = 0;
    std::int64_t patterns_carried = 0;
    std::int64_t already_same = 0;
    std::int64_t kit_layers_relocated = 0;
    std::vector<std::string> no_room;
    std::vector<std::string> examples;  // the first 12 repointings

    Json to_json() const;  // camelCase keys in field order
};

// Relocates the sample layers of a carried Drum Kit: gets the donor .PCG path and the kit record,
// edits the record in place at its length and returns the number of layers it changed.
using KitLayerHook = std::function<std::int64_t(const std::string& donor_path, std::span<std::uint8_t> kit)>;

struct CarryOptions {
    const Provenance* provenance = nullptr;        // for the Wave Sequence step relocation
    const std::set<std::int64_t>* shipped = nullptr;
    bool init_numbers_only = false;                // only positions holding the Init record are free
    KitLayerHook kit_layers;
    SetsByFile donor_sets;  // the set each donor .PCG is a file of, by the plan's path for it
};

// Rewrites the used steps of the Wave Sequence record at data[offset, offset + size) that play
// the placed Program's one donor's own user multisamples into the literal form, under the number
// the export ships them as. Returns the steps rewritten; `data` changes only when it is above 0.
// ValueError, `data` unchanged, for a donor bank id that is not a uuid or a number over 16 bits.
std::int64_t relocate_steps(std::span<std::uint8_t> data, std::size_t offset, std::size_t size,
                            const Provenance* provenance, std::pair<std::int64_t, std::int64_t> program_key,
                            const std::set<std::int64_t>* shipped);

// Carries into the output .PCG held in memory (`data`, inventoried as `inventory`, named `shown`
// in words) the Drum Kits and Wave Sequences that the plan's placed Programs play in their donors,
// renumbering them where their numbers are taken and repointing the Programs: `rewritten`
// receives the bytes with the objects carried, only when something changed; `data` stays as it is.
CarryReport carry_set_objects(const Bytes& data, const PcgInventory& inventory, std::string_view shown,
                              const PcgMergePlan& merge_plan, const CarryOptions& options,
                              std::optional<Bytes>& rewritten);

// The `size` bytes from at + 4 (what exists of them).
Bytes real(ByteView data, std::size_t at, std::size_t size);
// Replaces the `size` bytes from at + 4 with `record`. ValueError, with nothing written, when the
// record is not `size` bytes or the range is not inside `data`.
void write_record(std::span<std::uint8_t> data, std::size_t at, std::size_t size, ByteView record);
// The `bank.object_size` bytes of a slot's record (what exists of them).
Bytes slot_bytes(ByteView data, const PcgBankMap& bank, const PcgObjectSlot& slot);
// Four zero bytes and the record without its last four: a lone record laid out like a table entry
// at 0.
Bytes shifted(ByteView record);

// The Drum Kit record table of a file (numbered_records of "DKT1", 40, 16).
std::vector<waveseq_steps::NumberedRecord> kit_offsets(const PcgInventory& inventory, ByteView data);
// Position of a Drum Kit number; absent for the GM Drum Kits.
std::optional<std::int64_t> kit_position(std::int64_t number) noexcept;
std::int64_t kit_number(std::int64_t position) noexcept;
// kit_position for "kit", the number itself for any other kind.
std::optional<std::int64_t> position_of(std::string_view kind, std::int64_t number) noexcept;
std::int64_t number_of(std::string_view kind, std::int64_t position) noexcept;

// Every Drum Kit and Wave Sequence a Program record names, in record order; none for a record of
// another size or an oscillator mode that names none.
std::vector<SetObjectReference> object_references(ByteView blob);
// The same with positions, GM Drum Kits left out.
std::vector<SetObjectPosition> object_positions(ByteView blob);
// (kind, at) of every reference.
std::vector<std::pair<std::string, std::size_t>> shape(ByteView blob);
// Stores the number's low 14 bits in the word at `at`, keeping its top two bits. ValueError when
// the word is not inside the record.
void set_number(std::span<std::uint8_t> blob, std::size_t at, std::int64_t number);

}  // namespace quorvex::object_carrying

// --- User drum patterns (object_carrying_patterns.cpp) ---

namespace quorvex::groove_table {
struct Pattern;
}

namespace quorvex::object_carrying {

// The pattern under another number: its DPV1 body's number word and checksum byte follow.
// ValueError for a body shorter than 12 bytes or a number outside 0..4294967295.
groove_table::Pattern renumbered(const groove_table::Pattern& pattern, std::int64_t number);

// Copies into the output .PCG the user drum patterns that the plan's placed DUDERU Programs and
// Combinations play in their donors, numbering them from 999 down where their own numbers hold
// another pattern, and repoints those objects. Rebuilds DPI1 (a new one sets the DIV1 flag) and
// fixes the PCG1 length and the bank checksums of the .PCG held in memory (`data`, inventoried as
// `inventory`): `rewritten` receives the bytes with the patterns carried, only when something
// changed; a refusal (ValueError) leaves nothing there; `data` stays as it is. Each donor is read
// as a file of the set `donor_sets` names for its path.
CarryReport carry_user_patterns(const Bytes& data, const PcgInventory& inventory, const PcgMergePlan& merge_plan,
                                std::optional<Bytes>& rewritten, const SetsByFile& donor_sets = {});

}  // namespace quorvex::object_carrying
