// The working project files a project state finds in the data folder when the engine starts.
#include <gtest/gtest.h>

#include <functional>

#include "models/project_bundle.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/service_rig.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::ServiceRig;

// Builds a project with two sets of which just A carries a package id, so the tests can tell that
// sets are looked up by that id and that B is left out. The reference to A's record is used before
// B is added, because adding to the list may move the records.
Project named_project(const std::string& name) {
    Project project;
    project.project_name = name;
    DonorRecord& linked = project.add_donor_record("/sets/A", "A");
    linked.set_layout["provenance_package_id"] = "pkg-1";
    project.add_donor_record("/sets/B", "B");
    return project;
}

// Gives the project in its sealed form, as a string so that write_file can take it and a case can
// damage single bytes of it.
std::string sealed(const std::string& name) {
    Project project = named_project(name);
    Bytes bytes = seal_project_text(project.to_json_text());
    return std::string(bytes.begin(), bytes.end());
}

// The same project as plain JSON text, the form the cases use for project.json.
std::string plain(const std::string& name) { return dump_json(named_project(name).to_dict()); }

// Starts the rig again after `files` wrote into its data folder (the first start saved nothing
// there but the database and the log).
void start_with(ServiceRig& rig, const std::function<void(const std::filesystem::path&)>& files) {
    files(rig.data());
    // The rig has already started once on an empty folder, so the files take effect at this second
    // start. The argument false leaves the rig without a signed-in session, which loading a
    // project does not need.
    rig.restart(false);
}

// Each case lays down some files, starts, and then checks four things: which project was loaded,
// which files stand or are gone, how many were set aside, and that the sets of the loaded project
// can be looked up.
TEST(ProjectStateStartUp, WorkingProjectFilesAtStartUp) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> files;
        const char* project_name;                 // loaded project, "" for a new one
        std::vector<std::string> present;         // files in the data folder afterwards
        std::vector<std::string> absent;
        std::size_t set_aside;
    };
    // A readable project.psproj wins and leaves project.json alone. When it is missing or can't be
    // read, project.json is loaded, written anew as project.psproj and removed. An unreadable
    // project.psproj is renamed with .corrupt and counts as one set aside. Where the file holds a
    // NUL byte its length is given outright, as in the 10 bytes of the truncated one, since a
    // plain literal would end at the NUL.
    const Case cases[] = {
        {"nothing on disk", [](const std::filesystem::path&) {}, "", {}, {"project.psproj", "project.json"}, 0},
        {"only the older plain file",
         [](const std::filesystem::path& d) { testkit::write_file(d / "project.json", plain("Old")); }, "Old",
         {"project.psproj"}, {"project.json"}, 0},
        {"a truncated working file",
         [](const std::filesystem::path& d) { testkit::write_file(d / "project.psproj", std::string("PSPROJ2\0xx", 10)); },
         "", {"project.psproj.corrupt"}, {"project.psproj"}, 1},
        {"a damaged working file beside a readable older one",
         [](const std::filesystem::path& d) {
             std::string bytes = sealed("New");
             // Flipping the lowest bit of the last byte keeps the length and the start of the file
             // as they were, so the damage has to be noticed in the contents.
             bytes[bytes.size() - 1] ^= 1;
             testkit::write_file(d / "project.psproj", bytes);
             testkit::write_file(d / "project.json", plain("Old"));
         },
         "Old", {"project.psproj.corrupt", "project.psproj"}, {"project.json"}, 1},
        {"a readable working file keeps the older one untouched",
         [](const std::filesystem::path& d) {
             testkit::write_file(d / "project.psproj", sealed("New"));
             testkit::write_file(d / "project.json", plain("Old"));
         },
         "New", {"project.psproj", "project.json"}, {}, 0},
        {"a working file of plain JSON loads",
         [](const std::filesystem::path& d) { testkit::write_file(d / "project.psproj", plain("Plain")); }, "Plain",
         {"project.psproj"}, {}, 0},
        {"a working file holding a JSON list is set aside",
         [](const std::filesystem::path& d) { testkit::write_file(d / "project.psproj", "[1, 2]"); }, "",
         {"project.psproj.corrupt"}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig of its own for each case, so no file of one case can be found by the next.
        ServiceRig rig(false);
        start_with(rig, c.files);
        auto data = rig.data();
        ProjectState& state = rig.state();
        // An empty name in the table means a new project, which carries the default name.
        EXPECT_EQ(state.project().project_name, *c.project_name ? c.project_name : "My Plexa");
        for (const auto& name : c.present) EXPECT_TRUE(std::filesystem::exists(data / name)) << name;
        for (const auto& name : c.absent) EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
        EXPECT_EQ(state.set_aside_projects().size(), c.set_aside);
        if (*c.project_name) {
            EXPECT_EQ(state.sets().package_ids(), std::vector<std::string>{"pkg-1"});  // only the set with a package id
            // An assertion and not an expectation, because the next line reads through this
            // pointer.
            ASSERT_NE(state.sets().loaded_donor("pkg-1"), nullptr);
            EXPECT_EQ(state.sets().loaded_donor("pkg-1")->name, "A");
        } else {
            EXPECT_TRUE(state.sets().package_ids().empty());
            // A new project is not quite empty: it starts with one target set list.
            EXPECT_EQ(state.project().target_set_lists.size(), 1u);
        }
        EXPECT_TRUE(rig.replaced.empty());  // starting raises no events
        EXPECT_TRUE(rig.reported.empty());
    }
}

