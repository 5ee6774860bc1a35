/*
 * Rewrites multisample references inside a .PCG so that Programs and Wave Sequences play the
 * multisamples the package's script ships, by their Sampling Mode numbers. An entry point reads
 * the script, and relocate_buffer derives from it the shipped numbers and the bank's own fields,
 * then parses the inventory once. A Pass then handles the reachable Programs first and the Wave
 * Sequences they use second, sharing one buffer, one report and one changed flag. Records are
 * edited as copies of unchanged size, so the parsed offsets hold throughout. Checksums are fixed
 * last, and only when something changed.
 */
#include "core/samples/sampling_relocation.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/platform/exi_zone_map.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/zone_references.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "files/staging/check_reads.hpp"
#include "files/names/name_case.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace spo = sample_program_output;

namespace {

using zone_references::all_zero;
using zone_references::field_at;
using zone_references::index_at;
using zone_references::INDEX_AT;
using zone_references::INDEX_MASK;
using zone_references::is_rom;
using zone_references::PAD_AT;
using zone_references::starts_korg;
using zone_references::ZONE_MULTISAMPLE;
using zone_references::ZONE_OFF;
using zone_references::ZONE_WAVE_SEQUENCE;

// A reference index holds 14 bits: a number above them cannot be written without naming another
// multisample, so it is never relocated into.
bool fits_index(std::int64_t number) { return number > 0 && number <= INDEX_MASK; }

// Number n passes when the Program has no donors, no file donors are known, or a donor of the
// Program provides the shipped file.
bool passes_donor_test(std::int64_t number, const DonorIds* program_donors, const FileDonors* file_donors) {
    // A missing or empty donor set means there is nothing to tell donors apart by, so the number
    // passes. Once both sides are known the test is strict: a number without an entry in
    // file_donors fails. With file_donors 12 -> {A}, a Program of donors {A, B} passes for 12, and
    // a Program of donor {B} does not.
    if (!program_donors || program_donors->empty() || !file_donors) return true;
    auto found = file_donors->find(number);
    if (found == file_donors->end()) return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](const std::string& donor) { return program_donors->contains(donor); });
}

// Writes a Sampling Mode reference (field, the byte after it, the index) at field offset `at`.
void write_reference(std::span<std::uint8_t> data, std::size_t at, const MultisampleField* field, std::int64_t number) {
    // A null field keeps the 16 field bytes already in place, which suits a zone that holds
    // LITERAL_FIELD and only changes its number. The index is written as a whole 16-bit word, so
    // bits above the 14-bit number are cleared; callers check fits_index first, which keeps the
    // cast from losing anything.
    ByteWriter writer(data);
    if (field) writer.bytes(at, ByteView(std::span<const std::uint8_t>(*field)), "multisample reference");
    writer.u8(at + PAD_AT, 0, "multisample reference");
    writer.u16_le(at + INDEX_AT, static_cast<std::uint16_t>(number), "multisample reference");
}

// LITERAL_FIELD is accepted before own_fields is consulted, so a Sampling Mode zone counts as a
// user reference whatever the bank is. Without own_fields, a field that is neither all zero nor
// Korg's also counts.
bool is_user_reference(const MultisampleField& field, const std::set<MultisampleField>* own_fields) {
    if (field == LITERAL_FIELD) return true;
    if (starts_korg(field) || all_zero(field)) return false;
    return !own_fields || own_fields->contains(field);
}

// The base member of a bank's two fields: the one whose successor is also a member.
std::optional<MultisampleField> base_member(const std::set<MultisampleField>& fields) {
    // The two fields of a bank differ by one in their last byte. For fields ending in 0x40 and
    // 0x41, the first has its successor in the set and is returned, while the second would need
    // 0x42. A set without such a pair gives nullopt.
    for (const MultisampleField& field : fields) {
        MultisampleField next = field;
        next[15] = static_cast<std::uint8_t>(next[15] + 1);
        if (fields.contains(next)) return field;
    }
    return std::nullopt;
}

// The number a donor reference plays in the export: its number-map entry, else the number itself
// (or `zero_to` for 0).
std::int64_t export_number(std::int64_t number, const std::map<std::int64_t, std::int64_t>* number_map,
                           std::optional<std::int64_t> zero_to) {
    // The map is asked first, so an entry for 0 wins over zero_to. With the map {5 -> 12} and
    // zero_to 30, 5 gives 12, 7 stays 7 and 0 gives 30.
    if (number_map) {
        auto found = number_map->find(number);
        if (found != number_map->end()) return found->second;
    }
    if (number == 0 && zero_to && *zero_to != 0) return *zero_to;
    return number;
}

