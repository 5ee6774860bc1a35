/*
 * Two steps turn the occupied slots of a .PCG into a record of who plays which .KMP file, and a
 * lookup then reads that record. The slot walk yields a reference and a record view for each
 * object, and program_uses decodes the Program records into multisample numbers and maps these to
 * .KMP ids. combi_uses follows Combination timbres to the Programs found that way, so it must run
 * after program_uses. users_of folds both results into one row per Program or Combination for a
 * list of .KMP ids. Records are views, so the .PCG bytes must stay alive until the decoding is
 * done.
 */
#include "core/samples/sample_uses.hpp"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_uses {

// Slot 7 gives "007" and slot 1234 stays as it is; a negative slot is printed without padding, so
// no zeros land before the minus sign.
std::string ProgramRef::where() const {
    std::string digits = std::to_string(slot);
    if (slot >= 0 && digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return bank_label + " " + digits;
}

// Compares the same three fields as operator==, so two references that differ only in label or
// name are one map key.
bool ProgramRefLess::operator()(const ProgramRef& a, const ProgramRef& b) const {
    return std::tie(a.pcg, a.device_bank_id, a.slot) < std::tie(b.pcg, b.device_bank_id, b.slot);
}

void iter_objects(std::string_view object_type, const std::string& pcg_path, const PcgInventory& inventory,
                  ByteView data, const PlaceholderTest& is_placeholder,
                  const slot_occupancy::BankOccupancy* slot_conditions, const ObjectVisitor& visit) {
    std::string pcg = std::filesystem::path(pcg_path).filename().string();
    // An empty occupancy table counts as no table at all, which leaves every decision to
    // is_placeholder.
    bool with_states = slot_conditions != nullptr && !slot_conditions->empty();
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != object_type) continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            if (slot.name.empty()) continue;
            std::optional<std::string_view> state;
            if (with_states)
                state = slot_conditions->find({std::string(object_type), bank.label, slot.index});
            // A known state decides alone: a slot that is not "free" is walked even if its name
            // looks like a placeholder. A slot the table has no state for falls back to
            // is_placeholder.
            if (state ? *state == "free" : is_placeholder(slot.name)) continue;
            // A record cut short by the end of the file is handed on as it is.
            std::size_t at = slot.offset < 0 ? data.size() : static_cast<std::size_t>(slot.offset);
            // Negative offsets and sizes are caught before the cast, where they would turn into
            // huge unsigned values. The start is also held to the end of the data: with 1000
            // bytes, an offset of 1200 starts at 1000.
            std::size_t size = bank.object_size < 0 ? 0 : static_cast<std::size_t>(bank.object_size);
            ByteView record = data.sub(std::min(at, data.size()), size);
            ProgramRef ref{pcg, bank.device_bank_id, slot.index, bank.label, strip_unicode(slot.name)};
            // Leaves both loops, so a visitor that returns false gets nothing from later banks
            // either.
            if (!visit(ref, record)) return;
        }
    }
}

void iter_program_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                        const PlaceholderTest& is_placeholder, const slot_occupancy::BankOccupancy* slot_conditions,
                        const ObjectVisitor& visit) {
    iter_objects("Program", pcg_path, inventory, data, is_placeholder, slot_conditions, visit);
}

void iter_combi_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                      const PlaceholderTest& is_placeholder, const slot_occupancy::BankOccupancy* slot_conditions,
                      const ObjectVisitor& visit) {
    iter_objects("Combination", pcg_path, inventory, data, is_placeholder, slot_conditions, visit);
}

namespace {

std::vector<ObjectBlob> collected(std::string_view object_type, const std::string& pcg_path,
                                  const PcgInventory& inventory, ByteView data, const PlaceholderTest& is_placeholder,
                                  const slot_occupancy::BankOccupancy* slot_conditions) {
    std::vector<ObjectBlob> out;
    iter_objects(object_type, pcg_path, inventory, data, is_placeholder, slot_conditions,
                 [&](const ProgramRef& ref, ByteView record) {
                     // The reference is copied but the record still points into `data`, so the
                     // caller must keep those bytes for as long as the vector is used.
                     out.push_back({ref, record});
                     return true;
                 });
    return out;
}

}  // namespace

std::vector<ObjectBlob> program_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                                      const PlaceholderTest& is_placeholder,
                                      const slot_occupancy::BankOccupancy* slot_conditions) {
    return collected("Program", pcg_path, inventory, data, is_placeholder, slot_conditions);
}

std::vector<ObjectBlob> combi_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                                    const PlaceholderTest& is_placeholder,
                                    const slot_occupancy::BankOccupancy* slot_conditions) {
    return collected("Combination", pcg_path, inventory, data, is_placeholder, slot_conditions);
}

