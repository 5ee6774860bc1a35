// Building a set's graph from its indexes, and naming a node from what the app sends.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/doctor/doctor_graph.hpp"
#include "core/objects/edit_item.hpp"
#include "core/objects/object_fingerprint.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"
#include "utils/text_format.hpp"

namespace quorvex::doctor_graph {

namespace {

// Thrown by node_id for a request that is neither a non-blank text nor an object, such as null, a
// number or a text of blanks.
inline constexpr std::string_view GRAPH_LOOKUP_REFUSAL = "Choose what to look up.";
inline constexpr std::string_view GRAPH_SLOT_REFUSAL = "We could not read that Set List slot.";

// An empty record with room for its members: an object's members are copied, not moved, each
// time their list grows.
Json graph_record(std::size_t members) {
    Json record = Json::object();
    record.get_ref<Json::object_t&>().reserve(members);
    return record;
}

// Fills one Graph in a single build() call: object nodes first, then the references as edges, then
// the resource nodes and their edges. It keeps references to the index and the options, so both
// must outlive it, and build() moves the graph out, so a builder serves for one build.
class GraphBuilder {
public:
    GraphBuilder(const ref_index::ReferenceIndex& index, const BuildOptions& options) : index_(index), options_(options) {
        graph_.library = options.library;
    }

