// The export service on a real host context: the normalised parameters, the export result record,
// the judgement of an unusable package with its set-aside folder, and the progress records of an
// export from its first step to its last, also when the build fails; a full disk while the package
// is written, told in words of its own.
#include "service/export/export_service.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/package/keyboard_survey.hpp"
#include "core/package/packager.hpp"
#include "core/sets/drive_room.hpp"
#include "core/sets/full_save.hpp"
#include "parsers/chunk_reader.hpp"
#include "security/audit.hpp"
#include "service/donors/donor_import.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/placement/placement.hpp"
#include "service/setstate/set_state.hpp"
#include "support/files/aged_files.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/folder/dir.hpp"
#include "utils/faults.hpp"
#include "files/identity/file_answers.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sdb1Slot;

std::string what_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& fault) {
        return fault.what();
    }
    return "no fault";
}

struct ExportRig : testkit::ServiceRig {
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    DonorImport importer{host(), state()};
    Export exporter{host(), state()};
    Placement placement{host(), state(), sounds, set_state};
    std::vector<Json> records;

    ExportRig() : ServiceRig(true, std::nullopt) {
        exporter.observe_progress([this](const Json& record) { records.push_back(record); });
    }

    // A NAUTILUS set whose Set List 000 plays a General MIDI Program in slot 000, imported; its
    // package id.
    std::string import_gm_set() {
        PcgFixture pcg(PcgModel::Nautilus);
        pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Own Pad", "Init Program"});
        pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "GM Piano", .bank = 6, .patch = 0});
        pcg.sdb1(1).list_name(0, "Gig").slot(0, 0, Sdb1Slot{"GM Piano", {1, 6, 0, 6}});
        Bytes bytes = pcg.bytes();
        testkit::SetFolder set = testkit::piano_set_folder(temp / "sets", "Gm", std::string(bytes.begin(), bytes.end()));
        return importer.on_donor_import(Json::object({{"path", set.root.string()}}))["packageId"];
    }

    // That General MIDI Program placed at slot 000 of the new set.
    fs::path place_gm_sound() {
        placement.on_plexa_place(Json::object({{"packageId", import_gm_set()}, {"setListIndex", 0},
                                               {"slotIndex", 0}, {"targetSlot", 0}}));
        fs::create_directories(temp / "out");
        return temp / "out";
    }
};

