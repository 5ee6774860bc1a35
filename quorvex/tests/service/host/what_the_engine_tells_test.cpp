// What the real engine tells and keeps, through its process: before sign-in engine.info says only
// what the sign-in window needs and changes nothing; a refused request that may be a sign-in
// however spelt, or an unknown method, leaves no typed text in the log, the audit rows, the
// database's files or the bundle; the bundle reads the data folder it holds and the package folder
// the export wrote, each entry within one cap, while the engine answers other requests; its
// temporary folder stays bounded across starts and clean ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <random>
#include <set>

#include "service/export/last_export.hpp"
#include "files/named/named_places.hpp"
#include "service/host/support_bundle.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/checks/zip_archive.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

std::vector<std::string> object_keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// Every byte of every file below `folder`, for looking for a text anywhere in it.
std::string every_byte_below(const fs::path& folder) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) all += testkit::read_file(entry.path());
    return all;
}

// The engine on its test folder, with one package exported through it ("Secret Tour" in
// "Private Gigs").
class TellsProcess : public ::testing::Test {
protected:
    TellsProcess() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    fs::path export_package() {
        const testkit::SetFolder set = testkit::piano_set_folder(base_ / "sets", "Gm", testkit::gm_setlist_pcg());
        fs::create_directories(base_ / "Private Gigs");
        engine_.launch();
        engine_.place_first_sound(set.root);
        const Json exported = engine_.result(
            "plexa.export", Json::object({{"outputRoot", (base_ / "Private Gigs").string()}, {"packageName", "Secret Tour"}}));
        return exported["outputPath"].get<std::string>();
    }

    testkit::EngineOptions options() const {
        return testkit::EngineOptions{{engine_.data().string()},
                                      {"HOME=" + base_.string(), "TMPDIR=" + engine_.tmp().string()}};
    }

    TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
};

TEST_F(TellsProcess, BeforeSignInEngineInfoTellsNoExportAndChangesNothingAfterItTellsAndSettles) {
    const fs::path written = export_package();
    engine_.stop();
    // The next engine finds an export it was stopped in as well.
    const fs::path record = engine_.data() / LAST_EXPORT_RECORD_FILE;
    record_export_under_way(open_named_folder(engine_.data()), open_named_folder(base_ / "Private Gigs"), "Next Tour",
                            "Next_Tour");
    const std::string before = testkit::read_file(record);
    struct stat was {};
    ASSERT_EQ(::stat(record.c_str(), &was), 0);

    testkit::EngineSession engine(options());
    for (int id : {1, 2}) {
        const Json info = parse_json(engine.request(testkit::line(id, "engine.info")));
        EXPECT_EQ(object_keys(info["result"]), (std::vector<std::string>{"appVersion", "dataDir", "compiler", "data"}))
            << dump_json(info);
    }
    struct stat still {};
    ASSERT_EQ(::stat(record.c_str(), &still), 0);
    EXPECT_EQ(testkit::read_file(record), before);
    EXPECT_EQ(still.st_ino, was.st_ino);

    ASSERT_EQ(parse_json(engine.request(testkit::line(3, "auth.owner_session")))["ok"], true);
    const Json info = parse_json(engine.request(testkit::line(4, "engine.info")))["result"];
    EXPECT_EQ(info["lastExport"], Json::object({{"path", written.string()}, {"packageName", "Secret Tour"}}));
    EXPECT_EQ(info["stoppedExport"]["packageName"], "Next Tour");
    EXPECT_EQ(info["stoppedExport"]["written"], false);
    EXPECT_EQ(parse_json(testkit::read_file(record)).count("underWay"), 0u) << "settled once signed in";
    EXPECT_EQ(engine.finish(), 0);
}

