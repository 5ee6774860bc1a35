// The tidy service over a real host context: reading the operation out of a request, previewing
// and applying a mark-unused change (stored, saved, audited and undoable), the kept states of a
// set, and refusals that leave project, file, history and records as they were; "initialiseUnused"
// previewed and applied, the set as its recipe leaves it, built and saved, and previews of the
// bank space tidy.
#include "service/tidy/tidy_service.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/tidy/set_tidying.hpp"
#include "core/tidy/space_tidying.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "support/checks/json_keys.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/project_files.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "support/files/fixture_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::int64_t USER_A = 17;

Json mark(std::int64_t slot) {
    return Json{{"type", "markUnused"}, {"items", Json::array({Json{{"kind", "Program"}, {"bank", USER_A}, {"slot", slot}}})}};
}

// "My set": USER-A Programs 000 to 003 named, nothing plays them.
struct TidyRig : testkit::ServiceRig {
    TidyService service{host(), state()};
    testkit::Requests requests;
    fs::path pcg;

    TidyRig() {
        service.bind_handlers(requests.table);
        PcgFixture set(PcgModel::Duderu);
        set.program_bank(PcgIdentity::user(0)).names({"Zero", "Lonely", "Spare", "Extra"});
        testkit::SetFolderFixture folder;
        folder.name = "MINE";
        folder.pcg_bytes = set.build().as_string();
        const fs::path root = testkit::build_set_folder(temp.path(), folder).root;
        pcg = root / "MINE.PCG";
        DonorRecord donor = testkit::donor_record_for(root, "mine");
        donor.name = "My set";
        donor.set_layout["provenance_package_id"] = "pkg-mine";
        project().donor_records.push_back(donor);
        state().sets().rebuild();
        state().save();
    }

    Json call(std::string_view method, const Json& params) { return requests.result(method, params); }
    std::string outcome(std::string_view method, const Json& params) { return requests.outcome(method, params); }
    Json apply(const Json& op) { return call("donor.tidy_apply", Json{{"packageId", "pkg-mine"}, {"op", op}}); }

    std::int64_t operations(std::string_view kind) {
        Statement rows(host().db().conn(), "SELECT COUNT(*) FROM op_transaction WHERE kind = ?1 AND committed_at IS NOT NULL");
        rows.bind(1, kind);
        rows.step();
        return rows.column_int(0);
    }
};

TEST(TidyService, TheOperationIsReadFromEitherForm) {
    struct Case {
        const char* name;
        Json params;
        std::string type;
        Json op_params;
    };
    const std::vector<Case> cases{
        {"beside the type, trimmed", Json{{"op", Json{{"type", " sortBank "}, {"bank", 3}}}}, "sortBank", Json{{"bank", 3}}},
        {"params object wins", Json{{"op", Json{{"type", "markUnused"}, {"params", Json{{"items", 1}}}, {"x", 2}}}},
         "markUnused", Json{{"items", 1}}},
        {"params not an object", Json{{"op", Json{{"type", "parkTimbres"}, {"params", nullptr}, {"target", "0:0"}}}},
         "parkTimbres", Json{{"params", nullptr}, {"target", "0:0"}}},
    };
    for (const Case& c : cases) {
        const auto [type, params] = TidyService::tidy_op_params(c.params);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(params, c.op_params) << c.name;
    }
    for (const Json& params : {Json::object(), Json{{"op", nullptr}}, Json{{"op", Json::object()}}, Json{{"op", Json::array({1})}},
                               Json{{"op", Json{{"type", "   "}}}}, Json{{"op", Json{{"items", Json::array()}}}}}) {
        EXPECT_EQ(testkit::outcome([&] { TidyService::tidy_op_params(params); }),
                  "ValueError: Choose what to tidy first.")
            << params.dump();
    }
}

