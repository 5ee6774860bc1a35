// The data folder is its user's alone, through the real engine process: made private with the
// folders above it whatever the umask, refused when another user owns it or may write in it or in
// a folder above it, its entries refused when another account planted them or they have a second
// name, never followed through a planted link; a damaged database is told in a sentence; the audit
// log's cut end stays reported until an administrator resets its head; the support bundle packs
// the last export's files only from a package the engine wrote; a user name of a sign-in request
// that names no account is kept only as its length and a digest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "models/project_bundle.hpp"
#include "models/project_schema.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/context/host_context.hpp"
#include "service/host/method_catalogue.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/checks/zip_archive.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::EngineRun;
using testkit::TempDir;

constexpr uid_t OTHER_UID = 54321;

// One folder per row of a table, 0755 whatever the umask, below the test's own. Rows that need
// another account's entries run only as root (chown): the test says so when it left any out.
class CaseFolders {
public:
    explicit CaseFolders(fs::path base) : base_(std::move(base)) {}
    ~CaseFolders() {
        if (skipped_) std::cout << "[ SKIPPED  ] rows that need another account's entries: only root can make them\n";
    }
    // The row's folder; none when the row needs root and this is not root.
    std::optional<fs::path> next(bool needs_root) {
        if (needs_root && ::geteuid() != 0) {
            skipped_ = true;
            return std::nullopt;
        }
        const fs::path at = base_ / std::to_string(++number_);
        fs::create_directories(at);
        ::chmod(at.c_str(), 0755);
        return at;
    }

private:
    fs::path base_;
    int number_ = 0;
    bool skipped_ = false;
};

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

