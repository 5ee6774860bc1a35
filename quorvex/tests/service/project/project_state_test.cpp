// The project state service on a real host context: the user's project file, undo and redo,
// opening and starting projects and what a failing request leaves behind.
#include "service/project/project_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "models/project_bundle.hpp"
#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "service/context/host_context.hpp"
#include "service/context/request_faults.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::ServiceRig;
using testkit::working_file;
using testkit::write_file;

using Handler = Json (ProjectState::*)(const Json&);

// "Type: message" of a refused request (as the request loop names the fault), "ok" for a success.
std::string outcome(ServiceRig& rig, Handler handler, const Json& params = Json::object()) {
    // A normal return counts as success and the reply is dropped. Anything derived from
    // std::exception becomes text, refusals and internal faults alike, so a test can compare type
    // and message in one string such as "ValueError: Nothing to undo."
    try {
        (rig.state().*handler)(params);
        return "ok";
    } catch (const std::exception& fault) {
        return std::string(fault_type_name(fault)) + ": " + fault.what();
    }
}

// Takes any JSON value and not just a string, so a case can send a path of the wrong type, such as
// false.
Json path_param(const Json& path) { return Json::object({{"path", path}}); }

// Makes `placed` patches with slots counted from "0" and then one more without a slot.
// named("Live", 2) thus has three patches but two placements, which lets a test see whether
// unplaced sounds are counted by mistake.
Project named(const std::string& name, int placed = 0) {
    Project project;
    project.project_name = name;
    for (int i = 0; i < placed; ++i) {
        PatchSelection patch;
        patch.id = name + "_" + std::to_string(i);
        patch.type = "Program";
        patch.donor_record_id = "d";
        patch.name = name + " sound " + std::to_string(i);
        patch.target_slot = std::to_string(i);
        project.patches.push_back(patch);
    }
    // No target_slot is set here. This is the patch that reports of placements have to leave out,
    // while patches.size() includes it.
    PatchSelection unplaced;
    unplaced.id = name + "_unplaced";
    unplaced.type = "Program";
    unplaced.donor_record_id = "d";
    project.patches.push_back(unplaced);
    return project;
}