TEST(ExportService, ParametersAreTrimmedAndDefaulted) {
    testkit::ServiceRig rig;
    Export exporter(rig.host(), rig.state());
    const struct {
        Json params;
        std::string project_name;
        const char* expected;  // dumped ExportParams
    } cases[] = {
        {Json::object({{"outputRoot", " /x "}, {"packageName", "  Gig  "}}), "",
         R"({"outputRoot": "/x", "packageName": "Gig", "dryRun": false, "switchOffMuteLayers": false})"},
        {Json::object({{"outputRoot", "/x"}, {"packageName", "   "}}), " My Project ",
         R"({"outputRoot": "/x", "packageName": " My Project ", "dryRun": false, "switchOffMuteLayers": false})"},
        {Json::object({{"outputRoot", "/x"}, {"dryRun", 1}, {"switchOffMuteLayers", "yes"}}), "",
         R"({"outputRoot": "/x", "packageName": "MY_QUORVEX", "dryRun": true, "switchOffMuteLayers": true})"},
        {Json::object({{"outputRoot", 5}, {"packageName", false}, {"dryRun", Json::array()}}), "",
         R"({"outputRoot": "5", "packageName": "MY_QUORVEX", "dryRun": false, "switchOffMuteLayers": false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        rig.project().project_name = c.project_name;
        EXPECT_EQ(dump_json(exporter.export_params(c.params).to_json()), c.expected);
    }
    for (Json root : {Json(), Json(""), Json("   "), Json(false), Json(0)})
        EXPECT_EQ(what_of([&] { exporter.export_params(Json::object({{"outputRoot", root}})); }),
                  "Choose an output folder.");
}

TEST(ExportService, ResultRecordReadsTheBuildResult) {
    testkit::ServiceRig rig;
    const fs::path root = fs::canonical(rig.temp.path());
    fs::create_directories(root / "Gig");
    write_file_atomic(root / "Gig" / "a.PCG", std::string_view("12345"));
    BuildResult result;
    // The files copied lie in the package folder, where they are measured.
    result.package = {std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(root)), "Gig", true};
    result.copied = {"a.PCG", "gone.KSF"};
    result.validation = nullptr;
    result.customer_warnings = std::vector<std::string>{"A", "B", "A"};
    result.warnings = {"x", "x", "y"};
    Json record = Export::export_result(result);
    EXPECT_EQ(record["copiedCount"], 2);
    EXPECT_EQ(record["copiedBytes"], 5);
    EXPECT_EQ(record["warnings"], Json::array({"A", "B"}));
    EXPECT_EQ(record["technicalNotes"], 2);
    EXPECT_EQ(record["validationStatus"], "");
    EXPECT_EQ(record["validationErrors"], Json::array());
    EXPECT_EQ(record["placedAt"], Json::array());
    EXPECT_EQ(record["setListSlots"], Json::array());
    EXPECT_EQ(record["blockingErrors"], Json::array());
    EXPECT_EQ(record["loadingGuide"], Json::object());
    EXPECT_EQ(record["buildMode"], "new");
    // Every path is the package's, named from its output folder and folder name alone.
    EXPECT_EQ(record["outputPath"], (root / "Gig").string());
    EXPECT_EQ(record["folderName"], "Gig");
    EXPECT_EQ(record["copiedPcg"], (root / "Gig" / "Gig.PCG").string());
    EXPECT_EQ(record["manifestPath"], (root / "Gig" / "manifest.json").string());
    EXPECT_EQ(record["generatedKsc"], "");
    result.root_ksc = true;
    EXPECT_EQ(Export::export_result(result)["generatedKsc"], (root / "Gig" / "Gig.KSC").string());
    // Nothing standing there names no path.
    result.package.stands = false;
    record = Export::export_result(result);
    EXPECT_EQ(record["outputPath"], "");
    EXPECT_EQ(record["copiedPcg"], "");
    EXPECT_EQ(record["copiedBytes"], 0);
    result.package.stands = true;

    Json messages = Json::array({Json::object({{"level", "critical"}, {"check", ""}, {"message", "Only message"}}),
                                 Json::object({{"level", "error"}, {"check", "Only check"}, {"message", ""}}),
                                 Json::object({{"level", "warning"}, {"check", "W"}, {"message", "skipped"}})});
    for (int i = 0; i < 25; ++i)
        messages.push_back(Json::object({{"level", "error"}, {"check", "C"}, {"message", "m" + std::to_string(i)}}));
    result.validation = Json::object({{"status", "Failed"}, {"messages", messages}});
    result.package_mode = "set_adding";
    record = Export::export_result(result);
    ASSERT_EQ(record["validationErrors"].size(), 20u);
    EXPECT_EQ(record["validationErrors"][0], "Only message");
    EXPECT_EQ(record["validationErrors"][1], "Only check");
    EXPECT_EQ(record["validationErrors"][2], "C: m0");
    EXPECT_EQ(record["buildMode"], "add");
}

