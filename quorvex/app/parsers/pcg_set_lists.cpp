// pcg_set_lists: Set Lists of both storages, their slot targets and SBK1 settings.
//
// SDB1 keeps per slot only four reference bytes and a name; SBK1 keeps the full slot record
// (name, reference, colour, volume, settings bits, comment) and a settings trailer per Set
// List. Every slot's target is guessed from its name among the file's Programs and
// Combinations. SBK1 reads are held to the chunk's true end, since a bank whose header claims
// slightly more than the chunk holds can push its last Set List's trailer past it.
#include "parsers/chunk_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "utils/text_format.hpp"

namespace quorvex {

namespace {

constexpr std::int64_t SDB1_HEADER_SIZE = 12;
constexpr std::int64_t SDB1_NAME_AT = 4;
constexpr std::int64_t SDB1_SLOTS_AT = 28;
constexpr std::int64_t SBK1_HEADER_SIZE = 16;
constexpr std::int64_t SBK1_LIST_OVERHEAD = SBK1_SET_LIST_NAME_SIZE + SBK1_SET_LIST_TRAILER_SIZE;  // 40
constexpr std::int64_t NAME_SIZE = 24;
constexpr std::int64_t PREFETCH_SLOTS = 8;

// "01 00 0C 7F": each byte as two upper-case hex digits, single blanks between.
std::string reference_hex(ByteView bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out(bytes.empty() ? 0 : bytes.size() * 3 - 1, ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[i * 3] = HEX[bytes.data()[i] >> 4];
        out[i * 3 + 1] = HEX[bytes.data()[i] & 15];
    }
    return out;
}

std::uint8_t byte_or_zero(ByteView view, std::int64_t offset) noexcept {
    if (offset < 0) return 0;
    return view.try_u8(static_cast<std::size_t>(offset)).value_or(0);
}

// Up to the first NUL, bytes above 0x7F dropped, nothing trimmed.
std::string comment_text(ByteView field) {
    const std::string_view text = field.as_chars();
    const std::string_view used = text.substr(0, std::min(text.find('\0'), text.size()));
    // The usual comment is plain ASCII, made in one go.
    if (std::none_of(used.begin(), used.end(), [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; }))
        return std::string(used);
    std::string out;
    for (char c : used)
        if (static_cast<std::uint8_t>(c) < 0x80) out.push_back(c);
    return out;
}

// Fills a slot made in its Set List's vector: tens of thousands are made per file.
void number_slot(PcgSetListSlot& slot, std::int64_t k, std::int64_t offset) {
    slot.index = k;
    slot.slot = zero_padded(k);
    slot.page = k / 16 + 1;
    slot.page_slot = k % 16 + 1;
    slot.offset = offset;
}

// Texts are assigned only when they differ: most slots keep the "unknown" they were made with.
void apply_target(PcgSetListSlot& slot, const pcg_detail::ObjectNameIndex& names) {
    const pcg_detail::SlotTarget target = pcg_detail::infer_slot_target(slot.name, names);
    if (target.confidence != slot.confidence) slot.confidence = target.confidence;
    if (!target.match) return;
    slot.inferred_type = target.match->bank->object_type;
    slot.inferred_bank = target.match->bank->label;
    slot.inferred_slot = target.match->slot->slot;
    slot.inferred_name = target.match->slot->name;
}

// The target depends on the name alone: a slot named as the same slot of the file's other
// storage, whose target came from the same index, takes that one instead of a lookup.
void apply_target(PcgSetListSlot& slot, const pcg_detail::ObjectNameIndex& names, const PcgSetListSlot* twin) {
    if (twin == nullptr || slot.name.empty() || twin->name != slot.name) return apply_target(slot, names);
    if (twin->confidence != slot.confidence) slot.confidence = twin->confidence;
    if (twin->inferred_type != slot.inferred_type) slot.inferred_type = twin->inferred_type;
    slot.inferred_bank = twin->inferred_bank;
    slot.inferred_slot = twin->inferred_slot;
    slot.inferred_name = twin->inferred_name;
}

// Tens of thousands of Set List slots are unnamed and alike, told apart by their place alone. A
// slot whose name (and SBK1 comment) starts with a NUL reads from its key bytes alone (the
// reference, and in SBK1 the volume after it): one read stands for each later one of that key.
struct UnnamedSlots {
    std::optional<std::uint64_t> held;
    PcgSetListSlot slot;
    bool assigned = false;

