/*
 * Checks that switched-off Combination parts can be pointed at one chosen Program without touching
 * a part that plays. The first tests cover the reading of targets and bank scopes and the wording.
 * The later ones build a set with playing, switched-off and external parts, index it and call the
 * target reader, the verification of writes and the search for freed Programs one by one. The last
 * test runs resolve_park over the same set, applies its writes through a recipe and indexes the
 * result again to see what each part now names.
 */
#include <gtest/gtest.h>

#include "core/tidy/park_tidying.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/requests.hpp"
#include "utils/faults.hpp"

namespace quorvex::park_tidying {
namespace {

// Offers every bank number the cases use, up to 50 for "t" on Nautilus. A text refused in the test
// is therefore refused for its spelling, its platform or its slot, not for a bank absent from the
// list.
std::vector<std::int64_t> all_banks() {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 0; id <= 50; ++id) ids.push_back(id);
    return ids;
}

TEST(ParkTarget, ProgramTextReadsAsTheKeyboardShowsIt) {
    struct Case {
        const char* platform;
        const char* text;
        std::optional<ProgramTarget> expected;
    };
    // DUDERU names ignore case and accept a space, dash, colon or nothing between the pieces. On
    // Nautilus case decides the bank: "A" is 0 and "a" is 31. Slots end at 127 and have at most
    // three digits, so "0001" is refused although its value would fit. Neither platform reads the
    // other's names.
    const std::vector<Case> cases{
        {"duderu", "INT-A 000", ProgramTarget{0, 0}}, {"duderu", "int-a 0", ProgramTarget{0, 0}},
        {"duderu", "IA000", ProgramTarget{0, 0}},     {"duderu", "I-B:5", ProgramTarget{1, 5}},
        {"duderu", "USER - C 7", ProgramTarget{19, 7}}, {"duderu", "U AA 127", ProgramTarget{24, 127}},
        {"duderu", "USER-GG 12", ProgramTarget{30, 12}}, {"duderu", "A 000", std::nullopt},
        {"duderu", "INT-G 000", std::nullopt},        {"duderu", "INT-A 128", std::nullopt},
        {"duderu", "INT-A 0001", std::nullopt},       {"nautilus", "A 000", ProgramTarget{0, 0}},
        {"nautilus", "a 012", ProgramTarget{31, 12}}, {"nautilus", "G 0", ProgramTarget{17, 0}},
        {"nautilus", "T-5", ProgramTarget{30, 5}},    {"nautilus", "t127", ProgramTarget{50, 127}},
        {"nautilus", "INT-A 000", std::nullopt},      {"nautilus", "U 000", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_program_text(c.text, c.platform, all_banks()), c.expected) << c.platform << " " << c.text;
}

TEST(ParkTarget, ScopeAndPartWords) {
    EXPECT_EQ(park_scope(Json::object()), std::nullopt);
    EXPECT_EQ(park_scope(Json{{"banks", nullptr}}), std::nullopt);
    // Numbers, numeric text and whole fractions are read alike, and 2 given twice is kept once.
    EXPECT_EQ(park_scope(Json{{"banks", Json::array({1, "2", 2.0})}}), (std::set<std::int64_t>{1, 2}));
    // A present but unusable list throws rather than being ignored, and so does an empty one: a
    // scope dropped in silence would let the park reach banks the user did not choose. true is
    // refused, not read as 1.
    for (const Json& bad : {Json::array(), Json("1"), Json::array({true}), Json::array({nullptr}), Json::array({"x"})})
        EXPECT_THROW(park_scope(Json{{"banks", bad}}), TidyError) << bad.dump();
    // Part indexes start at 0 and are shown from 1, so {3, 8} reads as parts 4 and 9.
    EXPECT_EQ(parts_words({0}), "part 1");
    EXPECT_EQ(parts_words({3, 8}), "parts 4 and 9");
    EXPECT_EQ(parts_words({0, 1, 4}), "parts 1, 2 and 5");
}

TEST(ParkVerification, LabelNamesTheTarget) {
    set_tidying::Resolution one;
    // The label counts the writes and does not look inside them, so an empty object is enough for
    // "1 switched-off part". The place comes from info, and without a target there it says "one
    // Program".
    one.field_writes.push_back(Json::object());
    one.info["target"] = Json{{"where", "INT-B 000"}};
    EXPECT_EQ(label_park(Json::object(), one), "Pointed 1 switched-off part at INT-B 000");
    EXPECT_EQ(label_park(Json::object(), set_tidying::Resolution{}), "Pointed 0 switched-off parts at one Program");
}


// ---------------------------------------------------------------------------------------------
// The park over a set: target refusals, verification, freed Programs and the resolver

using ref_index::Coord;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::uint8_t PARK_USER_A = 17;
// Mode of a part that plays. In this set a part with mode 0 is switched off but goes on naming its
// Program, and those are the parts a park may write.
constexpr std::uint8_t PARK_PLAYS = 0x30;
constexpr std::uint8_t PARK_EXT = 3 << 5;

// A DUDERU set: Program INT-B 000 "Target"; USER-A 000 "Zero", 001 "Lead", 002 "Only Off",
// 003 "Shared", 004 "Outboard". Combination USER-A 001 "Duo" plays "Lead" (part 1), names
// "Only Off" (part 2) and "Shared" (part 3) switched off, sends "Outboard" out (part 4, EXT) and
// names it switched off too (part 5); its other parts are switched off on INT-A 000, which the
// file lacks. USER-A 002 "Second" plays "Shared". The factory Combination INT-A 001 plays "Lead"
// with fifteen parts switched off.
Bytes park_set(bool readable = true) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::internal(1)).names({"Target"});
    set.program_bank(PcgIdentity::user(0)).names({"Zero", "Lead", "Only Off", "Shared", "Outboard"});
    Bytes duo = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
    // Indexes start at 0, so .index = 1 is part 2. "Outboard" is named twice on purpose of the
    // freeing check: by the external part 4 and by the switched-off part 5.
    testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 1, .bank_id = PARK_USER_A, .mode = PARK_PLAYS},
                                          {.index = 1, .program_slot = 2, .bank_id = PARK_USER_A, .mode = 0},
                                          {.index = 2, .program_slot = 3, .bank_id = PARK_USER_A, .mode = 0},
                                          {.index = 3, .program_slot = 4, .bank_id = PARK_USER_A, .mode = PARK_EXT},
                                          {.index = 4, .program_slot = 4, .bank_id = PARK_USER_A, .mode = 0}});
    Bytes second = testkit::pcg_combination_record(PcgModel::Duderu, "Second", {});
    testkit::pcg_put_timbre_entries(second, {{.index = 0, .program_slot = 3, .bank_id = PARK_USER_A, .mode = PARK_PLAYS}});
    Bytes factory = testkit::pcg_combination_record(PcgModel::Duderu, "Factory Duo", {});
    testkit::pcg_put_timbre_entries(factory, {{.index = 0, .program_slot = 1, .bank_id = PARK_USER_A, .mode = PARK_PLAYS}});
    set.combination_bank(PcgIdentity::internal(0)).object(1, factory).name(1, "Factory Duo");
    set.combination_bank(PcgIdentity::user(0)).object(1, duo).name(1, "Duo").object(2, second).name(2, "Second");
    // A bank with objects of 1000 bytes cannot be read as Combinations and makes the index blind;
    // the rest of the set is the same in both forms.
    if (!readable) set.combination_bank(PcgIdentity::user(1)).object_size(1000).names({"Odd", "Odd Too"});
    return set.bytes();
}