void write_sealed(const fs::path& path, Project project) {
    Bytes bytes = seal_project_text(project.to_json_text());
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

// Joins action, target and summary of the latest `count` audit events into one string each. The
// newest comes first, so the expected lists in the tests read backwards in time.
std::vector<std::string> audit_summaries(HostContext& host, std::size_t count) {
    std::vector<std::string> summaries;
    for (const AuditEvent& event : host.audit().events(static_cast<std::int64_t>(count)))
        summaries.push_back(event.action_type + " " + event.target_ref + " " + event.after_summary);
    return summaries;
}

TEST(ProjectState, SaveAsTakesTheProjectExtensionAndBecomesTheProjectsFile) {
    struct Case {
        const char* name;
        Json path;          // the parameter, "~" standing for the temp folder
        std::string saved;  // relative to the temp folder, "" for a refusal
        std::string refusal;
    };
    // Blanks around the path are trimmed, missing folders are made, and whatever follows the last
    // dot of the name gives way to .psproj unless it is that extension already, in either case of
    // letters. So Live.psproj.bak becomes Live.psproj.psproj, and My.set becomes My.psproj.
    const Case cases[] = {
        {"no extension, blanks around", "  ~/Sets/Live  ", "Sets/Live.psproj", ""},
        {"capital project extension kept", "~/Live.PSPROJ", "Live.PSPROJ", ""},
        {"text extension replaced", "~/notes.txt", "notes.psproj", ""},
        {"backup copy keeps the inner extension", "~/Live.psproj.bak", "Live.psproj.psproj", ""},
        {"dot inside a name", "~/My.set", "My.psproj", ""},
        {"folders made", "~/new/deeper/Gig", "new/deeper/Gig.psproj", ""},
        {"missing path", Json(), "", "ValueError: Choose where to save the project."},
        {"blank path", "   ", "", "ValueError: Choose where to save the project."},
        {"false path", false, "", "ValueError: Choose where to save the project."},
        {"a bare folder", "~/Sets/", "", "ValueError: Choose a file name for the project, not only a folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        rig.project().project_name = "Gig";
        Json param = c.path;
        // The false of one case is no string and goes to the handler as it is. In the others the
        // first "~" becomes the temp folder, and the blanks around it are kept because the handler
        // has to trim them.
        if (param.is_string()) {
            std::string text = param.get<std::string>();
            if (auto tilde = text.find('~'); tilde != std::string::npos) text.replace(tilde, 1, rig.temp.path().string());
            param = text;
        }
        // A null in the table stands for a request without any path parameter, not for a path that
        // is null.
        Json params = c.path.is_null() ? Json::object() : path_param(param);
        if (!c.refusal.empty()) {
            EXPECT_EQ(outcome(rig, &ProjectState::on_plexa_save_as, params), c.refusal);
            // A refused path must stop the save before its first write, so not even the working
            // project is there.
            EXPECT_FALSE(fs::exists(rig.data() / PROJECT_FILE));
            continue;
        }
        Json reply = rig.state().on_plexa_save_as(params);
        fs::path saved = rig.temp / c.saved;
        EXPECT_EQ(reply["path"], saved.string());
        EXPECT_EQ(reply["projectName"], "Gig");
        // The time reported to the user is the project's own change time, not a second reading of
        // the clock that might differ from it.
        EXPECT_EQ(reply["savedAt"], rig.project().updated_at);
        // Save As writes the project twice, to the chosen file and to the working project, and
        // both must read back.
        EXPECT_EQ(Project::from_dict(load_project_payload(read_file_bytes(saved))).project_name, "Gig");
        EXPECT_EQ(working_file(rig.data()).project_name, "Gig");
        Json file = rig.state().on_plexa_project_file(Json::object());
        EXPECT_EQ(file["path"], saved.string());
        EXPECT_EQ(file["name"], saved.filename().string());
        EXPECT_EQ(file["unsavedChanges"], false);
        // The record on disk is compared as text, since this is what links the project to its file
        // after a restart.
        EXPECT_EQ(read_file(rig.data() / PROJECT_FILE_RECORD),
                  "{\"path\": \"" + saved.string() + "\", \"unsaved\": false}");
        EXPECT_EQ(rig.state().project_file(), saved);
        EXPECT_FALSE(rig.state().unsaved());
    }
}

// A failed write has two audiences. The user gets a sentence saying what to do next, while the log
// gets the kind of the error, and each case checks both.
TEST(ProjectState, WriteFailuresAreSentencesForTheUser) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> prepare;  // returns the chosen path
        std::string message;
        std::string logged;
    };
    // The three cases fail for different reasons: a file stands in the way of a folder, a folder
    // lacks the write permission, and a name is too long. The last has 300 letters and the
    // extension, 307 characters in all, where common Linux file systems allow 255 bytes.
    const Case cases[] = {
        {"a file where a folder is needed",
         [](const fs::path& t) {
             write_file(t / "Notes.txt", "mine");
             return t / "Notes.txt" / "deeper" / "Set.psproj";
         },
         "A file stands where a folder is needed, so the project cannot be saved there. Choose a folder, then save "
         "again.",
         "NotADirectoryError"},
        {"a folder that may not be written",
         [](const fs::path& t) {
             fs::create_directories(t / "locked");
             // Read and execute without write: the folder can be entered and listed, but no new
             // file can be made in it.
             fs::permissions(t / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             return t / "locked" / "Set.psproj";
         },
         "Plexa Studio may not write in this folder. Choose another folder, such as Documents, then save again.",
         "PermissionError"},
        {"a name too long for the system",
         [](const fs::path& t) { return t / (std::string(300, 'x') + ".psproj"); },
         "The name, or the path of the folder it goes in, is too long for this computer. Choose a shorter name or a "
         "folder nearer the top of the drive, then save again.",
         "OSError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        fs::path chosen = c.prepare(rig.temp.path());
        std::string refused;
        {
            // Held for the save alone. The reading of the log and the restoring of the permissions
            // below happen after it has gone out of scope.
            testkit::PermissionsEnforced enforced;
            refused = outcome(rig, &ProjectState::on_plexa_save_as, path_param(chosen.string()));
        }
        EXPECT_EQ(refused, "ValueError: " + c.message);
        // The chosen file was never written, so it must not become the project's file, or the next
        // Save would go there again.
        EXPECT_FALSE(rig.state().project_file().has_value());
        std::string log = read_file(rig.data() / "logs" / "engine.log");
        // The log line is found by the event and the error kind side by side, which ties the kind
        // to this failure and not to some other line.
        EXPECT_NE(log.find("\"event\": \"project_file_write_failed\", \"error\": \"" + c.logged + "\""), std::string::npos);
        if (fs::exists(rig.temp / "locked")) fs::permissions(rig.temp / "locked", fs::perms::owner_all);
    }
}

// A save that wrote through the project's name with .tmp in place of its extension would destroy
// Set.tmp here. The test puts such a file there first and expects its text unchanged.
TEST(ProjectState, SavingNeverTouchesAFileOfTheUsersNamedLikeTheTemporary) {
    ServiceRig rig;
    write_file(rig.temp / "Set.tmp", "the user's own notes");
    rig.state().on_plexa_save_as(path_param((rig.temp / "Set.psproj").string()));
    EXPECT_EQ(read_file(rig.temp / "Set.tmp"), "the user's own notes");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(rig.temp.path())) left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    // The whole listing is compared, so a temporary left behind by the save would fail the test as
    // well. The entry "data" is the rig's own data folder.
    EXPECT_EQ(left, (std::vector<std::string>{"Set.psproj", "Set.tmp", "data"}));
}

// The first half saves a project that has no file of the user's, the second half one that has. The
// difference shows in the reply and in what happens to the unsaved flag.
TEST(ProjectState, SaveWritesTheUsersFileWhenThereIsOne) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    Json without = state.on_plexa_save(Json::object());
    // Without a file of the user's, the path reported is the working project's own.
    EXPECT_EQ(without["path"], without["workingPath"]);
    EXPECT_EQ(without["projectFile"], "");
    EXPECT_EQ(without["workingPath"], (rig.data() / PROJECT_FILE).string());
    EXPECT_EQ(state.project_path(), rig.data() / PROJECT_FILE);
    // A Save that reaches just the working project does not clear the flag: the user still has no
    // file that holds these changes.
    state.mark_unsaved();
    state.on_plexa_save(Json::object());
    EXPECT_EQ(state.on_plexa_project_file(Json::object())["unsavedChanges"], true);

    fs::path file = rig.temp / "Gone" / "Set.psproj";
    state.on_plexa_save_as(path_param(file.string()));
    // The folder is removed after Save As chose it, so the Save below has to make it again before
    // it can write the file.
    fs::remove_all(rig.temp / "Gone");
    rig.project().project_name = "Changed";
    state.mark_unsaved();
    Json with = state.on_plexa_save(Json::object());
    EXPECT_EQ(with["path"], file.string());
    EXPECT_EQ(with["projectFile"], file.string());
    // The file is read back from disk and holds the name given after the Save As. With the user's
    // file up to date, the unsaved flag is cleared.
    EXPECT_EQ(Project::from_dict(load_project_payload(read_file_bytes(file))).project_name, "Changed");
    EXPECT_EQ(state.on_plexa_project_file(Json::object())["unsavedChanges"], false);
}

// Saves that reuse what the last one wrote of unchanged sets: the file reads back as the project
// each time, whatever was added, changed or removed between saves, and after a restart.
TEST(ProjectState, EachSaveReadsBackAsTheProjectAsSetsComeChangeAndGo) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    // Builds a set with the given number of file records and nothing on disk behind them. Its
    // contents follow from the two numbers alone, so set(2, 3000) can be told from set(3, 3000) by
    // every id and path. The sizes run up from 6000.
    auto set = [](int n, int files) {
        DonorRecord donor;
        donor.id = "donor_" + std::to_string(n);
        donor.name = "Set " + std::to_string(n);
        donor.root_path = "/sets/" + std::to_string(n);
        for (int f = 0; f < files; ++f)
            donor.ksf_files.push_back(FileRecord{"file_" + std::to_string(n) + "_" + std::to_string(f), donor.id,
                                                 donor.root_path + "/S" + std::to_string(f) + ".KSF",
                                                 "S" + std::to_string(f) + ".KSF", "S" + std::to_string(f) + ".KSF",
                                                 ".ksf", 6000 + f, "2025-01-01T00:00:00+00:00", std::nullopt});
        return donor;
    };
    // The order matters, because each change works on the project the one before it left. Three
    // sets of 3000 files come first, then a set is added, one file inside the second is altered,
    // the first set goes and the rest move up, the name alone changes, and at last nothing does.
    const std::vector<std::pair<const char*, std::function<void(Project&)>>> changes = {
        {"three sets", [&](Project& p) { p.donor_records = {set(1, 3000), set(2, 3000), set(3, 3000)}; }},
        {"a fourth", [&](Project& p) { p.donor_records.push_back(set(4, 3000)); }},
        {"a file of the second changed", [](Project& p) { p.donor_records[1].ksf_files.edit()[10].size = 1; }},
        {"the first removed", [](Project& p) { p.donor_records.erase(p.donor_records.begin()); }},
        {"renamed", [](Project& p) { p.project_name = "Renamed"; }},
        {"nothing", [](Project&) {}},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change(rig.project());
        // A part kept from the save before and wrongly used again would come back here as old
        // contents. The comparison covers the whole project, so it would be seen whichever set it
        // came from.
        state.save();
        EXPECT_EQ(working_file(rig.data()), rig.project());
    }
    // A copy, because the restart replaces the rig's project with the one it loads from disk.
    const Project saved = rig.project();
    rig.restart();
    EXPECT_EQ(rig.project(), saved);
}