    Graph build() {
        // Indexed objects go in first because add_object keeps the first record of an id. A
        // reference that reaches one of them later gets that node and cannot replace it.
        for (const auto& [coord, entry] : index_.objects) add_object(coord, true);
        for (const ref_index::Reference& reference : index_.references) {
            // The two numbers of an owner depend on its kind: Set List and slot for a Set List
            // owner, bank and slot for the rest.
            const auto& [owner_kind, first, second] = reference.owner;
            std::string owner;
            if (owner_kind == ref_index::SET_LIST) {
                owner = slot_node(reference.file, first, second);
                // Several references may share one slot. The first one makes the node and the
                // later ones only add their edges.
                if (!graph_.nodes.contains(owner)) graph_.nodes.set(owner, slot_record(owner, reference));
            } else {
                // Only the id is formed here. The owner's record comes from the loop over the
                // indexed objects.
                owner = object_node(Coord{owner_kind, first, second});
            }
            // A target that is not in the file gets a node too, with inFile false and an empty
            // name if the index has no entry for it, so the edge has a record at its far end.
            std::string target = add_object(reference.target, reference.in_file);
            // The confidence text matters later: edge_targets compares a target by content only
            // when it equals DECODED, so an unverified reference is compared by place.
            graph_.add_edge(Edge{std::move(owner), std::move(target), reference.field, reference.index,
                                 reference.verified ? std::string(ref_index::DECODED) : std::string("unverified"),
                                 reference.in_file, reference.status});
        }
        const ref_index::ResourceIndex* resources = options_.resources;
        // Without resources the graph ends with objects, slots and their references. The move is
        // spelled out because graph_ is a member, which a plain return would copy.
        if (resources == nullptr) return std::move(graph_);

        for (const auto& [path, facts] : resources->multisamples) {
            // Kind, colon and path make the id. node_id builds the same form from a "multisample"
            // or "sample" request, so the two must change together or lookups no longer find these
            // nodes.
            std::string id = std::string(ref_index::MULTISAMPLE) + ":" + path;
            Json record = graph_record(8);
            record["id"] = id;
            record["kind"] = ref_index::MULTISAMPLE;
            record["file"] = path;
            record["name"] = facts.name;
            // A multisample without an index gets null here, so the member is present either way.
            record["index"] = facts.index ? Json(*facts.index) : Json();
            record["inFile"] = true;
            record["set"] = options_.set_name;
            record["library"] = options_.library;
            graph_.nodes.set(id, std::move(record));
        }
        for (const std::string& path : resources->samples) {
            std::string id = std::string(ref_index::SAMPLE) + ":" + path;
            const std::size_t slash = path.rfind('/');
            Json record = graph_record(7);
            record["id"] = id;
            record["kind"] = ref_index::SAMPLE;
            record["file"] = path;
            // The name is what follows the last slash: "drums/kick.wav" gives "kick.wav", and a
            // path without a slash is its own name.
            record["name"] = slash == std::string::npos ? path : path.substr(slash + 1);
            record["inFile"] = true;
            record["set"] = options_.set_name;
            record["library"] = options_.library;
            graph_.nodes.set(id, std::move(record));
        }
        // Runs after the multisamples and samples are in, so that a target found among them keeps
        // its full record and only the others get the short one below.
        for (const ref_index::ResourceReference& reference : resources->references) {
            std::string owner = owner_node(reference.owner);
            // A program target is written as its bank number, any other as its own text. This text
            // ends the id and is also the name shown for a target that has no node yet.
            const std::string target_text =
                reference.target.is_program() ? std::to_string(reference.target.bank) : reference.target.text;
            std::string target = reference.target.kind + ":" + target_text;
            if (!graph_.nodes.contains(target)) {
                Json record = graph_record(7);
                record["id"] = target;
                record["kind"] = reference.target.kind;
                record["file"] = "";
                record["name"] = target_text;
                record["inFile"] = false;
                // The confidence is that of the first reference to reach this target. Later ones
                // find the node and leave it as it is.
                record["confidence"] = reference.confidence;
                record["set"] = options_.set_name;
                graph_.nodes.set(target, std::move(record));
            }
            // resolved() takes the place that in_file has for object references, and no status is
            // given.
            graph_.add_edge(Edge{std::move(owner), std::move(target), reference.field, reference.index,
                                 reference.confidence, reference.resolved()});
        }
        graph_.notes.insert(graph_.notes.end(), resources->notes.begin(), resources->notes.end());
        graph_.damaged = static_cast<std::int64_t>(resources->damaged.size());
        return std::move(graph_);
    }

private:
    // Returns the object's node id and adds the record if the id is new. For an id already there,
    // in_file is ignored and the first record stays.
    std::string add_object(const Coord& coord, bool in_file) {
        std::string id = object_node(coord);
        if (graph_.nodes.contains(id)) return id;
        const ref_index::ObjectEntry* entry = index_.objects.find(coord);
        // Nine is the fullest record: id, kind, item, inFile, name and set, plus identity, library
        // and expansions when they apply.
        Json record = graph_record(9);
        record["id"] = id;
        record["kind"] = coord.kind;
        record["item"] = edit_item::item_dict(coord);
        record["inFile"] = in_file;
        record["name"] = entry != nullptr ? entry->name : std::string();
        record["set"] = options_.set_name;
        // Identity and library describe content of this file, so a target outside it gets neither
        // member. An identity's own library goes before the one in the options; an object without
        // an identity gets a null identity and the options' library.
        if (in_file) {
            if (options_.identities != nullptr) {
                std::optional<object_fingerprint::ObjectFingerprint> identity = options_.identities->at(coord);
                record["identity"] = identity ? identity->to_json() : Json();
                record["library"] = identity ? identity->library : options_.library;
            } else {
                record["library"] = options_.library;
            }
        }
        // Expansions are looked up by bank and slot for programs alone. The member is left out
        // when there are none, so a reader has to test for it.
        if (options_.resources != nullptr && coord.kind == ref_index::PROGRAM) {
            auto found = options_.resources->expansions.find(ref_index::ResourceKey::program(coord.bank, coord.slot));
            if (found != options_.resources->expansions.end() && !found->second.empty())
                record["expansions"] = found->second;
        }
        graph_.nodes.set(id, std::move(record));
        return id;
    }

    // Takes list and slot from the second and third place of the owner, so the reference must have
    // a Set List owner. edge_targets reads file, list and slot back from this record to name the
    // edge's owner.
    Json slot_record(const std::string& id, const ref_index::Reference& reference) const {
        Json record = graph_record(8);
        record["id"] = id;
        record["kind"] = SET_LIST_SLOT;
        record["file"] = reference.file;
        record["list"] = std::get<1>(reference.owner);
        record["slot"] = std::get<2>(reference.owner);
        record["inFile"] = true;
        record["set"] = options_.set_name;
        record["library"] = options_.library;
        return record;
    }

