// The export's own verdict on the package it wrote, through the real engine process: a .KMP zone
// that names its sample by an odd form of its name (NUL padding, a trailing space, a byte of the
// high half, a name cut short, a word written across two zone records) never ships "Passed", and
// in a written package each such name is resolved as the keyboard resolves it and named; a set
// whose UserBank script names another bank than its Programs play is never "Passed" without its
// samples; and a multisample changed between its writing and the check is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/package/packager.hpp"
#include "support/checks/checks_verdict.hpp"
#include "support/checks/package_read.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::string_view VOX_BANK = "91029770-f87f-4000-8000-0000000000aa";
constexpr std::string_view OTHER_BANK = "00000000-f87f-4000-8000-0000000000aa";
// Number 125: its samples' numbers, 8 × 125 + i, are those their names carry.
const testkit::BankedMultisample VOX{125, "VOX_125.KMP", "Vox Choir", {"MS001000.KSF", "MS001001.KSF", "MS001002.KSF"}};

// A NAUTILUS set as the keyboard saves it: USER-A of an Init Program and "Vox Choir Pad", which
// plays multisample 125 of the set's own User Sample Bank, and one Set List.
std::string vox_pcg() {
    PcgFixture pcg(PcgModel::Nautilus);
    auto& bank = pcg.program_bank(PcgIdentity::user(0)).count(8);
    bank.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    testkit::PcgProgramRecord record{.name = "Vox Choir Pad"};
    record.drum_track = {{0, 6}};
    record.hd1_zones.push_back({1, 0, 1, testkit::pcg_user_bank_field(VOX_BANK), 125});
    bank.object(1, testkit::pcg_program_record(PcgModel::Nautilus, record));
    pcg.combination_bank(PcgIdentity::user(0)).count(4);
    pcg.sbk1(1).list_name(0, "Live");
    pcg.sdb1(1).list_name(0, "Live");
    return pcg.build().as_string();
}

// The offset of zone `zone`'s (from 0) 12-byte sample name in a .KMP's bytes: in the zone records
// of its RLP1 chunk, 18 bytes each, the name at byte 6.
std::size_t zone_name_at(const std::string& kmp, std::size_t zone) {
    const std::size_t rlp1 = kmp.find("RLP1");
    EXPECT_NE(rlp1, std::string::npos);
    return rlp1 + 8 + 18 * zone + 6;
}

// One engine of its own over the set LIVE, `change` applied to its files before the import, and
// its sound placed in the new set.
class VoxEngine {
public:
    explicit VoxEngine(const std::function<void(const testkit::SetFolder&)>& change, std::vector<std::string> environment = {})
        : base_(fs::canonical(temp_.path())), engine_(base_) {
        fs::create_directories(out());
        set_ = testkit::banked_donor_set(base_ / "sets", "LIVE", VOX_BANK, {VOX}, vox_pcg());
        change(set_);
        engine_.launch(std::move(environment));
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        imported_ = engine_.result("donor.import", Json::object({{"path", set_.root.string()}}));
        id_ = imported_["packageId"].get<std::string>();
        engine_.result("plexa.place_object", Json::object({{"packageId", id_}, {"objectType", "Program"},
                                                           {"deviceBankId", 17}, {"slot", 1}, {"targetSlot", 0}}));
    }

    Json export_as(const std::string& name) {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", name}}));
    }
    fs::path out() const { return base_ / "out"; }
    testkit::OwnerEngine& engine() { return engine_; }
    const std::string& id() const { return id_; }
    const Json& imported() const { return imported_; }

private:
    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder set_;
    Json imported_;
    std::string id_;
};

// The set's multisample with `bytes` put at byte `at` of zone `zone`'s name.
std::function<void(const testkit::SetFolder&)> zone_bytes(std::size_t zone, std::size_t at, std::string bytes) {
    return [=](const testkit::SetFolder& set) {
        const fs::path kmp = set.root / "LIVE" / VOX.kmp_name;
        std::string data = testkit::read_file(kmp);
        data.replace(zone_name_at(data, zone) + at, bytes.size(), bytes);
        write_file_atomic(kmp, std::string_view(data));
        ASSERT_TRUE(fs::is_regular_file(set.root / "LIVE" / "VOX_125" / "MS001002.KSF"));
    };
}