// Gathers each Program's multisample numbers from the UserBank and from sub-bank 2, then looks
// each number up in kmp_by_index. Without a uuid the UserBank decoding is skipped, while the
// sub-bank 2 decoding still runs.
ProgramUses program_uses(std::span<const ObjectBlob> programs, const std::optional<std::string>& userbank_uuid,
                         const KmpByIndex& kmp_by_index) {
    namespace ms = hd1_ms_decoding;
    ProgramUses out;
    std::string uuid = userbank_uuid.value_or("");
    for (const ObjectBlob& program : programs) {
        ++out.read;
        // Kept apart from `all` so that a number can later be recognised as coming from sub-bank 2
        // only.
        std::set<int> userbank;
        if (!uuid.empty())
            for (int index : ms::decode_userbank_ms_indices(program.record, uuid)) userbank.insert(index);
        std::set<int> all = userbank;
        for (int index : ms::decode_bank2_ms_indices(program.record, uuid)) all.insert(index);
        if (ms::count_dangling_bank2_zones(program.record) != 0) ++out.damaged;
        for (const auto& [bank, indices] : ms::decode_expansion_bank_refs(program.record)) out.exs_banks.insert(bank);
        for (int index : all) {
            auto files = kmp_by_index.find(index);
            if (files == kmp_by_index.end() || files->second.empty()) {
                // `all` is a set, so a number counts once per Program however many zones use it;
                // two Programs missing the same number count 2.
                ++out.unmatched;
                continue;
            }
            bool bank2_only = userbank.count(index) == 0;
            for (const std::string& kmp : files->second) {
                auto& programs_of_kmp = out.by_kmp[kmp];
                // The flag must be looked up before it is created: a new entry starts as false,
                // and an AND onto false could never give true. If a file is reached by number 5
                // through the UserBank and by number 9 through sub-bank 2, the result is false in
                // either order.
                bool* flag = programs_of_kmp.find(program.ref);
                if (flag == nullptr) programs_of_kmp[program.ref] = bank2_only;
                else *flag = *flag && bank2_only;
                // A Program gets an entry here only once a .KMP is matched, so combi_uses passes
                // over Programs without one.
                out.kmps_of[program.ref].insert(kmp);
            }
        }
    }
    return out;
}

CombiUses combi_uses(std::span<const ObjectBlob> combis, const ProgramUses& programs) {
    namespace timbres = hd1_timbre_decoding;
    // A timbre names its Program by bank and slot alone, so this index leaves out the .PCG name.
    // The pointers lead to keys of programs.kmps_of, which must not change while they are in use.
    std::map<std::pair<std::int64_t, std::int64_t>, const ProgramRef*> playing;
    for (const auto& [ref, kmps] : programs.kmps_of) playing[{ref.device_bank_id, ref.slot}] = &ref;
    CombiUses out;
    for (const ObjectBlob& combi : combis) {
        ++out.read;
        std::map<std::pair<std::int64_t, std::int64_t>, bool> plays;
        for (const timbres::CombiTimbre& timbre : timbres::decode_combi_timbres(combi.record)) {
            // Several timbres may point at one Program; a single playing timbre is enough to make
            // the pair count as played.
            bool& flag = plays[{timbre.device_bank_id, timbre.program_slot}];
            flag = flag || timbre.plays;
        }
        for (const timbres::ProgramPair& pair : timbres::combi_program_references(combi.record, true)) {
            auto program = playing.find(pair);
            if (program == playing.end()) continue;
            auto flag = plays.find(pair);
            // A referenced Program with no timbre entry is still recorded, but as not played.
            bool played = flag != plays.end() && flag->second;
            // The lookup cannot miss, because the pointer was taken from a key of this same map.
            for (const std::string& kmp : *programs.kmps_of.find(*program->second))
                out.by_kmp[kmp][combi.ref].emplace_back(*program->second, played);
        }
    }
    return out;
}

std::pair<std::int64_t, std::int64_t> order(const ProgramRef& ref) { return {ref.device_bank_id, ref.slot}; }

std::pair<std::vector<ProgramUser>, std::vector<CombiUser>> users_of(const std::vector<std::string>& kmp_ids,
                                                                     const ProgramUses& programs,
                                                                     const CombiUses& combis) {
    InsertionMap<ProgramRef, ProgramUserRow, ProgramRefLess> program_rows;
    InsertionMap<ProgramRef, CombiUserRow, ProgramRefLess> combi_rows;
    for (const std::string& kmp : kmp_ids) {
        if (const auto* users = programs.by_kmp.find(kmp)) {
            for (const auto& [ref, bank2_only] : *users) {
                // A new row starts with sub_bank2 true and is narrowed by AND, while a
                // Combination's `plays` starts false and is widened by OR. These starting values
                // must match the operators, or the first file would already fix the answer.
                ProgramUserRow& row = program_rows[ref];
                if (std::find(row.via.begin(), row.via.end(), kmp) == row.via.end()) row.via.push_back(kmp);
                row.sub_bank2 = row.sub_bank2 && bank2_only;
            }
        }
        if (const auto* users = combis.by_kmp.find(kmp)) {
            for (const auto& [ref, vias] : *users) {
                CombiUserRow& row = combi_rows[ref];
                for (const auto& [program, played] : vias) {
                    // A Combination may reach several of the given files through the same Program,
                    // which is then listed once.
                    if (std::find(row.via.begin(), row.via.end(), program) == row.via.end())
                        row.via.push_back(program);
                    row.plays = row.plays || played;
                }
            }
        }
    }
    // The sort key leaves out the .PCG name; the stable sort keeps rows with equal bank and slot
    // in the order they were met.
    auto by_order = [](const auto& a, const auto& b) { return order(a.first) < order(b.first); };
    std::vector<ProgramUser> program_list(program_rows.begin(), program_rows.end());
    std::vector<CombiUser> combi_list(combi_rows.begin(), combi_rows.end());
    std::stable_sort(program_list.begin(), program_list.end(), by_order);
    std::stable_sort(combi_list.begin(), combi_list.end(), by_order);
    return {std::move(program_list), std::move(combi_list)};
}

}  // namespace quorvex::sample_uses
