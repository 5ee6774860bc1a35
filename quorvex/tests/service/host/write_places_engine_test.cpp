// Every writer of the user's files through the real engine process, pointed at the places none may
// write in: another imported set's folder (named directly, inside it, reached through the user's
// own link or a bind mount, and on exFAT through FUSE by the same name in other letters), an
// exported package's folder and a folder in it, and the data folder renamed while the engine runs
// with an empty one made at its name. Each is refused in the export's words before anything is
// written: the place's listing is as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/samples/sample_catalog.hpp"
#include "core/sets/imported_set_folders.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "models/project_bundle.hpp"
#include "parsers/set_files.hpp"
#include "service/project/project_state.hpp"
#include "support/files/fixture_files.hpp"
#include "service/samples/sample_intake.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgModel;

constexpr int WP_USER_A = 17;
constexpr long WP_FUSE_MAGIC = 0x65735546;

int wp_run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
std::string wp_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// How a refusal leads to what the place lies in: "into" one of the engine's own folders, "inside"
// a set or a package.
std::string wp_lead(const std::string& inside) {
    return inside.starts_with("Plexa Studio's own ") ? " into " : " inside ";
}

// A set the keyboard saved whole enough to build on: two Programs of its own, a Set List playing
// its piano and strings, and the piano's multisample with its sample.
testkit::SetFolder wp_set(const fs::path& folder, const std::string& name) {
    return testkit::piano_set_folder(folder, name, testkit::gm_setlist_pcg(PcgModel::Nautilus));
}

