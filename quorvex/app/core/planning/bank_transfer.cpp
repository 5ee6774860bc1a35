/*
 * Decides which banks of a .PCG are free to be replaced, and puts whole donor banks in their
 * place. Filler tests use slot states worked out from the set's file when there are any, and the
 * slots' names otherwise. A transplant runs in three stages: checks that may refuse, a private
 * copy of the donor chunk that is retagged, remapped and checksummed, and then a splice into the
 * base bytes with the two enclosing lengths corrected. Planned runs share a map of parsed donors,
 * take Program banks first and inventory the image again before each transplant, because a bank of
 * another size shifts the offsets behind it. Their faults go into the result, while the
 * file-to-file variant lets them reach its caller.
 */
#include "core/planning/bank_transfer.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/platform/model_profile.hpp"
#include "core/platform/ms_remapping.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_transfer {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Filler banks

namespace {

// The slot-state service keys a bank without a label by its device bank id.
std::string state_label(const PcgBankMap& bank) {
    return bank.label.empty() ? std::to_string(bank.device_bank_id) : bank.label;
}

// The caller's states win over those worked out here. When both are null the result is null, which
// sends is_filler_bank to its test by name.
const slot_occupancy::BankOccupancy* resolved(const slot_occupancy::BankOccupancy* given, const SlotStates& worked_out) {
    return given ? given : worked_out.get();
}

}  // namespace

bool is_filler_bank(const PcgBankMap& bank, const slot_occupancy::BankOccupancy* states) {
    if (!states)
        return std::all_of(bank.slots.begin(), bank.slots.end(),
                           [](const PcgObjectSlot& slot) { return filler_names().count(slot.name) > 0; });
    const std::string label = state_label(bank);
    return std::all_of(bank.slots.begin(), bank.slots.end(), [&](const PcgObjectSlot& slot) {
        // The key must be built with the same label rule the states were stored under. A wrong
        // label finds nothing, and the bank then counts as holding content.
        auto state = states->find({bank.object_type, label, slot.index});
        return state && *state == slot_occupancy::FREE;
    });
}

// Null is an ordinary answer here: callers then judge the slots by name. File trouble therefore
// changes how a bank is judged but does not stop the planning.
SlotStates inventory_slot_conditions(const PcgInventory& inventory) {
    if (inventory.path.empty()) return nullptr;
    try {
        const fs::path path(inventory.path);
        // The inventory knows its file by its path alone: the set the planning run names it by.
        const SetRef set = run_set_of(path);
        // The status is taken through the same set reference that is used for reading, and a
        // folder or a missing file is turned away before any slot is judged.
        if (const std::optional<struct stat> status = set_file_status(set, path); !status || !S_ISREG(status->st_mode))
            return nullptr;
        return slot_occupancy::cached_bank_slot_conditions({set, path}, &inventory);
    } catch (const ValueError&) {
        return nullptr;
    } catch (const std::exception& fault) {
        // Only faults of the file system are turned into null; other exceptions go on to the
        // caller, so that a programming error is not mistaken for an unreadable set.
        if (!is_os_error(fault)) throw;
        return nullptr;
    }
}

// The returned pointers point into inventory.bank_maps, so the inventory must outlive them and its
// bank list must not change while they are in use.
std::vector<const PcgBankMap*> filler_banks(const PcgInventory& inventory, std::string_view object_type,
                                            const slot_occupancy::BankOccupancy* states) {
    // Worked out once for the whole loop. This local shared pointer also keeps the states alive
    // while resolved() hands out the bare pointer.
    const SlotStates worked_out = states ? nullptr : inventory_slot_conditions(inventory);
    std::vector<const PcgBankMap*> banks;
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == object_type && is_filler_bank(bank, resolved(states, worked_out)))
            banks.push_back(&bank);
    return banks;
}

// The complement of filler_banks for the same type and states: a bank falls in exactly one of the
// two. Two content banks with the same id give one entry, because the result is a set.
std::set<std::int64_t> used_device_bank_ids(const PcgInventory& inventory, std::string_view object_type,
                                            const slot_occupancy::BankOccupancy* states) {
    const SlotStates worked_out = states ? nullptr : inventory_slot_conditions(inventory);
    std::set<std::int64_t> ids;
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == object_type && !is_filler_bank(bank, resolved(states, worked_out)))
            ids.insert(bank.device_bank_id);
    return ids;
}

