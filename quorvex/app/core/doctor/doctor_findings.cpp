/*
 * Turns what the checks notice into findings with a repeatable id and a fixed reply form. A check
 * describes each node it names with object() and hands the descriptions to make(), which derives
 * the id through identity_key and finding_id and shortens the list. Later to_dict() joins the
 * finding with the title and explanation kept for its class. The class name is the link between
 * the two, so a check and the table must spell it alike; an unlisted class is shown under its bare
 * name, without explanation.
 */
#include "core/doctor/doctor_findings.hpp"

#include <algorithm>

#include "core/doctor/doctor_graph.hpp"
#include "core/doctor/doctor_json.hpp"
#include "core/doctor/doctor_scan.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::doctor {

// The count is part of the type and has to grow with the table: one entry too many does not
// compile, and one too few leaves an empty entry at the end.
const std::array<ClassWords, 17> WORDS{{
    {"damagedFile", "The set's file is damaged",
     "The set's .PCG is not laid out as the keyboard reads it: a chunk's size or tag is wrong, or its index does not "
     "say what it holds. Load the set on the keyboard and save it again (Save All), then import the saved copy."},
    {"unplayableSample", "A sample whose markers do not fit its audio",
     "The sample file says where its sound starts, loops and ends, and how much audio it holds; here that does not "
     "fit the audio in the file, so the keyboard would play past it, or plays it cut. The sounds that play it are "
     "listed. Load the set on the keyboard and save it again (Save All), or replace the sample."},
    {"unreadable", "A sound we cannot read",
     "Part of this set is in a form we cannot read, so we cannot say what it plays. Nothing is changed in it."},
    {"playsEmptySlot", "Plays an empty slot",
     "This points at a slot that holds only KORG's Init sound, so it plays nothing you chose. Point it at the sound "
     "you meant, or clear it."},
    {"missingSetObject", "A Drum Kit or Wave Sequence that is not in this set",
     "A Program uses a Drum Kit or Wave Sequence this set's file does not hold. On the keyboard it plays whatever is "
     "stored there."},
    {"keyboardMemory", "Uses sounds that stay on the keyboard",
     "These point into a bank this set's file does not hold. They play what your keyboard has there, which may not "
     "be what the set was made with."},
    {"unverifiedDrumTrack", "Drum Tracks we do not change",
     "These Drum Tracks point into NAUTILUS banks a-t. We count them as uses and never change them until this is "
     "tested on a keyboard."},
    {"missingMultisample", "Plays a multisample this set does not hold",
     "A Program plays one of your own multisamples, but no multisample file of this set carries it. On a keyboard "
     "without it, that part is silent."},
    {"missingSample", "A multisample is missing samples",
     "A multisample names samples that are not in its folder. Those keys are silent."},
    {"brokenAlias", "A sample that points at nothing",
     "This sample borrows the audio of another one, which we cannot find (or find more than once)."},
    {"unreadableMultisample", "Multisample files we cannot read",
     "We cannot read these multisample files, so a Program that plays them may show above as playing a multisample "
     "this set does not hold."},
    {"damagedDuplicate", "Programs with a damaged copy mark",
     "These Programs carry the mark of a damaged copy (a layer that names nothing). They play as they do now; "
     "nothing is changed."},
    {"silentTimbre", "Combination parts that may not sound on the keyboard you build for",
     "These parts play a Program that needs samples the keyboard you build for does not have. A Warning means a part "
     "that plays is silent there (\"Samples Not Loaded\"); for information: parts that need samples installed on "
     "that keyboard, sounds we have not tested, or switched-off parts. You can point them at another Program when "
     "you export."},
    {"deletedMultisample", "Plays a multisample you deleted",
     "This Program plays a multisample deleted in Plexa Studio. Its number is kept by a silent placeholder, so the "
     "Program is silent there. Point it at another multisample, or set it to Init."},
    {"renamedFile", "A file renamed when it was copied",
     "A copy tool renamed this file (for example ' became _). We found it and use it under the name the set gives "
     "it, so it plays."},
    {"renamedAmbiguous", "A file two files could be",
     "The set names a file that was renamed when it was copied, and two files could be it, so neither is used and "
     "that sound is silent. Keep the right one and remove the other."},
    {"silentLayer", "A layer that can never sound",
     "A switched-on layer names a sample this set does not hold. It is silent now, and could play a wrong sample if "
     "another set's samples are loaded."},
}};

// Returns a pointer into the constant table, valid for the whole run, or null for a class it does
// not list.
const ClassWords* words_of(std::string_view cls) {
    for (const ClassWords& words : WORDS)
        if (words.cls == cls) return &words;
    return nullptr;
}

// Works on a copy, so the finding can still be used afterwards and both forms give the same reply.
Json Finding::to_dict() const& {
    Finding copy = *this;
    return std::move(copy).to_dict();
}

// Moves the fields out, so the finding must not be read again after this call.
Json Finding::to_dict() && {
    const ClassWords* words = words_of(cls);
    Json out = Json::object();
    Json::object_t& members = out.get_ref<Json::object_t&>();
    // Nine is the number of keys put below; a new key should raise it.
    members.reserve(9);
    // The keys are distinct and in the reply's order: appended without searching.
    auto put = [&members](const char* key, Json value) { members.emplace_back(key, std::move(value)); };
    // Has to be built before the class name is moved into the reply, since that name is the title
    // when the table has no entry.
    std::string title = words ? std::string(words->title) : cls;
    put("id", std::move(id));
    put("class", std::move(cls));
    put("severity", std::move(severity));
    put("title", std::move(title));
    put("detail", words ? std::string(words->detail) : std::string());
    put("objects", Json(std::move(objects)));
    // The full number of objects, which can be larger than the list beside it.
    put("objectCount", object_count);
    put("evidence", std::move(evidence));
    put("repairs", Json(std::move(repairs)));
    return out;
}

