// Edit my set object edits: registration, the edit context, move, swap, copy, rename, Init and
// replacement, resolved over sets the fixture writes and proved by the recipe engine.
#include <gtest/gtest.h>

#include "core/edit/bank_editing.hpp"
#include "core/edit/edit_context.hpp"
#include "core/tidy/set_tidying.hpp"
#include "core/tidy/space_tidying.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::bank_editing {
namespace {

using ref_index::Coord;
using set_tidying::FileBuffers;
using set_tidying::Resolution;
using set_tidying::ResolveContext;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Programs are addressed by device bank number, and 17 is the first user bank. Bank 17 + n is the
// fixture's user(n), so 18 is user(1), whose words are USER-B on the Duderu model and H on the
// Nautilus one.
constexpr std::int64_t USER_A = 17;
// Combination banks have their own numbering: the seven internal banks take 0 to 6, so the first
// user bank is 7 and not 17.
constexpr std::int64_t COMBI_USER_A = 7;
// The part's mode value sits from bit 5 upwards, so mode 3 is stored as 96. A part with this mode
// still holds a bank and slot, but it does not count as a user of that Program.
constexpr std::uint8_t EXT_MODE = 3 << 5;

Json prog(std::int64_t bank, std::int64_t slot) { return Json{{"kind", "Program"}, {"bank", bank}, {"slot", slot}}; }
Json combi(std::int64_t slot) { return Json{{"kind", "Combination"}, {"bank", COMBI_USER_A}, {"slot", slot}}; }
// Kits are named by one flat position, with no bank in the parameters. The matching Coord carries
// -1 as its bank.
Json kit(std::int64_t position) { return Json{{"kind", "DrumKit"}, {"position", position}}; }
// Builds the exact shape of one entry in Resolution::refused, so that comparing the whole array
// checks the number of refusals, the item and the wording together.
Json refusal(const Json& item, std::string_view reason) { return Json{{"item", item}, {"reason", std::string(reason)}}; }
// Replaces the first occurrence of key only. The key must be in the text: otherwise find gives
// npos and replace throws std::out_of_range.
std::string filled(std::string_view text, std::string_view key, std::string_view value) {
    std::string out(text);
    out.replace(out.find(key), key.size(), value);
    return out;
}

// A whole keyboard's memory, so no edit is refused for a partial file: every Program and
// Combination bank of the platform (most of them one empty slot long) and 128 Set Lists.
// Programs USER-A: 001 "Piano" (two parts of Combination USER-A 001 "Duo" and Set List 0 slot 0
// play it), 002 "Strings" (nothing), 003 "Lead" (part 3 of "Duo"; part 4 sends it to an
// external instrument), Init Programs at 120..127; 005 is empty but Set List 0 slot 1 names it.
// INT-A 001 "Factory", INT-A 002 an Init Program. Combinations USER-A: 001 "Duo", Init Combinations at 002..009 (their part
// plays 008). Drum Kits 040..047 empty but 041 "Zed Kit".
Bytes whole_set(PcgModel model, std::optional<Bytes> piano = std::nullopt) {
    PcgFixture set(model);
    // The last Program bank depends on the model: user(1) to user(13) for Duderu, user(1) to
    // user(33) for Nautilus. Tests rely on the gap between the two: bank 40 is a missing bank in
    // the first set and a real one in the second.
    const std::int64_t last = model == PcgModel::Duderu ? 30 : 50;
    // Three slots give three states in a factory bank: 000 stays empty, 001 holds a sound and 002
    // an Init Program. The refusal tests need each of them.
    set.program_bank(PcgIdentity::internal(0)).count(3).name(1, "Factory").object(2, testkit::pcg_init_program_record(model));
    for (std::uint8_t bank = 1; bank < 6; ++bank) set.program_bank(PcgIdentity::internal(bank)).count(1);
    auto& user_a = set.program_bank(PcgIdentity::user(0));
    // The optional record lets a test build a second set that differs from the usual one only in
    // this slot, which is how the replacement test gets its donor.
    if (piano)
        user_a.object(1, *piano);
    else
        user_a.name(1, "Piano");
    // Slots 005, 006 and 007 are left unwritten on purpose. The tests use 006 and 007 as free
    // slots and 005 as an empty slot that something still names, so filling any of them changes
    // many expected results.
    user_a.name(2, "Strings").name(3, "Lead");
    // Moves and Init edits need an Init record to write into the slot they empty. These also show
    // that a slot holding an Init Program counts as free.
    for (std::size_t slot = 120; slot < 128; ++slot) user_a.object(slot, testkit::pcg_init_program_record(model));
    for (std::int64_t bank = USER_A + 1; bank <= last; ++bank)
        set.program_bank(PcgIdentity::user(static_cast<std::uint8_t>(bank - USER_A))).count(1);

    for (std::uint8_t bank = 0; bank < 7; ++bank) set.combination_bank(PcgIdentity::internal(bank)).count(1);
    Bytes duo = testkit::pcg_combination_record(model, "Duo", {});
    // Index is counted from 0 while reports count parts from 1, so index 0 is part 1. Two parts on
    // Piano, one on Lead and one external part on Lead's slot give every later count: Piano has 3
    // users with its Set List slot, Lead has 1.
    testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 1, .bank_id = USER_A},
                                          {.index = 1, .program_slot = 1, .bank_id = USER_A},
                                          {.index = 2, .program_slot = 3, .bank_id = USER_A},
                                          {.index = 3, .program_slot = 3, .bank_id = USER_A, .mode = EXT_MODE}});
    // These parts name Program 008, so that slot has references although it is empty. Tests that
    // need a slot without users take 006 or 007 instead.
    Bytes init_combi = testkit::pcg_combination_record(model, "Init Combination", {});
    testkit::pcg_put_timbre_entries(init_combi, {{.index = 0, .program_slot = 8, .bank_id = USER_A}});
    auto& combinations = set.combination_bank(PcgIdentity::user(0));
    combinations.object(1, duo).name(1, "Duo");
    for (std::size_t slot = 2; slot < 10; ++slot) combinations.object(slot, init_combi).name(slot, "Init Combination");
    for (std::uint8_t bank = 1; bank < 7; ++bank) set.combination_bank(PcgIdentity::user(bank)).count(1);

    // Banks in the file hold 16 kits each, so index 8 of the third one is position 2 * 16 + 8 = 40
    // and index 9 is position 41.
    for (int bank = 0; bank < 2; ++bank) set.drum_kit_bank();
    auto& third = set.drum_kit_bank();
    // A record of zeros is what an empty kit looks like here. The records must exist for a kit to
    // be moved to a position such as 043.
    for (std::size_t index = 8; index < 16; ++index) third.record(index, Bytes(38424, 0));
    third.record(9, testkit::pcg_drum_kit_record("Zed Kit", {}));

    // Slot 0 is Piano's third user. Slot 1 names the empty Program 005, which pins it: a sound put
    // there would suddenly be played by that slot, so move and copy treat 005 as taken.
    set.sbk1(128)
        .slot(0, 0, {.name = "Piano", .type = 1, .bank = static_cast<int>(USER_A), .patch = 1})
        .slot(0, 1, {.name = "", .type = 1, .bank = static_cast<int>(USER_A), .patch = 5});
    return set.bytes();
}

