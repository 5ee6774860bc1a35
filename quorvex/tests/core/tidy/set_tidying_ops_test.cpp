// The registry, making and taking back a change, the known Init records, the summary and the
// placement of objects through a recipe.
#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/edit/operation_types.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/tidy/merge_tidying.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/checks/json_keys.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "files/identity/hashing.hpp"
#include "utils/faults.hpp"

namespace quorvex::set_tidying {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Checks the machinery that every kind of tidy passes through, mostly with stub types whose
// results are known in advance. A type is looked up in the registry, its resolver turns parameters
// into a Resolution, make_op tries that on copies and writes an entry, and remove_op makes the
// later entries again once one is taken out. Later tests cover the rules for free slots, the
// summary rows, where an object ends up after a recipe, and file digests. The registry and the
// sample guard are shared by all tests in the process, so a test that replaces the guard must put
// it back. The four named Programs built here are enough, since the stubs mostly set marks and
// leave the bytes alone.
Bytes ops_set() {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::user(0)).names({"Zero", "One", "Two", "Three"});
    return set.bytes();
}

// Bank 17 is the bank ops_set fills, so slots 0 to 3 have names and the higher ones used in some
// entries do not.
Json mark_of(std::int64_t slot) { return Json::array({"Program", 17, slot}); }

// Stub operation types: "stubMark" marks its "slot"; "stubAfter" marks its "slot" only while slot 1
// is marked; "stubRefuse" refuses; "stubNothing" does nothing and gives the "reasons" as refusals.
void register_stubs() {
    // The real types go in first. Calling this from several tests is harmless, since a later spec
    // of the same type replaces the earlier one.
    quorvex::operation_types::register_all();
    // The label spells out the parameters, so a test can tell from it which ones an entry was made
    // with.
    auto label = [](const Json& params, const Resolution&) { return "stub " + dump_json_compact(params); };
    register_op({"stubMark",
                 [](ResolveContext&, const Json& params) {
                     Resolution out;
                     // Without a "slot" the mark goes to slot 1, which lets some tests pass empty
                     // parameters.
                     out.marks.push_back(mark_of(params.value("slot", 1)));
                     return out;
                 },
                 label});
    register_op({"stubAfter",
                 [](ResolveContext& ctx, const Json& params) {
                     Resolution out;
                     // The one stub whose answer depends on the context, so it shows whether
                     // remove_op resolves later entries against the shortened recipe.
                     if (ctx.marked.contains(Coord{"Program", 17, 1})) out.marks.push_back(mark_of(params.value("slot", 2)));
                     else out.refused.push_back(Json{{"item", "x"}, {"reason", "Slot 1 is not marked."}});
                     return out;
                 },
                 label});
    register_op({"stubRefuse", [](ResolveContext&, const Json&) -> Resolution { throw TidyError("Not today."); }, label});
    register_op({"stubNothing",
                 [](ResolveContext&, const Json& params) {
                     Resolution out;
                     // A null reason gives a refusal with no "reason" key, while an empty text
                     // keeps the key. Both forms are needed to test notes that have nothing to
                     // quote.
                     for (const Json& reason : params.value("reasons", Json::array()))
                         out.refused.push_back(reason.is_null() ? Json{{"item", "x"}} : Json{{"item", "x"}, {"reason", reason}});
                     return out;
                 },
                 label});
}

