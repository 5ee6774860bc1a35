// The checks over references between objects: empty slots, missing Drum Kits and Wave
// Sequences, keyboard memory, unreadable parts, Drum Tracks and damaged Programs.
#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/doctor/doctor_findings.hpp"
#include "core/doctor/doctor_graph.hpp"
#include "core/doctor/doctor_scan.hpp"
#include "core/pcg/pcg_layout.hpp"
#include "core/tidy/set_tidying.hpp"

namespace quorvex::doctor {

namespace {

namespace ri = ref_index;
using doctor_graph::object_node;
using doctor_graph::owner_node;

// The coordinate as a plain [kind, bank, slot] list, used where findings tell which slot a sound
// points at.
Json reaches_list(const ri::Coord& target) { return Json::array({target.kind, target.bank, target.slot}); }

// For these four kinds the first three parts of the owner also form the coordinate of a slot, so
// the owner can be tested for emptiness like a target. Owners of another kind must not be turned
// into one.
bool is_object_owner(const ri::Owner& owner) {
    const std::string& kind = std::get<0>(owner);
    return kind == ri::PROGRAM || kind == ri::COMBINATION || kind == ri::DRUM_KIT || kind == ri::WAVE_SEQUENCE;
}

// Each slot's condition at most once per call, for targets and owners alike.
class EmptySlotTest {
public:
    explicit EmptySlotTest(const ScanInput& inp) : inp_(inp) {}

