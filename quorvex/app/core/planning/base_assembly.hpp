// base_assembly: cuts one of the user's sets down to the empty base .PCG of a new set.
//
// build_empty_base_pcg copies a DUDERU or NAUTILUS .PCG with an Init record in every Program and
// Combination slot (each bank's first record keeps its identity tag), blank Set Lists, repaired
// bank checksums and, on request, without the set objects (Drum Kits, Wave Sequences, Global,
// drum patterns and, on a NAUTILUS, ARP1). Init records are never composed: they are copied out of
// a real .PCG, the source first, then other sets of the same keyboard; init_object_for offers the
// same search to the tidy and edit operations. The two Global operations take a NAUTILUS GLB1
// chunk out of one image and put it into another. Stripping and the Global operations work on
// images in memory; only the build reads and writes files. The merge planner's emptied-copy step
// calls the build; nothing here keeps state between calls.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/slot_condition.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "parsers/set_files.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/byte_view.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_text.hpp"

namespace quorvex::base_assembly {

// ---------------------------------------------------------------------------------------------
// Constants

// Object names of an empty HD-1 and EXi Program, and of an empty Combination in order of
// preference; the slot-state module owns the lists.
using slot_occupancy::INIT_COMBI_NAMES;
using slot_occupancy::INIT_PROGRAM_NAMES;
inline constexpr std::string_view INIT_HD1_PROGRAM_NAME = INIT_PROGRAM_NAMES[0];
inline constexpr std::string_view INIT_EXI_PROGRAM_NAME = INIT_PROGRAM_NAMES[1];

// The first bytes of every Program and Combination record; a bank's first record carries the
// bank's identity there.
inline constexpr std::size_t IDENTITY_TAG_SIZE = slot_occupancy::LEAD_SIZE;
inline constexpr std::size_t SET_LIST_NAME_SIZE = SBK1_SET_LIST_NAME_SIZE;

using bank_pruning::DUDERU_DIV1_SIZE;
using bank_pruning::NAUTILUS_DIV1_SIZE;

inline constexpr std::array<std::string_view, 4> DUDERU_SET_OBJECT_CHUNKS{"DKT1", "WSQ1", "GLB1", "DPI1"};
inline constexpr std::array<std::string_view, 5> NAUTILUS_SET_OBJECT_CHUNKS{"DKT1", "ARP1", "WSQ1", "GLB1", "DPI1"};
// A NAUTILUS Global goes after the last of these.
inline constexpr std::array<std::string_view, 7> N_BEFORE_GLOBAL{"DIV1", "SLS1", "PRG1", "CMB1", "DKT1", "ARP1", "WSQ1"};
// Payload length of a NAUTILUS GLB1 chunk (24,718 bytes with its header).
inline constexpr std::uint32_t NAUTILUS_GLOBAL_LENGTH = 24706;

// The DIV1 words that mark the set objects (bank_pruning's).
using bank_pruning::DIV1_GLOBAL;
using bank_pruning::DIV1_KIT_BANKS;
using bank_pruning::DIV1_KIT_TAIL;
using bank_pruning::DIV1_TAIL_WITH;
using bank_pruning::DIV1_TAIL_WITHOUT;
using bank_pruning::DIV1_WSQ_BANKS;
using bank_pruning::DIV1_WSQ_TAIL;
using bank_pruning::N_ARP_BANKS;
using bank_pruning::N_FLAGS;
using bank_pruning::N_KIT_BANKS;
using bank_pruning::N_KIT_TAIL;
using bank_pruning::N_WSQ_BANKS;
using bank_pruning::N_WSQ_TAIL;
using bank_pruning::N_WSQ_TAIL_WITH;
using bank_pruning::N_WSQ_TAIL_WITHOUT;

// Refusals.
inline constexpr std::string_view NOT_DUDERU_DIV1 = "not a Duderu PCG with a 44-byte DIV1";
inline constexpr std::string_view NOT_NAUTILUS_DIV1 = "not a NAUTILUS PCG with a 60-byte DIV1";
inline constexpr std::string_view DUDERU_GLOBAL_MISMATCH = "DIV1 word 9 does not match the file's GLB1 and SLS1";
inline constexpr std::string_view NOT_A_GLOBAL_CHUNK = "not a whole GLB1 chunk";
inline constexpr std::string_view ALREADY_HOLDS_GLOBAL = "the file already holds a Global";
inline constexpr std::string_view STRAY_GLOBAL_FLAG = "DIV1 marks a Global the file does not hold";
inline constexpr std::string_view ONLY_DUDERU_OR_NAUTILUS = "only a DUDERU or NAUTILUS set can be cut down to an empty base";
inline constexpr std::string_view NO_INIT_PROGRAM =
    " contains no 'Init Program' object to copy. A base can only be derived from a PCG that still has at least one "
    "unused program slot.";
// Follows the source file name when no Init Combination is at hand: its Combination banks stay as
// they are, the set's own Combinations in them.
inline constexpr std::string_view NO_INIT_COMBINATION =
    " contains no 'Init Combination' object; combination banks were left as they are and will not be available for "
    "transplants.";

// ---------------------------------------------------------------------------------------------
// Empty base build

struct EmptyBaseResult {
    std::string source_pcg;       // normalised path text
    std::string destination_pcg;  // normalised path text
    std::string platform;         // detect_model_profile of the source
    std::int64_t program_slots_blanked = 0;
    std::int64_t combi_slots_blanked = 0;
    std::int64_t set_list_slots_blanked = 0;
    std::int64_t set_list_names_blanked = 0;
    std::int64_t checksum_bytes_fixed = 0;
    std::vector<std::string> warnings;
    std::vector<std::string> chunks_removed;  // tags of the set-object chunks left out, in file order

