// The My Samples requests through the real engine process over a generated NAUTILUS set: set-up
// and its refusals, the library's files, a sound made from WAV files and read back, zone, marker
// and audio edits changing only their bytes, the removal plan and the removal with its backup,
// and write failures that change nothing, nor anything outside when a folder is swapped for a link.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/objects/sample_program_output.hpp"
#include "core/samples/kmp_output.hpp"
#include "core/samples/sample_catalog.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksf_input.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/samples/sample_intake.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_text.hpp"
#include "support/files/fixture_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;


std::string intake_wav(const std::vector<std::int16_t>& audio, std::uint32_t rate = 48000) {
    testkit::WavFixture wav;
    wav.rate = rate;
    wav.data = testkit::pcm16_le(audio);
    return testkit::wav_bytes(wav);
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> intake_tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code error;
    if (!fs::exists(folder, error)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out[entry.path().lexically_relative(folder).string()] = testkit::read_file(entry.path());
    return out;
}

std::vector<std::int16_t> intake_ksf_audio(const fs::path& ksf) {
    const std::string bytes = testkit::read_file(ksf);
    const KsfHeader header = read_ksf_header(ksf);
    std::vector<std::int16_t> audio;
    for (std::uint32_t i = 0; i < header.frames; ++i) {
        const std::size_t at = *header.audio_offset + 2 * i;
        audio.push_back(static_cast<std::int16_t>((std::uint8_t(bytes[at]) << 8) | std::uint8_t(bytes[at + 1])));
    }
    return audio;
}

// The positions where two equal-length byte strings differ.
std::vector<std::size_t> intake_diff(const std::string& a, const std::string& b) {
    EXPECT_EQ(a.size(), b.size());
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) out.push_back(i);
    return out;
}

class SampleIntakeEngine : public ::testing::Test {
protected:
    SampleIntakeEngine() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    fs::path area() const { return engine_.data() / "sample_catalog"; }
    fs::path library() const { return area() / "My Samples - Nautilus"; }
    fs::path sounds() const { return library() / "MY_SAMPLES"; }

