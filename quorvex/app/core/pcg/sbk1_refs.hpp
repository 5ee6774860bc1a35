// sbk1_refs: Set List slot records in a .PCG held in memory: writing them, and reading, learning
// and encoding the references by which slots point at Programs and Combinations.
//
// An SBK1 chunk holds Set Lists of a 24-byte name, 128 slot records (542 bytes in DUDERU sets,
// 543 in NAUTILUS sets) and a 16-byte settings block. Every writer here changes only the bits of
// its own fields, and checks everything before it changes a byte: a refused write leaves the
// caller's buffer as it was. Writers take a place found by sbk1_set_list_places, and re-check it
// against the buffer: the whole Set List, settings block included, must lie inside its chunk.
// The Set List writer, the base builder, the in-place Set List edits and the merge planning
// call these on bytes they are about to save; nothing here touches a file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/chunk_reader.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// Slot record fields (the rest of the layout is chunk_reader's SBK1_ constants).
inline constexpr int SBK1_SLOT_NAME_SIZE = 24;
inline constexpr int SBK1_SLOT_TYPE_OFFSET = 24;
inline constexpr int SBK1_SLOT_BANK_OFFSET = 25;
inline constexpr int SBK1_SLOT_PATCH_OFFSET = 26;
inline constexpr int SBK1_SLOT_BYTE27_CONSTANT = 6;
inline constexpr int SBK1_SLOT_VOLUME_OFFSET = 28;
// SBK1 chunk header behind the chunk's data offset: N at +4, S at +8, Set Lists from +16.
inline constexpr int SBK1_SET_LISTS_AFTER_DATA = 16;

using SlotReference = std::array<std::uint8_t, 4>;

// Reference patterns that identify no target (NAUTILUS sets).
inline constexpr SlotReference NAUTILUS_OPAQUE_SDB1_REFERENCE{0x1F, 0x02, 0x00, 0x00};
inline constexpr SlotReference NAUTILUS_OPAQUE_SBK1_REFERENCE{0x00, 0x00, 0x00, 0x00};
inline constexpr SlotReference BLANK_REFERENCE = NAUTILUS_OPAQUE_SBK1_REFERENCE;
// Shared by many slots; four zero bytes are blank, not shared.
inline constexpr std::array<SlotReference, 2> OPAQUE_SHARED_REFERENCES{{{0x1F, 0x02, 0x00, 0x00}, {0xA8, 0x0F, 0x01, 0x00}}};

// Fixed slot tails per kind.
inline constexpr std::array<std::uint8_t, 4> PROGRAM_TAIL{0x7F, 0x10, 0x20, 0x20};
inline constexpr std::array<std::uint8_t, 3> COMBINATION_TAIL{0x7F, 0x10, 0x00};

// ---------------------------------------------------------------------------------------------
// Places

// One Set List of an SBK1 chunk that lies wholly inside the chunk and the buffer.
struct Sbk1SetListPlace {
    std::int64_t chunk_offset = 0;  // the SBK1 chunk's tag
    std::int64_t chunk_end = 0;     // where the chunk truly ends: offset + 12 + declared length
    std::int64_t index = 0;         // the Set List's position in its chunk
    std::int64_t offset = 0;        // first byte of the Set List (its name)
    std::int64_t record_size = 0;   // 542 or 543

    std::int64_t size() const noexcept;                    // 24 + 128 x R + 16
    std::int64_t slot_offset(std::int64_t slot) const noexcept;
    std::int64_t trailer_offset() const noexcept;          // the settings block
    bool operator==(const Sbk1SetListPlace&) const = default;
};

// One slot record of such a Set List.
struct Sbk1SlotPlace {
    Sbk1SetListPlace set_list;
    std::int64_t slot = 0;  // 0..127

    std::int64_t offset() const noexcept { return set_list.slot_offset(slot); }
    std::int64_t record_size() const noexcept { return set_list.record_size; }
    bool operator==(const Sbk1SlotPlace&) const = default;
};

// Every writable Set List of the buffer's SBK1 chunks, in chunk and list order: chunks whose
// header the reader would decode, record size 542 or 543, and only lists that end inside the
// chunk (the reader lets the last list's trailer run past it; a writer does not).
std::vector<Sbk1SetListPlace> sbk1_set_list_places(ByteView data, const std::vector<PcgChunk>& chunks);
// The writable Set List that starts at `set_list_offset`; ValueError saying why when there is none.
Sbk1SetListPlace sbk1_set_list_place(ByteView data, const std::vector<PcgChunk>& chunks, std::int64_t set_list_offset);
// The slot record that starts at `slot_offset` (a PcgSetListSlot's offset); ValueError when it is
// not the start of a slot record of a writable Set List.
Sbk1SlotPlace sbk1_slot_place(ByteView data, const std::vector<PcgChunk>& chunks, std::int64_t slot_offset);
// Checks a place against the buffer as it is now (chunk tag and length, Set List count and size,
// position, containment); ValueError naming what does not hold. Every writer runs it first.
void check_sbk1_place(ByteView data, const Sbk1SetListPlace& place);

