// "initialiseUnused": which chosen sounds are set to Init, and why each other one is left alone.
#include <gtest/gtest.h>

#include "core/tidy/set_tidying.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex::set_tidying {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Builds one small set in memory, asks for chosen slots to be set to Init, and compares the
// resulting lists, counts and label with what the set's own references demand. The set from
// init_set goes through init_context, which indexes it and supplies the Init records to copy, and
// the resolver then reads both from that context. The first tests look only at the decision, while
// the last one carries it out and reads the changed bytes back. The slots in init_set are what the
// expected refusals depend on, so moving a name or a part there changes the answers in several
// tests.
constexpr std::uint8_t USER_A = 17;
constexpr std::int64_t COMBI_USER_A = 7;
// The mode stands above the low five bits of its byte, so 3 << 5 stores 96. The part carrying it
// names a Program without playing it.
constexpr std::uint8_t EXT_MODE = 3 << 5;
constexpr std::uint8_t OFF_MODE = 0;

// A DUDERU set. INT-A Program 001 "Factory". USER-A Programs: 001 "Lead" and 002 "Bass" (only
// Combination 001 "Duo" plays them), 003 "Pad" (only Combination 002 "Listed" plays it, which a Set
// List slot holds), 004 "Outboard" (only a part sent to an external instrument names it), 005 an
// Init Program, 006 "Muted" (a switched-off part holds it), 007 "Placed", 008 "Spare". USER-A
// Combinations: 001 "Duo", 002 "Listed", 003 "Keeper" (the external and the switched-off part),
// 004 an Init Combination, 005 "Spare Combi".
Bytes init_set() {
    // Names are laid from slot 0, so "Zero" takes 0 and "Lead" falls on 001. Without that first
    // name every Program would sit one slot lower than the tests ask for.
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::internal(0)).name(1, "Factory");
    set.program_bank(PcgIdentity::user(0))
        .names({"Zero", "Lead", "Bass", "Pad", "Outboard", "Init Program", "Muted", "Placed", "Spare"});
    // Each part goes into a finished record, so a Combination here plays just the Programs listed
    // for it. All of them point at bank 17, the bank whose Programs the tests choose.
    auto combi = [](std::string_view name, std::vector<testkit::PcgTimbreEntry> timbres) {
        Bytes record = testkit::pcg_combination_record(PcgModel::Duderu, name, {});
        testkit::pcg_put_timbre_entries(record, timbres);
        return record;
    };
    // The closing names call starts at slot 1 and repeats the first three names, so its fourth and
    // fifth land on 004 and 005. Those two get no part of their own and serve as the Init source
    // and the spare.
    set.combination_bank(PcgIdentity::user(0))
        .object(1, combi("Duo", {{.index = 0, .program_slot = 1, .bank_id = USER_A},
                                  {.index = 1, .program_slot = 2, .bank_id = USER_A}}))
        .object(2, combi("Listed", {{.index = 0, .program_slot = 3, .bank_id = USER_A}}))
        .object(3, combi("Keeper", {{.index = 0, .program_slot = 4, .bank_id = USER_A, .mode = EXT_MODE},
                                     {.index = 1, .program_slot = 6, .bank_id = USER_A, .mode = OFF_MODE}}))
        .names({"Duo", "Listed", "Keeper", "Init Combination", "Spare Combi"}, 1);
    // Bank 7 and patch 2 point at "Listed", which gives that Combination a use outside the
    // Programs and Combinations.
    set.sbk1(1).slot(0, 0, {.name = "Listed", .type = 0, .bank = static_cast<int>(COMBI_USER_A), .patch = 2});
    return set.bytes();
}

// Takes Json for all three values, so a case can also pass a bank as text or a slot as a fraction.
Json item(Json kind, Json bank, Json slot) { return Json{{"kind", kind}, {"bank", bank}, {"slot", slot}}; }
Json program(std::int64_t slot) { return item("Program", USER_A, slot); }
Json combination(std::int64_t slot) { return item("Combination", COMBI_USER_A, slot); }
// The resolver answers with plain arrays in this order, unlike the maps it is given.
Json init_at(const char* kind, std::int64_t bank, std::int64_t slot) { return Json::array({kind, bank, slot}); }
Json refusal(const std::string& what, const std::string& reason) { return Json{{"item", what}, {"reason", reason}}; }

