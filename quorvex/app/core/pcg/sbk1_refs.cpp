/*
 * Finds Set Lists and slot records inside SBK1 chunks, edits them in place, and converts between
 * bank numbers and the bank bytes slots store. A place is first looked up from the parsed chunks;
 * the writers that take a place check it again against the buffer's current header before they
 * touch a byte. The record-level writers do the bit packing and also work on a record held outside
 * a file. For references, the bank bytes are learned from slots with a known target, and
 * encode_sbk1_reference prefers those to computed ones. The last functions handle records whose
 * name, reference and volume are shifted by the slot number.
 */
#include "core/pcg/sbk1_refs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/pcg/korg_strings.hpp"
#include "core/pcg/ref_codec.hpp"
#include "utils/json_values.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

// A Set List is a name, 128 records and a trailer: 40 + 128 * 542 = 69416 bytes with short
// records, and 69544 with records of 543.
constexpr std::int64_t SLOTS_PER_SET_LIST = 128;
constexpr std::int64_t SET_LIST_FIXED_BYTES = SBK1_SET_LIST_NAME_SIZE + SBK1_SET_LIST_TRAILER_SIZE;  // 40

std::string hex_offset(std::int64_t offset) {
    char buffer[32];
    // The cast shows a negative offset as sixteen hexadecimal digits, which still fits the buffer.
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(offset));
    return buffer;
}

bool writable_record_size(std::int64_t record_size) {
    return record_size == SBK1_SLOT_RECORD_SIZE || record_size == SBK1_DUDERU_SLOT_RECORD_SIZE;
}

// The header of an SBK1 chunk as the buffer holds it now.
struct Sbk1Header {
    std::int64_t length = 0;       // declared length
    // The declared length counts from offset 12, so N and S, at 12 and 16, are part of it.
    std::int64_t true_end = 0;     // offset + 12 + length
    std::int64_t data_offset = 0;  // offset + 8
    std::int64_t count = 0;        // N
    std::int64_t list_size = 0;    // S
    std::int64_t record_size = 0;  // R
    std::int64_t first_list() const { return data_offset + SBK1_SET_LISTS_AFTER_DATA; }
};

// The header of the SBK1 chunk at `chunk_offset`, or the reason it holds no writable Set Lists.
std::optional<Sbk1Header> read_sbk1_header(ByteView data, std::int64_t chunk_offset, std::string& why) {
    auto where = [&] { return "the SBK1 chunk at " + hex_offset(chunk_offset); };
    // Twenty bytes cover the tag, the length, the four bytes after it, N and S, so the reads below
    // need no checks of their own.
    if (chunk_offset < 0 || !data.contains(static_cast<std::size_t>(chunk_offset), 20)) {
        why = where() + " lies outside the buffer";
        return std::nullopt;
    }
    auto at = static_cast<std::size_t>(chunk_offset);
    if (!data.sub(at, 4).starts_with("SBK1")) {
        why = "no SBK1 chunk starts at " + hex_offset(chunk_offset);
        return std::nullopt;
    }
    Sbk1Header header;
    header.length = data.u32_be(at + 4);
    header.true_end = chunk_offset + 12 + header.length;
    header.data_offset = chunk_offset + 8;
    header.count = data.u32_be(at + 12);
    header.list_size = data.u32_be(at + 16);
    // N and S are 32-bit each: their product is taken unsigned so it cannot overflow.
    std::uint64_t lists_bytes = static_cast<std::uint64_t>(header.count) * static_cast<std::uint64_t>(header.list_size);
    // The length test comes first so that the subtraction of 8, the bytes of N and S, cannot wrap
    // below zero. The last test asks that the space left after name and trailer divides evenly
    // into 128 records.
    if (header.length < 16 || header.count == 0 || header.list_size == 0 ||
        lists_bytes > static_cast<std::uint64_t>(header.length) - 8 || header.list_size <= SET_LIST_FIXED_BYTES ||
        (header.list_size - SET_LIST_FIXED_BYTES) % SLOTS_PER_SET_LIST != 0) {
        why = where() + " has no readable Set List header (" + std::to_string(header.count) + " Set Lists of " +
              std::to_string(header.list_size) + " bytes in " + std::to_string(header.length) + ")";
        return std::nullopt;
    }
    // The record size is not stored but follows from S: (69416 - 40) / 128 = 542.
    header.record_size = (header.list_size - SET_LIST_FIXED_BYTES) / SLOTS_PER_SET_LIST;
    if (!writable_record_size(header.record_size)) {
        why = where() + " has slot records of " + std::to_string(header.record_size) +
              " bytes; only 542 and 543 can be written";
        return std::nullopt;
    }
    return header;
}

// Empty when Set List `index` of the chunk lies wholly inside it and the buffer; else the reason.
std::string containment_problem(ByteView data, std::int64_t chunk_offset, const Sbk1Header& header,
                                std::int64_t index) {
    std::int64_t offset = header.first_list() + index * header.list_size;
    std::int64_t end = offset + header.list_size;
    // Named only when something is wrong: a Set List is checked for each of its slots written.
    auto where = [&] { return "Set List " + std::to_string(index) + " of the SBK1 chunk at " + hex_offset(chunk_offset); };
    // An end equal to the chunk's end is allowed, as both are one past the last byte.
    if (end > header.true_end)
        return where() + " ends at " + hex_offset(end) + ", past the chunk's end at " + hex_offset(header.true_end);
    // Checked apart from the chunk's end, because a declared length may reach further than the
    // bytes actually present, as in a cut-off file.
    if (end > static_cast<std::int64_t>(data.size()))
        return where() + " ends at " + hex_offset(end) + ", past the end of the data at " + hex_offset(static_cast<std::int64_t>(data.size()));
    return {};
}