EngineOptions options_for(const fs::path& base, const fs::path& data) {
    fs::create_directories(base / "tmp");
    return EngineOptions{{data.string()}, {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
}

using testkit::UmaskScope;
using testkit::reply_lines;
using testkit::request_lines;

TEST(DataFolderPrivacy, FolderAndEveryFileInItArePrivateWhateverTheUmask) {
    for (mode_t mask : {mode_t(022), mode_t(002), mode_t(000)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        UmaskScope scope(mask);
        // A fresh folder named on the command line, the default one below a fresh home, and one
        // an earlier run left open to everyone's reading.
        const fs::path fresh = base / "fresh" / "share" / "Plexa Studio";
        const fs::path home = base / "home";
        const fs::path by_default = home / ".local" / "share" / "Plexa Studio";
        const fs::path earlier = base / "earlier";
        testkit::seed_owner_data(earlier);
        fs::create_directories(earlier / "logs");
        testkit::write_file(earlier / "logs" / "engine.log", "{}\n");
        ::chmod(earlier.c_str(), 0755);
        ::chmod((earlier / "logs").c_str(), 0755);
        for (const char* name : {DATABASE_FILE, AUDIT_HEAD_FILE, "logs/engine.log"})
            ::chmod((earlier / name).c_str(), 0644);

        // The fresh folder only starts (signing in would make the owner, whose password digest
        // is slow on purpose); the earlier one serves a sign-in and saves.
        for (const fs::path& data : {fresh, by_default, earlier}) {
            SCOPED_TRACE(data.string());
            const bool signs_in = data == earlier;
            EngineOptions options = options_for(base, data);
            if (data == by_default) {
                fs::create_directories(home);
                ::chmod(home.c_str(), 0755);  // a home others may write in is refused
                options.args.clear();
                options.extra_env = {"HOME=" + home.string(), "XDG_DATA_HOME=", "TMPDIR=" + (base / "tmp").string()};
            }
            const fs::path saved = base / "mine" / "saved.psproj";
            std::vector<std::pair<std::string, Json>> calls = {{"engine.info", Json::object()}};
            if (signs_in) {
                calls.push_back({"auth.owner_session", Json::object()});
                calls.push_back({"plexa.save", Json::object()});
                calls.push_back({"plexa.save_as", Json::object({{"path", saved.string()}})});
            }
            EngineRun run = testkit::run_engine(request_lines(calls), options);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            std::vector<Json> answers = reply_lines(run.out);
            ASSERT_EQ(answers.size(), calls.size()) << run.out;
            for (const Json& answer : answers) EXPECT_EQ(answer["ok"], true) << dump_json(answer);
            if (data == by_default) EXPECT_EQ(answers[0]["result"]["dataDir"], by_default.string());

            EXPECT_EQ(mode_of(data), 0700u);
            std::size_t files = 0;
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data)) {
                SCOPED_TRACE(entry.path().string());
                if (entry.is_directory()) {
                    EXPECT_EQ(mode_of(entry.path()), 0700u);
                } else {
                    EXPECT_EQ(mode_of(entry.path()), 0600u);
                    ++files;
                }
            }
            std::vector<std::string> expected = {DATABASE_FILE, "logs/engine.log", ENGINE_LOCK_FILE};
            if (signs_in) expected.insert(expected.end(), {AUDIT_HEAD_FILE, "project.psproj"});
            for (const std::string& name : expected) EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
            EXPECT_GE(files, expected.size());
            // What the user saves elsewhere keeps the user's own umask.
            if (signs_in) EXPECT_EQ(mode_of(saved), 0644u & ~unsigned(mask));
        }
        // Every parent the engine made for a fresh folder is private as well (the XDG rule for a
        // missing data home); the one that was there is left as it was.
        for (const fs::path& made : {base / "fresh", base / "fresh" / "share", home / ".local", home / ".local" / "share"})
            EXPECT_EQ(mode_of(made), 0700u) << made;
        EXPECT_EQ(mode_of(home), 0755u);
    }
}

TEST(DataFolderPrivacy, RefusesAFolderAnotherUserOwnsOrMayWriteIn) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    struct Case {
        const char* name;
        bool needs_root;
        std::function<fs::path(const fs::path&)> make;  // makes the data folder under the case's folder
        const char* words;
    };
    const std::string named = "Plexa Studio keeps its data only in a folder";
    const Case cases[] = {
        {"another user's folder", true,
         [](const fs::path& at) {
             fs::create_directories(at / "Plexa");
             EXPECT_EQ(::chown((at / "Plexa").c_str(), OTHER_UID, OTHER_UID), 0);
             ::chmod((at / "Plexa").c_str(), 0700);
             return at / "Plexa";
         },
         "belongs to another user."},
        {"another user's folder open to all, in a shared folder", true,
         [](const fs::path& at) {
             fs::create_directories(at / "shared" / "Plexa");
             ::chmod((at / "shared").c_str(), 01777);
             EXPECT_EQ(::chown((at / "shared" / "Plexa").c_str(), OTHER_UID, OTHER_UID), 0);
             ::chmod((at / "shared" / "Plexa").c_str(), 0777);
             return at / "shared" / "Plexa";
         },
         "belongs to another user."},
        {"a group-writable folder", false,
         [](const fs::path& at) {
             fs::create_directories(at / "Plexa");
             ::chmod((at / "Plexa").c_str(), 0770);
             return at / "Plexa";
         },
         "Other users may change the data folder"},
        {"a folder all may write in (what others put in it must go)", false,
         [](const fs::path& at) {
             fs::create_directories(at / "Plexa");
             ::chmod((at / "Plexa").c_str(), 0707);
             return at / "Plexa";
         },
         "can write in: take their write permission away and move out what they put in it, or choose another"},
        {"a link another user made to a folder of ours", true,
         [](const fs::path& at) {
             fs::create_directories(at / "mine");
             fs::create_directory_symlink(at / "mine", at / "Plexa");
             EXPECT_EQ(::lchown((at / "Plexa").c_str(), OTHER_UID, OTHER_UID), 0);
             return at / "Plexa";
         },
         "is a link another user made."},
    };
    CaseFolders folders(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<fs::path> row = folders.next(c.needs_root);
        if (!row) continue;
        const fs::path& at = *row;
        const fs::path data = c.make(at);
        const auto before = testkit::tree_digest(at);
        EngineRun run = testkit::run_engine(request_lines({{"auth.owner_session", Json::object()}}), options_for(at, data));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("'" + data.string() + "'"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
        // Nothing was made in it, and its mode is as it was.
        fs::remove_all(at / "tmp");
        EXPECT_EQ(testkit::tree_digest(at), before);
    }
}

TEST(DataFolderPrivacy, PlantedLinksAreRefusedAndWhatTheyLeadToIsUntouched) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const std::pair<const char*, bool> links[] = {
        {DATABASE_FILE, false}, {"logs", true}, {"logs/engine.log", false}, {AUDIT_HEAD_FILE, false},
        {"project.psproj", false},
    };
    int number = 0;
    for (const auto& [name, folder] : links) {
        SCOPED_TRACE(name);
        const fs::path at = base / std::to_string(++number);
        const fs::path data = at / "data";
        const fs::path elsewhere = at / "victim";
        testkit::seed_owner_data(data);
        fs::create_directories(elsewhere / "Documents");
        testkit::write_file(elsewhere / "notes.txt", "the victim's notes");
        fs::create_directories((data / name).parent_path());
        if (folder) fs::create_directory_symlink(elsewhere / "Documents", data / name);
        else if (std::string(name) == DATABASE_FILE) {
            fs::remove(data / name);
            fs::create_symlink(elsewhere / "notes.db", data / name);  // where nothing is yet
        } else {
            fs::remove(data / name);
            fs::create_symlink(elsewhere / "notes.txt", data / name);
        }
        const auto before = testkit::tree_digest(elsewhere);
        EngineRun run = testkit::run_engine(request_lines({{"auth.owner_session", Json::object()}}), options_for(at, data));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(run.err, "'" + std::string(name) + "' in the data folder '" + data.string() +
                               "' is a link. Plexa Studio opens only its own files there: remove the link, then start "
                               "again.\n");
        EXPECT_EQ(testkit::tree_digest(elsewhere), before);
        EXPECT_FALSE(fs::exists(elsewhere / "notes.db"));
    }
}