    // The ten fields by their own names, in field order.
    Json to_json() const;
};

// The empty base of `source_pcg`, built into `working`, nothing written: the caller writes the
// bytes whole where it holds the folder (`destination_name` is what the result names). Init records
// the source lacks are borrowed from `init_sources` of the same keyboard, each with a warning.
// ValueError "<file> contains no 'Init Program' object ..." when no Init Program of either engine
// is found, ONLY_DUDERU_OR_NAUTILUS when stripping is asked of another keyboard's file, the
// stripping refusals, "<bank>: slot NNN runs past the end of the file" for a bank map that does
// not fit the file; file-system faults of the source pass unchanged. An SBK1 Set List whose
// records do not lie inside their chunk is left as it is, with a warning, and so is a file whose
// chunk tree is not whole enough for the checksum repair (its warnings are kept). `source_bytes`:
// the source's bytes as the caller read them already (none: the source is read here). The source
// and each Init source are read as the file of the set `sets` names for it (none: of no set).
EmptyBaseResult build_empty_base_bytes(const std::filesystem::path& source_pcg, std::string_view destination_name,
                                       Bytes& working, bool blank_set_lists = true,
                                       const std::vector<std::filesystem::path>& init_sources = {},
                                       bool strip_set_objects = false, const Bytes* source_bytes = nullptr,
                                       const SetsByFile& sets = {});

// Notes the Init records the set could lend an empty base, from its bytes and inventory as read
// while the file had `identity`, so that a later build borrowing from it need not read it again.
// Nothing is noted when the file no longer has that identity or has not settled.
void remember_lendable_inits(const SetRef& set, const std::filesystem::path& pcg, const FileIdentity& identity,
                             ByteView data, const PcgInventory& inventory);
// The same for a .PCG of the set the run in force names.
void remember_lendable_inits(const std::filesystem::path& pcg, const FileIdentity& identity, ByteView data,
                             const PcgInventory& inventory);

// ---------------------------------------------------------------------------------------------
// Set-object stripping (images in memory; the input is never changed and no checksum is touched)

struct StrippedPcg {
    Bytes data;                        // the file without the set-object chunks
    std::vector<std::string> removed;  // their tags in file order, a repeated tag once per chunk
};

// The DUDERU file without DKT1, WSQ1, GLB1 and DPI1, DIV1 rewritten to say so and the PCG1 length
// fitted. ValueError: the walk's "unreadable chunk at N" / "chunks end at N, not M",
// NOT_DUDERU_DIV1, "DIV1 words 5-6 do not match the file's DKT1" (7-8 and WSQ1),
// DUDERU_GLOBAL_MISMATCH. Every check runs before anything is built.
StrippedPcg strip_duderu_set_objects(ByteView data);
// The same for a NAUTILUS file, ARP1 included. ValueError: the walk's messages,
// NOT_NAUTILUS_DIV1, "DIV1 does not match the file's <tag>" for the first failing test of DKT1,
// WSQ1, ARP1, GLB1, SLS1, DPI1.
StrippedPcg strip_nautilus_set_objects(ByteView data);

// ---------------------------------------------------------------------------------------------
// NAUTILUS Global chunk (images in memory)

// A copy of the first top-level GLB1 chunk of payload length NAUTILUS_GLOBAL_LENGTH, header
// included; absent for a file without one or one that cannot be walked.
std::optional<Bytes> nautilus_global_chunk(ByteView data);
// `data` with `global_chunk` inserted after the last of N_BEFORE_GLOBAL, the Global flag set and
// the PCG1 length fitted. ValueError, in this order: NOT_A_GLOBAL_CHUNK, the walk's messages,
// ALREADY_HOLDS_GLOBAL, NOT_NAUTILUS_DIV1, STRAY_GLOBAL_FLAG.
Bytes add_nautilus_global(ByteView data, ByteView global_chunk);

// ---------------------------------------------------------------------------------------------
// Init object harvest

using IdentityTag = std::array<std::uint8_t, IDENTITY_TAG_SIZE>;

// One record of a slot named one of `names` (trimmed, exact case) in the banks of that kind (and
// that chunk tag when given), in this order of preference: the first free record of an all-Init
// bank (every slot an Init name or empty), the first free one anywhere, the first of an all-Init
// bank, the first of full length. Free means slot_condition finds it FREE against the compiled
// Inits and the file's own repeated Inits. Absent when there is none.
std::optional<Bytes> harvest_init_blob(ByteView data, const PcgInventory& inventory, std::string_view object_type,
                                       std::span<const std::string_view> names,
                                       std::optional<std::string_view> source_tag = std::nullopt);
// The known Init records a harvest judges by: the compiled ones and those the file repeats.
slot_occupancy::KnownInits known_inits(ByteView data, const PcgInventory& inventory);
// The same with the known Inits already gathered (the build reuses them across its calls).
std::optional<Bytes> harvest_init_blob(ByteView data, const PcgInventory& inventory, std::string_view object_type,
                                       std::span<const std::string_view> names,
                                       std::optional<std::string_view> source_tag,
                                       const slot_occupancy::KnownInits& known);
// The Init Combination, else an Init Combi.
std::optional<Bytes> harvest_init_combi(ByteView data, const PcgInventory& inventory);
std::optional<Bytes> harvest_init_combi(ByteView data, const PcgInventory& inventory,
                                        const slot_occupancy::KnownInits& known);
// The identity tag that most Init-named slots outside a bank's first slot carry; the first met
// wins a tie. Absent when no such slot is met.
std::optional<IdentityTag> harvest_object_lead(ByteView data, const PcgInventory& inventory,
                                               std::string_view object_type, std::span<const std::string_view> names,
                                               std::optional<std::string_view> source_tag = std::nullopt);
// An Init record of exactly `size` bytes from `set`'s .PCG `path` for a bank of kind `object_type`
// and chunk tag `tag` (an HD-1 Program must pass the Program writer's Init template check).
// Absent when the file cannot be read or parsed or holds none.
std::optional<Bytes> harvest(const SetRef& set, const std::filesystem::path& path, std::string_view object_type,
                             std::string_view tag, std::int64_t size);
// The Init object for a slot of that kind, bank tag and record size, as the `size` bytes from its
// name on (what a tidy writes into a slot): from `donor_pcg` (when not empty) first, then from
// each of `other_sources` in order (an entry equal to the donor left out), each read once as the
// file of the set `sets` names for it. Absent when no file yields one; never fails for a missing
// record.
std::optional<Bytes> init_object_for(std::string_view object_type, std::string_view tag, std::int64_t size,
                                     const std::filesystem::path& donor_pcg,
                                     const std::vector<std::filesystem::path>& other_sources, const SetsByFile& sets);
// The same, each file read as the file of the set the run in force names for it.
std::optional<Bytes> init_object_for(std::string_view object_type, std::string_view tag, std::int64_t size,
                                     const std::filesystem::path& donor_pcg,
                                     const std::vector<std::filesystem::path>& other_sources = {});

}  // namespace quorvex::base_assembly