TEST_F(TellsProcess, APackageFolderPutInThePlaceOfTheExportedOneIsNeitherOfferedNorPacked) {
    const fs::path written = export_package();
    // Another account renames the package away and makes its own under the name, its manifest a
    // byte-identical copy.
    const fs::path moved = base_ / "Private Gigs" / "moved away";
    fs::rename(written, moved);
    fs::create_directories(written / "Logs");
    fs::copy_file(moved / "manifest.json", written / "manifest.json");
    for (const auto& entry : fs::recursive_directory_iterator(moved / "Logs"))
        if (entry.is_regular_file()) testkit::write_file(written / "Logs" / entry.path().filename(), "THE OTHER ACCOUNT'S");
    const fs::path bundle = base_ / "bundle.zip";
    engine_.result("support.bundle", Json::object({{"outputPath", bundle.string()}}));
    for (const auto& entry : testkit::read_zip(bundle)) {
        EXPECT_FALSE(entry.name.starts_with("last-export/")) << entry.name;
        EXPECT_EQ(entry.content.find("THE OTHER ACCOUNT'S"), std::string::npos) << entry.name;
    }
    EXPECT_FALSE(engine_.result("engine.info").contains("lastExport"));
    // Its own folder back under the name: offered and packed again.
    fs::remove_all(written);
    fs::rename(moved, written);
    EXPECT_EQ(engine_.result("engine.info")["lastExport"]["path"], written.string());
    engine_.result("support.bundle", Json::object({{"outputPath", bundle.string()}}));
    const std::vector<std::string> names = testkit::zip_names(bundle);
    EXPECT_NE(std::find(names.begin(), names.end(), "last-export/Logs/export.log"), names.end());
}

// A package exported into a folder every account may write in: another account puts files of its
// own at the names of the logs and reports the manifest lists. The next start offers the package as
// the last export no more, and the bundle packs only the user's own files of it, naming the others.
TEST_F(TellsProcess, TheLastExportsFilesAnotherAccountPutInPlaceAreNeitherVouchedForNorPacked) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another account's can be made only by root";
    constexpr uid_t other = 65534;
    const fs::path written = export_package();
    engine_.stop();
    ASSERT_EQ(::chmod((base_ / "Private Gigs").c_str(), 0777), 0);
    const Json manifest = parse_json(testkit::read_file(written / "manifest.json"));
    std::set<std::string> replaced;  // their names in the bundle
    std::string kept;                // one left the user's own
    for (const Json& item : manifest["packageFiles"]) {
        const std::string name = item.get<std::string>();
        if (!name.starts_with("Logs/") && !name.starts_with("Reports/")) continue;
        if (kept.empty()) {
            kept = "last-export/" + name;
            continue;
        }
        fs::remove(written / name);
        testkit::write_file(written / name, "THE OTHER ACCOUNT'S");
        ASSERT_EQ(::chown((written / name).c_str(), other, other), 0);
        replaced.insert("last-export/" + name);
    }
    ASSERT_FALSE(replaced.empty());

    engine_.launch();
    EXPECT_FALSE(engine_.result("engine.info").contains("lastExport"));
    const fs::path bundle = base_ / "bundle.zip";
    const Json bundled = engine_.result("support.bundle", Json::object({{"outputPath", bundle.string()}}));
    std::set<std::string> left_out;
    for (const Json& name : bundled["leftOut"]) left_out.insert(name.get<std::string>());
    EXPECT_EQ(left_out, replaced);
    bool packed_kept = false;
    for (const auto& entry : testkit::read_zip(bundle)) {
        EXPECT_FALSE(replaced.contains(entry.name)) << entry.name;
        EXPECT_EQ(entry.content.find("THE OTHER ACCOUNT'S"), std::string::npos) << entry.name;
        packed_kept = packed_kept || entry.name == kept;
        if (entry.name == BUNDLE_INFO_NAME)
            EXPECT_EQ(parse_json(entry.content)["leftOut"].size(), replaced.size()) << entry.content;
    }
    EXPECT_TRUE(packed_kept) << kept;
}

