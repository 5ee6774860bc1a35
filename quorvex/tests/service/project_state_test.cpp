// The project state service inside one engine host: the user's project file, undo and redo,
// opening project files and what a failing request leaves behind.
#include "service/project_state.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/project/project_bundle.hpp"
#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "service/engine_host.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_io.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

// Drives one engine over a fresh temp folder and checks three places after each step: the JSON
// reply, the engine's own state and the files on disk. Tests usually set the engine's project,
// undo entries or loaded sets directly through `->`, send a request as a JSON line, then compare
// the results. The constructor starts the engine and signs in, so a test can send requests at
// once. `temp` is declared before `host`, so the engine is destroyed while its data folder still
// exists.
struct Host {
    TempDir temp;
    std::unique_ptr<EngineHost> host;

    Host() { start(); }
    void start() {
        // The old engine goes first: a plain assignment would build the new one while the old one
        // was still alive on the same data folder.
        host.reset();
        host = std::make_unique<EngineHost>(temp / "data", std::nullopt, EngineHostTestHooks{AuthStoreOptions{{}, 1000}});
        // The project requests answer "Not signed in." without a session, so each start ends by
        // opening one.
        result("auth.owner_session");
    }
    fs::path data() const { return temp / "data"; }
    EngineHost& operator*() { return *host; }
    EngineHost* operator->() { return host.get(); }

    // Sends the request as text and parses the answer from text, so both pass through the same
    // line interface a client uses. Nothing is checked here; `result` and `outcome` build on it
    // for expected successes and for either ending.
    Json call(const std::string& method, const Json& params = Json::object()) {
        Json request = Json::object();
        request["id"] = 1;
        request["method"] = method;
        request["params"] = params;
        return parse_json(host->handle_line(dump_json(request)));
    }
    // Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value. A
    // failed request is therefore reported with its full reply and the test runs on, so later
    // mismatches may only be consequences of it.
    Json result(const std::string& method, const Json& params = Json::object()) {
        Json reply = call(method, params);
        EXPECT_EQ(reply["ok"], true) << method << ": " << dump_json(reply);
        return reply["result"];
    }
    // "Type: message" of an error reply, "ok" for a success.
    std::string outcome(const std::string& method, const Json& params = Json::object()) {
        Json reply = call(method, params);
        if (reply["ok"] == true) return "ok";
        return reply["error"]["type"].get<std::string>() + ": " + reply["error"]["message"].get<std::string>();
    }
    // Reads the engine's own copy back from the data folder, so a test can tell a change that
    // reached the disk from one made only in `host->project`.
    Project working_file() const {
        return Project::from_dict(load_project_payload(read_file_bytes(data() / "project.psproj")));
    }
};

// Takes a Json instead of a string so that cases can send a path of the wrong type, such as
// `false`.
Json path_param(const Json& path) { return Json::object({{"path", path}}); }

// Builds a project with `placed` patches in slots "0", "1" and so on, plus one patch that is given
// no slot. The extra patch keeps a count of placements apart from a count of patches:
// `named("Live", 2)` holds three patches, yet opening it must report two placements.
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
    PatchSelection unplaced;
    unplaced.id = name + "_unplaced";
    unplaced.type = "Program";
    unplaced.donor_record_id = "d";
    project.patches.push_back(unplaced);
    return project;
}