TEST(ProjectState, TheProjectFileRecordOutlivesARestart) {
    ServiceRig rig;
    fs::path file = rig.temp / "Kept.psproj";
    rig.project().project_name = "Kept";
    rig.state().on_plexa_save_as(path_param(file.string()));
    // Save As leaves the project saved. Marking it again gives the record both a file and the
    // unsaved flag, so the restart has to bring back two values that are not the defaults.
    rig.state().mark_unsaved();
    rig.restart();
    EXPECT_EQ(rig.project().project_name, "Kept");
    EXPECT_EQ(rig.state().on_plexa_project_file(Json::object()),
              Json::object({{"path", file.string()}, {"name", "Kept.psproj"}, {"unsavedChanges", true},
                            {"nextUndo", nullptr}, {"nextRedo", nullptr}}));
    // The history lives in memory alone, which is also why nextUndo and nextRedo are null above.
    EXPECT_EQ(rig.state().undo_steps(), 0u);
}

// The rig is started with false, that is without a signed-in session. Any handler that looked at
// its parameters first would answer with some other refusal.
TEST(ProjectState, RequestsNeedASignedInSession) {
    ServiceRig rig(false);
    // The handlers are called directly, past the request loop, so the session check that is tested
    // lies in the handlers themselves.
    const std::pair<const char*, Handler> handlers[] = {
        {"plexa.save", &ProjectState::on_plexa_save},       {"plexa.save_as", &ProjectState::on_plexa_save_as},
        {"project.new", &ProjectState::on_project_new},     {"plexa.project_file", &ProjectState::on_plexa_project_file},
        {"plexa.undo", &ProjectState::on_plexa_undo},       {"plexa.redo", &ProjectState::on_plexa_redo},
        {"plexa.open", &ProjectState::on_plexa_open},
    };
    for (const auto& [method, handler] : handlers) {
        SCOPED_TRACE(method);
        // The same path goes to all seven, also to those that take none. Save As and Open would
        // act on "/x" if the session were not checked first.
        EXPECT_EQ(outcome(rig, handler, path_param("/x")), "AuthError: Not signed in.");
    }
    // The refusals must leave no trace: no working project is written, no replacement is announced
    // and no state report is made.
    EXPECT_FALSE(fs::exists(rig.data() / PROJECT_FILE));
    EXPECT_TRUE(rig.replaced.empty());
    EXPECT_TRUE(rig.reported.empty());
}

// Fills the history one step past its limit, takes back what is left, and then makes a new change
// to see the redo side emptied.
TEST(ProjectState, UndoKeepsFiftyStepsAndACommitEmptiesRedo) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    for (int i = 0; i < 51; ++i) {
        rig.project().project_name = "step " + std::to_string(i);
        // The snapshot is taken before the project changes, so "change i" leads back to "step i".
        // After the loop the project stands at "step 51", and 51 commits have been made for 50
        // places.
        state.commit_undo(state.snapshot(), "change " + std::to_string(i));
        rig.project().project_name = "step " + std::to_string(i + 1);
    }
    EXPECT_EQ(state.undo_steps(), UNDO_LIMIT);
    EXPECT_EQ(UNDO_LIMIT, 50u);
    EXPECT_TRUE(state.unsaved());
    // The labels come back from "change 50" down to "change 1". "change 0" was the oldest and had
    // to make room for the last commit, so the project can't get back to "step 0".
    for (int i = 50; i >= 1; --i) {
        SCOPED_TRACE(i);
        Json reply = state.on_plexa_undo(Json::object());
        EXPECT_EQ(reply["undone"], "change " + std::to_string(i));
        EXPECT_EQ(rig.project().project_name, "step " + std::to_string(i));
    }
    EXPECT_EQ(outcome(rig, &ProjectState::on_plexa_undo), "ValueError: Nothing to undo.");
    // Each step taken back has become a redo step. The project is at "step 1" now, so one redo
    // must lead to "step 2" and not to the far end.
    EXPECT_EQ(state.redo_steps(), 50u);
    state.on_plexa_redo(Json::object());
    EXPECT_EQ(rig.project().project_name, "step 2");
    // A new change starts from "step 2", and the 49 redo steps still left belong to a line of
    // changes that no longer applies. They are dropped, and a redo is refused.
    state.commit_undo(state.snapshot(), "fresh");
    EXPECT_EQ(state.redo_steps(), 0u);
    EXPECT_EQ(outcome(rig, &ProjectState::on_plexa_redo), "ValueError: Nothing to redo.");
}

