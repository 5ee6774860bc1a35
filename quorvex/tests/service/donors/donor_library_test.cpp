// DonorLibrary on a real host context, over sets imported through DonorImport: donor.list lists one
// row per folder with its sizes and keyboard, and donor.files the recorded files; the keyboard a
// set was saved on is worked out again once its .PCG changes.
#include "service/donors/donor_library.hpp"

#include <gtest/gtest.h>

#include "models/project_schema.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/donors/donor_import.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgModel;

std::string keys_pad_pcg(PcgModel model) {
    testkit::PcgFixture pcg(model);
    pcg.program_bank(testkit::PcgIdentity::internal(0)).count(2).names({"Keys", "Pad"});
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A set folder NAME/NAME.PCG, NAME.KSC and one multisample with two samples.
testkit::SetFolder make_piano_set(const fs::path& parent, const std::string& name, PcgModel model) {
    return testkit::piano_set_folder(parent, name, keys_pad_pcg(model));
}

struct Library {
    testkit::ServiceRig rig;
    DonorImport import{rig.host(), rig.state()};
    DonorLibrary library{rig.host(), rig.state()};

    std::string import_set(const fs::path& root) {
        return import.on_donor_import(Json::object({{"path", root.string()}}))["packageId"].get<std::string>();
    }
    Json packages() { return library.on_donor_list(Json::object())["packages"]; }
    Json row(const std::string& package_id) {
        for (const Json& package : packages())
            if (package["id"] == package_id) return package;
        ADD_FAILURE() << "not listed: " << package_id;
        return Json::object();
    }
    void run(const std::string& sql, std::optional<std::int64_t> value = std::nullopt) {
        Statement statement(rig.host().db().conn(), sql);
        if (value) statement.bind(1, *value);
        statement.step();
    }
    std::vector<std::string> recorded_roots() {
        Statement query(rig.host().db().conn(), "SELECT root_path FROM source_package ORDER BY root_path");
        std::vector<std::string> roots;
        while (query.step()) roots.push_back(query.column_text(0));
        return roots;
    }
};

TEST(DonorLibrary, ListsOneRowPerFolderWithItsSampleShareAndKeyboard) {
    Library lib;
    testkit::SetFolder set = make_piano_set(lib.rig.temp / "sets", "LIVE", PcgModel::Duderu);
    fs::create_directory_symlink(set.root, lib.rig.temp / "sets" / "ALIAS");
    lib.import.import_one_set(lib.rig.temp / "sets" / "ALIAS", Json::object(),
                             [](const std::string&, double, const std::string&) {});
    const std::string id = lib.import_set(set.root);
    ASSERT_EQ(lib.recorded_roots(),
              (std::vector<std::string>{(lib.rig.temp / "sets" / "ALIAS").string(), set.root.string()}));

    Json listed = lib.packages();
    ASSERT_EQ(listed.size(), 1u);  // two spellings of one folder: listed once
    const Json& row = listed[0];
    EXPECT_EQ(row["loaded"], true);
    EXPECT_EQ(row["platform"], "duderu");
    EXPECT_EQ(row["folderMissing"], false);
    EXPECT_EQ(row["files"], 5);
    std::int64_t sample_bytes = 0;
    for (const fs::path& file : set.kmp_files) sample_bytes += static_cast<std::int64_t>(fs::file_size(file));
    for (const fs::path& file : set.ksf_files) sample_bytes += static_cast<std::int64_t>(fs::file_size(file));
    EXPECT_EQ(row["sampleBytes"], sample_bytes);
    const std::int64_t limit = target_device_limit_bytes("duderu3");
    ASSERT_GT(limit, 0);
    EXPECT_EQ(row["platformLimitBytes"], limit);

    // The share of the keyboard's sample memory, to one decimal place and at most 100.
    const struct {
        std::int64_t bytes;
        double percent;
    } shares[] = {{limit / 4, 25.0}, {limit / 1000 * 3, 0.3}, {limit * 3, 100.0}, {0, 0.0}};
    lib.run("UPDATE source_file SET size_bytes = 0 WHERE LOWER(file_type) IN ('.kmp', '.ksf', 'kmp', 'ksf')");
    for (const auto& share : shares) {
        SCOPED_TRACE(share.bytes);
        lib.run("UPDATE source_file SET size_bytes = ? WHERE filename = 'PIANO_C2.KSF'", share.bytes);
        Json shown = lib.row(id);
        EXPECT_EQ(shown["sampleBytes"], share.bytes);
        EXPECT_DOUBLE_EQ(shown["samplePercent"].get<double>(), share.percent);
    }

    // A set no longer in the project is listed as not loaded; a folder gone as missing.
    lib.rig.state().project().donor_records.clear();
    lib.rig.state().sets().forget();
    lib.rig.state().sets().rebuild();
    EXPECT_EQ(lib.row(id)["loaded"], false);
    fs::remove(lib.rig.temp / "sets" / "ALIAS");
    fs::remove_all(set.root);
    Json gone = lib.row(id);
    EXPECT_EQ(gone["folderMissing"], true);
}

TEST(DonorLibrary, FilesListsTheRecordedFilesUpToTheLimit) {
    Library lib;
    testkit::SetFolder set = make_piano_set(lib.rig.temp / "sets", "LIVE", PcgModel::Duderu);
    const std::string id = lib.import_set(set.root);

    Json all = lib.library.on_donor_files(Json::object({{"packageId", id}}))["files"];
    ASSERT_EQ(all.size(), 5u);
    std::vector<std::string> names;
    for (const Json& file : all) names.push_back(file["filename"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"Piano.KMP", "LIVE.KSC", "PIANO_C2.KSF", "PIANO_C3.KSF", "LIVE.PCG"}))
        << dump_json(all);
    EXPECT_EQ(all[4]["full_path"], set.pcg.string());
    EXPECT_EQ(all[4]["size_bytes"], static_cast<std::int64_t>(fs::file_size(set.pcg)));
    EXPECT_EQ(all[4]["sha256"].get<std::string>().size(), 64u);

    Json two = lib.library.on_donor_files(Json::object({{"packageId", id}, {"limit", 2}}))["files"];
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], all[0]);
    EXPECT_EQ(two[1], all[1]);
    EXPECT_EQ(lib.library.on_donor_files(Json::object({{"packageId", "no such set"}}))["files"], Json::array());
}

// The keyboard is kept by the whole identity of the .PCG it was told from: a file put in its place
// since (another keyboard's set saved over it) is told afresh, with or without a new project.
TEST(DonorLibrary, TheKeyboardOfASetIsWorkedOutAgainOnceItsFileChanges) {
    Library lib;
    testkit::SetFolder set = make_piano_set(lib.rig.temp / "sets", "LIVE", PcgModel::Nautilus);
    const std::string id = lib.import_set(set.root);
    EXPECT_EQ(lib.row(id)["platform"], "nautilus");
    lib.library.project_replaced(ProjectReplaced::Opened);
    EXPECT_EQ(lib.row(id)["platform"], "nautilus");

    testkit::write_file(set.pcg, keys_pad_pcg(PcgModel::Duderu));
    EXPECT_EQ(lib.row(id)["platform"], "duderu");
    lib.library.project_replaced(ProjectReplaced::New);
    EXPECT_EQ(lib.row(id)["platform"], "duderu");
}

}  // namespace
}  // namespace quorvex
