/*
 * Decodes the Drum Kit and Wave Sequence numbers held in a Program's bytes, maps them to record
 * positions and back, and edits numbers and records in place. object_references does the decoding,
 * and object_positions and shape derive from its result, so a change to the mode or zone rules
 * reaches both. Table offsets lie four bytes before the record, which real and write_record add,
 * while slot_bytes uses a slot's offset as it is.
 */
#include "core/objects/object_carrying.hpp"

#include <algorithm>

#include "core/objects/sample_program_output.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"

namespace quorvex::object_carrying {

namespace {

std::int64_t word_at(ByteView blob, std::size_t at) {
    return static_cast<std::int64_t>(blob.u16_le(at, "Program reference word") & INDEX_MASK);
}

}  // namespace

// In both layouts the mode byte lies 2398 bytes before the record's end (4960 - 2562 and 4954 -
// 2556). Sizes must match exactly, so a record of another length yields no references.
std::optional<std::size_t> oscillator_mode_at(std::size_t program_size) noexcept {
    if (program_size == 4960) return 2562;
    if (program_size == 4954) return 2556;
    return std::nullopt;
}

Bytes real(ByteView data, std::size_t at, std::size_t size) {
    if (at > SIZE_MAX - 4) return {};
    return data.sub(at + 4, size).to_bytes();
}

void write_record(std::span<std::uint8_t> data, std::size_t at, std::size_t size, ByteView record) {
    if (record.size() != size)
        throw ValueError("a record of " + std::to_string(record.size()) + " bytes cannot replace one of " +
                         std::to_string(size) + " bytes");
    ByteWriter writer(data);
    // The wrap test has to precede the addition, and both checks precede the write, so a throw
    // leaves the data untouched.
    if (at > SIZE_MAX - 4 || !writer.contains(at + 4, size))
        throw ValueError("the record at " + std::to_string(at) + " does not lie inside the file");
    writer.bytes(at + 4, record);
}

Bytes slot_bytes(ByteView data, const PcgBankMap& bank, const PcgObjectSlot& slot) {
    return data.sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(bank.object_size)).to_bytes();
}

// The length is kept from 4 bytes up: a 10-byte record becomes 4 zeros and its bytes 0 to 5. A
// shorter one becomes 4 zeros.
Bytes shifted(ByteView record) {
    // Four zero bytes, then the record without its last four.
    Bytes out(std::max<std::size_t>(record.size(), 4), 0);
    if (record.size() > 4) std::copy(record.begin(), record.end() - 4, out.begin() + 4);
    return out;
}

std::vector<waveseq_steps::NumberedRecord> kit_offsets(const PcgInventory& inventory, ByteView data) {
    return waveseq_steps::numbered_records(inventory, data, "DKT1", FIRST_USER_KIT, KITS_PER_USER_BANK);
}

// Numbers up to 151 are their own positions, 152 to 160 have none, and 161 is position 152;
// kit_number turns 152 back into 161.
std::optional<std::int64_t> kit_position(std::int64_t number) noexcept {
    if (number < GM_KITS_FROM) return number;
    if (number < GM_KITS_FROM + GM_KITS) return std::nullopt;
    return number - GM_KITS;
}

std::int64_t kit_number(std::int64_t position) noexcept { return position < GM_KITS_FROM ? position : position + GM_KITS; }

std::optional<std::int64_t> position_of(std::string_view kind, std::int64_t number) noexcept {
    if (kind == KIT) return kit_position(number);
    return number;
}

std::int64_t number_of(std::string_view kind, std::int64_t position) noexcept {
    return kind == KIT ? kit_number(position) : position;
}

std::vector<SetObjectReference> object_references(ByteView blob) {
    const std::optional<std::size_t> mode_at = oscillator_mode_at(blob.size());
    if (!mode_at) return {};
    const int mode = blob.u8(*mode_at) & 7;
    const std::vector<std::size_t> zones = sample_program_output::zone_offsets(blob.size());
    const std::size_t half = zones.size() / 2;
    std::vector<SetObjectReference> out;
    if (mode == DRUMS || mode == DOUBLE_DRUMS) {
        for (std::size_t oscillator = 0; oscillator < (mode == DOUBLE_DRUMS ? 2u : 1u); ++oscillator) {
            // The first half of the zone list belongs to the first oscillator, so the kits are
            // named in zones[0] and zones[half]. The zone's type byte is not consulted here.
            std::size_t at = zones[oscillator * half] + INDEX_AT;
            out.push_back({std::string(KIT), at, word_at(blob, at)});
        }
        return out;
    }
    if (mode != SINGLE && mode != DOUBLE) return out;
    const std::size_t count = mode == DOUBLE ? zones.size() : half;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t zone = zones[i];
        // The byte just before a zone's offset holds its type.
        if (blob.u8(zone - 1) != WAVE_SEQUENCE_ZONE) continue;
        out.push_back({std::string(WAVE_SEQUENCE), zone + INDEX_AT, word_at(blob, zone + INDEX_AT)});
    }
    return out;
}

std::vector<SetObjectPosition> object_positions(ByteView blob) {
    std::vector<SetObjectPosition> out;
    for (SetObjectReference& reference : object_references(blob)) {
        std::optional<std::int64_t> position = position_of(reference.kind, reference.number);
        if (!position) continue;
        out.push_back({std::move(reference.kind), reference.at, reference.number, *position});
    }
    return out;
}

std::vector<std::pair<std::string, std::size_t>> shape(ByteView blob) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (SetObjectReference& reference : object_references(blob)) out.emplace_back(std::move(reference.kind), reference.at);
    return out;
}

void set_number(std::span<std::uint8_t> blob, std::size_t at, std::int64_t number) {
    ByteView view(blob);
    const std::uint16_t word = view.u16_le(at, "Program reference word");
    // Word 0xC005 with number 0x0123 becomes 0xC123. A number over 0x3FFF loses its high bits
    // without an error, so callers check the range first, as repoint_references does.
    const auto value = static_cast<std::uint16_t>((word & ~INDEX_MASK) | (static_cast<std::uint64_t>(number) & INDEX_MASK));
    ByteWriter(blob).u16_le(at, value, "Program reference word");
}

}  // namespace quorvex::object_carrying
