// The export service on a real host context: the normalised parameters, the export result record,
// the judgement of an unusable package with its set-aside folder, and the progress records of an
// export from its first step to its last, also when the build fails.
#include "service/export_service.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "security/audit.hpp"
#include "service/donor_import.hpp"
#include "service/placed_sounds.hpp"
#include "service/placement.hpp"
#include "service/set_state.hpp"
#include "support/pcg_fixture.hpp"
#include "support/service_rig.hpp"
#include "support/set_folder_fixture.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sdb1Slot;

// Turns the outcome into text, so that a single string comparison covers both the wording of a
// fault and the absence of one.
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
    Placement placement{host(), state(), sounds, set_state, exporter};
    std::vector<Json> records;

    ExportRig() : ServiceRig(true, std::nullopt) {
        // The observer keeps this rig's address and fills records while an export runs, so the rig
        // must stay where it was built.
        exporter.observe_progress([this](const Json& record) { records.push_back(record); });
    }

    // A NAUTILUS set whose Set List plays a General MIDI Program, placed at slot 000.
    fs::path place_gm_sound() {
        PcgFixture pcg(PcgModel::Nautilus);
        // The set's own Programs are not what its Set List slot plays, so the placed sound rests
        // on a bank the donor does not carry.
        pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Own Pad", "Init Program"});
        pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "GM Piano", .bank = 6, .patch = 0});
        pcg.sdb1(1).list_name(0, "Gig").slot(0, 0, Sdb1Slot{"GM Piano", {1, 6, 0, 6}});
        Bytes bytes = pcg.bytes();
        testkit::SetFolder set = testkit::piano_set_folder(temp / "sets", "Gm", std::string(bytes.begin(), bytes.end()));
        // The import has to come before the placement, which takes the package id it returns.
        Json imported = importer.on_donor_import(Json::object({{"path", set.root.string()}}));
        placement.on_plexa_place(Json::object({{"packageId", imported["packageId"]}, {"setListIndex", 0},
                                               {"slotIndex", 0}, {"targetSlot", 0}}));
        fs::create_directories(temp / "out");
        return temp / "out";
    }
};

TEST(ExportService, ParametersAreTrimmedAndDefaulted) {
    testkit::ServiceRig rig;
    Export exporter(rig.host(), rig.state());
    // The rows cover trimming, the fallback for a blank name and loosely typed values. A blank
    // packageName gives way to the project name, which keeps its spaces, and to MY_QUORVEX when
    // that is empty too. The number 5 becomes the path "5", false counts as no name, and 1 and
    // "yes" switch a flag on while an empty array leaves it off.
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
        // Set anew for each row, because the rows share one project and a name left from the row
        // before would change the fallback.
        rig.project().project_name = c.project_name;
        EXPECT_EQ(dump_json(exporter.export_params(c.params).to_json()), c.expected);
    }
    // Null, empty, blank, false and 0 all count as no folder chosen and give the same message,
    // unlike the 5 above, which is taken as text.
    for (Json root : {Json(), Json(""), Json("   "), Json(false), Json(0)})
        EXPECT_EQ(what_of([&] { exporter.export_params(Json::object({{"outputRoot", root}})); }),
                  "Choose an output folder.");
}

TEST(ExportService, ResultRecordReadsTheBuildResult) {
    testkit::ServiceRig rig;
    write_file_atomic(rig.temp / "a.PCG", std::string_view("12345"));
    BuildResult result;
    // The second path does not exist. It still counts as copied, giving 2, but adds nothing to the
    // size, which stays at the 5 bytes of the first.
    result.copied = {(rig.temp / "a.PCG").string(), (rig.temp / "gone.KSF").string()};
    result.validation = nullptr;
    // Repeats are dropped and the first order is kept, so A, B, A is shown as A, B.
    result.customer_warnings = std::vector<std::string>{"A", "B", "A"};
    // The technical warnings reach the record only as a number, and the repeated x counts once: x,
    // x, y gives 2.
    result.warnings = {"x", "x", "y"};
    Json record = Export::export_result(result);
    EXPECT_EQ(record["copiedCount"], 2);
    EXPECT_EQ(record["copiedBytes"], 5);
    EXPECT_EQ(record["warnings"], Json::array({"A", "B"}));
    EXPECT_EQ(record["technicalNotes"], 2);
    // A null validation reads as an empty status and no errors, so the record has the same fields
    // whether or not the package was validated.
    EXPECT_EQ(record["validationStatus"], "");
    EXPECT_EQ(record["validationErrors"], Json::array());
    EXPECT_EQ(record["placedAt"], Json::array());
    EXPECT_EQ(record["setListSlots"], Json::array());
    EXPECT_EQ(record["blockingErrors"], Json::array());
    EXPECT_EQ(record["loadingGuide"], Json::object());
    EXPECT_EQ(record["buildMode"], "new");

    // An entry with only a check or only a message is shown by that text alone; one with both is
    // joined as "C: m0". The warning is left out, which is why m0 follows at index 2.
    Json messages = Json::array({Json::object({{"level", "critical"}, {"check", ""}, {"message", "Only message"}}),
                                 Json::object({{"level", "error"}, {"check", "Only check"}, {"message", ""}}),
                                 Json::object({{"level", "warning"}, {"check", "W"}, {"message", "skipped"}})});
    for (int i = 0; i < 25; ++i)
        messages.push_back(Json::object({{"level", "error"}, {"check", "C"}, {"message", "m" + std::to_string(i)}}));
    result.validation = Json::object({{"status", "Failed"}, {"messages", messages}});
    result.package_mode = "set_adding";
    record = Export::export_result(result);
    // Of the 27 critical and error messages only the first 20 are kept, so the list ends at m17.
    // The size is asserted because the lines below index into it.
    ASSERT_EQ(record["validationErrors"].size(), 20u);
    EXPECT_EQ(record["validationErrors"][0], "Only message");
    EXPECT_EQ(record["validationErrors"][1], "Only check");
    EXPECT_EQ(record["validationErrors"][2], "C: m0");
    EXPECT_EQ(record["buildMode"], "add");
}