std::string foreign_sentence(const std::string& name, const fs::path& data, const std::string& reason) {
    return "'" + name + "' in the data folder '" + data.string() + "' " + reason +
           ". Plexa Studio uses only its own files there: move it out of the folder, then start again.\n";
}

// Another account's entries planted while the folder was open to it (hard links to files of its
// own, folders of its own), and the user's own files with a second name, are refused by name; what
// they are is neither read nor written.
TEST(DataFolderPrivacy, EntriesAnotherAccountPlantedOrWithASecondNameAreRefusedByName) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    enum class Plant { OthersFile, OthersFolder, SecondName };
    struct Case {
        std::string name;
        Plant plant;
        bool held;  // the planted file is locked by its owner, as a running program would hold it
    };
    const Case cases[] = {
        {DATABASE_FILE, Plant::OthersFile, false},
        {DATABASE_FILE, Plant::SecondName, false},
        {"project.brndb-wal", Plant::OthersFile, false},
        {"logs", Plant::OthersFolder, false},
        {"logs/engine.log", Plant::OthersFile, false},
        {"logs/engine.log", Plant::SecondName, false},
        {AUDIT_HEAD_FILE, Plant::OthersFile, false},
        {"project.psproj", Plant::SecondName, false},
        {"project_file.json", Plant::OthersFile, false},
        {"sample_catalog", Plant::OthersFolder, false},
        {"edit_my_set_samples", Plant::OthersFolder, false},
        {"crash", Plant::OthersFolder, false},
        {"project.20260101.bak", Plant::OthersFile, false},
        // The key that proves leftovers the engine's own: a planted one would let others forge proofs.
        {MARKER_KEY_FILE, Plant::OthersFile, false},
        {MARKER_KEY_FILE, Plant::SecondName, false},
        // A lock file another account holds is no Plexa Studio at work: said as what it is.
        {ENGINE_LOCK_FILE, Plant::OthersFile, true},
        {ENGINE_LOCK_FILE, Plant::SecondName, true},
    };
    CaseFolders folders(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.plant == Plant::SecondName ? " (a second name)" : " (another account's)"));
        const std::optional<fs::path> row = folders.next(c.plant != Plant::SecondName);
        if (!row) continue;
        const fs::path& at = *row;
        const fs::path data = at / "data";
        const fs::path theirs = at / "theirs";
        testkit::seed_owner_data(data);
        fs::create_directories(data / "logs");
        fs::create_directories(theirs);
        const fs::path planted = data / c.name;
        if (c.plant == Plant::OthersFolder) {
            fs::remove_all(planted);
            fs::create_directories(planted);
            testkit::write_file(planted / "engine.log", "their log\n");
            ASSERT_EQ(::chown(planted.c_str(), OTHER_UID, OTHER_UID), 0);
            ::chmod(planted.c_str(), 0777);
        } else {
            const fs::path original = theirs / "file";
            if (fs::exists(planted)) fs::rename(planted, original);  // the real file, by two names
            else testkit::write_file(original, "their bytes");
            if (c.plant == Plant::OthersFile) {
                ASSERT_EQ(::chown(original.c_str(), OTHER_UID, OTHER_UID), 0);
                ::chmod(original.c_str(), 0666);
            }
            ASSERT_EQ(::link(original.c_str(), planted.c_str()), 0);
        }
        const auto before = testkit::tree_digest(c.plant == Plant::OthersFolder ? planted : theirs);
        int held = -1;
        if (c.held) {
            held = ::open(planted.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        EngineRun run = testkit::run_engine(request_lines({{"auth.owner_session", Json::object()}}), options_for(at, data));
        if (held >= 0) ::close(held);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(run.err, foreign_sentence(c.name, data, c.plant == Plant::SecondName
                                                              ? "has a second name (a hard link)"
                                                              : "belongs to another account"));
        EXPECT_EQ(testkit::tree_digest(c.plant == Plant::OthersFolder ? planted : theirs), before);
        if (c.plant == Plant::OthersFile) EXPECT_EQ(mode_of(theirs / "file"), 0666u);
    }
}