TEST(ProjectState, UndoAndRedoAnswerWithTheStateReportAndAreAuditedWithTheirLabels) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    // The rig's state report is replaced by one that hands back the parameters it was asked with,
    // so the replies show what undo and redo passed on.
    rig.report = [](const Json& params) { return Json::object({{"asked", params}}); };
    // The first commit has no label and the second has one, so the test covers both the reply and
    // the audit words for a step without a name.
    state.commit_undo(state.snapshot());
    state.commit_undo(state.snapshot(), "Renamed a slot");
    // With no Set List in the request the report is asked for "000". The label is added to the
    // report's own answer, not sent in its place.
    EXPECT_EQ(state.on_plexa_undo(Json::object()),
              Json::parse(R"({"asked": {"targetSetList": "000"}, "undone": "Renamed a slot"})"));
    // A step without a label is answered with an empty string, while the audit below uses general
    // words for it.
    EXPECT_EQ(state.on_plexa_undo(Json::object())["undone"], "");
    // A number is a valid Set List here and goes on to the report unchanged, as 5 and not as text.
    EXPECT_EQ(state.on_plexa_redo(Json::object({{"targetSetList", 5}})),
              Json::parse(R"({"asked": {"targetSetList": 5}, "redone": ""})"));
    // A null Set List counts as one left out, so the default "000" takes its place.
    EXPECT_EQ(state.on_plexa_undo(Json::object({{"targetSetList", nullptr}}))["asked"],
              Json::object({{"targetSetList", "000"}}));
    // A Set List of the wrong type is refused before the step is taken back.
    const std::size_t redo_before = state.redo_steps();
    // The handler is called directly, since outcome() would turn the fault into text. The redo
    // count on the next line shows that the step was not used up.
    EXPECT_THROW(state.on_plexa_redo(Json::object({{"targetSetList", Json::array()}})), ValueError);
    EXPECT_EQ(state.redo_steps(), redo_before);
    // Three undos and one redo made four reports. The refused redo made none, nor does it appear
    // among the audit events compared next.
    EXPECT_EQ(rig.reported.size(), 4u);
    EXPECT_EQ(audit_summaries(rig.host(), 4),
              (std::vector<std::string>{"plexa_undo PROJECT Undo: last Plexa change", "plexa_redo PROJECT Redo: Plexa change",
                                        "plexa_undo PROJECT Undo: last Plexa change",
                                        "plexa_undo PROJECT Undo: Renamed a slot"}));
    // Undo and redo change the contents of the project in place, so no replacement is announced.
    EXPECT_TRUE(rig.replaced.empty());
}

// Starting a new project keeps what belongs to the keyboard and the imported sets and drops the
// patches and the link to the file. The undo then brings the contents back but not that link.
TEST(ProjectState, NewProjectKeepsTheKeyboardAndUndoBringsBackItsContentsNotItsFile) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    rig.project() = named("Before", 2);
    rig.project().output.target_device = "duderu2";
    rig.project().output.target_chosen = true;
    rig.project().add_donor_record("/sets/A", "A").set_layout["provenance_package_id"] = "pkg-a";
    // The package id was written straight into the project, past the lookup of sets, so the lookup
    // has to be built again before it can find "pkg-a".
    state.sets().rebuild();
    fs::path file = rig.temp / "Before.psproj";
    state.on_plexa_save_as(path_param(file.string()));

    EXPECT_EQ(state.on_project_new(Json::object())["projectName"], "My Plexa");
    EXPECT_EQ(rig.replaced, std::vector<ProjectReplaced>{ProjectReplaced::New});
    // The device and the fact that it was chosen are taken over from the old project, so the user
    // need not choose again.
    EXPECT_EQ(rig.project().output.target_device, "duderu2");
    EXPECT_TRUE(rig.project().output.target_chosen);
    // The sets imported stay, held as the new project's.
    ASSERT_EQ(rig.project().donor_records.size(), 1u);
    EXPECT_EQ(rig.project().donor_records[0].name, "A");
    // Addresses are compared, not values: the lookup must point at the record inside the new
    // project. A pointer kept from the old one could compare equal in value and still be stale.
    EXPECT_EQ(state.sets().loaded_donor("pkg-a"), &rig.project().donor_records[0]);
    // The set is also in the working project on disk, so it would be there after a restart.
    EXPECT_EQ(working_file(rig.data()).donor_records.size(), 1u);
    EXPECT_TRUE(rig.project().patches.empty());
    EXPECT_EQ(rig.project().target_set_lists.size(), 1u);
    // The new project counts as saved although it has no file, and the step back to the old one is
    // already in the history.
    EXPECT_EQ(state.on_plexa_project_file(Json::object()),
              Json::parse(R"({"path": "", "name": "", "unsavedChanges": false, "nextUndo": "Started a new set",
                              "nextRedo": null})"));
    EXPECT_EQ(working_file(rig.data()).project_name, "My Plexa");

    EXPECT_EQ(state.on_plexa_undo(Json::object())["undone"], "Started a new set");
    EXPECT_EQ(rig.project().project_name, "Before");
    // The undo replaced the project's records, so the lookup must find the set among those it
    // brought back.
    ASSERT_NE(state.sets().loaded_donor("pkg-a"), nullptr);
    // The file stays the one the title names (none since the new set): a Save never writes the
    // earlier file unasked.
    Json after = state.on_plexa_project_file(Json::object());
    EXPECT_EQ(after["path"], "");
    // The contents of "Before" are back and no file is named for them, so they count as unsaved
    // even though Before.psproj still holds them.
    EXPECT_EQ(after["unsavedChanges"], true);
    EXPECT_EQ(after["nextRedo"], "Started a new set");
    EXPECT_EQ(rig.replaced.size(), 1u);  // undo restores a step; it replaces nothing
}

