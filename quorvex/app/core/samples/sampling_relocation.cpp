#include "core/samples/sampling_relocation.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/platform/exi_zone_map.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "files/staging/check_reads.hpp"
#include "files/staging/folder_listings.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/folder/looks_below.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/folder/held_acts.hpp"
#include "files/writes/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace spo = sample_program_output;

namespace {

constexpr std::uint8_t ZONE_OFF = 0;
constexpr std::uint8_t ZONE_MULTISAMPLE = 1;
constexpr std::uint8_t ZONE_WAVE_SEQUENCE = 2;
constexpr std::uint16_t INDEX_MASK = 0x3FFF;
constexpr std::size_t FIELD_SIZE = 16;
constexpr std::size_t PAD_AT = 16;
constexpr std::size_t INDEX_AT = 17;

MultisampleField field_at(ByteView data, std::size_t at) {
    MultisampleField out{};
    ByteView part = data.need_sub(at, FIELD_SIZE, "multisample reference");
    std::memcpy(out.data(), part.data(), FIELD_SIZE);
    return out;
}

bool is_rom(const MultisampleField& field) { return spo::is_rom_field(ByteView(std::span<const std::uint8_t>(field))); }
bool starts_korg(const MultisampleField& field) { return std::memcmp(field.data(), "KORG", 4) == 0; }
bool all_zero(const MultisampleField& field) {
    return std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b == 0; });
}

// A reference index holds 14 bits: a number above them cannot be written without naming another
// multisample, so it is never relocated into.
bool fits_index(std::int64_t number) { return number > 0 && number <= INDEX_MASK; }

// Number n passes when the Program has no donors, no file donors are known, or a donor of the
// Program provides the shipped file.
bool passes_donor_test(std::int64_t number, const DonorIds* program_donors, const FileDonors* file_donors) {
    if (!program_donors || program_donors->empty() || !file_donors) return true;
    auto found = file_donors->find(number);
    if (found == file_donors->end()) return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](const std::string& donor) { return program_donors->contains(donor); });
}

// Writes a Sampling Mode reference (field, the byte after it, the index) at field offset `at`.
void write_reference(std::span<std::uint8_t> data, std::size_t at, const MultisampleField* field, std::int64_t number) {
    ByteWriter writer(data);
    if (field) writer.bytes(at, ByteView(std::span<const std::uint8_t>(*field)), "multisample reference");
    writer.u8(at + PAD_AT, 0, "multisample reference");
    writer.u16_le(at + INDEX_AT, static_cast<std::uint16_t>(number), "multisample reference");
}

std::uint16_t index_at(ByteView data, std::size_t at) {
    return static_cast<std::uint16_t>(data.u16_le(at + INDEX_AT, "multisample reference") & INDEX_MASK);
}

bool is_user_reference(const MultisampleField& field, const std::set<MultisampleField>* own_fields) {
    if (field == LITERAL_FIELD) return true;
    if (starts_korg(field) || all_zero(field)) return false;
    return !own_fields || own_fields->contains(field);
}

