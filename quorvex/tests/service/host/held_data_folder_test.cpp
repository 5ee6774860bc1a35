// The data folder against a second local account, through the real engine process run as root
// with throwaway accounts: a second group entry with the user's group number, a link another
// account made on the way to the data folder, a kept folder's link leading below a folder others
// may change, the data folder swapped after the start by an account added to the user's group, a
// planted slot-colors.json, and a sign-in user name sent as a list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <grp.h>
#include <pwd.h>
#include <csignal>
#include <sys/wait.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "service/context/host_context.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/checks/zip_archive.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/temp_names.hpp"

namespace quorvex {
namespace {
// Its own names: the unity build puts this file beside others of its folder.
namespace held_data_folder {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::EngineRun;
using testkit::TempDir;

int run_command(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Two accounts made for one test and removed after it: `user`, whom the engine runs as, with its
// private group, and `other`, the second local account. Extra groups made with group() go too.
class Accounts {
public:
    Accounts() {
        const std::string stem = "qvx" + std::to_string(::getpid() % 100000);
        user_ = stem + "u";
        other_ = stem + "o";
        for (const std::string& name : {user_, other_})
            made_ = run_command("useradd -M -U -s /usr/sbin/nologin " + name) == 0 && made_;
    }
    ~Accounts() {
        for (const std::string& name : {user_, other_}) run_command("userdel " + name);
        for (const std::string& name : groups_) run_command("groupdel -f " + name);
        for (const std::string& name : {user_, other_}) run_command("groupdel -f " + name);
    }
    Accounts(const Accounts&) = delete;
    Accounts& operator=(const Accounts&) = delete;

    bool made() const { return made_; }
    const std::string& user() const { return user_; }
    const std::string& other() const { return other_; }
    uid_t uid(const std::string& name) const { return ::getpwnam(name.c_str())->pw_uid; }
    gid_t gid(const std::string& name) const { return ::getpwnam(name.c_str())->pw_gid; }
    // A second group entry with the number of `name`'s own group (groupadd -o), `member` in it.
    bool second_entry_of(const std::string& name, const std::string& member) {
        const std::string group = name + "x";
        groups_.push_back(group);
        return run_command("groupadd -o -g " + std::to_string(gid(name)) + " " + group) == 0 &&
               run_command("gpasswd -a " + member + " " + group) == 0;
    }
    // Runs a shell command as `name`, with the groups the group file gives it now.
    int run_as(const std::string& name, const std::string& command) const {
        return run_command("setpriv --reuid=" + std::to_string(uid(name)) + " --regid=" + std::to_string(gid(name)) +
                           " --init-groups sh -c \"" + command + "\"");
    }
    // The engine started as `name`, on `data`, HOME and TMPDIR below `base`, reading nothing from
    // the checkout, which that account may not enter.
    EngineOptions engine_as(const std::string& name, const fs::path& base, const std::string& data) const {
        std::vector<std::string> environment{"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()};
        for (const std::string& entry : testkit::readable_sanitizer_options()) environment.push_back(entry);
        return EngineOptions{{"--reuid=" + std::to_string(uid(name)), "--regid=" + std::to_string(gid(name)),
                              "--init-groups", "--", testkit::engine_host_path(), data},
                             environment,
                             false,
                             false,
                             "/usr/bin/setpriv"};
    }

private:
    std::string user_;
    std::string other_;
    std::vector<std::string> groups_;
    bool made_ = true;
};

// A folder of `owner`'s, with `mode` whatever the umask.
void make_folder(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Whether every account may pass through `folder` and each folder above it.
bool every_account_passes(const fs::path& folder) {
    for (fs::path at = folder;; at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
        if (at == at.root_path()) return true;
    }
}

// The base of a test the throwaway accounts can pass through: root's, 0755. The test's own
// temporary folder when every account may reach it; below a TMPDIR of the user's alone (0700, as a
// per-user temporary folder is) none can, and the base is made in /tmp instead, removed at the end.
class OpenBase {
public:
    OpenBase() {
        fs::path base = fs::canonical(temp_.path());
        if (!every_account_passes(base.parent_path())) {
            std::string made = "/tmp/quorvex-accounts-XXXXXX";
            if (::mkdtemp(made.data()) == nullptr) return;
            made_ = base = made;
        }
        ::chmod(base.c_str(), 0755);
        if (every_account_passes(base)) path_ = base;
    }
    ~OpenBase() {
        std::error_code ignored;
        if (!made_.empty()) fs::remove_all(made_, ignored);
    }
    OpenBase(const OpenBase&) = delete;
    OpenBase& operator=(const OpenBase&) = delete;
    // Empty when no folder every account may reach could be had.
    const fs::path& path() const { return path_; }

private:
    TempDir temp_;
    fs::path made_;
    fs::path path_;
};

// The user's `share` folder below `base`, 0775 of the user's private group as umask 002 makes it,
// with the user's temporary folder beside it: the data folder's path in it.
fs::path user_share(const Accounts& accounts, const fs::path& base) {
    const uid_t user = accounts.uid(accounts.user());
    const gid_t group = accounts.gid(accounts.user());
    make_folder(base / "tmp", user, group, 0700);
    make_folder(base / "share", user, group, 0775);
    return base / "share" / "Plexa";
}

// Each test with its two throwaway accounts and a base they can pass through; without root it
// cannot make them and skips.
class HeldDataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: it makes throwaway accounts with useradd and groupadd";
        if (base_.path().empty()) GTEST_SKIP() << "no folder every account may pass through: neither TMPDIR nor /tmp";
        accounts_.emplace();
        ASSERT_TRUE(accounts_->made()) << "useradd failed";
    }
    Accounts& accounts() { return *accounts_; }
    const fs::path& base() const { return base_.path(); }

private:
    OpenBase base_;
    std::optional<Accounts> accounts_;
};

std::string script(const std::vector<std::pair<std::string, Json>>& calls) {
    std::string text;
    int id = 0;
    for (const auto& [method, params] : calls) text += testkit::line(++id, method, params) + "\n";
    return text;
}

std::string changeable_sentence(const fs::path& parent, const std::string& what, const std::string& place,
                                const std::string& why) {
    return "The folder " + quoted(parent) + " above " + what + " " + why + ", so another user could put a folder " +
           "of theirs in " + place + ". Plexa Studio keeps its data only below folders nobody else can change: " +
           "take their write permission away or choose another folder, then start again.\n";
}

// A folder of the user's private group (umask 002) is the user's alone until a second entry with
// that group's number names another account as a member: then it is open to that account.
TEST_F(HeldDataFolder, ASecondGroupEntryWithTheUsersGroupNumberIsJudgedAsTheGroup) {
    Accounts& accounts = this->accounts();
    const fs::path& base = this->base();
    const fs::path data = user_share(accounts, base);
    const EngineOptions options = accounts.engine_as(accounts.user(), base, data.string());

    EngineRun alone = testkit::run_engine(script({{"engine.info", Json::object()}}), options);
    EXPECT_EQ(alone.exit_code, 0) << alone.err;

    ASSERT_TRUE(accounts.second_entry_of(accounts.user(), accounts.other()));
    const auto before = testkit::tree_digest(data);
    EngineRun shared = testkit::run_engine(script({{"engine.info", Json::object()}}), options);
    EXPECT_EQ(shared.exit_code, 1);
    EXPECT_TRUE(shared.out.empty()) << shared.out;
    EXPECT_EQ(testkit::engine_words(shared.err), changeable_sentence(base / "share", "the data folder " + quoted(data),
                                              "the data folder's place", "is open to other users' writing"));
    EXPECT_EQ(testkit::tree_digest(data), before);
}

// A link another account made on the way (in a sticky folder, where it may make one) could be
// pointed at a folder of its own at any time: refused by name; the user's own link is taken.
TEST_F(HeldDataFolder, ALinkAnotherAccountMadeOnTheWayIsRefusedAndTheUsersOwnIsTaken) {
    Accounts& accounts = this->accounts();
    const fs::path& base = this->base();
    struct Case {
        const char* name;
        bool theirs;
    };
    const Case cases[] = {{"the user's own link", false}, {"a link another account made", true}};
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = base / std::to_string(++row);
        make_folder(at / "tmp", 0, 0, 0700);
        make_folder(at / "mine", 0, 0, 0700);
        make_folder(at / "sticky", 0, 0, 01777);
        const fs::path link = at / "sticky" / "xdg";
        fs::create_directory_symlink(at / "mine", link);
        if (c.theirs)
            ASSERT_EQ(::lchown(link.c_str(), accounts.uid(accounts.other()), accounts.gid(accounts.other())), 0);
        const EngineOptions options{{}, {"HOME=" + at.string(), "TMPDIR=" + (at / "tmp").string(),
                                         "XDG_DATA_HOME=" + link.string()}};
        EngineRun run = testkit::run_engine(script({{"engine.info", Json::object()}}), options);
        if (!c.theirs) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(fs::is_regular_file(at / "mine" / "Plexa Studio" / DATABASE_FILE));
            continue;
        }
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(run.err, "The way to the data folder " + quoted(link / "Plexa Studio") + " goes through the link " +
                               quoted(link) + ", which another account made, so that account could lead it " +
                               "elsewhere at any time. Plexa Studio keeps its data only where its own user's links " +
                               "lead: remove the link or choose another folder, then start again.\n");
        EXPECT_TRUE(testkit::entry_names(at / "mine").empty());
    }
}

// Where a kept folder's link leads is judged as the data folder is: below a folder anyone may
// write in, or another account's, that account could rename the library away and put its own there.
TEST_F(HeldDataFolder, AKeptFolderLinkedBelowAFolderOthersMayChangeIsRefused) {
    Accounts& accounts = this->accounts();
    const fs::path& base = this->base();
    const char* const open = "is open to other users' writing";
    struct Case {
        const char* entry;
        mode_t above_mode;  // the folder above the library
        bool above_theirs;  // it is the second account's
        const char* why;    // empty: the engine starts
    };
    const Case cases[] = {
        {"sample_catalog", 0777, false, open},
        {"Imported sets", 0777, false, open},
        {"edit_my_set_samples", 0755, true, "belongs to another account"},
        {"crash", 0775, true, "belongs to another account"},
        // No one renames another's entries in a sticky folder.
        {"sample_catalog", 01777, false, ""},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " below a folder of mode " + std::to_string(c.above_mode));
        const fs::path at = base / std::to_string(++row);
        const fs::path data = at / "data";
        const fs::path above = at / "open";
        testkit::seed_owner_data(data);
        make_folder(at / "tmp", 0, 0, 0700);
        make_folder(above, 0, 0, c.above_mode);
        make_folder(above / "library", 0, 0, 0700);
        testkit::write_file(above / "library" / "kept.txt", "the library's");
        if (c.above_theirs)
            ASSERT_EQ(::chown(above.c_str(), accounts.uid(accounts.other()), accounts.gid(accounts.other())), 0);
        fs::create_directory_symlink(above / "library", data / c.entry);
        const auto before = testkit::tree_digest(above / "library");
        EngineRun run = testkit::run_engine(script({{"engine.info", Json::object()}}),
                                            EngineOptions{{data.string()}, {"HOME=" + at.string(),
                                                                            "TMPDIR=" + (at / "tmp").string()}});
        EXPECT_EQ(testkit::tree_digest(above / "library"), before);
        if (std::string(c.why).empty()) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(run.err, changeable_sentence(above, "the folder that '" + std::string(c.entry) +
                                                          "' in the data folder " + quoted(data) + " leads to",
                                               "its place", c.why));
    }
}

// An account added to the user's group while the engine runs renames the data folder away and
// makes its own in its place: the engine goes on writing its project, its record of the project
// file, its audit head, its database and its log into the folder it held from the start.
TEST_F(HeldDataFolder, ADataFolderSwappedAfterTheStartLeadsNoWriteElsewhere) {
    Accounts& accounts = this->accounts();
    const fs::path& base = this->base();
    const fs::path data = user_share(accounts, base);
    make_folder(base / "saved", accounts.uid(accounts.user()), accounts.gid(accounts.user()), 0700);
    const fs::path away = base / "share" / "away";

    testkit::EngineSession engine(accounts.engine_as(accounts.user(), base, data.string()));
    ASSERT_NE(engine.request(testkit::line(1, "engine.info")).find("\"ok\": true"), std::string::npos);
    ASSERT_NE(engine.request(testkit::line(2, "auth.owner_session")).find("\"ok\": true"), std::string::npos);

    ASSERT_EQ(run_command("gpasswd -a " + accounts.other() + " " + accounts.user()), 0);
    ASSERT_EQ(accounts.run_as(accounts.other(), "mv '" + data.string() + "' '" + away.string() + "' && mkdir '" +
                                                    data.string() + "' && chmod 777 '" + data.string() + "'"),
              0);
    struct stat swapped {};
    ASSERT_EQ(::stat(data.c_str(), &swapped), 0);
    ASSERT_EQ(swapped.st_uid, accounts.uid(accounts.other()));

    const std::string saved = (base / "saved" / "Mine.psproj").string();
    for (const std::string& line :
         {testkit::line(3, "project.new"), testkit::line(4, "plexa.save_as", Json::object({{"path", saved}})),
          testkit::line(5, "auth.logout"), testkit::line(6, "auth.owner_session")})
        EXPECT_NE(engine.request(line).find("\"ok\": true"), std::string::npos) << line;
    EXPECT_EQ(engine.finish(), 0);

    EXPECT_TRUE(testkit::entry_names(data).empty()) << "written into the other account's folder";
    for (const char* name : {"project.psproj", "project_file.json", AUDIT_HEAD_FILE, DATABASE_FILE, "logs"})
        EXPECT_TRUE(fs::exists(away / name)) << name;
    EXPECT_NE(testkit::read_file(away / "project_file.json").find(saved), std::string::npos);
    EXPECT_NE(testkit::read_file(away / "logs" / "engine.log").find("\"method\": \"plexa.save_as\""), std::string::npos);
}

// Once the engine stopped at its pause hook, the other account, added to the user's group, renames
// the data folder away, makes its own open to all in its place and runs `then` (a shell command)
// as itself; the engine goes on. True when all of it was done.
::testing::AssertionResult swap_at_pause(Accounts& accounts, pid_t engine, const fs::path& data, const fs::path& away,
                                         const std::string& then = "true") {
    siginfo_t info {};
    if (::waitid(P_PID, static_cast<id_t>(engine), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        info.si_code != CLD_STOPPED)
        return ::testing::AssertionFailure() << "the engine ended before its pause";
    if (run_command("gpasswd -a " + accounts.other() + " " + accounts.user()) != 0 ||
        accounts.run_as(accounts.other(), "mv '" + data.string() + "' '" + away.string() + "' && mkdir '" +
                                              data.string() + "' && chmod 777 '" + data.string() + "' && " + then) != 0)
        return ::testing::AssertionFailure() << "the other account could not swap the folder";
    ::kill(engine, SIGCONT);
    return ::testing::AssertionSuccess();
}

// Held as it starts to copy its database, the engine has its data folder renamed away by an
// account added to the user's group, which makes its own in its place: the day's copy, the
// start's copy and the logs folder all go into the folder held, none into that account's.
TEST_F(HeldDataFolder, ADataFolderSwappedAsTheStartCopiesTheDatabaseGetsNoCopyAndNoLog) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_COPY";
    Accounts& accounts = this->accounts();
    const fs::path& base = this->base();
    const fs::path data = user_share(accounts, base);
    const fs::path away = base / "share" / "away";
    EngineOptions options = accounts.engine_as(accounts.user(), base, data.string());
    {
        // The first start makes the database; only a database that stands gets copies.
        testkit::EngineSession first(options);
        ASSERT_NE(first.request(testkit::line(1, "engine.info")).find("\"ok\": true"), std::string::npos);
        ASSERT_EQ(first.finish(), 0);
    }
    fs::remove_all(data / "logs");

    options.extra_env.push_back("QUORVEX_PAUSE_COPY=" + fs::path(DATABASE_FILE).stem().string() + ".");
    testkit::EngineSession engine(options);
    ASSERT_TRUE(swap_at_pause(accounts, engine.pid(), data, away));
    EXPECT_NE(engine.request(testkit::line(1, "engine.info")).find("\"ok\": true"), std::string::npos);
    EXPECT_EQ(engine.finish(), 0);

    EXPECT_TRUE(testkit::entry_names(data).empty()) << "written into the other account's folder";
    // The day's copy names its day alone; the start's and end's name their second too.
    const std::string stem = fs::path(DATABASE_FILE).stem().string() + ".";
    std::size_t day_copies = 0;
    std::size_t copies = 0;
    for (const std::string& name : testkit::entry_names(away)) {
        EXPECT_FALSE(is_temp_sibling_name(name)) << name;
        if (!name.starts_with(stem) || !name.ends_with(".bak")) continue;
        ++copies;
        if (name.size() == stem.size() + 8 + 4) ++day_copies;
    }
    EXPECT_EQ(day_copies, 1u);
    EXPECT_GE(copies, 2u) << "the day's and this start's";
    EXPECT_NE(testkit::read_file(away / "logs" / "engine.log").find("engine_start"), std::string::npos);
}

// The data folder renamed away the moment the start holds it, by an account added to the user's
// group, which makes its own in its place with a lock file and a project of its own, open to all:
// the engine locks, judges, tightens and writes only the folder it held; the other account's
// folder and its files stay byte for byte and mode for mode as they were.
TEST_F(HeldDataFolder, ADataFolderSwappedAsTheStartHoldsItIsNeitherLockedNorTightenedNorWritten) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_HOLD";
    Accounts& accounts = this->accounts();
    const fs::path& base = this->base();
    const fs::path data = user_share(accounts, base);
    const fs::path away = base / "share" / "away";
    EngineOptions options = accounts.engine_as(accounts.user(), base, data.string());
    options.extra_env.push_back("QUORVEX_PAUSE_HOLD=" + data.filename().string());
    testkit::EngineSession engine(options);
    const std::string lock = "'" + (data / ENGINE_LOCK_FILE).string() + "'";
    const std::string project = "'" + (data / "project.psproj").string() + "'";
    ASSERT_TRUE(swap_at_pause(accounts, engine.pid(), data, away,
                              "printf theirs > " + lock + " && printf theirs > " + project + " && chmod 666 " + lock +
                                  " " + project));
    EXPECT_NE(engine.request(testkit::line(1, "auth.owner_session")).find("\"ok\": true"), std::string::npos);
    EXPECT_NE(engine.request(testkit::line(2, "plexa.set_device", Json::object({{"device", "nautilus"}})))
                  .find("\"ok\": true"),
              std::string::npos);
    EXPECT_EQ(engine.finish(), 0);