// The form of the file is told from its contents and not from its name: a sealed project opens
// with capital letters in its extension and with no extension at all.
TEST(ProjectState, OpenTakesSealedAndPlainProjects) {
    struct Case {
        const char* name;
        std::string file;
        std::function<void(const fs::path&)> write;
        std::string remembered;
    };
    const Case cases[] = {
        {"plain JSON", "Live.json", [](const fs::path& p) { write_file(p, dump_json(named("Live", 2).to_dict())); },
         "Live.json"},
        {"sealed, capital extension", "Set.PSPROJ", [](const fs::path& p) { write_sealed(p, named("Live", 2)); },
         "Set.PSPROJ"},
        {"no extension", "Live", [](const fs::path& p) { write_sealed(p, named("Live", 2)); }, "Live"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        ProjectState& state = rig.state();
        // A different project is loaded first, so the checks on "Live" can't pass on what was
        // there before the open.
        rig.project() = named("Earlier");
        fs::path path = rig.temp / c.file;
        c.write(path);
        // Blanks are put around the path, and the reply must name the file without them.
        Json reply = state.on_plexa_open(path_param("  " + path.string() + " "));
        // named("Live", 2) holds three patches, one of them without a slot. The reply counts two
        // placements, those that have one.
        EXPECT_EQ(reply, Json::object({{"path", path.string()},
                                       {"projectName", "Live"},
                                       {"projectFile", (rig.temp / c.remembered).string()},
                                       {"placements", 2}}));
        EXPECT_EQ(rig.replaced, std::vector<ProjectReplaced>{ProjectReplaced::Opened});
        // Opening also writes the working project, so a restart would find the opened one, and the
        // project counts as saved right away.
        EXPECT_EQ(working_file(rig.data()).project_name, "Live");
        EXPECT_EQ(state.on_plexa_project_file(Json::object())["unsavedChanges"], false);
        // The audit names the file without its folder, so the user's path is not written there.
        EXPECT_EQ(audit_summaries(rig.host(), 1),
                  std::vector<std::string>{"plexa_open PROJECT Opened project 'Live' from " + c.file});
        // The file opened starts its own history: nothing from before it is taken back into it.
        EXPECT_EQ(state.on_plexa_project_file(Json::object())["nextUndo"], Json());
        EXPECT_EQ(outcome(rig, &ProjectState::on_plexa_undo), "ValueError: Nothing to undo.");
        EXPECT_EQ(rig.project().project_name, "Live");
        // The opened file becomes the project's file under the name it has, whatever its
        // extension, so a Save goes back to where it came from.
        EXPECT_EQ(state.project_file(), rig.temp / c.remembered);
    }
}

// Every case must leave the loaded project, its history and its missing file link as they were,
// and announce no replacement. The words of the refusals are compared too, and they name neither
// the path nor the contents of the file.
TEST(ProjectState, ARefusedOpenChangesNothing) {
    struct Case {
        const char* name;
        std::function<Json(const fs::path&)> params;
        std::string outcome;
    };
    // The cases go from the path to the contents: no path, nothing there, a file or a folder in
    // the wrong place, then files that can be read but hold no project. The broken container gives
    // its length, 11 bytes, so that the NUL after the first seven is written too.
    const Case cases[] = {
        {"no path", [](const fs::path&) { return Json::object(); }, "ValueError: Choose a project file to open."},
        {"blank path", [](const fs::path&) { return path_param("   "); }, "ValueError: Choose a project file to open."},
        {"nothing there", [](const fs::path& t) { return path_param((t / "none.psproj").string()); },
         "ValueError: The project file could not be found."},
        // A password pasted into the name must not come back in the words.
        {"nothing there, a secret in its name", [](const fs::path& t) {
             return path_param((t / "hunter2-secret" / "pw=hunter2.psproj").string());
         },
         "ValueError: The project file could not be found."},
        {"a file where a folder of the way should be", [](const fs::path& t) {
             write_file(t / "notes.txt", "a file");
             return path_param((t / "notes.txt" / "one.psproj").string());
         },
         "ValueError: The project file could not be found."},
        {"not a project", [](const fs::path& t) {
             write_file(t / "photo.psproj", "\x89PNG not json");
             return path_param((t / "photo.psproj").string());
         },
         "ValueError: That file is not a Plexa Studio project: not a Plexa Studio project file"},
        {"a broken container", [](const fs::path& t) {
             write_file(t / "cut.psproj", std::string("PSPROJ2\0abc", 11));
             return path_param((t / "cut.psproj").string());
         },
         "ValueError: That file is not a Plexa Studio project: project file is truncated"},
        // A project file cut short, or garbled, is told as damaged, never in the JSON library's words.
        {"a project file cut short", [](const fs::path& t) {
             write_file(t / "cut.json", "{\"project_name\": \"Gig\", \"patches\": [");
             return path_param((t / "cut.json").string());
         },
         "ValueError: That file is not a Plexa Studio project: the project file is damaged (its text breaks off or "
         "is garbled), so it cannot be opened. Open a copy of it you saved before, if you keep one"},
        {"a garbled project file", [](const fs::path& t) {
             write_file(t / "garbled.psproj", "  {\"project_name\": \"Gig\" \"patches\": []}");
             return path_param((t / "garbled.psproj").string());
         },
         "ValueError: That file is not a Plexa Studio project: the project file is damaged (its text breaks off or "
         "is garbled), so it cannot be opened. Open a copy of it you saved before, if you keep one"},
        {"a JSON document that is no project", [](const fs::path& t) {
             write_file(t / "list.json", "{\"donor_records\": 5}");
             return path_param((t / "list.json").string());
         },
         "ValueError: That file is not a Plexa Studio project: %"},
        {"a folder", [](const fs::path& t) {
             fs::create_directories(t / "Set.psproj");
             return path_param((t / "Set.psproj").string());
         },
         "ValueError: That is a folder, not a project file. Choose the project's .psproj file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        ProjectState& state = rig.state();
        rig.project() = named("Earlier", 1);
        // One step is committed beforehand, so the test can tell a kept history from one that an
        // open emptied too early.
        state.commit_undo(state.snapshot(), "one");
        std::string refused = outcome(rig, &ProjectState::on_plexa_open, c.params(rig.temp.path()));
        std::string expected = c.outcome;
        // A "%" at the end of an expected outcome means that the words after "project: " are left
        // open. Everything up to the mark must match.
        if (auto mark = expected.find('%'); mark != std::string::npos) {
            if (mark + 1 == expected.size() && expected.find("project: ") != std::string::npos) {
                expected.erase(mark);
                EXPECT_TRUE(refused.starts_with(expected)) << refused;
                // The start has been checked, so the refusal is made its own expected text and the
                // common comparison below passes for this case.
                expected = refused;
            } else {
                expected.replace(mark, 1, rig.temp.path().string());
            }
        }
        EXPECT_EQ(refused, expected);
        EXPECT_EQ(rig.project().project_name, "Earlier");
        // The step is still there. An open that succeeds starts a new history, so the old one may
        // be dropped only once nothing can be refused any more.
        EXPECT_EQ(state.undo_steps(), 1u);
        EXPECT_FALSE(state.project_file().has_value());
        EXPECT_TRUE(rig.replaced.empty());
    }
}

// A record of the wrong kind is refused in words that never repeat what the file held.
TEST(ProjectState, ARefusedProjectRecordIsNotQuoted) {
    ServiceRig rig;
    // The list of sets holds a piece of text where a record belongs. The text looks like a
    // password, so any message that quoted it would be caught by the search for "hunter2".
    write_file(rig.temp / "odd.psproj", "{\"project_name\": \"Gig\", \"donor_records\": [\"pw=hunter2\"]}");
    std::string refused = outcome(rig, &ProjectState::on_plexa_open, path_param((rig.temp / "odd.psproj").string()));
    // Just the fixed start of the sentence is compared. What follows may say what is wrong, as
    // long as the second check finds nothing of the file in it.
    EXPECT_TRUE(refused.starts_with("ValueError: That file is not a Plexa Studio project: ")) << refused;
    EXPECT_EQ(refused.find("hunter2"), std::string::npos) << refused;
}

// A project from another computer carries package ids of that computer's database. The open keeps
// an id this database knows and gives a set with an unknown one a row of its own here.
TEST(ProjectState, OpenLinksEverySetToThisComputersDatabase) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    write_file(rig.temp / "sets" / "A" / "A.PCG", "pcg bytes");
    // B is recorded in this database beforehand and its id goes into the project, so it stands for
    // the set that is already known.
    std::string known = rig.host().db().add_source_package({.name = "B", .root_path = "/sets/B"});
    Project opened = named("Shared");
    // The id "elsewhere" has no row in this database, so it stands for one that came from another
    // computer. The set's folder does exist, with one file in it.
    opened.add_donor_record((rig.temp / "sets" / "A").string(), "A").set_layout["provenance_package_id"] = "elsewhere";
    // The file is described from the one written above.
    // AnOpenThatFailsPartWayLeavesTheEngineOnItsProject shows the other side: a described file
    // that is not on disk makes the open fail.
    opened.donor_records.back().pcg_files.push_back(
        testkit::described_file(rig.temp / "sets" / "A" / "A.PCG", rig.temp / "sets" / "A", opened.donor_records.back().id));
    opened.add_donor_record("/sets/B", "B").set_layout["provenance_package_id"] = known;
    write_sealed(rig.temp / "Shared.psproj", opened);

    state.on_plexa_open(path_param((rig.temp / "Shared.psproj").string()));
    std::string recorded = provenance_package_id(rig.project().donor_records[0]);
    // A was given a new id, while B below keeps the one it came with.
    EXPECT_NE(recorded, "elsewhere");
    EXPECT_EQ(provenance_package_id(rig.project().donor_records[1]), known);
    // The new id has to reach the working project on disk as well. Otherwise the next start would
    // find "elsewhere" again and the link would be lost.
    EXPECT_EQ(provenance_package_id(working_file(rig.data()).donor_records[0]), recorded);
    // Both sets are found under the ids valid here, and the pointers lead to the records of the
    // project now loaded.
    EXPECT_EQ(state.sets().loaded_donor(recorded), &rig.project().donor_records[0]);
    EXPECT_EQ(state.sets().loaded_donor(known), &rig.project().donor_records[1]);
    Statement count(rig.host().db().conn(), "SELECT COUNT(*) FROM source_package");
    ASSERT_TRUE(count.step());
    // One row was there for B and one was added for A. A third would mean that the known set had
    // been recorded twice.
    EXPECT_EQ(count.column_int(0), 2);
}

// The file itself is a sound project and passes the first checks. The failure comes later, when
// the set it names is linked to the database, and by then the open has begun its work.
TEST(ProjectState, AnOpenThatFailsPartWayLeavesTheEngineOnItsProject) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    rig.project() = named("Earlier", 1);
    // "Earlier" is saved first, so the working project on disk can show whether the failed open
    // wrote over it.
    state.save();
    Project opened = named("Broken");
    DonorRecord& donor = opened.add_donor_record("/nowhere/A", "A");
    FileRecord pcg;
    pcg.id = "file_1";
    pcg.donor_record_id = donor.id;
    // Nothing stands at this path. The set brings no package id either, so it has to be recorded
    // anew, and its file is looked for on disk.
    pcg.path = "/nowhere/A/A.PCG";
    pcg.name = "A.PCG";
    pcg.extension = ".pcg";
    donor.pcg_files.push_back(pcg);
    write_sealed(rig.temp / "Broken.psproj", opened);

    // The request loop prefixes "internal error: " to the message of this internal fault.
    EXPECT_EQ(outcome(rig, &ProjectState::on_plexa_open, path_param((rig.temp / "Broken.psproj").string())),
              "FileNotFoundError: [Errno 2] No such file or directory: '/nowhere/A/A.PCG'");
    EXPECT_EQ(rig.project().project_name, "Earlier");
    EXPECT_EQ(working_file(rig.data()).project_name, "Earlier");
    // A failed open neither adds a step nor leaves the link to the file it could not open.
    EXPECT_EQ(state.undo_steps(), 0u);
    EXPECT_FALSE(state.project_file().has_value());
    // The attempt stays in the audit even though the project was put back. The ending in brackets
    // names the kind of the fault, which tells it from an open that succeeded.
    EXPECT_EQ(audit_summaries(rig.host(), 1), std::vector<std::string>{"plexa_open PROJECT Opened project 'Broken' from "
                                                                       "Broken.psproj [failed: FileNotFoundError]"});
}