    const ref_index::ReferenceIndex& index_;
    const BuildOptions& options_;
    Graph graph_;
};

// Set in the app's sense: not null, false, zero or empty.
bool graph_value_set(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    // Unsigned and signed numbers are read in their own types, so a large unsigned value is not
    // forced through a signed one. Only zero counts as not set; a text "0" is set, since it is not
    // empty.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    // Json::empty() is false for every string, so texts are asked directly.
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// Texts come back without quotes so they can go straight into an id; other values are written as
// JSON, the number 12 as "12".
std::string graph_value_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return dump_json(value);
}

// A Set List number the app sent: a whole number within range, a truth value, or a text spelling
// a decimal integer (sign and blanks allowed). Anything else, also a number too large for the
// engine's integers, is refused rather than wrapped.
std::optional<std::int64_t> graph_slot_number(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Checked before is_number_integer, which holds for unsigned numbers too.
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // A fraction is cut toward zero before the range test, so 3.9 is read as 3 and -3.9 as -3.
        const double number = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or beyond it would not fit.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string()) {
        std::string text = strip_unicode(value.get<std::string>());
        std::string_view digits = text;
        // from_chars accepts a minus but no plus, so the plus is taken off by hand. Without the
        // test for a following minus, "+-5" would then pass as -5.
        const bool plus = !digits.empty() && digits.front() == '+';
        if (plus) digits.remove_prefix(1);
        if (digits.empty() || (plus && digits.front() == '-')) return std::nullopt;
        std::int64_t number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The whole text must be used up: "12a" stops at the letter and is refused, and so is a
        // number that does not fit 64 bits. " +7 " has lost its blanks and plus by now and gives
        // 7.
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return number;
    }
    return std::nullopt;
}

}  // namespace

Graph build_graph(const ref_index::ReferenceIndex& index, ByteView /*primary*/, const BuildOptions& options) {
    return GraphBuilder(index, options).build();
}

// Turns a request into the id build_graph gave the node. A non-blank text is taken as a finished
// id; in an object the first member that applies decides, in the order multisample, sample,
// setList, then an object item. The result is not checked against a graph.
std::string node_id(const Json& raw) {
    if (raw.is_string()) {
        std::string text = strip_unicode(raw.get<std::string>());
        if (!text.empty()) return text;
    }
    if (!raw.is_object()) throw ValueError(std::string(GRAPH_LOOKUP_REFUSAL));
    if (auto found = raw.find("multisample"); found != raw.end() && graph_value_set(*found))
        return std::string(ref_index::MULTISAMPLE) + ":" + graph_value_text(*found);
    if (auto found = raw.find("sample"); found != raw.end() && graph_value_set(*found))
        return std::string(ref_index::SAMPLE) + ":" + graph_value_text(*found);
    // Tested for null and not with graph_value_set, because 0 is a list number: {"setList": 0,
    // "slot": 5} must be read as a slot and not go on to parse_item.
    if (auto list = raw.find("setList"); list != raw.end() && !list->is_null()) {
        std::string file(ref_index::PRIMARY);
        // A file that is absent, null or empty means the primary file.
        if (auto given = raw.find("file"); given != raw.end() && graph_value_set(*given)) file = graph_value_text(*given);
        std::optional<std::int64_t> list_number = graph_slot_number(*list);
        // A request without "slot" means slot 0, while a slot that is there but unreadable, null
        // included, is refused.
        std::optional<std::int64_t> slot_number = 0;
        if (auto slot = raw.find("slot"); slot != raw.end()) slot_number = graph_slot_number(*slot);
        if (!list_number || !slot_number) throw ValueError(std::string(GRAPH_SLOT_REFUSAL));
        return slot_node(file, *list_number, *slot_number);
    }
    return object_node(edit_item::parse_item(raw));
}

// Compares the exact text, so a kind in other letter case is not known.
bool is_object_kind(std::string_view kind) noexcept {
    for (std::string_view known : ref_index::OBJECT_KINDS)
        if (kind == known) return true;
    return false;
}

}  // namespace quorvex::doctor_graph