    void start(std::vector<std::string> environment = {}) {
        engine_.launch(std::move(environment));
    }
    void import_own() {
        own_set_ = testkit::piano_set_folder(base_ / "sets", "OWN", testkit::own_pad_set_pcg());
        own_ = engine_.import(own_set_.root);
    }
    fs::path wav(const std::string& name, const std::vector<std::int16_t>& audio, std::uint32_t rate = 48000) {
        fs::create_directories(base_ / "wav");
        testkit::write_file(base_ / "wav" / name, intake_wav(audio, rate));
        return base_ / "wav" / name;
    }
    std::string refusal(const std::string& method, const Json& params) {
        Json reply = engine_.call(method, params);
        if (reply["ok"] == true) return "ok";
        return reply["error"]["message"].get<std::string>();
    }
    Json create_piano() {
        Json zones = Json::array({Json::object({{"wav", wav("low.wav", low_).string()}, {"root", 48}, {"top", 59},
                                                {"loopStart", 10}, {"loopEnd", 200}}),
                                  Json::object({{"wav", wav("high.wav", high_).string()}, {"root", "60"}, {"top", 127},
                                                {"tune", 5}, {"level", nullptr}})});
        return engine_.result("samples.create", Json::object({{"name", "Grand Piano"}, {"zones", zones}}));
    }
    std::vector<Json> catalogue_rows(const std::string& package_id) {
        Connection conn(engine_.data() / "project.brndb");
        Statement query(conn, "SELECT full_path, file_type, size_bytes, sha256 FROM source_file WHERE package_id=? "
                              "ORDER BY full_path");
        query.bind(1, package_id);
        return query.all_rows();
    }
    // The project's record of the library's .PCG and scripts is the files as they stand, so an
    // export takes none of them for a set saved again since.
    void expect_catalogue_current(const std::string& package_id) {
        for (const Json& row : catalogue_rows(package_id)) {
            if (row["file_type"] != "pcg" && row["file_type"] != "ksc") continue;
            const fs::path file = row["full_path"].get<std::string>();
            EXPECT_EQ(row["sha256"], testkit::file_sha256(file)) << file;
            EXPECT_EQ(row["size_bytes"], static_cast<std::int64_t>(fs::file_size(file))) << file;
        }
    }
    void expect_no_temporary() {
        for (const auto& entry : fs::recursive_directory_iterator(area()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    std::string own_;
    testkit::SetFolder own_set_;
    std::vector<std::int16_t> low_ = testkit::test_audio(400);
    std::vector<std::int16_t> high_ = testkit::test_audio(300, 331);
};

TEST_F(SampleIntakeEngine, SetUpRefusalsCreateNothing) {
    start();
    EXPECT_EQ(refusal("samples.library", Json::object({{"platform", "oasys"}})), "platform must be 'nautilus' or 'duderu'.");
    EXPECT_EQ(refusal("samples.library", Json::object()),
              "To make sounds from WAV files for a NAUTILUS, add one set your NAUTILUS saved (MEDIA > Save, page menu > "
              "Save All). We start your My Samples set from an empty copy of it.");
    EXPECT_EQ(engine_.call("samples.library", Json::object())["error"]["reason"], "needsASet");
    EXPECT_EQ(refusal("samples.create", Json::object({{"zones", Json::array()}})), "Add at least one sample.");
    EXPECT_EQ(refusal("samples.remove", Json::object({{"index", 1}, {"dryRun", true}})),
              "That Multisample is not in My Samples.");
    EXPECT_FALSE(fs::exists(library()));
}

TEST_F(SampleIntakeEngine, LibraryFilesAreWrittenWholeAndImportedOnce) {
    start();
    import_own();
    Json listed = engine_.result("samples.library", Json::object({{"platform", " NAUTILUS "}}));
    const std::string uuid = listed["bankUuid"];
    EXPECT_EQ(listed["root"], library().string());
    EXPECT_EQ(listed["multisamples"], Json::array());
    EXPECT_EQ(testkit::read_file(library() / "library.json"),
              "{\n  \"format\": 1,\n  \"multisamples\": [],\n  \"platform\": \"nautilus\",\n  \"set\": \"MY_SAMPLES\",\n"
              "  \"uuid\": \"" + uuid + "\"\n}");
    EXPECT_EQ(testkit::read_file(library() / "MY_SAMPLES.KSC"), "#KORG Script Version 1.0\r\n#v2\r\n#uuid:" + uuid + "\r\n");
    EXPECT_EQ(testkit::read_file(library() / "MY_SAMPLES_UserBank.KSC"),
              "#KORG Script Version 1.0\r\n#v2\r\n#>uuid:" + uuid + ".0.0.MY_SAMPLES\r\n");
    EXPECT_TRUE(testkit::check_pcg(ByteView(testkit::read_file(library() / "MY_SAMPLES.PCG"))).problems.empty());
    Json again = engine_.result("samples.library", Json::object());
    EXPECT_EQ(again["packageId"], listed["packageId"]);
    EXPECT_EQ(again["bankUuid"], uuid);
}

// The library's record is found by its folder, never by its path's letters: a set of the user's
// whose folder is spelt as the library's but for its case is another folder on this disk, and the
// library is made and imported as its own set beside it.
TEST_F(SampleIntakeEngine, ASetSpeltLikeTheLibraryButForItsCaseIsNotTheLibrary) {
    start();
    import_own();
    const fs::path data = engine_.data();
    const fs::path look_alikes[] = {
        data.parent_path() / "DATA" / "sample_catalog",
        data.parent_path() / "Data" / "SAMPLE_CATALOG",
    };
    std::vector<std::string> theirs;
    for (const fs::path& area : look_alikes) {
        SCOPED_TRACE(area.string());
        const testkit::SetFolder set =
            testkit::piano_set_folder(area, library().filename().string(), testkit::gm_setlist_pcg(PcgModel::Nautilus));
        theirs.push_back(engine_.import(set.root));
        ASSERT_FALSE(theirs.back().empty());
    }
    const Json listed = engine_.result("samples.library", Json::object());
    EXPECT_EQ(listed["root"], library().string());
    for (const std::string& id : theirs) EXPECT_NE(listed["packageId"], id);
    EXPECT_NE(listed["packageId"], own_);
    EXPECT_EQ(engine_.result("samples.library", Json::object())["packageId"], listed["packageId"]);
}

TEST_F(SampleIntakeEngine, CreateRefusalsLeaveLibraryAndProjectAsTheyWere) {
    start();
    import_own();
    engine_.result("samples.library", Json::object());
    const auto library_before = intake_tree(library());
    const std::string project_before = testkit::read_file(engine_.data() / "project.psproj");
    fs::create_directories(base_ / "folder.wav");
    ASSERT_EQ(::mkfifo((base_ / "pipe.wav").c_str(), 0600), 0);
    testkit::WavFixture lying;
    lying.data = testkit::pcm16_le({1, 2, 3});
    lying.data_size = 1u << 30;
    testkit::write_file(base_ / "lying.wav", testkit::wav_bytes(lying));
    const fs::path good = wav("good.wav", low_);
    Json many = Json::array();
    for (int i = 0; i < 129; ++i) many.push_back(Json::object({{"wav", "/nowhere.wav"}, {"root", 60}, {"top", 127}}));
    auto zone = [](const fs::path& file) { return Json::object({{"wav", file.string()}, {"root", 60}, {"top", 127}}); };
    const struct {
        Json params;
        std::string message;
    } cases[] = {
        {Json::object({{"name", "X"}, {"zones", many}}), "A multisample holds at most 128 samples."},
        {Json::object({{"name", "X"}, {"zones", Json::array({zone(good), zone(good), zone(base_ / "gone.wav")})}}),
         "Sample 3: its audio file is missing."},
        {Json::object({{"name", "X"}, {"zones", Json::array({zone(base_ / "folder.wav")})}}),
         "Sample 1: 'folder.wav' is a folder, not a file. Pick its WAV file."},
        {Json::object({{"name", "X"}, {"zones", Json::array({zone(good), zone("/dev/null")})}}),
         "Sample 2: 'null' is not an ordinary file (it is a device, a pipe or a socket), so it was not read. Pick its "
         "WAV file."},
        {Json::object({{"name", "X"}, {"zones", Json::array({zone(base_ / "pipe.wav")})}}),
         "Sample 1: 'pipe.wav' is not an ordinary file (it is a device, a pipe or a socket), so it was not read. Pick "
         "its WAV file."},
        {Json::object({{"name", "X"}, {"zones", Json::array({zone(base_ / "lying.wav")})}}),
         "lying.wav: not a readable WAV file (the data chunk runs past the end of the file)"},
        {Json::object({{"name", "  "}, {"zones", Json::array({zone(good)})}}), "a multisample needs a name"},
        {Json::object({{"name", "X"}, {"zones", Json::array({zone(good)})},
                       {"like", {{"packageId", own_}, {"deviceBankId", 17}, {"slot", 8}}}}),
         "The Program to copy was not found."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal("samples.create", c.params), c.message);
        EXPECT_EQ(intake_tree(library()), library_before);
        EXPECT_EQ(testkit::read_file(engine_.data() / "project.psproj"), project_before);
    }
}

TEST_F(SampleIntakeEngine, SoundReadsBackAndEditsChangeOnlyTheirBytes) {
    start();
    import_own();
    engine_.result("samples.library", Json::object());
    const std::string base_pcg = testkit::read_file(library() / "MY_SAMPLES.PCG");
    Json made = create_piano();
    const std::string package = made["packageId"];
    EXPECT_EQ(made["multisample"]["index"], 1);
    EXPECT_EQ(made["multisample"]["program"]["template"], "init");
    EXPECT_EQ(made["program"]["deviceBankId"], 17);
    EXPECT_EQ(made["program"]["slot"], 0);  // the emptied copy's first Init Program
    EXPECT_EQ(intake_ksf_audio(sounds() / "GRAND001" / "MS001001.KSF"), high_);
    const KsfHeader looped = read_ksf_header(sounds() / "GRAND001" / "MS001000.KSF");
    EXPECT_EQ(looped.loop_start, 10u);
    EXPECT_EQ(looped.attr & 128u, 0u);
    KmpInfo kmp = read_kmp(sounds() / "GRAND001.KMP");
    ASSERT_EQ(kmp.zones.size(), 2u);
    EXPECT_EQ(kmp.zones[1].root, 60);
    EXPECT_EQ(kmp.zones[1].tune, 5);
    const std::string pcg_after = testkit::read_file(library() / "MY_SAMPLES.PCG");
    EXPECT_TRUE(testkit::check_pcg(ByteView(pcg_after)).problems.empty());
    PcgInventory inventory = parse_pcg_inventory(library() / "MY_SAMPLES.PCG");
    const PcgObjectSlot& slot = inventory.bank_maps.at(0).slots.at(0);
    EXPECT_EQ(slot.name, "Grand Piano");
    for (std::size_t at : intake_diff(base_pcg, pcg_after)) {
        bool in_record = at >= static_cast<std::size_t>(slot.offset + 4) &&
                         at < static_cast<std::size_t>(slot.offset + slot.size);
        bool checksum = false;
        for (const auto& bank : testkit::check_pcg(ByteView(pcg_after)).banks()) checksum |= at == bank.offset + 11;
        EXPECT_TRUE(in_record || checksum) << at;
    }
    std::map<std::string, std::string> types;
    for (const Json& row : catalogue_rows(package)) types[fs::path(row["full_path"].get<std::string>()).filename()] = row["file_type"];
    EXPECT_EQ(types["GRAND001.KMP"], "kmp");
    EXPECT_EQ(types["MS001000.KSF"], "ksf");
    Json listed = engine_.result("samples.library", Json::object());
    EXPECT_EQ(listed["multisamples"][0]["program"]["bankName"], made["program"]["bankName"]);

    // Details: a library sample carries its edit values, a sample of the user's own set none.
    Json shown = engine_.result("sample.detail", Json::object({{"packageId", package}, {"sample", "MY_SAMPLES/GRAND001/MS001000.KSF"}}));
    EXPECT_EQ(shown["editable"], true);
    std::vector<std::string> keys;
    for (const auto& [key, value] : shown["edit"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"start", "loopStart", "end", "loopOn", "loopTune", "frames", "hasOriginal"}));
    EXPECT_EQ(shown["edit"]["loopStart"], 10);
    EXPECT_EQ(shown["edit"]["loopOn"], true);
    Json own_page = engine_.result("sample.list", Json::object({{"packageId", own_}}));
    Json own_detail = engine_.result("sample.detail", Json::object({{"packageId", own_}, {"sample", own_page["samples"][0]["id"]}}));
    EXPECT_EQ(own_detail["editable"], false);
    EXPECT_FALSE(own_detail.contains("edit"));
    EXPECT_EQ(engine_.result("sample.multisample", Json::object({{"packageId", package}, {"multisample", "MY_SAMPLES/GRAND001.KMP"}}))["editable"],
              true);

    // Markers: the marker words and the attribute byte only.
    const fs::path ksf = sounds() / "GRAND001" / "MS001001.KSF";
    const std::string ksf_before = testkit::read_file(ksf);
    const std::string sample = "MY_SAMPLES/GRAND001/MS001001.KSF";
    EXPECT_EQ(refusal("samples.edit_markers", Json::object({{"packageId", package}, {"sample", sample}, {"start", true}})),
              "start must be a whole number.");
    EXPECT_EQ(refusal("samples.edit_markers", Json::object({{"packageId", own_}, {"sample", sample}})),
              "Only samples in My Samples can be edited. The sets you imported are never changed.");
    Json detail = engine_.result("samples.edit_markers", Json::object({{"packageId", package}, {"sample", sample},
                                                                       {"start", " 5 "}, {"loopOn", false}}));
    EXPECT_EQ(detail["editable"], true);
    EXPECT_EQ(detail["edit"]["start"], 5);
    EXPECT_EQ(detail["edit"]["loopOn"], false);
    for (std::size_t at : intake_diff(ksf_before, testkit::read_file(ksf))) EXPECT_TRUE((at >= 24 && at < 40) || at > 40) << at;
    EXPECT_EQ(intake_ksf_audio(ksf), high_);

    // Zones: four bytes of one zone record.
    const fs::path kmp_path = sounds() / "GRAND001.KMP";
    const std::string kmp_before = testkit::read_file(kmp_path);
    EXPECT_EQ(refusal("samples.edit_zones", Json::object({{"packageId", package}, {"multisample", "MY_SAMPLES/GRAND001.KMP"}})),
              "Choose at least one zone to change.");
    Json ms = engine_.result("samples.edit_zones",
                             Json::object({{"packageId", package}, {"multisample", "MY_SAMPLES/GRAND001.KMP"},
                                           {"zones", Json::array({Json::object({{"zone", 0}, {"root", 50}, {"level", -3}})})}}));
    EXPECT_EQ(ms["editable"], true);
    EXPECT_EQ(read_kmp(kmp_path).zones[0].root, 50);
    EXPECT_EQ(read_kmp(kmp_path).zones[0].level, -3);
    EXPECT_LE(intake_diff(kmp_before, testkit::read_file(kmp_path)).size(), 2u);
    std::map<std::string, Json> digests;
    for (const Json& row : catalogue_rows(package)) digests[fs::path(row["full_path"].get<std::string>()).filename()] = row["sha256"];
    EXPECT_EQ(digests["GRAND001.KMP"], sha256_hex(ByteView(testkit::read_file(kmp_path))));

    // Audio: replaced, then restored byte for byte.
    const std::string edited = testkit::read_file(ksf);
    std::vector<std::int16_t> louder = high_;
    for (auto& v : louder) v = static_cast<std::int16_t>(v / 2);
    EXPECT_EQ(refusal("samples.replace_audio",
                      Json::object({{"packageId", package}, {"sample", sample}, {"wav", wav("r.wav", louder, 44100).string()}})),
              "The edited audio is 44,100 Hz and the sample 48,000 Hz; an edit here must not change the rate.");
    Json replaced = engine_.result("samples.replace_audio",
                                   Json::object({{"packageId", package}, {"sample", sample}, {"wav", wav("r.wav", louder).string()}}));
    EXPECT_EQ(replaced["edit"]["hasOriginal"], true);
    EXPECT_EQ(intake_ksf_audio(ksf), louder);
    const fs::path original = area() / "_originals" / "My Samples - Nautilus" / "MY_SAMPLES" / "GRAND001" / "MS001001.KSF";
    EXPECT_EQ(testkit::read_file(original), edited);
    engine_.result("samples.replace_audio",
                   Json::object({{"packageId", package}, {"sample", sample}, {"wav", wav("r2.wav", high_).string()}}));
    Json restored = engine_.result("samples.restore_audio", Json::object({{"packageId", package}, {"sample", sample}}));
    EXPECT_EQ(restored["edit"]["hasOriginal"], false);
    EXPECT_EQ(testkit::read_file(ksf), edited);
    EXPECT_FALSE(fs::exists(original));
    EXPECT_EQ(refusal("samples.restore_audio", Json::object({{"packageId", package}, {"sample", sample}})),
              "This sample has no audio edits to undo.");
    expect_no_temporary();
}

// A Program of another set copied for the new sound: every byte of it kept but its name and the
// user multisample its zone plays.
TEST_F(SampleIntakeEngine, LikeCopiesTheChosenProgramAndPointsItAtTheNewMultisample) {
    start();
    import_own();
    PcgFixture like(PcgModel::Nautilus);
    auto& programs = like.program_bank(PcgIdentity::user(0)).count(2);
    const Bytes field(sample_program_output::SAMPLING_FIELD.begin(), sample_program_output::SAMPLING_FIELD.end());
    programs.object(0, testkit::pcg_program_playing(PcgModel::Nautilus, "Sampled", field, 9));
    programs.object(1, testkit::pcg_init_program_record(PcgModel::Nautilus));
    const Bytes like_bytes = like.bytes();
    testkit::SetFolder set = testkit::piano_set_folder(base_ / "sets", "LIKE", std::string(like_bytes.begin(), like_bytes.end()));
    const std::string like_package = engine_.import(set.root);

    Json zones = Json::array({Json::object({{"wav", wav("one.wav", low_).string()}, {"root", 60}, {"top", 127}})});
    Json made = engine_.result("samples.create", Json::object({{"name", "Copied"}, {"programName", "Copied Pad"},
                                                               {"zones", zones},
                                                               {"like", {{"packageId", like_package},
                                                                         {"deviceBankId", " 17 "}, {"slot", 0}}}}));
    EXPECT_EQ(made["multisample"]["program"]["template"], "like");
    const std::int64_t number = made["multisample"]["index"];

    const PcgInventory source = parse_pcg_inventory_bytes(ByteView(like_bytes));
    const PcgObjectSlot& copied_from = source.bank_maps.at(0).slots.at(0);
    const std::string pcg = testkit::read_file(library() / "MY_SAMPLES.PCG");
    EXPECT_TRUE(testkit::check_pcg(ByteView(pcg)).problems.empty());
    const PcgInventory library_inventory = parse_pcg_inventory(library() / "MY_SAMPLES.PCG");
    const PcgObjectSlot& written = library_inventory.bank_maps.at(0).slots.at(0);
    EXPECT_EQ(written.name, "Copied Pad");
    ASSERT_EQ(written.size, copied_from.size);
    const std::size_t tag = sample_program_output::IDENTITY_TAG_SIZE;
    const std::string before(like_bytes.begin() + copied_from.offset + tag, like_bytes.begin() + copied_from.offset + copied_from.size);
    const std::string after = pcg.substr(static_cast<std::size_t>(written.offset) + tag, before.size());
    const std::size_t name_end = sample_program_output::NAME_OFFSET - tag + 24;
    std::vector<std::size_t> outside_name;
    for (std::size_t at : intake_diff(before, after))
        if (at >= name_end) outside_name.push_back(at);
    // Outside the name only zones changed: each now holds the Sampling bank's field, the copied
    // Program's own zone already did, and it now plays the new number.
    const std::string field_text(field.begin(), field.end());
    EXPECT_FALSE(outside_name.empty());
    for (std::size_t at : outside_name) {
        bool in_zone = false;
        for (std::size_t z = at >= 19 ? at - 19 : 0; z <= at && !in_zone; ++z)
            in_zone = after.compare(z, field_text.size(), field_text) == 0;
        EXPECT_TRUE(in_zone) << at;
    }
    const std::size_t zone = before.find(field_text);
    ASSERT_NE(zone, std::string::npos);
    EXPECT_EQ(after.compare(zone, field_text.size(), field_text), 0);
    EXPECT_NE(after.substr(zone + 16, 4), before.substr(zone + 16, 4));
    EXPECT_NE(after.substr(zone + 16, 4).find(static_cast<char>(number)), std::string::npos);

    // A Program that plays no user multisample cannot be copied for a new sound.
    EXPECT_EQ(refusal("samples.create", Json::object({{"name", "X"}, {"zones", zones},
                                                      {"like", {{"packageId", own_}, {"deviceBankId", 17}, {"slot", 1}}}})),
              "this Program plays no user multisample; choose one that does");
}

// The checks before an export take a library's own .PCG as it now is (its fingerprint read
// again), while a changed file of an ordinary set is reported.
TEST_F(SampleIntakeEngine, ChecksReadTheLibraryFingerprintsAgain) {
    start();
    engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    import_own();
    const std::string package = create_piano()["packageId"];
    for (const std::string& from : {own_, package})
        engine_.result("plexa.place_object", Json::object({{"packageId", from}, {"objectType", "Program"},
                                                           {"deviceBankId", 17}, {"slot", 0},
                                                           {"targetSlot", from == own_ ? 0 : 1}}));
    auto flip_last_name_byte = [](const fs::path& path) {
        std::string bytes = testkit::read_file(path);
        bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
        testkit::write_file(path, bytes);
    };
    flip_last_name_byte(library() / "MY_SAMPLES.PCG");
    flip_last_name_byte(own_set_.pcg);
    const Json checked = engine_.result("validation.run");
    std::map<std::string, std::vector<std::string>> checks;
    for (const Json& finding : checked["findings"])
        checks[finding["check"].get<std::string>()].push_back(finding["target"].get<std::string>());
    ASSERT_EQ(checks["Files changed"].size(), 1u) << dump_json(checked);
    EXPECT_EQ(checks["File integrity"].size(), 1u) << dump_json(checked);
    EXPECT_NE(checks["Files changed"][0], checks["File integrity"][0]);
}

TEST_F(SampleIntakeEngine, RemovalPlansThenRetiresIntoABackup) {
    start();
    import_own();
    Json made = create_piano();
    const std::string package = made["packageId"];
    const std::string sample = "MY_SAMPLES/GRAND001/MS001001.KSF";
    engine_.result("samples.replace_audio",
                   Json::object({{"packageId", package}, {"sample", sample}, {"wav", wav("r.wav", std::vector<std::int16_t>(300, 7)).string()}}));
    const auto before = intake_tree(library());
    Json plan = engine_.result("samples.remove", Json::object({{"packageId", package}, {"index", "1"}, {"dryRun", true}}));
    EXPECT_EQ(plan["dryRun"], true);
    EXPECT_EQ(plan["indexes"], Json::array({1}));
    EXPECT_EQ(plan["programs"], Json::array());
    Json implicit = engine_.result("samples.remove", Json::object({{"packageId", package}, {"index", 1}}));
    EXPECT_EQ(implicit["dryRun"], true);
    EXPECT_EQ(intake_tree(library()), before);
    EXPECT_EQ(refusal("samples.remove", Json::object({{"packageId", package}, {"index", "x"}, {"dryRun", false}})),
              "That Multisample is not in My Samples.");

    Json removed = engine_.result("samples.remove", Json::object({{"packageId", package}, {"index", 1}, {"dryRun", false}}));
    EXPECT_EQ(removed["removed"]["name"], "Grand Piano");
    EXPECT_EQ(removed["placeholder"], Json::object({{"index", 1}, {"kmp", "GRAND001.KMP"}}));
    const fs::path backup = removed["backup"].get<std::string>();
    EXPECT_EQ(backup.parent_path(), area() / "_deleted" / "My Samples - Nautilus");
    EXPECT_EQ(testkit::read_file(backup / "MY_SAMPLES" / "GRAND001.KMP"), before.at("MY_SAMPLES/GRAND001.KMP"));
    EXPECT_EQ(testkit::read_file(backup / "MY_SAMPLES" / "GRAND001" / "MS001000.KSF"),
              before.at("MY_SAMPLES/GRAND001/MS001000.KSF"));
    EXPECT_TRUE(fs::exists(backup / "_originals" / "MY_SAMPLES" / "GRAND001" / "MS001001.KSF"));
    EXPECT_FALSE(fs::exists(area() / "_originals" / "My Samples - Nautilus" / "MY_SAMPLES" / "GRAND001"));
    EXPECT_EQ(fs::file_size(backup / "program.bin"), 4954u);
    EXPECT_EQ(parse_json(testkit::read_file(backup / "entry.json"))["index"], 1);
    EXPECT_EQ(parse_pcg_inventory(library() / "MY_SAMPLES.PCG").bank_maps.at(0).slots.at(0).name, "Init Program");
    EXPECT_EQ(read_ksf_header(sounds() / "GRAND001" / "MS001000.KSF").frames, 480u);
    EXPECT_EQ(refusal("samples.remove", Json::object({{"packageId", package}, {"index", 1}, {"dryRun", false}})),
              "Multisample 1 is already deleted; its number is kept as a silent placeholder.");
    EXPECT_EQ(refusal("samples.edit_markers",
                      Json::object({{"packageId", package}, {"sample", "MY_SAMPLES/GRAND001/MS001000.KSF"}})),
              "This sample keeps the number of a deleted Multisample; it cannot be edited.");
    Json next = engine_.result("samples.create",
                               Json::object({{"name", "Strings"},
                                             {"zones", Json::array({Json::object({{"wav", wav("s.wav", low_).string()}, {"root", 60}, {"top", 127}})})}}));
    EXPECT_EQ(next["multisample"]["index"], 2);
    EXPECT_EQ(next["multisample"]["samples"][0]["ds"], 2);
    EXPECT_EQ(next["program"]["slot"], 0);  // the freed slot
    expect_no_temporary();
}

TEST_F(SampleIntakeEngine, WriteFailuresMidAdditionAndRemovalChangeNothing) {
    if (testkit::release_build()) GTEST_SKIP() << "no write-failure hook in a release build";
    start();
    import_own();
    Json made = create_piano();
    const std::string package = made["packageId"];
    engine_.stop();
    const auto before = intake_tree(area());
    for (const char* file : {"library.json", "MY_SAMPLES.PCG", "MS002000.KSF"}) {
        start({std::string("QUORVEX_FAIL_LIBRARY_WRITE=") + file});
        const std::string project = testkit::read_file(engine_.data() / "project.psproj");
        Json zones = Json::array({Json::object({{"wav", wav("s.wav", low_).string()}, {"root", 60}, {"top", 127}})});
        EXPECT_NE(refusal("samples.create", Json::object({{"name", "Strings"}, {"zones", zones}})), "ok") << file;
        EXPECT_EQ(intake_tree(area()), before) << file;
        EXPECT_EQ(testkit::read_file(engine_.data() / "project.psproj"), project);
        engine_.stop();
    }
    for (const char* file : {"library.json", "MY_SAMPLES.PCG", "program.bin"}) {
        start({std::string("QUORVEX_FAIL_LIBRARY_WRITE=") + file});
        EXPECT_NE(refusal("samples.remove", Json::object({{"packageId", package}, {"index", 1}, {"dryRun", false}})), "ok")
            << file;
        auto after = intake_tree(area());
        EXPECT_EQ(after, before) << file;
        engine_.stop();
    }
    expect_no_temporary();
}

// The library read back whole as the keyboard takes it: its .PCG (every chunk and checksum), each
// multisample of the record with its Program in its slot, every .KMP the root script names in the
// sample folder with every .KSF it names beside it, the UserBank script's MS and DS lines, and
// nothing of an unfinished change or a temporary left in the folder.
void expect_library_whole(const fs::path& root, const std::vector<std::string>& names) {
    const fs::path sounds = root / "MY_SAMPLES";
    const std::string pcg = testkit::read_file(root / "MY_SAMPLES.PCG");
    EXPECT_EQ(testkit::check_pcg(ByteView(pcg)).problems, std::vector<std::string>{});
    const Json record = parse_json(testkit::read_file(root / "library.json"));
    const PcgInventory inventory = parse_pcg_inventory(root / "MY_SAMPLES.PCG");
    std::vector<std::string> listed;
    std::set<std::string> kmps;
    for (const Json& entry : record["multisamples"]) {
        listed.push_back(entry["name"]);
        kmps.insert(entry["kmp"]);
        const PcgObjectSlot& slot = SampleCatalog::slot(inventory, entry["program"]["bank"], entry["program"]["slot"]);
        EXPECT_EQ(slot.name, entry["program"]["name"]);
        const KmpInfo kmp = read_kmp(sounds / entry["kmp"].get<std::string>());
        EXPECT_FALSE(kmp.problem) << entry["kmp"];
        EXPECT_EQ(kmp.index, entry["index"].get<std::uint32_t>());
        ASSERT_EQ(kmp.zones.size(), entry["samples"].size());
        for (std::size_t i = 0; i < kmp.zones.size(); ++i) {
            EXPECT_EQ(kmp.zones[i].ksf, entry["samples"][i]["file"].get<std::string>());
            EXPECT_TRUE(fs::is_regular_file(sounds / entry["stem"].get<std::string>() / *kmp.zones[i].ksf));
        }
    }
    EXPECT_EQ(listed, names);
    // A deleted multisample's silent placeholder keeps its number on the keyboard.
    if (record.contains("placeholders"))
        for (const Json& placeholder : record["placeholders"]) {
            kmps.insert(placeholder["kmp"]);
            EXPECT_FALSE(read_kmp(sounds / placeholder["kmp"].get<std::string>()).problem);
        }
    std::set<std::string> scripted;
    std::istringstream lines(testkit::read_file(root / "MY_SAMPLES.KSC"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') scripted.insert(line);
    }
    EXPECT_EQ(scripted, kmps);
    const std::string userbank = testkit::read_file(root / "MY_SAMPLES_UserBank.KSC");
    for (const Json& entry : record["multisamples"]) {
        EXPECT_NE(userbank.find(".MS" + std::to_string(entry["index"].get<int>()) + ".1.0."), std::string::npos);
        for (const Json& zone : entry["samples"])
            EXPECT_NE(userbank.find(".DS" + std::to_string(zone["ds"].get<int>()) + ".1.0."), std::string::npos);
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".tmp") || name == ".library-change.json" || name == ".MY_SAMPLES.PCG.before")
            << entry.path();
    }
}

// kill -9 of the engine while My Samples is first made: the next start leaves nothing of the
// half-made library, and the library is then made whole.
TEST_F(SampleIntakeEngine, LibraryKilledWhileFirstMadeIsMadeAtTheNextRequest) {
    if (testkit::release_build())
        GTEST_SKIP() << "the hook that ends the engine at a chosen write is compiled out of a release build";
    start();
    import_own();
    engine_.stop();
    auto area_entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(area())) names.push_back(entry.path().filename().string());
        return names;
    };
    for (const char* point : {"MY_SAMPLES", "MY_SAMPLES.PCG", "MY_SAMPLES.KSC", "MY_SAMPLES_UserBank.KSC", "library.json"}) {
        start({std::string("QUORVEX_KILL_LIBRARY_WRITE=") + point});
        EXPECT_TRUE(engine_.call("samples.library", Json::object()).is_null()) << point;
        engine_.stop();
        EXPECT_EQ(area_entries().size(), 1u) << point;  // the hidden folder it was made in
        start();
        EXPECT_EQ(area_entries(), std::vector<std::string>{}) << point;
        engine_.stop();
    }
    start();
    EXPECT_EQ(engine_.result("samples.library", Json::object())["multisamples"], Json::array());
    EXPECT_EQ(area_entries(), std::vector<std::string>{"My Samples - Nautilus"});
    expect_library_whole(library(), {});
    EXPECT_EQ(create_piano()["multisample"]["index"], 1);
    expect_library_whole(library(), {"Grand Piano"});
}

