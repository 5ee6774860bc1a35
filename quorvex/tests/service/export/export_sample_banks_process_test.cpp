// Sounds of sets with different User Sample Banks (My Samples is one) exported side by side
// through the real engine process, as a new set and added to the user's own set: two DUDERU sets
// that each play their own multisamples 1-3 and sounds made in My Samples from WAV files. Each
// package is read back whole with the kit's package reader: every zone of every Program plays
// one multisample the package answers its number with, the same audio its own set played, and
// validation.run finds nothing to say against it.
#include <gtest/gtest.h>

#include <set>

#include "parsers/chunk_reader.hpp"
#include "support/owner_engine.hpp"
#include "support/package_read.hpp"
#include "support/pcg_check.hpp"
#include "support/pcg_fixture.hpp"
#include "support/sample_fixture.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_io.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::BankedMultisample;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr PcgModel MODEL = PcgModel::Duderu;
constexpr std::string_view LIVE_BANK = "1a2b3c4d-0000-4000-8000-00000000a001";
constexpr std::string_view SPRING_BANK = "5e6f7a8b-0000-4000-8000-00000000b002";

struct Sound {
    std::string name;
    std::vector<std::pair<std::string_view, std::uint16_t>> zones;  // bank, number; on oscillator 1
};

// A DUDERU set as the keyboard saves it: user bank A holds an Init Program, then the sounds, and
// Inits after them; Set List 000 is named like the set.
std::string sounds_pcg(const std::string& list, const std::vector<Sound>& sounds) {
    PcgFixture pcg(MODEL);
    auto& bank = pcg.program_bank(PcgIdentity::user(0)).count(8);
    for (std::size_t slot = 0; slot < 8; ++slot) bank.object(slot, testkit::pcg_init_program_record(MODEL));
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        testkit::PcgProgramRecord record{.name = sounds[i].name};
        for (std::size_t zone = 0; zone < sounds[i].zones.size(); ++zone)
            record.hd1_zones.push_back({1, static_cast<int>(zone), 1, testkit::pcg_user_bank_field(sounds[i].zones[zone].first),
                                        sounds[i].zones[zone].second});
        bank.object(i + 1, testkit::pcg_program_record(MODEL, record));
    }
    pcg.combination_bank(PcgIdentity::user(0)).count(4);
    pcg.sbk1(8).list_name(0, list).list_name(5, "Ballads");
    pcg.sdb1(8).list_name(0, list).list_name(5, "Ballads");
    return pcg.build().as_string();
}

std::string wav(const std::vector<std::int16_t>& audio) {
    testkit::WavFixture file;
    file.rate = 48000;
    file.data = testkit::pcm16_le(audio);
    return testkit::wav_bytes(file);
}

// Where a sound sits in its set and which donor multisamples its zones play, in zone order.
struct Placed {
    std::string package;
    std::int64_t bank;
    int slot;
    std::string name;
    std::vector<fs::path> plays;
};

class ExportSampleBanks : public ::testing::Test {
protected:
    ExportSampleBanks() : base_(fs::canonical(temp_.path())), engine_(base_) {
        live_ = testkit::banked_donor_set(
            base_ / "sets", "LIVE_2024", LIVE_BANK,
            {{1, "VOX_C001.KMP", "Vox Choir", {"VOXC_C3.KSF", "VOXC_C4.KSF"}, 911},
             {2, "FLUTE002.KMP", "Flute", {"FLUTE_C4.KSF"}, 913},
             {3, "BELLS003.KMP", "Bells", {"BELLS_C5.KSF"}, 917}},
            sounds_pcg("LIVE_2024", {{"Vox Choir Pad", {{LIVE_BANK, 1}}},
                                     {"Flute & Choir", {{LIVE_BANK, 2}, {LIVE_BANK, 1}}},
                                     {"Bell Keys", {{LIVE_BANK, 3}}}}));
        spring_ = testkit::banked_donor_set(
            base_ / "sets", "SPRING", SPRING_BANK,
            {{1, "SPR_PAD001.KMP", "Spring Pad", {"SPAD_C3.KSF"}, 919},
             {2, "SPR_STR002.KMP", "Spring Str", {"SSTR_C3.KSF", "SSTR_C5.KSF"}, 929},
             {3, "SPR_KEY003.KMP", "Spring Keys", {"SKEY_C4.KSF"}, 937}},
            sounds_pcg("SPRING", {{"Spring Pad", {{SPRING_BANK, 1}}},
                                  {"Spring Strings", {{SPRING_BANK, 2}, {SPRING_BANK, 3}}}}));
        testkit::SetFolderFixture mine;
        mine.name = "MINE";
        mine.pcg_bytes = sounds_pcg("Mine", {{"My Lead", {}}});
        mine_ = testkit::build_set_folder(base_ / "sets", mine);
        bank_ = parse_pcg_inventory(live_.pcg).bank_maps.front().device_bank_id;
    }

