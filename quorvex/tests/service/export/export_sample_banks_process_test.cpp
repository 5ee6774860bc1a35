// Sounds of sets with different User Sample Banks (My Samples is one) exported side by side
// through the real engine process, as a new set and added to the user's own set: two DUDERU sets
// that each play their own multisamples 1-3 and sounds made in My Samples from WAV files. Each
// package is read back whole with the kit's package reader: every zone of every Program plays
// one multisample the package answers its number with, the same audio its own set played, and
// validation.run finds nothing to say against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/export_verification.hpp"
#include "core/samples/decoded_references.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "support/checks/checks_verdict.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr PcgModel MODEL = PcgModel::Duderu;
using testkit::LIVE_BANK;
using testkit::SPRING_BANK;
constexpr std::string_view AUTUMN_BANK = "9c0d1e2f-0000-4000-8000-00000000c003";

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
        const testkit::BankMixSets sets = testkit::bank_mix_sets(base_ / "sets");
        live_ = sets.live;
        spring_ = sets.spring;
        mine_ = sets.mine;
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

    // Places the sounds, exports and reads the package back: every zone of every placed sound
    // plays the one multisample the package answers its number with, holding the audio its own
    // set's multisample holds. A new set plays them all in Sampling Mode from Set List 000; added
    // to the user's own Set List 005, with the libraries carried, each set's sounds play its bank.
    Json export_and_read(const std::vector<Placed>& sounds, bool adding = false, const std::string& name = "Gig") {
        const std::string list = adding ? "005" : "000";
        const int first = adding ? 1 : 0;
        if (adding)
            engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id_},
                                                                 {"intoSetList", "005"}, {"samples", "carry"}}));
        for (std::size_t i = 0; i < sounds.size(); ++i)
            engine_.result("plexa.place_object",
                           Json::object({{"packageId", sounds[i].package}, {"objectType", "Program"},
                                         {"deviceBankId", sounds[i].bank}, {"slot", sounds[i].slot},
                                         {"targetSetList", list}, {"targetSlot", first + static_cast<int>(i)}}));
        const fs::path out = base_ / ("out-" + name);
        fs::create_directories(out);
        const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", name}}));
        EXPECT_EQ(exported["ok"], true) << dump_json(exported);
        const Json record = exported["result"];
        EXPECT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
        if (exported["ok"] != true) return record;
        EXPECT_EQ(record["missing"], Json::array()) << dump_json(record);
        EXPECT_EQ(record["validationStatus"], "Passed") << dump_json(record);
        // No warning of a User Sample Bank beyond what the package needs installed.
        for (const Json& warning : record["warnings"])
            if (std::find(record["needs"].begin(), record["needs"].end(), warning) == record["needs"].end())
                EXPECT_EQ(warning.get<std::string>().find("User Sample Bank"), std::string::npos) << warning;
        // All a new set asks is its own script loaded.
        if (!adding)
            EXPECT_EQ(record["needs"], Json::array({"Load " + name + ".KSC with your new set: it brings the samples "
                                                    "its sounds play."}));
        // A set added to: each My Samples sound whose number another carried set loads asks for the
        // copy the package carries.
        std::size_t own_sounds = 0;
        for (const Placed& sound : sounds) own_sounds += sound.package == made_.front().package ? 1 : 0;
        if (adding) {
            // First what the package is loaded over, then each set whose samples the added sounds
            // play, by its folder in the package (the read-me installs each), then the bank lines.
            std::set<std::string> sets_played;
            for (const Placed& sound : sounds) sets_played.insert(sound.package);
            EXPECT_EQ(record["needs"].size(), 1 + sets_played.size() + own_sounds) << dump_json(record["needs"]);
            if (!record["needs"].empty())
                EXPECT_TRUE(record["needs"][0].get<std::string>().starts_with("Load " + name + ".PCG over your own set "))
                << record["needs"][0];
            for (std::size_t i = 1; i < record["needs"].size(); ++i) {
                const std::string need = record["needs"][i].get<std::string>();
                const bool folder = i <= sets_played.size();
                EXPECT_TRUE(folder ? need.ends_with(": copy it to the keyboard's internal drive and load it as the load "
                                                    "guide says.")
                                   : need.starts_with("Install the User Sample Bank of 'My Samples - Duderu' as the load "
                                                      "guide says: its sounds play"))
                    << need;
            }
        }

        const fs::path package = out / name;
        EXPECT_EQ(testkit::check_pcg(read_file_bytes(package / (name + ".PCG"))).problems, std::vector<std::string>{});
        const testkit::PackageRead read = testkit::read_package(package, name, MODEL);
        EXPECT_EQ(read.problems, std::vector<std::string>{});
        // A new set: exactly one shipped file answers each number, and it declares no bank of its sets.
        if (!adding) {
            for (const auto& [number, files] : read.sampling) EXPECT_EQ(files.size(), 1u) << "MS" << number;
            EXPECT_TRUE(read.declared.empty());
        }
        for (const Placed& sound : sounds) {
            SCOPED_TRACE(sound.name);
            const std::vector<testkit::PlayedZone> zones = read.zones_of(sound.name);
            EXPECT_EQ(zones.size(), sound.plays.size());
            if (zones.size() != sound.plays.size()) continue;
            for (std::size_t i = 0; i < zones.size(); ++i) {
                if (!adding) EXPECT_EQ(zones[i].bank, "") << "zone " << i;
                const std::vector<std::string> audio = read.audio_of(zones[i]);
                EXPECT_FALSE(audio.empty()) << "zone " << i;
                EXPECT_EQ(audio, testkit::multisample_audio(sound.plays[i])) << "zone " << i << " plays MS" << zones[i].number;
            }
        }
        const Json checked = engine_.result("validation.run");
        EXPECT_EQ(testkit::checks_verdict(checked), "Passed") << dump_json(checked);
        return record;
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