// The package read back as the keyboard loads it (below); the .KMP files found.
std::vector<std::string> expect_package_whole(const fs::path& package);

// A crash in the middle of a My Samples change, met by the starts after it: kill -9 of the engine
// at one point of the change (and, where a case says so, again at a point of the next start's
// recovery), each case on the same data folder as it stood before the change.
class LibraryChangeKilled : public SampleIntakeEngine {
protected:
    struct Case {
        const char* point;     // where the change is killed
        bool stands;           // the change is finished at the next start, else rolled back
        const char* recovery;  // where the next start is killed too; empty: nowhere
    };

    // Own set imported, "Grand Piano" made, the folder kept to start each case from.
    void SetUp() override {
        if (testkit::release_build())
            GTEST_SKIP() << "the hook that ends the engine at a chosen write is compiled out of a release build";
        start();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        import_own();
        package_ = create_piano()["packageId"];
    }
    void keep() {
        engine_.stop();
        fs::copy(engine_.data(), base_ / "kept", fs::copy_options::recursive);
        before_ = intake_tree(area());
    }
    void back_to_kept() {
        engine_.stop();
        fs::remove_all(engine_.data());
        fs::copy(base_ / "kept", engine_.data(), fs::copy_options::recursive);
    }
    Json three_zones(const std::string& name) {
        Json zones = Json::array();
        for (int i = 0; i < 3; ++i)
            zones.push_back(Json::object({{"wav", wav("z" + std::to_string(i) + ".wav", testkit::test_audio(200 + 50 * i, 100 + i)).string()},
                                          {"root", 48 + 12 * i}, {"top", i == 2 ? 127 : 59 + 12 * i}}));
        return Json::object({{"name", name}, {"zones", zones}});
    }
    // The change killed at the case's point, the recovery killed where it says, then a start.
    void crash(const Case& c, const std::string& method, const Json& params) {
        start({std::string("QUORVEX_KILL_LIBRARY_WRITE=") + c.point});
        EXPECT_TRUE(engine_.call(method, params).is_null()) << c.point;
        engine_.stop();
        if (*c.recovery) {
            testkit::EngineOptions options{{engine_.data().string()},
                                           {"HOME=" + base_.string(), "TMPDIR=" + engine_.tmp().string(),
                                            std::string("QUORVEX_KILL_LIBRARY_WRITE=") + c.recovery}};
            EXPECT_EQ(testkit::run_engine("", options).exit_code, 128 + SIGKILL) << c.recovery;
        }
        start();
    }
    // The record, samples.library and sample.list name the same multisamples and sample files,
    // the library reads back whole with nothing of the change or a given-up recovery left, and a
    // sound made now exports with every file the keyboard loads.
    void expect_whole(const std::vector<std::string>& names) {
        expect_library_whole(library(), names);
        for (const auto& entry : fs::recursive_directory_iterator(area()))
            EXPECT_EQ(entry.path().filename().string().find("untrusted"), std::string::npos) << entry.path();
        const Json record = parse_json(testkit::read_file(library() / "library.json"));
        std::multiset<std::string> recorded;
        Json indexes = Json::array();
        for (const Json& entry : record["multisamples"]) {
            indexes.push_back(entry["index"]);
            for (const Json& zone : entry["samples"]) recorded.insert(zone["file"].get<std::string>());
        }
        for (const Json& placeholder : record.value("placeholders", Json::array()))
            recorded.insert(sample_file_name(placeholder["index"].get<std::int64_t>(), 0));
        auto expect_listed = [&] {
            const Json listed = engine_.result("sample.list", Json::object({{"packageId", package_}, {"limit", 500}}));
            std::multiset<std::string> files;
            for (const Json& row : listed["samples"]) files.insert(row["file"].get<std::string>());
            EXPECT_EQ(files, recorded);
            EXPECT_EQ(listed["total"], recorded.size());
        };
        expect_listed();
        // Through a further start too: what was described at this one was saved.
        engine_.stop();
        start();
        expect_listed();
        const Json library_listed = engine_.result("samples.library", Json::object());
        Json offered = Json::array();
        for (const Json& entry : library_listed["multisamples"]) offered.push_back(entry["index"]);
        EXPECT_EQ(offered, indexes);
        expect_catalogue_current(package_);

        const Json made = engine_.result(
            "samples.create",
            Json::object({{"name", "Bells"}, {"zones", Json::array({Json::object({{"wav", wav("b.wav", low_).string()}, {"root", 72}, {"top", 127}})})}}));
        engine_.result("plexa.place_object",
                       Json::object({{"packageId", package_}, {"objectType", "Program"},
                                     {"deviceBankId", made["program"]["deviceBankId"]}, {"slot", made["program"]["slot"]},
                                     {"targetSlot", 0}}));
        const fs::path out = base_ / ("out" + std::to_string(++exports_));
        fs::create_directories(out);
        const Json exported = engine_.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
        EXPECT_EQ(exported["missing"], Json::array()) << dump_json(exported);
        EXPECT_EQ(exported["validationStatus"], "Passed") << dump_json(exported);
        const std::vector<std::string> shipped = expect_package_whole(out / "Gig");
        EXPECT_NE(std::find(shipped.begin(), shipped.end(), made["multisample"]["kmp"].get<std::string>()), shipped.end());
        // Its Program plays the sound's own samples from the package, and every zone plays one.
        const testkit::PackageRead read = testkit::read_package(out / "Gig", "Gig", PcgModel::Nautilus);
        EXPECT_EQ(read.problems, std::vector<std::string>{});
        const auto zones = read.zones_of("Bells");
        ASSERT_EQ(zones.size(), 1u);
        EXPECT_EQ(read.audio_of(zones[0]), testkit::multisample_audio(sounds() / made["multisample"]["kmp"].get<std::string>()));
    }