// The base member of a bank's two fields: the one whose successor is also a member.
std::optional<MultisampleField> base_member(const std::set<MultisampleField>& fields) {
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
    const std::int64_t zero_to = in.zero_to.value_or(0);
    if (number == 0 && zero_to != 0 && fits_index(zero_to) &&
        passes_donor_test(zero_to, in.program_donors, in.file_donors)) {
        write_reference(blob, at, nullptr, zero_to);
        ++out.relocated;
        return true;
    }
    if (number == 0) return false;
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
    ZoneRelocation out;
    const std::vector<std::size_t> offsets = spo::zone_offsets(blob.size());
    const bool has_placeholders = in.placeholders && !in.placeholders->empty();
    for (std::size_t at : offsets) {
        ByteView view(std::span<const std::uint8_t>(blob.data(), blob.size()));
        const MultisampleField field = field_at(view, at);
        const std::uint8_t kind = view.u8(at - spo::ZONE_KIND_BEFORE, "zone kind");
        const std::int64_t index = index_at(view, at);

        if (has_placeholders && kind == ZONE_MULTISAMPLE && is_user_reference(field, in.own_fields)) {
            const bool shipped_here = shipped.contains(index) && passes_donor_test(index, in.program_donors, in.file_donors);
            if (in.placeholders->contains(index) && !shipped_here) {
                blob[at - spo::ZONE_KIND_BEFORE] = ZONE_OFF;
                if (in.switched_off) in.switched_off->push_back(index);
                continue;
            }
        }
        if (field == LITERAL_FIELD && kind == ZONE_MULTISAMPLE) {
            settle_sampling_zone(blob, at, index, shipped, in, out);
            continue;
        }
        if (is_rom(field) || kind == ZONE_WAVE_SEQUENCE || starts_korg(field) || all_zero(field)) continue;
        if (in.own_fields && !in.own_fields->contains(field)) continue;

        const std::int64_t target = export_number(index, in.number_map, in.zero_to);
        if (fits_index(target) && shipped.contains(target) &&
            passes_donor_test(target, in.program_donors, in.file_donors)) {
            write_reference(blob, at, &LITERAL_FIELD, target);
            ++out.relocated;
            continue;
        }
        const std::int64_t number = export_number(index, nullptr, in.zero_to);
        ++out.left;
        out.left_numbers.push_back(number);
        if (!in.donor_bank || in.donor_bank->empty() || !in.own_fields) continue;
        const std::set<MultisampleField> donor = own_bank_fields(*in.donor_bank);
        const std::optional<MultisampleField> donor_base = base_member(donor);
        const std::optional<MultisampleField> own_base = base_member(*in.own_fields);
        MultisampleField home = *donor_base;
        if (!(own_base && field == *own_base)) home[15] = static_cast<std::uint8_t>(home[15] + 1);
        if (field == home) continue;
        ByteWriter(blob).bytes(at, ByteView(std::span<const std::uint8_t>(home)), "multisample reference");
        if (in.returned) in.returned->push_back(number);
    }
    return out;
}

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
    const Bytes before(record.begin(), record.end());
    for (const waveseq_steps::StepReference& step : waveseq_steps::step_references(before)) {
        if (is_rom(step.field) || all_zero(step.field) || !own_fields.contains(step.field)) continue;
        const std::int64_t target = export_number(step.number, number_map, zero_to);
        bool shippable = fits_index(target) && shipped.contains(target);
        if (shippable && owners && !owners->empty() && file_donors)
            shippable = passes_donor_test(target, owners, file_donors);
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

void Pass::relocate_program(const ProgramSlotPair& pair, bool directly_played) {
    const auto [bank_id, slot] = pair;
    const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", bank_id);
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
    if (has_donors && donors->size() == 1) {
        auto found = provenance->donor_banks.find(*donors->begin());
        if (found != provenance->donor_banks.end()) donor_bank = found->second;
    }
    std::vector<std::int64_t> returned;
    std::vector<std::int64_t> switched_off;
    std::optional<std::set<std::int64_t>> placeholders;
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
    if (has_donors && std::all_of(donors->begin(), donors->end(),
                                  [&](const std::string& d) { return provenance->donor_numbers.contains(d); })) {
        donor_numbers.emplace();
        for (const std::string& donor : *donors) donor_numbers->insert(provenance->donor_numbers.at(donor).begin(),
                                                                      provenance->donor_numbers.at(donor).end());
    }
    const FileDonors* file_donors = provenance ? &provenance->file_donors : nullptr;
    const std::map<std::int64_t, std::int64_t>* donor_map = nullptr;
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
    if ((!returned.empty() || !switched_off.empty() || exi.switched_off != 0) && zones.relocated == 0) write_back();
    report.zones_left_unshipped += zones.left;

    const std::string name = strip_unicode(record.name);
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
    report.ambiguous_numbers = numbers.ambiguous;
    if (numbers.shipped.empty()) return false;

    std::optional<std::string> own_bank_id = inputs.own_bank_id;
    if (!own_bank_id) {
        std::vector<std::string> ids = declared_bank_ids(ByteView(script));
        if (!ids.empty()) own_bank_id = ids.front();
    }
    if (!own_bank_id || own_bank_id->empty()) return false;
    const std::set<MultisampleField> own_fields = own_bank_fields(*own_bank_id);

    const PcgInventory inventory = parse_pcg_inventory_bytes(buffer, shown);
    const std::set<ProgramSlotPair> reachable = reachable_program_slots(inventory, buffer, inputs.placed);
    if (reachable.empty()) return false;
    const std::set<ProgramSlotPair> direct = reachable_program_slots(inventory, buffer, {}, false, false);

    Pass pass{numbers.shipped, own_fields, *own_bank_id, inputs, inventory, buffer, report, detect_model_profile_in(buffer)};
    for (const ProgramSlotPair& pair : reachable) pass.relocate_program(pair, direct.contains(pair));
    pass.relocate_wave_sequences(reachable);
    if (!pass.changed) return false;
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

RelocationReport relocate_to_sampling_mode(const Dir& package_dir, Bytes& pcg, const std::string& shown,
                                           const std::filesystem::path& root_ksc,
                                           const std::filesystem::path& sample_folder,
                                           const SamplingRelocationInputs& inputs, bool& changed) {
    RelocationReport report;
    const std::optional<Bytes> script = read_package_script(package_dir, root_ksc);
    changed = script && relocate_buffer(package_dir, pcg, shown, *script, sample_folder, inputs, report);
    return report;
}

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
        const std::uint16_t high = static_cast<std::uint16_t>(view.u16_le(at + INDEX_AT, "multisample reference") & ~INDEX_MASK);
        ByteWriter(blob).u16_le(at + INDEX_AT, static_cast<std::uint16_t>(high | moved->second), "multisample reference");
        ++changed;
    }
    return changed;
}