TEST(SetTidyingRegistry, OwnAndModuleTypesAreRegisteredAndUnknownTypesQuoted) {
    quorvex::operation_types::register_all();
    EXPECT_NE(find_op("initialiseUnused"), nullptr);
    for (const char* type : {"markUnused", "mergeDuplicates", "parkTimbres", "sortBank", "optimiseSpace"})
        EXPECT_NE(find_op(type), nullptr) << type;
    // The bytes do not matter to these cases, because the type is turned down before any resolver
    // runs.
    ResolveContext ctx = context_for({{"primary", ops_set()}});
    struct Case {
        const char* name;
        Json op;
        const char* message;
        const char* label;
    };
    const std::vector<Case> cases{
        {"unregistered", Json{{"type", "sortBanks"}}, "We do not know this kind of tidy: 'sortBanks'.", "sortBanks"},
        {"no type", Json{{"params", Json::object()}}, "We do not know this kind of tidy: None.", "None"},
        {"null type", Json{{"type", nullptr}}, "We do not know this kind of tidy: None.", "None"},
        {"empty type", Json{{"type", ""}}, "We do not know this kind of tidy: ''.", ""},
    };
    // A missing type and a null one are both quoted as None, whereas an empty text keeps its
    // quotes.
    for (const Case& c : cases) {
        try {
            resolve_op(ctx, c.op);
            ADD_FAILURE() << c.name;
        } catch (const TidyError& fault) {
            EXPECT_STREQ(fault.what(), c.message) << c.name;
        }
        // Labelling does not throw for an unknown type. It falls back on the type's own text, so
        // an old entry can still be named.
        EXPECT_EQ(op_label(c.op, Resolution{}), c.label) << c.name;
    }
}

TEST(SetTidyingRegistry, TheResolverGetsACopyOfTheParametersAndALaterSpecReplaces) {
    quorvex::operation_types::register_all();
    Json seen;
    // The stub refers to a local of this test. The second registration below replaces it under the
    // same type, so nothing keeps that reference afterwards.
    register_op({"stubSeen",
                 [&seen](ResolveContext&, const Json& params) {
                     seen = params;
                     // Writing through the const reference would show up in the caller's op if the
                     // resolver were handed the original map.
                     Json& changed = const_cast<Json&>(params);  // a resolver that scribbles on its map
                     changed["added"] = true;
                     return Resolution{};
                 },
                 [](const Json&, const Resolution&) { return std::string("first"); }});
    ResolveContext ctx = context_for({{"primary", ops_set()}});
    // Missing and null parameters both arrive as an empty map. The "added" key from the round
    // before must not be there either.
    for (const Json& op : {Json{{"type", "stubSeen"}}, Json{{"type", "stubSeen"}, {"params", nullptr}},
                           Json{{"type", "stubSeen"}, {"params", Json::object()}}}) {
        resolve_op(ctx, op);
        EXPECT_EQ(seen, Json::object()) << op;
    }
    const Json op{{"type", "stubSeen"}, {"params", Json{{"a", 1}}}};
    resolve_op(ctx, op);
    EXPECT_EQ(op["params"], (Json{{"a", 1}}));
    // The reference returned is to the new spec, and labels follow it from then on.
    const OpSpec& second = register_op({"stubSeen", [](ResolveContext&, const Json&) { return Resolution{}; },
                                        [](const Json&, const Resolution&) { return std::string("second"); }});
    EXPECT_EQ(second.type, "stubSeen");
    EXPECT_EQ(op_label(op, Resolution{}), "second");
}

