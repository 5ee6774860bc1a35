/*
 * Finds equal objects, multisamples and samples by turning each into a text key and passing the
 * keyed items to group. SetSide answers the questions about one set and remembers its answers, so
 * its index, bytes, free slots and user bank must be in place before the first question and stay
 * unchanged. report drives the rest: object tiers and multisample groups look at the first side
 * alone, while samples and the comparison across sets take in all sides with the first as the
 * reference. Coarse tests such as size or parameters come first, so that audio is asked for only
 * where they agree.
 */
#include "core/doctor/duplicates.hpp"

#include <cstdio>
#include <iterator>

#include "core/doctor/library_sweep.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/pcg/content_keys.hpp"
#include "core/samplefiles/sample_keys.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::duplicates {

namespace {

// Two lower-case digits per byte, high half first: 0x2F becomes "2f". The fixed width keeps joined
// bytes unambiguous.
std::string dup_hex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Changes A to Z alone, so the result does not depend on the locale and other bytes pass through.
std::string dup_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The owned references and the free slots are looked up by Owner, the objects by Coord; both carry
// the same three values.
ref_index::Owner dup_owner(const Coord& coord) { return {coord.kind, coord.bank, coord.slot}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Paths

void PathMap::set(const std::string& id, std::string path) {
    // at_ holds each id's position in items_, here the one the new item is about to take. An id
    // set again keeps its first position and gets the new path.
    auto [it, added] = at_.try_emplace(id, items_.size());
    if (added)
        items_.emplace_back(id, std::move(path));
    else
        items_[it->second].second = std::move(path);
}

// The pointer leads into items_, so a later set call may invalidate it; an unknown id gives null.
const std::string* PathMap::find(const std::string& id) const {
    auto it = at_.find(id);
    return it == at_.end() ? nullptr : &items_[it->second].second;
}

std::vector<std::string> PathMap::ids() const {
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const auto& item : items_) out.push_back(item.first);
    return out;
}

// Judged by the byte at offset 4 alone. An empty answer stands both for too few bytes and for a
// value not listed here.
std::string platform_of(ByteView data) {
    if (data.size() < 5) return {};
    if (data.data()[4] == 104) return "duderu";
    if (data.data()[4] == 221) return "nautilus";
    return {};
}

// ---------------------------------------------------------------------------------------------
// One set's keys

std::optional<std::string> SetSide::content(const Coord& coord) {
    // A missing key is remembered as well, so an object without one is not worked out again.
    if (auto it = content_.find(coord); it != content_.end()) return it->second;
    std::optional<std::string> key = index->content_key(ByteView(*data), coord);
    content_.emplace(coord, key);
    return key;
}

// The key is the object's semantic key plus a SHA-1 over one line per reference. A target adds its
// content key and not its deep key, so the work stops after one level and references in a circle
// cannot recurse. Without a semantic key there is no deep key.
std::optional<std::string> SetSide::deep(const Coord& coord) {
    if (auto it = deep_.find(coord); it != deep_.end()) return it->second;
    const std::optional<std::string> semantic = index->semantic_key(ByteView(*data), coord);
    if (!semantic) {
        deep_.emplace(coord, std::nullopt);
        return std::nullopt;
    }
    std::vector<const ref_index::Reference*> refs;
    const ref_index::OwnedReferences& owned = index->owned();
    if (const std::vector<ref_index::Reference>* own = owned.find(dup_owner(coord)))
        for (const ref_index::Reference& ref : *own) refs.push_back(&ref);
    // Orders the lines by field and index, so the order in which the index stores references does
    // not change the key.
    std::stable_sort(refs.begin(), refs.end(), [](const auto* a, const auto* b) {
        return a->field != b->field ? a->field < b->field : a->index < b->index;
    });
    std::string lines;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const ref_index::Reference& ref = *refs[i];
        if (i) lines += '\n';
        // With field "f", index 2, status 1 and a target whose content key is "k", the line reads
        // "f:2:1:k".
        lines += ref.field + ":" + std::to_string(ref.index) + ":" + std::to_string(ref.status) + ":";
        // A retargetable reference counts by what it points to, so two objects can match although
        // their targets lie in different slots. The others count by kind, bank and slot.
        if (ref.retargetable()) {
            const std::optional<std::string> target = content(ref.target);
            lines += target ? *target : std::string("None");
        } else {
            lines += "at:" + ref.target.kind + ":" + std::to_string(ref.target.bank) + ":" +
                     std::to_string(ref.target.slot);
        }
    }
    std::string key = *semantic + "|" + sha1_hex(lines);
    deep_.emplace(coord, key);
    return key;
}