// ---------------------------------------------------------------------------------------------
// Package check

namespace {

std::string checked_uuid_text(const MultisampleField& field) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[field[i] >> 4];
        out += digits[field[i] & 15];
    }
    return out;
}

// The lines of a script, each trimmed.
std::vector<std::string> script_lines(const Bytes& text) {
    std::vector<std::string> out;
    for (const std::string& raw : splitlines(as_text(text))) out.push_back(strip_unicode(raw));
    return out;
}

// The lines of the script `relative` below the held `folder`, read beneath it with no link
// followed; none when it cannot be read.
std::vector<std::string> checked_script_lines(const Dir& folder, const std::filesystem::path& relative) {
    const std::optional<Bytes> text = unless_unreadable([&] { return folder.read(relative, KSC_MAX_BYTES); });
    return text ? script_lines(*text) : std::vector<std::string>{};
}

// The entries of the held `folder`; none when it cannot be listed.
std::vector<HeldEntry> listed_or_none(const Dir& folder) {
    return unless_unreadable([&] { return folder.list(); }).value_or(std::vector<HeldEntry>{});
}

// The entries of the folder `relative` of a package its listings hold; none when it is missing, a
// link, a file or on another mount, or cannot be listed.
const std::vector<HeldEntry>& listed_or_none(FolderListings& listings, const std::filesystem::path& relative) {
    static const std::vector<HeldEntry> none;
    const std::vector<HeldEntry>* listed = unless_unreadable([&] { return &listings.list(relative); }).value_or(&none);
    return *listed;
}

// The folder `name` of the held `folder`, opened beneath it: none for a folder missing, a link, a
// file or another mount.
std::optional<Dir> folder_or_none(const Dir& folder, const std::string& name) {
    return unless_unreadable([&] { return folder.folder_if_there(name); }).value_or(std::nullopt);
}

bool has_suffix(const std::string& name, std::string_view lowered) { return lower_name(name_suffix(name)) == lowered; }

// The multisample numbers the .KMP files below a held folder carry: each file opened once beneath
// the folder with no link followed, its identity and bytes taken from that one descriptor, and
// read once however many scripts and listings name it.
class KmpNumbers {
public:
    explicit KmpNumbers(const Dir& folder) : folder_(folder) {}

