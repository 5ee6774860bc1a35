// Writing the allocated records: every donor Program and Combination the plan gives a slot of its
// own is copied into the base copy, with the Programs its timbres and Drum Track play repointed to
// where they land, fitted to the slot's record size and stamped with the slot's identity tag.
#include <algorithm>
#include <memory>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/package/packager_build.hpp"
#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/pcg/object_blobs.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/platform/model_profile.hpp"
#include "core/platform/ms_remapping.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex::packager_detail {

namespace {

namespace timbres = hd1_timbre_decoding;
namespace tracks = hd1_kit_track_decoding;
using ProgramMap = std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>;

// One donor file, read once (and only when a record of it is written), with the map of where its
// Programs land.
struct Donor {
    std::string path;
    SetRef set;  // the set the file is of, whose held folder it is read beneath
    // Gives the donor's bank layout: labels, device bank ids and slot offsets. It is enough to
    // build the program map, so the file's bytes are left unread until source_record needs them.
    std::shared_ptr<const PcgInventory> inventory;
    std::shared_ptr<const Bytes> content;  // held in common with the file's other readers
    // Read by repoint_program alone: a Program from such a donor has its multisample references
    // remapped when the platform written for is NAUTILUS.
    bool duderu = false;
    // From (device bank id, slot) in the donor to (device bank id, slot) in the new set. With {3,
    // 12} -> {5, 40}, a timbre that played slot 12 of bank 3 is made to play slot 40 of bank 5.
    ProgramMap programs;

    const Bytes& bytes() {
        if (!content) content = read_shared_set_file(set, path, SetFileKind::Pcg);
        return *content;
    }
};

// Finds or makes the Donor of a path. The entries are held by pointer, so a Donor& handed out
// stays valid while later calls add more to the list.
class Donors {
public:
    explicit Donors(const SetsByFile& sets) : sets_(sets) {}

    Donor& of(const std::string& path) {
        // The exact spelling is looked for among all donors first, so files are compared only for
        // a path that is not the one a donor was made with.
        for (const std::unique_ptr<Donor>& donor : donors_)
            if (donor->path == path) return *donor;
        // Two spellings of one file must share one Donor. With two, the program map filled under
        // one spelling would be empty under the other, and the records read there would look as if
        // they played Programs left behind.
        for (const std::unique_ptr<Donor>& donor : donors_)
            if (same_pcg_file(donor->set, donor->path, set_ref_in(sets_, path), path)) return *donor;
        auto donor = std::make_unique<Donor>();
        donor->path = path;
        donor->set = set_ref_in(sets_, path);
        donor->inventory = cached_pcg_inventory(path, donor->set);
        donor->duderu = detect_model_profile(path, donor->set) == MODEL_DUDERU;
        donors_.push_back(std::move(donor));
        return *donors_.back();
    }

private:
    // Held by reference: the sets must outlive this object.
    const SetsByFile& sets_;
    std::vector<std::unique_ptr<Donor>> donors_;
};

// Whether the allocation gives its object a place that references can be pointed at. A negative
// target slot means it has none.
bool lands(const PcgObjectAllocation& allocation) {
    return is_repoint_carried(allocation.status) && allocation.target_slot_index >= 0;
}

// A device bank id that converts to no Program bank ordinal counts as General MIDI. References to
// such a bank are not reported as missing, since they need no allocation.
bool on_gm_bank(std::int64_t device_bank_id) {
    return !device_bank_id_to_ordinal("Program", device_bank_id).has_value();
}

// Tells a reference to a Program the donor really has from one that already led nowhere there;
// repoint_timbres blocks on the first and only warns of the second.
bool donor_holds_program(const Donor& donor, std::int64_t device_bank_id, std::int64_t slot) {
    const PcgBankMap* bank = find_bank_by_device_id(*donor.inventory, "Program", device_bank_id);
    return bank && slot >= 0 && slot < static_cast<std::int64_t>(bank->slots.size());
}

// Label, index and object type must all agree, so a Program bank is never taken for a Combination
// bank of the same label. Null when none fits, which write() turns into a blocking text.
const PcgBankMap* target_bank(const PcgInventory& inventory, const PcgObjectAllocation& allocation) {
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.label == allocation.target_bank_label && bank.bank_index == allocation.target_bank_index &&
            bank.object_type == allocation.source.object_type)
            return &bank;
    return nullptr;
}

std::string display_name(const PcgObjectKey& key) { return key.name.empty() ? key.object_id() : key.name; }

