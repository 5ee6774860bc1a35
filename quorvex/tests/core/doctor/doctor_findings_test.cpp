// Finding ids, the canonical JSON text they are digested from, Finding JSON and described objects.
#include "core/doctor/doctor_findings.hpp"

#include <gtest/gtest.h>

#include "core/doctor/doctor_graph.hpp"
#include "core/doctor/doctor_json.hpp"
#include "core/doctor/doctor_scan.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::doctor {
namespace {

// The smallest input that the finding functions accept: an empty graph, an empty index and no
// bytes. The input must stay the last member, since members are built in declaration order and it
// is made from the other two. It sees nodes added to the graph later, which the object test relies
// on.
struct FindingsRig {
    doctor_graph::Graph graph;
    ref_index::ReferenceIndex index;
    ScanInput inp{graph, index, ByteView()};
};

// Ids are digests of this text, so a change of a space, a key order or an escape here would change
// ids. Keys are sorted at each level by byte value, which puts "A" before "a".
TEST(DoctorJsonText, WritesTheFixedFormWithSortedKeysAndAsciiEscapes) {
    struct Case {
        Json value;
        std::string text;
    };
    // Characters past U+FFFF become two escapes: U+1F3B9 less 0x10000 is 0xF3B9, whose upper bits
    // 0x3C give d83c and whose lower ten bits 0x3B9 give dfb9. A slash stays as it is, while 0x7f
    // is escaped.
    const std::vector<Case> cases{
        {Json::array({"unreadable", "blind"}), R"(["unreadable", "blind"])"},
        {Json::parse(R"({"b": 1, "a": [true, null, -3], "A": {"z": 1, "y": "x"}})"),
         R"({"A": {"y": "x", "z": 1}, "a": [true, null, -3], "b": 1})"},
        {Json("q\"b\\s/\b\f\n\r\t\x01\x7f"), R"("q\"b\\s/\b\f\n\r\t\u0001\u007f")"},
        {Json("Caf\xc3\xa9 \xe2\x80\x99"), R"("Caf\u00e9 \u2019")"},
        {Json("\xf0\x9f\x8e\xb9"), R"("\ud83c\udfb9")"},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
    };
    for (const Case& c : cases) EXPECT_EQ(doctor_json_text(c.value), c.text) << c.text;
}

// An id is the class, a colon and the first 16 hex digits of the SHA-256 of the canonical text of
// [class, identity]. The literal ids guard the whole chain, as a computed expectation would move
// along with a change in it.
TEST(DoctorFindingId, GivesThePublishedIds) {
    EXPECT_EQ(finding_id("unreadable", "blind"), "unreadable:35e448fa6d3ffcae");
    EXPECT_EQ(finding_id("unverifiedDrumTrack", "all"), "unverifiedDrumTrack:c7e07f3072aab738");
    // A non-ASCII name hashes its escaped text.
    std::string text = R"(["renamedFile", ["Caf\u00e9's.KSF", "Caf\u00e9_s.KSF"]])";
    EXPECT_EQ(finding_id("renamedFile", Json::array({"Caf\xc3\xa9's.KSF", "Caf\xc3\xa9_s.KSF"})),
              "renamedFile:" + sha256_hex(text).substr(0, 16));
}

TEST(DoctorMake, CutsObjectsCountsAllAndKeysOnSortedIdentities) {
    FindingsRig rig;
    std::vector<Json> objects;
    for (int i = 0; i < 250; ++i) objects.push_back(Json{{"node", "Program:0:" + std::to_string(i)}});
    // The list of objects is cut at 200, but the count and the id are taken from all 250. An id
    // made from the cut list would miss changes beyond the cut.
    Finding finding = make(rig.inp, "damagedDuplicate", INFO, objects);
    EXPECT_EQ(finding.objects.size(), 200u);
    EXPECT_EQ(finding.object_count, 250);
    EXPECT_EQ(finding.to_dict()["objectCount"], 250);
    std::vector<std::string> keys;
    for (const Json& described : objects) keys.push_back(described["node"]);
    // Sorting is by text, so "Program:0:10" comes before "Program:0:2". The id only matches if
    // make sorts the same way.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(finding.id, finding_id("damagedDuplicate", Json(keys)));

    std::vector<Json> reversed(objects.rbegin(), objects.rend());
    // Neither the order of the objects nor the severity enters the id, so both may change without
    // making it a new finding. The class does enter it, as the next check shows.
    EXPECT_EQ(make(rig.inp, "damagedDuplicate", WARNING, reversed).id, finding.id);
    EXPECT_NE(make(rig.inp, "silentLayer", INFO, objects).id, finding.id);
    EXPECT_EQ(make(rig.inp, "missingSample", INFO, {}).id, finding_id("missingSample", Json::array()));

    // An identity wins over the node; a mix of texts and numbers cannot be ordered.
    Json with_identity{{"node", "Program:0:1"}, {"identity", "obj-7"}};
    // The order of choice is a non-empty identity, then the node. An empty identity counts as
    // none, and an object with neither is refused with KeyError.
    EXPECT_EQ(identity_key(with_identity), "obj-7");
    EXPECT_EQ(identity_key(Json{{"node", "Program:0:1"}, {"identity", ""}}), "Program:0:1");
    EXPECT_THROW(identity_key(Json{{"kind", "Program"}}), KeyError);
    EXPECT_THROW(make(rig.inp, "x", INFO, {Json{{"node", "a"}}, Json{{"node", 3}}}), TypeError);

    Finding empty_evidence = make(rig.inp, "x", INFO, {}, Json::object());
    EXPECT_TRUE(empty_evidence.evidence.is_object() && empty_evidence.evidence.empty());
}

TEST(DoctorFinding, WritesItsJsonWithTheClassWords) {
    FindingsRig rig;
    // The last argument replaces the identity otherwise gathered from the objects, which are empty
    // here.
    Finding finding = make(rig.inp, "unreadable", BLOCKING, {}, Json{{"what", "a Combination"}}, "blind");
    Json out = finding.to_dict();
    std::vector<std::string> keys;
    for (const auto& [key, value] : out.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "class", "severity", "title", "detail", "objects", "objectCount",
                                              "evidence", "repairs"}));
    EXPECT_EQ(out["id"], "unreadable:35e448fa6d3ffcae");
    EXPECT_EQ(out["title"], "A sound we cannot read");
    EXPECT_EQ(out["repairs"], Json::array());
    // A class without an entry in WORDS still writes: its title falls back to the class name and
    // its detail is empty.
    Json unknown = make(rig.inp, "oddClass", INFO, {}).to_dict();
    EXPECT_EQ(unknown["title"], "oddClass");
    EXPECT_EQ(unknown["detail"], "");
    // Pins the number of entries, so adding or dropping a class must be matched here.
    EXPECT_EQ(WORDS.size(), 17u);
}