    // None when no regular file stands at `relative` (nothing, a folder, a link); else the number
    // it carries, none when it carries none or cannot be read.
    std::optional<std::optional<std::uint32_t>> at(const std::filesystem::path& relative) {
        UniqueFd fd = folder_.open(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (!fd.valid()) {
            const int error = errno;
            if (is_computer_fault(error)) throw_os_error(error, folder_.shown_for(relative).string());
            // A file this user may not read stands there all the same.
            if (error == EACCES || error == EPERM) return std::optional<std::optional<std::uint32_t>>(std::in_place);
            return std::nullopt;
        }
        const struct stat info = held_status(fd, folder_.shown_for(relative));
        if (!S_ISREG(info.st_mode)) return std::nullopt;
        const auto key = std::pair{info.st_dev, info.st_ino};
        if (const auto found = read_.find(key); found != read_.end()) return found->second;
        KmpNumberAndName read = kmp_number_and_name_of(std::move(fd), folder_.shown_for(relative));
        if (read.number && !read.name.empty()) names_.try_emplace(*read.number, std::move(read.name));
        return read_[key] = read.number;
    }

    // The multisample a musician knows by its name ("the Sampling Mode multisample 'Warm Pad'"),
    // from the first file read that carries `number`; by its number when none names it.
    std::string called(std::int64_t number) const {
        if (const auto found = names_.find(number); found != names_.end())
            return "the Sampling Mode multisample '" + found->second + "'";
        return "a nameless Sampling Mode multisample (number " + std::to_string(number) + ")";
    }

    // The number of the regular file a listing of the folder gave as `info`, read only when no
    // script named it before.
    std::optional<std::uint32_t> listed(const std::filesystem::path& relative, const struct stat& info) {
        if (const auto found = read_.find(std::pair{info.st_dev, info.st_ino}); found != read_.end()) return found->second;
        return at(relative).value_or(std::nullopt);
    }

private:
    const Dir& folder_;
    std::map<std::pair<dev_t, ino_t>, std::optional<std::uint32_t>> read_;
    std::map<std::int64_t, std::string> names_;
};

// The multisamples the UserBank scripts of some folders declare, by (bank, number), and each bank
// they name. A number one bank declares twice is said in `twice`, when given.
struct BankDeclarations {
    std::map<std::pair<std::string, std::int64_t>, int> declared;
    std::set<std::string> banks;

    // True when a zone on `field` and `number` finds its multisample: declared, or in the bank's
    // second form, whose multisamples load through the set's own script.
    bool answers(const MultisampleField& field, std::int64_t number) const {
        const std::string bank = checked_uuid_text(field);
        MultisampleField base = field;
        base[15] = static_cast<std::uint8_t>(base[15] - 1);
        if (!banks.contains(bank) && banks.contains(checked_uuid_text(base))) return true;
        return declared.contains({bank, number});
    }

    // The declarations of the script `name` that reads as `lines`.
    void declare(const std::string& name, const std::vector<std::string>& lines, std::vector<std::string>* twice) {
        static const std::string MS_MARK = ".MS";
        for (const std::string& line : lines) {
            if (!line.starts_with("#>>uuid:") || line.size() < 8 + 36 + MS_MARK.size()) continue;
            const std::string bank = lower_name(line.substr(8, 36));
            if (line.compare(44, MS_MARK.size(), MS_MARK) != 0) continue;
            std::size_t end_digits = 44 + MS_MARK.size();
            std::int64_t number = 0;
            while (end_digits < line.size() && line[end_digits] >= '0' && line[end_digits] <= '9' && number < 100000)
                number = number * 10 + (line[end_digits++] - '0');
            if (end_digits == 44 + MS_MARK.size()) continue;
            banks.insert(bank);
            if (++declared[{bank, number}] == 2 && twice)
                twice->push_back(name + " declares multisample " + std::to_string(number) + " of the bank " + bank +
                                 " twice: which one the keyboard loads is a guess.");
        }
    }

    // The UserBank scripts of the held `folder`, whose entries are `entries`. In a user's set
    // (`users_set`) a link within the set's folder is read as the import takes it; in the engine's
    // own folders no link is followed.
    void declare_folder(const Dir& folder, const std::vector<HeldEntry>& entries, bool users_set,
                        std::vector<std::string>* twice) {
        for (const HeldEntry& entry : entries) {
            if (!lower_name(entry.name).ends_with("_userbank.ksc")) continue;
            if (!S_ISREG(entry.info.st_mode) && !(users_set && S_ISLNK(entry.info.st_mode))) continue;
            const std::filesystem::path shown = folder.shown_for(entry.name);
            const std::optional<Bytes> text = unless_unreadable([&] {
                UniqueFd fd = users_set ? folder.open_set_member(entry.name, KSC_MAX_BYTES)
                                        : folder.open_regular(entry.name, KSC_MAX_BYTES);
                return read_whole(fd, KSC_MAX_BYTES, shown);
            });
            if (text) declare(entry.name, script_lines(*text), twice);
        }
    }