// An object as a tidy writes it: from its name on.
Bytes whole_object(const ResolveContext& ctx, const Bytes& pcg, const Coord& coord) {
    // Both lookups are used without a check, so the coordinate must exist in the index and its
    // object must lie whole in the bytes.
    return *object_record(pcg, *ctx.index.objects.find(coord));
}

// The set's own Init Program and Init Combination serve as the records to copy.
ResolveContext init_context(const Bytes& pcg) {
    ResolveContext ctx = context_for({{"primary", pcg}});
    const Bytes program_init = whole_object(ctx, pcg, Coord{"Program", USER_A, 5});
    const Bytes combination_init = whole_object(ctx, pcg, Coord{"Combination", COMBI_USER_A, 4});
    // The records are captured by value because the context is returned and the hook is called
    // after these locals are gone. It looks at the kind alone, so any other kind gets the Program
    // record.
    ctx.find_init = [=](std::string_view kind, std::string_view, std::int64_t) -> std::optional<Bytes> {
        return kind == "Combination" ? combination_init : program_init;
    };
    // Program 007 has no user inside the set. This entry is the one thing that keeps it from being
    // set to Init.
    ctx.placed = {Coord{"Program", USER_A, 7}};
    return ctx;
}

const std::string USED_BY_ONE_PART = "1 Combination part in this set uses it.";

// Whether a Program is free depends on what else is chosen: "Lead" is refused alone, yet accepted
// when "Duo" goes in the same request.
TEST(SetTidyingInitialiseUnused, EachItemIsSetToInitOrRefusedWithItsReason) {
    const Bytes pcg = init_set();
    struct Case {
        const char* name;
        // The last case shows how loosely an item is read: "COMBINATIONS", " 7 " and 5.7 become
        // Combination 7, slot 5, and Program 8 asked for twice gives one entry.
        Json items;
        Json initialise;
        // Holds the readable name and the exact reason, so a changed wording fails here too.
        Json refused;
    };
    // Expected lists stand in the resolver's order, not always the order of choice. Programs 2 and
    // 1 chosen around Combination 1 come out as the Combination and then Programs 1 and 2.
    // "Listed" is likewise refused before "Pad", since the fate of a Combination settles whether
    // its Programs are still in use.
    const std::vector<Case> cases{
        {"a Combination and the Programs only it plays go together",
         Json::array({program(2), combination(1), program(1), program(8)}),
         Json::array({init_at("Combination", 7, 1), init_at("Program", 17, 1), init_at("Program", 17, 2), init_at("Program", 17, 8)}),
         Json::array()},
        {"without their Combination the Programs stay in use", Json::array({program(1), program(2)}), Json::array(),
         Json::array({refusal("Program USER-A 001 'Lead'", USED_BY_ONE_PART),
                      refusal("Program USER-A 002 'Bass'", USED_BY_ONE_PART)})},
        {"a listed Combination keeps its Program, whatever the order", Json::array({program(3), combination(2)}),
         Json::array(),
         Json::array({refusal("Combination USER-A 002 'Listed'", "1 Set List slot in this set uses it."),
                      refusal("Program USER-A 003 'Pad'", USED_BY_ONE_PART)})},
        {"an external part does not play; a switched-off part still does", Json::array({program(4), program(6)}),
         Json::array({init_at("Program", 17, 4)}), Json::array({refusal("Program USER-A 006 'Muted'", USED_BY_ONE_PART)})},
        {"placed and already empty", Json::array({program(7), program(5)}), Json::array(),
         Json::array({refusal("Program USER-A 007 'Placed'", "It is placed in your Plexa."),
                      refusal("Program USER-A 005 'Init Program'", "It is already empty.")})},
        {"items that cannot be read or named",
         Json::array({item("Prog", 17, 8), Json{{"bank", 17}, {"slot", 8}}, item("Program", "17", "x"), "hello",
                      item("Program", 17, 200), item("Program", 0, 1), item("COMBINATIONS", " 7 ", 5.7), program(8),
                      item("program", 17, 8)}),
         Json::array({init_at("Combination", 7, 5), init_at("Program", 17, 8)}),
         Json::array({refusal("Prog", "Only Programs and Combinations can be set to Init here."),
                      refusal("", "Only Programs and Combinations can be set to Init here."),
                      refusal(R"({"kind":"Program","bank":"17","slot":"x"})", "We could not read this item."),
                      refusal("hello", "We could not read this item."),
                      refusal("Program USER-A 200", "It is not in this set's file."),
                      refusal("Program INT-A 001 'Factory'", std::string(FACTORY_BANK_REASON))})},
    };
    for (const Case& c : cases) {
        // The resolver takes the context by non-const reference, so each case gets a fresh one and
        // cannot influence the next.
        ResolveContext ctx = init_context(pcg);
        const Resolution out = resolve_initialise_unused(ctx, Json{{"items", c.items}});
        EXPECT_EQ(out.initialise, c.initialise) << c.name;
        EXPECT_EQ(out.refused, c.refused) << c.name;
        // One sentence per slot set to Init; refusals add none.
        EXPECT_EQ(out.changes.size(), c.initialise.size()) << c.name;
        std::int64_t combinations = 0;
        // The comparison adds 1 or 0. The first case has four entries with one Combination, which
        // leaves 3 for the Programs.
        for (const Json& slot : c.initialise) combinations += slot[0] == "Combination";
        EXPECT_EQ(out.counts, (Json{{"programs", static_cast<std::int64_t>(c.initialise.size()) - combinations},
                                    {"combinations", combinations},
                                    {"refused", c.refused.size()}}))
            << c.name;
        // Refusals alone do not count as doing something.
        EXPECT_EQ(out.does_something(), !c.initialise.empty()) << c.name;
    }
}