std::vector<std::int64_t> free_user_device_bank_ids(const PcgInventory& inventory, std::string_view object_type,
                                                    std::int64_t max_device_bank_id) {
    std::vector<std::int64_t> ids;
    // No states are passed, so they are worked out from the inventory's file. With the default
    // limit of 31, filler ids 31, -1, 4 and 40 give 4, 31. Ids that occur twice stay twice, as
    // nothing removes duplicates.
    for (const PcgBankMap* bank : filler_banks(inventory, object_type))
        if (bank->device_bank_id >= 0 && bank->device_bank_id <= max_device_bank_id) ids.push_back(bank->device_bank_id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// ---------------------------------------------------------------------------------------------
// Combination timbres

namespace {

// Where timbre `timbre` of the record at `start` keeps its Program's device bank id.
std::size_t timbre_bank_at(std::size_t start, int timbre) {
    using namespace hd1_timbre_decoding;
    // The caller must have checked that the whole record lies in the chunk; no bounds are tested
    // here. Timbre 0 adds no stride, timbre 2 adds two.
    return start + PROGRAM_TABLE_OFFSET + PROGRAM_TABLE_STRIDE * static_cast<std::size_t>(timbre) +
           PROGRAM_BANK_ID_OFFSET;
}

// Each changed byte: (offset, new value).
std::vector<std::pair<std::size_t, std::uint8_t>> combi_bank_edits(std::span<const std::uint8_t> chunk,
                                                                   std::int64_t object_size, std::int64_t header_count,
                                                                   const DevidMap& devid_map) {
    // Gathers the edits without writing, so that an unusable map entry met in a late record throws
    // before an early record has changed.
    std::vector<std::pair<std::size_t, std::uint8_t>> edits;
    const auto size = static_cast<std::size_t>(object_size);
    for (std::int64_t record = 0; record < header_count; ++record) {
        // Records follow one another from byte 20 of the chunk: with 7810-byte records, record 0
        // starts at 20 and record 2 at 20 + 2 * 7810 = 15640.
        const std::size_t start = 20 + static_cast<std::size_t>(record) * size;
        // A header count larger than the chunk can hold ends here instead of reading past the end.
        // One 7810-byte record needs a chunk of at least 7830 bytes.
        if (start + size > chunk.size()) break;
        for (int timbre = 0; timbre < hd1_timbre_decoding::TIMBRE_COUNT; ++timbre) {
            const std::size_t at = timbre_bank_at(start, timbre);
            // Looked up by the byte as it stood before any edit, so entries do not chain: a map of
            // 1 to 2 and 2 to 1 swaps the two banks.
            auto mapped = devid_map.find(chunk[at]);
            // An id that is missing from the map, or mapped to itself, gives no edit and so is not
            // part of the returned count.
            if (mapped == devid_map.end() || mapped->second == chunk[at]) continue;
            // Tested after the lookup, so an out-of-range entry is an error here only if some
            // timbre uses it. check_devid_map is stricter and tests the whole map.
            if (mapped->second < 0 || mapped->second > 255)
                throw ValueError("Program bank map sends device bank ID " + std::to_string(mapped->first) + " to " +
                                 std::to_string(mapped->second) + ", which the timbre's bank byte at chunk offset " +
                                 std::to_string(at) + " cannot hold (0-255)");
            edits.emplace_back(at, static_cast<std::uint8_t>(mapped->second));
        }
    }
    return edits;
}

}  // namespace

std::int64_t remap_combi_bank_program_refs(std::span<std::uint8_t> chunk, std::int64_t object_size,
                                           std::int64_t header_count, const DevidMap* devid_map) {
    // The record size is what decides here, not the object type, since remap_references also calls
    // this for Program banks. A null or empty map means that no bank moved.
    if (object_size != DUDERU_COMBI_OBJECT_SIZE || !devid_map || devid_map->empty()) return 0;
    const auto edits = combi_bank_edits(chunk, object_size, header_count, *devid_map);
    // By now each edit has passed its range check, so this loop cannot stop halfway with some of
    // the timbres repointed.
    for (const auto& [at, value] : edits) chunk[at] = value;
    return static_cast<std::int64_t>(edits.size());
}

// ---------------------------------------------------------------------------------------------
// Bank transplant

Json BankTransplantResult::to_json() const {
    Json out = Json::object();
    out["sourcePcg"] = source_pcg;
    out["sourceDeviceBankId"] = source_device_bank_id;
    out["targetDeviceBankId"] = target_device_bank_id;
    out["replacedBankLabel"] = replaced_bank_label;
    out["objectSize"] = object_size;
    out["sizeDelta"] = size_delta;
    out["checksumFixed"] = checksum_fixed;
    out["detail"] = detail;
    out["unmappedSamples"] = unmapped_samples;
    out["unmappedSlots"] = unmapped_slots;
    out["told"] = told;
    return out;
}

namespace {

using bank_pruning::Chunk;

// Any type other than "Combination" is looked for under PRG1. If the bank is not there,
// find_ancestors refuses it.
std::string section_tag_for(std::string_view object_type) { return object_type == "Combination" ? "CMB1" : "PRG1"; }

// Turns a payload length into the length of the whole chunk, header included: a length field of
// 100 means 112 bytes to copy or replace.
std::size_t chunk_total(std::int64_t length) { return CHUNK_OVERHEAD + static_cast<std::size_t>(length); }

// The root and the section that hold the bank, found by a strict walk of the chunk headers, so
// that no bytes inside another chunk (an INI2 entry that begins "PRG1", say) are taken for one.
struct Ancestors {
    Chunk root;
    Chunk section;
};

// The inventory must have been parsed from these very bytes, because its offsets are used on them
// directly. Chunks are returned by value, so the result stays usable while the base is edited.
Ancestors find_ancestors(ByteView base, const PcgInventory& inventory, const PcgBankMap& bank) {
    auto root_at = std::find_if(inventory.chunks.begin(), inventory.chunks.end(),
                                [](const PcgChunk& chunk) { return chunk.tag == "PCG1"; });
    if (root_at == inventory.chunks.end()) throw BankTransplantError("Base PCG has no PCG1 root chunk.");
    const Chunk root{"PCG1", static_cast<std::size_t>(root_at->offset), static_cast<std::uint32_t>(root_at->length)};
    const std::string tag = section_tag_for(bank.object_type);
    const auto bank_offset = static_cast<std::size_t>(bank.offset);
    const std::string outside = "Bank at offset " + std::to_string(bank.offset) + " is not inside a " + tag + " section.";
    try {
        for (const Chunk& section : bank_pruning::walk(base, root.payload_offset(), root.end())) {
            // Passes over sections with another tag and those that do not span the bank's offset.
            // A section that starts exactly at that offset is passed over too, since the bank must
            // lie inside it.
            if (section.tag != tag || section.offset >= bank_offset || bank_offset >= section.end()) continue;
            // Offset and length must both match a direct child of the section. An offset that
            // falls in the middle of some chunk, or an inventory that disagrees with the bytes, is
            // refused.
            for (const Chunk& child : bank_pruning::walk(base, section.payload_offset(), section.end()))
                if (child.offset == bank_offset && child.length == bank.length) return {root, section};
            throw BankTransplantError(outside);
        }
    } catch (const BankTransplantError&) {
        throw;
    } catch (const ValueError& fault) {
        // The change of type matters to planned runs: ends_the_run names BankTransplantError but
        // not ValueError, and so decides between a reported error and one that is thrown on.
        throw BankTransplantError("Base PCG chunk layout not understood (" + std::string(fault.what()) + ").");
    }
    throw BankTransplantError(outside);
}

// The length `chunk` gets after growing by `delta`; refused when its field cannot hold it.
std::uint32_t grown_length(const Chunk& chunk, std::int64_t delta) {
    // Added in signed 64 bits so that shrinking works and overflow shows: 1000 with a delta of
    // -200 gives 800, while 4294967280 with a delta of 32 gives 4294967312 and is refused.
    const std::int64_t length = static_cast<std::int64_t>(chunk.length) + delta;
    if (length < 0 || length > 0xFFFFFFFFll)
        throw BankTransplantError("The " + chunk.tag + " chunk at offset " + std::to_string(chunk.offset) +
                                  " would be " + std::to_string(length) +
                                  " bytes long, which its 32-bit length field cannot hold.");
    return static_cast<std::uint32_t>(length);
}

// Every Program bank id the map gives must fit the one-byte fields it is written into.
void check_devid_map(const DevidMap* devid_map) {
    // Covers entries that no sound of the bank refers to as well. Once it has passed, the range
    // error in combi_bank_edits cannot arise during a transplant.
    if (!devid_map) return;
    for (const auto& [from, to] : *devid_map)
        if (to < 0 || to > 255)
            throw BankTransplantError("Program bank map sends device bank ID " + std::to_string(from) + " to " +
                                      std::to_string(to) + ", which a Program reference byte cannot hold (0-255).");
}

BankIdentity new_identity(const PcgBankMap& donor_bank, std::int64_t target_device_bank_id) {
    const std::string id = std::to_string(target_device_bank_id);
    // The lookup depends on the object type as well as the id, so the same number may be usable
    // for one type of bank and not for the other.
    auto identity = identity_for_device_bank_id(donor_bank.object_type, target_device_bank_id);
    if (!identity)
        throw BankTransplantError("Device bank ID " + id + " is not addressable for " + donor_bank.object_type +
                                  " banks (GM group or out of range).");
    // The index goes into a single byte of the tag. Refusing here keeps a larger one from being
    // cut down to the identity of some other bank.
    if (identity->index > 255)
        throw BankTransplantError("Device bank ID " + id + " is not addressable for " + donor_bank.object_type +
                                  " banks: its bank identity index " + std::to_string(identity->index) +
                                  " does not fit the tag's byte (0-255).");
    return *identity;
}

// Used for the report line only: group 0 with index 3 reads "(0, 3)", and a tag that could not be
// decoded reads "None".
std::string identity_text(const std::optional<BankIdentity>& identity) {
    if (!identity) return "None";
    std::string text = "(";
    text += std::to_string(identity->group);
    text += ", ";
    text += std::to_string(identity->index);
    return text + ")";
}

// What remap_references changed in a block. Zero counts and an empty unmapped list leave no trace
// in the report line.
struct RemapCounts {
    std::int64_t timbres = 0;
    std::int64_t drum_tracks = 0;
    MsRemapResult samples;
};

// Edits the block in place, so it must run before the checksum is computed. The block has to be
// the donor chunk from its first byte, since the donor's record size and count are applied to it.
RemapCounts remap_references(Bytes& block, const PcgBankMap& donor_bank, std::size_t tag_position,
                             const TransplantOptions& options) {
    RemapCounts counts;
    const DevidMap* devid_map = options.program_devid_map;
    if (devid_map && !devid_map->empty()) {
        counts.timbres =
            remap_combi_bank_program_refs(block, donor_bank.object_size, donor_bank.header_count, devid_map);
        if (donor_bank.object_type == "Program")
            counts.drum_tracks = hd1_kit_track_decoding::remap_program_bank_drum_tracks(
                block, donor_bank.object_size, donor_bank.header_count, static_cast<std::int64_t>(tag_position),
                *devid_map);
    }
    // Does not depend on the bank map: a bank can have its multisamples renumbered even when no
    // Program bank moved.
    if (options.remap_duderu_ms && donor_bank.object_type == "Program")
        counts.samples = remap_bank_chunk_ms_refs(block, donor_bank.object_size, donor_bank.header_count,
                                                  static_cast<std::int64_t>(tag_position));
    return counts;
}

// Each sentence begins with a space because the note is appended straight to the detail line. With
// nothing remapped and nothing unmapped it is empty.
std::string remap_note(const RemapCounts& counts) {
    std::string note;
    if (counts.timbres) note += " " + std::to_string(counts.timbres) + " combi timbre program references remapped.";
    if (counts.drum_tracks)
        note += " " + std::to_string(counts.drum_tracks) + " Drum Track Program references remapped.";
    if (counts.samples.count)
        note += " " + std::to_string(counts.samples.count) + " Duderu internal-multisample refs renumbered to Nautilus.";
    if (counts.samples.unmapped.empty()) return note;
    std::string first = "[";
    // Shows three pairs at most, while the count gives the full number: with (0, 5), (0, 9), (1,
    // 2) and (3, 4) unmapped, the text says 4 and lists the first three.
    for (std::size_t i = 0; i < counts.samples.unmapped.size() && i < 3; ++i)
        first += (i ? ", (" : "(") + std::to_string(counts.samples.unmapped[i].first) + ", " +
                 std::to_string(counts.samples.unmapped[i].second) + ")";
    return note + " WARNING: " + std::to_string(counts.samples.unmapped.size()) +
           " internal-sample ref(s) had no mapping (e.g. bank/idx " + first + "]) and may play a wrong internal sample.";
}

}  // namespace

// Every refusal comes before the splice. A new check belongs there too, above the first change to
// base_bytes, or a refused transplant would leave a half-edited set.
BankTransplantResult transplant_bank(Bytes& base_bytes, const PcgInventory& base_inventory, ByteView donor_bytes,
                                     const PcgBankMap& donor_bank, const PcgBankMap& target_bank,
                                     std::int64_t target_device_bank_id, const TransplantOptions& options) {
    if (donor_bank.object_type != target_bank.object_type)
        throw BankTransplantError("Cannot replace a " + target_bank.object_type + " bank with a " +
                                  donor_bank.object_type + " bank.");
    // No states are passed, so the slot names decide here, whichever way the caller picked the
    // target.
    if (!is_filler_bank(target_bank))
        throw BankTransplantError("Refusing to overwrite non-filler bank '" + target_bank.label + "'.");
    const BankIdentity identity = new_identity(donor_bank, target_device_bank_id);
    const Ancestors ancestors = find_ancestors(base_bytes, base_inventory, target_bank);
    const std::size_t donor_total = chunk_total(donor_bank.length);
    const std::size_t target_total = chunk_total(target_bank.length);
    // A PCG1 length that lies can put the walked bank past the bytes there are.
    if (static_cast<std::size_t>(target_bank.offset) + target_total > base_bytes.size())
        throw BankTransplantError("The target bank chunk at offset " + std::to_string(target_bank.offset) +
                                  " runs past the end of the base PCG (" + std::to_string(base_bytes.size()) +
                                  " bytes).");
    // Signed, as the donor chunk may be the smaller one: 512 bytes over 400 give 112, and 312 over
    // 412 give -100.
    const auto size_delta = static_cast<std::int64_t>(donor_total) - static_cast<std::int64_t>(target_total);
    // Both new lengths are worked out before anything is written, so one that does not fit is
    // refused with the base untouched. The same delta serves both, because the bank lies in the
    // section and the section in the root.
    const std::uint32_t section_length = grown_length(ancestors.section, size_delta);
    const std::uint32_t root_length = grown_length(ancestors.root, size_delta);
    check_devid_map(options.program_devid_map);

    const ByteView donor_chunk = donor_bytes.sub(static_cast<std::size_t>(donor_bank.offset), donor_total);
    // A view shorter than asked for means the donor file ends inside the bank. Copying it would
    // put an incomplete chunk under a full length.
    if (donor_chunk.size() != donor_total) throw BankTransplantError("Donor bank chunk is truncated.");
    // Works on a copy, since in a planned run the donor bytes are shared by later transplants from
    // the same set.
    Bytes block(donor_chunk.begin(), donor_chunk.end());

    // The tag's place relative to the chunk start, taken as the start of the first slot: a bank at
    // 5000 whose first slot is at 5020 gives 20. A bank without slots uses 20 as well.
    const std::size_t tag_position =
        donor_bank.slots.empty() ? 20 : static_cast<std::size_t>(donor_bank.slots.front().offset - donor_bank.offset);
    // Must be read before the new tag overwrites it; the report shows both.
    const auto old_identity = decode_bank_identity_tag(ByteView(block).sub(tag_position, 4));
    const Bytes tag = encode_bank_identity_tag(identity.group, identity.index);
    ByteWriter(block).bytes(tag_position, tag);
    const RemapCounts counts = remap_references(block, donor_bank, tag_position, options);
    // Has to be the last change to the block. A retag or remap made after it would leave a
    // checksum that does not match the contents.
    block[checksum_calc::CHECKSUM_BYTE_OFFSET] = checksum_calc::compute_bank_checksum(block, 0);

    // Spliced in place: a set is tens of megabytes and a bank of the filler's size moves nothing.
    // The walk above put the whole target chunk inside the file; only a growing resize can fail,
    // and it leaves the bytes as they were.
    const auto target_at = static_cast<std::size_t>(target_bank.offset);
    // Example: a 412-byte target at 1000 in a 5000-byte base leaves a tail of 3588 bytes starting
    // at 1412.
    const std::size_t tail_from = target_at + target_total;
    const std::size_t tail_size = base_bytes.size() - tail_from;
    // When growing, the room must exist before the tail moves. In the example a 512-byte block
    // takes the base to 5100 bytes and the tail to 1512.
    if (block.size() > target_total) base_bytes.resize(base_bytes.size() + (block.size() - target_total));
    // The old and new places of the tail overlap, hence memmove. The pointers are taken after the
    // resize, which may have moved the buffer.
    if (block.size() != target_total)
        std::memmove(base_bytes.data() + target_at + block.size(), base_bytes.data() + tail_from, tail_size);
    // When shrinking, the cut comes after the move, or it would drop the end of the tail. A
    // 312-byte block puts the tail at 1312 and leaves 4900 bytes.
    if (block.size() < target_total) base_bytes.resize(target_at + block.size() + tail_size);
    std::copy(block.begin(), block.end(), base_bytes.begin() + static_cast<std::ptrdiff_t>(target_at));
    // The length field follows the four-character tag, big-endian. Both headers lie in front of
    // the replaced bank, so their offsets still hold after the splice.
    ByteWriter(base_bytes).u32_be(ancestors.section.offset + 4, section_length);
    ByteWriter(base_bytes).u32_be(ancestors.root.offset + 4, root_length);

    BankTransplantResult result;
    result.source_pcg = options.source_pcg_name;
    result.source_device_bank_id = donor_bank.device_bank_id;
    result.target_device_bank_id = target_device_bank_id;
    result.replaced_bank_label = target_bank.label;
    result.object_size = donor_bank.object_size;
    result.size_delta = size_delta;
    result.checksum_fixed = true;
    // Counts references, whereas unmapped_slots names the sounds that hold them, so the two
    // numbers can differ. The text for the user is left empty here and filled in by apply_one.
    result.unmapped_samples = static_cast<std::int64_t>(counts.samples.unmapped.size());
    result.unmapped_slots = counts.samples.slots;
    result.detail = "Bank " + donor_bank.label + " (" + std::to_string(donor_bank.object_size) + "-byte objects) from " +
                    (options.source_pcg_name.empty() ? std::string("donor") : options.source_pcg_name) +
                    " copied verbatim over filler " + target_bank.label + "; identity retagged " +
                    identity_text(old_identity) + " -> " + identity_text(identity) + " (device bank ID " +
                    std::to_string(target_device_bank_id) + ")." + remap_note(counts);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Planned transplants

Json BankTransplantWriteResult::to_json() const {
    Json out = Json::object();
    out["applied"] = applied;
    Json listed = Json::array();
    for (const BankTransplantResult& result : results) listed.push_back(result.to_json());
    out["results"] = std::move(listed);
    out["warnings"] = warnings;
    out["errors"] = errors;
    return out;
}

namespace {

// A donor set read and parsed once per run, however many of its banks are carried over. The bank
// pointers used by apply_one point into its inventory.
struct Donor {
    Bytes bytes;
    PcgInventory inventory;
    std::string model;
};

std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

// Finds a target by its ordinal among the banks, while donors are found by device bank id. The
// first match wins, and null means there is none.
const PcgBankMap* bank_by_index(const PcgInventory& inventory, std::string_view object_type, std::int64_t index) {
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == object_type && bank.bank_index == index) return &bank;
    return nullptr;
}

// A file the run cannot read or write ends it like a refusal does.
bool ends_the_run(const std::exception& fault) {
    return dynamic_cast<const BankTransplantError*>(&fault) || dynamic_cast<const FileRefusal*>(&fault) ||
           is_os_error(fault);
}

// The sounds of a carried bank that play internal samples the NAUTILUS lacks, each by its name and
// the place the keyboard shows it at, at most SHOWN of them and how many more.
std::string unmapped_told(const BankTransplantResult& done, const PcgBankMap& donor_bank,
                          const PlannedBankTransplant& planned, const std::string& model) {
    constexpr std::size_t SHOWN = 8;
    // The target bank is named as the NAUTILUS shows it, while the source bank further down is
    // named by the donor's own model.
    const std::string bank = korg_bank_name(planned.object_type, planned.target_device_bank_id, MODEL_NAUTILUS);
    std::vector<std::string> named;
    for (const std::int64_t slot : done.unmapped_slots) {
        if (named.size() == SHOWN) break;
        std::string name;
        for (const PcgObjectSlot& held : donor_bank.slots)
            if (held.index == slot) name = std::string(strip_ascii(held.name));
        named.push_back((name.empty() ? std::string("a sound without a name") : name) + " (Program " + bank + " " +
                        zero_padded(slot) + ")");
    }
    const std::size_t count = done.unmapped_slots.size();
    std::string listed;
    // Three sounds read "A, B and C". With ten, the eight shown are joined by commas alone, and "
    // and 2 more" closes the list.
    for (std::size_t i = 0; i < named.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == named.size() && count == named.size() ? " and " : ", ") + named[i];
    if (count > named.size()) listed += " and " + std::to_string(count - named.size()) + " more";
    const bool one = count == 1;
    return listed + (one ? ", a sound" : ", sounds") + " of the whole bank " +
           korg_bank_name(planned.object_type, planned.source_device_bank_id, model) + " of " +
           fs::path(planned.source_pcg_path).stem().string() + " that your new set takes into Program bank " + bank +
           ", " + (one ? "plays" : "play") +
           " internal samples of the DUDERU that have no match on the NAUTILUS, so there " +
           (one ? "it" : "they") +
           " may play a different internal sample. To have " + (one ? "it" : "them") +
           " exactly: load that set on the NAUTILUS once (it converts the set as it loads), save it there, import "
           "the saved set and take the sounds from it.";
}

// One transplant into `bytes` (inventoried as `inventory`); a fault leaves what it changed there,
// for its caller to throw away.
BankTransplantResult apply_one(Bytes& bytes, const PcgInventory& inventory, const PlannedBankTransplant& planned,
                               bool nautilus_output, std::map<std::string, Donor>& donors, const SetsByFile& sets) {
    // Keyed by the path as planned. The entry is added after reading, parsing and model detection
    // have all succeeded, so a donor that failed is not left half filled in the map.
    auto cached = donors.find(planned.source_pcg_path);
    if (cached == donors.end()) {
        Donor donor;
        const SetRef set = set_ref_in(sets, planned.source_pcg_path);
        donor.bytes = read_set_file(set, planned.source_pcg_path, SetFileKind::Pcg);
        donor.inventory = parse_pcg_inventory_bytes(donor.bytes, planned.source_pcg_path);
        donor.model = detect_model_profile(planned.source_pcg_path, set);
        cached = donors.emplace(planned.source_pcg_path, std::move(donor)).first;
    }
    const Donor& donor = cached->second;
    const PcgBankMap* donor_bank =
        find_bank_by_device_id(donor.inventory, planned.object_type, planned.source_device_bank_id);
    if (!donor_bank)
        throw BankTransplantError("Donor bank ID " + std::to_string(planned.source_device_bank_id) + " missing from " +
                                  file_name(planned.source_pcg_path) + ".");
    // Looked up in the inventory of the current bytes, not in one from the start of the run, so
    // its offset takes account of banks already replaced.
    const PcgBankMap* target = bank_by_index(inventory, planned.object_type, planned.target_bank_index);
    if (!target)
        throw BankTransplantError("Planned target bank ordinal " + std::to_string(planned.target_bank_index) +
                                  " missing from the destination PCG.");
    TransplantOptions options;
    options.source_pcg_name = file_name(planned.source_pcg_path);
    // Points into the planned record, which outlives the call. An empty map becomes null, which
    // means no repointing.
    options.program_devid_map = planned.program_devid_map.empty() ? nullptr : &planned.program_devid_map;
    // Both ends must fit: the donor comes from a DUDERU and the output is for a NAUTILUS. In any
    // other pairing the multisample numbers stay as they are.
    options.remap_duderu_ms = donor.model == MODEL_DUDERU && nautilus_output;
    BankTransplantResult done =
        transplant_bank(bytes, inventory, donor.bytes, *donor_bank, *target, planned.target_device_bank_id, options);
    if (!done.unmapped_slots.empty())
        done.told = unmapped_told(done, *donor_bank, planned, donor.model);
    return done;
}

// Stable, so the plan's order holds within each kind: C1, P1, C2, P2 becomes P1, P2, C1, C2. The
// pointers refer to the caller's vector, which must stay unchanged while they are used.
std::vector<const PlannedBankTransplant*> in_order(const std::vector<PlannedBankTransplant>& transplants) {
    std::vector<const PlannedBankTransplant*> ordered;
    for (const PlannedBankTransplant& planned : transplants) ordered.push_back(&planned);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return (a->object_type == "Program" ? 0 : 1) < (b->object_type == "Program" ? 0 : 1);
    });
    return ordered;
}

}  // namespace

