// set_tidying_apply: applying one stored change to a set's bytes, and proving it.
//
// A change is read whole and checked before anything is written, then written into scratch copies
// of the buffers (references first, then moved records, Init records, copies, replacements, names,
// field writes and Set List writes), and the changed bytes are indexed again and compared with the
// set as it was. Only a change that passes every test reaches the caller's buffers; a refused one
// leaves them byte for byte as they were.
//
// Records are written whole: an object's `size` bytes run from its name on, so for Programs and
// Combinations their last 4 bytes lie in the next slot's first 4. Moves, copies, replacements and
// Init writes carry all `size` bytes from the name and leave the 4 bytes before the name alone;
// replacement and Init records are given in that same form (the name first) for every kind.
#include "core/tidy/set_tidying.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "core/platform/model_profile.hpp"
#include "core/setlists/edit_validation.hpp"
#include "core/setlists/list_editing.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "files/names/byte_text.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::set_tidying {

namespace {

using ref_index::ObjectEntry;
using ref_index::Owner;
using ref_index::Reference;
using ref_index::ReferenceIndex;

constexpr std::string_view APPLY_NOT_READ = "The tidy could not be read: ";
constexpr std::string_view APPLY_BYTES_CHANGED = "The set's bytes are not what the tidy expected. Tidy it again.";
constexpr std::string_view APPLY_PART_PLAYS =
    "The tidy would change a part that plays, so nothing was changed. Tidy it again.";
constexpr std::string_view APPLY_OTHER_SIZE = "A sound of another size cannot go into this slot.";

bool apply_read_fault(const std::exception& fault) {
    return dynamic_cast<const ValueError*>(&fault) || dynamic_cast<const TypeError*>(&fault) ||
           dynamic_cast<const KeyError*>(&fault) || dynamic_cast<const Json::exception*>(&fault);
}

// "Program 3/007 is not in this set's file."
std::string apply_missing_slot(const Coord& coord) {
    return kind_words(coord.kind) + " " + std::to_string(coord.bank) + "/" + zero_padded(coord.slot) +
           " is not in this set's file.";
}

const ObjectEntry& apply_entry(const ReferenceIndex& index, const Coord& coord) {
    const ObjectEntry* found = index.objects.find(coord);
    if (!found) throw TidyError(apply_missing_slot(coord));
    return *found;
}

std::string apply_pool(std::string_view kind, std::string_view tag, std::int64_t size) {
    return std::string(kind) + "|" + std::string(tag) + "|" + std::to_string(size);
}


// Two hexadecimal digits a byte, either case, blanks allowed between the pairs.
Bytes apply_hex_decode(const Json& value) {
    if (!value.is_string()) throw TypeError("the bytes of a field write must be hexadecimal text");
    const std::string& text = value.get_ref<const std::string&>();
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size() || digit(text[i]) < 0 || digit(text[i + 1]) < 0)
            throw ValueError("non-hexadecimal number found in the bytes of a field write");
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
        i += 2;
    }
    return out;
}

// An ordered map of addresses: first place kept, the later target wins.
struct ApplyPairs {
    std::vector<std::pair<Coord, Coord>> items;
    std::map<Coord, std::size_t> where;
    std::size_t given = 0;

    void set(const Coord& from, const Coord& to) {
        ++given;
        auto [at, added] = where.emplace(from, items.size());
        if (added) items.emplace_back(from, to);
        else items[at->second].second = to;
    }
    bool contains(const Coord& coord) const { return where.contains(coord); }
    std::map<Coord, Coord> as_map() const { return {items.begin(), items.end()}; }
    std::vector<std::pair<Coord, Coord>> sorted() const {
        std::vector<std::pair<Coord, Coord>> out = items;
        std::sort(out.begin(), out.end());
        return out;
    }
};

const Json& apply_list_of(const Json& value, const char* what) {
    if (!value.is_array()) throw TypeError(std::string(what) + " must be a list");
    return value;
}

ApplyPairs apply_read_pairs(const Json& value, const char* what) {
    ApplyPairs out;
    for (const Json& pair : apply_list_of(value, what)) {
        if (!pair.is_array() || pair.size() != 2) throw ValueError("a pair must hold two slot addresses");
        out.set(Coord::from_list(pair[0]), Coord::from_list(pair[1]));
    }
    return out;
}

const Json& apply_required(const Json& item, const char* key) {
    if (!item.is_object()) throw TypeError("an entry must be a map");
    auto found = item.find(key);
    if (found == item.end()) throw KeyError::missing(key);
    return *found;
}

struct ApplyReplace {
    Coord coord;
    Bytes record;
    Json expect;
};

// The change read whole, before anything in it is checked against the set.
struct ApplyChange {
    ApplyPairs moves, repoints, copies, redirects;
    std::vector<Coord> init_slots;
    std::vector<std::pair<Coord, std::string>> renames;
    std::vector<ApplyReplace> replaces;
    std::set<Coord> emptied;  // the Init slots
    bool edit = false;        // copies, redirects, renames, replacements or Set List writes
};

