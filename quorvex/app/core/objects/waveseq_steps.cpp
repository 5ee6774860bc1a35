/*
 * Numbers the records of a container's banks in one list whose index is the record number, and
 * reads the numbers that steps and Program zones name. numbered_records takes the banks in the
 * inventory's order and number_bank appends to the shared list, so a bank's start can depend on
 * those before it. The step and Program readers check the size first and give nothing for another
 * length.
 */
#include "core/objects/waveseq_steps.hpp"

#include <algorithm>
#include <set>

#include "core/objects/sample_program_output.hpp"
#include "parsers/chunk_reader.hpp"

namespace quorvex::waveseq_steps {
namespace {

constexpr std::uint32_t USER_GROUP = 2;

// The shorter layout lacks six bytes and its mode byte stands six earlier. Another size gives
// none, so the caller stops before reading at a wrong offset.
std::optional<std::size_t> osc_mode_at(std::size_t program_size) {
    if (program_size == 4960) return 2562;
    if (program_size == 4954) return 2556;
    return std::nullopt;
}

void number_bank(const PcgChunk& bank, ByteView data, std::int64_t first, std::int64_t per_bank,
                 std::vector<NumberedRecord>& records) {
    if (bank.offset < 0) return;
    const auto start = static_cast<std::size_t>(bank.offset) + 8;
    // Covers the 12 bytes before the records and the first four after them, read below as the
    // bank's identity.
    if (!data.contains(start, 16)) return;
    const std::uint32_t count = data.u32_be(start + 4);
    const std::uint32_t size = data.u32_be(start + 8);
    const std::size_t body = start + 12;
    const std::uint32_t identity = data.u32_be(body);

    std::size_t base = records.size();
    if (identity == 0) base = 0;
    else if ((identity >> 16) == USER_GROUP)
        base = static_cast<std::size_t>(first + static_cast<std::int64_t>(identity & 0xFFFF) * per_bank);
    // Never below the records already listed, since the resize would drop them. With first 150 and
    // 32 a bank, user bank 1 starts at 182; after 128 internal records, user bank 0 starts at 150
    // and 128 to 149 become placeholders.
    base = std::max(base, records.size());
    records.resize(base);  // placeholders up to the bank's base
    // A bank of 0-byte records holds nothing; counting them would only grow the list.
    if (size == 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = body + i * size;
        // A record cut off by the end of the data ends the bank; the whole ones before it stay.
        if (!data.contains(offset, size)) break;
        records.push_back(NumberedRecord{offset, size});
    }
}

}  // namespace

std::vector<NumberedRecord> numbered_records(const PcgInventory& inventory, ByteView data, std::string_view container,
                                             std::int64_t first, std::int64_t per_bank) {
    std::vector<NumberedRecord> records;
    if (inventory.chunks.empty()) return records;
    for (const PcgChunk& holder : inventory.chunks.front().children) {
        if (holder.tag != container) continue;
        for (const PcgChunk& bank : holder.children) number_bank(bank, data, first, per_bank, records);
    }
    return records;
}

std::vector<NumberedRecord> wave_sequence_offsets(const PcgInventory& inventory, ByteView data) {
    return numbered_records(inventory, data, WAVE_SEQUENCE_CONTAINER, FIRST_USER_WAVE_SEQUENCE,
                            WAVE_SEQUENCES_PER_USER_BANK);
}

std::optional<Bytes> wave_sequence_at(const PcgInventory& inventory, ByteView data, std::int64_t number) {
    const std::vector<NumberedRecord> records = wave_sequence_offsets(inventory, data);
    if (number < 0 || static_cast<std::uint64_t>(number) >= records.size()) return std::nullopt;
    const NumberedRecord& record = records[static_cast<std::size_t>(number)];
    return data.sub(record.offset, record.size).to_bytes();
}

std::vector<std::size_t> step_field_offsets(ByteView record) {
    std::vector<std::size_t> out;
    if (record.size() != RECORD_SIZE) return out;
    // The end step is included: 5 gives six offsets, 45 to 215 in strides of 34. The cap keeps a
    // larger byte from leading past the table.
    const std::size_t last = std::min<std::size_t>(STEP_COUNT - 1, record.u8(END_STEP_AT));
    for (std::size_t step = 0; step <= last; ++step) out.push_back(STEP_TABLE_AT + STEP_SIZE * step + STEP_FIELD_AT);
    return out;
}

std::vector<StepReference> step_references(ByteView record) {
    std::vector<StepReference> out;
    for (std::size_t at : step_field_offsets(record)) {
        StepReference step;
        step.offset = at;
        std::copy_n(record.data() + at, step.field.size(), step.field.begin());
        // The number lies just past the 16 bytes copied, so the field alone does not hold it. The
        // mask drops the top two bits: 0x4005 gives 5.
        step.number = static_cast<std::uint16_t>(record.u16_le(at + INDEX_AT) & INDEX_MASK);
        out.push_back(step);
    }
    return out;
}

std::vector<std::uint16_t> program_wave_sequence_numbers(ByteView program_blob) {
    std::optional<std::size_t> mode_at = osc_mode_at(program_blob.size());
    if (!mode_at) return {};
    const int mode = program_blob.u8(*mode_at) & 7;
    if (mode != 0 && mode != 1) return {};
    std::vector<std::size_t> zones = sample_program_output::zone_offsets(program_blob.size());
    // Mode 0 reads the first half of the zones only, so this relies on the order zone_offsets
    // lists them in.
    if (mode == 0) zones.resize(zones.size() / 2);
    std::set<std::uint16_t> numbers;
    for (std::size_t z : zones) {
        if (program_blob.u8(z - 1) != WAVE_SEQUENCE_ZONE) continue;
        numbers.insert(static_cast<std::uint16_t>(program_blob.u16_le(z + INDEX_AT) & INDEX_MASK));
    }
    return {numbers.begin(), numbers.end()};
}

}  // namespace quorvex::waveseq_steps
