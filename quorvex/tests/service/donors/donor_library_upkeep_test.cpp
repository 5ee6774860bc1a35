// Removal and relocation change the project file and the provenance database together: a save
// that fails or a database that refuses leaves both exactly as they were, and the project in
// memory and its history too. Also the sentence that says where placed sounds sit.
#include <gtest/gtest.h>

#include "models/project_schema.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/donors/donor_import.hpp"
#include "service/donors/donor_library.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

struct UpkeepLibrary {
    testkit::ServiceRig rig;
    DonorImport import{rig.host(), rig.state()};
    DonorLibrary library{rig.host(), rig.state()};
    std::string id;
    fs::path root;

    UpkeepLibrary() {
        testkit::PcgFixture pcg(testkit::PcgModel::Duderu);
        pcg.program_bank(testkit::PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
        Bytes bytes = pcg.bytes();
        root = testkit::piano_set_folder(rig.temp / "sets", "LIVE", std::string(bytes.begin(), bytes.end())).root;
        id = import.on_donor_import(Json::object({{"path", root.string()}}))["packageId"].get<std::string>();
        PatchSelection sound;
        sound.id = "placed";
        sound.type = "Program";
        sound.donor_record_id = rig.project().donor_records.front().id;
        sound.target_bank = "SETLIST";
        sound.target_slot = "004";
        sound.source_donor_root_path = root.string();
        rig.project().patches.push_back(sound);
        rig.state().save();
    }
    // Every row of the tables the two requests change.
    Json rows() {
        Json all = Json::object();
        for (const char* table : {"source_package", "source_file", "object"}) {
            Statement query(rig.host().db().conn(), std::string("SELECT * FROM ") + table + " ORDER BY id");
            all[table] = Json(query.all_rows());
        }
        return all;
    }
    std::string project_bytes() { return testkit::read_file(rig.data() / "project.psproj"); }
    void sql(const std::string& text) { rig.host().db().conn().exec(text); }
};

TEST(DonorLibraryUpkeep, ARefusingDatabaseLeavesProjectAndRowsAsTheyWere) {
    UpkeepLibrary lib;
    fs::copy(lib.root, lib.rig.temp / "MOVED", fs::copy_options::recursive);
    const struct {
        const char* trigger;
        std::function<void()> request;
    } cases[] = {
        {"CREATE TRIGGER refuse BEFORE DELETE ON source_package BEGIN SELECT RAISE(ABORT, 'refused'); END",
         [&] { lib.library.on_donor_remove(Json::object({{"packageId", lib.id}, {"force", true}})); }},
        {"CREATE TRIGGER refuse BEFORE UPDATE ON source_file BEGIN SELECT RAISE(ABORT, 'refused'); END",
         [&] {
             lib.library.on_donor_relocate(
                 Json::object({{"packageId", lib.id}, {"path", (lib.rig.temp / "MOVED").string()}}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        const std::string file = lib.project_bytes();
        const Json rows = lib.rows();
        const Project before = lib.rig.project();
        lib.sql(c.trigger);
        EXPECT_NE(testkit::outcome(c.request), "ok");
        lib.sql("DROP TRIGGER refuse");
        EXPECT_EQ(lib.project_bytes(), file);
        EXPECT_EQ(lib.rows(), rows);
        EXPECT_EQ(lib.rig.project().patches, before.patches);
        EXPECT_EQ(lib.rig.project().donor_records, before.donor_records);
        EXPECT_EQ(lib.rig.state().undo_steps(), 0u);
    }
}

TEST(DonorLibraryUpkeep, ASaveThatFailsAfterTheCommitPutsTheRowsBack) {
    UpkeepLibrary lib;
    fs::copy(lib.root, lib.rig.temp / "MOVED", fs::copy_options::recursive);
    const Json rows = lib.rows();
    const Project before = lib.rig.project();
    // The project file's place is taken by a folder, so the finished file cannot be renamed there.
    fs::remove(lib.rig.data() / "project.psproj");
    fs::create_directories(lib.rig.data() / "project.psproj" / "inside");
    for (const std::function<void()>& request : std::vector<std::function<void()>>{
             [&] { lib.library.on_donor_remove(Json::object({{"packageId", lib.id}, {"force", true}})); },
             [&] {
                 lib.library.on_donor_relocate(
                     Json::object({{"packageId", lib.id}, {"path", (lib.rig.temp / "MOVED").string()}}));
             }}) {
        EXPECT_NE(testkit::outcome(request), "ok");
        EXPECT_EQ(lib.rows(), rows);
        EXPECT_EQ(lib.rig.project().patches, before.patches);
        EXPECT_EQ(lib.rig.project().donor_records, before.donor_records);
        EXPECT_EQ(lib.rig.state().undo_steps(), 0u);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(lib.rig.data()))
        if (entry.path().filename().string().find(".tmp") != std::string::npos) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});  // no temporary file stays behind
}

TEST(DonorLibraryUpkeep, WherePlacedNamesSlotsByListThenSoundsInBanks) {
    auto sound = [](std::string bank, std::string list, std::string slot, std::string name = "") {
        PatchSelection s;
        s.target_bank = std::move(bank);
        s.target_set_list_index = std::move(list);
        s.target_slot = std::move(slot);
        s.custom_name = std::move(name);
        return s;
    };
    auto text = [](const std::vector<PatchSelection>& sounds) {
        std::vector<const PatchSelection*> pointers;
        for (const PatchSelection& s : sounds) pointers.push_back(&s);
        return where_placed(pointers);
    };
    EXPECT_EQ(text({sound("SETLIST", "3", "12"), sound("SETLIST", "3", "7")}), "Set List 003: slots 007, 012");
    EXPECT_EQ(text({sound("SETLIST", "3", " A1 ")}), "Set List 003: slot A1");
    EXPECT_EQ(text({sound("SETLIST", "3", "0005"), sound("", "", "2"), sound("U-A", "000", "1", " Warm Pad ")}),
              "Set List 000: slot 002; Set List 003: slot 005; 1 in a bank only, listed under \"In banks only\" on "
              "the Set Lists page: Warm Pad");
    std::vector<PatchSelection> many;
    for (int i = 0; i < 13; ++i) many.push_back(sound("SETLIST", "1", std::to_string(i)));
    for (const char* name : {"g", "F", "e", "D", "c", "B", " "}) many.push_back(sound("U-A", "000", "1", name));
    EXPECT_EQ(text(many),
              "Set List 001: slots 000, 001, 002, 003, 004, 005, 006, 007, 008, 009, 010, 011\u2026; 7 in a bank only, "
              "listed under \"In banks only\" on the Set Lists page: B, c, D, e, F, g\u2026");
}

}  // namespace
}  // namespace quorvex
