/*
 * Makes new Program records by copying an existing one and patching its name and zone fields, so
 * the rest of the record passes through as it was. A template is found by scanning .PCG bytes for
 * Init slots, ranking the finds and returning the first that passes the layout check; a model
 * Program needs no such search. The record length alone selects the offsets, and a length with no
 * table entry ends in ValueError. Both builders test their arguments before they copy, and
 * write_program then lays a finished record over a slot in memory.
 */
#include "core/objects/sample_program_output.hpp"

#include <algorithm>
#include <cstring>

#include "core/objects/slot_condition.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/korg_strings.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_program_output {
namespace {

constexpr std::string_view KORG = "KORG";
constexpr std::string_view MS = "MS";

bool field_equals(ByteView blob, std::size_t at, const MultisampleField& field) {
    // A field that would run past the end of the record gives no view and so counts as unequal
    // instead of raising.
    std::optional<ByteView> bytes = blob.try_sub(at, field.size());
    return bytes && std::memcmp(bytes->data(), field.data(), field.size()) == 0;
}

// Every zone empty and both first-zone kind bytes 1: what an unedited Init Program holds.
void check_zones_empty(ByteView blob, std::size_t table, const std::vector<std::size_t>& zones) {
    // The kind byte sits just before a zone field: for a 4954-byte record the two tested are at
    // 2772 and 3238 (2773 + 466 - 1).
    if (blob.u8(table - 1) != 1 || blob.u8(table + OSC2_OFFSET - 1) != 1)
        throw ValueError("the template's zone tables are not where an HD-1 Program keeps them");
    for (std::size_t at : zones) {
        if (!field_equals(blob, at, EMPTY_FIELD) || blob.u16_le(at + ZONE_NUMBER_AT) != 0)
            throw ValueError("the template is not an empty HD-1 Init Program");
    }
}

// The record is an owned copy because init_program_from drops each file's bytes before the choice
// is made. `whole` says that the bank's names are all empty or Init Program, `free` that
// slot_condition found the slot unused.
struct Candidate {
    bool whole = false;
    Bytes record;
    bool free = false;
};

// The Init Program slots of one file's HD-1 banks of the wanted record size, from its bytes `data`
// parsed as `inventory`.
void collect_candidates(ByteView data, const PcgInventory& inventory, std::size_t size, std::vector<Candidate>& out) {
    namespace occupancy = slot_occupancy;
    occupancy::KnownInits known = occupancy::compiled_known();
    // Inits repeated within this file join the compiled ones. The platform text can stay empty
    // because lookups match on kind, tag and size; false leaves out Drum Kits and Wave Sequences.
    known.update(occupancy::in_file_known(inventory, data, "", occupancy::MIN_COPIES, false));
    const ByteView bytes = data;
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || bank.source_tag != "PBK1" ||
            bank.object_size != static_cast<std::int64_t>(size))
            continue;
        std::vector<std::string> names;
        for (const PcgObjectSlot& slot : bank.slots) names.push_back(strip_unicode(slot.name));
        const bool whole = std::all_of(names.begin(), names.end(), [](const std::string& name) {
            return name.empty() || name == INIT_PROGRAM_NAME;
        });
        for (std::size_t i = 0; i < bank.slots.size(); ++i) {
            if (names[i] != INIT_PROGRAM_NAME) continue;
            const PcgObjectSlot& slot = bank.slots[i];
            // A slot without a place gets an empty record. Its size then differs from the wanted
            // one, so it is not free, and check_init_template later turns it down for its length.
            ByteView record = slot.offset < 0 ? ByteView() : bytes.sub(static_cast<std::size_t>(slot.offset), size);
            bool free = occupancy::slot_condition("Program", "PBK1", static_cast<std::int64_t>(size), names[i], record,
                                                  &known) == occupancy::FREE;
            out.push_back(Candidate{whole, record.to_bytes(), free});
            // One free slot of a whole bank already has the best rank, so the rest of that bank is
            // not copied; the other banks are still looked at.
            if (whole && free) break;
        }
    }
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::optional<std::string_view> platform_of_size(std::size_t size) noexcept {
    for (const auto& [known, platform] : PROGRAM_SIZES)
        if (known == size) return platform;
    return std::nullopt;
}

std::optional<std::size_t> zone_table_entry(std::size_t size) noexcept {
    for (const auto& [known, offset] : ZONE_TABLE)
        if (known == size) return offset;
    return std::nullopt;
}