    std::string package_;
    std::map<std::string, std::string> before_;
    int exports_ = 0;
};

// Every step of an addition of three samples: a change whose record was not saved is gone to
// the byte, one whose record was saved stands whole and described, a recovery cut short is
// taken up again by the start after it, and files an older crash left unlisted keep their number.
TEST_F(LibraryChangeKilled, AdditionIsRolledBackOrFinishedWhereverItStopped) {
    keep();
    const Case cases[] = {
        {".library-change.json", false, ""},     // the change file written beside its place
        {".MY_SAMPLES.PCG.before", false, ""},   // the .PCG kept under a second name
        {"STRIN002", false, ""},                 // its folder made
        {"MS002000.KSF", false, ""},             // a sample written
        {"MS002002.KSF", false, ""},             // every sample written
        {"STRIN002.KMP", false, ""},
        {"MY_SAMPLES.PCG", false, ""},           // the new .PCG complete beside the old one
        {"MY_SAMPLES.KSC", false, ""},           // the new .PCG in place
        {"MY_SAMPLES_UserBank.KSC", false, ""},
        {"library.json", false, ""},             // all but the record
        {"library.json", false, "MY_SAMPLES.KSC"},  // and the roll-back cut while writing a script
        {"committed", true, ""},                 // the record saved
        {"committed", true, "described"},        // and the finish cut while the set is described
        {".MY_SAMPLES.PCG.before removed", true, ""},
        {"ended", true, ""},                     // the change file gone, the set not described
        {"described", true, ""},                 // the project saved, the catalogue not
        {"described", true, "described"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " / " + c.recovery);
        back_to_kept();
        crash(c, "samples.create", three_zones("Strings"));
        if (!c.stands) EXPECT_EQ(intake_tree(area()), before_);
        expect_whole(c.stands ? std::vector<std::string>{"Grand Piano", "Strings"} : std::vector<std::string>{"Grand Piano"});
    }
    back_to_kept();
    start();
    // Unlisted files of an older crash, without a change file: their number is passed over.
    fs::create_directories(sounds() / "STRIN002");
    testkit::write_file(sounds() / "STRIN002.KMP", "left");
    EXPECT_EQ(engine_.result("samples.create", three_zones("Strings"))["multisample"]["stem"], "STRIN003");
}