// Good for one run: run() moves the result out. What cannot be done is gathered as blocking texts
// and warnings, so one run tells of every record it could not fit and does not end at the first.
class RecordWriter {
public:
    RecordWriter(Bytes& base, const PcgInventory& inventory, const PcgMergePlan& plan, std::string platform,
                 const SetsByFile& sets)
        : base_(base), inventory_(inventory), plan_(plan), platform_(std::move(platform)), donors_(sets) {
        // Only Program banks are needed, because timbres and Drum Tracks refer to Programs. A bank
        // without a device bank id is left out, and output_place then finds no place in it.
        for (const PcgBankMap& bank : inventory.bank_maps)
            if (bank.object_type == "Program" && bank.device_bank_id >= 0) output_ids_[bank.label] = bank.device_bank_id;
    }

    RecordWrite run() {
        // The maps must be complete before the first record is written: a Combination may stand in
        // the plan ahead of the Programs it plays.
        build_program_maps();
        // Fewer allocations are written than are mapped: the maps take each Program that lands(),
        // while bytes are copied for "transplanted" ones alone.
        for (const PcgObjectAllocation& allocation : plan_.object_allocations)
            if (allocation.status == "transplanted") write(allocation);
        // Done once, after the last record, since each record written changes the bytes its bank's
        // checksum covers.
        fix_bank_checksums(base_);
        return std::move(out_);
    }

private:
    // The target as a record's reference spells it, by device bank id and not by label. None when
    // the object does not land or its target bank has no such id.
    std::optional<std::pair<std::int64_t, std::int64_t>> output_place(const PcgObjectAllocation& allocation) const {
        if (!lands(allocation)) return std::nullopt;
        auto id = output_ids_.find(allocation.target_bank_label);
        if (id == output_ids_.end()) return std::nullopt;
        return std::pair{id->second, allocation.target_slot_index};
    }

    // Labels and digit keys of one Program meet through the donor bank's device bank id.
    void build_program_maps() {
        for (const PcgObjectAllocation& allocation : plan_.object_allocations) {
            if (allocation.source.object_type != "Program") continue;
            const auto place = output_place(allocation);
            if (!place) continue;
            Donor& donor = donors_.of(allocation.source.source_pcg_path);
            const PcgBankMap* bank = find_bank(*donor.inventory, "Program", allocation.source.bank_label);
            if (!bank || bank->device_bank_id < 0) continue;
            // emplace keeps the first place found: when two allocations carry the same donor
            // Program, references go to the earlier one in the plan.
            donor.programs.emplace(std::pair{bank->device_bank_id, allocation.source.slot_index}, *place);
        }
    }

    // Returns a copy of its own, which the caller may repoint and resize; the donor's bytes are
    // shared with other readers and must not change. A variant's bytes come from the plan's object
    // copies when it holds them.
    std::optional<Bytes> source_record(const PcgObjectAllocation& allocation, Donor& donor) const {
        const PcgObjectKey& key = allocation.source;
        if (!key.variant.empty()) {
            auto copy = plan_.object_copies.find(key.object_id());
            if (copy != plan_.object_copies.end()) return copy->second.blob;
        }
        const PcgBankMap* bank = find_bank(*donor.inventory, key.object_type, key.bank_label);
        if (!bank || key.slot_index < 0 || key.slot_index >= static_cast<std::int64_t>(bank->slots.size()))
            return std::nullopt;
        const std::int64_t offset = bank->slots[static_cast<std::size_t>(key.slot_index)].offset;
        const Bytes& bytes = donor.bytes();
        // The sign tests come before the casts, as a negative offset would turn into a huge
        // unsigned one. Two non-negative 64-bit values add up to at most 2^64 - 2, so the unsigned
        // sum cannot wrap.
        if (offset < 0 || bank->object_size <= 0 ||
            static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(bank->object_size) > bytes.size())
            return std::nullopt;
        const auto first = bytes.begin() + offset;
        return Bytes(first, first + bank->object_size);
    }