std::vector<std::size_t> zone_offsets(std::size_t size) {
    std::optional<std::size_t> table = zone_table_entry(size);
    if (!table)
        throw ValueError("not an HD-1 Program size this writer knows: " + std::to_string(size) +
                         " bytes (Nautilus 4954, Duderu 4960)");
    std::vector<std::size_t> out;
    out.reserve(2 * ZONES_PER_OSC);
    // Oscillator 1's zones must come first, since build_program_from_init takes the front entry as
    // its zone 0. For 4960 bytes, oscillator 2's zone 1 is at 2779 + 466 + 22 = 3267.
    for (std::size_t oscillator = 0; oscillator < 2; ++oscillator)
        for (std::size_t zone = 0; zone < ZONES_PER_OSC; ++zone)
            out.push_back(*table + oscillator * OSC2_OFFSET + zone * ZONE_SIZE);
    return out;
}

std::vector<std::size_t> user_zone_offsets(ByteView blob) {
    std::vector<std::size_t> out;
    for (std::size_t at : zone_offsets(blob.size())) {
        ByteView field = blob.sub(at, 16);
        // The Sampling field also has the ROM form, as is_rom_field ignores the last two bytes, so
        // it needs its own test. An empty zone has the ROM form without being the Sampling field
        // and is left out.
        if (is_sampling_field(field) || !is_rom_field(field)) out.push_back(at);
    }
    return out;
}

bool is_rom_field(ByteView field) noexcept {
    if (!field.starts_with(KORG)) return false;
    // A missing byte is read as 1, so a field shorter than 12 bytes fails here.
    for (std::size_t i = 4; i < 12; ++i)
        if (field.try_u8(i).value_or(1) != 0) return false;
    return field.sub(12, 2).starts_with(MS);
}

bool is_sampling_field(ByteView field) noexcept {
    return field.size() >= 16 && std::memcmp(field.data(), SAMPLING_FIELD.data(), 16) == 0;
}

Bytes name_field(std::string_view name) {
    std::string cleaned = clean_name(name);
    // Tested after cleaning, so a name of which nothing is left is refused too.
    if (cleaned.empty()) throw ValueError("a Program needs a name");
    if (cleaned.size() > NAME_SIZE) cleaned.resize(NAME_SIZE);
    Bytes out(cleaned.begin(), cleaned.end());
    // A cleaned name of 5 bytes is followed by 19 zeros; one of 24 bytes fills the field and has
    // no closing NUL.
    out.resize(NAME_SIZE, 0);
    return out;
}

void check_index(std::int64_t ms_index) {
    // The index is tested at full width, before point_zone narrows it: its mask would turn 16384
    // into 0.
    if (ms_index < 1 || ms_index > MAX_INDEX)
        throw ValueError("a user multisample index runs from 1 to " + std::to_string(MAX_INDEX) +
                         " (0 is never used), not " + std::to_string(ms_index));
}

void point_zone(std::span<std::uint8_t> blob, std::size_t at, std::int64_t ms_index) {
    ByteWriter writer(blob);
    // All 19 bytes to be written (field, pad byte, two number bytes) are checked first, so a zone
    // is never left half changed.
    if (!writer.contains(at, ZONE_NUMBER_AT + 2)) throw_short_read("Program zone", at, ZONE_NUMBER_AT + 2, blob.size());
    writer.bytes(at, ByteView(SAMPLING_FIELD.data(), SAMPLING_FIELD.size()));
    writer.u8(at + ZONE_PAD_AT, 0);
    writer.u16_le(at + ZONE_NUMBER_AT, static_cast<std::uint16_t>(ms_index & MAX_INDEX));
}

void check_init_template(ByteView blob) {
    // This call throws for an unknown record size, which is why the optional in the next statement
    // can be read without a test.
    const std::vector<std::size_t> zones = zone_offsets(blob.size());
    check_zones_empty(blob, *zone_table_entry(blob.size()), zones);
    if (!blob.sub(NAME_OFFSET, NAME_SIZE).starts_with(INIT_PROGRAM_NAME))
        throw ValueError("the template is not an HD-1 Init Program");
}