// The message promises that nothing changed, so call this only before the first byte of an
// operation is written.
[[noreturn]] void refuse(std::string message) { throw ValueError(message + "; nothing was written"); }

void check_slot_place(ByteView data, const Sbk1SlotPlace& place) {
    // The Set List is checked before the slot number, so a stale place is reported as such even if
    // its slot is out of range too.
    check_sbk1_place(data, place.set_list);
    if (place.slot < 0 || place.slot >= SLOTS_PER_SET_LIST)
        refuse("slot must be 0..127, got " + std::to_string(place.slot));
}

// The slot's record inside a buffer its place was checked against.
std::span<std::uint8_t> slot_span(std::span<std::uint8_t> data, const Sbk1SlotPlace& place) {
    // subspan does no bounds check of its own, so check_slot_place or check_sbk1_place must have
    // passed on this same buffer.
    return data.subspan(static_cast<std::size_t>(place.offset()), static_cast<std::size_t>(place.record_size()));
}

// A setting taken as a whole number: numbers cut toward zero, decimal texts parsed, booleans
// as 0 and 1. `text` is the value as a message shows it.
struct WholeNumber {
    std::int64_t value = 0;  // saturated at the int64 range
    std::string text;
};

WholeNumber whole_setting(const Json& value, std::string_view key) {
    constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max();
    if (value.is_boolean() || value.is_number_integer() || value.is_string()) {
        std::int64_t number = to_whole_number(value);
        return {number, std::to_string(number)};
    }
    if (value.is_number_unsigned()) {
        std::uint64_t number = value.get<std::uint64_t>();
        return {number > static_cast<std::uint64_t>(LIMIT) ? LIMIT : static_cast<std::int64_t>(number),
                std::to_string(number)};
    }
    if (value.is_number_float()) {
        // Fractions are cut toward zero before any range check, so a transpose of -24.9 counts as
        // -24 and is accepted.
        double number = std::trunc(value.get<double>());
        // NaN and the infinities have no whole value and are refused, even for settings that are
        // otherwise clamped.
        if (!std::isfinite(number))
            throw ValueError(std::string(key) + " must be a whole number, got " + shortest_float_text(value.get<double>()));
        // The bound lies a little under 2^63, so the conversion to a 64-bit integer stays defined.
        if (std::fabs(number) < 9.0e18) {
            auto whole = static_cast<std::int64_t>(number);
            return {whole, std::to_string(whole)};
        }
        // Beyond that the value sticks at the end of the range while the text keeps the real
        // number. Range checks then still fail, and clamps still land on the right side.
        return {number < 0 ? -LIMIT : LIMIT, format_fixed(number, 0)};
    }
    // Null, lists and maps end here.
    throw ValueError(std::string(key) + " must be a whole number, got " + json_str(value));
}

std::int64_t bounded(std::int64_t value, std::int64_t low, std::int64_t high) { return std::clamp(value, low, high); }

// A settings map's value for `key`, or null when it is absent (null counts as absent).
const Json* setting(const Json& settings, std::string_view key) {
    // Null settings, which require_map lets through, make every key absent, so they act like an
    // empty map.
    if (!settings.is_object()) return nullptr;
    auto it = settings.find(std::string(key));
    if (it == settings.end() || it->is_null()) return nullptr;
    // Points into the settings map, so it is valid only while that map lives unchanged.
    return &*it;
}

void require_map(const Json& settings, std::string_view what) {
    if (!settings.is_null() && !settings.is_object())
        throw ValueError(std::string(what) + " must be a map of settings, got " + json_str(settings));
}