// Below a parent another account may write in (and that is not sticky), or that another account
// owns, the data folder could be renamed away and one of theirs put in its place while the engine
// runs: refused, naming the parent, before anything is made or changed.
// Whether the test's own group is its user's alone, as the engine judges a group-writable parent.
bool own_group_is_private() {
    const struct passwd* own = ::getpwuid(::geteuid());
    if (own == nullptr || own->pw_gid != ::getegid()) return false;
    const struct group* group = ::getgrgid(own->pw_gid);
    if (group == nullptr) return false;
    for (char** member = group->gr_mem; *member != nullptr; ++member)
        if (std::string(*member) != own->pw_name) return false;
    ::setpwent();
    bool alone = true;
    while (const struct passwd* other = ::getpwent())
        if (other->pw_gid == own->pw_gid && other->pw_uid != own->pw_uid) alone = false;
    ::endpwent();
    return alone;
}

TEST(DataFolderPrivacy, RefusesADataFolderBelowAParentOthersMayChange) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    enum class Data { Made, Fresh, LinkedFromOurs };
    struct Case {
        const char* name;
        const char* parent;  // the folder above, relative to the case's folder
        mode_t mode;         // its mode
        bool theirs;         // another account owns it (needs root)
        bool others_group;   // its group is another account's (needs root); else the user's own
        const char* data;    // the data folder, relative to the case's folder
        Data made;           // made 0700, left to the engine, or a link in a folder of ours to it
        const char* why;     // the refusal; empty: the engine starts
    };
    const char* const open = "is open to other users' writing";
    const Case cases[] = {
        {"a shared folder all may write in", "shared", 0777, false, false, "shared/Plexa", Data::Made, open},
        {"another group's folder two levels up", "group", 0770, false, true, "group/mine/Plexa", Data::Made, open},
        {"a fresh data folder below a shared folder", "open", 0757, false, false, "open/new/Plexa", Data::Fresh, open},
        {"a link of ours to a folder below a shared one", "open", 0777, false, false, "open/real", Data::LinkedFromOurs, open},
        {"another account's folder", "theirs", 0755, true, false, "theirs/Plexa", Data::Made, "belongs to another account"},
        // No one renames another's entries in a sticky folder (/tmp): it starts.
        {"a sticky shared folder", "sticky", 01777, false, false, "sticky/Plexa", Data::Made, ""},
        // The user's own private group (umask 002) adds no one who could write there.
        {"a folder of the user's private group", "private", 0770, false, false, "private/Plexa", Data::Made,
         own_group_is_private() ? "" : open},
    };
    CaseFolders folders(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<fs::path> row = folders.next(c.theirs || c.others_group);
        if (!row) continue;
        const fs::path& at = *row;
        if (c.made != Data::Fresh) fs::create_directories(at / c.data);
        fs::create_directories(at / c.parent);
        // Whatever the test's umask: folders between 0755, the data folder 0700, the parent its mode.
        for (fs::path between = (at / c.data).parent_path(); between != at; between = between.parent_path())
            ::chmod(between.c_str(), 0755);
        ::chmod((at / c.data).c_str(), 0700);
        ::chmod((at / c.parent).c_str(), c.mode);
        if (c.theirs) ASSERT_EQ(::chown((at / c.parent).c_str(), OTHER_UID, OTHER_UID), 0);
        if (c.others_group) ASSERT_EQ(::chown((at / c.parent).c_str(), ::getuid(), OTHER_UID), 0);
        fs::path data = at / c.data;
        if (c.made == Data::LinkedFromOurs) {
            fs::create_directories(at / "mine");
            fs::create_directory_symlink(data, at / "mine" / "Plexa");
            data = at / "mine" / "Plexa";
        }
        const EngineOptions options = options_for(at, data);
        const auto before = testkit::tree_digest(at);
        EngineRun run = testkit::run_engine(request_lines({{"engine.info", Json::object()}}), options);
        if (std::string(c.why).empty()) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(reply_lines(run.out).at(0)["ok"], true) << run.out;
            EXPECT_TRUE(fs::is_regular_file(data / DATABASE_FILE));
            continue;
        }
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(run.err, "The folder '" + (at / c.parent).string() + "' above the data folder '" + data.string() +
                               "' " + c.why + ", so another user could put a folder of theirs in the data folder's " +
                               "place. Plexa Studio keeps its data only below folders nobody else can change: take " +
                               "their write permission away or choose another folder, then start again.\n");
        // Nothing was made or changed but the engine's private temporary folder.
        auto after = testkit::tree_digest(at);
        after.erase("tmp/quorvex-" + std::to_string(::getuid()));
        EXPECT_EQ(after, before);
    }
}

