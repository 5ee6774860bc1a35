// The resource index over a generated set: Programs that play multisamples from the set's
// UserBank, its sub-bank 2 and the keyboard's bank 2, two multisample files that carry the same
// number, a zone whose sample is not in its folder, and broken and ambiguous aliases.
#include "core/objects/ref_index.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex::ref_index {
namespace {

using testkit::PcgFixture;
using testkit::PcgHd1Zone;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Text form of the sixteen bytes in uuid_field(). The two have to change together, or zones built
// with uuid_field() no longer match the set's UserBank and the expected "multisample" links
// disappear.
constexpr const char* USERBANK = "4f2a9c1e-7b3d-4e8a-9c51-0d2e3f4a5b6c";

// Sub-bank 2 has the UserBank id with its last byte raised by one, here 0x6c to 0x6d. Such a field
// can be recognised only by comparing it with a known UserBank id, unlike the numbered bank 2
// field.
Bytes uuid_field(bool sub_bank_2 = false) {
    Bytes field{0x4f, 0x2a, 0x9c, 0x1e, 0x7b, 0x3d, 0x4e, 0x8a, 0x9c, 0x51, 0x0d, 0x2e, 0x3f, 0x4a, 0x5b, 0x6c};
    if (sub_bank_2) ++field[15];
    return field;
}

PcgHd1Zone zone(int oscillator, int index, Bytes field, std::uint16_t number) {
    return PcgHd1Zone{oscillator, index, 1, std::move(field), number};
}

Bytes program(const std::string& name, std::vector<PcgHd1Zone> zones) {
    testkit::PcgProgramRecord record;
    record.name = name;
    record.mode_byte = 1;
    record.hd1_zones = std::move(zones);
    return testkit::pcg_program_record(PcgModel::Duderu, record);
}

// A zone's number is its position in the list, and an empty entry marks the zone as skipped. For
// SET/D.KMP that gives zone 0 with MS000004.KSF and a skipped zone 1, which must produce no link.
KmpInfo kmp(std::string name, std::optional<std::uint32_t> index, std::vector<std::optional<std::string>> samples) {
    KmpInfo info;
    info.name = std::move(name);
    info.index = index;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        KmpZone zone;
        zone.zone = static_cast<int>(i);
        zone.ksf = samples[i];
        zone.skipped = !samples[i];
        info.zones.push_back(zone);
    }
    return info;
}

// An alias without a target still carries the file name it asked for, because the index builds the
// placeholder key from it: "GONE.KSF" becomes "GONE.KSF?".
sample_uses::Alias alias(std::optional<std::string> target, std::string target_file, bool ambiguous) {
    sample_uses::Alias out;
    out.target_file = std::move(target_file);
    out.target = std::move(target);
    out.ambiguous = ambiguous;
    return out;
}