    // Each early return leaves the slot's bytes as they were and adds a blocking text. A missing
    // Program found while repointing also adds one, yet the record is still written and counted.
    void write(const PcgObjectAllocation& allocation) {
        const PcgObjectKey& key = allocation.source;
        const std::string name = display_name(key);
        Donor& donor = donors_.of(key.source_pcg_path);
        const PcgBankMap* bank = target_bank(inventory_, allocation);
        const std::string where = key.object_type + " " + allocation.target_bank_label + " " +
                                  zero_padded(allocation.target_slot_index);
        if (!bank || allocation.target_slot_index >= static_cast<std::int64_t>(bank->slots.size())) {
            out_.blocking.push_back("'" + name + "' cannot be fitted into " + where + ": " + your_set(plan_.own_set) +
                                    " has no such slot.");
            return;
        }
        const PcgObjectSlot& slot = bank->slots[static_cast<std::size_t>(allocation.target_slot_index)];
        const std::int64_t size = bank->object_size;
        // Four bytes at least, because the identity tag copied below is that long.
        if (slot.offset < 0 || size < 4 ||
            static_cast<std::uint64_t>(slot.offset) + static_cast<std::uint64_t>(size) > base_.size()) {
            out_.blocking.push_back("'" + name + "' cannot be fitted into " + where + ": the slot lies outside the file.");
            return;
        }
        std::optional<Bytes> record = source_record(allocation, donor);
        if (!record) {
            out_.blocking.push_back("'" + name + "' could not be read from its set.");
            return;
        }
        // References are rewritten while the record still has the donor's size. repoint_program
        // compares that size with the slot's to tell whether the sound's Drum Kits and Wave
        // Sequences can follow it.
        if (key.object_type == "Combination") repoint_timbres(*record, allocation, donor, name);
        else repoint_program(*record, donor, name, size);

        // A view of the slot in the base copy, not a copy of it: it must be used for the fitting
        // and the tag before the record is written over it.
        const ByteView original(base_.data() + slot.offset, static_cast<std::size_t>(size));
        if (static_cast<std::int64_t>(record->size()) != size) {
            try {
                // The record the slot holds now is handed over along with the wanted size. A
                // ValueError means the sizes cannot be reconciled, and its words end the blocking
                // text.
                record = adapt_object_blob(*record, size, original).first;
            } catch (const ValueError& fault) {
                out_.blocking.push_back("'" + name + "' cannot be fitted into " + where + ": " + fault.what());
                return;
            }
        }
        // A written record keeps the slot's identity tag (slot 000 included).
        std::copy(original.begin(), original.begin() + 4, record->begin());
        std::copy(record->begin(), record->end(), base_.begin() + slot.offset);
        ++out_.written;
    }

    // Where the Program a timbre is repointed to plays in the new set: a General MIDI Program
    // where it is, another set's Program where its allocation lands.
    std::optional<std::pair<std::int64_t, std::int64_t>> replacement_place(const Replacement& replacement) const {
        if (replacement.gm) return std::pair{replacement.device_bank_id, replacement.slot};
        // The replacement is known by its device bank id alone, so the key carries that number as
        // text in place of a bank label: id 17 becomes "17". It matches allocations whose source
        // was keyed the same way.
        const PcgObjectKey wanted{replacement.source_pcg_path, "Program", std::to_string(replacement.device_bank_id),
                                  replacement.slot, "", ""};
        // A match that has no output place does not end the search; a later allocation of the same
        // Program may have one.
        for (const PcgObjectAllocation& other : plan_.object_allocations)
            if (other.source.object_id() == wanted.object_id())
                if (auto place = output_place(other)) return place;
        return std::nullopt;
    }

    // Works in three passes: the donor's program map moves every reference it knows, the plan's
    // own rows then overrule it for single timbres, and what neither covered is reported.
    void repoint_timbres(Bytes& record, const PcgObjectAllocation& allocation, const Donor& donor,
                         const std::string& name) {
        // Decoded before the rewrite, because the last pass asks about the donor's places. Once
        // {3, 12} has become {5, 40}, looking up {5, 40} in the donor's map would ask about
        // another Program.
        const std::vector<timbres::CombiTimbre> before = timbres::decode_combi_timbres(record);
        timbres::rewrite_combi_timbre_programs(record, donor.programs, false);
        const std::map<int, Replacement> rows = repoint_rows_for_key(plan_, allocation.source);
        const std::size_t table = timbres::program_table_offset(record);
        for (const auto& [index, replacement] : rows) {
            // The index counts from 0, so index 2 lies two strides past the table's start; the
            // texts for the user say timbre 3.
            const std::size_t entry = table + timbres::PROGRAM_TABLE_STRIDE * static_cast<std::size_t>(index);
            const auto mode = timbres::timbre_mode(record, entry);
            // A timbre that drives external gear, or whose mode cannot be read, keeps its bytes
            // and brings no text.
            if (!mode || mode->first == timbres::STATUS_EXT || mode->first == timbres::STATUS_EX2) continue;
            const std::optional<std::pair<std::int64_t, std::int64_t>> place = replacement_place(replacement);
            // Bank id and slot are stored in one byte each. Without this check a slot of 256 would
            // be cut to 0 and the timbre would play another Program.
            if (!place || place->first < 0 || place->first > 255 || place->second < 0 || place->second > 255) {
                out_.blocking.push_back("'" + name + "' timbre " + std::to_string(index + 1) +
                                        " plays a Program that is not in " + your_set(plan_.own_set) + " (" +
                                        place_text("Program", replacement.device_bank_id, replacement.slot, platform_) +
                                        ").");
                continue;
            }
            record[entry + timbres::PROGRAM_SLOT_OFFSET] = static_cast<std::uint8_t>(place->second);
            record[entry + timbres::PROGRAM_BANK_ID_OFFSET] = static_cast<std::uint8_t>(place->first);
        }
        for (const timbres::CombiTimbre& timbre : before) {
            // A timbre with a row was settled or reported above, so it is not told twice. One that
            // does not play needs no Program.
            if (!timbre.plays || rows.contains(timbre.timbre_index) || on_gm_bank(timbre.device_bank_id)) continue;
            if (donor.programs.contains({timbre.device_bank_id, timbre.program_slot})) continue;
            const std::string text = "'" + name + "' timbre " + std::to_string(timbre.timbre_index + 1) +
                                     " plays a Program that is not in " + your_set(plan_.own_set) + " (" +
                                     place_text("Program", timbre.device_bank_id, timbre.program_slot, platform_) +
                                     ").";
            // Kept, it would play whatever the new set holds there.
            if (donor_holds_program(donor, timbre.device_bank_id, timbre.program_slot)) out_.blocking.push_back(text);
            else out_.warnings.push_back(text);
        }
    }