// Every step of a removal of three samples, one of them with its original audio kept: unless its
// record was saved, the multisample, its kept original and the .PCG are back to the byte and no
// backup is left; once saved, the removal stands with its placeholder and its whole backup.
TEST_F(LibraryChangeKilled, RemovalIsRolledBackOrFinishedWhereverItStopped) {
    engine_.result("samples.create", three_zones("Strings"));
    engine_.result("samples.replace_audio",
                   Json::object({{"packageId", package_}, {"sample", "MY_SAMPLES/STRIN002/MS002001.KSF"},
                                 {"wav", wav("r.wav", std::vector<std::int16_t>(250, 7)).string()}}));
    keep();
    const Json remove = Json::object({{"packageId", package_}, {"index", 2}, {"dryRun", false}});
    const Case cases[] = {
        {".library-change.json", false, ""},
        {".MY_SAMPLES.PCG.before", false, ""},
        {"backup", false, ""},                    // its backup folder made
        {"STRIN002.KMP moved", false, ""},        // the .KMP in the backup
        {"MS002000.KSF moved", false, ""},        // one sample in the backup, the others not
        {"MS002002.KSF moved", false, ""},
        {"MS002001.KSF moved#2", false, ""},      // the kept original in the backup too
        {"entry.json", false, ""},
        {"program.bin", false, ""},
        {"STRIN002", false, ""},                  // the placeholder's folder made anew
        {"MS002000.KSF", false, ""},              // its silent sample written
        {"STRIN002.KMP", false, ""},
        {"MY_SAMPLES.PCG", false, ""},
        {"MY_SAMPLES.KSC", false, ""},
        {"MY_SAMPLES_UserBank.KSC", false, ""},
        {"library.json", false, ""},
        {"library.json", false, "MS002001.KSF moved"},  // the roll-back cut between two files
        {"library.json", false, "MY_SAMPLES.KSC"},
        {"committed", true, ""},
        {"committed", true, "described"},
        {".MY_SAMPLES.PCG.before removed", true, ""},
        {"ended", true, ""},
        {"described", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " / " + c.recovery);
        back_to_kept();
        crash(c, "samples.remove", remove);
        if (c.stands) {
            const Json record = parse_json(testkit::read_file(library() / "library.json"));
            ASSERT_EQ(record["placeholders"].size(), 1u);
            const fs::path backup = record["placeholders"][0]["backup"].get<std::string>();
            for (const char* file : {"STRIN002.KMP", "STRIN002/MS002000.KSF", "STRIN002/MS002001.KSF", "STRIN002/MS002002.KSF"})
                EXPECT_EQ(testkit::read_file(backup / "MY_SAMPLES" / file),
                          before_.at(std::string("My Samples - Nautilus/MY_SAMPLES/") + file));
            EXPECT_EQ(read_ksf_header(sounds() / "STRIN002" / "MS002000.KSF").frames, 480u);
            EXPECT_FALSE(fs::exists(sounds() / "STRIN002" / "MS002001.KSF"));
        } else {
            EXPECT_EQ(intake_tree(area()), before_);
        }
        expect_whole(c.stands ? std::vector<std::string>{"Grand Piano"} : std::vector<std::string>{"Grand Piano", "Strings"});
    }
}

// An exported package read back as the keyboard loads it: the .PCG's chunks and checksums, every
// file a root script names (in the folder named like the script, or beside it), and every .KSF
// each shipped .KMP names beside it. The .KMP files found.
std::vector<std::string> expect_package_whole(const fs::path& package) {
    std::vector<std::string> kmps;
    for (const auto& entry : fs::directory_iterator(package)) {
        const fs::path path = entry.path();
        if (path.extension() == ".PCG") {
            EXPECT_EQ(testkit::check_pcg(ByteView(testkit::read_file(path))).problems, std::vector<std::string>{});
        }
        if (path.extension() != ".KSC") continue;
        std::istringstream lines(testkit::read_file(path));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const fs::path own = package / path.stem() / line;
            const fs::path found = fs::is_regular_file(own) ? own : package / line;
            EXPECT_TRUE(fs::is_regular_file(found)) << path.filename() << " names " << line;
            if (found.extension() != ".KMP" || !fs::is_regular_file(found)) continue;
            kmps.push_back(found.filename().string());
            const KmpInfo kmp = read_kmp(found);
            EXPECT_FALSE(kmp.problem) << line;
            for (const KmpZone& zone : kmp.zones) {
                EXPECT_TRUE(zone.ksf) << line;
                if (!zone.ksf) continue;
                EXPECT_TRUE(fs::is_regular_file(found.parent_path() / found.stem() / *zone.ksf) ||
                            fs::is_regular_file(found.parent_path() / *zone.ksf))
                    << *zone.ksf;
            }
        }
    }
    return kmps;
}

