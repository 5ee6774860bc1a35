// Rewriting references after moves: every change is checked first and made on copies, and the
// caller's buffers take the copies only when all of it succeeded.
#include <optional>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/ref_index.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex::ref_index {

namespace {

using ProgramMoves = std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>;

constexpr std::string_view KIND_CHANGE = "a tidy move cannot turn a Program into a Combination";

// ('Combination', 2, 5): the order in which owners are visited within a file.
std::string printed_owner(const Owner& owner) {
    // The result is a sort key compared as text, not as numbers: slot 10 comes before slot 5 of
    // the same bank, because "1" sorts before "5".
    const auto& [kind, bank, slot] = owner;
    std::string text = "(";
    text += quoted_text(kind);
    text += ", " + std::to_string(bank) + ", " + std::to_string(slot) + ")";
    return text;
}

// All the references of one owner in one file that a move touches. The pointers lead into the
// index, which must outlive the group and keep its references unchanged.
struct Group {
    std::string file;
    Owner owner;
    std::vector<const Reference*> references;
};

// Only references that may be retargeted, whose target moves and whose owner is not skipped are
// taken. Later code relies on this when it looks targets up in the remap with at().
std::vector<Group> groups_to_rewrite(const ReferenceIndex& index, const std::map<Coord, Coord>& remap,
                                     const std::set<Owner>& skip_owners) {
    // The file name leads the key, so all owners of one file come together. The map is needed only
    // for the order and is emptied into the vector.
    std::map<std::pair<std::string, std::string>, Group> ordered;
    for (const Reference& reference : index.references) {
        if (!reference.retargetable() || !remap.count(reference.target) || skip_owners.count(reference.owner)) continue;
        Group& group = ordered[{reference.file, printed_owner(reference.owner)}];
        group.file = reference.file;
        group.owner = reference.owner;
        group.references.push_back(&reference);
    }
    std::vector<Group> out;
    for (auto& [key, group] : ordered) out.push_back(std::move(group));
    return out;
}

// The buffers the rewrite works on: a copy of each file, made the first time it is written.
class Copies {
public:
    // `in_place`: the originals are the caller's scratch copies and are written themselves.
    Copies(FileBuffers& originals, bool in_place) : originals_(originals), in_place_(in_place) {}
    // Returns the buffer to write to. In copying mode the first call for a file copies it and
    // later calls return that same copy, so changes by several owners add up. Map entries do not
    // move, so a returned reference stays valid when another file is copied.
    Bytes& of(const std::string& file) {
        if (in_place_) {
            auto own = originals_.find(file);
            if (own == originals_.end()) throw KeyError::missing(file);
            return own->second;
        }
        auto found = copies_.find(file);
        if (found != copies_.end()) return found->second;
        auto original = originals_.find(file);
        if (original == originals_.end()) throw KeyError::missing(file);
        return copies_.emplace(file, original->second).first->second;
    }
    // Replaces only the files that were written. In place there are no copies and nothing happens.
    // The copies are moved out, so this has to be the last use.
    void commit(FileBuffers& buffers) {
        for (auto& [file, bytes] : copies_) buffers[file] = std::move(bytes);
    }

private:
    // Held by reference, so the caller's buffers must outlive this object.
    FileBuffers& originals_;
    bool in_place_ = false;
    std::map<std::string, Bytes> copies_;
};

// Finds the owner's record and proves that it lies inside the buffer. The rewriters depend on
// this, since they form iterators from offset and size without a check of their own.
const ObjectEntry& owner_entry(const ReferenceIndex& index, const Owner& owner, const Bytes& primary) {
    const auto& [kind, bank, slot] = owner;
    const ObjectEntry* entry = index.objects.find(Coord{kind, bank, slot});
    if (!entry) throw ValueError(kind + " " + std::to_string(bank) + "/" + std::to_string(slot) + " is not in the index");
    // The signs are tested first, because a negative value would become a huge one in the casts.
    if (entry->offset < 0 || entry->size < 0 ||
        !ByteView(primary).contains(static_cast<std::size_t>(entry->offset), static_cast<std::size_t>(entry->size)))
        throw ValueError(kind + " " + std::to_string(bank) + "/" + std::to_string(slot) +
                         ": the record does not lie inside the file");
    return *entry;
}

// The writable slot record at `at` of one file's Set Lists.
Sbk1SlotPlace slot_place(const ReferenceIndex& index, const Reference& reference) {
    // Works back from the byte offset in the reference to a list and slot. With first slot at 1000
    // and records of 500 bytes, offset 2500 gives distance 1500 and slot 3.
    auto places = index.set_list_places.find(reference.file);
    if (places != index.set_list_places.end()) {
        for (const Sbk1SetListPlace& place : places->second) {
            const std::int64_t first = place.slot_offset(0);
            const std::int64_t distance = reference.at - first;
            // The offset must fall exactly on the start of a record; one before this list or
            // between two records sends the search on to the next list.
            if (distance < 0 || distance % place.record_size != 0) continue;
            const std::int64_t slot = distance / place.record_size;
            // A distance that divides evenly can still lie past the last slot, in a later list, so
            // the search goes on.
            if (slot < SET_LIST_SLOT_COUNT) return Sbk1SlotPlace{place, slot};
        }
    }
    throw ValueError(say(reference) + ": the slot record cannot be written");
}

// What a Set List slot is written with: its place, bank byte and number. Refused here, before
// anything is written, when the move cannot be written so that the slot reads it back.
struct SlotWrite {
    Sbk1SlotPlace place;
    std::int64_t bank_byte = 0;
    std::int64_t patch = 0;
};

// Works out the complete write without touching a buffer, so each refusal for a slot can come
// before the first change.
SlotWrite plan_slot(const ReferenceIndex& index, const Reference& reference, const Coord& moved_to) {
    if (moved_to.kind != reference.target.kind) throw ValueError(std::string(KIND_CHANGE));
    if (moved_to.slot < 0 || moved_to.slot > 127)
        throw ValueError("patch must be 0..127, got " + std::to_string(moved_to.slot));
    // Stands in when the file has no codec. It needs a name of its own because the reference below
    // may bind to it until the function returns.
    const SetListBankCodec empty;
    auto codec_found = index.set_list_codecs.find(reference.file);
    const SetListBankCodec& codec = codec_found == index.set_list_codecs.end() ? empty : codec_found->second;
    const std::int64_t byte = codec.encode(moved_to.kind, moved_to.bank);
    if (byte < 0 || byte > SET_LIST_MAX_BANK)
        throw ValueError("bank must be 0..31 (a Set List cannot reach a bank above 31), got " + std::to_string(byte));
    // The byte has to read back as exactly the wanted bank. If bank 9 encodes to 3 but 3 decodes
    // to both 3 and 9, the move is refused, as the slot would become uncertain.
    if (codec.decode(moved_to.kind, byte) != std::vector<std::int64_t>{moved_to.bank})
        throw ValueError(say(reference) + ": bank " + std::to_string(moved_to.bank) + " cannot be written so that the slot plays it");
    return SlotWrite{slot_place(index, reference), byte, moved_to.slot};
}

// Covers the kits and wave sequences a Program plays, whose moves are not part of the Program
// moves.
void check_set_object_move(const Reference& reference, const Coord& moved_to) {
    if (moved_to.kind != reference.target.kind)
        throw ValueError("a tidy move cannot turn a Drum Kit or Wave Sequence into another kind of object");
    // The upper limit applies to the number that will be stored, not to the slot, while a negative
    // slot is refused on its own.
    const std::int64_t number = object_carrying::number_of(reference.field, moved_to.slot);
    if (moved_to.slot < 0 || number > object_carrying::INDEX_MASK)
        throw ValueError("a " + reference.field + " number must be 0..16383, got " + std::to_string(number));
}

// The group only tells which Combination to visit. The Program moves are applied to the record as
// a whole, and the report follows the changes that come back rather than the group's list.
void rewrite_combination(const Group& group, const ReferenceIndex& index, const ProgramMoves& moves, Copies& copies,
                         RewriteReport& report) {
    Bytes& primary = copies.of(std::string(PRIMARY));
    const ObjectEntry& entry = owner_entry(index, group.owner, primary);
    const auto offset = static_cast<std::ptrdiff_t>(entry.offset);
    // Works on a copy of the record, which goes back to the same offset with the same size, so
    // nothing behind it shifts.
    Bytes record(primary.begin() + offset, primary.begin() + offset + static_cast<std::ptrdiff_t>(entry.size));
    const auto changes = hd1_timbre_decoding::rewrite_combi_timbre_programs(record, moves, true);
    std::copy(record.begin(), record.end(), primary.begin() + offset);
    report.timbres += static_cast<std::int64_t>(changes.size());
    for (const auto& change : changes)
        report.rewritten.insert(Identity{group.file, group.owner, "timbre", change.timbre_index});
}

// Handles the fields one by one on a single copy of the record and stores it once at the end, so a
// Program with a moved Drum Track and two moved kits keeps all three changes.
void rewrite_program(const Group& group, const ReferenceIndex& index, const std::map<Coord, Coord>& remap,
                     const ProgramMoves& moves, Copies& copies, RewriteReport& report) {
    Bytes& primary = copies.of(std::string(PRIMARY));
    const ObjectEntry& entry = owner_entry(index, group.owner, primary);
    const auto offset = static_cast<std::ptrdiff_t>(entry.offset);
    Bytes record(primary.begin() + offset, primary.begin() + offset + static_cast<std::ptrdiff_t>(entry.size));
    for (const Reference* reference : group.references) {
        if (reference->field == "drumTrack") {
            // False means that nothing was changed, and then nothing is counted or reported.
            if (!hd1_kit_track_decoding::rewrite_drum_track_program(record, moves)) continue;
            ++report.drum_tracks;
            report.rewritten.insert(reference->identity());
        } else if (reference->field == "kit" || reference->field == "wsq") {
            // The new place comes from the target noted in the index, not from the bytes now in
            // the record. Two kits that swap places therefore end up exchanged, not merged.
            const Coord& moved_to = remap.at(reference->target);
            // The reference counts from the start of the file and the record copy from its own
            // start, hence the subtraction.
            object_carrying::set_number(record, static_cast<std::size_t>(reference->at - entry.offset),
                                        object_carrying::number_of(reference->field, moved_to.slot));
            report.rewritten.insert(reference->identity());
            // The choice yields the counter itself, so the increment lands in the report.
            ++(reference->field == "kit" ? report.kits : report.wave_sequences);
        }
    }
    std::copy(record.begin(), record.end(), primary.begin() + offset);
}

}  // namespace