// A new project is saved to the data folder as part of the request. When that save fails, the old
// project must be back in memory with its sets and its history, not just left on disk.
TEST(ProjectState, ANewProjectThatCannotBeSavedLeavesTheOldOne) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    rig.project() = named("Kept", 1);
    rig.project().add_donor_record("/sets/A", "A").set_layout["provenance_package_id"] = "pkg-a";
    state.sets().rebuild();
    state.save();
    // The data folder loses its write permission after "Kept" was saved, so the save of the new
    // project is the step that fails.
    fs::permissions(rig.data(), fs::perms::owner_read | fs::perms::owner_exec);
    std::string refused;
    {
        testkit::PermissionsEnforced enforced;
        refused = outcome(rig, &ProjectState::on_project_new);
    }
    // The permissions are given back before the checks, which read the working project in that
    // folder.
    fs::permissions(rig.data(), fs::perms::owner_all);
    EXPECT_TRUE(refused.starts_with("PermissionError: ")) << refused;
    EXPECT_EQ(rig.project().project_name, "Kept");
    // The lookup of sets must work again for the old project, or it would be loaded with sets that
    // can't be found.
    EXPECT_NE(state.sets().loaded_donor("pkg-a"), nullptr);
    EXPECT_EQ(state.undo_steps(), 0u);
    EXPECT_EQ(working_file(rig.data()).project_name, "Kept");
}

