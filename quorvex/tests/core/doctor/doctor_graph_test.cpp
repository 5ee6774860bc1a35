// The object graph: node ids, edge JSON, building from a generated set's indexes, summary, walks
// and their limits, EXT timbres, naming a node from what the app sends, and edge changes with and
// without identities.
#include "core/doctor/doctor_graph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/object_fingerprint.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex::doctor_graph {
namespace {

using ref_index::ObjectEntry;
using ref_index::Reference;
using ref_index::ReferenceIndex;
using ref_index::ResourceIndex;
using ref_index::ResourceKey;
using ref_index::ResourceReference;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sbk1Slot;

Coord program(std::int64_t bank, std::int64_t slot) { return Coord{"Program", bank, slot}; }
Coord combination(std::int64_t bank, std::int64_t slot) { return Coord{"Combination", bank, slot}; }
// Kits are addressed by position alone, so the bank is set to -1. The same -1 shows up in a kit's
// identity text.
Coord kit(std::int64_t position) { return Coord{"DrumKit", -1, position}; }

// The defaults describe a verified in-file reference of the primary file, so each test spells out
// only what departs from that. Status is meant for timbres; -1 stands for none. With verified
// false, the built edge reads "unverified".
Reference reference(ref_index::Owner owner, std::string field, std::int64_t index, Coord target, bool in_file = true,
                    std::int64_t status = -1, bool verified = true, std::string file = "primary") {
    Reference out;
    out.file = std::move(file);
    out.owner = std::move(owner);
    out.field = std::move(field);
    out.index = index;
    out.target = std::move(target);
    out.in_file = in_file;
    out.status = status;
    out.verified = verified;
    return out;
}

// An index over hand-placed 64-byte records, for building and comparing graphs exactly.
struct SmallSet {
    // Room for eight records, of which five are placed. Every record gets its own fill byte, so no
    // two have equal content and comparisons by content can tell them apart.
    SmallSet() : bytes(64 * 8, 0) {
        place(program(0, 0), "Grand", 1);
        place(program(0, 1), "Strings", 2);
        place(program(10, 0), "Far Bank", 3);
        place(combination(0, 0), "Combi", 4);
        place(kit(3), "Kit", 5);
    }
    void place(const Coord& coord, const std::string& name, std::uint8_t fill) {
        // The next free place follows from how many objects are indexed, so this must be read
        // before the new one is set. Calls pack in order: Grand at 0, Strings at 64, Far Bank at
        // 128, Combi at 192, Kit at 256. The change tests depend on these offsets. A ninth record
        // would start at 512, past the end of the buffer.
        const std::int64_t offset = 64 * static_cast<std::int64_t>(index.objects.size());
        for (std::int64_t at = 0; at < 64; ++at) bytes[static_cast<std::size_t>(offset + at)] = fill;
        index.objects.set(coord, ObjectEntry{coord, offset, 64, coord.kind == "DrumKit" ? "DBK1" : "PBK1", name});
    }
    ReferenceIndex index;
    Bytes bytes;
};

// A line of length edges and so length + 1 nodes, n0 to n12 for a length of 12. Each node is one
// use from the next, which makes the depth of a walk readable from its node count.
Graph chain_graph(int length) {
    Graph graph;
    for (int at = 0; at <= length; ++at) graph.nodes.set("n" + std::to_string(at), Json{{"id", "n" + std::to_string(at)}, {"kind", "Program"}});
    for (int at = 0; at < length; ++at) graph.add_edge(Edge{"n" + std::to_string(at), "n" + std::to_string(at + 1), "timbre", 0});
    return graph;
}

// Every walk of these tests also checks that the text written straight from the walk is the text
// of its JSON value.
Json walked(const Graph& graph, const std::string& start, std::string_view direction = BOTH, std::int64_t depth = 1,
            bool external = false) {
    // A bad start or direction throws here, before the text check, so tests can expect the error
    // through this helper as well.
    doctor_graph::WalkResult walk = graph.walk(start, direction, depth, external);
    Json value = walk.to_json();
    EXPECT_EQ(walk.json_text(), dump_json(value));
    return value;
}

// Keeps the order of the walk, so comparing with a list also checks the sorting by distance and
// id.
std::vector<std::string> ids_of(const Json& walk) {
    std::vector<std::string> out;
    for (const Json& node : walk["nodes"]) out.push_back(node["id"].get<std::string>());
    return out;
}

TEST(DoctorGraphIds, FollowTheNodeRules) {
    EXPECT_EQ(object_node(program(17, 5)), "Program:17:5");
    EXPECT_EQ(object_node(combination(0, 127)), "Combination:0:127");
    // The bank of a Drum Kit or Wave Sequence is dropped from its id. Two coordinates with
    // different banks but one position must name the same node.
    EXPECT_EQ(object_node(Coord{"DrumKit", 4, 12}), "DrumKit:12");
    EXPECT_EQ(object_node(Coord{"WaveSequence", -1, 12}), object_node(Coord{"WaveSequence", 9, 12}));
    EXPECT_EQ(slot_node("companion", 3, 17), "SetListSlot:companion:3:17");
    // The file belongs to the id of Set List slots only, since both files can have a slot 1:2. A
    // Program keeps its id whichever file the reference came from.
    EXPECT_EQ(owner_node(ref_index::Owner{"SetList", 1, 2}), "SetListSlot:primary:1:2");
    EXPECT_EQ(owner_node(ref_index::Owner{"SetList", 1, 2}, "companion"), "SetListSlot:companion:1:2");
    EXPECT_EQ(owner_node(ref_index::Owner{"Program", 0, 9}, "companion"), "Program:0:9");
    // Resource paths go into the id as they are, folder and quote included.
    EXPECT_EQ(owner_node(ResourceKey::file("Sample", "Folder/Kick'.KSF")), "Sample:Folder/Kick'.KSF");
    EXPECT_EQ(owner_node(ResourceKey::program(3, 4)), "Program:3:4");
    EXPECT_TRUE(is_object_kind("Program"));
    EXPECT_TRUE(is_object_kind("WaveSequence"));
    // Set Lists, their slots and multisamples have nodes too, but they are not objects of the kind
    // that coordinates address.
    EXPECT_FALSE(is_object_kind("SetList"));
    EXPECT_FALSE(is_object_kind("SetListSlot"));
    EXPECT_FALSE(is_object_kind("Multisample"));
}

TEST(DoctorGraphEdges, WriteTheirJson) {
    // The fields of an edge are from, to, use, index, confidence, in-file flag and status. An
    // index of -1 is left out of the JSON. A timbre also gets a part, which is index + 1, a status
    // text and an external flag. Statuses 1, 3 and 4 have names, and 3 and 4 are external; the
    // other values shown are written as digits. With index -1 the part is therefore 0.
    struct Case {
        Edge edge;
        const char* json;
    } cases[] = {
        {Edge{"Program:0:0", "DrumKit:3", "kit"}, R"({"from": "Program:0:0", "to": "DrumKit:3", "use": "kit", "confidence": "decoded", "inFile": true})"},
        {Edge{"a", "b", "kit", 2, "unverified", false}, R"({"from": "a", "to": "b", "use": "kit", "confidence": "unverified", "inFile": false, "index": 2})"},
        {Edge{"a", "b", "timbre", 0, "decoded", true, 1}, R"({"from": "a", "to": "b", "use": "timbre", "confidence": "decoded", "inFile": true, "index": 0, "part": 1, "status": "INT", "external": false})"},
        {Edge{"a", "b", "timbre", 5, "decoded", true, 4}, R"({"from": "a", "to": "b", "use": "timbre", "confidence": "decoded", "inFile": true, "index": 5, "part": 6, "status": "EX2", "external": true})"},
        {Edge{"a", "b", "timbre", 1, "decoded", true, 3}, R"({"from": "a", "to": "b", "use": "timbre", "confidence": "decoded", "inFile": true, "index": 1, "part": 2, "status": "EXT", "external": true})"},
        {Edge{"a", "b", "timbre", 1, "decoded", true, 2}, R"({"from": "a", "to": "b", "use": "timbre", "confidence": "decoded", "inFile": true, "index": 1, "part": 2, "status": "2", "external": false})"},
        {Edge{"a", "b", "timbre", -1, "decoded", true, -1}, R"({"from": "a", "to": "b", "use": "timbre", "confidence": "decoded", "inFile": true, "part": 0, "status": "-1", "external": false})"},
    };
    for (const Case& test : cases) EXPECT_EQ(dump_json(test.edge.to_json()), test.json);
}

TEST(DoctorGraphModel, StoresEveryEdgeItIsGiven) {
    Graph graph;
    EXPECT_TRUE(graph.nodes.empty());
    EXPECT_TRUE(graph.edges().empty());
    EXPECT_EQ(graph.library, "");
    EXPECT_EQ(graph.damaged, 0);
    // An empty graph still writes each summary key, so a reader need not test for missing ones.
    EXPECT_EQ(dump_json(graph.summary()),
              R"({"nodes": {}, "edges": {}, "confidence": {}, "unresolved": 0, "damagedPrograms": 0, "notes": []})");
    Edge edge{"Combination:0:0", "Program:0:0", "timbre", 0, "decoded", true, 1};
    // The same edge is added twice on purpose: the graph does not merge equal edges, and both of
    // its lookups, by user and by used node, must hold two.
    graph.add_edge(edge);
    graph.add_edge(edge);
    graph.add_edge(Edge{"Program:0:0", "Multisample:#3", "multisample", -1, "unmatched", false});
    ASSERT_EQ(graph.edges().size(), 3u);
    EXPECT_EQ(graph.uses.find("Combination:0:0")->size(), 2u);
    EXPECT_EQ(graph.used_by.find("Program:0:0")->size(), 2u);
    // A node that uses nothing has no entry, rather than an empty list.
    EXPECT_FALSE(graph.uses.contains("Program:0:1"));
    EXPECT_EQ(dump_json(graph.summary()),
              R"({"nodes": {}, "edges": {"timbre": 2, "multisample": 1}, "confidence": {"decoded": 2, "unmatched": 1}, "unresolved": 1, "damagedPrograms": 0, "notes": []})");
    // Listed once by a walk, counted twice by the summary.
    graph.nodes.set("Combination:0:0", Json{{"id", "Combination:0:0"}, {"kind", "Combination"}});
    graph.nodes.set("Program:0:0", Json{{"id", "Program:0:0"}, {"kind", "Program"}});
    EXPECT_EQ(walked(graph, "Combination:0:0", USES, 1)["edges"].size(), 1u);
}

TEST(DoctorGraphBuild, MakesTheNodeRecordsAndEdgesOfAnIndex) {
    SmallSet set;
    // Each reference stands for one rule: the same slot in both files, an INT and an EXT part, an
    // unverified drum track, an owner outside the index (Program 99:0), and a reference marked as
    // not in the file although its target is indexed (Program 10:0).
    set.index.references = {
        reference({"SetList", 0, 5}, "setList", 0, program(0, 0)),
        reference({"SetList", 0, 5}, "setList", 1, program(0, 1), true, -1, true, "companion"),
        reference({"Combination", 0, 0}, "timbre", 0, program(0, 0), true, 1),
        reference({"Combination", 0, 0}, "timbre", 1, program(40, 2), false, 3),
        reference({"Program", 0, 0}, "drumTrack", 0, program(35, 1), false, -1, false),
        reference({"Program", 0, 0}, "kit", 0, kit(3)),
        reference({"Program", 99, 0}, "kit", 0, kit(3)),
        reference({"Program", 0, 1}, "wsq", 0, program(10, 0), false),
    };
    ResourceIndex resources;
    // A multisample maps its path to a name and an optional number. The second one has neither, to
    // show how absent values are written.
    resources.multisamples.set("Set/Piano.KMP", {"Piano", 7});
    resources.multisamples.set("Set/Bare.KMP", {"", std::nullopt});
    resources.samples = {"Set/Piano/C4.KSF", "Loose.KSF"};
    // The three confidences a resource reference can carry here: decoded to a listed file,
    // unmatched to a number without a file, and missing to a path that is not among the samples.
    resources.references = {
        ResourceReference{ResourceKey::program(0, 0), "multisample", ResourceKey::file("Multisample", "Set/Piano.KMP"), 0, "decoded"},
        ResourceReference{ResourceKey::program(0, 1), "multisample", ResourceKey::file("Multisample", "#12"), 1, "unmatched"},
        ResourceReference{ResourceKey::file("Multisample", "Set/Piano.KMP"), "zone", ResourceKey::file("Sample", "set/piano/D4.KSF?"), 2, "missing"},
    };
    // One Program with expansions and one with an empty list, since the two are written
    // differently.
    resources.expansions[ResourceKey::program(0, 0)] = {2, 5};
    resources.expansions[ResourceKey::program(0, 1)] = {};
    resources.damaged = {ResourceKey::program(0, 1)};
    resources.notes = {"A note."};
    // No overrides are set, so each identity is derived from the library and the object's own
    // place, as in "lib|Program|0|000".
    object_fingerprint::IdentityMap identities("lib");

    // Resources and identities are passed by pointer, so both must outlive the call to
    // build_graph. Either may be null, as the bare graph at the end of this test shows.
    BuildOptions options{&resources, &identities, "lib", "My Set"};
    Graph graph = build_graph(set.index, set.bytes, options);

    EXPECT_EQ(graph.library, "lib");
    EXPECT_EQ(graph.notes, std::vector<std::string>{"A note."});
    EXPECT_EQ(graph.damaged, 1);
    // The whole record is compared as text, which fixes the order of its keys as well as the
    // values.
    EXPECT_EQ(dump_json(*graph.nodes.find("Program:0:0")),
              R"({"id": "Program:0:0", "kind": "Program", "item": {"kind": "Program", "bank": 0, "slot": 0}, "inFile": true, "name": "Grand", "set": "My Set", "identity": {"id": "lib|Program|0|000", "library": "lib", "kind": "Program", "source": ["Program", 0, 0], "origin": "import"}, "library": "lib", "expansions": [2, 5]})");
    // An empty expansion list gives no key.
    EXPECT_FALSE(graph.nodes.find("Program:0:1")->contains("expansions"));
    // The item of a kit has position and number in place of bank and slot, while its identity
    // still carries the bank of -1.
    EXPECT_EQ(dump_json(*graph.nodes.find("DrumKit:3")),
              R"({"id": "DrumKit:3", "kind": "DrumKit", "item": {"kind": "DrumKit", "position": 3, "number": 3}, "inFile": true, "name": "Kit", "set": "My Set", "identity": {"id": "lib|DrumKit|-1|003", "library": "lib", "kind": "DrumKit", "source": ["DrumKit", -1, 3], "origin": "import"}, "library": "lib"})");
    // Both references of the slot share the node the first one made.
    EXPECT_EQ(dump_json(*graph.nodes.find("SetListSlot:primary:0:5")),
              R"({"id": "SetListSlot:primary:0:5", "kind": "SetListSlot", "file": "primary", "list": 0, "slot": 5, "inFile": true, "set": "My Set", "library": "lib"})");
    // The companion's slot 0:5 has a node of its own beside the primary's slot 0:5.
    ASSERT_NE(graph.nodes.find("SetListSlot:companion:0:5"), nullptr);
    // A target outside the file: its node from the first reference, no library or identity.
    EXPECT_EQ(dump_json(*graph.nodes.find("Program:40:2")),
              R"({"id": "Program:40:2", "kind": "Program", "item": {"kind": "Program", "bank": 40, "slot": 2}, "inFile": false, "name": "", "set": "My Set"})");
    // An indexed object stays in the file whatever a reference says.
    EXPECT_EQ(graph.nodes.find("Program:10:0")->at("inFile"), true);
    // An owner that is not indexed has no node, but its edges carry its id.
    EXPECT_EQ(graph.nodes.find("Program:99:0"), nullptr);
    // Dropping the edges of an owner without a node would lose the use of Drum Kit 3, so they stay
    // reachable by id.
    EXPECT_NE(graph.uses.find("Program:99:0"), nullptr);
    EXPECT_EQ(dump_json(*graph.nodes.find("Multisample:Set/Piano.KMP")),
              R"({"id": "Multisample:Set/Piano.KMP", "kind": "Multisample", "file": "Set/Piano.KMP", "name": "Piano", "index": 7, "inFile": true, "set": "My Set", "library": "lib"})");
    // A multisample without a number keeps the key with a null value, unlike empty expansions,
    // which lose their key.
    EXPECT_EQ(graph.nodes.find("Multisample:Set/Bare.KMP")->at("index"), nullptr);
    // Samples carry no name of their own in the resources, so the last part of the path is used. A
    // path without a folder is its own name.
    EXPECT_EQ(graph.nodes.find("Sample:Set/Piano/C4.KSF")->at("name"), "C4.KSF");
    EXPECT_EQ(graph.nodes.find("Sample:Loose.KSF")->at("name"), "Loose.KSF");
    // The target of an unmatched reference is not a file, so its "file" is empty and the name
    // keeps the "#12". It takes its confidence from the reference and has no library.
    EXPECT_EQ(dump_json(*graph.nodes.find("Multisample:#12")),
              R"({"id": "Multisample:#12", "kind": "Multisample", "file": "", "name": "#12", "inFile": false, "confidence": "unmatched", "set": "My Set"})");

    // Edges come out grouped by the node they start from, in the order those nodes first appear,
    // not in the order they were added. That is why the multisample of Program 0:0 stands before
    // the kit of Program 99:0, though resource references are listed apart from those of the
    // index.
    std::vector<std::string> edges;
    for (const Edge& edge : graph.edges()) edges.push_back(dump_json(edge.to_json()));
    EXPECT_EQ(edges, (std::vector<std::string>{
        R"({"from": "SetListSlot:primary:0:5", "to": "Program:0:0", "use": "setList", "confidence": "decoded", "inFile": true, "index": 0})",
        R"({"from": "SetListSlot:companion:0:5", "to": "Program:0:1", "use": "setList", "confidence": "decoded", "inFile": true, "index": 1})",
        R"({"from": "Combination:0:0", "to": "Program:0:0", "use": "timbre", "confidence": "decoded", "inFile": true, "index": 0, "part": 1, "status": "INT", "external": false})",
        R"({"from": "Combination:0:0", "to": "Program:40:2", "use": "timbre", "confidence": "decoded", "inFile": false, "index": 1, "part": 2, "status": "EXT", "external": true})",
        R"({"from": "Program:0:0", "to": "Program:35:1", "use": "drumTrack", "confidence": "unverified", "inFile": false, "index": 0})",
        R"({"from": "Program:0:0", "to": "DrumKit:3", "use": "kit", "confidence": "decoded", "inFile": true, "index": 0})",
        R"({"from": "Program:0:0", "to": "Multisample:Set/Piano.KMP", "use": "multisample", "confidence": "decoded", "inFile": true, "index": 0})",
        R"({"from": "Program:99:0", "to": "DrumKit:3", "use": "kit", "confidence": "decoded", "inFile": true, "index": 0})",
        R"({"from": "Program:0:1", "to": "Program:10:0", "use": "wsq", "confidence": "decoded", "inFile": false, "index": 0})",
        R"({"from": "Program:0:1", "to": "Multisample:#12", "use": "multisample", "confidence": "unmatched", "inFile": false, "index": 1})",
        R"({"from": "Multisample:Set/Piano.KMP", "to": "Sample:set/piano/D4.KSF?", "use": "zone", "confidence": "missing", "inFile": false, "index": 2})",
    }));
    // Eleven edges in all: two from Set List slots, two timbres, two kits, one Wave Sequence and
    // one multisample make the eight decoded ones, and the other three have one each.
    EXPECT_EQ(dump_json(graph.summary()["confidence"]), R"({"decoded": 8, "unverified": 1, "unmatched": 1, "missing": 1})");
    // Unmatched and missing count as unresolved. The unverified drum track does not, nor do
    // decoded edges that lead out of the file.
    EXPECT_EQ(graph.summary()["unresolved"], 2);

    // Without resources or identities: objects and Set List slots only, the library from the caller.
    Graph bare = build_graph(set.index, set.bytes, {nullptr, nullptr, "lib", ""});
    EXPECT_EQ(bare.nodes.find("Multisample:Set/Piano.KMP"), nullptr);
    EXPECT_TRUE(bare.notes.empty());
    EXPECT_EQ(bare.damaged, 0);
    EXPECT_FALSE(bare.nodes.find("Program:0:0")->contains("identity"));
    EXPECT_FALSE(bare.nodes.find("Program:0:0")->contains("expansions"));
    // The library still reaches the records through the options, even with no identity map to
    // supply one.
    EXPECT_EQ(bare.nodes.find("Program:0:0")->at("library"), "lib");
}

// A DUDERU set from the kit's writers: Programs, a Combination with an INT and an EXT part, Set
// List slots.
struct GeneratedSet {
    // Unlike SmallSet, this goes through real records and the real index builder, so walks are
    // tested on references read from bytes.
    GeneratedSet() {
        PcgFixture set(PcgModel::Duderu);
        set.program_bank(PcgIdentity::internal(0)).count(3).names({"Grand", "Strings", "Pad"});
        auto& combis = set.combination_bank(PcgIdentity::internal(0)).count(1);
        Bytes record = testkit::pcg_combination_record(PcgModel::Duderu, "Combi", {});
        // Each entry is timbre, Program, bank and status value. Timbre 0 plays Program 0:1 with
        // status 1 (INT), and timbre 1 plays Program 0:2 with status 3 (EXT), because the status
        // starts at bit 5.
        testkit::pcg_put_timbre_entries(record, {{0, 1, 0, 1 << 5 | 16}, {1, 2, 0, 3 << 5 | 16}});
        combis.object(0, record);
        auto& lists = set.sbk1(1);
        lists.slot(0, 0, Sbk1Slot{.name = "Grand", .type = 1, .bank = 0, .patch = 0});
        lists.slot(0, 1, Sbk1Slot{.name = "Combi", .type = 0, .bank = 0, .patch = 0});
        bytes = set.bytes();
        // The index describes these bytes, so the two are kept together and passed together to
        // build_graph.
        index = ref_index::build_index(bytes);
    }
    Bytes bytes;
    ReferenceIndex index;
};

TEST(DoctorGraphWalk, FollowsAGeneratedSetByDirectionAndSkipsExternalParts) {
    GeneratedSet set;
    Graph graph = build_graph(set.index, set.bytes, {nullptr, nullptr, "lib", "Gig"});
    EXPECT_EQ(dump_json(graph.summary()["nodes"]), R"({"Program": 3, "Combination": 1, "SetListSlot": 2})");

    // Timbres 3 to 16 are switched off on Program 0:0; timbre 2 plays EXT.
    Json uses = walked(graph, "SetListSlot:primary:0:1", USES, 2);
    EXPECT_EQ(ids_of(uses),
              (std::vector<std::string>{"SetListSlot:primary:0:1", "Combination:0:0", "Program:0:0", "Program:0:1"}));
    EXPECT_EQ(uses["nodes"][1]["distance"], 1);
    EXPECT_EQ(uses["nodes"][3]["distance"], 2);
    // One edge leads from the slot to the Combination and fifteen lead from its timbres: sixteen
    // parts less the external one.
    EXPECT_EQ(uses["edges"].size(), 16u);
    // An external part is left out of the edges too, not just kept from adding a node.
    for (const Json& edge : uses["edges"]) EXPECT_NE(edge["to"], "Program:0:2");
    EXPECT_EQ(uses["start"], *graph.nodes.find("SetListSlot:primary:0:1"));

    // Asking for external parts brings in Program 0:2. The edge at position 1 is the EXT timbre,
    // still marked as external so that a caller can tell it apart.
    Json external = walked(graph, "Combination:0:0", USES, 1, true);
    EXPECT_EQ(ids_of(external),
              (std::vector<std::string>{"Combination:0:0", "Program:0:0", "Program:0:1", "Program:0:2"}));
    EXPECT_EQ(external["edges"][1]["external"], true);
    EXPECT_EQ(external["edges"][1]["status"], "EXT");

    // Walks the uses backwards. Only two levels exist above the Program, so a depth of 3 ends
    // early without an error.
    Json used_by = walked(graph, "Program:0:1", USED_BY, 3);
    EXPECT_EQ(ids_of(used_by), (std::vector<std::string>{"Program:0:1", "Combination:0:0", "SetListSlot:primary:0:1"}));
    // The EXT part is no use of Program 0:2 unless asked for.
    EXPECT_EQ(ids_of(walked(graph, "Program:0:2", USED_BY, 1)), std::vector<std::string>{"Program:0:2"});
    // The Program itself and the Combination whose EXT part names it.
    EXPECT_EQ(walked(graph, "Program:0:2", USED_BY, 1, true)["nodes"].size(), 2u);
}

TEST(DoctorGraphWalk, ClampsDepthAndRefusesBadStartsAndDirections) {
    // Twelve uses are longer than the largest depth allowed, so a walk that failed to clamp 20 to
    // 8 would return more than nine nodes.
    Graph graph = chain_graph(12);
    struct Case {
        std::int64_t depth;
        std::int64_t used;
        std::size_t nodes;
    } cases[] = {{0, 0, 1}, {1, 1, 2}, {8, 8, 9}, {20, 8, 9}, {-3, 0, 1}};
    // Depth is limited to 0 through 8 and the walk reports the value it used. Depth 0, and a
    // negative one raised to it, list the start alone. Stopping at the depth does not count as
    // truncated.
    for (const Case& test : cases) {
        Json walk = walked(graph, "n0", USES, test.depth);
        EXPECT_EQ(walk["depth"], test.used) << test.depth;
        EXPECT_EQ(walk["nodes"].size(), test.nodes) << test.depth;
        EXPECT_EQ(walk["edges"].size(), test.nodes - 1) << test.depth;
        EXPECT_EQ(walk["truncated"], false);
    }
    EXPECT_THROW(graph.walk("nowhere"), KeyError);
    // The message is compared as well, since it names the directions a caller may choose from.
    try {
        walked(graph, "n0", "sideways");
        FAIL();
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "direction must be one of uses, usedBy, both");
    }
}

TEST(DoctorGraphWalk, KeepsTheShorterDistanceAndOrdersByIdText) {
    Graph graph;
    for (const char* id : {"s", "a", "b", "Program:10:0", "Program:2:0"}) graph.nodes.set(id, Json{{"id", id}, {"kind", "Program"}});
    graph.add_edge(Edge{"s", "a", "timbre", 0});
    graph.add_edge(Edge{"a", "b", "timbre", 0});  // b is 2 uses away
    graph.add_edge(Edge{"b", "s", "timbre", 0});  // and 1 used-by away
    graph.add_edge(Edge{"s", "Program:2:0", "kit", 0});
    graph.add_edge(Edge{"s", "Program:10:0", "kit", 1});
    // Both directions are two passes from the start, not one walk that may turn round. Node b is
    // two uses ahead and one used-by back, and the smaller distance must win whichever pass came
    // first.
    Json walk = walked(graph, "s", BOTH, 2);
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const Json& node : walk["nodes"]) got.emplace_back(node["id"].get<std::string>(), node["distance"].get<std::int64_t>());
    // Equal distances are ordered by the text of the id, not by number: "Program:10:0" comes
    // before "Program:2:0" because 1 sorts before 2, and capitals come before small letters.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"s", 0}, {"Program:10:0", 1}, {"Program:2:0", 1}, {"a", 1}, {"b", 1}}));
    // The uses pass's edges come first.
    EXPECT_EQ(walk["edges"][0]["from"], "s");
    // At depth 2 the uses pass reaches b but does not go on from it, so the edge from b to s is
    // first met by the used-by pass and stands last. The edge from a to b, met by both, is not
    // listed again after it.
    EXPECT_EQ(walk["edges"].back()["from"], "b");
    EXPECT_EQ(walk["direction"], "both");
}

