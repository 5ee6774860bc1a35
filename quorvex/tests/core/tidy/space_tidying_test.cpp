// The bank space tidy: addressing and bank choice, the space view, finishing move plans, the
// "sortBank" and "optimiseSpace" resolvers and the bank overview, over sets the fixture writes.
#include <gtest/gtest.h>

#include "core/platform/factory_object_table.hpp"
#include "core/tidy/space_tidying.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex::space_tidying {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::uint8_t USER_A = 17;
constexpr std::uint8_t USER_B = 18;
// Puts 3 in the bits from bit 5 up, which is 96. The sets below use it for a part that sends to an
// external instrument and so does not play the Program it names.
constexpr std::uint8_t EXT_MODE = 3 << 5;
// Combination banks are numbered apart from Program banks: INT-A to INT-G take 0 to 6, so USER-A
// is 7 here and 17 for Programs.
constexpr std::int64_t COMBI_USER_A = 7;

Coord program(std::int64_t bank, std::int64_t slot) { return Coord{"Program", bank, slot}; }
// A stored move is a pair of coordinate lists, source first, such as [["Program", 17, 1],
// ["Program", 17, 5]].
Json move(const Coord& from, const Coord& to) { return Json::array({from.to_list(), to.to_list()}); }
Json refusal(const std::string& item, std::string_view reason) {
    return Json{{"item", item}, {"reason", std::string(reason)}};
}
// Replaces the first "{missing}", nine characters long, with the given words. A text without the
// mark makes replace throw std::out_of_range, so a message that lost it fails the test loudly.
std::string filled(std::string_view text, std::string_view missing) {
    std::string out(text);
    out.replace(out.find("{missing}"), 9, missing);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Addressing and bank choice

TEST(SpaceTidyingAddressing, KindWords) {
    // Case and outer spaces do not matter, and longer words such as "programme" are understood. In
    // "combprog" the Combination reading wins. Underscores and hyphens inside a word, a bare
    // "kits", an empty word and null give no kind.
    const std::vector<std::pair<Json, std::optional<std::string>>> cases{
        {" Combi ", "Combination"}, {"COMBINATION", "Combination"}, {"  comb ", "Combination"},
        {"programme", "Program"}, {" Drum Kits ", "DrumKit"}, {"DBK1", "DrumKit"}, {"DrumKit", "DrumKit"},
        {"Drum Kit", "DrumKit"}, {"Wave Sequence", "WaveSequence"}, {"WSQ", "WaveSequence"},
        {"WaveSequence", "WaveSequence"}, {"combprog", "Combination"}, {"kits", std::nullopt},
        {"drum_kit", std::nullopt}, {"wave-sequence", std::nullopt}, {"SetList", std::nullopt}, {"", std::nullopt},
        {Json(), std::nullopt}};
    for (const auto& [word, kind] : cases) EXPECT_EQ(kind_from(word), kind) << word.dump();
}

TEST(SpaceTidyingAddressing, SetObjectBanksAndNumbers) {
    // Positions are grouped with a larger first group. Drum Kits have 40 in group 0 and then 16 in
    // a group, so 40 to 55 are group 1; Wave Sequences have 150 and then 32, so 150 to 181 are
    // group 1. The cases sit on both sides of those edges.
    const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> banks{
        {"DrumKit", 39, 0}, {"DrumKit", 40, 1}, {"DrumKit", 55, 1}, {"DrumKit", 56, 2},
        {"WaveSequence", 149, 0}, {"WaveSequence", 150, 1}, {"WaveSequence", 181, 1}, {"WaveSequence", 182, 2}};
    for (const auto& [kind, position, bank] : banks) EXPECT_EQ(set_object_bank(kind, position), bank) << kind << position;
    // Programs have real banks, so asking for a group by position is an error and not group 0.
    EXPECT_THROW(set_object_bank("Program", 3), KeyError);
    EXPECT_EQ(set_object_number("DrumKit", 151), 151);
    // The shown Drum Kit number skips nine after 151, so position 152 is shown as 161. Wave
    // Sequence positions are shown as they are.
    EXPECT_EQ(set_object_number("DrumKit", 152), 161);
    EXPECT_EQ(set_object_number("WaveSequence", 200), 200);
}

// Digits compare by value and letters without regard to case; outer spaces and leading zeros drop
// out. That makes "x9" come before "x0010", since 9 is less than 10, and makes "A01" equal to
// "A1".
TEST(SpaceTidyingAddressing, NaturalKeysOrderNamesAsPeopleReadThem) {
    EXPECT_LT(natural_key("Pad 2"), natural_key("Pad 10"));
    EXPECT_LT(natural_key("Pad"), natural_key("Pad 1"));
    EXPECT_LT(natural_key("Bass"), natural_key("bassoon"));
    EXPECT_EQ(natural_key("piano 2"), natural_key(" PIANO 2 "));
    EXPECT_EQ(natural_key("Piano 2"), natural_key("piano 2"));
    EXPECT_EQ(natural_key("A01"), natural_key("A1"));
    EXPECT_EQ(natural_key("").pieces, std::vector<std::string>{""});
    // Pieces alternate between text and digits, beginning and ending with text even if it is
    // empty. Keys therefore line up piece by piece, and a number is compared with a number.
    EXPECT_EQ(natural_key("10").pieces, (std::vector<std::string>{"", "10", ""}));
    EXPECT_LT(natural_key("x9"), natural_key("x0010"));
}

TEST(SpaceTidyingAddressing, ChosenBanks) {
    const std::string unread = "We could not read this bank.";
    // The choice is split in two: banks that were understood, in the order given, and a refusal
    // for each entry that was not.
    struct Case {
        const char* name;
        Json params;
        std::vector<BankKey> chosen;
        Json unread;
    };
    // A bank named twice is taken once, even under another word for its kind. An object or a plain
    // number may lean on the shared "kind", but a pair with an empty kind may not. A "banks" list
    // that is present, even empty, hides the single "bank". As text "4" is accepted and "4.5" is
    // not, while the number 2.7 is cut to 2.
    const std::vector<Case> cases{
        {"pairs, repeated bank once",
         Json{{"banks", Json::array({Json::array({"Program", 3}), Json::array({"prog", 3}), Json::array({"Combination", 1})})}},
         {{"Program", 3}, {"Combination", 1}}, Json::array()},
        {"lone bank with kind", Json{{"kind", "prog"}, {"bank", 5}}, {{"Program", 5}}, Json::array()},
        {"empty banks hide bank", Json{{"banks", Json::array()}, {"kind", "prog"}, {"bank", 5}}, {}, Json::array()},
        {"object falls back to kind", Json{{"kind", "comb"}, {"banks", Json::array({Json{{"bank", 2}}})}},
         {{"Combination", 2}}, Json::array()},
        {"pair does not fall back", Json{{"kind", "comb"}, {"banks", Json::array({Json::array({"", 2})})}}, {},
         Json::array({refusal(R"(["", 2])", unread)})},
        {"text numbers", Json{{"banks", Json::array({Json::array({"Program", "4"}), Json::array({"Program", "4.5"}),
                                                     Json::array({"Program"}), "x"})}},
         {{"Program", 4}},
         Json::array({refusal(R"(["Program", "4.5"])", unread), refusal(R"(["Program"])", unread), refusal("x", unread)})},
        {"fraction cut", Json{{"kind", "kit"}, {"banks", Json::array({2.7})}}, {{"DrumKit", 2}}, Json::array()},
        {"nothing", Json::object(), {}, Json::array()},
    };
    for (const Case& c : cases) {
        const ChosenBanks got = chosen_banks(c.params);
        EXPECT_EQ(got.chosen, c.chosen) << c.name;
        EXPECT_EQ(got.unread, c.unread) << c.name;
    }
    // A value that is no list at all throws, unlike a bad entry inside a list, which is reported
    // and skipped.
    EXPECT_THROW(chosen_banks(Json{{"banks", 3}}), ValueError);
}

// ---------------------------------------------------------------------------------------------
// A DUDERU set: Program bank INT-A holds "Factory" at 001; USER-A holds 000 "Zero", 001 "Piano 10", 003 "piano 2", 006
// "Alpha", 009 "Beta", Init Programs at 120..127; 002, 004, 005, 007, 008 and the rest are empty.
// A Set List slot plays 003 and names the empty 004; the Combination USER-A 001 "Duo" plays 001
// and sends a part named 005 to an external instrument; the Init Combinations at USER-A 002..009
// play 008. USER-B holds "Gamma" at 001 and "Delta" at 003.

Bytes space_set(bool with_init = true) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::internal(0)).name(1, "Factory");
    auto& user_a = set.program_bank(PcgIdentity::user(0));
    // Leaves gaps at 002, 004, 005, 007 and 008 on purpose, so that sorting and closing gaps have
    // different work to do.
    user_a.name(0, "Zero").name(1, "Piano 10").name(3, "piano 2").name(6, "Alpha").name(9, "Beta");
    // Eight copies make the record a known Init of the set.
    if (with_init)
        for (std::size_t slot = 120; slot < 128; ++slot) user_a.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    set.program_bank(PcgIdentity::user(1)).name(1, "Gamma").name(3, "Delta");
    Bytes duo = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
    testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 1, .bank_id = USER_A},
                                          {.index = 1, .program_slot = 5, .bank_id = USER_A, .mode = EXT_MODE}});
    // Eight slots hold this Combination, each naming Program 008. They let the tests check that
    // references from Init Combinations neither hold a slot in place nor count as followers.
    Bytes init_combi = testkit::pcg_combination_record(PcgModel::Duderu, "Init Combination", {});
    testkit::pcg_put_timbre_entries(init_combi, {{.index = 0, .program_slot = 8, .bank_id = USER_A}});
    auto& combinations = set.combination_bank(PcgIdentity::user(0));
    combinations.object(1, duo).name(1, "Duo");
    for (std::size_t slot = 2; slot < 10; ++slot) combinations.object(slot, init_combi).name(slot, "Init Combination");
    // All 128 Set Lists are written, so Set Lists never appear among the parts this set lacks. The
    // second slot has no name but still points at the empty Program 004, and that pins it.
    set.sbk1(128)
        .slot(0, 0, {.name = "piano 2", .type = 1, .bank = USER_A, .patch = 3})
        .slot(0, 1, {.name = "", .type = 1, .bank = USER_A, .patch = 4});
    return set.bytes();
}