    EXPECT_EQ(testkit::entry_names(data), (std::vector<std::string>{ENGINE_LOCK_FILE, "project.psproj"}))
        << "written into the other account's folder";
    for (const char* name : {ENGINE_LOCK_FILE, "project.psproj"}) EXPECT_EQ(testkit::read_file(data / name), "theirs");
    for (const char* name : {ENGINE_LOCK_FILE, "project.psproj"})
        EXPECT_EQ(fs::status(data / name).permissions() & fs::perms::mask, static_cast<fs::perms>(0666)) << name;
    for (const char* name : {ENGINE_LOCK_FILE, "project.psproj", DATABASE_FILE, AUDIT_HEAD_FILE, "logs"})
        EXPECT_TRUE(fs::exists(away / name)) << name;
    EXPECT_EQ(fs::status(away).permissions() & fs::perms::mask, static_cast<fs::perms>(0700));
}

// The user's own NAUTILUS set a library starts from: one bank of one Program, a Set List.
std::string one_program_set() {
    testkit::PcgFixture pcg(testkit::PcgModel::Nautilus);
    pcg.program_bank(testkit::PcgIdentity::user(0)).count(1).object(0, testkit::pcg_init_program_record(testkit::PcgModel::Nautilus));
    pcg.sbk1(1).list_name(0, "Mine");
    pcg.sdb1(1).list_name(0, "Mine");
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// My Samples kept on another disk through the user's link: the folder the link leads to, renamed
// away after the start and replaced by another account's, gets none of the library the engine
// then makes; it is made in the folder held since the start.
TEST_F(HeldDataFolder, ALibraryFolderSwappedAfterTheStartGetsNothing) {
    Accounts& accounts = this->accounts();
    testkit::OwnerEngine engine(base());
    const fs::path disk = base() / "disk";
    make_folder(disk, 0, 0, 0755);
    make_folder(disk / "library", 0, 0, 0700);
    fs::create_directories(engine.data());
    fs::create_directory_symlink(disk / "library", engine.data() / "sample_catalog");
    engine.launch();
    engine.import(testkit::piano_set_folder(base() / "sets", "OWN", one_program_set()).root);

    fs::rename(disk / "library", disk / "away");
    make_folder(disk / "library", accounts.uid(accounts.other()), accounts.gid(accounts.other()), 0777);
    // Whether the request can go on reading the library by its name is another matter: what it
    // writes must stay in the folder held.
    engine.call("samples.library", Json::object({{"platform", "nautilus"}}));
    engine.stop();

    EXPECT_TRUE(testkit::entry_names(disk / "library").empty()) << "written into the other account's folder";
    for (const char* name : {"library.json", "MY_SAMPLES.PCG", "MY_SAMPLES.KSC"})
        EXPECT_TRUE(fs::is_regular_file(disk / "away" / "My Samples - Nautilus" / name)) << name;
}

// slot-colors.json is the app's, and checked at the start as the engine's own files are: another
// account's file planted by a second name, or the user's own with a second name, is refused.
TEST_F(HeldDataFolder, APlantedSlotColoursFileIsRefusedByName) {
    Accounts& accounts = this->accounts();
    const fs::path& base = this->base();
    struct Case {
        const char* name;
        bool theirs;
        const char* reason;
    };
    const Case cases[] = {{"another account's file", true, "belongs to another account"},
                          {"the user's file by a second name", false, "has a second name (a hard link)"}};
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = base / std::to_string(++row);
        const fs::path data = at / "data";
        testkit::seed_owner_data(data);
        make_folder(at / "tmp", 0, 0, 0700);
        make_folder(at / "theirs", 0, 0, 0755);
        const fs::path original = at / "theirs" / "colours.json";
        testkit::write_file(original, R"([{"index": 0, "hex": "#ff0000"}])");
        if (c.theirs) ASSERT_EQ(::chown(original.c_str(), accounts.uid(accounts.other()), accounts.gid(accounts.other())), 0);
        ::chmod(original.c_str(), 0644);
        ASSERT_EQ(::link(original.c_str(), (data / "slot-colors.json").c_str()), 0);
        EngineRun run = testkit::run_engine(script({{"engine.info", Json::object()}}),
                                            EngineOptions{{data.string()}, {"HOME=" + at.string(),
                                                                            "TMPDIR=" + (at / "tmp").string()}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "'slot-colors.json' in the data folder " + quoted(data) + " " + c.reason +
                               ". Plexa Studio uses only its own files there: move it out of the folder, then start " +
                               "again.\n");
        EXPECT_EQ(testkit::read_file(original), R"([{"index": 0, "hex": "#ff0000"}])");
        EXPECT_EQ(fs::status(original).permissions() & fs::perms::mask, static_cast<fs::perms>(0644));
    }
}

// A user name refused for its type (a list, a number, an object) is the user's text all the same:
// kept in the engine log and the support bundle only as its length and keyed digest.
TEST(EnginePrivacy, ASignInUserNameOfAnyTypeIsNeverLoggedInClear) {
    TempDir temp;
    const fs::path data = temp / "data";
    const std::string secret = "typed-into-the-name-field";
    std::vector<std::pair<std::string, Json>> calls{{"auth.owner_session", Json::object()}};
    for (const Json& name : {Json::array({secret}), Json::object({{"name", secret}})})
        for (const char* method : {"auth.login", "auth.create_first_admin", "auth_login"})
            calls.push_back({method, Json::object({{"username", name}, {"password", "pw"}})});
    const fs::path bundle = temp / "bundle.zip";
    calls.push_back({"support.bundle", Json::object({{"outputPath", bundle.string()}})});
    EngineRun run = testkit::run_engine(script(calls), EngineOptions{{data.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("params.username: expected a text"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
    const std::string log = testkit::read_file(data / "logs" / "engine.log");
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    // Each is its JSON text's length and digest: the list's 29 characters, the object's 37.
    for (const char* kept : {"\"username\": \"(no such account: 29 characters, digest ",
                             "\"username\": \"(no such account: 37 characters, digest "}) {
        std::size_t times = 0;
        for (std::size_t at = log.find(kept); at != std::string::npos; at = log.find(kept, at + 1)) ++times;
        EXPECT_EQ(times, 3u) << kept << "\n" << log;
    }
    const std::vector<testkit::ZipEntry> packed = testkit::read_zip(bundle);
    EXPECT_FALSE(packed.empty());
    for (const auto& entry : packed) EXPECT_EQ(entry.content.find(secret), std::string::npos) << entry.name;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data))
        if (entry.is_regular_file())
            EXPECT_EQ(testkit::read_file(entry.path()).find(secret), std::string::npos) << entry.path();
}

}  // namespace held_data_folder
}  // namespace
}  // namespace quorvex