void write_sealed(const fs::path& path, Project project) {
    // The sealed bytes are copied by range, not as a C string, so a zero byte among them does not
    // cut the file short.
    Bytes bytes = seal_project_text(project.to_json_text());
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

// Flattens the latest `count` events to "action target summary", newest first, so a count of 1
// gives the event of the last audited request.
std::vector<std::string> audit_summaries(EngineHost& host, std::size_t count) {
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
    // The last extension is replaced unless it is already the project's, whatever its capitals. So
    // "Live.psproj.bak" loses ".bak" and gains ".psproj", ending as "Live.psproj.psproj", and
    // "My.set" becomes "My.psproj" because ".set" counts as an extension.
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
        Host host;
        host->project.project_name = "Gig";
        Json param = c.path;
        if (param.is_string()) {
            std::string text = param.get<std::string>();
            // Puts the temp folder in place of "~" and leaves the rest alone, so the blanks around
            // the first case's path reach the engine, which has to trim them itself.
            if (auto tilde = text.find('~'); tilde != std::string::npos) text.replace(tilde, 1, host.temp.path().string());
            param = text;
        }
        // A null path in the table means the key is left out of the request, not sent as null.
        Json params = c.path.is_null() ? Json::object() : path_param(param);
        if (!c.refusal.empty()) {
            EXPECT_EQ(host.outcome("plexa.save_as", params), c.refusal);
            // A refused path must be caught before anything is written, and that includes the
            // engine's working copy.
            EXPECT_FALSE(fs::exists(host.data() / "project.psproj"));
            continue;
        }
        Json reply = host.result("plexa.save_as", params);
        fs::path saved = host.temp / c.saved;
        EXPECT_EQ(reply["path"], saved.string());
        EXPECT_EQ(reply["projectName"], "Gig");
        EXPECT_EQ(reply["savedAt"], host->project.updated_at);
        EXPECT_EQ(Project::from_dict(load_project_payload(read_file_bytes(saved))).project_name, "Gig");
        // One save-as writes two files: the one the user chose and the working copy in the data
        // folder.
        EXPECT_EQ(host.working_file().project_name, "Gig");
        Json file = host.result("plexa.project_file");
        EXPECT_EQ(file["path"], saved.string());
        EXPECT_EQ(file["name"], saved.filename().string());
        EXPECT_EQ(file["unsavedChanges"], false);
        // Compared as text, so key order and spacing count too. The path is pasted in without JSON
        // escaping, which holds as long as the temp path has no character that needs it.
        EXPECT_EQ(read_file(host.data() / "project_file.json"),
                  "{\"path\": \"" + saved.string() + "\", \"unsaved\": false}");
    }
}