// The file holds Combination bank USER-A and Program banks INT-A, USER-A and USER-B: no run
// reaches over them.
const std::string DUDERU_MISSING =
    "Combination banks INT-A to INT-G, USER-B to USER-G (13 banks); Program banks INT-B to INT-F, USER-C to USER-GG (17 banks)";

TEST(SpaceView, SlotsStatesAndNames) {
    ResolveContext ctx = set_tidying::context_for({{"primary", space_set()}});
    const SpaceView view = SpaceView::of(ctx);
    const BankKey user_a{"Program", USER_A};
    ASSERT_EQ(view.banks.at(user_a).size(), 128u);
    // The tag and record size travel with the bank because an Init record has to match both before
    // it can fill a slot.
    EXPECT_EQ(view.tags.at(user_a), (std::pair<std::string, std::int64_t>{"PBK1", 4960}));
    EXPECT_FALSE(view.unverified);

    // The last field is the highest bank number a sound may move to; NO_BANK_LIMIT stands for no
    // such limit.
    struct Case {
        std::int64_t slot;
        bool occupied;
        bool pinned;
        std::int64_t highest;
    };
    // Pinned is about empty slots: 004 is empty but named by a Set List slot, so nothing may be
    // put there. Slot 001 is played too, but it is occupied and not pinned. The external part's
    // 005 and the Init Combinations' 008 stay free. A Set List slot limits its sound to bank 31,
    // which is why 003 and 004 differ from the rest.
    const std::vector<Case> cases{
        {0, true, false, NO_BANK_LIMIT}, {1, true, false, NO_BANK_LIMIT}, {2, false, false, NO_BANK_LIMIT},
        {3, true, false, 31},            {4, false, true, 31},            {5, false, false, NO_BANK_LIMIT},
        {8, false, false, NO_BANK_LIMIT}, {127, false, false, NO_BANK_LIMIT}};
    for (const Case& c : cases) {
        const Coord coord = program(USER_A, c.slot);
        EXPECT_EQ(view.occupied(coord), c.occupied) << c.slot;
        EXPECT_EQ(view.pinned(coord), c.pinned) << c.slot;
        EXPECT_EQ(view.highest_bank(coord), c.highest) << c.slot;
        EXPECT_EQ(view.why_not_movable(coord), "") << c.slot;
    }
    // A slot the view knows nothing about counts as occupied, so it can never be taken for free
    // room.
    const Coord unknown = program(40, 1);
    EXPECT_TRUE(view.occupied(unknown));
    EXPECT_FALSE(view.pinned(unknown));

    EXPECT_EQ(view.bank_name("Program", USER_A), "USER-A");
    EXPECT_EQ(view.bank_name("Program", 57), "bank 57");
    EXPECT_EQ(view.bank_label("Combination", COMBI_USER_A), "Combination bank USER-A");
    // No Drum Kits are in this file, so there is no range of numbers to show and the group number
    // is used. With kits present the name is a range, as in the Drum Kit test further down.
    EXPECT_EQ(view.bank_name("DrumKit", 2), "Drum Kits bank 2");
    EXPECT_EQ(view.bank_label("WaveSequence", 3), "Wave Sequences bank 3");
    EXPECT_EQ(view.where(program(USER_A, 5)), "USER-A 005");
    EXPECT_EQ(view.where(Coord{"DrumKit", -1, 152}), "161");
    EXPECT_EQ(view.name(program(USER_A, 3)), "piano 2");

    // Factory banks: DUDERU Program INT-A..F, Drum Kit and Wave Sequence bank 0.
    struct Allow {
        std::string kind;
        std::int64_t bank;
        Json params;
        bool allowed;
    };
    // Permission in this view reads kind words such as "prog" and "kit" and bank numbers written
    // as text. An entry must be exactly a pair: one with a third value opens nothing, nor does an
    // entry for another bank or kind.
    const std::vector<Allow> allows{
        {"Program", USER_A, Json::object(), true},
        {"Program", 2, Json::object(), false},
        {"Program", 2, Json{{"includeFactoryBanks", true}}, true},
        {"Program", 2, Json{{"includeFactoryBanks", Json::array({Json::array({"prog", 2})})}}, true},
        {"Program", 2, Json{{"includeFactoryBanks", Json::array({Json::array({"prog", 2, 3})})}}, false},
        {"Program", 2, Json{{"includeFactoryBanks", Json::array({Json::array({"prog", 3})})}}, false},
        {"DrumKit", 0, Json::object(), false},
        {"DrumKit", 0, Json{{"includeFactoryBanks", true}}, true},
        {"DrumKit", 0, Json{{"includeFactoryBanks", Json::array({Json::array({"kit", 0})})}}, true},
        {"DrumKit", 0, Json{{"includeFactoryBanks", Json::array({Json::array({"DrumKit", "0"})})}}, true},
        {"DrumKit", 0, Json{{"includeFactoryBanks", Json::array({Json::array({"kit", "x"})})}}, false},
        {"DrumKit", 1, Json::object(), true},
        {"WaveSequence", 0, Json{{"includeFactoryBanks", Json::array({Json::array({"kit", 0})})}}, false},
    };
    for (const Allow& a : allows)
        EXPECT_EQ(view.allowed(a.kind, a.bank, a.params), a.allowed) << a.kind << a.bank << a.params.dump();
    EXPECT_TRUE(view.is_protected("DrumKit", 0));
    EXPECT_FALSE(view.is_protected("Program", USER_A));

    // The Init record of the Program pool comes from the set's own Init slot.
    const std::string key = set_tidying::pool("Program", "PBK1", 4960);
    ASSERT_TRUE(view.inits.contains(key));
    // USER-A 120 is the first of the eight Init slots. The view has to hold that slot's record
    // byte for byte, because the record is later written into the slots that sounds leave.
    EXPECT_EQ(view.inits.at(key), *set_tidying::object_record(ctx.buffers.at("primary"),
                                                              *ctx.index.objects.find(program(USER_A, 120))));
}