    // The UserBank scripts of the user's set whose folder is `root`: the folder the request holds
    // for it, else as the user names it. A folder that cannot be opened declares nothing.
    void declare_set(const SetRef& set) {
        const std::filesystem::path& root = set.root;
        std::optional<Dir> top = unless_unreadable([&] { return held_set_folder(set.set_id, root); });
        if (!top) return;
        if (!top->valid()) {
            if (is_computer_fault(errno)) throw_os_error(errno, root.string());
            return;
        }
        declare_folder(*top, listed_or_none(*top), true, nullptr);
    }
};

// Calls visit(zone, blob, at) for every multisample zone of every Program the package's Set Lists
// reach, `zone` naming it as the findings do ("Program 0/106 (Vox Choir Pad) osc 1 zone 1"). The
// .PCG `name` below the held `package`: `held` when the caller holds its bytes as they stand in the
// file, else read beneath the folder; one that cannot be read has no zones to check.
template <typename Visit>
void for_each_reachable_zone(const Dir& package, const std::string& name, const std::shared_ptr<const Bytes>& held,
                             Visit&& visit) {
    const std::string shown = package.shown_for(name).string();
    std::optional<ScratchBytes> scratch;
    if (!held) {
        scratch.emplace();
        if (!unless_unreadable([&] { return read_into(package, name, PCG_MAX_BYTES, scratch->bytes()); })) return;
    }
    std::shared_ptr<const PcgInventory> parsed;
    try {
        parsed = held ? shared_pcg_inventory_bytes(held, shown) : shared_pcg_inventory_bytes(ByteView(scratch->bytes()), shown);
    } catch (const ValueError&) {
        return;
    }
    const PcgInventory& inventory = *parsed;
    const ByteView whole(held ? *held : scratch->bytes());
    for (const auto& [bank_id, slot] : reachable_program_slots(inventory, whole)) {
        const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", bank_id);
        if (!bank || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size())) continue;
        const PcgObjectSlot& record = bank->slots[static_cast<std::size_t>(slot)];
        const auto size = static_cast<std::size_t>(std::max<std::int64_t>(bank->object_size, 0));
        if (record.offset < 0 || !whole.contains(static_cast<std::size_t>(record.offset), size)) continue;
        const ByteView blob = whole.sub(static_cast<std::size_t>(record.offset), size);
        std::vector<std::size_t> offsets;
        try {
            offsets = spo::zone_offsets(size);
        } catch (const ValueError&) {
            continue;
        }
        const std::string program = "Program " + std::to_string(bank_id) + "/" + std::to_string(slot) + " (" +
                                    strip_unicode(record.name) + ")";
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const std::size_t at = offsets[i];
            if (blob.u8(at - spo::ZONE_KIND_BEFORE, "zone kind") != ZONE_MULTISAMPLE) continue;
            visit(program + " osc " + std::to_string(i / 8 + 1) + " zone " + std::to_string(i % 8 + 1), blob, at);
        }
    }
}

}  // namespace

std::vector<std::string> package_sample_problems(const Dir& package_dir, std::string_view slug, bool declares_banks,
                                                 const std::shared_ptr<const Bytes>& pcg) {
    FolderListings listings(package_dir);
    return package_sample_problems(listings, slug, declares_banks, pcg);
}