TEST(SetTidyingInitialiseUnused, ChangesPoolsLabelsAndTheFactoryBanks) {
    const Bytes pcg = init_set();
    ResolveContext ctx = init_context(pcg);
    const Resolution out = resolve_initialise_unused(ctx, Json{{"items", Json::array({program(8), combination(5)})}});
    EXPECT_EQ(out.changes, Json::array({"Combination USER-A 005 'Spare Combi' becomes an Init Combination.",
                                        "Program USER-A 008 'Spare' becomes an Init Program."}));
    // One Program and one Combination need two different Init records, each stored once under its
    // own key.
    ASSERT_EQ(out.inits.size(), 2u);
    for (const auto& [key, record] : out.inits.items()) {
        // The key ends in the record's size after the last bar, and the text is checked against
        // the padded base64 length for that size. For 4960 bytes this is (4960 + 2) / 3 * 4 = 6616
        // characters.
        const std::size_t size = std::stoul(key.substr(key.rfind('|') + 1));
        EXPECT_EQ(record.get<std::string>().size(), (size + 2) / 3 * 4) << key;
    }
    EXPECT_EQ(label_initialise_unused(Json::object(), out), "Set 2 unused sounds to Init");
    // A hand-made result with one entry is enough here, because the label takes its number and its
    // singular form from the result.
    Resolution one;
    one.initialise.push_back(init_at("Program", 17, 8));
    EXPECT_EQ(label_initialise_unused(Json::object(), one), "Set 1 unused sound to Init");

    // Missing, null and empty items all mean that nothing was chosen, and none of them is an
    // error.
    for (const Json& params : {Json::object(), Json{{"items", nullptr}}, Json{{"items", Json::array()}}}) {
        const Resolution none = resolve_initialise_unused(ctx, params);
        EXPECT_TRUE(none.initialise.empty());
        EXPECT_TRUE(none.inits.empty());
        EXPECT_EQ(none.counts, (Json{{"programs", 0}, {"combinations", 0}, {"refused", 0}}));
        EXPECT_EQ(label_initialise_unused(params, none), "Set 0 unused sounds to Init");
    }
    // The same Program is refused in the table of cases; the flag in the parameters is what lets
    // it through.
    const Resolution factory =
        resolve_initialise_unused(ctx, Json{{"items", Json::array({item("Program", 0, 1)})}, {"includeFactoryBanks", true}});
    EXPECT_EQ(factory.initialise, Json::array({init_at("Program", 0, 1)}));

    // Three bytes cannot fill a slot of either kind, so this record is treated as if none had been
    // found. It replaces the hook for this context, so checks that need real Init records must
    // come before it.
    ctx.find_init = [](std::string_view, std::string_view, std::int64_t) { return std::optional<Bytes>(Bytes(3, 0)); };
    const Resolution no_init = resolve_initialise_unused(ctx, Json{{"items", Json::array({program(8), combination(5)})}});
    EXPECT_EQ(no_init.refused,
              Json::array({refusal("Program USER-A 008 'Spare'", "We found no empty Program of this kind in your sets to copy."),
                           refusal("Combination USER-A 005 'Spare Combi'",
                                   "We found no empty Combination of this kind in your sets to copy.")}));
}