TEST(SpaceView, InitRecordsFromTheUsersSetsMustFitAndBeEmpty) {
    // The user's sets hand objects over name first: the record past its slot's four lead bytes,
    // then the four bytes of its own that lie in the next slot.
    auto name_first = [](Bytes record) {
        // Dropping four bytes and then adding four zeros keeps the length: 4960 becomes 4956 and
        // then 4960 again. The size check must pass here, so that the content is what gets judged.
        record.erase(record.begin(), record.begin() + 4);
        record.resize(record.size() + 4, 0);
        return record;
    };
    const Bytes init = name_first(testkit::pcg_init_program_record(PcgModel::Duderu));
    struct Case {
        const char* name;
        // What the lookup in the user's other sets hands back. It may be nothing, a record of the
        // wrong size, or a real sound, and in those three cases the view must end up without an
        // Init record.
        std::optional<Bytes> given;
        bool own_init;
        std::optional<Bytes> expected;
        int asked;  // once per record format, again for a second bank of a format that got none
    };
    Bytes sound = name_first(testkit::pcg_program_record(PcgModel::Duderu, {.name = "Lead", .fill_seed = 7}));
    // The file has three Program banks of one format and one Combination bank. If the first
    // Program bank gets its record, that makes 1 + 1 = 2 questions; if none is accepted, each
    // Program bank asks again and it is 3 + 1 = 4.
    const std::vector<Case> cases{
        {"given and empty", init, false, init, 2},
        {"wrong size, none in the set", Bytes(init.begin(), init.end() - 1), false, std::nullopt, 4},
        {"a sound is not used", sound, false, std::nullopt, 4},
        {"none given, none in the set", std::nullopt, false, std::nullopt, 4},
    };
    for (const Case& c : cases) {
        ResolveContext ctx = set_tidying::context_for({{"primary", space_set(c.own_init)}});
        // The user's other sets taught the record as an Init.
        auto known = std::make_shared<slot_occupancy::KnownInits>(slot_occupancy::compiled_known());
        // Teaches the keys of the Init record, so that the judgement of the handed record as empty
        // does not depend on the set, which holds no Init Programs here.
        const std::vector<std::string> keys =
            slot_occupancy::init_keys("Program", "PBK1", set_tidying::slot_form("Program", ByteView(init)));
        known->add("duderu", "Program", "PBK1", 4960, std::set<std::string>(keys.begin(), keys.end()));
        // The known records and the lookup must be in the context before the view is made, since
        // the view asks for its Init records while it is being built.
        ctx.known_inits = known;
        int asked = 0;
        ctx.find_init = [&](std::string_view, std::string_view, std::int64_t) {
            ++asked;
            return c.given;
        };
        const SpaceView view = SpaceView::of(ctx);
        auto found = view.inits.find(set_tidying::pool("Program", "PBK1", 4960));
        // Turns "not in the map" into an empty optional, so a missing record and a wrong one are
        // both caught by one comparison.
        EXPECT_EQ(found == view.inits.end() ? std::nullopt : std::optional<Bytes>(found->second), c.expected) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(SpaceView, BlindAndUnverifiedSetsKeepProgramsInPlace) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::user(0)).names({"Zero", "One"});
    set.combination_bank(PcgIdentity::user(0)).names({"Zero", "Combi"});
    // A Combination record size of 1000 cannot be read for its parts, which makes the index blind.
    // Any Program might be played by such a part, so Programs may not move, while Combinations
    // still may.
    set.combination_bank(PcgIdentity::user(1)).object_size(1000).names({"Odd", "Odd Too"});
    ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    ASSERT_TRUE(ctx.index.blind);
    SpaceView view = SpaceView::of(ctx);
    EXPECT_EQ(view.why_not_movable(program(USER_A, 1)), BLIND_REASON);
    EXPECT_EQ(view.why_not_movable(Coord{"Combination", COMBI_USER_A, 1}), "");

    // Switches the state by hand to test the next reason on its own. The view sees the change in
    // the context's index, so the context has to outlive the view.
    ctx.index.blind = false;
    view.unverified = true;
    // When Drum Tracks could not be verified, Programs in banks 31 to 50 stay in place. The banks
    // just outside, 30 and 51, are free to move.
    EXPECT_EQ(view.why_not_movable(program(31, 1)), UNREAD_DRUM_TRACK_REASON);
    EXPECT_EQ(view.why_not_movable(program(50, 1)), UNREAD_DRUM_TRACK_REASON);
    EXPECT_EQ(view.why_not_movable(program(30, 1)), "");
    EXPECT_EQ(view.why_not_movable(program(51, 1)), "");
    view.unverified = false;
    // A single unverified Drum Track holds back the one Program it names, even though the view as
    // a whole counts as verified again.
    Reference unsure;
    unsure.field = "drumTrack";
    unsure.verified = false;
    unsure.target = program(USER_A, 1);
    view.refs_to[unsure.target].push_back(unsure);
    EXPECT_EQ(view.why_not_movable(program(USER_A, 1)), UNREAD_DRUM_TRACK_REASON);
    EXPECT_EQ(view.highest_bank(program(USER_A, 1)), NO_BANK_LIMIT);  // an unverified Drum Track limits nothing
    unsure.verified = true;
    view.refs_to[unsure.target] = {unsure};
    // Once verified, the Drum Track no longer holds the Program but limits it to bank 30, one
    // lower than the limit a Set List slot sets.
    EXPECT_EQ(view.highest_bank(program(USER_A, 1)), 30);
}

// ---------------------------------------------------------------------------------------------
// Finishing plans