TEST(SetTidyingMakeOp, EntryTrialAndTrialOut) {
    register_stubs();
    const Bytes pcg = ops_set();
    ResolveContext ctx = context_for({{"primary", pcg}});
    Json params{{"slot", 3}};
    // "other" is there beforehand to show that the trial result is added to the caller's buffers
    // and does not clear them.
    FileBuffers trial{{"other", Bytes{9}}};
    const MadeOp made = make_op(ctx, "stubMark", params, &trial);
    params["slot"] = 1;  // the caller's later changes do not reach the entry
    // The order of the keys is part of the check, not just their presence.
    EXPECT_EQ(testkit::keys_of(made.entry), (std::vector<std::string>{"type", "params", "resolved", "label"}));
    EXPECT_EQ(made.entry["params"], (Json{{"slot", 3}}));
    EXPECT_EQ(made.entry["resolved"]["marks"], Json::array({mark_of(3)}));
    EXPECT_EQ(made.entry["label"], "stub {\"slot\":3}");
    EXPECT_EQ(ctx.buffers.at("primary"), pcg);
    // A mark is kept in the recipe and changes no bytes, so the tried copy equals the source. The
    // context's own buffer must stay the same in any case.
    EXPECT_EQ(trial.at("primary"), pcg);
    EXPECT_EQ(trial.at("other"), Bytes{9});

    // Doing nothing is not refused and tries nothing.
    FileBuffers untouched;
    // Null parameters are stored as an empty map. Since nothing is tried, the output buffers do
    // not even get a "primary".
    const MadeOp nothing = make_op(ctx, "stubNothing", nullptr, &untouched);
    EXPECT_EQ(nothing.entry["params"], Json::object());
    EXPECT_TRUE(untouched.empty());

    // A change that cannot be carried out on the copies is refused before it is an entry.
    register_op({"stubBadMove",
                 [](ResolveContext&, const Json&) {
                     Resolution out;
                     // The resolver accepts these slots without looking. The refusal comes only
                     // when the move is tried on the copies.
                     out.moves.push_back(Json::array({mark_of(200), mark_of(201)}));  // slots the bank lacks
                     return out;
                 },
                 [](const Json&, const Resolution&) { return std::string("bad"); }});
    FileBuffers refused_out;
    EXPECT_THROW(make_op(ctx, "stubBadMove", Json::object(), &refused_out), TidyError);
    // An unknown type fails earlier, before there is a resolution to try, and leaves the output
    // just as empty.
    EXPECT_THROW(make_op(ctx, "noSuchType", Json::object(), &refused_out), TidyError);
    EXPECT_TRUE(refused_out.empty());
    EXPECT_EQ(ctx.buffers.at("primary"), pcg);
}

TEST(SetTidyingMakeOp, TheSampleGuardRunsOnlyWhileTheRecipeEditsSamples) {
    quorvex::operation_types::register_all();  // the one-time registration installs the sample edits' own guard first
    register_stubs();
    // The guard lambda holds this counter and the answer by reference, so the test can change the
    // answer between calls without installing the guard again.
    int calls = 0;
    std::optional<std::string> answer = "This change would make Program USER-A 003 'Three' play a multisample or sample "
                                        "you deleted. Take back that delete first.";
    set_sample_guard([&](const ResolveContext&, const FileBuffers& trial) {
        ++calls;
        EXPECT_TRUE(trial.contains("primary"));
        return answer;
    });
    ResolveContext ctx = context_for({{"primary", ops_set()}});
    // No sample edits are set on the context yet, so the guard is not asked although the change
    // itself is tried.
    EXPECT_NO_THROW(make_op(ctx, "stubMark", Json::object()));
    EXPECT_EQ(calls, 0);
    // From here on the context carries a sample edit, which is what switches the guard on.
    ctx.sample_edits = Json{{"deleteSamples", Json::array({"A.KSF"})}};
    try {
        make_op(ctx, "stubMark", Json::object());
        ADD_FAILURE();
    } catch (const TidyError& fault) {
        // The guard's text becomes the message of the error word for word.
        EXPECT_EQ(fault.what(), *answer);
    }
    EXPECT_NO_THROW(make_op(ctx, "stubNothing", Json::object()));  // nothing tried, nothing guarded
    EXPECT_EQ(calls, 1);
    // An empty text and no answer at all both let the change through. Two more calls bring the
    // count from 1 to 3.
    for (std::optional<std::string> passes : {std::optional<std::string>(""), std::optional<std::string>()}) {
        answer = passes;
        EXPECT_NO_THROW(make_op(ctx, "stubMark", Json::object()));
    }
    EXPECT_EQ(calls, 3);
    // The test's guard refers to locals that end here, so the real one must be back before any
    // other test makes a change.
    sample_editing::install_guard();
}

