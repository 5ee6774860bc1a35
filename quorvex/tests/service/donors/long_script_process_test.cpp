// A set whose .KSC is as long as the engine takes (524,288 lines, all but a few naming .KMP files
// the set does not hold), through the real engine process: the import tells the missing files, the
// doctor scans it, and an export of its three sounds carries their samples, while a second request
// sent during the export is answered right after it. The engine serves one request at a time (the
// project, the database and the sets held are one state), so the second request waits its turn;
// that the wait is short is the benchmark's to show (bench_long_script), not this test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "support/checks/package_read.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Replies of a slow engine (the sanitizer build) may take minutes.
constexpr int LONG_WAIT_SECONDS = 900;

// The result of a request that must succeed, waited for as long as a slow build needs.
Json long_result(testkit::OwnerEngine& engine, const std::string& method, const Json& params) {
    const int id = engine.send(method, params);
    const Json answer = engine.reply(LONG_WAIT_SECONDS);
    EXPECT_EQ(answer.value("id", -1), id);
    EXPECT_TRUE(answer.value("ok", false)) << method << ": " << dump_json(answer).substr(0, 2000);
    return answer.value("result", Json());
}

TEST(LongScript, AScriptOfAsManyLinesAsTheEngineTakesIsImportedScannedAndExportedAndTheNextRequestAnswered) {
    const testkit::TempDir dir;
    const testkit::SetFolder set = testkit::bank_mix_sets(dir.path() / "sets").live;
    std::string script = testkit::read_file(set.ksc);
    const auto held_lines = static_cast<std::size_t>(std::count(script.begin(), script.end(), '\n'));
    char name[48];
    for (std::size_t i = held_lines; i < KSC_MAX_LINES; ++i) {
        std::snprintf(name, sizeof name, "LIVE_2024/GONE%06zu.KMP\r\n", i);
        script += name;
    }
    testkit::write_file(set.ksc, script);
    const std::size_t missing = KSC_MAX_LINES - held_lines;

    testkit::OwnerEngine engine(dir.path() / "engine");
    engine.launch();
    engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const Json imported = long_result(engine, "donor.import", Json::object({{"path", set.root.string()}}));
    ASSERT_TRUE(imported.is_object());
    const std::string notes = dump_json(imported["notes"]);
    EXPECT_NE(notes.find(std::to_string(missing) + " file(s)"), std::string::npos) << notes.substr(0, 2000);

    const Json scanned = long_result(engine, "doctor.scan", Json::object({{"packageId", imported["packageId"]}}));
    EXPECT_TRUE(scanned.contains("findings")) << dump_json(scanned).substr(0, 2000);

    const std::int64_t bank = parse_pcg_inventory(set.pcg).bank_maps.front().device_bank_id;
    for (int slot = 1; slot <= 3; ++slot)
        engine.result("plexa.place_object", Json::object({{"packageId", imported["packageId"]}, {"objectType", "Program"},
                                                          {"deviceBankId", bank}, {"slot", slot}, {"targetSlot", slot - 1}}));
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    const int exported = engine.send("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    const int info = engine.send("engine.info");
    const Json first = engine.reply(LONG_WAIT_SECONDS);
    const Json second = engine.reply(LONG_WAIT_SECONDS);
    ASSERT_EQ(first.value("id", -1), exported) << dump_json(first).substr(0, 2000);
    EXPECT_TRUE(first.value("ok", false)) << dump_json(first).substr(0, 2000);
    ASSERT_EQ(second.value("id", -1), info) << dump_json(second).substr(0, 2000);
    EXPECT_TRUE(second.value("ok", false));
    EXPECT_TRUE(second["result"].contains("appVersion"));

    const testkit::PackageRead read = testkit::read_package(out / "Gig", "Gig", testkit::PcgModel::Duderu);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    for (const auto& [program, kmp] : {std::pair{"Vox Choir Pad", "VOX_C001.KMP"}, {"Bell Keys", "BELLS003.KMP"}}) {
        ASSERT_EQ(read.zones_of(program).size(), 1u) << program;
        EXPECT_EQ(read.audio_of(read.zones_of(program)[0]), testkit::multisample_audio(set.root / "LIVE_2024" / kmp));
    }
}

}  // namespace
}  // namespace quorvex
