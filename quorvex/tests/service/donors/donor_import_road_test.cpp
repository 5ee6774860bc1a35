// The donor import roads of one DonorImport on a real host context: the progress each road reports
// and how it scales the reports of the steps it calls, the refusals (with nothing recorded),
// several sets in one request, Save All copies used again, re-imports and the keyboard question.
#include "service/donors/donor_import.hpp"

#include <gtest/gtest.h>

#include "core/sets/full_save.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/context/progress_files.hpp"
#include "service/host/sign_in.hpp"
#include "service/project/target_keyboard.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;
using testkit::write_file;

struct Report {
    std::string phase;
    int percent;
    std::string detail;
};

// DonorImport on a rig whose host has a progress folder, with a recorder of progress reports.
struct Road {
    TempDir progress;
    testkit::ServiceRig rig{true, progress.path()};
    DonorImport import{rig.host(), rig.state()};
    std::vector<Report> reports;

    const TempDir& temp() const { return rig.temp; }
    Project& project() { return rig.project(); }
    ImportProgress recorder() {
        return [this](const std::string& phase, double percent, const std::string& detail) {
            reports.push_back({phase, static_cast<int>(percent), detail});
        };
    }
    Json last_progress() { return parse_json(testkit::read_file(progress / DONOR_IMPORT_PROGRESS_FILE)); }
    std::int64_t packages() {
        Statement count(rig.host().db().conn(), "SELECT COUNT(*) FROM source_package");
        count.step();
        std::int64_t packages = count.column_int(0);
        Statement files(rig.host().db().conn(), "SELECT COUNT(*) FROM source_file");
        files.step();
        return packages * 1000 + files.column_int(0);
    }
    Json import_path(const fs::path& path) { return import.on_donor_import(Json::object({{"path", path.string()}})); }
};

std::string pcg_bytes(PcgModel model, std::vector<std::string> names = {"Keys", "Pad"}, bool set_list = true) {
    PcgFixture pcg(model);
    pcg.program_bank(PcgIdentity::internal(0)).count(names.size()).names(names);
    if (set_list) pcg.sbk1(1).slot(0, 0, testkit::Sbk1Slot{.name = "Opener", .type = 1, .bank = 0, .patch = 0});
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A set folder: NAME/NAME.PCG, NAME.KSC and one multisample with two samples.
testkit::SetFolder make_set(const fs::path& parent, const std::string& name, PcgModel model = PcgModel::Duderu) {
    return testkit::piano_set_folder(parent, name, pcg_bytes(model));
}

std::string oasys_marked_pcg() {
    PcgFixture pcg(PcgModel::Duderu);
    pcg.header(Bytes{'K', 'O', 'R', 'G', 0x70, 0x00, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0});
    pcg.program_bank(PcgIdentity::user(0)).count(1).names({"Grand"});
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

TEST(DonorImportRoad, OneSetReportsEveryStepAndAnswersWithItsResult) {
    Road road;
    testkit::SetFolder set = make_set(road.temp() / "sets", "LIVE");
    Json result = road.import.import_one_set(set.root, Json::object(), road.recorder());

    ASSERT_FALSE(road.reports.empty());
    EXPECT_EQ(road.reports.front().phase, "Scanning");
    EXPECT_EQ(road.reports.front().percent, 1);
    EXPECT_EQ(road.reports.front().detail, "Reading LIVE\u2026");
    for (std::size_t i = 1; i + 4 < road.reports.size(); ++i) {  // the scanner's own reports
        EXPECT_GE(road.reports[i].percent, 1);
        EXPECT_LE(road.reports[i].percent, 84);
    }
    const std::vector<std::pair<std::string, int>> tail = {
        {"Checking", 85}, {"Cataloguing", 86}, {"Saving", 94}, {"Complete", 100}};
    ASSERT_GE(road.reports.size(), tail.size() + 1);
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const Report& report = road.reports[road.reports.size() - tail.size() + i];
        EXPECT_EQ(report.phase, tail[i].first);
        EXPECT_EQ(report.percent, tail[i].second);
    }
    EXPECT_EQ(road.reports.back().detail, "Set ready");

    std::vector<std::string> keys;
    for (const auto& item : result.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"notes", "packageId", "name", "rootPath", "counts", "warnings"}));
    EXPECT_EQ(result["notes"], Json::array());
    EXPECT_EQ(result["name"], "LIVE");
    EXPECT_EQ(result["rootPath"], set.root.string());
    EXPECT_EQ(dump_json(result["counts"]), R"({"pcg": 1, "ksc": 1, "kmp": 1, "ksf": 2, "other": 0})");

    // Recorded, entered into the project and saved.
    ASSERT_EQ(road.project().donor_records.size(), 1u);
    const DonorRecord& donor = road.project().donor_records.front();
    EXPECT_EQ(provenance_package_id(donor), result["packageId"]);
    EXPECT_TRUE(donor.set_layout.contains("incomplete_note"));
    EXPECT_FALSE(donor.set_layout.contains("copied_from"));
    EXPECT_EQ(road.rig.state().sets().loaded_donor(result["packageId"].get<std::string>()), &donor);
    EXPECT_EQ(road.packages(), 1000 + 5);
}

