// pcg_banks: Program and Combination bank maps, device bank ids and bank identity tags.
//
// A bank chunk holds a 12-byte header (unread field, object count, object size) and then its
// fixed-size object records; the first record starts with the bank identity tag that names the
// keyboard bank it belongs to. Every bank gets a device bank id, from that tag when it reads,
// else from its position among the file's banks of its kind.
#include "parsers/chunk_reader.hpp"

#include <cstdio>

#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Counted from data_offset, which lies 8 bytes past the chunk's offset, so the first record starts
// 20 bytes after the chunk's tag.
constexpr std::int64_t BANK_HEADER_SIZE = 12;

struct BankKind {
    std::string_view tag;
    std::string_view object_type;
    std::string_view label_prefix;
};

// PBK1 and MBK1 share the Program type and with it one position counter in decode_bank_maps: PBK1,
// MBK1, PBK1 in a file get bank indexes 0, 1 and 2.
constexpr BankKind BANK_KINDS[] = {
    {"PBK1", "Program", "Program Bank "},
    {"MBK1", "Program", "Program Bank "},
    {"CBK1", "Combination", "Combination Bank "},
};

const BankKind* bank_kind_of(std::string_view tag) noexcept {
    for (const BankKind& kind : BANK_KINDS) {
        if (kind.tag == tag) return &kind;
    }
    return nullptr;
}

}  // namespace

// Where user banks start among the device ids. Programs start right after the GM gap. Combinations
// have no gap and start at 7, so their internal banks are 0 to 6.
std::optional<std::int64_t> user_first_device_id(std::string_view object_type) noexcept {
    if (object_type == "Program") return PROGRAM_GM_GAP_FIRST + PROGRAM_GM_GAP_SIZE;
    if (object_type == "Combination") return 7;
    return std::nullopt;
}

// Accepts the four bytes 0, group, 0, index. The zero bytes and the two known groups are what tell
// a tag from ordinary record data; with anything else the result is absent and
// assign_device_bank_id falls back to the bank's position.
std::optional<BankIdentity> decode_bank_identity_tag(ByteView tag_bytes) noexcept {
    if (tag_bytes.size() < 4) return std::nullopt;
    const std::uint8_t* p = tag_bytes.data();
    if (p[0] != 0 || p[2] != 0) return std::nullopt;
    const std::int64_t group = p[1];
    if (group != BANK_IDENTITY_GROUP_INTERNAL && group != BANK_IDENTITY_GROUP_USER) return std::nullopt;
    return BankIdentity{group, p[3]};
}

// The range check comes before the casts because a cast to one byte would wrap silently, turning
// index 256 into 0.
Bytes encode_bank_identity_tag(std::int64_t group, std::int64_t index) {
    if (group < 0 || group > 255 || index < 0 || index > 255) throw ValueError("bytes must be in range(0, 256)");
    return Bytes{0, static_cast<std::uint8_t>(group), 0, static_cast<std::uint8_t>(index)};
}

// An internal index is already the device id. A user index counts from the type's first user id,
// so Combination user index 2 gives 7 + 2 = 9.
std::optional<std::int64_t> device_bank_id_from_identity(std::string_view object_type, std::int64_t group,
                                                         std::int64_t index) noexcept {
    if (group == BANK_IDENTITY_GROUP_INTERNAL) return index;
    if (group != BANK_IDENTITY_GROUP_USER) return std::nullopt;
    auto first = user_first_device_id(object_type);
    if (!first) return std::nullopt;
    return *first + index;
}

// Reverse of device_bank_id_from_identity. Combination id 6 gives internal index 6, and id 7 gives
// user index 0.
std::optional<BankIdentity> identity_for_device_bank_id(std::string_view object_type,
                                                        std::int64_t device_bank_id) noexcept {
    auto first = user_first_device_id(object_type);
    if (device_bank_id < 0 || !first) return std::nullopt;
    // Program internal banks end where the GM gap begins, short of the first user id. For
    // Combinations both limits are 7, so no id falls between them.
    const std::int64_t internal_end = object_type == "Program" ? PROGRAM_GM_GAP_FIRST : *first;
    if (device_bank_id < internal_end) return BankIdentity{BANK_IDENTITY_GROUP_INTERNAL, device_bank_id};
    if (device_bank_id < *first) return std::nullopt;  // the GM Program banks
    return BankIdentity{BANK_IDENTITY_GROUP_USER, device_bank_id - *first};
}

// Closes the GM gap so that Program banks number without a hole: the first id after the gap gets
// ordinal PROGRAM_GM_GAP_FIRST. Ids inside the gap have no ordinal; other object types keep their
// id.
std::optional<std::int64_t> device_bank_id_to_ordinal(std::string_view object_type,
                                                      std::int64_t device_bank_id) noexcept {
    if (device_bank_id < 0) return std::nullopt;
    if (object_type != "Program") return device_bank_id;
    if (device_bank_id < PROGRAM_GM_GAP_FIRST) return device_bank_id;
    if (device_bank_id < PROGRAM_GM_GAP_FIRST + PROGRAM_GM_GAP_SIZE) return std::nullopt;
    return device_bank_id - PROGRAM_GM_GAP_SIZE;
}

// Reverse of device_bank_id_to_ordinal. Program ordinals from PROGRAM_GM_GAP_FIRST on are shifted
// past the gap, so no ordinal lands on a GM bank.
std::int64_t ordinal_to_device_bank_id(std::string_view object_type, std::int64_t ordinal) noexcept {
    if (object_type != "Program" || ordinal < PROGRAM_GM_GAP_FIRST) return ordinal;
    return ordinal + PROGRAM_GM_GAP_SIZE;
}

