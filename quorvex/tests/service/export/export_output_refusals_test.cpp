// An output folder or package name the export cannot use, through the real engine process: each is
// refused with a sentence of its own that names no hidden working folder, nothing is written, and
// the engine goes on answering.
#include <gtest/gtest.h>

#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/removable_sys_tree.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sdb1Slot;
using testkit::tree_digest;

TEST(ExportOutputRefusals, EachIsSaidInASentenceOfItsOwnAndNothingIsWritten) {
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path out = base / "out";
    const fs::path locked = base / "locked";
    fs::create_directories(out);
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());

    // Without the power to bypass permissions, so that the read-only folder is one to the engine.
    testkit::OwnerEngine engine(base);
    engine.launch({}, true);
    engine.place_first_sound(set.root);

    struct Case {
        const char* what;
        std::string root;
        std::string name;
        std::string type;
        std::string message;
    };
    const std::string system_folder = "Choose an output folder on a disk: the folder chosen is one of the system's own.";
    std::vector<Case> cases = {
        {"processes", "/proc", "Gig", "ValueError", system_folder},
        {"kernel settings", "/sys/kernel", "Gig", "ValueError", system_folder},
        {"a relative folder", "out", "Gig", "ValueError", "The output folder is not a whole path. Choose an output folder."},
        // A password pasted where the folder goes is never said back.
        {"a folder not there, a secret in its name", (out / "pw=hunter2").string(), "Gig", "ValueError",
         "The output folder does not exist. Choose an output folder."},
        {"a 10,000-character name", out.string(), std::string(10000, 'n'), "ValueError",
         "The package name is too long: its folder name would have 10000 characters, and at most 200 fit. Choose a "
         "shorter name."},
        {"a 300-character name", out.string(), std::string(300, 'n'), "ValueError",
         "The package name is too long: its folder name would have 300 characters, and at most 200 fit. Choose a "
         "shorter name."},
        {"a read-only folder", locked.string(), "Gig", "PermissionError",
         "The folder " + locked.string() + " cannot be written to, so your new set was not exported. Choose another "
         "output folder, then export again."},
    };
    if (fs::is_directory("/dev/shm"))
        cases.push_back({"shared memory", "/dev/shm", "Gig", "ValueError", system_folder});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out_before = tree_digest(out);
        const auto locked_before = tree_digest(locked);
        const Json state = engine.result("plexa.state");
        const Json reply =
            engine.call("plexa.export", Json::object({{"outputRoot", c.root}, {"packageName", c.name}}));
        ASSERT_TRUE(reply.is_object()) << "the engine gave no reply";
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"]["type"], c.type);
        EXPECT_EQ(reply["error"]["message"], c.message);
        EXPECT_EQ(dump_json(reply).find(".partial-"), std::string::npos) << dump_json(reply);
        EXPECT_EQ(tree_digest(out), out_before);
        EXPECT_EQ(tree_digest(locked), locked_before);
        EXPECT_EQ(engine.result("plexa.state"), state);
    }
    // The folder request refuses them in the same words, before anything is written.
    for (const Case& c : cases) {
        if (c.message != "The output folder is not a whole path. Choose an output folder." &&
            c.message != "The output folder does not exist. Choose an output folder.")
            continue;
        SCOPED_TRACE(c.what);
        const Json folder = engine.result("plexa.export_folder", Json::object({{"outputRoot", c.root}, {"packageName", c.name}}));
        EXPECT_EQ(folder["refusal"], c.message);
    }
    // The same set exports once the folder is one it can use.
    const Json exported = engine.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    EXPECT_TRUE(fs::is_regular_file(out / "Gig" / "Gig.PCG")) << dump_json(exported);
}

// The folder question answers with the export's own refusals there, before anything is written:
// an earlier package of the name that holds a file of the user's is refused as the export refuses
// it. And it tells which drive the folder is on: removable while the system calls its disk so, on
// the computer once the system no longer does (a stick unmounted, its mount folder left behind).
TEST(ExportFolderAnswer, TellsTheDriveAndTheExportsOwnRefusalsBeforeAnythingIsWritten) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_SYS_ROOT";
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path out = base / "out";
    fs::create_directories(out);
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    // The system's device tree as a stick's: the disk the test folder is on calls itself removable.
    const testkit::RemovableSysTree sys = testkit::removable_sys_tree(base / "sys", base);
    testkit::OwnerEngine engine(base);
    engine.launch({"QUORVEX_SYS_ROOT=" + sys.root.string()});
    engine.place_first_sound(set.root);
    const auto asked = [&](const std::string& name) {
        return engine.result("plexa.export_folder", Json::object({{"outputRoot", out.string()}, {"packageName", name}}));
    };

    Json answer = asked("Gig");
    EXPECT_EQ(answer["refusal"], "") << dump_json(answer);
    EXPECT_EQ(answer["removable"], true) << dump_json(answer);
    testkit::write_file(sys.removable, "0\n");
    answer = asked("Gig");
    EXPECT_EQ(answer["removable"], false) << dump_json(answer);

    ASSERT_EQ(engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}))["ok"], true);
    EXPECT_EQ(asked("Gig")["replaces"], true);
    testkit::write_file(out / "Gig" / "my notes.txt", "set list for Friday");
    const auto before = tree_digest(out);
    const Json refused = engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    const std::string refusal = refused["error"]["message"].get<std::string>();
    EXPECT_NE(refusal.find("my notes.txt"), std::string::npos) << refusal;
    answer = asked("Gig");
    EXPECT_EQ(answer["refusal"], refusal) << dump_json(answer);
    EXPECT_EQ(answer["replaces"], false) << dump_json(answer);
    // Another name there is none of that package's business.
    EXPECT_EQ(asked("Other")["refusal"], "");
    EXPECT_EQ(tree_digest(out), before);
}

}  // namespace
}  // namespace quorvex