// Clears the immutable flag it set on a folder, however the test ends.
struct ImmutableFolder {
    explicit ImmutableFolder(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        int flags = 0;
        set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, true) &&
              ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ImmutableFolder() {
        int flags = 0;
        if (set && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
    int fd;
    bool set = false;
};

TEST(ExportService, UnusablePackageIsSetAsideAndNamedInTheFault) {
    testkit::ServiceRig rig;
    const fs::path root = fs::canonical(rig.temp.path());
    const fs::path package = root / "Gig";
    const auto output = std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(root));
    auto message_for = [&](BuildResult result, bool dry_run) {
        fs::create_directories(package);
        result.package = {output, "Gig", true};
        return what_of([&] { Export::raise_if_export_unusable(result, dry_run); });
    };
    auto failed = [](int errors) {
        Json messages = Json::array({Json::object({{"level", "warning"}, {"check", "W"}, {"message", "w"}})});
        for (int i = 1; i <= errors; ++i)
            messages.push_back(Json::object({{"level", "error"}, {"check", "C"}, {"message", "e" + std::to_string(i)}}));
        BuildResult result;
        result.validation = Json::object({{"status", "Failed"}, {"messages", messages}});
        return result;
    };
    const std::string head = "Nothing was exported: this set cannot play on the keyboard as it is.\n\n";
    auto aside = [](const std::string& name) {
        return "\n\nWhat the export had written is in the folder \"" + name +
               "\" - it is not a set to load; its Logs folder says what happened.";
    };

    BuildResult passed;
    passed.validation = Json::object({{"status", "failed"}});
    EXPECT_EQ(message_for(passed, false), "no fault");
    BuildResult blocked;
    blocked.blocking_errors = std::vector<std::string>{};
    for (int i = 1; i <= 10; ++i) blocked.blocking_errors->push_back("b" + std::to_string(i));
    EXPECT_EQ(message_for(blocked, true), "no fault");
    EXPECT_TRUE(fs::is_directory(package));

    EXPECT_EQ(message_for(blocked, false),
              head + "\u2022 b1\n\u2022 b2\n\u2022 b3\n\u2022 b4\n\u2022 b5\n\u2022 b6\n\u2022 b7\n\u2022 b8" +
                  aside("Gig - not exported"));
    EXPECT_EQ(message_for(failed(0), false),
              head + "\u2022 The finished package failed validation with 0 error(s). " +
                  aside("Gig - not exported (2)"));
    EXPECT_EQ(message_for(failed(6), false),
              head + "\u2022 The finished package failed validation with 6 error(s). C: e1; C: e2; C: e3; C: e4; C: e5; "
                     "and 1 more" + aside("Gig - not exported (3)"));
    EXPECT_FALSE(fs::exists(package));

    BuildResult gone = failed(5);
    gone.package = {output, "Gone", true};
    EXPECT_EQ(what_of([&] { Export::raise_if_export_unusable(gone, false); }),
              head + "\u2022 The finished package failed validation with 5 error(s). C: e1; C: e2; C: e3; C: e4; C: e5");
    EXPECT_EQ(Export::set_aside_unfinished_package(*output, "").name, "");

    // A folder the system refuses to rename stays under its name, and the fault says so.
    fs::create_directories(package);
    const ImmutableFolder fixed(package);
    if (!fixed.set) GTEST_SKIP() << "this machine refuses the immutable flag";
    EXPECT_EQ(message_for(failed(0), false),
              head + "\u2022 The finished package failed validation with 0 error(s). " +
                  "\n\nWhat the export had written could not be set aside (Operation not permitted), so it is in the "
                  "folder \"Gig\" - it is not a set to load; its Logs folder says what happened.");
    EXPECT_TRUE(fs::is_directory(package));
    EXPECT_FALSE(fs::exists(root / "Gig - not exported (4)"));
}

TEST(ExportService, ValidationOfAnEmptyProjectWarnsAndRecordsOneAuditEntry) {
    testkit::ServiceRig rig;
    Export exporter(rig.host(), rig.state());
    Json result = exporter.on_validation_run(Json::object());
    EXPECT_EQ(dump_json(result),
              R"({"status": "PassedWithWarnings", "errors": 0, "warnings": 1, "notes": 0, "findings": [)"
              R"({"level": "warning", "check": "Placements", "target": "Your new set", "message": "No sounds are added )"
              R"(yet. Add Programs, Combinations or Set List slots.", "detail": ""}, )"
              R"({"level": "info", "check": "Export", "target": "Package", "message": "Not exported yet. Export your )"
              R"(new set when it is ready.", "detail": ""}]})");
    const std::vector<AuditEvent> events = rig.host().audit().events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action_type, "validation_run");
    EXPECT_EQ(events[0].target_ref, "VALIDATION");
    EXPECT_EQ(events[0].after_summary, "Validation: PassedWithWarnings (0 error(s), 1 warning(s), 2 finding(s))");

    Findings findings;
    findings.add("warning", "C", "T", "M", "", Json::object());
    findings.add("pass", "C", "T", "M", "d", Json::object({{"kind", "keepDrums"}}));
    EXPECT_EQ(dump_json(findings.list()),
              R"([{"level": "warning", "check": "C", "target": "T", "message": "M", "detail": ""}, )"
              R"({"level": "pass", "check": "C", "target": "T", "message": "M", "detail": "d", "action": {"kind": )"
              R"("keepDrums"}}])");
}