std::vector<std::string> package_sample_problems(FolderListings& listings, std::string_view slug, bool declares_banks,
                                                 const std::shared_ptr<const Bytes>& pcg) {
    namespace fs = std::filesystem;
    const Dir& package_dir = listings.root();
    std::vector<std::string> problems;
    const std::string set(slug);
    // A folder that cannot be read is a fault for the caller: judged from nothing, it would pass.
    const std::vector<HeldEntry>& top = listings.list();

    // Sampling Mode: every multisample the package's scripts load, by the number it carries. A
    // new set loads through its own script; a set added to through the libraries it carries, each
    // in a folder of its own.
    std::map<std::int64_t, std::vector<std::string>> sampling;
    std::set<std::string> loaded;  // lower-cased paths below the package
    KmpNumbers numbers(package_dir);
    auto load = [&](const fs::path& script) {
        const fs::path folder = script.parent_path();
        for (const std::string& line : checked_script_lines(package_dir, script)) {
            std::string name = line;
            if (line.starts_with("#>User.")) {
                std::size_t at = 0;
                for (int field = 0; field < 3 && at != std::string::npos; ++field) at = line.find('.', at + 1);
                name = at == std::string::npos ? std::string() : line.substr(at + 1);
            } else if (line.starts_with("#")) {
                continue;
            }
            if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == ".." ||
                lower_name(name_suffix(name)) != ".kmp")
                continue;
            fs::path kmp = folder / script.stem() / name;
            std::optional<std::optional<std::uint32_t>> number = numbers.at(kmp);
            if (!number) number = numbers.at(kmp = folder / name);
            if (!number || !loaded.insert(lower_name(kmp.string())).second) continue;
            if (*number) sampling[**number].push_back(name);
        }
    };
    if (declares_banks) {
        load(set + ".KSC");
    } else {
        for (const HeldEntry& entry : top) {
            if (!S_ISDIR(entry.info.st_mode)) continue;
            for (const HeldEntry& script : listed_or_none(listings, entry.name))
                if (has_suffix(script.name, ".ksc") && !lower_name(script.name).ends_with("_userbank.ksc"))
                    load(fs::path(entry.name) / script.name);
        }
    }
    // In a set added to, each library's script loads its own numbers as its set always did; only
    // a sound that plays one of them tells which it meant.
    if (declares_banks)
        for (const auto& [number, names] : sampling)
            if (names.size() > 1)
                problems.push_back("Multisample " + std::to_string(number) + " of Sampling Mode is carried by " +
                                   std::to_string(names.size()) + " files (" + joined(names, ", ") +
                                   "): which one the keyboard loads is a guess.");

    // The numbers every shipped multisample carries, loaded or not.
    std::set<std::int64_t> carried;
    for (const auto& [number, names] : sampling) carried.insert(number);
    auto carry = [&](const std::vector<HeldEntry>& entries, const fs::path& below) {
        for (const HeldEntry& entry : entries)
            if (has_suffix(entry.name, ".kmp") && S_ISREG(entry.info.st_mode))
                if (const std::optional<std::uint32_t> number = numbers.listed(below / entry.name, entry.info))
                    carried.insert(*number);
    };
    carry(listed_or_none(listings, set), set);
    carry(top, {});

    // User Sample Banks: the multisamples each UserBank script declares.
    BankDeclarations declarations;
    declarations.declare_folder(package_dir, top, false, &problems);

    // The zones of every Program the Set Lists reach. The sounds that play a bank no script of the
    // package names at all are told by the bank: nothing of it is shipped, so no file's check
    // would find them.
    std::map<std::string, std::vector<std::string>> undeclared;  // bank -> the Programs, in order
    for_each_reachable_zone(package_dir, set + ".PCG", pcg, [&](const std::string& where, ByteView blob, std::size_t at) {
        const MultisampleField field = field_at(blob, at);
        const std::int64_t number = index_at(blob, at);
        if (number == 0) return;
        if (field == LITERAL_FIELD) {
            // A number no shipped file carries is a missing sample, which the files' check tells.
            if (!carried.contains(number)) return;
            const std::string zone = where + " plays " + numbers.called(number);
            const auto found = sampling.find(number);
            if (found == sampling.end()) {
                if (declares_banks) problems.push_back(zone + ", which the package's script does not load.");
            } else if (found->second.size() > 1) {
                problems.push_back(zone + ", which " + std::to_string(found->second.size()) + " files carry.");
            }
            return;
        }
        if (!declares_banks || is_rom(field) || starts_korg(field) || all_zero(field)) return;
        if (declarations.answers(field, number)) return;
        if (carried.contains(number)) {
            // No bank of the package holds it: it has no name to be told by.
            problems.push_back(where + " plays a multisample of the User Sample Bank " + checked_uuid_text(field) +
                               " that no UserBank .KSC of the package declares (number " + std::to_string(number) + ").");
            return;
        }
        MultisampleField base = field;
        base[15] = static_cast<std::uint8_t>(base[15] - 1);
        const std::string bank = checked_uuid_text(field);
        if (declarations.banks.contains(bank) || declarations.banks.contains(checked_uuid_text(base))) return;
        std::vector<std::string>& programs = undeclared[bank];
        const std::string program = where.substr(0, where.find(" osc "));
        if (std::find(programs.begin(), programs.end(), program) == programs.end()) programs.push_back(program);
    });
    for (const auto& [bank, programs] : undeclared)
        problems.push_back(joined(programs, ", ") + (programs.size() == 1 ? " plays" : " play") +
                           " the User Sample Bank " + bank +
                           ", which no .KSC of the package declares: the package brings none of that bank's samples, "
                           "so the keyboard cannot play " + (programs.size() == 1 ? "it." : "them."));
    return problems;
}

