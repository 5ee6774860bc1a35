// list_editing: Set List edits made in place inside the bytes of a set's .PCG.
//
// ListLayout locates every SBK1 Set List, slot record and 16-byte trailer of the file that holds
// a set's Set Lists (and the SDB1 name copies beside them); the settings writers check slot and
// Set List settings against the keyboard's ranges and write them into one record; apply_set_list
// applies a whole Set List change of a tidy or Edit my set operation and returns which slots it
// touched with what each should now play, keeping the SDB1 names in step. Records are copied from
// the bytes before the operation and written into the working bytes, so a permutation needs no
// scratch space. Refusals are SetListErrors (one sentence for the user); apply_set_list turns
// every refusal into a TidyError.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/chunk_reader.hpp"
#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// A Set List edit inside a .PCG that cannot be made; the message is one sentence for the user.
QUORVEX_FAULT(SetListError, ValueError)
// A TidyError ends the application of one tidy or Edit my set operation; its message is one
// sentence for the user. Where it stands for a lower fault, that fault is attached as the nested
// exception (std::throw_with_nested), so logs keep the cause.
QUORVEX_FAULT(TidyError, ValueError)

namespace list_editing {

inline constexpr std::int64_t SLOTS = 128;
inline constexpr std::int64_t LISTS = 128;
inline constexpr std::int64_t NAME_SIZE = 24;
// Bytes 24..28 of an empty slot record: Program, bank 0, number 0, hold time 6, volume 127.
inline constexpr std::array<std::uint8_t, 5> EMPTY_SLOT_HEAD{0x01, 0x00, 0x00, 0x06, 0x7F};

// File roles of a set's buffers.
inline constexpr std::string_view PRIMARY = "primary";
inline constexpr std::string_view COMPANION = "companion";

// File role -> that file's bytes; a set without a companion has no entry for it.
using FileBuffers = std::map<std::string, Bytes>;

// record_size bytes of zeros with EMPTY_SLOT_HEAD at 24..28 (record_size is at least 29).
Bytes empty_slot(std::int64_t record_size);
// "Set List 007"; 1000 -> "Set List 1000".
std::string default_list_name(std::int64_t index);
// "companion" when the buffers hold bytes (empty ones too) under it, else "primary".
std::string lists_file(const FileBuffers& buffers);
// Exactly 24 bytes: the name folded to keyboard text, cut to 24 bytes, NUL-padded. A null or
// empty value gives 24 NULs; any other non-text value its text form.
Bytes encoded_name(const Json& name);

// Where the Set Lists of one .PCG lie. Built once per edit from the bytes before it; holds no
// copy of the bytes, so the reading operations take them (the same bytes or an edited copy).
class ListLayout {
public:
    // Refuses "This set's file holds no Set Lists." and "The Set Lists of this set could not be
    // read as the keyboard saved them."
    explicit ListLayout(ByteView data);
    // The same from an inventory already read from exactly these bytes.
    ListLayout(ByteView data, const PcgInventory& inventory);

    std::map<std::int64_t, PcgSetListMap> sbk;  // SBK1 Set Lists by index
    std::map<std::int64_t, PcgSetListMap> sdb;  // SDB1 Set Lists by index; empty without SDB1
    std::int64_t record_size = 0;               // 542 DUDERU, 543 NAUTILUS

    bool has(std::int64_t index) const;
    // Offsets of a Set List's name field, a slot record and the trailer; each refuses a Set List
    // or slot that is not there ("There is no Set List 131 in this set.", "There is no slot 128
    // in Set List 005 of this set.").
    std::int64_t list_at(std::int64_t index) const;
    std::int64_t slot_at(std::int64_t index, std::int64_t slot) const;
    std::int64_t trailer_at(std::int64_t index) const;
    // Copies of a slot record, and of a Set List's name field and trailer; cut short where the
    // bytes end.
    Bytes record(ByteView data, std::int64_t index, std::int64_t slot) const;
    std::pair<Bytes, Bytes> header(ByteView data, std::int64_t index) const;
};

// Checks every slot setting against the keyboard's ranges ("volume must be 0 to 127.", "holdTime
// must be a number.") and then writes them into the slot record at the start of `record`; a
// refusal leaves the record unchanged. Unknown keys are ignored.
void write_slot_settings(std::span<std::uint8_t> record, const Json& settings, std::int64_t record_size);
// Writes Set List settings into a 16-byte trailer one after another; a refusal may come after
// earlier settings were written, so callers pass a copy.
void write_list_settings(std::span<std::uint8_t> trailer, const Json& settings, std::int64_t record_size);
// Points a slot record at a Program or Combination (kind "Program" / "Combination").
void assign_slot(std::span<std::uint8_t> record, std::string_view kind, std::int64_t bank, std::int64_t number);

// What a touched slot should now play.
struct SlotInstruction {
    enum class Action { Copy, Empty, Self, Assign };
    Action action = Action::Self;
    std::string kind;         // Assign: "Program" or "Combination"
    std::int64_t first = 0;   // Copy: source list; Assign: bank
    std::int64_t second = 0;  // Copy: source slot; Assign: number

    // ["copy", list, slot], ["empty"], ["self"], ["assign", kind, bank, number].
    Json to_json() const;
    bool operator==(const SlotInstruction&) const = default;
};

struct SlotKey {
    std::string file;
    std::int64_t list = 0;
    std::int64_t slot = 0;
    auto operator<=>(const SlotKey&) const = default;
};

// Touched slots in the order first met, with their one instruction.
class TouchedSlots {
public:
    // Sets the instruction; `keep` leaves an instruction the slot already has.
    void set(const SlotKey& key, SlotInstruction instruction, bool keep = false);
    const SlotInstruction* find(const SlotKey& key) const;
    const std::vector<SlotKey>& keys() const noexcept { return order_; }
    std::size_t size() const noexcept { return order_.size(); }
    bool empty() const noexcept { return order_.empty(); }

private:
    std::vector<SlotKey> order_;
    std::map<SlotKey, SlotInstruction> instructions_;
};

// Applies one Set List change (keys "file", "slots", "lists", "slotNames", "listNames",
// "settings", "listSettings", "assign") to the working bytes in `buffers`, reading the layout and
// every copied record from `before_data`. Every refusal is a TidyError: a SetListError keeps its
// sentence; other value and type errors read "The Set List change could not be read: " and the
// error. Nothing is written before every slot and list entry was read and its source found.
// `before_inventories` may hold inventories read from exactly `before_data`, by role.
TouchedSlots apply_set_list(FileBuffers& buffers, const Json& set_list, const FileBuffers& before_data,
                            const std::map<std::string, PcgInventory>* before_inventories = nullptr);

// Copies the SBK1 names of the given slots and Set Lists over their SDB1 copies, and each slot's
// four reference bytes (record bytes 24..27) over its SDB1 entry's; Set Lists and slots the SDB1
// store lacks are skipped.
void sync_sdb1(std::span<std::uint8_t> data, const ListLayout& layout,
               const std::set<std::pair<std::int64_t, std::int64_t>>& slots, const std::set<std::int64_t>& lists);

}  // namespace list_editing
}  // namespace quorvex
