// The Set List operations of Edit my set: refusals, change lines, counts, labels, and the
// payloads applied to generated sets and read back.
#include "core/edit/bank_editing_lists.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using bank_editing::Lists;
using set_tidying::FileBuffers;
using set_tidying::ResolveContext;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sbk1Slot;

// Both copies of every list: each SDB1 entry carries its SBK1 record's four reference bytes.
void add_lists(PcgFixture& pcg) {
    // Four lists in each copy. Lists 1 and 3 get no slots, which gives the tests empty targets to
    // copy and move to.
    auto& lists = pcg.sbk1(4);
    auto& db = pcg.sdb1(4);
    // List 1 is named just like its own number, so it counts as still having its default name.
    lists.list_name(0, "Live").list_name(1, "Set List 001");
    db.list_name(0, "Live").list_name(1, "Set List 001");
    // List, slot, record. "Pad 10" stands before "Pad 2" so that a sort has to tell number order
    // from text order, and the filled slot 127 leaves list 0 no room for an insert.
    const std::tuple<std::size_t, std::size_t, Sbk1Slot> slots[] = {
        {0, 0, {.name = "", .bank = 0, .patch = 1}},  // plays "Warm Keys"
        {0, 1, {.name = "Grand Piano", .bank = 0, .patch = 0}},
        {0, 2, {.name = "Pad 10", .bank = 0, .patch = 2}},
        {0, 5, {.name = "Pad 2", .bank = 0, .patch = 2}},
        {0, 127, {.name = "Last", .bank = 0, .patch = 0}},
        {2, 0, {.name = "Other", .bank = 0, .patch = 1}},
    };
    // Remembers what went into SBK1, so the SDB1 pass below can copy the same records.
    std::map<std::pair<std::size_t, std::size_t>, Sbk1Slot> records;
    for (const auto& [list, slot, record] : slots) {
        lists.slot(list, slot, record);
        records[{list, slot}] = record;
    }
    // Writes all 4 x 128 = 512 entries, not only the six filled ones, so the empty slots match
    // their records as well.
    for (std::size_t list = 0; list < 4; ++list) {
        for (std::size_t slot = 0; slot < 128; ++slot) {
            auto given = records.find({list, slot});
            const Sbk1Slot record = given == records.end() ? Sbk1Slot{} : given->second;
            db.slot(list, slot, testkit::sdb1_copy_of(record));
        }
    }
}

// The Programs stay in the primary file either way; with a companion only the lists move out, so
// finding the name of a slot's sound then has to cross from one file to the other.
FileBuffers make_set(PcgModel model, bool companion) {
    PcgFixture pcg(model);
    auto& bank = pcg.program_bank(PcgIdentity::internal(0)).count(4);
    // Each Program gets its own fill seed, so no two hold the same data.
    bank.object(0, testkit::pcg_program_record(model, {.name = "Grand", .fill_seed = 1}))
        .object(1, testkit::pcg_program_record(model, {.name = "Warm Keys", .fill_seed = 2}))
        .object(2, testkit::pcg_program_record(model, {.name = "Pad", .fill_seed = 3}))
        .object(3, testkit::pcg_program_record(model, {.name = "Bass", .fill_seed = 4}));
    if (!companion) add_lists(pcg);
    // The bytes are taken only after the lists were added; any earlier and the primary file would
    // lack them.
    FileBuffers files{{"primary", pcg.bytes()}};
    if (companion) {
        PcgFixture lists(model);
        add_lists(lists);
        files["companion"] = lists.bytes();
    }
    return files;
}

ResolveContext context(PcgModel model = PcgModel::Nautilus, bool companion = false) {
    // The operations must be registered before find_op or make_op can look them up by type. This
    // runs for every context, so registering again has to be harmless.
    bank_editing::register_list_operations();
    return set_tidying::context_for(make_set(model, companion));
}

Json refusal(const set_tidying::Resolution& r) { return r.refused; }