std::vector<std::string> held_bank_problems(const Dir& package_dir, std::string_view slug,
                                            const std::vector<std::filesystem::path>& held,
                                            const std::shared_ptr<const Bytes>& pcg) {
    std::vector<SetRef> sets;
    for (const std::filesystem::path& root : held) sets.push_back(SetRef{{}, root});
    return held_bank_problems(package_dir, slug, sets, pcg);
}

std::vector<std::string> held_bank_problems(const Dir& package_dir, std::string_view slug, const std::vector<SetRef>& held,
                                            const std::shared_ptr<const Bytes>& pcg) {
    FolderListings listings(package_dir);
    return held_bank_problems(listings, slug, held, pcg);
}

std::vector<std::string> held_bank_problems(FolderListings& listings, std::string_view slug, const std::vector<SetRef>& held,
                                            const std::shared_ptr<const Bytes>& pcg) {
    const Dir& package_dir = listings.root();
    BankDeclarations declarations;
    const std::vector<HeldEntry>& top = listed_or_none(listings, {});
    declarations.declare_folder(package_dir, top, false, nullptr);
    for (const HeldEntry& entry : top)
        if (S_ISDIR(entry.info.st_mode))
            if (const std::optional<Dir> folder = folder_or_none(package_dir, entry.name))
                declarations.declare_folder(*folder, listed_or_none(listings, entry.name), false, nullptr);
    for (const SetRef& set : held) declarations.declare_set(set);
    std::vector<std::string> problems;
    for_each_reachable_zone(package_dir, std::string(slug) + ".PCG", pcg,
                            [&](const std::string& where, ByteView blob, std::size_t at) {
        const MultisampleField field = field_at(blob, at);
        const std::int64_t number = index_at(blob, at);
        if (number == 0 || field == LITERAL_FIELD || is_rom(field) || starts_korg(field) || all_zero(field)) return;
        if (declarations.answers(field, number)) return;
        problems.push_back(where + " plays a multisample of the User Sample Bank " + checked_uuid_text(field) +
                           " that neither your set nor a library the package plays declares (number " +
                           std::to_string(number) + "): it plays nothing.");
    });
    return problems;
}

std::vector<std::string> linked_sampling_problems(
    const Dir& package_dir, std::string_view slug,
    const std::vector<std::pair<std::string, std::map<std::int64_t, std::string>>>& loaders, const std::shared_ptr<const Bytes>& pcg) {
    std::vector<std::string> problems;
    for_each_reachable_zone(package_dir, std::string(slug) + ".PCG", pcg,
                            [&](const std::string& where, ByteView blob, std::size_t at) {
        if (field_at(blob, at) != LITERAL_FIELD) return;
        const std::int64_t number = index_at(blob, at);
        // Each by the name its own set gives it: under one number they are different multisamples.
        std::vector<std::string> who;
        for (const auto& [name, numbers] : loaders)
            if (const auto found = numbers.find(number); found != numbers.end())
                who.push_back("'" + found->second + "' of " + name);
        if (who.size() < 2) return;
        std::string listed;
        for (std::size_t w = 0; w < who.size(); ++w)
            listed += (w == 0 ? "" : w + 1 == who.size() ? " or " : ", ") + who[w];
        problems.push_back(where + " plays the Sampling Mode multisample " + listed +
                           ", which each load on the keyboard under the same number: which one it plays is a guess.");
    });
    return problems;
}

}  // namespace quorvex