TEST(TidyService, AppliedMarksAreStoredSavedAuditedAndUndoable) {
    TidyRig rig;
    const Json preview = rig.call("donor.tidy_preview", Json{{"packageId", " pkg-mine "}, {"op", mark(1)}});
    EXPECT_EQ(testkit::keys_of(preview), (std::vector<std::string>{"packageId", "changes", "counts", "warnings", "refused",
                                                          "doesSomething", "info"}));
    EXPECT_EQ(preview["packageId"], "pkg-mine");
    EXPECT_EQ(preview["changes"], Json::array({"Program USER-A 001 'Lonely' may be replaced by a sound you add."}));
    EXPECT_TRUE(rig.project().tidy().empty());
    EXPECT_EQ(rig.state().undo_steps(), 0u);

    const Json applied = rig.apply(mark(1));
    EXPECT_EQ(testkit::keys_of(applied), (std::vector<std::string>{"packageId", "applied", "label", "opIndex", "changes",
                                                          "counts", "warnings", "refused", "doesSomething", "info"}));
    EXPECT_EQ(applied["applied"], true);
    EXPECT_EQ(applied["label"], "Marked 1 unused sound as may be replaced in 'My set'");
    EXPECT_EQ(applied["opIndex"], 0);
    const Json& recipe = rig.project().tidy()["pkg-mine"];
    EXPECT_EQ(recipe["sourceSha256"], testkit::file_sha256(rig.pcg));
    EXPECT_EQ(recipe["ops"][0]["label"], "Marked 1 unused sound as may be replaced");
    EXPECT_EQ(recipe["replaceable"], Json::array({Json::array({"Program", USER_A, 1})}));
    EXPECT_EQ(testkit::working_file(rig.data()).tidy()["pkg-mine"], recipe);
    EXPECT_EQ(rig.operations("donor_tidy_apply"), 1);
    EXPECT_EQ(rig.state().undo_steps(), 1u);

    // A slot marked before is skipped: nothing to do, nothing recorded.
    const std::string before = rig.state().snapshot();
    const Json again = rig.apply(mark(1));
    EXPECT_EQ(again["applied"], false);
    EXPECT_FALSE(again.contains("opIndex"));
    EXPECT_EQ(rig.state().snapshot(), before);
    EXPECT_EQ(rig.state().undo_steps(), 1u);

    Json second = mark(2);
    second = Json{{"type", "markUnused"}, {"params", Json{{"items", second["items"]}}}};
    EXPECT_EQ(rig.apply(second)["opIndex"], 1);
    EXPECT_EQ(rig.project().tidy()["pkg-mine"]["replaceable"],
              Json::array({Json::array({"Program", USER_A, 1}), Json::array({"Program", USER_A, 2})}));
    EXPECT_LE(rig.service.kept_states(), TidyService::TIDY_STATES_KEPT);

    EXPECT_EQ(rig.state().on_plexa_undo(Json::object())["undone"], "Marked 1 unused sound as may be replaced in 'My set'");
    EXPECT_EQ(rig.project().tidy()["pkg-mine"]["ops"].size(), 1u);
}

TEST(TidyService, RefusalsChangeNothing) {
    TidyRig rig;
    rig.apply(mark(1));
    const std::string before = rig.state().snapshot();
    struct Case {
        Json params;
        std::string outcome;
    };
    const std::vector<Case> cases{
        {Json::object(), "ValueError: Choose a set first."},
        {Json{{"packageId", "  "}, {"op", mark(2)}}, "ValueError: Choose a set first."},
        {Json{{"packageId", "pkg-mine"}}, "ValueError: Choose what to tidy first."},
        {Json{{"packageId", "pkg-mine"}, {"op", Json{{"type", "sortBanks"}}}},
         "TidyError: We do not know this kind of tidy: 'sortBanks'."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.outcome("donor.tidy_apply", c.params), c.outcome) << c.params.dump();
        EXPECT_EQ(rig.outcome("donor.tidy_preview", c.params), c.outcome) << c.params.dump();
    }
    // A set whose file changed since its recipe was made is refused before the operation is read.
    const std::string saved = testkit::read_file(rig.pcg);
    testkit::write_file(rig.pcg, saved + "x");
    for (const Json& op : {mark(2), Json()})
        EXPECT_EQ(rig.outcome("donor.tidy_apply", Json{{"packageId", "pkg-mine"}, {"op", op}}),
                  "TidyDrift: This set changed on disk since you tidied it. Tidy it again.");
    testkit::write_file(rig.pcg, saved);
    EXPECT_EQ(rig.state().snapshot(), before);
    EXPECT_EQ(rig.state().undo_steps(), 1u);
    EXPECT_EQ(rig.operations("donor_tidy_apply"), 1);

    // A save that fails leaves project, history and records as they were.
    const fs::path file = rig.state().project_path();
    const std::string on_disk = testkit::read_file(file);
    fs::remove(file);
    fs::create_directories(file / "blocked");
    EXPECT_NE(rig.outcome("donor.tidy_apply", Json{{"packageId", "pkg-mine"}, {"op", mark(2)}}), "ok");
    EXPECT_EQ(rig.state().snapshot(), before);
    EXPECT_EQ(rig.state().undo_steps(), 1u);
    EXPECT_EQ(rig.operations("donor_tidy_apply"), 1);
    fs::remove_all(file);
    testkit::write_file(file, on_disk);
    EXPECT_EQ(rig.apply(mark(2))["opIndex"], 1);
}