BankTransplantWriteResult apply_bank_transfers(Bytes& image, std::string_view shown, bool nautilus_output,
                                               const std::vector<PlannedBankTransplant>& transplants,
                                               const SetsByFile& sets) {
    BankTransplantWriteResult out;
    std::map<std::string, Donor> donors;
    // Declared outside the loop so that its buffer can be used again: after a swap it holds the
    // previous image, which the next assign overwrites.
    Bytes attempt;
    for (const PlannedBankTransplant* planned : in_order(transplants)) {
        try {
            // Each on a copy that takes the set's place only once it is whole.
            attempt.assign(image.begin(), image.end());
            // Parsed afresh for each transplant, because the one before may have shifted every
            // chunk behind its bank and changed names and lengths.
            const PcgInventory inventory = [&] {
                const PcgInventoryUnremembered once;
                return parse_pcg_inventory_bytes(attempt, shown);
            }();
            // Entered only when apply_one returns, so the number of results is also the position
            // in the ordered plan of a transplant that fails.
            out.results.push_back(apply_one(attempt, inventory, *planned, nautilus_output, donors, sets));
            // From here on the transplant counts as done. A fault before this line leaves the
            // image as the previous transplant made it.
            image.swap(attempt);
        } catch (const std::exception& fault) {
            if (!ends_the_run(fault)) throw;
            out.errors.push_back("Bank transplant failed (" + planned->detail + "): " + fault.what());
            // Earlier results and warnings are kept and `applied` stays false, which tells a run
            // that stopped partway from a complete one.
            return out;
        }
        if (!out.results.back().told.empty()) out.warnings.push_back(out.results.back().told);
    }
    out.applied = true;
    return out;
}

