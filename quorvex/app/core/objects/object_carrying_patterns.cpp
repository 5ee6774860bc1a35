// Carrying user drum patterns: DUDERU Programs and Combinations name the pattern their Drum Track
// plays; a user pattern lives in the set's DPI1 chunk, so a placed object needs it there too.
#include <cstdio>
#include <limits>

#include "parsers/set_files.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/objects/groove_table.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex::object_carrying {

namespace {

using groove_table::Pattern;

// PCG1's length is a big-endian 32-bit field at this offset. carry_user_patterns counts it from
// byte 28, so a length of 1000 puts the end of the chunk at byte 1028.
constexpr std::size_t PCG1_LENGTH_AT = 20;
// The search for a free pattern number starts here and runs down to 0.
constexpr std::int64_t HIGHEST_FREE = 999;
constexpr std::size_t EXAMPLE_LIMIT = 12;
// DIV1 flag word (DUDERU 9, NAUTILUS 13): its top byte marks a DPI1 chunk.
constexpr std::uint32_t DPI1_FLAG = std::uint32_t{1} << 24;
// Covers the whole top byte, so whatever value stood there is cleared before the flag is set.
constexpr std::uint32_t DPI1_FLAG_MASK = std::uint32_t{0xFF} << 24;

// Pads to at least four digits, so 7 reads as U0007. Used for report lines and never written into
// a set.
std::string user_number(std::int64_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "U%04lld", static_cast<long long>(number));
    return text;
}

std::string trimmed(std::string_view text) { return std::string(strip_ascii(text)); }

// One placed object that plays a user pattern. The slot points into the inventory given to
// carry_user_patterns, so a Use must not outlive that inventory.
struct Use {
    std::string donor_path;
    const PcgObjectSlot* slot = nullptr;
    std::int64_t number = 0;
};

// A donor's patterns by number; a donor that cannot be read or whose DPI1 is malformed has none.
std::map<std::int64_t, Pattern> donor_patterns(const std::string& path, const SetRef& set) {
    // emplace keeps the first pattern when a number occurs twice; carry_user_patterns fills the
    // set's own table by the same rule, so both sides compare alike.
    std::map<std::int64_t, Pattern> patterns;
    try {
        const Bytes data = read_set_file(set, path, SetFileKind::Pcg);
        if (auto span = groove_table::find_dpi1(data))
            for (Pattern& pattern : groove_table::read_patterns(data, static_cast<std::size_t>(span->first)))
                patterns.emplace(pattern.number, std::move(pattern));
    } catch (const ValueError&) {
        return {};
    } catch (const std::exception& fault) {
        // File system errors count as an unreadable donor, while other failures, such as running
        // out of memory, go on to the caller.
        if (!is_os_error(fault)) throw;
        return {};
    }
    return patterns;
}

// Marks the new DPI1 chunk in DIV1; a set whose DIV1 is neither layout cannot take one.
void mark_dpi1(Bytes& data, std::size_t pcg1_end) {
    using namespace bank_pruning;
    std::vector<Chunk> top;
    try {
        top = walk(data, PCG1_CHILDREN_OFFSET, pcg1_end);
    } catch (const ValueError&) {
        throw ValueError("The set's chunks are not laid out exactly, so no drum pattern chunk can be added to it.");
    }
    // The pointer ends at the last DIV1 found and is null when there is none. It is dereferenced
    // only behind count == 1, so a set with no DIV1 or with several is refused below.
    const Chunk* div1 = nullptr;
    int count = 0;
    for (const Chunk& chunk : top)
        if (chunk.tag == "DIV1") div1 = &chunk, ++count;
    std::optional<std::size_t> word;
    if (count == 1 && div1->length == DUDERU_LAYOUT.size) word = 9;
    if (count == 1 && div1->length == NAUTILUS_LAYOUT.size) word = 13;
    if (!word) throw ValueError("The set has no DUDERU or NAUTILUS DIV1 chunk, so no drum pattern chunk can be added to it.");
    // The word index counts 32-bit words from the payload's start: word 9 is byte 36 and word 13
    // is byte 52.
    const std::size_t at = div1->payload_offset() + 4 * *word;
    const std::uint32_t flags = ByteView(data).u32_be(at, "DIV1");
    // The lower three bytes are kept and the top byte becomes 1, so 0x05001234 turns into
    // 0x01001234.
    ByteWriter(data).u32_be(at, (flags & ~DPI1_FLAG_MASK) | DPI1_FLAG);
}

}  // namespace