TEST(DoctorGraphWalk, WritesOddRecordsAsTheirJsonValue) {
    Graph graph;
    // Accents, a character past U+FFFF and quotes in a name, to hold the directly written text to
    // the same escapes as the JSON writer.
    graph.nodes.set("Program:0:0", Json{{"id", "Program:0:0"}, {"kind", "Program"}, {"name", "Caf\u00e9 \U0001F3B9 \"A\""}});
    // A record without an id and, below it, one with a stored distance of its own. Walks must cope
    // with both without repairing the record.
    graph.nodes.set("Program:0:1", Json::object());
    graph.nodes.set("Program:0:2", Json{{"distance", 9}, {"kind", "Program"}});
    // Combination:0:0 is named by edges but has no record.
    graph.add_edge(Edge{"Program:0:0", "Combination:0:0", "timbre", 0, "decoded", true, 2});
    graph.add_edge(Edge{"Combination:0:0", "Program:0:1", "timbre", 1, "unverified", false, -1});
    graph.add_edge(Edge{"Combination:0:0", "Program:0:2", "kit", -1});
    // Nodes 2 and 3 are reachable only through the Combination without a record, so the walk must
    // follow edges by id and not depend on a record being there.
    Json walk = walked(graph, "Program:0:0", USES, 2);
    ASSERT_EQ(walk["nodes"].size(), 4u);
    // A node without a record is listed under its id, while the empty record below gets only a
    // distance: the id is filled in just when there is no record at all.
    EXPECT_EQ(dump_json(walk["nodes"][1]), R"({"id": "Combination:0:0", "distance": 1})");
    EXPECT_EQ(dump_json(walk["nodes"][2]), R"({"distance": 2})");
    // The stored distance of 9 is dropped and the walked one is written at the end.
    EXPECT_EQ(dump_json(walk["nodes"][3]), R"({"kind": "Program", "distance": 2})");
    EXPECT_EQ(walk["edges"][0]["status"], "2");
    EXPECT_EQ(walk["edges"][1]["status"], "-1");
    const std::string text = graph.walk("Program:0:0", USES, 2).json_text();
    // Checks the escapes literally. The comparison inside walked would also pass if both writers
    // made the same mistake.
    EXPECT_NE(text.find(R"("Caf\u00e9 \ud83c\udfb9 \"A\"")"), std::string::npos) << text;
}

TEST(DoctorGraphWalk, StopsAtTheNodeLimit) {
    Graph graph;
    graph.nodes.set("hub", Json{{"id", "hub"}, {"kind", "Program"}});
    // 6000 neighbours of a single hub are more than NODE_LIMIT allows, and all of them are one
    // step away, so the limit must act within a level and not between levels.
    for (int at = 0; at < 6000; ++at) {
        std::string id = "Program:1:" + std::to_string(at);
        graph.nodes.set(id, Json{{"id", id}, {"kind", "Program"}});
        graph.add_edge(Edge{"hub", id, "kit", at});
    }
    Json walk = walked(graph, "hub", USES, 1);
    EXPECT_EQ(walk["truncated"], true);
    ASSERT_EQ(walk["nodes"].size(), NODE_LIMIT);
    // An edge may only lead to a listed node; otherwise a reader of a cut walk would meet ids it
    // has no record for.
    std::set<std::string> listed;
    for (const Json& node : walk["nodes"]) listed.insert(node["id"].get<std::string>());
    for (const Json& edge : walk["edges"]) EXPECT_TRUE(listed.count(edge["to"].get<std::string>()) > 0);
    // The start counts toward the limit, which leaves NODE_LIMIT - 1 neighbours with one edge
    // each.
    EXPECT_EQ(walk["edges"].size(), NODE_LIMIT - 1);
    // At depth 0 no neighbour is visited, so nothing is cut off and the large graph must not be
    // reported as truncated.
    EXPECT_EQ(walked(graph, "hub", USES, 0)["truncated"], false);
}

TEST(DoctorGraphNodeId, NamesNodesAndRefusesWhatItCannotRead) {
    // Text is a node id once trimmed. For a Set List slot, a missing slot is 0 and a missing or
    // empty file is the primary; numbers may come as text with spaces or a sign, 2.9 is cut to 2
    // and true counts as 1. Negative values are let through. An empty or zero multisample is
    // passed over for the next key, and a filled one wins over a sample.
    struct Case {
        const char* raw;
        const char* id;
    } named[] = {
        {R"("  Program:0:1 ")", "Program:0:1"},
        {R"({"setList": 0})", "SetListSlot:primary:0:0"},
        {R"({"setList": " 3 ", "slot": "+4", "file": "companion"})", "SetListSlot:companion:3:4"},
        {R"({"setList": 2.9, "slot": true, "file": ""})", "SetListSlot:primary:2:1"},
        {R"({"setList": "-1", "slot": -2})", "SetListSlot:primary:-1:-2"},
        {R"({"multisample": "", "sample": "Set/A.KSF"})", "Sample:Set/A.KSF"},
        {R"({"multisample": "Set/P.KMP", "sample": "Set/A.KSF"})", "Multisample:Set/P.KMP"},
        {R"({"multisample": 0, "setList": 1, "slot": 2})", "SetListSlot:primary:1:2"},
        {R"({"kind": "Program", "bank": 17, "slot": 3})", "Program:17:3"},
        {R"({"kind": "comb", "bank": 0, "slot": 9})", "Combination:0:9"},
        {R"({"kind": "kit", "position": 7})", "DrumKit:7"},
    };
    for (const Case& test : named) EXPECT_EQ(node_id(parse_json(test.raw)), test.id) << test.raw;

    // A slot that is null is refused, although one left out reads as 0. Numbers must fit a signed
    // 64-bit integer: 18446744073709551615 is one less than 2 to the 64th and so too large, as are
    // 1e300 and the long run of digits. Two signs in a row are no number.
    struct Refusal {
        const char* raw;
        const char* message;
    } refused[] = {
        {R"("")", "Choose what to look up."},
        {R"("   ")", "Choose what to look up."},
        {"5", "Choose what to look up."},
        {"null", "Choose what to look up."},
        {"[1, 2]", "Choose what to look up."},
        {R"({"setList": "two"})", "We could not read that Set List slot."},
        {R"({"setList": 1, "slot": null})", "We could not read that Set List slot."},
        {R"({"setList": [1]})", "We could not read that Set List slot."},
        {R"({"setList": 1e300})", "We could not read that Set List slot."},
        {R"({"setList": 18446744073709551615})", "We could not read that Set List slot."},
        {R"({"setList": "99999999999999999999"})", "We could not read that Set List slot."},
        {R"({"setList": 1, "slot": "+-3"})", "We could not read that Set List slot."},
    };
    // ADD_FAILURE records an input that was wrongly accepted and lets the loop go on, so one run
    // shows each such case. Only ValueError is caught; another exception type would fail the test.
    for (const Refusal& test : refused) {
        try {
            node_id(parse_json(test.raw));
            ADD_FAILURE() << test.raw;
        } catch (const ValueError& fault) {
            EXPECT_STREQ(fault.what(), test.message) << test.raw;
        }
    }
    // The item reader's own refusals pass through.
    EXPECT_THROW(node_id(parse_json(R"({"kind": "Song", "bank": 0, "slot": 0})")), ValueError);
}

// Two states of a small set: Programs 0:0 and 0:1, a Combination whose parts play them, a Set
// List slot and a Drum Kit reference.
struct ChangeStates {
    // Only the index is returned. The bytes are passed separately, which lets a test pair one
    // index with changed content, or changed references with the same content.
    static ReferenceIndex index_of(const std::vector<Reference>& references) {
        SmallSet set;
        set.index.references = references;
        return set.index;
    }
    // The first target is played by the Set List slot and by timbre 0, the second by timbre 1. The
    // status applies to timbre 0 alone, so 3 turns just that part into an external one. The order
    // matters to the caller that erases the entry at position 2 to lose timbre 1.
    static std::vector<Reference> references(Coord first, Coord second, Coord owner = combination(0, 0),
                                             std::int64_t status = 1) {
        return {reference({"SetList", 0, 0}, "setList", 0, first),
                reference({owner.kind, owner.bank, owner.slot}, "timbre", 0, first, true, status),
                reference({owner.kind, owner.bank, owner.slot}, "timbre", 1, second, true, 1),
                reference({"Program", 0, 0}, "kit", 0, kit(3)),
                reference({"Program", 0, 1}, "drumTrack", 0, program(10, 0), true, -1, false)};
    }
};

// The graph and its targets are made from the same index, bytes and identities. Each call
// therefore describes one state, and changed_edges compares two of them.
TargetMap targets_of(const ReferenceIndex& index, const Bytes& bytes, const object_fingerprint::IdentityMap* ids = nullptr) {
    Graph graph = build_graph(index, bytes, {nullptr, ids, "lib", ""});
    return edge_targets(graph, index, bytes, ids);
}

// Keeps the order given by changed_edges, so the expected lists check its sorting too.
std::vector<std::string> printed(const std::vector<ReferenceKey>& keys) {
    std::vector<std::string> out;
    for (const ReferenceKey& key : keys) out.push_back(key.printed());
    return out;
}

TEST(DoctorGraphChanges, TellReferencesByWhatTheyPlay) {
    SmallSet base;
    ReferenceIndex before_index = ChangeStates::index_of(ChangeStates::references(program(0, 0), program(0, 1)));
    TargetMap before = targets_of(before_index, base.bytes);
    // One entry for each of the five references.
    ASSERT_EQ(before.size(), 5u);
    EXPECT_TRUE(changed_edges(before, targets_of(before_index, base.bytes)).empty());
    // A target is described by the content it plays when the reference is decoded and in the file,
    // and otherwise by its place. The unverified drum track is the one that must go by place here.
    for (const auto& [key, description] : before) {
        if (key.field == "drumTrack") EXPECT_FALSE(description.by_content);  // unverified: by place
        else EXPECT_TRUE(description.by_content) << key.printed();
    }

    // Programs 0:0 and 0:1 swap places and every reference follows: decoded references play the
    // same content, so nothing changed; a part sent to EXT names only a place, which changed.
    Bytes swapped = base.bytes;
    // Exchanges bytes 0 to 63 with 64 to 127, the records of Programs 0:0 and 0:1. The index keeps
    // its coordinates and offsets, so 0:1 now reads the content that 0:0 had.
    std::swap_ranges(swapped.begin(), swapped.begin() + 64, swapped.begin() + 64);
    ReferenceIndex moved_index = ChangeStates::index_of(ChangeStates::references(program(0, 1), program(0, 0)));
    EXPECT_TRUE(changed_edges(before, targets_of(moved_index, swapped)).empty());
    // The same pair of states again with timbre 0 set to status 3.
    ReferenceIndex ext_before_index =
        ChangeStates::index_of(ChangeStates::references(program(0, 0), program(0, 1), combination(0, 0), 3));
    ReferenceIndex ext_moved_index =
        ChangeStates::index_of(ChangeStates::references(program(0, 1), program(0, 0), combination(0, 0), 3));
    // Timbre 0 now names 0:1 where it named 0:0, and that alone is a change. The Set List slot and
    // timbre 1 moved as well but still play the content they played before.
    EXPECT_EQ(printed(changed_edges(targets_of(ext_before_index, base.bytes), targets_of(ext_moved_index, swapped))),
              std::vector<std::string>{"('primary', Coord(kind='Combination', bank=0, slot=0), 'timbre', 0)"});

    // Program 0:0's content replaced in place: its decoded uses change, sorted by printed form.
    Bytes replaced = base.bytes;
    // Bytes 40 to 49 lie inside the first record, so the content of Program 0:0 changes and its
    // neighbours stay as they were.
    std::fill(replaced.begin() + 40, replaced.begin() + 50, 0x77);
    // Two references play Program 0:0. Its own kit reference is not reported, because an owner's
    // content plays no part in the comparison. The Set List entry sorts first since an opening
    // bracket comes before the C of Coord.
    EXPECT_EQ(printed(changed_edges(before, targets_of(before_index, replaced))),
              (std::vector<std::string>{"('primary', ('SetList', 'primary', 0, 0), 'setList', 0)",
                                        "('primary', Coord(kind='Combination', bank=0, slot=0), 'timbre', 0)"}));
    // The same part sent to EXT is described by place and does not change with the content.
    EXPECT_EQ(printed(changed_edges(targets_of(ext_before_index, base.bytes), targets_of(ext_before_index, replaced))),
              std::vector<std::string>{"('primary', ('SetList', 'primary', 0, 0), 'setList', 0)"});
    // Dropped owners are not reported.
    EXPECT_TRUE(changed_edges(before, targets_of(before_index, replaced),
                              {EdgeOwner::set_list("primary", 0, 0), EdgeOwner::at(combination(0, 0))})
                    .empty());

    // A reference gone from after is reported; one only in after is not.
    std::vector<Reference> fewer = ChangeStates::references(program(0, 0), program(0, 1));
    // Takes out timbre 1, the third entry built by references.
    fewer.erase(fewer.begin() + 2);
    ReferenceIndex fewer_index = ChangeStates::index_of(fewer);
    EXPECT_EQ(printed(changed_edges(before, targets_of(fewer_index, base.bytes))),
              std::vector<std::string>{"('primary', Coord(kind='Combination', bank=0, slot=0), 'timbre', 1)"});
    // The comparison runs from before to after only. Swapping the arguments turns the lost
    // reference into an added one, and added ones are not reported.
    EXPECT_TRUE(changed_edges(targets_of(fewer_index, base.bytes), before).empty());

    // A decoded in-file reference to a target the index lacks is "key" none, unchanged while missing.
    ReferenceIndex lost = ChangeStates::index_of({reference({"Program", 0, 0}, "kit", 0, kit(9))});
    TargetMap lost_targets = targets_of(lost, base.bytes);
    ASSERT_EQ(lost_targets.size(), 1u);
    // The target is still described by content, just with no key for it. Two absent keys count as
    // equal, so a reference that was already broken does not show up as changed.
    EXPECT_TRUE(lost_targets.begin()->second.by_content);
    EXPECT_FALSE(lost_targets.begin()->second.key.has_value());
    EXPECT_TRUE(changed_edges(lost_targets, targets_of(lost, base.bytes)).empty());
}

TEST(DoctorGraphChanges, FindAMovedOwnerAgainThroughItsIdentity) {
    SmallSet base;
    // The Combination moves from 0:0 to 0:5 with its parts unchanged.
    ReferenceIndex before_index = ChangeStates::index_of(ChangeStates::references(program(0, 0), program(0, 1)));
    ReferenceIndex after_index = ChangeStates::index_of(ChangeStates::references(program(0, 0), program(0, 1), combination(0, 5)));
    // Offset 192 is where SmallSet puts the Combination, its fourth record at 3 times 64, so place
    // 0:5 reads the very same bytes.
    after_index.objects.set(combination(0, 5), ObjectEntry{combination(0, 5), 192, 64, "PBK1", "Combi"});

    // Without identities an owner is known by its place alone. Both timbres of 0:0 are then gone
    // from the second state and reported, though nothing they play has changed.
    EXPECT_EQ(printed(changed_edges(targets_of(before_index, base.bytes), targets_of(after_index, base.bytes))),
              (std::vector<std::string>{"('primary', Coord(kind='Combination', bank=0, slot=0), 'timbre', 0)",
                                        "('primary', Coord(kind='Combination', bank=0, slot=0), 'timbre', 1)"}));

    object_fingerprint::IdentityMap before_ids("lib");
    object_fingerprint::IdentityMap after_ids("lib");
    // Says that the object now at 0:5 is the one imported from 0:0. The next line takes the
    // identity from 0:0, so that the two places do not both answer to it.
    after_ids.overrides.set(combination(0, 5), object_fingerprint::imported("lib", combination(0, 0)));
    after_ids.overrides.set(combination(0, 0), std::nullopt);
    TargetMap before = targets_of(before_index, base.bytes, &before_ids);
    // Confirms that the key holds the identity and not the place. Without this check the empty
    // result below would not show why the owner was found again.
    EXPECT_EQ(before.find(ReferenceKey{"primary", EdgeOwner::of_identity("lib|Combination|0|000"), "timbre", 0}) != nullptr, true);
    EXPECT_TRUE(changed_edges(before, targets_of(after_index, base.bytes, &after_ids)).empty());
}

TEST(DoctorGraphChanges, ReadCoordinatesFromNodeRecords) {
    // Numbers in an item may arrive as text or as a whole floating value. A kit is read from its
    // position; number alone is not enough and gives KeyError, while a bank that is no number
    // gives ValueError.
    EXPECT_EQ(coord_of(parse_json(R"({"kind": "Program", "item": {"kind": "Program", "bank": "3", "slot": 4.0}})")), program(3, 4));
    EXPECT_EQ(coord_of(parse_json(R"({"kind": "DrumKit", "item": {"kind": "DrumKit", "position": 7, "number": 7}})")), kit(7));
    EXPECT_THROW(coord_of(parse_json(R"({"kind": "Program"})")), KeyError);
    EXPECT_THROW(coord_of(parse_json(R"({"kind": "DrumKit", "item": {"number": 7}})")), KeyError);
    EXPECT_THROW(coord_of(parse_json(R"({"kind": "Program", "item": {"bank": "x", "slot": 1}})")), ValueError);
    Graph graph;
    // An edge whose two ends have no node records. Describing its target needs them, so
    // edge_targets throws instead of passing over the edge.
    graph.add_edge(Edge{"Program:0:0", "DrumKit:1", "kit", 0});
    SmallSet set;
    EXPECT_THROW(edge_targets(graph, set.index, set.bytes), KeyError);
}

}  // namespace
}  // namespace quorvex::doctor_graph