TEST(ExportService, UnusablePackageIsSetAsideAndNamedInTheFault) {
    testkit::ServiceRig rig;
    const fs::path package = rig.temp / "Gig";
    // Makes the package folder afresh for each call, since a call that raises moves it away. The
    // result is a copy, so setting its path does not touch the caller's.
    auto message_for = [&](BuildResult result, bool dry_run) {
        fs::create_directories(package);
        result.output_path = package.string();
        return what_of([&] { Export::raise_if_export_unusable(result, dry_run); });
    };
    // The leading warning must not be counted: failed(6) is reported as 6 errors although it holds
    // 7 messages.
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
    // The status is compared with its case, so "failed" is not the "Failed" that makes a package
    // unusable.
    passed.validation = Json::object({{"status", "failed"}});
    EXPECT_EQ(message_for(passed, false), "no fault");
    BuildResult blocked;
    blocked.blocking_errors = std::vector<std::string>{};
    for (int i = 1; i <= 10; ++i) blocked.blocking_errors->push_back("b" + std::to_string(i));
    // A dry run raises nothing even with blocking errors, and the folder stays where it is.
    EXPECT_EQ(message_for(blocked, true), "no fault");
    EXPECT_TRUE(fs::is_directory(package));

    // Ten blocking errors are cut to the first eight, with no word about b9 and b10.
    EXPECT_EQ(message_for(blocked, false),
              head + "\u2022 b1\n\u2022 b2\n\u2022 b3\n\u2022 b4\n\u2022 b5\n\u2022 b6\n\u2022 b7\n\u2022 b8" +
                  aside("Gig - not exported"));
    // A failed status alone is enough to raise, even with no error to name. The plain set-aside
    // name is taken by the call before, so this folder gets (2) and the next one (3).
    EXPECT_EQ(message_for(failed(0), false),
              head + "\u2022 The finished package failed validation with 0 error(s). " +
                  aside("Gig - not exported (2)"));
    // Five errors are spelled out and the rest only counted, so six end in "and 1 more", while the
    // five further down end without such a note.
    EXPECT_EQ(message_for(failed(6), false),
              head + "\u2022 The finished package failed validation with 6 error(s). C: e1; C: e2; C: e3; C: e4; C: e5; "
                     "and 1 more" + aside("Gig - not exported (3)"));
    // The folder was renamed, not copied, so nothing loadable is left under the package's own
    // name.
    EXPECT_FALSE(fs::exists(package));

    BuildResult gone = failed(5);
    // No folder was ever made at this path, so there is nothing to set aside and the message ends
    // after the reason.
    gone.output_path = (rig.temp / "Gone").string();
    EXPECT_EQ(what_of([&] { Export::raise_if_export_unusable(gone, false); }),
              head + "\u2022 The finished package failed validation with 5 error(s). C: e1; C: e2; C: e3; C: e4; C: e5");
    EXPECT_EQ(Export::set_aside_unfinished_package(""), "");
}

