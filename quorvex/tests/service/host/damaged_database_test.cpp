// A damaged database that still opens, through the real engine process: emptied while its copies
// hold data, another program's SQLite file, a folder in its place. Each is told in a sentence naming
// the newest copy and left as it was, never started afresh, and its copies are not pushed out.
// The engine copies its database at each start and clean end, so the newest copy is one start old.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "core/engine/build_stamp.hpp"
#include "persistence/database_copies.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/context/host_context.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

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
    if (testkit::release_build()) GTEST_SKIP() << "the engine's day is set through a hook a release build leaves out";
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

// Whether SQLite's quick check finds the file sound, read from a copy so that nothing of it changes.
bool passes_quick_check(const fs::path& database, const fs::path& scratch) {
    fs::create_directories(scratch);
    const fs::path read = scratch / "check.brndb";
    fs::remove(read);
    fs::copy_file(database, read);
    try {
        Connection conn(read);
        Statement check(conn, "PRAGMA quick_check");
        return check.step() && check.column_text(0) == "ok" && !check.step();
    } catch (const std::exception&) {
        return false;
    }
}

// The page size and the root page of a table or index of a closed database.
std::pair<std::int64_t, std::int64_t> page_of(const fs::path& database, const std::string& name) {
    Connection conn(database);
    Statement size(conn, "PRAGMA page_size");
    size.step();
    Statement root(conn, "SELECT rootpage FROM sqlite_master WHERE name=?");
    root.bind_all(name);
    EXPECT_TRUE(root.step()) << name;
    return {size.column_int(0), root.column_int(0)};
}

// Writes `bytes` over the file from `offset`, its size unchanged.
void overwrite_at(const fs::path& file, std::int64_t offset, const std::string& bytes) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(offset);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The day a start runs on: a release build leaves out the hook that sets it, and runs on today.
std::string on_day(const char* day) { return testkit::release_build() ? "" : day; }

std::string damaged_sentence(const fs::path& data, const std::string& newest) {
    return "The project database '" + (data / DATABASE_FILE).string() + "' is damaged, so Plexa Studio cannot open " +
           "it. Beside it are the copies Plexa Studio made of it as it started and ended, the newest '" + newest +
           "': move the damaged file out of the folder and rename that copy to 'project.brndb', or only move the " +
           "damaged file out to start with a new, empty one; then start again.\n";
}