    // The three sets imported for a DUDERU, and `sounds` made in My Samples from WAV files.
    void start(const std::vector<std::string>& sounds) {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        mine_id_ = engine_.import(mine_.root);
        live_id_ = engine_.import(live_.root);
        spring_id_ = engine_.import(spring_.root);
        engine_.result("samples.library", Json::object({{"platform", "duderu"}}));
        fs::create_directories(base_ / "wav");
        int seed = 0;
        for (const std::string& name : sounds) {
            Json zones = Json::array();
            // Four recordings a sound, each its own audio.
            for (int key = 0; key < 4; ++key, ++seed) {
                const fs::path file = base_ / "wav" / (name + std::to_string(key) + ".wav");
                testkit::write_file(file, wav(testkit::test_audio(300 + 7 * seed, 331 + seed)));
                zones.push_back(Json::object({{"wav", file.string()}, {"root", 36 + 12 * key}, {"top", key == 3 ? 127 : 47 + 12 * key}}));
            }
            const Json made = engine_.result("samples.create", Json::object({{"name", name}, {"zones", zones}}));
            const fs::path kmp = engine_.data() / "sample_catalog" / "My Samples - Duderu" / "MY_SAMPLES" /
                                 made["multisample"]["kmp"].get<std::string>();
            made_.push_back({made["packageId"], made["program"]["deviceBankId"], made["program"]["slot"].get<int>(),
                             made["program"]["name"], {kmp}});
        }
    }

    Placed live(int slot) const {
        static const char* names[] = {"", "Vox Choir Pad", "Flute & Choir", "Bell Keys"};
        const fs::path kmps = live_.root / "LIVE_2024";
        const std::vector<std::vector<fs::path>> plays{
            {}, {kmps / "VOX_C001.KMP"}, {kmps / "FLUTE002.KMP", kmps / "VOX_C001.KMP"}, {kmps / "BELLS003.KMP"}};
        return {live_id_, bank_, slot, names[slot], plays[static_cast<std::size_t>(slot)]};
    }
    Placed spring(int slot) const {
        static const char* names[] = {"", "Spring Pad", "Spring Strings"};
        const fs::path kmps = spring_.root / "SPRING";
        const std::vector<std::vector<fs::path>> plays{
            {}, {kmps / "SPR_PAD001.KMP"}, {kmps / "SPR_STR002.KMP", kmps / "SPR_KEY003.KMP"}};
        return {spring_id_, bank_, slot, names[slot], plays[static_cast<std::size_t>(slot)]};
    }

    // Places the sounds in Set List `list` from slot `first` on, exports and reads the package back:
    // every zone of every placed sound plays, in Sampling Mode, the one multisample the package
    // answers its number with, holding the audio its own set's multisample holds.
    void export_and_read(const std::vector<Placed>& sounds, const std::string& list, int first, const std::string& name) {
        for (std::size_t i = 0; i < sounds.size(); ++i)
            engine_.result("plexa.place_object",
                           Json::object({{"packageId", sounds[i].package}, {"objectType", "Program"},
                                         {"deviceBankId", sounds[i].bank}, {"slot", sounds[i].slot},
                                         {"targetSetList", list}, {"targetSlot", first + static_cast<int>(i)}}));
        const fs::path out = base_ / ("out-" + name);
        fs::create_directories(out);
        const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", name}}));
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        const Json& record = exported["result"];
        ASSERT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
        EXPECT_EQ(record["missing"], Json::array()) << dump_json(record);
        EXPECT_EQ(record["validationStatus"], "Passed") << dump_json(record);
        for (const Json& warning : record["warnings"])
            EXPECT_EQ(warning.get<std::string>().find("User Sample Bank"), std::string::npos) << warning;

        const fs::path package = out / name;
        EXPECT_EQ(testkit::check_pcg(read_file_bytes(package / (name + ".PCG"))).problems, std::vector<std::string>{});
        const testkit::PackageRead read = testkit::read_package(package, name, MODEL);
        EXPECT_EQ(read.problems, std::vector<std::string>{});
        // Exactly one shipped file answers each number, and the package declares no bank of its sets.
        for (const auto& [number, files] : read.sampling) EXPECT_EQ(files.size(), 1u) << "MS" << number;
        EXPECT_TRUE(read.declared.empty());
        for (const Placed& sound : sounds) {
            SCOPED_TRACE(sound.name);
            const std::vector<testkit::PlayedZone> zones = read.zones_of(sound.name);
            ASSERT_EQ(zones.size(), sound.plays.size());
            for (std::size_t i = 0; i < zones.size(); ++i) {
                EXPECT_EQ(zones[i].bank, "") << "zone " << i;
                const std::vector<std::string> audio = read.audio_of(zones[i]);
                EXPECT_FALSE(audio.empty()) << "zone " << i;
                EXPECT_EQ(audio, testkit::multisample_audio(sound.plays[i])) << "zone " << i << " plays MS" << zones[i].number;
            }
        }
        const Json checked = engine_.result("validation.run");
        EXPECT_EQ(checked["status"], "Passed") << dump_json(checked);
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder live_;
    testkit::SetFolder spring_;
    testkit::SetFolder mine_;
    std::int64_t bank_ = 0;
    std::string mine_id_;
    std::string live_id_;
    std::string spring_id_;
    std::vector<Placed> made_;
};

TEST_F(ExportSampleBanks, TwoSetsAndAMySamplesSoundEachPlayTheirOwnSamples) {
    start({"Piano"});
    export_and_read({live(1), live(2), live(3), spring(1), spring(2), made_[0]}, "000", 0, "Gig");
}

TEST_F(ExportSampleBanks, ASetAndAMySamplesSoundEachPlayTheirOwnSamples) {
    start({"Piano"});
    export_and_read({spring(1), spring(2), made_[0]}, "000", 0, "Gig");
}

TEST_F(ExportSampleBanks, TwoMySamplesSoundsAndTwoSetsEachPlayTheirOwnSamples) {
    start({"Piano", "Organ"});
    export_and_read({made_[0], live(1), live(3), spring(1), made_[1], spring(2)}, "000", 0, "Gig");
}

}  // namespace
}  // namespace quorvex