void expect_refused_naming(const Json& exported, const std::string& words, const fs::path& package) {
    ASSERT_EQ(exported["ok"], false) << dump_json(exported);
    const std::string message = exported["error"]["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with("Nothing was exported: this set cannot play on the keyboard as it is.")) << message;
    EXPECT_NE(message.find(words), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(package / (package.filename().string() + ".PCG")));
}

// Each form of a zone's name that names no file of the package as the keyboard reads it (the
// padding and what follows a NUL gone, the bytes as they stand).
struct OddName {
    std::string form;
    std::size_t zone;  // from 0
    std::size_t at;    // in the zone's name
    std::string bytes;
    std::string told;  // the zone and the name the words tell
};
const OddName ODD_NAMES[] = {
    {"NUL padding in place of the extension", 2, 0, std::string("MS001002\0\0\0\0", 12), "zone 3 names MS001002,"},
    {"the extension cut short by a NUL", 2, 0, std::string("MS001002.KS\0", 12), "zone 3 names MS001002.KS,"},
    {"a trailing space", 2, 0, "MS001002.KS ", "zone 3 names MS001002.KS,"},
    {"a byte of the high half", 2, 0, "MS00100\x80.KSF", "zone 3 names MS00100\\x80.KSF,"},
    {"high bytes for the extension", 2, 0, "MS001002.\xff\xff\xff", "zone 3 names MS001002.\\xFF\\xFF\\xFF,"},
    // Four bytes from byte 10 of zone 2's name on, over the end of the name and the keys of zone 3.
    {"a word written across two zone records", 1, 10, "\x7f\xff\xff\xff", "zone 2 names MS001001.K\\x7F\\xFF,"},
    {"a plainly missing name", 2, 0, "MS009999.KSF", "zone 3 names MS009999.KSF,"},
};

TEST(ExportVerdictProcess, AZoneNamingItsSampleByAnOddFormIsRefusedAndNamed) {
    // In the set, its sample file beside it under its own name: the export's check finds the zone's
    // name as the keyboard reads it in the package, which holds no such file.
    for (const OddName& odd : ODD_NAMES) {
        SCOPED_TRACE(odd.form);
        VoxEngine vox(zone_bytes(odd.zone, odd.at, odd.bytes));
        expect_refused_naming(vox.export_as("Gig"), "VOX_125.KMP " + odd.told + " which is not in Gig/VOX_125/",
                              vox.out() / "Gig");
    }
}

TEST(ExportVerdictProcess, AZoneChangedInTheWrittenPackageIsFoundByItsNameAsTheKeyboardReadsIt) {
    VoxEngine vox([](const testkit::SetFolder&) {});
    const Json exported = vox.export_as("Gig");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported["result"]);
    EXPECT_EQ(exported["result"]["missing"], Json::array());
    const fs::path package = vox.out() / "Gig";
    EXPECT_EQ(testkit::read_package(package, "Gig", PcgModel::Nautilus).problems, std::vector<std::string>{});
    EXPECT_EQ(testkit::checks_verdict(vox.engine().result("validation.run")), "Passed");

    // The package's multisample changed behind the engine's back, one form at a time: the check
    // reads each zone's name from its record and looks for that file, as the keyboard does.
    const fs::path kmp = package / "Gig" / VOX.kmp_name;
    const std::string written = testkit::read_file(kmp);
    for (const OddName& odd : ODD_NAMES) {
        SCOPED_TRACE(odd.form);
        std::string data = written;
        data.replace(zone_name_at(data, odd.zone) + odd.at, odd.bytes.size(), odd.bytes);
        write_file_atomic(kmp, std::string_view(data));
        EXPECT_FALSE(testkit::read_package(package, "Gig", PcgModel::Nautilus).problems.empty());
        const Json checked = vox.engine().result("validation.run");
        EXPECT_EQ(checked["status"], "Failed");
        bool named = false;
        for (const Json& finding : checked["findings"])
            named = named || finding["message"].get<std::string>().find("VOX_125.KMP " + odd.told + " which is not in Gig/VOX_125/") !=
                                 std::string::npos;
        EXPECT_TRUE(named) << dump_json(checked["findings"]);
    }
}