// A link at a folder the engine keeps in the data folder is followed only when its user made it,
// to a folder of the user's own that others may not write in.
TEST(DataFolderPrivacy, ALinkAtAKeptFolderIsFollowedOnlyWhenTheUserMadeItToAFolderOfTheirOwn) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    struct Case {
        const char* name;
        const char* entry;
        bool link_theirs;
        bool target_theirs;
        mode_t target_mode;
        const char* refusal;  // empty: the engine starts
    };
    const Case cases[] = {
        {"the user's link to a library on a bigger disk", "sample_catalog", false, false, 0700, ""},
        {"a link another account planted", "sample_catalog", true, false, 0700, "is a link another account made"},
        {"a link another account planted at the edited samples", "edit_my_set_samples", true, false, 0700,
         "is a link another account made"},
        {"the user's link to another account's folder", "sample_catalog", false, true, 0700,
         "leads to a folder that belongs to another account"},
        {"the user's link to a folder all may write in", "sample_catalog", false, false, 0777, "open"},
    };
    CaseFolders folders(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<fs::path> row = folders.next(c.link_theirs || c.target_theirs);
        if (!row) continue;
        const fs::path& at = *row;
        const fs::path data = at / "data";
        const fs::path library = at / "disk" / "library";
        testkit::seed_owner_data(data);
        fs::create_directories(library);
        testkit::write_file(library / "kept.txt", "the library's");
        ::chmod((at / "disk").c_str(), 0755);
        ::chmod(library.c_str(), c.target_mode);
        if (c.target_theirs) ASSERT_EQ(::chown(library.c_str(), OTHER_UID, OTHER_UID), 0);
        fs::create_directory_symlink(library, data / c.entry);
        if (c.link_theirs) ASSERT_EQ(::lchown((data / c.entry).c_str(), OTHER_UID, OTHER_UID), 0);
        const auto before = testkit::tree_digest(library);
        EngineRun run = testkit::run_engine(request_lines({{"engine.info", Json::object()}}), options_for(at, data));
        EXPECT_EQ(fs::symlink_status(data / c.entry).type(), fs::file_type::symlink);
        EXPECT_EQ(testkit::tree_digest(library), before);
        const std::string refusal = c.refusal;
        if (refusal.empty()) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(reply_lines(run.out).at(0)["ok"], true) << run.out;
            continue;
        }
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        if (refusal == "open")
            EXPECT_EQ(run.err, "Other users may change the folder that '" + std::string(c.entry) +
                                   "' in the data folder '" + data.string() + "' leads to. Plexa Studio keeps its " +
                                   "data only in a folder nobody else can write in: take their write permission " +
                                   "away and move out what they put in it, or choose another folder, then start " +
                                   "again.\n");
        else
            EXPECT_EQ(run.err, foreign_sentence(c.entry, data, refusal));
    }
}

// A database cut short is told as the damaged file it is, with what the user can do: the day
// copies beside it, or moving it aside. Nothing of it or its copies is changed.
TEST(DataFolderPrivacy, ADamagedDatabaseIsToldInASentenceWithTheCopiesBesideIt) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    for (bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "with day copies" : "without copies");
        const fs::path at = base / (copies ? "copies" : "none");
        const fs::path data = at / "data";
        testkit::seed_owner_data(data);
        for (const fs::directory_entry& entry : fs::directory_iterator(data))
            if (entry.path().extension() == ".bak") fs::remove(entry.path());
        if (copies) {
            fs::copy_file(data / DATABASE_FILE, data / "project.20260102.bak");
            fs::copy_file(data / DATABASE_FILE, data / "project.20260101.bak");
        }
        const fs::path database = data / DATABASE_FILE;
        fs::resize_file(database, fs::file_size(database) / 2);
        const auto before = testkit::tree_digest(data);
        EngineRun run = testkit::run_engine(request_lines({{"engine.info", Json::object()}}), options_for(at, data));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        const std::string opening = "The project database '" + database.string() +
                                    "' is damaged, so Plexa Studio cannot open it. ";
        if (copies)
            EXPECT_EQ(run.err, opening + "Beside it are the copies Plexa Studio made of it as it started and ended, " +
                                   "the newest 'project.20260102.bak': move the damaged file out of the folder and " +
                                   "rename that copy to 'project.brndb', or only move the damaged file out to start " +
                                   "with a new, empty one; then start again.\n");
        else
            EXPECT_EQ(run.err, opening + "Move the damaged file out of its folder, and Plexa Studio starts with a new, " +
                                   "empty one (the sets and sign-in it recorded start afresh); then start again.\n");
        auto after = testkit::tree_digest(data);
        after.erase(ENGINE_LOCK_FILE);
        after.erase("logs");
        EXPECT_EQ(after, before);
    }
}