// The set is built on first use and then shared by all tests as const. Edits leave it as it is,
// because apply_recipe returns new bytes.
const Bytes& duderu_set() {
    static const Bytes bytes = whole_set(PcgModel::Duderu);
    return bytes;
}
const Bytes& nautilus_set() {
    static const Bytes bytes = whole_set(PcgModel::Nautilus);
    return bytes;
}

// The id "primary" given here is the one that comes back as "file" in where-used rows and in Set
// List clears, so changing it breaks those expectations.
ResolveContext context_of(const Bytes& pcg) { return set_tidying::context_for({{"primary", pcg}}); }

// The change made through the engine, replayed whole onto the set and read back.
Bytes proved(const Bytes& pcg, std::string_view type, const Json& params) {
    // The checks below are EXPECT and not ASSERT because a fatal gtest assertion can only be used
    // in a function returning void. After a refusal the replay therefore still runs and may add
    // further failures.
    ResolveContext ctx = context_of(pcg);
    const set_tidying::MadeOp made = set_tidying::make_op(ctx, type, params);
    EXPECT_TRUE(made.resolution.refused.empty()) << made.resolution.refused.dump();
    // The recipe carries the hash of the set it was made for, so it must be taken from the same
    // bytes that are replayed below.
    Json recipe = set_tidying::new_recipe("SET.PCG", set_tidying::sha256_bytes(ByteView(pcg)));
    recipe["ops"].push_back(made.entry);
    // The replay starts from the untouched bytes and the recipe alone, which proves that the
    // recorded entry is enough to repeat the edit without the context that made it.
    Bytes replayed = set_tidying::apply_recipe(pcg, recipe);
    EXPECT_EQ(testkit::check_pcg(replayed).problems, std::vector<std::string>{});
    // Catches an edit that resolves without refusal but writes nothing.
    EXPECT_NE(replayed, pcg);
    return replayed;
}

// One row of a refusal table. The item is the edit's own word, such as "Move", when the request as
// a whole is at fault, and the slot's full words when the refusal concerns one slot.
struct RefusalCase {
    const char* name;
    Json params;
    Json item;
    std::string reason;
};

// Runs a table of bad requests through one resolver and expects exactly one refusal for each, with
// no work planned and no change described. A request with two faults would fail here if both were
// reported.
void expect_refusals(Resolution (*resolver)(ResolveContext&, const Json&), const Bytes& pcg,
                     const std::vector<RefusalCase>& cases) {
    for (const RefusalCase& c : cases) {
        // Each case gets a fresh context, so nothing one resolution leaves in it can affect the
        // next.
        ResolveContext ctx = context_of(pcg);
        const Resolution out = resolver(ctx, c.params);
        EXPECT_EQ(out.refused, Json::array({refusal(c.item, c.reason)})) << c.name;
        EXPECT_FALSE(out.does_something()) << c.name;
        EXPECT_TRUE(out.changes.empty()) << c.name;
    }
}

// Words for a slot are the kind, the bank's name, a three-digit slot and the quoted name. An empty
// slot drops the name, as in "Program USER-A 005".
const std::string PIANO = "Program USER-A 001 'Piano'";
// Device bank 17 is G on a NAUTILUS, one of the banks KORG fills there.
const std::string NAUTILUS_PIANO = "Program G 001 'Piano'";
const std::string STRINGS = "Program USER-A 002 'Strings'";
const std::string LEAD = "Program USER-A 003 'Lead'";
const std::string FACTORY(set_tidying::FACTORY_BANK_REASON);
// Written out in full, so a change of wording in the code fails the tests. The limit lies between
// device banks 31 and 32.
const std::string SET_LIST_REACH =
    "It is in a Set List, and a Set List cannot reach that bank (only banks up to USER-GG / t).";

// ---------------------------------------------------------------------------------------------

TEST(EditOpTypes, TwentyFourTypesAndTheObjectOnesRegistered) {
    EXPECT_EQ(EDIT_OP_TYPES.size(), 24u);
    // Moving slots inside a Set List is left out of these types, while sorting a Set List is one
    // of them.
    EXPECT_FALSE(EDIT_OP_TYPES.contains("setListMoveSlots"));
    EXPECT_TRUE(EDIT_OP_TYPES.contains("setListSort"));
    // A null result means that the type is not registered, and the type is printed to show which
    // one.
    for (std::string_view type : OBJECT_OPS) EXPECT_NE(set_tidying::find_op(type), nullptr) << type;
}