// Works on a copy of the pattern's chunk and leaves the given pattern as it was; the descriptor is
// carried over unchanged.
Pattern renumbered(const Pattern& pattern, std::int64_t number) {
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max())
        throw ValueError("drum pattern number " + std::to_string(number) + " does not fit in 32 bits");
    Bytes chunk = pattern.chunk;
    const std::uint32_t length = ByteView(chunk).u32_be(4, "DPV1");
    // The number takes payload bytes 8 to 11, so a payload under 12 bytes has no room for it. The
    // second test refuses a length that runs past the chunk's own bytes.
    if (length < 12 || !ByteView(chunk).contains(12, length))
        throw ValueError("drum pattern " + std::to_string(pattern.number) + " is too short to renumber");
    // Byte 20 of the chunk: 12 bytes of header, then 8 into the payload. The checksum on the next
    // line has to follow this write, or it would still describe the old number.
    ByteWriter(chunk).u32_be(12 + 8, static_cast<std::uint32_t>(number));
    chunk[checksum_calc::CHECKSUM_BYTE_OFFSET] = checksum_calc::compute_bank_checksum(chunk, 0);
    return {number, pattern.descriptor, std::move(chunk)};
}

// Gathers the pattern uses of the placed objects, settles a number for each, then rebuilds the set
// once. The rewritten argument is assigned at the very end, so an early return or a throw leaves
// it as the caller passed it.
CarryReport carry_user_patterns(const Bytes& read, const PcgInventory& inventory, const PcgMergePlan& merge_plan,
                                std::optional<Bytes>& rewritten, const SetsByFile& donor_sets) {
    CarryReport report;
    const auto span = groove_table::find_dpi1(read);
    std::map<std::int64_t, Pattern> table;
    if (span)
        for (Pattern& pattern : groove_table::read_patterns(read, static_cast<std::size_t>(span->first)))
            table.emplace(pattern.number, std::move(pattern));
    const std::map<std::string, std::map<std::string, std::int64_t>> device_ids{
        {"Program", plan_target_device_ids(merge_plan, "Program")},
        {"Combination", plan_target_device_ids(merge_plan, "Combination")}};

    // Uses: placed objects of the sizes this carrier understands that play a user pattern.
    std::vector<Use> uses;
    // The numbers that placed objects name now. The search for free numbers avoids them, so a
    // renumbered pattern does not take one that a later use could still keep.
    std::set<std::int64_t> needed;
    for (const PcgObjectAllocation& allocation : merge_plan.object_allocations) {
        const std::string& type = allocation.source.object_type;
        if ((type != "Program" && type != "Combination") || allocation.target_slot_index < 0 ||
            !is_placed_status(allocation.status))
            continue;
        // at cannot fail here, because the test above let through just the two types that the map
        // holds.
        const auto& ids = device_ids.at(type);
        const auto id = ids.find(allocation.target_bank_label);
        if (id == ids.end()) continue;
        const PcgBankMap* bank = find_bank_by_device_id(inventory, type, id->second);
        if (!bank || allocation.target_slot_index >= static_cast<std::int64_t>(bank->slots.size())) continue;
        // The pattern bank and number sit at fixed offsets that hold only for these record sizes;
        // in another record the same bytes would mean something else.
        if (!groove_table::is_duderu_record_size(bank->object_size)) continue;
        const PcgObjectSlot& slot = bank->slots[static_cast<std::size_t>(allocation.target_slot_index)];
        const auto record = ByteView(read).try_sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(bank->object_size));
        if (!record || record->u8(groove_table::PATTERN_BANK_AT) != groove_table::USER_BANK) continue;
        // Read from the copy already placed in the output, but it still counts in the donor's
        // numbering. That is why it is looked up among the donor's patterns below.
        const std::int64_t number = record->u16_le(groove_table::PATTERN_NUMBER_AT);
        needed.insert(number);
        uses.push_back({allocation.source.source_pcg_path, &slot, number});
    }

    std::map<std::string, std::map<std::int64_t, Pattern>> donors;
    std::set<std::int64_t> taken;
    // Keyed by donor and old number, so two objects from one donor that share a pattern share its
    // new number, while equal numbers from different donors stay apart.
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> assigned;
    std::vector<std::pair<std::size_t, std::int64_t>> repoints;
    for (const Use& use : uses) {
        auto donor = donors.find(use.donor_path);
        // Each donor is read once. An unreadable one is cached as an empty table and is not tried
        // again in this call.
        if (donor == donors.end())
            donor = donors.emplace(use.donor_path, donor_patterns(use.donor_path, set_ref_in(donor_sets, use.donor_path))).first;
        const auto source = donor->second.find(use.number);
        if (source == donor->second.end()) continue;
        const auto existing = table.find(use.number);
        // The table also holds patterns carried earlier in this loop, so a second use of a pattern
        // that kept its number is counted here too.
        if (existing != table.end() && existing->second.chunk == source->second.chunk) {
            ++report.already_same;
            continue;
        }
        const auto key = std::make_pair(use.donor_path, use.number);
        if (!assigned.count(key)) {
            std::optional<std::int64_t> number;
            // The old number is kept when it is free, which spares a change to the object's
            // record.
            if (!table.count(use.number) && !taken.count(use.number)) number = use.number;
            // With 999 in the set's table and 998 named by a placed object, the search settles on
            // 997.
            for (std::int64_t free = HIGHEST_FREE; !number && free >= 0; --free)
                if (!table.count(free) && !needed.count(free) && !taken.count(free)) number = free;
            const std::string name = trimmed(use.slot->name);
            if (!number) {
                report.no_room.push_back(name + ": pattern " + user_number(use.number));
                continue;
            }
            table.insert_or_assign(*number, *number == use.number ? source->second : renumbered(source->second, *number));
            taken.insert(*number);
            assigned[key] = *number;
            ++report.patterns_carried;
            if (report.examples.size() < EXAMPLE_LIMIT)
                report.examples.push_back(name + ": pattern " + user_number(use.number) + " -> " + user_number(*number));
        }
        // An object whose pattern kept its number already names it correctly; the others get their
        // record changed below.
        if (assigned[key] != use.number) repoints.emplace_back(static_cast<std::size_t>(use.slot->offset), assigned[key]);
    }
    if (report.patterns_carried == 0 && repoints.empty()) return report;

    Bytes data = read;  // the copy that changes

    // Slot offsets were measured in the set as it was read, so the records are changed before the
    // new chunk is spliced in and can move bytes.
    for (const auto& [offset, number] : repoints) {
        // The cast loses nothing: a number that differs from the old one came from the free search
        // and is at most 999.
        ByteWriter(data).u16_le(offset + groove_table::PATTERN_NUMBER_AT, static_cast<std::uint16_t>(number));
        ++report.references_repointed;
    }
    std::vector<Pattern> patterns;
    for (const auto& [number, pattern] : table) patterns.push_back(pattern);
    const Bytes chunk = groove_table::build_dpi1(patterns);

    const std::int64_t pcg1_length = ByteView(data).u32_be(PCG1_LENGTH_AT, "PCG1");
    const std::int64_t pcg1_end = 28 + pcg1_length;
    if (pcg1_end > static_cast<std::int64_t>(data.size()))
        throw ValueError("The PCG1 chunk runs past the end of the file, so its drum patterns cannot be rewritten.");
    // A new chunk goes at the end of PCG1, after every index and bank chunk.
    const auto [start, end] = span.value_or(std::make_pair(pcg1_end, pcg1_end));
    if (!span) mark_dpi1(data, static_cast<std::size_t>(pcg1_end));
    // Replacing a 200-byte chunk by one of 260 in a PCG1 of 1000 gives 1060. For a new chunk start
    // equals end, so its whole size is added.
    const std::int64_t length = pcg1_length - (end - start) + static_cast<std::int64_t>(chunk.size());
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw ValueError("The PCG1 chunk would grow past 4 GB with the carried drum patterns.");

    Bytes out(data.begin(), data.begin() + start);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), data.begin() + end, data.end());
    // The length goes into the finished buffer. The bank checksums follow, because repointed
    // records changed bytes inside their banks.
    ByteWriter(out).u32_be(PCG1_LENGTH_AT, static_cast<std::uint32_t>(length));
    (void)fix_bank_checksums(out);
    rewritten = std::move(out);
    return report;
}

}  // namespace quorvex::object_carrying