TEST(DoctorObject, DescribesGraphNodes) {
    FindingsRig rig;
    rig.graph.nodes.set("Program:0:3", Json::parse(R"({"id": "Program:0:3", "kind": "Program",
        "item": {"kind": "Program", "bank": 0, "slot": 3}, "inFile": true, "name": "Gr\u00e4nd",
        "identity": {"id": "obj-3", "library": "L"}})"));
    // The stored "id" of this and the next two records is "x", which must not surface: the
    // description uses the node id it was asked for.
    rig.graph.nodes.set("SetListSlot:companion:1:2", Json::parse(R"({"id": "x", "kind": "SetListSlot", "file": "companion"})"));
    rig.graph.nodes.set("Sample:a/b/C.KSF", Json::parse(R"({"id": "x", "kind": "Sample", "file": "a/b/C.KSF", "name": "C.KSF"})"));
    rig.graph.nodes.set("Multisample:m", Json::parse(R"({"id": "x", "kind": "Multisample", "file": ""})"));
    struct Case {
        std::string node;
        Extras extras;
        std::string json;
    };
    // An extra with a known key replaces the value in place, as "kind" does in the first case, and
    // a new key goes to the end. Missing list and slot are written as null, a sample's path is cut
    // to its last part, an empty file is left out, and an unknown node keeps an empty kind and
    // name.
    const std::vector<Case> cases{
        {"Program:0:3", {{"use", "kit"}, {"kind", "Other"}},
         R"({"node": "Program:0:3", "kind": "Other", "name": "Gr\u00e4nd", "item": {"kind": "Program", "bank": 0, "slot": 3}, "identity": "obj-3", "use": "kit"})"},
        {"SetListSlot:companion:1:2", {},
         R"({"node": "SetListSlot:companion:1:2", "kind": "SetListSlot", "name": "", "list": null, "slot": null, "file": "companion"})"},
        {"Sample:a/b/C.KSF", {}, R"({"node": "Sample:a/b/C.KSF", "kind": "Sample", "name": "C.KSF", "file": "C.KSF"})"},
        {"Multisample:m", {}, R"({"node": "Multisample:m", "kind": "Multisample", "name": ""})"},
        {"Program:9:9", {{"role", "target"}}, R"({"node": "Program:9:9", "kind": "", "name": "", "role": "target"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(dump_json(object(rig.inp, c.node, c.extras)), c.json) << c.node;
}

}  // namespace
}  // namespace quorvex::doctor