// The three mixes, as a new set and added to the user's own set.
class ExportSampleBankMixes : public ExportSampleBanks, public ::testing::WithParamInterface<bool> {};

TEST_P(ExportSampleBankMixes, TwoSetsAndAMySamplesSoundEachPlayTheirOwnSamples) {
    start({"Piano"});
    const Json record = export_and_read({live(1), live(2), live(3), spring(1), spring(2), made_[0]}, GetParam());
    if (GetParam())
        EXPECT_EQ(Json(record["needs"].begin() + 1, record["needs"].end()),
                  Json::array({"'LIVE_2024': the added sounds play its samples. Its folder is in this package as "
                               "LIVE_2024/: copy it to the keyboard's internal drive and load it as the load guide says.",
                               "'SPRING': the added sounds play its samples. Its folder is in this package as SPRING/: "
                               "copy it to the keyboard's internal drive and load it as the load guide says.",
                               "'My Samples - Duderu': the added sounds play its samples. Its folder is in this package "
                               "as My_Samples_-_Duderu/: copy it to the keyboard's internal drive and load it as the "
                               "load guide says.",
                               "Install the User Sample Bank of 'My Samples - Duderu' as the load guide says: its sounds "
                               "play its multisample 'Piano' from that bank, since 'LIVE_2024' and 'SPRING' load "
                               "another multisample under the same number."}));
}

TEST_P(ExportSampleBankMixes, ASetAndAMySamplesSoundEachPlayTheirOwnSamples) {
    start({"Piano"});
    export_and_read({spring(1), spring(2), made_[0]}, GetParam());
}

