/*
 * Decodes the timbre table of a Combination record and rewrites the Program references in it. The
 * table start is chosen from the record size, the entries are read into CombiTimbre values, and
 * the playing, external and reference lists are filtered from that one decoding. The rewrite works
 * in the caller's bytes and changes only slot and bank, so the status and channel of a timbre stay
 * as they were.
 */
#include "core/objects/hd1_timbre_decoding.hpp"

#include <algorithm>

namespace quorvex::hd1_timbre_decoding {
namespace {

// The index is not checked here; callers pass 0 to 15. In a 5640-byte record entry 15 starts at
// 2636 + 188 * 15 = 5456.
std::size_t entry_at(std::size_t table, int index) { return table + PROGRAM_TABLE_STRIDE * static_cast<std::size_t>(index); }

}  // namespace

Json TimbreProgramRewrite::to_dict() const {
    Json out = Json::object();
    out["timbreIndex"] = timbre_index;
    out["entryOffset"] = entry_offset;
    out["oldDeviceBankId"] = old_device_bank_id;
    out["oldProgramSlot"] = old_program_slot;
    out["newDeviceBankId"] = new_device_bank_id;
    out["newProgramSlot"] = new_program_slot;
    out["plays"] = plays;
    return out;
}

std::optional<std::string_view> status_name(int status) noexcept {
    for (const auto& [value, name] : STATUS_NAMES)
        if (value == status) return name;
    return std::nullopt;
}

std::size_t program_table_offset(ByteView combi_blob) noexcept {
    return combi_blob.size() == NAUTILUS_COMBI_OBJECT_SIZE ? NAUTILUS_PROGRAM_TABLE_OFFSET : PROGRAM_TABLE_OFFSET;
}

// One byte holds both values: 0x65 gives status 3 from 0x65 >> 5 and channel 5 from 0x65 & 31.
std::optional<std::pair<int, int>> timbre_mode(ByteView combi_blob, std::size_t entry) noexcept {
    std::optional<std::uint8_t> mode = combi_blob.try_u8(entry + TIMBRE_MODE_OFFSET);
    if (!mode) return std::nullopt;
    return std::pair{(*mode >> STATUS_SHIFT) & STATUS_MASK, *mode & CHANNEL_MASK};
}

std::vector<CombiTimbre> decode_combi_timbres(ByteView combi_blob) {
    std::vector<CombiTimbre> out;
    const std::size_t table = program_table_offset(combi_blob);
    for (int index = 0; index < TIMBRE_COUNT; ++index) {
        const std::size_t entry = entry_at(table, index);
        if (!combi_blob.contains(entry, 2)) break;
        // A record that ends right after the two reference bytes still yields this timbre, as off
        // on the global channel, so it counts as idle.
        auto [status, channel] = timbre_mode(combi_blob, entry).value_or(std::pair{STATUS_OFF, GLOBAL_CHANNEL});
        out.push_back(CombiTimbre{index, combi_blob.u8(entry + PROGRAM_SLOT_OFFSET),
                                  combi_blob.u8(entry + PROGRAM_BANK_ID_OFFSET), status == STATUS_INT, status, channel});
    }
    return out;
}

std::vector<CombiTimbre> playing_timbres(ByteView combi_blob) {
    std::vector<CombiTimbre> out = decode_combi_timbres(combi_blob);
    std::erase_if(out, [](const CombiTimbre& timbre) { return !timbre.plays; });
    return out;
}

std::vector<CombiTimbre> external_timbres(ByteView combi_blob) {
    std::vector<CombiTimbre> out = decode_combi_timbres(combi_blob);
    std::erase_if(out, [](const CombiTimbre& timbre) { return !timbre.sends_midi_out(); });
    return out;
}

std::vector<ProgramPair> combi_program_references(ByteView combi_blob, bool include_idle) {
    std::vector<ProgramPair> out;
    for (const CombiTimbre& timbre : include_idle ? decode_combi_timbres(combi_blob) : playing_timbres(combi_blob)) {
        // Matters for the idle case only: playing timbres have status INT, which is not an
        // external one.
        if (timbre.sends_midi_out()) continue;
        ProgramPair pair{timbre.device_bank_id, timbre.program_slot};
        if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(pair);
    }
    return out;
}

std::vector<TimbreProgramRewrite> rewrite_combi_timbre_programs(std::span<std::uint8_t> combi_blob,
                                                                const std::map<ProgramPair, ProgramPair>& remap,
                                                                bool include_idle_default) {
    std::vector<TimbreProgramRewrite> out;
    if (remap.empty()) return out;
    const ByteView view(combi_blob);
    const std::size_t table = program_table_offset(view);
    // Playing and external status as the record stood before any write.
    const std::vector<CombiTimbre> before = decode_combi_timbres(view);
    for (const CombiTimbre& timbre : before) {
        const std::size_t entry = entry_at(table, timbre.timbre_index);
        if (timbre.sends_midi_out()) continue;
        // The view shares its bytes with the span being written, yet this is still the old pair,
        // because an entry is visited once and written after this read. With A mapped to B and B
        // to C, a timbre on A ends on B, not on C.
        const ProgramPair old_pair{view.u8(entry + PROGRAM_BANK_ID_OFFSET), view.u8(entry + PROGRAM_SLOT_OFFSET)};
        // An idle timbre on bank 0, slot 0 stays as it is unless the caller asks for it; a playing
        // one with the same pair is remapped.
        if (old_pair == ProgramPair{0, 0} && !timbre.plays && !include_idle_default) continue;
        auto target = remap.find(old_pair);
        if (target == remap.end() || target->second == old_pair) continue;
        const auto [new_bank, new_slot] = target->second;
        // Both numbers are checked before either byte is written, so a target out of range leaves
        // the entry whole and unreported.
        if (new_slot < 0 || new_slot > 127 || new_bank < 0 || new_bank > 255) continue;
        combi_blob[entry + PROGRAM_SLOT_OFFSET] = static_cast<std::uint8_t>(new_slot);
        combi_blob[entry + PROGRAM_BANK_ID_OFFSET] = static_cast<std::uint8_t>(new_bank);
        out.push_back(TimbreProgramRewrite{timbre.timbre_index, entry, old_pair.first, old_pair.second, new_bank,
                                           new_slot, timbre.plays});
    }
    return out;
}

}  // namespace quorvex::hd1_timbre_decoding