// The progress records of one export: "Starting" first, then never going back, the last one
// inactive and in `last_phase`.
void expect_progress_run(const std::vector<Json>& records, const std::string& last_phase) {
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records.front()["phase"], "Starting");
    EXPECT_EQ(records.front()["percent"], 1);
    EXPECT_EQ(records.front()["detail"], "Preparing export\u2026");
    EXPECT_EQ(records.front()["phaseIndex"], -1);
    double percent = 0;
    std::int64_t stage = -1;
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        SCOPED_TRACE(dump_json(records[i]));
        EXPECT_EQ(records[i]["active"], true);
        EXPECT_EQ(records[i]["stageCount"], 5);
        EXPECT_GE(records[i]["percent"].get<double>(), percent);
        EXPECT_GE(records[i]["phaseIndex"].get<std::int64_t>(), stage);
        percent = records[i]["percent"].get<double>();
        stage = records[i]["phaseIndex"].get<std::int64_t>();
    }
    EXPECT_EQ(records.back()["active"], false);
    EXPECT_EQ(records.back()["phase"], last_phase);
    EXPECT_EQ(records.back()["percent"], 100);
}

// What a full disk while an export writes into `root` is answered with.
std::string full_disk_text(const fs::path& root, const std::string& earlier = "") {
    return "There is not enough free space in " + root.string() +
           " for your new set: it needs 1 MB, and the disk filled up while it was written." +
           (earlier.empty() ? "" : " Your earlier package '" + earlier + "' was kept.") +
           " Free some space or choose another folder, then export again.";
}

TEST(ExportService, ProgressRunsFromStartingToComplete) {
    ExportRig rig;
    const fs::path out = rig.place_gm_sound();
    rig.exporter.on_plexa_export(Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));

    expect_progress_run(rig.records, "Complete");
    std::vector<std::string> phases;
    for (const Json& record : rig.records)
        if (phases.empty() || phases.back() != record["phase"]) phases.push_back(record["phase"]);
    EXPECT_EQ(phases, (std::vector<std::string>{"Starting", "Resolve sample dependencies", "Write KSC & reports",
                                                "Validate package", "Write manifest", "Complete"}));
    EXPECT_EQ(rig.records[rig.records.size() - 2]["phaseIndex"], 4);
    EXPECT_EQ(rig.records.back()["phaseIndex"], 5);
    EXPECT_EQ(rig.project().output.path, (out / "Gig").string());
    EXPECT_EQ(rig.project().output.package_name, "Gig");
}

TEST(ExportService, AFullDiskEndsTheProgressFailedAndIsToldInItsOwnWords) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the full-disk hook QUORVEX_FAIL_PACKAGE_WRITE";
    ExportRig rig;
    const fs::path out = rig.place_gm_sound();
    rig.exporter.on_plexa_export(Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));

    // A full disk while the manifest is written: the builder got as far as its last stage.
    rig.records.clear();
    ::setenv("QUORVEX_FAIL_PACKAGE_WRITE", "manifest.json", 1);
    std::string type = "no fault";
    std::string message;
    try {
        rig.exporter.on_plexa_export(Json::object({{"outputRoot", out.string()}, {"packageName", "Other"}}));
    } catch (const EngineError& fault) {
        type = fault.type_name();
        message = fault.what();
    }
    ::unsetenv("QUORVEX_FAIL_PACKAGE_WRITE");
    EXPECT_EQ(type, "NotEnoughSpace");
    EXPECT_EQ(message, full_disk_text(fs::canonical(out)));
    expect_progress_run(rig.records, "Failed");
    EXPECT_EQ(rig.records.back()["phaseIndex"], -1);
    EXPECT_EQ(rig.records.back()["detail"], "Export failed");
    EXPECT_EQ(rig.records[rig.records.size() - 2]["phase"], "Validate package");
    EXPECT_FALSE(fs::exists(out / "Other"));
    EXPECT_EQ(rig.project().output.path, (out / "Gig").string());
}