// Asks up to two decoders for multisample indices in a Program's record; one index from either is
// a yes. The second is asked only when the first found none and the set has a user bank. Other
// kinds, and a Program not in the index, answer false.
bool SetSide::plays_by_zones(const Coord& coord) {
    if (auto it = by_zones_.find(coord); it != by_zones_.end()) return it->second;
    bool plays = false;
    if (coord.kind == ref_index::PROGRAM) {
        if (const ref_index::ObjectEntry* entry = index->objects.find(coord)) {
            // Negative offsets and sizes count as 0 and the end is cut at the data. With 100
            // bytes, offset 90 and size 20 leave bytes 90 to 99; offset 120 leaves an empty
            // record.
            const std::size_t start = static_cast<std::size_t>(std::max<std::int64_t>(entry->offset, 0));
            const std::size_t end = std::min(data->size(), start + static_cast<std::size_t>(std::max<std::int64_t>(entry->size, 0)));
            const ByteView record = start < end ? ByteView(data->data() + start, end - start) : ByteView();
            const std::string bank = userbank.value_or("");
            plays = !hd1_ms_decoding::decode_bank2_ms_indices(record, bank).empty();
            if (!plays && !bank.empty()) plays = !hd1_ms_decoding::decode_userbank_ms_indices(record, bank).empty();
        }
    }
    by_zones_.emplace(coord, plays);
    return plays;
}

bool SetSide::plays_own_samples(const Coord& coord) {
    if (auto it = own_.find(coord); it != own_.end()) return it->second;
    // Reachability, not a recursive question: a cycle cannot leave a provisional answer behind.
    const ref_index::OwnedReferences& owned = index->owned();
    // A target enters pending only when it is new to seen, so a loop such as A to B to A is walked
    // once and ends.
    std::set<Coord> seen{coord};
    std::vector<Coord> pending{coord};
    bool plays = false;
    while (!pending.empty() && !plays) {
        const Coord at = pending.back();
        pending.pop_back();
        // A remembered yes settles the walk. A remembered no does not, and the object is simply
        // examined again.
        if (auto known = own_.find(at); known != own_.end() && known->second) {
            plays = true;
            break;
        }
        if (plays_by_zones(at)) {
            plays = true;
            break;
        }
        // Only references to Programs are followed; a Combination, for instance, answers through
        // the Programs it plays.
        if (const std::vector<ref_index::Reference>* refs = owned.find(dup_owner(at)))
            for (const ref_index::Reference& ref : *refs)
                if (ref.retargetable() && ref.target.kind == ref_index::PROGRAM && seen.insert(ref.target).second)
                    pending.push_back(ref.target);
    }
    // Only the object asked about is stored: when the walk ends early with a yes, the others
    // visited may not lead to that Program themselves.
    own_.emplace(coord, plays);
    return plays;
}

// The named objects that are neither free nor blank, worked out once. Since the list is kept, free
// has to be filled before the first call.
const std::vector<Coord>& SetSide::objects() const {
    if (objects_) return *objects_;
    std::vector<Coord> coords;
    for (const auto& [coord, entry] : index->objects) {
        if (free.contains(dup_owner(coord)) || entry.name.empty()) continue;
        // A record that cannot be viewed counts as empty. The tests below hold for an empty range,
        // so such an object is left out.
        const std::optional<ByteView> view = index->record_view(ByteView(*data), coord);
        const ByteView record = view ? *view : ByteView();
        // Except for drum kits, the first TAG_SIZE bytes do not count: a record with nothing but
        // zeros after them is blank. The min keeps the start inside a shorter record.
        if (coord.kind != ref_index::DRUM_KIT &&
            std::all_of(record.begin() + std::min<std::size_t>(record.size(), library_sweep::TAG_SIZE), record.end(),
                        [](std::uint8_t b) { return b == 0; }))
            continue;
        // The test that drum kits get, over the whole record.
        if (std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; })) continue;
        coords.push_back(coord);
    }
    // Gives the groups built from this list a fixed order, whatever order the index holds its
    // objects in.
    std::sort(coords.begin(), coords.end());
    objects_ = std::move(coords);
    return *objects_;
}

