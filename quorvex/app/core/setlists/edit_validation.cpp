/*
 * Checks an applied change by comparing what references reach before and after it, rather than
 * trusting the edit's own bookkeeping. check_edit goes through the declarations one kind at a
 * time, finds the matching references in both indexes and turns each into a Reach; two equal Reach
 * values mean the same content or the same fixed place. Semantic keys are cached in a shared memo
 * that check_edit empties first. Failed checks add a text to the list and do not stop the later
 * ones.
 */
#include "core/setlists/edit_validation.hpp"

#include <optional>
#include <unordered_map>

#include "core/pcg/korg_strings.hpp"
#include "utils/text_format.hpp"

namespace quorvex::edit_validation {

namespace {

using Identity = ref_index::Identity;

// Semantic keys met during one check, by index and coordinate; emptied when a check starts.
std::map<std::pair<const ReferenceIndex*, Coord>, std::optional<std::string>>& memo() {
    // Static, so entries outlive a check. The key holds the index's address, which a later index
    // may reuse, so without the clearing in check_edit an old answer could be taken for a new one.
    static std::map<std::pair<const ReferenceIndex*, Coord>, std::optional<std::string>> keys;
    return keys;
}

ByteView primary_of(const list_editing::FileBuffers& data) {
    auto found = data.find(std::string(ref_index::PRIMARY));
    // Without a primary file the view is empty.
    return found == data.end() ? ByteView() : ByteView(found->second);
}

std::optional<std::string> key_of(const ReferenceIndex& index, const list_editing::FileBuffers& data, const Coord& coord) {
    // The bytes are not part of the key, so an index must be paired with the same version of the
    // data throughout a check. A coordinate without a semantic key is cached too, as an empty
    // value, and is not looked up again.
    auto [at, added] = memo().try_emplace({&index, coord});
    if (added) at->second = index.semantic_key(primary_of(data), coord);
    return at->second;
}

// Bypasses the memo; check_edit uses it for the coordinates named in the declarations.
std::optional<std::string> direct_key(const ReferenceIndex& index, const list_editing::FileBuffers& data, const Coord& coord) {
    return index.semantic_key(primary_of(data), coord);
}

std::string place(const Coord& coord) { return coord.kind + " " + std::to_string(coord.bank) + "/" + zero_padded(coord.slot); }

// The references of an index by identity (later ones win), gathered at the first lookup: most
// edits look none up.
class ByIdentity {
public:
    explicit ByIdentity(const ReferenceIndex& index) : index_(index) {}
    const Reference* find(const Identity& identity) const {
        // Built once and then kept. It points into the index's references, so the index must
        // outlive this object and stay unchanged.
        if (!map_) {
            map_.emplace();
            map_->reserve(index_.references.size());
            for (const Reference& reference : index_.references) (*map_)[reference.identity()] = &reference;
        }
        auto found = map_->find(identity);
        return found == map_->end() ? nullptr : found->second;
    }

private:
    const ReferenceIndex& index_;
    mutable std::optional<std::unordered_map<Identity, const Reference*, ref_index::IdentityHash>> map_;
};

const Reference* lookup(const ByIdentity& map, const Identity& identity) { return map.find(identity); }

Owner owner_tuple(const Coord& coord) { return ref_index::owner_of(coord); }

// The references an owner holds, by (field, index); later ones win.
std::map<std::pair<std::string, std::int64_t>, const Reference*> held_by(const ReferenceIndex& index, const Coord& coord) {
    // The pointers refer to the index's own storage; an owner without references gives an empty
    // map.
    std::map<std::pair<std::string, std::int64_t>, const Reference*> out;
    if (const std::vector<Reference>* owned = index.owned().find(owner_tuple(coord)))
        for (const Reference& reference : *owned) out[{reference.field, reference.index}] = &reference;
    return out;
}

template <typename Map>
std::set<typename Map::key_type> keys_of(const Map& map) {
    std::set<typename Map::key_type> out;
    for (const auto& [key, value] : map) out.insert(key);
    return out;
}

bool is_sound(const std::string& kind) { return kind == ref_index::PROGRAM || kind == ref_index::COMBINATION; }

Identity slot_identity(const std::string& file, std::int64_t list, std::int64_t slot) {
    // A Set List slot has its one reference under field "setList", index 0. The file is part of
    // the identity, so the same list and slot in two files stay apart.
    return {file, Owner{std::string(ref_index::SET_LIST), list, slot}, "setList", 0};
}

}  // namespace

std::optional<Reach> reached(const ReferenceIndex& index, const list_editing::FileBuffers& data, const Reference* reference) {
    if (!reference) return std::nullopt;
    const Coord& target = reference->target;
    // A retargetable reference is judged by content: if its sound moves from 1/005 to 2/010 and
    // the reference follows, the Reach stays equal. A fixed one is judged by place, so the same
    // move would make it differ. Two targets of one kind that both lack a key also compare equal.
    if (reference->retargetable()) return Reach{"key", target.kind, key_of(index, data, target), 0, 0};
    return Reach{"at", target.kind, std::nullopt, target.bank, target.slot};
}

std::string say_slot(std::string_view file, std::int64_t list, std::int64_t slot) {
    std::string words = "Set List " + zero_padded(list) + " slot " + zero_padded(slot);
    if (file != ref_index::PRIMARY) words += " (Set List file)";
    return words;
}

std::string owner_words(const Reference& reference) {
    const auto& [kind, bank, slot] = reference.owner;
    if (kind == ref_index::SET_LIST) return say_slot(reference.file, bank, slot);
    return kind + " " + std::to_string(bank) + "/" + zero_padded(slot) + " " + reference.field + " " + std::to_string(reference.index);
}

std::vector<std::string> check_edit(const ReferenceIndex& before, const list_editing::FileBuffers& before_data,
                                    const ReferenceIndex& after, const list_editing::FileBuffers& after_data,
                                    const EditDeclarations& declared) {
    // Must come before the first reached call, which reads the memo.
    memo().clear();
    const ByIdentity after_refs(after);
    const ByIdentity before_refs(before);
    std::vector<std::string> problems;

    for (const auto& [source, copy] : declared.copies) {
        // The source is read in the old version and the copy in the new one, since the change may
        // have altered the source's slot. A copy that fails here gets this one problem, and its
        // references are not compared.
        if (direct_key(before, before_data, source) != direct_key(after, after_data, copy)) {
            problems.push_back("the copy at " + place(copy) + " is not the sound it was copied from");
            continue;
        }
        auto source_refs = held_by(before, source);
        auto copy_refs = held_by(after, copy);
        // Equal key sets also guarantee that the subscripts below find an entry on both sides and
        // do not insert a null pointer.
        if (keys_of(source_refs) != keys_of(copy_refs)) {
            problems.push_back("the copy at " + place(copy) + " does not name what its source names");
            continue;
        }
        // In the order of the source's own references.
        if (const std::vector<Reference>* owned = before.owned().find(owner_tuple(source))) {
            std::set<std::pair<std::string, std::int64_t>> seen;
            for (const Reference& reference : *owned) {
                std::pair<std::string, std::int64_t> key{reference.field, reference.index};
                // An owner can list a field and index twice; held_by kept the later one, so the
                // pair is compared and reported once.
                if (!seen.insert(key).second) continue;
                if (reached(before, before_data, source_refs[key]) != reached(after, after_data, copy_refs[key]))
                    problems.push_back("the copy at " + place(copy) + ": " + key.first + " " + std::to_string(key.second) +
                                       " reaches other content than its source's");
            }
        }
    }

    for (const auto& [redirected, chosen] : declared.redirects) {
        // The chosen sound's key comes from the old version, because its coordinate may hold
        // something else after the change.
        const Reach wanted{"key", chosen.kind, direct_key(before, before_data, chosen), 0, 0};
        for (const Reference& used : before.refs_to(redirected)) {
            const auto& [kind, bank, slot] = used.owner;
            if (declared.free_owners.contains(used.owner)) continue;
            // A redirected sound's references to itself are not users that had to move.
            if (is_sound(kind) && Coord{kind, bank, slot} == redirected) continue;
            const Reference* now = lookup(after_refs, used.identity());
            // A field that cannot be retargeted has to keep its bank and slot; a reference that
            // has vanished counts as changed.
            if (!used.retargetable()) {
                if (!now || now->target.bank != used.target.bank || now->target.slot != used.target.slot)
                    problems.push_back(owner_words(used) + ": a field we do not rewrite was changed");
                continue;
            }
            if (!now || reached(after, after_data, now) != wanted)
                problems.push_back(owner_words(used) + ": does not play the chosen sound");
        }
    }

    const ByteView primary_after = primary_of(after_data);
    for (const BroughtIn& brought : declared.replaces) {
        const ref_index::ObjectEntry* entry = after.objects.find(brought.coord);
        // The first 4 bytes of a Program or Combination record are left out of the comparison on
        // both sides; other kinds are compared whole.
        const std::size_t skip = is_sound(brought.coord.kind) ? 4 : 0;
        bool arrived = false;
        if (entry && entry->record_start() >= 0 && entry->size >= 0) {
            const std::size_t start = static_cast<std::size_t>(entry->record_start());
            // Clipped to the file's end, so a truncated record shows as a length mismatch: start
            // 1000 and size 200 in a file of 1100 bytes leave 100 bytes to set against 200.
            const std::size_t end = std::min(primary_after.size(), start + static_cast<std::size_t>(entry->size));
            ByteView stored = start < end ? primary_after.sub(start, end - start) : ByteView();
            ByteView given(brought.record);
            // The size tests keep the skip from running past the end of a shorter record.
            arrived = stored.size() >= skip && given.size() >= skip &&
                      std::equal(stored.begin() + skip, stored.end(), given.begin() + skip, given.end());
        }
        if (!arrived) {
            problems.push_back(place(brought.coord) + " does not hold the sound brought in");
            continue;
        }
        // Bringing in a sound overwrites a slot in place, so the references that named the slot
        // must still name it, whatever it holds now.
        for (const Reference& used : before.refs_to(brought.coord)) {
            const Reference* now = lookup(after_refs, used.identity());
            if (!now || now->target != used.target)
                problems.push_back(owner_words(used) + ": no longer names the replaced sound's slot");
        }
        std::map<std::string, const Reference*> held;
        // Keyed as the declaration's references are, for example "timbre:5", so that both key sets
        // can be compared directly.
        if (const std::vector<Reference>* owned = after.owned().find(owner_tuple(brought.coord)))
            for (const Reference& reference : *owned) held[reference.field + ":" + std::to_string(reference.index)] = &reference;
        std::set<std::string> wanted_keys;
        if (brought.references.is_object())
            for (const auto& [key, value] : brought.references.items()) wanted_keys.insert(key);
        if (keys_of(held) != wanted_keys) {
            problems.push_back("the sound brought into " + place(brought.coord) + " names other things than in its own set");
            continue;
        }
        for (const auto& [key, wanted] : brought.references.items()) {
            const std::optional<Reach> now = reached(after, after_data, held[key]);
            bool matches = false;
            if (wanted.is_object() && wanted.contains("key")) {
                const Json& want = wanted["key"];
                // A null key says the target had no semantic key in its own set, and it matches
                // only a target that has none here either.
                matches = now && now->how == "key" &&
                          (want.is_null() ? !now->key : want.is_string() && now->key && *now->key == want.get<std::string>());
            } else {
                // A missing or null coord becomes an empty array, which equals no bank and slot
                // pair, so the reference is reported.
                Json coord = wanted.is_object() && wanted.contains("coord") && !wanted["coord"].is_null() ? wanted["coord"] : Json::array();
                matches = now && now->how == "at" && Json::array({now->bank, now->slot}) == coord;
            }
            if (!matches)
                problems.push_back("the sound brought into " + place(brought.coord) + ": " + key +
                                   " reaches other content than in its own set");
        }
    }

    for (const auto& [coord, name] : declared.renames) {
        const ref_index::ObjectEntry* entry = after.objects.find(coord);
        Bytes expected = korg_bytes(name, ref_index::NAME_SIZE);
        // Filling up with zeros makes the comparison cover the whole field: leftover characters of
        // a longer old name count as not renamed.
        expected.resize(ref_index::NAME_SIZE, 0);
        bool renamed = false;
        // The name field begins 4 bytes into the object. The bounds are tested before the view is
        // cut, so an object that is absent or too near the file's end is reported as not renamed.
        if (entry && entry->offset >= 0 && static_cast<std::size_t>(entry->offset) + 4 + ref_index::NAME_SIZE <= primary_after.size()) {
            ByteView field = primary_after.sub(static_cast<std::size_t>(entry->offset) + 4, ref_index::NAME_SIZE);
            renamed = std::equal(field.begin(), field.end(), expected.begin(), expected.end());
        }
        if (!renamed) problems.push_back(place(coord) + " was not renamed");
    }

    using Action = list_editing::SlotInstruction::Action;
    for (const list_editing::SlotKey& key : declared.touched_slots.keys()) {
        const list_editing::SlotInstruction& instruction = *declared.touched_slots.find(key);
        const Reference* now = lookup(after_refs, slot_identity(key.file, key.list, key.slot));
        // Left empty for Action::Empty, so such a slot passes only if the new index has no
        // reference for it.
        std::optional<Reach> expected;
        switch (instruction.action) {
            case Action::Empty: break;
            case Action::Assign: {
                const Coord target{instruction.kind, instruction.first, instruction.second};
                // A target the old set holds is expected by content, any other by its bank and
                // slot.
                if (before.objects.contains(target))
                    expected = Reach{"key", target.kind, direct_key(before, before_data, target), 0, 0};
                else
                    expected = Reach{"at", target.kind, std::nullopt, target.bank, target.slot};
                break;
            }
            case Action::Copy:
                // Read from the old version in the same file, so slots that trade places check
                // correctly: if slot 1 copies 2 and slot 2 copies 1, each is compared with what
                // the other played before.
                expected = reached(before, before_data, lookup(before_refs, slot_identity(key.file, instruction.first, instruction.second)));
                break;
            case Action::Self:
                // The slot is expected to play what it played before, even if the sound now sits
                // elsewhere.
                expected = reached(before, before_data, lookup(before_refs, slot_identity(key.file, key.list, key.slot)));
                break;
        }
        if (reached(after, after_data, now) != expected)
            problems.push_back(say_slot(key.file, key.list, key.slot) + ": plays other content than intended");
    }
    return problems;
}

}  // namespace quorvex::edit_validation