TEST(ExportService, ValidationOfAnEmptyProjectWarnsAndRecordsOneAuditEntry) {
    testkit::ServiceRig rig;
    Export exporter(rig.host(), rig.state());
    Json result = exporter.on_validation_run(Json::object());
    // The info entry counts neither as an error nor as a warning but is still a finding. That is
    // why the audit summary below speaks of 1 warning and 2 findings.
    EXPECT_EQ(dump_json(result),
              R"({"status": "PassedWithWarnings", "errors": 0, "warnings": 1, "findings": [)"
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
    // An empty action object leaves the action key out of the record altogether, while an empty
    // detail is kept as an empty string.
    findings.add("warning", "C", "T", "M", "", Json::object());
    findings.add("pass", "C", "T", "M", "d", Json::object({{"kind", "keepDrums"}}));
    EXPECT_EQ(dump_json(findings.list()),
              R"([{"level": "warning", "check": "C", "target": "T", "message": "M", "detail": ""}, )"
              R"({"level": "pass", "check": "C", "target": "T", "message": "M", "detail": "d", "action": {"kind": )"
              R"("keepDrums"}}])");
}

TEST(ExportService, ProgressRunsFromStartingToCompleteOrFailed) {
    ExportRig rig;
    const fs::path out = rig.place_gm_sound();
    rig.exporter.on_plexa_export(Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));

    // Shared by the export that succeeds and the one that fails. Its ASSERT leaves only this
    // lambda, so the checks after each call still run.
    auto check_sequence = [](const std::vector<Json>& records, const std::string& last_phase) {
        ASSERT_GE(records.size(), 3u);
        EXPECT_EQ(records.front()["phase"], "Starting");
        EXPECT_EQ(records.front()["percent"], 1);
        EXPECT_EQ(records.front()["detail"], "Preparing export\u2026");
        EXPECT_EQ(records.front()["phaseIndex"], -1);
        // Starting from 0 and -1 lets the first record pass the same comparisons as those after
        // it.
        double percent = 0;
        std::int64_t stage = -1;
        // Leaves out the last record, which is inactive and, after a failure, falls back to phase
        // index -1, which would break the rising order.
        for (std::size_t i = 0; i + 1 < records.size(); ++i) {
            SCOPED_TRACE(dump_json(records[i]));
            EXPECT_EQ(records[i]["active"], true);
            EXPECT_EQ(records[i]["stageCount"], 5);
            // Equal values are allowed, since several records may report the same progress; only a
            // step backwards is wrong.
            EXPECT_GE(records[i]["percent"].get<double>(), percent);
            EXPECT_GE(records[i]["phaseIndex"].get<std::int64_t>(), stage);
            percent = records[i]["percent"].get<double>();
            stage = records[i]["phaseIndex"].get<std::int64_t>();
        }
        EXPECT_EQ(records.back()["active"], false);
        EXPECT_EQ(records.back()["phase"], last_phase);
        // Percent ends at 100 after a failure as well, so only the phase tells the two outcomes
        // apart.
        EXPECT_EQ(records.back()["percent"], 100);
    };
    check_sequence(rig.records, "Complete");
    std::vector<std::string> phases;
    // Runs of records with the same phase are folded into one entry, so the list shows the order
    // of the phases and not how often each reported.
    for (const Json& record : rig.records)
        if (phases.empty() || phases.back() != record["phase"]) phases.push_back(record["phase"]);
    EXPECT_EQ(phases, (std::vector<std::string>{"Starting", "Resolve sample dependencies", "Write KSC & reports",
                                                "Validate package", "Write manifest", "Complete"}));
    // The last working stage has index 4 of the 5 counted, and completion stands one past it at 5.
    EXPECT_EQ(rig.records[rig.records.size() - 2]["phaseIndex"], 4);
    EXPECT_EQ(rig.records.back()["phaseIndex"], 5);
    EXPECT_EQ(rig.project().output.path, (out / "Gig").string());
    EXPECT_EQ(rig.project().output.package_name, "Gig");

    // A full disk while the manifest is written: the builder got as far as its last stage.
    rig.records.clear();
    ::setenv("QUORVEX_FAIL_PACKAGE_WRITE", "manifest.json", 1);
    // The fault is caught inside what_of, so the variable is unset right afterwards and cannot
    // make a later export in this process fail.
    const std::string fault = what_of(
        [&] { rig.exporter.on_plexa_export(Json::object({{"outputRoot", out.string()}, {"packageName", "Other"}})); });
    ::unsetenv("QUORVEX_FAIL_PACKAGE_WRITE");
    EXPECT_NE(fault.find("No space left on device"), std::string::npos) << fault;
    check_sequence(rig.records, "Failed");
    EXPECT_EQ(rig.records.back()["phaseIndex"], -1);
    EXPECT_EQ(rig.records.back()["detail"], "Export failed");
    // The write failed before the manifest stage was reported, so the last active record still
    // belongs to validation.
    EXPECT_EQ(rig.records[rig.records.size() - 2]["phase"], "Validate package");
    // The unfinished package does not stay under its own name, and the project below still points
    // to the earlier export, because a failed one must not replace the recorded output.
    EXPECT_FALSE(fs::exists(out / "Other"));
    EXPECT_EQ(rig.project().output.path, (out / "Gig").string());
}

}  // namespace
}  // namespace quorvex
