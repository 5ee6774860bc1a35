// bank_pruning: drops from an edited .PCG the banks it does not need.
//
// An edited set is saved whole, but the keyboard loads a set faster and keeps more of the
// user's other banks when the file carries only what changed. This module leaves out every
// Program and Combination bank whose bytes equal those of the set as it was opened and that no
// Set List slot plays, clears the bank's DIV1 presence bit, shortens PRG1 / CMB1 and PCG1, and
// replaces the file only after a read-back check of a temporary copy. It works on whole chunks:
// a strict walk of the chunk headers (never of the payloads) tells where each chunk lies, so
// bytes inside a chunk, such as the INI2 / INI1 index entries that begin with bank tags, are
// never taken for a chunk. The bank editor calls it on save; the empty base builder and the bank
// transplant reuse the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_text.hpp"

namespace quorvex::bank_pruning {

// The PCG1 chunk begins at 16, after the file header: its length field is at 20, its children
// run from 28 to the end of the file.
inline constexpr std::size_t PCG1_LENGTH_OFFSET = 20;
inline constexpr std::size_t PCG1_CHILDREN_OFFSET = 28;
inline constexpr std::size_t CHUNK_HEADER = 12;

// One chunk as the strict walk found it.
struct Chunk {
    std::string tag;          // four bytes read as Latin-1
    std::size_t offset = 0;   // absolute offset of the tag
    std::uint32_t length = 0; // payload bytes after the 12-byte header

    // Where the next sibling begins.
    std::size_t end() const noexcept { return offset + CHUNK_HEADER + length; }
    std::size_t payload_offset() const noexcept { return offset + CHUNK_HEADER; }
    bool operator==(const Chunk&) const = default;
};

// The run of sibling chunks that fills [start, end) exactly. ValueError "unreadable chunk at N"
// for a tag that is not letters and digits or a chunk running past `end`, "chunks end at N, not
// M" for a run that stops short; a header beyond the data is a short-read ValueError.
std::vector<Chunk> walk(ByteView data, std::size_t start, std::size_t end);

// Tags of the chunks directly inside PCG1 of a .PCG's bytes in memory (walked from 28 to the
// end); absent when they cannot be walked.
std::optional<std::set<std::string>> top_level_tags(ByteView data);

// ---------------------------------------------------------------------------------------------
// DIV1 presence bits

inline constexpr std::uint32_t NAUTILUS_DIV1_SIZE = 60;
inline constexpr std::uint32_t DUDERU_DIV1_SIZE = 44;
inline constexpr int PROGRAM_GROUP_BANKS = 20;
inline constexpr int COMBINATION_WORD = 5;
inline constexpr int COMBINATION_TAIL_WORD = 6;
inline constexpr std::uint32_t COMBINATION_TAIL_WITH = 15;
inline constexpr std::uint32_t COMBINATION_TAIL_WITHOUT = 14;
inline constexpr std::string_view EVERY_BANK_IN_USE = "every bank is in use";

// The container chunk tag whose children are banks, with the kind of their objects.
inline const std::map<std::string, std::string, std::less<>>& bank_containers() {
    static const std::map<std::string, std::string, std::less<>> containers{{"PRG1", "Program"},
                                                                            {"CMB1", "Combination"}};
    return containers;
}

// Where one keyboard keeps its DIV1 presence bits.
struct Div1Layout {
    std::string_view platform;    // model key, named in refusals
    std::uint32_t size;           // the DIV1 length field
    int program_first_word;
    int groups;                   // Program bank groups of 20, two words each
    int combination_word;
    int tail_word;                // low half: COMBINATION_TAIL_WITH or COMBINATION_TAIL_WITHOUT
    bool tail_needs_last_bank;    // the tail says "with" only while Combination bank 13 stays
    bool programs_optional;       // a prune may drop every Program bank
};
inline constexpr Div1Layout NAUTILUS_LAYOUT{"nautilus", NAUTILUS_DIV1_SIZE, 1, 2, COMBINATION_WORD,
                                            COMBINATION_TAIL_WORD, false, false};
inline constexpr Div1Layout DUDERU_LAYOUT{"duderu", DUDERU_DIV1_SIZE, 1, 1, 3, 4, true, true};

// DUDERU DIV1 words (11 big-endian words). A banks word marks its chunk in its upper half; a tail
// word holds DIV1_TAIL_WITH or DIV1_TAIL_WITHOUT whole; the Global word's byte 3 marks GLB1 and
// byte 1 SLS1 (byte 0 is the most significant).
inline constexpr int DIV1_KIT_BANKS = 5;
inline constexpr int DIV1_KIT_TAIL = 6;
inline constexpr int DIV1_WSQ_BANKS = 7;
inline constexpr int DIV1_WSQ_TAIL = 8;
inline constexpr int DIV1_GLOBAL = 9;
inline constexpr std::uint32_t DIV1_TAIL_WITH = 16;
inline constexpr std::uint32_t DIV1_TAIL_WITHOUT = 15;

// NAUTILUS DIV1 words (15). The kit tail's lower half reads 16/15, the Wave Sequence tail's 21/20;
// the flags word's byte 3 marks GLB1, byte 1 SLS1 and byte 0 DPI1.
inline constexpr int N_KIT_BANKS = 7;
inline constexpr int N_KIT_TAIL = 8;
inline constexpr int N_ARP_BANKS = 9;
inline constexpr int N_WSQ_BANKS = 11;
inline constexpr int N_WSQ_TAIL = 12;
inline constexpr int N_FLAGS = 13;
inline constexpr std::uint32_t N_WSQ_TAIL_WITH = 21;
inline constexpr std::uint32_t N_WSQ_TAIL_WITHOUT = 20;

// The first top-level chunk whose DIV1 mark disagrees with whether the file holds it, tested in
// the keyboard's order: on a DUDERU (`nautilus` false) DKT1, WSQ1, GLB1, SLS1; on a NAUTILUS DKT1,
// WSQ1, ARP1, GLB1, SLS1, DPI1. `words` are the DIV1 payload's words (11 or 15), `tags` the tags
// of PCG1's children. None when every mark is right.
std::optional<std::string> div1_set_object_mismatch(const std::vector<std::uint32_t>& words, bool nautilus,
                                                    const std::set<std::string, std::less<>>& tags);

// A presence bit: bit `bit` (0..15) of the high half of DIV1 word `word`.
struct PresenceBit {
    int word = 0;
    int bit = 0;
    bool operator==(const PresenceBit&) const = default;
};

// Absent for the GM banks (6..16), ids past the layout's groups and negative ids.
std::optional<PresenceBit> program_presence_bit(std::int64_t device_bank_id,
                                                const Div1Layout& layout = NAUTILUS_LAYOUT);
// Banks 0..13; absent otherwise.
std::optional<PresenceBit> combination_presence_bit(std::int64_t device_bank_id,
                                                    const Div1Layout& layout = NAUTILUS_LAYOUT);

// (object kind, device bank id): a bank across the file, its reference and the read-back.
using BankKey = std::pair<std::string, std::int64_t>;

// Whether the high halves of the Program and Combination words mark exactly these banks; false
// as soon as one bank has no presence bit. Low halves and other words play no part.
bool marks_match(const std::vector<std::uint32_t>& words, const Div1Layout& layout, const std::set<BankKey>& banks);
// Clears a set bit and says so; false, nothing changed, for an absent or clear bit.
bool clear(std::vector<std::uint32_t>& words, std::optional<PresenceBit> bit);

// ---------------------------------------------------------------------------------------------
// Pruning

struct BankPruneReport {
    bool applied = false;
    std::string reason;                // why nothing was done; empty when applied
    std::vector<std::string> dropped;  // labels of the banks left out, in file order
    std::vector<std::string> kept;     // labels of the banks written, in file order
    // Of those, the banks written as the base holds them, byte for byte, and why each had to stay:
    // "played" (a Set List slot the file writes plays it), "changed" (the same, when only the slots
    // that differ from the reference count), "placed" (a bank after it is found by its place),
    // "needed" (the file must hold a Program bank, or the caller named it).
    struct AsSaved {
        std::string label;
        std::string why;
    };
    std::vector<AsSaved> kept_as_saved;
    std::int64_t bytes_before = 0;
    std::int64_t bytes_after = 0;