TEST_P(ExportSampleBankMixes, TwoMySamplesSoundsAndTwoSetsEachPlayTheirOwnSamples) {
    start({"Piano", "Organ"});
    export_and_read({made_[0], live(1), live(3), spring(1), made_[1], spring(2)}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(BuildModes, ExportSampleBankMixes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AddToMySet" : "NewSet"; });

// A sound whose multisample its set lacks can only stay on its set's bank: that is a condition
// of the package, said first in words naming the set, a step of the load guide, and never
// "Passed", in the export's result and in validation.run alike.
TEST_F(ExportSampleBanks, ASoundLeftOnItsSetsBankIsAConditionOfThePackageSaidFirst) {
    const testkit::SetFolder lost = testkit::banked_donor_set(
        base_ / "sets", "AUTUMN", AUTUMN_BANK, {{1, "LEAF001.KMP", "Leaf", {"LEAF_C3.KSF"}, 941}},
        testkit::bank_sounds_pcg("AUTUMN", {{"Leaf Pad", {{AUTUMN_BANK, 1}}}, {"Lost Pad", {{AUTUMN_BANK, 4}}}}));
    start({"Piano"});
    const std::string autumn = engine_.import(lost.root);
    for (const auto& [package, slot, target] : {std::tuple{autumn, 1, 0}, {autumn, 2, 1}, {made_[0].package, made_[0].slot, 2}})
        engine_.result("plexa.place_object",
                       Json::object({{"packageId", package}, {"objectType", "Program"},
                                     {"deviceBankId", target == 2 ? made_[0].bank : bank_}, {"slot", slot},
                                     {"targetSlot", target}}));
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& record = exported["result"];
    const std::string needs = "Your new set needs the User Sample Banks of 'AUTUMN': some of their sounds play from "
                              "those banks, not from the samples your new set brings. Load Gig_UserBank.KSC with your "
                              "new set, as the load guide says.";
    ASSERT_FALSE(record["warnings"].empty());
    EXPECT_EQ(record["warnings"][0], needs) << dump_json(record["warnings"]);
    EXPECT_EQ(record["needs"], Json::array({needs, "Load Gig.KSC with your new set: it brings the samples its sounds play."}));
    EXPECT_EQ(record["validationStatus"], "PassedWithWarnings") << dump_json(record);
    bool guided = false;
    for (const Json& step : record["loadingGuide"]["steps"])
        guided = guided || (step["title"] == "Load Gig_UserBank.KSC" &&
                            step["where"].get<std::string>().ends_with(
                                "It brings the User Sample Banks of 'AUTUMN', which some of your sounds play from."));
    EXPECT_TRUE(guided) << dump_json(record["loadingGuide"]);
    // The rest still plays its own samples: the Piano its own, the Leaf Pad its set's; only the
    // Lost Pad plays what the package does not bring.
    const testkit::PackageRead read = testkit::read_package(out / "Gig", "Gig", MODEL);
    ASSERT_EQ(read.problems.size(), 1u) << ::testing::PrintToString(read.problems);
    EXPECT_TRUE(read.problems[0].ends_with("(Lost Pad) osc 1 zone 1 plays MS4 of bank " + std::string(AUTUMN_BANK) +
                                           ", which no UserBank .KSC of the package declares"))
        << read.problems[0];
    ASSERT_EQ(read.zones_of("Leaf Pad").size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of("Leaf Pad")[0]), testkit::multisample_audio(lost.root / "AUTUMN" / "LEAF001.KMP"));
    ASSERT_EQ(read.zones_of(made_[0].name).size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of(made_[0].name)[0]), testkit::multisample_audio(made_[0].plays[0]));

    const Json checked = engine_.result("validation.run");
    EXPECT_EQ(checked["status"], "PassedWithWarnings") << dump_json(checked);
    bool said = false;
    for (const Json& finding : checked["findings"])
        said = said || (finding["check"] == "Package: User Sample Banks" && finding["level"] == "warning" &&
                        finding["message"].get<std::string>().starts_with(
                            "Your new set needs the User Sample Banks of 'AUTUMN'"));
    EXPECT_TRUE(said) << dump_json(checked);
}

// Where the user's own sounds play a Sampling Mode number a carried library loads too, the copy
// the package carries takes a free number: the result, the read-me and the load guide say to
// install that copy, not the library's own folder, and the package reads clean over the set.
TEST_F(ExportSampleBanks, ACarriedCopyRenumberedBesideTheUsersOwnSamplesSaysWhichCopyToInstall) {
    constexpr std::string_view own_bank = "2c3d4e5f-0000-4000-8000-00000000d004";
    // OWN's "Own Lead" plays its multisample 1 in Sampling Mode, as its own .KSC loads it.
    std::string pcg = testkit::bank_sounds_pcg("Own", {{"Own Lead", {{own_bank, 1}}}}, true);
    const Bytes bank_field = testkit::pcg_user_bank_field(own_bank);
    const std::size_t at = pcg.find(std::string(bank_field.begin(), bank_field.end()));
    ASSERT_NE(at, std::string::npos);
    pcg.replace(at, 16, std::string(testkit::PCG_SAMPLING_FIELD.begin(), testkit::PCG_SAMPLING_FIELD.end()));
    Bytes fixed(pcg.begin(), pcg.end());
    fix_bank_checksums(fixed);
    const testkit::SetFolder own = testkit::banked_donor_set(base_ / "sets", "OWN", own_bank,
                                                             {{1, "OWN001.KMP", "Own", {"OWN_C3.KSF"}, 947}},
                                                             std::string(fixed.begin(), fixed.end()));
    start({"Piano"});
    const std::string own_id = engine_.import(own.root);
    engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", own_id},
                                                         {"intoSetList", "005"}, {"samples", "carry"}}));
    engine_.result("plexa.place_object",
                   Json::object({{"packageId", made_[0].package}, {"objectType", "Program"},
                                 {"deviceBankId", made_[0].bank}, {"slot", made_[0].slot},
                                 {"targetSetList", "005"}, {"targetSlot", 1}}));
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& record = exported["result"];
    EXPECT_NE(record["validationStatus"], "Failed") << dump_json(record);
    const Json said = "Load the samples of 'My Samples - Duderu' from its folder in this package, not from your own "
                      "copy: its multisample 'Piano' takes another number there, since your set loads another "
                      "multisample under the same number.";
    EXPECT_NE(std::find(record["needs"].begin(), record["needs"].end(), said), record["needs"].end())
        << dump_json(record["needs"]);
    bool guided = false;
    for (const Json& line : record["loadingGuide"]["before"])
        guided = guided || (line.get<std::string>().starts_with("Then, for My Samples - Duderu:") &&
                            line.get<std::string>().find("This package's copy numbers its samples otherwise than its "
                                                         "own folder: install this copy even if it is installed "
                                                         "already.") != std::string::npos);
    EXPECT_TRUE(guided) << dump_json(record["loadingGuide"]);
    std::string readme;
    for (const char c : testkit::read_file(out / "Gig" / "README_LOAD_INSTRUCTIONS.txt"))
        if (c != ' ' && c != '\n') readme += c;
        else if (!readme.empty() && readme.back() != ' ') readme += ' ';
    EXPECT_NE(readme.find("But this package's copy of My Samples - Duderu numbers its samples otherwise than its own "
                          "folder (its multisample 'Piano' takes another number here, since another set loads "
                          "another under the same number): install this copy even if My Samples - Duderu is "
                          "installed already. Before you load "
                          "a package that links My Samples - Duderu, copy its own folder again."),
              std::string::npos)
        << readme;

    // Over the user's set, each sound plays its own samples.
    const testkit::PackageRead read = testkit::read_package(out / "Gig", "Gig", MODEL, {own.root});
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    ASSERT_EQ(read.zones_of(made_[0].name).size(), 1u);
    EXPECT_EQ(read.zones_of(made_[0].name)[0].number, 2);
    EXPECT_EQ(read.audio_of(read.zones_of(made_[0].name)[0]), testkit::multisample_audio(made_[0].plays[0]));
    ASSERT_EQ(read.zones_of("Own Lead").size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of("Own Lead")[0]), testkit::multisample_audio(own.root / "OWN" / "OWN001.KMP"));
    std::vector<std::string> findings;
    for (const export_verification::PcgIntegrityIssue& issue :
         export_verification::validate_exported_pcg(quorvex::testkit::open_recorded_folder(out / "Gig"), "Gig.PCG",
                                                    std::nullopt, std::nullopt, own.pcg).issues)
        findings.push_back(issue.level + ": " + issue.message);
    EXPECT_EQ(findings, std::vector<std::string>{});
}