bool apply_is_sound(std::string_view kind) { return kind == ref_index::PROGRAM || kind == ref_index::COMBINATION; }


// Writes the `size` bytes from the name on. The last Program or Combination of a bank keeps the
// bank's 4 closing bytes: with anything but zeros there the bank no longer reads as one, and the
// banks after it are lost.
void apply_write_whole(Bytes& primary, const ReferenceIndex& index, const ObjectEntry& entry, ByteView record) {
    if (record.size() != static_cast<std::size_t>(std::max<std::int64_t>(entry.size, 0)))
        throw TidyError(std::string(APPLY_OTHER_SIZE));
    const Coord& coord = entry.coord;
    const bool bank_end = apply_is_sound(coord.kind) && !index.objects.contains(Coord{coord.kind, coord.bank, coord.slot + 1});
    if (bank_end && record.size() >= ref_index::TAG_SIZE) record = record.sub(0, record.size() - ref_index::TAG_SIZE);
    try {
        object_carrying::write_record(primary, static_cast<std::size_t>(entry.offset), record.size(), record);
    } catch (const ValueError&) {
        std::throw_with_nested(TidyError(std::string(APPLY_BYTES_CHANGED)));
    }
}

void apply_write_name(Bytes& primary, const ObjectEntry& entry, std::string_view name) {
    Bytes field = korg_bytes(name, ref_index::NAME_SIZE);
    field.resize(ref_index::NAME_SIZE, 0);
    ByteWriter writer(primary);
    const auto at = static_cast<std::size_t>(entry.offset) + ref_index::TAG_SIZE;
    if (entry.offset < 0 || !writer.contains(at, field.size())) throw TidyError(std::string(APPLY_BYTES_CHANGED));
    writer.bytes(at, field);
}

// The copies, redirects, replacements and renames of an edit, against each other, the moves,
// repoints and Init slots of the same change, and the set before it.
void apply_validate_edit_map(const ReferenceIndex& index, ByteView primary, const ApplyChange& change,
                             const PcgInventory* inventory) {
    const ApplyPairs &moves = change.moves, &repoints = change.repoints, &copies = change.copies,
                     &redirects = change.redirects;
    const std::set<Coord>& emptied = change.emptied;
    const std::vector<std::pair<Coord, std::string>>& renames = change.renames;
    const std::vector<ApplyReplace>& replaces = change.replaces;
    std::set<Coord> touched(emptied.begin(), emptied.end());
    for (const auto& [from, to] : moves.items) touched.insert({from, to});
    for (const auto& [from, to] : repoints.items) touched.insert(from);

    std::set<Coord> copy_targets;
    for (const auto& [from, to] : copies.items) copy_targets.insert(to);
    if (copy_targets.size() < copies.items.size()) throw TidyError("Two sounds would go into the same slot.");

    std::optional<slot_occupancy::KnownInits> known;
    auto is_free = [&](const Coord& coord) {
        if (!known) known = tidy_known(primary, Json::object(), inventory);
        return slot_condition_at(index, primary, coord, *known) == slot_occupancy::FREE;
    };
    for (const auto& [from, to] : copies.items) {
        const ObjectEntry& source = apply_entry(index, from);
        const ObjectEntry& target = apply_entry(index, to);
        if (from.kind != to.kind || source.tag != target.tag || source.size != target.size)
            throw TidyError("'" + source.name + "' cannot go to a bank of another kind or size.");
        if (touched.contains(to) || copies.contains(to)) throw TidyError("A slot would be filled twice by the same change.");
        if (!is_free(to)) throw TidyError((target.name.empty() ? "A sound" : target.name) + " is in the slot the copy would go to.");
        for (const Reference& reference : index.refs_to(to)) {
            const std::string& owner_kind = std::get<0>(reference.owner);
            if (owner_kind == ref_index::PROGRAM || owner_kind == ref_index::COMBINATION) {
                const Coord owner{owner_kind, std::get<1>(reference.owner), std::get<2>(reference.owner)};
                if (index.objects.contains(owner) && is_free(owner)) continue;
            }
            if (reference.retargetable() || !reference.verified)
                throw TidyError("Something in this set still names the empty slot the copy would go to.");
        }
    }
    for (const auto& [from, to] : redirects.items) {
        const ObjectEntry& source = apply_entry(index, from);
        const ObjectEntry& target = apply_entry(index, to);
        if (!emptied.contains(from) || from == to)
            throw TidyError("A sound's users can only be pointed elsewhere when the sound itself is set to Init.");
        if (from.kind != to.kind || touched.contains(to) || redirects.contains(to))
            throw TidyError("'" + source.name + "' cannot be replaced by '" + target.name + "'.");
    }
    for (const ApplyReplace& replace : replaces) {
        const ObjectEntry& entry = apply_entry(index, replace.coord);
        if (touched.contains(replace.coord) || copy_targets.contains(replace.coord) ||
            static_cast<std::int64_t>(replace.record.size()) != entry.size)
            throw TidyError("'" + entry.name + "' cannot be replaced by a sound of another size.");
    }
    for (const auto& [coord, name] : renames) {
        (void)apply_entry(index, coord);
        if (touched.contains(coord)) throw TidyError("A sound cannot be renamed by the change that moves it.");
    }
}