// Undo of a change made before a sound was made, redo, and opening a project saved before it
// leave My Samples as it is on disk (after a restart too), and the sound then exports with its
// files; an export that lacks files a placed sound needs is never "Passed".
TEST_F(SampleIntakeEngine, UndoRedoAndOpenLeaveTheLibraryAsItIsOnDisk) {
    start();
    engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    import_own();
    const fs::path without = base_ / "without.psproj";  // saved before My Samples was made
    engine_.result("plexa.save_as", Json::object({{"path", without.string()}}));
    const std::string package = engine_.result("samples.library", Json::object())["packageId"];
    const fs::path saved = base_ / "before.psproj";
    engine_.result("plexa.save_as", Json::object({{"path", saved.string()}}));
    auto place = [&](const std::string& from, int target) {
        engine_.result("plexa.place_object", Json::object({{"packageId", from}, {"objectType", "Program"},
                                                           {"deviceBankId", 17}, {"slot", 0}, {"targetSlot", target}}));
    };
    place(own_, 0);
    create_piano();
    auto samples_listed = [&] {
        return engine_.result("sample.list", Json::object({{"packageId", package}, {"limit", 100}}))["samples"].size();
    };
    ASSERT_EQ(samples_listed(), 2u);
    const auto library_files = intake_tree(library());
    const struct {
        const char* method;
        Json params;
        bool restart;
    } steps[] = {
        {"plexa.undo", Json::object(), false},
        {"plexa.redo", Json::object(), false},
        {"plexa.undo", Json::object(), true},
        {"plexa.open", Json::object({{"path", without.string()}}), false},
        {"plexa.open", Json::object({{"path", saved.string()}}), true},
    };
    for (const auto& step : steps) {
        engine_.result(step.method, step.params);
        EXPECT_EQ(samples_listed(), 2u) << step.method;
        EXPECT_EQ(engine_.result("samples.library", Json::object())["multisamples"].size(), 1u) << step.method;
        if (step.restart) {
            engine_.stop();
            start();
            EXPECT_EQ(samples_listed(), 2u) << step.method;
        }
        EXPECT_EQ(intake_tree(library()), library_files) << step.method;
    }

    place(package, 1);
    fs::create_directories(base_ / "out");
    fs::create_directories(base_ / "out2");
    Json exported = engine_.result("plexa.export", Json::object({{"outputRoot", (base_ / "out").string()}, {"packageName", "Gig"}}));
    EXPECT_EQ(exported["missing"], Json::array()) << dump_json(exported);
    EXPECT_EQ(exported["validationStatus"], "Passed") << dump_json(exported);
    const std::vector<std::string> shipped = expect_package_whole(base_ / "out" / "Gig");
    EXPECT_NE(std::find(shipped.begin(), shipped.end(), "GRAND001.KMP"), shipped.end());

    // The sound's files gone from the library behind the engine's back: what is missing is said,
    // and the verdict says so too.
    fs::remove_all(sounds() / "GRAND001");
    fs::remove(sounds() / "GRAND001.KMP");
    Json lacking = engine_.result("plexa.export", Json::object({{"outputRoot", (base_ / "out2").string()}, {"packageName", "Gig"}}));
    EXPECT_NE(lacking["missing"], Json::array()) << dump_json(lacking);
    EXPECT_EQ(lacking["validationStatus"], "PassedWithWarnings") << dump_json(lacking);
    // At each start and after each undo, My Samples and the set were read beneath folders held.
    const std::string log = testkit::read_file(engine_.data() / "logs" / "engine.log");
    EXPECT_EQ(log.find("set_file_read_by_path"), std::string::npos) << log;
}

// Every file and link below a folder: a link is listed by where it points, never followed.
std::map<std::string, std::string> intake_entries(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error))) return out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string key = it->path().lexically_relative(folder).string();
        const auto type = it->symlink_status().type();
        if (type == fs::file_type::symlink) out[key] = "link to " + fs::read_symlink(it->path()).string();
        else if (type == fs::file_type::regular) out[key] = testkit::read_file(it->path());
        else if (type == fs::file_type::directory) out[key] = "folder";
        else out[key] = "other";
    }
    return out;
}

// Change files a hostile user or a damaged disk could leave, each met at the next start: the
// library, its backups and the user's own files stay byte for byte, the file is set aside under
// a name that says so, and the engine answers with the library as it stands.
TEST_F(SampleIntakeEngine, ChangeFilesThatCannotBeTrustedLeaveEverythingAsItStands) {
    start();
    import_own();
    create_piano();
    const Json strings = Json::object(
        {{"name", "Strings"}, {"zones", Json::array({Json::object({{"wav", wav("s.wav", low_).string()}, {"root", 60}, {"top", 127}})})}});
    const std::string package = engine_.result("samples.create", strings)["packageId"];
    engine_.result("samples.remove", Json::object({{"packageId", package}, {"index", 2}, {"dryRun", false}}));
    engine_.stop();
    const fs::path user = base_ / "user";
    fs::create_directories(user / "MY_SAMPLES" / "GRAND001");
    testkit::write_file(user / "MY_SAMPLES" / "GRAND001" / "mine.txt", "the user's");
    testkit::write_file(user / "take.wav", "a take");
    const fs::path deleted = area() / "_deleted" / "My Samples - Nautilus";
    const fs::path crafted = deleted / "20260101-000000 GRAND001";
    auto change = [&](const fs::path& backup, const Json& originals) {
        return Json::object({{"change", "retire"}, {"index", 1}, {"backup", backup.string()}, {"originals", originals},
                             {"parts", Json::array({Json::object({{"stem", "GRAND001"}, {"kmp", "GRAND001.KMP"}})})}});
    };
    const struct {
        const char* label;
        std::function<void()> craft;  // writes the change file and what it names
    } cases[] = {
        {"a backup that is the whole library area",
         [&] { testkit::write_file(library() / ".library-change.json", dump_json(Json::object({{"change", "retire"}, {"index", 77}, {"backup", area().string()}, {"originals", nullptr}, {"parts", Json::array()}}))); }},
        {"a backup that is every removed sound's", [&] { testkit::write_file(library() / ".library-change.json", dump_json(change(area() / "_deleted", nullptr))); }},
        {"a backup of another library", [&] { testkit::write_file(library() / ".library-change.json", dump_json(change(area() / "_deleted" / "My Samples - Duderu" / crafted.filename(), nullptr))); }},
        {"kept originals outside the library",
         [&] {
             fs::create_directories(crafted / "_originals" / "MY_SAMPLES" / "GRAND001");
             testkit::write_file(crafted / "_originals" / "MY_SAMPLES" / "GRAND001" / "mine.txt", "crafted");
             testkit::write_file(library() / ".library-change.json", dump_json(change(crafted, user.string())));
         }},
        {"a link in the backup to the user's folder",
         [&] {
             fs::create_directories(crafted / "MY_SAMPLES");
             fs::create_directory_symlink(user, crafted / "MY_SAMPLES" / "GRAND001");
             testkit::write_file(library() / ".library-change.json", dump_json(change(crafted, nullptr)));
         }},
        {"a link for the backup itself",
         [&] {
             fs::create_directory_symlink(user, crafted);
             testkit::write_file(library() / ".library-change.json", dump_json(change(crafted, nullptr)));
         }},
        {"a backup holding what no removal writes",
         [&] {
             fs::create_directories(crafted / "MY_SAMPLES" / "GRAND001");
             testkit::write_file(crafted / "MY_SAMPLES" / "GRAND001" / "MS001000.KSF", "crafted");
             testkit::write_file(crafted / "photo.jpg", "crafted");
             testkit::write_file(library() / ".library-change.json", dump_json(change(crafted, nullptr)));
         }},
        {"an addition whose folder holds the user's take",
         [&] {
             fs::create_directories(sounds() / "STRIN003");
             testkit::write_file(sounds() / "STRIN003" / "take.wav", "a take");
             testkit::write_file(library() / ".library-change.json",
                                 dump_json(Json::object({{"change", "add"}, {"index", 3}, {"stem", "STRIN003"}, {"kmp", "STRIN003.KMP"}})));
         }},
        {"an addition whose stem is not its number's",
         [&] { testkit::write_file(library() / ".library-change.json", dump_json(Json::object({{"change", "add"}, {"index", 3}, {"stem", "GRAND001"}}))); }},
        {"an addition with the stem ..", [&] { testkit::write_file(library() / ".library-change.json", dump_json(Json::object({{"change", "add"}, {"index", 3}, {"stem", ".."}}))); }},
        {"an addition with a whole path", [&] { testkit::write_file(library() / ".library-change.json", dump_json(Json::object({{"change", "add"}, {"index", 3}, {"stem", user.string()}}))); }},
        {"not JSON", [&] { testkit::write_file(library() / ".library-change.json", "{\"change\": \"retire\""); }},
        {"3 MB", [&] { testkit::write_file(library() / ".library-change.json", std::string(3u << 20, ' ') + "{}"); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo((library() / ".library-change.json").c_str(), 0644), 0); }},
        {"a link to the user's file", [&] { fs::create_symlink(user / "take.wav", library() / ".library-change.json"); }},
    };
    for (const auto& c : cases) {
        c.craft();
        const auto area_before = intake_entries(area());
        const auto user_before = intake_entries(user);
        start();
        Json listed = engine_.result("samples.library", Json::object());
        ASSERT_EQ(listed["multisamples"].size(), 1u) << c.label;
        EXPECT_EQ(listed["multisamples"][0]["name"], "Grand Piano") << c.label;
        EXPECT_EQ(engine_.call("engine.info")["ok"], true) << c.label;
        engine_.stop();
        EXPECT_EQ(intake_entries(user), user_before) << c.label;
        // All as it was, but the change file under its new name.
        auto area_after = intake_entries(area());
        std::vector<std::string> aside;
        for (const auto& [name, bytes] : area_after)
            if (name.starts_with("My Samples - Nautilus/.library-change.json.untrusted-")) aside.push_back(name);
        ASSERT_EQ(aside.size(), 1u) << c.label;
        EXPECT_EQ(area_after[aside[0]], area_before.at("My Samples - Nautilus/.library-change.json")) << c.label;
        area_after.erase(aside[0]);
        auto expected = area_before;
        expected.erase("My Samples - Nautilus/.library-change.json");
        EXPECT_EQ(area_after, expected) << c.label;
        expect_library_whole(library(), {"Grand Piano"});
        fs::remove(area() / aside[0]);
        fs::remove_all(crafted);
        fs::remove_all(sounds() / "STRIN003");
    }
    const std::string log = testkit::read_file(engine_.data() / "logs" / "engine.log");
    EXPECT_NE(log.find("library_change_untrusted"), std::string::npos);
}