// validation.run reads the package as the keyboard does: a second file loaded under a number a
// placed sound plays makes the package broken, never complete.
TEST_F(ExportSampleBanks, ValidationFindsANumberTwoFilesCarry) {
    start({"Piano"});
    export_and_read({spring(1), made_[0]});
    const fs::path package = base_ / "out-Gig" / "Gig";
    // A stray copy of the Piano's multisample, loaded by the script beside the one it ships.
    const std::vector<std::string> piano_audio = testkit::multisample_audio(made_[0].plays[0]);
    fs::path piano;
    for (const auto& [number, files] : testkit::read_package(package, "Gig", MODEL).sampling)
        for (const testkit::PackageMultisample& file : files)
            if (file.audio == piano_audio) piano = file.path;
    ASSERT_FALSE(piano.empty());
    const std::string number = std::to_string(*read_kmp(piano).index);
    fs::copy_file(piano, package / "Gig" / "STRAY001.KMP");
    fs::copy(package / "Gig" / piano.stem(), package / "Gig" / "STRAY001");
    testkit::write_file(package / "Gig.KSC", testkit::read_file(package / "Gig.KSC") + "#>User.0.2.STRAY001.KMP\r\n");

    const Json checked = engine_.result("validation.run");
    EXPECT_EQ(checked["status"], "Failed") << dump_json(checked);
    std::vector<std::string> said;
    for (const Json& finding : checked["findings"]) {
        if (finding["check"] == "Package: Sample numbers") said.push_back(finding["message"]);
        if (finding["check"] == "Package structure") ADD_FAILURE() << "called complete: " << dump_json(finding);
    }
    ASSERT_EQ(said.size(), 2u) << dump_json(checked);
    EXPECT_TRUE(said[0].starts_with("Multisample " + number + " of Sampling Mode is carried by 2 files")) << said[0];
    EXPECT_TRUE(said[1].find("(" + made_[0].name + ") osc 1 zone 1 plays the Sampling Mode multisample '") !=
                    std::string::npos &&
                said[1].ends_with("', which 2 files carry."))
        << said[1];
}