TEST(SetTidyingMakeOp, ContextHooksAnswerNothingUntilTheServiceFillsThem) {
    ResolveContext ctx = context_for({{"primary", ops_set()}});
    // Each hook can be called before it is filled, so resolvers need no check for an unset
    // function.
    EXPECT_EQ(ctx.donor("pkg-1"), std::nullopt);
    EXPECT_EQ(ctx.sample_set(), nullptr);
    EXPECT_EQ(ctx.sample_store("abc"), std::nullopt);
    EXPECT_FALSE(ctx.sample_edits);
    ctx.donor = [](std::string_view id) -> std::optional<Bytes> { return id == "pkg-1" ? std::optional<Bytes>(Bytes{1}) : std::nullopt; };
    EXPECT_EQ(ctx.donor("pkg-1"), Bytes{1});
}

Json entry(const std::string& type, Json params, Json resolved, Json label = "", Json origin = nullptr) {
    Json out{{"type", type}, {"params", std::move(params)}, {"resolved", std::move(resolved)}, {"label", std::move(label)}};
    // Only a null origin leaves the key out; an empty text is stored. That lets a test tell "no
    // origin" from "an empty origin".
    if (!origin.is_null()) out["origin"] = std::move(origin);
    return out;
}

TEST(SetTidyingRemoveOp, LaterChangesAreMadeAgainOrDroppedWithANote) {
    register_stubs();
    const Bytes pcg = ops_set();
    std::vector<Json> contexts_saw;
    // Notes which operations each context is built from and derives the marks from them, so
    // "stubAfter" sees slot 1 as marked only while that entry is still in the list.
    ContextMaker context = [&](FileBuffers buffers, const Json& ops) {
        contexts_saw.push_back(ops);
        ResolveContext ctx = context_for(std::move(buffers));
        const Json recipe{{"ops", ops}};
        ctx.marked = merge_tidying::marked_in(&recipe);
        return ctx;
    };
    const Json mark1 = entry("stubMark", Json{{"slot", 1}}, Json{{"marks", Json::array({mark_of(1)})}}, "Mark one");
    const Json after = entry("stubAfter", Json{{"slot", 2}}, Json{{"marks", Json::array({mark_of(2)})}}, "", "setInspector");
    // The stored mark says slot 7 while the parameters say 3. Getting 3 back proves that the entry
    // is resolved again rather than copied, and the old label must go in the same way.
    const Json mark3 = entry("stubMark", Json{{"slot", 3}}, Json{{"marks", Json::array({mark_of(7)})}}, "Old label", "tidy");
    const Json refuse = entry("stubRefuse", Json::object(), Json{{"marks", Json::array({mark_of(4)})}}, "Refuser");
    const Json gone = entry("noSuchType", Json::object(), Json::object(), "Gone");
    const Json three = entry("stubNothing", Json{{"reasons", Json::array({"A.", "B.", "C."})}}, Json::object(), "Three");
    // Neither refusal offers a usable reason and the label is empty, so the note has to fall back
    // on the type and end without a colon.
    const Json silent = entry("stubNothing", Json{{"reasons", Json::array({nullptr, ""})}}, Json::object());
    // Its empty origin must not come back as a key when the entry is made again.
    const Json noorigin = entry("stubMark", Json{{"slot", 5}}, Json::object(), "x", "");
    const Json recipe{{"ops", Json::array({mark1, after, mark3, refuse, gone, three, silent, noorigin})}};
    const Json before = recipe;

    // Taking out entry 0 leaves seven to make again. Five are dropped, each with a note, and the
    // marks for slots 3 and 5 stay.
    const RemovedOp out = remove_op(pcg, std::nullopt, recipe, 0, context);
    EXPECT_EQ(recipe, before);
    ASSERT_EQ(out.ops.size(), 2u);
    // stubAfter was resolved against the set without mark 1, so it no longer applies.
    EXPECT_EQ(out.ops[0]["params"], (Json{{"slot", 3}}));
    EXPECT_EQ(out.ops[0]["resolved"]["marks"], Json::array({mark_of(3)}));
    EXPECT_EQ(out.ops[0]["label"], "stub {\"slot\":3}");
    EXPECT_EQ(out.ops[0]["origin"], "tidy");
    EXPECT_FALSE(out.ops[1].contains("origin"));
    // Notes follow the order of the recipe and quote the label, or the type where the label is
    // empty. Of three reasons only the first two are kept, so "C." does not appear.
    EXPECT_EQ(out.notes, (std::vector<std::string>{
                             "'stubAfter' no longer applies, so it was dropped: Slot 1 is not marked.",
                             "'Refuser' no longer applies, so it was dropped: Not today.",
                             "'Gone' no longer applies, so it was dropped: We do not know this kind of tidy: 'noSuchType'.",
                             "'Three' no longer applies, so it was dropped: A.; B.",
                             "'stubNothing' no longer applies, so it was dropped.",
                         }));
    // Each later change saw the kept entries as they stood at its turn.
    EXPECT_EQ(contexts_saw[0], Json::array());
    // Index 2 is the turn of "Refuser": "stubAfter" has been dropped by then and the mark on slot
    // 3 is the only entry kept.
    EXPECT_EQ(contexts_saw[2], Json::array({out.ops[0]}));

    // Taking back the second: stubAfter is kept out, mark 1 stays, and stubAfter is made again with it.
    const Json two{{"ops", Json::array({mark1, mark3, after})}};
    // Position 1 is the mark on slot 3. Slot 1 stays marked, so "stubAfter" resolves again without
    // a note.
    const RemovedOp kept = remove_op(pcg, std::nullopt, two, 1, context);
    ASSERT_EQ(kept.ops.size(), 2u);
    // Entries before the position are carried over unchanged, old label included.
    EXPECT_EQ(kept.ops[0], mark1);
    EXPECT_EQ(kept.ops[1]["origin"], "setInspector");
    EXPECT_TRUE(kept.notes.empty());

    // The caller's kept state of the entries before the position serves; none answered: applied here.
    for (const bool answered : {true, false}) {
        std::vector<Json> asked;
        // The callback gets the recipe cut off at the position and may answer with the buffers it
        // leads to, which saves applying those entries again.
        const KeptRecipeState state = [&](const Json& shorter) -> std::optional<FileBuffers> {
            asked.push_back(shorter["ops"]);
            // No answer makes remove_op apply the earlier entries itself, and the result has to be
            // the same either way.
            if (!answered) return std::nullopt;
            return state_after(ByteView(pcg), std::nullopt, shorter);
        };
        const RemovedOp again = remove_op(pcg, std::nullopt, two, 1, context, state);
        EXPECT_EQ(again.ops, kept.ops) << answered;
        EXPECT_EQ(again.notes, kept.notes) << answered;
        // It is asked once, with just the first mark, however many entries follow.
        EXPECT_EQ(asked, std::vector<Json>{Json::array({mark1})}) << answered;
    }
}