TEST(EditContext, WordsUsersAndChecks) {
    ResolveContext ctx = context_of(duderu_set());
    const EditContext c(ctx);
    EXPECT_EQ(c.words(Coord{"Program", USER_A, 1}), PIANO);
    EXPECT_EQ(c.words(Coord{"Program", USER_A, 5}), "Program USER-A 005");
    EXPECT_EQ(c.words(Coord{"DrumKit", -1, 41}), "Drum Kit 041 'Zed Kit'");
    // Positions are grouped into device banks that differ from the file's banks of 16: kits 0 to
    // 39 are bank 0 and position 40 opens bank 1.
    EXPECT_EQ(c.bank_of(Coord{"DrumKit", -1, 39}), 0);
    EXPECT_EQ(c.bank_of(Coord{"DrumKit", -1, 40}), 1);
    EXPECT_EQ(c.bank_of(Coord{"WaveSequence", -1, 182}), 2);
    const Coord factory_kit{"DrumKit", -1, 3};
    // The plain true that opens factory Program banks does not open factory kits. A kit bank must
    // be listed as a pair of kind and bank, here ["kit", 0].
    EXPECT_FALSE(c.allowed(factory_kit, Json{{"includeFactoryBanks", true}}));
    EXPECT_TRUE(c.allowed(factory_kit, Json{{"includeFactoryBanks", Json::array({Json::array({"kit", 0})})}}));
    // A list entry that is not such a pair matches nothing: it neither opens the bank nor raises
    // an error.
    EXPECT_FALSE(c.allowed(factory_kit, Json{{"includeFactoryBanks", Json::array({"kit"})}}));
    EXPECT_FALSE(c.allowed(Coord{"Program", 0, 1}, Json::object()));
    EXPECT_TRUE(c.allowed(Coord{"Program", 0, 1}, Json{{"includeFactoryBanks", true}}));
    // Slot 120 holds an Init Program, which counts as free to overwrite.
    EXPECT_FALSE(c.occupied(Coord{"Program", USER_A, 120}));
    // A slot outside the file is reported as occupied, so a search for a free slot cannot pick it.
    EXPECT_TRUE(c.occupied(Coord{"Program", 40, 0}));  // no such slot
    // The external part 4 of "Duo" does not play Lead.
    EXPECT_EQ(c.users(Coord{"Program", USER_A, 3}).size(), 1u);
    // The two parts of Duo and slot 0 of Set List 0.
    EXPECT_EQ(c.users(Coord{"Program", USER_A, 1}).size(), 3u);
    // An empty string means no objection. The set holds every bank that could name a Program, so
    // none of its users can be hidden elsewhere.
    EXPECT_EQ(c.partial({"Program"}), "");
    EXPECT_EQ(uses_words(c.users(Coord{"Program", USER_A, 1})),
              (std::pair<std::string, std::string>{"2 Combination parts and 1 Set List slot", ""}));
    // With no users the wording falls back to a general phrase, so a sentence built around it
    // still reads.
    EXPECT_EQ(uses_words({}), (std::pair<std::string, std::string>{"something in this set", ""}));
    const Json rows = where_used_rows(c, c.users(Coord{"Program", USER_A, 1}));
    ASSERT_EQ(rows.size(), 3u);
    // Combination parts come before Set List slots in the rows, which is why the Set List row is
    // the last of three.
    EXPECT_EQ(rows[0]["owner"], "Combination");
    // Parts are counted from 1 for the reader, while list and slot in the Set List row keep their
    // numbers from 0.
    EXPECT_EQ(rows[0]["part"], 1);
    EXPECT_EQ(rows[0]["status"], "INT");
    EXPECT_EQ(rows[2], (Json{{"use", "setList"}, {"owner", "SetList"}, {"list", 0}, {"slot", 0}, {"file", "primary"}}));
}

TEST(EditContext, PartialFileAndReach) {
    PcgFixture small(PcgModel::Duderu);
    // One Program bank and nothing else: Combinations and Set Lists that might play Piano are
    // absent, so the file cannot show who uses it.
    small.program_bank(PcgIdentity::user(0)).name(1, "Piano");
    ResolveContext partial_ctx = context_of(small.bytes());
    const EditContext partial(partial_ctx);
    const std::string reason = partial.partial({"Program"});
    // The middle of the sentence lists what is absent, so only its start and the end of that list
    // are compared.
    EXPECT_TRUE(reason.starts_with("This file does not hold everything of your keyboard that can name this sound: ")) << reason;
    EXPECT_NE(reason.find("; the Set Lists. What stays"), std::string::npos) << reason;

    // The Nautilus set is needed here because it has banks on both sides of the Set List limit.
    ResolveContext ctx = context_of(nautilus_set());
    const EditContext c(ctx);
    const Coord piano{"Program", USER_A, 1};
    // Piano is in a Set List, so it may land in bank 31 but not in bank 32. Strings, below, has no
    // users and may go to bank 40: the limit belongs to the sound's users and not to the bank
    // alone.
    EXPECT_EQ(c.lands(piano, Coord{"Program", 31, 0}), "");
    EXPECT_EQ(c.lands(piano, Coord{"Program", 32, 0}), SET_LIST_REACH);
    EXPECT_EQ(c.lands(Coord{"Program", USER_A, 2}, Coord{"Program", 40, 0}), "");
}

TEST(EditContext, PairChecks) {
    ResolveContext ctx = context_of(duderu_set());
    const EditContext c(ctx);
    struct Case {
        Coord a, b;
        std::string reason;
    };
    // In the first case both slots are absent, yet only the first is named, and its bank appears
    // as a number. The third case uses the same slot twice, which is refused although the slot
    // exists and the kinds agree.
    const std::vector<Case> cases{
        {Coord{"Program", 40, 5}, Coord{"Program", 41, 5}, "Program 40/005 is not in this set's file."},
        {Coord{"Program", USER_A, 1}, Coord{"Combination", COMBI_USER_A, 1},
         "The two slots are of different kinds (an EXi bank and an HD-1 bank, or another size)."},
        {Coord{"Program", USER_A, 1}, Coord{"Program", USER_A, 1}, "Choose two different slots."},
    };
    for (const Case& k : cases) {
        Resolution out;
        // A false result always comes with one refusal already written to out, under the word
        // passed as the last argument, so a caller can return at once.
        EXPECT_FALSE(check_pair(c, out, k.a, k.b, "Move"));
        EXPECT_EQ(out.refused, Json::array({refusal("Move", k.reason)}));
    }
    Resolution fine;
    EXPECT_TRUE(check_pair(c, fine, Coord{"Program", USER_A, 1}, Coord{"Program", USER_A, 2}, "Move"));
    EXPECT_TRUE(fine.refused.empty());
}

// ---------------------------------------------------------------------------------------------