// The id is the class, a colon and the first 16 hex digits of the hash over the pair of class and
// key. Equal input gives an equal id on every scan, so a change to a check's key or to the JSON
// text form changes the ids it gives.
std::string finding_id(std::string_view cls, const Json& key) {
    Json pair = Json::array({std::string(cls), key});
    return std::string(cls) + ":" + sha256_hex(doctor_json_text(pair)).substr(0, 16);
}

// Prefers the identity and takes the node id when the identity is absent, null or empty text. A
// description with neither cannot be keyed and throws.
Json identity_key(const Json& described) {
    if (described.is_object()) {
        auto identity = described.find("identity");
        if (identity != described.end() && !identity->is_null() && !(identity->is_string() && identity->get_ref<const std::string&>().empty()))
            return *identity;
        auto node = described.find("node");
        if (node != described.end()) return *node;
    }
    throw KeyError::missing("node");
}

Finding make(const ScanInput& inp, std::string_view cls, std::string_view severity, const std::vector<Json>& objects,
             Json evidence, const Json& key) {
    (void)inp;
    Finding finding;
    // Without a key of its own, a finding is known by the objects it names. All of them count,
    // including those cut from the list below.
    if (key.is_null()) {
        std::vector<Json> keys;
        keys.reserve(objects.size());
        for (const Json& described : objects) keys.push_back(identity_key(described));
        // Text and numbers have no meaningful order among each other, so a mix is refused. Whole
        // and fractional numbers differ in type but do compare, hence the exception.
        for (const Json& each : keys)
            if (each.type() != keys.front().type() && !(each.is_number() && keys.front().is_number()))
                throw TypeError("identity keys of different kinds cannot be ordered");
        // Sorted, so the id does not depend on the order in which the check collected its objects.
        std::sort(keys.begin(), keys.end());
        finding.id = finding_id(cls, Json(keys));
    } else {
        finding.id = finding_id(cls, key);
    }
    finding.cls = std::string(cls);
    finding.severity = std::string(severity);
    // Only the list is shortened; object_count keeps the full number, so a reader can tell that
    // some were left out.
    std::size_t kept = std::min(objects.size(), OBJECT_LIMIT);
    finding.objects.assign(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(kept));
    finding.object_count = static_cast<std::int64_t>(objects.size());
    // Evidence that is null, empty or no object becomes an empty object, so the reply has the same
    // shape for each finding.
    finding.evidence = evidence.is_object() && !evidence.empty() ? std::move(evidence) : Json::object();
    return finding;
}

namespace {

// An absent key reads as null, so callers handle absent and null values in one way.
Json doctor_findings_member(const Json& record, const char* key) {
    auto found = record.find(key);
    return found == record.end() ? Json() : *found;
}

// Null becomes empty text and text stays as it is; another value becomes its JSON text, so 7 gives
// "7".
std::string doctor_findings_text(const Json& value) {
    if (value.is_null()) return {};
    return value.is_string() ? value.get<std::string>() : dump_json(value);
}

}  // namespace

// Describes one node for a finding, from what the graph knows of it. The result has a "node"
// entry, so identity_key can fall back on it.
Json object(const ScanInput& inp, const std::string& node_id, const Extras& extras) {
    const Json* found = inp.graph.nodes.find(node_id);
    // A node the graph does not know, or holds no data for, is described by its id, with empty
    // kind and name, so the finding can still point at it.
    Json record = found != nullptr && found->is_object() && !found->empty() ? *found : Json{{"id", node_id}};
    Json out = Json::object();
    out["node"] = node_id;
    std::string kind = doctor_findings_text(doctor_findings_member(record, "kind"));
    out["kind"] = kind;
    out["name"] = doctor_findings_text(doctor_findings_member(record, "name"));
    if (record.contains("item")) out["item"] = record["item"];
    Json identity = doctor_findings_member(record, "identity");
    // Null and empty both count as having no identity. One that is there must be an object with an
    // "id"; only that id is passed on, as text, and identity_key then prefers it to the node.
    if (!identity.is_null() && !identity.empty()) {
        if (!identity.is_object() || !identity.contains("id")) throw KeyError::missing("id");
        out["identity"] = identity["id"].is_string() ? identity["id"] : Json(doctor_findings_text(identity["id"]));
    }
    if (kind == doctor_graph::SET_LIST_SLOT) {
        out["list"] = doctor_findings_member(record, "list");
        out["slot"] = doctor_findings_member(record, "slot");
        out["file"] = doctor_findings_member(record, "file");
    } else if (kind == "Multisample" || kind == "Sample") {
        std::string file = doctor_findings_text(doctor_findings_member(record, "file"));
        if (!file.empty()) {
            // Only the file name is shown, without its folders, and no "file" entry is made when
            // the record has none.
            std::size_t cut = file.rfind('/');
            out["file"] = cut == std::string::npos ? file : file.substr(cut + 1);
        }
    }
    // Written last, so an extra such as "use" or "role" replaces an entry of the same name set
    // above.
    for (const auto& [name, value] : extras) out[name] = value;
    return out;
}

}  // namespace quorvex::doctor