// Runs twice over the same groups: first to check and plan, then to write. The index must describe
// the buffers as they are now, since its offsets are used as they stand.
RewriteReport rewrite_references(FileBuffers& buffers, const ReferenceIndex& index, const std::map<Coord, Coord>& remap,
                                 const std::set<Owner>& skip_owners, RewriteCopies copy_mode) {
    RewriteReport report;
    // With no moves even a missing primary buffer is not an error.
    if (remap.empty()) return report;
    ProgramMoves moves;
    // Kits and wave sequences are left out here and go through the remap directly. The kind of the
    // destination is not kept in this table.
    for (const auto& [from, to] : remap)
        if (from.kind == PROGRAM) moves[{from.bank, from.slot}] = {to.bank, to.slot};
    if (!buffers.count(std::string(PRIMARY))) throw KeyError::missing(PRIMARY);

    // Every refusal comes before the first write.
    const std::vector<Group> groups = groups_to_rewrite(index, remap, skip_owners);
    // Keyed by the address of the reference in the index, which is the same in both passes.
    std::map<const Reference*, SlotWrite> slot_writes;
    for (const Group& group : groups) {
        const std::string& kind = std::get<0>(group.owner);
        if (kind == SET_LIST) {
            if (!buffers.count(group.file)) throw KeyError::missing(group.file);
            for (const Reference* reference : group.references)
                slot_writes.emplace(reference, plan_slot(index, *reference, remap.at(reference->target)));
        } else if (kind == COMBINATION || kind == PROGRAM) {
            // Called only for its refusals. The returned entry is looked up again when the record
            // is written.
            owner_entry(index, group.owner, buffers.at(std::string(PRIMARY)));
            for (const Reference* reference : group.references)
                if (reference->field == "kit" || reference->field == "wsq")
                    check_set_object_move(*reference, remap.at(reference->target));
        }
    }

    // With None the writes go straight into the caller's buffers, and a failure halfway leaves
    // those partly changed. Otherwise they stay untouched until the commit.
    Copies copies(buffers, copy_mode == RewriteCopies::None);
    for (const Group& group : groups) {
        const std::string& kind = std::get<0>(group.owner);
        if (kind == COMBINATION) {
            rewrite_combination(group, index, moves, copies, report);
        } else if (kind == PROGRAM) {
            rewrite_program(group, index, remap, moves, copies, report);
        } else if (kind == SET_LIST) {
            Bytes& data = copies.of(group.file);
            for (const Reference* reference : group.references) {
                // Each Set List reference was planned in the first pass, so the entry is there.
                const SlotWrite& write = slot_writes.at(reference);
                repoint_sbk1_slot(data, write.place, write.bank_byte, write.patch);
                ++report.set_list_slots;
                report.rewritten.insert(reference->identity());
            }
        }
    }
    // Comes after every write, so in copying mode an exception before this point leaves all
    // buffers as they were.
    copies.commit(buffers);
    return report;
}

}  // namespace quorvex::ref_index
