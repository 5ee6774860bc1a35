/*
 * Prunes a .PCG's drum pattern chunk down to the patterns its sounds play. keep_only_used_patterns
 * drives the work: find_dpi1 locates the chunk, read_patterns splits it, used_user_patterns
 * follows Set List slots and placed sounds to the records that name a pattern, and build_dpi1
 * packs the survivors. The result is spliced into a copy, whose length field and bank checksums
 * are corrected last. Chunk fields are big-endian, except the data offsets in DPD1 and the pattern
 * number in a sound's record, which are little-endian.
 */
#include "core/objects/groove_table.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex::groove_table {

namespace {

// Length of a chunk header: tag, body length and one more word, four bytes each. The count prefix
// inside DPN1 and DPD1 bodies is also 12 bytes long, so the same constant marks where their
// entries begin.
constexpr std::size_t HEADER = 12;
constexpr std::size_t PCG1_LENGTH_AT = 20;
constexpr std::size_t DESCRIPTOR_SIZE = 28;
constexpr std::uint32_t NUMBER_ENTRY = 2;
// One DPD1 entry is the 28 descriptor bytes plus a 4-byte data offset. The offset is not kept in
// Pattern, because it depends on which patterns come before.
constexpr std::uint32_t DESCRIPTOR_ENTRY = 32;
constexpr std::string_view CONTEXT = "DPI1";

void put_u32_be(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append(Bytes& out, ByteView more) { out.insert(out.end(), more.begin(), more.end()); }

// Starts a DPN1 or DPD1 body with count, entry size and a zero word; the caller appends exactly
// `count` entries, or the prefix no longer matches the body.
Bytes counted_body(std::uint32_t count, std::uint32_t entry_size) {
    Bytes body;
    put_u32_be(body, count);
    put_u32_be(body, entry_size);
    put_u32_be(body, 0);
    return body;
}

const PcgBankMap* bank_of(const PcgInventory& inventory, std::string_view type, std::int64_t device_bank_id) {
    return find_bank_by_device_id(inventory, type, device_bank_id);
}

// The record of that kind, bank and slot, as long as it lies in the data; absent when the file
// holds no such slot.
std::optional<ByteView> record_of(const PcgInventory& inventory, ByteView data, std::string_view type,
                                  std::int64_t device_bank_id, std::int64_t slot) {
    const PcgBankMap* bank = bank_of(inventory, type, device_bank_id);
    // `inventory` must have been parsed from these same bytes, since the slot's offset is applied
    // to `data` directly. A negative slot, as well as one past the end, counts as absent.
    if (!bank || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size())) return std::nullopt;
    return data.sub(static_cast<std::size_t>(bank->slots[static_cast<std::size_t>(slot)].offset),
                    static_cast<std::size_t>(bank->object_size));
}

using Place = std::pair<std::int64_t, std::int64_t>;

// Programs the file's sounds reach: by its assigned Set List slots and the placed sounds, through
// Combination timbres (idle ones too, never MIDI-out ones) and one step of Drum Tracks.
std::set<Place> reachable_programs(const PcgInventory& inventory, ByteView data, const std::vector<PlacedSound>& placed,
                                   const std::set<Place>& combinations) {
    // Candidates only: these places come from references and may name records the file does not
    // hold. The loop further down drops those.
    std::set<Place> programs;
    for (const PcgSetListMap& list : inventory.set_list_bank_maps) {
        if (list.none_assigned) continue;
        for (const PcgSetListSlot& slot : list.slots)
            if (sbk1_slot_is_assigned(slot) && slot.ref_bank_index >= 0 && slot.ref_type == SBK1_TYPE_PROGRAM)
                programs.insert({slot.ref_bank_index, slot.ref_patch_number});
    }
    for (const auto& [kind, bank, slot] : placed)
        if (kind == "Program") programs.insert({bank, slot});
    for (const Place& combination : combinations) {
        auto record = record_of(inventory, data, "Combination", combination.first, combination.second);
        if (!record) continue;
        for (const auto& pair : hd1_timbre_decoding::combi_program_references(*record, true)) programs.insert(pair);
    }
    // Drum Track targets go into a second set, so they are not followed in turn. If Program A's
    // Drum Track names B and B's names C, then A and B are reached, but C is only if a slot, a
    // placed sound or a timbre names it as well.
    std::set<Place> reached;
    for (const Place& program : programs) {
        auto record = record_of(inventory, data, "Program", program.first, program.second);
        if (!record) continue;
        reached.insert(program);
        auto drum_track = hd1_kit_track_decoding::drum_track_reference(*record);
        if (drum_track && record_of(inventory, data, "Program", drum_track->device_bank_id, drum_track->program_slot))
            reached.insert(drum_track->key());
    }
    return reached;
}

std::optional<std::int64_t> user_pattern_of(ByteView record) {
    // The size test comes first because it guarantees that both fields lie inside the record: the
    // shortest accepted record has 4960 bytes and the bank byte is at 1298. Records of other sizes
    // name no user pattern.
    if (!is_duderu_record_size(static_cast<std::int64_t>(record.size()))) return std::nullopt;
    if (record.u8(PATTERN_BANK_AT) != USER_BANK) return std::nullopt;
    return record.u16_le(PATTERN_NUMBER_AT);
}

}  // namespace