// A moved Set List slot's SDB1 copy follows its SBK1 record, when the two agreed before the move.
void apply_follow_sdb1(ref_index::FileBuffers& work, const ref_index::FileBuffers& start, const ReferenceIndex& index,
                       const std::set<ref_index::Identity>& rewritten,
                       const std::map<std::string, PcgInventory>* inventories) {
    std::map<std::string, std::vector<const Reference*>> by_file;
    for (const Reference& reference : index.references)
        if (reference.field == "setList" && rewritten.contains(reference.identity()))
            by_file[reference.file].push_back(&reference);
    for (const auto& [file, slots] : by_file) {
        auto before = start.find(file);
        auto after = work.find(file);
        if (before == start.end() || after == work.end()) continue;
        const ByteView old_bytes(before->second);
        std::optional<list_editing::ListLayout> layout;
        try {
            auto inventory = inventories ? inventories->find(file) : std::map<std::string, PcgInventory>::const_iterator();
            if (inventories && inventory != inventories->end()) layout.emplace(old_bytes, inventory->second);
            else layout.emplace(old_bytes);
        } catch (const ValueError&) {
            continue;  // the slots were read, so this only means the file keeps no SDB1 copies we can place
        }
        for (const Reference* slot : slots) {
            const std::int64_t list = std::get<1>(slot->owner), number = std::get<2>(slot->owner);
            auto sdb = layout->sdb.find(list);
            if (sdb == layout->sdb.end() || number < 0 || number >= static_cast<std::int64_t>(sdb->second.slots.size()))
                continue;
            const std::int64_t copy_at = sdb->second.slots[static_cast<std::size_t>(number)].offset;
            const std::int64_t record_at = slot->at + SBK1_SLOT_TYPE_OFFSET;
            if (copy_at < 0 || record_at < 0) continue;
            const auto copy = static_cast<std::size_t>(copy_at), record = static_cast<std::size_t>(record_at);
            if (!old_bytes.contains(copy, 4) || !old_bytes.contains(record, 4)) continue;
            if (!std::equal(old_bytes.begin() + copy, old_bytes.begin() + copy + 4, old_bytes.begin() + record)) continue;
            Bytes& bytes = after->second;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(record), 4, bytes.begin() + static_cast<std::ptrdiff_t>(copy));
        }
    }
}

// A copy of the buffers, written into the spare's storage where it holds a buffer of the same role:
// a replay of a large set then neither allocates nor faults in fresh pages for every change.
ref_index::FileBuffers apply_scratch(const ref_index::FileBuffers& buffers, std::optional<ref_index::FileBuffers>& spare) {
    if (!spare) return buffers;
    ref_index::FileBuffers work = std::move(*spare);
    spare.reset();
    for (auto it = work.begin(); it != work.end();) it = buffers.contains(it->first) ? std::next(it) : work.erase(it);
    for (const auto& [role, bytes] : buffers) work[role] = bytes;
    return work;
}

std::map<std::string, std::pair<const std::uint8_t*, std::size_t>> apply_stamp(const ref_index::FileBuffers& buffers) {
    std::map<std::string, std::pair<const std::uint8_t*, std::size_t>> out;
    for (const auto& [role, bytes] : buffers) out[role] = {bytes.data(), bytes.size()};
    return out;
}

// The set as it was before the change: the caller's bytes, their index and, when the chain holds
// them, the inventories read from exactly these bytes.
struct ApplyBefore {
    const ref_index::FileBuffers& buffers;
    ByteView primary;
    const ReferenceIndex& index;
    const std::map<std::string, PcgInventory>* inventories = nullptr;

    const PcgInventory* primary_inventory() const {
        if (!inventories) return nullptr;
        auto found = inventories->find(std::string(ref_index::PRIMARY));
        return found == inventories->end() ? nullptr : &found->second;
    }
};

// The index of the bytes given: the caller's when it gave one, else the chain's, indexed afresh
// when the chain's was made of other bytes.
const ReferenceIndex& apply_index_before(ApplyChain& chain, const ReferenceIndex* given,
                                         const ref_index::FileBuffers& buffers, ByteView primary_before,
                                         std::optional<ByteView> companion_before) {
    if (given) return *given;
    if (!chain.index || chain.stamp != apply_stamp(buffers)) {
        chain.index.reset();
        chain.inventories.clear();
        PcgInventory& inventory = chain.inventories[std::string(ref_index::PRIMARY)] =
            parse_pcg_inventory_bytes(primary_before, {}, DEFAULT_PCG_MAX_DEPTH, 0);
        chain.index.emplace(ref_index::build_index(primary_before, companion_before, &inventory));
    }
    return *chain.index;
}