// A full disk (or quota) wherever the builder writes is a sentence for the user that names the
// output folder and what the package needs, and so is a drive that went away; any other fault
// passes on as it was. Either way no
// staging folder is left and the earlier package stays as it was.
TEST(PackageFullDisk, IsToldInWordsOfItsOwnAndLeavesTheEarlierPackage) {
    ExportRig rig;
    const fs::path out = fs::canonical(rig.place_gm_sound());
    rig.exporter.on_plexa_export(Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    const auto earlier = testkit::tree_digest(out / "Gig");
    ASSERT_FALSE(earlier.empty());
    const struct {
        const char* package;
        const char* file;
        int error;
        std::string type;
        std::string message;  // for an OSError, how it begins
    } cases[] = {
        {"Gig", "Gig.PCG", ENOSPC, "NotEnoughSpace", full_disk_text(out, "Gig")},
        {"Gig", "manifest.json", EDQUOT, "NotEnoughSpace", full_disk_text(out, "Gig")},
        {"Other", "Other.PCG", ENOSPC, "NotEnoughSpace", full_disk_text(out)},
        // A drive that stopped answering is told as that, the earlier package kept.
        {"Gig", "README_LOAD_INSTRUCTIONS.txt", EIO, "ValueError",
         "The drive of " + out.string() + " went away or stopped answering while your new set was written (it may "
         "have been pulled out), so your new set was not exported. Your earlier package 'Gig' was kept. Plug the "
         "drive in again, then export again."},
        {"Gig", "Gig.PCG", ENOTCONN, "ValueError", "The drive of " + out.string() + " went away"},
        // A FUSE drive whose process ended while it held the request.
        {"Gig", "Gig.PCG", ECONNABORTED, "ValueError", "The drive of " + out.string() + " went away"},
        // Any other fault passes on as it was.
        {"Gig", "README_LOAD_INSTRUCTIONS.txt", EBADMSG, "OSError", "[Errno 74] Bad message: '" + out.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Packager packager(rig.project(), PackagerEnv{rig.host().data_dir(), nullptr, "test",
                                                     std::make_shared<FailingWritesAt>(c.file, c.error)});
        BuildRequest request;
        request.output_dir = std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(out));
        request.naming = name_package(c.package, rig.project().project_name);
        std::string type = "no fault";
        std::string message;
        try {
            packager.build(request);
        } catch (const EngineError& fault) {
            type = fault.type_name();
            message = fault.what();
        }
        EXPECT_EQ(type, c.type);
        EXPECT_TRUE(message.starts_with(c.message)) << message;
        if (c.type == "NotEnoughSpace") {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(testkit::tree_digest(out / "Gig"), earlier);
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(out)) entries.push_back(entry.path().filename());
        EXPECT_EQ(entries, std::vector<std::string>{"Gig"});
        EXPECT_EQ(rig.project().output.path, (out / "Gig").string());
    }
}

// What the keyboard cannot play is surveyed once an export, written, dry or refused: its refusals
// and its warnings are told from that one survey.
TEST(ExportService, WhatTheKeyboardCannotPlayIsSurveyedOnceAnExport) {
    ExportRig rig;
    const fs::path out = fs::canonical(rig.place_gm_sound());
    const auto surveys = [](const std::function<void()>& act) {
        const std::uint64_t before = keyboard_surveys_made();
        act();
        return keyboard_surveys_made() - before;
    };
    const auto export_as = [&](const std::string& name, bool dry) {
        return what_of([&] {
            rig.exporter.on_plexa_export(
                Json::object({{"outputRoot", out.string()}, {"packageName", name}, {"dryRun", dry}}));
        });
    };
    EXPECT_EQ(surveys([&] { EXPECT_EQ(export_as("Gig", false), "no fault"); }), 1u);
    EXPECT_EQ(surveys([&] { EXPECT_EQ(export_as("Gig", true), "no fault"); }), 1u);
    rig.set_state.on_plexa_set_device(Json::object({{"device", "duderu"}}));
    EXPECT_EQ(surveys([&] {
                  EXPECT_NE(export_as("Other", false).find("come from a Nautilus set and cannot go into a set built for a Duderu"),
                            std::string::npos);
              }),
              1u);
    EXPECT_FALSE(fs::exists(out / "Other"));
}

// The caller's checks that warn are asked once a build, written or dry, and told once: in the
// result's warnings (a sentence said twice is said once), the read-me and the verdict.
TEST(ExportService, TheChecksWarningsAreAskedOnceAndToldWithTheBuildsOwn) {
    ExportRig rig;
    const fs::path out = fs::canonical(rig.place_gm_sound());
    const std::string sentence = "A sample of Gm differs from the one imported.";
    for (const bool dry : {false, true}) {
        SCOPED_TRACE(dry ? "dry run" : "written");
        int asked = 0;
        BuildRequest request;
        request.output_dir = std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(out));
        request.naming = name_package("Gig", rig.project().project_name);
        request.dry_run = dry;
        request.check_warnings = [&](const KeyboardSurvey&) {
            ++asked;
            return std::vector<PackageMessage>{{"warning", "Files changed", sentence, ""},
                                               {"warning", "Files changed", sentence, ""}};
        };
        Packager packager(rig.project(), PackagerEnv{rig.host().data_dir(), nullptr, "test"});
        const BuildResult built = packager.build(request);
        EXPECT_EQ(asked, 1);
        const std::vector<std::string> told = built.customer_warnings.value_or(std::vector<std::string>{});
        EXPECT_EQ(std::count(told.begin(), told.end(), sentence), 1) << dump_json(Json(told));
        // No placeholder of the build's own is ever told.
        for (const std::string& line : told) EXPECT_FALSE(line.empty() || line[0] == '\x01') << dump_json(Json(told));
        if (dry) continue;
        EXPECT_EQ(built.validation.value("status", ""), "PassedWithWarnings") << dump_json(built.validation);
        EXPECT_NE(testkit::read_file(out / "Gig" / "README_LOAD_INSTRUCTIONS.txt").find("\n- " + sentence + "\n"),
                  std::string::npos);
    }
}

