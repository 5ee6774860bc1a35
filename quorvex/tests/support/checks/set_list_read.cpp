/*
 * Reads the Set Lists out of the SBK1 and SDB1 chunks and compares the two copies by list number
 * and name. read_set_lists has check_pcg judge the chunk structure first and stops at any problem
 * there; set_lists_of then decodes each chunk, with a flag choosing between the two layouts. Both
 * copies are keyed from 0 in file order, so the same index means the same Set List. Everything
 * found wrong is added to one problems list.
 */
#include "support/checks/set_list_read.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "support/checks/pcg_check.hpp"
#include "support/checks/shown_numbers.hpp"

namespace quorvex::testkit {

namespace {

constexpr std::size_t CHUNK_HEAD_BYTES = 12;  // a chunk's tag, length and 4 further bytes
constexpr std::size_t LIST_NAME = 24;
constexpr std::size_t LIST_SLOTS = 128;
constexpr std::size_t SDB1_RECORD = 28;

std::uint32_t list_u32(ByteView bytes, std::size_t at) {
    const std::uint8_t* p = bytes.data() + at;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The name field as the keyboard shows it: up to its first zero byte, blanks at its ends dropped.
// Never past `end`: a name moved forward in the last record of a chunk would run beyond it.
std::string list_name_at(ByteView bytes, std::size_t at, std::size_t end = SIZE_MAX) {
    end = std::min(end, bytes.size());
    std::string name;
    // A name that fills all 24 bytes has no zero byte, so the count ends it as well.
    for (std::size_t i = 0; i < LIST_NAME && at + i < end && bytes.data()[at + i] != 0; ++i)
        name += static_cast<char>(bytes.data()[at + i]);
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// The lists of the chunk at `chunk`: `lists_at` bytes into its payload, after the count and size.
std::map<int, ReadSetList> set_lists_of(ByteView bytes, const PcgCheckedChunk& chunk, bool bank,
                                    std::vector<std::string>& problems) {
    std::map<int, ReadSetList> lists;
    const std::size_t payload = chunk.offset + CHUNK_HEAD_BYTES;
    const std::size_t end = payload + chunk.length;
    // The count and the list size take 8 bytes, and nothing may be read from the payload before
    // they are known to be there.
    if (chunk.length < 8) {
        problems.push_back(chunk.tag + " is too short to say how many Set Lists it holds.");
        return lists;
    }
    const std::size_t count = list_u32(bytes, payload);
    const std::size_t size = list_u32(bytes, payload + 4);
    const std::size_t first = payload + (bank ? 12 : 8);
    // An SBK1 list is a 24-byte name, 128 records and 16 further bytes, so 40 lie outside the
    // records. A size of 4008 gives (4008 - 40) / 128 = 31 bytes a record, the smallest accepted
    // below. SDB1 records have a fixed size.
    const std::size_t record = bank ? (size >= 40 ? (size - 40) / LIST_SLOTS : 0) : SDB1_RECORD;
    // Past this test the loops read without further checks on the list bounds. An SDB1 list needs
    // at least 28 + 128 * 28 = 3612 bytes. An SBK1 payload of 8 to 11 bytes fails even with a
    // count of 0, because its lists would start at byte 12.
    if ((bank && (size < 40 || (size - 40) % LIST_SLOTS != 0 || record < 31)) || (!bank && size < 28 + LIST_SLOTS * SDB1_RECORD) ||
        first + count * size > end) {
        problems.push_back(chunk.tag + " declares " + std::to_string(count) + " Set Lists of " + std::to_string(size) +
                           " bytes, which its " + std::to_string(chunk.length) + " bytes do not hold.");
        return lists;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = first + i * size;
        ReadSetList& list = lists[static_cast<int>(i)];
        // An SDB1 list has 4 bytes ahead of its name, and so does each of its slot records.
        list.name = list_name_at(bytes, bank ? at : at + 4);
        for (std::size_t k = 0; k < LIST_SLOTS; ++k) {
            ReadSetListSlot slot;
            if (bank) {
                const std::size_t r = at + LIST_NAME + k * record;
                slot.name = list_name_at(bytes, r);
                // Filled before the name is looked at again, because the fallback below applies
                // only to a reference of four zero bytes. For slot 5 it reads the name from byte 5
                // of the record.
                for (std::size_t b = 0; b < 4; ++b) slot.reference[b] = bytes.data()[r + LIST_NAME + b];
                // A record the keyboard resolves by name, with no reference where an empty slot has
                // its type, may hold its name moved forward by its slot's index.
                if (slot.name.empty() && k > 0 && slot.reference == std::array<std::uint8_t, 4>{})
                    slot.name = list_name_at(bytes, r + k, end);
                // The masks keep the low 2, 5 and 7 bits and drop the rest: reference bytes 45 23
                // 85 hex give type 1, bank 3 and patch 5. The raw bytes stay in reference.
                slot.type = slot.reference[0] & 3;
                slot.bank = slot.reference[1] & 31;
                slot.patch = slot.reference[2] & 127;
            } else {
                const std::size_t r = at + 28 + k * SDB1_RECORD;
                for (std::size_t b = 0; b < 4; ++b) slot.reference[b] = bytes.data()[r + b];
                slot.name = list_name_at(bytes, r + 4);
            }
            list.slots.push_back(std::move(slot));
        }
    }
    return lists;
}

}  // namespace

SetListRead read_set_lists(ByteView bytes) {
    SetListRead read;
    const PcgCheck check = check_pcg(bytes);
    // set_lists_of takes a chunk's offset and length as given, so lists are decoded only from a
    // file whose chunks all fit.
    if (!check.problems.empty()) {
        read.problems = check.problems;
        return read;
    }
    for (const PcgCheckedChunk& chunk : check.chunks) {
        // Should a tag occur twice, the later chunk's lists replace the earlier ones.
        if (chunk.tag == "SBK1") read.sbk1 = set_lists_of(bytes, chunk, true, read.problems);
        if (chunk.tag == "SDB1") read.sdb1 = set_lists_of(bytes, chunk, false, read.problems);
    }
    // Also reached when SBK1 was there but refused, or declared a count of 0; a refused chunk thus
    // leaves two lines.
    if (read.sbk1.empty()) read.problems.push_back("The file holds no Set List in SBK1.");
    for (const auto& [index, list] : read.sbk1) {
        const auto other = read.sdb1.find(index);
        if (other == read.sdb1.end()) {
            read.problems.push_back("Set List " + shown_number(index) + " is in SBK1 only.");
            continue;
        }
        if (other->second.name != list.name)
            read.problems.push_back("Set List " + shown_number(index) + " is named '" + list.name +
                                    "' in SBK1 and '" + other->second.name + "' in SDB1.");
        // set_lists_of gives every list exactly 128 slots, so both sides can be indexed without a
        // size test. Only names are compared here, not references.
        for (std::size_t k = 0; k < LIST_SLOTS; ++k)
            if (list.slots[k].name != other->second.slots[k].name)
                read.problems.push_back("Set List " + shown_number(index) + " slot " + shown_number(static_cast<std::int64_t>(k)) +
                                        " is named '" + list.slots[k].name + "' in SBK1 and '" +
                                        other->second.slots[k].name + "' in SDB1.");
    }
    // The loop above starts from SBK1 and cannot see a list that only SDB1 has.
    for (const auto& [index, list] : read.sdb1)
        if (!read.sbk1.contains(index))
            read.problems.push_back("Set List " + shown_number(index) + " is in SDB1 only.");
    return read;
}

}  // namespace quorvex::testkit