TEST(SetTidyingRemoveOp, PositionsOutsideTheRecipeAndTheLastEntry) {
    register_stubs();
    const Bytes pcg = ops_set();
    ContextMaker context = [](FileBuffers buffers, const Json&) { return context_for(std::move(buffers)); };
    const Json one = entry("stubMark", Json{{"slot", 1}}, Json{{"marks", Json::array({mark_of(1)})}}, "Mark one");
    const Json recipe{{"ops", Json::array({one, one})}};
    // With two entries the valid positions are 0 and 1, so 2 is the first one past the end.
    for (std::int64_t position : {-1, 2, 99}) {
        try {
            remove_op(pcg, std::nullopt, recipe, position, context);
            ADD_FAILURE() << position;
        } catch (const TidyError& fault) {
            EXPECT_STREQ(fault.what(), "There is no such change to undo.");
        }
    }
    // A recipe without "ops" has no positions at all, so even 0 is refused.
    EXPECT_THROW(remove_op(pcg, std::nullopt, Json::object(), 0, context), TidyError);
    // The two entries are equal, and nothing follows the second, so there is nothing to make again
    // and no note to write.
    const RemovedOp last = remove_op(pcg, std::nullopt, recipe, 1, context);
    EXPECT_EQ(last.ops, Json::array({one}));
    EXPECT_TRUE(last.notes.empty());
    const RemovedOp only = remove_op(pcg, std::nullopt, Json{{"ops", Json::array({one})}}, 0, context);
    EXPECT_EQ(only.ops, Json::array());
}

