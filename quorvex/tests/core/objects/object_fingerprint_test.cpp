// Stable object ids: id forms, identity records, the map a recipe replays into, and the blocks
// the project keeps of it.
#include "core/objects/object_fingerprint.hpp"

#include <gtest/gtest.h>

#include "core/objects/edit_item.hpp"
#include "models/project_schema.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::object_fingerprint {
namespace {

// The two libraries get different fingerprints, so a test can tell a donor's ids from those of the
// set itself.
const std::string LIB = library_fingerprint({"1111", "2222"});
const std::string DONOR_LIB = library_fingerprint({"3333"});

Coord prog(std::int64_t bank, std::int64_t slot) { return Coord{"Program", bank, slot}; }
Coord combi(std::int64_t bank, std::int64_t slot) { return Coord{"Combination", bank, slot}; }
// Kits use bank -1 and carry their table position in the slot field.
Coord kit(std::int64_t position) { return Coord{"DrumKit", -1, position}; }

// Each entry is a pair of coordinate lists, source first: a move from slot 1 to slot 5 is
// [["Program",0,1],["Program",0,5]].
Json pairs(std::initializer_list<std::pair<Coord, Coord>> items) {
    Json out = Json::array();
    for (const auto& [from, to] : items) out.push_back(Json::array({from.to_list(), to.to_list()}));
    return out;
}
Json coords(std::initializer_list<Coord> items) {
    Json out = Json::array();
    for (const Coord& c : items) out.push_back(c.to_list());
    return out;
}
// The text in record takes part in the id of the replacement, so two tests that pass different
// texts get different born ids.
Json replacing(const Coord& at, std::string record) {
    return Json::array({Json::object({{"coord", at.to_list()}, {"record", record}})});
}

// The tests steer a replay through resolved. In the replaces_settled test the resolution is empty
// and type alone makes the difference.
Json change(const std::string& type, const ChangeResolution& resolved, Json params = Json::object()) {
    return Json::object({{"type", type}, {"params", params}, {"resolved", resolved.to_json()}, {"label", type}});
}
// A null source or companion leaves the key out, which is how a recipe without that digest is
// made. An empty string keeps the key with an empty value.
Json recipe_of(std::vector<Json> ops, Json source = "aa", Json companion = "") {
    Json recipe = Json::object({{"version", 1}, {"sourcePcg", "/x/SET.PCG"}, {"companionPcg", ""}});
    if (!source.is_null()) recipe["sourceSha256"] = source;
    if (!companion.is_null()) recipe["companionSha256"] = companion;
    recipe["ops"] = Json(ops);
    return recipe;
}
// These are the params of a replaceObject change. replace_origin reads the package and the donor
// item from them to name where the new record came from.
Json bring_in(const std::string& package, const Coord& from) {
    return Json::object({{"donorPackageId", package}, {"from", edit_item::item_dict(from)}});
}

// ---- Ids and records ------------------------------------------------------------------------------

TEST(ObjectFingerprint, IdentityIdsWriteTheSlotWithThreeDigitsAtLeast) {
    struct Case {
        Coord coord;
        std::string id;
    };
    // Three digits is a minimum width and not a limit: slot 7 becomes 007, while 1024 keeps its
    // four digits.
    const Case cases[] = {
        {prog(2, 7), "L|Program|2|007"},
        {prog(0, 0), "L|Program|0|000"},
        {combi(3, 127), "L|Combination|3|127"},
        {prog(1, 1024), "L|Program|1|1024"},
        {kit(152), "L|DrumKit|-1|152"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(identity_id("L", c.coord), c.id);
        ParsedId parsed = parse_identity_id(c.id);
        EXPECT_EQ(parsed.library, "L");
        EXPECT_EQ(parsed.coord, c.coord);
        EXPECT_EQ(parsed.born, "");
    }
}

// The digests are sorted and joined with a newline before hashing, so {b, a} and {a, b} agree. A
// repeated digest counts again, an empty list gives the hash of the empty text, and the non-ASCII
// text is refused.
TEST(ObjectFingerprint, LibraryFingerprintIsTheDigestOfTheSortedDigests) {
    EXPECT_EQ(library_fingerprint({"b", "a"}), library_fingerprint({"a", "b"}));
    EXPECT_EQ(library_fingerprint({"a", "b"}), sha256_hex(std::string_view("a\nb")));
    EXPECT_NE(library_fingerprint({"a", "b", "b"}), library_fingerprint({"a", "b"}));
    EXPECT_EQ(library_fingerprint({}), sha256_hex(std::string_view("")));
    EXPECT_THROW(library_fingerprint({"caf\xc3\xa9"}), ValueError);
}

TEST(ObjectFingerprint, ParsingReadsTheBornSuffixAfterTheFirstPlus) {
    struct Case {
        std::string text;
        Coord coord;
        std::string born;
    };
    // The plus that starts the suffix is looked for in the slot field. In the last case the plus
    // is the sign of the bank number, with spaces around it, and born stays empty. A second plus
    // belongs to the suffix, and a trailing one leaves it empty.
    const Case cases[] = {
        {"L|Program|0|7", prog(0, 7), ""},
        {"L|Program|0|007+", prog(0, 7), ""},
        {"L|Program|0|007+abcdef012345", prog(0, 7), "abcdef012345"},
        {"L|Program|0|007+ab+cd", prog(0, 7), "ab+cd"},
        {"L|Program| +2 | 9", prog(2, 9), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParsedId parsed = parse_identity_id(c.text);
        EXPECT_EQ(parsed.coord, c.coord);
        EXPECT_EQ(parsed.born, c.born);
    }
}

TEST(ObjectFingerprint, TextsThatAreNoIdsAreRefusedWithTheTextQuoted) {
    // The cases are, in order, the unsupported kind SetList, an empty library, a field too few, a
    // bank that is no number, an empty slot and a field too many. The last text holds an
    // apostrophe, which switches the quotes in the message to double ones.
    const std::string cases[] = {"L|SetList|0|000", "|Program|0|000", "L|Program|000", "L|Program|x|000",
                                 "L|Program|0|", "a|b|Program|0|000", "it's|Nothing"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        try {
            parse_identity_id(text);
            // ADD_FAILURE records the failure without throwing, so the loop still goes on to the
            // remaining texts.
            ADD_FAILURE() << "parsed";
        } catch (const ValueError& fault) {
            const std::string quoted = text.find('\'') == std::string::npos ? "'" + text + "'" : "\"" + text + "\"";
            EXPECT_EQ(std::string(fault.what()), "not an object fingerprint: " + quoted);
        }
    }
}

TEST(ObjectFingerprint, RecordsRoundTripThroughTheirJsonForm) {
    ObjectFingerprint plain = imported(LIB, prog(1, 5));
    Json written = plain.to_json();
    // An imported record writes neither copiedFrom nor op. Their absence is part of the expected
    // form.
    EXPECT_EQ(written, Json::object({{"id", identity_id(LIB, prog(1, 5))},
                                     {"library", LIB},
                                     {"kind", "Program"},
                                     {"source", Json::array({"Program", 1, 5})},
                                     {"origin", "import"}}));
    EXPECT_EQ(dump_json(written), dump_json(Json::object({{"id", plain.id},
                                                           {"library", LIB},
                                                           {"kind", "Program"},
                                                           {"source", Json::array({"Program", 1, 5})},
                                                           {"origin", "import"}})));
    EXPECT_EQ(ObjectFingerprint::from_json(written), plain);

    // op is 0 here, the index of a real change, so it has to be written. The value for no change
    // is -1, and a test for zero would lose the first change of a recipe.
    ObjectFingerprint born{plain.id + "+0123456789ab", LIB, "Program", prog(1, 5), "copy", plain.id, 0};
    Json born_written = born.to_json();
    EXPECT_EQ(born_written["copiedFrom"], plain.id);
    EXPECT_EQ(born_written["op"], 0);
    EXPECT_EQ(ObjectFingerprint::from_json(born_written), born);
}

TEST(ObjectFingerprint, ReadingARecordFillsDefaultsAndRefusesWhatIsMissing) {
    Json base = imported(LIB, prog(0, 1)).to_json();
    Json loose = base;
    loose["origin"] = nullptr;
    // A null or empty origin reads as import, and a null copiedFrom as empty text. op is stricter:
    // left out it becomes -1, but null is a TypeError.
    loose["copiedFrom"] = nullptr;
    ObjectFingerprint read = ObjectFingerprint::from_json(loose);
    EXPECT_EQ(read.origin, "import");
    EXPECT_EQ(read.copied_from, "");
    EXPECT_EQ(read.op, -1);
    loose["origin"] = "";
    EXPECT_EQ(ObjectFingerprint::from_json(loose).origin, "import");

    Json null_op = base;
    null_op["op"] = nullptr;
    EXPECT_THROW(ObjectFingerprint::from_json(null_op), TypeError);
    // The whole message of the KeyError is the missing key in single quotes.
    for (const char* key : {"id", "library", "kind", "source"}) {
        Json missing = base;
        missing.erase(key);
        try {
            ObjectFingerprint::from_json(missing);
            ADD_FAILURE() << key;
        } catch (const KeyError& fault) {
            EXPECT_EQ(std::string(fault.what()), "'" + std::string(key) + "'");
        }
    }
    Json bad_source = base;
    bad_source["source"] = Json::array({"SetList", 0, 0});
    EXPECT_THROW(ObjectFingerprint::from_json(bad_source), ValueError);
}

// ---- The map --------------------------------------------------------------------------------------

TEST(IdentityMap, ANewMapHoldsTheImportedIdentities) {
    // A coordinate without an entry in overrides has the identity it was imported with. That is
    // how a map that stores nothing can still answer at, where and lookup.
    IdentityMap map(LIB);
    const std::string id = identity_id(LIB, prog(0, 3));
    EXPECT_EQ(map.at(prog(0, 3)), imported(LIB, prog(0, 3)));
    EXPECT_EQ(map.where(id), prog(0, 3));
    EXPECT_EQ(map.where(LIB + "|Program|0|3"), prog(0, 3));  // leading zeros are not required
    EXPECT_TRUE(map.moved().empty());
    EXPECT_EQ(map.retired_entry(id), nullptr);
    EXPECT_EQ(map.lookup(id), imported(LIB, prog(0, 3)));
    // Another library, text that does not parse, an unsupported kind and a born id unknown to the
    // map each give nullopt. where and lookup do not pass on the ValueError that parse_identity_id
    // throws for such text.
    for (const std::string& other : {identity_id(DONOR_LIB, prog(0, 3)), std::string("no bars"),
                                     LIB + "|SetList|0|003", id + "+0123456789ab"}) {
        EXPECT_EQ(map.where(other), std::nullopt) << other;
        EXPECT_EQ(map.lookup(other), std::nullopt) << other;
    }
}

TEST(IdentityMap, AnEmptiedCoordinateHasNoIdentity) {
    IdentityMap map(LIB);
    // An entry holding nullopt means emptied, whereas no entry means imported. Erasing the entry
    // instead would bring the imported identity back.
    map.overrides.set(prog(0, 3), std::nullopt);
    EXPECT_EQ(map.at(prog(0, 3)), std::nullopt);
    EXPECT_EQ(map.where(identity_id(LIB, prog(0, 3))), std::nullopt);
}

// A born id is the coordinate's own id, a plus, and the first 12 hex digits of the SHA-256 of the
// salt, a bar and a counter. The counter starts at 0 and goes up when the id is already taken, so
// the same inputs give the same id at each replay.
TEST(IdentityMap, BornIdsAreDerivedFromTheSaltAndSkipTakenOnes) {
    const std::string base = identity_id(LIB, prog(0, 9)) + "+";
    const std::string first = base + sha256_hex(std::string_view("copy|x|0")).substr(0, 12);
    const std::string second = base + sha256_hex(std::string_view("copy|x|1")).substr(0, 12);
    EXPECT_EQ(born_id(LIB, prog(0, 9), "copy|x", {}), first);
    EXPECT_EQ(born_id(LIB, prog(0, 9), "copy|x", {first}), second);
}

// Equality depends on which entry a coordinate has and not on when it was set. The retired list
// counts as well.
TEST(IdentityMap, MapsFilledInAnotherOrderAreEqual) {
    IdentityMap a(LIB), b(LIB);
    a.overrides.set(prog(0, 1), imported(LIB, prog(0, 2)));
    a.overrides.set(prog(0, 2), std::nullopt);
    b.overrides.set(prog(0, 2), std::nullopt);
    b.overrides.set(prog(0, 1), imported(LIB, prog(0, 2)));
    EXPECT_EQ(a, b);
    b.retired.push_back(Json::object({{"id", "x"}, {"op", 0}, {"why", "init"}}));
    EXPECT_NE(a, b);
}

// ---- Replaying a recipe ---------------------------------------------------------------------------

TEST(IdentityReplay, NoChangesGiveTheImportedSet) {
    for (const Json& recipe : {Json(), Json::object(), recipe_of({})}) {
        IdentityMap map = identity_map(recipe, LIB);
        EXPECT_EQ(map, IdentityMap(LIB));
    }
    // Repoints and redirects move no identity by themselves. They matter to the map when the same
    // change also empties the coordinate, because they then supply the reason its identity
    // retires.
    ChangeResolution only_pointers;
    only_pointers.repoints = pairs({{prog(0, 1), prog(0, 2)}});
    only_pointers.redirects = pairs({{prog(0, 3), prog(0, 4)}});
    EXPECT_EQ(identity_map(recipe_of({change("renameObject", only_pointers)}), LIB), IdentityMap(LIB));
}

TEST(IdentityReplay, SwappingTwoProgramsExchangesTheirIdentities) {
    ChangeResolution swap;
    // The moves of one change all start from the state before it. Applied one after the other, the
    // first would put slot 1's identity into slot 2 and the second would carry it straight back.
    // Both identities still stand somewhere afterwards, so none retires.
    swap.moves = pairs({{prog(0, 1), prog(0, 2)}, {prog(0, 2), prog(0, 1)}});
    IdentityMap map = identity_map(recipe_of({change("swapObjects", swap)}), LIB);
    EXPECT_EQ(map.at(prog(0, 2)), imported(LIB, prog(0, 1)));
    EXPECT_EQ(map.at(prog(0, 1)), imported(LIB, prog(0, 2)));
    EXPECT_EQ(map.where(identity_id(LIB, prog(0, 1))), prog(0, 2));
    EXPECT_EQ(map.moved(), (std::map<Coord, Coord>{{prog(0, 1), prog(0, 2)}, {prog(0, 2), prog(0, 1)}}));
    EXPECT_TRUE(map.born.empty());
    EXPECT_TRUE(map.retired.empty());
}

TEST(IdentityReplay, AMoveIntoAnInitialisedSourceOverwritesTheTarget) {
    ChangeResolution move;
    move.moves = pairs({{prog(0, 1), prog(0, 5)}});
    // Initialising the source means that no record stays there, so slot 1 ends up empty and no
    // copy is born. The moved identity does not retire, because it now stands at slot 5, but the
    // one it displaced does. The op in the retired entry is the index of the change in the recipe.
    move.initialise = coords({prog(0, 1)});
    IdentityMap map = identity_map(recipe_of({change("moveObject", move)}), LIB);
    EXPECT_EQ(map.at(prog(0, 5)), imported(LIB, prog(0, 1)));
    EXPECT_EQ(map.at(prog(0, 1)), std::nullopt);
    ASSERT_EQ(map.retired.size(), 1u);
    EXPECT_EQ(map.retired[0], Json::object({{"id", identity_id(LIB, prog(0, 5))}, {"op", 0}, {"why", "overwritten"}}));
}

TEST(IdentityReplay, AMoveThatLeavesItsRecordBehindBearsACopy) {
    ChangeResolution move;
    // Without initialise, slot 1 still holds its record. The identity goes with the move, so what
    // stays behind needs an id of its own: it is born at slot 1 as a copy of the moved one, salted
    // with the moved id.
    move.moves = pairs({{prog(0, 1), prog(0, 5)}});
    IdentityMap map = identity_map(recipe_of({change("moveObject", move)}), LIB);
    const std::string moved_id = identity_id(LIB, prog(0, 1));
    EXPECT_EQ(map.where(moved_id), prog(0, 5));
    std::optional<ObjectFingerprint> left = map.at(prog(0, 1));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->origin, "copy");
    EXPECT_EQ(left->copied_from, moved_id);
    EXPECT_EQ(left->source, prog(0, 1));
    EXPECT_EQ(left->op, 0);
    EXPECT_EQ(left->id, born_id(LIB, prog(0, 1), "copy|" + moved_id, {}));
    EXPECT_EQ(map.born.at(left->id), *left);
}

TEST(IdentityReplay, AnImportedRecordMovedBackReadsAsImportedAgain) {
    ChangeResolution there, back;
    there.moves = pairs({{prog(0, 1), prog(0, 5)}});
    there.initialise = coords({prog(0, 1)});
    back.moves = pairs({{prog(0, 5), prog(0, 1)}});
    back.initialise = coords({prog(0, 5)});
    IdentityMap map = identity_map(recipe_of({change("moveObject", there), change("moveObject", back)}), LIB);
    // An imported identity that returns to its own coordinate has its entry dropped, as no entry
    // already means the same. Slot 5 stays empty, because its first identity retired in change 0
    // and the second move does not restore it.
    EXPECT_FALSE(map.overrides.contains(prog(0, 1)));
    EXPECT_EQ(map.at(prog(0, 1)), imported(LIB, prog(0, 1)));
    EXPECT_EQ(map.at(prog(0, 5)), std::nullopt);

    // A born identity moved back to where it was born keeps its entry.
    ChangeResolution copy, away, home;
    copy.copies = pairs({{prog(0, 1), prog(0, 7)}});
    away.moves = pairs({{prog(0, 7), prog(0, 8)}});
    away.initialise = coords({prog(0, 7)});
    home.moves = pairs({{prog(0, 8), prog(0, 7)}});
    home.initialise = coords({prog(0, 8)});
    IdentityMap born = identity_map(
        recipe_of({change("copyObject", copy), change("moveObject", away), change("moveObject", home)}), LIB);
    // The entry has to stay: without it slot 7 would read as its imported identity, which retired
    // when the copy was made.
    ASSERT_TRUE(born.overrides.contains(prog(0, 7)));
    EXPECT_EQ(born.at(prog(0, 7))->origin, "copy");
}

TEST(IdentityReplay, CopiesAreBornWithTheirOwnIds) {
    ChangeResolution two;
    two.copies = pairs({{prog(0, 1), prog(0, 6)}, {prog(0, 1), prog(0, 7)}});
    IdentityMap map = identity_map(recipe_of({change("copyObject", two)}), LIB);
    const std::string source = identity_id(LIB, prog(0, 1));
    ASSERT_TRUE(map.at(prog(0, 6)) && map.at(prog(0, 7)));
    // Both copies come from the same source. The target slot inside the id keeps them apart, since
    // one starts with the id of slot 6 and the other with that of slot 7.
    EXPECT_NE(map.at(prog(0, 6))->id, map.at(prog(0, 7))->id);
    EXPECT_EQ(map.at(prog(0, 6))->copied_from, source);
    EXPECT_EQ(map.at(prog(0, 7))->copied_from, source);
    EXPECT_EQ(map.born.size(), 2u);
    // The targets' own identities retire, in coordinate order.
    ASSERT_EQ(map.retired.size(), 2u);
    EXPECT_EQ(map.retired[0]["id"], identity_id(LIB, prog(0, 6)));
    EXPECT_EQ(map.retired[1]["id"], identity_id(LIB, prog(0, 7)));

    ChangeResolution empty_first, copy_nothing;
    // Slot 2 is already empty when change 1 copies it, so slot 3 becomes empty too. Its identity
    // retires with op 1, the index of the copy and not of the initialise.
    empty_first.initialise = coords({prog(0, 2)});
    copy_nothing.copies = pairs({{prog(0, 2), prog(0, 3)}});
    IdentityMap nothing = identity_map(recipe_of({change("initObject", empty_first), change("copyObject", copy_nothing)}), LIB);
    EXPECT_EQ(nothing.at(prog(0, 3)), std::nullopt);
    EXPECT_EQ(nothing.retired.back(), Json::object({{"id", identity_id(LIB, prog(0, 3))}, {"op", 1}, {"why", "overwritten"}}));
}

TEST(IdentityReplay, EmptiedCoordinatesRetireWithTheReasonOfTheirUsers) {
    const std::string kept = identity_id(LIB, prog(0, 1));
    const std::string gone = identity_id(LIB, prog(0, 2));
    struct Case {
        const char* name;
        bool repoint;
        bool redirect;
        bool replace;
        Json expected;
    };
    // The reason is picked in the order replaced, merged for a repoint, redirected, then init.
    // into names the identity that took over, so it appears for merged and redirected alone. In
    // the last case the repoint is present but replaced outranks it, and into is left out.
    const Case cases[] = {
        {"merged", true, false, false, {{"id", gone}, {"op", 0}, {"why", "merged"}, {"into", kept}}},
        {"redirected", false, true, false, {{"id", gone}, {"op", 0}, {"why", "redirected"}, {"into", kept}}},
        {"both: merged", true, true, false, {{"id", gone}, {"op", 0}, {"why", "merged"}, {"into", kept}}},
        {"init", false, false, false, {{"id", gone}, {"op", 0}, {"why", "init"}}},
        {"replaced and initialised", true, false, true, {{"id", gone}, {"op", 0}, {"why", "replaced"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeResolution merge;
        merge.initialise = coords({prog(0, 2)});
        if (c.repoint) merge.repoints = pairs({{prog(0, 2), prog(0, 1)}});
        if (c.redirect) merge.redirects = pairs({{prog(0, 2), prog(0, 1)}});
        if (c.replace) merge.replaces = replacing(prog(0, 2), "AAAA");
        IdentityMap map = identity_map(recipe_of({change("mergeDuplicates", merge)}), LIB);
        ASSERT_EQ(map.retired.size(), 1u);
        EXPECT_EQ(map.retired[0], c.expected);
        EXPECT_EQ(dump_json(map.retired[0]), dump_json(c.expected));
        EXPECT_EQ(*map.retired_entry(gone), c.expected);
    }
}

TEST(IdentityReplay, AnIdentityMovingAwayFromAnOverwrittenSlotStays) {
    ChangeResolution shuffle;
    // Slot 2 is a target and a source in the same change. Its identity moves on to slot 3, so the
    // one that retires is slot 3's. Retiring the identity of each overwritten target would lose
    // one that is still in use.
    shuffle.moves = pairs({{prog(0, 1), prog(0, 2)}, {prog(0, 2), prog(0, 3)}});
    shuffle.initialise = coords({prog(0, 1)});
    IdentityMap map = identity_map(recipe_of({change("sortBank", shuffle)}), LIB);
    EXPECT_EQ(map.where(identity_id(LIB, prog(0, 2))), prog(0, 3));
    ASSERT_EQ(map.retired.size(), 1u);
    EXPECT_EQ(map.retired[0]["id"], identity_id(LIB, prog(0, 3)));
}

TEST(IdentityReplay, AReplacementKeepsItsIdWhetherOrNotItsDonorIsKnown) {
    ChangeResolution replace;
    replace.replaces = replacing(prog(0, 4), "UExBWA==");
    const Json recipe = recipe_of({change("replaceObject", replace, bring_in("pkg-donor", prog(2, 9)))});
    // Empty text is the answer for a package whose library is not known.
    LibraryOf knows = [](const std::string& package) { return package == "pkg-donor" ? DONOR_LIB : std::string(); };

    IdentityMap known = identity_map(recipe, LIB, knows);
    IdentityMap unknown = identity_map(recipe, LIB);
    std::optional<ObjectFingerprint> with = known.at(prog(0, 4));
    std::optional<ObjectFingerprint> without = unknown.at(prog(0, 4));
    ASSERT_TRUE(with && without);
    // The salt names the donor by its package and not by its library fingerprint, so the id is the
    // same whether or not the library can be read. What differs is copied_from: an identity id
    // when it is known, and the set: form when it is not.
    EXPECT_EQ(with->id, without->id);
    EXPECT_EQ(with->origin, "replace");
    EXPECT_EQ(with->copied_from, identity_id(DONOR_LIB, prog(2, 9)));
    EXPECT_EQ(without->copied_from, "set:pkg-donor|Program|2|009");
    // The hash covers the record text as it stands in the recipe, so the same donor item with
    // another record gives another id.
    const std::string salt = "replace|set:pkg-donor|Program|2|009|" + sha256_hex(std::string_view("UExBWA=="));
    EXPECT_EQ(with->id, born_id(LIB, prog(0, 4), salt, {}));
    EXPECT_EQ(known.retired[0], Json::object({{"id", identity_id(LIB, prog(0, 4))}, {"op", 0}, {"why", "replaced"}}));

    // The source recorded for the id survives the donor set's removal.
    IdentityMap remembered = identity_map(recipe, LIB, {}, {{with->id, with->copied_from}});
    EXPECT_EQ(remembered.at(prog(0, 4))->copied_from, identity_id(DONOR_LIB, prog(2, 9)));
    // Rebuilding gives the same map.
    EXPECT_EQ(identity_map(recipe, LIB, knows), known);
}

TEST(IdentityReplay, AnUnreadableDonorItemIsNamedByItsPackage) {
    // In the first call from is no readable item, so just the package remains. In the second the
    // package is missing: the part after set: is empty, but the bar before the item stays.
    EXPECT_EQ(replace_origin(Json::object({{"donorPackageId", "p"}, {"from", "x"}}), {}), "set:p");
    EXPECT_EQ(replace_origin(Json::object({{"from", edit_item::item_dict(kit(152))}}), {}), "set:|DrumKit|-1|152");
}

TEST(IdentityReplay, MalformedCoordinatesStopTheBuild) {
    // A pair with one coordinate, an unsupported kind and a replacement without coord each throw
    // and are not skipped, so no map comes out of a half-read recipe.
    ChangeResolution bad;
    bad.moves = Json::array({Json::array({prog(0, 1).to_list()})});
    EXPECT_THROW(identity_map(recipe_of({change("moveObject", bad)}), LIB), ValueError);
    ChangeResolution wrong_kind;
    wrong_kind.initialise = Json::array({Json::array({"SetList", 0, 1})});
    EXPECT_THROW(identity_map(recipe_of({change("initObject", wrong_kind)}), LIB), ValueError);
    ChangeResolution no_coord;
    no_coord.replaces = Json::array({Json::object({{"record", "AA=="}})});
    EXPECT_THROW(identity_map(recipe_of({change("replaceObject", no_coord)}), LIB), KeyError);
}

TEST(IdentityReplay, DescribeTellsWhatStandsWhereAndWhoItIs) {
    testkit::PcgFixture set(testkit::PcgModel::Nautilus);
    set.program_bank(testkit::PcgIdentity::user(0)).names({"Grand Piano", "Strings"});
    Bytes bytes = set.bytes();
    ref_index::ReferenceIndex index = ref_index::build_index(bytes);
    ASSERT_GE(index.objects.size(), 2u);
    const Coord first = index.objects.begin()->first;
    const Coord second = std::next(index.objects.begin())->first;
    ASSERT_EQ(index.objects.find(first)->name, "Grand Piano");

    ChangeResolution swap;
    swap.moves = pairs({{first, second}, {second, first}});
    // The bytes stay as built while the map says that the two programs were swapped. A row takes
    // its name and keys from the bytes and its identity from the map, so the second slot reads
    // Strings and yet has the identity of the first.
    IdentityMap map = identity_map(recipe_of({change("swapObjects", swap)}), LIB);
    const Coord absent = prog(first.bank + 40, 0);
    // The absent coordinate is asked for first and comes out last, and the repeated one gives two
    // equal rows: the rows are put in order but not thinned out. The final true asks for
    // contentKey and semanticKey, which the plain call below leaves out.
    Json rows = describe(index, bytes, map, std::vector<Coord>{absent, second, second}, true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["item"], edit_item::item_dict(second));
    EXPECT_EQ(rows[0]["inFile"], true);
    EXPECT_EQ(rows[0]["name"], "Strings");
    EXPECT_EQ(rows[0]["identity"]["id"], identity_id(LIB, first));
    EXPECT_EQ(rows[0]["identity"]["sourceItem"], edit_item::item_dict(first));
    EXPECT_EQ(rows[0]["moved"], true);
    EXPECT_EQ(rows[0]["contentKey"], *index.content_key(bytes, second));
    EXPECT_EQ(rows[0]["semanticKey"], *index.semantic_key(bytes, second));
    EXPECT_EQ(rows[1], rows[0]);
    // A coordinate that the file lacks gets a short row with a null identity, although map.at
    // would answer with an imported one for it.
    EXPECT_EQ(rows[2], Json::object({{"item", edit_item::item_dict(absent)}, {"inFile", false}, {"name", ""}, {"identity", nullptr}}));

    Json all = describe(index, bytes, map);
    EXPECT_EQ(all.size(), index.objects.size());
    EXPECT_FALSE(all[0].contains("contentKey"));
}

// ---- Persisted blocks -----------------------------------------------------------------------------

TEST(IdentityBlock, AnEmptyMapWritesEveryKeyInOrder) {
    // The null companion keeps the key out of the recipe. The block writes the key all the same,
    // with empty text.
    const Json recipe = recipe_of({}, "aa", nullptr);
    Json block = persisted_block(IdentityMap(LIB), recipe);
    std::vector<std::string> keys;
    for (auto it = block.begin(); it != block.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "library", "born", "sourceSha256", "companionSha256", "recipe",
                                              "objects", "retired"}));
    EXPECT_EQ(block["schema"], 1);
    EXPECT_EQ(block["companionSha256"], "");
    EXPECT_EQ(block["recipe"], recipe_digest(recipe));
}

TEST(IdentityBlock, AReplayedMapRoundTripsThroughItsBlock) {
    ChangeResolution swap, copy, merge, replace;
    // This swap crosses kinds, so the entries to be sorted include Combination 0/0 and Program
    // 1/0. Combination comes before Program as text, and Program 0/3 comes before Program 1/0 by
    // bank.
    swap.moves = pairs({{prog(1, 0), combi(0, 0)}, {combi(0, 0), prog(1, 0)}});
    copy.copies = pairs({{prog(0, 127), prog(0, 20)}});
    merge.initialise = coords({prog(0, 3)});
    merge.repoints = pairs({{prog(0, 3), prog(0, 20)}});
    replace.replaces = replacing(prog(0, 5), "QUJD");
    const Json recipe = recipe_of({change("swapObjects", swap), change("copyObject", copy),
                                   change("mergeDuplicates", merge),
                                   change("replaceObject", replace, bring_in("pkg-donor", prog(0, 1)))});
    IdentityMap map = identity_map(recipe, LIB);
    Json block = persisted_block(map, recipe);
    // Kind text first, then bank, then slot.
    ASSERT_GE(block["objects"].size(), 3u);
    EXPECT_EQ(block["objects"][0][0], combi(0, 0).to_list());
    EXPECT_EQ(block["objects"][1][0], prog(0, 3).to_list());
    // null marks an emptied coordinate. Leaving the entry out would make it read as imported once
    // the block is loaded.
    EXPECT_EQ(block["objects"][1][1], nullptr);
    EXPECT_EQ(from_block(block), map);
    EXPECT_EQ(from_block(parse_json(dump_json(block))), map);
    map.retired.clear();
    EXPECT_FALSE(from_block(block).retired.empty());  // the block shares nothing with the map
}

TEST(IdentityBlock, ReadingBackChecksTheSchema) {
    Json block = persisted_block(IdentityMap(LIB), recipe_of({}));
    // The schema has to read as 1. The text "1" is accepted further down, while 2, 0, null and a
    // missing key are refused.
    for (const Json& schema : {Json(2), Json(0), Json(nullptr)}) {
        Json other = block;
        other["schema"] = schema;
        EXPECT_THROW(from_block(other), ValueError) << schema;
    }
    Json missing = block;
    missing.erase("schema");
    EXPECT_THROW(from_block(missing), ValueError);
    Json text = block;
    text["schema"] = "1";
    EXPECT_EQ(from_block(text), IdentityMap(LIB));
    Json no_library = block;
    no_library.erase("library");
    EXPECT_THROW(from_block(no_library), KeyError);
}

TEST(IdentityBlock, ObjectsBornElsewhereAreEnteredAsBorn) {
    ObjectFingerprint copy{identity_id(LIB, prog(0, 2)) + "+0123456789ab", LIB, "Program", prog(0, 2), "copy", "x", 0};
    Json block = persisted_block(IdentityMap(LIB), recipe_of({}));
    // The born list of this block is empty, so the copy can be found through objects alone. The
    // identity at slot 3 is imported from slot 9: it stands away from home, but that does not make
    // it born.
    block["objects"] = Json::array({Json::array({prog(0, 2).to_list(), copy.to_json()}),
                                    Json::array({prog(0, 3).to_list(), imported(LIB, prog(0, 9)).to_json()})});
    IdentityMap map = from_block(block);
    EXPECT_EQ(map.born.size(), 1u);
    EXPECT_EQ(map.born.at(copy.id), copy);
    EXPECT_EQ(map.where(identity_id(LIB, prog(0, 9))), prog(0, 3));
}

TEST(IdentityBlock, OnlyALaterSchemaIsNewer) {
    struct Case {
        Json block;
        bool newer;
    };
    // The answer is true for a number above 1 and for text that reads as one. Other text, a list,
    // a missing schema and a block that is no object give false and do not throw.
    const Case cases[] = {
        {{{"schema", 2}}, true},       {{{"schema", "2"}}, true},        {{{"schema", 1}}, false},
        {Json::object(), false},       {{{"schema", "two"}}, false},     {Json::array({1}), false},
        {Json(), false},               {{{"schema", Json::array()}}, false}, {{{"schema", Json::array({3})}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_newer(c.block), c.newer) << c.block;
}

TEST(IdentityBlock, KnownOriginsKeepOnlyReplacementsThatNameAnIdentity) {
    ObjectFingerprint named{"a+1", LIB, "Program", prog(0, 1), "replace", identity_id(DONOR_LIB, prog(0, 1)), 0};
    ObjectFingerprint loose{"a+2", LIB, "Program", prog(0, 2), "replace", "set:pkg|Program|0|002", 0};
    ObjectFingerprint copy{"a+3", LIB, "Program", prog(0, 3), "copy", identity_id(LIB, prog(0, 1)), 0};
    // named is kept because its copied_from is an identity id. loose still has a source in the
    // set: form, copy is no replacement and 5 is no record, so these three are passed over.
    Json block = Json::object({{"schema", 1}, {"born", Json::array({named.to_json(), loose.to_json(), copy.to_json(), 5})}});
    EXPECT_EQ(known_origins(block), (std::map<std::string, std::string>{{"a+1", named.copied_from}}));
    block["schema"] = 2;
    // A later schema or a block that is no object gives no origins, while a born value that is no
    // list is a TypeError.
    EXPECT_TRUE(known_origins(block).empty());
    EXPECT_TRUE(known_origins(Json::array()).empty());
    EXPECT_THROW(known_origins(Json::object({{"born", 5}})), TypeError);
}

TEST(IdentityBlock, ReplacementsAreSettledOnceTheirSourcesAreKnown) {
    const Json plain = recipe_of({change("renameObject", ChangeResolution{})});
    // Both resolutions are empty, so the change type is what makes this recipe contain a
    // replacement. It then counts as settled when the block has a born list and no source in that
    // list is still in the set: form.
    const Json replacing_recipe = recipe_of({change("replaceObject", ChangeResolution{})});
    EXPECT_TRUE(replaces_settled(Json::object(), plain));
    EXPECT_FALSE(replaces_settled(Json::object(), replacing_recipe));
    EXPECT_TRUE(replaces_settled(Json::object({{"born", Json::array()}}), replacing_recipe));
    Json loose = Json::object({{"born", Json::array({Json::object({{"copiedFrom", "set:p"}})})}});
    EXPECT_FALSE(replaces_settled(loose, replacing_recipe));
}

// ---- Refreshing a project -------------------------------------------------------------------------

struct Refresh {
    Project project;
    std::map<std::string, std::string> libraries;
    std::vector<std::string> asked;

    // The lookup logs the package id and answers with empty text when the package is not in
    // libraries, which refresh_project treats as a set it cannot read. The result is true when a
    // block was built or removed.
    bool run() {
        return refresh_project(project, [this](const std::string& package_id, const Json&) {
            asked.push_back(package_id);
            auto found = libraries.find(package_id);
            return found == libraries.end() ? std::string() : found->second;
        });
    }
};

Json move_recipe(Json source = "aa") {
    ChangeResolution move;
    // The source is not initialised, so a replay bears a copy at slot 1 and retires the identity
    // of slot 5.
    move.moves = pairs({{prog(0, 1), prog(0, 5)}});
    return recipe_of({change("moveObject", move)}, std::move(source));
}

TEST(IdentityRefresh, AProjectWithoutRecipesIsLeftAlone) {
    Refresh refresh;
    EXPECT_FALSE(refresh.run());
    EXPECT_EQ(refresh.project.identities, Json::object());
    EXPECT_TRUE(refresh.asked.empty());
}

TEST(IdentityRefresh, BlocksAreBuiltOnceAndKeptWhileCurrent) {
    Refresh refresh;
    refresh.libraries = {{"pkg-a", LIB}};
    refresh.project.edits["pkg-a"] = move_recipe();
    EXPECT_TRUE(refresh.run());
    Json built = refresh.project.identities;
    EXPECT_EQ(from_block(built["pkg-a"]), identity_map(move_recipe(), LIB));
    // Recipe and digests are the same as those the block was built from, so nothing is rebuilt.
    EXPECT_FALSE(refresh.run());
    EXPECT_EQ(refresh.project.identities, built);

    // A new change makes the block stale.
    refresh.project.edits["pkg-a"]["ops"].push_back(change("initObject", ChangeResolution::from_json({{"initialise", coords({prog(0, 9)})}})));
    EXPECT_TRUE(refresh.run());
    // Two entries: slot 5 was overwritten by the move, and slot 9 was emptied by the added
    // initialise.
    EXPECT_EQ(refresh.project.identities["pkg-a"]["retired"].size(), 2u);
}

TEST(IdentityRefresh, ABlockWithoutSourceDigestStaysCurrent) {
    // Before this held, such a block was rebuilt, and the project changed, at every load and save.
    for (const Json& source : {Json(nullptr), Json("")}) {
        Refresh refresh;
        refresh.libraries = {{"pkg-a", LIB}};
        // A null source leaves the key out, while an empty string keeps it. The block stores empty
        // text for both, so a missing digest has to compare equal to an empty one or the second
        // run would return true.
        Json recipe = move_recipe(source);
        recipe.erase("companionSha256");
        refresh.project.edits["pkg-a"] = recipe;
        EXPECT_TRUE(refresh.run());
        EXPECT_EQ(refresh.project.identities["pkg-a"]["sourceSha256"], "");
        EXPECT_FALSE(refresh.run());
    }
}

TEST(IdentityRefresh, SetsWithoutChangesLoseTheirBlocksUnlessOfALaterSchema) {
    Refresh refresh;
    refresh.libraries = {{"pkg-a", LIB}, {"pkg-b", LIB}};
    refresh.project.edits["pkg-a"] = move_recipe();
    refresh.project.edits["pkg-b"] = move_recipe();
    ASSERT_TRUE(refresh.run());
    // This block has no recipe in edits. It would go the way of pkg-b's block if its schema were
    // not later than 1.
    refresh.project.identities["pkg-later"] = Json::object({{"schema", 2}, {"whatever", true}});
    // A recipe with an empty ops list counts as no changes, so the block of pkg-b is removed
    // although the recipe itself is still there.
    refresh.project.edits["pkg-b"]["ops"] = Json::array();
    EXPECT_TRUE(refresh.run());
    EXPECT_FALSE(refresh.project.identities.contains("pkg-b"));
    EXPECT_EQ(refresh.project.identities["pkg-later"], Json::object({{"schema", 2}, {"whatever", true}}));

    // A later-schema block of a set with changes is neither rebuilt nor asked about.
    refresh.project.edits["pkg-later"] = move_recipe();
    refresh.libraries["pkg-later"] = LIB;
    refresh.asked.clear();
    EXPECT_FALSE(refresh.run());
    // pkg-a is asked about although its block turns out to be current. pkg-b has no changes and
    // pkg-later has a later schema, so neither reaches the lookup.
    EXPECT_EQ(refresh.asked, std::vector<std::string>{"pkg-a"});
    EXPECT_EQ(refresh.project.identities["pkg-later"], Json::object({{"schema", 2}, {"whatever", true}}));
}

TEST(IdentityRefresh, AnUnreadableSetKeepsItsBlock) {
    Refresh refresh;
    refresh.libraries = {{"pkg-a", LIB}};
    refresh.project.edits["pkg-a"] = move_recipe();
    refresh.project.edits["pkg-b"] = move_recipe();
    ASSERT_TRUE(refresh.run());
    // pkg-b has changes but no readable library, so it gets no block. That does not stop the one
    // for pkg-a.
    EXPECT_FALSE(refresh.project.identities.contains("pkg-b"));
    Json before = refresh.project.identities;
    refresh.libraries.clear();
    // The new digest makes the block stale, but without a library fingerprint it cannot be
    // rebuilt. The old block is kept and the run reports no change.
    refresh.project.edits["pkg-a"]["sourceSha256"] = "bb";
    EXPECT_FALSE(refresh.run());
    EXPECT_EQ(refresh.project.identities, before);
}

TEST(IdentityRefresh, AnUnsettledReplacementIsRebuiltEveryTime) {
    Refresh refresh;
    refresh.libraries = {{"pkg-a", LIB}};
    ChangeResolution replace;
    replace.replaces = replacing(prog(0, 4), "QUJD");
    // pkg-gone is not in libraries, so the source of the replacement stays in the set: form and
    // the block is not settled. The second run has the same inputs and still returns true, so the
    // result signals a rebuild and not a difference in content.
    refresh.project.edits["pkg-a"] = recipe_of({change("replaceObject", replace, bring_in("pkg-gone", prog(0, 1)))});
    EXPECT_TRUE(refresh.run());
    EXPECT_TRUE(refresh.run());
}

TEST(IdentityRefresh, AFailureLeavesEveryBlockAsItWas) {
    Refresh refresh;
    refresh.libraries = {{"pkg-a", LIB}, {"pkg-b", LIB}, {"pkg-c", LIB}};
    refresh.project.edits["pkg-a"] = move_recipe();
    refresh.project.edits["pkg-b"] = move_recipe();
    ASSERT_TRUE(refresh.run());
    const Json before = refresh.project.identities;
    // Both blocks are made stale so that they are due for a rebuild in the same run in which pkg-c
    // throws. The new blocks must all be worked out before the project is touched. Storing them
    // one by one could leave these two changed after the exception.
    refresh.project.edits["pkg-a"]["sourceSha256"] = "cc";
    refresh.project.edits["pkg-b"]["sourceSha256"] = "cc";
    ChangeResolution bad;
    bad.moves = Json::array({Json::array({"nonsense"})});
    refresh.project.edits["pkg-c"] = recipe_of({change("moveObject", bad)});
    EXPECT_THROW(refresh.run(), ValueError);
    EXPECT_EQ(refresh.project.identities, before);
}

}  // namespace
}  // namespace quorvex::object_fingerprint