// A change that fails without a crash (a folder stands where the UserBank script goes) is rolled
// back at once: nothing of it stays, neither in the library nor beside it.
TEST_F(SampleIntakeEngine, FailedChangesLeaveNothingOfTheirChange) {
    start();
    import_own();
    const std::string package = create_piano()["packageId"];
    const fs::path script = library() / "MY_SAMPLES_UserBank.KSC";
    const std::string kept = testkit::read_file(script);
    fs::remove(script);
    fs::create_directory(script);
    const auto before = intake_entries(area());
    const Json zones = Json::array({Json::object({{"wav", wav("s.wav", low_).string()}, {"root", 60}, {"top", 127}})});
    const struct {
        const char* method;
        Json params;
    } cases[] = {
        {"samples.create", Json::object({{"name", "Strings"}, {"zones", zones}})},
        {"samples.remove", Json::object({{"packageId", package}, {"index", 1}, {"dryRun", false}})},
    };
    for (const auto& c : cases) {
        const Json reply = engine_.call(c.method, c.params);
        ASSERT_EQ(reply["ok"], false) << c.method;
        EXPECT_EQ(reply["error"]["message"], "A folder stands where Plexa Studio needs the file '" + script.string() +
                                                 "', so this was not done. Move that folder away, then try again.")
            << c.method;
        // The side folder that holds every removal's backup may stand, empty, as after any removal.
        auto after = intake_entries(area());
        for (const char* side : {"_deleted/My Samples - Nautilus", "_deleted"})
            if (after.count(side) && after.at(side) == "folder" && !before.count(side)) after.erase(side);
        EXPECT_EQ(after, before) << c.method;
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    }
    fs::remove(script);
    testkit::write_file(script, kept);
    engine_.stop();
    start();
    expect_library_whole(library(), {"Grand Piano"});
    EXPECT_EQ(engine_.result("samples.library", Json::object())["multisamples"].size(), 1u);
}

// Under a low limit on the files the engine may hold open, making a multisample and replacing a
// sample's audio each answer: done, or that the computer ran out of open files, never that the
// library is not one or that a file is gone; the library answers afterwards as before.
TEST_F(SampleIntakeEngine, OutOfOpenFilesIsToldAsTheComputersNotTheLibrarys) {
    if (const char* why = testkit::OwnerEngine::why_no_open_file_limit()) GTEST_SKIP() << why;
    start();
    import_own();
    engine_.result("samples.library", Json::object());
    const std::string package = create_piano()["packageId"];
    const std::string told = "This computer ran out of open files while Plexa Studio was working in ";
    const std::string told_end = ", so this was not done. Close some programs, or raise the limit on open files, then try again.";
    std::set<std::string> refused;
    for (std::size_t room = 0; room < 20; ++room) {
        SCOPED_TRACE("room for " + std::to_string(room) + " more open files");
        const Json zones = Json::array({Json::object({{"wav", wav("z.wav", high_).string()}, {"root", 60}, {"top", 127}})});
        const std::pair<std::string, Json> requests[] = {
            {"samples.create", Json::object({{"name", "Pad " + std::to_string(room)}, {"zones", zones}})},
            {"samples.replace_audio", Json::object({{"packageId", package}, {"sample", "MY_SAMPLES/GRAND001/MS001001.KSF"},
                                                    {"wav", wav("r.wav", high_).string()}})},
        };
        for (const auto& [method, params] : requests) {
            const Json reply = engine_.call_with_open_files(room, method, params);
            ASSERT_TRUE(reply.is_object()) << method;
            if (reply["ok"] == true) continue;
            const std::string message = reply["error"]["message"];
            EXPECT_TRUE(message.starts_with(told) && message.ends_with(told_end)) << method << ": " << message;
            EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
            refused.insert(method);
            EXPECT_EQ(engine_.call("samples.library", Json::object())["ok"], true);
        }
    }
    EXPECT_EQ(refused, (std::set<std::string>{"samples.create", "samples.replace_audio"}));
}

TEST(SampleIntakeNumbers, IntParamReadsWholeNumbersOnly) {
    const struct {
        Json value;
        std::string outcome;
    } cases[] = {{12, "12"},         {" 7 ", "7"},   {"-3", "-3"},
                 {nullptr, "99"},    {true, "tune must be a whole number."},
                 {"1.5", "tune must be a whole number, not '1.5'."},
                 {2.0, "tune must be a whole number, not 2.0."},
                 {"abc", "tune must be a whole number, not 'abc'."}};
    for (const auto& c : cases) {
        std::string got;
        try {
            got = std::to_string(int_param(Json::object({{"tune", c.value}}), "tune", 99));
        } catch (const std::exception& fault) {
            got = fault.what();
        }
        EXPECT_EQ(got, c.outcome) << dump_json(c.value);
    }
    EXPECT_EQ(int_param(Json::object(), "tune", 4), 4);
    EXPECT_EQ(as_int(Json(" 42 ")), 42);
    EXPECT_EQ(as_int(Json("4.2")), std::nullopt);
    EXPECT_EQ(as_int(Json(true)), std::nullopt);
    EXPECT_EQ(as_int(Json(nullptr)), std::nullopt);
}

// A picked WAV that is not there (nothing, a link leading nowhere) is "missing"; a folder or a pipe
// is refused as what it is; one that stands but cannot be read is the computer's fault, said as
// such: /proc/self/mem is a regular file whose first page is never mapped, so its read fails with
// an input/output error.
TEST(SampleIntakePickedWavs, OnlyAWavThatIsNotThereIsMissing) {
    testkit::TempDir temp;
    testkit::WavFixture mono;
    mono.data = testkit::pcm16_le({3, -4});
    testkit::write_file(temp / "s.wav", testkit::wav_bytes(mono));
    fs::create_directories(temp / "folder.wav");
    ASSERT_EQ(::mkfifo((temp / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink(temp / "gone.wav", temp / "dangling.wav");
    PickedWavs wavs;
    const std::optional<MonoWav> read = wavs.read((temp / "s.wav").string());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->samples, (std::vector<std::int16_t>{3, -4}));
    for (const char* name : {"none.wav", "dangling.wav", "none/s.wav"})
        EXPECT_FALSE(wavs.read((temp / name).string()).has_value()) << name;
    const struct {
        const char* name;
        FileRefusal::Reason reason;
        const char* words;
    } refused[] = {
        {"folder.wav", FileRefusal::Reason::Folder, "'folder.wav' is a folder, not a file."},
        {"pipe.wav", FileRefusal::Reason::NotRegular,
         "'pipe.wav' is not an ordinary file (it is a device, a pipe or a socket), so it was not read."},
    };
    for (const auto& r : refused) {
        try {
            (void)wavs.read((temp / r.name).string());
            ADD_FAILURE() << r.name << " was read";
        } catch (const FileRefusal& refusal) {
            EXPECT_EQ(refusal.reason(), r.reason) << r.name;
            EXPECT_EQ(std::string(refusal.what()), r.words);
        }
    }
    try {
        (void)wavs.read("/proc/self/mem");
        ADD_FAILURE() << "an unreadable file was called missing";
    } catch (const FileError& fault) {
        EXPECT_EQ(fault.error_number(), EIO) << fault.what();
    }
}

// My Samples' removals held part way (a debug-only pause hook) while a folder they remove is
// swapped for a link to the user's own folder: the removal goes through the descriptors it
// opened, so the user's folder keeps every byte and the change is refused in a sentence.
// The first folder below `folder` whose name begins with `prefix`; empty when none.
fs::path ls_first(const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with(prefix) && it->symlink_status(error).type() == fs::file_type::directory)
            return it->path();
    return {};
}

class LibrarySwaps : public ::testing::Test {
protected:
    LibrarySwaps() : base_(fs::canonical(temp_.path())), engine_(base_) {
        // The user's own samples, with the names a library's multisample folder holds.
        fs::create_directories(base_ / "mine");
        fs::create_directories(base_ / "wav");
        for (const char* name : {"MS001000.KSF", "MS001001.KSF", "MY_SAMPLES.PCG", "library.json"})
            testkit::write_file(base_ / "mine" / name, std::string("the user's ") + name);
        testkit::write_file(base_ / "wav" / "s.wav", intake_wav(std::vector<std::int16_t>(400, 100)));
        own_ = testkit::piano_set_folder(base_ / "sets", "OWN", testkit::own_pad_set_pcg()).root;
    }

    fs::path area() const { return engine_.data() / "sample_catalog"; }
    Json create_params() const {
        return Json::object({{"name", "Strings"},
                             {"zones", Json::array({Json::object({{"wav", (base_ / "wav" / "s.wav").string()},
                                                                  {"root", 60}, {"top", 127}})})}});
    }
    void start_with_set(std::vector<std::string> environment) {
        engine_.launch(std::move(environment));
        ASSERT_FALSE(engine_.import(own_).empty());
    }
    // My Samples made by an engine of its own, then the engine started again with `environment`.
    void start_with_library(std::vector<std::string> environment) {
        start_with_set({});
        engine_.result("samples.library", Json::object());
        engine_.stop();
        start_with_set(std::move(environment));
    }
    // Asks for `method` on the engine started with a pause hook; once it stops, `while_held` runs
    // and the engine goes on. The reply, and whether the engine stopped before it answered.
    std::pair<Json, bool> call_held(const std::string& method, const Json& params, const std::function<void()>& while_held) {
        return engine_.call_held(method, params, while_held);
    }
    // Moves `folder` aside (the engine still holds it open) and puts a link to the user's own
    // folder in its place.
    void swap_for_link(const fs::path& folder) {
        ASSERT_FALSE(folder.empty());
        fs::rename(folder, folder.parent_path() / ".moved-aside");
        fs::create_directory_symlink(base_ / "mine", folder);
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    fs::path own_;
};

// The removals a failed change makes of what it wrote, each held as it starts and the folder it
// removes (or one inside it) swapped for a link to the user's folder meanwhile.
TEST_F(LibrarySwaps, AFolderSwappedForALinkWhileARemovalIsHeldChangesNothingOutside) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hooks QUORVEX_FAIL_LIBRARY_WRITE and QUORVEX_PAUSE_REMOVE";
    const struct Case {
        const char* what;
        bool library_first;   // My Samples made before the change
        const char* fail_at;  // the write that fails
        const char* pause_at; // the folder whose removal is held
        const char* method;
        const char* swapped;  // what is swapped, below the folder held
    } cases[] = {
        {"the library being made", false, "library.json", ".My Samples - ", "samples.library", "MY_SAMPLES"},
        {"a multisample being added", true, "MY_SAMPLES.PCG", "STRIN", "samples.create", ""},
    };
    const auto mine = testkit::tree_digest(base_ / "mine");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(engine_.data());
        if (c.library_first) {
            start_with_set({});
            engine_.result("samples.library", Json::object());
            engine_.stop();
        }
        start_with_set({std::string("QUORVEX_FAIL_LIBRARY_WRITE=") + c.fail_at, std::string("QUORVEX_PAUSE_REMOVE=") + c.pause_at});
        const Json params = std::string(c.method) == "samples.create" ? create_params() : Json::object();
        auto [reply, stopped] = call_held(c.method, params, [&] {
            const fs::path held = ls_first(area(), c.pause_at);
            swap_for_link(*c.swapped ? held / c.swapped : held);
        });
        EXPECT_TRUE(stopped);
        EXPECT_EQ(reply["ok"], false) << dump_json(reply);
        EXPECT_EQ(reply["error"]["type"], "NotEnoughSpace") << dump_json(reply);
        EXPECT_EQ(testkit::tree_digest(base_ / "mine"), mine);
        // The link, which the engine did not make, stays; what the engine made and held went.
        const fs::path aside = ls_first(area(), ".moved-aside");
        EXPECT_TRUE(aside.empty() || fs::is_empty(aside)) << aside;
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        engine_.stop();
    }
}

