// The cache folder as another local account would plant it, through the real engine process: a
// cache folder that cannot be used (another account's, another's link on it or on the way, one
// that cannot be made) never stops My Samples, an export or a save, nothing is made through
// another's link, the planted entries stay as they stood, and it is told once in its own words.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/owner_roads.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

namespace quorvex {
namespace {
// Its own names: the unity build puts this file beside others of its folder.
namespace cache_folder {

namespace fs = std::filesystem;
using testkit::TempDir;

constexpr uid_t OTHER_ACCOUNT = 65534;

// Kind, owner, mode and identity of an entry, not followed, with a link's text and a folder's names.
std::string what_stands(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    std::string out = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " " +
                      std::to_string(info.st_ino) + " " + std::to_string(info.st_mtim.tv_nsec);
    if (S_ISLNK(info.st_mode)) out += " -> " + fs::read_symlink(path).string();
    if (S_ISDIR(info.st_mode))
        for (const std::string& name : testkit::entry_names(path)) out += " " + name;
    return out;
}

void theirs(const fs::path& at, mode_t mode) {
    fs::create_directories(at);
    ASSERT_EQ(::chmod(at.c_str(), mode), 0);
    ASSERT_EQ(::chown(at.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
}

void their_link(const fs::path& to, const fs::path& at) {
    fs::create_directory_symlink(to, at);
    ASSERT_EQ(::lchown(at.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
}

// A shared folder, as /tmp is.
fs::path shared(const fs::path& base) {
    fs::create_directories(base / "shared");
    ::chmod((base / "shared").c_str(), 01777);
    return base / "shared";
}

TEST(CacheFolder, OneThatCannotBeUsedStopsNoWorkIsToldOnceAndNothingIsMadeThroughAnothersLink) {
    struct Case {
        const char* kind;
        bool needs_root;
        // Plants what the case has below `base`; the XDG_CACHE_HOME it gives.
        std::function<fs::path(const fs::path& base)> plant;
        // base/disk a small disk of its own (a tmpfs), filled once the case is planted.
        bool full_disk = false;
    };
    const std::vector<Case> cases = {
        {"another account's own 0777 folder at its name in a shared folder", true,
         [](const fs::path& base) {
             theirs(shared(base) / "Plexa Studio", 0777);
             return base / "shared";
         }},
        {"another account's link at its name to that account's folder", true,
         [](const fs::path& base) {
             theirs(base / "theirs", 0777);
             their_link(base / "theirs", shared(base) / "Plexa Studio");
             return base / "shared";
         }},
        {"another account's link at its name to the user's own 0700 folder", true,
         [](const fs::path& base) {
             fs::create_directories(base / "mine");
             ::chmod((base / "mine").c_str(), 0700);
             their_link(base / "mine", shared(base) / "Plexa Studio");
             return base / "shared";
         }},
        {"XDG_CACHE_HOME below another account's link to its 0777 folder", true,
         [](const fs::path& base) {
             theirs(base / "theirs", 0777);
             their_link(base / "theirs", shared(base) / "link");
             return base / "shared" / "link" / "cache";
         }},
        {"XDG_CACHE_HOME the user's own folder below another account's folder open to all, not sticky", true,
         [](const fs::path& base) {
             theirs(base / "open", 0777);
             return base / "open" / "cache";
         }},
        {"XDG_CACHE_HOME on a full disk", true, [](const fs::path& base) { return base / "disk" / "cache"; }, true},
        {"XDG_CACHE_HOME a file", false,
         [](const fs::path& base) {
             testkit::write_file(base / "file", "x");
             return base / "file";
         }},
        {"XDG_CACHE_HOME below a file", false,
         [](const fs::path& base) {
             testkit::write_file(base / "file", "x");
             return base / "file" / "cache";
         }},
    };
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.needs_root && ::geteuid() != 0) {
            skipped = true;
            continue;
        }
        TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        ::chmod(base.c_str(), 0755);
        std::optional<testkit::SmallDisk> disk;
        if (c.full_disk) {
            disk.emplace(base / "disk", "1m");
            if (!disk->mounted()) {
                skipped = true;
                continue;
            }
        }
        const testkit::RoadFiles files = testkit::road_files(base);
        const fs::path cache_home = c.plant(base);
        if (c.full_disk) testkit::fill_disk(base / "disk" / "filler");
        const std::vector<fs::path> planted = {base / "shared", base / "shared" / "Plexa Studio", base / "theirs",
                                               base / "mine", base / "file"};
        std::vector<std::string> before;
        for (const fs::path& place : planted) before.push_back(what_stands(place));

        testkit::OwnerEngine engine(base);
        engine.launch({"XDG_CACHE_HOME=" + cache_home.string()}, true);
        // My Samples' library is made on the imported set, never "add one set".
        const Json exported = testkit::my_samples_and_export(engine, files);
        EXPECT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
        EXPECT_TRUE(fs::is_directory(base / "out" / "Gig"));
        engine.result("plexa.save_as", Json::object({{"path", (base / "saved" / "Gig.psproj").string()}}));
        EXPECT_TRUE(fs::is_regular_file(base / "saved" / "Gig.psproj"));
        const Json info = engine.result("engine.info");
        ASSERT_TRUE(info["cacheProblem"].is_string()) << dump_json(info);
        EXPECT_TRUE(info["cacheProblem"].get<std::string>().starts_with("Plexa Studio cannot use its cache folder " +
                                                                         (cache_home / "Plexa Studio").string() + ", so"))
            << info["cacheProblem"];
        engine.stop();

        for (std::size_t i = 0; i < planted.size(); ++i) EXPECT_EQ(what_stands(planted[i]), before[i]) << planted[i];
        const std::string log = testkit::read_file(engine.data() / "logs" / "engine.log");
        std::size_t told = 0;
        for (std::size_t at = log.find("\"cache_folder_unusable\""); at != std::string::npos;
             at = log.find("\"cache_folder_unusable\"", at + 1))
            ++told;
        EXPECT_EQ(told, 1u) << log;
    }
    if (skipped) GTEST_SKIP() << "the cases of another account's folders and links and of a full disk need root (chown, mount)";
}

// A DUDERU set of the user's whose emptied copy (three full banks of Programs, near 2 MB) is more
// than the small disk below holds, though that disk has room enough to be chosen.
std::string set_larger_than_the_disk() {
    constexpr testkit::PcgModel model = testkit::PcgModel::Duderu;
    testkit::PcgFixture pcg(model);
    for (std::uint8_t bank = 0; bank < 3; ++bank) {
        auto& programs = pcg.program_bank(testkit::PcgIdentity::user(bank));
        for (std::size_t slot = 0; slot < 128; ++slot) programs.object(slot, testkit::pcg_init_program_record(model));
    }
    pcg.combination_bank(testkit::PcgIdentity::user(0)).count(4);
    pcg.sbk1(8).list_name(0, "Big");
    pcg.sdb1(8).list_name(0, "Big");
    return pcg.build().as_string();
}

// The cache on a disk that fills while the emptied copy My Samples builds on is written (the
// folder chosen, the copy's file opened, then no room): the copy is made again in the private
// temporary folder, told once; where that folder is on the same full disk, the full disk is told
// as full. Never the words of a keyboard with no set.
TEST(CacheFolder, ADiskThatFillsAsACopyIsWrittenIsToldAsFullNeverAsAMissingSet) {
    for (const bool temporary_on_the_disk : {false, true}) {
        SCOPED_TRACE(temporary_on_the_disk ? "the private temporary folder on that disk too" : "the cache alone on it");
        TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        ::chmod(base.c_str(), 0755);
        const fs::path disk = base / "disk";
        const testkit::SmallDisk small(disk, "1536k");
        if (!small.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here (mount needs the power to mount)";
        testkit::SetFolderFixture big;
        big.name = "BIG";
        big.pcg_bytes = set_larger_than_the_disk();
        const testkit::SetFolder set = testkit::build_set_folder(base / "sets", big);
        std::vector<std::string> environment = {"XDG_CACHE_HOME=" + (disk / "cache").string()};
        if (temporary_on_the_disk) {
            fs::create_directories(disk / "temp");
            ASSERT_EQ(::chmod((disk / "temp").c_str(), 0700), 0);
            environment.push_back("PLEXA_PRIVATE_TEMP=" + (disk / "temp").string());
        }

        testkit::OwnerEngine engine(base);
        engine.launch(environment, true);
        engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        engine.import(set.root);
        const Json library = engine.call("samples.library", Json::object({{"platform", "duderu"}}));
        const std::string said = dump_json(library);
        EXPECT_EQ(said.find("To make sounds from WAV files"), std::string::npos) << said;
        EXPECT_EQ(said.find("needsASet"), std::string::npos) << said;
        if (temporary_on_the_disk) {
            ASSERT_EQ(library["ok"], false) << said;
            EXPECT_EQ(library["error"]["type"], "NotEnoughSpace") << said;
            EXPECT_TRUE(library["error"]["message"].get<std::string>().starts_with("The disk filled up while Plexa Studio was writing"))
                << said;
        } else {
            ASSERT_EQ(library["ok"], true) << said;
            const Json made = engine.call(
                "samples.create",
                Json::object({{"name", "Take"},
                              {"zones", Json::array({Json::object({{"wav", testkit::road_files(base).wav.string()},
                                                                   {"root", 60},
                                                                   {"top", 127}})})}}));
            EXPECT_EQ(made["ok"], true) << dump_json(made);
            const Json info = engine.result("engine.info");
            ASSERT_TRUE(info["cacheProblem"].is_string()) << dump_json(info);
            EXPECT_EQ(info["cacheProblem"],
                      "Plexa Studio cannot use its cache folder " + (disk / "cache" / "Plexa Studio").string() +
                          ", so until it stops it keeps its caches in its private temporary folder; exports, saves and "
                          "My Samples work all the same. The disk it is on is full.");
            // The copy stands whole in the stand-in, larger than the disk: the fault came as it was written.
            std::uintmax_t copied = 0;
            for (const fs::directory_entry& entry : fs::directory_iterator(engine.private_temp() / "cache" / "bases"))
                if (entry.path().extension() == ".PCG") copied = entry.file_size();
            EXPECT_GT(copied, 1536u * 1024u);
        }
        // Nothing half-written is left on the full disk.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(disk))
            EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
        engine.stop();
        const std::string log = testkit::read_file(engine.data() / "logs" / "engine.log");
        std::size_t told = 0;
        for (std::size_t at = log.find("\"cache_folder_unusable\""); at != std::string::npos;
             at = log.find("\"cache_folder_unusable\"", at + 1))
            ++told;
        EXPECT_EQ(told, 1u) << log;
    }
}

}  // namespace cache_folder
}  // namespace
}  // namespace quorvex