// ---------------------------------------------------------------------------------------------
// Slot writers

// SBK1_TYPE_PROGRAM for "Program", SBK1_TYPE_COMBI for every other kind.
int sbk1_patch_type_for_object(std::string_view object_type) noexcept;

// The empty slot record of that size (Program, bank 0, patch 0, hold time 6, volume 127);
// ValueError for a size below 29.
Bytes empty_sbk1_slot_record(std::int64_t record_size);
// Replaces the record with the empty slot (Program, bank 0, patch 0, hold time 6, volume 127).
void write_empty_sbk1_slot(std::span<std::uint8_t> data, const Sbk1SlotPlace& place);
// The same for the Set List's first `count` slots (at most its 128), its place checked once for all.
void write_empty_sbk1_slots(std::span<std::uint8_t> data, const Sbk1SetListPlace& place, std::int64_t count);

struct Sbk1SlotTarget {
    std::string name;          // folded to keyboard text, at most 24 bytes, NUL-filled
    std::int64_t patch_type = SBK1_TYPE_PROGRAM;  // only its two low bits are stored
    std::int64_t bank_index = 0;                  // 0..31
    std::int64_t patch_number = 0;                // 0..127
};
// Sets name, patch type, bank index and patch number; with `reset_record` the record is emptied
// first. ValueError "patch_number must be 0..127, got N" / "bank_index must be 0..31, got N".
void write_sbk1_slot_fields(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, const Sbk1SlotTarget& target,
                            bool reset_record = false);

// Sets only bank index and patch number. ValueError "patch must be 0..127, got N" /
// "bank must be 0..31 (a Set List cannot reach a bank above 31), got N".
void repoint_sbk1_slot(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, std::int64_t bank, std::int64_t patch);

// Sets the comment (keyboard text with line breaks, at most 511 bytes, NUL-filled to 512).
void write_sbk1_slot_comment(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, std::string_view comment);

// Sets the colour. ValueError "color must be 0..15, got N".
void write_sbk1_slot_color(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, std::int64_t color);

// Slot settings from a settings map ("font", "transpose", "holdTime", "volume", "keyboardTrack",
// "dynamics", "dynamicsOn"; other keys ignored). Font and transpose are refused out of range
// ("font must be 0..4, got N", "transpose must be -24..24, got N"), every other value is brought
// into range; dynamics only exist in 543-byte records. All values are converted and checked
// before the first byte is written.
void write_sbk1_slot_settings(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, const Json& settings);

// The same four writers for one slot record held on its own (record at offset 0 of `record`,
// `record_size` telling a 543-byte NAUTILUS record from a 542-byte DUDERU one); same refusals,
// plus a ValueError for a buffer too short for the field.
void repoint_sbk1_record(std::span<std::uint8_t> record, std::int64_t bank, std::int64_t patch);
void write_sbk1_record_comment(std::span<std::uint8_t> record, std::string_view comment, std::int64_t record_size);
void write_sbk1_record_color(std::span<std::uint8_t> record, std::int64_t color);
void write_sbk1_record_settings(std::span<std::uint8_t> record, const Json& settings, std::int64_t record_size);

// Set List settings ("eqBypass", "eqTrim", "eqBands", "controlMode", "controlFromSlot",
// "slotStyle"); EQ and slot style are always written (missing keys: trim 99, bypass off, bands
// 0, style 0), control mode and control from slot only for DUDERU (542-byte) Set Lists and only
// when given. Bytes 13..15 are never written.
void write_sbk1_set_list_settings(std::span<std::uint8_t> data, const Sbk1SetListPlace& place, const Json& settings);

namespace sbk1_detail {
// Bank label helpers for modules that still name banks by label: the number after the first
// "Bank " in a label (-1 when none), and the bank byte guessed from it (absent for 0 or none;
// n - 1 up to 5; n + 10 above).
std::int64_t bank_number(std::string_view label);
std::optional<std::int64_t> guess_bank_byte(std::string_view label);
}  // namespace sbk1_detail

// ---------------------------------------------------------------------------------------------
// Slot references

