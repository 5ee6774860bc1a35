// What the Checks page is told through the real engine process, against what the export does: a
// refusal of the export (two sets bringing different samples under one name) is a blocking finding
// of validation.run in the export's own words; a read error on one of a set's samples while it is
// copied, or the set's drive gone, is told as that set's drive failing, a write error in the output
// folder as the output drive's (each error injected into the engine's own file calls with strace,
// or by its hook for a failing write);
// and a set's folder replaced by another folder is told as that by the sample views and the checks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/package/packager.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/engine/requests.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view CLASH_WORDS = "Two of your sets bring different sample files that would both be ";

// strace attached to a running engine, failing the calls it is told to fail on the one path it
// watches (a file, or a folder the calls act in), until it is let go of.
class InjectedFaults {
public:
    InjectedFaults(const std::string& strace, int pid, const fs::path& path, const std::string& calls,
                   const std::string& error) {
        std::vector<std::string> args = {strace, "-f", "-qq", "-P", path.string(), "-e", "trace=" + calls,
                                         "-e", "inject=" + calls + ":error=" + error, "-o", "/dev/null",
                                         "-p", std::to_string(pid)};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        tracer_ = ::fork();
        if (tracer_ == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 200 && tracer_ > 0 && !attached_; ++i) {
            const std::string status = testkit::read_file("/proc/" + std::to_string(pid) + "/status");
            attached_ = status.find("TracerPid:\t" + std::to_string(tracer_) + "\n") != std::string::npos;
            if (!attached_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~InjectedFaults() {
        if (tracer_ <= 0) return;
        ::kill(tracer_, SIGTERM);
        int status = 0;
        ::waitpid(tracer_, &status, 0);
    }
    InjectedFaults(const InjectedFaults&) = delete;
    InjectedFaults& operator=(const InjectedFaults&) = delete;
    bool attached() const { return attached_; }

private:
    pid_t tracer_ = -1;
    bool attached_ = false;
};

class ExportChecksProcess : public ::testing::Test {
protected:
    ExportChecksProcess() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), engine_(base_) {
        fs::create_directories(out_);
    }

    // A set of the Keys kind under `name`, its Keys sample's audio made by `audio_step`.
    testkit::SetFolder keys_set(const std::string& name, int audio_step) {
        testkit::BankedMultisample keys = testkit::KEYS_MULTISAMPLE;
        keys.audio_step = audio_step;
        return testkit::banked_donor_set(base_ / "sets", name, testkit::KEYS_SET_BANK, {keys},
                                         testkit::keys_set_pcg(name + " Keys"));
    }
    // The set imported and its Keys Program placed in slot `target` of the new set's Set List.
    std::string place_keys(const testkit::SetFolder& set, int target) {
        const std::string id = engine_.import(set.root);
        engine_.result("plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Program"},
                                                           {"deviceBankId", 17}, {"slot", 1}, {"targetSlot", target}}));
        return id;
    }
    void launch() {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    }
    Json export_gig() {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    }
    static std::vector<Json> findings_of(const Json& checked, std::string_view check) {
        std::vector<Json> out;
        for (const Json& finding : checked["findings"])
            if (finding["check"] == check) out.push_back(finding);
        return out;
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    testkit::OwnerEngine engine_;
};

// Two sets whose Keys multisamples hold different audio under one file name: validation.run says
// the export cannot go ahead, in the very sentence the export then refuses with, and nothing is
// written.
TEST_F(ExportChecksProcess, ValidationRunTellsTheSampleClashTheExportRefusesAsBlocking) {
    const testkit::SetFolder alpha = keys_set("Alpha", 113);
    const testkit::SetFolder beta = keys_set("Beta", 457);
    ASSERT_NE(testkit::read_file(alpha.ksf_files[0]), testkit::read_file(beta.ksf_files[0]));
    launch();
    place_keys(alpha, 0);
    place_keys(beta, 1);

    const Json checked = engine_.result("validation.run");
    EXPECT_EQ(checked["status"], "Failed") << dump_json(checked);
    EXPECT_EQ(checked["exportRefused"], true) << dump_json(checked);
    const std::vector<Json> refusals = findings_of(checked, "Export refusal");
    ASSERT_EQ(refusals.size(), 1u) << dump_json(checked);
    EXPECT_EQ(refusals[0]["level"], "error");
    const std::string words = json_str(refusals[0]["message"]);
    EXPECT_EQ(words, std::string(CLASH_WORDS) + "KEYS_C3.KSF: 'Alpha Keys' (Alpha) and 'Beta Keys' (Beta). Swap one "
                                                "of the sounds.");

    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], false) << dump_json(exported);
    EXPECT_NE(json_str(exported["error"]["message"]).find(words), std::string::npos) << dump_json(exported);
    EXPECT_FALSE(fs::exists(out_ / "Gig" / "Gig.PCG"));

    // One sound taken out, the checks and the export go ahead alike.
    engine_.result("plexa.undo");
    const Json again = engine_.result("validation.run");
    EXPECT_FALSE(again.contains("exportRefused")) << dump_json(again);
    EXPECT_TRUE(findings_of(again, "Export refusal").empty()) << dump_json(again);
    EXPECT_EQ(export_gig()["ok"], true);
}