// Each test builds its own set, so a test may change the inputs before it builds the resource
// index.
struct ResourceSet {
    ResourceSet() {
        PcgFixture set(PcgModel::Duderu);
        auto& bank = set.program_bank(PcgIdentity::internal(0)).count(3);
        const Bytes bank2 = testkit::pcg_numbered_bank_field(2);
        // Number 5 in the UserBank must reach both files that carry it, A and B, and number 7 in
        // bank 2 reaches C. The zone numbered 0 gives no link, and Piano is the one Program
        // expected in damaged. Banks 8 and 9 are reported as expansions instead of links.
        bank.object(0, program("Piano", {zone(1, 0, uuid_field(), 5), zone(1, 1, bank2, 7), zone(1, 2, bank2, 0),
                                         zone(1, 3, testkit::pcg_numbered_bank_field(8), 3),
                                         zone(2, 0, testkit::pcg_numbered_bank_field(9), 4)}));
        // Number 12 is carried by no file and ends as the unmatched key "#12". Number 5 comes
        // twice, through bank 2 and through the UserBank, yet A and B are expected once each,
        // under "multisample". The last zone reaches C through the sub-bank 2 id.
        bank.object(1, program("Keys", {zone(1, 0, uuid_field(), 12), zone(1, 1, bank2, 5), zone(1, 2, uuid_field(), 5),
                                        zone(2, 1, uuid_field(true), 7)}));
        bank.object(2, program("Plain", {}));
        set.combination_bank(PcgIdentity::internal(0)).count(1);
        primary = set.bytes();
        index = build_index(primary);

        // A and B share number 5 on purpose, and D has no number, so no Program can reach it. B
        // names its sample in lower case, which must still match MS000002.KSF.
        inputs.kmps = {{"SET/A.KMP", kmp("Grand A", 5, {"MS000001.KSF", "MISSING.KSF"})},
                       {"SET/B.KMP", kmp("Grand B", 5, {"ms000002.ksf"})},
                       {"SET/C.KMP", kmp("Strings", 7, {"MS000003.KSF"})},
                       {"SET/D.KMP", kmp("Loose", std::nullopt, {"MS000004.KSF", std::nullopt})}};
        // Nine entries but eight different ids, since SET/A/MS000001.KSF is listed twice.
        // MISSING.KSF exists only under SET/OTHER, so the zone of SET/A.KMP must not find it:
        // samples are looked up in the folder named after the multisample file.
        inputs.ksf_ids = {"SET/B/MS000002.KSF", "SET/A/MS000001.KSF", "SET/OTHER/MISSING.KSF", "SET/C/MS000003.KSF",
                          "SET/D/MS000004.KSF", "SET/A/MS000001.KSF", "SET/A/ALIAS1.KSF", "SET/A/ALIAS2.KSF",
                          "SET/A/ALIAS3.KSF"};
        // One broken, one working and one ambiguous alias. ALIAS3 is written first here, while the
        // expected links run from ALIAS1 to ALIAS3.
        inputs.aliases = {{"SET/A/ALIAS3.KSF", alias(std::nullopt, "GONE.KSF", false)},
                          {"SET/A/ALIAS1.KSF", alias("SET/A/MS000001.KSF", "MS000001.KSF", false)},
                          {"SET/A/ALIAS2.KSF", alias(std::nullopt, "DUP.KSF", true)}};
        inputs.userbank_uuid = USERBANK;
        inputs.unreadable_kmps = 1;
    }
    Bytes primary;
    ReferenceIndex index;
    ResourceInputs inputs;
};

ResourceKey prog(std::int64_t slot) { return ResourceKey::program(0, slot); }
ResourceKey ms(std::string id) { return ResourceKey::file(MULTISAMPLE, std::move(id)); }
ResourceKey sample(std::string id) { return ResourceKey::file(SAMPLE, std::move(id)); }
// The index means something different for each owner: the multisample number for a Program, the
// zone position for a multisample file, and -1 for an alias, which has neither.
ResourceReference link(ResourceKey owner, std::string field, ResourceKey target, std::int64_t index,
                       std::string_view confidence = DECODED) {
    return ResourceReference{std::move(owner), std::move(field), std::move(target), index, std::string(confidence)};
}