// A sample change is carried out on the sample files; it must not write the set's bytes.
void apply_refuse_set_writes(const Resolution& resolution) {
    if (!resolution.moves.empty() || !resolution.repoints.empty() || !resolution.initialise.empty() ||
        !resolution.field_writes.empty() || !resolution.copies.empty() || !resolution.renames.empty() ||
        !resolution.replaces.empty() || !resolution.redirects.empty() || set_list_writes(resolution.set_list) ||
        !resolution.marks.empty())
        throw TidyError("The change could not be read.");
}

ApplyReplace apply_read_replace(const Json& item) {
    ApplyReplace replace;
    replace.coord = Coord::from_list(apply_required(item, "coord"));
    replace.record = base64_bytes(json_str(apply_required(item, "record")), true);
    auto expect = item.find("expect");
    replace.expect = Json::object();
    if (expect != item.end() && json_truthy(*expect)) {
        if (!expect->is_object()) throw TypeError("the expected values of a replacement must be a map");
        replace.expect = *expect;
    }
    return replace;
}

// The change's slots and records, read whole before anything is checked against the set.
ApplyChange apply_read_change(const Resolution& resolution) {
    ApplyChange change;
    try {
        change.moves = apply_read_pairs(resolution.moves, "moves");
        change.repoints = apply_read_pairs(resolution.repoints, "repoints");
        for (const Json& slot : apply_list_of(resolution.initialise, "initialise"))
            change.init_slots.push_back(Coord::from_list(slot));
        change.copies = apply_read_pairs(resolution.copies, "copies");
        change.redirects = apply_read_pairs(resolution.redirects, "redirects");
        for (const Json& item : apply_list_of(resolution.renames, "renames")) {
            const Coord coord = Coord::from_list(apply_required(item, "coord"));
            auto name = item.find("name");
            change.renames.emplace_back(coord, name == item.end() || !json_truthy(*name) ? std::string() : json_str(*name));
        }
        for (const Json& item : apply_list_of(resolution.replaces, "replaces"))
            change.replaces.push_back(apply_read_replace(item));
    } catch (const std::exception& fault) {
        if (!apply_read_fault(fault)) throw;
        std::throw_with_nested(TidyError(std::string(APPLY_NOT_READ) + fault.what()));
    }
    change.emptied = std::set<Coord>(change.init_slots.begin(), change.init_slots.end());
    return change;
}

void apply_refuse_twice_named(const ApplyChange& change) {
    bool repoint_and_move = false;
    for (const auto& [from, to] : change.repoints.items) repoint_and_move = repoint_and_move || change.moves.contains(from);
    if (change.moves.items.size() < change.moves.given || change.repoints.items.size() < change.repoints.given ||
        change.emptied.size() < change.init_slots.size() || repoint_and_move)
        throw TidyError("The tidy names the same slot twice.");
}

bool apply_is_edit(const ApplyChange& change, const Resolution& resolution) {
    return !change.copies.items.empty() || !change.redirects.items.empty() || !change.renames.empty() ||
           !change.replaces.empty() || set_list_writes(resolution.set_list);
}

// The slots the moves leave and fill.
struct ApplyEnds {
    std::set<Coord> sources, targets;
};

// Refused when two moves fill one slot, or a slot is both filled and set to Init.
ApplyEnds apply_move_ends(const ApplyChange& change) {
    ApplyEnds ends;
    for (const auto& [from, to] : change.moves.items) {
        ends.sources.insert(from);
        ends.targets.insert(to);
    }
    if (ends.targets.size() < change.moves.items.size()) throw TidyError("Two sounds would go into the same slot.");
    for (const Coord& target : ends.targets)
        if (change.emptied.contains(target)) throw TidyError("A slot would be filled and emptied by the same tidy.");
    return ends;
}

// A move or repoint goes only to a slot of the same kind, tag and size.
void apply_check_same_shape(const ReferenceIndex& index, const ApplyChange& change) {
    for (const ApplyPairs* pairs : {&change.moves, &change.repoints})
        for (const auto& [from, to] : pairs->items) {
            const ObjectEntry& source = apply_entry(index, from);
            const ObjectEntry& target = apply_entry(index, to);
            if (from.kind != to.kind || source.tag != target.tag || source.size != target.size)
                throw TidyError("'" + source.name + "' cannot go to a bank of another kind or size.");
        }
}