std::set<ref_index::Owner> free_slots(const ref_index::ReferenceIndex& index, ByteView data,
                                      const slot_occupancy::KnownInits& known) {
    std::set<ref_index::Owner> out;
    for (const auto& [coord, entry] : index.objects) {
        // The try stands inside the loop, so one unreadable verdict costs that slot alone. Faults
        // of other types end the call.
        try {
            if (set_tidying::slot_condition_at(index, data, coord, known) == "free") out.insert(dup_owner(coord));
        } catch (const ValueError&) {
        } catch (const std::out_of_range&) {
            // A slot whose verdict cannot be read is not free.
        }
    }
    return out;
}

// Sorts one set's objects into two tiers per kind: identical shares the content key, equivalent
// shares the deep key while the content differs. Each kind gets an entry, even with no groups.
std::vector<KindTiers> object_tiers(SetSide& side) {
    const std::vector<Coord> objects = side.objects();
    std::vector<KindTiers> out;
    for (std::string_view kind : ref_index::OBJECT_KINDS) {
        KindTiers tiers{std::string(kind), {}, {}};
        std::vector<std::pair<Coord, std::optional<std::string>>> by_content;
        std::vector<std::pair<Coord, std::optional<std::string>>> by_deep;
        for (const Coord& coord : objects) {
            if (coord.kind != kind) continue;
            by_content.emplace_back(coord, side.content(coord));
            by_deep.emplace_back(coord, side.deep(coord));
        }
        tiers.identical = group(by_content);
        for (std::vector<Coord>& members : group(by_deep)) {
            // Keeps a group out of equivalent when identical already tells it all. Content keys
            // k1, k1, k2 make two distinct keys and all three members are kept; k1, k1 makes one
            // and the group is dropped. A missing content key counts as a value of its own.
            std::set<std::optional<std::string>> keys;
            for (const Coord& coord : members) keys.insert(side.content(coord));
            if (keys.size() >= 2) tiers.equivalent.push_back(std::move(members));
        }
        out.push_back(std::move(tiers));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Multisamples

std::optional<std::string> kmp_parameters(const std::optional<std::string>& path, const SetRef& set) {
    // Builds the key from one MSP1 byte, the first six bytes of each RLP1 record and the whole of
    // RLP2 and RLP3. Files that differ only in the bytes left out, such as the last twelve of an
    // RLP1 record, get the same key.
    if (!path) return std::nullopt;
    // A file that is gone or unreadable has no parameters; one that is no ordinary file, or far
    // larger than a .KMP, is refused by name rather than read (a pipe would block for ever).
    std::optional<Bytes> read;
    try {
        read = read_set_file(set_ref_for(set, *path), *path, SetFileKind::Kmp);
    } catch (const std::exception& fault) {
        if (!is_os_error(fault)) throw;
        return std::nullopt;
    }
    // The views in chunks point into this string, so it has to live, unchanged, as long as they
    // are used.
    const std::string bytes(read->begin(), read->end());
    std::map<std::string, std::string_view> chunks;
    std::size_t at = 0;
    // A chunk head is four tag bytes and four size bytes; fewer than eight bytes at the end are
    // ignored.
    while (at + 8 <= bytes.size()) {
        const std::string tag = bytes.substr(at, 4);
        const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data() + at + 4);
        // The size is big-endian: 00 00 01 02 gives 258. Each byte is widened before the shift, so
        // a high first byte cannot overflow.
        const std::uint64_t size = (std::uint64_t{raw[0]} << 24) | (std::uint64_t{raw[1]} << 16) |
                                   (std::uint64_t{raw[2]} << 8) | std::uint64_t{raw[3]};
        const std::size_t begin = at + 8;
        // A chunk that claims more than the file holds is cut at its end.
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size() - begin));
        // The first chunk of a tag wins; later ones with the same tag are passed over.
        chunks.try_emplace(tag, std::string_view(bytes).substr(begin, length));
        // Chunks of odd size are followed by one pad byte: a chunk at 0 with size 5 starts its
        // payload at 8, and the next chunk is at 14. The 64-bit sum cannot wrap, and each step
        // moves at least eight bytes, so the loop ends.
        const std::uint64_t next = std::uint64_t{begin} + size + (size & 1);
        if (next > bytes.size()) break;
        at = static_cast<std::size_t>(next);
    }
    // An absent chunk reads as an empty one, so a missing RLP2 or RLP3 matches one without
    // content.
    const auto payload = [&](const char* tag) {
        auto it = chunks.find(tag);
        return it == chunks.end() ? std::string_view() : it->second;
    };
    const std::string_view msp = payload("MSP1");
    const std::string_view rlp = payload("RLP1");
    // MSP1 needs 18 bytes because offset 17 is read below. RLP1 must be whole records: 36 bytes
    // are two, 40 are refused.
    if (msp.size() < 18 || rlp.empty() || rlp.size() % 18 != 0) return std::nullopt;
    const auto hex = [](std::string_view part) {
        return dup_hex(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    };
    // The bars keep the parts apart, since hex digits never contain one.
    std::string key = hex(msp.substr(17, 1)) + "|";
    for (std::size_t record = 0; record < rlp.size(); record += 18) key += hex(rlp.substr(record, 6));
    key += "|" + hex(payload("RLP2")) + "|" + hex(payload("RLP3"));
    return key;
}

