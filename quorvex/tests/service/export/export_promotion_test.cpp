// The swap that puts a finished package in place, under hostile timing: a folder put where the
// package goes while samples copy survives untouched; what a build stopped midway left beside the
// package (a package under its hidden ".replaced-" name, staging folders nobody owns) is mended by
// the next export, while a staging folder another build holds is left alone; and failed exports
// keep one set-aside copy, not one per try.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "core/package/packager.hpp"
#include "core/export/validation.hpp"
#include "core/sets/full_save.hpp"
#include "service/donors/donor_import.hpp"
#include "service/export/export_service.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/placement/placement.hpp"
#include "service/setstate/set_state.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/json_text.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/sweep/markers.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sdb1Slot;
using testkit::tree_digest;

// A project with a General MIDI sound placed from an imported NAUTILUS set, and an output folder.
struct PromotionRig : testkit::ServiceRig {
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    DonorImport importer{host(), state()};
    Placement placement{host(), state(), sounds, set_state};
    fs::path out;

    PromotionRig() : ServiceRig(true, std::nullopt) {
        PcgFixture pcg(PcgModel::Nautilus);
        pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Own Pad", "Init Program"});
        pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "GM Piano", .bank = 6, .patch = 0});
        pcg.sdb1(1).list_name(0, "Gig").slot(0, 0, Sdb1Slot{"GM Piano", {1, 6, 0, 6}});
        Bytes bytes = pcg.bytes();
        testkit::SetFolder set = testkit::piano_set_folder(temp / "sets", "Gm", std::string(bytes.begin(), bytes.end()));
        const std::string package = importer.on_donor_import(Json::object({{"path", set.root.string()}}))["packageId"];
        placement.on_plexa_place(Json::object(
            {{"packageId", package}, {"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 0}}));
        fs::create_directories(temp / "out");
        out = fs::canonical(temp / "out");
    }

    BuildResult build(std::shared_ptr<PackageFileSystem> files, const std::string& name = "Gig",
                      bool caller_removes_replaced = false) {
        Packager packager(project(), PackagerEnv{host().data_dir(), nullptr, "test", std::move(files)});
        BuildRequest request;
        request.output_dir = std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(out));
        request.naming = name_package(name, project().project_name);
        request.caller_removes_replaced = caller_removes_replaced;
        request.full_reports = full_reports;
        return packager.build(request);
    }
    bool full_reports = false;

    std::vector<std::string> entries() const { return testkit::entry_names(out); }
};

void put_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Swaps the package folder for a folder of the user's while the first file is copied or written
// into the staging folder.
struct SwapWhileCopying : PackageFileSystem {
    SwapWhileCopying(fs::path package, fs::path stash) : package(std::move(package)), stash(std::move(stash)) {}
    void copy_file(const CopySource& from, const Dir& folder, const fs::path& to) override {
        PackageFileSystem::copy_file(from, folder, to);
        swap_once();
    }
    void write_staged(const Dir& folder, const fs::path& relative, ByteView data, mode_t mode) override {
        PackageFileSystem::write_staged(folder, relative, data, mode);
        swap_once();
    }
    void swap_once() {
        // Samples copy side by side: one copy swaps.
        std::lock_guard<std::mutex> hold(lock);
        if (swapped) return;
        swapped = true;
        if (fs::exists(package)) fs::rename(package, stash);
        put_text(package / "notes.txt", "my notes");
        put_text(package / "keyboard" / "SAVE.PCG", "my save");
        foreign = tree_digest(package);
    }
    fs::path package;
    fs::path stash;
    std::mutex lock;
    bool swapped = false;
    std::map<std::string, std::string> foreign;
};

TEST(PackagePromotion, AFolderPutInThePackagesPlaceWhileSamplesCopySurvives) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier package" : "into a free name");
        PromotionRig rig;
        if (earlier) {
            ASSERT_EQ(rig.build(nullptr).package.path().string(), (rig.out / "Gig").string());
        }
        auto files = std::make_shared<SwapWhileCopying>(rig.out / "Gig", rig.temp / "stash");
        const BuildResult result = rig.build(files);
        ASSERT_TRUE(files->swapped);
        EXPECT_EQ(tree_digest(rig.out / "Gig"), files->foreign);
        EXPECT_EQ(result.package.path().string(), "");
        ASSERT_TRUE(result.blocking_errors && !result.blocking_errors->empty());
        EXPECT_EQ(result.blocking_errors->front(),
                  "The folder 'Gig' in " + rig.out.string() +
                      " changed while your new set was written and is not only a package Plexa Studio made, so it "
                      "was left as it is. What this export wrote is in the folder \"Gig - not exported\".");
        EXPECT_TRUE(fs::is_regular_file(rig.out / "Gig - not exported" / "Gig.PCG"));
        EXPECT_FALSE(fs::exists(rig.out / "Gig - not exported" / std::string(STAGING_MARKER_FILE)));
        EXPECT_EQ(rig.entries(), (std::vector<std::string>{"Gig", "Gig - not exported"}));

        // The export tells it and keeps both as they are.
        const std::string message = [&] {
            try {
                Export::raise_if_export_unusable(result, false);
            } catch (const std::exception& fault) {
                return std::string(fault.what());
            }
            return std::string("no fault");
        }();
        EXPECT_TRUE(message.starts_with("Nothing was exported: this set cannot play on the keyboard as it is.\n\n"
                                        "\u2022 The folder 'Gig' in "))
            << message;
        EXPECT_EQ(tree_digest(rig.out / "Gig"), files->foreign);
        EXPECT_EQ(rig.entries(), (std::vector<std::string>{"Gig", "Gig - not exported"}));
    }
}

