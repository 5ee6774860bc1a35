/*
 * Checks how sample paths become look-up keys, how keymap zones are tied to sample files, and how
 * stub files are followed to the audio they name. The steps build on each other: build_ksf_lookup
 * makes the two tables, zone_map uses the first, and resolve_aliases uses both.
 * propagate_alias_uses then adds to the uses that zone_map collected, so it has to run last.
 */
#include "core/samplefiles/sample_keys.hpp"

#include <gtest/gtest.h>

#include "utils/faults.hpp"

namespace quorvex::sample_uses {
namespace {

TEST(SampleKeys, IdsAndKeys) {
    EXPECT_EQ(sample_id("Samples\\Piano\\A.KSF"), "Samples/Piano/A.KSF");
    EXPECT_EQ(sample_id("Samples/Piano/A.KSF"), "Samples/Piano/A.KSF");
    EXPECT_EQ(folder_key("A.KSF"), "");
    EXPECT_EQ(folder_key("Piano/Sub/A.KSF"), "piano/sub");
    EXPECT_EQ(kmp_folder_key("Piano/Grand.KMP"), "piano/grand");
    EXPECT_EQ(kmp_folder_key("Grand"), "grand");
    EXPECT_EQ(kmp_folder_key("My.Piano.KMP"), "my.piano");
    // The cut falls at the last dot of the whole path, even one in a folder's name: here that dot
    // follows Old.
    EXPECT_EQ(kmp_folder_key("Old.Sets/Grand"), "old");
    EXPECT_EQ(file_name("Piano/A.KSF"), "A.KSF");
    EXPECT_EQ(file_name("A.KSF"), "A.KSF");
    EXPECT_EQ(file_name("Piano/"), "");
}

TEST(SampleKeys, KsfLookup) {
    // Two ids differ only in case and share the key (p, a.ksf), which holds one of them, so three
    // ids give two entries. by_name keeps all three in byte order, where upper case comes first.
    auto [lookup, by_name] = build_ksf_lookup({"P/a.ksf", "P/A.KSF", "Q/A.KSF"});
    ASSERT_EQ(lookup.size(), 2u);
    EXPECT_EQ(lookup.at({"p", "a.ksf"}), "P/A.KSF");
    EXPECT_EQ(lookup.at({"q", "a.ksf"}), "Q/A.KSF");
    EXPECT_EQ(by_name.at("a.ksf"), (std::vector<std::string>{"P/A.KSF", "P/a.ksf", "Q/A.KSF"}));
    auto [empty_lookup, empty_by_name] = build_ksf_lookup({});
    EXPECT_TRUE(empty_lookup.empty());
    EXPECT_TRUE(empty_by_name.empty());
}

KmpZone zone_playing(int number, std::optional<std::string> ksf) {
    KmpZone zone;
    zone.zone = number;
    // High and root keys grow with the number, so a use copied from the wrong zone would show:
    // zone 0 has 40 and 36, zone 4 has 44 and 40.
    zone.high = 40 + number;
    zone.root = 36 + number;
    zone.ksf = std::move(ksf);
    return zone;
}

TEST(ZoneMap, FollowsZonesIntoTheirOwnFolderAndStubsToTheirTargets) {
    const std::vector<std::string> ids = {"P/Grand/A.KSF", "P/Grand/STUB.KSF", "P/Grand/C.KSF", "Q/B.KSF"};
    auto [lookup, by_name] = build_ksf_lookup(ids);
    // Zones 0 and 1 name one file in different case and give it two uses. Zone 2 names no file and
    // counts neither as a use nor as missing.
    KmpInfo grand{"Grand", 7, {zone_playing(0, "A.KSF"), zone_playing(1, "a.ksf"), zone_playing(2, std::nullopt),
                               zone_playing(3, "B.KSF"), zone_playing(4, "STUB.KSF")}, std::nullopt};
    ZoneMap map = zone_map({{"P/Grand.KMP", grand}}, lookup);

    // Each file stands once, in the order in which the zones first reach it.
    EXPECT_EQ(map.order, (std::vector<std::string>{"P/Grand/A.KSF", "P/Grand/STUB.KSF"}));
    ASSERT_EQ(map.uses.find("P/Grand/A.KSF")->size(), 2u);
    const ZoneUse& first = map.uses.find("P/Grand/A.KSF")->front();
    EXPECT_EQ(first, (ZoneUse{"P/Grand.KMP", 7, "Grand", 0, std::nullopt, 40, 36, 0, 0, std::nullopt}));
    EXPECT_EQ(map.uses.find("P/Grand/A.KSF")->back().zone, 1);
    // B.KSF lies in another folder: the zone's own folder is the only place looked at.
    EXPECT_EQ(map.missing, (std::vector<MissingZoneFile>{{"P/Grand.KMP", "B.KSF"}}));
    EXPECT_EQ(map.orphans, (std::vector<std::string>{"P/Grand/C.KSF", "Q/B.KSF"}));

    StubTargets stubs;
    // The target is a bare name in lower case; it is looked up in the stub's own folder and comes
    // back with the spelling of the stored id.
    stubs["P/Grand/STUB.KSF"] = "c.ksf";
    Aliases aliases = resolve_aliases(stubs, lookup, by_name);
    ASSERT_EQ(aliases.find("P/Grand/STUB.KSF")->target, "P/Grand/C.KSF");
    // Changes map.uses in place and returns, for each target, the stubs that led to it. The use of
    // zone 4 is copied from the stub to C.KSF, with via_alias naming the stub.
    auto reached = propagate_alias_uses(map.uses, aliases);
    EXPECT_EQ(reached, (std::map<std::string, std::vector<std::string>>{{"P/Grand/C.KSF", {"P/Grand/STUB.KSF"}}}));
    ASSERT_EQ(map.uses.find("P/Grand/C.KSF")->size(), 1u);
    EXPECT_EQ(map.uses.find("P/Grand/C.KSF")->front().via_alias, "STUB.KSF");
    EXPECT_EQ(map.uses.find("P/Grand/C.KSF")->front().zone, 4);
    // The stub keeps its own zones; the target stays an orphan of the zones' own names.
    EXPECT_EQ(map.uses.find("P/Grand/STUB.KSF")->size(), 1u);
    EXPECT_EQ(map.orphans.front(), "P/Grand/C.KSF");

    // With no keymaps nothing is used, so all four ids of the look-up are orphans.
    ZoneMap empty = zone_map({}, lookup);
    EXPECT_TRUE(empty.uses.empty());
    EXPECT_EQ(empty.orphans.size(), 4u);
}

TEST(ZoneMap, AliasChainsEndOrSayWhy) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::optional<std::string>>> stubs;  // the first is followed
        std::vector<std::string> samples;
        std::optional<std::string> target;
        std::vector<std::string> chain;
        std::optional<std::string> problem;
        bool ambiguous = false;
    };
    // The chain lists the files reached after the first stub and is kept even when no target is
    // found. Four steps are allowed: S2, S3, S4 and X end on audio and succeed, while S2 to S5 use
    // up the four steps with S5 still a stub.
    const std::vector<Case> cases = {
        {"own folder first", {{"A/S.KSF", "X.KSF"}}, {"A/X.KSF", "B/X.KSF", "C/X.KSF"}, "A/X.KSF", {"A/X.KSF"}, {}},
        {"one file elsewhere", {{"A/S.KSF", "x.ksf"}}, {"B/X.KSF"}, "B/X.KSF", {"B/X.KSF"}, {}},
        {"several elsewhere", {{"A/S.KSF", "X.KSF"}}, {"B/X.KSF", "C/X.KSF"}, {}, {}, std::string(AMBIGUOUS), true},
        {"not in the set", {{"A/S.KSF", "Gone.KSF"}}, {}, {}, {}, "alias target Gone.KSF is not in this set"},
        {"names nothing", {{"A/S.KSF", ""}}, {}, {}, {}, "alias names no target file"},
        {"names itself", {{"A/S.KSF", "S.KSF"}}, {}, {}, {"A/S.KSF"}, "alias chain loops back on itself"},
        {"two name each other", {{"A/S.KSF", "T.KSF"}, {"A/T.KSF", "S.KSF"}}, {}, {}, {"A/T.KSF", "A/S.KSF"},
         "alias chain loops back on itself"},
        {"three more stubs, then audio",
         {{"A/S1.KSF", "S2.KSF"}, {"A/S2.KSF", "S3.KSF"}, {"A/S3.KSF", "S4.KSF"}, {"A/S4.KSF", "X.KSF"}},
         {"A/X.KSF"}, "A/X.KSF", {"A/S2.KSF", "A/S3.KSF", "A/S4.KSF", "A/X.KSF"}, {}},
        {"four more stubs",
         {{"A/S1.KSF", "S2.KSF"}, {"A/S2.KSF", "S3.KSF"}, {"A/S3.KSF", "S4.KSF"}, {"A/S4.KSF", "S5.KSF"},
          {"A/S5.KSF", "X.KSF"}},
         {"A/X.KSF"}, {}, {"A/S2.KSF", "A/S3.KSF", "A/S4.KSF", "A/S5.KSF"}, "alias chain is longer than 4 steps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubTargets stubs;
        std::vector<std::string> ids = c.samples;
        for (const auto& [stub, target] : c.stubs) {
            stubs[stub] = target;
            // Stubs are sample files too; without their ids in the tables, a chain could not step
            // from one stub to the next.
            ids.push_back(stub);
        }
        auto [lookup, by_name] = build_ksf_lookup(ids);
        // Copied by value, because the result of resolve_aliases is a temporary that ends with
        // this statement.
        Alias alias = *resolve_aliases(stubs, lookup, by_name).find(c.stubs.front().first);
        EXPECT_EQ(alias.target_file, c.stubs.front().second);
        EXPECT_EQ(alias.target, c.target);
        EXPECT_EQ(alias.chain, c.chain);
        EXPECT_EQ(alias.problem, c.problem);
        EXPECT_EQ(alias.ambiguous, c.ambiguous);
    }
    // An id that is no stub is an error of the caller and throws, unlike a broken chain, which is
    // reported in the problem field.
    EXPECT_THROW(follow_alias("A/NOT.KSF", {}, {}, {}), KeyError);
}

}  // namespace
}  // namespace quorvex::sample_uses