// A database that opens but has a page damaged further in (the cells of a table's page written
// over, or an index's page zeroed, the file's size unchanged) is refused at every start and day
// before anything uses or copies it, naming the newest copy that reads whole (not a damaged copy
// an earlier version made of it); no copy is made or pruned, and bringing the named one back
// brings the set back.
TEST_F(DatabaseCopies, ADatabaseDamagedFurtherInIsRefusedAtEveryStartAndItsGoodCopiesStay) {
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    engine.launch({"QUORVEX_TODAY=20260101"});
    ASSERT_FALSE(engine.import(set.root).empty());
    engine.stop();
    for (const char* day : {"20260102", "20260103", "20260104", "20260105"}) {
        const testkit::EngineRun run = start_on(base, data, on_day(day));
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    ASSERT_FALSE(fs::exists(data / "project.brndb-wal"));
    const fs::path good = base / "good.brndb";
    fs::copy_file(data / DATABASE_FILE, good);
    const std::string newest = copy_names(data).back();

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"a table's cells written over",
         [](const fs::path& database) {
             const auto [size, root] = page_of(database, "source_file");
             overwrite_at(database, (root - 1) * size + size / 4, std::string(static_cast<std::size_t>(size * 3 / 4), '\xA5'));
         }},
        {"an index's page zeroed",
         [](const fs::path& database) {
             const auto [size, root] = page_of(database, "idx_source_file_sha");
             overwrite_at(database, (root - 1) * size, std::string(static_cast<std::size_t>(size), '\0'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(good, data / DATABASE_FILE, fs::copy_options::overwrite_existing);
        c.damage(data / DATABASE_FILE);
        fs::remove(data / "project.brndb-wal");
        fs::remove(data / "project.brndb-shm");
        ASSERT_EQ(fs::file_size(data / DATABASE_FILE), fs::file_size(good));
        ASSERT_FALSE(passes_quick_check(data / DATABASE_FILE, base / "scratch"));
        // What an earlier version left: copies of the damaged file, newer than every good one.
        fs::copy_file(data / DATABASE_FILE, data / "project.20260105T235958.bak", fs::copy_options::overwrite_existing);
        fs::copy_file(data / DATABASE_FILE, data / "project.20260105T235959.bak", fs::copy_options::overwrite_existing);
        const auto before = unchanged_part(data);
        for (const char* day : {"20260106", "20260107", "20260108"}) {
            SCOPED_TRACE(day);
            const testkit::EngineRun run = start_on(base, data, on_day(day));
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_TRUE(run.out.empty()) << run.out;
            EXPECT_EQ(run.err, damaged_sentence(data, newest));
            EXPECT_EQ(unchanged_part(data), before);
        }
        fs::remove(data / "project.20260105T235958.bak");
        fs::remove(data / "project.20260105T235959.bak");
    }

    // Following the sentence brings the set back.
    fs::rename(data / DATABASE_FILE, base / "damaged.brndb");
    fs::copy_file(data / newest, data / DATABASE_FILE);
    engine.launch({"QUORVEX_TODAY=20260108"});
    EXPECT_EQ(engine.result("donor.list")["packages"].size(), 1u);
}

// Copies of a damaged file that an earlier version left, newer and more than the copies kept,
// never push out a copy that reads whole: a good database's starts on later days keep every good
// day copy and start copy, however many damaged ones stand newer.
TEST_F(DatabaseCopies, DamagedCopiesNeverPushOutCopiesThatReadWhole) {
    if (testkit::release_build()) GTEST_SKIP() << "the engine's day is set through a hook a release build leaves out";
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    engine.launch({"QUORVEX_TODAY=20260101"});
    ASSERT_FALSE(engine.import(set.root).empty());
    engine.stop();
    for (const char* day : {"20260102", "20260103"}) ASSERT_EQ(start_on(base, data, on_day(day)).exit_code, 0);
    const std::vector<std::string> good_copies = copy_names(data);
    const fs::path damaged = base / "damaged.brndb";
    fs::copy_file(data / DATABASE_FILE, damaged);
    const auto [size, root] = page_of(damaged, "object");
    overwrite_at(damaged, (root - 1) * size, std::string(static_cast<std::size_t>(size), '\0'));
    for (int day = 4; day <= 20; ++day) {
        const std::string stamp = "202601" + std::string(day < 10 ? "0" : "") + std::to_string(day);
        fs::copy_file(damaged, data / ("project." + stamp + ".bak"));
        fs::copy_file(damaged, data / ("project." + stamp + "T120000.bak"));
    }
    for (const char* day : {"20260121", "20260122", "20260123"}) {
        const testkit::EngineRun run = start_on(base, data, on_day(day));
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    const std::vector<std::string> after = copy_names(data);
    std::size_t good_recent = 0;
    for (const std::string& name : after)
        if (copy_kind(name, "project") == CopyKind::Recent && passes_quick_check(data / name, base / "scratch")) ++good_recent;
    EXPECT_GE(good_recent, RECENT_COPIES_KEPT);
    for (const std::string& name : good_copies)
        if (copy_kind(name, "project") == CopyKind::Day)
            EXPECT_TRUE(std::find(after.begin(), after.end(), name) != after.end()) << name << " was pruned";
    if (!testkit::release_build())
        for (const char* day : {"project.20260121.bak", "project.20260122.bak", "project.20260123.bak"})
            EXPECT_TRUE(std::find(after.begin(), after.end(), day) != after.end()) << day;
}

// The way out the refusal of an emptied database offers: only the empty file moved out, the next
// start makes a new, empty database and says so, naming the newest copy that stays; the copies of
// the sets stay through later starts, and bringing the named one back brings the set back.
TEST_F(DatabaseCopies, MovingTheEmptiedDatabaseOutStartsANewOneAndTellsWhichCopiesStay) {
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    engine.launch();
    ASSERT_FALSE(engine.import(set.root).empty());
    engine.stop();
    const std::string newest = copy_names(data).back();
    const std::size_t copies = copy_names(data).size();
    fs::remove(data / "project.brndb-wal");
    fs::remove(data / "project.brndb-shm");
    fs::resize_file(data / DATABASE_FILE, 0);
    ASSERT_EQ(start_on(base, data, "").exit_code, 1);

    fs::rename(data / DATABASE_FILE, base / "empty.brndb");
    engine.launch();
    const Json info = engine.result("engine.info");
    EXPECT_EQ(info.value("databaseStartedAfresh", std::string()),
              "The project database '" + (data / DATABASE_FILE).string() + "' was not in its folder, so Plexa Studio " +
                  "started with a new, empty one; " +
                  (copies == 1 ? std::string("the one copy it made of the one before stays")
                               : "the " + std::to_string(copies) + " copies it made of the one before stay") +
                  " beside it, the newest that reads whole '" + newest + "': to bring it back, close " +
                  "Plexa Studio, move 'project.brndb' out of the folder and rename that copy to 'project.brndb'.");
    EXPECT_TRUE(engine.result("donor.list")["packages"].empty());
    // The audit log begins afresh with the new database, and says when: the events before are in
    // the copies, not missing from it.
    const Json verified = engine.result("audit.verify");
    EXPECT_EQ(verified["ok"], true) << dump_json(verified);
    EXPECT_EQ(verified["problems"], Json::array()) << dump_json(verified);
    const std::string afresh = verified.value("startedAfresh", std::string());
    EXPECT_TRUE(afresh.starts_with("The log was started afresh on ")) << afresh;
    EXPECT_TRUE(afresh.ends_with(" UTC, when the project database was not in its folder and Plexa Studio started "
                                 "with a new, empty one; the events before are in the copies of the database before."))
        << afresh;
    engine.stop();
    EXPECT_NE(testkit::read_file(data / "logs" / "engine.log").find("database_started_afresh"), std::string::npos);

    // The new database is the user's from now on: no word at the next starts, and its copies push
    // out none that held the set.
    for (int start = 0; start < 6; ++start) {
        const testkit::EngineRun run = start_on(base, data, "", testkit::line(1, "engine.info") + "\n");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.find("databaseStartedAfresh"), std::string::npos);
    }
    ASSERT_TRUE(fs::exists(data / newest));
    fs::rename(data / DATABASE_FILE, base / "new.brndb");
    fs::remove(data / "project.brndb-wal");
    fs::remove(data / "project.brndb-shm");
    fs::rename(data / newest, data / DATABASE_FILE);
    engine.launch();
    EXPECT_EQ(engine.result("donor.list")["packages"].size(), 1u);
}

// The temporaries of the copies (the copy being written, its journal) and of audit.head are the
// user's alone from their first byte, and those a kill leaves are swept at the next start, by
// their exact names; names of that shape that are not ours stay.
TEST_F(DatabaseCopies, KillsDuringTheCopiesLeaveNoTemporaryOfOursAfterTheNextStart) {
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    engine.launch();
    ASSERT_FALSE(engine.import(set.root).empty());
    engine.stop();
    const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".tmp") == std::string::npos) continue;
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) == 0)
                EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
            names.push_back(name);
        }
        return names;
    };
    testkit::EngineOptions options{{data.string()}, {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
    std::size_t left = 0;
    if (!testkit::release_build()) {
        // Stopped with the full copy written, not yet renamed: what a kill leaves is the user's alone.
        for (const char* hook : {"QUORVEX_PAUSE_COPY_CHECK=project.", "QUORVEX_PAUSE_COPY=project."}) {
            SCOPED_TRACE(hook);
            testkit::EngineOptions paused = options;
            paused.extra_env.push_back(hook);
            testkit::EngineSession run(paused);
            siginfo_t info{};
            ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(run.pid()), &info, WSTOPPED | WEXITED | WNOWAIT), 0);
            ASSERT_EQ(info.si_code, CLD_STOPPED);
            left += temporaries().size();
            ::kill(run.pid(), SIGKILL);
        }
        EXPECT_GE(left, 1u);
    }
    // Kills at random moments of starts, and of clean ends (the end's copy) once a request was answered.
    std::mt19937 random(7);
    for (int start = 0; start < 30; ++start) {
        testkit::EngineSession run(options);
        if (start % 2 == 1) {
            ASSERT_NE(run.request(testkit::line(1, "engine.info")).find("\"ok\": true"), std::string::npos);
            run.close_input();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(run.pid(), SIGKILL);
        temporaries();
    }
    // What a kill in the middle of SQLite's work leaves beside a copy, and names of the shape that are not ours.
    testkit::write_file(data / ".project.20260101T101010.bak.abcdefgh12.tmp-journal", "journal");
    testkit::write_file(data / ".audit.head.abcdefgh12.tmp", "{}");
    const std::vector<std::string> foreign = {".project.notes.bak.abcdefgh12.tmp", ".project.20260101.bak.ABCDEFGH12.tmp",
                                              ".audit.headline.abcdefgh12.tmp", ".other.abcdefgh12.tmp"};
    for (const std::string& name : foreign) testkit::write_file(data / name, "theirs");

    const testkit::EngineRun clean = start_on(base, data, "");
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    std::vector<std::string> after;
    for (const fs::directory_entry& entry : fs::directory_iterator(data))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            after.push_back(entry.path().filename().string());
    std::sort(after.begin(), after.end());
    std::vector<std::string> expected = foreign;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    engine.launch();
    EXPECT_EQ(engine.result("donor.list")["packages"].size(), 1u);
}

