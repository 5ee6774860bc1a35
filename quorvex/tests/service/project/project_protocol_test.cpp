// The project state service through the real engine process: a scripted session of opening,
// saving, starting and undoing projects, a restart, and a working project that cannot be read.
#include <gtest/gtest.h>

#include "models/project_bundle.hpp"
#include "models/project_schema.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::line;
using testkit::read_file;
using testkit::run_engine;
using testkit::TempDir;
using testkit::write_file;

// Builds a project with one placed patch per sound, in the order given. Ids count from 0 and slots
// from 1, so {"Grand", "Strings"} gives patch_0 in slot "1" and patch_1 in slot "2". The times are
// fixed, so the clock has no part in what the tests compare.
Project project_named(const std::string& name, std::vector<std::string> sounds) {
    Project project;
    project.project_name = name;
    project.created_at = project.updated_at = "2026-01-02T03:04:05+00:00";
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        PatchSelection patch;
        patch.id = "patch_" + std::to_string(i);
        patch.type = "Program";
        patch.donor_record_id = "donor_x";
        patch.name = sounds[i];
        patch.target_slot = std::to_string(i + 1);
        project.patches.push_back(patch);
    }
    project.ensure_target_set_lists();
    return project;
}

// Reads sealed and plain project files alike: the tests below hand it B.json, written as JSON
// text, as well as the .psproj files the engine saved.
Project read_project(const fs::path& path) {
    return Project::from_dict(load_project_payload(read_file_bytes(path)));
}

// Cuts the engine's output at its newlines and parses each piece as one JSON reply. The replies
// stay in the order they were written, so the one to request n is expected at index n - 1.
std::vector<Json> replies(const std::string& out) {
    std::vector<Json> parsed;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        parsed.push_back(parse_json(std::string_view(out).substr(start, end - start)));
        start = end + 1;
    }
    return parsed;
}

// The names of the sounds a project file places.
std::vector<std::string> placed_names_of(const Project& project) {
    std::vector<std::string> names;
    for (const PatchSelection& patch : project.patches) names.push_back(patch.name);
    return names;
}

// The names of the placed sounds a state report shows.
std::vector<std::string> placed_names(const Json& state) {
    std::vector<std::string> names;
    for (const Json& row : state["placements"]) names.push_back(row["name"].get<std::string>());
    return names;
}