// ---- The audit head ----------------------------------------------------------------------------

class AuditHeadProcess : public ::testing::Test {
public:
    AuditHeadProcess() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    fs::path data() const { return engine_.data(); }
    // Runs the engine once for a few audited events and stops it.
    void make_events() {
        engine_.launch();
        engine_.result("auth.owner_session");
        engine_.result("auth.logout");
        engine_.stop();
    }
    void sql(const std::string& statement) {
        Connection conn(data() / DATABASE_FILE);
        conn.exec(statement);
    }
    Json verify() { return engine_.result("audit.verify"); }

protected:
    TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
};

TEST_F(AuditHeadProcess, ACutOrLostEndStaysReportedAndAuditedUntilAnAdministratorResetsTheHead) {
    struct Case {
        const char* name;
        std::function<void(AuditHeadProcess&)> tamper;
        const char* found;  // what the append that met the head recorded
    };
    const Case cases[] = {
        {"last rows and head deleted",
         [](AuditHeadProcess& f) {
             f.sql("DELETE FROM audit_event WHERE seq > 2");
             fs::remove(f.data() / AUDIT_HEAD_FILE);
         },
         "audit.head was missing when event 3 was written"},
        {"head garbled",
         [](AuditHeadProcess& f) { testkit::write_file(f.data() / AUDIT_HEAD_FILE, "{\"count\": \"many\"}"); },
         "audit.head could not be read (it does not hold the end of the audit chain)"},
        {"table emptied and head deleted",
         [](AuditHeadProcess& f) {
             f.sql("DELETE FROM audit_event");
             fs::remove(f.data() / AUDIT_HEAD_FILE);
         },
         "audit.head was missing when event 1 was written"},
        {"head a pipe",
         [](AuditHeadProcess& f) {
             fs::remove(f.data() / AUDIT_HEAD_FILE);
             ASSERT_EQ(::mkfifo((f.data() / AUDIT_HEAD_FILE).c_str(), 0600), 0);
         },
         "audit.head could not be read ('audit.head' is not an ordinary file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data());
        make_events();
        c.tamper(*this);

        // The first audited request of the next start (the sign-in) meets the head.
        engine_.launch();
        Json check = verify();
        EXPECT_EQ(check["ok"], false);
        ASSERT_GE(check["problems"].size(), 1u) << dump_json(check);
        const std::string listed = dump_json(check["problems"]);
        EXPECT_NE(listed.find(c.found), std::string::npos) << listed;
        EXPECT_NE(listed.find("an administrator resets the head (audit.reset_head)"), std::string::npos) << listed;
        Json events = engine_.result("audit.recent", Json::object({{"limit", 5}}))["events"];
        bool audited = false;
        for (const Json& event : events)
            if (event["action_type"] == "audit_head_lost" &&
                event["after_summary"].get<std::string>().find(c.found) != std::string::npos)
                audited = true;
        EXPECT_TRUE(audited) << dump_json(events);
        EXPECT_TRUE(fs::is_regular_file(data() / AUDIT_HEAD_FILE));

        // Later events and a restart do not mend it.
        engine_.result("auth.owner_session");
        engine_.stop();
        engine_.launch();
        EXPECT_EQ(verify()["ok"], false);

        // Only an administrator's deliberate reset does, and it is audited.
        Json reset = engine_.result("audit.reset_head");
        EXPECT_EQ(dump_json(reset["problems"]), "[]");
        EXPECT_EQ(reset["ok"], true);
        EXPECT_EQ(engine_.result("audit.recent", Json::object({{"limit", 1}}))["events"][0]["action_type"],
                  "audit_reset_head");
        engine_.result("auth.logout");
        EXPECT_EQ(dump_json(engine_.call("audit.reset_head")["error"]),
                  R"({"type": "AuthError", "message": "Not signed in."})");
        engine_.stop();
        engine_.launch();
        EXPECT_EQ(verify()["ok"], true);
        engine_.stop();
    }
}

TEST_F(AuditHeadProcess, AHeadMadeAPipeOrALinkWhileTheEngineRunsNeitherHangsItNorLeadsElsewhere) {
    make_events();
    engine_.launch();
    testkit::write_file(base_ / "elsewhere.txt", "not the engine's");
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "link");
        fs::remove(data() / AUDIT_HEAD_FILE);
        if (pipe) ASSERT_EQ(::mkfifo((data() / AUDIT_HEAD_FILE).c_str(), 0600), 0);
        else fs::create_symlink(base_ / "elsewhere.txt", data() / AUDIT_HEAD_FILE);
        Json saved = engine_.call("auth.owner_session");  // audited: answered, not hung
        ASSERT_TRUE(saved.is_object()) << "no reply";
        EXPECT_EQ(saved["ok"], true) << dump_json(saved);
        EXPECT_EQ(fs::symlink_status(data() / AUDIT_HEAD_FILE).type(), fs::file_type::regular);
        EXPECT_EQ(verify()["ok"], false);
    }
    EXPECT_EQ(testkit::read_file(base_ / "elsewhere.txt"), "not the engine's");
}