// A staging folder whose marker is locked, as a build that owns it holds it.
struct HeldMarker {
    explicit HeldMarker(const fs::path& folder) {
        put_text(folder / "Gig.PCG", "being written");
        fd = ::open((folder / std::string(STAGING_MARKER_FILE)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(::write(fd, "x\n", 2), 2);
    }
    ~HeldMarker() { ::close(fd); }
    int fd = -1;
};

// An export's caller removes the package it replaced once its own records are on the disk; one
// that never does leaves it, with its proof, for the next export to sweep.
TEST(PackagePromotion, TheReplacedPackageGoesWhenTheCallerSaysOrWithTheNextExport) {
    PromotionRig rig;
    ASSERT_FALSE(rig.build(nullptr, "Gig", true).remove_replaced);  // nothing replaced
    BuildResult replacing = rig.build(nullptr, "Gig", true);
    const auto written = tree_digest(rig.out / "Gig");
    std::vector<std::string> entries = rig.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].starts_with(".Gig.replaced-")) << entries[0];
    ASSERT_TRUE(replacing.remove_replaced);
    replacing.remove_replaced();
    EXPECT_EQ(rig.entries(), (std::vector<std::string>{"Gig"}));
    EXPECT_EQ(tree_digest(rig.out / "Gig"), written);

    (void)rig.build(nullptr, "Gig", true);  // its removal never called
    ASSERT_EQ(rig.entries().size(), 2u);
    ASSERT_EQ(rig.build(nullptr).package.path().string(), (rig.out / "Gig").string());
    EXPECT_EQ(rig.entries(), (std::vector<std::string>{"Gig"}));
}