TEST(ResourceIndex, GivesTheExactLinksAndNotes) {
    ResourceSet set;
    ResourceIndex resources = build_resource_index(set.primary, set.index, set.inputs);
    // Order is part of the check: Programs by slot, then multisample zones, then aliases. Within
    // Keys the unmatched number 12 comes after the resolved links, although its zone is the first
    // one.
    const std::vector<ResourceReference> expected = {
        link(prog(0), "multisample", ms("SET/A.KMP"), 5),
        link(prog(0), "multisample", ms("SET/B.KMP"), 5),
        link(prog(0), "subBank2", ms("SET/C.KMP"), 7),
        link(prog(1), "multisample", ms("SET/A.KMP"), 5),
        link(prog(1), "multisample", ms("SET/B.KMP"), 5),
        link(prog(1), "subBank2", ms("SET/C.KMP"), 7),
        link(prog(1), "multisample", ms("#12"), 12, UNMATCHED),
        link(ms("SET/A.KMP"), "zone", sample("SET/A/MS000001.KSF"), 0),
        link(ms("SET/A.KMP"), "zone", sample("set/a/MISSING.KSF?"), 1, MISSING),
        link(ms("SET/B.KMP"), "zone", sample("SET/B/MS000002.KSF"), 0),
        link(ms("SET/C.KMP"), "zone", sample("SET/C/MS000003.KSF"), 0),
        link(ms("SET/D.KMP"), "zone", sample("SET/D/MS000004.KSF"), 0),
        link(sample("SET/A/ALIAS1.KSF"), "alias", sample("SET/A/MS000001.KSF"), -1),
        link(sample("SET/A/ALIAS2.KSF"), "alias", sample("DUP.KSF?"), -1, AMBIGUOUS),
        link(sample("SET/A/ALIAS3.KSF"), "alias", sample("GONE.KSF?"), -1, BROKEN),
    };
    // The loop below indexes both lists by position, so a different length has to stop the test
    // here.
    ASSERT_EQ(resources.references.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(resources.references[i], expected[i]) << "link " << i;
    EXPECT_EQ(resources.notes, std::vector<std::string>{
                                   "1 multisample file of this set could not be read: a multisample no other file "
                                   "carries may be in it."});
    EXPECT_EQ(resources.damaged, std::vector<ResourceKey>{prog(0)});
    // Bank numbers are gathered per Program over both oscillators: 8 comes from oscillator 1 of
    // Piano and 9 from oscillator 2.
    EXPECT_EQ(resources.expansions, (std::map<ResourceKey, std::vector<std::int64_t>>{{prog(0), {8, 9}}}));
    EXPECT_EQ(resources.samples.size(), 8u);
    // A wrong count stops the test before the find() results below are dereferenced.
    ASSERT_EQ(resources.multisamples.size(), 4u);
    EXPECT_EQ(*resources.multisamples.find("SET/D.KMP"), (MultisampleFacts{"Loose", std::nullopt}));
    EXPECT_EQ(resources.multisamples.find("SET/A.KMP")->index, 5);

    // The missing sample counts as an outgoing link too, so SET/A.KMP has two. Its two incoming
    // links are Piano and Keys.
    EXPECT_EQ(resources.refs_from(ms("SET/A.KMP")).size(), 2u);
    EXPECT_EQ(resources.refs_to(ms("SET/A.KMP")).size(), 2u);
    EXPECT_TRUE(resources.refs_to(ms("SET/D.KMP")).empty());
    EXPECT_TRUE(resources.refs_from(prog(2)).empty());
    // Entry 7 is the decoded link to MS000001.KSF and entry 8 the missing sample, so a placeholder
    // target must not pass as resolved.
    EXPECT_TRUE(expected[7].resolved());
    EXPECT_FALSE(expected[8].resolved());
    EXPECT_EQ(dump_json(prog(1).to_json()), R"(["Program", 0, 1])");
    EXPECT_EQ(dump_json(sample("GONE.KSF?").to_json()), R"(["Sample", "GONE.KSF?"])");
}

TEST(ResourceIndex, WithoutAReadableUserBankOnlySubBank2IsFollowed) {
    ResourceSet set;
    // Without the id neither the UserBank field nor its sub-bank 2 form can be told from a foreign
    // bank. Only the numbered bank 2 field still works.
    set.inputs.userbank_uuid.reset();
    set.inputs.unreadable_kmps = 3;
    ResourceIndex resources = build_resource_index(set.primary, set.index, set.inputs);
    EXPECT_EQ(resources.notes,
              (std::vector<std::string>{
                  "This set's UserBank id could not be read: only its sub-bank 2 multisamples are followed.",
                  "3 multisample files of this set could not be read: a multisample no other file carries may be in one of them."}));
    // Zone and alias links do not depend on the UserBank id, so only the links owned by Programs
    // are compared.
    std::vector<ResourceReference> program_links;
    for (const ResourceReference& reference : resources.references)
        if (reference.owner.is_program()) program_links.push_back(reference);
    // Keys now reaches A and B through its bank 2 zone numbered 5, which the first test shows only
    // as "multisample" links. Its link to C is gone, because that zone used the id raised by one.
    EXPECT_EQ(program_links, (std::vector<ResourceReference>{link(prog(0), "subBank2", ms("SET/C.KMP"), 7),
                                                             link(prog(1), "subBank2", ms("SET/A.KMP"), 5),
                                                             link(prog(1), "subBank2", ms("SET/B.KMP"), 5)}));

    // An id that is present but does not parse adds no note, unlike an absent one, and still
    // yields no "multisample" link.
    set.inputs.userbank_uuid = "not a uuid";
    set.inputs.unreadable_kmps = 0;
    ResourceIndex unparsed = build_resource_index(set.primary, set.index, set.inputs);
    EXPECT_TRUE(unparsed.notes.empty());
    for (const ResourceReference& reference : unparsed.references) EXPECT_NE(reference.field, "multisample");
}

}  // namespace
}  // namespace quorvex::ref_index