// A sound a Set List slot or a Drum Track plays goes no further than the banks they can reach.
void apply_check_reach(const ReferenceIndex& index, const ApplyChange& change) {
    std::set<Coord> set_list_targets, drum_track_targets;
    const bool retargets = !change.moves.items.empty() || !change.repoints.items.empty() || !change.redirects.items.empty();
    const std::vector<Reference> no_references;
    for (const Reference& reference : retargets ? index.references : no_references) {
        if (reference.field == "setList") set_list_targets.insert(reference.target);
        if (reference.field == "drumTrack" && reference.retargetable()) drum_track_targets.insert(reference.target);
    }
    for (const ApplyPairs* pairs : {&change.moves, &change.repoints, &change.redirects})
        for (const auto& [from, to] : pairs->items)
            if (set_list_targets.contains(from) && to.bank > ref_index::SET_LIST_MAX_BANK)
                throw TidyError("'" + apply_entry(index, from).name +
                                "' is in a Set List, and a Set List cannot reach that bank.");
    for (const ApplyPairs* pairs : {&change.moves, &change.repoints, &change.redirects})
        for (const auto& [from, to] : pairs->items) {
            if (!drum_track_targets.contains(from)) continue;
            const ObjectEntry& source = apply_entry(index, from);
            if (to.bank > hd1_kit_track_decoding::max_program_device_bank_id(source.size))
                throw TidyError("'" + source.name + "' is played by a Drum Track, and a Drum Track cannot reach that bank.");
        }
}

// The change's Init records by pool, decoded, and as given (for the known Inits).
struct ApplyInits {
    std::map<std::string, Bytes> records;
    Json keyed = Json::object();

    const Bytes* for_slot(const Coord& coord, const ObjectEntry& entry) const {
        auto found = records.find(apply_pool(coord.kind, entry.tag, entry.size));
        return found == records.end() ? nullptr : &found->second;
    }
};

ApplyInits apply_read_inits(const Json& inits) {
    ApplyInits out;
    if (!json_truthy(inits)) return out;
    try {
        if (!inits.is_object()) throw TypeError("the Init records must be a map");
        for (const auto& [key, value] : inits.items()) {
            if (!value.is_string()) throw TypeError("an Init record must be base64 text");
            out.records[key] = base64_bytes(value.get_ref<const std::string&>(), true);
            out.keyed[key] = value;
        }
    } catch (const std::exception& fault) {
        if (!apply_read_fault(fault)) throw;
        std::throw_with_nested(TidyError("The tidy's Init sound could not be read."));
    }
    return out;
}

// The Init records the set is known to hold, worked out when first asked for: many changes never
// ask (a slot that reads as free by its own bytes needs none).
struct ApplyKnown {
    const ApplyBefore& before;
    const ResolveContext* context;
    const Json& init_keyed;
    std::optional<slot_occupancy::KnownInits> known;

    const slot_occupancy::KnownInits& get() {
        if (known) return *known;
        if (context) {
            known = *file_known(*context);
            add_change_inits(*known, init_keyed);
        } else {
            known = tidy_known(before.primary, init_keyed, before.primary_inventory());
        }
        return *known;
    }
};

// Every slot a sound moves to is free, by its own bytes or as the known Inits judge it.
void apply_check_free_targets(const ReferenceIndex& index, ByteView primary_before, const ApplyEnds& ends,
                              const ApplyInits& inits, ApplyKnown& known) {
    for (const Coord& target : ends.targets) {
        if (ends.sources.contains(target)) continue;
        const ObjectEntry& entry = apply_entry(index, target);
        const std::optional<Bytes> record = object_record(primary_before, entry);
        const Bytes* init = inits.for_slot(target, entry);
        if (record && is_free_slot(target.kind, entry.name, *record, init ? std::optional<ByteView>(*init) : std::nullopt))
            continue;
        if (slot_condition_at(index, primary_before, target, known.get()) == slot_occupancy::FREE) continue;
        throw TidyError((entry.name.empty() ? std::string("A sound") : entry.name) + " is in the slot a sound would move to.");
    }
}

// Every slot set to Init has an Init record of its size.
void apply_check_init_records(const ReferenceIndex& index, const ApplyChange& change, const ApplyInits& inits) {
    for (const Coord& slot : change.init_slots) {
        const ObjectEntry& entry = apply_entry(index, slot);
        const Bytes* init = inits.for_slot(slot, entry);
        if (!init || static_cast<std::int64_t>(init->size()) != entry.size)
            throw TidyError("No Init " + kind_words(slot.kind) + " of this size for '" + entry.name + "'.");
    }
}

// Where each reference goes, and the owners whose references stay as they are: Init slots no move
// fills again, and free sound slots (what they name plays nothing).
struct ApplyRetargets {
    std::map<Coord, Coord> map;
    std::set<Owner> skip_owners, free_owners;
};

// The sound slots outside the moves' sources that name a retargeted slot and are free.
std::set<Owner> apply_free_owners(const ReferenceIndex& index, ByteView primary_before,
                                  const std::map<Coord, Coord>& retarget_map, const ApplyEnds& ends, ApplyKnown& known) {
    std::set<Owner> candidates;
    for (const Reference& reference : index.references) {
        const std::string& kind = std::get<0>(reference.owner);
        if (!retarget_map.contains(reference.target) || !apply_is_sound(kind)) continue;
        const Coord owner{kind, std::get<1>(reference.owner), std::get<2>(reference.owner)};
        if (!ends.sources.contains(owner)) candidates.insert(reference.owner);
    }
    std::set<Owner> free_owners;
    for (const Owner& owner : candidates) {
        const Coord coord{std::get<0>(owner), std::get<1>(owner), std::get<2>(owner)};
        if (index.objects.contains(coord) && slot_condition_at(index, primary_before, coord, known.get()) == slot_occupancy::FREE)
            free_owners.insert(owner);
    }
    return free_owners;
}

