// A project saved into a folder of the user's is written whole through a temporary beside the
// user's file. Through the real engine process killed while that temporary stands (the hook
// QUORVEX_KILL_BEFORE_NAME, just before its rename): the next start removes that temporary, and
// the user's folder is as it was, a look-alike of the temporary's very shape included.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Every entry of `folder`, each file by its digest.
std::map<std::string, std::string> pft_entries(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        out[entry.path().filename().string()] =
            entry.is_regular_file() ? testkit::file_sha256(entry.path()) : std::string("not a file");
    return out;
}

struct SaveAsCase {
    const char* what;
    bool project_there;  // the user's own Mine.psproj stands before the save
};

TEST(ProjectFileTemporary, AStartRemovesTheTemporaryAKilledSaveAsLeftInTheUsersFolderAndNothingElse) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_BEFORE_NAME";
    const SaveAsCase cases[] = {{"a new project file", false}, {"over the user's project file", true}};
    for (const SaveAsCase& item : cases) {
        SCOPED_TRACE(item.what);
        testkit::TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        const fs::path user = base / "user";
        fs::create_directories(user);
        testkit::write_file(user / "notes.txt", "my own notes");
        // Of the very shape of the save's temporary, yet the user's: it stays.
        testkit::write_file(user / ".Mine.psproj.0123456789.tmp", "look-alike");
        if (item.project_there) testkit::write_file(user / "Mine.psproj", "{\"the user's\": \"project\"}");
        const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
        testkit::OwnerEngine engine(base);
        engine.launch();
        engine.place_first_sound(set.root);
        engine.stop();
        const auto before = pft_entries(user);

        engine.launch({"QUORVEX_KILL_BEFORE_NAME=Mine.psproj"});
        const Json reply = engine.call("plexa.save_as", Json::object({{"path", (user / "Mine.psproj").string()},
                                                                      {"overwrite", true}}));
        EXPECT_TRUE(reply.is_null()) << dump_json(reply);  // the engine died
        engine.stop();
        ASSERT_EQ(pft_entries(user).size(), before.size() + 1) << "the kill left no temporary";

        engine.launch();
        EXPECT_TRUE(engine.result("engine.info").is_object());
        engine.stop();
        EXPECT_EQ(pft_entries(user), before);

        // The record went with the temporary: a second start finds nothing more to do and the
        // save, asked again, names the file.
        engine.launch();
        const Json saved = engine.result("plexa.save_as", Json::object({{"path", (user / "Mine.psproj").string()},
                                                                         {"overwrite", true}}));
        EXPECT_EQ(saved.value("path", std::string()), (user / "Mine.psproj").string());
        engine.stop();
        std::map<std::string, std::string> after = pft_entries(user);
        ASSERT_TRUE(after.contains("Mine.psproj"));
        after.erase("Mine.psproj");
        std::map<std::string, std::string> others = before;
        others.erase("Mine.psproj");
        EXPECT_EQ(after, others);
    }
}

}  // namespace
}  // namespace quorvex