    void repoint_program(Bytes& record, const Donor& donor, const std::string& name, std::int64_t target_size) {
        // Taken before the rewrite for the same reason as the timbres: the check below needs the
        // place in the donor, not the new one.
        const auto track = tracks::drum_track_reference(record);
        tracks::rewrite_drum_track_program(record, donor.programs);
        // Blocks only when the donor holds the Program and no allocation carries it: the untouched
        // reference would play whatever the new set has at that place.
        if (track && !on_gm_bank(track->device_bank_id) && !donor.programs.contains(track->key()) &&
            donor_holds_program(donor, track->device_bank_id, track->program_slot))
            out_.blocking.push_back("'" + name + "' plays a Drum Track Program that is not in " + your_set(plan_.own_set) +
                                    " (" +
                                    place_text("Program", track->device_bank_id, track->program_slot, platform_) +
                                    ").");
        if (donor.duderu && platform_ == MODEL_NAUTILUS) {
            const MsRemapResult remapped = remap_bank_chunk_ms_refs(record, static_cast<std::int64_t>(record.size()), 1, 0);
            if (!remapped.unmapped.empty())
                out_.warnings.push_back("'" + name + "' plays " + std::to_string(remapped.unmapped.size()) +
                                        " DUDERU multisample(s) the NAUTILUS does not have; they stay as they are.");
        }
        // The carrier passes over records of another size, so their set objects stay behind.
        if (static_cast<std::int64_t>(record.size()) != target_size) {
            // The text names the first object found, even when the sound plays several.
            const std::vector<object_carrying::SetObjectPosition> objects = object_carrying::object_positions(record);
            if (!objects.empty())
                out_.warnings.push_back("'" + name + "' plays " +
                                        (objects.front().kind == object_carrying::KIT ? "Drum Kit " : "Wave Sequence ") +
                                        std::to_string(objects.front().number) +
                                        ", which cannot travel with a sound made for the other keyboard.");
        }
    }

    // Changed in place, at the offsets inventory_ gives, so the two must describe the same file
    // layout.
    Bytes& base_;
    const PcgInventory& inventory_;
    const PcgMergePlan& plan_;
    std::string platform_;
    // Bank label to device bank id, for the Program banks of the set being written.
    std::map<std::string, std::int64_t> output_ids_;
    Donors donors_;
    RecordWrite out_;
};

}  // namespace

// `inventory` must be the one parsed from `base` as it stands, as its offsets decide where records
// go. Blocking texts are returned, not thrown, and by then `base` may already hold other records.
RecordWrite write_allocated_records(Bytes& base, const PcgInventory& inventory, const PcgMergePlan& plan,
                                    std::string_view platform, const SetsByFile& donor_sets) {
    return RecordWriter(base, inventory, plan, std::string(platform), donor_sets).run();
}

void PackageBuild::write_records() {
    bool any = false;
    for (const PcgObjectAllocation& allocation : plan_.object_allocations) any = any || allocation.status == "transplanted";
    // With nothing to write, the working copy is not asked for change and no count is told.
    if (!any) return;
    // The working copy's inventory as it stands: the records change only the bytes of their slots.
    const std::shared_ptr<const PcgInventory> inventory = pcg_inventory();
    // The shared pointer above keeps the inventory alive through the whole write, since the writer
    // holds it only by reference.
    RecordWrite written = write_allocated_records(changed_pcg(), *inventory, plan_, pcg_platform_, plan_.sets);
    for (std::string& text : written.blocking) block(std::move(text));
    for (std::string& text : written.warnings) tell_user(std::move(text));
    result_.warnings.push_back("Records written: " + std::to_string(written.written) + ".");
}

}  // namespace quorvex::packager_detail