TEST(MoveObject, RefusalsInOrder) {
    // The factory target case goes to INT-A 002, which holds an Init Program and so counts as
    // free; the bank rule alone refuses it. In the pinned case 005 has no sound, but the Set List
    // slot naming it is enough to make it taken.
    const std::vector<RefusalCase> cases{
        {"no to", Json{{"from", prog(USER_A, 1)}}, "Move", "Choose a sound for where it goes."},
        {"params not a map", Json::array({1, 2}), "Move", "Choose a sound for the sound to move."},
        {"no bank", Json{{"from", Json{{"kind", "Program"}, {"slot", 1}}}, {"to", prog(USER_A, 6)}}, "Move",
         "We could not read the sound to move: "},
        {"same slot", Json{{"from", prog(USER_A, 1)}, {"to", prog(USER_A, 1)}}, "Move", "Choose two different slots."},
        {"other kind", Json{{"from", prog(USER_A, 1)}, {"to", combi(20)}}, "Move",
         "The two slots are of different kinds (an EXi bank and an HD-1 bank, or another size)."},
        {"empty source", Json{{"from", prog(USER_A, 6)}, {"to", prog(USER_A, 7)}}, "Program USER-A 006",
         "This slot is empty: there is nothing to move."},
        {"taken", Json{{"from", prog(USER_A, 1)}, {"to", prog(USER_A, 2)}}, PIANO,
         STRINGS + " is in that slot. Choose an empty slot, or Swap the two."},
        {"pinned", Json{{"from", prog(USER_A, 1)}, {"to", prog(USER_A, 5)}}, PIANO,
         "Program USER-A 005 is in that slot. Choose an empty slot, or Swap the two."},
        {"factory source", Json{{"from", prog(0, 1)}, {"to", prog(USER_A, 6)}}, "Program INT-A 001 'Factory'", FACTORY},
        {"factory target", Json{{"from", prog(USER_A, 2)}, {"to", prog(0, 2)}}, "Program INT-A 002 'Init Program'", FACTORY},
    };
    // The conversion fault's own words follow the fixed start, so starts are compared.
    for (const RefusalCase& c : cases) {
        ResolveContext ctx = context_of(duderu_set());
        const Resolution out = resolve_move(ctx, c.params);
        // This must stop the case when it fails, because entry 0 is read right after it.
        ASSERT_EQ(out.refused.size(), 1u) << c.name;
        EXPECT_EQ(out.refused[0]["item"], c.item) << c.name;
        EXPECT_TRUE(out.refused[0]["reason"].get<std::string>().starts_with(c.reason)) << c.name << out.refused.dump();
        EXPECT_FALSE(out.does_something()) << c.name;
        // A refused move leaves counts and info empty too. This differs from an Init refused
        // because the sound is in use, which keeps the list of users.
        EXPECT_TRUE(out.counts.empty() && out.info.empty() && out.inits.empty()) << c.name;
    }
}

TEST(MoveObject, ReachAndInitRefusals) {
    ResolveContext ctx = context_of(nautilus_set());
    // The flag lifts the factory rule for this model's banks, which leaves the Set List reach as
    // the only reason to refuse. Bank 32 is the first one out of reach.
    const Resolution far =
        resolve_move(ctx, Json{{"from", prog(USER_A, 1)}, {"to", prog(32, 0)}, {"includeFactoryBanks", true}});
    EXPECT_EQ(far.refused, Json::array({refusal(NAUTILUS_PIANO, SET_LIST_REACH)}));
    // No Init Combination in the set, and nothing found elsewhere.
    PcgFixture bare(PcgModel::Duderu);
    // Only Solo is written, so there is no Init Combination that could fill the slot it would
    // leave, and the move is refused instead of leaving a hole.
    bare.combination_bank(PcgIdentity::user(0)).name(1, "Solo");
    // Set Lists are what can name a Combination. With them in the file the request is not turned
    // down as partial and gets as far as the search for an Init record.
    bare.sbk1(128);
    ResolveContext bare_ctx = context_of(bare.bytes());
    const Resolution none = resolve_move(bare_ctx, Json{{"from", combi(1)}, {"to", combi(2)}});
    EXPECT_EQ(none.refused, Json::array({refusal("Combination USER-A 001 'Solo'",
                                                 filled(space_tidying::NO_INIT_REASON, "{kind}", "Combination"))}));
}

TEST(MoveObject, UsersFollowAndTheEngineProvesIt) {
    // The same device coordinates are moved on both models, since the banks differ in name and in
    // whether they count as factory banks.
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        const Bytes& pcg = model == PcgModel::Duderu ? duderu_set() : nautilus_set();
        const bool duderu = model == PcgModel::Duderu;
        // The target is the single, empty slot of the next bank, so this also covers a move
        // between banks.
        Json params{{"from", prog(USER_A, 1)}, {"to", prog(USER_A + 1, 0)}};
        // Device banks 17 and 18 are factory-filled on this model, so the move needs leave for
        // both its source and its target.
        if (!duderu) params["includeFactoryBanks"] = true;
        ResolveContext ctx = context_of(pcg);
        const Resolution out = resolve_move(ctx, params);
        ASSERT_TRUE(out.refused.empty()) << out.refused.dump();
        // A move is planned as two steps: the record goes to its new slot, and the old slot is
        // listed for an Init record. The one entry in inits is that record.
        EXPECT_EQ(out.moves, Json::array({Json::array({Coord{"Program", USER_A, 1}.to_list(),
                                                       Coord{"Program", USER_A + 1, 0}.to_list()})}));
        EXPECT_EQ(out.initialise, Json::array({Coord{"Program", USER_A, 1}.to_list()}));
        EXPECT_EQ(out.inits.size(), 1u);
        // Bank 17 reads USER-A on one model and G on the other, and bank 18 reads USER-B or H,
        // although the coordinates in the plan are equal.
        EXPECT_EQ(out.changes, Json::array({duderu ? PIANO + ": USER-A 001 → USER-B 000" : NAUTILUS_PIANO + ": G 001 → H 000"}));
        // All five counts are present even when they are zero. Piano's 3 users split into 2 parts
        // and 1 slot.
        EXPECT_EQ(out.counts, (Json{{"moved", 1}, {"combinationParts", 2}, {"setListSlots", 1}, {"drumTracks", 0},
                                    {"kitAndWaveSequenceReferences", 0}}));
        EXPECT_EQ(out.info["report"][0]["action"], "move");
        EXPECT_EQ(label_object(params, out), "Moved 'Piano'");

        const Bytes after = proved(pcg, MOVE_OBJECT, params);
        ResolveContext moved = context_of(after);
        EXPECT_EQ(moved.name(Coord{"Program", USER_A + 1, 0}), "Piano");
        EXPECT_EQ(moved.name(Coord{"Program", USER_A, 1}), "Init Program");
        // The target had no references before, so all three found now were carried over from the
        // old slot.
        EXPECT_EQ(moved.index.refs_to(Coord{"Program", USER_A + 1, 0}).size(), 3u);
    }
}