TEST(SetTidyingKnown, InitNamesPoolsAndFreeSlots) {
    // Kind, tag and record size together form the key, so records of different sizes do not share
    // an entry.
    EXPECT_EQ(pool("Program", "PBK1", 4960), "Program|PBK1|4960");
    const Bytes init(40, 7);
    Bytes same = init;
    // The same changed byte gives different answers by kind: Programs and Combinations are still
    // free, while a Drum Kit is not.
    same[0] = 99;  // the bank tag does not count for a Program
    Bytes longer = init;
    longer.push_back(0);
    struct Case {
        const char* name;
        std::string kind;
        std::optional<std::string> object_name;
        Bytes record;
        std::optional<Bytes> init_record;
        // A slot is free only if its name is a known Init name and its record matches the Init
        // record in full length. Blanks around the name are ignored, but small letters are not
        // accepted, and without a record to compare the name alone is not enough.
        bool free;
    };
    const std::vector<Case> cases{
        {"Init Program padded", "Program", "  Init Program  ", same, init, true},
        {"EXi name", "Program", "Init EXi Program", init, init, true},
        {"small letters", "Program", "init program", init, init, false},
        {"kit tag counts", "DrumKit", "Init Drum Kit", same, init, false},
        {"kit equal", "DrumKit", "Init Drum Kit", init, init, true},
        {"no init record", "Program", "Init Program", init, std::nullopt, false},
        {"longer init record", "Program", "Init Program", init, longer, false},
        {"no name", "Combination", std::nullopt, init, init, false},
        {"Init Combi", "Combination", "Init Combi", same, init, true},
    };
    for (const Case& c : cases) {
        // The views point into the case and copy nothing, so the case has to outlive the call. A
        // missing name or record stays an empty optional rather than an empty text.
        std::optional<ByteView> init_view;
        if (c.init_record) init_view = ByteView(*c.init_record);
        std::optional<std::string_view> name;
        if (c.object_name) name = *c.object_name;
        EXPECT_EQ(is_free_slot(c.kind, name, ByteView(c.record), init_view), c.free) << c.name;
    }
}

TEST(SetTidyingKnown, KnownInitsAndSlotConditions) {
    PcgFixture fixture(PcgModel::Duderu);
    // Format version 0 is what turns the guard off in this file; setting byte 7 to 1 further down
    // turns it on again.
    fixture.format_version(0);
    fixture.program_bank(PcgIdentity::user(0)).names({"Zero", "Sound"});
    const Bytes pcg = fixture.bytes();
    EXPECT_FALSE(tidy_known(pcg).hd1_guard);  // an early DUDERU system
    Bytes later = pcg;
    later[7] = 1;
    EXPECT_TRUE(tidy_known(later).hd1_guard);
    EXPECT_TRUE(tidy_known(Bytes{1, 2, 3}).hd1_guard);  // unreadable: the built-in records only

    const ResolveContext ctx = context_for({{"primary", pcg}});
    const Coord sound{"Program", 17, 1};
    const Bytes record = *ctx.index.record(pcg, sound);
    // The key is built from the full record size, so a record one byte shorter cannot match the
    // size its own key names.
    const std::string key = pool("Program", ctx.index.objects.find(sound)->tag, static_cast<std::int64_t>(record.size()));
    EXPECT_EQ(slot_condition_at(ctx.index, pcg, sound, tidy_known(pcg)), "sound");
    // The change's own Init record makes an equal record free (its name is not an Init name, so
    // the slot is an edited Init or a sound, but never judged from the wrong bytes).
    Bytes short_record(record.begin(), record.end() - 1);
    const slot_occupancy::KnownInits with_short =
        tidy_known(pcg, Json{{key, Json::binary(std::vector<std::uint8_t>(short_record.begin(), short_record.end()))}});
    EXPECT_EQ(with_short, tidy_known(pcg));  // a record of the wrong length adds nothing
    // A key needs its size part. One without it is an error and is not skipped the way a record of
    // the wrong length is.
    EXPECT_THROW(tidy_known(pcg, Json{{"Program|PBK1", "AAAA"}}), ValueError);
    // Asking about a slot the file does not hold raises an error instead of reporting it as free.
    EXPECT_THROW(slot_condition_at(ctx.index, pcg, Coord{"Program", 17, 200}, tidy_known(pcg)), KeyError);
}