namespace {

std::size_t program_size_of(std::string_view platform) {
    for (const auto& [known, text] : PROGRAM_SIZES)
        if (text == platform) return known;
    throw ValueError("there is no HD-1 Program for platform " + quoted_text(platform));
}

// The first clean Init of the candidates, free and whole banks first.
Bytes chosen_init(std::vector<Candidate> candidates, std::string_view platform) {
    // Free outranks whole: the order is free in a whole bank, free elsewhere, whole but not free,
    // then neither. The sort is stable, so equals keep the order of files and slots.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::make_pair(!a.free, !a.whole) < std::make_pair(!b.free, !b.whole);
    });
    for (const Candidate& candidate : candidates) {
        try {
            check_init_template(candidate.record);
            return candidate.record;
        } catch (const ValueError&) {
            continue;  // a candidate that is no clean Init is passed over
        }
    }
    const std::string loud = upper_ascii(platform);
    throw ValueError("your " + loud + " set holds no empty HD-1 Init Program for the new Program to start from. "
                     "Import a set your " + loud + " saved that still has one (an Init Program in an HD-1 bank).");
}

}  // namespace

Bytes init_program_from(const std::vector<std::filesystem::path>& pcg_paths, std::string_view platform,
                        const SetsByFile& sets) {
    // Looked up before any file is opened, so an unknown platform fails at once.
    const std::size_t size = program_size_of(platform);
    std::vector<Candidate> candidates;
    for (const std::filesystem::path& path : pcg_paths) {
        Bytes data;
        PcgInventory inventory;
        try {
            inventory = parse_pcg_inventory(set_ref_in(sets, path), path, DEFAULT_PCG_MAX_DEPTH,
                                            DEFAULT_PCG_MAX_NAME_CANDIDATES, &data);
        } catch (const ValueError&) {
            // A file that cannot be parsed or read is passed over; if that leaves no candidate,
            // chosen_init raises its own message.
            continue;
        } catch (const FileError&) {
            continue;
        } catch (const PermissionError&) {
            continue;
        }
        // Candidates of all files are gathered before choosing, so a free slot in a later file
        // beats an edited one in an earlier file.
        collect_candidates(data, inventory, size, candidates);
    }
    return chosen_init(std::move(candidates), platform);
}

Bytes init_program_in(ByteView data, const PcgInventory& inventory, std::string_view platform) {
    const std::size_t size = program_size_of(platform);
    std::vector<Candidate> candidates;
    collect_candidates(data, inventory, size, candidates);
    return chosen_init(std::move(candidates), platform);
}

Bytes build_program_from_init(ByteView template_blob, std::string_view name, std::int64_t ms_index) {
    check_init_template(template_blob);
    check_index(ms_index);
    const Bytes stored_name = name_field(name);
    Bytes out = template_blob.to_bytes();
    ByteWriter(out).bytes(NAME_OFFSET, stored_name);
    // Only the first zone changes. Its kind byte is already 1, as check_init_template has shown,
    // and point_zone leaves it alone.
    point_zone(out, zone_offsets(out.size()).front(), ms_index);
    return out;
}

Bytes build_program_like(ByteView source, std::string_view name, std::int64_t ms_index) {
    check_index(ms_index);
    const std::vector<std::size_t> zones = user_zone_offsets(source);
    if (zones.empty()) throw ValueError("this Program plays no user multisample; choose one that does");
    const Bytes stored_name = name_field(name);
    Bytes out = source.to_bytes();
    ByteWriter(out).bytes(NAME_OFFSET, stored_name);
    // Zones that play ROM multisamples or are empty stay as they are; a source with three user
    // zones ends with the same index in all three.
    for (std::size_t at : zones) point_zone(out, at, ms_index);
    return out;
}

void write_program(std::span<std::uint8_t> data, std::int64_t slot_offset, ByteView blob) {
    // The whole record must fit, although its first four bytes are not written.
    if (slot_offset < 0 || !ByteWriter(data).contains(static_cast<std::size_t>(slot_offset), blob.size()))
        throw ValueError("the Program does not fit at that slot");
    if (blob.size() <= IDENTITY_TAG_SIZE) return;
    // At slot offset 1000, a 4954-byte record changes bytes 1004 to 5953; 1000 to 1003 keep the
    // slot's tag.
    ByteWriter(data).bytes(static_cast<std::size_t>(slot_offset) + IDENTITY_TAG_SIZE, blob.sub(IDENTITY_TAG_SIZE));
}

}  // namespace quorvex::sample_program_output