std::string ascii_until_nul(ByteView field) {
    std::string out;
    for (std::uint8_t byte : field) {
        if (byte == 0) break;
        // Bytes of 0x80 and above are dropped, not replaced, so the text can be shorter than the
        // stored name.
        if (byte < 0x80) out += static_cast<char>(byte);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Places

std::int64_t Sbk1SetListPlace::size() const noexcept { return SET_LIST_FIXED_BYTES + SLOTS_PER_SET_LIST * record_size; }
// The slot number is not checked here. With records of 542 bytes, slot 2 starts 1084 bytes after
// the name field.
std::int64_t Sbk1SetListPlace::slot_offset(std::int64_t slot) const noexcept {
    return offset + SBK1_SET_LIST_NAME_SIZE + slot * record_size;
}
std::int64_t Sbk1SetListPlace::trailer_offset() const noexcept {
    return sbk1_set_list_settings_offset(offset, record_size);
}

// Lists what can be written: chunks with an unusable header are left out silently, where
// sbk1_set_list_place would report the reason.
std::vector<Sbk1SetListPlace> sbk1_set_list_places(ByteView data, const std::vector<PcgChunk>& chunks) {
    std::vector<Sbk1SetListPlace> places;
    for (const PcgChunk* chunk : flatten_chunks(chunks)) {
        if (chunk->tag != "SBK1") continue;
        std::string why;
        std::optional<Sbk1Header> header = read_sbk1_header(data, chunk->offset, why);
        if (!header) continue;
        for (std::int64_t index = 0; index < header->count; ++index) {
            // Set Lists follow one another, so once one runs past the end all later ones do too.
            if (!containment_problem(data, chunk->offset, *header, index).empty()) break;
            places.push_back({chunk->offset, header->true_end, index,
                              header->first_list() + index * header->list_size, header->record_size});
        }
    }
    return places;
}

Sbk1SetListPlace sbk1_set_list_place(ByteView data, const std::vector<PcgChunk>& chunks, std::int64_t set_list_offset) {
    for (const PcgChunk* chunk : flatten_chunks(chunks)) {
        if (chunk->tag != "SBK1") continue;
        std::string why;
        std::optional<Sbk1Header> header = read_sbk1_header(data, chunk->offset, why);
        if (!header) {
            // The reason is reported only if the wanted offset falls within this chunk; a bad
            // chunk elsewhere must not stop the search.
            if (set_list_offset >= chunk->offset && set_list_offset < chunk->end_offset + 4) refuse(why);
            continue;
        }
        std::int64_t from_first = set_list_offset - header->first_list();
        // Only the exact start of a Set List matches. An offset within one is treated as not
        // found.
        if (from_first < 0 || from_first % header->list_size != 0) continue;
        std::int64_t index = from_first / header->list_size;
        if (index >= header->count) continue;
        std::string problem = containment_problem(data, chunk->offset, *header, index);
        if (!problem.empty()) refuse(problem);
        return {chunk->offset, header->true_end, index, set_list_offset, header->record_size};
    }
    refuse("no SBK1 Set List starts at " + hex_offset(set_list_offset));
}

// Turns a file offset back into a Set List and a slot number. The offset must be the first byte of
// a record.
Sbk1SlotPlace sbk1_slot_place(ByteView data, const std::vector<PcgChunk>& chunks, std::int64_t slot_offset) {
    for (const PcgChunk* chunk : flatten_chunks(chunks)) {
        if (chunk->tag != "SBK1") continue;
        std::string why;
        std::optional<Sbk1Header> header = read_sbk1_header(data, chunk->offset, why);
        if (!header) continue;
        std::int64_t from_first = slot_offset - header->first_list();
        if (from_first < 0) continue;
        std::int64_t index = from_first / header->list_size;
        // Negative when the offset lies in the Set List's name field, which the test below
        // rejects.
        std::int64_t in_list = from_first % header->list_size - SBK1_SET_LIST_NAME_SIZE;
        // The quotient test is needed for the trailer: it starts 128 whole records in, so the
        // remainder is 0 there and only the slot number, 128, gives it away.
        if (index >= header->count || in_list < 0 || in_list % header->record_size != 0 ||
            in_list / header->record_size >= SLOTS_PER_SET_LIST)
            continue;
        // Going through sbk1_set_list_place adds the check that the Set List lies inside the chunk
        // and the data.
        Sbk1SetListPlace set_list =
            sbk1_set_list_place(data, chunks, header->first_list() + index * header->list_size);
        return {set_list, in_list / header->record_size};
    }
    refuse("no SBK1 slot record starts at " + hex_offset(slot_offset));
}

// Guards against a place kept while the buffer was changed. The header is read again, and the
// place must agree with it in chunk end, record size, index and offset; if a chunk was moved or
// resized since, writing would hit other data.
void check_sbk1_place(ByteView data, const Sbk1SetListPlace& place) {
    if (!writable_record_size(place.record_size))
        refuse("SBK1 slot record size must be 542 or 543, got " + std::to_string(place.record_size));
    std::string why;
    std::optional<Sbk1Header> header = read_sbk1_header(data, place.chunk_offset, why);
    if (!header) refuse(why);
    if (header->true_end != place.chunk_end || header->record_size != place.record_size || place.index < 0 ||
        place.index >= header->count || place.offset != header->first_list() + place.index * header->list_size)
        refuse("Set List " + std::to_string(place.index) + " of the SBK1 chunk at " + hex_offset(place.chunk_offset) +
               " is not where it was found: the chunk has changed");
    std::string problem = containment_problem(data, place.chunk_offset, *header, place.index);
    if (!problem.empty()) refuse(problem);
}

// ---------------------------------------------------------------------------------------------
// Slot writers

int sbk1_patch_type_for_object(std::string_view object_type) noexcept {
    // Any word other than "Program" counts as a Combination.
    return object_type == PROGRAM_TYPE ? SBK1_TYPE_PROGRAM : SBK1_TYPE_COMBI;
}

namespace {

// The empty slot written over a record (a span past the volume byte).
void fill_empty_record(std::span<std::uint8_t> record) {
    // The zeros go in first, as they would wipe the three set bytes otherwise. They also clear
    // name, colour, transpose and comment.
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    record[SBK1_SLOT_TYPE_OFFSET] = SBK1_TYPE_PROGRAM;
    record[27] = SBK1_SLOT_BYTE27_CONSTANT;
    record[SBK1_SLOT_VOLUME_OFFSET] = 127;
}

// Does not check the size; the callers make sure that the volume byte exists.
Bytes empty_record(std::int64_t record_size) {
    Bytes record(static_cast<std::size_t>(record_size), 0);
    fill_empty_record(record);
    return record;
}

// Position in the whole buffer of a field given by its offset in the record.
std::size_t at(const Sbk1SlotPlace& place, std::int64_t field) { return static_cast<std::size_t>(place.offset() + field); }

}  // namespace

Bytes empty_sbk1_slot_record(std::int64_t record_size) {
    // The volume byte is the last one fill_empty_record sets, at offset 28, so 29 bytes are the
    // least. Sizes other than 542 and 543 are allowed, since no file is touched.
    if (record_size <= SBK1_SLOT_VOLUME_OFFSET)
        throw ValueError("SBK1 slot record size must be at least 29, got " + std::to_string(record_size));
    return empty_record(record_size);
}

void write_empty_sbk1_slot(std::span<std::uint8_t> data, const Sbk1SlotPlace& place) {
    check_slot_place(ByteView(data), place);
    // In place: blanking a set's Set Lists writes tens of thousands of these.
    fill_empty_record(slot_span(data, place));
}

void write_empty_sbk1_slots(std::span<std::uint8_t> data, const Sbk1SetListPlace& place, std::int64_t count) {
    // Filling records changes neither the chunk's header nor its length: one check holds for them all.
    check_sbk1_place(ByteView(data), place);
    // Most records blanked are empty already: read, they cost half what written over do.
    const Bytes empty = empty_record(place.record_size);
    // A count above 128 stops at the last slot, and zero or a negative count writes nothing.
    for (std::int64_t slot = 0; slot < std::min(count, SLOTS_PER_SET_LIST); ++slot) {
        const std::span<std::uint8_t> record = slot_span(data, {place, slot});
        if (!std::equal(record.begin(), record.end(), empty.begin())) std::copy(empty.begin(), empty.end(), record.begin());
    }
}

// Points a slot at a program or combi and renames it. Without `reset_record`, colour, font,
// transpose, volume and comment stay as they were; with it they go back to those of an empty slot.
// Patch and bank are checked before the first write.
void write_sbk1_slot_fields(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, const Sbk1SlotTarget& target,
                            bool reset_record) {
    check_slot_place(ByteView(data), place);
    if (target.patch_number < 0 || target.patch_number > 127)
        throw ValueError("patch_number must be 0..127, got " + std::to_string(target.patch_number));
    if (target.bank_index < 0 || target.bank_index > 31)
        throw ValueError("bank_index must be 0..31, got " + std::to_string(target.bank_index));
    ByteWriter writer(data);
    if (reset_record) fill_empty_record(slot_span(data, place));
    Bytes name = korg_bytes(target.name, SBK1_SLOT_NAME_SIZE);
    // Padding to the full field clears what a longer old name would leave behind.
    name.resize(SBK1_SLOT_NAME_SIZE, 0);
    writer.bytes(at(place, 0), name);
    std::uint8_t type_byte = data[at(place, SBK1_SLOT_TYPE_OFFSET)];
    // The type takes the low two bits; the upper six hold other settings and are kept. A byte of
    // 0x46 given type 1 becomes 0x45.
    writer.u8(at(place, SBK1_SLOT_TYPE_OFFSET), static_cast<std::uint8_t>((type_byte & 0xFC) | (target.patch_type & 3)));
    std::uint8_t bank_byte = data[at(place, SBK1_SLOT_BANK_OFFSET)];
    // The bank takes the low five bits. The top three hold part of the transpose, so bank 9
    // written over 0x65 gives 0x69.
    writer.u8(at(place, SBK1_SLOT_BANK_OFFSET), static_cast<std::uint8_t>((bank_byte & 0xE0) | (target.bank_index & 31)));
    writer.u8(at(place, SBK1_SLOT_PATCH_OFFSET), static_cast<std::uint8_t>(target.patch_number & 127));
}

// Changes bank and patch only. The name, the type bits and every other setting stay, so the slot
// goes on naming the same kind of object. Both numbers are checked before either byte changes.
void repoint_sbk1_record(std::span<std::uint8_t> record, std::int64_t bank, std::int64_t patch) {
    if (record.size() <= SBK1_SLOT_PATCH_OFFSET) refuse("slot record is too short to hold a reference");
    if (patch < 0 || patch > 127) throw ValueError("patch must be 0..127, got " + std::to_string(patch));
    if (bank < 0 || bank > 31)
        throw ValueError("bank must be 0..31 (a Set List cannot reach a bank above 31), got " + std::to_string(bank));
    record[SBK1_SLOT_BANK_OFFSET] = static_cast<std::uint8_t>((record[SBK1_SLOT_BANK_OFFSET] & 0xE0) | (bank & 31));
    record[SBK1_SLOT_PATCH_OFFSET] = static_cast<std::uint8_t>(patch & 127);
}

void repoint_sbk1_slot(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, std::int64_t bank, std::int64_t patch) {
    check_slot_place(ByteView(data), place);
    repoint_sbk1_record(slot_span(data, place), bank, patch);
}

void write_sbk1_record_comment(std::span<std::uint8_t> record, std::string_view comment, std::int64_t record_size) {
    // Where the comment starts depends on the record size: short records have no dynamics byte, so
    // theirs begins one byte earlier, at 30. The size passed in must therefore be the record's
    // real layout.
    const std::int64_t start = sbk1_comment_offset(record_size);
    if (start + SBK1_SLOT_COMMENT_SIZE > static_cast<std::int64_t>(record.size()))
        refuse("slot record is too short to hold a comment");
    // The text is limited to one byte less than the field, so the padding below leaves at least
    // one closing zero, and it clears the rest of an older comment.
    Bytes field = korg_bytes(comment, SBK1_SLOT_COMMENT_SIZE - 1, true);
    field.resize(SBK1_SLOT_COMMENT_SIZE, 0);
    std::copy(field.begin(), field.end(), record.begin() + start);
}

void write_sbk1_slot_comment(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, std::string_view comment) {
    check_slot_place(ByteView(data), place);
    write_sbk1_record_comment(slot_span(data, place), comment, place.record_size());
}

void write_sbk1_record_color(std::span<std::uint8_t> record, std::int64_t color) {
    if (record.size() <= SBK1_SLOT_TYPE_OFFSET) refuse("slot record is too short to hold a colour");
    // The range check keeps the shifted colour inside its own bits; a larger value would spill
    // into its neighbours in the byte.
    if (color < 0 || color > SBK1_SLOT_COLOR_MASK)
        throw ValueError("color must be 0.." + std::to_string(SBK1_SLOT_COLOR_MASK) + ", got " + std::to_string(color));
    std::uint8_t byte = record[SBK1_SLOT_TYPE_OFFSET];
    // Clears the colour's bits and puts the new ones in, leaving the type and font bits of the
    // same byte alone.
    record[SBK1_SLOT_TYPE_OFFSET] = static_cast<std::uint8_t>((byte & ~(SBK1_SLOT_COLOR_MASK << SBK1_SLOT_COLOR_SHIFT)) |
                                                              (color << SBK1_SLOT_COLOR_SHIFT));
}

void write_sbk1_slot_color(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, std::int64_t color) {
    check_slot_place(ByteView(data), place);
    write_sbk1_record_color(slot_span(data, place), color);
}

// Changes the settings present in the map and leaves the others as stored. Font and transpose out
// of range raise an error, while hold time, volume, keyboard track and dynamics are clamped to
// their limits.
void write_sbk1_record_settings(std::span<std::uint8_t> record, const Json& settings, std::int64_t record_size) {
    require_map(settings, "slot settings");
    const bool has_dynamics_byte = record_size >= SBK1_SLOT_RECORD_SIZE;
    // A 542-byte record's offset 30 is the first comment byte: never written here.
    const std::size_t count = has_dynamics_byte ? 7 : 6;
    // The 24 bytes before the settings must exist too, so this asks for 30 bytes in a short record
    // and 31 in a long one.
    if (record.size() < 24 + count) refuse("slot record is too short to hold its settings");
    // Work on a copy of bytes 24..30 so that every value is converted and checked first.
    std::array<std::uint8_t, 7> b{};
    for (std::size_t i = 0; i < count; ++i) b[i] = record[24 + i];
    // Lets the code below use record offsets: byte(24) is b[0]. Valid for 24..30 only.
    auto byte = [&](int offset) -> std::uint8_t& { return b[static_cast<std::size_t>(offset - 24)]; };

    if (const Json* value = setting(settings, "font")) {
        WholeNumber font = whole_setting(*value, "font");
        if (font.value < 0 || font.value > 4) throw ValueError("font must be 0..4, got " + font.text);
        // The font number is split: its low two bits go to the top of byte 24, its third bit to
        // bit 4 of byte 29. Font 4 clears the first pair and sets that bit; font 3 sets the pair
        // and clears the bit.
        byte(24) = static_cast<std::uint8_t>((byte(24) & 0x3F) | ((font.value & 3) << 6));
        byte(29) = static_cast<std::uint8_t>((byte(29) & 0xEF) | (((font.value >> 2) & 1) << 4));
    }
    if (const Json* value = setting(settings, "transpose")) {
        WholeNumber transpose = whole_setting(*value, "transpose");
        if (transpose.value < -24 || transpose.value > 24)
            throw ValueError("transpose must be -24..24, got " + transpose.text);
        // Six-bit two's complement: -5 becomes 59, binary 111011. The upper 111 goes to the top of
        // byte 25, above the bank, and the lower 011 to the top of byte 29.
        std::int64_t t = transpose.value & 63;
        byte(25) = static_cast<std::uint8_t>((byte(25) & 0x1F) | (((t >> 3) & 7) << 5));
        byte(29) = static_cast<std::uint8_t>((byte(29) & 0x1F) | ((t & 7) << 5));
    }
    // Clamped, so 30 is stored as 22 and a negative number as 0.
    if (const Json* value = setting(settings, "holdTime"))
        byte(27) = static_cast<std::uint8_t>(bounded(whole_setting(*value, "holdTime").value, 0, 22));
    if (const Json* value = setting(settings, "volume"))
        byte(28) = static_cast<std::uint8_t>(bounded(whole_setting(*value, "volume").value, 0, 127));
    // Keyboard track has the low four bits of byte 29, which it shares with the third font bit and
    // the low transpose bits; the mask keeps those.
    if (const Json* value = setting(settings, "keyboardTrack"))
        byte(29) = static_cast<std::uint8_t>((byte(29) & 0xF0) |
                                             bounded(whole_setting(*value, "keyboardTrack").value, 0, 15));
    const Json* dynamics = setting(settings, "dynamics");
    const Json* dynamics_on = setting(settings, "dynamicsOn");
    // On a 542-byte record both keys are ignored, and their values are not even converted.
    if (has_dynamics_byte && (dynamics || dynamics_on)) {
        // Level and switch share byte 30, and whichever is not given is taken from the stored
        // byte. Switching on a slot that holds 0x50 gives 0xD0.
        std::int64_t level = dynamics ? whole_setting(*dynamics, "dynamics").value : (byte(30) & 127);
        bool on = dynamics_on ? json_truthy(*dynamics_on) : (byte(30) & 128) != 0;
        byte(30) = static_cast<std::uint8_t>((on ? 128 : 0) | bounded(level, 0, 127));
    }
    // Copies six bytes for a short record, so its comment stays untouched.
    std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(count), record.begin() + 24);
}

void write_sbk1_slot_settings(std::span<std::uint8_t> data, const Sbk1SlotPlace& place, const Json& settings) {
    check_slot_place(ByteView(data), place);
    write_sbk1_record_settings(slot_span(data, place), settings, place.record_size());
}

// Unlike the slot settings, missing equaliser settings and a missing slot style are not kept but
// set to defaults: bypass off, trim 99, gains 0, style 0. Pass the full set when only one of them
// should change. The control settings keep their stored bytes when missing.
void write_sbk1_set_list_settings(std::span<std::uint8_t> data, const Sbk1SetListPlace& place, const Json& settings) {
    check_sbk1_place(ByteView(data), place);
    require_map(settings, "Set List settings");
    std::size_t trailer = static_cast<std::size_t>(place.trailer_offset());
    std::array<std::uint8_t, 13> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = data[trailer + i];

    const Json* bypass_value = setting(settings, "eqBypass");
    std::uint8_t bypass = bypass_value && json_truthy(*bypass_value) ? 1 : 0;
    const Json* trim_value = setting(settings, "eqTrim");
    std::int64_t trim = trim_value ? bounded(whole_setting(*trim_value, "eqTrim").value, 0, 99) : 99;
    // Trim is stored as its distance from 99, above the bypass bit: trim 90 with bypass on gives
    // (9 << 1) | 1 = 19.
    t[0] = static_cast<std::uint8_t>(((99 - trim) << 1) | bypass);

    const Json* bands = setting(settings, "eqBands");
    if (bands && !bands->is_array()) throw ValueError("eqBands must be a list, got " + json_str(*bands));
    // Nine gains are written each time. Bands missing from a shorter list become 0, and entries
    // after the ninth are ignored.
    for (std::size_t i = 0; i < 9; ++i) {
        std::int64_t gain = 0;
        // A null entry in the list is not treated as absent, as a null setting is, but raises an
        // error.
        if (bands && i < bands->size()) gain = bounded(whole_setting((*bands)[i], "eqBands").value, -36, 36);
        // Stored as a signed byte, so a gain of -3 becomes 0xFD.
        t[1 + i] = static_cast<std::uint8_t>(gain & 0xFF);
    }
    // Control mode and control from slot exist on DUDERU Set Lists only.
    if (place.record_size < SBK1_SLOT_RECORD_SIZE) {
        if (const Json* mode = setting(settings, "controlMode"))
            t[10] = static_cast<std::uint8_t>(bounded(whole_setting(*mode, "controlMode").value, 0, 8));
        if (const Json* from_slot = setting(settings, "controlFromSlot")) t[11] = json_truthy(*from_slot) ? 1 : 0;
    }
    const Json* style_value = setting(settings, "slotStyle");
    std::int64_t style = style_value ? bounded(whole_setting(*style_value, "slotStyle").value, 0, 2) : 0;
    // The style takes the low two bits; the other six are kept.
    t[12] = static_cast<std::uint8_t>((t[12] & 0xFC) | style);
    // Written in one go after all values were converted, so a bad value leaves the trailer
    // unchanged.
    ByteWriter(data).bytes(trailer, ByteView(t.data(), t.size()));
}

namespace sbk1_detail {

// The number after the first "Bank " that digits follow, or -1 when there is none. "Bank A, Bank
// 12" gives 12, as the search goes on past the first word.
std::int64_t bank_number(std::string_view label) {
    constexpr std::string_view WORD = "Bank ";
    for (std::size_t from = label.find(WORD); from != std::string_view::npos; from = label.find(WORD, from + 1)) {
        std::size_t digits = from + WORD.size();
        std::size_t end = digits;
        while (end < label.size() && label[end] >= '0' && label[end] <= '9') ++end;
        if (end == digits) continue;
        std::int64_t number = 0;
        // Once the number is above 10^17 further digits are ignored, which keeps the
        // multiplication by ten within 64 bits.
        for (std::size_t i = digits; i < end; ++i)
            number = number > 100'000'000'000'000'000 ? number : number * 10 + (label[i] - '0');
        return number;
    }
    return -1;
}

std::optional<std::int64_t> guess_bank_byte(std::string_view label) {
    std::int64_t number = bank_number(label);
    if (number <= 0) return std::nullopt;
    // Banks 1 to 5 map to 0..4, and from 6 on the bytes start at 16: bank 7 gives 17. Zero and a
    // label without a number give no guess.
    return number <= 5 ? number - 1 : number + 10;
}

}  // namespace sbk1_detail

// ---------------------------------------------------------------------------------------------
// Slot references

Json Sbk1SlotFields::to_json() const {
    return Json{{"name", name}, {"patch_type", patch_type}, {"bank_index", bank_index}, {"patch_number", patch_number}};
}

// Reads whatever lies at the offset; it does not check that a record starts there. The caller has
// to pass a record's offset.
Sbk1SlotFields read_sbk1_slot_fields(ByteView data, std::int64_t slot_offset) {
    if (slot_offset < 0) throw ValueError("slot offset must not be negative, got " + std::to_string(slot_offset));
    auto o = static_cast<std::size_t>(slot_offset);
    Sbk1SlotFields fields;
    fields.name = ascii_until_nul(data.sub(o, SBK1_SLOT_NAME_SIZE));
    // The masks drop the other settings packed into these two bytes; the patch is returned as the
    // whole byte.
    fields.patch_type = data.u8(o + SBK1_SLOT_TYPE_OFFSET, "SBK1 slot record") & 3;
    fields.bank_index = data.u8(o + SBK1_SLOT_BANK_OFFSET, "SBK1 slot record") & 31;
    fields.patch_number = data.u8(o + SBK1_SLOT_PATCH_OFFSET, "SBK1 slot record");
    return fields;
}

Json Sbk1BankByteConflict::to_json() const {
    return Json{{"objectType", object_type}, {"bankIndex", bank_index}, {"bytes", bytes}, {"chosenByte", chosen_byte}};
}

// Absent means that no slot taught a byte for this kind and bank. Programs and Combinations with
// the same bank number are separate entries.
std::optional<std::int64_t> Sbk1BankByteMap::find(std::string_view object_type, std::int64_t bank_index) const {
    auto it = bytes.find(Sbk1BankKey{std::string(object_type), bank_index});
    if (it == bytes.end()) return std::nullopt;
    return it->second;
}

// Finds the bank byte for each kind and bank by majority among the slots whose target is known. If
// 40 slots of a bank hold 17 and one holds 3, 17 is chosen and both bytes are reported as a
// conflict.
Sbk1BankByteMap learn_sbk1_bank_byte_map(const PcgInventory& inventory) {
    std::map<std::string, const PcgBankMap*> by_label;
    for (const PcgBankMap& bank : inventory.bank_maps) by_label[bank.label] = &bank;  // later wins

    // Per bank, every byte taught with how many slots taught it and when one last did: a slot
    // re-pointed under its old name teaches a wrong byte, and it is one against the many.
    struct Taught {
        std::int64_t byte = 0;
        std::int64_t slots = 0;
        std::int64_t last = 0;
    };
    std::map<Sbk1BankKey, std::vector<Taught>> taught;
    std::int64_t order = 0;
    // Thousands of slots are read and neighbours mostly name one bank: the last bank and key met
    // are tried before the maps.
    const std::string* last_label = nullptr;
    const PcgBankMap* last_bank = nullptr;
    const Sbk1BankKey* last_key = nullptr;
    std::vector<Taught>* last_seen = nullptr;
    for (const PcgSetListMap& set_list : inventory.set_list_bank_maps) {
        for (const PcgSetListSlot& slot : set_list.slots) {
            if (slot.confidence != "medium") continue;
            if (slot.inferred_type != PROGRAM_TYPE && slot.inferred_type != COMBINATION_TYPE) continue;
            if (last_label == nullptr || *last_label != slot.inferred_bank) {
                auto bank = by_label.find(slot.inferred_bank);
                if (bank == by_label.end()) continue;
                last_label = &bank->first;
                last_bank = bank->second;
            }
            std::optional<ShortReference> reference = parse_short_reference_hex(slot.reference_hex);
            // A text that is not hexadecimal stops the learning with an error, while one of the
            // wrong length is just skipped below.
            if (!reference)
                throw ValueError("Set List slot reference " + quoted_text(slot.reference_hex) + " is not hexadecimal");
            // The fourth byte must hold the constant that marks an ordinary reference; without it
            // the second byte cannot be taken for a bank.
            if (reference->count != 4 || reference->bytes[3] != SBK1_SLOT_BYTE27_CONSTANT) continue;
            int expected_type = slot.inferred_type == PROGRAM_TYPE ? 1 : 0;
            // The type byte has to agree with the inferred kind, or the slot would teach a byte
            // for the wrong kind of bank.
            if (reference->bytes[0] != expected_type) continue;
            if (last_key == nullptr || last_key->bank_index != last_bank->bank_index ||
                last_key->object_type != slot.inferred_type) {
                auto seen_at = taught.try_emplace(Sbk1BankKey{slot.inferred_type, last_bank->bank_index}).first;
                last_key = &seen_at->first;
                last_seen = &seen_at->second;
            }
            const std::int64_t byte = reference->bytes[1];
            auto seen = std::find_if(last_seen->begin(), last_seen->end(), [byte](const Taught& t) { return t.byte == byte; });
            if (seen == last_seen->end()) seen = last_seen->insert(last_seen->end(), Taught{byte});
            ++seen->slots;
            // A running number over all accepted slots. No two are equal, so the choice below
            // never ends in a tie.
            seen->last = ++order;
        }
    }
    Sbk1BankByteMap map;
    for (const auto& [key, seen] : taught) {
        // Most slots decide; between as many, the one taught last.
        const Taught& chosen = *std::max_element(seen.begin(), seen.end(), [](const Taught& a, const Taught& b) {
            return std::pair{a.slots, a.last} < std::pair{b.slots, b.last};
        });
        map.bytes.emplace(key, chosen.byte);
        map.slots.emplace(key, chosen.slots);
        // A single byte for the bank means that its slots agree, so there is no conflict to
        // report.
        if (seen.size() < 2) continue;
        Sbk1BankByteConflict conflict{key.object_type, key.bank_index, {}, chosen.byte};
        for (const Taught& t : seen) conflict.bytes.push_back(t.byte);
        map.conflicts.push_back(std::move(conflict));
    }
    return map;
}

// The bank byte comes from the first source that has one: the learned map, then the given device
// bank id, then a conversion of the bank number. The result is type, bank byte, slot, constant.
std::optional<SlotReference> encode_sbk1_reference(std::string_view object_type, std::string_view /*bank_label*/,
                                                   std::int64_t bank_index, std::int64_t slot_index,
                                                   const Sbk1BankByteMap* bank_byte_map,
                                                   std::optional<std::int64_t> device_bank_id) {
    if (slot_index < 0 || slot_index > 255 || bank_index < 0) return std::nullopt;
    std::optional<std::int64_t> bank_byte;
    // A map that lacks this bank is no failure; the next source is asked.
    if (bank_byte_map && !bank_byte_map->empty()) bank_byte = bank_byte_map->find(object_type, bank_index);
    // A negative id counts as not given.
    if (!bank_byte && device_bank_id && *device_bank_id >= 0) bank_byte = device_bank_id;
    if (!bank_byte) bank_byte = ordinal_to_device_bank_id(object_type, bank_index);
    // A slot has five bits for its bank, so a larger byte cannot be stored and the caller gets no
    // reference.
    if (*bank_byte > 31) return std::nullopt;
    // A Program with bank byte 17 in slot 5 begins 01 11 05, followed by the constant.
    return SlotReference{static_cast<std::uint8_t>(object_type == PROGRAM_TYPE ? 1 : 0),
                         static_cast<std::uint8_t>(*bank_byte & 255), static_cast<std::uint8_t>(slot_index & 255),
                         static_cast<std::uint8_t>(SBK1_SLOT_BYTE27_CONSTANT)};
}

Bytes sbk1_slot_tail(std::string_view object_type) {
    if (object_type == PROGRAM_TYPE) return Bytes(PROGRAM_TAIL.begin(), PROGRAM_TAIL.end());
    return Bytes(COMBINATION_TAIL.begin(), COMBINATION_TAIL.end());
}

Json sbk1_codec_summary(const PcgInventory& inventory) {
    // Learned anew on each call, so a reference text that is not hexadecimal raises its error from
    // here too.
    Sbk1BankByteMap map = learn_sbk1_bank_byte_map(inventory);
    Json entries = Json::array();
    for (const auto& [key, byte] : map.bytes)
        entries.push_back(Json{{"objectType", key.object_type}, {"bankIndex", key.bank_index}, {"bankByte", byte}});
    Json conflicts = Json::array();
    for (const Sbk1BankByteConflict& conflict : map.conflicts) conflicts.push_back(conflict.to_json());
    return Json{{"mappedBanks", map.bytes.size()}, {"entries", entries}, {"conflicts", conflicts}};
}

// ---------------------------------------------------------------------------------------------
// Opaque references and native opaque slots

std::pair<SlotReference, SlotReference> opaque_name_reference_pair() noexcept {
    // The SDB1 reference comes first, the SBK1 one second.
    return {NAUTILUS_OPAQUE_SDB1_REFERENCE, NAUTILUS_OPAQUE_SBK1_REFERENCE};
}

bool is_opaque_shared_reference(ByteView reference) noexcept {
    for (const SlotReference& shared : OPAQUE_SHARED_REFERENCES)
        if (reference == ByteView(shared.data(), shared.size())) return true;
    return false;
}

// Recognises a record whose reference sits shifted by the slot number: the usual four bytes are
// zero and the constant stands at the end of the shifted ones. For slot 5 those are bytes 29..32,
// so the constant is looked for at 32.
bool is_native_opaque_sbk1_record(ByteView record, std::int64_t slot_index) noexcept {
    if (record.size() < 32 || slot_index < 0) return false;
    for (std::size_t i = 24; i < 28; ++i)
        if (record.data()[i] != 0) return false;
    std::int64_t p = 24 + slot_index;
    // The size test above does not cover the shift; slot 5 already needs 33 bytes.
    if (p + 4 > static_cast<std::int64_t>(record.size())) return false;
    return record.data()[p + 3] == SBK1_SLOT_BYTE27_CONSTANT;
}

std::string read_shifted_sbk1_name(ByteView data, std::int64_t offset, std::int64_t slot_index,
                                   std::int64_t name_field_size) {
    if (offset < 0 || name_field_size < 1)
        throw ValueError("name field at " + std::to_string(offset) + " of " + std::to_string(name_field_size) +
                         " bytes cannot be read");
    ByteView field = data.need_sub(static_cast<std::size_t>(offset), static_cast<std::size_t>(name_field_size),
                                   "SBK1 slot name");
    // The name begins at the slot number, held to the last byte of the field for high slots. Zeros
    // before the text are skipped, and a field with nothing but zeros from there on gives an empty
    // name.
    std::size_t start = static_cast<std::size_t>(std::min(std::max<std::int64_t>(0, slot_index), name_field_size - 1));
    while (start < field.size() && field.data()[start] == 0) ++start;
    return ascii_until_nul(field.sub(start));
}

// Replaces the whole record with the shifted form, so old colour, comment and settings are lost.
// The record is put together aside and written in one piece.
void write_native_opaque_sbk1_slot(std::span<std::uint8_t> data, const Sbk1SlotPlace& place,
                                   std::string_view display_name, ByteView reference_bytes) {
    check_slot_place(ByteView(data), place);
    std::int64_t record_size = place.record_size();
    std::int64_t k = place.slot;
    Bytes record(static_cast<std::size_t>(record_size), 0);
    Bytes name = korg_bytes(display_name, SBK1_SLOT_NAME_SIZE);
    std::int64_t length = static_cast<std::int64_t>(name.size());
    // The shift is reduced when the name would not fit behind it: in slot 10, a name four bytes
    // shorter than the field starts at 4.
    std::int64_t s = std::min(k, std::max<std::int64_t>(0, SBK1_SLOT_NAME_SIZE - length));
    std::copy(name.begin(), name.end(), record.begin() + s);
    std::int64_t p = 24 + k;
    // A reference shorter than four bytes is filled up with zeros, and bytes after the fourth are
    // ignored.
    if (p + 4 <= record_size)
        for (std::size_t i = 0; i < 4; ++i) record[static_cast<std::size_t>(p) + i] = i < reference_bytes.size() ? reference_bytes.data()[i] : 0;
    // The volume moves along with the reference: in slot 5 it is byte 33, not 28.
    std::int64_t v = 28 + k;
    if (v < record_size) record[static_cast<std::size_t>(v)] = 127;
    ByteWriter(data).bytes(at(place, 0), record);
}

}  // namespace quorvex