TEST(MoveObject, DrumKitMovesIntoAFreePosition) {
    // Kits have flat positions, so the change text reads 041 → 043 with no bank name.
    const Json params{{"from", kit(41)}, {"to", kit(43)}};
    ResolveContext ctx = context_of(duderu_set());
    const Resolution out = resolve_move(ctx, params);
    ASSERT_TRUE(out.refused.empty()) << out.refused.dump();
    EXPECT_EQ(out.changes, Json::array({"Drum Kit 041 'Zed Kit': 041 → 043"}));
    const Bytes after = proved(duderu_set(), MOVE_OBJECT, params);
    EXPECT_EQ(context_of(after).name(Coord{"DrumKit", -1, 43}), "Zed Kit");
}

// ---------------------------------------------------------------------------------------------

TEST(SwapObjects, RefusalsInOrder) {
    // The factory case shows that both sides are checked: the first slot is allowed and the
    // refusal names the second. That slot is empty, so its words have no name.
    expect_refusals(resolve_swap, duderu_set(),
                    {{"no b", Json{{"a", prog(USER_A, 1)}}, "Swap", "Choose a sound for the second sound."},
                     {"same", Json{{"a", prog(USER_A, 1)}, {"b", prog(USER_A, 1)}}, "Swap", "Choose two different slots."},
                     {"both empty", Json{{"a", prog(USER_A, 6)}, {"b", prog(USER_A, 7)}}, "Swap",
                      "Both slots are empty: there is nothing to swap."},
                     {"second in a factory bank", Json{{"a", prog(USER_A, 1)}, {"b", prog(0, 0)}}, "Program INT-A 000",
                      FACTORY}});
    ResolveContext ctx = context_of(nautilus_set());
    const Resolution far =
        resolve_swap(ctx, Json{{"a", prog(32, 0)}, {"b", prog(USER_A, 1)}, {"includeFactoryBanks", true}});
    // The refusal names Piano although it was given as b, because Piano is the sound that would
    // land in bank 32.
    EXPECT_EQ(far.refused, Json::array({refusal(NAUTILUS_PIANO, SET_LIST_REACH)}));
}

TEST(SwapObjects, EachFollowsItsObjectAndTheEngineProvesIt) {
    const Json params{{"a", prog(USER_A, 1)}, {"b", prog(USER_A, 3)}};
    ResolveContext ctx = context_of(duderu_set());
    const Resolution out = resolve_swap(ctx, params);
    ASSERT_TRUE(out.refused.empty()) << out.refused.dump();
    // A swap is two moves in one plan. Both slots are filled again, so no Init record is needed.
    EXPECT_EQ(out.moves.size(), 2u);
    EXPECT_TRUE(out.initialise.empty() && out.inits.empty());
    EXPECT_EQ(out.changes, Json::array({PIANO + " and " + LEAD + " swap places: USER-A 001 ↔ USER-A 003"}));
    EXPECT_EQ(out.counts["moved"], 2);
    // Parts 1 and 2 follow Piano and part 3 follows Lead, which makes 3. The external part is not
    // counted.
    EXPECT_EQ(out.counts["combinationParts"], 3);
    EXPECT_EQ(label_object(params, out), "Swapped 'Piano' and 'Lead'");
    const Bytes after = proved(duderu_set(), SWAP_OBJECTS, params);
    ResolveContext swapped = context_of(after);
    EXPECT_EQ(swapped.name(Coord{"Program", USER_A, 3}), "Piano");
    // Piano brings its 3 references to 003. The external part was not rewritten and still holds
    // 003, and this index counts it, which makes 4.
    EXPECT_EQ(swapped.index.refs_to(Coord{"Program", USER_A, 3}).size(), 4u);  // the external part too

    // With an empty slot: two pairs, no Init.
    const Json with_empty{{"a", prog(USER_A, 2)}, {"b", prog(USER_A, 6)}};
    ResolveContext again = context_of(duderu_set());
    const Resolution half = resolve_swap(again, with_empty);
    // The empty slot's record is moved like any other, so the count is 2 here as well, and only
    // the label tells that one side was empty.
    EXPECT_EQ(half.moves.size(), 2u);
    EXPECT_EQ(half.counts["moved"], 2);
    EXPECT_EQ(label_object(with_empty, half), "Swapped 'Strings' and 'an empty slot'");
    proved(duderu_set(), SWAP_OBJECTS, with_empty);
}

// ---------------------------------------------------------------------------------------------

TEST(CopyObject, RefusalsInOrderAndACopyProved) {
    // The pinned case matters for a copy too: Set List 0 slot 1 names 005 and would start to play
    // whatever is copied there. The message offers no swap, unlike the one for a move.
    expect_refusals(resolve_copy, duderu_set(),
                    {{"no from", Json{{"to", prog(USER_A, 6)}}, "Copy", "Choose a sound for the sound to copy."},
                     {"onto itself", Json{{"from", prog(USER_A, 1)}, {"to", prog(USER_A, 1)}}, "Copy",
                      "Choose two different slots."},
                     {"empty", Json{{"from", prog(USER_A, 6)}, {"to", prog(USER_A, 7)}}, "Program USER-A 006",
                      "This slot is empty: there is nothing to copy."},
                     {"pinned", Json{{"from", prog(USER_A, 1)}, {"to", prog(USER_A, 5)}}, PIANO,
                      "Program USER-A 005 is in that slot. Choose an empty slot."},
                     {"factory target", Json{{"from", prog(USER_A, 1)}, {"to", prog(0, 2)}}, "Program INT-A 002 'Init Program'",
                      FACTORY}});
    // Out of a factory bank is fine.
    const Json params{{"from", prog(0, 1)}, {"to", prog(USER_A, 6)}};
    // Only the target of a copy is written, so the factory rule applies to the target and not to
    // the source.
    ResolveContext ctx = context_of(duderu_set());
    const Resolution out = resolve_copy(ctx, params);
    EXPECT_EQ(out.copies.size(), 1u);
    // A copy leaves the original and its users alone: nothing is moved, nothing is set to Init,
    // and the only count is the copy itself.
    EXPECT_TRUE(out.moves.empty() && out.initialise.empty() && out.inits.empty());
    EXPECT_EQ(out.counts, (Json{{"copied", 1}}));
    EXPECT_EQ(out.changes, Json::array({"Program INT-A 001 'Factory' copied to USER-A 006"}));
    EXPECT_EQ(label_object(params, out), "Copied 'Factory'");
    const Bytes after = proved(duderu_set(), COPY_OBJECT, params);
    EXPECT_EQ(context_of(after).name(Coord{"Program", USER_A, 6}), "Factory");
}