// Settles a Sampling Mode zone (kind 1, LITERAL_FIELD); true when it wrote.
bool settle_sampling_zone(std::span<std::uint8_t> blob, std::size_t at, std::int64_t number,
                          const std::set<std::int64_t>& shipped, const ProgramBlobInputs& in, ZoneRelocation& out) {
    // Zero doubles as "no replacement known": with zero_to absent or 0, a zone numbered 0 is left
    // untouched by the two tests below.
    const std::int64_t zero_to = in.zero_to.value_or(0);
    if (number == 0 && zero_to != 0 && fits_index(zero_to) &&
        passes_donor_test(zero_to, in.program_donors, in.file_donors)) {
        write_reference(blob, at, nullptr, zero_to);
        ++out.relocated;
        return true;
    }
    if (number == 0) return false;
    // The donor's renumbering applies only when the new number is shipped and passes the donor
    // test. Otherwise the zone is judged by its present number further down. An entry that maps a
    // number to itself is not a move and must not raise the relocated count.
    if (in.sampling_map) {
        const auto moved = in.sampling_map->find(number);
        if (moved != in.sampling_map->end() && moved->second != number && fits_index(moved->second) &&
            shipped.contains(moved->second) && passes_donor_test(moved->second, in.program_donors, in.file_donors)) {
            write_reference(blob, at, nullptr, moved->second);
            ++out.relocated;
            return true;
        }
    }
    const bool shipped_here = shipped.contains(number) && passes_donor_test(number, in.program_donors, in.file_donors);
    if (shipped_here) return false;
    // Shipped, but from another donor's file: left as it is the zone would play that set's
    // multisample, so it is silenced and named.
    const bool other_sets_sample = shipped.contains(number);
    // A number nobody ships is left alone when the donors' numbers are unknown or when they
    // include it. For donor_numbers {3, 9}, an unshipped 9 stays as it is, while an unshipped 14
    // is switched off. The latter is recorded in switched_off alone and does not count as left.
    if (!other_sets_sample && (!in.donor_numbers || in.donor_numbers->contains(number))) return false;
    blob[at - spo::ZONE_KIND_BEFORE] = ZONE_OFF;
    if (in.switched_off) in.switched_off->push_back(number);
    if (other_sets_sample) {
        ++out.left;
        out.left_numbers.push_back(number);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Record rewriters

ZoneRelocation relocate_program_blob(std::span<std::uint8_t> blob, const std::set<std::int64_t>& shipped,
                                     const ProgramBlobInputs& in) {
    // The outcome is spread over two channels: the returned counts cover relocated and left zones,
    // while the optional vectors in `in` collect zones that were silenced or sent back to the
    // donor bank. A caller must look at both to know whether the blob changed, because a silenced
    // zone may raise no count.
    ZoneRelocation out;
    const std::vector<std::size_t> offsets = spo::zone_offsets(blob.size());
    const bool has_placeholders = in.placeholders && !in.placeholders->empty();
    for (std::size_t at : offsets) {
        ByteView view(std::span<const std::uint8_t>(blob.data(), blob.size()));
        const MultisampleField field = field_at(view, at);
        const std::uint8_t kind = view.u8(at - spo::ZONE_KIND_BEFORE, "zone kind");
        const std::int64_t index = index_at(view, at);

        // Placeholders are settled before anything else. Were this to follow the Sampling Mode
        // branch, a placeholder number could be renumbered to a real multisample. A placeholder
        // number that the package does ship for this Program is treated as an ordinary reference.
        if (has_placeholders && kind == ZONE_MULTISAMPLE && is_user_reference(field, in.own_fields)) {
            const bool shipped_here = shipped.contains(index) && passes_donor_test(index, in.program_donors, in.file_donors);
            if (in.placeholders->contains(index) && !shipped_here) {
                blob[at - spo::ZONE_KIND_BEFORE] = ZONE_OFF;
                if (in.switched_off) in.switched_off->push_back(index);
                continue;
            }
        }
        // In a Sampling Mode zone the number already refers to the shipped set, so the own-bank
        // rules below do not fit it. It has its own settling step, and the zone is finished
        // whether or not that step wrote.
        if (field == LITERAL_FIELD && kind == ZONE_MULTISAMPLE) {
            settle_sampling_zone(blob, at, index, shipped, in, out);
            continue;
        }
        // ROM, Korg and empty references do not point into a user bank, and a wave sequence zone's
        // number is not a multisample number. Zones of kind ZONE_OFF are not skipped, so their
        // references move along with those that sound.
        if (is_rom(field) || kind == ZONE_WAVE_SEQUENCE || starts_korg(field) || all_zero(field)) continue;
        // A field of some other user bank is not this pass's to move. When own_fields is null, the
        // filter is dropped and any field that got this far is relocated.
        if (in.own_fields && !in.own_fields->contains(field)) continue;

        const std::int64_t target = export_number(index, in.number_map, in.zero_to);
        if (fits_index(target) && shipped.contains(target) &&
            passes_donor_test(target, in.program_donors, in.file_donors)) {
            // Field and index have to change together: the mapped number means something only
            // under LITERAL_FIELD. The zone's kind byte is not touched.
            write_reference(blob, at, &LITERAL_FIELD, target);
            ++out.relocated;
            continue;
        }
        // The report names the number as the donor knew it, without the map. If 5 maps to 12 and
        // 12 is not shipped, 5 is listed as left; only the replacement for 0 still applies.
        const std::int64_t number = export_number(index, nullptr, in.zero_to);
        ++out.left;
        out.left_numbers.push_back(number);
        // A zone that cannot be relocated is pointed at its donor's bank instead, keeping its
        // index. This needs a donor bank and the own fields, since the position within the pair is
        // worked out by comparing the two.
        if (!in.donor_bank || in.donor_bank->empty() || !in.own_fields) continue;
        const std::set<MultisampleField> donor = own_bank_fields(*in.donor_bank);
        const std::optional<MultisampleField> donor_base = base_member(donor);
        const std::optional<MultisampleField> own_base = base_member(*in.own_fields);
        MultisampleField home = *donor_base;
        // The zone keeps its place in the pair. If the own fields end in 0x10 and 0x11 and the
        // donor's in 0x20 and 0x21, then 0x10 becomes 0x20 and 0x11 becomes 0x21.
        if (!(own_base && field == *own_base)) home[15] = static_cast<std::uint8_t>(home[15] + 1);
        // A zone that already names the donor bank needs no write and must not be listed as
        // returned, because the caller writes the record back when that list is not empty.
        if (field == home) continue;
        ByteWriter(blob).bytes(at, ByteView(std::span<const std::uint8_t>(home)), "multisample reference");
        if (in.returned) in.returned->push_back(number);
    }
    return out;
}

// Does for EXi zones what relocate_program_blob does for oscillator zones, but with stricter use
// of the map and no replacement for 0: zones numbered 0 are skipped. Reported numbers are those
// found in the zone, not the mapped ones.
ExiRelocation relocate_exi_zones(std::span<std::uint8_t> blob, const std::set<std::int64_t>& shipped,
                                 const std::set<MultisampleField>& bank_fields,
                                 const std::map<std::int64_t, std::int64_t>* number_map, const DonorIds* program_donors,
                                 const FileDonors* file_donors, bool remap_sampling) {
    ExiRelocation out;
    const bool has_map = number_map && !number_map->empty();
    const std::vector<ExiZone> zones = playing_exi_zones(ByteView(std::span<const std::uint8_t>(blob.data(), blob.size())));
    for (const ExiZone& zone : zones) {
        if (zone.number == 0) continue;
        if (!bank_fields.contains(zone.field) && zone.field != LITERAL_FIELD) continue;
        std::optional<std::int64_t> target = zone.number;
        // With a map in force, a number it lacks has no target and the zone is left; export_number
        // would fall back to the number itself. For the map {5 -> 12}, a bank zone numbered 7 is
        // left, while a Sampling Mode zone numbered 7 keeps 7 as its target unless remap_sampling
        // is set.
        if (has_map && (remap_sampling || zone.field != LITERAL_FIELD)) {
            auto found = number_map->find(zone.number);
            target = found == number_map->end() ? std::nullopt : std::optional<std::int64_t>(found->second);
        }
        if (!target || !fits_index(*target) || !shipped.contains(*target) ||
            !passes_donor_test(*target, program_donors, file_donors)) {
            out.left_numbers.push_back(zone.number);
            // A Sampling Mode zone names whatever the set ships under its number: when that is
            // another set's sample, it is silenced rather than left playing the wrong one.
            if (zone.field == LITERAL_FIELD && shipped.contains(zone.number) &&
                !passes_donor_test(zone.number, program_donors, file_donors)) {
                switch_zone_off(blob, zone);
                ++out.switched_off;
            }
            continue;
        }
        // The zone already says exactly this, so it is neither written nor counted. That keeps a
        // repeated pass without remapping from reporting changes it did not make.
        if (zone.field == LITERAL_FIELD && *target == zone.number) continue;
        set_zone(blob, zone, ByteView(std::span<const std::uint8_t>(LITERAL_FIELD)), *target);
        ++out.relocated;
    }
    return out;
}

ZoneRelocation relocate_waveseq_steps(std::span<std::uint8_t> record, const std::set<std::int64_t>& shipped,
                                      const std::set<MultisampleField>& own_fields, const FileDonors* file_donors,
                                      const DonorIds* owners, std::optional<std::int64_t> zero_to,
                                      const std::map<std::int64_t, std::int64_t>* number_map) {
    ZoneRelocation out;
    // The steps are read from a copy, so writing into the record during the loop cannot affect the
    // references still to be visited.
    const Bytes before(record.begin(), record.end());
    for (const waveseq_steps::StepReference& step : waveseq_steps::step_references(before)) {
        if (is_rom(step.field) || all_zero(step.field) || !own_fields.contains(step.field)) continue;
        const std::int64_t target = export_number(step.number, number_map, zero_to);
        bool shippable = fits_index(target) && shipped.contains(target);
        if (shippable && owners && !owners->empty() && file_donors)
            shippable = passes_donor_test(target, owners, file_donors);
        // An unshipped step is only counted and named. Unlike Program zones, steps are neither
        // silenced nor returned to a donor bank here, so the record keeps its old reference.
        if (!shippable) {
            ++out.left;
            out.left_numbers.push_back(export_number(step.number, nullptr, zero_to));
            continue;
        }
        write_reference(record, step.offset, &LITERAL_FIELD, target);
        ++out.relocated;
    }
    return out;
}

// Collects the donors whose bank is the package's own bank, comparing the names in lower case. The
// two empty answers differ: nullopt means no donor banks are known and the steps go untested by
// donor, while an empty set means banks are known but none matches, which makes
// relocate_wave_sequences stop at once.
std::optional<DonorIds> wave_sequence_owners(const Provenance* provenance, std::optional<std::string_view> own_bank_id) {
    if (!provenance || provenance->donor_banks.empty()) return std::nullopt;
    const std::string own = lower_name(own_bank_id.value_or(""));
    DonorIds owners;
    for (const auto& [donor, bank] : provenance->donor_banks)
        if (lower_name(bank) == own) owners.insert(donor);
    return owners;
}

// ---------------------------------------------------------------------------------------------
// Report

Json RelocationReport::to_json() const {
    // The keys are the outward form of the report. The per-Program lists in unshipped_programs are
    // not among them, so a caller that needs those reads the struct.
    Json out = Json::object();
    out["programsSeen"] = programs_seen;
    out["programsRelocated"] = programs_relocated;
    out["zonesRelocated"] = zones_relocated;
    out["zonesLeftUnshipped"] = zones_left_unshipped;
    out["zonesReturnedToDonorBank"] = zones_returned_to_donor_bank;
    out["placeholderLayersOff"] = placeholder_layers_off;
    out["ambiguousNumbers"] = ambiguous_numbers;
    out["unshippedExamples"] = unshipped_examples;
    out["waveSequencesRelocated"] = wave_sequences_relocated;
    out["stepsRelocated"] = steps_relocated;
    out["stepsLeftUnshipped"] = steps_left_unshipped;
    out["exiZonesRelocated"] = exi_zones_relocated;
    out["exiZonesLeft"] = exi_zones_left;
    return out;
}

// ---------------------------------------------------------------------------------------------
// The pass

namespace {

// Pads to three digits: 7 gives "007" and 1234 stays "1234". Negative numbers are not padded,
// which keeps zeros from landing in front of the minus sign.
std::string padded_slot(std::int64_t slot) {
    std::string digits = std::to_string(slot);
    if (slot >= 0 && digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

// "[3, 7, 12, 40]": the smallest four distinct numbers, ascending.
std::string numbers_list(const std::vector<std::int64_t>& numbers) {
    const std::set<std::int64_t> distinct(numbers.begin(), numbers.end());
    std::string out = "[";
    int written = 0;
    for (std::int64_t number : distinct) {
        if (written == 4) break;
        if (written++ > 0) out += ", ";
        out += std::to_string(number);
    }
    return out + "]";
}

// State shared by the steps of one run over one .PCG. Most members are references, so what they
// name must outlive the Pass. The buffer must not be resized while it exists, because the
// inventory holds offsets into it.
struct Pass {
    const std::set<std::int64_t>& shipped;
    const std::set<MultisampleField>& own_fields;
    const std::string& own_bank_id;
    const SamplingRelocationInputs& inputs;
    const PcgInventory& inventory;
    Bytes& buffer;
    RelocationReport& report;
    std::string profile;  // the keyboard the .PCG is for, as read before the pass changed it
    bool changed = false;

    std::string bank_label(std::int64_t bank_id) {
        std::string label = korg_bank_name("Program", bank_id, profile);
        return label.empty() ? "bank " + std::to_string(bank_id) : label;
    }

    void relocate_program(const ProgramSlotPair& pair, bool directly_played);
    void relocate_wave_sequences(const std::set<ProgramSlotPair>& reachable);
};

// Edits a copy of one Program record, oscillator zones first and EXi zones second, and copies it
// back only if something in it changed. Provenance narrows the choices: what depends on a single
// origin is used only when the Program has exactly one donor.
void Pass::relocate_program(const ProgramSlotPair& pair, bool directly_played) {
    const auto [bank_id, slot] = pair;
    const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", bank_id);
    // A pair that names no known bank or slot is dropped before programs_seen is raised, so that
    // count covers only records actually examined.
    if (!bank || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size())) return;
    const PcgObjectSlot& record = bank->slots[static_cast<std::size_t>(slot)];
    const ByteView whole(buffer);
    const auto offset = static_cast<std::size_t>(std::max<std::int64_t>(record.offset, 0));
    Bytes blob = whole.sub(offset, static_cast<std::size_t>(std::max<std::int64_t>(bank->object_size, 0))).to_bytes();
    ++report.programs_seen;

    const Provenance* provenance = inputs.provenance;
    const DonorIds* donors = nullptr;
    if (provenance) {
        auto found = provenance->program_donors.find(pair);
        if (found != provenance->program_donors.end()) donors = &found->second;
    }
    const bool has_donors = provenance && donors && !donors->empty();
    std::optional<std::string> donor_bank;
    // With two donors there is no telling which bank a left zone came from, so no donor bank is
    // passed and such zones keep their reference.
    if (has_donors && donors->size() == 1) {
        auto found = provenance->donor_banks.find(*donors->begin());
        if (found != provenance->donor_banks.end()) donor_bank = found->second;
    }
    std::vector<std::int64_t> returned;
    std::vector<std::int64_t> switched_off;
    std::optional<std::set<std::int64_t>> placeholders;
    // A number counts as a placeholder only if it is one for every donor; otherwise it may be a
    // real multisample of one of them. Donors with {1, 2, 3} and {2, 3, 9} leave {2, 3}, and a
    // donor without an entry empties the result.
    if (has_donors && !provenance->placeholders.empty()) {
        std::set<std::int64_t> common;
        bool first = true;
        for (const std::string& donor : *donors) {
            auto found = provenance->placeholders.find(donor);
            const std::set<std::int64_t> mine = found == provenance->placeholders.end() ? std::set<std::int64_t>{} : found->second;
            if (first) {
                common = mine;
                first = false;
                continue;
            }
            std::erase_if(common, [&](std::int64_t n) { return !mine.contains(n); });
        }
        if (!common.empty()) placeholders = std::move(common);
    }
    std::optional<std::set<std::int64_t>> donor_numbers;
    // The union is built only when the numbers of all donors are known. With one donor unknown, a
    // number missing from the union could still be that donor's, and settle_sampling_zone would
    // silence it wrongly. For {1, 2} and {2, 5} the union is {1, 2, 5}.
    if (has_donors && std::all_of(donors->begin(), donors->end(),
                                  [&](const std::string& d) { return provenance->donor_numbers.contains(d); })) {
        donor_numbers.emplace();
        for (const std::string& donor : *donors) donor_numbers->insert(provenance->donor_numbers.at(donor).begin(),
                                                                      provenance->donor_numbers.at(donor).end());
    }
    const FileDonors* file_donors = provenance ? &provenance->file_donors : nullptr;
    const std::map<std::int64_t, std::int64_t>* donor_map = nullptr;
    // Each donor has its own numbering, so the same number may map to different targets. The map
    // is therefore used only when a single donor leaves no doubt.
    if (provenance && donors && donors->size() == 1) {
        auto found = provenance->number_map.find(*donors->begin());
        if (found != provenance->number_map.end()) donor_map = &found->second;
    }

    ZoneRelocation zones = relocate_program_blob(
        blob, shipped,
        {.own_fields = &own_fields, .program_donors = donors, .file_donors = file_donors, .donor_bank = donor_bank,
         .returned = &returned, .zero_to = inputs.zero_to, .placeholders = placeholders ? &*placeholders : nullptr,
         .switched_off = &switched_off, .donor_numbers = donor_numbers ? &*donor_numbers : nullptr,
         .number_map = donor_map, .sampling_map = inputs.renumber_sampling_zones ? donor_map : nullptr});

    // EXi zones may still name a donor's bank, so the fields of all the donors' known banks are
    // accepted besides the own ones.
    std::set<MultisampleField> exi_fields = own_fields;
    std::map<std::int64_t, std::int64_t> exi_map;
    if (provenance && donors) {
        for (const std::string& donor : *donors) {
            auto found = provenance->donor_banks.find(donor);
            if (found != provenance->donor_banks.end() && !found->second.empty())
                exi_fields.merge(own_bank_fields(found->second));
        }
        if (donor_map) exi_map = *donor_map;
    }
    // Zones that already hold LITERAL_FIELD may be what an earlier pass over another bank (or this
    // one) relocated: mapping them again would name another multisample.
    const ExiRelocation exi =
        relocate_exi_zones(blob, shipped, exi_fields, &exi_map, donors, file_donors, inputs.renumber_sampling_zones);
    // Adding the EXi count here makes the later write-back cover them too. Two oscillator zones
    // and one EXi zone give 3 in zones_relocated, of which 1 also shows in exi_zones_relocated.
    // Left EXi zones, in contrast, are counted apart from zones_left_unshipped.
    zones.relocated += exi.relocated;
    report.exi_zones_relocated += exi.relocated;
    // Left EXi zones are named with the Program that plays them, like its oscillator zones.
    std::vector<std::int64_t> left_numbers = zones.left_numbers;
    left_numbers.insert(left_numbers.end(), exi.left_numbers.begin(), exi.left_numbers.end());
    report.exi_zones_left += static_cast<std::int64_t>(exi.left_numbers.size());

    auto write_back = [&] {
        std::copy(blob.begin(), blob.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
        changed = true;
    };
    report.zones_returned_to_donor_bank += static_cast<std::int64_t>(returned.size());
    report.placeholder_layers_off += static_cast<std::int64_t>(switched_off.size());
    // Silencing a zone or returning it to its donor changes bytes without raising the relocated
    // count, so it needs its own write-back. When zones were relocated as well, the block at the
    // end copies the same blob, changes included.
    if ((!returned.empty() || !switched_off.empty() || exi.switched_off != 0) && zones.relocated == 0) write_back();
    report.zones_left_unshipped += zones.left;

    const std::string name = strip_unicode(record.name);
    // Only directly played Programs enter unshipped_programs. The examples below take any
    // reachable Program, but stop at a limit shared with the Wave Sequences, which come later and
    // may find no room left.
    if (!left_numbers.empty() && directly_played) {
        const std::string label = name.empty() ? bank_label(bank_id) + " " + padded_slot(slot) : name;
        report.unshipped_programs[label].insert(left_numbers.begin(), left_numbers.end());
    }
    if (!left_numbers.empty() && report.unshipped_examples.size() < MAX_UNSHIPPED_EXAMPLES) {
        const std::string sound = name.empty() ? "bank " + std::to_string(bank_id) + " slot " + padded_slot(slot) : name;
        report.unshipped_examples.push_back(sound + ": MS " + numbers_list(left_numbers));
    }
    if (zones.relocated != 0) {
        write_back();
        ++report.programs_relocated;
        report.zones_relocated += zones.relocated;
    }
}

// Gathers the Wave Sequence numbers used by the reachable Programs into a set, so a sequence
// shared by several Programs is relocated and counted once.
void Pass::relocate_wave_sequences(const std::set<ProgramSlotPair>& reachable) {
    const std::optional<DonorIds> owners = wave_sequence_owners(inputs.provenance, own_bank_id);
    if (owners && owners->empty()) return;
    const ByteView whole(buffer);
    std::set<std::int64_t> wanted;
    for (const auto& [bank_id, slot] : reachable) {
        const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", bank_id);
        if (!bank || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size())) continue;
        const PcgObjectSlot& record = bank->slots[static_cast<std::size_t>(slot)];
        const ByteView blob = whole.sub(static_cast<std::size_t>(std::max<std::int64_t>(record.offset, 0)),
                                        static_cast<std::size_t>(std::max<std::int64_t>(bank->object_size, 0)));
        for (std::uint16_t number : waveseq_steps::program_wave_sequence_numbers(blob)) wanted.insert(number);
    }
    if (wanted.empty()) return;
    const std::vector<waveseq_steps::NumberedRecord> offsets = waveseq_steps::wave_sequence_offsets(inventory, whole);
    const FileDonors* file_donors = inputs.provenance ? &inputs.provenance->file_donors : nullptr;
    const std::map<std::int64_t, std::int64_t>* owner_map = nullptr;
    if (owners && owners->size() == 1) {
        auto found = inputs.provenance->number_map.find(*owners->begin());
        if (found != inputs.provenance->number_map.end()) owner_map = &found->second;
    }
    for (std::int64_t number : wanted) {
        // The number is used as a position in the list of records, so values outside it are
        // skipped. The check that follows keeps a record that would run past the end of the buffer
        // from being copied.
        if (number < 0 || number >= static_cast<std::int64_t>(offsets.size())) continue;
        const waveseq_steps::NumberedRecord place = offsets[static_cast<std::size_t>(number)];
        if (!whole.contains(place.offset, place.size)) continue;
        Bytes record = whole.sub(place.offset, place.size).to_bytes();
        const ZoneRelocation steps = relocate_waveseq_steps(record, shipped, own_fields, file_donors,
                                                            owners ? &*owners : nullptr, inputs.zero_to, owner_map);
        report.steps_left_unshipped += steps.left;
        if (steps.left > 0 && report.unshipped_examples.size() < MAX_UNSHIPPED_EXAMPLES)
            report.unshipped_examples.push_back("Wave Sequence " + std::to_string(number) + ": MS " +
                                                numbers_list(steps.left_numbers));
        // Left steps change nothing in the record, so without a relocated step there is nothing to
        // copy back and the buffer stays unmarked.
        if (steps.relocated == 0) continue;
        std::copy(record.begin(), record.end(), buffer.begin() + static_cast<std::ptrdiff_t>(place.offset));
        ++report.wave_sequences_relocated;
        report.steps_relocated += steps.relocated;
        changed = true;
    }
}

// Relocates `buffer` (the .PCG, shown as `shown`) in place by the package's script `script`, read
// once by the caller: true when it changed, its checksums fixed.
bool relocate_buffer(const Dir& package, Bytes& buffer, const std::string& shown, const Bytes& script,
                     const std::filesystem::path& sample_folder, const SamplingRelocationInputs& inputs,
                     RelocationReport& report) {
    ShippedNumbers numbers = shipped_sampling_numbers(script_kmp_names(ByteView(script)), package, sample_folder);
    // Set before the early return, so ambiguous numbers reach the report even when no number
    // counts as shipped.
    report.ambiguous_numbers = numbers.ambiguous;
    if (numbers.shipped.empty()) return false;

    std::optional<std::string> own_bank_id = inputs.own_bank_id;
    // An id given by the caller wins; otherwise the first bank the script declares is taken.
    // Without an id there are no own fields to recognise references by, and the buffer is left
    // alone.
    if (!own_bank_id) {
        std::vector<std::string> ids = declared_bank_ids(ByteView(script));
        if (!ids.empty()) own_bank_id = ids.front();
    }
    if (!own_bank_id || own_bank_id->empty()) return false;
    const std::set<MultisampleField> own_fields = own_bank_fields(*own_bank_id);

    // Parsed for this pass alone: the bytes change as their zones are relocated, so the scope keeps
    // no copy of them.
    const PcgInventory inventory = [&] {
        const PcgInventoryUnremembered once;
        return parse_pcg_inventory_bytes(buffer, shown);
    }();
    // Both sets are worked out before any record is written. The second one does not limit what is
    // relocated; it only decides whose left numbers are listed in unshipped_programs.
    const std::set<ProgramSlotPair> reachable = reachable_program_slots(inventory, buffer, inputs.placed);
    if (reachable.empty()) return false;
    const std::set<ProgramSlotPair> direct = reachable_program_slots(inventory, buffer, {}, false, false);

    Pass pass{numbers.shipped, own_fields, *own_bank_id, inputs, inventory, buffer, report, detect_model_profile_in(buffer)};
    for (const ProgramSlotPair& pair : reachable) pass.relocate_program(pair, direct.contains(pair));
    pass.relocate_wave_sequences(reachable);
    if (!pass.changed) return false;
    // This has to follow the last record write, since a later change to a bank's bytes would leave
    // its checksum out of date.
    fix_bank_checksums(buffer);
    return true;
}

// The pass over the .PCG `pcg` below the held `package`, its new bytes handed to `write` when
// anything changed. Every file is read beneath the folder's descriptor, once: the script read
// here is the one the pass relocates by.
RelocationReport relocate_and_write(const Dir& package, const std::filesystem::path& pcg,
                                    const std::filesystem::path& root_ksc, const std::filesystem::path& sample_folder,
                                    const SamplingRelocationInputs& inputs, const std::function<void(ByteView)>& write) {
    RelocationReport report;
    // Nothing is read of the .PCG for a script that ships no multisample.
    const std::optional<Bytes> script = read_package_script(package, root_ksc);
    if (!script) return report;
    Bytes buffer;
    read_into(package, pcg, PCG_MAX_BYTES, buffer);
    if (relocate_buffer(package, buffer, package.shown_for(pcg).string(), *script, sample_folder, inputs, report))
        write(ByteView(buffer));
    return report;
}

}  // namespace

// Works on the file in the package: changed bytes go to `write` if the caller gave one, otherwise
// they replace the .PCG itself. When nothing changed, neither happens.
RelocationReport relocate_to_sampling_mode(const Dir& package_dir, const std::filesystem::path& pcg,
                                           const std::filesystem::path& root_ksc,
                                           const std::filesystem::path& sample_folder,
                                           const SamplingRelocationInputs& inputs,
                                           const std::function<void(ByteView)>& write) {
    return relocate_and_write(package_dir, pcg, root_ksc, sample_folder, inputs, [&](ByteView bytes) {
        if (write) write(bytes);
        else write_whole(package_dir, pcg, bytes);
    });
}

// Works on bytes the caller already holds and edits them in place without writing a file.
// `changed` is set on every normal return, to false also when no script was read, so the caller
// need not initialise it.
RelocationReport relocate_to_sampling_mode(const Dir& package_dir, Bytes& pcg, const std::string& shown,
                                           const std::filesystem::path& root_ksc,
                                           const std::filesystem::path& sample_folder,
                                           const SamplingRelocationInputs& inputs, bool& changed) {
    RelocationReport report;
    const std::optional<Bytes> script = read_package_script(package_dir, root_ksc);
    changed = script && relocate_buffer(package_dir, pcg, shown, *script, sample_folder, inputs, report);
    return report;
}

// Renumbers zones without moving them to another bank: the field stays and only the index changes.
// Each zone is looked up once, so with {5 -> 12, 12 -> 20} a 5 becomes 12, not 20. A second call
// on the same blob would map it again.
std::int64_t renumber_program_zones(std::span<std::uint8_t> blob, const std::set<MultisampleField>& bank_fields,
                                    const std::map<std::int64_t, std::int64_t>& numbers) {
    std::int64_t changed = 0;
    for (std::size_t at : spo::zone_offsets(blob.size())) {
        const ByteView view(std::span<const std::uint8_t>(blob.data(), blob.size()));
        if (view.u8(at - spo::ZONE_KIND_BEFORE, "zone kind") != ZONE_MULTISAMPLE) continue;
        const MultisampleField field = field_at(view, at);
        if (field != LITERAL_FIELD && !bank_fields.contains(field)) continue;
        const auto moved = numbers.find(index_at(view, at));
        if (moved == numbers.end() || !fits_index(moved->second)) continue;
        // The two bits above the 14-bit index are kept, unlike in write_reference, which clears
        // them. A stored word of 0x8005 renumbered to 12 becomes 0x800C. fits_index has already
        // ensured that the new number cannot spill into those bits.
        const std::uint16_t high = static_cast<std::uint16_t>(view.u16_le(at + INDEX_AT, "multisample reference") & ~INDEX_MASK);
        ByteWriter(blob).u16_le(at + INDEX_AT, static_cast<std::uint16_t>(high | moved->second), "multisample reference");
        ++changed;
    }
    return changed;
}

}  // namespace quorvex