// Started with a low limit on the files it may hold open, the engine starts, or ends saying that
// the computer ran out of open files as it started in its data folder: never a trace, never a link
// that is none, a database it could not open or one it takes for damaged; the data folder starts
// as before afterwards.
TEST_F(DatabaseCopies, AStartOutOfOpenFilesIsToldAsTheComputers) {
    if (const char* why = testkit::OwnerEngine::why_no_open_file_limit()) GTEST_SKIP() << why;
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    engine.launch();
    ASSERT_FALSE(engine.import(set.root).empty());
    engine.stop();
    const fs::path wrapper = base / "low-limit.sh";
    testkit::write_file(wrapper, "#!/bin/sh\nulimit -n \"$LOW_LIMIT\" || exit 99\nexec '" + testkit::engine_host_path() +
                                     "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    const std::string told = "This computer ran out of open files while Plexa Studio was starting in " + data.string() +
                             ", so it did not start. Close some programs, or raise the limit on open files, then "
                             "start again.\n";
    bool refused = false;
    bool started = false;
    for (int limit = 4; limit <= 40; ++limit) {
        SCOPED_TRACE("a limit of " + std::to_string(limit) + " open files");
        testkit::EngineOptions options{{data.string()},
                                       {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string(),
                                        "LOW_LIMIT=" + std::to_string(limit)}};
        options.program = wrapper.string();
        const testkit::EngineRun run = testkit::run_engine(testkit::line(1, "engine.info") + "\n", options);
        // So low that the system could not even load the program (descriptors inherited from the
        // test's runner take some): nothing of the engine ran.
        if (run.exit_code == 127 && run.err.find("error while loading shared libraries") != std::string::npos) continue;
        if (run.exit_code == 0) {
            EXPECT_NE(run.out.find("\"ok\": true"), std::string::npos) << run.out;
            started = true;
            continue;
        }
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, told);
        refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(started);
    engine.launch();
    EXPECT_EQ(engine.result("donor.list")["packages"].size(), 1u);
}

// Started under a limit on the size of the files it may write (a full disk does the same), the
// engine cannot copy its database: it starts all the same, says why in its log, and leaves no
// temporary or half copy; the copies that stood stay.
TEST_F(DatabaseCopies, AStartThatCannotCopyItsDatabaseStartsAndLeavesNoHalfCopy) {
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    engine.launch();
    ASSERT_FALSE(engine.import(set.root).empty());
    engine.stop();
    remove_copies(data);
    const fs::path wrapper = base / "small-files.sh";
    // 64 blocks of 512 bytes: the log and the lock fit, a copy of the database does not.
    testkit::write_file(wrapper, "#!/bin/sh\nulimit -f 64 || exit 99\nexec '" + testkit::engine_host_path() + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    ASSERT_GT(fs::file_size(data / DATABASE_FILE), 64u * 512u);
    testkit::EngineOptions options{{data.string()}, {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
    options.program = wrapper.string();
    const testkit::EngineRun run = testkit::run_engine(testkit::line(1, "engine.info") + "\n", options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\"ok\": true"), std::string::npos) << run.out;
    EXPECT_NE(testkit::read_file(data / "logs" / "engine.log").find("database_copy_failed"), std::string::npos);
    for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        EXPECT_FALSE(name.ends_with(".bak")) << name;
    }
    engine.launch();
    EXPECT_EQ(engine.result("donor.list")["packages"].size(), 1u);
}

// The database damaged while the engine runs (a page written over behind its back): a request
// that reads it says so in words, naming the file, never "internal error"; the next start refuses
// it naming the newest copy that reads whole.
TEST_F(DatabaseCopies, ADatabaseDamagedWhileTheEngineRunsIsToldInWords) {
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    engine.launch();
    ASSERT_FALSE(engine.import(set.root).empty());
    engine.stop();
    const auto [size, root] = page_of(data / DATABASE_FILE, "source_package");
    engine.launch();
    // Taken once this start made its own copy: a start in a later second than the stop before it
    // (a loaded machine) makes a newer one, which still reads whole.
    const std::string newest = copy_names(data).back();
    overwrite_at(data / DATABASE_FILE, (root - 1) * size, std::string(static_cast<std::size_t>(size), '\0'));
    {
        // Another writer's commit: the engine reads its pages afresh at its next request.
        Connection other(data / DATABASE_FILE);
        other.exec("INSERT INTO ui_state(user_id, key, value_json) VALUES ('x', 'y', '{}')");
    }
    const Json reply = engine.call("donor.list");
    ASSERT_TRUE(reply.is_object());
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    EXPECT_EQ(reply["error"]["message"], "The project database '" + (data / DATABASE_FILE).string() + "' is damaged, so " +
                                             "this was not done. Close Plexa Studio and start it again: it then says " +
                                             "which of the copies it made brings your sets back.");
    const int pid = engine.pid();
    ::kill(pid, SIGKILL);
    engine.stop();
    const testkit::EngineRun run = start_on(base, data, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("is damaged, so Plexa Studio cannot open it"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the newest '" + newest + "'"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace quorvex