TEST(EngineKeepsNoTypedText, OfARefusedSignInHoweverSpeltOrAnUnknownMethod) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path data = base / "data";
    testkit::seed_owner_data(data);
    const std::string typed = "Hunter2-typed-text";
    const Json spellings[] = {
        Json::object({{"method", "auth.login"}, {"params", {{"Username", typed}, {"password", "pw"}}}}),
        Json::object({{"method", "auth.login"}, {"params", {{"user", typed}, {"password", "pw"}}}}),
        Json::object({{"method", "AUTH.LOGIN"}, {"params", {{"username", typed}, {"password", "pw"}}}}),
        Json::object({{"method", "auth.login "}, {"params", {{"username", typed}, {"password", "pw"}}}}),
        Json::object({{"method", " Auth_Change_Password"}, {"params", {{"current", "x"}, {"new", typed}}}}),
        Json::object({{"method", "auth.create_first_admin"}, {"params", {{"name", {{"first", Json::array({typed})}}}}}}),
        Json::object({{"method", "auth.login"}, {"params", {{"username", Json::array({typed})}, {"password", "pw"}}}}),
        Json::object({{"method", "no.such_method"}, {"params", {{"note", typed}}}}),
        Json::object({{"method", "donor.lisst"}, {"params", {{"deep", {{"deeper", {{"text", typed}}}}}}}}),
    };
    std::string script;
    int id = 0;
    // Each spelling before sign-in and again after it.
    for (const char* when : {"before", "after"}) {
        if (std::string_view(when) == "after") script += testkit::line(++id, "auth.owner_session") + "\n";
        for (const Json& request : spellings) {
            Json line = request;
            line["id"] = ++id;
            script += dump_json(line) + "\n";
        }
    }
    const fs::path bundle = base / "bundle.zip";
    script += testkit::line(++id, "support.bundle", Json::object({{"outputPath", bundle.string()}})) + "\n";
    fs::create_directories(base / "tmp");
    const testkit::EngineRun run = testkit::run_engine(
        script, testkit::EngineOptions{{data.string()}, {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.find(typed), std::string::npos);
    EXPECT_EQ(run.err.find(typed), std::string::npos);
    ASSERT_NE(run.out.find("\"id\": " + std::to_string(id) + ", \"ok\": true"), std::string::npos) << run.out;
    // The log, the database with its journals and the audit rows in it, the bundle.
    EXPECT_EQ(every_byte_below(data).find(typed), std::string::npos);
    const std::string log = testkit::read_file(data / "logs" / "engine.log");
    // A sign-in method's values under any other key are masked whole.
    EXPECT_NE(log.find("\"Username\": \"***\""), std::string::npos) << log;
    bool packed_log = false;
    for (const auto& entry : testkit::read_zip(bundle)) {
        EXPECT_EQ(entry.content.find(typed), std::string::npos) << entry.name;
        packed_log = packed_log || entry.name == "engine.log";
    }
    EXPECT_TRUE(packed_log);
}

TEST_F(TellsProcess, TheBundleReadsTheDataFolderItHoldsEachEntryWithinOneCapAndTheEngineAnswersMeanwhile) {
    engine_.launch();
    engine_.stop();
    // A 2 GiB crash log, its last 20 MB not compressible, so that packing it takes a while.
    const fs::path crash = engine_.data() / "shell-crash.log";
    const std::uint64_t size = 2ull << 30;
    std::string tail(BUNDLE_ENTRY_LIMIT_BYTES, '\0');
    std::mt19937_64 random(7);
    for (char& c : tail) c = static_cast<char>('a' + random() % 26);
    {
        const int fd = ::open(crash.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size - tail.size())), 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    testkit::EngineSession engine(options());
    ASSERT_EQ(parse_json(engine.request(testkit::line(1, "auth.owner_session")))["ok"], true);

    // The data folder swapped for another account's after the start.
    const fs::path data = engine_.data();
    fs::rename(data, base_ / "moved away");
    testkit::write_file(data / "logs" / "engine.log", "THE OTHER ACCOUNT'S LOG");
    testkit::write_file(data / "shell-crash.log", "THE OTHER ACCOUNT'S CRASHES");
    testkit::write_file(data / "project.psproj", "THE OTHER ACCOUNT'S PROJECT");

    const fs::path bundle = base_ / "bundle.zip";
    // The bundle asked, then engine.info at once: its answer comes while the bundle is made.
    const std::string first = engine.request(testkit::line(2, "support.bundle", {{"outputPath", bundle.string()}}) +
                                             "\n" + testkit::line(3, "engine.info"));
    EXPECT_EQ(parse_json(first)["id"], 3) << first;
    const Json packed = parse_json(engine.request(""));
    EXPECT_EQ(packed["id"], 2);
    EXPECT_EQ(packed["ok"], true) << dump_json(packed);
    EXPECT_EQ(engine.finish(), 0);

    std::map<std::string, std::string> entries;
    for (auto& entry : testkit::read_zip(bundle)) entries[entry.name] = std::move(entry.content);
    for (const auto& [name, content] : entries)
        EXPECT_EQ(content.find("THE OTHER ACCOUNT'S"), std::string::npos) << name;
    ASSERT_TRUE(entries.count("shell-crash.log"));
    EXPECT_TRUE(entries["shell-crash.log"] == tail) << "the crash log's last part, " << entries["shell-crash.log"].size();
    EXPECT_TRUE(entries.count("engine.log"));
    const Json info = parse_json(entries[BUNDLE_INFO_NAME]);
    EXPECT_EQ(info["lastPartOnly"], Json::array({Json::object({{"name", "shell-crash.log"},
                                                               {"size", size},
                                                               {"kept", BUNDLE_ENTRY_LIMIT_BYTES}})}))
        << dump_json(info);
}

TEST(EngineTemporaryFolder, StaysBoundedOverADozenStartsAndCleanEnds) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path data = base / "data";
    testkit::seed_owner_data(data);
    fs::create_directories(base / "tmp");
    const fs::path folder = testkit::cache_folder(base);
    const testkit::EngineOptions options{{data.string()}, {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
    const std::string copy(1 << 20, 'c');
    auto hex = [](int round) {
        char text[17];
        std::snprintf(text, sizeof text, "%016x", round);
        return std::string(text);
    };
    // Not the caches' names: never removed.
    testkit::write_file(folder / "bases" / "notes.txt", "mine");
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE(round);
        // The set saved again: a new emptied and a new tidied copy of it, as the round's engine
        // leaves them.
        testkit::write_file(folder / "bases" / ("Mine-emptied-" + hex(round) + ".PCG"), copy);
        testkit::write_file(folder / "tidied" / ("Mine-tidied-" + hex(round) + ".PCG"), copy);
        for (const char* cache : {"bases", "tidied"}) {
            const fs::path made = folder / cache / ("Mine-" + std::string(cache == std::string("bases") ? "emptied" : "tidied") + "-" + hex(round) + ".PCG");
            // Used in the order made, all within the hour.
            const std::time_t used = std::time(nullptr) - 3600 + round * 60;
            const timespec times[2] = {{used, 0}, {used, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, made.c_str(), times, 0), 0);
        }
        const testkit::EngineRun run = testkit::run_engine(testkit::line(1, "auth.owner_session") + "\n", options);
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    EXPECT_LE(bytes, 8u * copy.size() + 4096) << "the cache's size";
    for (const char* cache : {"bases", "tidied"}) {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder / cache)) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        const std::string kind = cache == std::string("bases") ? "emptied" : "tidied";
        std::vector<std::string> newest;
        for (int round = 9; round <= 12; ++round) newest.push_back("Mine-" + kind + "-" + hex(round) + ".PCG");
        if (kind == "emptied") newest.push_back("notes.txt");
        EXPECT_EQ(left, newest) << cache;
    }
}