BankTransplantWriteResult apply_bank_transfers(const Dir& folder, const fs::path& relative,
                                               const std::vector<PlannedBankTransplant>& transplants) {
    BankTransplantWriteResult out;
    const std::vector<const PlannedBankTransplant*> ordered = in_order(transplants);
    // An empty plan succeeds without the file being read or rewritten, so it need not even exist.
    if (ordered.empty()) {
        out.applied = true;
        return out;
    }
    try {
        Bytes image = folder.read(relative, PCG_MAX_BYTES);
        out = apply_bank_transfers(image, folder.shown_for(relative).string(),
                                   detect_model_profile_in(image) == MODEL_NAUTILUS, transplants);
        // What was done stands in the file, as far as the run went.
        if (!out.results.empty()) write_whole(folder, relative, image);
    } catch (const std::exception& fault) {
        if (!ends_the_run(fault)) throw;
        // The run in memory may already have set this to true. If the write then failed, the file
        // does not hold the new banks.
        out.applied = false;
        // Picks the plan entry to blame. A failed read has no results and names the first entry; a
        // failed write after all 3 are done would index past the end, so min(3, 2) names the last.
        // It relies on in_order giving the same order here as inside the run.
        const PlannedBankTransplant* planned = ordered[std::min(out.results.size(), ordered.size() - 1)];
        out.errors.push_back("Bank transplant failed (" + planned->detail + "): " + fault.what());
    }
    return out;
}

