// A damaged database that still opens, through the real engine process: emptied while its copies
// hold data, another program's SQLite file, a folder in its place. Each is told in a sentence naming
// the newest copy and left as it was, never started afresh, and its copies are not pushed out.
// The engine copies its database at each start and clean end, so the newest copy is one start old.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "core/engine/build_stamp.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/context/host_context.hpp"
#include "support/engine_process.hpp"
#include "support/owner_engine.hpp"
#include "support/pcg_fixture.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

std::vector<std::string> copy_names(const fs::path& data) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".bak") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void remove_copies(const fs::path& data) {
    for (const std::string& name : copy_names(data)) fs::remove(data / name);
}

// The sets a database (or a copy of it) records, read from a copy of its own so that nothing of it changes.
std::int64_t sets_recorded(const fs::path& database, const fs::path& scratch) {
    fs::create_directories(scratch);
    const fs::path read = scratch / "read.brndb";
    fs::remove(read);
    fs::copy_file(database, read);
    Connection conn(read);
    Statement count(conn, "SELECT count(*) FROM source_package");
    count.step();
    return count.column_int(0);
}

// The engine's start on `data`, its day set to `day` (empty: the real one).
testkit::EngineRun start_on(const fs::path& base, const fs::path& data, const std::string& day,
                            const std::string& input = testkit::line(1, "engine.info", Json::object()) + "\n") {
    fs::create_directories(base / "tmp");
    testkit::EngineOptions options{{data.string()}, {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
    if (!day.empty()) options.extra_env.push_back("QUORVEX_TODAY=" + day);
    return testkit::run_engine(input, options);
}

std::map<std::string, std::string> unchanged_part(const fs::path& data) {
    auto tree = testkit::tree_digest(data);
    tree.erase(ENGINE_LOCK_FILE);
    for (auto entry = tree.begin(); entry != tree.end();)
        entry = entry->first.starts_with("logs") ? tree.erase(entry) : std::next(entry);
    return tree;
}

// A data folder in which the owner exists, without copies yet, and the engine on it.
class DatabaseCopies : public ::testing::Test {
public:
    DatabaseCopies() {
        testkit::seed_owner_data(data);
        remove_copies(data);
    }

protected:
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    testkit::OwnerEngine engine{base};
    const fs::path data = engine.data();
};

// A zero-byte database beside good copies is damaged, not new: on each of several days it is told
// with the newest copy, none of its copies is pruned, and bringing that copy back brings the set back.
TEST_F(DatabaseCopies, AnEmptiedDatabaseIsToldOnEveryDayAndItsGoodCopiesStay) {
    if (RELEASE_BUILD) GTEST_SKIP() << "the engine's day is set through a hook a release build leaves out";
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    engine.launch({"QUORVEX_TODAY=20260101"});
    ASSERT_FALSE(engine.import(set.root).empty());
    engine.stop();
    // Fourteen more days' starts: one day copy each, the oldest pruned as the fifteenth comes.
    for (int day = 2; day <= 15; ++day) {
        const testkit::EngineRun run = start_on(base, data, "202601" + std::string(day < 10 ? "0" : "") + std::to_string(day));
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    std::vector<std::string> days;
    for (const std::string& name : copy_names(data))
        if (copy_kind(name, "project") == CopyKind::Day) days.push_back(name);
    ASSERT_EQ(days.size(), BACKUPS_KEPT);
    EXPECT_EQ(days.front(), "project.20260102.bak");
    const std::string newest = copy_names(data).back();
    EXPECT_TRUE(newest.starts_with("project.20260115T")) << newest;
    EXPECT_EQ(sets_recorded(data / newest, base / "scratch"), 1);

    // What a disk tool, a full disk or a power cut can leave.
    fs::remove(data / "project.brndb-wal");
    fs::remove(data / "project.brndb-shm");
    fs::resize_file(data / DATABASE_FILE, 0);
    const auto before = unchanged_part(data);
    for (const char* day : {"20260116", "20260117", "20260118"}) {
        SCOPED_TRACE(day);
        const testkit::EngineRun run = start_on(base, data, day);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(run.err, "The project database '" + (data / DATABASE_FILE).string() + "' is empty while the copies " +
                               "Plexa Studio made of it hold data: it was damaged, so Plexa Studio does not start " +
                               "afresh over it. Beside it are the copies Plexa Studio made of it as it started and " +
                               "ended, the newest '" + newest + "': move the empty file out of the folder and " +
                               "rename that copy to 'project.brndb', or only move the empty file out to start " +
                               "with a new, empty one; then start again.\n");
        EXPECT_EQ(unchanged_part(data), before);
    }

    // Following the sentence brings the set back.
    fs::rename(data / DATABASE_FILE, base / "empty.brndb");
    fs::rename(data / newest, data / DATABASE_FILE);
    engine.launch({"QUORVEX_TODAY=20260118"});
    EXPECT_EQ(engine.result("donor.list")["packages"].size(), 1u);
}

// Another program's SQLite file (or one holding only the audit log's tables) and a folder in the
// database's place are refused in a sentence naming the newest copy, and left as they were.
TEST(DamagedDatabase, AnotherProgramsDatabaseOrAFolderInItsPlaceIsToldAndLeftAsItWas) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string before;  // the sentence's first part, before and after the database's path
        std::string after;
        std::string what;    // what the user moves out
    };
    const auto sqlite_with = [](const char* sql) {
        return [sql](const fs::path& database) {
            Connection raw(database);
            raw.exec(sql);
        };
    };
    const Case cases[] = {
        {"another program's", sqlite_with("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); "
                                          "INSERT INTO notes(body) VALUES ('shopping');"),
         "The file '", "' in the project database's place is not Plexa Studio's database, so Plexa Studio leaves it as it is. ",
         "that file"},
        {"the audit log's tables alone",
         sqlite_with("CREATE TABLE audit_event (id INTEGER PRIMARY KEY, event TEXT); CREATE TABLE audit_chain (k TEXT);"),
         "The file '", "' in the project database's place is not Plexa Studio's database, so Plexa Studio leaves it as it is. ",
         "that file"},
        {"a folder",
         [](const fs::path& database) {
             fs::create_directory(database);
             testkit::write_file(database / "inside.txt", "kept");
         },
         "A folder stands where the project database '", "' belongs, so Plexa Studio cannot open it. ", "the folder"},
    };
    int number = 0;
    for (const Case& c : cases) {
        for (bool copies : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (copies ? ", with a copy" : ", without copies"));
            const fs::path at = base / std::to_string(++number);
            const fs::path data = at / "data";
            testkit::seed_owner_data(data);
            remove_copies(data);
            if (copies) fs::copy_file(data / DATABASE_FILE, data / "project.20260102T093000.bak");
            // An empty copy holds nothing to bring back: never named.
            testkit::write_file(data / "project.20260103.bak", "");
            const fs::path database = data / DATABASE_FILE;
            fs::remove(database);
            c.make(database);
            const auto before = unchanged_part(data);
            const testkit::EngineRun run = start_on(at, data, "");
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_TRUE(run.out.empty()) << run.out;
            const std::string opening = c.before + database.string() + c.after;
            if (copies)
                EXPECT_EQ(run.err, opening + "Beside it are the copies Plexa Studio made of it as it started and ended, " +
                                       "the newest 'project.20260102T093000.bak': move " + c.what + " out of the " +
                                       "folder and rename that copy to 'project.brndb', or only move " + c.what +
                                       " out to start with a new, empty one; then start again.\n");
            else
                EXPECT_EQ(run.err, opening + "Move " + c.what + " out of its folder, and Plexa Studio starts with a " +
                                       "new, empty database; then start again.\n");
            EXPECT_EQ(unchanged_part(data), before);
        }
    }
}