// A DUDERU set as its owner saves it in `round`: Set List 000 plays USER-A 000 "Zero"; "Lonely"
// and the round's "Spare" sound play nowhere; Init Programs after them.
std::string saved_set(int round) {
    using testkit::PcgIdentity;
    constexpr testkit::PcgModel model = testkit::PcgModel::Duderu;
    testkit::PcgFixture set(model);
    auto& programs = set.program_bank(PcgIdentity::user(0)).count(16);
    for (std::size_t slot = 3; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(model));
    programs.names({"Zero", "Lonely", "Spare " + std::to_string(100 + round)});
    set.sbk1(3).list_name(0, "Main").slot(0, 0, {.name = "Zero", .bank = 17, .patch = 0});
    set.sdb1(3).list_name(0, "Main").slot(0, 0, testkit::Sdb1Slot{"Zero", {1, 17, 0, 6}});
    const Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The copies of one cache of the private temporary folder, by name.
std::set<std::string> cached_copies(const fs::path& folder, const std::string& tag) {
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(tag) != std::string::npos && name.ends_with(".PCG")) names.insert(name);
    }
    return names;
}

// A dozen starts and clean ends, the set saved again before each; each start imports it again,
// sets its unused sound to Init and exports twice, so that the engine itself makes a new emptied
// copy of the set (a new set) and a new tidied copy (added to the set) every time. Several rounds
// may fall within one second: the copies last made must still be the ones kept.
TEST(EngineTemporaryFolder, StaysBoundedWhileTheSetIsSavedAgainAndExportedOverADozenStarts) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    testkit::OwnerEngine engine(base);
    testkit::SetFolderFixture mine_fixture;
    mine_fixture.name = "MINE";
    mine_fixture.pcg_bytes = saved_set(0);
    const testkit::SetFolder mine = testkit::build_set_folder(base / "sets", mine_fixture);
    testkit::PcgFixture keys_pcg(testkit::PcgModel::Duderu);
    keys_pcg.program_bank(testkit::PcgIdentity::user(0)).count(2).object(
        0, testkit::pcg_program_record(testkit::PcgModel::Duderu, {.name = "Bright Keys", .fill_seed = 5}));
    keys_pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Bright Keys", .bank = 17, .patch = 0});
    const Bytes keys_bytes = keys_pcg.bytes();
    testkit::SetFolderFixture keys_fixture;
    keys_fixture.name = "KEYS";
    keys_fixture.pcg_bytes = std::string(keys_bytes.begin(), keys_bytes.end());
    const testkit::SetFolder keys = testkit::build_set_folder(base / "sets", keys_fixture);
    const fs::path out = base / "out";
    fs::create_directories(out);
    const fs::path folder = engine.cache();

    // A new set, then the set added to; what each package was built on.
    auto export_both = [&](const std::string& mine_id) {
        Json bases = Json::object();
        engine.result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
        const Json fresh = engine.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Fresh"}}));
        EXPECT_EQ(fresh["blockingErrors"], Json::array()) << dump_json(fresh);
        engine.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id},
                                                             {"intoSetList", "000"}, {"samples", "link"}}));
        const Json added = engine.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Added"}}));
        EXPECT_EQ(added["blockingErrors"], Json::array()) << dump_json(added);
        for (const char* package : {"Fresh", "Added"}) {
            const fs::path pcg = out / package / (std::string(package) + ".PCG");
            const std::string written = testkit::read_file(pcg);
            EXPECT_EQ(testkit::check_pcg(ByteView(std::string_view(written))).problems, std::vector<std::string>{}) << package;
            bases[package] = parse_json(testkit::read_file(out / package / "manifest.json"))["base"]["path"];
        }
        return bases;
    };

    std::set<std::string> emptied_before, tidied_before;
    std::uintmax_t full_bytes = 0;
    std::size_t full_entries = 0;
    Json last_bases;
    std::string mine_id;
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE(round);
        testkit::write_file(mine.pcg, saved_set(round));
        engine.launch();
        engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        mine_id = engine.import(mine.root);
        const std::string keys_id = engine.import(keys.root);
        const Json item{{"kind", "Program"}, {"bank", 17}, {"slot", 2}};
        const Json tidied = engine.result(
            "donor.tidy_apply",
            Json::object({{"packageId", mine_id},
                          {"op", Json{{"type", "initialiseUnused"}, {"params", Json{{"items", Json::array({item})}}}}}}));
        EXPECT_EQ(tidied["applied"], true) << dump_json(tidied);
        engine.result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
        engine.result("plexa.place", Json::object({{"packageId", mine_id}, {"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 1}}));
        engine.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id}, {"intoSetList", "000"},
                                                             {"samples", "link"}}));
        engine.result("plexa.place", Json::object({{"packageId", keys_id}, {"setListIndex", 0}, {"slotIndex", 0},
                                                   {"targetSetList", "000"}, {"targetSlot", 5}}));
        last_bases = export_both(mine_id);
        engine.stop();

        const std::set<std::string> emptied = cached_copies(folder / "bases", "-emptied-");
        const std::set<std::string> tidied_copies = cached_copies(folder / "tidied", "-tidied-");
        // The engine made a copy of each kind for the set as saved this time.
        for (const auto& [now, before] : {std::pair{&emptied, &emptied_before}, std::pair{&tidied_copies, &tidied_before}}) {
            std::vector<std::string> made;
            std::set_difference(now->begin(), now->end(), before->begin(), before->end(), std::back_inserter(made));
            EXPECT_EQ(made.size(), 1u) << testing::PrintToString(*now);
        }
        EXPECT_LE(emptied.size(), 4u) << testing::PrintToString(emptied);
        EXPECT_LE(tidied_copies.size(), 4u) << testing::PrintToString(tidied_copies);
        emptied_before = emptied;
        tidied_before = tidied_copies;

        std::uintmax_t bytes = 0;
        std::size_t entries = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            ++entries;
            if (entry.is_regular_file()) bytes += entry.file_size();
        }
        // Once the caches hold all they keep, the folder grows no more.
        if (round == 4) {
            full_bytes = bytes;
            full_entries = entries;
        } else if (round > 4) {
            EXPECT_LE(bytes, full_bytes) << "the temporary folder's size";
            EXPECT_LE(entries, full_entries) << "the temporary folder's entries";
        }
    }
    // What the last exports were built on is kept, and they can be made again from it.
    for (const char* package : {"Fresh", "Added"}) {
        const std::string used = last_bases[package].get<std::string>();
        EXPECT_TRUE(fs::is_regular_file(used)) << used;
    }
    engine.launch();
    EXPECT_EQ(export_both(mine_id), last_bases);
    engine.stop();
}