TEST(DonorImportRoad, AStepOfSeveralLeavesTheCompleteReportToItsCaller) {
    Road road;
    testkit::SetFolder set = make_set(road.temp() / "sets", "LIVE");
    road.import.import_one_set(set.root, Json::object(), road.recorder(), false);
    EXPECT_EQ(road.reports.back().phase, "Saving");
    EXPECT_EQ(road.reports.back().percent, 94);
}

TEST(DonorImportRoad, RefusedSetsReportWhyAndLeaveNothingRecorded) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string detail;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"samples only",
         [](const fs::path& root) { write_file(root / "PIANO" / "PIANO_C2.KSF", "x"); },
         "No PCG found", ""},
        {"empty .PCG", [](const fs::path& root) { write_file(root / "SET.PCG", ""); }, "The .PCG cannot be read",
         "SET.PCG is empty (0 bytes)"},
        {"OASYS set", [](const fs::path& root) { write_file(root / "OASYS.PCG", oasys_marked_pcg()); },
         "Not a Duderu or Nautilus set",
         "OASYS.PCG is a set for the Korg OASYS, which Plexa Studio cannot read. If your Duderu loads it, save it "
         "again there and import the saved copy."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road;
        fs::path root = road.temp() / "sets" / "SET";
        fs::create_directories(root);
        c.make(root);
        try {
            road.import.import_one_set(root, Json::object(), road.recorder());
            ADD_FAILURE() << "not refused";
        } catch (const ValueError& refusal) {
            EXPECT_EQ(std::string(refusal.type_name()), "ValueError");
            EXPECT_TRUE(std::string(refusal.what()).starts_with(c.message_start)) << refusal.what();
        }
        ASSERT_FALSE(road.reports.empty());
        EXPECT_EQ(road.reports.back().phase, "Failed");
        EXPECT_EQ(road.reports.back().percent, 100);
        EXPECT_EQ(road.reports.back().detail, c.detail);
        EXPECT_EQ(road.packages(), 0);
        EXPECT_TRUE(road.project().donor_records.empty());
    }
}