ApplyRetargets apply_retargets(const ReferenceIndex& index, ByteView primary_before, const ApplyChange& change,
                               const ApplyEnds& ends, ApplyKnown& known) {
    ApplyRetargets out;
    out.map = change.repoints.as_map();
    for (const ApplyPairs* pairs : {&change.moves, &change.redirects})
        for (const auto& [from, to] : pairs->items) out.map[from] = to;
    for (const Coord& slot : change.emptied)
        if (!ends.sources.contains(slot)) out.skip_owners.insert(ref_index::owner_of(slot));
    if (!out.map.empty()) out.free_owners = apply_free_owners(index, primary_before, out.map, ends, known);
    out.skip_owners.insert(out.free_owners.begin(), out.free_owners.end());
    return out;
}

// The moved, Init, copied and replacing records and the new names, into the scratch main file.
// Moved records are read after the references were rewritten, so a moved sound carries its
// repointed references; copies are read from the set as it was.
void apply_write_records(Bytes& primary, ByteView primary_before, const ReferenceIndex& index,
                         const ApplyChange& change, const ApplyInits& inits, ApplyReport& report) {
    std::map<Coord, Bytes> moved_records, copied_records;
    for (const auto& [from, to] : change.moves.items) {
        std::optional<Bytes> record = object_record(primary, apply_entry(index, from));
        if (!record) throw TidyError(std::string(APPLY_BYTES_CHANGED));
        moved_records[from] = std::move(*record);
    }
    for (const auto& [from, to] : change.copies.items) {
        std::optional<Bytes> record = object_record(primary_before, apply_entry(index, from));
        if (!record) throw TidyError(std::string(APPLY_BYTES_CHANGED));
        copied_records[from] = std::move(*record);
    }
    for (const auto& [from, to] : change.moves.sorted()) {
        apply_write_whole(primary, index, apply_entry(index, to), moved_records.at(from));
        ++report.moved;
    }
    std::vector<Coord> init_order = change.init_slots;
    std::sort(init_order.begin(), init_order.end());
    for (const Coord& slot : init_order) {
        const ObjectEntry& entry = apply_entry(index, slot);
        apply_write_whole(primary, index, entry, *inits.for_slot(slot, entry));
        ++report.initialised;
    }

    for (const auto& [from, to] : change.copies.sorted()) apply_write_whole(primary, index, apply_entry(index, to), copied_records.at(from));
    for (const ApplyReplace& replace : change.replaces) apply_write_whole(primary, index, apply_entry(index, replace.coord), replace.record);
    for (const auto& [coord, name] : change.renames) apply_write_name(primary, apply_entry(index, coord), name);
}

struct ApplyFieldWrite {
    std::string file;
    std::int64_t at = 0;
    Bytes old_bytes, new_bytes;
};

ApplyFieldWrite apply_read_field_write(const Json& write, const std::string& primary_role) {
    ApplyFieldWrite out;
    try {
        if (!write.is_object()) throw TypeError("a field write must be a map");
        auto named = write.find("file");
        out.file = named == write.end() || !json_truthy(*named) ? primary_role : json_str(*named);
        out.at = to_whole_number(apply_required(write, "at"));
        out.old_bytes = apply_hex_decode(apply_required(write, "old"));
        out.new_bytes = apply_hex_decode(apply_required(write, "new"));
    } catch (const std::exception& fault) {
        if (!apply_read_fault(fault)) throw;
        std::throw_with_nested(TidyError("The tidy could not be read."));
    }
    return out;
}