bool is_duderu_record_size(std::int64_t size) noexcept {
    return std::find(DUDERU_SIZES.begin(), DUDERU_SIZES.end(), static_cast<std::size_t>(size)) != DUDERU_SIZES.end() &&
           size > 0;
}

Json PatternReport::to_dict() const {
    Json out = Json::object();
    out["kept"] = kept;
    out["dropped"] = dropped;
    out["beforeBytes"] = before_bytes;
    out["afterBytes"] = after_bytes;
    out["reason"] = reason;
    return out;
}

Bytes leaf(std::string_view tag, ByteView body, std::array<std::uint8_t, 3> word) {
    Bytes out(tag.begin(), tag.end());
    put_u32_be(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), word.begin(), word.end());
    // The checksum is the low byte of the sum over the body alone, without the header: a body
    // summing to 300 gets 300 - 256 = 44.
    unsigned sum = 0;
    for (std::uint8_t b : body) sum += b;
    out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    append(out, body);
    return out;
}

Bytes container(std::string_view tag, ByteView children) {
    Bytes out(tag.begin(), tag.end());
    put_u32_be(out, static_cast<std::uint32_t>(children.size()));
    put_u32_be(out, CONTAINER_WORD);
    append(out, children);
    return out;
}

std::pair<ByteView, std::size_t> leaf_at(ByteView data, std::size_t at, std::string_view tag) {
    auto found = data.try_sub(at, 4);
    if (!found || found->as_chars() != tag)
        throw ValueError("expected b'" + std::string(tag) + "' at " + std::to_string(at));
    // The stored size counts the body only, so the next leaf starts at `at` + 12 + size. A leaf at
    // 100 with size 50 has its body at 112 and its successor at 162.
    const std::uint32_t size = data.u32_be(at + 4, CONTEXT);
    return {data.sub(at + HEADER, size), at + HEADER + size};
}

std::optional<Span> find_dpi1(ByteView data) {
    std::vector<std::string> warnings;
    // Depth 1 is enough, as only the direct children of the top-level chunk are looked at.
    const std::vector<PcgChunk> top = pcg_detail::parse_top_level_chunks(data, 1, warnings);
    if (top.empty()) return std::nullopt;
    for (const PcgChunk& child : top.front().children) {
        if (child.tag != "DPI1") continue;
        const auto start = child.offset;
        const std::int64_t size = data.u32_be(static_cast<std::size_t>(start) + 4, CONTEXT);
        // A size that runs past the data is cut here, so the caller can use `end` as a position in
        // the buffer when it splices.
        return Span{start, std::min<std::int64_t>(start + static_cast<std::int64_t>(HEADER) + size,
                                                  static_cast<std::int64_t>(data.size()))};
    }
    return std::nullopt;
}


