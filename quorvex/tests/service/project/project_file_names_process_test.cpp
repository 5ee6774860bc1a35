// The user's project file through the real engine process: a project opened from a file of any
// ending is saved back into that very file, and a name Save As gives an ending of its own never
// replaces the project standing there unasked. Beside each file lies "Gig.psproj", a newer project
// the user did not open or name: it keeps every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "models/project_schema.hpp"
#include "models/project_bundle.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// A project of `placed` placed sounds, sealed as the app saves it.
std::string sealed_project(const std::string& name, int placed) {
    Project project;
    project.project_name = name;
    for (int i = 0; i < placed; ++i) {
        PatchSelection patch;
        patch.id = name + "_" + std::to_string(i);
        patch.type = "Program";
        patch.donor_record_id = "d";
        patch.name = name + " sound " + std::to_string(i);
        patch.target_slot = std::to_string(i);
        patch.selected = true;
        project.patches.push_back(patch);
    }
    const Bytes bytes = seal_project_text(project.to_json_text());
    return std::string(bytes.begin(), bytes.end());
}

class ProjectFileNames : public ::testing::Test {
protected:
    ProjectFileNames() : base_(fs::canonical(temp_.path())), engine_(base_) { engine_.launch(); }
    ~ProjectFileNames() override { engine_.stop(); }

    // A folder of its own for a case, "Gig.psproj" (the newer project, nine sounds) in it.
    fs::path folder_with_newer(const std::string& label) {
        const fs::path folder = base_ / label;
        fs::create_directories(folder);
        testkit::write_file(folder / "Gig.psproj", newer_);
        return folder;
    }

    // The project the file holds, as the engine opens it: its name and placed sounds.
    std::pair<std::string, int> opened(const fs::path& file) {
        const Json reply = engine_.result("plexa.open", Json{{"path", file.string()}});
        return {reply["projectName"].get<std::string>(), reply["placements"].get<int>()};
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    const std::string newer_ = sealed_project("Newer", 9);
};

TEST_F(ProjectFileNames, AProjectOpenedIsSavedIntoTheFileOpened) {
    for (const std::string name : {"Gig.bak", "Gig.old", "Gig.txt", "Gig", "Gig.PSPROJ.bak"}) {
        SCOPED_TRACE(name);
        const fs::path folder = folder_with_newer("open " + name);
        const fs::path file = folder / name;
        testkit::write_file(file, sealed_project("Backup", 5));
        const Json open = engine_.result("plexa.open", Json{{"path", file.string()}});
        EXPECT_EQ(open["projectFile"], file.string());
        EXPECT_EQ(open["placements"], 5);
        const Json saved = engine_.result("plexa.save");
        EXPECT_EQ(saved["projectFile"], file.string());
        EXPECT_EQ(engine_.result("plexa.project_file")["path"], file.string());
        EXPECT_EQ(testkit::read_file(folder / "Gig.psproj"), newer_);
        std::vector<std::string> names{"Gig.psproj", name};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(testkit::entry_names(folder), names);
        EXPECT_EQ(opened(file), std::make_pair(std::string("Backup"), 5));
    }
}

TEST_F(ProjectFileNames, SaveAsNeverReplacesAProjectUnderANameItChose) {
    testkit::write_file(base_ / "Working.psproj", sealed_project("Backup", 5));
    engine_.result("plexa.open", Json{{"path", (base_ / "Working.psproj").string()}});
    const std::string refusal =
"A file of that name is already in this folder, so the project was not saved over it. Choose another name, or "
        "choose that file itself to replace it, then save again.";
    struct Case {
        std::string named;     // the name Save As is given
        bool overwrite;        // the user's yes to replacing what stands at the name it becomes
        std::string written;   // the file then written; "" when refused
        bool ending_replaced;  // another ending typed: the words say the name it becomes
    };
    const Case cases[] = {
        {"Gig.bak", false, "", true},
        {"Gig.old", false, "", true},
        {"Gig.txt", false, "", true},
        {"Gig", false, "", false},
        {"Gig.plexa", false, "", true},
        {"gig", false, "gig.psproj", false},         // another file on this computer's disk
        {"Fresh", false, "Fresh.psproj", false},     // nothing stands there
        {"Gig.txt", true, "Gig.psproj", true},       // the user said yes
        {"Gig.psproj", false, "Gig.psproj", false},  // the very file named: the window asked about it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named + (c.overwrite ? " with overwrite" : ""));
        const fs::path folder = folder_with_newer("save as " + c.named + (c.overwrite ? " yes" : ""));
        Json params{{"path", (folder / c.named).string()}};
        if (c.overwrite) params["overwrite"] = true;
        const Json reply = engine_.call("plexa.save_as", params);
        if (c.written.empty()) {
            ASSERT_EQ(reply["ok"], false) << dump_json(reply);
            EXPECT_EQ(reply["error"]["message"],
                      (c.ending_replaced ? "A project file's name ends in .psproj, so the name you chose takes that "
                                           "ending in place of its own. "
                                         : "") +
                          refusal);
            EXPECT_EQ(testkit::read_file(folder / "Gig.psproj"), newer_);
            EXPECT_EQ(testkit::entry_names(folder), std::vector<std::string>{"Gig.psproj"});
            // The project still belongs to the file it had.
            EXPECT_EQ(engine_.result("plexa.project_file")["path"], (base_ / "Working.psproj").string());
            continue;
        }
        ASSERT_EQ(reply["ok"], true) << dump_json(reply);
        EXPECT_EQ(reply["result"]["path"], (folder / c.written).string());
        EXPECT_EQ(reply["result"].value("typedName", ""), c.ending_replaced ? c.named : "");
        if (c.written != "Gig.psproj") EXPECT_EQ(testkit::read_file(folder / "Gig.psproj"), newer_);
        EXPECT_EQ(opened(folder / c.written), std::make_pair(std::string("Backup"), 5));
    }
}

}  // namespace
}  // namespace quorvex