// ---------------------------------------------------------------------------------------------

TEST(RenameObject, RefusalsNothingToDoAndARenameProved) {
    // A number is accepted as a name, but 0 counts as no name given, while 123 at the end of this
    // test becomes the text "123".
    expect_refusals(resolve_rename, duderu_set(),
                    {{"no item", Json{{"name", "X"}}, "Rename", "Choose a sound for the sound to rename."},
                     {"not in file", Json{{"item", prog(40, 1)}, {"name", "X"}}, "Rename", "It is not in this set's file."},
                     {"blank name", Json{{"item", prog(USER_A, 1)}, {"name", "   "}}, PIANO, "Type a name."},
                     {"zero name", Json{{"item", prog(USER_A, 1)}, {"name", 0}}, PIANO, "Type a name."},
                     {"factory", Json{{"item", prog(0, 0)}, {"name", "X"}}, "Program INT-A 000", FACTORY},
                     {"empty slot", Json{{"item", prog(USER_A, 6)}, {"name", "X"}}, "Program USER-A 006",
                      "This slot is empty: put a sound in it first."}});
    // The spaces are trimmed before comparing, so " Piano " equals the present name. This is a
    // third outcome beside refusal and change: no refusal and nothing to do.
    ResolveContext same_ctx = context_of(duderu_set());
    const Resolution same = resolve_rename(same_ctx, Json{{"item", prog(USER_A, 1)}, {"name", " Piano "}});
    EXPECT_TRUE(same.refused.empty());
    EXPECT_FALSE(same.does_something());
    EXPECT_TRUE(same.changes.empty());

    const Json params{{"item", prog(USER_A, 1)}, {"name", "  Grand Piano With A Very Long Name  "}};
    ResolveContext ctx = context_of(duderu_set());
    const Resolution out = resolve_rename(ctx, params);
    // The plan keeps the trimmed name at its full 33 characters. The cut to the stored length
    // shows up only in the texts and in the written record.
    EXPECT_EQ(out.renames, Json::array({Json{{"coord", Coord{"Program", USER_A, 1}.to_list()},
                                             {"name", "Grand Piano With A Very Long Name"}}}));
    // The name field holds 24 characters. "Grand Piano With A Very" is 23, so the space after it
    // is the 24th and shows before the closing quote.
    EXPECT_EQ(out.changes, Json::array({PIANO + " is now called 'Grand Piano With A Very '"}));
    EXPECT_TRUE(out.counts.empty());
    EXPECT_EQ(label_object(params, out), "Renamed 'Piano' to 'Grand Piano With A Very '");
    const Bytes after = proved(duderu_set(), RENAME_OBJECT, params);
    // Reading the name back drops trailing spaces, so 23 characters return from the 24 that were
    // kept.
    EXPECT_EQ(context_of(after).name(Coord{"Program", USER_A, 1}), "Grand Piano With A Very");
    ResolveContext number_ctx = context_of(duderu_set());
    // The new name is read from the report, where the number already appears as text.
    EXPECT_EQ(resolve_rename(number_ctx, Json{{"item", prog(USER_A, 1)}, {"name", 123}}).info["report"][0]["newName"], "123");
}

// ---------------------------------------------------------------------------------------------

TEST(InitialiseObject, RefusalsInOrder) {
    const std::string in_use = "2 Combination parts and 1 Set List slot use it. Choose what they play instead (another "
                               "sound), clear those Set List slots, or keep it.";
    const Json repoint{{"item", prog(USER_A, 1)}, {"resolution", "repoint"}};
    // Each call copies the shared request before adding its target, so the cases cannot change one
    // another.
    auto to = [&](Json target) {
        Json params = repoint;
        params["to"] = std::move(target);
        return params;
    };
    // "KEEP" and " Clear" show that the choice is read without regard to case or outer spaces.
    // Clearing is refused while a part plays the sound, and that message counts only the 2 parts,
    // because the Set List slot could have been cleared.
    expect_refusals(resolve_init, duderu_set(),
                    {{"no item", Json::object(), "Init", "Choose a sound for the sound to set to Init."},
                     {"not in file", Json{{"item", prog(40, 0)}}, "Init", "It is not in this set's file."},
                     {"already empty", Json{{"item", prog(USER_A, 6)}}, "Program USER-A 006", "It is already empty."},
                     {"factory", Json{{"item", prog(0, 1)}}, "Program INT-A 001 'Factory'", FACTORY},
                     {"in use, keep", Json{{"item", prog(USER_A, 1)}, {"resolution", "KEEP"}}, PIANO, in_use},
                     {"clear with parts", Json{{"item", prog(USER_A, 1)}, {"resolution", " Clear"}}, PIANO,
                      "2 Combination parts use it. Only Set List slots can be cleared: choose another sound for the "
                      "others, or keep it."},
                     {"repoint unreadable", to("x"), PIANO, "Choose a sound for the sound they play instead."},
                     {"repoint to itself", to(prog(USER_A, 1)), PIANO, "Choose another Program of this set for them to play."},
                     {"repoint to a Combination", to(combi(1)), PIANO, "Choose another Program of this set for them to play."},
                     {"repoint to empty", to(prog(USER_A, 6)), PIANO,
                      "Program USER-A 006 is empty: choose a sound for them to play."}});
    ResolveContext ctx = context_of(duderu_set());
    // Nothing uses Strings, so without this mark the Init would go through. The entry in placed is
    // the sole cause of the refusal.
    ctx.placed.insert(Coord{"Program", USER_A, 2});
    EXPECT_EQ(resolve_init(ctx, Json{{"item", prog(USER_A, 2)}}).refused, Json::array({refusal(STRINGS, PLACED_REASON)}));
    // The in-use refusal keeps who uses it beside the sentence.
    ResolveContext used_ctx = context_of(duderu_set());
    // With no choice given, a sound in use is refused. The count and rows of its users come back
    // with the refusal, so a caller can show them without another search.
    const Resolution used = resolve_init(used_ctx, Json{{"item", prog(USER_A, 1)}});
    EXPECT_EQ(used.counts, (Json{{"users", 3}}));
    EXPECT_EQ(used.info["users"].size(), 3u);
    EXPECT_FALSE(used.does_something());
}