// The field writes, each only over the bytes it expects and only to switch off a part (a timbre
// whose status is Off); the references they write are exempt from the proof.
std::set<ref_index::Identity> apply_field_writes(ref_index::FileBuffers& work, const Json& field_writes,
                                                 const ReferenceIndex& index, const std::string& primary_role,
                                                 ApplyReport& report) {
    std::set<ref_index::Identity> exempt;
    std::map<std::pair<std::string, std::int64_t>, const Reference*> refs_by_place;
    if (!field_writes.is_array()) throw TidyError("The tidy could not be read.");
    if (!field_writes.empty())
        for (const Reference& reference : index.references) refs_by_place[{reference.file, reference.at}] = &reference;
    for (const Json& write : field_writes) {
        const auto [file, at, old_bytes, new_bytes] = apply_read_field_write(write, primary_role);
        auto buffer = work.find(file);
        if (buffer == work.end() || at < 0 || old_bytes.size() != new_bytes.size() ||
            !ByteView(buffer->second).contains(static_cast<std::size_t>(at), old_bytes.size()) ||
            !std::equal(old_bytes.begin(), old_bytes.end(), buffer->second.begin() + at))
            throw TidyError(std::string(APPLY_BYTES_CHANGED));
        auto placed = refs_by_place.find({file, at});
        const Reference* reference = placed == refs_by_place.end() ? nullptr : placed->second;
        const std::optional<std::uint8_t> status_byte = ByteView(buffer->second).try_u8(static_cast<std::size_t>(at) + 2);
        const bool switched_off = new_bytes.size() == 2 && !refs_by_place.contains({file, at - 1}) && reference &&
                                  reference->field == "timbre" && status_byte &&
                                  ((*status_byte >> 5) & 7) == hd1_timbre_decoding::STATUS_OFF;
        if (!switched_off) throw TidyError(std::string(APPLY_PART_PLAYS));
        std::copy(new_bytes.begin(), new_bytes.end(), buffer->second.begin() + at);
        exempt.insert(reference->identity());
        ++report.field_writes;
    }
    return exempt;
}

ReferenceIndex apply_index_after(const ref_index::FileBuffers& work, const PcgInventory& after_inventory) {
    auto companion_after = work.find(std::string(ref_index::COMPANION));
    return ref_index::build_index(
        work.at(std::string(ref_index::PRIMARY)),
        companion_after == work.end() ? std::nullopt : std::optional<ByteView>(ByteView(companion_after->second)),
        &after_inventory);
}

// The slots whose references the proof lets go: emptied, filled by a move or free, less those a
// move leaves (they hold a sound again).
std::set<Coord> apply_dropped(const ApplyChange& change, const ApplyEnds& ends, const std::set<Owner>& free_owners) {
    std::set<Coord> dropped(change.emptied.begin(), change.emptied.end());
    dropped.insert(ends.targets.begin(), ends.targets.end());
    for (const Owner& owner : free_owners) dropped.insert(Coord{std::get<0>(owner), std::get<1>(owner), std::get<2>(owner)});
    for (const Coord& source : ends.sources) dropped.erase(source);
    return dropped;
}

// What an edit declares it changes, left to the edit's own check: references redirected on
// purpose or naming a replaced sound, Set List slots it wrote, and the slots its copies and
// replacements fill.
void apply_allow_edit(const ReferenceIndex& index, const ApplyChange& change,
                      const std::set<ref_index::Identity>& rewritten, const list_editing::TouchedSlots& touched_slots,
                      std::set<ref_index::Identity>& exempt, std::set<Coord>& dropped) {
    // Looked up only for rewritten references: most edits rewrite none.
    std::map<ref_index::Identity, const Reference*> refs_by_identity;
    if (!rewritten.empty())
        for (const Reference& reference : index.references) refs_by_identity[reference.identity()] = &reference;
    for (const ref_index::Identity& identity : rewritten) {
        auto found = refs_by_identity.find(identity);
        if (found != refs_by_identity.end() && change.redirects.contains(found->second->target)) exempt.insert(identity);
    }
    std::set<Coord> replaced_slots;
    for (const ApplyReplace& replace : change.replaces) replaced_slots.insert(replace.coord);
    std::set<list_editing::SlotKey> touched(touched_slots.keys().begin(), touched_slots.keys().end());
    for (const Reference& reference : index.references) {
        if (replaced_slots.contains(reference.target)) exempt.insert(reference.identity());
        if (reference.field == "setList" &&
            touched.contains({reference.file, std::get<1>(reference.owner), std::get<2>(reference.owner)}))
            exempt.insert(reference.identity());
    }
    for (const auto& [from, to] : change.copies.items) dropped.insert(to);
    dropped.insert(replaced_slots.begin(), replaced_slots.end());
}

std::vector<std::string> apply_edit_problems(const ReferenceIndex& index, const ref_index::FileBuffers& start_bytes,
                                             const ReferenceIndex& after, const ref_index::FileBuffers& work,
                                             const ApplyChange& change, const list_editing::TouchedSlots& touched_slots,
                                             const std::set<Owner>& free_owners) {
    edit_validation::EditDeclarations declared;
    declared.copies = change.copies.items;
    declared.redirects = change.redirects.items;
    for (const ApplyReplace& replace : change.replaces) {
        // The check reads a sound's record as its slot lays it out: 4 bytes before the name.
        Bytes laid_out = apply_is_sound(replace.coord.kind) ? object_carrying::shifted(replace.record) : replace.record;
        declared.replaces.push_back({replace.coord, std::move(laid_out), replace.expect});
    }
    declared.renames = change.renames;
    declared.touched_slots = touched_slots;
    declared.free_owners = free_owners;
    return edit_validation::check_edit(index, start_bytes, after, work, declared);
}