// Each failure has two faces: a sentence the user can act on in the reply, and the error's type in
// the engine log for whoever looks into it.
TEST(ProjectState, WriteFailuresAreSentencesForTheUser) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> prepare;  // returns the chosen path
        std::string message;
        std::string logged;
    };
    // The three cases fail for different reasons: a path that runs through a regular file, a
    // folder without write permission, and a name of 300 letters plus extension, longer than the
    // 255 bytes common file systems allow. The last one fits neither special sentence and so gets
    // the general one.
    const Case cases[] = {
        {"a file where a folder is needed",
         [](const fs::path& t) {
             write_file(t / "Notes.txt", "mine");
             return t / "Notes.txt" / "deeper" / "Set.psproj";
         },
         "\u201CNotes.txt\u201D is a file, not a folder, so the project cannot be saved in it. Choose a folder, then "
         "save again.",
         "NotADirectoryError"},
        {"a folder that may not be written",
         [](const fs::path& t) {
             fs::create_directories(t / "locked");
             // Read and execute let the folder be listed and entered, but without write permission
             // no file can be created in it.
             fs::permissions(t / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             return t / "locked" / "Set.psproj";
         },
         "Plexa Studio may not write in this folder. Choose another folder, such as Documents, then save again.",
         "PermissionError"},
        {"any other refusal",
         [](const fs::path& t) { return t / (std::string(300, 'x') + ".psproj"); },
         "The project file could not be written there. Check that the drive is connected and has free space, then "
         "save again.",
         "OSError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        fs::path chosen = c.prepare(host.temp.path());
        std::string outcome;
        {
            // Lives just for the request, so reading the log and restoring the permissions below
            // happen after it has ended.
            testkit::PermissionsEnforced enforced;
            outcome = host.outcome("plexa.save_as", path_param(chosen.string()));
        }
        EXPECT_EQ(outcome, "ValueError: " + c.message);
        // The chosen path becomes the project's file only once the write has worked; otherwise
        // later plain saves would go on aiming at a place that already failed.
        EXPECT_FALSE(host->_project_file.has_value());
        std::string log = read_file(host.data() / "logs" / "engine.log");
        EXPECT_NE(log.find("\"event\": \"project_file_write_failed\", \"error\": \"" + c.logged + "\""), std::string::npos);
        // Gives write access back before the temp folder is cleared away; the check is needed
        // because just one case makes this folder.
        if (fs::exists(host.temp / "locked")) fs::permissions(host.temp / "locked", fs::perms::owner_all);
    }
}

TEST(ProjectState, SavingNeverTouchesAFileOfTheUsersNamedLikeTheTemporary) {
    Host host;
    write_file(host.temp / "Set.tmp", "the user's own notes");
    host.result("plexa.save_as", path_param((host.temp / "Set.psproj").string()));
    EXPECT_EQ(read_file(host.temp / "Set.tmp"), "the user's own notes");
    // The full listing catches a leftover temporary under whatever name, not just a damaged
    // "Set.tmp". It is sorted because directory order is unspecified, and capitals sort before
    // small letters, which puts "data" last.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(host.temp.path())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Set.psproj", "Set.tmp", "data"}));
}

TEST(ProjectState, SaveWritesTheUsersFileWhenThereIsOne) {
    Host host;
    Json without = host.result("plexa.save");
    EXPECT_EQ(without["path"], without["workingPath"]);
    EXPECT_EQ(without["projectFile"], "");
    EXPECT_EQ(without["workingPath"], (host.data() / "project.psproj").string());
    // Without a file of the user's, a save reaches only the working copy, so the unsaved mark has
    // to survive it.
    host->_mark_unsaved();
    host.result("plexa.save");
    EXPECT_EQ(host.result("plexa.project_file")["unsavedChanges"], true);

    fs::path file = host.temp / "Gone" / "Set.psproj";
    host.result("plexa.save_as", path_param(file.string()));
    // The folder vanishes after the save-as, so the next plain save must make it again before it
    // can write the remembered file.
    fs::remove_all(host.temp / "Gone");
    host->project.project_name = "Changed";
    host->_mark_unsaved();
    Json with = host.result("plexa.save");
    EXPECT_EQ(with["path"], file.string());
    EXPECT_EQ(with["projectFile"], file.string());
    EXPECT_EQ(Project::from_dict(load_project_payload(read_file_bytes(file))).project_name, "Changed");
    EXPECT_EQ(host.result("plexa.project_file")["unsavedChanges"], false);
}

TEST(ProjectState, RequestsNeedASignedInSession) {
    Host host;
    host.result("auth.logout");
    // All the methods get the same path parameter, and the ones that would otherwise succeed or
    // complain about it must still give the session error. The sign-in check therefore comes ahead
    // of the request's own work.
    for (const char* method : {"plexa.save", "plexa.save_as", "project.new", "plexa.project_file", "plexa.undo",
                               "plexa.redo", "plexa.open"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(host.outcome(method, path_param("/x")), "AuthError: Not signed in.");
    }
    EXPECT_FALSE(fs::exists(host.data() / "project.psproj"));
}

TEST(ProjectState, UndoKeepsFiftyStepsAndACommitEmptiesRedo) {
    Host host;
    // Makes 51 commits, one more than the history holds. Pass i stores the state "step i" under
    // the label "change i" and only then moves the name on, since an undo entry holds the project
    // as it was before the change. The oldest entry, "change 0", drops out.
    for (int i = 0; i < 51; ++i) {
        host->project.project_name = "step " + std::to_string(i);
        host->_commit_undo(host->_snapshot(), "change " + std::to_string(i));
        host->project.project_name = "step " + std::to_string(i + 1);
    }
    EXPECT_EQ(host->_undo.size(), 50u);
    EXPECT_EQ(host->_undo_labels.size(), 50u);
    // The name stands at "step 51" here. The first undo takes "change 50" and returns to "step
    // 50"; the fiftieth takes "change 1" and stops at "step 1", because "step 0" is no longer
    // held.
    for (int i = 50; i >= 1; --i) {
        SCOPED_TRACE(i);
        Json reply = host.result("plexa.undo");
        EXPECT_EQ(reply["undone"], "change " + std::to_string(i));
        EXPECT_EQ(host->project.project_name, "step " + std::to_string(i));
    }
    EXPECT_EQ(host.outcome("plexa.undo"), "ValueError: Nothing to undo.");
    EXPECT_EQ(host->_redo.size(), 50u);
    host.result("plexa.redo");
    EXPECT_EQ(host->project.project_name, "step 2");
    // One redo has used one of the 50 entries, so 49 remain. A new commit must drop them all, as
    // they lead on from a state the project has now left.
    host->_commit_undo(host->_snapshot(), "fresh");
    EXPECT_EQ(host.outcome("plexa.redo"), "ValueError: Nothing to redo.");
}

TEST(ProjectState, UndoAndRedoAreAuditedWithTheirLabels) {
    Host host;
    // Committed without a label: the reply then gives an empty string, while the audit falls back
    // to "last Plexa change" for an undo and "Plexa change" for a redo.
    host->_commit_undo(host->_snapshot());
    host->_commit_undo(host->_snapshot(), "Renamed a slot");
    EXPECT_EQ(host.result("plexa.undo")["undone"], "Renamed a slot");
    EXPECT_EQ(host.result("plexa.undo")["undone"], "");
    // The set list number 5 comes back as the three-digit text "005"; the undo after it sends none
    // and gets "000".
    Json redone = host.result("plexa.redo", Json::object({{"targetSetList", 5}}));
    EXPECT_EQ(redone["redone"], "");
    EXPECT_EQ(redone["targetSetList"], "005");
    EXPECT_EQ(host.result("plexa.undo")["targetSetList"], "000");
    EXPECT_EQ(audit_summaries(*host, 4),
              (std::vector<std::string>{"plexa_undo PROJECT Undo: last Plexa change", "plexa_redo PROJECT Redo: Plexa change",
                                        "plexa_undo PROJECT Undo: last Plexa change",
                                        "plexa_undo PROJECT Undo: Renamed a slot"}));
}

TEST(ProjectState, NewProjectKeepsTheKeyboardAndUndoBringsBackTheFile) {
    Host host;
    host->project = named("Before", 2);
    // The target keyboard is set apart from the other contents because it must outlive them: a new
    // project empties patches and sets but keeps both output fields.
    host->project.output.target_device = "duderu2";
    host->project.output.target_chosen = true;
    host->project.add_donor_record("/sets/A", "A").set_layout["provenance_package_id"] = "pkg-a";
    // The set was added straight to the project, behind the engine's back, so its lookup by
    // package id has to be rebuilt before it can find "pkg-a".
    host->_rebuild_loaded_sets();
    fs::path file = host.temp / "Before.psproj";
    host.result("plexa.save_as", path_param(file.string()));

    EXPECT_EQ(host.result("project.new")["projectName"], "My Plexa");
    EXPECT_EQ(host->project.output.target_device, "duderu2");
    EXPECT_TRUE(host->project.output.target_chosen);
    EXPECT_TRUE(host->project.donor_records.empty());
    EXPECT_TRUE(host->project.patches.empty());
    EXPECT_EQ(host->project.target_set_lists.size(), 1u);
    EXPECT_TRUE(host->_donors.empty());
    EXPECT_EQ(host.result("plexa.project_file"), Json::parse(R"({"path": "", "name": "", "unsavedChanges": false})"));
    EXPECT_EQ(host.working_file().project_name, "My Plexa");

    EXPECT_EQ(host.result("plexa.undo")["undone"], "Started a new set");
    EXPECT_EQ(host->project.project_name, "Before");
    // Undo has to rebuild the lookup as well as restore the project; `_donors` was emptied by the
    // new project just before.
    ASSERT_NE(host->_loaded_donor("pkg-a"), nullptr);
    Json after = host.result("plexa.project_file");
    EXPECT_EQ(after["path"], file.string());
    // The file's path returns with the project, but the undo itself counts as a change not yet
    // saved to that file.
    EXPECT_EQ(after["unsavedChanges"], true);
}

TEST(ProjectState, OpenTakesSealedAndPlainProjects) {
    struct Case {
        const char* name;
        std::string file;
        std::function<void(const fs::path&)> write;
        // The file that later saves go to. Opening "Live.json" remembers "Live.psproj" beside it,
        // so a save does not write sealed data over the plain JSON, while "Set.PSPROJ" is kept as
        // it is.
        std::string remembered;
    };
    const Case cases[] = {
        {"plain JSON", "Live.json", [](const fs::path& p) { write_file(p, dump_json(named("Live", 2).to_dict())); },
         "Live.psproj"},
        {"sealed, capital extension", "Set.PSPROJ", [](const fs::path& p) { write_sealed(p, named("Live", 2)); },
         "Set.PSPROJ"},
        {"no extension", "Live", [](const fs::path& p) { write_sealed(p, named("Live", 2)); }, "Live.psproj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host->project = named("Earlier");
        fs::path path = host.temp / c.file;
        c.write(path);
        Json reply = host.result("plexa.open", path_param("  " + path.string() + " "));
        // `path` is the file that was read and `projectFile` the one remembered, and they differ
        // when the extension had to change. Two placements are expected from three patches, as the
        // unplaced one does not count.
        EXPECT_EQ(reply, Json::object({{"path", path.string()},
                                       {"projectName", "Live"},
                                       {"projectFile", (host.temp / c.remembered).string()},
                                       {"placements", 2}}));
        EXPECT_EQ(host.working_file().project_name, "Live");
        EXPECT_EQ(host.result("plexa.project_file")["unsavedChanges"], false);
        EXPECT_EQ(audit_summaries(*host, 1),
                  std::vector<std::string>{"plexa_open PROJECT Opened project 'Live' from " + c.file});
        EXPECT_EQ(host.result("plexa.undo")["undone"], "Opened " + c.file);
        EXPECT_EQ(host->project.project_name, "Earlier");
        // The remembered file is part of an undo step: it goes back to none together with the
        // earlier project, and the redo below brings both back.
        EXPECT_FALSE(host->_project_file.has_value());
        host.result("plexa.redo");
        EXPECT_EQ(host->project.project_name, "Live");
        EXPECT_EQ(host->_project_file, host.temp / c.remembered);
    }
}

TEST(ProjectState, ARefusedOpenChangesNothing) {
    struct Case {
        const char* name;
        std::function<Json(const fs::path&)> params;
        std::string outcome;
    };
    const Case cases[] = {
        {"no path", [](const fs::path&) { return Json::object(); }, "ValueError: Choose a project file to open."},
        {"blank path", [](const fs::path&) { return path_param("   "); }, "ValueError: Choose a project file to open."},
        {"nothing there", [](const fs::path& t) { return path_param((t / "none.psproj").string()); },
         "ValueError: Project file not found: %/none.psproj"},
        {"not a project", [](const fs::path& t) {
             write_file(t / "photo.psproj", "\x89PNG not json");
             return path_param((t / "photo.psproj").string());
         },
         "ValueError: That file is not a Plexa Studio project: not a Plexa Studio project file"},
        {"a broken container", [](const fs::path& t) {
             // The length is given because the text holds a zero byte after its seventh character;
             // without it the string would end there and the three bytes behind it would be lost.
             write_file(t / "cut.psproj", std::string("PSPROJ2\0abc", 11));
             return path_param((t / "cut.psproj").string());
         },
         "ValueError: That file is not a Plexa Studio project: project file is truncated"},
        {"a JSON document that is no project", [](const fs::path& t) {
             write_file(t / "list.json", "{\"donor_records\": 5}");
             return path_param((t / "list.json").string());
         },
         "ValueError: That file is not a Plexa Studio project: %"},
        {"a folder", [](const fs::path& t) { return path_param(t.string()); },
         "IsADirectoryError: internal error: [Errno 21] Is a directory: '%'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host->project = named("Earlier", 1);
        // Starts with one undo step, so the count of 1 checked below shows that a refused open
        // neither adds a step nor clears the history.
        host->_commit_undo(host->_snapshot(), "one");
        std::string outcome = host.outcome("plexa.open", c.params(host.temp.path()));
        std::string expected = c.outcome;
        // "%" has two meanings. As the last character after "project: " it stands for any wording,
        // so only the text before it is compared and `expected` then takes over the outcome.
        // Elsewhere it stands for the temp folder, as in "not found: %/none.psproj". The folder
        // case ends in a quote after its "%", so it takes the second branch.
        if (auto mark = expected.find('%'); mark != std::string::npos) {
            if (mark + 1 == expected.size() && expected.find("project: ") != std::string::npos) {
                expected.erase(mark);
                EXPECT_TRUE(outcome.starts_with(expected)) << outcome;
                expected = outcome;
            } else {
                expected.replace(mark, 1, host.temp.path().string());
            }
        }
        EXPECT_EQ(outcome, expected);
        EXPECT_EQ(host->project.project_name, "Earlier");
        EXPECT_EQ(host->_undo.size(), 1u);
        EXPECT_FALSE(host->_project_file.has_value());
    }
}

TEST(ProjectState, OpenLinksEverySetToThisComputersDatabase) {
    Host host;
    // The file has to exist, because opening a project whose set is new to the database reads its
    // PCG; a missing one makes the whole open fail.
    testkit::write_file(host.temp / "sets" / "A" / "A.PCG", "pcg bytes");
    std::string known = host->db().add_source_package({.name = "B", .root_path = "/sets/B"});
    Project opened = named("Shared");
    // This package id means nothing to the local database, so opening must record the set and put
    // a new id in its place. The second set carries an id the database already knows and must keep
    // it.
    opened.add_donor_record((host.temp / "sets" / "A").string(), "A").set_layout["provenance_package_id"] = "elsewhere";
    opened.donor_records.back().pcg_files.push_back(
        FileRecord::from_path(host.temp / "sets" / "A" / "A.PCG", host.temp / "sets" / "A", opened.donor_records.back().id));
    opened.add_donor_record("/sets/B", "B").set_layout["provenance_package_id"] = known;
    write_sealed(host.temp / "Shared.psproj", opened);

    host.result("plexa.open", path_param((host.temp / "Shared.psproj").string()));
    std::string recorded = provenance_package_id(host->project.donor_records[0]);
    EXPECT_NE(recorded, "elsewhere");
    EXPECT_EQ(provenance_package_id(host->project.donor_records[1]), known);
    // The new id must also reach the working copy; with the old one on disk, the link would be
    // lost when the project is next read from there.
    EXPECT_EQ(provenance_package_id(host.working_file().donor_records[0]), recorded);
    // The lookup hands out pointers into the project's own list of sets, so it must be rebuilt
    // after the project is replaced. Comparing addresses shows that it does not point at a copy or
    // at the earlier project.
    EXPECT_EQ(host->_loaded_donor(recorded), &host->project.donor_records[0]);
    EXPECT_EQ(host->_loaded_donor(known), &host->project.donor_records[1]);
    Statement count(host->db().conn(), "SELECT COUNT(*) FROM source_package");
    ASSERT_TRUE(count.step());
    // Two rows: the known package B and the one recorded for A. A third would mean the open had
    // added B again.
    EXPECT_EQ(count.column_int(0), 2);
}

TEST(ProjectState, AnOpenThatFailsPartWayLeavesTheEngineOnItsProject) {
    Host host;
    host->project = named("Earlier", 1);
    host->_save_project();
    // This project unseals and parses well; what fails is reading its set's PCG at a path that
    // does not exist. The error thus comes later than the refusals tested above, when the open is
    // already under way.
    Project opened = named("Broken");
    DonorRecord& donor = opened.add_donor_record("/nowhere/A", "A");
    // Filled in by hand, as there is no file at this path to build the record from.
    FileRecord pcg;
    pcg.id = "file_1";
    pcg.donor_record_id = donor.id;
    pcg.path = "/nowhere/A/A.PCG";
    pcg.name = "A.PCG";
    pcg.extension = ".pcg";
    donor.pcg_files.push_back(pcg);
    write_sealed(host.temp / "Broken.psproj", opened);

    EXPECT_EQ(host.outcome("plexa.open", path_param((host.temp / "Broken.psproj").string())),
              "FileNotFoundError: internal error: [Errno 2] No such file or directory: '/nowhere/A/A.PCG'");
    EXPECT_EQ(host->project.project_name, "Earlier");
    EXPECT_EQ(host.working_file().project_name, "Earlier");
    EXPECT_TRUE(host->_undo.empty());
    EXPECT_FALSE(host->_project_file.has_value());
    // The failed open still leaves an audit event, with the error's type added to its summary.
    EXPECT_EQ(audit_summaries(*host, 1), std::vector<std::string>{"plexa_open PROJECT Opened project 'Broken' from "
                                                                  "Broken.psproj [failed: FileNotFoundError]"});
}

TEST(ProjectState, ANewProjectThatCannotBeSavedLeavesTheOldOne) {
    Host host;
    host->project = named("Kept", 1);
    host->project.add_donor_record("/sets/A", "A").set_layout["provenance_package_id"] = "pkg-a";
    host->_rebuild_loaded_sets();
    // Saved while the folder can still be written, so there is an old working copy to compare with
    // at the end.
    host->_save_project();
    // Without write permission on the data folder the new project cannot be stored. The engine
    // must then put back the project, its set lookup and the undo history, all checked below.
    fs::permissions(host.data(), fs::perms::owner_read | fs::perms::owner_exec);
    std::string outcome;
    {
        testkit::PermissionsEnforced enforced;
        outcome = host.outcome("project.new");
    }
    // Write access returns before any check, so the temp folder can be cleared whatever the checks
    // find.
    fs::permissions(host.data(), fs::perms::owner_all);
    EXPECT_TRUE(outcome.starts_with("PermissionError: ")) << outcome;
    EXPECT_EQ(host->project.project_name, "Kept");
    EXPECT_NE(host->_loaded_donor("pkg-a"), nullptr);
    EXPECT_TRUE(host->_undo.empty());
    EXPECT_EQ(host.working_file().project_name, "Kept");
}

TEST(ProjectState, RemovedSetRowsComeBackWithTheirObjectLinks) {
    Host host;
    OriginStore& db = host->db();
    std::string kept = db.add_source_package({.name = "Kept", .root_path = "/sets/kept"});
    std::string gone = db.add_source_package({.name = "Gone", .root_path = "/sets/gone", .notes = "n\u00e9"});
    std::string file = db.add_source_file({.package_id = gone, .filename = "G.PCG", .full_path = "/sets/gone/G.PCG",
                                           .file_type = "pcg", .size_bytes = 12, .sha256 = "ab"});
    std::string object = db.add_object({.source_file_id = file, .object_type = "Program", .name = "Keys"});
    // Collects what a later undo needs to bring a removed set back. An id without a package, like
    // "nothing" here, adds no rows and is no error.
    Json rows = host->_removed_set_rows({gone, "nothing"});
    ASSERT_EQ(rows["source_package"].size(), 1u);
    ASSERT_EQ(rows["source_file"].size(), 1u);
    // For objects just the link to the source file is kept, not the full row: removing a set
    // leaves its objects in place and clears the link, as the statements below imitate.
    EXPECT_EQ(rows["object_links"], Json::parse("[{\"id\": \"" + object + "\", \"source_file_id\": \"" + file + "\"}]"));
    EXPECT_EQ(dump_json(host->_removed_set_rows({})),
              R"({"source_package": [], "source_file": [], "object_links": []})");

    // Goes from the referring rows to the ones they refer to, so no row is left pointing at a
    // deleted one: first the objects' links, then the files, then the package.
    db.conn().exec("UPDATE object SET source_file_id = NULL");
    db.conn().exec("DELETE FROM source_file");
    db.conn().exec("DELETE FROM source_package WHERE name = 'Gone'");
    host->project = named("Without Gone");
    std::string snapshot = named("With Gone").to_json_text();
    Json document = parse_json(snapshot);
    // The rows travel inside the undo snapshot itself, under a key of their own, so one undo step
    // restores both the project and the database.
    document[_RESTORE_ROWS] = rows;
    host->_commit_undo(dump_json(document), "Removed Gone");
    // A second step on top, so that the undo of the removal happens with a redo entry already
    // waiting.
    host->_commit_undo(host->_snapshot(), "later");
    host.result("plexa.undo");
    EXPECT_EQ(host.result("plexa.undo")["undone"], "Removed Gone");
    EXPECT_EQ(host->project.project_name, "With Gone");
    // Reading the rows again must give exactly the same document, the links to the object and the
    // non-ASCII note included.
    EXPECT_EQ(host->_removed_set_rows({gone}), rows);
    EXPECT_EQ(host->_redo.size(), 1u);  // the removal cannot be redone; the later step can
    EXPECT_EQ(host.result("plexa.redo")["redone"], "later");
    // The package that was not removed must still be there exactly once after the restore.
    Statement count(db.conn(), "SELECT COUNT(*) FROM source_package WHERE id = ?");
    count.bind(1, kept);
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int(0), 1);
}

}  // namespace
}  // namespace quorvex