// Sounds placed from a NAUTILUS set, the set then built for a DUDERU by adding to the user's own
// set, into its Set List 000, which that set saved again holds no sound in: the Checks page says
// both in the export's words, each once, and what the keyboard cannot play is surveyed once for
// the whole check.
TEST_F(ExportChecksProcess, ValidationRunSurveysTheKeyboardOnceAndTellsEachRefusalOnce) {
    const testkit::SetFolder keys = keys_set("Alpha", 113);
    // The user's DUDERU set: "Grand" in its user bank, played by slot 000 of Set List 000 until the
    // set is saved again with that list emptied.
    const auto gig_pcg = [](bool saved_again) {
        testkit::PcgFixture duderu(testkit::PcgModel::Duderu);
        testkit::PcgProgramRecord grand{.name = "Grand", .mode_byte = 1, .fill_seed = 5};
        grand.hd1_zones.push_back({1, 0, 1, testkit::pcg_numbered_bank_field(0), 3});
        auto& bank = duderu.program_bank(testkit::PcgIdentity::user(0)).count(8);
        bank.object(0, testkit::pcg_program_record(testkit::PcgModel::Duderu, grand));
        for (std::size_t slot = 1; slot < 8; ++slot)
            bank.object(slot, testkit::pcg_init_program_record(testkit::PcgModel::Duderu));
        const testkit::Sbk1Slot played{.name = "Grand", .bank = testkit::first_program_bank(duderu.bytes()), .patch = 0};
        auto& lists = duderu.sbk1(8).list_name(0, "Main");
        if (!saved_again) lists.slot(0, 0, played);
        const Bytes bytes = duderu.bytes();
        return std::string(bytes.begin(), bytes.end());
    };
    testkit::SetFolderFixture gig;
    gig.name = "GIG";
    gig.pcg_bytes = gig_pcg(false);
    const testkit::SetFolder own = testkit::build_set_folder(base_ / "duderu", gig);
    launch();
    place_keys(keys, 3);
    place_keys(keys, 5);
    const std::string gig_id = engine_.import(own.root);
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", gig_id}, {"intoSetList", "000"}}));
    testkit::write_file(own.pcg, gig_pcg(true));

    const auto surveys = [&] {
        std::vector<std::int64_t> counts;
        for (const Json& line : testkit::engine_log(engine_.data()))
            if (line.value("event", std::string()) == "validation_checks") counts.push_back(line["keyboardSurveys"]);
        return counts;
    };
    // Asked with the output folder chosen and before one is.
    for (const Json& params : {Json::object({{"outputRoot", out_.string()}}), Json::object()}) {
        std::string reply = dump_json(engine_.result("validation.run", params));
        // The set's folder as the words name it, whatever folder the test runs in.
        for (std::size_t at = 0; (at = reply.find(base_.string(), at)) != std::string::npos;)
            reply.replace(at, base_.string().size(), "BASE");
        // Word for word, as the Checks page is told it: every finding once, in its order.
        EXPECT_EQ(reply, dump_json(parse_json(R"({"status": "Failed", "errors": 2, "warnings": 1, "notes": 1, "findings": [
{"level": "pass", "check": "Placements", "target": "Your set GIG", "message": "2 sounds added: 2 in Set List slots (1 Set List).", "detail": ""},
{"level": "pass", "check": "File integrity", "target": "Alpha", "message": "5 file(s) match their recorded size/fingerprint.", "detail": ""},
{"level": "warning", "check": "Files changed", "target": "GIG", "message": "1 file(s) differ from their recorded fingerprint: they changed since you imported GIG from BASE/duderu/GIG. If you saved that set again, import it again under Sets so the export uses it as it is now; if not, copy the set from your keyboard's drive again.", "detail": "GIG.PCG"},
{"level": "pass", "check": "Size budget", "target": "Your set GIG", "message": "368 B of samples — within the Korg Duderu (2011)'s sample memory (0.9 GB).", "detail": ""},
{"level": "error", "check": "NAUTILUS sounds for a DUDERU", "target": "Your set GIG", "message": "1 sound(s) come from a Nautilus set and cannot go into your set GIG, which is built for a Duderu: Alpha Keys (Set List 001, slot 003; Set List 001, slot 005). A Duderu cannot load sounds made for the Nautilus. This is a limit KORG sets: it works one way only - a Nautilus can load Duderu sounds. Take these sounds from a Duderu set.", "detail": ""},
{"level": "error", "check": "Your own Set List", "target": "Your set", "message": "Your Set List 000 is empty in your saved set. Choose \"A new empty Set List\", or another of your Set Lists.", "detail": ""},
{"level": "pass", "check": "Transposed drums", "target": "Your set GIG", "message": "No transposed slot moves a Drum Kit or Wave Sequence.", "detail": ""},
{"level": "info", "check": "Export notes", "target": "Your set GIG", "message": "The base set is in Duderu format, which matches the Duderu you are building for. Base: your own set, as it is (Add to my set).", "detail": ""},
{"level": "info", "check": "Export", "target": "Package", "message": "Not exported yet. Export your set GIG when it is ready.", "detail": ""}
], "exportRefused": true})")));
    }
    EXPECT_EQ(surveys(), (std::vector<std::int64_t>{1, 1}));
}