TEST(TidyService, KeptStatesServeTheSameRecipeAndAgeOut) {
    TidyRig rig;
    TidyService& tidy = rig.service;
    const std::string pcg = rig.pcg.string();
    Json recipe = tidy.tidy_recipe("pkg-mine", pcg, "");
    EXPECT_EQ(recipe["sourceSha256"], "");
    const TidyService::State first = tidy.tidy_state("pkg-mine", recipe, pcg, "");
    EXPECT_EQ(recipe["sourceSha256"], testkit::file_sha256(rig.pcg));  // stamped: the recipe has no changes yet
    EXPECT_EQ(tidy.kept_states(), 1u);
    EXPECT_FALSE(first.companion);
    tidy.tidy_state("pkg-mine", recipe, pcg, "");
    EXPECT_EQ(tidy.kept_states(), 1u);  // used again, not kept twice
    for (const char* other : {"pkg-a", "pkg-b", "pkg-c"}) tidy.tidy_state(other, recipe, pcg, "");
    EXPECT_EQ(tidy.kept_states(), TidyService::TIDY_STATES_KEPT);
    tidy.drop_kept_states();
    EXPECT_EQ(tidy.kept_states(), 0u);
    EXPECT_EQ(testkit::outcome([&] { tidy.tidy_state("pkg-mine", recipe, (rig.temp / "GONE.PCG").string(), ""); }),
              "ValueError: We could not read the set's file: No such file or directory");
}

// The set's folder renamed away and another folder put at its name while a request holds it: the
// request reads the .PCG of the folder it held, and keeps it under that file's identity. A later
// request, whose scope refuses the other folder, is told so by name, not answered from the read kept.
TEST(TidyService, AFolderPutAtTheSetsNameDuringARequestIsRefusedLaterNotAnsweredFromTheReadKept) {
    TidyRig rig;
    TidyService& tidy = rig.service;
    const fs::path root = fs::canonical(rig.pcg.parent_path());
    const fs::path pcg = root / rig.pcg.filename();
    struct stat imported {};
    ASSERT_EQ(::stat(root.c_str(), &imported), 0);
    const std::vector<SetFolderScope::Root> roots{{root, SetFolderScope::Identity{imported.st_dev, imported.st_ino}, false, "mine"}};
    const std::string held = testkit::read_file(pcg);
    Json recipe = tidy.tidy_recipe("pkg-mine", pcg.string(), "");
    {
        const SetFolderScope request(roots);
        fs::rename(root, root.parent_path() / "aside");
        testkit::write_file(pcg, "KORG another folder's set");
        const TidyService::State state = tidy.tidy_state("pkg-mine", recipe, pcg.string(), "", false);
        ASSERT_TRUE(state.pcg);
        EXPECT_EQ(std::string(state.pcg->begin(), state.pcg->end()), held);
    }
    const SetFolderScope later(roots);
    const std::string refused = testkit::outcome([&] { tidy.tidy_state("pkg-mine", recipe, pcg.string(), "", false); });
    EXPECT_NE(refused.find("is not the set's folder that was imported"), std::string::npos) << refused;
}

// ---------------------------------------------------------------------------------------------
// Setting unused sounds to Init, and the set as its recipe leaves it

Json init_op(std::vector<std::int64_t> slots) {
    Json items = Json::array();
    for (std::int64_t slot : slots) items.push_back(Json{{"kind", "Program"}, {"bank", USER_A}, {"slot", slot}});
    return Json{{"type", "initialiseUnused"}, {"params", Json{{"items", items}}}};
}

// "My set": USER-A Programs 001 "Lonely" and 002 "Spare" that nothing plays, 003 "Played" that
// Combination USER-A 001 plays, and an Init Program in every other slot to copy from.
struct InitRig : testkit::ServiceRig {
    TidyService service{host(), state()};
    testkit::Requests requests;
    fs::path pcg;
    std::string saved;