// Works in two passes: first by parameters and the pattern of filled zones, then, within each
// group found, by the audio of the zones. Audio is asked for only in the second pass.
std::vector<std::vector<std::string>> multisample_groups(SetSide& side, const Payload& payload) {
    const sample_uses::KsfLookup lookup = sample_uses::build_ksf_lookup(side.ksf_paths.ids()).first;
    std::vector<std::pair<std::string, std::optional<std::string>>> first;
    std::map<std::string, const KmpInfo*> by_id;
    for (const auto& [id, info] : side.kmps) by_id[id] = &info;
    for (const auto& [id, info] : side.kmps) {
        // A multisample in which no zone names a sample file has no audio to compare.
        if (std::none_of(info.zones.begin(), info.zones.end(), [](const KmpZone& zone) { return zone.ksf.has_value(); }))
            continue;
        library_sweep::MultisampleEntry entry;
        if (info.index) entry.index = *info.index;
        entry.name = info.name;
        if (library_sweep::korg_placeholder_ms(entry)) continue;
        // Matches the start of the name alone, in upper or lower case.
        if (dup_lower(info.name).rfind("(deleted)", 0) == 0) continue;
        const std::string* path = side.kmp_paths.find(id);
        std::optional<std::string> key = kmp_parameters(path ? std::optional<std::string>(*path) : std::nullopt, side.set);
        if (key) {
            *key += "|";
            // One letter per zone: filled, empty, filled gives "s-s". Multisamples must agree in
            // the number and places of their empty zones before audio is looked at.
            for (const KmpZone& zone : info.zones) *key += zone.ksf ? 's' : '-';
        }
        first.emplace_back(id, std::move(key));
    }
    std::vector<std::vector<std::string>> out;
    for (const std::vector<std::string>& members : group(first)) {
        std::vector<std::pair<std::string, std::optional<std::string>>> rows;
        for (const std::string& id : members) {
            const KmpInfo& info = *by_id.at(id);
            const std::string folder = sample_uses::kmp_folder_key(id);
            std::string key;
            // Turns false at the first zone whose sample is not found or has no payload key; the
            // multisample then drops out, since its audio cannot be compared in full.
            bool whole = true;
            for (std::size_t i = 0; i < info.zones.size(); ++i) {
                if (i) key += "|";
                const KmpZone& zone = info.zones[i];
                if (!zone.ksf) {
                    // Holds the place of an empty zone, so a filled, an empty and a filled zone
                    // give "a|-|b" for payload keys a and b.
                    key += "-";
                    continue;
                }
                // Looks in the multisample's own folder, with the file name in lower case, so a
                // difference in case alone still finds the sample.
                auto found = lookup.find({folder, dup_lower(*zone.ksf)});
                std::optional<std::string> audio = found == lookup.end() ? std::nullopt : payload(found->second);
                if (!audio) {
                    whole = false;
                    break;
                }
                key += *audio;
            }
            if (whole) rows.emplace_back(id, key);
        }
        for (std::vector<std::string>& found : group(rows)) out.push_back(std::move(found));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Samples and the report

std::vector<std::vector<Member>> sample_groups(const std::vector<SetSide*>& sides, const PayloadOf& payload_of,
                                               const SizeOf& size_of) {
    // One bucket per size in the order first met, with bucket_at giving its position. payload_of
    // is called only for samples that share their size with another.
    std::vector<std::pair<std::int64_t, std::vector<Member>>> buckets;
    std::unordered_map<std::int64_t, std::size_t> bucket_at;
    for (SetSide* side : sides)
        for (const auto& [sid, path] : side->ksf_paths.items()) {
            const std::int64_t size = size_of(side->name, sid);
            // A sample without a positive size takes no part.
            if (size <= 0) continue;
            auto [it, added] = bucket_at.try_emplace(size, buckets.size());
            if (added) buckets.emplace_back(size, std::vector<Member>{});
            buckets[it->second].second.emplace_back(side->name, sid);
        }
    const std::string first = sides.empty() ? std::string() : sides.front()->name;
    std::vector<std::pair<Member, std::optional<std::string>>> pairs;
    for (const auto& [size, members] : buckets) {
        if (members.size() < 2) continue;
        // Skips sizes the first set does not have. If it holds one sample of 100 bytes and another
        // set holds one of 100 and two of 200, payloads are asked for the two of 100 alone.
        if (std::none_of(members.begin(), members.end(), [&](const Member& m) { return m.first == first; })) continue;
        for (const Member& member : members) pairs.emplace_back(member, payload_of(member.first, member.second));
    }
    // A group may still lack the first set, when two samples elsewhere match each other but not
    // its sample of that size; report drops those.
    return group(pairs);
}

std::vector<std::pair<std::string, std::vector<std::vector<ObjectMember>>>> across_sets(
    const std::vector<SetSide*>& sides) {
    // At least one side is required; report calls this with two or more.
    const std::string first = sides.front()->name;
    std::vector<std::vector<Coord>> objects;
    for (SetSide* side : sides) objects.push_back(side->objects());
    std::vector<std::pair<std::string, std::vector<std::vector<ObjectMember>>>> out;
    for (std::string_view kind : ref_index::OBJECT_KINDS) {
        std::vector<std::pair<ObjectMember, std::optional<std::string>>> entries;
        for (std::size_t i = 0; i < sides.size(); ++i) {
            SetSide& side = *sides[i];
            for (const Coord& coord : objects[i]) {
                // Objects that play the set's own samples are left out here, though object_tiers,
                // which stays within one set, still compares them.
                if (coord.kind != kind || side.plays_own_samples(coord)) continue;
                const std::optional<std::string> content = side.content(coord);
                const std::optional<std::string> deep = side.deep(coord);
                // Platform, content key and deep key must all agree, so equal objects from sets of
                // different platforms stay apart.
                entries.emplace_back(ObjectMember{side.name, coord},
                                     side.platform + "|" + content.value_or("None") + "|" + deep.value_or("None"));
            }
        }
        std::vector<std::vector<ObjectMember>> kept;
        for (std::vector<ObjectMember>& members : group(entries)) {
            // A group counts only if it joins the first set with another one. Sides are told apart
            // by name, so names have to differ.
            const bool ours = std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == first; });
            const bool theirs = std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first != first; });
            if (ours && theirs) kept.push_back(std::move(members));
        }
        out.emplace_back(std::string(kind), std::move(kept));
    }
    return out;
}