// A log or report of the replaced package saved over since its export wrote it (rewritten in place
// at its size, or another file put at its name) stays byte for byte with its folder when the
// export's caller removes the package, as the sweep of the next export keeps it; the new package
// stands whole.
TEST(PackagePromotion, AFileSavedOverInTheReplacedPackageStaysWhenItIsRemoved) {
    PromotionRig rig;
    (void)rig.build(nullptr, "Gig", true);
    const struct {
        const char* file;
        std::function<void(const fs::path&)> save;
    } cases[] = {
        {"Logs/export.log",
         [](const fs::path& file) {
             // The same size, other bytes: the very file written again in place.
             const std::string was = testkit::read_file(file);
             std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << std::string(was.size(), 'n');
         }},
        {"Reports/summary.json",
         [](const fs::path& file) {
             fs::remove(file);
             put_text(file, "{\"my\": \"notes\"}");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        BuildResult replacing = rig.build(nullptr, "Gig", true);
        ASSERT_TRUE(replacing.remove_replaced);
        const auto written = tree_digest(rig.out / "Gig");
        fs::path hidden;
        for (const std::string& entry : rig.entries())
            if (entry.starts_with(".Gig.replaced-")) hidden = rig.out / entry;
        ASSERT_FALSE(hidden.empty());
        ASSERT_TRUE(fs::is_regular_file(hidden / c.file));
        c.save(hidden / c.file);
        const std::string saved = testkit::read_file(hidden / c.file);
        replacing.remove_replaced();
        EXPECT_EQ(testkit::read_file(hidden / c.file), saved);
        EXPECT_EQ(tree_digest(rig.out / "Gig"), written);
        (void)rig.build(nullptr, "Gig", true).remove_replaced();
        EXPECT_EQ(testkit::read_file(hidden / c.file), saved);
        fs::remove_all(hidden);
    }
}

TEST(PackagePromotion, TheNextExportMendsWhatAStoppedPromotionLeft) {
    PromotionRig rig;
    ASSERT_EQ(rig.build(nullptr).package.path().string(), (rig.out / "Gig").string());
    const auto earlier = tree_digest(rig.out / "Gig");
    const fs::path& out = rig.out;

    // Stopped after the earlier package went under its hidden name, holding the proof written
    // for that name: the package is out of view.
    put_text(out / "Gig" / std::string(STAGING_MARKER_FILE), new_marker_text(".Gig.replaced-0123abcd"));
    fs::rename(out / "Gig", out / ".Gig.replaced-0123abcd");
    // Staging folders: marked by a build and not held; held by another build; made just before
    // its marker; a package's copy without a marker; and one of the user's that only looks like one.
    put_text(out / ".Gig.partial-11111111" / std::string(STAGING_MARKER_FILE), new_marker_text(".Gig.partial-11111111"));
    put_text(out / ".Gig.partial-11111111" / "Gig.PCG", "half");
    const HeldMarker held(out / ".Gig.partial-22222222");
    const auto held_digest = tree_digest(out / ".Gig.partial-22222222");
    fs::create_directory(out / ".Gig.partial-33333333");
    fs::copy(out / ".Gig.replaced-0123abcd", out / ".Gig.partial-44444444", fs::copy_options::recursive);
    const auto copy_digest = tree_digest(out / ".Gig.partial-44444444");
    put_text(out / ".Gig.partial-55555555" / "mine.txt", "mine");
    // Another package's leftovers stay its own.
    put_text(out / ".Gig2.partial-66666666" / std::string(STAGING_MARKER_FILE), "Plexa Studio is writing\n");

    // The next export puts the package back before judging the name: a full disk then keeps it.
    EXPECT_THROW(rig.build(std::make_shared<FailingWritesAt>("Gig.PCG", ENOSPC)), NotEnoughSpace);
    EXPECT_EQ(tree_digest(out / "Gig"), earlier);
    EXPECT_EQ(tree_digest(out / ".Gig.partial-22222222"), held_digest);
    EXPECT_EQ(tree_digest(out / ".Gig.partial-44444444"), copy_digest);
    EXPECT_EQ(rig.entries(), (std::vector<std::string>{".Gig.partial-22222222", ".Gig.partial-44444444",
                                                       ".Gig.partial-55555555", ".Gig2.partial-66666666", "Gig"}));

    // Stopped after the swap: the replaced package, holding the proof its promotion wrote for its
    // name, and a marker still in the package go.
    const std::string marker(STAGING_MARKER_FILE);
    auto replaced_copy = [&](const fs::path& to, std::optional<std::string> proof) {
        fs::copy(out / "Gig", to, fs::copy_options::recursive);
        if (proof) put_text(to / marker, *proof);
    };
    // The replaced package is the one an export wrote, set aside by the export that replaced it,
    // whose caller never removed it; each package's files as its export wrote them.
    ASSERT_TRUE(rig.build(nullptr, "Gig", true).remove_replaced);
    for (const std::string& entry : rig.entries())
        if (entry.starts_with(".Gig.replaced-")) fs::rename(out / entry, out / ".Gig.replaced-89abcdef");
    put_text(out / ".Gig.replaced-89abcdef" / marker, new_marker_text(".Gig.replaced-89abcdef"));
    // Look-alikes that stay as they are: one holding a user's file, one without the proof, one
    // whose proof was made for another name, and a link to a proven copy kept elsewhere.
    replaced_copy(out / ".Gig.replaced-0000000a", new_marker_text(".Gig.replaced-0000000a"));
    put_text(out / ".Gig.replaced-0000000a" / "mine.txt", "mine");
    replaced_copy(out / ".Gig.replaced-0000000b", std::nullopt);
    replaced_copy(out / ".Gig.replaced-0000000c", testkit::read_file(out / ".Gig.replaced-89abcdef" / marker));
    fs::create_directories(rig.temp / "user");
    replaced_copy(rig.temp / "user" / "kept", new_marker_text(".Gig.replaced-0000000d"));
    fs::create_directory_symlink(rig.temp / "user" / "kept", out / ".Gig.replaced-0000000d");
    std::map<std::string, std::map<std::string, std::string>> look_alikes;
    for (const char* name : {".Gig.replaced-0000000a", ".Gig.replaced-0000000b", ".Gig.replaced-0000000c"})
        look_alikes[name] = tree_digest(out / name);
    const auto users = tree_digest(rig.temp / "user");
    put_text(out / "Gig" / marker, "Plexa Studio is writing\n");
    const BuildResult again = rig.build(nullptr);
    EXPECT_EQ(again.package.path().string(), (out / "Gig").string());
    EXPECT_EQ(again.blocking_errors.value_or(std::vector<std::string>{}), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(out / "Gig" / marker));
    EXPECT_EQ(tree_digest(out / ".Gig.partial-22222222"), held_digest);
    for (const auto& [name, digest] : look_alikes) EXPECT_EQ(tree_digest(out / name), digest) << name;
    EXPECT_EQ(fs::read_symlink(out / ".Gig.replaced-0000000d"), rig.temp / "user" / "kept");
    EXPECT_EQ(tree_digest(rig.temp / "user"), users);
    // The package this export replaced went with its proof.
    EXPECT_EQ(rig.entries(),
              (std::vector<std::string>{".Gig.partial-22222222", ".Gig.partial-44444444", ".Gig.partial-55555555",
                                        ".Gig.replaced-0000000a", ".Gig.replaced-0000000b", ".Gig.replaced-0000000c",
                                        ".Gig.replaced-0000000d", ".Gig2.partial-66666666", "Gig"}));
}

// Leaves the read-me its manifest lists out of the package, so the package fails its own check.
struct ReadMeLeftOut : PackageFileSystem {
    void write_file(const Dir& folder, const fs::path& path, ByteView data) override {
        if (path.filename() == READ_ME_FILE) return;
        PackageFileSystem::write_file(folder, path, data);
    }
};

TEST(PackagePromotion, FailedExportsKeepOnlyTheNewestSetAside) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "beside an earlier package" : "no earlier package");
        PromotionRig rig;
        std::map<std::string, std::string> package;
        if (earlier) {
            ASSERT_EQ(rig.build(nullptr).package.path().string(), (rig.out / "Gig").string());
            package = tree_digest(rig.out / "Gig");
        }
        // A folder of the user's under a set-aside name is theirs.
        put_text(rig.out / "Gig - not exported (2)" / "notes.txt", "mine");
        const auto users = tree_digest(rig.out / "Gig - not exported (2)");

        for (const std::string name : {"Gig", "Gig."}) {
            const BuildResult result = rig.build(std::make_shared<ReadMeLeftOut>(), name);
            ASSERT_EQ(result.validation.value("status", std::string()), "Failed") << dump_json(result.validation);
            EXPECT_THROW(Export::raise_if_export_unusable(result, false), ValueError);
        }
        std::vector<std::string> expected{"Gig - not exported", "Gig - not exported (2)"};
        // Beside the earlier package "Gig", the name "Gig." (written "Gig") takes the free "Gig_2":
        // a package of another name is never replaced.
        if (earlier) expected = {"Gig", "Gig - not exported", "Gig - not exported (2)", "Gig_2 - not exported"};
        EXPECT_EQ(rig.entries(), expected);
        const fs::path newest = rig.out / (earlier ? "Gig_2 - not exported" : "Gig - not exported");
        EXPECT_EQ(read_package_manifest(quorvex::testkit::open_recorded_folder(newest)).value("packageName", std::string()), "Gig.");
        if (earlier)
            EXPECT_EQ(read_package_manifest(quorvex::testkit::open_recorded_folder(rig.out / "Gig - not exported")).value("packageName", std::string()), "Gig");
        EXPECT_EQ(tree_digest(rig.out / "Gig - not exported (2)"), users);
        EXPECT_EQ(tree_digest(rig.out / "Gig"), package);
    }
}