TEST(SpaceTidyingFinish, WordsSpansAndMissingParts) {
    // Bank names hold hyphens: a run reads "first to last", and never reaches over a held bank.
    const std::vector<std::pair<std::vector<std::vector<std::string>>, std::string>> spans{
        {{{"INT-A", "INT-B", "INT-C", "INT-D", "INT-E", "INT-F"}}, "INT-A, INT-B, INT-C, INT-D, INT-E, INT-F"},
        {{{"INT-A", "INT-B"}, {"INT-D", "INT-E", "INT-F", "USER-A"}}, "INT-A, INT-B, INT-D, INT-E, INT-F, USER-A"},
        {{{"INT-A", "INT-B", "INT-C", "INT-D", "INT-E", "INT-F", "USER-A"}}, "INT-A to USER-A (7 banks)"},
        {{{"INT-A"}, {"INT-C", "INT-D"}, {"INT-F", "USER-A", "USER-B", "USER-C"}},
         "INT-A, INT-C, INT-D, INT-F to USER-C (7 banks)"},
        {{{"A"}}, "A"},
    };
    // Up to six banks are all named, even when four of them are in a row. From seven on, a long
    // run becomes "first to last" and the total is added: INT-A, the pair INT-C and INT-D, and the
    // run of four from INT-F make 1 + 2 + 4 = 7.
    for (const auto& [runs, words] : spans) EXPECT_EQ(span(runs), words);
    EXPECT_EQ(join_and({"a"}), "a");
    EXPECT_EQ(join_and({"a", "b"}), "a and b");
    EXPECT_EQ(join_and({"a", "b", "c"}), "a, b and c");
    EXPECT_EQ(followers_in_words({{"kit", 1}}), "1 Program oscillator naming a Drum Kit or Wave Sequence");
    // Drum Kit and Wave Sequence references share one phrase, so one of each reads as 2 Program
    // oscillators. Kinds with a count of zero are left out, and if all are zero the text is empty.
    EXPECT_EQ(followers_in_words({{"kit", 1}, {"wsq", 1}}), "2 Program oscillators naming a Drum Kit or Wave Sequence");
    EXPECT_EQ(followers_in_words({{"timbre", 3}, {"setList", 1}, {"drumTrack", 0}, {"kit", 2}}),
              "3 Combination parts, 1 Set List slot and 2 Program oscillators naming a Drum Kit or Wave Sequence");
    EXPECT_EQ(followers_in_words({{"timbre", 0}}), "");

    ResolveContext ctx = set_tidying::context_for({{"primary", space_set()}});
    // What counts as missing depends on the kind that moves, namely whatever could name it. For
    // Programs that is Combination banks (7 INT and 6 USER, so 13) and other Program banks (5 INT
    // and 12 USER, so 17).
    EXPECT_EQ(missing_for(ctx, {"Program"}),
              (std::vector<std::string>{"Combination banks INT-A to INT-G, USER-B to USER-G (13 banks)",
                                        "Program banks INT-B to INT-F, USER-C to USER-GG (17 banks)"}));
    // Combinations are named by Set Lists, and this file has all 128, so nothing is missing. Drum
    // Kits are named by Programs, so absent Combination banks do not matter to them.
    EXPECT_EQ(missing_for(ctx, {"Combination"}), std::vector<std::string>{});
    EXPECT_EQ(missing_for(ctx, {"DrumKit"}), std::vector<std::string>{"Program banks INT-B to INT-F, USER-C to USER-GG (17 banks)"});
    // With 100 Set Lists present, 128 - 100 = 28 are reported. When the file has no entry for them
    // at all, the wording names the Set Lists as a whole.
    ctx.index.set_list_count = {{"primary", 100}};
    EXPECT_EQ(missing_for(ctx, {"Combination"}), std::vector<std::string>{"28 of the 128 Set Lists"});
    ctx.index.set_list_count.clear();
    EXPECT_EQ(missing_for(ctx, {"Combination"}), std::vector<std::string>{"the Set Lists"});
    // Pretends that all Combination banks but INT-A are held. Bank 7 is skipped because the file
    // really has it. One gap reads in the singular, and taking bank 1 away again gives the plural.
    for (std::int64_t bank = 1; bank <= 13; ++bank)
        if (bank != COMBI_USER_A) ctx.index.banks[{"Combination", bank}] = {"CBK1", 7810};
    EXPECT_EQ(missing_for(ctx, {"Program"})[0], "Combination bank INT-A");
    ctx.index.banks.erase({"Combination", 1});
    EXPECT_EQ(missing_for(ctx, {"Program"})[0], "Combination banks INT-A, INT-B");
    ctx.platform = "other";  // read as a NAUTILUS set
    EXPECT_EQ(missing_for(ctx, {"DrumKit"})[0], "Program banks B to F, I to t (37 banks)");

    // Going on with a partial file needs a JSON true; 1 and "true" are not enough. The null row
    // stands for a parameter that was not given.
    for (const auto& [anyway, refused] : std::vector<std::pair<Json, bool>>{{true, false}, {1, true}, {"true", true}, {Json(), true}}) {
        ResolveContext partial = set_tidying::context_for({{"primary", space_set()}});
        Resolution out;
        const Json params = anyway.is_null() ? Json::object() : Json{{"moveAnyway", anyway}};
        // Returning true tells the resolver to stop, with the refusal and the "needsMoveAnyway"
        // count already filled in. Returning false lets it go on and leaves a warning that names
        // the same missing parts.
        EXPECT_EQ(refuse_partial(partial, params, {"Program"}, out), refused) << anyway.dump();
        if (refused) {
            EXPECT_EQ(out.refused, Json::array({refusal("This set's file", filled(PARTIAL_REASON, DUDERU_MISSING))}));
            EXPECT_EQ(out.counts, (Json{{"needsMoveAnyway", 1}}));
        } else {
            EXPECT_EQ(out.warnings, Json::array({filled(PARTIAL_WARNING, DUDERU_MISSING)}));
        }
    }
}

TEST(SpaceTidyingFinish, EmptyPlanWritesNothingButZeroCounts) {
    ResolveContext ctx = set_tidying::context_for({{"primary", space_set()}});
    const SpaceView view = SpaceView::of(ctx);
    Resolution out;
    // An empty plan still writes its five zero counts, so readers of the counts find the same keys
    // whether or not something moved. No warning and no Init record may appear.
    finish(ctx, view, Plan{}, out);
    EXPECT_EQ(out.to_json(), (Resolution{.counts = Json{{"moved", 0}, {"combinationParts", 0}, {"setListSlots", 0},
                                                        {"drumTracks", 0}, {"kitAndWaveSequenceReferences", 0}}}
                                  .to_json()));
}

TEST(SpaceTidyingFinish, MovesInitsChangeLinesFollowersAndNotes) {
    ResolveContext ctx = set_tidying::context_for({{"primary", space_set()}});
    SpaceView view = SpaceView::of(ctx);
    // Two Set List slots of the companion file name 009: the note comes once.
    Reference listed;
    // Made by hand because the set has no companion file. It sits in the view's reference list
    // under its target, which is where finish looks for what follows a sound.
    listed.file = "companion";
    listed.owner = {"SetList", 0, 5};
    listed.field = "setList";
    listed.target = program(USER_A, 9);
    listed.in_file = true;
    view.refs_to[listed.target] = {listed, listed};
    ctx.placed = {program(USER_A, 9), program(USER_A, 1)};
    Plan plan;
    // The moves are given out of slot order. The stored moves must come out sorted by source (001,
    // 005, 008, 009), while the change lines keep this order.
    plan.moves = {{program(USER_A, 9), program(USER_A, 2)},   // two Set List slots follow
                  {program(USER_A, 1), program(USER_A, 7)},   // the Combination part follows
                  {program(USER_A, 5), program(USER_A, 11)},  // only a part sent outside names it
                  {program(USER_A, 8), program(USER_A, 12)}}; // only Init Combinations name it
    // Only 009 and 001 held sounds and get no new one, so these two need an Init record. Slots 005
    // and 008 were empty to begin with and are not listed.
    plan.vacated = {program(USER_A, 9), program(USER_A, 1)};
    plan.inits["Program|PBK1|4960"] = Bytes{1, 2, 3};
    Resolution out;
    out.warnings.push_back("earlier");
    finish(ctx, view, plan, out);
    EXPECT_EQ(out.moves, Json::array({move(program(USER_A, 1), program(USER_A, 7)), move(program(USER_A, 5), program(USER_A, 11)),
                                      move(program(USER_A, 8), program(USER_A, 12)), move(program(USER_A, 9), program(USER_A, 2))}));
    EXPECT_EQ(out.initialise, Json::array({program(USER_A, 1).to_list(), program(USER_A, 9).to_list()}));
    // Init records are stored as base64 text: the bytes 1, 2, 3 become "AQID".
    EXPECT_EQ(out.inits, (Json{{"Program|PBK1|4960", "AQID"}}));
    EXPECT_EQ(out.changes, Json::array({"Program 'Beta': USER-A 009 → USER-A 002", "Program 'Piano 10': USER-A 001 → USER-A 007",
                                        "Program '': USER-A 005 → USER-A 011", "Program '': USER-A 008 → USER-A 012"}));
    // Four moves but three followers: one Combination part for 001 and two Set List slots for 009.
    // The part sent outside and the Init Combinations are not counted, so 005 and 008 add nothing.
    EXPECT_EQ(out.counts, (Json{{"moved", 4}, {"combinationParts", 1}, {"setListSlots", 2}, {"drumTracks", 0},
                                {"kitAndWaveSequenceReferences", 0}}));
    // Warnings that were there before stay in front. After them come the note on placed sounds,
    // the companion note, the sum of followers and the note on following, in that order.
    EXPECT_EQ(out.warnings,
              Json::array({"earlier", "2 of these sounds are placed in your Plexa. They move with the tidy, so Add to my set still finds them.",
                           COMPANION_NOTE, "We repoint 1 Combination part and 2 Set List slots so they play the same sounds as before.",
                           FOLLOW_NOTE}));
}