// Four things have to come back after a failure: the project, the lookup of its sets, the undo
// history and the working project on disk. The function changes all four before it throws.
TEST(ProjectState, RestoringOnFailurePutsProjectSetsAndHistoryBack) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    rig.project() = named("Kept", 1);
    rig.project().add_donor_record("/sets/A", "A").set_layout["provenance_package_id"] = "pkg-a";
    state.sets().rebuild();
    state.save();
    // One step from before the call, so the test can tell that the step made inside it is taken
    // off again and this one is kept.
    state.commit_undo(state.snapshot(), "one");
    EXPECT_THROW(state.restoring_on_failure([&] {
        state.commit_undo(state.snapshot(), "two");
        rig.project() = named("Changed", 3);
        state.sets().forget();
        // This save succeeds, so "Changed" is already on disk when the fault is thrown. Putting
        // back the memory alone would leave the wrong project for the next start.
        state.save();
        throw ValueError("part way");
    }),
                 ValueError);
    EXPECT_EQ(rig.project().project_name, "Kept");
    // named("Kept", 1) has one placed patch and one without a slot, hence two. named("Changed", 3)
    // would have four.
    EXPECT_EQ(rig.project().patches.size(), 2u);
    EXPECT_NE(state.sets().loaded_donor("pkg-a"), nullptr);
    EXPECT_EQ(working_file(rig.data()).project_name, "Kept");
    EXPECT_EQ(state.undo_steps(), 1u);
    // The step that is left is the one from before the call, not the "two" committed inside it.
    EXPECT_EQ(state.on_plexa_undo(Json::object())["undone"], "one");

    // Without a fault the value of the function is handed through and its change stays. The
    // restoring happens on failure alone.
    EXPECT_EQ(state.restoring_on_failure([&] {
        rig.project().project_name = "Done";
        return 7;
    }),
              7);
    EXPECT_EQ(rig.project().project_name, "Done");
}