// Added to the user's own set with the samples linked: nothing ships, the keyboard plays what the
// user's set and the installed libraries load. A My Samples sound whose Sampling Mode number one
// of the other sets loads too plays its own library's User Sample Bank instead, which is a
// condition of the package: said first, in the load guide, and "PassedWithWarnings" at best.
class ExportLinkedSampleBankMixes : public ExportSampleBanks {
protected:
    fs::path my_samples() const { return engine_.data() / "sample_catalog" / "My Samples - Duderu"; }

    // Exports the sounds into Set List 005 of the user's set and reads the package back beside the
    // sets the keyboard holds. The record's "needs" come back without what the package is loaded
    // over and the libraries' lines it begins with.
    // `place` false: the sounds are placed already.
    Json export_linked(const std::vector<Placed>& sounds, bool place = true) {
        engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id_},
                                                             {"intoSetList", "005"}, {"samples", "link"}}));
        for (std::size_t i = 0; place && i < sounds.size(); ++i)
            engine_.result("plexa.place_object",
                           Json::object({{"packageId", sounds[i].package}, {"objectType", "Program"},
                                         {"deviceBankId", sounds[i].bank}, {"slot", sounds[i].slot},
                                         {"targetSetList", "005"}, {"targetSlot", 1 + static_cast<int>(i)}}));
        const fs::path out = base_ / "out-Gig";
        fs::create_directories(out);
        const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
        EXPECT_EQ(exported["ok"], true) << dump_json(exported);
        Json record = exported["result"];
        if (exported["ok"] != true) return record;
        EXPECT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
        EXPECT_EQ(record["missing"], Json::array()) << dump_json(record);
        EXPECT_EQ(record["validationStatus"], "PassedWithWarnings") << dump_json(record);
        std::size_t own_sounds = 0;
        for (const Placed& sound : sounds) own_sounds += sound.package == made_.front().package ? 1 : 0;
        // First every library the package plays from, each once, with its folder on this computer.
        Json libraries = Json::array();
        std::set<std::string> named;
        for (const Placed& sound : sounds) {
            const bool mine = sound.package == made_.front().package;
            const auto [name, root] = sound.package == live_id_     ? std::pair("LIVE_2024", live_.root)
                                      : sound.package == spring_id_ ? std::pair("SPRING", spring_.root)
                                      : mine                       ? std::pair("My Samples - Duderu", my_samples())
                                                                   : std::pair("", fs::path());
            if (!named.insert(name).second) continue;
            // My Samples is the engine's own folder, which the user never opens: the package carries it.
            if (mine) {
                libraries.push_back("'My Samples - Duderu': the added sounds play its samples. Its folder is in this "
                                    "package as My_Samples_-_Duderu/: copy it to the keyboard's internal drive and load "
                                    "it as the load guide says.");
                continue;
            }
            libraries.push_back("'" + std::string(name) + "': the added sounds play its samples, and this package does "
                                "not hold them. Copy its folder to the keyboard's internal drive and load it as the "
                                "load guide says. On this computer the folder is " + root.string() + " (or choose "
                                "Carried under Samples on the Start page, and the next export brings its files).");
        }
        if (record["needs"].size() < libraries.size() + 1) {
            ADD_FAILURE() << dump_json(record["needs"]);
            return record;
        }
        // First what the package is loaded over, then the libraries.
        EXPECT_TRUE(record["needs"][0].get<std::string>().starts_with("Load Gig.PCG over your own set "))
            << record["needs"][0];
        record["needs"].erase(0);
        EXPECT_EQ(Json(std::vector<Json>(record["needs"].begin(), record["needs"].begin() + libraries.size())), libraries);
        record["needs"] = Json(std::vector<Json>(record["needs"].begin() + libraries.size(), record["needs"].end()));
        EXPECT_EQ(record["needs"].size(), own_sounds) << dump_json(record["needs"]);
        for (const Json& need : record["needs"])
            EXPECT_TRUE(need.get<std::string>().starts_with(
                "Install the User Sample Bank of 'My Samples - Duderu' as the load guide says: its sounds play"))
                << need;
        bool guided = false;
        for (const Json& line : record["loadingGuide"]["before"])
            guided = guided || (line.get<std::string>().starts_with("Then, for My Samples - Duderu:") &&
                                line.get<std::string>().ends_with("Some of the added sounds play from its User "
                                                                  "Sample Bank: without it they play other samples."));
        EXPECT_TRUE(guided) << dump_json(record["loadingGuide"]);

        const fs::path package = out / "Gig";
        EXPECT_EQ(testkit::check_pcg(read_file_bytes(package / "Gig.PCG")).problems, std::vector<std::string>{});
        const testkit::PackageRead read =
            testkit::read_package(package, "Gig", MODEL, {mine_.root, live_.root, spring_.root});
        EXPECT_EQ(read.problems, std::vector<std::string>{});
        for (const Placed& sound : sounds) {
            SCOPED_TRACE(sound.name);
            const std::vector<testkit::PlayedZone> zones = read.zones_of(sound.name);
            EXPECT_EQ(zones.size(), sound.plays.size());
            if (zones.size() != sound.plays.size()) continue;
            for (std::size_t i = 0; i < zones.size(); ++i) {
                EXPECT_NE(zones[i].bank, "") << "zone " << i << " plays Sampling Mode";
                const std::vector<std::string> audio = read.audio_of(zones[i]);
                EXPECT_FALSE(audio.empty()) << "zone " << i;
                EXPECT_EQ(audio, testkit::multisample_audio(sound.plays[i])) << "zone " << i << " plays MS" << zones[i].number;
            }
        }
        const Json checked = engine_.result("validation.run");
        EXPECT_EQ(checked["status"], "PassedWithWarnings") << dump_json(checked);
        for (const Json& finding : checked["findings"])
            EXPECT_NE(finding["check"], "Package: Sample numbers") << dump_json(finding);
        return record;
    }
};