TEST(InitialiseObject, UnusedClearedAndRepointedAllProved) {
    // Nothing uses Strings: Init at once, whatever the choice.
    const Json unused{{"item", prog(USER_A, 2)}, {"resolution", "clear"}};
    // The choice says what to do with users. Strings has none, so "clear" has no effect and no Set
    // List change is planned.
    ResolveContext ctx = context_of(duderu_set());
    const Resolution out = resolve_init(ctx, unused);
    EXPECT_EQ(out.changes, Json::array({STRINGS + " becomes an Init Program"}));
    EXPECT_EQ(out.counts, (Json{{"users", 0}, {"initialised", 1}}));
    EXPECT_TRUE(out.redirects.empty() && out.set_list.empty());
    EXPECT_EQ(label_object(unused, out), "Set 'Strings' to Init");
    EXPECT_EQ(context_of(proved(duderu_set(), INIT_OBJECT, unused)).name(Coord{"Program", USER_A, 2}), "Init Program");

    // Repoint: every user of Piano now plays Strings.
    const Json repoint{{"item", prog(USER_A, 1)}, {"resolution", "Repoint "}, {"to", prog(USER_A, 2)}};
    // The capital letter and trailing space in the choice are accepted here as well.
    ResolveContext rctx = context_of(duderu_set());
    const Resolution pointed = resolve_init(rctx, repoint);
    ASSERT_TRUE(pointed.refused.empty()) << pointed.refused.dump();
    // Each redirect is a pair of old and new coordinate. Users are pointed at the new sound before
    // they could be left playing an Init Program.
    EXPECT_EQ(pointed.redirects, Json::array({Json::array({Coord{"Program", USER_A, 1}.to_list(),
                                                           Coord{"Program", USER_A, 2}.to_list()})}));
    // The first line tells what happens to the slot and the second what happens to its users, in
    // that fixed order.
    EXPECT_EQ(pointed.changes, Json::array({PIANO + " becomes an Init Program",
                                            "2 Combination parts and 1 Set List slot that played " + PIANO +
                                                " now play " + STRINGS}));
    EXPECT_EQ(pointed.info["report"][0]["toName"], "Strings");
    const Bytes after = proved(duderu_set(), INIT_OBJECT, repoint);
    // Strings had no references before, so these 3 are the ones taken over from Piano.
    EXPECT_EQ(context_of(after).index.refs_to(Coord{"Program", USER_A, 2}).size(), 3u);

    // Clear: a Combination only a Set List slot plays.
    PcgFixture set(PcgModel::Duderu);
    // Unlike the bare set of the move test, this one holds Init Combinations, because the emptied
    // slot must be filled from one of them.
    Bytes init_combi = testkit::pcg_combination_record(PcgModel::Duderu, "Init Combination", {});
    auto& bank = set.combination_bank(PcgIdentity::user(0));
    bank.name(1, "Solo");
    for (std::size_t slot = 2; slot < 10; ++slot) bank.object(slot, init_combi).name(slot, "Init Combination");
    // The bank number in a Set List slot is not the Combination's coordinate bank: type 0 with
    // bank 0 resolves to Combination USER-A, which is bank 7 in a Coord.
    set.sbk1(128).slot(2, 7, {.name = "Solo", .type = 0, .bank = 0, .patch = 1});
    const Bytes lists = set.bytes();
    const Json clear{{"item", combi(1)}, {"resolution", "clear"}};
    ResolveContext cctx = context_of(lists);
    const Resolution cleared = resolve_init(cctx, clear);
    ASSERT_TRUE(cleared.refused.empty()) << cleared.refused.dump();
    // The plan names the slot as list 2, slot 7 within one file, while the report below gives just
    // those two numbers.
    EXPECT_EQ(cleared.set_list, (Json{{"file", "primary"}, {"slots", Json::array({Json::array({2, 7, -1, -1})})}}));
    ASSERT_EQ(cleared.changes.size(), 2u);
    EXPECT_EQ(cleared.changes[1], "Set List 002 slot 007 is cleared (it played Combination USER-A 001 'Solo')");
    EXPECT_EQ(cleared.info["report"][0]["cleared"], Json::array({Json::array({2, 7})}));
    proved(lists, INIT_OBJECT, clear);
}

// ---------------------------------------------------------------------------------------------