TEST(DonorImportRoad, SaveAllSetsAreCopiedOnceAndTheirProgressFillsTheRightShare) {
    Road road;
    fs::path save_all = road.temp() / "SaveAll";
    make_set(save_all.parent_path(), "SaveAll");  // SaveAll/SaveAll.PCG with its own files
    make_set(save_all.parent_path() / "tmp", "LIVE");
    for (const auto& entry : fs::directory_iterator(save_all.parent_path() / "tmp" / "LIVE"))
        fs::rename(entry.path(), save_all / entry.path().filename());
    std::vector<FullSaveSet> sets = sets_in_folder(save_all);
    ASSERT_EQ(sets.size(), 2u);

    Json first = road.import.import_full_save(sets[0], Json::object(), road.recorder());
    EXPECT_EQ(road.reports.front().phase, "Copying");
    EXPECT_EQ(road.reports.front().detail, "Copying " + sets[0].pcg.filename().string() + " and its samples\u2026");
    bool scanning_seen = false;
    for (const Report& report : road.reports) {
        SCOPED_TRACE(report.phase);
        if (report.phase == "Copying") {
            EXPECT_LE(report.percent, 30);
        } else if (report.phase == "Scanning" && !scanning_seen) {
            scanning_seen = true;
            EXPECT_EQ(report.percent, 30);
        } else if (report.phase == "Checking") {
            EXPECT_EQ(report.percent, 89);
        } else if (report.phase == "Cataloguing") {
            EXPECT_EQ(report.percent, 90);
        } else if (report.phase == "Saving") {
            EXPECT_EQ(report.percent, 95);
        }
    }
    EXPECT_EQ(road.reports.back().phase, "Complete");
    EXPECT_EQ(road.reports.back().percent, 100);
    EXPECT_EQ(first["copiedFrom"], sets[0].pcg.string());
    EXPECT_TRUE(first["notes"][0].get<std::string>().starts_with("Copied this set's own files ("));
    fs::path copy = fs::path(first["rootPath"].get<std::string>());
    EXPECT_EQ(copy.parent_path(), road.rig.host().data_dir() / "Imported sets");
    EXPECT_EQ(road.project().donor_records.back().set_layout["copied_from"], sets[0].pcg.string());

    // The same set again: the earlier copy is used, nothing is copied, the id stays.
    road.reports.clear();
    const std::string donor_id = road.project().donor_records.back().id;
    Json again = road.import.import_full_save(sets[0], Json::object(), road.recorder());
    EXPECT_EQ(std::count_if(road.reports.begin(), road.reports.end(), [](const Report& r) { return r.phase == "Copying"; }), 1);
    EXPECT_TRUE(again["notes"][0].get<std::string>().starts_with("Used the copy of this set's own files ("));
    EXPECT_EQ(again["rootPath"], first["rootPath"]);
    EXPECT_EQ(again["copiedBytes"], first["copiedBytes"]);
    EXPECT_NE(again["packageId"], first["packageId"]);
    ASSERT_EQ(road.project().donor_records.size(), 1u);
    EXPECT_EQ(road.project().donor_records.back().id, donor_id);
}

TEST(DonorImportRoad, AFolderOfSeveralSetsImportsEachAndTellsOfTheOneThatFailed) {
    Road road;
    fs::path folder = road.temp() / "Gigs";
    make_set(folder, "A");
    fs::create_directories(folder / "B");
    write_file(folder / "B" / "B.PCG", oasys_marked_pcg());
    make_set(folder, "C", PcgModel::Nautilus);

    Json result = road.import_path(folder);
    EXPECT_EQ(result["name"], "A");
    EXPECT_EQ(result["folderSets"], 3);
    ASSERT_EQ(result["packages"].size(), 2u);
    EXPECT_EQ(result["packages"][1]["name"], "C");
    ASSERT_GE(result["notes"].size(), 2u);
    EXPECT_EQ(result["notes"][0], "This folder holds 3 sets. Imported, each as its own set: A, C.");
    EXPECT_EQ(result["notes"][1],
              "'B' could not be imported: B.PCG is a set for the Korg OASYS, which Plexa Studio cannot read. If your "
              "Duderu loads it, save it again there and import the saved copy.");
    Json progress = road.last_progress();
    EXPECT_EQ(progress["active"], false);
    EXPECT_EQ(progress["phase"], "Complete");
    EXPECT_EQ(progress["percent"], 100);
    EXPECT_EQ(progress["detail"], "2 sets ready");
    EXPECT_EQ(road.project().donor_records.size(), 2u);
}

TEST(DonorImportRoad, EverySetFailingGivesOneReasonOrAList) {
    Road road;
    fs::path same = road.temp() / "Same";
    for (const char* name : {"A", "B"}) {
        fs::create_directories(same / name);
        write_file(same / name / (std::string(name) + ".PCG"), "");
    }
    try {
        road.import_path(same);
        ADD_FAILURE() << "not refused";
    } catch (const ValueError& refusal) {
        EXPECT_EQ(std::string(refusal.what()).rfind("None of the 2 sets in 'Same' could be imported. 'A': A.PCG is empty", 0), 0u)
            << refusal.what();
    }

    fs::path one = road.temp() / "One";
    for (const char* name : {"A", "B"}) {
        fs::create_directories(one / name);
        write_file(one / name / "X.PCG", oasys_marked_pcg());
    }
    try {
        road.import_path(one);
        ADD_FAILURE() << "not refused";
    } catch (const ValueError& refusal) {
        EXPECT_EQ(std::string(refusal.what()), "X.PCG is a set for the Korg OASYS, which Plexa Studio cannot read. If "
                                               "your Duderu loads it, save it again there and import the saved copy.");
    }
    EXPECT_EQ(road.packages(), 0);
}