TEST_F(ExportLinkedSampleBankMixes, TwoSetsAndAMySamplesSoundEachPlayTheirOwnSamples) {
    start({"Piano"});
    const Json record = export_linked({live(1), live(2), live(3), spring(1), spring(2), made_[0]});
    EXPECT_EQ(record["needs"], Json::array({"Install the User Sample Bank of 'My Samples - Duderu' as the load guide "
                                            "says: its sounds play its multisample 'Piano' from that bank, since "
                                            "'LIVE_2024' and 'SPRING' load another multisample under the same "
                                            "number."}));
    // What the load guide has the user do anyway is no warning besides.
    for (const Json& warning : record["warnings"])
        EXPECT_EQ(warning.get<std::string>().find("Install the User Sample Bank"), std::string::npos) << dump_json(warning);
}

TEST_F(ExportLinkedSampleBankMixes, ASetAndAMySamplesSoundEachPlayTheirOwnSamples) {
    start({"Piano"});
    const Json record = export_linked({spring(1), spring(2), made_[0]});
    EXPECT_EQ(record["needs"], Json::array({"Install the User Sample Bank of 'My Samples - Duderu' as the load guide "
                                            "says: its sounds play its multisample 'Piano' from that bank, since "
                                            "'SPRING' loads another multisample under the same number."}));
}