    // The file now holds no bank a prune could leave out.
    bool holds_only_used_banks() const { return applied || reason == EVERY_BANK_IN_USE; }
    // Keys "applied", "reason", "dropped", "kept", "kept_as_saved" [{"label", "why"}...],
    // "bytes_before", "bytes_after".
    Json to_json() const;
};

// The bank of `label` in `inventory` as the keyboard and the window name it ("Program USER-A"), for
// a set of the keyboard `platform`; the label itself where the keyboard gives it no name.
std::string keyboard_bank_name(const PcgInventory& inventory, std::string_view label, std::string_view platform);

// Why banks the file holds exactly as the user's set holds them are there all the same, one
// sentence per reason, for `banks` of (name, why as in BankPruneReport::AsSaved); "It holds …"
// when `first`, else "It also holds …".
std::string as_saved_sentence(const std::vector<std::pair<std::string, std::string>>& banks, bool first);

// Makes the report a refusal: sets the reason, empties both lists.
BankPruneReport& refuse(BankPruneReport& report, std::string reason);

// Leaves out of the DUDERU or NAUTILUS file `relative` below the held folder `folder` every bank that equals the bank of
// the same key in `pristine_pcg_path`, that no assigned Set List slot plays (with
// `changed_set_list_slots_only`, only slots whose record differs from the reference's count) and
// that `keep` does not name. Writes "<name>.prune" beside the file, reads it back, and renames it
// over the file only when the read-back finds no warning, wrong checksum or missing bank. A
// refusal comes back in the report with the file untouched; read and write faults propagate
// (the temporary file is removed first). Every step goes beneath `folder`.
BankPruneReport prune_unused_banks(const Dir& folder, const std::filesystem::path& relative,
                                   const std::filesystem::path& pristine_pcg_path, const std::set<BankKey>& keep = {},
                                   bool changed_set_list_slots_only = false);
// The same on a .PCG held in memory (`data`, inventoried as `inventory`, named `shown`, a set of
// the keyboard `model`): the rewrite is checked as its read-back would be, and `rewritten`
// receives it only when it is applied; `data` stays as it is. The pristine base is read as a file
// of `pristine_set` (none: the engine's own copy, or a file named by itself).
BankPruneReport prune_unused_banks(const Bytes& data, const PcgInventory& inventory, std::string_view shown,
                                   std::string_view model, const std::filesystem::path& pristine_pcg_path,
                                   const std::set<BankKey>& keep, bool changed_set_list_slots_only,
                                   std::optional<Bytes>& rewritten, const SetRef& pristine_set = {});

}  // namespace quorvex::bank_pruning