TEST(SpaceTidyingFinish, SetObjectInitsComeFromTheSetOrTheTable) {
    const ByteView kit = init_record("kit");
    const ByteView wsq = init_record("wsq");
    ResolveContext ctx = set_tidying::context_for({{"primary", space_set()}});
    const SpaceView view = SpaceView::of(ctx);
    // This set has no Drum Kits or Wave Sequences to take a record from, so the built-in one is
    // used, and only if its size is exactly the size asked for.
    EXPECT_EQ(init_for(ctx, view, "DrumKit", "DBK1", static_cast<std::int64_t>(kit.size())), kit.to_bytes());
    EXPECT_EQ(init_for(ctx, view, "WaveSequence", "WBK1", static_cast<std::int64_t>(wsq.size())), wsq.to_bytes());
    EXPECT_EQ(init_for(ctx, view, "DrumKit", "DBK1", 1000), std::nullopt);
    EXPECT_EQ(init_for(ctx, view, "Program", "PBK1", 4960), view.inits.at(set_tidying::pool("Program", "PBK1", 4960)));
    // The size matches but the tag does not. A record of another format must not be offered, as it
    // would be written into a slot that is read differently.
    EXPECT_EQ(init_for(ctx, view, "Program", "MBK1", 4960), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Sorting banks

Json sort_params(Json mode, Json banks = Json::array({Json::array({"Program", USER_A})})) {
    // Sets moveAnyway because these sets are partial files and sorting would otherwise stop at
    // that refusal. A null mode leaves the key out, which tests the default.
    Json params{{"banks", banks}, {"moveAnyway", true}};
    if (!mode.is_null()) params["mode"] = mode;
    return params;
}

TEST(SortBank, AToZMovesAroundPinnedSlotsAndFillsVacatedOnes) {
    ResolveContext ctx = set_tidying::context_for({{"primary", space_set()}});
    const Resolution out = resolve_sort(ctx, sort_params("az"));
    // Names A→Z: Alpha (006), Beta (009), piano 2 (003), Piano 10 (001); 004 stays empty and in place.
    const Coord s1 = program(USER_A, 1), s2 = program(USER_A, 2), s5 = program(USER_A, 5), s6 = program(USER_A, 6),
                s9 = program(USER_A, 9);
    // Slot 000 keeps "Zero" and 004 is pinned, so the places in order are 001, 002, 003, 005.
    // Alpha takes 001 and Beta 002, piano 2 is already at 003, and Piano 10 goes to 005. That
    // leaves three moves.
    EXPECT_EQ(out.moves, Json::array({move(s1, s5), move(s6, s1), move(s9, s2)}));
    // Slot 001 was left as well, but Alpha now fills it. Just 006 and 009 end up without a sound
    // and get the Init record.
    EXPECT_EQ(out.initialise, Json::array({s6.to_list(), s9.to_list()}));
    EXPECT_EQ(out.inits.size(), 1u);
    EXPECT_TRUE(out.inits.contains(set_tidying::pool("Program", "PBK1", 4960)));
    EXPECT_EQ(out.changes, Json::array({"Program 'Alpha': USER-A 006 → USER-A 001", "Program 'Beta': USER-A 009 → USER-A 002",
                                        "Program 'Piano 10': USER-A 001 → USER-A 005"}));
    // The one follower is the part of "Duo" that plays Piano 10. The Set List slot plays piano 2,
    // which did not move, so its count is 0.
    EXPECT_EQ(out.counts, (Json{{"moved", 3}, {"combinationParts", 1}, {"setListSlots", 0}, {"drumTracks", 0},
                                {"kitAndWaveSequenceReferences", 0}, {"banksSorted", 1},
                                {"bankNames", Json::array({Json::array({"Program", "USER-A"})})}}));
    EXPECT_EQ(out.warnings,
              Json::array({filled(PARTIAL_WARNING, DUDERU_MISSING),
                           "Program bank USER-A: 1 empty slot stays where it is, because a part, Set List slot or Drum "
                           "Track names it.",
                           "We repoint 1 Combination part so they play the same sounds as before.", FOLLOW_NOTE}));
    EXPECT_EQ(out.refused, Json::array());
    EXPECT_EQ(label_sort(sort_params("az"), out), "Sorted Program bank USER-A A→Z");
}

TEST(SortBank, CompactClosesTheGapsInSlotOrder) {
    ResolveContext ctx = set_tidying::context_for({{"primary", space_set()}});
    ctx.placed = {program(USER_A, 9)};
    // The mode is read without regard to case or outer spaces.
    const Resolution out = resolve_sort(ctx, sort_params(" Compact "));
    // 001 stays; 003 → 002, 006 → 003, 009 → 005 (004 is named by a Set List slot).
    EXPECT_EQ(out.moves, Json::array({move(program(USER_A, 3), program(USER_A, 2)), move(program(USER_A, 6), program(USER_A, 3)),
                                      move(program(USER_A, 9), program(USER_A, 5))}));
    EXPECT_EQ(out.initialise, Json::array({program(USER_A, 6).to_list(), program(USER_A, 9).to_list()}));
    // The entries before this one are the partial file warning and the line on the pinned slot.
    // The Set List slot now counts as a follower, because piano 2 moves from 003 to 002.
    EXPECT_EQ(out.warnings.at(2), "1 of these sounds is placed in your Plexa. They move with the tidy, so Add to my set still finds them.");
    EXPECT_EQ(out.warnings.at(3), "We repoint 1 Set List slot so they play the same sounds as before.");
    EXPECT_EQ(out.warnings.at(4), FOLLOW_NOTE);
    EXPECT_EQ(label_sort(sort_params(" Compact "), out), "Closed the gaps in Program bank USER-A");

    // Sorted again, nothing moves: no bank name, no warning of the bank, the empty plan finished.
    PcgFixture tidy(PcgModel::Duderu);
    // Slots 000 to 002 are filled without a gap and already in order, so both the sort and the
    // default mode have nothing to do.
    tidy.program_bank(PcgIdentity::user(0)).names({"Zero", "A", "B"});
    ResolveContext sorted = set_tidying::context_for({{"primary", tidy.bytes()}});
    const Resolution none = resolve_sort(sorted, sort_params(Json()));
    EXPECT_FALSE(none.does_something());
    EXPECT_EQ(none.counts["banksSorted"], 0);
    EXPECT_EQ(none.counts["moved"], 0);
    // The warning on missing parts is given before any move is looked for, so it is there even
    // though nothing moves. This set also has no Set Lists, which adds a third part to the text.
    EXPECT_EQ(none.warnings, Json::array({filled(PARTIAL_WARNING, "Combination banks INT-A to USER-G (14 banks); Program "
                                                                  "banks INT-A to INT-F, USER-B to USER-GG (19 banks); the Set Lists")}));
    EXPECT_EQ(label_sort(Json::object(), none), "Sorted A→Z");
}

TEST(SortBank, Refusals) {
    const std::string factory(set_tidying::FACTORY_BANK_REASON);
    // A null in counts means that the counts are not compared in that case; an empty object means
    // there must be none.
    struct Case {
        const char* name;
        Json params;
        bool with_init;
        Json refused;
        Json counts;
    };
    const Json user_a = Json::array({"Program", USER_A});
    // The first three cases leave out moveAnyway and still report no partial file, so mode, choice
    // and bank checks come before that one. Where all chosen banks fall out, the reasons for each
    // are given in the order they were ticked.
    const std::vector<Case> cases{
        {"unknown mode", Json{{"mode", "za"}, {"banks", Json::array({user_a})}}, true,
         Json::array({refusal("Sort", "We do not know this way of sorting.")}), Json::object()},
        {"no banks", Json{{"banks", Json::array({"x"})}}, true,
         Json::array({refusal("x", "We could not read this bank."), refusal("Banks", "Tick the banks to tidy first.")}),
         Json::object()},
        {"not in the file, factory", Json{{"banks", Json::array({Json::array({"Program", 20}), Json::array({"Program", 0})})}},
         true, Json::array({refusal("Program bank USER-D", "It is not in this set's file."), refusal("Program bank INT-A", factory)}),
         Json::object()},
        {"partial file", Json{{"banks", Json::array({user_a})}, {"moveAnyway", 1}}, true,
         Json::array({refusal("This set's file", filled(PARTIAL_REASON, DUDERU_MISSING))}), Json{{"needsMoveAnyway", 1}}},
        {"no Init record", sort_params("az"), false,
         Json::array({refusal("Program bank USER-A", "We found no empty Program of this kind in your sets to fill the slots it leaves.")}),
         Json()},
    };
    for (const Case& c : cases) {
        ResolveContext ctx = set_tidying::context_for({{"primary", space_set(c.with_init)}});
        const Resolution out = resolve_sort(ctx, c.params);
        EXPECT_EQ(out.refused, c.refused) << c.name;
        if (!c.counts.is_null()) {
            EXPECT_EQ(out.counts, c.counts) << c.name;
        }
        // Whatever the reason, a refused sort must leave no half change behind that could still be
        // applied.
        EXPECT_FALSE(out.does_something()) << c.name;
    }
}

TEST(SortBank, BankWordsAndLabels) {
    // The labels are made from counts["bankNames"] alone, so a bare resolution with that one entry
    // is enough to test the wording.
    auto named = [](Json names) {
        Resolution out;
        out.counts["bankNames"] = std::move(names);
        return out;
    };
    const Json kits = Json::array({"DrumKit", "Drum Kits 040-055"});
    // Neighbours of one kind share a phrase with "banks", and a Drum Kit name stands by itself as
    // it already says its kind. Three banks are named, five are only counted. Entries that are no
    // pair, or a value that is no list, give no words instead of an error.
    const std::vector<std::pair<Json, std::string>> cases{
        {Json::array({Json::array({"Program", "INT-A"})}), "Program bank INT-A"},
        {Json::array({Json::array({"Program", "INT-A"}), Json::array({"Program", "INT-B"})}), "Program banks INT-A and INT-B"},
        {Json::array({kits, Json::array({"Program", "A"}), Json::array({"Program", "B"})}),
         "Drum Kits 040-055 and Program banks A and B"},
        {Json::array({Json::array({"Program", "A"}), Json::array({"Program", "B"}), Json::array({"Combination", "C"})}),
         "Program banks A and B and Combination bank C"},
        {Json::array({kits, kits, kits, kits, kits}), "5 banks"},
        {Json::array({Json::array({"Program"}), 3}), ""},
        {Json("INT-A"), ""},
    };
    for (const auto& [names, words] : cases) EXPECT_EQ(bank_words(named(names)), words) << names.dump();
    // The label treats an unknown mode as A→Z, although the resolver refuses such a mode. With no
    // readable bank names it drops the bank part of the sentence.
    EXPECT_EQ(label_sort(Json{{"mode", "za"}}, named(Json::array({Json::array({"Program", "A"})}))), "Sorted Program bank A A→Z");
    EXPECT_EQ(label_sort(Json{{"mode", "compact"}}, named(Json(3))), "Closed the gaps");
    EXPECT_EQ(label_optimise(Json::object(), named(Json::array())), "Freed no bank");
}

TEST(SortBank, SameBytesAndParametersGiveTheSameResolution) {
    ResolveContext first = set_tidying::context_for({{"primary", space_set()}});
    ResolveContext second = set_tidying::context_for({{"primary", space_set()}});
    // Two contexts are used so that nothing remembered by the first can help the second. Stored
    // recipes rely on this: the same set and parameters must give the same moves in the same
    // order.
    EXPECT_EQ(resolve_sort(first, sort_params("az")).to_json(), resolve_sort(second, sort_params("az")).to_json());
}

// ---------------------------------------------------------------------------------------------
// Emptying banks

// USER-A: "Zero" and "Keep 1".."Keep 5" at 000..005 ("Keep 2" on a Set List slot); USER-B:
// "Zero B", "Small 1", "Small 2" at 000..002; USER-C (19): Init Programs at 120..127 only;
// USER-AA (24): 120 sounds.
Bytes optimise_set() {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::user(0)).names({"Zero", "Keep 1", "Keep 2", "Keep 3", "Keep 4", "Keep 5"});
    set.program_bank(PcgIdentity::user(1)).names({"Zero B", "Small 1", "Small 2"});
    // USER-C has records but no sounds. Its eight equal Init records also give the set an Init
    // Program to put into the slots that sounds leave.
    auto& user_c = set.program_bank(PcgIdentity::user(2));
    for (std::size_t slot = 120; slot < 128; ++slot) user_c.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    std::vector<std::string> many;
    // Filling 000 to 119 leaves exactly eight free slots, 120 to 127, in bank 24.
    for (int i = 0; i < 120; ++i) many.push_back("Many " + std::to_string(i));
    set.program_bank(PcgIdentity::user(7)).names(many);
    // This Set List slot limits "Keep 2" to banks up to 31 and gives the tests one follower to
    // count.
    set.sbk1(128).slot(0, 0, {.name = "Keep 2", .type = 1, .bank = USER_A, .patch = 2});
    return set.bytes();
}

Json optimise_params(std::vector<std::int64_t> banks) {
    Json list = Json::array();
    for (std::int64_t bank : banks) list.push_back(Json::array({"Program", bank}));
    return Json{{"banks", list}, {"moveAnyway", true}};
}

TEST(OptimiseSpace, EmptiesTheSmallestBanksIntoTheLowestFreeSlots) {
    ResolveContext ctx = set_tidying::context_for({{"primary", optimise_set()}});
    const Resolution out = resolve_optimise(ctx, optimise_params({USER_A, USER_B, 19}));
    // USER-B (3 sounds) goes into USER-A 006..008; slot 000 of a bank is emptied but never filled.
    EXPECT_EQ(out.moves, Json::array({move(program(USER_B, 0), program(USER_A, 6)), move(program(USER_B, 1), program(USER_A, 7)),
                                      move(program(USER_B, 2), program(USER_A, 8))}));
    // All three slots are refilled with Init records, including 000, since nothing moves into a
    // bank that is being emptied.
    EXPECT_EQ(out.initialise, Json::array({program(USER_B, 0).to_list(), program(USER_B, 1).to_list(), program(USER_B, 2).to_list()}));
    EXPECT_EQ(out.changes, Json::array({"Program bank now empty: USER-B.", "Program 'Zero B': USER-B 000 → USER-A 006",
                                        "Program 'Small 1': USER-B 001 → USER-A 007", "Program 'Small 2': USER-B 002 → USER-A 008"}));
    EXPECT_EQ(out.counts["banksFreed"], 1);
    EXPECT_EQ(out.counts["bankNames"], Json::array({Json::array({"Program", "USER-B"})}));
    EXPECT_EQ(out.counts["moved"], 3);
    EXPECT_EQ(out.warnings, Json::array({filled(PARTIAL_WARNING, "Combination banks INT-A to USER-G (14 banks); Program banks INT-A "
                                                                 "to INT-F, USER-D to USER-G, USER-BB to USER-GG (16 banks)"),
                                         "USER-C is already empty.", FOLLOW_NOTE}));
    EXPECT_EQ(out.refused, Json::array());
    EXPECT_EQ(label_optimise(Json::object(), out), "Freed Program bank USER-B");
}

TEST(OptimiseSpace, SetListReachPlacesTheLimitedFirst) {
    // USER-A (6 sounds, one on a Set List slot) into USER-AA (bank 24, 8 open) and bank 40 is not
    // possible on a DUDERU; here USER-A may only go into USER-AA, within reach.
    ResolveContext ctx = set_tidying::context_for({{"primary", optimise_set()}});
    // USER-A has 6 sounds and bank 24 has 8 free slots, so they fit from slot 120 on. The other
    // way round, 120 sounds would not fit in USER-A's 122 remaining slots without breaking the
    // rule that the smaller bank goes first.
    const Resolution out = resolve_optimise(ctx, optimise_params({USER_A, 24}));
    EXPECT_EQ(out.counts["bankNames"], Json::array({Json::array({"Program", "USER-A"})}));
    EXPECT_EQ(out.moves[0], move(program(USER_A, 0), program(24, 120)));
    EXPECT_EQ(out.counts["setListSlots"], 1);

    SpaceView view = SpaceView::of(ctx);
    const std::vector<Coord> sources{program(USER_A, 1), program(USER_A, 2)};
    // One slot within a Set List's reach, bank 30, and one beyond it, bank 40. Only 002 is
    // limited, so it has to take the first.
    const std::vector<Coord> high{program(30, 5), program(40, 1)};
    // In slot order 002 would go to bank 40, beyond its Set List slot's reach; placed first it fits.
    EXPECT_EQ(assign(view, sources, high),
              (std::map<Coord, Coord>{{program(USER_A, 2), program(30, 5)}, {program(USER_A, 1), program(40, 1)}}));
    // The answer is all or nothing. Two slots beyond reach cannot serve the limited sound, and one
    // slot cannot serve two sounds, so both give no plan at all instead of a partial one.
    EXPECT_EQ(assign(view, sources, {program(40, 1), program(41, 1)}), std::nullopt);
    EXPECT_EQ(assign(view, sources, {program(30, 5)}), std::nullopt);
}

TEST(OptimiseSpace, Refusals) {
    const std::string factory(set_tidying::FACTORY_BANK_REASON);
    struct Case {
        const char* name;
        Json params;
        Json refused;
    };
    // A null in the refusal column means that only the absence of any change is checked. In the
    // case of banks 24 and 19, one holds 120 sounds and the other none, and no move may come out
    // of it.
    const std::vector<Case> cases{
        {"nothing ticked", Json::object(), Json::array({refusal("Banks", "Tick the banks to tidy first.")})},
        {"one bank", Json{{"kind", "prog"}, {"bank", USER_A}, {"moveAnyway", true}},
         Json::array({refusal("Program bank USER-A", "Tick at least two Program banks of the same kind, so we can move "
                                                     "sounds from one into the free slots of another.")})},
        {"no room", optimise_params({24, 19}),
         Json()},
        {"partial", Json{{"banks", Json::array({Json::array({"Program", USER_A}), Json::array({"Program", USER_B})})}},
         Json::array({refusal("This set's file", filled(PARTIAL_REASON, "Combination banks INT-A to USER-G (14 banks); Program "
                                                                        "banks INT-A to INT-F, USER-D to USER-G, USER-BB to USER-GG (16 banks)"))})},
    };
    for (const Case& c : cases) {
        ResolveContext ctx = set_tidying::context_for({{"primary", optimise_set()}});
        const Resolution out = resolve_optimise(ctx, c.params);
        if (!c.refused.is_null()) {
            EXPECT_EQ(out.refused, c.refused) << c.name;
        }
        EXPECT_FALSE(out.does_something()) << c.name;
    }
    EXPECT_EQ(label_optimise(Json::object(), Resolution{}), "Freed no bank");
}

TEST(OptimiseSpace, NoRoomNamesEveryBankWithSounds) {
    PcgFixture set(PcgModel::Duderu);
    std::vector<std::string> full;
    // Fills all 128 slots, so neither bank has a free slot for even one sound of the other.
    for (int i = 0; i < 128; ++i) full.push_back("Full " + std::to_string(i));
    set.program_bank(PcgIdentity::user(0)).names(full);
    set.program_bank(PcgIdentity::user(1)).names(full);
    ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    // The banks are ticked in reverse, yet the refusal names them in bank order.
    const Resolution out = resolve_optimise(ctx, optimise_params({USER_B, USER_A}));
    EXPECT_EQ(out.refused, Json::array({refusal("Program banks USER-A, USER-B",
                                                "There is not enough free room in the other ticked banks to empty one of them.")}));
    EXPECT_EQ(out.counts["banksFreed"], 0);
}

TEST(OptimiseSpace, CombinationsAndTheProgramsTheyPlayMoveInOneChange) {
    // Combination USER-A 001 "Duo" plays Program USER-B 001 "Played"; both banks are emptied into
    // USER-B and USER-C of their kinds, whose upper halves hold Init records.
    PcgFixture set(PcgModel::Duderu);
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu);
    const Bytes init_combi = testkit::pcg_combination_record(PcgModel::Duderu, "Init Combination", {});
    // One sound here against two in USER-C makes USER-B the smaller bank and so the one to empty.
    // The Combination banks are set up the same way.
    set.program_bank(PcgIdentity::user(1)).name(1, "Played");
    auto& user_c = set.program_bank(PcgIdentity::user(2));
    user_c.name(0, "Zero C").name(1, "Other");
    // Eight Init records of each kind are needed, as both a Program and a Combination slot are
    // left and each must be filled with a record of its own format.
    for (std::size_t slot = 120; slot < 128; ++slot) user_c.object(slot, init);
    Bytes duo = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
    testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 1, .bank_id = USER_B}});
    set.combination_bank(PcgIdentity::user(0)).object(1, duo).name(1, "Duo");
    auto& combi_b = set.combination_bank(PcgIdentity::user(1));
    combi_b.name(0, "Zero Combi").name(1, "Keep");
    for (std::size_t slot = 120; slot < 128; ++slot) combi_b.object(slot, init_combi).name(slot, "Init Combination");
    ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    const Json params{{"banks", Json::array({Json::array({"Program", USER_B}), Json::array({"Program", 19}),
                                             Json::array({"Combination", COMBI_USER_A}), Json::array({"Combination", 8})})},
                      {"moveAnyway", true}};
    const Resolution out = resolve_optimise(ctx, params);
    const Coord duo_at{"Combination", COMBI_USER_A, 1};
    // Moves are sorted by kind first, so the Combination comes before the Program. Both land at
    // 002, the first free slot after 000 and 001 of the bank that stays.
    EXPECT_EQ(out.moves, Json::array({move(duo_at, Coord{"Combination", 8, 2}), move(program(USER_B, 1), program(19, 2))}));
    EXPECT_EQ(out.initialise, Json::array({duo_at.to_list(), program(USER_B, 1).to_list()}));
    EXPECT_EQ(out.inits.size(), 2u);
    EXPECT_EQ(out.changes, Json::array({"Combination bank now empty: USER-A.", "Program bank now empty: USER-B.",
                                        "Combination 'Duo': USER-A 001 → USER-B 002", "Program 'Played': USER-B 001 → USER-C 002"}));
    EXPECT_EQ(out.counts["bankNames"], Json::array({Json::array({"Combination", "USER-A"}), Json::array({"Program", "USER-B"})}));
    // "Duo" moves and so does the Program it plays. Its part still counts as one follower, because
    // it has to name the Program's new place from its own new slot.
    EXPECT_EQ(out.counts["combinationParts"], 1);
    EXPECT_EQ(label_optimise(params, out), "Freed Combination bank USER-A and Program bank USER-B");
}