// Both ways of building look at the output folder's free space before anything is written: room
// for what is written (the samples, the .PCG, each file in whole allocation units) and a margin;
// a dry run too. A drive that tells no room is written all the same.
TEST(ExportService, AFolderWithoutRoomIsRefusedBeforeAnythingIsWritten) {
    struct FreeSpace {
        explicit FreeSpace(std::optional<std::int64_t> bytes) {
            free_space_probe() = [bytes](const fs::path&) { return bytes; };
        }
        ~FreeSpace() { free_space_probe() = nullptr; }
    };
    for (const std::string mode : {"new", "add"}) {
        SCOPED_TRACE(mode);
        ExportRig rig;
        fs::path out;
        if (mode == "new") {
            out = rig.place_gm_sound();
        } else {
            // The GM sound added into slot 005 of the user's own Set List 000.
            const std::string package = rig.import_gm_set();
            rig.set_state.on_plexa_set_device(Json::object({{"device", "nautilus"}}));
            rig.set_state.on_plexa_set_build_mode(Json::object(
                {{"mode", "add"}, {"packageId", package}, {"intoSetList", "000"}, {"samples", "link"}}));
            rig.placement.on_plexa_place(Json::object({{"packageId", package}, {"setListIndex", 0}, {"slotIndex", 0},
                                                       {"targetSetList", "000"}, {"targetSlot", 5}}));
            out = rig.temp / "out";
            fs::create_directories(out);
        }
        const Json params = Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}});
        {
            FreeSpace little(64 << 10);
            std::string type = "no fault";
            std::string message;
            try {
                rig.exporter.on_plexa_export(params);
            } catch (const EngineError& fault) {
                type = fault.type_name();
                message = fault.what();
            }
            // What this small package writes, not a margin of many megabytes, for the set being built;
            // under a megabyte both sizes are told in kilobytes, none rounded up to a megabyte.
            const std::string shortage = message;
            const std::string built = mode == "new" ? "your new set" : "what you add to your set Gm";
            EXPECT_TRUE(shortage.starts_with("There is not enough free space in " + fs::canonical(out).string() +
                                             " for " + built + ": it needs ") &&
                        shortage.ends_with(" KB and 64.0 KB is free. Free some space or choose another folder, then "
                                           "export again."))
                << shortage;
            EXPECT_EQ(type, "NotEnoughSpace");
            EXPECT_TRUE(fs::is_empty(out));
            // A dry run tells the same, once, among what would stop the export.
            Json dry_params = params;
            dry_params["dryRun"] = true;
            const Json dry = rig.exporter.on_plexa_export(dry_params);
            EXPECT_EQ(dry["blockingErrors"], Json::array({shortage})) << dump_json(dry);
            EXPECT_TRUE(fs::is_empty(out));
        }
        FreeSpace untold(std::nullopt);
        const Json exported = rig.exporter.on_plexa_export(params);
        EXPECT_EQ(exported["buildMode"], mode);
        EXPECT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
        EXPECT_TRUE(fs::is_regular_file(out / "Gig" / "Gig.PCG"));
    }
}