void apply_refuse_problems(const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string message = "We could not tidy this without changing what a part or Set List slot plays (";
    for (std::size_t i = 0; i < problems.size() && i < 3; ++i) message += (i ? "; " : "") + problems[i];
    if (problems.size() > 3) message += "\u2026";
    throw TidyError(message + ").");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ApplyReport apply_resolution(FileBuffers& buffers, const Resolution& resolution) {
    ApplyChain chain;
    return apply_resolution(buffers, resolution, chain);
}

ApplyReport apply_resolution(FileBuffers& buffers, const Resolution& resolution, ApplyChain& chain) {
    std::optional<FileBuffers> result;
    ApplyReport report = apply_resolution_to(buffers, resolution, chain, result);
    if (result) {
        buffers.swap(*result);
        chain.stamp = apply_stamp(buffers);
        chain.spare = std::move(*result);
    }
    return report;
}

ApplyReport apply_resolution_to(const FileBuffers& buffers, const Resolution& resolution, ApplyChain& chain,
                                std::optional<FileBuffers>& result) {
    const ref_index::ReferenceIndex* given = std::exchange(chain.given, nullptr);
    const ResolveContext* given_context = std::exchange(chain.given_context, nullptr);
    const std::string primary_role(ref_index::PRIMARY), companion_role(ref_index::COMPANION);
    auto primary_found = buffers.find(primary_role);
    if (primary_found == buffers.end()) throw KeyError::missing(primary_role);

    if (sample_writes(resolution.samples)) {
        apply_refuse_set_writes(resolution);
        return {};
    }

    // Everything is written into scratch copies and handed over only when the change checks out.
    // The caller's buffers stay the bytes from before the change until then.
    auto companion_found = buffers.find(companion_role);
    const ByteView primary_before(primary_found->second);
    const std::optional<ByteView> companion_before =
        companion_found == buffers.end() ? std::nullopt : std::optional<ByteView>(ByteView(companion_found->second));
    const ApplyBefore before{buffers, primary_before,
                             apply_index_before(chain, given, buffers, primary_before, companion_before),
                             given ? nullptr : &chain.inventories};
    const ReferenceIndex& index = before.index;

    // The change read whole and checked against itself and the set.
    ApplyChange change = apply_read_change(resolution);
    apply_refuse_twice_named(change);
    change.edit = apply_is_edit(change, resolution);
    if (change.edit) apply_validate_edit_map(index, primary_before, change, before.primary_inventory());
    const ApplyEnds ends = apply_move_ends(change);
    apply_check_same_shape(index, change);
    apply_check_reach(index, change);

    // Init records and the free-slot tests, still before any write.
    const ApplyInits inits = apply_read_inits(resolution.inits);
    ApplyKnown known{before, given_context, inits.keyed, std::nullopt};
    apply_check_free_targets(index, primary_before, ends, inits, known);
    apply_check_init_records(index, change, inits);
    const ApplyRetargets retargets = apply_retargets(index, primary_before, change, ends, known);

    // From here on only the scratch copies are written.
    ApplyReport report;
    ref_index::FileBuffers work = apply_scratch(buffers, chain.spare);
    const ref_index::RewriteReport rewrite_report =
        ref_index::rewrite_references(work, index, retargets.map, retargets.skip_owners, ref_index::RewriteCopies::None);
    report.repointed_fields = rewrite_report.total();
    apply_follow_sdb1(work, buffers, index, rewrite_report.rewritten, before.inventories);
    apply_write_records(work.at(primary_role), primary_before, index, change, inits, report);
    std::set<ref_index::Identity> exempt = apply_field_writes(work, resolution.field_writes, index, primary_role, report);
    list_editing::TouchedSlots touched_slots;
    if (set_list_writes(resolution.set_list))
        touched_slots = list_editing::apply_set_list(work, resolution.set_list, buffers, before.inventories);

    // The proof: the changed bytes indexed again, every reference compared with the set as it was.
    PcgInventory after_inventory = parse_pcg_inventory_bytes(ByteView(work.at(primary_role)), {}, DEFAULT_PCG_MAX_DEPTH, 0);
    ReferenceIndex after = apply_index_after(work, after_inventory);
    std::set<Coord> dropped = apply_dropped(change, ends, retargets.free_owners);
    if (change.edit) apply_allow_edit(index, change, rewrite_report.rewritten, touched_slots, exempt, dropped);
    std::vector<std::string> problems =
        ref_index::check_references(index, buffers, after, work, change.moves.as_map(), dropped, exempt);
    if (change.edit && problems.empty())
        problems = apply_edit_problems(index, buffers, after, work, change, touched_slots, retargets.free_owners);
    apply_refuse_problems(problems);

    // The proof's index is the index of the bytes the caller now holds: the next change of a
    // replay starts from it.
    chain.index.emplace(std::move(after));
    chain.inventories.clear();
    chain.inventories.emplace(primary_role, std::move(after_inventory));
    chain.stamp = apply_stamp(work);
    result = std::move(work);
    return report;
}

}  // namespace quorvex::set_tidying
