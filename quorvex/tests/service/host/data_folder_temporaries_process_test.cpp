// The data folder's own files are written whole through a temporary beside each, renamed over it.
// Through the real engine process killed while such a temporary stands (the hook
// QUORVEX_KILL_BEFORE_NAME, just before its rename): the next start removes it, and only names of
// the very shape the engine gives its own files' temporaries go. Look-alikes beside them stay byte
// for byte: another random part, one more part before it, capitals, a name of the app's, a folder,
// a link, a second name of a user's file.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// The hidden entries of `folder`, each by what it is: a link by where it leads, a file by its
// digest and its count of names, a folder as such.
std::map<std::string, std::string> dft_hidden(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".")) continue;
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) out[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status))
            out[name] = testkit::file_sha256(entry.path()) + " " + std::to_string(fs::hard_link_count(entry.path()));
        else out[name] = "folder";
    }
    return out;
}

// The entries of `after` that `before` lacks.
std::vector<std::string> dft_added(const std::map<std::string, std::string>& before,
                                   const std::map<std::string, std::string>& after) {
    std::vector<std::string> out;
    for (const auto& [name, what] : after)
        if (!before.contains(name)) out.push_back(name);
    return out;
}

// A writer of the data folder: the request, and the file whose temporary the kill leaves.
struct DataWrite {
    const char* what;
    const char* file;
    std::string method;
    std::function<Json(const fs::path& base)> params;
};

TEST(DataFolderTemporaries, AStartRemovesOnlyTheTemporaryAKilledWriteOfItsOwnFilesLeft) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_BEFORE_NAME";
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path user = base / "user";
    fs::create_directories(user);
    testkit::write_file(user / "notes.txt", "my own notes");
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    testkit::OwnerEngine engine(base);
    engine.launch();
    engine.place_first_sound(set.root);
    engine.stop();

    // Beside the data folder's files, what is not a temporary the engine made for one of them.
    const fs::path data = engine.data();
    testkit::write_file(data / ".last-export.json.x.0123456789.tmp", "look-alike");
    testkit::write_file(data / ".x.project.psproj.0123456789.tmp", "look-alike");
    testkit::write_file(data / ".project.psproj.ABCDEFGHIJ.tmp", "look-alike");
    testkit::write_file(data / ".project.psproj.012345678.tmp", "look-alike");
    testkit::write_file(data / ".project_file.json.0123456789.tmp.kept", "look-alike");
    testkit::write_file(data / ".ui-window.json.0123456789.tmp", "the app's");
    testkit::write_file(data / ".notes.txt.0123456789.tmp", "look-alike");
    fs::create_directory(data / ".project_file.json.0123456789.tmp");
    fs::create_symlink(user / "notes.txt", data / ".project.psproj.9876543210.tmp");
    fs::create_hard_link(user / "notes.txt", data / ".last-export.json.abcdefghij.tmp");
    const auto before = dft_hidden(data);

    const std::vector<DataWrite> writes = {
        {"a change of the project", "project.psproj", "plexa.set_device",
         [](const fs::path&) { return Json::object({{"device", "duderu"}}); }},
        {"a Set List renamed", "project.psproj", "plexa.rename",
         [](const fs::path&) { return Json::object({{"targetSetList", 0}, {"name", "Night"}}); }},
        {"a project saved as a file", "project.psproj", "plexa.save_as",
         [](const fs::path& at) { return Json::object({{"path", (at / "user" / "Mine.psproj").string()}}); }},
        {"the record of the project's file", "project_file.json", "plexa.save_as",
         [](const fs::path& at) { return Json::object({{"path", (at / "user" / "Mine.psproj").string()}}); }},
        {"the last export's record", "last-export.json", "plexa.export",
         [](const fs::path& at) { return Json::object({{"outputRoot", (at / "out").string()}, {"packageName", "Gig"}}); }},
    };
    fs::create_directories(base / "out");
    for (const DataWrite& write : writes) {
        SCOPED_TRACE(write.what);
        engine.launch({std::string("QUORVEX_KILL_BEFORE_NAME=") + write.file});
        const Json reply = engine.call(write.method, write.params(base));
        EXPECT_TRUE(reply.is_null()) << dump_json(reply);  // the engine died
        engine.stop();
        const std::vector<std::string> left = dft_added(before, dft_hidden(data));
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].starts_with("." + std::string(write.file) + ".") && left[0].ends_with(".tmp")) << left[0];

        engine.launch();
        EXPECT_TRUE(engine.result("engine.info").is_object());
        engine.stop();
        EXPECT_EQ(dft_hidden(data), before);
        EXPECT_EQ(testkit::read_file(user / "notes.txt"), "my own notes");
    }
    // Every kill fell before the new name: the Set List keeps the name it had.
    engine.launch();
    const Json state = engine.result("plexa.state", Json::object({{"targetSetList", 0}}));
    EXPECT_EQ(dump_json(state).find("\"Night\""), std::string::npos);
}

}  // namespace
}  // namespace quorvex
