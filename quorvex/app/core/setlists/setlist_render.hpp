// setlist_render: Set List data as the keyboard's own Set List screen shows it.
//
// A slot view names what the screen prints for one slot (bank label such as I-A or U-AA, the
// reference text "PRG I-A 005", the sound's name, colour, comment and slot settings); a Set List
// view holds the list's number, name, keyboard word ("nautilus" or "duderu"), its 128 slot views
// and its settings. read_set_list reads a stored Set List of a set's .PCG this way. The stored
// donor slot record a chosen sound was taken from is read one record at a time and kept in the
// caller's cache for its run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "parsers/chunk_reader.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct PatchSelection;

// Slot records already read during one caller's run, by resolved .PCG path and record offset.
struct SourceRecordCache {
    std::map<std::string, std::map<std::int64_t, Bytes>> records;
};

// The stored SBK1 slot record of the donor Set List slot the sound came from (its
// `source_set_list_index` and `source_set_list_slot`, else `target_slot`, else 0; the file
// `source_setlist_pcg_path`, else the source .PCG); fewer bytes when the file ends first. None when
// the sound names no such slot, a number is not a whole number, or a file cannot be read.
std::optional<Bytes> source_record(const PatchSelection& patch, SourceRecordCache& cache);

namespace setlist_render {

// Slot kinds as the chunk reader reports them in a slot's ref_type.
inline constexpr std::int64_t COMBINATION = 0;
inline constexpr std::int64_t PROGRAM = 1;
inline constexpr std::int64_t SONG = 2;

// The label the screen prints for a bank: the keyboard's bank name with "INT-" shortened to "I-"
// and "USER-" to "U-"; a bank the keyboard does not name reads "GM" on a DUDERU and "" on a
// NAUTILUS. Kinds other than COMBINATION are labelled from the Program banks. The bank is a whole
// number or a text of one (ValueError otherwise).
std::string screen_bank(std::int64_t kind, const Json& bank, std::string_view platform);
// "PRG I-A 005", "CMB U-AA 127", "SNG 003" (a Song has no bank label); numbers keep all digits.
std::string slot_reference(std::int64_t kind, std::string_view bank_label, std::int64_t number);
// The view of a slot that holds nothing: Program bank 0 number 0, volume 127, hold time 6,
// showing `sound_name` (18 keys).
Json empty_slot(std::int64_t index, std::string_view platform, std::string_view sound_name);

// The name of the sound (kind, bank, number) plays, or none.
using NameResolver = std::function<std::optional<std::string>(std::int64_t kind, std::int64_t bank, std::int64_t number)>;
// One stored Set List as the screen shows it: {"number", "name", "platform", "slots", then the
// list settings}. At most 128 slot views; a record or trailer cut short by the end of the bytes
// fails with the decoder's ValueError.
Json read_set_list(const PcgInventory& inventory, ByteView data, const PcgSetListMap& sl_map, std::string_view platform,
                   const NameResolver& resolve_name);
// "bypassed", "custom" or "flat" for a Set List's settings (null or {} reads flat). ValueError
// for a band or trim that is not a whole number.
std::string set_list_eq_state(const Json& settings);

}  // namespace setlist_render

}  // namespace quorvex