TEST(SetTidyingSummary, RowsPreviewAndPlacement) {
    // The three entries differ in what they leave out, so each row shows another set of defaults.
    const Json recipe{{"ops", Json::array({
        Json{{"type", "sortBank"}, {"label", "Sorted"}, {"resolved", Json{{"changes", Json::array({"a"})}, {"counts", Json{{"n", 1}}}}}},
        Json{{"type", "renameObject"}, {"origin", "setInspector"}, {"label", "Renamed"}},
        Json{{"type", "moveObject"}, {"params", Json{{"from", 1}}}},
    })}};
    const Json rows = recipe_summary(recipe);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(testkit::keys_of(rows[0]),
              (std::vector<std::string>{"index", "type", "label", "changes", "counts", "params", "origin", "editMySet"}));
    // Without an origin this type counts as "tidy", and missing parameters turn into an empty map.
    EXPECT_EQ(rows[0], (Json{{"index", 0}, {"type", "sortBank"}, {"label", "Sorted"}, {"changes", Json::array({"a"})},
                             {"counts", Json{{"n", 1}}}, {"params", Json::object()}, {"origin", "tidy"}, {"editMySet", false}}));
    // The prefix is put on when the row is made; the stored label is just "Renamed".
    EXPECT_EQ(rows[1]["label"], "Set Inspector: Renamed");
    EXPECT_EQ(rows[1]["origin"], "setInspector");
    // With no label the type is shown. With no origin either, this type is taken as "editMySet",
    // which also sets the flag below.
    EXPECT_EQ(rows[2]["label"], "moveObject");
    EXPECT_EQ(rows[2]["origin"], "editMySet");
    EXPECT_EQ(rows[2]["editMySet"], true);
    EXPECT_EQ(recipe_summary(Json::object()), Json::array());

    Resolution refusing;
    refusing.refused.push_back(Json{{"item", "x"}, {"reason", "y"}});
    EXPECT_EQ(testkit::keys_of(preview_json(refusing)),
              (std::vector<std::string>{"changes", "counts", "warnings", "refused", "doesSomething", "info"}));
    // A preview holding only refusals must not offer itself as a change.
    EXPECT_EQ(preview_json(refusing)["doesSomething"], false);

    auto p = [](std::int64_t slot) { return Json::array({"Program", 17, slot}); };
    auto c = [](std::int64_t slot) { return Coord{"Program", 17, slot}; };
    auto op = [](Json resolved) { return Json{{"resolved", std::move(resolved)}}; };
    // The pairs of one entry apply together, and entries apply one after the other. Slot 1 goes to
    // 2 in the swap and then on to 3, while slot 2 goes to 1 and stays. Following the pairs of the
    // swap in a chain would bring slot 1 back to itself.
    const Json swap_then_move{{"ops", Json::array({
        op(Json{{"moves", Json::array({Json::array({p(1), p(2)}), Json::array({p(2), p(1)})})}}),
        op(Json{{"moves", Json::array({Json::array({p(2), p(3)})})}}),
    })}};
    auto where = placement_map(swap_then_move);
    EXPECT_EQ(where(c(1)), c(3));
    EXPECT_EQ(where(c(2)), c(1));
    struct Case {
        const char* name;
        Json resolved;
        std::int64_t asked;
        // Empty means the object is gone, which happens only when its slot is set to Init and no
        // move or repoint leads it elsewhere. A copy leaves the object where it was.
        std::optional<Coord> answer;
    };
    // An object moved from 1 to 2 is found at 2 even if slot 1 is then set to Init. When two pairs
    // start at the same slot, as with 1 to 4 and 1 to 5, the last one counts.
    const std::vector<Case> cases{
        {"move beats its own Init", Json{{"moves", Json::array({Json::array({p(1), p(2)})})}, {"initialise", Json::array({p(1)})}}, 1, c(2)},
        {"target of that move", Json{{"moves", Json::array({Json::array({p(1), p(2)})})}, {"initialise", Json::array({p(1)})}}, 2, c(2)},
        {"Init only", Json{{"initialise", Json::array({p(1)})}}, 1, std::nullopt},
        {"copy not followed", Json{{"copies", Json::array({Json::array({p(1), p(2)})})}}, 1, c(1)},
        {"repoint", Json{{"repoints", Json::array({Json::array({p(1), p(4)})})}}, 1, c(4)},
        {"repoint beats Init", Json{{"repoints", Json::array({Json::array({p(1), p(4)})})}, {"initialise", Json::array({p(1)})}}, 1, c(4)},
        {"later pair wins", Json{{"moves", Json::array({Json::array({p(1), p(4)}), Json::array({p(1), p(5)})})}}, 1, c(5)},
    };
    for (const Case& one : cases)
        EXPECT_EQ(placement_map(Json{{"ops", Json::array({op(one.resolved)})}})(c(one.asked)), one.answer) << one.name;
    // An unknown kind fails while the map is being built, before any slot is asked for.
    EXPECT_THROW(placement_map(Json{{"ops", Json::array({op(Json{{"initialise", Json::array({Json::array({"Song", 1, 1})})}})})}}),
                 ValueError);
}