TEST(OptimiseSpace, AppliedTheMovedCombinationPlaysTheMovedProgramAndTheSetReadsBackWhole) {
    // As above, with Set Lists in the set's file and in a companion file, both playing the two
    // moved sounds.
    PcgFixture set(PcgModel::Duderu);
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu);
    const Bytes init_combi = testkit::pcg_combination_record(PcgModel::Duderu, "Init Combination", {});
    set.program_bank(PcgIdentity::user(1)).name(1, "Played");
    auto& user_c = set.program_bank(PcgIdentity::user(2));
    user_c.name(0, "Zero C").name(1, "Other");
    for (std::size_t slot = 120; slot < 128; ++slot) user_c.object(slot, init);
    Bytes duo = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
    testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 1, .bank_id = USER_B}});
    set.combination_bank(PcgIdentity::user(0)).object(1, duo).name(1, "Duo");
    auto& combi_b = set.combination_bank(PcgIdentity::user(1));
    combi_b.name(0, "Zero Combi").name(1, "Keep");
    for (std::size_t slot = 120; slot < 128; ++slot) combi_b.object(slot, init_combi).name(slot, "Init Combination");
    // Type 0 names a Combination and type 1 a Program. Bank 7 with type 0 and bank 18 with type 1
    // therefore lead to the two sounds that move.
    set.sbk1(128)
        .slot(0, 0, {.name = "Duo", .type = 0, .bank = COMBI_USER_A, .patch = 1})
        .slot(0, 1, {.name = "Played", .type = 1, .bank = USER_B, .patch = 1});
    // The companion holds just two Set Lists and no sounds, so its references can be resolved only
    // against the primary file.
    PcgFixture lists(PcgModel::Duderu);
    lists.sbk1(2)
        .slot(0, 0, {.name = "Played", .type = 1, .bank = USER_B, .patch = 1})
        .slot(1, 3, {.name = "Duo", .type = 0, .bank = COMBI_USER_A, .patch = 1});
    const Bytes primary = set.bytes();
    const Bytes companion = lists.bytes();

    ResolveContext ctx = set_tidying::context_for({{"primary", primary}, {"companion", companion}});
    const Json params{{"banks", Json::array({Json::array({"Program", USER_B}), Json::array({"Program", 19}),
                                             Json::array({"Combination", COMBI_USER_A}), Json::array({"Combination", 8})})},
                      {"moveAnyway", true}};
    const set_tidying::MadeOp made = set_tidying::make_op(ctx, OPTIMISE_SPACE, params);
    EXPECT_EQ(made.resolution.counts["combinationParts"], 1);
    // Two slots in the primary file and two in the companion make 4, so both files are counted.
    EXPECT_EQ(made.resolution.counts["setListSlots"], 4);
    Json recipe = set_tidying::new_recipe("MINE.PCG", "", "LISTS.PCG", "");
    recipe["ops"].push_back(made.entry);
    // Works from the stored recipe entry and not from the resolution in memory, so the trip
    // through JSON is tested as well.
    const set_tidying::TidyOutput output = set_tidying::apply_recipe_files(primary, ByteView(companion), recipe, false);
    EXPECT_TRUE(testkit::check_pcg(output.primary).problems.empty());
    ASSERT_TRUE(output.companion);
    EXPECT_TRUE(testkit::check_pcg(*output.companion).problems.empty());

    // Read back: the Combination at its new slot plays the Program at its new slot, and every Set
    // List slot of both files names them there.
    const ResolveContext after = set_tidying::context_for({{"primary", output.primary}, {"companion", *output.companion}});
    const Coord new_duo{"Combination", 8, 2}, new_played = program(19, 2);
    ASSERT_TRUE(after.index.objects.contains(new_duo));
    EXPECT_EQ(after.name(new_duo), "Duo");
    EXPECT_EQ(after.name(new_played), "Played");
    std::map<std::string, std::set<Coord>> named;
    // Groups targets by file and field, such as "companion/setList". A set drops repeats, so the
    // comparisons below say which sounds are named and not how often.
    for (const Reference& reference : after.index.references) named[reference.file + "/" + reference.field].insert(reference.target);
    EXPECT_EQ(named["primary/timbre"].count(new_played), 1u);
    // The whole set is compared here, so a Set List slot still naming an old place would fail the
    // test. For the parts above only presence is checked, as other parts may name other Programs.
    EXPECT_EQ(named["primary/setList"], (std::set<Coord>{new_duo, new_played}));
    EXPECT_EQ(named["companion/setList"], (std::set<Coord>{new_duo, new_played}));
    // The slots they left hold Init records.
    EXPECT_EQ(after.name(Coord{"Combination", COMBI_USER_A, 1}), "Init Combination");
    EXPECT_EQ(after.name(program(USER_B, 1)), "Init Program");
}