TEST(ReplaceObject, RefusalsAndAReplacementProved) {
    // The other set: the same keyboard, with another sound named "New Piano" at USER-A 001.
    const Bytes other = whole_set(PcgModel::Duderu, testkit::pcg_program_record(PcgModel::Duderu, {.name = "New Piano"}));
    // The donor function refers to this set and to the one above by reference, so both must live
    // as long as the contexts that use it.
    const Bytes& nautilus = nautilus_set();
    // Installs a lookup from package id to the bytes of another set. An unknown id gives no value,
    // which the "no donor" case relies on.
    auto donors = [&](ResolveContext& ctx) {
        ctx.donor = [&](std::string_view id) -> std::optional<Bytes> {
            if (id == "other") return other;
            if (id == "nautilus") return nautilus;
            return std::nullopt;
        };
    };
    // The same coordinate serves as the slot to replace and the sound to bring in. They are not
    // the same sound, because the second is looked up in the donor set.
    const Json item = prog(USER_A, 1);
    // The first two cases carry no donor id and still get the message about their own fault, so
    // those checks come before the search for a donor.
    const std::vector<RefusalCase> cases{
        {"no from", Json{{"item", item}}, "Replace", "Choose a sound for the sound to bring in."},
        {"not here", Json{{"item", prog(40, 1)}, {"from", item}}, "Replace", "It is not in this set's file."},
        {"factory", Json{{"item", prog(0, 1)}, {"from", item}, {"donorPackageId", "other"}}, "Program INT-A 001 'Factory'",
         FACTORY},
        {"no donor", Json{{"item", item}, {"from", item}, {"donorPackageId", "gone"}}, PIANO,
         "Choose a sound of another imported set."},
        {"other model", Json{{"item", item}, {"from", item}, {"donorPackageId", "nautilus"}}, PIANO,
         std::string(OTHER_MODEL_REASON)},
        {"other kind", Json{{"item", item}, {"from", combi(1)}, {"donorPackageId", "other"}}, PIANO,
         "That Combination is not in the other set's file."},
    };
    // This loop stands in for expect_refusals, whose contexts have no donor lookup.
    for (const RefusalCase& c : cases) {
        ResolveContext ctx = context_of(duderu_set());
        donors(ctx);
        const Resolution out = resolve_replace(ctx, c.params);
        EXPECT_EQ(out.refused, Json::array({refusal(c.item, c.reason)})) << c.name;
        EXPECT_FALSE(out.does_something()) << c.name;
    }

    const Json params{{"item", item}, {"from", item}, {"donorPackageId", "other"}};
    ResolveContext ctx = context_of(duderu_set());
    donors(ctx);
    const Resolution out = resolve_replace(ctx, params);
    ASSERT_TRUE(out.refused.empty()) << out.refused.dump();
    // The slot keeps its coordinate, so its 3 users need no rewriting and simply play the new
    // sound. The set is called 'the other set' because this context has no name for it.
    EXPECT_EQ(out.changes, Json::array({PIANO + " is replaced by 'New Piano' from 'the other set' (2 Combination parts "
                                                "and 1 Set List slot now play it)"}));
    EXPECT_EQ(out.counts, (Json{{"replaced", 1}, {"users", 3}}));
    EXPECT_EQ(label_object(params, out), "Replaced 'Piano' with 'New Piano'");

    ResolveContext made_ctx = context_of(duderu_set());
    donors(made_ctx);
    // The steps of proved are repeated here because its context has no donor, without which the
    // edit would be refused.
    const set_tidying::MadeOp made = set_tidying::make_op(made_ctx, REPLACE_OBJECT, params);
    Json recipe = set_tidying::new_recipe("SET.PCG", set_tidying::sha256_bytes(ByteView(duderu_set())));
    recipe["ops"].push_back(made.entry);
    // The replay receives only this set and the recipe, so the recorded entry must itself carry
    // the record that was brought in.
    const Bytes after = set_tidying::apply_recipe(duderu_set(), recipe);
    EXPECT_EQ(testkit::check_pcg(after).problems, std::vector<std::string>{});
    EXPECT_EQ(context_of(after).name(Coord{"Program", USER_A, 1}), "New Piano");
}

TEST(ReplaceObject, SampleTests) {
    const Bytes rom = testkit::pcg_program_record(
        PcgModel::Duderu, {.name = "Rom", .hd1_zones = {{.bank_field = testkit::pcg_numbered_bank_field(1), .number = 5}}});
    // The two Programs differ, apart from their names, only in the bank number of the zone: 1 does
    // not count as own samples and 3 does.
    EXPECT_FALSE(plays_own_samples(ByteView(rom), std::nullopt));
    const Bytes sampled = testkit::pcg_program_record(
        PcgModel::Duderu, {.name = "Own", .hd1_zones = {{.bank_field = testkit::pcg_numbered_bank_field(3), .number = 5}}});
    EXPECT_TRUE(plays_own_samples(ByteView(sampled), std::nullopt));
    // No bytes means no sample reference, and that passes as ROM only.
    EXPECT_TRUE(rom_only("WaveSequence", ByteView(Bytes{})));
    const Bytes sampling_kit =
        testkit::pcg_drum_kit_record("K", {{.key = 0, .layer = 0, .field = testkit::pcg_numbered_bank_field(2), .number = 1}});
    // The check takes the kit from its fifth byte on, so the first four bytes of the built record
    // are skipped.
    EXPECT_FALSE(rom_only("DrumKit", ByteView(sampling_kit).sub(4)));
    const Bytes rom_kit =
        testkit::pcg_drum_kit_record("K", {{.key = 0, .layer = 0, .field = testkit::pcg_numbered_bank_field(4), .number = 1}});
    // Again only the bank number differs: 2 makes the kit fail the check and 4 lets it pass.
    EXPECT_TRUE(rom_only("DrumKit", ByteView(rom_kit).sub(4)));
}

// ---------------------------------------------------------------------------------------------

TEST(EditLabels, FromTheReportOnly) {
    // Makes a resolution that holds nothing but one report entry, which shows that a label needs
    // no moves, counts or changes.
    auto with = [](Json report) {
        Resolution r;
        r.info = Json{{"report", Json::array({std::move(report)})}};
        return r;
    };
    Resolution empty_report;
    empty_report.info = Json{{"report", Json::array()}};
    // A missing name still gives a readable label: 'a sound' for an empty one, 'an empty slot' for
    // the absent second side of a swap. The action must match exactly, so "Move" with a capital
    // falls back to the general label, as do an absent and an empty report.
    const std::vector<std::pair<Resolution, std::string>> cases{
        {with(Json{{"action", "move"}, {"name", ""}}), "Moved 'a sound'"},
        {with(Json{{"action", "swap"}, {"name", "A"}}), "Swapped 'A' and 'an empty slot'"},
        {with(Json{{"action", "init"}, {"name", "Brush Kit"}}), "Set 'Brush Kit' to Init"},
        {with(Json{{"action", "copy"}, {"name", "C"}}), "Copied 'C'"},
        {with(Json{{"action", "rename"}, {"name", "C"}, {"newName", "D"}}), "Renamed 'C' to 'D'"},
        {with(Json{{"action", "replace"}, {"name", "C"}, {"newName", "D"}}), "Replaced 'C' with 'D'"},
        {with(Json{{"action", "Move"}, {"name", "C"}}), "Edited a sound"},
        {Resolution{}, "Edited a sound"},
        {empty_report, "Edited a sound"},
    };
    // The parameters are an empty object, so a label that took a name from the request would fail
    // here.
    for (const auto& [resolution, label] : cases) EXPECT_EQ(label_object(Json::object(), resolution), label);
}

}  // namespace
}  // namespace quorvex::bank_editing