// The checks and the manifest read one listing of the package's folders: the report the check
// writes after, and the manifest written again, are among the files the manifest lists, for a
// package that passed and one that failed.
TEST(PackagePromotion, TheManifestWrittenAfterTheCheckListsTheFilesWrittenSince) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "passed");
        PromotionRig rig;
        rig.full_reports = true;
        const BuildResult result = rig.build(fails ? std::make_shared<ReadMeLeftOut>() : nullptr);
        ASSERT_EQ(result.validation.value("status", std::string()) == "Failed", fails) << dump_json(result.validation);
        const fs::path package = result.package.path();
        ASSERT_FALSE(package.empty());
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package))
            if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(package).generic_string());
        std::sort(files.begin(), files.end());
        EXPECT_TRUE(std::count(files.begin(), files.end(), "Reports/package-validation.json"));
        EXPECT_EQ(Json(files), read_package_manifest(quorvex::testkit::open_recorded_folder(package))["packageFiles"]);
    }
}

// A failed export's folder is set aside under a "not exported" name, and the earlier ones of ours
// are emptied first. With the output folder swapped for a link before that, to a folder of the
// user's holding folders of those names (a copy of a failed package, one with the user's notes put
// in it), nothing of the user's goes: the earlier folders are judged and emptied only through the
// output folder the build held, which the set-aside follows to where it went.
TEST(PackagePromotion, ASetAsideFolderIsJudgedAndEmptiedOnlyInTheOutputFolderItself) {
    PromotionRig rig;
    const BuildResult first = rig.build(std::make_shared<ReadMeLeftOut>());
    ASSERT_EQ(first.package.path().string(), (rig.out / "Gig").string());
    EXPECT_THROW(Export::raise_if_export_unusable(first, false), ValueError);
    const BuildResult second = rig.build(std::make_shared<ReadMeLeftOut>());
    ASSERT_EQ(second.package.path().string(), (rig.out / "Gig").string());

    const fs::path users = rig.temp / "users";
    fs::create_directories(users);
    for (const std::string name : {"Gig", "Gig - not exported", "Gig - not exported (2)"})
        fs::copy(rig.out / "Gig - not exported", users / name, fs::copy_options::recursive);
    put_text(users / "Gig - not exported (2)" / "notes.txt", "mine");
    put_text(users / "Gig - not exported (2)" / "sub" / "song.txt", "la la");
    const auto before = tree_digest(users);
    const fs::path moved = rig.temp / "moved";
    fs::rename(rig.out, moved);
    fs::create_directory_symlink(users, rig.out);

    EXPECT_THROW(Export::raise_if_export_unusable(second, false), ValueError);
    EXPECT_EQ(tree_digest(users), before);
    EXPECT_EQ(testkit::entry_names(moved), (std::vector<std::string>{"Gig - not exported"}));
    EXPECT_TRUE(fs::is_regular_file(moved / "Gig - not exported" / "Gig.PCG"));
}

}  // namespace
}  // namespace quorvex
