// What the set-object carrier works from: donor sources, placed Programs, numbers in the output
// and the Wave Sequence step relocation.
#include <algorithm>

#include "core/objects/object_carrying.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"

namespace quorvex::object_carrying {

namespace {

// Drum Kit sample layer fields, counted from the record's 4-byte lead.
constexpr std::size_t KIT_KEYS = 128;
// The keys' blocks follow each other from here, 300 bytes apart, and each holds its eight layers
// from byte 5 on.
constexpr std::size_t KIT_KEYS_AT = 24;
constexpr std::size_t KIT_KEY_SIZE = 300;
constexpr std::size_t KIT_LAYERS = 8;
constexpr std::size_t KIT_LAYER_AT = 5;
constexpr std::size_t KIT_LAYER_SIZE = 34;
// Length of the field that says which bank a multisample comes from. relocate_steps also uses it
// to reach the byte right behind that field.
constexpr std::size_t FIELD_SIZE = 16;

// The statuses after which a plan's object really stands in its target slot; allocations with
// another status are passed over by the carriers.
constexpr std::string_view PLACED_STATUSES[] = {"transplanted", "duplicate_reused", "bank_transplanted", "in_place"};

// An empty range counts as zero too.
bool all_zero(ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// This is the field relocate_steps writes into a step whose multisample is shipped with the set.
bool is_literal(ByteView field) { return field == ByteView(std::span<const std::uint8_t>(LITERAL_FIELD)); }

// Blank, or a built-in bank's field: nothing that lives only in the donor set.
bool field_is_portable(ByteView field) {
    // The prefix alone does not settle it: the literal field is ruled out by name, because it
    // refers to a multisample by its number in the set and not to a built-in bank.
    if (field.empty() || all_zero(field)) return true;
    return field.starts_with("KORG") && !is_literal(field);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Donor sources and placed Programs

DonorSource::DonorSource(std::string path, const SetRef& set, std::filesystem::path name) : path_(std::move(path)) {
    // path was moved into path_ before the body runs, so the body has to read path_. Without a
    // separate name the path itself is the file's name.
    const std::filesystem::path file = name.empty() ? std::filesystem::path(path_) : std::move(name);
    // The order matters: the inventory is built from these bytes, and the two offset tables below
    // are built from the inventory and the bytes together.
    data_ = read_shared_set_file(set_ref_for(set, file), file, SetFileKind::Pcg);
    inventory_ = shared_pcg_inventory_bytes(data_, path_);
    kits_ = kit_offsets(*inventory_, *data_);
    wsqs_ = waveseq_steps::wave_sequence_offsets(*inventory_, *data_);
}

// Looks a record up by its position in the table for that kind. A position outside the table, or
// an entry of size 0, gives nothing.
std::optional<Bytes> DonorSource::record(std::string_view kind, std::int64_t position) const {
    const RecordTable& records = table(kind);
    if (position < 0 || position >= static_cast<std::int64_t>(records.size())) return std::nullopt;
    const waveseq_steps::NumberedRecord& entry = records[static_cast<std::size_t>(position)];
    if (entry.size == 0) return std::nullopt;
    return real(*data_, entry.offset, entry.size);
}

// Finds the bank by the label the plan uses for the donor. An unknown label or a slot outside the
// bank gives nothing, which placed_programs takes as a reason to skip.
std::optional<Bytes> DonorSource::program(std::string_view bank_label, std::int64_t slot) const {
    const PcgBankMap* bank = find_bank_by_label(*inventory_, "Program", bank_label);
    if (!bank || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size())) return std::nullopt;
    return slot_bytes(*data_, *bank, bank->slots[static_cast<std::size_t>(slot)]);
}

// An exact comparison of the text; an unknown or empty status is not placed.
bool is_placed_status(std::string_view status) noexcept {
    return std::find(std::begin(PLACED_STATUSES), std::end(PLACED_STATUSES), status) != std::end(PLACED_STATUSES);
}

std::vector<PlacedProgram> placed_programs(const PcgInventory& inventory, const PcgMergePlan& merge_plan,
                                           DonorSources& sources, std::optional<ByteView> data,
                                           const SetsByFile& sets) {
    // Each entry holds pointers into the inventory, which must outlive the list, and a shared hold
    // on its donor source.
    std::vector<PlacedProgram> out;
    if (merge_plan.object_allocations.empty()) return out;
    // The plan names target banks by label while the output's banks are found by device id, so the
    // labels are translated once here.
    const std::map<std::string, std::int64_t> device_ids = plan_target_device_ids(merge_plan, "Program");
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    for (const PcgObjectAllocation& allocation : merge_plan.object_allocations) {
        if (allocation.source.object_type != "Program" || allocation.target_slot_index < 0) continue;
        if (!is_placed_status(allocation.status)) continue;
        auto id = device_ids.find(allocation.target_bank_label);
        if (id == device_ids.end()) continue;
        const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", id->second);
        if (!bank || allocation.target_slot_index >= static_cast<std::int64_t>(bank->slots.size())) continue;
        const std::string& path = allocation.source.source_pcg_path;
        // The cache belongs to the caller, so a donor opened here stays open for later lookups by
        // the same path.
        auto cached = sources.find(path);
        if (cached == sources.end()) {
            try {
                // Read by the name below its set's folder the plan's record of the file keeps.
                SetFileIn file = set_file_in(sets, path);
                cached = sources.emplace(path, std::make_shared<const DonorSource>(path, std::move(file.set),
                                                                                   std::move(file.name))).first;
            } catch (const std::exception& fault) {
                // A donor that cannot be read carries nothing; the next allocation tries it again.
                if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
                continue;
            }
        }
        std::optional<Bytes> record = cached->second->program(allocation.source.bank_label, allocation.source.slot_index);
        // A record of another size than the target bank's cannot be the one that stands in that
        // slot.
        if (!record || static_cast<std::int64_t>(record->size()) != bank->object_size) continue;
        const PcgObjectSlot& slot = bank->slots[static_cast<std::size_t>(allocation.target_slot_index)];
        // With the output's bytes at hand, the record in the slot must have the same shape as the
        // donor's; otherwise the slot no longer holds what the plan describes.
        if (data && shape(slot_bytes(*data, *bank, slot)) != shape(*record)) continue;
        // One entry for each target slot. The slot is marked after the other checks, so an
        // allocation they turned down does not block a later one for the same slot.
        if (!seen.insert({id->second, allocation.target_slot_index}).second) continue;
        out.push_back({id->second, allocation.target_slot_index, bank, &slot, cached->second, std::move(*record)});
    }
    return out;
}

// A single field that is not portable decides against the record, and a Wave Sequence without
// steps passes. A kind other than WAVE_SEQUENCE is read with the Drum Kit layout, so the record
// must be long enough for it.
bool portable(std::string_view kind, ByteView record) {
    if (kind == WAVE_SEQUENCE) {
        for (const waveseq_steps::StepReference& step : waveseq_steps::step_references(record))
            if (!field_is_portable(ByteView(std::span<const std::uint8_t>(step.field)))) return false;
        return true;
    }
    for (std::size_t key = 0; key < KIT_KEYS; ++key)
        for (std::size_t layer = 0; layer < KIT_LAYERS; ++layer) {
            // Key 1, layer 2 lies at 24 + 300 + 5 + 68 = 397. The last field, key 127 and layer 7,
            // starts at 38367 and ends before 38383.
            const std::size_t at = KIT_KEYS_AT + KIT_KEY_SIZE * key + KIT_LAYER_AT + KIT_LAYER_SIZE * layer;
            if (!field_is_portable(record.sub(at, FIELD_SIZE))) return false;
        }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Numbers in the output

NumberAssignment assign_numbers(const std::vector<NumberNeed>& needs,
                                const std::map<std::string, std::vector<Bytes>>& original,
                                std::map<std::string, std::set<std::int64_t>>& taken,
                                const std::map<std::string, std::vector<std::size_t>>& sizes) {
    // Three passes over the needs, from the least change to the most: records already there, then
    // own positions, then free positions from the top. A need that no pass can settle has no entry
    // in numbers.
    NumberAssignment out;
    // Needs that share a key are settled by the first of them, so one record gets one number.
    auto settled = [&](const NumberNeed& need) { return out.numbers.contains(need.key); };
    auto size_at = [&](const std::string& kind, std::int64_t position) -> std::optional<std::size_t> {
        auto found = sizes.find(kind);
        // Without a known size the result is empty, and an empty optional equals no size, so the
        // callers' comparisons fail by themselves.
        if (found == sizes.end() || position < 0 || position >= static_cast<std::int64_t>(found->second.size()))
            return std::nullopt;
        return found->second[static_cast<std::size_t>(position)];
    };
    // Keeps the three records in step: the number for the key, the position as taken, and the
    // index of the need whose record belongs there.
    auto claim = [&](const NumberNeed& need, std::int64_t position, std::size_t index) {
        out.numbers.emplace(need.key, position);
        taken[need.kind].insert(position);
        out.claims.push_back({{need.kind, position}, index});
    };

    for (const NumberNeed& need : needs) {  // already in place
        if (settled(need)) continue;
        auto records = original.find(need.kind);
        if (records == original.end() || need.position < 0 ||
            need.position >= static_cast<std::int64_t>(records->second.size()))
            continue;
        // The same bytes already stand at this position, so the need gets its number without a
        // claim.
        if (records->second[static_cast<std::size_t>(need.position)] == *need.record)
            out.numbers.emplace(need.key, need.position);
    }
    // This pass finishes for the whole list before the scan below starts, so the scan cannot take
    // a position that another need could have kept.
    for (std::size_t i = 0; i < needs.size(); ++i) {  // own position
        const NumberNeed& need = needs[i];
        if (settled(need) || taken[need.kind].contains(need.position)) continue;
        if (size_at(need.kind, need.position) == need.record->size()) claim(need, need.position, i);
    }
    std::map<std::string, std::int64_t> scan;  // from the top, shared by each kind's needs
    for (const auto& [kind, list] : sizes) scan[kind] = static_cast<std::int64_t>(list.size()) - 1;
    for (std::size_t i = 0; i < needs.size(); ++i) {
        const NumberNeed& need = needs[i];
        if (settled(need)) continue;
        auto at = scan.find(need.kind);
        if (at == scan.end()) continue;
        // A reference, so the next need of this kind goes on where this one stopped. With
        // positions 0 to 2 of one size and 2 taken, the first need gets 1 and the next gets 0.
        std::int64_t& p = at->second;
        // Also a reference: it shows the claims made on earlier turns, which is what moves the
        // scan past them.
        const std::set<std::int64_t>& kind_taken = taken[need.kind];
        while (p >= 0 && (kind_taken.contains(p) || size_at(need.kind, p) != need.record->size())) --p;
        if (p < 0) continue;
        claim(need, p, i);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Wave Sequence step relocation

std::int64_t relocate_steps(std::span<std::uint8_t> data, std::size_t offset, std::size_t size,
                            const Provenance* provenance, std::pair<std::int64_t, std::int64_t> program_key,
                            const std::set<std::int64_t>* shipped) {
    if (!provenance || !shipped) return 0;
    auto donors = provenance->program_donors.find(program_key);
    // The Program must come from exactly one donor. With two, a step's number could mean a
    // multisample of either.
    if (donors == provenance->program_donors.end() || donors->second.size() != 1) return 0;
    const std::string& donor = *donors->second.begin();
    auto bank = provenance->donor_banks.find(donor);
    if (bank == provenance->donor_banks.end() || bank->second.empty()) return 0;
    const std::set<MultisampleField> own = own_bank_fields(bank->second);
    static const std::map<std::int64_t, std::int64_t> no_numbers;
    auto mapped = provenance->number_map.find(donor);
    const std::map<std::int64_t, std::int64_t>& numbers = mapped == provenance->number_map.end() ? no_numbers : mapped->second;

    ByteView span(data);
    // The offset is tested first, so the subtraction in the second test cannot wrap below zero.
    if (offset > data.size() || size > data.size() - offset) return 0;
    // The steps are changed in a copy, so a throw at a later step leaves the caller's bytes
    // untouched.
    Bytes working = span.sub(offset, size).to_bytes();
    std::int64_t count = 0;
    for (const waveseq_steps::StepReference& step : waveseq_steps::step_references(working)) {
        if (step.number == 0) continue;
        // Steps that point to a bank other than the donor's own, such as a built-in one, keep
        // their reference.
        if (!own.contains(step.field) && step.field != LITERAL_FIELD) continue;
        std::int64_t number = step.number;
        // If the donor's map turns 5 into 812, step number 5 becomes 812, while a number the map
        // lacks leaves its step alone. A donor with no map keeps its numbers.
        if (!numbers.empty()) {
            auto found = numbers.find(step.number);
            if (found == numbers.end()) continue;
            number = found->second;
        }
        if (!shipped->contains(number)) continue;
        auto from = provenance->file_donors.find(number);
        // The shipped multisample of this number must come from the same donor; otherwise the step
        // would be pointed at another set's sound.
        if (from == provenance->file_donors.end() || !from->second.contains(donor)) continue;
        if (number < 0 || number > 0xFFFF)
            throw ValueError("Multisample " + std::to_string(number) + " does not fit the 16-bit number of step " +
                             std::to_string((step.offset - waveseq_steps::STEP_TABLE_AT) / waveseq_steps::STEP_SIZE) +
                             " of a Wave Sequence");
        ByteWriter writer(working);
        writer.bytes(step.offset, ByteView(std::span<const std::uint8_t>(LITERAL_FIELD)));
        writer.u8(step.offset + FIELD_SIZE, 0);
        writer.u16_le(step.offset + INDEX_AT, static_cast<std::uint16_t>(number));
        ++count;
    }
    // The copy has the size of the original record, so it goes back in place and nothing behind it
    // moves.
    if (count > 0) std::copy(working.begin(), working.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
    return count;
}

}  // namespace quorvex::object_carrying