TEST_F(ExportLinkedSampleBankMixes, TwoMySamplesSoundsAndTwoSetsEachPlayTheirOwnSamples) {
    start({"Piano", "Organ"});
    export_linked({made_[0], live(1), live(3), spring(1), made_[1], spring(2)});
}

// A package that carried My Samples and a later one that links it number the library's samples
// alike: the carried copy is the library's own folder, byte for byte, and a user who installed it
// from the first package plays the second one's sounds right. Each reads clean laid over the
// user's set.
TEST_F(ExportLinkedSampleBankMixes, ACarriedCopyAndALaterLinkedExportNumberTheLibraryAlike) {
    start({"Piano"});
    const std::vector<Placed> sounds{live(1), spring(1), made_[0]};
    export_and_read(sounds, true, "Carried");
    const fs::path carried = base_ / "out-Carried" / "Carried";
    const std::string readme = testkit::read_file(carried / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(readme.find("   If the library is installed already, there is nothing to do.\n"), std::string::npos) << readme;
    EXPECT_EQ(readme.find("numbers its samples otherwise"), std::string::npos) << readme;
    // Every .KSC the package holds is named in its read-me, each library's own and its bank's.
    int scripts = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(carried))
        if (entry.is_regular_file() && entry.path().extension() == ".KSC") {
            ++scripts;
            EXPECT_NE(readme.find(entry.path().filename().string()), std::string::npos) << entry.path() << "\n" << readme;
        }
    EXPECT_GE(scripts, 6);
    // The carried copy of My Samples is its own folder as it came.
    fs::path copy;
    std::vector<fs::path> libraries{mine_.root};
    for (const fs::directory_entry& folder : fs::directory_iterator(carried)) {
        if (!folder.is_directory() || folder.path().filename() == "logs" || folder.path().filename() == "reports") continue;
        libraries.push_back(folder.path());
        if (fs::exists(folder.path() / "MY_SAMPLES_UserBank.KSC")) copy = folder.path();
    }
    ASSERT_FALSE(copy.empty()) << "My Samples did not travel";
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(my_samples())) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = entry.path().lexically_relative(my_samples());
        const std::string name = relative.filename().string();
        if (!name.ends_with(".KSC") && !name.ends_with(".KMP") && !name.ends_with(".KSF")) continue;
        ++files;
        ASSERT_TRUE(fs::exists(copy / relative)) << relative;
        EXPECT_EQ(testkit::read_file(copy / relative), testkit::read_file(entry.path())) << relative;
    }
    EXPECT_GT(files, 2);
    const std::vector<testkit::PlayedZone> carried_zones =
        testkit::read_package(carried, "Carried", MODEL, {mine_.root}).zones_of(made_[0].name);

    export_linked(sounds, false);
    // The Checks name every bank the package needs by its set: the one a sound must play from,
    // and those the read-me installs beside it.
    bool named = false;
    const Json checks = engine_.result("validation.run");
    for (const Json& finding : checks["findings"])
        named = named || (finding["check"] == "Package: User Sample Banks" &&
                          finding["message"] == "Your set needs the User Sample Banks of 'LIVE_2024', 'SPRING' and 'My "
                                                "Samples - Duderu' installed: some of the added sounds play from them, "
                                                "as the load guide says." &&
                          finding["detail"] == "'My Samples - Duderu', 'LIVE_2024', 'SPRING'");
    EXPECT_TRUE(named) << dump_json(checks);
    const fs::path linked = base_ / "out-Gig" / "Gig";
    // Its read-me has each library's folder copied onto the drive first, from where it is here;
    // My Samples, the engine's own folder, travels in the package.
    const std::string linked_readme = testkit::read_file(linked / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_EQ(linked_readme.find(my_samples().string()), std::string::npos) << linked_readme;
    EXPECT_TRUE(fs::exists(linked / "My_Samples_-_Duderu" / "MY_SAMPLES_UserBank.KSC"));
    for (const fs::path& folder : {live_.root, spring_.root})
        EXPECT_NE(linked_readme.find("      1. It is not in this package: first copy its whole folder, as it is, onto\n"
                                     "         the USB drive. Its folder on this computer:\n"
                                     "            " + folder.string() + "\n"),
                  std::string::npos)
            << folder << "\n" << linked_readme;
    // Installed from the first package, the libraries answer what the second one plays (My Samples
    // from the copy the second brings).
    std::erase(libraries, copy);
    const testkit::PackageRead over_carried_copy = testkit::read_package(linked, "Gig", MODEL, libraries);
    EXPECT_EQ(over_carried_copy.problems, std::vector<std::string>{});
    const std::vector<testkit::PlayedZone> linked_zones = over_carried_copy.zones_of(made_[0].name);
    ASSERT_EQ(linked_zones.size(), 1u);
    ASSERT_EQ(carried_zones.size(), 1u);
    EXPECT_EQ(std::tie(linked_zones[0].bank, linked_zones[0].number), std::tie(carried_zones[0].bank, carried_zones[0].number));
    EXPECT_EQ(linked_zones[0].number, *read_kmp(made_[0].plays[0]).index);
    EXPECT_EQ(over_carried_copy.audio_of(linked_zones[0]), testkit::multisample_audio(made_[0].plays[0]));
    // Laid over the user's set as the keyboard loads them, both read clean.
    for (const fs::path& pcg : {carried / "Carried.PCG", linked / "Gig.PCG"}) {
        std::vector<std::string> findings;
        for (const export_verification::PcgIntegrityIssue& issue :
             export_verification::validate_exported_pcg(quorvex::testkit::open_recorded_folder(pcg.parent_path()), pcg.filename(),
                                                        std::nullopt, std::nullopt, mine_.pcg).issues)
            findings.push_back(issue.level + ": " + issue.message);
        EXPECT_EQ(findings, std::vector<std::string>{}) << pcg;
    }
}