std::vector<Pattern> read_patterns(ByteView data, std::size_t start) {
    auto tag = data.try_sub(start, 4);
    if (!tag || tag->as_chars() != "DPI1") throw ValueError("not a DPI1 chunk");
    auto [numbers_body, after_numbers] = leaf_at(data, start + HEADER, "DPN1");
    const std::uint32_t count = numbers_body.u32_be(0, "DPN1");
    if (numbers_body.u32_be(4, "DPN1") != NUMBER_ENTRY) throw ValueError("unexpected DPN1 entry size");
    // Checks the whole number table before `count` is used to reserve memory. The discarded read
    // of the last entry is there for the fault it raises: with a count of 3 in a 16-byte body, the
    // last number would sit at 16, just outside.
    if (!numbers_body.contains(HEADER, std::size_t{count} * NUMBER_ENTRY))
        (void)numbers_body.u16_be(HEADER + std::size_t{count} * NUMBER_ENTRY - 2, "DPN1");
    std::vector<std::int64_t> numbers;
    numbers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) numbers.push_back(numbers_body.u16_be(HEADER + NUMBER_ENTRY * i));

    auto [descriptors_body, after_descriptors] = leaf_at(data, after_numbers, "DPD1");
    // Numbers and descriptors are paired by index alone, so the two counts must agree, otherwise a
    // pattern would get another one's descriptor.
    if (descriptors_body.u32_be(0, "DPD1") != count || descriptors_body.u32_be(4, "DPD1") != DESCRIPTOR_ENTRY)
        throw ValueError("DPD1 does not match DPN1");
    auto dps1 = data.try_sub(after_descriptors, 4);
    if (!dps1 || dps1->as_chars() != "DPS1") throw ValueError("no DPS1");

    std::vector<Pattern> patterns;
    patterns.reserve(count);
    // Steps over the DPS1 header to its first child; from here each leaf's end is the start of the
    // next.
    std::size_t cursor = after_descriptors + HEADER;
    for (std::size_t i = 0; i < count; ++i) {
        auto [body, next] = leaf_at(data, cursor, "DPV1");
        // Each DPV1 repeats its pattern number at byte 8 of the body. Comparing it with the DPN1
        // entry of the same index proves that number, descriptor and chunk belong together.
        if (body.u32_be(8, "DPV1") != numbers[i]) throw ValueError("DPV1 order does not follow DPN1");
        Pattern pattern;
        pattern.number = numbers[i];
        // Takes 28 of the 32 bytes; the old data offset is left behind and build_dpi1 works out a
        // new one.
        pattern.descriptor = descriptors_body.sub(HEADER + DESCRIPTOR_ENTRY * i, DESCRIPTOR_SIZE).to_bytes();
        pattern.chunk = data.sub(cursor, next - cursor).to_bytes();
        patterns.push_back(std::move(pattern));
        cursor = next;
    }
    return patterns;
}

Bytes build_dpi1(const std::vector<Pattern>& patterns) {
    const auto count = static_cast<std::uint32_t>(patterns.size());
    Bytes numbers = counted_body(count, NUMBER_ENTRY);
    Bytes descriptors = counted_body(count, DESCRIPTOR_ENTRY);
    Bytes chunks;
    std::uint64_t data_offset = 0;
    for (const Pattern& pattern : patterns) {
        if (pattern.number < 0 || pattern.number > 0xFFFF)
            throw ValueError("drum pattern number " + std::to_string(pattern.number) + " does not fit in 16 bits");
        const std::uint32_t length = ByteView(pattern.chunk).u32_be(4, "DPV1");
        // Guards the subtraction below: `length` is unsigned, so a value under 12 would wrap to a
        // huge offset.
        if (length < HEADER) throw ValueError("drum pattern " + std::to_string(pattern.number) + " is shorter than its header");
        if (data_offset > std::numeric_limits<std::uint32_t>::max())
            throw ValueError("drum pattern data exceeds 4 GB");
        numbers.push_back(static_cast<std::uint8_t>(pattern.number >> 8));
        numbers.push_back(static_cast<std::uint8_t>(pattern.number & 0xFF));
        append(descriptors, pattern.descriptor);
        // Low byte first, unlike put_u32_be: an offset of 100 is written as 100, 0, 0, 0.
        for (int shift = 0; shift < 32; shift += 8) descriptors.push_back(static_cast<std::uint8_t>(data_offset >> shift));
        // Offsets count pattern data only, leaving out the leaf header and the first 12 body
        // bytes. Body lengths of 112 and 62 give offsets 0 and 100, and a third pattern would
        // start at 150.
        data_offset += length - HEADER;
        append(chunks, pattern.chunk);
    }
    // read_patterns expects the children in exactly this order: DPN1, DPD1, DPS1.
    Bytes children = leaf("DPN1", numbers);
    append(children, leaf("DPD1", descriptors));
    append(children, container("DPS1", chunks));
    return container("DPI1", children);
}