// A NAUTILUS set's sound in a new set built for a DUDERU, on an empty copy of the user's DUDERU
// set: the Checks page tells the problem once, as the error naming the sound, and counts it once.
TEST_F(ExportChecksProcess, ANautilusSoundInANewSetForADuderuIsOneProblemOnChecks) {
    const testkit::SetFolder keys = keys_set("Alpha", 113);
    testkit::PcgFixture duderu(testkit::PcgModel::Duderu);
    auto& bank = duderu.program_bank(testkit::PcgIdentity::internal(0)).count(128).names({"Grand"});
    for (std::size_t slot = 1; slot < 128; ++slot) bank.object(slot, testkit::pcg_init_program_record(testkit::PcgModel::Duderu));
    duderu.combination_bank(testkit::PcgIdentity::internal(0)).count(128).names(std::vector<std::string>(128, "Init Combination"));
    duderu.sbk1(1).list_name(0, "Main").slot(0, 0, {.name = "Grand", .bank = 0, .patch = 0});
    duderu.sdb1(1).list_name(0, "Main");
    const Bytes bytes = duderu.bytes();
    testkit::SetFolderFixture live;
    live.name = "LIVE_2024";
    live.pcg_bytes = std::string(bytes.begin(), bytes.end());
    launch();
    engine_.import(testkit::build_set_folder(base_ / "duderu", live).root);
    place_keys(keys, 3);
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));

    const Json checked = engine_.result("validation.run");
    Json told = Json::array();  // the rows that tell of the NAUTILUS set
    for (const Json& finding : checked["findings"])
        if (json_str(finding["message"]).find("Nautilus") != std::string::npos)
            told.push_back(Json::object({{"level", finding["level"]}, {"check", finding["check"]},
                                         {"message", finding["message"]}}));
    EXPECT_EQ(told, Json::array({Json::object(
                        {{"level", "error"},
                         {"check", "NAUTILUS sounds for a DUDERU"},
                         {"message", "1 sound(s) come from a Nautilus set and cannot go into a set built for a Duderu: "
                                     "Alpha Keys (Set List 000, slot 003). A Duderu cannot load sounds made for the "
                                     "Nautilus. This is a limit KORG sets: it works one way only - a Nautilus can load "
                                     "Duderu sounds. Take these sounds from a Duderu set, or build your new set for a "
                                     "Nautilus."}})}))
        << dump_json(checked);
    std::int64_t warnings = 0;
    for (const Json& finding : checked["findings"]) warnings += finding["level"] == "warning" ? 1 : 0;
    EXPECT_EQ(checked["warnings"], warnings);
}

