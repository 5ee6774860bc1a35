// ref_index records, queries, keys, the Set List bank codec and the check after moves.
#include "core/objects/ref_index.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "core/pcg/content_keys.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::ref_index {

namespace {

// The result depends on the order of the arguments and on the seed so far, so a key with bank 1
// and slot 2 does not simply hash like one with bank 2 and slot 1. The arithmetic is unsigned, so
// overflow just wraps.
std::size_t mix(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Kinds, files and field names are a few short words: their length and three letters tell them
// apart without hashing every byte (equal keys are still compared whole).
std::size_t word_hash(std::string_view word) noexcept {
    // An empty word has no letters to read: without this return, letter(0) and size() - 1 would
    // index outside the text.
    if (word.empty()) return 0;
    const auto letter = [&word](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(word[at])); };
    // The shifts bind tighter than ^, so length and letters are placed first and then combined.
    // "kit" gives 3 << 24, 'k' << 16, 'i' << 8 and 't'; in a one-letter word all three positions
    // read the same character.
    return word.size() << 24 ^ letter(0) << 16 ^ letter(word.size() / 2) << 8 ^ letter(word.size() - 1);
}

// These two kinds are addressed with bank -1, and their entry offset lies 4 bytes before the
// record. Both record_start and key_of branch on this test, so the two must agree on the kinds it
// covers.
bool is_set_object(std::string_view kind) noexcept { return kind == DRUM_KIT || kind == WAVE_SEQUENCE; }

// The printed form of a kind value that is not an object kind.
std::string printed(const Json& value) {
    // Text is quoted so that a wrong kind given as the string "5" reads differently in the error
    // from the number 5. Anything that is neither text nor an integer, such as null or a list, is
    // dumped as JSON.
    if (value.is_string()) return quoted_text(value.get<std::string>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    return dump_json(value);
}

}  // namespace

// In both known sizes the table begins 3004 bytes before the record's end: 7810 - 4806 and 5640 -
// 2636. Any other size gives no offset, so a caller must handle the absent value rather than
// assume a layout.
std::optional<std::size_t> timbre_table_offset(std::int64_t combination_size) noexcept {
    if (combination_size == 7810) return 4806;
    if (combination_size == 5640) return 2636;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Records

Json Coord::to_list() const { return Json::array({kind, bank, slot}); }

Coord Coord::from_list(const Json& data) {
    // The shape is checked before any item is read, because the lines below index items 0 to 2
    // without further tests.
    if (!data.is_array() || data.size() != 3)
        throw ValueError("a coordinate must hold three items: kind, bank and slot");
    const Json& kind = data[0];
    // The type test comes first and short-circuits, so the text is fetched only from a value that
    // is a string; a number or null goes straight to the error.
    const bool known = kind.is_string() &&
                       std::find(OBJECT_KINDS.begin(), OBJECT_KINDS.end(), kind.get<std::string>()) != OBJECT_KINDS.end();
    if (!known) throw ValueError("not an object kind: " + printed(kind));
    return Coord{kind.get<std::string>(), to_whole_number(data[1]), to_whole_number(data[2])};
}

Owner owner_of(const Coord& coord) { return Owner{coord.kind, coord.bank, coord.slot}; }

// Code that reads record bytes must start here and not at offset: a Drum Kit entry with offset
// 1000 has its record at 1004, while a Program entry with offset 1000 starts at 1000.
std::int64_t ObjectEntry::record_start() const noexcept { return is_set_object(coord.kind) ? offset + 4 : offset; }

Identity Reference::identity() const { return Identity{file, owner, field, index}; }

bool Reference::retargetable() const noexcept {
    if (!in_file || !verified) return false;
    // Status restricts timbres only. The other fields carry -1 there and pass once they are in the
    // file and verified.
    return field != "timbre" || (status != 3 && status != 4);
}

// Every field that equality compares is mixed in, and equal coordinates must hash equally. A field
// added to Coord may be left out here at the cost of more collisions, but nothing outside the
// equality may be added.
std::size_t CoordHash::operator()(const Coord& coord) const noexcept {
    std::size_t seed = word_hash(coord.kind);
    seed = mix(seed, std::hash<std::int64_t>{}(coord.bank));
    return mix(seed, std::hash<std::int64_t>{}(coord.slot));
}

std::size_t OwnerHash::operator()(const Owner& owner) const noexcept {
    std::size_t seed = word_hash(std::get<0>(owner));
    seed = mix(seed, std::hash<std::int64_t>{}(std::get<1>(owner)));
    return mix(seed, std::hash<std::int64_t>{}(std::get<2>(owner)));
}

std::size_t IdentityHash::operator()(const Identity& identity) const noexcept {
    // The target and the byte offset are not part of an identity, so a reference keeps its hash
    // and its place in a lookup table when it is repointed.
    const auto& [file, owner, field, index] = identity;
    std::size_t seed = word_hash(file);
    seed = mix(seed, OwnerHash{}(owner));
    seed = mix(seed, word_hash(field));
    return mix(seed, std::hash<std::int64_t>{}(index));
}

// ---------------------------------------------------------------------------------------------
// Set List bank codec

std::vector<std::int64_t> SetListBankCodec::decode(std::string_view kind, std::int64_t bank_byte) const {
    // The byte a bank's slots mostly use names it; a slot that taught another byte (one moved
    // under its old name) does not make that byte name the bank for every slot that uses it.
    // Two banks whose slots chose the same byte: the one more slots taught it keeps it.
    std::vector<std::int64_t> named;
    // Starting below zero lets a bank with no recorded votes still be named when no other bank
    // claims the byte.
    std::int64_t most = -1;
    for (const auto& [key, byte] : chosen) {
        // Only the stored byte is reduced to its low five bits, so bank_byte must already be in
        // the range 0 to 31 to match anything here.
        if (key.first != kind || (byte & 31) != bank_byte) continue;
        auto counted = votes.find(key);
        const std::int64_t slots = counted == votes.end() ? 0 : counted->second;
        // A higher count discards the banks gathered so far, and an equal count joins them. If
        // bank 0 chose byte 1 with 5 slots and bank 7 chose it with 2, byte 1 decodes to bank 0
        // alone; with 5 slots each, both are returned in ascending order and the byte is
        // uncertain.
        if (slots > most) {
            named.clear();
            most = slots;
        }
        if (slots == most) named.push_back(key.second);
    }
    if (!named.empty()) return named;
    const std::pair<std::string, std::int64_t> own{std::string(kind), bank_byte};
    // Nothing was learnt about the bank with this id, so the byte is read as the id itself, which
    // mirrors what encode writes for such a bank.
    if (!chosen.count(own)) return {bank_byte};
    // The bank of this id is written under another byte; its own id names it only where its own
    // slots wrote that too.
    auto found = taught.find(own);
    if (found != taught.end() && std::find(found->second.begin(), found->second.end(), bank_byte) != found->second.end())
        return {bank_byte};
    // An empty result means that the byte names no bank: the bank with this id is written under
    // another byte and never used this one.
    return {};
}

std::int64_t SetListBankCodec::encode(std::string_view kind, std::int64_t device_bank_id) const {
    auto found = chosen.find({std::string(kind), device_bank_id});
    // The learnt byte is masked here because chosen keeps it whole. An unlearnt bank id is
    // returned as it is, without a mask.
    return found == chosen.end() ? device_bank_id : (found->second & 31);
}

SetListBankCodec learn_set_list_bank_codec(const PcgInventory& inventory) {
    const Sbk1BankByteMap learnt = learn_sbk1_bank_byte_map(inventory);
    // The learnt map counts banks by ordinal within a kind, while the codec is keyed by device
    // bank id. The file's own bank map decides first; a negative id there counts as unknown, and
    // the general ordinal conversion is used instead.
    auto device_id = [&inventory](const std::string& kind, std::int64_t ordinal) {
        for (const PcgBankMap& bank : inventory.bank_maps)
            if (bank.object_type == kind && bank.bank_index == ordinal && bank.device_bank_id >= 0)
                return bank.device_bank_id;
        return ordinal_to_device_bank_id(kind, ordinal);
    };
    SetListBankCodec codec;
    for (const auto& [key, byte] : learnt.bytes) {
        std::pair<std::string, std::int64_t> bank{key.object_type, device_id(key.object_type, key.bank_index)};
        codec.chosen[bank] = byte;
        codec.votes[bank] = learnt.slots.count(key) ? learnt.slots.at(key) : 0;
        // This is a reference into the codec, so the loop below adds to bytes already there if two
        // ordinals lead to the same device bank id. The chosen byte and its votes are overwritten
        // in that case.
        std::vector<std::int64_t>& taught = codec.taught[bank];
        // Normally the chosen byte is the only one taught. Where the bank's slots disagreed, the
        // conflict record replaces this list with all the bytes it reports.
        std::vector<std::int64_t> bytes{byte};
        for (const Sbk1BankByteConflict& conflict : learnt.conflicts)
            if (conflict.object_type == key.object_type && conflict.bank_index == key.bank_index) bytes = conflict.bytes;
        // Masking happens before the duplicate test, so bytes 1 and 33, which share the low five
        // bits, are stored once as 1.
        for (std::int64_t taught_byte : bytes)
            if (std::find(taught.begin(), taught.end(), taught_byte & 31) == taught.end()) taught.push_back(taught_byte & 31);
    }
    return codec;
}

// ---------------------------------------------------------------------------------------------
// Queries and keys

std::vector<Reference> ReferenceIndex::refs_to(const Coord& target) const {
    std::vector<Reference> out;
    for (const Reference& reference : references)
        if (reference.target == target) out.push_back(reference);
    return out;
}

std::vector<Reference> ReferenceIndex::refs_from(const Owner& owner) const {
    std::vector<Reference> out;
    for (const Reference& reference : references)
        if (reference.owner == owner) out.push_back(reference);
    return out;
}

const OwnedReferences& ReferenceIndex::owned() const {
    // The first call fills the cache even on a const index, so threads that share an index must
    // not make that call at the same time. Within each owner the references keep the order they
    // have in the main list, which raw_same relies on when it pairs them.
    if (!owned_) {
        owned_.emplace();
        for (const Reference& reference : references) owned_->at_or_insert(reference.owner).push_back(reference);
    }
    return *owned_;
}

std::optional<Bytes> ReferenceIndex::record(ByteView bytes, const Coord& coord) const {
    std::optional<ByteView> view = record_view(bytes, coord);
    if (!view) return std::nullopt;
    return view->to_bytes();
}

std::optional<ByteView> ReferenceIndex::record_view(ByteView bytes, const Coord& coord) const {
    const ObjectEntry* entry = objects.find(coord);
    // Negative values are refused before the casts below, which would turn them into huge unsigned
    // positions.
    if (!entry || entry->record_start() < 0 || entry->size < 0) return std::nullopt;
    return bytes.sub(static_cast<std::size_t>(entry->record_start()), static_cast<std::size_t>(entry->size));
}

namespace {

std::string key_of(std::string_view kind, ByteView record) {
    // The two set kinds arrive as a view that already starts past the 4 bytes before the record,
    // so their key is taken from position 0. Programs and Combinations go through content_key with
    // the tag size.
    if (is_set_object(kind)) return library_sweep::record_key(record, 0);
    return library_sweep::content_key(record, static_cast<std::int64_t>(TAG_SIZE));
}

}  // namespace

std::optional<std::string> ReferenceIndex::content_key(ByteView bytes, const Coord& coord) const {
    const std::optional<ByteView> view = record_view(bytes, coord);
    if (!view) return std::nullopt;
    return key_of(coord.kind, *view);
}

std::optional<std::string> ReferenceIndex::semantic_key(ByteView bytes, const Coord& coord) const {
    const ObjectEntry* entry = objects.find(coord);
    if (!entry) return std::nullopt;
    // A copy is taken because the loop below overwrites bytes, and the caller's buffer must stay
    // as it is.
    std::optional<Bytes> scratch = record(bytes, coord);
    if (!scratch) return std::nullopt;
    // Reference offsets count from the start of the file, so the record's start is subtracted: a
    // reference at 1150 in a record that starts at 1000 is cleared at bytes 150 and 151.
    const std::int64_t base = entry->record_start();
    if (const std::vector<Reference>* own = owned().find(owner_of(coord))) {
        for (const Reference& reference : *own) {
            // A reference whose two bytes lie outside the record read (bytes cut short) is left
            // as it is: there is nothing of it to clear.
            const std::int64_t at = reference.at - base;
            if (at < 0 || static_cast<std::size_t>(at) + 2 > scratch->size()) continue;
            auto p = static_cast<std::size_t>(at);
            // Kit and wave sequence references share their second byte with other data: its top
            // two bits stay in the key, so 0xC5 becomes 0xC0. For the other fields both bytes are
            // cleared entirely.
            if (reference.field == "kit" || reference.field == "wsq") {
                (*scratch)[p] = 0;
                (*scratch)[p + 1] &= 0xC0;
            } else {
                (*scratch)[p] = 0;
                (*scratch)[p + 1] = 0;
            }
        }
    }
    return key_of(coord.kind, *scratch);
}

bool ReferenceIndex::operator==(const ReferenceIndex& other) const {
    // The codecs, Set List places and uncertain slots do not count, and neither does the owned
    // cache, so an index that has been queried still equals a fresh one.
    return objects == other.objects && references == other.references && banks == other.banks &&
           unread == other.unread && blind == other.blind && set_list_count == other.set_list_count;
}

std::string name_at(ByteView bytes, std::int64_t offset) {
    if (offset < 0) return {};
    return library_sweep::record_name(bytes.sub(static_cast<std::size_t>(offset), NAME_SIZE), 0);
}

// ---------------------------------------------------------------------------------------------
// Checking references after moves

std::string say(const Reference& reference) {
    const auto& [kind, bank, slot] = reference.owner;
    if (kind == SET_LIST) return "Set List " + zero_padded(bank) + " slot " + zero_padded(slot) + " (" + reference.file + ")";
    return kind + " " + std::to_string(bank) + "/" + zero_padded(slot) + " " + reference.field + " " +
           std::to_string(reference.index);
}

namespace {

bool is_bank_object(std::string_view kind) noexcept { return kind == PROGRAM || kind == COMBINATION; }

// The returned reference points into the map, so the buffers must outlive it. Buffers without a
// primary file raise KeyError.
const Bytes& primary_of(const FileBuffers& data) {
    auto found = data.find(std::string(PRIMARY));
    if (found == data.end()) throw KeyError::missing(PRIMARY);
    return found->second;
}

// The semantic keys of one side, each computed once per call.
class KeyCache {
public:
    KeyCache(const ReferenceIndex& index, const FileBuffers& data) : index_(index), data_(data) {}
    const std::optional<std::string>& key(const Coord& target) {
        auto found = keys_.find(target);
        if (found != keys_.end()) return found->second;
        // An absent key is stored too, so an unreadable object is not tried again. Map nodes do
        // not move, so a reference returned earlier stays valid while further keys are added.
        return keys_.emplace(target, index_.semantic_key(primary_of(data_), target)).first->second;
    }

private:
    const ReferenceIndex& index_;
    const FileBuffers& data_;
    std::map<Coord, std::optional<std::string>> keys_;
};

// Whether an object of `before` holds the same content as one of `after`. Records equal byte for
// byte whose own references lie at the same places in them have equal semantic keys, so the keys
// are built only for records that differ.
class ContentCompare {
public:
    ContentCompare(const ReferenceIndex& before, const FileBuffers& before_data, const ReferenceIndex& after,
                   const FileBuffers& after_data)
        : before_(before), after_(after), before_data_(before_data), after_data_(after_data),
          old_keys_(before, before_data), new_keys_(after, after_data) {}

    bool same(const Coord& old_coord, const Coord& new_coord) {
        const std::pair<Coord, Coord> pair{old_coord, new_coord};
        auto known = verdicts_.find(pair);
        if (known != verdicts_.end()) return known->second;
        // The cheap byte comparison runs first, and keys are built only when it fails. Two absent
        // keys compare equal, whereas an absent key never equals a present one.
        const bool verdict = raw_same(old_coord, new_coord) || old_keys_.key(old_coord) == new_keys_.key(new_coord);
        verdicts_.emplace(pair, verdict);
        return verdict;
    }

private:
    // False here means only that equality was not shown cheaply; the caller then decides by
    // semantic key. True must therefore be returned only where the keys are certain to match.
    bool raw_same(const Coord& old_coord, const Coord& new_coord) const {
        const ObjectEntry* old_entry = before_.objects.find(old_coord);
        const ObjectEntry* new_entry = after_.objects.find(new_coord);
        if (!old_entry || !new_entry || old_coord.kind != new_coord.kind || old_entry->size != new_entry->size) return false;
        const std::int64_t old_start = old_entry->record_start(), new_start = new_entry->record_start();
        if (old_start < 0 || new_start < 0 || old_entry->size < 0) return false;
        const auto size = static_cast<std::size_t>(old_entry->size);
        // The primary buffers are only needed once a comparison is reached.
        const ByteView old_bytes(primary_of(before_data_)), new_bytes(primary_of(after_data_));
        // Views cut short at the end of the buffer are allowed elsewhere, but this comparison
        // walks the full entry size, so both ranges must lie wholly inside their buffers.
        if (!old_bytes.contains(static_cast<std::size_t>(old_start), size) ||
            !new_bytes.contains(static_cast<std::size_t>(new_start), size))
            return false;
        if (!std::equal(old_bytes.begin() + old_start, old_bytes.begin() + old_start + old_entry->size,
                        new_bytes.begin() + new_start))
            return false;
        // Equal bytes alone do not settle it: the semantic key clears bytes where the index found
        // references, and the two indexes may have found them in different places.
        const std::vector<Reference>* old_own = before_.owned().find(owner_of(old_coord));
        const std::vector<Reference>* new_own = after_.owned().find(owner_of(new_coord));
        const std::size_t old_count = old_own ? old_own->size() : 0, new_count = new_own ? new_own->size() : 0;
        if (old_count != new_count) return false;
        for (std::size_t i = 0; i < old_count; ++i) {
            const Reference& a = (*old_own)[i];
            const Reference& b = (*new_own)[i];
            // Offsets are compared relative to each record, since the object may have moved: 1150
            // in a record at 1000 matches 3150 in one at 3000.
            if (a.field != b.field || a.at - old_start != b.at - new_start) return false;
        }
        return true;
    }

    const ReferenceIndex& before_;
    const ReferenceIndex& after_;
    const FileBuffers& before_data_;
    const FileBuffers& after_data_;
    KeyCache old_keys_;
    KeyCache new_keys_;
    struct PairHash {
        std::size_t operator()(const std::pair<Coord, Coord>& pair) const noexcept {
            return mix(CoordHash{}(pair.first), CoordHash{}(pair.second));
        }
    };
    // The pair is ordered, with the coordinate before the change first, so swapped coordinates are
    // a separate question with its own verdict.
    std::unordered_map<std::pair<Coord, Coord>, bool, PairHash> verdicts_;
};

// Whether any object of a list of candidates changed. Many uncertain slots share one list (the
// same stored bank byte and number), so each list's answer is worked out once per check.
class CandidateVerdicts {
public:
    CandidateVerdicts(const ReferenceIndex& before, ContentCompare& contents) : before_(before), contents_(contents) {}

    bool any_changed(const std::vector<Coord>& candidates) {
        auto known = verdicts_.find(&candidates);
        if (known != verdicts_.end()) return known->second;
        bool changed = false;
        // An uncertain slot is never repointed, so each candidate is compared with whatever now
        // sits at the same coordinate. A candidate that did not exist before has no content to
        // lose and is skipped.
        for (const Coord& candidate : candidates)
            if (before_.objects.contains(candidate) && !contents_.same(candidate, candidate)) {
                changed = true;
                break;
            }
        verdicts_.emplace(&candidates, changed);
        return changed;
    }

private:
    struct ListHash {
        std::size_t operator()(const std::vector<Coord>* list) const noexcept {
            std::size_t seed = list->size();
            for (const Coord& coord : *list) seed = mix(seed, CoordHash{}(coord));
            return seed;
        }
    };
    struct ListEqual {
        bool operator()(const std::vector<Coord>* a, const std::vector<Coord>* b) const { return *a == *b; }
    };
    const ReferenceIndex& before_;
    ContentCompare& contents_;
    // The keys are pointers to the caller's lists but are hashed and compared by content, so equal
    // lists of different slots share one verdict. The lists must stay alive and unchanged as long
    // as this object.
    std::unordered_map<const std::vector<Coord>*, bool, ListHash, ListEqual> verdicts_;
};

// A slot whose bank the set's encoding does not settle, when any object it may play changed.
bool may_reach_other_content(const ReferenceIndex& before, const Reference& reference, CandidateVerdicts& verdicts) {
    // Most of the cost here is building the identity, so a set without uncertain slots returns
    // before that.
    if (before.uncertain_slots.empty()) return false;
    auto candidates = before.uncertain_slots.find(reference.identity());
    return candidates != before.uncertain_slots.end() && verdicts.any_changed(candidates->second);
}

}  // namespace

std::vector<std::string> check_references(const ReferenceIndex& before, const FileBuffers& before_data,
                                          const ReferenceIndex& after, const FileBuffers& after_data,
                                          const std::map<Coord, Coord>& moved, const std::set<Coord>& dropped,
                                          const std::set<Identity>& exempt) {
    // The table points into the references of the index after the change, which must not be
    // altered during the check. If two references share an identity, the later one is kept.
    std::unordered_map<Identity, const Reference*, IdentityHash> counterparts;
    counterparts.reserve(after.references.size());
    for (const Reference& reference : after.references) counterparts[reference.identity()] = &reference;
    // A moved Program or Combination takes its own references along, so they are sought under its
    // new address. If Combination 2/005 moved to 3/010, its timbre 3 is looked up as timbre 3 of
    // 3/010. Set List slots and the other kinds keep their owner.
    auto moved_owner = [&moved](const Owner& owner) {
        const auto& [kind, bank, slot] = owner;
        if (!is_bank_object(kind)) return owner;
        auto found = moved.find(Coord{kind, bank, slot});
        return found == moved.end() ? owner : owner_of(found->second);
    };

    ContentCompare contents(before, before_data, after, after_data);
    CandidateVerdicts candidate_verdicts(before, contents);
    std::vector<std::string> problems;
    for (const Reference& reference : before.references) {
        const auto& [kind, bank, slot] = reference.owner;
        // A dropped object's own references are gone on purpose and are not reported. References
        // that other objects hold to it are still checked.
        if (is_bank_object(kind) && dropped.count(Coord{kind, bank, slot})) continue;
        // Exempt identities are given with the owner's address before the move, as they are tested
        // before moved_owner is applied.
        if (!exempt.empty() && exempt.count(reference.identity())) continue;
        auto found = counterparts.find(Identity{reference.file, moved_owner(reference.owner), reference.field, reference.index});
        if (found == counterparts.end()) {
            problems.push_back(say(reference) + ": no longer readable");
            continue;
        }
        const Reference& counterpart = *found->second;
        // Such a target has no content in the file to compare, or its meaning is uncertain, so the
        // stored bank and slot must be unchanged. Only then is it asked whether an uncertain
        // slot's possible objects changed.
        if (!reference.in_file || !reference.verified) {
            if (counterpart.target.bank != reference.target.bank || counterpart.target.slot != reference.target.slot)
                problems.push_back(say(reference) + ": a reference into keyboard memory was changed");
            else if (may_reach_other_content(before, reference, candidate_verdicts))
                problems.push_back(say(reference) + ": may reach other content than before");
            continue;
        }
        // These parts are never repointed, so the target itself must be identical; equal content
        // at another address does not count.
        if (reference.field == "timbre" && (reference.status == 3 || reference.status == 4)) {
            if (counterpart.target != reference.target) problems.push_back(say(reference) + ": an EXT/EX2 part was changed");
            continue;
        }
        // Here the content decides and not the address: a target moved from one slot to another
        // passes when the counterpart points at the same content in its new place.
        if (!contents.same(reference.target, counterpart.target))
            problems.push_back(say(reference) + ": reaches other content than before");
    }
    return problems;
}

}  // namespace quorvex::ref_index