TEST(SetTidyingRecipe, FileDigestsFollowTheFileNotItsNameSizeAndTime) {
    // The process number keeps the folders of test runs going on at the same time apart.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tidy-digest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto lower = folder / "set.pcg";
    const auto upper = folder / "SET.PCG";
    { std::ofstream(lower, std::ios::binary) << "aaaa"; }
    { std::ofstream(upper, std::ios::binary) << "bbbb"; }
    // Both files now agree in size and time and differ only in the case of their names and in
    // their contents, so a digest remembered by those features would be wrong for one of them.
    std::filesystem::last_write_time(upper, std::filesystem::last_write_time(lower));
    EXPECT_EQ(sha256_path(lower), sha256_hex(std::string_view("aaaa")));
    EXPECT_EQ(sha256_path(upper), sha256_hex(std::string_view("bbbb")));
    // Rewritten with the same size and time: the new contents count.
    const auto stamp = std::filesystem::last_write_time(lower);
    { std::ofstream(lower, std::ios::binary) << "cccc"; }
    // Writing moved the time forward, so it is set back to leave the contents as the only
    // difference.
    std::filesystem::last_write_time(lower, stamp);
    EXPECT_EQ(sha256_path(lower), sha256_hex(std::string_view("cccc")));
    try {
        sha256_path(folder / "missing.PCG");
        ADD_FAILURE() << "a file that is not there has a digest";
    } catch (const FileError& fault) {
        // A missing file has to keep the system's error number and the full path, so the caller
        // can tell it from other failures.
        EXPECT_EQ(fault.error_number(), ENOENT) << fault.what();
        EXPECT_STREQ(fault.type_name(), "FileNotFoundError");
        EXPECT_EQ(fault.path(), (folder / "missing.PCG").string());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvex::set_tidying