// The set's first sample, MS001000.KSF (189 frames), with `change` made to its bytes: the head's
// fields at their places, the SMD1 chunk's (its size, attribute byte, frame count) found by its tag.
struct SampleField {
    std::size_t at;        // from the file's start, or from SMD1's tag when `in_smd1`
    bool in_smd1 = false;
    std::vector<std::uint8_t> bytes;
};
std::function<void(const testkit::SetFolder&)> sample_bytes(std::vector<SampleField> fields) {
    return [=](const testkit::SetFolder& set) {
        const fs::path ksf = set.root / "LIVE" / "VOX_125" / "MS001000.KSF";
        std::string data = testkit::read_file(ksf);
        const std::size_t smd1 = data.find("SMD1");
        ASSERT_NE(smd1, std::string::npos);
        for (const SampleField& field : fields)
            for (std::size_t i = 0; i < field.bytes.size(); ++i)
                data[(field.in_smd1 ? smd1 : 0) + field.at + i] = static_cast<char>(field.bytes[i]);
        write_file_atomic(ksf, std::string_view(data));
    };
}

// The set's first sample as the keyboard would hold one of no frames: its audio chunk only the
// 12-byte head, its frame count 0, the rest of its head as it was.
void sample_emptied(const testkit::SetFolder& set) {
    const fs::path ksf = set.root / "LIVE" / "VOX_125" / "MS001000.KSF";
    std::string data = testkit::read_file(ksf);
    const std::size_t smd1 = data.find("SMD1");
    ASSERT_NE(smd1, std::string::npos);
    data.replace(smd1 + 4, 4, testkit::be32(12));
    data.replace(smd1 + 16, 4, testkit::be32(0));
    data.resize(smd1 + 8 + 12);
    write_file_atomic(ksf, std::string_view(data));
}