TEST(ProjectProtocol, AScriptedSessionGivesTheExpectedProjectAfterEachStep) {
    TempDir temp;
    fs::path data = temp / "data";
    Project alpha = project_named("Alpha", {"Grand", "Strings"});
    // A is written sealed and B, below, as plain JSON, so the script opens one file of either
    // form. Both lie beside the data folder, not in it, as a user's own files would.
    Bytes sealed = seal_project_text(alpha.to_json_text());
    write_file(temp / "A.psproj", std::string(sealed.begin(), sealed.end()));
    write_file(temp / "B.json", dump_json(project_named("Beta", {"Organ"}).to_dict()));
    auto path_of = [&](const std::string& name) { return Json::object({{"path", (temp / name).string()}}); };

    // An open starts the opened file's own history; undo and redo change the project's contents
    // and keep the file the title names, the one the next Save writes.
    std::string script = line(1, "auth.owner_session") + line(2, "plexa.project_file") +
                         line(3, "plexa.open", path_of("A.psproj")) + line(4, "plexa.open", path_of("B.json")) +
                         line(5, "plexa.undo") + line(6, "project.new") + line(7, "plexa.undo") +
                         line(8, "plexa.project_file") + line(9, "plexa.save_as", path_of("C")) + line(10, "plexa.redo") +
                         line(11, "plexa.project_file") + line(12, "plexa.undo", Json::object({{"targetSetList", "0"}})) +
                         line(13, "plexa.save") + line(14, "plexa.open", path_of("A.psproj")) +
                         line(15, "plexa.save_as", path_of("Final.PSPROJ"));
    // The whole script goes to a single engine process, so every request works on the state the
    // ones before it left. The same data folder is given to the second run further down, which
    // makes that run a restart.
    auto run = run_engine(script, EngineOptions{{data.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<Json> got = replies(run.out);
    ASSERT_EQ(got.size(), 15u) << run.out;
    auto result = [&](int id) {
        // Request ids count from 1 and the replies from 0, hence id - 1. A refused request is
        // recorded as a failure together with the whole reply, and the test goes on to the next
        // check.
        EXPECT_EQ(got[id - 1]["ok"], true) << dump_json(got[id - 1]);
        return got[id - 1]["result"];
    };
    std::string t = temp.path().string();

    // Before anything is opened the project has no file, no unsaved changes and an empty history.
    // The text is compared whole, so the order of the keys counts too.
    EXPECT_EQ(dump_json(result(2)),
              R"({"path": "", "name": "", "unsavedChanges": false, "nextUndo": null, "nextRedo": null})");
    EXPECT_EQ(dump_json(result(3)), "{\"path\": \"" + t + "/A.psproj\", \"projectName\": \"Alpha\", \"projectFile\": \"" +
                                        t + "/A.psproj\", \"placements\": 2}");
    EXPECT_EQ(dump_json(result(4)), "{\"path\": \"" + t + "/B.json\", \"projectName\": \"Beta\", \"projectFile\": \"" +
                                        t + "/B.json\", \"placements\": 1}");
    // Request 5 is read straight from got, since result() would count a refusal as a failure. Two
    // opens came before this undo, yet neither left a step to take back.
    EXPECT_EQ(dump_json(got[4]), R"({"id": 5, "ok": false, "error": {"type": "ValueError", "message": "Nothing to undo.", "refused": true}})");
    EXPECT_EQ(dump_json(result(6)), R"({"projectName": "My Plexa"})");
    // Request 6 replaced Beta by an empty set and kept one step for it, labelled "Started a new
    // set". Taking it back brings the one placed sound of Beta into the report.
    EXPECT_EQ(result(7)["undone"], "Started a new set");
    EXPECT_EQ(placed_names(result(7)), std::vector<std::string>{"Organ"});
    // The new set had no file: Beta's contents are back, and still no file is named.
    EXPECT_EQ(dump_json(result(8)), R"({"path": "", "name": "", "unsavedChanges": true, "nextUndo": null, )"
                                    R"("nextRedo": "Started a new set"})");
    // The name "C" was given without an extension and .psproj was added to it. From here on this
    // is the project's file.
    EXPECT_EQ(result(9)["path"], t + "/C.psproj");
    // The redo comes after a Save As and still finds its step, so saving does not empty the redo
    // history. It puts the empty new set back, hence no placed sounds.
    EXPECT_EQ(result(10)["redone"], "Started a new set");
    EXPECT_TRUE(placed_names(result(10)).empty());
    // The contents are now the new set while the file is still C.psproj, which holds Beta. The two
    // differ, so the changes count as unsaved.
    EXPECT_EQ(dump_json(result(11)), "{\"path\": \"" + t + "/C.psproj\", \"name\": \"C.psproj\", \"unsavedChanges\": true, "
                                     "\"nextUndo\": \"Started a new set\", \"nextRedo\": null}");
    EXPECT_EQ(result(12)["undone"], "Started a new set");
    // The request asked for Set List "0" and the answer names it in its three-digit form, "000".
    EXPECT_EQ(result(12)["targetSetList"], "000");
    EXPECT_EQ(placed_names(result(12)), std::vector<std::string>{"Organ"});
    // Saved into the file Save As chose, which the undo kept.
    EXPECT_EQ(result(13)["projectFile"], t + "/C.psproj");
    // A Save writes two files: the user's C.psproj, checked above, and the working project in the
    // data folder, whose path is reported separately.
    EXPECT_EQ(result(13)["workingPath"], (data / "project.psproj").string());
    EXPECT_EQ(result(14)["projectFile"], t + "/A.psproj");
    EXPECT_EQ(result(15)["path"], t + "/Final.PSPROJ");

    // The user's files and the working project hold what each save wrote.
    EXPECT_EQ(read_project(temp / "B.json").project_name, "Beta");
    // C was written twice, by requests 9 and 13, and Beta was the current project both times. The
    // empty set that the redo between them brought up never reached the file.
    EXPECT_EQ(read_project(temp / "C.psproj").project_name, "Beta");
    EXPECT_EQ(placed_names_of(read_project(temp / "C.psproj")), std::vector<std::string>{"Organ"});
    Project working = read_project(data / "project.psproj");
    // Request 14 opened A and request 15 saved it as Final.PSPROJ, so the working project and that
    // file must be equal and both hold Alpha with the patches of A.
    EXPECT_EQ(working, read_project(temp / "Final.PSPROJ"));
    EXPECT_EQ(working.project_name, "Alpha");
    EXPECT_EQ(working.patches, read_project(temp / "A.psproj").patches);

    // After a restart: the record of the user's file, an empty history, and the same project.
    std::string again = line(1, "auth.owner_session") + line(2, "plexa.project_file") + line(3, "plexa.undo") +
                        line(4, "plexa.open", path_of("Final.PSPROJ")) + line(5, "plexa.save");
    // A new process on the data folder of the first run: whatever it knows now, it read from disk.
    auto second = run_engine(again, EngineOptions{{data.string()}});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    std::vector<Json> later = replies(second.out);
    ASSERT_EQ(later.size(), 5u);
    // The link to Final.PSPROJ and its saved state outlived the process. The undo and redo steps
    // did not, so both labels are null and the undo that follows is refused.
    EXPECT_EQ(dump_json(later[1]["result"]),
              "{\"path\": \"" + t + "/Final.PSPROJ\", \"name\": \"Final.PSPROJ\", \"unsavedChanges\": false, "
              "\"nextUndo\": null, \"nextRedo\": null}");
    EXPECT_EQ(later[2]["error"]["message"], "Nothing to undo.");
    EXPECT_EQ(later[3]["result"]["projectFile"], t + "/Final.PSPROJ");
    EXPECT_EQ(later[4]["result"]["projectFile"], t + "/Final.PSPROJ");
    // Opening the file again and saving it at once must change nothing: the working project and
    // the user's file both still equal the project read after the first run.
    EXPECT_EQ(read_project(data / "project.psproj"), working);
    EXPECT_EQ(read_project(temp / "Final.PSPROJ"), working);
}

// The danger here is a Save after a failed load. If the new empty project kept the link to
// Mine.psproj, that Save would write it over the user's good file.
TEST(ProjectProtocol, AWorkingProjectThatCannotBeReadIsSetAsideReportedAndUnlinked) {
    TempDir temp;
    fs::path data = temp / "data";
    write_file(data / "project.psproj", "PSPROJ2\0 cut short");
    Project mine = project_named("Mine", {"Keys"});
    Bytes sealed = seal_project_text(mine.to_json_text());
    // The bytes of the user's file are kept in memory, so the check after the run can compare them
    // exactly and not just the project they stand for.
    std::string user_file(sealed.begin(), sealed.end());
    write_file(temp / "Mine.psproj", user_file);
    // The record links the working project to Mine.psproj and says it has unsaved changes. Both
    // statements are about the project that can't be read, so neither may pass to the one that
    // takes its place.
    write_file(data / "project_file.json", "{\"path\": \"" + (temp / "Mine.psproj").string() + "\", \"unsaved\": true}");

    // Told once signed in.
    std::string script = line(1, "auth.owner_session") + line(2, "engine.info") + line(3, "plexa.project_file") +
                         line(4, "plexa.save");
    auto run = run_engine(script, EngineOptions{{data.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<Json> got = replies(run.out);
    ASSERT_EQ(got.size(), 4u);
    // The file that could not be read is kept under the added ending .corrupt and its full path is
    // reported, so its contents can still be found.
    EXPECT_EQ(got[1]["result"]["setAsideProjects"], Json::array({(data / "project.psproj.corrupt").string()}));
    EXPECT_EQ(dump_json(got[2]["result"]),
              R"({"path": "", "name": "", "unsavedChanges": false, "nextUndo": null, "nextRedo": null})");
    // An empty projectFile shows that the Save went to the working project alone, which the next
    // check confirms on the user's file.
    EXPECT_EQ(got[3]["result"]["projectFile"], "");
    EXPECT_EQ(read_file(temp / "Mine.psproj"), user_file);
    EXPECT_EQ(read_file(data / "project.psproj.corrupt"), std::string("PSPROJ2\0 cut short"));
    // The Save wrote the new project, under its default name, to the place the set-aside file had
    // left free.
    EXPECT_EQ(read_project(data / "project.psproj").project_name, "My Plexa");
    EXPECT_NE(read_file(data / "logs" / "engine.log").find("\"event\": \"project_set_aside\""), std::string::npos);

    // The next start finds a readable working project and reports nothing.
    auto next = run_engine(line(1, "engine.info"), EngineOptions{{data.string()}});
    EXPECT_FALSE(replies(next.out)[0]["result"].contains("setAsideProjects"));
}

}  // namespace
}  // namespace quorvex