std::set<std::int64_t> used_user_patterns(ByteView data, const std::vector<PlacedSound>& placed) {
    // Bytes without a name, asked for once: the scope keeps no copy of them.
    const PcgInventory inventory = [&] {
        const PcgInventoryUnremembered once;
        return parse_pcg_inventory_bytes(data, {}, DEFAULT_PCG_MAX_DEPTH, 0);
    }();
    // Combinations are gathered first because they are used twice: their timbres lead to Programs,
    // and their own records can name a user pattern.
    std::set<Place> combinations;
    for (const PcgSetListMap& list : inventory.set_list_bank_maps) {
        if (list.none_assigned) continue;
        for (const PcgSetListSlot& slot : list.slots)
            if (sbk1_slot_is_assigned(slot) && slot.ref_type == SBK1_TYPE_COMBI && slot.ref_bank_index >= 0)
                combinations.insert({slot.ref_bank_index, slot.ref_patch_number});
    }
    for (const auto& [kind, bank, slot] : placed)
        if (kind == "Combination") combinations.insert({bank, slot});

    std::set<std::int64_t> used;
    for (const Place& program : reachable_programs(inventory, data, placed, combinations))
        if (auto record = record_of(inventory, data, "Program", program.first, program.second))
            if (auto number = user_pattern_of(*record)) used.insert(*number);
    for (const Place& combination : combinations)
        if (auto record = record_of(inventory, data, "Combination", combination.first, combination.second))
            if (auto number = user_pattern_of(*record)) used.insert(*number);
    return used;
}

PatternReport keep_only_used_patterns(const Bytes& data, const std::vector<PlacedSound>& placed,
                                      std::optional<Bytes>& rewritten) {
    PatternReport report;
    // The span is taken from `data` and stays valid throughout, since `data` is never modified;
    // the edit happens in `out`.
    const auto span = find_dpi1(data);
    if (!span) {
        report.reason = NO_USER_PATTERNS;
        return report;
    }
    const auto [start, end] = *span;
    const std::vector<Pattern> patterns = read_patterns(data, static_cast<std::size_t>(start));
    const std::set<std::int64_t> used = used_user_patterns(data, placed);
    std::vector<Pattern> kept;
    for (const Pattern& pattern : patterns) {
        if (used.count(pattern.number)) {
            kept.push_back(pattern);
            report.kept.push_back(pattern.number);
        }
    }
    report.dropped = static_cast<std::int64_t>(patterns.size() - kept.size());
    report.before_bytes = end - start;
    // Leaves `rewritten` untouched, which tells the caller that the file can stay as it is. A
    // chunk with no patterns at all also ends here, as nothing was dropped.
    if (report.dropped == 0) {
        report.after_bytes = report.before_bytes;
        report.reason = EVERY_PATTERN_USED;
        return report;
    }
    // With no survivor the whole chunk goes, header included, rather than staying as an empty
    // DPI1.
    const Bytes chunk = kept.empty() ? Bytes{} : build_dpi1(kept);
    report.after_bytes = static_cast<std::int64_t>(chunk.size());

    Bytes out(data.begin(), data.begin() + start);
    append(out, chunk);
    out.insert(out.end(), data.begin() + end, data.end());
    // Only the size difference is applied to the stored length: 1,000,000 with a chunk shrinking
    // from 50,000 to 20,000 bytes becomes 970,000. Signed 64-bit arithmetic lets the check below
    // see a negative result.
    const std::int64_t length =
        static_cast<std::int64_t>(ByteView(data).u32_be(PCG1_LENGTH_AT, "PCG1")) - report.before_bytes + report.after_bytes;
    if (length < 0 || length > std::numeric_limits<std::uint32_t>::max())
        throw ValueError("The PCG1 length would be " + std::to_string(length) + " after pruning drum patterns.");
    // The length field lies ahead of the spliced chunk, so its position is the same in `out` as in
    // `data`.
    ByteWriter(out).u32_be(PCG1_LENGTH_AT, static_cast<std::uint32_t>(length));
    (void)fix_bank_checksums(out);
    // Assigned last, so a fault thrown earlier leaves the caller's value unchanged.
    rewritten = std::move(out);
    return report;
}

}  // namespace quorvex::groove_table