// ---- Sign-in, the donor listings and the support bundle ------------------------------------------

// A password typed into the user-name field of any sign-in request (the first administrator's
// form, a sign-in, a password change, with dots or underscores) is kept, when the name is no
// account's, only as its length and the keyed digest.
TEST(EnginePrivacy, UnknownUserNamesOfEverySignInRequestAreKeptAsLengthAndDigestAndDonorListingsNeedASession) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path data = base / "data";
    testkit::seed_owner_data(data);
    const std::string typed = "Tr0ub4dor-and-3";
    const fs::path bundle = base / "bundle.zip";
    EngineRun run = testkit::run_engine(
        request_lines({{"donor.list", Json::object()},
                  {"donor.files", Json::object({{"packageId", "x"}})},
                  {"auth.login", Json::object({{"username", typed}, {"password", "x"}})},
                  {"auth.login", Json::object({{"username", typed}, {"password", "y"}})},
                  {"auth.login", Json::object({{"username", "owner"}, {"password", "wrong one"}})},
                  {"auth.owner_session", Json::object()},
                  {"donor.list", Json::object()},
                  {"audit.recent", Json::object({{"limit", 4}})},
                  // Refused: an administrator exists.
                  {"auth.create_first_admin", Json::object({{"username", typed}, {"password", "long enough, surely"}})},
                  {"auth_create_first_admin", Json::object({{"username", typed + "-"}, {"password", "short"}})},
                  {"auth.change_password", Json::object({{"username", typed}, {"current", "x"}, {"new", "y"}})},
                  {"auth_login", Json::object({{"username", typed}, {"password", "x"}})},
                  {"support.bundle", Json::object({{"outputPath", bundle.string()}})}}),
        options_for(base, data));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<Json> answers = reply_lines(run.out);
    ASSERT_EQ(answers.size(), 13u) << run.out;
    for (int i : {8, 9, 10, 11}) EXPECT_EQ(answers[i]["ok"], false) << dump_json(answers[i]);
    for (int i : {0, 1})
        EXPECT_EQ(dump_json(answers[i]["error"]), R"({"type": "AuthError", "message": "Not signed in."})");
    EXPECT_EQ(answers[6]["ok"], true);

    // The audit rows: the unknown name as its length and a digest, the same for the same text; a
    // real account's name as it is.
    const Json& events = answers[7]["result"]["events"];
    ASSERT_EQ(events.size(), 4u) << dump_json(events);
    const std::string first = events[3]["target_ref"];
    EXPECT_TRUE(first.starts_with("USER (no such account: 15 characters, digest ")) << first;
    EXPECT_EQ(first.size(), std::string("USER (no such account: 15 characters, digest ").size() + 13);
    EXPECT_EQ(events[2]["target_ref"], first);
    EXPECT_EQ(events[1]["target_ref"], "USER owner");
    EXPECT_EQ(run.out.find(typed), std::string::npos);

    // Neither the engine log nor the bundle (which carries that log) holds the text: each of the
    // six requests under it is logged with the digest.
    const std::string log = testkit::read_file(data / "logs" / "engine.log");
    EXPECT_EQ(log.find(typed), std::string::npos);
    const std::string kept = "\"username\": \"" + first.substr(5) + "\"";
    std::size_t times = 0;
    for (std::size_t at = log.find(kept); at != std::string::npos; at = log.find(kept, at + 1)) ++times;
    EXPECT_EQ(times, 5u) << log;
    EXPECT_NE(log.find("\"username\": \"(no such account: 16 characters, digest "), std::string::npos) << log;
    EXPECT_NE(log.find("\"username\": \"owner\""), std::string::npos);
    for (const auto& entry : testkit::read_zip(bundle)) EXPECT_EQ(entry.content.find(typed), std::string::npos);
    Connection conn(data / DATABASE_FILE);
    Statement rows(conn, "SELECT target_ref || ' ' || after_summary FROM audit_event");
    while (rows.step()) EXPECT_EQ(rows.column_text(0).find(typed), std::string::npos) << rows.column_text(0);
}