// An object whose members are appended in the order given, with room made first: nlohmann's
// ordered map copies every member it holds (values included) each time it grows.
Json dup_members(std::size_t room) {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(room);
    return out;
}

// Members are appended without a look for an equal key, so the given key must not be "set",
// "packageId" or "library".
Json dup_member_row(std::string_view key, const std::string& id, const SetSide& side) {
    Json row = dup_members(4);
    Json::object_t& members = row.get_ref<Json::object_t&>();
    members.emplace_back(std::string(key), id);
    members.emplace_back("set", side.label);
    members.emplace_back("packageId", side.name);
    members.emplace_back("library", side.library);
    return row;
}

// Needs at least one side. The first is the set reported on; the others matter only for "samples"
// and "acrossSets".
Json report(const std::vector<SetSide*>& sides, const PayloadOf& payload_of, const SizeOf& size_of,
            const Describe& describe) {
    SetSide& first = *sides.front();
    // Group members carry just a set's name, and this leads back to its side. Names must be
    // unique, or a later side replaces an earlier one.
    std::map<std::string, SetSide*> by_name;
    for (SetSide* side : sides) by_name[side->name] = side;
    Json out = dup_members(6);
    out["objects"] = dup_members(ref_index::OBJECT_KINDS.size());
    // Put in empty to hold its place after "objects"; it is filled at the end, once the groups are
    // known.
    out["counts"] = Json::object();

    std::int64_t identical = 0;
    std::int64_t equivalent = 0;
    for (const KindTiers& tiers : object_tiers(first)) {
        const auto described = [&](const std::vector<std::vector<Coord>>& groups) {
            Json list = Json::array();
            for (const auto& members : groups) {
                Json one = Json::array();
                for (const Coord& coord : members) one.push_back(describe(first, coord));
                list.push_back(std::move(one));
            }
            return list;
        };
        // Groups are counted, not objects: one group of three and one of two add 2.
        identical += static_cast<std::int64_t>(tiers.identical.size());
        equivalent += static_cast<std::int64_t>(tiers.equivalent.size());
        Json kind = dup_members(2);
        kind[std::string(IDENTICAL)] = described(tiers.identical);
        kind[std::string(EQUIVALENT)] = described(tiers.equivalent);
        out["objects"][tiers.kind] = std::move(kind);
    }

    Json multisamples = Json::array();
    // Ties the lookup to the first set, because multisample_groups knows sample ids but no set
    // names.
    const Payload own_payload = [&](const std::string& sid) { return payload_of(first.name, sid); };
    for (const auto& members : multisample_groups(first, own_payload)) {
        Json one = Json::array();
        for (const std::string& id : members) one.push_back(dup_member_row("multisample", id, first));
        multisamples.push_back(std::move(one));
    }
    out["multisamples"] = std::move(multisamples);

    Json samples = Json::array();
    for (const auto& members : sample_groups(sides, payload_of, size_of)) {
        if (std::none_of(members.begin(), members.end(), [&](const Member& m) { return m.first == first.name; })) continue;
        Json one = Json::array();
        for (const auto& [set, sid] : members) one.push_back(dup_member_row("sample", sid, *by_name.at(set)));
        samples.push_back(std::move(one));
    }
    out["samples"] = std::move(samples);

    Json across = dup_members(ref_index::OBJECT_KINDS.size());
    std::int64_t shared = 0;
    // With a single side, "acrossSets" stays an empty object and its count 0.
    if (sides.size() >= 2) {
        for (auto& [kind, groups] : across_sets(sides)) {
            Json list = Json::array();
            for (const auto& members : groups) {
                Json one = Json::array();
                for (const auto& [set, coord] : members) {
                    SetSide& side = *by_name.at(set);
                    Json described = describe(side, coord);
                    // The two members added below need an object to go into; anything else ends
                    // the whole report.
                    if (!described.is_object()) throw TypeError("An object of a set could not be described.");
                    described["set"] = side.label;
                    described["packageId"] = set;
                    one.push_back(std::move(described));
                }
                list.push_back(std::move(one));
            }
            shared += static_cast<std::int64_t>(list.size());
            across[kind] = std::move(list);
        }
    }
    out["acrossSets"] = std::move(across);
    // Comes last because it reads the sizes of the lists already in the reply. "setsCompared"
    // includes the first set.
    out["counts"] = Json{{"identical", identical},
                         {"equivalent", equivalent},
                         {"multisamples", out["multisamples"].size()},
                         {"samples", out["samples"].size()},
                         {"acrossSets", shared},
                         {"setsCompared", sides.size()}};
    return out;
}

}  // namespace quorvex::duplicates