// Held as a change gives the library's .PCG its second name (the roll-back copy), the library's
// folder is swapped for a link to the user's folder holding a file of that name. The name is made
// in the folder the engine holds or not at all: nothing is linked or written into the user's
// folder, and the change is refused.
TEST_F(LibrarySwaps, TheRollBackNameIsMadeOnlyInTheLibrarysOwnFolder) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_WRITE";
    const auto mine = testkit::tree_digest(base_ / "mine");
    start_with_library({std::string("QUORVEX_PAUSE_WRITE=") + std::string(LIBRARY_PCG_BEFORE)});
    auto [reply, stopped] = call_held("samples.create", create_params(), [&] { swap_for_link(ls_first(area(), "My Samples - ")); });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(reply["ok"], false) << dump_json(reply);
    EXPECT_EQ(testkit::tree_digest(base_ / "mine"), mine);
    EXPECT_FALSE(fs::exists(fs::symlink_status(base_ / "mine" / std::string(LIBRARY_PCG_BEFORE))));
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    engine_.stop();
}

// An edit held as it writes a library file, while the folder it writes in is swapped for a link
// to the user's folder holding files of the same names: the write goes beneath the folder the
// request opened, never through the link, so the user's files keep every byte.
TEST_F(LibrarySwaps, AFolderSwappedForALinkWhileAnEditWritesChangesNothingOutside) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_WRITE";
    // The user's folder laid out as the library and its kept originals are.
    for (const char* relative : {"MY_SAMPLES/STRIN001/MS001000.KSF", "MY_SAMPLES/STRIN001.KMP",
                                 "My Samples - Nautilus/MY_SAMPLES/STRIN001/MS001000.KSF"})
        testkit::write_file(base_ / "mine" / relative, std::string("the user's ") + relative);
    const struct Case {
        const char* method;
        const char* paused;   // the file whose write is held
        const char* swapped;  // the folder of the library's area swapped
    } cases[] = {
        {"samples.edit_markers", "MS001000.KSF", "My Samples - Nautilus"},
        {"samples.edit_zones", "STRIN001.KMP", "My Samples - Nautilus"},
        {"samples.replace_audio", "MS001000.KSF", "_originals"},
    };
    const auto mine = testkit::tree_digest(base_ / "mine");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        fs::remove_all(engine_.data());
        start_with_set({});
        const std::string package = engine_.result("samples.create", create_params())["packageId"];
        engine_.stop();
        start_with_set({std::string("QUORVEX_PAUSE_WRITE=") + c.paused});
        const Json params = Json::object({{"packageId", package},
                                          {"sample", "MY_SAMPLES/STRIN001/MS001000.KSF"},
                                          {"multisample", "MY_SAMPLES/STRIN001.KMP"},
                                          {"start", 2},
                                          {"zones", Json::array({Json::object({{"zone", 0}, {"level", -3}})})},
                                          {"wav", (base_ / "wav" / "s.wav").string()}});
        auto [reply, stopped] = call_held(c.method, params, [&] { swap_for_link(area() / c.swapped); });
        EXPECT_TRUE(stopped) << dump_json(reply);
        EXPECT_EQ(testkit::tree_digest(base_ / "mine"), mine);
        // What the edit wrote is in the folder it held, moved aside.
        EXPECT_TRUE(fs::is_directory(area() / ".moved-aside"));
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        engine_.stop();
    }
}

// The folder of a WAV picked for a new multisample swapped for a link to the user's folder, which
// holds a file of the WAV's name, once the request opened it: the WAV is read beneath the folder
// opened, so the multisample is made of it and nothing is read through the link.
TEST_F(LibrarySwaps, AWavFolderSwappedForALinkAfterItWasOpenedLendsNothingThroughIt) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_READ";
    testkit::write_file(base_ / "mine" / "s.wav", "the user's s.wav, no audio");
    const auto mine = testkit::tree_digest(base_ / "mine");
    start_with_library({"QUORVEX_PAUSE_READ=wav"});
    auto [reply, stopped] = call_held("samples.create", create_params(), [&] { swap_for_link(base_ / "wav"); });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(reply["ok"], true) << dump_json(reply);
    EXPECT_EQ(testkit::tree_digest(base_ / "mine"), mine);
    engine_.stop();
}

// My Samples' folder swapped, after it was made and while the engine runs, for a link to the
// user's copy of it (one byte of its .PCG changed): the engine's own set is opened beneath the data
// folder it holds, so the checks that read the library open nothing through the link, and the
// user's files keep every byte.
TEST_F(LibrarySwaps, AMySamplesFolderSwappedForALinkAfterItWasMadeIsNotReadThrough) {
    start_with_set({});
    engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string package = engine_.result("samples.create", create_params())["packageId"];
    engine_.result("plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"},
                                                       {"deviceBankId", 17}, {"slot", 0}, {"targetSlot", 0}}));
    const fs::path library = ls_first(area(), "My Samples - ");
    ASSERT_FALSE(library.empty());
    const fs::path copy = base_ / "mine" / "copy";
    fs::copy(library, copy, fs::copy_options::recursive);
    const fs::path pcg = copy / (std::string(LIBRARY_SET_NAME) + ".PCG");
    std::string bytes = testkit::read_file(pcg);
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    testkit::write_file(pcg, bytes);
    const auto mine = testkit::tree_digest(base_ / "mine");
    fs::rename(library, area() / ".moved-aside");
    fs::create_directory_symlink(copy, library);

    // Every open or read of a file or folder of the user's copy is seen.
    std::vector<fs::path> folders{copy};
    for (const auto& entry : fs::recursive_directory_iterator(copy))
        if (entry.is_directory()) folders.push_back(entry.path());
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const fs::path& folder : folders) ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_ACCESS), 0);
    const auto opened = [&] {
        std::string names;
        alignas(struct inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(at);
                names += std::string(event->len ? event->name : ".") + (event->mask & IN_OPEN ? " opened; " : " read; ");
                at += sizeof(struct inotify_event) + event->len;
            }
        return names;
    };
    const Json checked = engine_.call("validation.run");
    EXPECT_EQ(opened(), "") << "validation.run";
    const Json listed = engine_.call("samples.library", Json::object());
    EXPECT_EQ(opened(), "") << "samples.library " << dump_json(listed);
    ::close(watch);
    EXPECT_EQ(testkit::tree_digest(base_ / "mine"), mine);
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    engine_.stop();
}

// On a drive without hard links (as FAT answers) the change's roll-back copy of the library's .PCG
// is a whole file of its own: the engine ended just after making it finds it so, byte for byte.
TEST_F(LibrarySwaps, OnADriveWithoutHardLinksTheRollBackIsAWholeCopy) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hooks QUORVEX_FS_LACKS and QUORVEX_KILL_LIBRARY_WRITE";
    start_with_library({"QUORVEX_FS_LACKS=links", std::string("QUORVEX_KILL_LIBRARY_WRITE=") + std::string(LIBRARY_PCG_BEFORE)});
    EXPECT_TRUE(engine_.call("samples.create", create_params()).is_null());  // ended at the roll-back copy
    const fs::path library = ls_first(area(), "My Samples - ");
    ASSERT_FALSE(library.empty());
    const fs::path kept = library / std::string(LIBRARY_PCG_BEFORE);
    struct stat info {};
    ASSERT_EQ(::lstat(kept.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(testkit::read_file(kept), testkit::read_file(library / (std::string(LIBRARY_SET_NAME) + ".PCG")));
    engine_.stop();
}

}  // namespace
}  // namespace quorvex