// ---------------------------------------------------------------------------------------------
// Drum Kits: one address (bank -1, position), grouped into banks, shown by the keyboard's number

TEST(SortBank, DrumKitGroupsSortByPositionAndShowTheKeyboardsNumbers) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::user(0)).name(1, "Kit Player");
    // Two full banks of 16 come first, so the third bank begins at position 32 and its index 8 is
    // position 40.
    for (int bank = 0; bank < 2; ++bank) set.drum_kit_bank();
    // Positions 32..47: group 1 is 040..047. A kit's last 4 bytes lie in the next slot, so the
    // empty slots are written without the identity lead a fixture bank stamps.
    auto& third = set.drum_kit_bank();
    for (std::size_t index = 8; index < 16; ++index) third.record(index, Bytes(38424, 0));
    // Index 9 is position 41 and index 11 is position 43. The other positions of the group stay
    // empty.
    third.record(9, testkit::pcg_drum_kit_record("Zed Kit", {})).record(11, testkit::pcg_drum_kit_record("Bee Kit", {}));
    ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    const SpaceView view = SpaceView::of(ctx);
    ASSERT_TRUE(view.banks.contains({"DrumKit", 1}));
    // Group 1 could reach to 055, but the file ends at 047, and the name shows the part that is
    // there.
    EXPECT_EQ(view.bank_name("DrumKit", 1), "Drum Kits 040-047");
    const Json params{{"banks", Json::array({Json::array({"kit", 1}), Json::array({"kit", 0})})}, {"moveAnyway", true}};
    // Group 0 is a factory group and is refused, while group 1 is still sorted. One refused bank
    // does not stop the others.
    const Resolution out = resolve_sort(ctx, params);
    EXPECT_EQ(out.refused, Json::array({refusal("Drum Kits 000-039", set_tidying::FACTORY_BANK_REASON)}));
    const Coord bee{"DrumKit", -1, 43};
    // A→Z: Bee Kit to 040, Zed Kit stays at 041; 043 gets the Init Drum Kit.
    EXPECT_EQ(out.moves, Json::array({move(bee, Coord{"DrumKit", -1, 40})}));
    EXPECT_EQ(out.initialise, Json::array({bee.to_list()}));
    EXPECT_EQ(out.inits.size(), 1u);
    EXPECT_TRUE(out.inits.contains(set_tidying::pool("DrumKit", "DBK1", 38424)));
    EXPECT_EQ(out.changes, Json::array({"Drum Kit 'Bee Kit': 043 → 040"}));
    EXPECT_EQ(out.counts["bankNames"], Json::array({Json::array({"DrumKit", "Drum Kits 040-047"})}));
    EXPECT_EQ(label_sort(params, out), "Sorted Drum Kits 040-047 A→Z");
}