// Each start and each clean end copies the database beside it: after a kill the newest copy holds
// what the kill's start had, after a clean end what the end had, and only the last few are kept.
TEST_F(DatabaseCopies, EachStartAndCleanEndLeavesACopyOfWhatTheDatabaseHeld) {
    const auto newest_sets = [&] { return sets_recorded(data / copy_names(data).back(), base / "scratch"); };
    const testkit::SetFolder first = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    const testkit::SetFolder second = testkit::piano_set_folder(base / "more", "Gm", testkit::gm_setlist_pcg());

    engine.launch();
    ASSERT_EQ(copy_names(data).size(), 2u);  // the day's and the start's
    EXPECT_EQ(newest_sets(), 0);
    ASSERT_FALSE(engine.import(first.root).empty());
    engine.stop();
    EXPECT_EQ(newest_sets(), 1);  // the clean end's

    engine.launch();
    ASSERT_FALSE(engine.import(second.root).empty());
    const int pid = engine.pid();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    engine.stop();
    EXPECT_EQ(newest_sets(), 1);  // the start's: the kill made none

    for (int start = 0; start < 6; ++start) {
        const testkit::EngineRun run = start_on(base, data, "");
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    EXPECT_EQ(newest_sets(), 2);
    std::size_t recent = 0;
    for (const std::string& name : copy_names(data))
        if (copy_kind(name, "project") == CopyKind::Recent) ++recent;
    EXPECT_LE(recent, RECENT_COPIES_KEPT);
    EXPECT_GE(recent, 1u);
}

}  // namespace
}  // namespace quorvex