// Unlike the planned runs, this lets refusals and file faults reach the caller, and nothing is
// written unless the transplant has succeeded.
BankTransplantResult transplant_bank_into_file(const Dir& folder, const fs::path& base_relative,
                                               const fs::path& donor_relative, std::int64_t donor_device_bank_id,
                                               std::int64_t target_device_bank_id, const fs::path& output_relative,
                                               std::string_view object_type) {
    const fs::path base_path = folder.shown_for(base_relative);
    const fs::path donor_path = folder.shown_for(donor_relative);
    Bytes base = folder.read(base_relative, PCG_MAX_BYTES);
    const PcgInventory base_inventory = parse_pcg_inventory_bytes(base, base_path.string());
    const Bytes donor = folder.read(donor_relative, PCG_MAX_BYTES);
    const PcgInventory donor_inventory = parse_pcg_inventory_bytes(donor, donor_path.string());
    const std::string type(object_type);

    const PcgBankMap* donor_bank = find_bank_by_device_id(donor_inventory, type, donor_device_bank_id);
    if (!donor_bank)
        throw BankTransplantError(donor_path.filename().string() + " has no " + type + " bank with device ID " +
                                  std::to_string(donor_device_bank_id) + ".");
    const PcgBankMap* target = nullptr;
    // Searches the filler banks alone, so a bank that has the right id but holds content is
    // reported the same way as a missing one.
    for (const PcgBankMap* bank : filler_banks(base_inventory, type))
        if (bank->device_bank_id == target_device_bank_id) {
            target = bank;
            break;
        }
    if (!target)
        throw BankTransplantError(base_path.filename().string() + " has no replaceable filler " + type +
                                  " bank at device ID " + std::to_string(target_device_bank_id) + ".");
    TransplantOptions options;
    options.source_pcg_name = donor_path.filename().string();
    // Changes the copy in memory. The base file itself stays as it is unless output_relative names
    // that same file.
    BankTransplantResult result =
        transplant_bank(base, base_inventory, donor, *donor_bank, *target, target_device_bank_id, options);
    // For "out/new/X.PCG" the folders out/new are made first and X.PCG is written relative to the
    // innermost one. A bare file name goes straight into the held folder.
    if (output_relative.has_parent_path())
        write_whole(folder.make_folders(output_relative.parent_path()), output_relative.filename(), base);
    else
        write_whole(folder, output_relative, base);
    return result;
}

}  // namespace quorvex::bank_transfer