// A full disk under the engine's data folder (a small tmpfs, which only an account allowed to mount
// one can make): each request that meets it is told as the disk's fault (NotEnoughSpace, in words
// saying the disk filled up), never as an internal error nor as a set that could not be read.
class FullDataDisk : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(disk_);
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0755") != 0)
            GTEST_SKIP() << "no tmpfs could be mounted here (mount needs the power to mount)";
        mounted_ = true;
    }
    void TearDown() override {
        engine_.stop();
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    }
    testkit::TempDir temp_;
    fs::path disk_ = fs::canonical(temp_.path()) / "disk";
    bool mounted_ = false;
    testkit::OwnerEngine engine_{disk_};
};

TEST_F(FullDataDisk, RequestsThatMeetItSayTheDiskFilledUp) {
    const testkit::SetFolder gamma = testkit::banked_donor_set(fs::canonical(temp_.path()) / "sets", "Gamma", testkit::KEYS_SET_BANK,
                                                               {testkit::KEYS_MULTISAMPLE}, testkit::keys_set_pcg("Gamma Keys", true));
    const testkit::SetFolder other = testkit::banked_donor_set(fs::canonical(temp_.path()) / "sets", "Other", testkit::KEYS_SET_BANK,
                                                               {testkit::KEYS_MULTISAMPLE}, testkit::keys_set_pcg("Other Keys", true));
    engine_.launch();
    engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string package = engine_.import(gamma.root);
    // One sound placed while there is room, so that an export has a set to write.
    engine_.result("plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"}, {"deviceBankId", 17},
                                                        {"slot", 0}, {"targetSlot", 0}}));
    const fs::path out = fs::canonical(temp_.path()) / "out";
    fs::create_directories(out);
    testkit::fill_disk(disk_ / "filler");
    const struct {
        const char* method;
        Json params;
    } requests[] = {
        {"plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"}, {"deviceBankId", 17},
                                             {"slot", 1}, {"targetSlot", 0}})},
        {"donor.import", Json::object({{"path", other.root.string()}})},
        {"plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Full"}})},
    };
    for (const auto& request : requests) {
        const Json reply = engine_.call(request.method, request.params);
        ASSERT_TRUE(reply.is_object()) << request.method;
        EXPECT_EQ(reply["ok"], false) << request.method << ": " << dump_json(reply);
        EXPECT_EQ(reply["error"].value("type", ""), "NotEnoughSpace") << request.method << ": " << dump_json(reply);
        const std::string words = reply["error"].value("message", "");
        EXPECT_EQ(words.find("internal error"), std::string::npos) << request.method << ": " << words;
        EXPECT_EQ(words.find("reading"), std::string::npos) << request.method << ": " << words;
        EXPECT_NE(words.find("The disk filled up"), std::string::npos) << request.method << ": " << words;
    }
    fs::remove(disk_ / "filler");
}

}  // namespace
}  // namespace quorvex