// The set's .PCG saved again while an export reads it (another file renamed over it once the
// export has read it whole, as the planning starts): the export is stopped in words telling so,
// and nothing is written of a mix of the two versions.
TEST(ExportService, ASetSavedAgainWhileItIsExportedIsToldAndNeverMixed) {
    ExportRig rig;
    const fs::path out = rig.place_gm_sound();
    const fs::path pcg = rig.temp / "sets" / "Gm" / "Gm.PCG";
    ASSERT_TRUE(fs::is_regular_file(pcg));
    std::string saved = testkit::read_file(pcg);
    saved.replace(saved.find("Own Pad"), 7, "New Pad");
    bool swapped = false;
    rig.exporter.observe_progress([&](const Json& record) {
        if (swapped || record.value("detail", "") != "Planning where each sound goes\u2026") return;
        testkit::write_file(pcg.string() + ".new", saved);
        fs::rename(pcg.string() + ".new", pcg);
        swapped = true;
    });
    const std::string told =
        what_of([&] { rig.exporter.on_plexa_export(Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}})); });
    ASSERT_TRUE(swapped);
    EXPECT_EQ(told, "Gm.PCG in " + (rig.temp / "sets" / "Gm").string() +
                        " changed while it was being read for this export: it was saved again, or another file was put "
                        "in its place. The export stopped rather than mix its old and new versions; export "
                        "again once the set is saved.");
    EXPECT_FALSE(fs::exists(out / "Gig"));
}

// A damaged .PCG is refused in words naming the set being built as it is at that export: the
// judgement kept from an export of a new set (the set's files settled, so it is kept) names the
// user's own set once the sound is added to it.
TEST(ExportService, ADamagedSetIsRefusedInWordsOfTheSetBeingBuiltNow) {
    const testkit::AgedFiles aged;
    // A NAUTILUS set as import_gm_set's, its SLD1 declaring 2 GB.
    const std::string worn_bytes = [] {
        PcgFixture pcg(PcgModel::Nautilus);
        pcg.chunk("SLD1", Bytes(32, 0)).in("SLS1");
        pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Own Pad", "Init Program"});
        pcg.sbk1(1).in("SLS1").list_name(0, "Gig").slot(0, 0, {.name = "GM Piano", .bank = 6, .patch = 0});
        pcg.sdb1(1).in("SLS1").list_name(0, "Gig").slot(0, 0, Sdb1Slot{"GM Piano", {1, 6, 0, 6}});
        const testkit::PcgImage image = pcg.build();
        std::string bytes = image.as_string();
        bytes.replace(image.find("SLD1").offset + 4, 4, std::string("\x80\x00\x00\x00", 4));
        return bytes;
    }();
    ExportRig rig;
    const testkit::SetFolder worn = testkit::piano_set_folder(rig.temp / "sets", "Worn", worn_bytes);
    const std::string worn_id = rig.importer.on_donor_import(Json::object({{"path", worn.root.string()}}))["packageId"];
    std::int64_t user_bank = -1;
    for (const PcgBankMap& bank : parse_pcg_inventory(worn.pcg).bank_maps)
        if (bank.object_type == "Program") user_bank = bank.device_bank_id;
    // "Own Pad" from the set's own Program bank: its Set Lists cannot be walked past the damage.
    const Json pad = Json::object({{"packageId", worn_id}, {"objectType", "Program"}, {"deviceBankId", user_bank},
                                   {"slot", 0}, {"targetSlot", 5}});
    rig.placement.on_plexa_place_object(pad);
    fs::create_directories(rig.temp / "out");
    const Json params = Json::object({{"outputRoot", (rig.temp / "out").string()}, {"packageName", "Gig"}});
    const std::string damage = worn.pcg.filename().string() + " is damaged: SLD1 at offset ";
    const std::string as_new = what_of([&] { rig.exporter.on_plexa_export(params); });
    EXPECT_NE(as_new.find(damage), std::string::npos) << as_new;
    EXPECT_NE(as_new.find("so your new set cannot be built with it"), std::string::npos) << as_new;

    const std::string own = rig.import_gm_set();
    rig.set_state.on_plexa_set_device(Json::object({{"device", "nautilus"}}));
    rig.set_state.on_plexa_set_build_mode(
        Json::object({{"mode", "add"}, {"packageId", own}, {"intoSetList", "000"}, {"samples", "link"}}));
    const std::string added = what_of([&] { rig.exporter.on_plexa_export(params); });
    EXPECT_NE(added.find(damage), std::string::npos) << added;
    EXPECT_NE(added.find("so your set Gm cannot be built with it"), std::string::npos) << added;
    EXPECT_EQ(added.find("your new set"), std::string::npos) << added;
}

}  // namespace
}  // namespace quorvex
