// A sound made in My Samples from WAV files, added to the owner's own NAUTILUS set through the real
// engine process with its samples linked: it lands in the bank slot the owner chose, the package
// read back as the keyboard reads it declares the sample bank the sound plays, and the load guide
// tells the library's folder in steps a musician can follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "parsers/chunk_reader.hpp"
#include "support/checks/package_read.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgModel;

constexpr int STUDIO_N_SLOTS = 128;

// STUDIO_N as the owner saved it: its first user bank (G) holds "Concert Grand" and Inits after
// it; Set List 000 "Live" plays it, and the set holds two Set Lists.
std::string studio_n_saved_pcg() {
    using testkit::PcgIdentity;
    testkit::PcgFixture pcg(PcgModel::Nautilus);
    auto& bank = pcg.program_bank(PcgIdentity::user(0)).count(STUDIO_N_SLOTS);
    bank.object(0, testkit::pcg_program_record(PcgModel::Nautilus, {.name = "Concert Grand", .mode_byte = 1}));
    for (int slot = 1; slot < STUDIO_N_SLOTS; ++slot)
        bank.object(static_cast<std::size_t>(slot), testkit::pcg_init_program_record(PcgModel::Nautilus));
    const int p = testkit::first_program_bank(pcg.bytes());
    pcg.sbk1(2).list_name(0, "Live").slot(0, 0, {.name = "Concert Grand", .bank = p, .patch = 0});
    pcg.sdb1(2).list_name(0, "Live").slot(0, 0, testkit::Sdb1Slot{"Concert Grand", {1, static_cast<std::uint8_t>(p), 0, 6}});
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

class ExportMySamples : public ::testing::Test {
protected:
    ExportMySamples() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    // STUDIO_N imported for a NAUTILUS, My Samples made and "Piano" made in it from a recording,
    // and the build set to add to STUDIO_N's Set List 000 "Live" with the samples as `samples` says
// ("link" or "carry"; empty: a new set).
    void start(const std::string& samples) {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        own_set_ = testkit::piano_set_folder(base_ / "sets", "STUDIO_N", studio_n_saved_pcg());
        own_ = engine_.import(own_set_.root);
        engine_.result("samples.library", Json::object({{"platform", "nautilus"}}));
        fs::create_directories(base_ / "wav");
        testkit::WavFixture wav;
        wav.rate = 48000;
        wav.data = testkit::pcm16_le(testkit::test_audio(300, 331));
        testkit::write_file(base_ / "wav" / "take.wav", testkit::wav_bytes(wav));
        made_ = engine_.result(
            "samples.create",
            Json::object({{"name", "Piano"},
                          {"zones", Json::array({Json::object(
                                        {{"wav", (base_ / "wav" / "take.wav").string()}, {"root", 60}, {"top", 127}})})}}));
        own_bank_ = parse_pcg_inventory(own_set_.pcg).bank_maps.front().device_bank_id;
        if (samples.empty()) return;  // a new set
        const Json mode = engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", own_},
                                                                              {"intoSetList", "000"}, {"samples", samples}}));
        ASSERT_EQ(mode["intoSetList"], "000") << dump_json(mode);
    }
    // "Piano" placed in Set List 000 slot 003, its bank slot chosen as G 005; the export's result.
    Json place_and_export() {
        const Json placed = engine_.call(
            "plexa.place_object",
            Json::object({{"packageId", made_["packageId"]}, {"objectType", "Program"},
                          {"deviceBankId", made_["program"]["deviceBankId"]}, {"slot", made_["program"]["slot"]},
                          {"targetSetList", "000"}, {"targetSlot", 3}, {"pinBank", std::to_string(own_bank_)},
                          {"pinSlot", 5}}));
        EXPECT_EQ(placed["ok"], true) << dump_json(placed);
        fs::create_directories(base_ / "out");
        const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", (base_ / "out").string()},
                                                                       {"packageName", "Added"}}));
        EXPECT_EQ(exported["ok"], true) << dump_json(exported);
        return exported["result"];
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder own_set_;
    std::string own_;
    Json made_;
    std::int64_t own_bank_ = 0;
};