// The timbre reference of Combination `owner_slot` of USER-A with this part index.
const ref_index::Reference& park_part(const set_tidying::ResolveContext& ctx, std::int64_t owner_slot, std::int64_t index) {
    // Bank 7 is USER-A for Combinations, and the index starts at 0. The result refers into
    // ctx.index, so the context must outlive it. A missing part throws, so a test cannot go on
    // with the wrong one.
    for (const ref_index::Reference& reference : ctx.index.references)
        if (reference.field == "timbre" && reference.index == index &&
            reference.owner == ref_index::owner_of(Coord{"Combination", 7, owner_slot}))
            return reference;
    throw std::runtime_error("no such part");
}

std::string park_hex(const Bytes& primary, std::int64_t at) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Two bytes from the given offset, as lower-case hex with the high half first. This is the
    // form of "old" and "new" in a write: the slot byte, then the bank, so INT-B 000 (bank 1, slot
    // 0) is "0001".
    for (std::int64_t i = at; i < at + 2; ++i) {
        out += digits[primary[static_cast<std::size_t>(i)] >> 4];
        out += digits[primary[static_cast<std::size_t>(i)] & 15];
    }
    return out;
}

// Every choice ends either with a target and an empty refusal, or with no target and a refusal
// text; is_default tells whether the fallback was asked for as such.
TEST(ParkTarget, TargetsFromTheParametersAndTheirRefusals) {
    const set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", park_set()}});
    const std::string unread = "as a Program. Type it as the keyboard shows it, for example INT-A 000 or USER-A 012.";
    struct Case {
        const char* name;
        Json raw;
        std::optional<ProgramTarget> target;
        bool is_default;
        std::string refusal;
    };
    // INT-A 000 is accepted by number although this file lacks it, as the fallback need not be in
    // the set; other targets must be. The range is checked before the file: bank 3 with slot 200
    // gets "no such Program", not "not in this set's file". Fractions are cut, so 17.9 and 2.5
    // give bank 17, slot 2. A refusal quotes typed text without its outer spaces, and falls back
    // to general words when there is none to quote.
    const std::vector<Case> cases{
        {"none", Json(), FALLBACK_TARGET, true, ""},
        {"empty text", "", FALLBACK_TARGET, true, ""},
        {"default text", "default", FALLBACK_TARGET, true, ""},
        {"default map wins over text", Json{{"default", true}, {"program", "USER-A 001"}}, FALLBACK_TARGET, true, ""},
        {"default false reads the text", Json{{"default", false}, {"program", "USER-A 001"}}, ProgramTarget{17, 1}, false, ""},
        {"text", " INT-B 000 ", ProgramTarget{1, 0}, false, ""},
        {"numbers", Json{{"bank", 17}, {"slot", "3"}}, ProgramTarget{17, 3}, false, ""},
        {"fraction cut", Json{{"bank", 17.9}, {"slot", 2.5}}, ProgramTarget{17, 2}, false, ""},
        {"fallback without its Program", Json{{"bank", 0}, {"slot", 0}}, FALLBACK_TARGET, false, ""},
        {"not in the file", "INT-C 005", std::nullopt, false,
         "INT-C 005 is not in this set's file. Choose a Program in a bank this set holds, or KORG's own choice for an "
         "empty part."},
        {"bank not in the file", Json{{"program", "USER-B 001"}}, std::nullopt, false,
         "USER-B 001 is not in this set's file. Choose a Program in a bank this set holds, or KORG's own choice for an "
         "empty part."},
        {"slot too high", Json{{"bank", 3}, {"slot", 200}}, std::nullopt, false, "There is no such Program."},
        {"bank too high", Json{{"bank", 300}, {"slot", 5}}, std::nullopt, false, "There is no such Program."},
        {"unread text", " Q 999 ", std::nullopt, false, "We could not read 'Q 999' " + unread},
        {"blank program", Json{{"program", "   "}}, std::nullopt, false, "We could not read The Program you chose " + unread},
        {"empty map", Json::object(), std::nullopt, false, "We could not read The Program you chose " + unread},
        {"bank not a number", Json{{"bank", "x"}, {"slot", 1}}, std::nullopt, false,
         "We could not read The Program you chose " + unread},
        {"bare number", 5, std::nullopt, false, "We could not read The Program you chose " + unread},
    };
    for (const Case& c : cases) {
        const TargetChoice got = target_from_params(ctx, c.raw);
        EXPECT_EQ(got.target, c.target) << c.name;
        EXPECT_EQ(got.is_default, c.is_default) << c.name;
        EXPECT_EQ(got.refusal, c.refusal) << c.name;
    }
}

