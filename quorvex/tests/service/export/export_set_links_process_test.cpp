// A set imported through a link the user made (to a folder above the set's folder, or to the set's
// folder itself) exports through the real engine process as one imported by its own path: the
// sample a placed sound plays is copied into the package, byte for byte the set's file, and the
// package reads back whole.
#include <gtest/gtest.h>

#include <string>

#include "parsers/chunk_reader.hpp"
#include "support/checks/checks_verdict.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

TEST(ExportSetLinksProcess, ASetImportedThroughTheUsersOwnLinkShipsTheSampleItsSoundPlays) {
    const struct {
        const char* label;
        // The link made below the test's folder, the folder it leads to, and the set's way
        // through it, each relative to the test's folder.
        const char* link;
        const char* leads_to;
        const char* imported_as;
    } cases[] = {
        {"a link to a folder above the set's", "Sets", "Music/Live sets", "Sets/Keys"},
        {"a link to the set's folder itself", "Keys here", "Music/Live sets/Keys", "Keys here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testkit::TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        const fs::path out = base / "out";
        fs::create_directories(out);
        const testkit::SetFolder keys =
            testkit::banked_donor_set(base / "Music" / "Live sets", "Keys", testkit::KEYS_SET_BANK,
                                      {testkit::KEYS_MULTISAMPLE}, testkit::keys_set_pcg("Live Keys"));
        fs::create_directory_symlink(base / c.leads_to, base / c.link);
        const fs::path way = base / c.imported_as;
        ASSERT_TRUE(fs::is_regular_file(way / "Keys.PCG"));

        testkit::OwnerEngine engine(base);
        engine.launch();
        engine.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        const std::string id = engine.import(way);
        engine.result("plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Program"},
                                                          {"deviceBankId", 17}, {"slot", 1}, {"targetSlot", 0}}));

        const Json exported =
            engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        const Json& record = exported["result"];
        EXPECT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
        EXPECT_EQ(record["missing"], Json::array()) << dump_json(record);
        EXPECT_EQ(record["validationStatus"], "Passed") << dump_json(record);
        for (const Json& warning : record["warnings"])
            EXPECT_EQ(json_str(warning).find("outside"), std::string::npos) << warning;

        // Read back as the keyboard reads it: the multisample and its sample beside it, the set's bytes.
        const fs::path package = out / "Gig";
        const testkit::PackageRead read = testkit::read_package(package, "Gig", testkit::PcgModel::Nautilus);
        EXPECT_EQ(read.problems, std::vector<std::string>{});
        const std::vector<testkit::PlayedZone> zones = read.zones_of("Live Keys");
        ASSERT_EQ(zones.size(), 1u);
        EXPECT_EQ(read.audio_of(zones[0]), testkit::multisample_audio(keys.kmp_files[0]));
        const fs::path sample = package / "Gig" / "Keys_007" / "KEYS_C3.KSF";
        ASSERT_TRUE(fs::is_regular_file(sample));
        EXPECT_EQ(testkit::read_file(sample), testkit::read_file(keys.ksf_files[0]));
        EXPECT_EQ(testkit::check_pcg(read_file_bytes(package / "Gig.PCG")).problems, std::vector<std::string>{});
        EXPECT_EQ(testkit::checks_verdict(engine.result("validation.run")), "Passed");
    }
}

}  // namespace
}  // namespace quorvex