TEST_F(ExportMySamples, AMySamplesSoundGoesToTheChosenSlotAndItsBankIsDeclared) {
    start("link");
    const Json exported = Json::object({{"result", place_and_export()}});
    const Json& record = exported["result"];
    EXPECT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
    EXPECT_NE(record["validationStatus"], "Failed") << dump_json(record);
    // Made from a recording, the sound keeps an Init's Drum Track: nothing to warn of.
    for (const Json& warning : record["warnings"])
        EXPECT_EQ(warning.get<std::string>().find("Drum Track"), std::string::npos) << warning;
    const fs::path package = base_ / "out" / "Added";

    // The slot chosen, as the keyboard knows it: G 005 of STUDIO_N, told so and written there.
    EXPECT_EQ(record["placedAt"], Json::array({"Set List 000 slot 003: Piano -> Program G 005"})) << dump_json(record);
    const PcgInventory written = parse_pcg_inventory(package / "Added.PCG");
    const PcgBankMap* bank = find_bank_by_device_id(written, "Program", own_bank_);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->slots[5].name, "Piano");
    EXPECT_EQ(bank->slots[0].name, "Concert Grand");

    // My Samples lives in the engine's own folder, which the owner never opens: the package brings
    // it, and read over STUDIO_N as the keyboard holds it every zone plays a bank a .KSC of the
    // package declares.
    EXPECT_TRUE(fs::is_regular_file(package / "My_Samples_-_Nautilus" / "MY_SAMPLES_UserBank.KSC"));
    const testkit::PackageRead read = testkit::read_package(package, "Added", PcgModel::Nautilus, {own_set_.root});
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    ASSERT_EQ(read.zones_of("Piano").size(), 1u);
    EXPECT_FALSE(read.audio_of(read.zones_of("Piano")[0]).empty());

    // The words name the package's folder, step by step, never the engine's data folder.
    const std::string data = engine_.data().string();
    std::vector<std::string> steps;
    for (const Json& text : record["loadingGuide"]["before"]) {
        const std::string said = text.get<std::string>();
        EXPECT_EQ(said.find(data), std::string::npos) << said;
        if (said.starts_with("Once, for My Samples - Nautilus:") || said.starts_with("Then, for My Samples - Nautilus:"))
            steps.push_back(said);
    }
    ASSERT_EQ(steps.size(), 2u) << dump_json(record["loadingGuide"]);
    EXPECT_EQ(steps[0], "Once, for My Samples - Nautilus: copy the library's folder My_Samples_-_Nautilus/ of this "
                        "package (it holds the library's samples and MY_SAMPLES.KSC, MY_SAMPLES_UserBank.KSC) to the "
                        "keyboard's internal drive (MEDIA > Utility: select the folder on the USB drive, page menu, "
                        "Copy).");
    EXPECT_TRUE(steps[1].starts_with("Then, for My Samples - Nautilus: GLOBAL > Basic Setup > KSC Auto-Load: Add KSC: "
                                     "MY_SAMPLES_UserBank.KSC from the internal drive, and Do Auto-Load Now."))
        << steps[1];
    for (const Json& need : record["needs"]) EXPECT_EQ(need.get<std::string>().find(data), std::string::npos) << need;
    EXPECT_NE(std::find(record["needs"].begin(), record["needs"].end(),
                        Json("'My Samples - Nautilus': the added sounds play its samples. Its folder is in this package "
                             "as My_Samples_-_Nautilus/: copy it to the keyboard's internal drive and load it as the "
                             "load guide says.")),
              record["needs"].end())
        << dump_json(record["needs"]);
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_EQ(read_me.find(data), std::string::npos) << read_me;
    EXPECT_NE(read_me.find("   - My_Samples_-_Nautilus/  (My Samples - Nautilus: MY_SAMPLES.KSC, MY_SAMPLES_UserBank.KSC)\n"),
              std::string::npos)
        << read_me;
}

// Built as a new set and added to STUDIO_N with the samples linked or carried, the sound lands in
// the slot chosen and plays its own recording, read back as the keyboard reads the package.
class ExportMySamplesBuilds : public ExportMySamples, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExportMySamplesBuilds, TheSoundPlaysItsRecordingFromTheSlotChosen) {
    const std::string samples = GetParam();
    start(samples);
    const Json record = place_and_export();
    EXPECT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
    EXPECT_NE(record["validationStatus"], "Failed") << dump_json(record);
    EXPECT_EQ(record["placedAt"], Json::array({"Set List 000 slot 003: Piano -> Program G 005"})) << dump_json(record);
    const fs::path package = base_ / "out" / "Added";
    const PcgBankMap* bank = nullptr;
    const PcgInventory written = parse_pcg_inventory(package / "Added.PCG");
    bank = find_bank_by_device_id(written, "Program", own_bank_);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->slots[5].name, "Piano");
    // Added to STUDIO_N, the package is read over the set the keyboard holds.
    const std::vector<fs::path> held = samples.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{own_set_.root};
    const testkit::PackageRead read = testkit::read_package(package, "Added", PcgModel::Nautilus, held);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    const fs::path kmp = engine_.data() / "sample_catalog" / "My Samples - Nautilus" / "MY_SAMPLES" /
                         made_["multisample"]["kmp"].get<std::string>();
    ASSERT_EQ(read.zones_of("Piano").size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of("Piano")[0]), testkit::multisample_audio(kmp));
}

INSTANTIATE_TEST_SUITE_P(Builds, ExportMySamplesBuilds, ::testing::Values("", "link", "carry"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string mode = info.param;
                             return mode.empty() ? std::string("NewSet") : mode == "link" ? std::string("Linked")
                                                                                          : std::string("Carried");
                         });

}  // namespace
}  // namespace quorvex