// Every name below `folder` (its own listing, folders marked), or none when it is not there.
std::vector<std::string> wp_listing(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(entry.path().lexically_relative(folder).string() + (entry.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// wp_listing but for the engine's progress records, which its private temporary folder holds and
// every long request rewrites.
std::vector<std::string> wp_listing_but_progress(const fs::path& folder) {
    std::vector<std::string> out = wp_listing(folder);
    std::erase_if(out, [](const std::string& name) { return name.find("quorvex_") != std::string::npos; });
    return out;
}

// The names in the data folder `folder`, but for the temporaries of its own files rewritten whole
// meanwhile (".last-export.json.<random>.tmp" beside "last-export.json"): the engine's records.
std::vector<std::string> wp_data_names(const fs::path& folder) {
    const std::vector<std::string> names = testkit::entry_names(folder);
    std::vector<std::string> out;
    for (const std::string& name : names) {
        const bool own_temporary = name.starts_with(".") && name.ends_with(".tmp") &&
                                   std::any_of(names.begin(), names.end(), [&](const std::string& file) {
                                       return !file.starts_with(".") && name.starts_with("." + file + ".");
                                   });
        if (!own_temporary) out.push_back(name);
    }
    return out;
}

// One writer: its request into `place`, and its refusal given what the place lies inside (`inside`,
// as the export words it) or, with `data`, for the data folder standing at `data_now`.
struct Writer {
    std::string method;
    std::function<Json(const fs::path& place)> params;
    std::function<std::string(const std::string& inside, bool data, const fs::path& data_now)> refusal;
};

class WritePlaces : public ::testing::Test {
protected:
    WritePlaces() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), engine_(base_) {
        fs::create_directories(out_);
        fs::create_directories(base_ / "free");
    }
    ~WritePlaces() override {
        engine_.stop();
        for (const fs::path& mount : mounts_) wp_run("umount " + wp_quoted(mount));
        for (const fs::path& mount : fuse_) wp_run("fusermount -u " + wp_quoted(mount));
        for (const std::string& loop : loops_)
            for (int attempt = 0; attempt < 50 && wp_run("losetup -d " + loop) != 0; ++attempt) ::usleep(100000);
    }

    // The sets `mine` (edited once, its sounds placed) and `other` imported.
    void start(const fs::path& mine_root, const fs::path& other_root) {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        mine_id_ = engine_.import(mine_root);
        ASSERT_FALSE(mine_id_.empty());
        ASSERT_FALSE(engine_.import(other_root).empty());
        for (int slot : {0, 1})
            engine_.result("plexa.place", Json::object({{"packageId", mine_id_}, {"setListIndex", 0},
                                                        {"slotIndex", slot}, {"targetSlot", slot}}));
        engine_.result("donor.edit_open", Json{{"packageId", mine_id_}});
        const Json item{{"kind", "Program"}, {"bank", WP_USER_A}, {"slot", 1}};
        const Json op{{"type", "renameObject"}, {"params", Json{{"item", item}, {"name", "Renamed"}, {"includeFactoryBanks", true}}}};
        const Json rename{{"op", op}};
        const Json applied = engine_.result("donor.edit_apply", rename);
        ASSERT_EQ(applied["applied"], true) << dump_json(applied);
    }

    std::vector<Writer> writers() const {
        const auto copy_refusal = [](const std::string& inside, bool data, const fs::path& data_now) {
            return data ? "Choose a folder outside Plexa Studio's own data folder (" + data_now.string() +
                              "): the app keeps your My Samples library and its records there."
                        : "The copy cannot go" + wp_lead(inside) + inside + ". Choose another folder.";
        };
        const std::string mine = mine_id_;
        return {
            {"plexa.export",
             [](const fs::path& place) { return Json{{"outputRoot", place.string()}, {"packageName", "Encore"}}; },
             [](const std::string& inside, bool data, const fs::path&) {
                 return data ? std::string("The package cannot go into Plexa Studio's own data folder. Choose another "
                                           "output folder.")
                             : "The package cannot go" + wp_lead(inside) + inside + ". Choose another output folder.";
             }},
            {"plexa.save_as", [](const fs::path& place) { return Json{{"path", (place / "Mine.psproj").string()}}; },
             [](const std::string& inside, bool data, const fs::path&) {
                 return data ? std::string("The project cannot be saved into Plexa Studio's own data folder. Choose "
                                           "another folder, then save again.")
                             : "The project cannot be saved" + wp_lead(inside) + inside + ". Choose another folder, then save again.";
             }},
            {"donor.tidy_save", [mine](const fs::path& place) { return Json{{"packageId", mine}, {"folder", place.string()}}; },
             copy_refusal},
            {"donor.edit_save", [mine](const fs::path& place) { return Json{{"packageId", mine}, {"folder", place.string()}}; },
             copy_refusal},
            {"support.bundle", [](const fs::path& place) { return Json{{"outputPath", (place / "b.zip").string()}}; },
             [](const std::string& inside, bool data, const fs::path&) {
                 return data ? std::string("The support bundle cannot go into Plexa Studio's own data folder. Choose "
                                           "another folder for it.")
                             : "The support bundle cannot go" + wp_lead(inside) + inside + ". Choose another folder for it.";
             }},
        };
    }

    // Every writer into `place` (and into a new folder below it, for those that make one) refused
    // as `inside` says, the listing of `watched` (the place itself when empty) as it was. With
    // `data_now`, the place lies in the data folder standing there (reached elsewhere: a folder
    // of its links lead to, a bind mount), its refusals the data folder's, its listing any folder's.
    void expect_refused(const std::string& label, const fs::path& place, const std::string& inside, bool data = false,
                        const fs::path& watched = {}, const fs::path& data_now = {}) {
        const fs::path seen = watched.empty() ? place : watched;
        const bool data_names = data && data_now.empty();
        // The export dialog's word on the folder, before anything is written, is the export's.
        const Json asked = engine_.result("plexa.export_folder", Json{{"outputRoot", place.string()}, {"packageName", "Encore"}});
        EXPECT_EQ(asked["refusal"], writers().front().refusal(inside, data, place)) << label << ": " << dump_json(asked);
        for (const Writer& writer : writers())
            for (const fs::path& at : {place, place / "New"}) {
                if (at != place && writer.method == "plexa.export") continue;  // an output folder must stand
                SCOPED_TRACE(label + ": " + writer.method + " into " + at.string());
                const std::vector<std::string> before = data_names ? wp_data_names(seen) : wp_listing_but_progress(seen);
                const Json reply = engine_.call(writer.method, writer.params(at));
                ASSERT_EQ(reply["ok"], false) << dump_json(reply);
                EXPECT_EQ(reply["error"]["message"], writer.refusal(inside, data, data_now.empty() ? place : data_now))
                    << dump_json(reply);
                EXPECT_EQ(data_names ? wp_data_names(seen) : wp_listing_but_progress(seen), before);
            }
    }

    // Every writer into a plain folder: written, so the refusals above are the places'.
    void expect_written() {
        for (const Writer& writer : writers()) {
            SCOPED_TRACE(writer.method);
            const fs::path at = base_ / "free" / writer.method;
            fs::create_directories(at);
            const Json reply = engine_.call(writer.method, writer.params(at));
            EXPECT_EQ(reply["ok"], true) << dump_json(reply);
            EXPECT_FALSE(wp_listing(at).empty());
        }
    }

    // `folder` mounted again at `at` (bind); false when this machine may not mount.
    bool bind(const fs::path& folder, const fs::path& at) {
        fs::create_directories(at);
        if (::geteuid() != 0 || wp_run("mount --bind " + wp_quoted(folder) + " " + wp_quoted(at)) != 0) return false;
        mounts_.push_back(at);
        return true;
    }

    // An exFAT image mounted through FUSE at base_/stick: the stick, or none with `why` it cannot be
    // mounted here.
    std::optional<fs::path> exfat_stick(std::string& why) {
        std::vector<std::string> missing;
        if (::access("/dev/fuse", R_OK | W_OK) != 0) missing.emplace_back("/dev/fuse");
        if (::geteuid() != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0) missing.emplace_back("loop devices");
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"})
            if (wp_run(std::string("command -v ") + tool) != 0) missing.emplace_back(tool);
        if (!missing.empty()) {
            std::string names;
            for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
            why = "an exFAT image cannot be mounted through FUSE here: this machine lacks " + names;
            return std::nullopt;
        }
        const fs::path image = base_ / "stick.img";
        const fs::path stick = base_ / "stick";
        fs::create_directories(stick);
        EXPECT_EQ(wp_run("truncate -s 64M " + wp_quoted(image)), 0);
        EXPECT_EQ(wp_run("mkfs.exfat -L STICK " + wp_quoted(image)), 0);
        const fs::path listed = base_ / "loop";
        if (std::system(("losetup -f --show " + wp_quoted(image) + " > " + wp_quoted(listed) + " 2>/dev/null").c_str()) != 0) {
            why = "no loop device could be set up for the exFAT image here";
            return std::nullopt;
        }
        std::string loop = testkit::read_file(listed);
        while (!loop.empty() && loop.back() == '\n') loop.pop_back();
        loops_.push_back(loop);
        if (wp_run("mount.exfat-fuse " + wp_quoted(loop) + " " + wp_quoted(stick)) != 0) {
            why = "the image could not be mounted through FUSE here (FUSE mounts may be refused in this container)";
            return std::nullopt;
        }
        fuse_.push_back(stick);
        struct statfs drive {};
        EXPECT_EQ(::statfs(stick.c_str(), &drive), 0);
        EXPECT_EQ(drive.f_type, WP_FUSE_MAGIC);
        return stick;
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    testkit::OwnerEngine engine_;
    std::string mine_id_;
    std::vector<fs::path> mounts_;
    std::vector<fs::path> fuse_;
    std::vector<std::string> loops_;
};

TEST_F(WritePlaces, NoWriterWritesInASetsFolderAPackageOrTheDataFolderHowEverItIsReached) {
    const testkit::SetFolder mine = wp_set(base_ / "sets", "MYSET");
    const testkit::SetFolder other = wp_set(base_ / "sets", "OLDGIG");
    fs::create_directories(other.root / "Inner");
    start(mine.root, other.root);
    const std::string other_words = "your set 'OLDGIG' (" + other.root.string() + ")";
    const auto sets_before = testkit::tree_digest(base_ / "sets");

    expect_refused("another set's folder", other.root, other_words);
    expect_refused("a folder inside another set's", other.root / "Inner", other_words);
    fs::create_directory_symlink(other.root, base_ / "via");
    expect_refused("another set's folder through the user's own link", base_ / "via", other_words, false, other.root);
    if (bind(other.root, base_ / "bound")) expect_refused("another set's folder by a bind mount", base_ / "bound", other_words);
    else std::cout << "[ SKIPPED  ] the bind mount: this machine may not mount\n";

    // A package this engine exported, and a folder in it (where its samples go).
    const Json exported = engine_.call("plexa.export", Json{{"outputRoot", out_.string()}, {"packageName", "Gig"}});
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const fs::path package = out_ / "Gig";
    const std::string package_words = "the package 'Gig' that Plexa Studio exported (" + package.string() + ")";
    expect_refused("an exported package's folder", package, package_words);
    fs::path inner;
    for (const auto& entry : fs::directory_iterator(package))
        if (entry.is_directory()) inner = entry.path();
    ASSERT_FALSE(inner.empty()) << "the package holds no folder";
    expect_refused("a folder of an exported package", inner, package_words, false, package);
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
    expect_written();

    // The data folder renamed while the engine runs, an empty folder made at its name: still the
    // engine's own folder.
    const fs::path away = base_ / "data-away";
    fs::rename(engine_.data(), away);
    fs::create_directories(engine_.data());
    expect_refused("the data folder renamed", away, "", true);
    EXPECT_TRUE(fs::is_empty(engine_.data()));
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
    engine_.stop();
    fs::remove(engine_.data());
    fs::rename(away, engine_.data());
}

// The user keeps folders of the data folder on another disk through links of their own (the
// engine's copies of the sets, My Samples, the crash reports): no writer writes into one, reached
// by the link or at its target. Nor into a folder below the data folder, one its links lead to or
// a set's, mounted again elsewhere (bind): its way up from there never passes the folder it is in.
TEST_F(WritePlaces, NoWriterWritesInTheEnginesFoldersKeptElsewhereOrMountedElsewhere) {
    const testkit::SetFolder mine = wp_set(base_ / "sets", "MYSET");
    const testkit::SetFolder other = wp_set(base_ / "sets", "OLDGIG");
    fs::create_directories(other.root / "Samples");
    const fs::path data = engine_.data();
    const fs::path disk = base_ / "disk";
    fs::create_directories(data);
    fs::permissions(data, fs::perms::owner_all);
    const char* const kept[] = {"Imported sets", "sample_catalog", "edit_my_set_samples", "crash"};
    for (const char* name : kept) {
        fs::create_directories(disk / name / "Inner");
        fs::permissions(disk / name, fs::perms::owner_all);
        fs::create_directory_symlink(disk / name, data / name);
    }
    fs::permissions(disk, fs::perms::owner_all);
    start(mine.root, other.root);
    const auto sets_before = testkit::tree_digest(base_ / "sets");

    for (const char* name : kept) {
        expect_refused(std::string(name) + " by the data folder's link", data / name, "", true, disk / name, data);
        expect_refused(std::string(name) + " where its link leads", disk / name, "", true, disk / name, data);
        expect_refused(std::string("a folder in ") + name + " where its link leads", disk / name / "Inner", "", true,
                       disk / name, data);
    }
    if (!bind(data / "logs", base_ / "bound-logs")) GTEST_SKIP() << "this machine may not mount";
    expect_refused("the data folder's logs mounted elsewhere", base_ / "bound-logs", "", true, data / "logs", data);
    ASSERT_TRUE(bind(disk / "sample_catalog" / "Inner", base_ / "bound-inner"));
    expect_refused("a folder My Samples keeps, mounted elsewhere", base_ / "bound-inner", "", true,
                   disk / "sample_catalog" / "Inner", data);
    ASSERT_TRUE(bind(other.root / "Samples", base_ / "bound-samples"));
    expect_refused("a folder of another set mounted elsewhere", base_ / "bound-samples",
                   "your set 'OLDGIG' (" + other.root.string() + ")");
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
    expect_written();
}

// A set's folder is the folder its import took, wherever it went since, and the folder standing at
// its place now: one restored from a backup there (the folder moved away, a copy put back at its
// path), or an empty one made at its name once it was renamed away. No writer writes in either.
TEST_F(WritePlaces, ASetsFolderRestoredOrRenamedAwayIsStillTheSets) {
    const testkit::SetFolder mine = wp_set(base_ / "sets", "MYSET");
    const testkit::SetFolder restored = wp_set(base_ / "sets", "OLDGIG");
    const testkit::SetFolder renamed = wp_set(base_ / "sets", "TOUR");
    start(mine.root, restored.root);
    ASSERT_FALSE(engine_.import(renamed.root).empty());

    // Restored from a backup: the same files in a new folder at the same path.
    fs::rename(restored.root, base_ / "restored-away");
    fs::copy(base_ / "restored-away", restored.root, fs::copy_options::recursive);
    fs::remove_all(base_ / "restored-away");
    fs::create_directories(restored.root / "Inner");
    const std::string restored_words = "your set 'OLDGIG' (" + restored.root.string() + ")";
    expect_refused("a set's folder restored from a backup", restored.root, restored_words);
    expect_refused("a folder inside a set's folder restored from a backup", restored.root / "Inner", restored_words);

    // Renamed away, an empty folder made at its name.
    const fs::path away = base_ / "renamed-away";
    fs::rename(renamed.root, away);
    fs::create_directories(renamed.root / "Inner");
    const std::string renamed_words = "your set 'TOUR' (" + renamed.root.string() + ")";
    expect_refused("an empty folder at a set's name", renamed.root, renamed_words);
    expect_refused("a folder inside the empty folder at a set's name", renamed.root / "Inner", renamed_words);
    expect_refused("a set's folder renamed away", away, renamed_words);
    expect_written();
}

// A set whose .PCG lies in a folder of its own (its first by name, "Bank/ALT.PCG"), or is a link
// to a file there, its folder removed and restored from a backup at its place: the restored folder
// is the set's, and a plain folder made after the removal, which may carry the removed folder's
// number (ext4 hands it out again), is no set's: the export goes into it.
TEST_F(WritePlaces, AFolderMadeOnceASetsFolderWasRemovedIsNoSetsWhereverItsPcgLies) {
    const testkit::SetFolder mine = wp_set(base_ / "sets", "MYSET");
    const testkit::SetFolder deep = wp_set(base_ / "sets", "DEEP");
    fs::create_directories(deep.root / "Bank");
    fs::copy_file(deep.pcg, deep.root / "Bank" / "ALT.PCG");
    const testkit::SetFolder linked = wp_set(base_ / "sets", "LINKED");
    fs::create_directories(linked.root / "store");
    fs::rename(linked.pcg, linked.root / "store" / "sounds.bin");
    fs::create_symlink(fs::path("store") / "sounds.bin", linked.pcg);
    start(mine.root, deep.root);
    ASSERT_FALSE(engine_.import(linked.root).empty());
    const auto number = [](const fs::path& folder) {
        struct stat info {};
        EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        return info.st_ino;
    };
    bool provoked = true;
    for (const testkit::SetFolder* set : {&deep, &linked}) {
        const std::string name = set->root.filename().string();
        SCOPED_TRACE(name);
        const ino_t noted = number(set->root);
        const fs::path backup = base_ / "backup" / name;
        fs::create_directories(backup.parent_path());
        fs::copy(set->root, backup, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(set->root);
        // Folders made after the removal, until one carries the removed folder's number.
        fs::path made;
        for (int n = 0; n < 64 && made.empty(); ++n) {
            const fs::path folder = base_ / "free" / (name + "-" + std::to_string(n));
            fs::create_directories(folder);
            if (number(folder) == noted) made = folder;
        }
        fs::copy(backup, set->root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const std::string words = "your set '" + name + "' (" + set->root.string() + ")";
        const Json restored = engine_.result("plexa.export_folder", Json{{"outputRoot", set->root.string()}, {"packageName", "Encore"}});
        EXPECT_EQ(restored["refusal"], writers().front().refusal(words, false, set->root)) << dump_json(restored);
        if (made.empty()) {
            provoked = false;
            continue;
        }
        const Json asked = engine_.result("plexa.export_folder", Json{{"outputRoot", made.string()}, {"packageName", "Encore"}});
        EXPECT_EQ(asked["refusal"], "") << dump_json(asked);
        const Json exported = engine_.call("plexa.export", Json{{"outputRoot", made.string()}, {"packageName", "Encore"}});
        EXPECT_EQ(exported["ok"], true) << dump_json(exported);
        EXPECT_TRUE(fs::is_regular_file(made / "Encore" / "Encore.PCG"));
    }
    if (!provoked) GTEST_SKIP() << "on this disk no folder made after a set's folder was removed took its number";
}

// Which set a file is in is one answer however the file is named: by its recorded spelling, through
// the user's own link to the set's folder, on exFAT through FUSE in other letters, in a set's
// folder renamed since or restored from a backup at its place. Asked of the
// engine's own working project, as the import left it.
TEST_F(WritePlaces, WhichSetAFileIsInIsOneAnswerHoweverItIsNamed) {
    std::string why;
    const std::optional<fs::path> stick = exfat_stick(why);
    const testkit::SetFolder mine = wp_set(base_ / "sets", "MYSET");
    const testkit::SetFolder other = wp_set(base_ / "sets", "OLDGIG");
    fs::create_directories(other.root / "Inner");
    start(mine.root, other.root);
    std::optional<testkit::SetFolder> live;
    if (stick) {
        live = wp_set(*stick, "LIVE_2024");
        fs::create_directories(live->root / "Inner");
        ASSERT_FALSE(engine_.import(live->root).empty());
    } else {
        std::cout << "[ SKIPPED  ] exFAT: " << why << "\n";
    }
    fs::create_directory_symlink(other.root, base_ / "via");
    // A link in a set's folder to a folder outside every set: the set's (its readers refuse it as
    // leading out), never followed to tell.
    fs::create_directories(base_ / "outside" / "Inner");
    fs::create_directory_symlink(base_ / "outside", mine.root / "Linked");
    // One set's folder renamed away since its import, another's moved away and restored from a
    // backup at its place.
    const testkit::SetFolder tour = wp_set(base_ / "sets", "TOUR");
    const testkit::SetFolder backup = wp_set(base_ / "sets", "BACKUP");
    ASSERT_FALSE(engine_.import(tour.root).empty());
    ASSERT_FALSE(engine_.import(backup.root).empty());
    fs::rename(tour.root, base_ / "tour-renamed");
    fs::create_directories(base_ / "tour-renamed" / "Inner");
    fs::rename(backup.root, base_ / "backup-away");
    fs::copy(base_ / "backup-away", backup.root, fs::copy_options::recursive);
    fs::remove_all(base_ / "backup-away");
    const Project project =
        Project::from_dict(load_project_payload(testkit::read_file_bytes(engine_.data() / PROJECT_FILE)));
    struct Case {
        std::string what;
        fs::path file;
        std::string set;  // "" for none
    };
    std::vector<Case> cases = {
        {"spelt as recorded", other.root / "Inner" / "A.KSF", "OLDGIG"},
        {"the set's own folder's file", mine.root / "A.KSF", "MYSET"},
        {"through the user's link", base_ / "via" / "Inner" / "A.KSF", "OLDGIG"},
        {"through the link, a folder missing below", base_ / "via" / "Gone" / "A.KSF", "OLDGIG"},
        {"outside every set", base_ / "free" / "A.KSF", ""},
        {"beside a set's folder", base_ / "sets" / "A.KSF", ""},
        {"through a link in a set's folder leading out", mine.root / "Linked" / "Inner" / "A.KSF", "MYSET"},
        {"in a set's folder renamed since", base_ / "tour-renamed" / "Inner" / "A.KSF", "TOUR"},
        {"at a renamed set's old name", tour.root / "A.KSF", ""},
        {"in a set's folder restored from a backup", backup.root / "A.KSF", "BACKUP"},
    };
    if (live) {
        cases.push_back({"on exFAT as recorded", live->root / "Inner" / "A.KSF", "LIVE_2024"});
        cases.push_back({"on exFAT in other letters", *stick / "live_2024" / "INNER" / "A.KSF", "LIVE_2024"});
    }
    for (const Case& c : cases) {
        const std::optional<ImportedSetFolder> found = imported_set_holding_file(project, c.file);
        EXPECT_EQ(found ? found->set_name : std::string(), c.set) << c.what;
    }
    // A reader asks whether a file is of the set it reads it for, its folder held as a request holds
    // it: the same answer, by the folders' identities.
    std::vector<SetFolderScope::Root> roots;
    const auto set_named = [&](const std::string& name) {
        for (const DonorRecord& donor : project.donor_records)
            if (donor.name == name) return set_ref_of(donor);
        ADD_FAILURE() << "no set " << name;
        return SetRef{};
    };
    for (const DonorRecord& donor : project.donor_records)
        roots.push_back({donor.root_path, imported_folder_of(donor.set_layout), false, donor.id});
    const SetFolderScope scope(std::move(roots));
    struct Asked {
        std::string what;
        std::string of;  // the set asked of
        fs::path file;
        bool within;
    };
    std::vector<Asked> asked = {
        {"spelt as recorded", "OLDGIG", other.root / "Inner" / "A.KSF", true},
        {"through the user's link", "OLDGIG", base_ / "via" / "Inner" / "A.KSF", true},
        {"through the link, a folder missing below", "OLDGIG", base_ / "via" / "Gone" / "A.KSF", true},
        {"another set's file", "MYSET", other.root / "Inner" / "A.KSF", false},
        {"outside every set", "MYSET", base_ / "free" / "A.KSF", false},
        {"beside a set's folder", "MYSET", base_ / "sets" / "A.KSF", false},
        {"through a link in a set's folder leading out", "MYSET", mine.root / "Linked" / "Inner" / "A.KSF", true},
        {"in a set's folder restored from a backup", "BACKUP", backup.root / "A.KSF", true},
    };
    if (live) {
        asked.push_back({"on exFAT as recorded", "LIVE_2024", live->root / "Inner" / "A.KSF", true});
        asked.push_back({"on exFAT in other letters", "LIVE_2024", *stick / "live_2024" / "INNER" / "A.KSF", true});
        asked.push_back({"on exFAT, another set's", "MYSET", *stick / "live_2024" / "INNER" / "A.KSF", false});
    }
    for (const Asked& a : asked) {
        const SetRef set = set_named(a.of);
        EXPECT_EQ(set_ref_for(set, a.file).set_id, a.within ? set.set_id : std::string()) << a.what;
    }
}

// The engine's own folders for this run: its private temporary folder, removed with all in it when
// the engine ends, and its cache. No writer writes in either, nor in a folder inside, however the
// place is named.
TEST_F(WritePlaces, NoWriterWritesInTheEnginesTemporaryFolderOrItsCache) {
    const testkit::SetFolder mine = wp_set(base_ / "sets", "MYSET");
    const testkit::SetFolder other = wp_set(base_ / "sets", "OLDGIG");
    fs::create_directories(engine_.cache());
    fs::permissions(engine_.cache(), fs::perms::owner_all);
    start(mine.root, other.root);
    const fs::path temporary = engine_.result("engine.info")["tempDir"].get<std::string>();
    ASSERT_EQ(temporary, engine_.private_temp());
    const std::string temporary_words = "Plexa Studio's own temporary folder, which is emptied when it ends";
    const std::string cache_words = "Plexa Studio's own cache folder, whose files it may remove at any time";
    fs::create_directories(temporary / "Inner");
    fs::create_directories(engine_.cache() / "Inner");
    const auto sets_before = testkit::tree_digest(base_ / "sets");

    expect_refused("the private temporary folder", temporary, temporary_words);
    expect_refused("a folder inside the private temporary folder", temporary / "Inner", temporary_words);
    fs::create_directory_symlink(temporary, base_ / "via-temporary");
    expect_refused("the private temporary folder through a link", base_ / "via-temporary", temporary_words, false, temporary);
    expect_refused("the cache folder", engine_.cache(), cache_words);
    expect_refused("a folder inside the cache folder", engine_.cache() / "Inner", cache_words);
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
    expect_written();
}

// A cache folder that is not there yet is made as the engine starts, so a writer asked for a place
// inside it (one it would make on the way), before any copy was cached, meets it as the engine's own.
TEST_F(WritePlaces, NoWriterWritesInTheCacheFolderBeforeItsFirstCopy) {
    ASSERT_FALSE(fs::exists(engine_.cache()));
    engine_.launch();
    EXPECT_TRUE(fs::is_directory(engine_.cache()));
    const std::string inside = "Plexa Studio's own cache folder, whose files it may remove at any time";
    for (const Writer& writer : writers()) {
        if (writer.method != "plexa.save_as" && writer.method != "support.bundle") continue;  // need no set
        SCOPED_TRACE(writer.method);
        const Json reply = engine_.call(writer.method, writer.params(engine_.cache() / "New"));
        ASSERT_EQ(reply["ok"], false) << dump_json(reply);
        EXPECT_EQ(reply["error"]["message"], writer.refusal(inside, false, engine_.cache())) << dump_json(reply);
        EXPECT_FALSE(fs::exists(engine_.cache() / "New"));
    }
}

// The app's own support bundle, read and removed at once, goes in the private temporary folder it
// shares with its engine when it says so; the user's never does.
TEST_F(WritePlaces, OnlyABundleForAMomentGoesInThePrivateTemporaryFolder) {
    engine_.launch();
    const fs::path zip = engine_.private_temp() / "psdiag-1.zip";
    const Json refused = engine_.call("support.bundle", Json{{"outputPath", zip.string()}});
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_FALSE(fs::exists(zip));
    const Json made = engine_.call("support.bundle", Json{{"outputPath", zip.string()}, {"temporary", true}});
    ASSERT_EQ(made["ok"], true) << dump_json(made);
    EXPECT_TRUE(fs::is_regular_file(zip));
    // The word lets nothing else in.
    const fs::path cached = engine_.cache() / "b.zip";
    fs::create_directories(engine_.cache());
    const Json cache = engine_.call("support.bundle", Json{{"outputPath", cached.string()}, {"temporary", true}});
    ASSERT_EQ(cache["ok"], false) << dump_json(cache);
    EXPECT_FALSE(fs::exists(cached));
}

// My Samples lives in the data folder, or where the user's link there leads: a link that leads into
// one of the user's sets, or into a folder the engine empties, is never written through.
TEST_F(WritePlaces, MySamplesIsNeverKeptInASetsFolderOrTheEnginesOwn) {
    const testkit::SetFolder own = testkit::piano_set_folder(base_ / "sets", "OWN", testkit::own_pad_set_pcg());
    const testkit::SetFolder other = wp_set(base_ / "sets", "OLDGIG");
    testkit::WavFixture wav;
    wav.rate = 48'000;
    wav.data = testkit::pcm16_le(testkit::test_audio(400));
    testkit::write_file(base_ / "s.wav", testkit::wav_bytes(wav));
    const Json zones = Json::array({Json{{"wav", (base_ / "s.wav").string()}, {"root", 60}, {"top", 127}}});
    const std::string then = ". Move the My Samples library out of it, then try again.";
    const struct {
        std::string what;
        fs::path library;
        std::string refusal;
    } cases[] = {
        {"another set's folder", other.root / "Library",
         "My Samples cannot be kept inside your set 'OLDGIG' (" + other.root.string() + ")" + then},
        {"the private temporary folder", engine_.private_temp() / "Library",
         "My Samples cannot be kept in Plexa Studio's own temporary folder, which is emptied when it ends" + then},
        {"the cache folder", engine_.cache() / "Library",
         "My Samples cannot be kept in Plexa Studio's own cache folder, whose files it may remove at any time" + then},
    };
    bool imported = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine_.launch();
        engine_.stop();
        fs::create_directories(c.library);
        fs::permissions(c.library.parent_path(), fs::perms::owner_all);
        fs::remove(engine_.data() / "sample_catalog");
        fs::create_directory_symlink(c.library, engine_.data() / "sample_catalog");
        engine_.launch();
        if (!std::exchange(imported, true)) {
            ASSERT_FALSE(engine_.import(own.root).empty());
            ASSERT_FALSE(engine_.import(other.root).empty());
        }
        const auto sets_before = testkit::tree_digest(base_ / "sets");
        for (const std::string& method : {"samples.library", "samples.create"}) {
            SCOPED_TRACE(method);
            const Json reply = engine_.call(method, Json{{"name", "Strings"}, {"zones", zones}});
            ASSERT_EQ(reply["ok"], false) << dump_json(reply);
            EXPECT_EQ(reply["error"]["message"], c.refusal);
            EXPECT_EQ(wp_listing(c.library), std::vector<std::string>{});
            EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
        }
    }
}

// On an exFAT stick through FUSE each spelling of a name is numbered afresh: the set's folder is
// still found by the way there, its names compared without case as the drive compares them.
TEST_F(WritePlaces, OnExfatTheSetsFolderInOtherLettersIsTheSetsFolder) {
    std::string why;
    const std::optional<fs::path> mounted = exfat_stick(why);
    if (!mounted) GTEST_SKIP() << why;
    const fs::path stick = *mounted;

    const testkit::SetFolder mine = wp_set(base_ / "sets", "MYSET");
    const testkit::SetFolder live = wp_set(stick, "LIVE_2024");
    fs::create_directories(live.root / "Inner");
    start(mine.root, live.root);
    ASSERT_TRUE(fs::is_directory(stick / "live_2024"));
    expect_refused("the set's folder in other letters", stick / "live_2024",
                   "your set 'LIVE_2024' (" + live.root.string() + ")", false, live.root);
    expect_refused("a folder inside it in other letters", stick / "Live_2024" / "inner",
                   "your set 'LIVE_2024' (" + live.root.string() + ")", false, live.root);
}

// A package is replaced only while no imported set lies in it, told by the folders' identities,
// however the set's folder was reached when it was imported: by a bind mount of the package, or on
// exFAT through FUSE by the same names in other letters (each spelling numbered afresh there), or
// through the user's own link. Each replacement is refused naming the set, and the package stays.
TEST_F(WritePlaces, APackageHoldingASetIsNeverReplacedHowEverTheSetWasReached) {
    const testkit::SetFolder mine = wp_set(base_ / "sets", "MYSET");
    const testkit::SetFolder other = wp_set(base_ / "sets", "OLDGIG");
    start(mine.root, other.root);
    std::string why;
    const std::optional<fs::path> stick = exfat_stick(why);
    struct Case {
        std::string what;
        fs::path root;       // the output folder
        std::string name;    // the package's
        std::string set;     // made in the package
        // The way the set's folder is named to the import, given the package; none: cannot be made here.
        std::function<std::optional<fs::path>(const fs::path& package)> way;
        // What happens between the import and the export that would replace the package.
        std::function<void()> then = [] {};
    };
    std::vector<Case> cases = {
        {"through the user's own link", out_, "Linked", "INNERA",
         [&](const fs::path& package) -> std::optional<fs::path> {
             fs::create_directory_symlink(package, base_ / "via");
             return base_ / "via" / "INNERA";
         }},
        {"by a bind mount of the package", out_, "Bound", "INNERB",
         [&](const fs::path& package) -> std::optional<fs::path> {
             if (!bind(package, base_ / "bound")) return std::nullopt;
             return base_ / "bound" / "INNERB";
         }},
    };
    if (stick) {
        fs::create_directories(*stick / "Out");
        cases.push_back({"on exFAT in other letters", *stick / "Out", "Gig", "INNERC",
                         [&](const fs::path&) -> std::optional<fs::path> { return *stick / "OUT" / "gig" / "INNERC"; }});
        // The import's record of the folder then names what the drive numbered before: only a
        // look at the folder now tells where it is.
        cases.push_back({"on exFAT mounted again after the import", *stick / "Out", "Again", "INNERD",
                         [&](const fs::path&) -> std::optional<fs::path> { return *stick / "Out" / "Again" / "INNERD"; },
                         [&] {
                             ASSERT_EQ(wp_run("fusermount -u " + wp_quoted(*stick)), 0);
                             // A mount between takes the drive's number, as another stick put in meanwhile would.
                             fs::create_directories(base_ / "between");
                             if (wp_run("mount -t tmpfs none " + wp_quoted(base_ / "between")) == 0)
                                 mounts_.push_back(base_ / "between");
                             ASSERT_EQ(wp_run("mount.exfat-fuse " + wp_quoted(loops_.back()) + " " + wp_quoted(*stick)), 0);
                         }});
    } else {
        std::cout << "[ SKIPPED  ] exFAT: " << why << "\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Json params{{"outputRoot", c.root.string()}, {"packageName", c.name}};
        const Json first = engine_.call("plexa.export", params);
        ASSERT_EQ(first["ok"], true) << dump_json(first);
        const fs::path package = c.root / c.name;
        wp_set(package, c.set);
        const std::optional<fs::path> way = c.way(package);
        if (!way) {
            std::cout << "[ SKIPPED  ] " << c.what << ": this machine may not mount\n";
            continue;
        }
        ASSERT_FALSE(engine_.import(*way).empty());
        c.then();
        const std::vector<std::string> before = wp_listing(package);
        const Json refused = engine_.call("plexa.export", params);
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        const std::string message = refused["error"]["message"];
        EXPECT_TRUE(message.starts_with("The folder '" + c.name + "' in " + c.root.string() + " holds your set '" + c.set + "' (") &&
                    message.ends_with("). Choose another name or folder; nothing was changed."))
            << message;
        EXPECT_EQ(wp_listing(package), before);
    }
}

// Two places are one when what stands there is one, the user's links followed, files and folders
// alike; never by how their paths are spelt.
TEST_F(WritePlaces, APlaceIsTheSamePlaceByWhatStandsThere) {
    fs::create_directories(base_ / "sets" / "Live");
    testkit::write_file(base_ / "sets" / "Live" / "A.PCG", "a");
    testkit::write_file(base_ / "sets" / "Live" / "B.PCG", "a");
    fs::create_directory_symlink(base_ / "sets" / "Live", base_ / "via");
    fs::create_symlink(base_ / "sets" / "Live" / "A.PCG", base_ / "a-link.PCG");
    const struct {
        fs::path a, b;
        bool same;
    } cases[] = {
        {base_ / "sets" / "Live", base_ / "via", true},
        {base_ / "sets" / "Live", base_ / "sets" / ".." / "sets" / "Live", true},
        {base_ / "sets" / "Live" / "A.PCG", base_ / "via" / "A.PCG", true},
        {base_ / "sets" / "Live" / "A.PCG", base_ / "a-link.PCG", true},
        {base_ / "sets" / "Live" / "A.PCG", base_ / "sets" / "Live" / "B.PCG", false},
        {base_ / "sets" / "Live" / "A.PCG", base_ / "sets" / "Live", false},
        {base_ / "sets" / "Live", base_ / "sets", false},
        {base_ / "sets" / "Live" / "C.PCG", base_ / "sets" / "Live" / "C.PCG", false},  // nothing stands there
    };
    for (const auto& c : cases) EXPECT_EQ(same_place(c.a, c.b), c.same) << c.a << " and " << c.b;
}

// On an exFAT stick through FUSE, where each spelling of a name is numbered afresh, a place spelt in
// other letters is still the same place: My Samples' records and its library's files are found by
// their folders there, while on this computer's disk two folders differing in case are two.
TEST_F(WritePlaces, OnExfatAPlaceSpeltInOtherLettersIsTheSamePlace) {
    std::string why;
    const std::optional<fs::path> mounted = exfat_stick(why);
    if (!mounted) GTEST_SKIP() << why;
    const fs::path stick = *mounted;
    fs::create_directories(stick / "Sets" / "Live");
    fs::create_directories(base_ / "sets" / "Live");
    fs::create_directories(base_ / "sets" / "LIVE");
    const struct {
        fs::path a, b;
        bool same;
    } cases[] = {
        {stick / "Sets" / "Live", stick / "SETS" / "live", true},
        {stick / "Sets" / "Live", stick / "Sets", false},
        {base_ / "sets" / "Live", base_ / "sets" / "LIVE", false},
        {base_ / "sets" / "Live", base_ / "sets" / "." / "Live", true},
    };
    for (const auto& c : cases) EXPECT_EQ(same_place(c.a, c.b), c.same) << c.a << " and " << c.b;

    const std::string pcg = testkit::own_pad_set_pcg();
    testkit::write_file(base_ / "base.PCG", pcg);
    const SampleCatalog library = SampleCatalog::create(stick / "Lib" / "My Samples - Nautilus", "nautilus", base_ / "base.PCG");
    const fs::path relative = library.relative_of(stick / "LIB" / "my samples - nautilus" / "MY_SAMPLES" / "A.KSF");
    EXPECT_EQ(lower_unicode(relative.string()), "my_samples/a.ksf");
    EXPECT_THROW((void)library.relative_of(stick / "Lib" / "A.KSF"), ValueError);
}

}  // namespace
}  // namespace quorvex