TEST(DonorImportRoad, NestedSetsWithTheirOwnSamplesAreRefused) {
    Road road;
    fs::path outer = road.temp() / "Outer";
    make_set(outer.parent_path(), "Outer");
    make_set(outer, "Inner");
    try {
        road.import_path(outer);
        ADD_FAILURE() << "not refused";
    } catch (const ValueError& refusal) {
        EXPECT_EQ(std::string(refusal.what()),
                  "The folder 'Outer' holds other sets inside it. Move 'Inner' out of 'Outer' (next to it, for "
                  "example), then import 'Outer' again, and each moved set from its own folder - the one that holds "
                  "its .PCG and .KSC - so their samples cannot get mixed up.");
    }
    EXPECT_EQ(road.packages(), 0);
}

TEST(DonorImportRoad, AReimportKeepsTheSetsIdAndTellsWhenEditsWereLeftBehind) {
    Road road;
    testkit::SetFolder set = make_set(road.temp() / "sets", "LIVE");
    Json first = road.import_path(set.root);
    const std::string donor_id = road.project().donor_records.front().id;
    const std::string old_package = first["packageId"];
    road.project().edits[old_package] = Json::object({{"sourceSha256", "0"}, {"ops", Json::array({Json::object()})}});
    road.project().edit_set = old_package;

    Json second = road.import_path(set.root);
    ASSERT_EQ(road.project().donor_records.size(), 1u);
    EXPECT_EQ(road.project().donor_records.front().id, donor_id);
    EXPECT_NE(second["packageId"], first["packageId"]);
    EXPECT_EQ(road.project().edit_set, second["packageId"]);
    EXPECT_EQ(second["notes"].back(),
              "'LIVE' was saved again since your Edit my set changes, so it starts without them: those changes "
              "belonged to the older save.");
    EXPECT_EQ(road.rig.state().sets().current_package(first["packageId"]), second["packageId"]);
}

TEST(DonorImportRoad, TheKeyboardQuestionIsAskedUntilAKeyboardIsChosen) {
    Road road;
    Json first = road.import_path(make_set(road.temp() / "sets", "LIVE").root);
    ASSERT_TRUE(first.contains("keyboardQuestion"));
    EXPECT_EQ(first["keyboardQuestion"]["family"], "duderu");
    EXPECT_EQ(first["keyboardQuestion"]["setName"], "LIVE");
    EXPECT_EQ(first["keyboardQuestion"]["packageId"], first["packageId"]);
    // The reply's question is the one the project and its loaded sets give for the result.
    std::optional<Json> asked = keyboard_question(road.project(), road.rig.state().sets(), first);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(*asked, first["keyboardQuestion"]);

    road.project().output.target_chosen = true;
    EXPECT_FALSE(keyboard_question(road.project(), road.rig.state().sets(), first).has_value());
    Json second = road.import_path(make_set(road.temp() / "sets", "MORE").root);
    EXPECT_FALSE(second.contains("keyboardQuestion"));
}

TEST(DonorImportRoad, ProgressGoesToTheProgressFolderWhenThereIsOne) {
    Road road;
    const MonotonicTime started = std::chrono::steady_clock::now();
    road.import.write_progress(started, "Scanning", 42.7, "Reading LIVE\u2026");
    Json record = road.last_progress();
    EXPECT_EQ(record["active"], true);
    EXPECT_EQ(record["phase"], "Scanning");
    EXPECT_EQ(record["percent"], 42);
    EXPECT_EQ(record["detail"], "Reading LIVE\u2026");
    road.import.write_progress(started, "Complete", 100, "Set ready");
    EXPECT_EQ(road.last_progress()["active"], false);

    // Without a progress folder nothing is written and nothing fails.
    testkit::ServiceRig quiet;
    DonorImport(quiet.host(), quiet.state()).write_progress(started, "Scanning", 1);
    EXPECT_FALSE(quiet.host().progress_path(DONOR_IMPORT_PROGRESS_FILE).has_value());
}

TEST(DonorImportRoad, ChosenPathsAreRefusedBeforeAnythingIsRead) {
    Road road;
    for (const Json& params : {Json::object(), Json::object({{"path", ""}})}) {
        EXPECT_THROW(road.import.on_donor_import(params), ValueError);
    }
    SignIn(road.rig.host()).on_auth_logout(Json::object());
    EXPECT_THROW(road.import_path(road.temp().path()), AuthError);
}

}  // namespace
}  // namespace quorvex