    // True only for a slot that was judged and found free. Without the known Init sounds, or for a
    // coordinate the index does not hold, the answer is false, so a slot that cannot be judged is
    // not reported as empty.
    bool free(const ri::Coord& coord) {
        if (inp_.known_inits == nullptr || !inp_.index.objects.contains(coord)) return false;
        auto found = conditions_.find(coord);
        if (found == conditions_.end())
            found = conditions_
                        .emplace(coord, set_tidying::slot_condition_at(inp_.index, inp_.primary, coord, *inp_.known_inits))
                        .first;
        return found->second == slot_occupancy::FREE;
    }

private:
    const ScanInput& inp_;
    // Holds views, not copies, of the condition names, so the text behind them has to outlive this
    // object.
    std::unordered_map<ri::Coord, std::string_view, ri::CoordHash> conditions_;
};

}  // namespace

// Looks at set list, Drum Kit and Wave Sequence references that lead to an empty slot inside the
// file, and makes one finding per reference.
std::vector<Finding> plays_empty_slot(const ScanInput& inp) {
    std::vector<Finding> out;
    EmptySlotTest test(inp);
    for (const ri::Reference& ref : inp.index.references) {
        if (ref.field != "setList" && ref.field != "kit" && ref.field != "wsq") continue;
        if (!ref.in_file || !ref.verified) continue;
        if (!test.free(ref.target)) continue;
        // An owner that is an empty slot itself is passed over: an Init Program that names an Init
        // Drum Kit is nothing the user set up. An owner that is no object, such as a set list
        // entry, skips this test.
        if (is_object_owner(ref.owner) &&
            test.free(ri::Coord{std::get<0>(ref.owner), std::get<1>(ref.owner), std::get<2>(ref.owner)}))
            continue;
        Json owner = object(inp, owner_node(ref.owner, ref.file), {{"use", ref.field}});
        Json target = object(inp, object_node(ref.target), {{"role", "target"}});
        // Field, index and file are in the key because one owner can hold several such references;
        // with the owner alone they would all get the same id.
        Json key = Json::array({identity_key(owner), ref.field, ref.index, ref.file});
        out.push_back(make(inp, "playsEmptySlot", WARNING, {std::move(owner), std::move(target)},
                           Json{{"use", ref.field}}, key));
    }
    return out;
}

// Gathers the references by target first, so a Drum Kit used by five Programs gives one finding
// with six objects: the target in front, then its users.
std::vector<Finding> missing_set_object(const ScanInput& inp) {
    std::map<ri::Coord, std::vector<const ri::Reference*>> groups;
    for (const ri::Reference& ref : inp.index.references)
        if ((ref.field == "kit" || ref.field == "wsq") && !ref.in_file) groups[ref.target].push_back(&ref);
    std::vector<Finding> out;
    for (const auto& [target, refs] : groups) {
        std::vector<Json> objects;
        objects.reserve(refs.size() + 1);
        objects.push_back(object(inp, object_node(target), {{"role", "target"}}));
        for (const ri::Reference* ref : refs) objects.push_back(object(inp, owner_node(ref->owner, ref->file), {{"use", ref->field}}));
        Json evidence = Json::object();
        evidence["kind"] = target.kind;
        evidence["position"] = target.slot;
        // A group exists only once a reference was added to it, so there is always a first one to
        // read.
        evidence["number"] = refs.front()->number;
        out.push_back(make(inp, "missingSetObject", WARNING, objects, std::move(evidence),
                           Json::array({target.kind, target.slot})));
    }
    return out;
}

// One finding per kind and bank rather than per slot: uses of slots 3 and 90 in one bank are
// counted together, and each object tells its own slot under "reaches".
std::vector<Finding> keyboard_memory(const ScanInput& inp) {
    std::map<std::pair<std::string, std::int64_t>, std::vector<const ri::Reference*>> groups;
    for (const ri::Reference& ref : inp.index.references) {
        // Drum Kits and Wave Sequences are left to missing_set_object, and unverified Drum Tracks
        // to unverified_drum_tracks, so no use is told twice.
        if (ref.in_file || !ref.verified || ref.field == "kit" || ref.field == "wsq") continue;
        // A Combination part counts only with this one status; parts in another status are left
        // out.
        if (ref.field == "timbre" && ref.status != STATUS_INT) continue;
        groups[{ref.target.kind, ref.target.bank}].push_back(&ref);
    }
    std::vector<Finding> out;
    for (const auto& [bank, refs] : groups) {
        std::vector<Json> objects;
        objects.reserve(refs.size());
        for (const ri::Reference* ref : refs)
            objects.push_back(object(inp, owner_node(ref->owner, ref->file),
                                     {{"use", ref->field}, {"reaches", reaches_list(ref->target)}}));
        Json evidence = Json::object();
        evidence["kind"] = bank.first;
        evidence["bank"] = bank.second;
        evidence["uses"] = refs.size();
        out.push_back(make(inp, "keyboardMemory", INFO, objects, std::move(evidence), Json::array({bank.first, bank.second})));
    }
    return out;
}

std::vector<Finding> unreadable(const ScanInput& inp) {
    std::vector<Finding> out;
    for (const std::string& note : inp.index.unread) {
        // Takes the text before the first colon. A note without a colon is kept whole, since find
        // then gives npos and substr runs to the end.
        std::string what = note.substr(0, note.find(':'));
        // The whole note is the key, so two notes that begin alike still get different ids.
        out.push_back(make(inp, "unreadable", BLOCKING, {}, Json{{"what", what}}, Json(note)));
    }
    // When the index is marked blind but left no note, this one general finding makes sure the
    // scan does not pass in silence.
    if (inp.index.blind && inp.index.unread.empty())
        out.push_back(make(inp, "unreadable", BLOCKING, {}, Json{{"what", "a Combination"}}, Json("blind")));
    return out;
}

std::vector<Finding> unverified_drum_tracks(const ScanInput& inp) {
    std::vector<Json> objects;
    for (const ri::Reference& ref : inp.index.references)
        if (ref.field == "drumTrack" && !ref.verified)
            objects.push_back(object(inp, owner_node(ref.owner, ref.file),
                                     {{"use", "drumTrack"}, {"reaches", reaches_list(ref.target)}}));
    if (objects.empty()) return {};
    // Counted before make cuts the object list, so the number stays right when not every use is
    // listed.
    Json evidence{{"uses", objects.size()}};
    // The fixed key gives this finding the same id whatever Drum Tracks it lists.
    return {make(inp, "unverifiedDrumTrack", INFO, objects, std::move(evidence), Json("all"))};
}

std::vector<Finding> damaged(const ScanInput& inp) {
    if (inp.damaged.empty()) return {};
    std::vector<ri::Owner> owners = inp.damaged;
    // The input is const, so a copy is sorted. The order also settles which Programs stay listed
    // when make cuts a long list.
    std::sort(owners.begin(), owners.end());
    std::vector<Json> objects;
    objects.reserve(owners.size());
    for (const ri::Owner& owner : owners) objects.push_back(object(inp, owner_node(owner)));
    Json evidence{{"programs", objects.size()}};
    return {make(inp, "damagedDuplicate", INFO, objects, std::move(evidence))};
}

// Returns nothing when the layout is judged whole; otherwise a single finding covers all damage to
// the file.
std::vector<Finding> damaged_file(const ScanInput& inp) {
    const pcg_layout::LayoutReport report = pcg_layout::judge(inp.primary);
    if (report.whole()) return {};
    const std::string file = inp.extras.primary_name.value_or(std::string());
    Json evidence = Json::object();
    evidence["file"] = file;
    evidence["heads"] = Json(report.heads);
    evidence["index"] = Json(report.index);
    // A file without a known name gets a general one in the sentence, while "file" in the evidence
    // stays empty.
    evidence["words"] = pcg_layout::damage_words(file.empty() ? std::string("The set's .PCG") : file, report);
    // Damaged heads stop the export; an index that says less than the file holds is mended by it.
    const std::string_view severity = report.heads.empty() ? WARNING : BLOCKING;
    // Both lists form the key, so other damage in the same file gives another id.
    return {make(inp, "damagedFile", severity, {}, std::move(evidence), Json::array({Json(report.heads), Json(report.index)}))};
}

std::vector<Finding> unreadable_multisamples(const ScanInput& inp) {
    if (inp.unreadable_kmps.empty()) return {};
    std::vector<std::string> names = inp.unreadable_kmps;
    // The names are evidence and key at once. Sorted, the same files give the same id in whatever
    // order they were read.
    std::sort(names.begin(), names.end());
    Json files(names);
    return {make(inp, "unreadableMultisample", INFO, {}, Json{{"files", files}}, files)};
}

}  // namespace quorvex::doctor
