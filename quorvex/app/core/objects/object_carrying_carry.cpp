// The set-object carrier: one pass over an exported .PCG that carries the Drum Kits and Wave
// Sequences its placed Programs play and repoints them.
#include <algorithm>
#include <unordered_map>

#include "core/objects/object_carrying.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"

namespace quorvex::object_carrying {

Json CarryReport::to_json() const {
    Json out = Json::object();
    out["kitsCarried"] = kits_carried;
    out["waveSequencesCarried"] = wave_sequences_carried;
    out["referencesRepointed"] = references_repointed;
    out["stepsRelocated"] = steps_relocated;
    out["patternsCarried"] = patterns_carried;
    out["alreadySame"] = already_same;
    out["kitLayersRelocated"] = kit_layers_relocated;
    out["noRoom"] = no_room;
    out["examples"] = examples;
    return out;
}

namespace {

constexpr std::string_view KINDS[] = {KIT, WAVE_SEQUENCE};
constexpr std::size_t EXAMPLE_LINES = 12;

bool is_program_size(std::int64_t size) { return size >= 0 && oscillator_mode_at(static_cast<std::size_t>(size)); }

std::string kind_noun(std::string_view kind) { return kind == KIT ? "Drum Kit" : "Wave Sequence"; }

// One reference of one placed Program, not one object: two Programs that play the same kit can
// give two needs with equal origins, and both are then led to the one position assigned to that
// origin. `placed` indexes the vector of placed Programs.
struct CarryNeed {
    std::size_t placed = 0;
    std::size_t at = 0;  // the reference word in the Program record
    std::string kind;
    std::int64_t position = 0;
    Bytes record;
    ObjectOrigin origin;
};

// The record that fills most positions, when it fills more than one (first met wins a tie).
std::optional<Bytes> init_record(const std::vector<Bytes>& records) {
    // Keyed by the bytes as text; the winner depends on counts and first positions only, not on
    // the order the table is walked in.
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> counts;  // (count, first position)
    for (std::size_t p = 0; p < records.size(); ++p) {
        // The key only views the bytes in `records`, which must not change while the table lives.
        // The position is stored at the first meeting alone; a repeat just raises the count.
        auto [entry, fresh] = counts.try_emplace(ByteView(records[p]).as_chars(), 0, p);
        ++entry->second.first;
    }
    std::pair<std::size_t, std::size_t> best_count{0, 0};
    bool found = false;
    // Records A, B, B, A give A (2, 0) and B (2, 1); the counts tie and A wins by its lower first
    // position.
    for (const auto& [record, count] : counts)
        if (!found || count.first > best_count.first ||
            (count.first == best_count.first && count.second < best_count.second)) {
            best_count = count;
            found = true;
        }
    if (!found || best_count.first < 2) return std::nullopt;
    return records[best_count.second];
}

std::string slot_name(const PlacedProgram& placed) { return strip_unicode(placed.slot->name); }

// Points each placed Program's reference at the number its record was given; a record given no
// number is told as having no room.
void repoint_references(Bytes& buffer, const std::vector<CarryNeed>& needs, const std::vector<PlacedProgram>& placed,
                        const NumberAssignment& assignment,
                        const std::set<std::pair<std::string, std::int64_t>>& claimed,
                        const std::set<std::pair<std::string, std::int64_t>>& unchanged, CarryReport& report) {
    for (const CarryNeed& need : needs) {
        const PlacedProgram& program = placed[need.placed];
        const std::string name = slot_name(program);
        const std::int64_t old_number = number_of(need.kind, need.position);
        auto found = assignment.numbers.find(need.origin);
        if (found == assignment.numbers.end()) {
            report.no_room.push_back(name + ": " + need.kind + " " + std::to_string(old_number));
            continue;
        }
        const std::int64_t position = found->second;
        if (position == need.position) {
            const std::pair<std::string, std::int64_t> place{need.kind, position};
            // A place that was not claimed, or whose bytes already matched, counts as the same. A
            // claimed place that was written is already counted among the carried objects. The
            // reference needs no edit in either case.
            if (!claimed.contains(place) || unchanged.contains(place)) ++report.already_same;
            continue;
        }
        const std::int64_t number = number_of(need.kind, position);
        // Positions whose number exceeds 16383 were marked taken before the assignment; this check
        // keeps set_number from cutting such a number down to its low 14 bits.
        if (number > INDEX_MASK)
            throw ValueError(kind_noun(need.kind) + " " + std::to_string(number) + " for Program \"" + name +
                             "\" does not fit the 14-bit reference field");
        std::span<std::uint8_t> record(buffer.data() + program.slot->offset, static_cast<std::size_t>(program.bank->object_size));
        set_number(record, need.at, number);
        ++report.references_repointed;
        if (report.examples.size() < EXAMPLE_LINES)
            report.examples.push_back(name + ": " + need.kind + " " + std::to_string(old_number) + " -> " +
                                      std::to_string(number));
    }
}

// Lets the caller move each carried Drum Kit's layers once (kit_layers), writing back what moved.
void relocate_kit_layers(Bytes& buffer, const std::vector<CarryNeed>& needs, const std::vector<PlacedProgram>& placed,
                         const NumberAssignment& assignment, std::map<std::string, RecordTable>& tables,
                         const CarryOptions& options, CarryReport& report) {
    std::set<std::int64_t> handled;
    for (const CarryNeed& need : needs) {
        if (need.kind != KIT) continue;
        auto found = assignment.numbers.find(need.origin);
        // Several needs can share one position. Only the first gets through, since a second run of
        // the hook would work on layers that have already been relocated.
        if (found == assignment.numbers.end() || !handled.insert(found->second).second) continue;
        const waveseq_steps::NumberedRecord& entry = tables[need.kind][static_cast<std::size_t>(found->second)];
        // The hook edits a copy, which goes back only when it reports a changed layer. The copy is
        // read from the buffer, so carried kits must have been written there first; kits that were
        // already in place are offered to the hook too.
        Bytes kit = real(buffer, entry.offset, entry.size);
        const std::int64_t moved = options.kit_layers(placed[need.placed].donor->path(), kit);
        if (moved == 0) continue;
        write_record(buffer, entry.offset, entry.size, kit);
        report.kit_layers_relocated += moved;
    }
}

}  // namespace

// The steps depend on their order: collect the taken positions, gather the needs, assign
// positions, write the records, repoint the Programs, move the kit layers, and fix the checksums
// last. All edits go to `buffer`, and `rewritten` is set only at the end, so a throw on the way
// hands the caller no half-edited set.
CarryReport carry_set_objects(const Bytes& data, const PcgInventory& inventory, std::string_view shown,
                              const PcgMergePlan& merge_plan, const CarryOptions& options,
                              std::optional<Bytes>& rewritten) {
    CarryReport report;
    const Bytes* snapshot = &data;

    std::map<std::string, RecordTable> tables;
    tables[std::string(KIT)] = kit_offsets(inventory, *snapshot);
    tables[std::string(WAVE_SEQUENCE)] = waveseq_steps::wave_sequence_offsets(inventory, *snapshot);
    // Without either table there is nowhere to put an object, so the empty report goes back and
    // `rewritten` stays untouched.
    if (tables[std::string(KIT)].empty() && tables[std::string(WAVE_SEQUENCE)].empty()) return report;
    Bytes buffer = *snapshot;
    std::map<std::string, std::vector<Bytes>> current;
    std::map<std::string, std::vector<std::size_t>> sizes;
    std::map<std::string, std::set<std::int64_t>> taken;
    for (std::string_view kind_view : KINDS) {
        const std::string kind(kind_view);
        std::set<std::int64_t>& kind_taken = taken[kind];
        for (std::size_t p = 0; p < tables[kind].size(); ++p) {
            // `current` and `sizes` get one element per table entry, so index p means the same
            // position in all three; an entry (0, 0) adds an empty record of size 0 to keep them
            // in step.
            const waveseq_steps::NumberedRecord& entry = tables[kind][p];
            current[kind].push_back(real(buffer, entry.offset, entry.size));
            sizes[kind].push_back(entry.size);
            // A Program could not name this position: its number is over the 14-bit field.
            if (number_of(kind, static_cast<std::int64_t>(p)) > INDEX_MASK) kind_taken.insert(static_cast<std::int64_t>(p));
        }
    }

    DonorSources sources;
    const std::vector<PlacedProgram> placed = placed_programs(inventory, merge_plan, sources, ByteView(*snapshot), options.donor_sets);
    std::set<std::pair<std::int64_t, std::int64_t>> placed_keys;
    for (const PlacedProgram& program : placed) placed_keys.insert({program.device_bank_id, program.target_slot_index});

    // What the output's own Programs play keeps its place.
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || !is_program_size(bank.object_size)) continue;
        for (std::size_t i = 0; i < bank.slots.size(); ++i) {
            // Placed Programs are left out because their references may still move; the loop over
            // `placed` below deals with them.
            if (placed_keys.contains({bank.device_bank_id, static_cast<std::int64_t>(i)})) continue;
            for (const SetObjectPosition& reference : object_positions(slot_bytes(buffer, bank, bank.slots[i])))
                taken[reference.kind].insert(reference.position);
        }
    }

    if (options.init_numbers_only) {
        for (std::string_view kind_view : KINDS) {
            const std::string kind(kind_view);
            const std::optional<Bytes> init = init_record(current[kind]);
            // If the Init record fills just positions 3 and 7, all others are marked taken here.
            // With no repeated record there is no Init record, and every position is marked.
            for (std::size_t p = 0; p < current[kind].size(); ++p)
                if (!init || current[kind][p] != *init) taken[kind].insert(static_cast<std::int64_t>(p));
        }
    }

    std::vector<CarryNeed> needs;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const PlacedProgram& program = placed[i];
        const ByteView target = ByteView(buffer).sub(static_cast<std::size_t>(program.slot->offset),
                                                     static_cast<std::size_t>(program.bank->object_size));
        // The numbers come from the donor's Program record, while `target` shows what the output's
        // copy holds at the same offset.
        for (const SetObjectPosition& reference : object_positions(program.record)) {
            std::optional<Bytes> record = program.donor->record(reference.kind, reference.position);
            if (!record) continue;
            const std::vector<Bytes>& output_records = current[reference.kind];
            // The position serves as an index below. An object beyond the output's table is left
            // out here and does not appear in no_room.
            if (reference.position < 0 || reference.position >= static_cast<std::int64_t>(output_records.size())) continue;
            const std::int64_t now = target.u16_le(reference.at, "Program reference word") & INDEX_MASK;
            if (now != reference.number) {
                // Already pointing elsewhere (an earlier carry): keep that target.
                if (std::optional<std::int64_t> elsewhere = position_of(reference.kind, now))
                    taken[reference.kind].insert(*elsewhere);
                continue;
            }
            // A portable record has no donor path in its origin, so equal records from two donors
            // share one object. Any other record keeps its path, because equal bytes can still
            // lead to different samples in each donor set.
            ObjectOrigin origin{reference.kind, *record,
                                portable(reference.kind, shifted(*record)) ? std::nullopt
                                                                           : std::optional<std::string>(program.donor->path())};
            // Reserved before any position is assigned, so that no other need is given this place
            // as a free one and overwrites the matching record.
            if (output_records[static_cast<std::size_t>(reference.position)] == *record)
                taken[reference.kind].insert(reference.position);
            needs.push_back({i, reference.at, reference.kind, reference.position, std::move(*record), std::move(origin)});
        }
    }

    std::vector<NumberNeed> number_needs;
    number_needs.reserve(needs.size());
    // Each NumberNeed points at a record inside `needs`, so that vector must not grow or change
    // until assign_numbers has returned.
    for (const CarryNeed& need : needs) number_needs.push_back({need.kind, need.position, &need.record, need.origin});
    const NumberAssignment assignment = assign_numbers(number_needs, current, taken, sizes);

    std::set<std::pair<std::string, std::int64_t>> claimed;
    std::set<std::pair<std::string, std::int64_t>> unchanged;
    for (const auto& [place, index] : assignment.claims) {
        claimed.insert(place);
        // This need supplies both the record and the Program key for the step relocation; other
        // needs that share the place are only repointed later.
        const CarryNeed& need = needs[index];
        const PlacedProgram& program = placed[need.placed];
        const waveseq_steps::NumberedRecord& entry = tables[place.first][static_cast<std::size_t>(place.second)];
        Bytes body = need.record;
        std::int64_t steps = 0;
        if (place.first == WAVE_SEQUENCE) {
            // relocate_steps takes a table entry, whose record starts four bytes after the offset.
            // A 10-byte record is laid out as 4 zeros and its bytes 0 to 5; the copy back returns
            // those six, and bytes 6 to 9 remain the donor's.
            Bytes laid_out = shifted(body);
            steps = relocate_steps(laid_out, 0, entry.size, options.provenance,
                                   {program.device_bank_id, program.target_slot_index}, options.shipped);
            std::copy(laid_out.begin() + 4, laid_out.end(), body.begin());  // the last 4 bytes stay
        }
        // Compared after the relocation, so a place that already holds the relocated form is
        // neither written nor counted as carried.
        if (real(buffer, entry.offset, entry.size) == body) {
            unchanged.insert(place);
            continue;
        }
        write_record(buffer, entry.offset, entry.size, body);
        if (place.first == KIT) {
            ++report.kits_carried;
        } else {
            ++report.wave_sequences_carried;
            report.steps_relocated += steps;
        }
    }

    repoint_references(buffer, needs, placed, assignment, claimed, unchanged, report);
    // Runs after the claimed records are in the buffer and before the checksums are computed over
    // it.
    if (options.kit_layers) relocate_kit_layers(buffer, needs, placed, assignment, tables, options, report);

    // steps_relocated needs no test of its own, as it grows only along with a carried Wave
    // Sequence. A report with nothing but no_room or already_same entries rewrites nothing.
    if (report.kits_carried || report.wave_sequences_carried || report.references_repointed ||
        report.kit_layers_relocated) {
        // A set whose chunk layout is not whole keeps wrong checksum bytes: it is not written.
        const checksum_calc::ChecksumFixReport fixed = checksum_calc::fix_bank_checksums(buffer);
        if (fixed.mismatch_count() > 0 || !fixed.warnings.empty())
            throw ValueError("The set " + std::string(shown) + " was left as it was: its chunk layout is damaged (" +
                             (fixed.warnings.empty() ? std::string("bank checksums could not be fixed")
                                                     : fixed.warnings.front()) +
                             ")");
        rewritten = std::move(buffer);
    }
    return report;
}

}  // namespace quorvex::object_carrying