// ---------------------------------------------------------------------------------------------
// Bank overview

// A bank KORG fills at the factory is called KORG's while it holds sounds; emptied (as a tidy
// frees it), it is free room and not called KORG's.
TEST(BankOverview, AFactoryBankHoldingNoSoundIsNotCalledKorgs) {
    PcgFixture set(PcgModel::Duderu);
    // Written with no name at all, so the bank is in the file but holds no sound.
    set.program_bank(PcgIdentity::internal(0));
    set.program_bank(PcgIdentity::internal(1)).name(1, "Factory");
    ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    const Json overview = bank_overview(ctx);
    ASSERT_EQ(overview["banks"].size(), 2u) << overview.dump();
    EXPECT_EQ(overview["banks"][0]["name"], "INT-A");
    EXPECT_EQ(overview["banks"][0]["sounds"], 0);
    // Compare INT-B below, which holds one sound and is reported as protected. Both are factory
    // banks by number, so the sound count decides.
    EXPECT_EQ(overview["banks"][0]["protected"], false);
    EXPECT_EQ(overview["banks"][1]["name"], "INT-B");
    EXPECT_EQ(overview["banks"][1]["protected"], true);
}

TEST(BankOverview, EveryBankWithItsCounts) {
    ResolveContext ctx = set_tidying::context_for({{"primary", space_set()}});
    const Json overview = bank_overview(ctx);
    EXPECT_EQ(overview["platform"], "duderu");
    ASSERT_EQ(overview["banks"].size(), 4u);
    EXPECT_EQ(overview["banks"][0]["protected"], true);
    const Json& user_a = overview["banks"][1];
    // Zero, Piano 10, piano 2, Alpha and Beta make 5 sounds, and 128 - 5 = 123 slots are free. The
    // Init Programs and the pinned 004 are among the free ones, so a free slot is not in every
    // case one that may be filled.
    EXPECT_EQ(user_a, (Json{{"kind", "Program"}, {"bank", USER_A}, {"name", "USER-A"}, {"tag", "PBK1"}, {"size", 4960},
                            {"engine", "HD-1"}, {"duderuSize", false}, {"slots", 128}, {"sounds", 5}, {"free", 123},
                            {"editedInits", 0}, {"pinned", 1}, {"protected", false}, {"stays", ""}, {"first", 0},
                            {"setListReach", true}}));
    EXPECT_EQ(overview["banks"][2]["bank"], USER_B);
    EXPECT_EQ(overview["banks"][3]["kind"], "Combination");
    EXPECT_EQ(overview["banks"][3]["engine"], "");
    EXPECT_EQ(overview["banks"][3]["free"], 127);  // the Init Combinations are free
    // Each kind lists what it would need to be moved without a gap in its references. Combinations
    // need the Set Lists, which are all here, so their list is empty.
    EXPECT_EQ(overview["missing"],
              (Json{{"Program", Json::array({"Combination banks INT-A to INT-G, USER-B to USER-G (13 banks)",
                                             "Program banks INT-B to INT-F, USER-C to USER-GG (17 banks)"})},
                    {"Combination", Json::array()},
                    {"DrumKit", Json::array({"Program banks INT-B to INT-F, USER-C to USER-GG (17 banks)"})},
                    {"WaveSequence", Json::array({"Program banks INT-B to INT-F, USER-C to USER-GG (17 banks)"})}}));
}

}  // namespace
}  // namespace quorvex::space_tidying