// If two banks carry the same id, the first in the list is returned. The pointer refers into
// inventory.bank_maps and lasts no longer than that vector's elements.
const PcgBankMap* find_bank_by_device_id(const PcgInventory& inventory, std::string_view object_type,
                                         std::int64_t device_bank_id) noexcept {
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type == object_type && bank.device_bank_id == device_bank_id) return &bank;
    }
    return nullptr;
}

namespace pcg_detail {

// Absent when the header does not fit, when count or size is zero, or when the declared records
// need more bytes than the chunk has. Spare bytes after the records are accepted and lower the
// confidence.
std::optional<PcgBankMap> decode_fixed_bank(ByteView data, const PcgChunk& chunk, std::string_view object_type,
                                            std::int64_t bank_index, std::string label) {
    if (chunk.data_offset + BANK_HEADER_SIZE > chunk.end_offset) return std::nullopt;
    auto count = data.try_u32_be(static_cast<std::size_t>(chunk.data_offset + 4));
    auto size = data.try_u32_be(static_cast<std::size_t>(chunk.data_offset + 8));
    if (!count || !size || *count == 0 || *size == 0) return std::nullopt;
    // Both factors fit in 32 bits, so the product fits in 64.
    const std::uint64_t expected = BANK_HEADER_SIZE + std::uint64_t{*count} * std::uint64_t{*size};
    // With 128 slots of 100 bytes, expected is 12 + 12800 = 12812. A length of 12811 is refused,
    // 12812 rates "high" and 12900 rates "medium".
    if (expected > static_cast<std::uint64_t>(chunk.length)) return std::nullopt;

    PcgBankMap bank;
    bank.object_type = std::string(object_type);
    bank.source_tag = chunk.tag;
    bank.bank_index = bank_index;
    bank.label = std::move(label);
    bank.offset = chunk.offset;
    bank.data_offset = chunk.data_offset;
    bank.length = chunk.length;
    bank.header_count = *count;
    bank.object_size = *size;
    bank.header_size = BANK_HEADER_SIZE;
    bank.confidence = expected == static_cast<std::uint64_t>(chunk.length) && *count == 128 ? "high" : "medium";
    bank.reason = chunk.tag + " header declares " + std::to_string(*count) + " slots of " + std::to_string(*size) +
                  " bytes; chunk length is " + std::to_string(chunk.length) + " bytes.";
    // The size is at least 1, so the check on expected has already kept the count below the
    // chunk's length, and a huge declared count cannot cause a huge allocation here.
    bank.slots.reserve(*count);
    for (std::int64_t index = 0; index < static_cast<std::int64_t>(*count); ++index) {
        const std::int64_t offset = chunk.data_offset + BANK_HEADER_SIZE + index * static_cast<std::int64_t>(*size);
        if (offset + static_cast<std::int64_t>(*size) > chunk.end_offset) break;
        PcgObjectSlot slot;
        slot.index = index;
        slot.slot = zero_padded(index);
        // The name field starts 4 bytes into the record; in the first record those 4 bytes are the
        // identity tag. An unreadable name comes back empty and the slot is still added, so slot
        // indexes stay equal to record positions.
        slot.name = read_object_name(data, offset + 4);
        slot.offset = offset;
        slot.size = *size;
        slot.name_offset = offset + 4;
        bank.slots.push_back(std::move(slot));
    }
    return bank;
}

// Needs the slots and bank_index filled in first, since it reads the tag at the first slot's
// offset and falls back to the index.
void assign_device_bank_id(ByteView data, PcgBankMap& bank) {
    if (!bank.slots.empty() && bank.slots.front().offset >= 0) {
        ByteView tag = data.sub(static_cast<std::size_t>(bank.slots.front().offset), 4);
        if (auto identity = decode_bank_identity_tag(tag)) {
            bank.identity_group = identity->group;
            bank.identity_index = identity->index;
            if (auto id = device_bank_id_from_identity(bank.object_type, identity->group, identity->index)) {
                bank.device_bank_id = *id;
                return;
            }
        }
    }
    // The position counts banks without the GM gap, so it goes through the ordinal conversion and
    // is not used as an id directly.
    bank.device_bank_id = ordinal_to_device_bank_id(bank.object_type, bank.bank_index);
}

// Expects the chunks in file order, as flatten_chunks lists them, because a bank's index is its
// place among the banks of its type.
std::vector<PcgBankMap> decode_bank_maps(ByteView data, const std::vector<const PcgChunk*>& chunks) {
    std::vector<PcgBankMap> banks;
    std::int64_t programs = 0;
    std::int64_t combinations = 0;
    for (const PcgChunk* chunk : chunks) {
        const BankKind* kind = bank_kind_of(chunk->tag);
        if (!kind) continue;
        std::int64_t& counter = kind->object_type == "Program" ? programs : combinations;
        // The counter advances before the bank is decoded, so a bank that fails still uses up its
        // position. If the second of three Program banks is unreadable, the third keeps index 2,
        // and both its label number 3 and its fallback id stay right.
        const std::int64_t bank_index = counter++;
        std::string label = std::string(kind->label_prefix) + zero_padded(bank_index + 1, 2) + " (" + chunk->tag + ")";
        auto bank = decode_fixed_bank(data, *chunk, kind->object_type, bank_index, std::move(label));
        if (!bank) continue;
        assign_device_bank_id(data, *bank);
        banks.push_back(std::move(*bank));
    }
    return banks;
}

}  // namespace pcg_detail

}  // namespace quorvex