// A sample whose head does not fit its audio: told at import, found by the set's check and by the
// checks before the export with the sound that plays it, and, placed and exported, refused where the keyboard would play past the
// audio or loop where there is none, told where it plays the sample cut.
TEST(ExportVerdictProcess, ASampleWhoseHeadDoesNotFitItsAudioIsToldAtImportFoundAndRefusedOrTold) {
    struct Case {
        std::string name;
        std::function<void(const testkit::SetFolder&)> change;
        std::string said;  // after the sample's name
        bool refused;
    };
    const Case cases[] = {
        {"an end past the audio", sample_bytes({{36, false, {0, 0, 0x1E, 0x79}}}),
         " cannot play as it is: its end (7,801) lies past its 189 frames of audio.", true},
        {"a loop start past the end, the loop on", sample_bytes({{32, false, {0, 0, 0x1C, 0x20}}, {12, true, {0x00}}}),
         " cannot play as it is: its loop start (7,200) lies past its end (188).", true},
        {"a start past the end", sample_bytes({{24, false, {0, 0, 0x01, 0x2C}}}),
         " cannot play as it is: its start (300) lies past its end (188).", true},
        {"an audio chunk past the file", sample_bytes({{4, true, {0, 0, 0x11, 0x26}}}),
         " cannot play as it is: its audio chunk declares 4,390 bytes and runs 4,000 bytes past the end of the file.", true},
        {"no frames of audio", sample_emptied,
         " cannot play as it is: it holds no frames of audio, so the keyboard has nothing to play.", true},
        {"an end of 0", sample_bytes({{36, false, {0, 0, 0, 0}}}),
         " plays cut: its end is 0, so the keyboard plays only the first of its 189 frames of audio.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoxEngine vox(c.change);
        const Json& notes = vox.imported()["notes"];
        EXPECT_NE(std::find(notes.begin(), notes.end(),
                            Json("In 'LIVE', LIVE/VOX_125/MS001000.KSF" + c.said +
                                 " Load the set on the keyboard and save it again (Save All), or replace the sample.")),
                  notes.end())
            << dump_json(notes);

        const Json scan = vox.engine().result("doctor.scan", Json::object({{"packageId", vox.id()}}));
        const Json* found = nullptr;
        for (const Json& finding : scan["findings"])
            if (finding["class"] == "unplayableSample") found = &finding;
        ASSERT_NE(found, nullptr) << dump_json(scan["findings"]);
        EXPECT_EQ((*found)["severity"], c.refused ? "Blocking" : "Warning");
        EXPECT_EQ((*found)["evidence"]["words"], "MS001000.KSF" + c.said);
        ASSERT_EQ((*found)["objects"].size(), 1u) << dump_json(*found);
        EXPECT_EQ((*found)["objects"][0]["name"], "Vox Choir Pad");

        // The checks before the export name it by its set and the sound placed that plays it.
        const Json checked = vox.engine().result("validation.run");
        bool named = false;
        for (const Json& finding : checked["findings"])
            named = named || (finding["check"] == "Sample files" && finding["target"] == "LIVE" &&
                              finding["level"] == (c.refused ? "error" : "warning") &&
                              finding["message"] == "LIVE/VOX_125/MS001000.KSF" + c.said + " Vox Choir Pad plays it.");
        EXPECT_TRUE(named) << dump_json(checked["findings"]);

        const Json exported = vox.export_as("Gig");
        const std::string told = "Gig/VOX_125/MS001000.KSF" + c.said;
        if (c.refused) {
            expect_refused_naming(exported, told, vox.out() / "Gig");
            continue;
        }
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        const Json& result = exported["result"];
        EXPECT_EQ(result["validationStatus"], "PassedWithWarnings") << dump_json(result);
        EXPECT_NE(std::find(result["warnings"].begin(), result["warnings"].end(), Json(told)), result["warnings"].end())
            << dump_json(result["warnings"]);
    }
}

// A package whose .PCG was emptied after the export wrote it: the package's own verdict fails on
// that finding alone, and never also calls the folder complete.
TEST(ExportVerdictProcess, AnEmptiedSetFailsThePackagesOwnVerdict) {
    VoxEngine vox([](const testkit::SetFolder&) {});
    ASSERT_EQ(vox.export_as("Gig")["ok"], true);
    const fs::path pcg = vox.out() / "Gig" / "Gig.PCG";
    write_file_atomic(pcg, std::string_view());
    const Json checked = vox.engine().result("validation.run");
    EXPECT_EQ(checked["status"], "Failed");
    bool told = false;
    for (const Json& finding : checked["findings"]) {
        told = told || (finding["check"] == "Package: PCG file" && finding["message"] == "Gig.PCG is empty.");
        EXPECT_NE(finding["check"], "Package structure") << dump_json(finding);
    }
    EXPECT_TRUE(told) << dump_json(checked["findings"]);
}

TEST(ExportVerdictProcess, AUserBankScriptNamingAnotherBankNeverPassesWithoutTheSamples) {
    // The set's UserBank script declares its multisamples for a bank its Programs do not play.
    VoxEngine vox([](const testkit::SetFolder& set) {
        std::string script = testkit::read_file(set.userbank_ksc);
        for (std::size_t at = script.find(VOX_BANK); at != std::string::npos; at = script.find(VOX_BANK, at))
            script.replace(at, VOX_BANK.size(), OTHER_BANK);
        write_file_atomic(set.userbank_ksc, std::string_view(script));
    });
    const Json exported = vox.export_as("Gig");
    if (exported["ok"] == true) {
        // Carried: the sound's samples are in the package and it plays them.
        const Json& result = exported["result"];
        EXPECT_GT(result["copiedCount"].get<int>(), 0) << dump_json(result);
        EXPECT_EQ(testkit::read_package(vox.out() / "Gig", "Gig", PcgModel::Nautilus).problems,
                  std::vector<std::string>{});
        return;
    }
    // Refused in words that name the bank and the sound.
    const std::string message = exported["error"]["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with("Nothing was exported: this set cannot play on the keyboard as it is.")) << message;
    EXPECT_NE(message.find("(Vox Choir Pad) plays the User Sample Bank " + std::string(VOX_BANK) +
                           ", which no .KSC of the package declares"),
              std::string::npos)
        << message;
    EXPECT_FALSE(fs::exists(vox.out() / "Gig" / "Gig.PCG"));
}

// A multisample of the package changed on the drive after the export wrote it, before its check
// read it back: the check reads what is there, not what was meant.
TEST(ExportVerdictProcess, AMultisampleChangedAfterItsWritingIsRefused) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_TAMPER_PACKAGE";
    // The package's copy of the set's multisample, with zone 3 naming MS009999.KSF.
    const std::string kmp = testkit::read_file(
        testkit::banked_donor_set(testkit::TempDir().path(), "LIVE", VOX_BANK, {VOX}, vox_pcg()).kmp_files.front());
    const std::string offset = std::to_string(zone_name_at(kmp, 2) + 4);  // "1002" of MS001002.KSF
    VoxEngine vox([](const testkit::SetFolder&) {},
                  {"QUORVEX_TAMPER_PACKAGE=Gig/" + VOX.kmp_name + "@" + offset + "=39393939"});
    expect_refused_naming(vox.export_as("Gig"), "VOX_125.KMP zone 3 names MS009999.KSF,", vox.out() / "Gig");
}

}  // namespace
}  // namespace quorvex