    // The `size` bytes at `key_at` when they and the byte at each of `nul_at` are in `data`, and
    // those are NULs; else none.
    template <typename... At>
    static std::optional<std::uint64_t> key_of(ByteView data, std::int64_t key_at, std::size_t size, At... nul_at) {
        const auto in = [&](std::int64_t at, std::size_t length) {
            return at >= 0 && static_cast<std::uint64_t>(at) + length <= data.size();
        };
        if (!in(key_at, size) || !(... && (in(nul_at, 1) && data.data()[nul_at] == 0))) return std::nullopt;
        std::uint64_t key = 0;
        std::memcpy(&key, data.data() + key_at, std::min<std::size_t>(size, sizeof key));
        return key;
    }
    const PcgSetListSlot* find(const std::optional<std::uint64_t>& key) const {
        return key && held == key ? &slot : nullptr;
    }
    void keep(const std::optional<std::uint64_t>& key, const PcgSetListSlot& read) {
        if (!key) return;
        held = key;
        slot = read;
        assigned = sbk1_slot_is_assigned(read);
    }
};

std::string set_list_name(ByteView data, std::int64_t offset, std::int64_t index) {
    std::string name = pcg_detail::read_raw_name(data, offset, NAME_SIZE);
    return name.empty() ? "Set List " + zero_padded(index) : name;
}

void decode_sdb1_chunk(ByteView data, const PcgChunk& chunk, const pcg_detail::ObjectNameIndex& names,
                       std::vector<PcgSetListMap>& out) {
    const std::int64_t d = chunk.data_offset;
    if (d + SDB1_HEADER_SIZE > chunk.end_offset) return;
    auto count = data.try_u32_be(static_cast<std::size_t>(d + 4));
    auto size = data.try_u32_be(static_cast<std::size_t>(d + 8));
    if (!count || !size || *count == 0 || *size == 0) return;
    const std::uint64_t needed = SDB1_HEADER_SIZE + std::uint64_t{*count} * std::uint64_t{*size};
    if (needed > static_cast<std::uint64_t>(chunk.length) || *size < SDB1_MIN_SET_LIST_SIZE) return;

    const std::int64_t n = *count;
    const std::int64_t s = *size;
    const std::string confidence = n == 128 && s == SDB1_MIN_SET_LIST_SIZE ? "high" : "medium";
    const std::string reason = "SDB1 header declares " + std::to_string(n) + " Set Lists of " + std::to_string(s) +
                               " bytes. Each Set List has a 24-byte name plus 128 slot records.";
    UnnamedSlots blanks;
    for (std::int64_t i = 0; i < n; ++i) {
        PcgSetListMap map;
        map.index = i;
        map.offset = d + SDB1_HEADER_SIZE + i * s;
        map.name_offset = map.offset + SDB1_NAME_AT;
        map.name = set_list_name(data, map.name_offset, i);
        map.object_size = s;
        map.confidence = confidence;
        map.reason = reason;
        map.storage = "SDB1";
        map.slot_record_size = SDB1_SLOT_RECORD_SIZE;
        map.slots.reserve(SET_LIST_SLOT_COUNT);
        for (std::int64_t k = 0; k < SET_LIST_SLOT_COUNT; ++k) {
            const std::int64_t at = map.offset + SDB1_SLOTS_AT + k * SDB1_SLOT_RECORD_SIZE;
            const std::optional<std::uint64_t> key = blanks.key_of(data, at, 4, at + 4);
            if (const PcgSetListSlot* blank = blanks.find(key)) {
                PcgSetListSlot& slot = map.slots.emplace_back(*blank);
                number_slot(slot, k, at);
                slot.name_offset = at + 4;
                continue;
            }
            PcgSetListSlot& slot = map.slots.emplace_back();
            number_slot(slot, k, at);
            slot.name_offset = at + 4;
            slot.name = pcg_detail::read_raw_name(data, at + 4, NAME_SIZE);
            slot.reference_hex = reference_hex(data.sub(static_cast<std::size_t>(at), 4));
            apply_target(slot, names);
            blanks.keep(key, slot);
        }
        map.slot_count = static_cast<std::int64_t>(map.slots.size());
        out.push_back(std::move(map));
    }
}

void decode_sbk1_chunk(ByteView data, const PcgChunk& chunk, const pcg_detail::ObjectNameIndex& names,
                       std::vector<PcgSetListMap>& out, std::vector<std::string>* warnings,
                       const std::vector<PcgSetListMap>* twins) {
    const std::int64_t d = chunk.data_offset;
    if (d + SBK1_HEADER_SIZE > chunk.end_offset) return;
    auto count = data.try_u32_be(static_cast<std::size_t>(d + 4));
    auto size = data.try_u32_be(static_cast<std::size_t>(d + 8));
    if (!count || !size || *count == 0 || *size == 0) return;
    const std::uint64_t lists_bytes = std::uint64_t{*count} * std::uint64_t{*size};
    if (8 + lists_bytes > static_cast<std::uint64_t>(chunk.length)) return;
    if (*size <= SBK1_LIST_OVERHEAD || (*size - SBK1_LIST_OVERHEAD) % 128 != 0) return;

    const std::int64_t n = *count;
    const std::int64_t s = *size;
    const std::int64_t r = (s - SBK1_LIST_OVERHEAD) / 128;

    // The header check leaves up to 8 bytes of the last Set List beyond the data range, that is
    // up to 4 past the chunk's true end: nothing here reads beyond it, and the cut is reported.
    const std::int64_t bound = std::min<std::int64_t>(chunk.true_end(), static_cast<std::int64_t>(data.size()));
    const std::int64_t lists_end = d + SBK1_HEADER_SIZE + n * s;
    if (lists_end > bound && warnings) {
        warnings->push_back("SBK1 Set List bank at offset " + std::to_string(chunk.offset) + " runs " +
                            std::to_string(lists_end - bound) +
                            " bytes past its chunk; the last Set List's settings block is cut short.");
    }
    const ByteView view = data.sub(0, static_cast<std::size_t>(bound));

    const std::string confidence = n == 128 && r == SBK1_SLOT_RECORD_SIZE ? "high" : "medium";
    const std::string reason = "SBK1 header declares " + std::to_string(n) + " Set Lists of " + std::to_string(s) +
                               " bytes. Each Set List has a 24-byte name plus 128 slot records of " +
                               std::to_string(r) + " bytes.";
    const std::int64_t comment_at = sbk1_comment_offset(r);
    const std::int64_t comment_size = std::min<std::int64_t>(SBK1_SLOT_COMMENT_SIZE, r - comment_at);
    UnnamedSlots blanks;
    for (std::int64_t i = 0; i < n; ++i) {
        PcgSetListMap map;
        map.index = i;
        map.offset = d + SBK1_HEADER_SIZE + i * s;
        map.name_offset = map.offset;
        map.name = set_list_name(view, map.offset, i);
        map.object_size = s;
        map.confidence = confidence;
        map.reason = reason;
        map.storage = "SBK1";
        map.slot_record_size = r;
        map.slots.reserve(SET_LIST_SLOT_COUNT);
        // The SDB1 Set List in the same place: the two storages mostly name their slots alike.
        const std::vector<PcgSetListSlot>* twin_slots = nullptr;
        if (twins && out.size() < twins->size()) twin_slots = &(*twins)[out.size()].slots;
        bool assigned = false;
        for (std::int64_t k = 0; k < SET_LIST_SLOT_COUNT; ++k) {
            const std::int64_t p = map.offset + SBK1_SET_LIST_NAME_SIZE + k * r;
            // Slot records lie hundreds of bytes apart, further than the processor looks ahead:
            // each one's name would otherwise wait for memory.
            if (const std::int64_t ahead = p + PREFETCH_SLOTS * r; ahead + 32 <= bound) {
                __builtin_prefetch(view.data() + ahead);
                __builtin_prefetch(view.data() + ahead + 31);
            }
            const std::optional<std::uint64_t> key = blanks.key_of(view, p + 24, 5, p, p + comment_at);
            if (const PcgSetListSlot* blank = blanks.find(key)) {
                PcgSetListSlot& slot = map.slots.emplace_back(*blank);
                number_slot(slot, k, p);
                slot.name_offset = p;
                assigned = assigned || blanks.assigned;
                continue;
            }
            PcgSetListSlot& slot = map.slots.emplace_back();
            number_slot(slot, k, p);
            slot.name_offset = p;
            slot.name = pcg_detail::read_raw_name(view, p, NAME_SIZE);
            slot.reference_hex = reference_hex(view.sub(static_cast<std::size_t>(p + 24), 4));
            const std::uint8_t b24 = byte_or_zero(view, p + 24);
            slot.ref_type = b24 & 3;
            slot.color = (b24 >> SBK1_SLOT_COLOR_SHIFT) & SBK1_SLOT_COLOR_MASK;
            slot.ref_bank_index = byte_or_zero(view, p + 25) & 0x1F;
            slot.ref_patch_number = byte_or_zero(view, p + 26);
            slot.volume = byte_or_zero(view, p + 28);
            slot.comment = comment_text(view.sub(static_cast<std::size_t>(p + comment_at),
                                                 static_cast<std::size_t>(comment_size)));
            const auto at = static_cast<std::size_t>(k);
            apply_target(slot, names, twin_slots && at < twin_slots->size() ? &(*twin_slots)[at] : nullptr);
            assigned = assigned || sbk1_slot_is_assigned(slot);
            blanks.keep(key, slot);
        }
        map.none_assigned = !assigned;
        map.slot_count = static_cast<std::int64_t>(map.slots.size());
        out.push_back(std::move(map));
    }
}

}  // namespace

namespace pcg_detail {

ObjectNameIndex::ObjectNameIndex(const std::vector<PcgBankMap>& bank_maps) {
    // Sized for every name at once: each growth of the table would re-file thousands of objects.
    std::size_t named = 0;
    for (const PcgBankMap& bank : bank_maps)
        for (const PcgObjectSlot& slot : bank.slots) named += slot.name.empty() ? 0 : 1;
    entries_.reserve(named);
    for (const PcgBankMap& bank : bank_maps) {
        for (const PcgObjectSlot& slot : bank.slots) {
            if (slot.name.empty()) continue;
            entries_[ascii_lower(slot.name)].push_back(ObjectNameEntry{&bank, &slot});
        }
    }
}

const std::vector<ObjectNameEntry>* ObjectNameIndex::find(std::string_view lower_name) const {
    auto found = entries_.find(lower_name);
    return found == entries_.end() ? nullptr : &found->second;
}

SlotTarget infer_slot_target(std::string_view slot_name, const ObjectNameIndex& index) {
    SlotTarget target;
    if (slot_name.empty()) return target;
    // Slot names are at most 24 bytes: lower-cased on the stack.
    char lowered[64];
    std::string longer;
    std::string_view lower;
    if (slot_name.size() <= sizeof lowered) {
        for (std::size_t i = 0; i < slot_name.size(); ++i) lowered[i] = ascii_lower(slot_name[i]);
        lower = std::string_view(lowered, slot_name.size());
    } else {
        longer = ascii_lower(slot_name);
        lower = longer;
    }
    const std::vector<ObjectNameEntry>* entries = index.find(lower);
    if (!entries || entries->empty()) return target;
    if (entries->size() > 1) {
        target.confidence = "low";
        return target;
    }
    target.confidence = "medium";
    target.match = &entries->front();
    return target;
}

std::vector<PcgSetListMap> decode_set_list_maps(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                const std::vector<PcgBankMap>& bank_maps) {
    return decode_set_list_maps(data, chunks, ObjectNameIndex(bank_maps));
}

std::vector<PcgSetListMap> decode_set_list_maps(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                const ObjectNameIndex& names) {
    std::vector<PcgSetListMap> maps;
    for (const PcgChunk* chunk : chunks) {
        if (chunk->tag == "SDB1") decode_sdb1_chunk(data, *chunk, names, maps);
    }
    return maps;
}

std::vector<PcgSetListMap> decode_sbk1_set_list_maps(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                     const std::vector<PcgBankMap>& bank_maps,
                                                     std::vector<std::string>* warnings) {
    return decode_sbk1_set_list_maps(data, chunks, ObjectNameIndex(bank_maps), warnings);
}

std::vector<PcgSetListMap> decode_sbk1_set_list_maps(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                     const ObjectNameIndex& names, std::vector<std::string>* warnings,
                                                     const std::vector<PcgSetListMap>* sdb1_maps) {
    std::vector<PcgSetListMap> maps;
    for (const PcgChunk* chunk : chunks) {
        if (chunk->tag == "SBK1") decode_sbk1_chunk(data, *chunk, names, maps, warnings, sdb1_maps);
    }
    return maps;
}

}  // namespace pcg_detail

Json Sbk1SlotSettings::to_json() const {
    Json out = Json::object();
    out["font"] = font;
    out["transpose"] = transpose;
    out["holdTime"] = hold_time;
    out["volume"] = volume;
    out["keyboardTrack"] = keyboard_track;
    out["dynamics"] = dynamics;
    out["dynamicsOn"] = dynamics_on;
    return out;
}

Json Sbk1SetListSettings::to_json() const {
    Json out = Json::object();
    out["eqBypass"] = eq_bypass;
    out["eqTrim"] = eq_trim;
    out["eqBands"] = Json(std::vector<int>(eq_bands.begin(), eq_bands.end()));
    out["controlMode"] = control_mode;
    out["controlFromSlot"] = control_from_slot;
    out["slotStyle"] = slot_style;
    return out;
}

std::int64_t sbk1_comment_offset(std::int64_t record_size) noexcept {
    const std::int64_t offset = record_size - SBK1_SLOT_COMMENT_SIZE;
    return offset > 0 ? offset : 0;
}

std::int64_t sbk1_set_list_settings_offset(std::int64_t object_offset, std::int64_t record_size) noexcept {
    return object_offset + SBK1_SET_LIST_NAME_SIZE + 128 * record_size;
}

Sbk1SlotSettings sbk1_slot_settings(ByteView record) {
    const std::uint8_t b24 = record.u8(24, "SBK1 slot record");
    const std::uint8_t b25 = record.u8(25, "SBK1 slot record");
    const std::uint8_t b27 = record.u8(27, "SBK1 slot record");
    const std::uint8_t b28 = record.u8(28, "SBK1 slot record");
    const std::uint8_t b29 = record.u8(29, "SBK1 slot record");
    Sbk1SlotSettings settings;
    const int transpose_code = (((b25 >> 5) & 7) << 3) | ((b29 >> 5) & 7);
    settings.font = ((b24 >> 6) & 3) | (((b29 >> 4) & 1) << 2);
    settings.transpose = transpose_code > 31 ? transpose_code - 64 : transpose_code;
    settings.hold_time = b27;
    settings.volume = b28;
    settings.keyboard_track = b29 & 15;
    if (record.size() >= static_cast<std::size_t>(SBK1_SLOT_RECORD_SIZE)) {
        const std::uint8_t b30 = record.u8(30);
        settings.dynamics = b30 & 127;
        settings.dynamics_on = (b30 & 128) != 0;
    }
    return settings;
}

Sbk1SetListSettings sbk1_set_list_settings(ByteView trailer) {
    const std::uint8_t t12 = trailer.u8(12, "Set List settings block");
    const std::uint8_t t0 = trailer.u8(0);
    Sbk1SetListSettings settings;
    settings.eq_bypass = (t0 & 1) != 0;
    settings.eq_trim = std::max(0, 99 - (t0 >> 1));
    for (std::size_t band = 0; band < settings.eq_bands.size(); ++band) {
        const int v = trailer.u8(1 + band);
        settings.eq_bands[band] = v > 127 ? v - 256 : v;
    }
    settings.control_mode = trailer.u8(10);
    settings.control_from_slot = (trailer.u8(11) & 1) != 0;
    settings.slot_style = std::min(t12 & 3, 2);
    return settings;
}

bool sbk1_slot_is_assigned(std::string_view name, std::int64_t ref_type, std::int64_t ref_bank_index,
                           std::int64_t ref_patch_number, std::int64_t color, std::int64_t volume) {
    // A printable ASCII character is never blank: the usual name needs no Unicode reading.
    if (std::any_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; })) return true;
    if (!name.empty() && !strip_unicode(name).empty()) return true;
    const std::array<std::int64_t, 5> values{ref_type, ref_bank_index, ref_patch_number, color, volume};
    return !std::equal(values.begin(), values.end(), SBK1_EMPTY_SLOT.begin());
}

bool sbk1_slot_is_assigned(const PcgSetListSlot& slot) {
    return sbk1_slot_is_assigned(slot.name, slot.ref_type, slot.ref_bank_index, slot.ref_patch_number, slot.color,
                                 slot.volume);
}

}  // namespace quorvex