// With one Combination unreadable, no Program can be shown to be unused, so a single warning
// stands in for separate refusals.
TEST(SetTidyingInitialiseUnused, OnABlindSetProgramsAreLeftOutQuietly) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::user(0)).names({"Zero", "Lonely"});
    set.combination_bank(PcgIdentity::user(0)).names({"Zero", "Spare Combi"});
    // An object size of 1000 makes this second bank unreadable as Combinations, which is what
    // turns the index blind.
    set.combination_bank(PcgIdentity::user(1)).object_size(1000).names({"Odd", "Odd Too"});
    const Bytes pcg = set.bytes();
    ResolveContext ctx = context_for({{"primary", pcg}});
    ASSERT_TRUE(ctx.index.blind);
    // This set holds no Init objects, so the "Zero" objects are lent as records of the right size.
    const Bytes program_record = whole_object(ctx, pcg, Coord{"Program", USER_A, 0});
    const Bytes combination_record = whole_object(ctx, pcg, Coord{"Combination", COMBI_USER_A, 0});
    ctx.find_init = [&](std::string_view kind, std::string_view, std::int64_t) -> std::optional<Bytes> {
        return kind == "Combination" ? combination_record : program_record;
    };
    // A text item is refused as unreadable on an ordinary set, but here it too passes without a
    // refusal.
    const Resolution out =
        resolve_initialise_unused(ctx, Json{{"items", Json::array({program(1), combination(1), "text"})}});
    EXPECT_EQ(out.warnings, Json::array({"A Combination of this set could not be read, so we cannot tell which Programs "
                                         "it plays: Programs are left as they are."}));
    EXPECT_EQ(out.initialise, Json::array({init_at("Combination", 7, 1)}));
    EXPECT_TRUE(out.refused.empty());
}

// "Duo" still plays Program 001, so the label counts 0 even though one item was asked for.
TEST(SetTidyingInitialiseUnused, RegisteredAndLabelledThroughTheRegistry) {
    ResolveContext ctx = init_context(init_set());
    const Json op{{"type", "initialiseUnused"}, {"params", Json{{"items", Json::array({program(1)})}}}};
    const Resolution out = resolve_op(ctx, op);
    EXPECT_EQ(op_label(op, out), "Set 0 unused sounds to Init");
}

TEST(SetTidyingInitialiseUnused, AppliedTheSlotsHoldTheInitRecordsAndTheFileReadsBackWhole) {
    const Bytes pcg = init_set();
    ResolveContext ctx = init_context(pcg);
    FileBuffers trial;
    // The trial buffers receive the changed file, while the context keeps the source bytes for the
    // replay further down.
    const MadeOp made = make_op(ctx, "initialiseUnused",
                                Json{{"items", Json::array({combination(1), program(1), program(2), program(8)})}}, &trial);
    EXPECT_EQ(made.entry["label"], "Set 4 unused sounds to Init");
    const Bytes& changed = trial.at("primary");
    // Bank checksums are mended when the whole recipe is replayed; everything else reads back whole.
    std::vector<std::string> problems = testkit::check_pcg(changed).problems;
    std::erase_if(problems, [](const std::string& problem) { return problem.find("checksum") != std::string::npos; });
    EXPECT_EQ(problems, std::vector<std::string>{});
    // The recipe carries the digest of the source bytes and is replayed on those, not on the trial
    // result.
    Json recipe = new_recipe("SET.PCG", sha256_bytes(ByteView(pcg)));
    recipe["ops"].push_back(made.entry);
    const Bytes replayed = apply_recipe(pcg, recipe);
    EXPECT_EQ(testkit::check_pcg(replayed).problems, std::vector<std::string>{});
    const ResolveContext after = context_for({{"primary", changed}});
    for (const Coord& slot : {Coord{"Program", USER_A, 1}, Coord{"Program", USER_A, 2}, Coord{"Program", USER_A, 8}}) {
        EXPECT_EQ(after.name(slot), "Init Program");
        // The whole object, its last four bytes in the next slot included.
        EXPECT_EQ(whole_object(after, changed, slot), whole_object(after, changed, Coord{"Program", USER_A, 5}));
    }
    // A second pass finds nothing left to do: the fixed point holds.
    ResolveContext again = init_context(changed);
    const Resolution second = resolve_initialise_unused(again, Json{{"items", Json::array({program(1), program(2)})}});
    EXPECT_FALSE(second.does_something());
}

}  // namespace
}  // namespace quorvex::set_tidying