// The package check knows what the keyboard holds beside a linked package: a zone left on a
// Sampling Mode number the other sets load too is an error, never "Passed".
TEST_F(ExportLinkedSampleBankMixes, ValidationFindsAZoneOnANumberOtherSetsLoad) {
    start({"Piano"});
    export_linked({spring(1), made_[0]});
    std::string uuid;
    for (const fs::directory_entry& entry : fs::directory_iterator(my_samples()))
        if (entry.path().extension() == ".KSC" && !entry.path().stem().string().ends_with("_UserBank"))
            for (const std::string& line : {testkit::read_file(entry.path())})
                if (const std::size_t at = line.find("#uuid:"); at != std::string::npos) uuid = line.substr(at + 6, 36);
    const std::optional<std::array<std::uint8_t, 16>> field = sample_resolution::uuid_bytes(uuid);
    ASSERT_TRUE(field) << uuid;
    // The Piano put back on Sampling Mode, as a package that did not know would leave it.
    const fs::path pcg = base_ / "out-Gig" / "Gig" / "Gig.PCG";
    Bytes bytes = read_file_bytes(pcg);
    int put_back = 0;
    for (auto at = std::search(bytes.begin(), bytes.end(), field->begin(), field->end()); at != bytes.end();
         at = std::search(at + 16, bytes.end(), field->begin(), field->end()), ++put_back)
        std::copy(testkit::PCG_SAMPLING_FIELD.begin(), testkit::PCG_SAMPLING_FIELD.end(), at);
    ASSERT_EQ(put_back, 1);
    fix_bank_checksums(bytes);
    testkit::write_file(pcg, std::string(bytes.begin(), bytes.end()));
    const testkit::PackageRead read =
        testkit::read_package(base_ / "out-Gig" / "Gig", "Gig", MODEL, {mine_.root, spring_.root});
    ASSERT_EQ(read.problems.size(), 1u) << ::testing::PrintToString(read.problems);

    const Json checked = engine_.result("validation.run");
    EXPECT_EQ(checked["status"], "Failed") << dump_json(checked);
    std::vector<std::string> said;
    for (const Json& finding : checked["findings"])
        if (finding["check"] == "Package: Sample numbers") said.push_back(finding["message"]);
    ASSERT_EQ(said.size(), 1u) << dump_json(checked);
    // Each multisample by the name its own set gives it.
    EXPECT_TRUE(said[0].ends_with("(" + made_[0].name + ") osc 1 zone 1 plays the Sampling Mode multisample '" +
                                  "Spring Pad' of 'SPRING' or '" + made_[0].name +
                                  "' of 'My Samples - Duderu', which each load on the keyboard under the same number: "
                                  "which one it plays is a guess."))
        << said[0];
}

}  // namespace
}  // namespace quorvex