// Name and reference fields of one slot record.
struct Sbk1SlotFields {
    std::string name;               // up to the first NUL, non-ASCII bytes dropped, not trimmed
    int patch_type = 0;             // byte 24 bits 0..1
    int bank_index = 0;             // byte 25 bits 0..4, the bank byte as stored
    int patch_number = 0;           // byte 26, all 8 bits

    // "name", "patch_type", "bank_index", "patch_number".
    Json to_json() const;
    bool operator==(const Sbk1SlotFields&) const = default;
};
// ValueError when the reference fields lie past the end of `data`.
Sbk1SlotFields read_sbk1_slot_fields(ByteView data, std::int64_t slot_offset);

// (kind, bank ordinal) of a learnt bank byte.
struct Sbk1BankKey {
    std::string object_type;
    std::int64_t bank_index = 0;
    auto operator<=>(const Sbk1BankKey&) const = default;
};

// Two or more slots of a set taught different bytes for one bank. The map keeps the byte most of
// them taught (between as many, the one taught last); the caller should say so rather than let a
// bank be redirected silently.
struct Sbk1BankByteConflict {
    std::string object_type;
    std::int64_t bank_index = 0;
    std::vector<std::int64_t> bytes;  // every byte taught, distinct, in the order first taught
    std::int64_t chosen_byte = 0;     // the byte the map keeps

    // "objectType", "bankIndex", "bytes", "chosenByte".
    Json to_json() const;
    bool operator==(const Sbk1BankByteConflict&) const = default;
};

// Which bank byte a set's slots use for which bank, learnt from its SBK1 Set Lists.
struct Sbk1BankByteMap {
    std::map<Sbk1BankKey, std::int64_t> bytes;
    std::map<Sbk1BankKey, std::int64_t> slots;    // how many slots taught the byte kept
    std::vector<Sbk1BankByteConflict> conflicts;  // in key order

    bool empty() const noexcept { return bytes.empty(); }
    std::optional<std::int64_t> find(std::string_view object_type, std::int64_t bank_index) const;
};

// Learns from every SBK1 slot whose target the reader matched by a single name ("medium"):
// its reference must be type byte, bank byte, any patch, 6, with the type byte exactly 1 for a
// Program and 0 for a Combination. Where slots teach a bank different bytes, most slots decide.
// ValueError when such a slot's reference is not hexadecimal.
Sbk1BankByteMap learn_sbk1_bank_byte_map(const PcgInventory& inventory);

// The four reference bytes (type, bank byte, slot, 6) for a target, or absent when the slot is
// outside 0..255, the ordinal negative, or the bank byte above 31. The bank byte comes from the
// learnt map, else the device bank id (when 0 or more), else the ordinal's device bank id.
std::optional<SlotReference> encode_sbk1_reference(std::string_view object_type, std::string_view bank_label,
                                                   std::int64_t bank_index, std::int64_t slot_index,
                                                   const Sbk1BankByteMap* bank_byte_map = nullptr,
                                                   std::optional<std::int64_t> device_bank_id = std::nullopt);

// PROGRAM_TAIL for "Program", COMBINATION_TAIL for every other kind.
Bytes sbk1_slot_tail(std::string_view object_type);

// {"mappedBanks", "entries": [{"objectType", "bankIndex", "bankByte"}...], "conflicts": [...]}.
Json sbk1_codec_summary(const PcgInventory& inventory);

// ---------------------------------------------------------------------------------------------
// Opaque references and native opaque slots

// (SDB1 pattern, SBK1 pattern) of an opaque slot: the first goes into the SDB1 entry.
std::pair<SlotReference, SlotReference> opaque_name_reference_pair() noexcept;
bool is_opaque_shared_reference(ByteView reference) noexcept;
// True when bytes 24..27 are zero and the reference moved forward by `slot_index` ends in 6.
bool is_native_opaque_sbk1_record(ByteView record, std::int64_t slot_index) noexcept;
// The name of a shifted record, read from min(max(0, slot_index), field size - 1) on.
// ValueError when the field does not lie inside `data` or its size is below 1.
std::string read_shifted_sbk1_name(ByteView data, std::int64_t offset, std::int64_t slot_index,
                                   std::int64_t name_field_size = SBK1_SLOT_NAME_SIZE);
// Replaces the record with a native opaque one: name, reference and volume moved forward by the
// slot's index; everything else zero.
void write_native_opaque_sbk1_slot(std::span<std::uint8_t> data, const Sbk1SlotPlace& place,
                                   std::string_view display_name, ByteView reference_bytes);

}  // namespace quorvex