// An audited change touches the database, the project, the lookup of sets, the working file and
// the history. The test makes it succeed once and fail at two points, early and late, and expects
// either all of it or none.
TEST(ProjectState, AnAuditedChangeIsAllOrNothing) {
    enum class Fails { Nowhere, InTheChange, AtTheSave };
    struct Case {
        const char* name;
        Fails fails;
        const char* refusal;  // "" for a success
    };
    const Case cases[] = {
        {"success", Fails::Nowhere, ""},
        {"the change fails", Fails::InTheChange, "ValueError: That slot is taken."},
        {"the save fails", Fails::AtTheSave, "PermissionError: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        ProjectState& state = rig.state();
        OriginStore& db = rig.host().db();
        rig.project() = named("Kept", 1);
        state.save();
        state.commit_undo(state.snapshot(), "one");
        // Two objects are recorded before the change. One gets a placement inside it and the other
        // is deleted, so the rollback is tested on an added row and on a removed one.
        const std::string object = db.add_object({.object_type = "Program", .name = "Piano"});
        const std::string dropped = db.add_object({.object_type = "Program", .name = "Organ"});
        // Counts the rows of a table. The table name is put into the SQL text because a name can't
        // be bound as a parameter; the names come from this test alone.
        auto rows = [&](const char* table) {
            Statement count(db.conn(), std::string("SELECT COUNT(*) FROM ") + table);
            EXPECT_TRUE(count.step());
            return count.column_int(0);
        };

        std::string seen;
        std::string refused;
        // Just the last case takes the write permission away. The change itself then goes through
        // and the save after it is what fails.
        if (c.fails == Fails::AtTheSave) fs::permissions(rig.data(), fs::perms::owner_read | fs::perms::owner_exec);
        try {
            // An optional lets this one case hold the object for the length of the try block and
            // release it even when the call throws, while the other cases never make one.
            std::optional<testkit::PermissionsEnforced> enforced;
            if (c.fails == Fails::AtTheSave) enforced.emplace();
            std::string txn = state.audited_change(
                "plexa_place", {.summary = "Placed 'Piano'", .target_ref = "SETLIST 000/001"},
                [&](const std::string& id) -> std::optional<std::string> {
                    // The id is kept outside the function, so the transaction's row can be looked
                    // up after a failure too, when audited_change returns nothing.
                    seen = id;
                    db.add_placement({.object_id = object, .dest_kind = "SETLIST", .transaction_id = id});
                    Statement(db.conn(), "DELETE FROM object WHERE id = ?").bind_all(dropped).run();
                    rig.project() = named("Changed", 3);
                    state.sets().forget();
                    // Thrown last, after the rows and the project have been changed, so there is
                    // something of every kind to put back.
                    if (c.fails == Fails::InTheChange) throw ValueError("That slot is taken.");
                    // The returned text becomes the label of the undo step, as the success case
                    // checks. It is a different text from the summary, which goes to the audit.
                    return "Placed Piano";
                });
            EXPECT_EQ(txn, seen);
        } catch (const std::exception& fault) {
            refused = std::string(fault_type_name(fault)) + ": " + fault.what();
        }
        // Done for all the cases before any check reads the data folder. For a folder that was
        // never locked it changes nothing that matters.
        fs::permissions(rig.data(), fs::perms::owner_all);
        EXPECT_TRUE(refused.starts_with(c.refusal)) << refused;
        // The check above passes for any text when the expected refusal is "", since every string
        // starts with the empty one. This one makes sure that a success really gave no refusal.
        EXPECT_EQ(refused.empty(), c.fails == Fails::Nowhere) << refused;
        ASSERT_FALSE(seen.empty());
        // A transaction left open would swallow the next writes, so it must be closed on success
        // and after either failure.
        EXPECT_FALSE(db.conn().in_transaction());

        Statement committed(db.conn(), "SELECT committed_at FROM op_transaction WHERE id = ?");
        committed.bind_all(seen);
        // The row of the transaction is there in every case. Whether the change took hold is told
        // by committed_at, which stays NULL after a failure.
        ASSERT_TRUE(committed.step());
        if (c.fails == Fails::Nowhere) {
            EXPECT_EQ(rig.project().project_name, "Changed");
            EXPECT_EQ(working_file(rig.data()).project_name, "Changed");
            EXPECT_EQ(rows("placement"), 1);
            // Of the two objects one was deleted inside the change, so one is left.
            EXPECT_EQ(rows("object"), 1);
            EXPECT_FALSE(committed.is_null(0));
            // The step "one" from before and the step of this change. Taking the newer one back
            // must lead to "Kept" again.
            EXPECT_EQ(state.undo_steps(), 2u);
            EXPECT_EQ(state.on_plexa_undo(Json::object())["undone"], "Placed Piano");
            EXPECT_EQ(rig.project().project_name, "Kept");
            continue;
        }
        EXPECT_EQ(rig.project().project_name, "Kept");
        EXPECT_EQ(rig.project().patches.size(), 2u);
        EXPECT_EQ(working_file(rig.data()).project_name, "Kept");
        // The working file is checked beside the project in memory, because a failure at the save
        // must not leave half of the new contents there.
        EXPECT_EQ(working_file(rig.data()).patches.size(), 2u);
        EXPECT_EQ(rows("placement"), 0);
        // The deleted object is back and, by the check above, the added placement is gone: the
        // database was rolled back as a whole.
        EXPECT_EQ(rows("object"), 2);
        EXPECT_TRUE(committed.is_null(0));
        EXPECT_EQ(state.undo_steps(), 1u);
        // The failed change must not turn up as a step to redo, which would offer the user
        // something that never happened.
        EXPECT_EQ(state.redo_steps(), 0u);
        const std::string audited = audit_summaries(rig.host(), 1).front();
        // The record of the failed attempt survives the rollback, with its target and summary and
        // an ending that marks it as failed.
        EXPECT_TRUE(audited.starts_with("plexa_place SETLIST 000/001 Placed 'Piano' [failed")) << audited;
        // "one" is still the step to take back, so the history was neither lengthened nor emptied
        // by the failure.
        EXPECT_EQ(state.on_plexa_undo(Json::object())["undone"], "one");
    }
}

// Removing a set deletes rows of the database that the project's own text does not hold. The undo
// step therefore carries them along, and undo and redo have to put them in and take them out
// together with the project.
TEST(ProjectState, RemovedSetRowsComeBackWithTheirObjectLinks) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    OriginStore& db = rig.host().db();
    // "Kept" is never removed. It is there to show at the end that the restoring touched no set
    // but the one it was meant for.
    std::string kept = db.add_source_package({.name = "Kept", .root_path = "/sets/kept"});
    std::string gone = db.add_source_package({.name = "Gone", .root_path = "/sets/gone", .notes = "n\u00e9"});
    std::string file = db.add_source_file({.package_id = gone, .filename = "G.PCG", .full_path = "/sets/gone/G.PCG",
                                           .file_type = "pcg", .size_bytes = 12, .sha256 = "ab"});
    // The object refers to the file of the set. It stays when the set goes and loses just that
    // link, so the link has to be remembered by itself.
    std::string object = db.add_object({.source_file_id = file, .object_type = "Program", .name = "Keys"});
    // Taken before anything is deleted, since the rows can't be read afterwards. The id "nothing"
    // has no row and adds none, without being refused.
    Json rows = state.removed_set_rows({gone, "nothing"});
    ASSERT_EQ(rows["source_package"].size(), 1u);
    ASSERT_EQ(rows["source_file"].size(), 1u);
    EXPECT_EQ(rows["object_links"], Json::parse("[{\"id\": \"" + object + "\", \"source_file_id\": \"" + file + "\"}]"));
    // An empty list of ids gives the same three keys with empty lists, so whoever reads the result
    // need not ask whether a key is there.
    EXPECT_EQ(dump_json(state.removed_set_rows({})), R"({"source_package": [], "source_file": [], "object_links": []})");

    // The link is cleared first, then the file goes and then its package, so that at no point does
    // a row refer to one that has been deleted.
    db.conn().exec("UPDATE object SET source_file_id = NULL");
    db.conn().exec("DELETE FROM source_file");
    db.conn().exec("DELETE FROM source_package WHERE name = 'Gone'");
    rig.project() = named("Without Gone");
    std::string snapshot = named("With Gone").to_json_text();
    Json document = parse_json(snapshot);
    // The rows travel inside the snapshot, under a key of their own beside the project's fields,
    // so the history needs no second place to keep them.
    document[RESTORE_ROWS_KEY] = rows;
    EXPECT_EQ(std::string(RESTORE_ROWS_KEY), "_restoreRemovedSetRows");
    state.commit_undo(dump_json(document), "Removed Gone");
    // A plain step on top of the removal, so the one with the rows is reached as the second of two
    // undos and has to keep them while it waits.
    state.commit_undo(state.snapshot(), "later");
    state.on_plexa_undo(Json::object());
    EXPECT_EQ(state.on_plexa_undo(Json::object())["undone"], "Removed Gone");
    EXPECT_EQ(rig.project().project_name, "With Gone");
    // The rows read back equal to those saved, with the same ids, so the object's link and any
    // other reference by id hold again.
    EXPECT_EQ(state.removed_set_rows({gone}), rows);
    // Redone, the removal takes the rows out again; undone once more, they come back as they were.
    EXPECT_EQ(state.redo_steps(), 2u);
    EXPECT_EQ(state.on_plexa_redo(Json::object())["redone"], "Removed Gone");
    EXPECT_EQ(rig.project().project_name, "Without Gone");
    // All three lists are empty: with the file's row gone there is no link to find either. The
    // object itself is looked up next.
    EXPECT_EQ(dump_json(state.removed_set_rows({gone})), R"({"source_package": [], "source_file": [], "object_links": []})");
    {
        Statement link(db.conn(), "SELECT source_file_id FROM object WHERE id = ?");
        link.bind(1, object);
        ASSERT_TRUE(link.step());
        // The object is still there after the redo and its link is NULL, just as the three
        // statements above had left it.
        EXPECT_TRUE(link.is_null(0));
    }
    // The second round shows that the redo kept the rows for the next undo. If they were handed
    // over just once, they would be missing here.
    EXPECT_EQ(state.on_plexa_undo(Json::object())["undone"], "Removed Gone");
    EXPECT_EQ(state.removed_set_rows({gone}), rows);
    EXPECT_EQ(state.on_plexa_redo(Json::object())["redone"], "Removed Gone");
    // The step above the removal is still in place after the rounds of undo and redo, so the order
    // of the history has held.
    EXPECT_EQ(state.on_plexa_redo(Json::object())["redone"], "later");
    Statement count(db.conn(), "SELECT COUNT(*) FROM source_package WHERE id = ?");
    count.bind(1, kept);
    ASSERT_TRUE(count.step());
    // The other set still has its single row, neither deleted with the removed one nor added a
    // second time.
    EXPECT_EQ(count.column_int(0), 1);
}

}  // namespace
}  // namespace quorvex