    InitRig() {
        service.bind_handlers(requests.table);
        PcgFixture set(PcgModel::Duderu);
        auto& programs = set.program_bank(PcgIdentity::user(0)).count(16);
        for (std::size_t slot = 4; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
        programs.names({"Zero", "Lonely", "Spare", "Played"});
        Bytes combi = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
        testkit::pcg_put_timbre_entries(combi, {{.index = 0, .program_slot = 3, .bank_id = static_cast<std::uint8_t>(USER_A)}});
        set.combination_bank(PcgIdentity::user(0)).object(1, combi).name(1, "Duo");
        testkit::SetFolderFixture folder;
        folder.name = "MINE";
        folder.pcg_bytes = set.build().as_string();
        const fs::path root = testkit::build_set_folder(temp.path(), folder).root;
        pcg = root / "MINE.PCG";
        saved = testkit::read_file(pcg);
        DonorRecord donor = testkit::donor_record_for(root, "mine");
        donor.name = "My set";
        donor.set_layout["provenance_package_id"] = "pkg-mine";
        project().donor_records.push_back(donor);
        state().sets().rebuild();
        state().save();
    }

    Json call(std::string_view method, const Json& op) {
        return requests.result(method, Json{{"packageId", "pkg-mine"}, {"op", op}});
    }
};

TEST(TidyInitialiseUnused, WhatSetsNothingToInitIsAnsweredWithEveryRefusalAndNotApplied) {
    InitRig rig;
    for (const char* method : {"donor.tidy_preview", "donor.tidy_apply"}) {
        const Json answer = rig.call(method, init_op({3, 200, 3}));
        EXPECT_EQ(answer["changes"], Json::array()) << method;
        EXPECT_EQ(answer["counts"], (Json{{"programs", 0}, {"combinations", 0}, {"refused", 2}})) << method;
        EXPECT_EQ(answer["refused"],
                  Json::array({Json{{"item", "Program USER-A 200"}, {"reason", "It is not in this set's file."}},
                               Json{{"item", "Program USER-A 003 'Played'"}, {"reason", "1 Combination part in this set uses it."}}}))
            << method;
        EXPECT_EQ(answer["doesSomething"], false) << method;
    }
    EXPECT_TRUE(rig.project().tidy().empty());
    EXPECT_EQ(testkit::read_file(rig.pcg), rig.saved);
}

// Waits for apply_resolution to write Init records (the preview tries the change on copies).
TEST(TidyInitialiseUnused, PreviewAnswersWithTheChangesAndEveryRefusal) {
    InitRig rig;
    const Json preview = rig.call("donor.tidy_preview", init_op({2, 1, 3, 200}));
    ASSERT_TRUE(preview.is_object());
    EXPECT_EQ(preview["changes"], Json::array({"Program USER-A 001 'Lonely' becomes an Init Program.",
                                               "Program USER-A 002 'Spare' becomes an Init Program."}));
    EXPECT_EQ(preview["counts"], (Json{{"programs", 2}, {"combinations", 0}, {"refused", 2}}));
    EXPECT_EQ(preview["refused"],
              Json::array({Json{{"item", "Program USER-A 200"}, {"reason", "It is not in this set's file."}},
                           Json{{"item", "Program USER-A 003 'Played'"}, {"reason", "1 Combination part in this set uses it."}}}));
    EXPECT_EQ(preview["warnings"], Json::array());
    EXPECT_EQ(preview["doesSomething"], true);
    EXPECT_TRUE(rig.project().tidy().empty());
    EXPECT_EQ(testkit::read_file(rig.pcg), rig.saved);
}

// Waits for apply_resolution to write Init records.
TEST(TidyInitialiseUnused, AppliedTheTidiedAndSavedCopiesDifferOnlyInTheInitRecords) {
    InitRig rig;
    const Json applied = rig.call("donor.tidy_apply", init_op({1, 2}));
    ASSERT_TRUE(applied.is_object());
    EXPECT_EQ(applied["applied"], true);
    EXPECT_EQ(applied["label"], "Set 2 unused sounds to Init in 'My set'");
    EXPECT_EQ(applied["opIndex"], 0);
    const Json recipe = rig.project().tidy()["pkg-mine"];
    EXPECT_EQ(recipe["ops"][0]["label"], "Set 2 unused sounds to Init");

    const std::string copy = testkit::read_file(set_tidying::tidied_copy(rig.pcg, recipe));
    EXPECT_TRUE(testkit::check_pcg(ByteView(std::string_view(copy))).problems.empty());
    ASSERT_EQ(copy.size(), rig.saved.size());
    const Bytes saved_bytes(rig.saved.begin(), rig.saved.end());
    const set_tidying::ResolveContext before = set_tidying::context_for({{"primary", saved_bytes}});
    std::vector<std::pair<std::size_t, std::size_t>> allowed;  // the two records past their bank tags
    for (std::int64_t slot : {1, 2}) {
        const auto* entry = before.index.objects.find(set_tidying::Coord{"Program", USER_A, slot});
        ASSERT_NE(entry, nullptr);
        allowed.emplace_back(static_cast<std::size_t>(entry->offset) + 4, static_cast<std::size_t>(entry->offset + entry->size));
    }
    const auto checksums = testkit::check_pcg(ByteView(std::string_view(rig.saved)));
    for (std::size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] == rig.saved[i]) continue;
        bool inside = false;
        for (auto [from, to] : allowed) inside = inside || (i >= from && i < to);
        for (const auto& chunk : checksums.chunks) inside = inside || i == chunk.offset + 11;
        EXPECT_TRUE(inside) << "byte " << i << " changed outside the Init records";
    }
    const Json saved = set_tidying::save_tidied(rig.pcg, "", recipe, rig.temp / "Saved", "My set");
    EXPECT_EQ(testkit::read_file(saved["pcgPath"].get<std::string>()), copy);
    EXPECT_EQ(testkit::read_file(rig.pcg), rig.saved);  // the set's own file stays as it was
}

}  // namespace
}  // namespace quorvex