// The start that finds project.json turns it into project.psproj. This second start, with no older
// file left, shows that the converted file can be read by itself and is not set aside.
TEST(ProjectStateStartUp, ConvertedOlderProjectLoadsOnTheNextStart) {
    ServiceRig rig(false);
    start_with(rig, [](const std::filesystem::path& d) { testkit::write_file(d / "project.json", plain("Old")); });
    rig.restart(false);
    EXPECT_EQ(rig.project().project_name, "Old");
    EXPECT_TRUE(rig.state().set_aside_projects().empty());
}

// project_file.json says which file of the user's the working project belongs to and whether it
// has unsaved changes. The cases vary the record, the placed sounds and the state of the project
// itself, and read both values back.
TEST(ProjectStateStartUp, ProjectFileRecordAtStartUp) {
    struct Case {
        const char* name;
        std::optional<std::string> record;  // project_file.json content; absent: no file
        bool placed_sound;                  // the working project has a selected sound in a slot
        bool damaged_project;
        std::optional<std::string> project_file;
        bool unsaved;
    };
    // A path is trimmed, and a blank one means no file. The flag defaults to false when left out
    // of a record, and the number 1 counts as true. With no usable record, be it missing, a list
    // or not JSON, the project itself decides: one with a placed sound counts as unsaved, an empty
    // one does not. A set-aside project loses both values whatever the record says.
    const Case cases[] = {
        {"record with a file", R"({"path": " /home/u/My set.psproj ", "unsaved": true})", false, false,
         "/home/u/My set.psproj", true},
        {"record without unsaved", R"({"path": "/p.psproj"})", true, false, "/p.psproj", false},
        {"blank path", R"({"path": "   ", "unsaved": 1})", false, false, std::nullopt, true},
        {"no record, nothing placed", std::nullopt, false, false, std::nullopt, false},
        {"no record, a placed sound", std::nullopt, true, false, std::nullopt, true},
        {"record holding a list", "[]", true, false, std::nullopt, true},
        {"record that is not JSON", "path=/x", false, false, std::nullopt, false},
        {"a set-aside project is unlinked from the user's file", R"({"path": "/home/u/Mine.psproj", "unsaved": true})",
         false, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig(false);
        start_with(rig, [&](const std::filesystem::path& data) {
            if (c.record) testkit::write_file(data / "project_file.json", *c.record);
            if (c.damaged_project) {
                testkit::write_file(data / "project.psproj", "\x01\x02 not a project");
            } else {
                // A sealed project that loads without trouble, so what the case sees comes from
                // the record and from whether a sound is placed.
                Project project;
                if (c.placed_sound) {
                    PatchSelection patch;
                    patch.id = "p1";
                    // The slot is what makes this patch a placed sound, the condition the cases
                    // without a record depend on.
                    patch.target_slot = "007";
                    project.patches.push_back(patch);
                }
                Bytes bytes = seal_project_text(project.to_json_text());
                testkit::write_file(data / "project.psproj", std::string(bytes.begin(), bytes.end()));
            }
        });
        auto data = rig.data();
        const ProjectState& state = rig.state();
        // Presence is compared first and the value only when both sides have one, so a mismatch
        // shows up as a failed check and not as a read of an empty optional.
        EXPECT_EQ(state.project_file().has_value(), c.project_file.has_value());
        if (c.project_file && state.project_file()) {
            EXPECT_EQ(state.project_file()->string(), *c.project_file);
        }
        EXPECT_EQ(state.unsaved(), c.unsaved);
        if (c.damaged_project) {
            // The unlinking is kept for the next start, and the set-aside is in the log for the app.
            EXPECT_EQ(testkit::read_file(data / "project_file.json"), R"({"path": "", "unsaved": false})");
            // The event is searched for by name in the whole log, since a start writes other lines
            // too, and it must carry the path the file was moved to.
            bool logged = false;
            for (const Json& line : testkit::engine_log(data))
                if (line["event"] == "project_set_aside") logged = line["path"] == (data / "project.psproj.corrupt").string();
            EXPECT_TRUE(logged);
        }
    }
}

TEST(ProjectStateStartUp, SavedProjectKeepsItsChangeTime) {
    ServiceRig rig;
    // A time far in the past can't be mistaken for the present, so any step that stamped the
    // project anew while saving or loading would show.
    rig.project().updated_at = "2020-01-02T03:04:05+00:00";
    rig.state().save();
    rig.restart();
    EXPECT_EQ(rig.project().updated_at, "2020-01-02T03:04:05+00:00");
    // Marking twice must end in the same record as marking once. The record is written at the
    // marking itself, without a save of the project.
    rig.state().mark_unsaved();
    rig.state().mark_unsaved();
    EXPECT_EQ(testkit::read_file(rig.data() / "project_file.json"), R"({"path": "", "unsaved": true})");
    // Naming a file for the project also clears the unsaved flag, and both go into the record
    // together.
    rig.state().set_project_file(std::filesystem::path("/x/y.psproj"));
    EXPECT_EQ(testkit::read_file(rig.data() / "project_file.json"), R"({"path": "/x/y.psproj", "unsaved": false})");
}

}  // namespace
}  // namespace quorvex