TEST(EnginePrivacy, EveryMethodButSignInAndEngineInfoNeedsASession) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    std::vector<std::pair<std::string, Json>> calls;
    for (const CatalogueEntry& entry : METHOD_CATALOGUE)
        if (!entry.method.starts_with("auth.") && entry.method != "engine.info")
            calls.emplace_back(std::string(entry.method), Json::object());
    EngineRun run = testkit::run_engine(request_lines(calls), options_for(base, base / "data"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<Json> answers = reply_lines(run.out);
    ASSERT_EQ(answers.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(dump_json(answers[i]["error"]), R"({"type": "AuthError", "message": "Not signed in."})")
            << calls[i].first;
}

class BundleProcess : public ::testing::Test {
protected:
    BundleProcess() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
};

TEST_F(BundleProcess, TakesTheLastExportsLogsOnlyFromAPackageTheEngineWrote) {
    // A package the engine wrote, exported through it.
    const testkit::SetFolder set = testkit::piano_set_folder(base_ / "sets", "Gm", testkit::gm_setlist_pcg());
    fs::create_directories(base_ / "out");
    engine_.launch();
    engine_.place_first_sound(set.root);
    Json exported = engine_.result("plexa.export", Json::object({{"outputRoot", (base_ / "out").string()},
                                                                  {"packageName", "Live"}}));
    const fs::path written = exported["outputPath"].get<std::string>();
    ASSERT_TRUE(fs::is_regular_file(written / "Logs" / "export.log"));
    // Something put beside the package's logs afterwards is not the package's.
    testkit::write_file(written / "Logs" / "planted.txt", "not written by the export");
    const fs::path ours = base_ / "ours.zip";
    engine_.result("support.bundle", Json::object({{"outputPath", ours.string()}}));
    std::vector<std::string> names = testkit::zip_names(ours);
    EXPECT_NE(std::find(names.begin(), names.end(), "last-export/Logs/export.log"), names.end());
    for (const std::string& name : names) EXPECT_EQ(name.find("planted"), std::string::npos) << name;

    // A crafted project naming a folder of the user's files, with a manifest claiming to be ours.
    const fs::path folder = base_ / "home" / "user";
    testkit::write_file(folder / "Logs" / "id_rsa", "PRIVATE KEY");
    testkit::write_file(folder / "Reports" / "tax.txt", "income");
    testkit::write_file(folder / "Support" / "diagnostics.psdiag", "diag");
    testkit::write_file(folder / "manifest.json",
                        dump_json(Json::object({{"generator", "Plexa Studio"},
                                                {"packageBankId", "crafted"},
                                                {"packageFiles", Json::array({"Logs/id_rsa", "Reports/tax.txt",
                                                                              "Support/diagnostics.psdiag"})}})));
    // And the package the engine wrote, named by another crafted project after its manifest was
    // swapped for one listing more.
    for (const fs::path& named : {folder, written}) {
        SCOPED_TRACE(named.string());
        if (named == written) {
            testkit::write_file(written / "Logs" / "id_rsa", "PRIVATE KEY");
            Json manifest = parse_json(testkit::read_file(written / "manifest.json"));
            manifest["packageFiles"].push_back("Logs/id_rsa");
            testkit::write_file(written / "manifest.json", dump_json(manifest));
        }
        Project crafted;
        crafted.output.path = named.string();
        const fs::path project = base_ / "crafted.psproj";
        Bytes sealed = seal_project_text(crafted.to_json_text());
        testkit::write_file(project, std::string(sealed.begin(), sealed.end()));
        engine_.result("plexa.open", Json::object({{"path", project.string()}}));
        const fs::path bundle = base_ / "crafted.zip";
        engine_.result("support.bundle", Json::object({{"outputPath", bundle.string()}}));
        for (const auto& entry : testkit::read_zip(bundle)) {
            EXPECT_FALSE(entry.name.starts_with("last-export/")) << entry.name;
            EXPECT_EQ(entry.content.find("PRIVATE KEY"), std::string::npos) << entry.name;
        }
    }
}

}  // namespace
}  // namespace quorvex
