// Known Init records and slot states of a set, as the tidy engine and its operations judge them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/objects/object_carrying.hpp"
#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/platform/model_profile.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "files/names/byte_text.hpp"
#include "utils/json_values.hpp"

namespace quorvex::set_tidying {

namespace {



// Returns a view into the given text, so that text must outlive the result; text made only of
// blanks comes back empty.
std::string_view known_trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// A kind with no names here gives an empty list, and is_free_slot then never calls a slot of that
// kind free.
std::vector<std::string_view> init_names(std::string_view kind) {
    if (kind == ref_index::PROGRAM) return {slot_occupancy::INIT_PROGRAM_NAMES.begin(), slot_occupancy::INIT_PROGRAM_NAMES.end()};
    if (kind == ref_index::COMBINATION) return {slot_occupancy::INIT_COMBI_NAMES.begin(), slot_occupancy::INIT_COMBI_NAMES.end()};
    if (kind == ref_index::DRUM_KIT) return {"Init Drum Kit"};
    if (kind == ref_index::WAVE_SEQUENCE) return {"Init Wave Sequence"};
    return {};
}

slot_occupancy::KnownInits tidy_known(ByteView primary, const Json& inits) { return tidy_known(primary, inits, nullptr); }

// Gathers Init records in three layers: the built-in ones, those found in the file, and those the
// change brings. The first two survive without the third, and a file that cannot be parsed loses
// only the second.
slot_occupancy::KnownInits tidy_known(ByteView primary, const Json& inits, const PcgInventory* inventory) {
    slot_occupancy::KnownInits known = slot_occupancy::compiled_known();
    try {
        std::optional<PcgInventory> parsed;
        // The parsed inventory lives in the optional above, which keeps the pointer valid through
        // the next line. A caller that has an inventory spares this parse; it must belong to the
        // same bytes.
        if (!inventory) inventory = &parsed.emplace(parse_pcg_inventory_bytes(primary));
        known.update(slot_occupancy::in_file_known(*inventory, primary));
    } catch (const ValueError&) {
        // an unreadable file still has the built-in Init records and those of the change
    } catch (const std::out_of_range&) {
    }
    // The length is tested first so that the byte at PCG_FORMAT_VERSION_AT exists before it is
    // read.
    if (primary.size() > PCG_FORMAT_VERSION_AT && primary.starts_with("KORG") && primary.data()[4] == 104 &&
        primary.data()[PCG_FORMAT_VERSION_AT] == 0)
        known.hd1_guard = false;
    // Stands outside the try block, so a malformed key or record in the change reaches the caller
    // instead of being swallowed like an unreadable file.
    add_change_inits(known, inits);
    return known;
}

// Looks in the context's own memo, then in the shared one, and only then computes. Each memo
// counts only when its key equals that of the current primary buffer.
std::shared_ptr<const slot_occupancy::KnownInits> file_known(const ResolveContext& ctx) {
    const Bytes& primary = ctx.buffers.at(std::string(ref_index::PRIMARY));
    const std::string key = ctx.primary_buffer_key();
    if (ctx.known_memo && ctx.known_memo->first == key) return ctx.known_memo->second;
    if (ctx.share && ctx.share->known && ctx.share->known->first == key) {
        ctx.known_memo = ctx.share->known;
    } else {
        // An inventory kept under another key describes other bytes, so it is passed over and
        // tidy_known parses the buffer itself.
        const PcgInventory* inventory =
            ctx.inventory_memo && ctx.inventory_memo->first == key ? ctx.inventory_memo->second.get() : nullptr;
        // Computed with no records from a change, so the shared result depends on the file alone.
        ctx.known_memo.emplace(key, std::make_shared<const slot_occupancy::KnownInits>(
                                        tidy_known(ByteView(primary), Json::object(), inventory)));
        if (ctx.share) ctx.share->known = ctx.known_memo;
    }
    return ctx.known_memo->second;
}

// Expects keys of the form kind|tag|size: "a|b|12" splits into "a", "b" and "12", while one bar
// fewer or more throws a ValueError.
void add_change_inits(slot_occupancy::KnownInits& known, const Json& inits) {
    if (!inits.is_object()) return;
    for (const auto& [key, value] : inits.items()) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (std::size_t bar = key.find('|'); bar != std::string::npos; bar = key.find('|', from)) {
            parts.push_back(key.substr(from, bar - from));
            from = bar + 1;
        }
        parts.push_back(key.substr(from));
        if (parts.size() != 3) throw ValueError("an Init pool key must hold a kind, a tag and a size: " + key);
        const std::int64_t size = to_whole_number(Json(parts[2]));
        Bytes record;
        if (value.is_string()) record = base64_bytes(value.get_ref<const std::string&>(), false);
        else if (value.is_binary()) record = Bytes(value.get_binary().begin(), value.get_binary().end());
        else throw ValueError("an Init record must be Base64 text: " + key);
        // A record whose length differs from the size in its key is left out without an error,
        // unlike a malformed key. The length is compared before slot_form rearranges the record.
        if (static_cast<std::int64_t>(record.size()) != size) continue;
        // Slot tests read every kind but a Drum Kit from the 4 bytes before its name.
        record = slot_form(parts[0], ByteView(record));
        const std::vector<std::string> keys = slot_occupancy::init_keys(parts[0], parts[1], record);
        known.add("", parts[0], parts[1], size, std::set<std::string>(keys.begin(), keys.end()));
    }
}

// Throws a KeyError for a coordinate the index does not hold, so callers need one that exists.
std::string_view slot_condition_at(const ref_index::ReferenceIndex& index, ByteView data, const Coord& coord,
                                   const slot_occupancy::KnownInits& known) {
    const ref_index::ObjectEntry* entry = index.objects.find(coord);
    if (!entry) throw KeyError::missing(coord.kind + " " + std::to_string(coord.bank) + "/" + std::to_string(coord.slot));
    const std::int64_t start = coord.kind == ref_index::DRUM_KIT ? entry->record_start() : entry->offset;
    // A negative start gives an empty view and a negative size counts as 0, because either would
    // turn into a huge number when cast to std::size_t.
    ByteView record = start < 0 ? ByteView() : data.sub(static_cast<std::size_t>(start), static_cast<std::size_t>(std::max<std::int64_t>(entry->size, 0)));
    return slot_occupancy::slot_condition(coord.kind, entry->tag, entry->size, entry->name, record, &known);
}

Bytes slot_form(std::string_view kind, ByteView object) {
    return kind == ref_index::DRUM_KIT ? object.to_bytes() : object_carrying::shifted(object);
}

// Gives no record, rather than a short one, when the entry's range does not lie wholly inside the
// data.
std::optional<Bytes> object_record(ByteView data, const ref_index::ObjectEntry& entry) {
    if (entry.offset < 0 || entry.size < 0) return std::nullopt;
    const auto at = static_cast<std::size_t>(entry.offset);
    const auto size = static_cast<std::size_t>(entry.size);
    // The first test keeps at + TAG_SIZE from wrapping round to a small number, which could
    // otherwise pass the range check.
    if (at > SIZE_MAX - ref_index::TAG_SIZE || !data.contains(at + ref_index::TAG_SIZE, size)) return std::nullopt;
    return object_carrying::real(data, at, size);
}

// A matching name is not enough, since a sound can be edited and still be called by its Init name:
// the bytes must equal the Init record too. With no Init record, or one of another length, the
// slot counts as used.
bool is_free_slot(std::string_view kind, std::optional<std::string_view> name, ByteView record,
                  std::optional<ByteView> init_record) {
    const std::string_view trimmed = known_trimmed(name.value_or(std::string_view()));
    const std::vector<std::string_view> names = init_names(kind);
    if (std::find(names.begin(), names.end(), trimmed) == names.end()) return false;
    if (!init_record || init_record->size() != record.size()) return false;
    // Programs and Combinations are compared from after their first TAG_SIZE bytes, so a
    // difference there does not make a slot used; other kinds are compared whole. The minimum
    // keeps the start inside a record shorter than that.
    const std::size_t from =
        kind == ref_index::PROGRAM || kind == ref_index::COMBINATION ? std::min(ref_index::TAG_SIZE, record.size()) : 0;
    return std::equal(record.begin() + from, record.end(), init_record->begin() + from);
}

}  // namespace quorvex::set_tidying
