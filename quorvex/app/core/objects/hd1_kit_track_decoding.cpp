/*
 * Reads and rewrites the reference by which a Program names its Drum Track's Program: one slot
 * byte and one bank byte, at offsets chosen by the record's size. drum_track_reference decodes and
 * range-checks a single record. remap_program_bank_drum_tracks changes bank bytes across a whole
 * bank chunk, while rewrite_drum_track_program moves one record's bank and slot together. Both
 * edit the caller's bytes in place, leave GM references alone and update no checksum.
 */
#include "core/objects/hd1_kit_track_decoding.hpp"

#include "core/pcg/ref_codec.hpp"
#include "parsers/chunk_reader.hpp"

namespace quorvex::hd1_kit_track_decoding {
namespace {

// A bank id without a Program ordinal is taken as GM. Such a reference does not point into the
// set's own banks, so moving banks must not change it.
bool is_gm_bank(std::int64_t device_bank_id) {
    return !device_bank_id_to_ordinal(PROGRAM_TYPE, device_bank_id).has_value();
}

}  // namespace

Json DrumTrackReference::to_dict() const {
    Json out = Json::object();
    out["deviceBankId"] = device_bank_id;
    out["programSlot"] = program_slot;
    out["slotOffset"] = slot_offset;
    out["bankOffset"] = bank_offset;
    return out;
}

Json DrumTrackRewrite::to_dict() const {
    Json out = Json::object();
    out["oldDeviceBankId"] = old_device_bank_id;
    out["oldProgramSlot"] = old_program_slot;
    out["newDeviceBankId"] = new_device_bank_id;
    out["newProgramSlot"] = new_program_slot;
    out["slotOffset"] = slot_offset;
    out["bankOffset"] = bank_offset;
    return out;
}

int max_program_device_bank_id(std::int64_t program_blob_size, std::optional<bool> high_banks) {
    // Only the Nautilus size can have the higher limit, and `high_banks` overrides the built-in
    // default when given; for other sizes it has no effect.
    if (program_blob_size == NAUTILUS_PROGRAM_OBJECT_SIZE && high_banks.value_or(NAUTILUS_HIGH_BANK_DRUM_TRACKS))
        return NAUTILUS_MAX_PROGRAM_DEVICE_BANK_ID;
    return DUDERU_MAX_PROGRAM_DEVICE_BANK_ID;
}

std::optional<std::pair<std::size_t, std::size_t>> drum_track_offsets(std::int64_t program_blob_size) {
    if (program_blob_size == NAUTILUS_PROGRAM_OBJECT_SIZE)
        return std::pair{NAUTILUS_DRUM_TRACK_SLOT_OFFSET, NAUTILUS_DRUM_TRACK_BANK_OFFSET};
    if (program_blob_size == DUDERU_PROGRAM_OBJECT_SIZE)
        return std::pair{DUDERU_DRUM_TRACK_SLOT_OFFSET, DUDERU_DRUM_TRACK_BANK_OFFSET};
    // An unknown size yields no offsets, and callers then treat the record as having no Drum Track
    // reference instead of reading arbitrary bytes.
    return std::nullopt;
}

std::optional<DrumTrackReference> drum_track_reference(ByteView program_blob, std::optional<bool> high_banks) {
    const auto size = static_cast<std::int64_t>(program_blob.size());
    auto offsets = drum_track_offsets(size);
    if (!offsets || offsets->second >= program_blob.size()) return std::nullopt;
    const std::uint8_t bank = program_blob.u8(offsets->second);
    const std::uint8_t slot = program_blob.u8(offsets->first);
    // Values out of range mean that the bytes hold no usable reference, so nothing is returned
    // rather than a clamped one.
    if (bank > max_program_device_bank_id(size, high_banks) || slot > MAX_PROGRAM_SLOT) return std::nullopt;
    return DrumTrackReference{bank, slot, offsets->first, offsets->second};
}

std::int64_t remap_program_bank_drum_tracks(std::span<std::uint8_t> chunk, std::int64_t object_size,
                                            std::int64_t header_count, std::int64_t objects_start,
                                            const std::map<std::int64_t, std::int64_t>& devid_map) {
    if (devid_map.empty()) return 0;
    auto offsets = drum_track_offsets(object_size);
    if (!offsets || objects_start < 0) return 0;
    const int highest = max_program_device_bank_id(object_size);
    const ByteView view(chunk);
    std::int64_t changed = 0;
    for (std::int64_t index = 0; index < header_count; ++index) {
        const auto start = static_cast<std::size_t>(objects_start) + static_cast<std::size_t>(index * object_size);
        // Stops at the first record that does not fit whole, since later ones would start even
        // further on. `header_count` may therefore exceed what the chunk holds.
        if (!view.contains(start, static_cast<std::size_t>(object_size))) break;
        const std::uint8_t bank = view.u8(start + offsets->second);
        const std::uint8_t slot = view.u8(start + offsets->first);
        if (slot > MAX_PROGRAM_SLOT || bank > highest || is_gm_bank(bank)) continue;
        // Each record is looked up once, by its old bank, so mappings do not chain: with 0 to 1
        // and 1 to 0, the two banks simply swap.
        auto target = devid_map.find(bank);
        if (target == devid_map.end()) continue;
        const std::int64_t new_bank = target->second;
        // The target must fit in one byte, and a bank mapped to itself is not counted as changed.
        if (new_bank == bank || new_bank < 0 || new_bank > 255) continue;
        chunk[start + offsets->second] = static_cast<std::uint8_t>(new_bank);
        ++changed;
    }
    return changed;
}

std::optional<DrumTrackRewrite> rewrite_drum_track_program(std::span<std::uint8_t> program_blob,
                                                           const std::map<ProgramPlace, ProgramPlace>& remap) {
    if (remap.empty()) return std::nullopt;
    std::optional<DrumTrackReference> reference = drum_track_reference(ByteView(program_blob));
    if (!reference || is_gm_bank(reference->device_bank_id)) return std::nullopt;
    // The key is the pair of bank and slot, so two Programs from one bank can move to different
    // banks.
    auto target = remap.find(reference->key());
    if (target == remap.end() || target->second == reference->key()) return std::nullopt;
    const auto [new_bank, new_slot] = target->second;
    // Both new values are checked before either byte is written, so a refused target never leaves
    // the record half changed.
    if (new_slot < 0 || new_slot > MAX_PROGRAM_SLOT || new_bank < 0 || new_bank > 255) return std::nullopt;
    program_blob[reference->slot_offset] = static_cast<std::uint8_t>(new_slot);
    program_blob[reference->bank_offset] = static_cast<std::uint8_t>(new_bank);
    // Returns old and new place together; the old one comes from `reference`, decoded before the
    // bytes were overwritten.
    return DrumTrackRewrite{reference->device_bank_id, reference->program_slot, new_bank, new_slot,
                            reference->slot_offset, reference->bank_offset};
}

}  // namespace quorvex::hd1_kit_track_decoding