TEST(SetListsView, ViewChecksAndNames) {
    ResolveContext ctx = context();
    Lists lists(ctx);
    EXPECT_EQ(lists.file, "primary");
    // A number given as text is accepted.
    EXPECT_EQ(lists.check_list("2"), 2);
    struct Case {
        Json value;
        bool slot;
        std::string message;
    };
    // The slot flag chooses which check runs. Numbers are padded to three places with the sign
    // included, so 7 reads 007 and -5 reads -05. For slots, 128 and -1 are the first values
    // outside the range on either side.
    for (const Case& c : std::vector<Case>{{Json(), false, "Choose a Set List."},
                                           {"x", false, "Choose a Set List."},
                                           {7, false, "There is no Set List 007 in this set."},
                                           {-5, false, "There is no Set List -05 in this set."},
                                           {128, true, "A Set List has slots 000 to 127."},
                                           {-1, true, "A Set List has slots 000 to 127."},
                                           {"x", true, "Choose a slot."}}) {
        try {
            c.slot ? lists.check_slot(c.value) : lists.check_list(c.value);
            ADD_FAILURE() << c.message;
        } catch (const SetListError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // Slot 0 takes its name from the Program it plays, bank 0 slot 1.
    EXPECT_EQ(lists.slot_name(0, 0), "Warm Keys");
    // A label is the number plus the list's own name. List 1 shows the number once, as its name
    // would only repeat it.
    EXPECT_EQ(lists.label(0), "Set List 000 Live");
    EXPECT_EQ(lists.label(1), "Set List 001");
    EXPECT_TRUE(lists.default_named(1));
    EXPECT_TRUE(lists.list_empty(3));
    EXPECT_EQ(bank_editing::slot_words(lists, 0, 1), "slot 001 (Grand Piano)");
    // Lists finds out for itself which of the two files holds the Set Lists.
    EXPECT_EQ(Lists(context(PcgModel::Duderu, true)).file, "companion");
}

// The item names what was refused: the title of the operation when the request itself cannot be
// used, or the label of a list or slot when the trouble lies there.
struct RefuseCase {
    std::string type;
    Json params;
    std::string item;
    std::string reason;
};

TEST(SetListMove, RefusalsHoldOneEntryAndNothingElse) {
    ResolveContext ctx = context();
    // The block limits are tested one slot too far: 126 + 3, 121 + 8 and 100 + 29 all come to 129,
    // against 128 slots. A start that is given but null is refused even though a slot is given as
    // well. The first sort case has both a bad list and a bad order, and the list is reported, so
    // it is checked first. The refusals quote slot names in lower case.
    const std::vector<RefuseCase> cases{
        {"setListMove", {{"list", 9}, {"start", 0}, {"to", 1}}, "Move slots", "There is no Set List 009 in this set."},
        {"setListMove", {{"list", 0}, {"start", 126}, {"count", 3}, {"to", 0}}, "Move slots", "The block does not fit in the list."},
        {"setListMove", {{"list", 0}, {"start", Json()}, {"slot", 5}, {"to", 0}}, "Move slots", "Choose a slot."},
        {"setListMove", {{"list", 0}, {"start", 3}, {"count", Json::array({1})}, {"to", 0}}, "Move slots",
         "int() argument must be a string, a bytes-like object or a real number"},
        {"setListMove", {{"list", 0}, {"start", 3}, {"count", 2}, {"to", 0}, {"shift", false}}, "Set List 000 Live",
         "Slot 000 (warm keys) is in use. Choose empty slots, or say to write over them."},
        {"setListInsert", {{"list", 0}, {"at", 0}}, "Set List 000 Live",
         "Slot 127 (last) is at the end of the list, so there is no room to move it down."},
        {"setListInsert", {{"list", 0}, {"at", 121}, {"count", 8}}, "Insert slots", "There is no room for that many empty slots."},
        {"setListRemove", {{"list", 0}, {"at", 0}, {"count", "0"}}, "Remove slots", "The list has no such slots."},
        {"setListRemove", {{"list", 0}, {"at", 0}, {"count", Json::object({{"a", 1}})}}, "Remove slots",
         "int() argument must be a string, a bytes-like object or a real number"},
        {"setListSwapSlots", {{"list", 0}, {"a", 1}, {"b", 1}}, "Swap slots", "Choose two different slots."},
        {"setListSwapSlots", {{"list", 0}, {"listB", Json()}, {"a", 1}, {"b", 2}}, "Swap slots", "Choose a Set List."},
        {"setListCopySlots", {{"list", 0}, {"start", 0}, {"count", -1}, {"to", 3}}, "Copy slots", "The slots do not fit there."},
        {"setListCopySlots", {{"list", 0}, {"start", 0}, {"count", 3}, {"to", 1}}, "Set List 000 Live",
         "Slot 001 (grand piano) is in use. Choose empty slots, or say to write over them."},
        {"setListClear", {{"list", 0}, {"start", 100}, {"count", 29}}, "Clear", "The list has no such slots."},
        {"setListDuplicate", {{"list", 0}, {"to", 0}}, "Set List 000 Live", "Choose another list to copy it to."},
        {"setListDuplicate", {{"list", 0}, {"to", 2}}, "Set List 002",
         "This list holds sounds. Choose an empty list, or say to write over it."},
        {"setListRename", {{"list", 0}, {"name", "   "}}, "Set List 000 Live", "Type a name."},
        {"setListMoveList", {{"list", 0}, {"to", 2}}, "Set List 002",
         "This list holds sounds. Choose an empty list, or Swap the two lists."},
        {"setListSwapLists", {{"a", 1}, {"b", 1}}, "Swap Set Lists", "Choose two different lists."},
        {"setListSort", {{"list", 9}, {"by", "colour"}}, "Sort", "There is no Set List 009 in this set."},
        {"setListSort", {{"list", 0}, {"by", "colour"}}, "Set List 000 Live", "A Set List sorts by name."},
        {"setListSlotSettings", {{"list", 0}, {"slot", 3}, {"volume", 200}}, "Slot settings", "volume must be 0 to 127."},
        {"setListSlotSettings", {{"list", 0}, {"slot", 3}, {"color", 2}}, "Set List 000 Live slot 003",
         "This slot is empty: choose a sound for it first, then its name, colour or volume."},
        {"setListSettings", {{"list", 0}, {"eqBands", Json::array({1, 2})}}, "Set List settings",
         "The Graphic EQ has nine bands of -18 dB to +18 dB."},
        {"setListSettings", {{"list", 0}, {"controlMode", 1}}, "Set List settings",
         "The Control Surface choices of a Set List are a DUDERU's: a NAUTILUS keeps none."},
        {"setListAssign", {{"list", 0}, {"slot", 3}}, "Set List slot", "Choose a sound for the sound for the slot."},
        {"setListAssign", {{"list", 0}, {"slot", 3}, {"item", {{"kind", "Program"}, {"bank", 32}, {"slot", 0}}}},
         "Set List 000 Live slot 003", "A Set List cannot reach that bank (only banks up to USER-GG / t)."},
        {"setListAssign", {{"list", 0}, {"slot", 3}, {"item", {{"kind", "Program"}, {"bank", 5}, {"slot", 0}}}},
         "Set List 000 Live slot 003", "That sound is not in this set's file."},
    };
    // All cases share one context, so a refused operation must leave it as it was for the next.
    for (const RefuseCase& c : cases) {
        const set_tidying::OpSpec* spec = set_tidying::find_op(c.type);
        ASSERT_NE(spec, nullptr) << c.type;
        set_tidying::Resolution r = spec->resolve(ctx, c.params);
        // Exactly one entry: an operation stops at the first problem and does not gather several.
        EXPECT_EQ(refusal(r), Json::array({{{"item", c.item}, {"reason", c.reason}}})) << c.type << " " << c.params.dump();
        // A refusal must carry nothing that could be applied or shown as a change.
        EXPECT_TRUE(r.changes.empty() && r.counts.empty() && r.info.empty() && r.set_list.empty()) << c.params.dump();
    }
}

// One accepted operation with the line shown for it, its counts and the label of its recipe entry.
struct ChangeCase {
    std::string type;
    Json params;
    std::string line;
    Json counts;
    std::string label;
};

// The SBK1 record and the SDB1 entry of every slot name the same sound.
void expect_copies_agree(ByteView data) {
    // The layout is read afresh from the bytes given, so the offsets belong to the edited file.
    list_editing::ListLayout layout(data);
    for (const auto& [list, map] : layout.sdb) {
        for (std::int64_t slot = 0; slot < list_editing::SLOTS; ++slot) {
            const std::int64_t record = layout.slot_at(list, slot);
            const PcgSetListSlot& copy = map.slots[static_cast<std::size_t>(slot)];
            // An SBK1 record starts with a 24-byte name, followed by four reference bytes at 24 to
            // 27. SDB1 keeps the two apart, so each is compared at its own offset.
            EXPECT_TRUE(std::equal(data.begin() + record + 24, data.begin() + record + 28, data.begin() + copy.offset))
                << list << "/" << slot;
            EXPECT_TRUE(std::equal(data.begin() + record, data.begin() + record + 24, data.begin() + copy.name_offset))
                << list << "/" << slot;
        }
    }
}

TEST(SetListSort, OperationsAppliedReadBackWithBothCopiesInStep) {
    // The counts tell how far an edit reaches. Moving slot 2 to 5 touches slots 2 to 5, so 4;
    // moving two slots to another list touches two sources and two targets, also 4; swapping or
    // renumbering lists rewrites two whole lists, 2 x 128 = 256. The insert uses list 2, because
    // list 0 has its last slot filled and would be refused. The order "NAME" is accepted in
    // capitals, and the new name loses the spaces around it.
    const std::vector<ChangeCase> cases{
        {"setListMove", {{"list", 0}, {"start", 2}, {"to", 5}}, "Set List 000 Live: slot 002 moved to slot 005", {{"slots", 4}},
         "Moved Set List slots"},
        {"setListInsert", {{"list", 2}, {"at", 0}, {"count", 3}}, "Set List 002: 3 empty slots inserted at slot 000",
         {{"slots", 126}}, "Inserted empty Set List slots"},
        {"setListRemove", {{"list", 0}, {"at", 0}, {"count", 2}},
         "Set List 000 Live: slots 000-001 removed, the slots below close up (Warm Keys, Grand Piano)",
         {{"slots", 127}, {"removed", 2}}, "Removed Set List slots"},
        {"setListSwapSlots", {{"list", 0}, {"a", 0}, {"listB", 2}, {"b", 0}},
         "Set List 000 Live slot 000 (Warm Keys) and Set List 002 slot 000 (Other) swapped", {{"slots", 2}},
         "Swapped two Set List slots"},
        {"setListCopySlots", {{"list", 0}, {"start", 1}, {"count", 2}, {"toList", 3}, {"to", 10}, {"move", true}},
         "Set List 000 Live: 2 slots from 001 moved to Set List 003 slot 010", {{"slots", 4}}, "Moved Set List slots"},
        {"setListClear", {{"list", 0}, {"start", 100}}, "Set List 000 Live: 1 slot cleared", {{"slots", 1}, {"cleared", 1}},
         "Cleared Set List slots"},
        {"setListDuplicate", {{"list", 0}, {"to", 3}}, "Set List 000 Live copied to Set List 003", {{"slots", 128}},
         "Copied a Set List"},
        {"setListRename", {{"list", 0}, {"name", "  Gig  "}}, "Set List 000 Live is now called 'Gig'", Json::object(),
         "Renamed a Set List"},
        {"setListMoveList", {{"list", 2}, {"to", 3}}, "Set List 002 is now Set List 003", {{"slots", 256}},
         "Moved a Set List to another number"},
        {"setListSwapLists", {{"a", 0}, {"b", 2}}, "Set List 000 Live and Set List 002 swap numbers", {{"slots", 256}},
         "Swapped two Set Lists"},
        {"setListSort", {{"list", 0}, {"by", "NAME"}}, "Set List 000 Live sorted by name", {{"slots", 128}},
         "Sorted a Set List by name"},
        {"setListSlotSettings", {{"list", 0}, {"slot", 1}, {"volume", 90}, {"color", 3}},
         "Set List 000 Live slot 001 (Grand Piano): color, volume changed", Json::object(), "Changed a Set List slot"},
        {"setListSettings", {{"list", 0}, {"eqTrim", 50}}, "Set List 000 Live: eqTrim changed", Json::object(),
         "Changed a Set List's settings"},
        {"setListAssign", {{"list", 0}, {"slot", 3}, {"item", {{"kind", "Program"}, {"bank", 0}, {"slot", 3}}}},
         "", Json::object(), "Chose the sound of a Set List slot"},
    };
    // Each of the 14 cases runs on two models, with the lists inside the primary file and in a
    // companion, 56 runs in all.
    for (PcgModel model : {PcgModel::Nautilus, PcgModel::Duderu}) {
        for (bool companion : {false, true}) {
            for (const ChangeCase& c : cases) {
                // A new context for every run, so each operation starts from the same set and not
                // from the result of the one before.
                ResolveContext ctx = context(model, companion);
                set_tidying::MadeOp made = set_tidying::make_op(ctx, c.type, c.params);
                const set_tidying::Resolution& r = made.resolution;
                // Stops here on a refusal, since the checks below would have no change to look at.
                ASSERT_TRUE(r.refused.empty()) << c.type << r.refused.dump();
                ASSERT_EQ(r.changes.size(), 1u) << c.type;
                // The assign case gives no line, so its wording is not compared; it must still
                // report exactly one change.
                if (!c.line.empty()) { EXPECT_EQ(r.changes[0], c.line); }
                EXPECT_EQ(r.counts, c.counts) << c.type;
                EXPECT_EQ(made.entry["label"], c.label);
                // Replayed as the saved copy is made: checksums repaired, each file checked whole.
                const Bytes& pcg = ctx.buffers.at("primary");
                // Only a view into the context's buffers, so the context has to outlive it. It
                // stays unset when the lists are in the primary file.
                std::optional<ByteView> lists_file;
                if (companion) lists_file = ByteView(ctx.buffers.at("companion"));
                // The recipe records the hashes of the very bytes that are handed to
                // apply_recipe_files below.
                Json recipe = set_tidying::new_recipe("SET.PCG", set_tidying::sha256_bytes(ByteView(pcg)),
                                                      companion ? "SET_SL.PCG" : "",
                                                      companion ? set_tidying::sha256_bytes(lists_file) : "");
                recipe["ops"].push_back(made.entry);
                const set_tidying::TidyOutput out = set_tidying::apply_recipe_files(pcg, lists_file, recipe);
                // The edit lands in whichever file holds the lists, so that is the output to
                // examine.
                const Bytes& lists_bytes = companion ? *out.companion : out.primary;
                // Proves that the edit reached the file: the checks below would also pass on an
                // output that was never changed.
                EXPECT_NE(lists_bytes, ctx.buffers.at(companion ? "companion" : "primary")) << c.type;
                // The primary file is checked even when only the companion was edited.
                EXPECT_EQ(testkit::check_pcg(out.primary).problems, std::vector<std::string>{}) << c.type;
                if (companion) { EXPECT_EQ(testkit::check_pcg(*out.companion).problems, std::vector<std::string>{}) << c.type; }
                // An operation that updated SBK1 but forgot SDB1, or the other way round, fails
                // here.
                expect_copies_agree(lists_bytes);
            }
        }
    }
}

TEST(SetListSort, NaturalOrderEmptiesLastAndAlreadySortedIsUnchanged) {
    ResolveContext ctx = context();
    // No order is given, so this also shows that sorting goes by name unless told otherwise.
    set_tidying::Resolution r = bank_editing::resolve_sl_sort(ctx, {{"list", 0}});
    // Grand Piano(1), Last(127), Pad 2(5), Pad 10(2), Warm Keys(0), then the empty slots.
    ASSERT_FALSE(r.set_list.empty());
    // Works on a copy, which leaves the context's own buffers as they were.
    FileBuffers work = ctx.buffers;
    set_tidying::apply_resolution(work, r);
    // The names are read back through a new context over the edited bytes, not through the one
    // that held the old order.
    ResolveContext after = set_tidying::context_for(work);
    Lists lists(after);
    std::vector<std::string> names;
    // Five slots are filled, so the sixth is the first empty one and shows that empties go last.
    for (std::int64_t slot = 0; slot < 6; ++slot) names.push_back(lists.slot_name(0, slot));
    // Compared as plain text, "Pad 10" would come before "Pad 2", since 1 sorts before 2. "Warm
    // Keys" moves from first to last of the filled slots under the name of the Program it plays.
    EXPECT_EQ(names, (std::vector<std::string>{"Grand Piano", "Last", "Pad 2", "Pad 10", "Warm Keys", ""}));
    // Sorting a list already in order gives nothing to write.
    EXPECT_TRUE(bank_editing::resolve_sl_sort(after, {{"list", 0}, {"by", ""}}).set_list.empty());
}

TEST(SetListMove, UnchangedAndLabels) {
    ResolveContext ctx = context();
    // Equal to an empty Resolution means neither a change nor a refusal: a request that would
    // alter nothing is accepted quietly. Here a slot moves onto itself, a list keeps its number, a
    // name differs only by outer spaces, and an empty list is cleared.
    EXPECT_EQ(bank_editing::resolve_sl_move(ctx, {{"list", 0}, {"start", 4}, {"to", 4}}), set_tidying::Resolution{});
    EXPECT_EQ(bank_editing::resolve_sl_move_list(ctx, {{"list", 1}, {"to", 1}}), set_tidying::Resolution{});
    EXPECT_EQ(bank_editing::resolve_sl_rename(ctx, {{"list", 0}, {"name", " Live "}}), set_tidying::Resolution{});
    EXPECT_EQ(bank_editing::resolve_sl_clear(ctx, {{"list", 3}}), set_tidying::Resolution{});
    set_tidying::Resolution none;
    // Without parameters to tell the operation by, the label falls back to general words.
    EXPECT_EQ(bank_editing::label_set_list(Json::object(), none), "Edited a Set List");
    // An unknown type throws, in contrast to a known operation with bad parameters, which returns
    // a refusal.
    EXPECT_THROW(set_tidying::make_op(ctx, "setListMoveSlots", Json::object()), TidyError);
}

}  // namespace
}  // namespace quorvex