TEST(ParkVerification, EachRefusedWriteRefusesThePark) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", park_set()}});
    const Bytes& primary = ctx.buffers.at("primary");
    // Parts 2 and 3 of "Duo" are switched off and part 1 plays; at is the offset of each entry in
    // the file.
    const std::int64_t off = park_part(ctx, 1, 1).at;
    const std::int64_t other_off = park_part(ctx, 1, 2).at;
    const std::int64_t playing = park_part(ctx, 1, 0).at;
    const auto write = [&](std::int64_t at) { return Json{{"file", "primary"}, {"at", at}, {"old", park_hex(primary, at)}, {"new", "0001"}}; };
    // Starts from a valid write for part 2 and changes one field; a null value removes the field
    // instead. Each bad case thus has a single reason to be refused.
    const auto with = [&](std::string key, Json value) {
        Json entry = write(off);
        if (value.is_null()) entry.erase(key);
        else entry[key] = std::move(value);
        return entry;
    };
    // A write covers two bytes, so both offsets of each part are listed. Those of the playing part
    // are included deliberately: its case can then fail on its status alone.
    const std::set<std::int64_t> both{off, off + 1, other_off, other_off + 1, playing, playing + 1};
    struct Case {
        const char* name;
        Json writes;
        std::set<std::int64_t> allowed;
        bool passes;
    };
    // A write with no file or an empty one means the primary file. Both offsets must be allowed,
    // so {off} and {off + 1} each fail on their own, and so does a second write to the same part,
    // even with the same bytes.
    const std::vector<Case> cases{
        {"no writes", Json::array(), {}, true},
        {"two switched-off parts", Json::array({write(off), write(other_off)}), both, true},
        {"no file", Json::array({with("file", Json())}), both, true},
        {"empty file", Json::array({with("file", "")}), both, true},
        {"companion file", Json::array({with("file", "companion")}), both, false},
        {"one new byte", Json::array({with("new", "00")}), both, false},
        {"three new bytes", Json::array({with("new", "000102")}), both, false},
        {"one old byte", Json::array({with("old", park_hex(primary, off).substr(0, 2))}), both, false},
        {"three old bytes", Json::array({with("old", park_hex(primary, off) + "00")}), both, false},
        {"a playing part", Json::array({write(playing)}), both, false},
        {"the same part twice", Json::array({write(off), write(off)}), both, false},
        {"other old bytes", Json::array({with("old", "7f7f")}), both, false},
        {"second offset not allowed", Json::array({write(off)}), {off}, false},
        {"offset not allowed", Json::array({write(off)}), {off + 1}, false},
    };
    for (const Case& c : cases) {
        if (c.passes) {
            EXPECT_NO_THROW(verify_only_off_entries(ctx, c.writes, c.allowed)) << c.name;
        } else {
            // The text compared holds the type of the error and its message, so another error
            // thrown on the way does not count as a refusal.
            EXPECT_EQ(testkit::outcome([&] { verify_only_off_entries(ctx, c.writes, c.allowed); }),
                      "TidyError: " + std::string(PARK_REFUSED))
                << c.name;
        }
    }
    // Switched off in the index, playing by the file's own status bits.
    ctx.buffers["primary"][static_cast<std::size_t>(off) + 2] = PARK_PLAYS;
    // The changed byte lies two past the offset, outside the two bytes a write covers. The old
    // bytes still match and the offsets are allowed, so the status read from the file is what
    // refuses this write.
    EXPECT_THROW(verify_only_off_entries(ctx, Json::array({write(off)}), both), TidyError);
}