// A read error on the set's sample while it is copied, and the set's drive gone (no device behind
// it any more), are told as the set's drive failing, naming the set's file and folder; a write
// error in the output folder as the output drive's. The output drive is never blamed for a set's.
TEST_F(ExportChecksProcess, ADriveThatFailsIsNamedAsTheSetsOrTheOutputsWhicheverFailed) {
    const std::string strace = testkit::strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed here";
    const testkit::SetFolder alpha = keys_set("Alpha", 113);
    launch();
    place_keys(alpha, 0);
    const fs::path sample = alpha.ksf_files[0];
    const struct {
        const char* name;
        fs::path watched;
        std::string calls;
        std::string error;
        std::string words;  // how the refusal begins
    } cases[] = {
        {"a read error on the set's sample", sample, "read,pread64,copy_file_range,sendfile,ioctl", "EIO",
         "The file KEYS_C3.KSF of the set 'Alpha' could not be read: the drive of " + alpha.root.string() +
             " went away or stopped answering while your new set was written (it may have been pulled out, or it is "
             "failing), so your new set was not exported."},
        {"the set's drive pulled out", sample, "read,pread64,copy_file_range,sendfile,ioctl", "ENODEV",
         "The file KEYS_C3.KSF of the set 'Alpha' could not be read: the drive of " + alpha.root.string()},
        {"a write error in the output folder", out_, "mkdirat,mkdir", "EIO",
         "The drive of " + out_.string() + " went away or stopped answering while your new set was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json refused;
        {
            const InjectedFaults faults(strace, engine_.pid(), c.watched, c.calls, c.error);
            ASSERT_TRUE(faults.attached()) << "strace could not attach to the engine";
            refused = export_gig();
        }
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        const std::string message = json_str(refused["error"]["message"]);
        EXPECT_TRUE(message.starts_with(c.words)) << message;
        if (c.watched == sample) {
            EXPECT_EQ(message.find(out_.string()), std::string::npos) << message;
        }
        EXPECT_FALSE(fs::exists(out_ / "Gig" / "Gig.PCG"));
    }
    // The same sample's copy failing where it is written names the output drive (the engine's own
    // hook, which release builds leave out).
    if (!testkit::release_build()) {
        engine_.launch({"QUORVEX_FAIL_PACKAGE_WRITE=KEYS_C3.KSF:EIO"});
        const Json refused = export_gig();
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        EXPECT_TRUE(json_str(refused["error"]["message"])
                        .starts_with("The drive of " + out_.string() + " went away or stopped answering while your new "
                                     "set was written (it may have been pulled out), so your new set was not exported."))
            << dump_json(refused);
        engine_.launch();
    }
    // Let go of, the drives answer again and the export is whole.
    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(testkit::read_file(out_ / "Gig" / "Gig" / "Keys_007" / "KEYS_C3.KSF"), testkit::read_file(sample));
}

// The set's folder renamed away and a copy of it put at its name: the sample views refuse in the
// words every request on the set gives, never answering with a .PCG that could not be read, and
// the checks say the folder was replaced, never that it is gone while it stands there.
TEST_F(ExportChecksProcess, ASetFolderReplacedIsToldAsThatByTheSampleViewsAndTheChecks) {
    const testkit::SetFolder alpha = keys_set("Alpha", 113);
    launch();
    const std::string id = place_keys(alpha, 0);
    ASSERT_EQ(engine_.call("sample.list", Json::object({{"packageId", id}}))["ok"], true);
    const fs::path away = base_ / "sets" / "Alpha.away";
    fs::rename(alpha.root, away);
    fs::copy(away, alpha.root, fs::copy_options::recursive);
    const std::string words = "The folder '" + alpha.root.string() + "' is not the set's folder that was imported: " +
                              "another folder stands in its place now, so Plexa Studio does not read it as the set. " +
                              "Put the imported folder back, or import this folder again.";
    for (const char* method : {"sample.list", "sample.multisamples"}) {
        SCOPED_TRACE(method);
        const Json reply = engine_.call(method, Json::object({{"packageId", id}}));
        ASSERT_EQ(reply["ok"], false) << dump_json(reply);
        EXPECT_EQ(reply["error"]["message"], words) << dump_json(reply);
    }
    const Json checked = engine_.result("validation.run");
    const std::string text = dump_json(checked);
    EXPECT_EQ(text.find("no longer exists on disk"), std::string::npos) << text;
    const std::vector<Json> replaced = findings_of(checked, "Set folder replaced");
    ASSERT_EQ(replaced.size(), 1u) << text;
    EXPECT_EQ(replaced[0]["level"], "error");
    EXPECT_EQ(replaced[0]["target"], "Alpha");
    EXPECT_EQ(replaced[0]["message"], words);
    EXPECT_EQ(checked["status"], "Failed");

    // Put back, the views answer again.
    fs::remove_all(alpha.root);
    fs::rename(away, alpha.root);
    EXPECT_EQ(engine_.call("sample.list", Json::object({{"packageId", id}}))["ok"], true);
    EXPECT_TRUE(findings_of(engine_.result("validation.run"), "Set folder replaced").empty());
}

}  // namespace
}  // namespace quorvex