TEST(ParkVerification, FreedProgramsAreThoseNothingElseNames) {
    const set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", park_set()}});
    const Coord target{"Program", 1, 0};
    // Parts 2, 3 and 5 of "Duo", known by identity rather than by offset. They are treated as
    // already pointed elsewhere, so what they name no longer holds a Program back.
    const std::set<ref_index::Identity> parked{park_part(ctx, 1, 1).identity(), park_part(ctx, 1, 2).identity(),
                                               park_part(ctx, 1, 4).identity()};
    struct Case {
        const char* name;
        std::map<ProgramTarget, std::int64_t> named_before;
        std::set<ref_index::Identity> parked;
        std::vector<Coord> freed;
    };
    // A Program is freed when it was named before, is an object of the set, is not the target and
    // has no remaining user. In the last case part 5 is not among the parked, so it still holds
    // "Outboard" (17/4), though switched off, while "Only Off" is freed.
    const std::vector<Case> cases{
        {"nothing named", {}, parked, {}},
        // "Shared" is played by "Second"; "Outboard" is named only by a parked and an EXT part.
        {"sorted by bank and slot", {{{17, 4}, 1}, {{17, 3}, 1}, {{17, 2}, 1}}, parked, {Coord{"Program", 17, 2}, Coord{"Program", 17, 4}}},
        {"the target stays", {{{1, 0}, 2}, {{17, 2}, 1}}, parked, {Coord{"Program", 17, 2}}},
        {"not an object of the set", {{{0, 0}, 10}, {{18, 1}, 1}}, parked, {}},
        {"a switched-off part not parked keeps it", {{{17, 2}, 1}, {{17, 4}, 1}}, {park_part(ctx, 1, 1).identity()},
         {Coord{"Program", 17, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(freed_programs(ctx, c.named_before, c.parked, target), c.freed) << c.name;

    const set_tidying::ResolveContext blind = set_tidying::context_for({{"primary", park_set(false)}});
    ASSERT_TRUE(blind.index.blind);
    EXPECT_TRUE(freed_programs(blind, {{{17, 2}, 1}}, {}, target).empty());
}

TEST(ParkResolver, PointsTheSwitchedOffPartsAndFreesWhatOnlyTheyNamed) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", park_set()}});
    const set_tidying::Resolution out = resolve_park(ctx, Json{{"target", "INT-B 000"}});

    // Duo's parts 2, 3 and 5 to 16 and Second's parts 2 to 16; the factory Combination is left.
    std::vector<std::int64_t> duo_parts{1, 2};
    // Index 0 plays and index 3 is external, so "Duo" gives 1, 2 and 4 to 15: 14 parts. "Second"
    // adds indexes 1 to 15, which makes 29 writes in all.
    for (std::int64_t index = 4; index < 16; ++index) duo_parts.push_back(index);
    Json writes = Json::array();
    const auto park_write = [&](std::int64_t owner, std::int64_t index) {
        const std::int64_t at = park_part(ctx, owner, index).at;
        writes.push_back(Json{{"file", "primary"}, {"at", at}, {"old", park_hex(ctx.buffers.at("primary"), at)}, {"new", "0001"}});
    };
    // Writes are expected Combination by Combination and by rising part, so the order in which
    // these two loops fill the list matters.
    for (const std::int64_t index : duo_parts) park_write(1, index);
    for (std::int64_t index = 1; index < 16; ++index) park_write(2, index);
    EXPECT_EQ(out.field_writes, writes);
    // One line per Combination, with the Programs named before listed once each and sorted,
    // however many parts named them.
    EXPECT_EQ(out.changes, (Json::array({
                               "Combination USER-A 001 'Duo': switched-off parts 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 "
                               "and 16 now name INT-B 000 (before: INT-A 000, USER-A 002, USER-A 003, USER-A 004).",
                               "Combination USER-A 002 'Second': switched-off parts 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "
                               "15 and 16 now name INT-B 000 (before: INT-A 000)."})));
    // The factory bank is refused once as a whole with its number of parts, not once per part.
    EXPECT_EQ(out.refused, Json::array({Json{{"item", "Combination bank INT-A (15 switched-off parts)"},
                                             {"reason", std::string(set_tidying::FACTORY_BANK_REASON)}}}));
    EXPECT_EQ(out.warnings, (Json::array({
                                "If you switch one of these parts back on later, it plays INT-B 000: choose its Program again."})));
    // offParts is 14 + 15 + 15 = 44, of which 15 stay in the factory bank and 29 are written.
    // emptyLeft covers the two Combination banks of 128 without the three named ones, 253 times 16
    // parts. Four Programs were named, but 2 are freed: "Shared" is still played by "Second", and
    // INT-A 000 is not in the file.
    EXPECT_EQ(out.counts, (Json{{"offParts", 44}, {"offPrograms", 4}, {"parts", 29}, {"combinations", 2}, {"programs", 4},
                                {"alreadyThere", 0}, {"freedPrograms", 2}, {"freedFactoryPrograms", 0}, {"factoryLeft", 15},
                                {"emptyLeft", 253 * 16}, {"refused", 1}}));  // the blank Combinations are empty Init slots
    EXPECT_EQ(out.info, (Json{{"target", Json{{"bank", 1}, {"slot", 0}, {"where", "INT-B 000"}, {"name", "Target"}, {"isDefault", false}}},
                              {"freed", Json::array({Json{{"kind", "Program"}, {"bank", 17}, {"slot", 2}, {"where", "USER-A 002"}, {"name", "Only Off"}},
                                                     Json{{"kind", "Program"}, {"bank", 17}, {"slot", 4}, {"where", "USER-A 004"}, {"name", "Outboard"}}})}}));
    EXPECT_EQ(label_park(Json::object(), out), "Pointed 29 switched-off parts at INT-B 000");
    // The same bytes and parameters give the same resolution.
    EXPECT_EQ(resolve_park(ctx, Json{{"target", "INT-B 000"}}).to_json(), out.to_json());

    // Applied: only the parked parts name the target, the playing and external parts are as they
    // were, and the set reads back whole.
    Json recipe = set_tidying::new_recipe("MINE.PCG", "");
    recipe["ops"].push_back(Json{{"type", OP_TYPE}, {"params", Json::object()}, {"resolved", out.to_json()}, {"label", ""}});
    const set_tidying::FileBuffers buffers{
        {"primary", set_tidying::apply_recipe_files(ctx.buffers.at("primary"), std::nullopt, recipe, false).primary}};
    EXPECT_TRUE(testkit::check_pcg(buffers.at("primary")).problems.empty());
    set_tidying::ResolveContext after = set_tidying::context_for(buffers);
    // Offsets and indexes are looked up again in the new file. These three are the parts that must
    // not change: "Lead" playing, "Outboard" going out and "Shared" playing in "Second".
    EXPECT_EQ(park_part(after, 1, 0).target, (Coord{"Program", 17, 1}));
    EXPECT_EQ(park_part(after, 1, 3).target, (Coord{"Program", 17, 4}));
    EXPECT_EQ(park_part(after, 2, 0).target, (Coord{"Program", 17, 3}));
    for (const std::int64_t index : duo_parts) EXPECT_EQ(park_part(after, 1, index).target, (Coord{"Program", 1, 0})) << index;
    for (std::int64_t index = 1; index < 16; ++index) EXPECT_EQ(park_part(after, 2, index).target, (Coord{"Program", 1, 0})) << index;

    // Every switched-off part already there: nothing to write.
    const set_tidying::Resolution again = resolve_park(after, Json{{"target", "INT-B 000"}});
    EXPECT_TRUE(again.field_writes.empty());
    EXPECT_TRUE(again.changes.empty());
    EXPECT_TRUE(again.warnings.empty());
    // The same 29 parts are now counted as there already, and a Combination without a write is not
    // counted, so a second run changes nothing.
    EXPECT_EQ(again.counts["alreadyThere"], 29);
    EXPECT_EQ(again.counts["combinations"], 0);

    // An unusable target: one refusal and three counts.
    const set_tidying::Resolution refused = resolve_park(ctx, Json{{"target", "INT-C 005"}});
    EXPECT_EQ(refused.refused, Json::array({Json{{"item", "The Program to point at"},
                                                 {"reason", "INT-C 005 is not in this set's file. Choose a Program in a bank "
                                                            "this set holds, or KORG's own choice for an empty part."}}}));
    // An unusable target ends the work early: the counts hold these three keys alone, and no
    // target appears in info.
    EXPECT_EQ(refused.counts, (Json{{"parts", 0}, {"combinations", 0}, {"refused", 1}}));
    EXPECT_TRUE(refused.info.empty());
    EXPECT_TRUE(refused.field_writes.empty());
}

}  // namespace
}  // namespace quorvex::park_tidying
