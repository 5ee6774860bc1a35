#include "core/sets/full_save.hpp"
#include "core/sets/drive_room.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>

#include "parsers/set_files.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/open_files.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "utils/faults.hpp"
#include "files/hooks/step_hooks.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

// Makes every named entry under `folder`: a name ending in "/" is a folder, others files.
void make_entries(const fs::path& folder, const std::vector<std::string>& names) {
    fs::create_directories(folder);
    for (const std::string& name : names) {
        if (name.ends_with("/")) fs::create_directories(folder / name);
        else write_file(folder / name, "content of " + name);
    }
}

std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(path.filename().string());
    return names;
}

// "Imported sets" in the data folder `base`, held as a request holds it, made where it is missing.
Dir data_folder(const fs::path& base) { return open_named_folder(base / "Imported sets", {.make = true}); }

void set_mtime(const fs::path& path, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file as the copy's note keeps it: "[size, mtime ns, ctime ns]".
std::string noted_identity(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    const auto ns = [](const struct timespec& at) {
        return std::to_string(static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec);
    };
    return "[" + std::to_string(info.st_size) + ", " + ns(info.st_mtim) + ", " + ns(info.st_ctim) + "]";
}

TEST(FullSave, SetsInFolderTellsSetsApartByName) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::vector<std::string> ksc_lines;  // written to LIVE.KSC when given
        std::vector<std::vector<std::string>> expected;  // entry names per record
    };
    const Case cases[] = {
        {"one .PCG is no split", {"LIVE.PCG", "LIVE.KSC", "LIVE_A/"}, {}, {}},
        {"two sets", {"LIVE.PCG", "LIVE.KSC", "LIVE_A/", "SHOW.PCG", "SHOW.KSC", "SHOW_A/"}, {},
         {{"LIVE.PCG", "LIVE.KSC", "LIVE_A"}, {"SHOW.PCG", "SHOW.KSC", "SHOW_A"}}},
        {"a set with nothing of its own", {"ALONE.PCG", "LIVE.PCG", "LIVE.KSC", "LIVE_A/", "SHOW.PCG", "SHOW.KSC", "SHOW_A/"},
         {}, {{"ALONE.PCG"}, {"LIVE.PCG", "LIVE.KSC", "LIVE_A"}, {"SHOW.PCG", "SHOW.KSC", "SHOW_A"}}},
        {"only one owner", {"LIVE.PCG", "LIVE.KSC", "SHOW.PCG"}, {}, {}},
        {"shorter names first, '.' before '_'", {"LIVE.PCG", "LIVE/", "LIVE.KSC", "LIVE_A/", "SHOW.PCG", "SHOW.KSC"}, {},
         {{"LIVE.PCG", "LIVE", "LIVE.KSC", "LIVE_A"}, {"SHOW.PCG", "SHOW.KSC"}}},
        {"user bank scripts",
         {"LIVE.PCG", "live_userbank.ksc", "LIVE userbank.KSC", "live_userbank.txt", "LIVE.bak.ksc", "live.txt", "LIVE",
          "SHOW.PCG", "SHOW.KSC"},
         {}, {{"LIVE.PCG", "LIVE", "LIVE userbank.KSC", "live.txt", "live_userbank.ksc"}, {"SHOW.PCG", "SHOW.KSC"}}},
        {"folder names",
         {"LIVE.PCG", "LIVE_AB/", "LIVE_A1/", "LIVE_ABC/", "LIVE_/", "LIVE-A/", "LIVE_\xC3\xA9/", "SHOW.PCG", "SHOW_X/"},
         {}, {{"LIVE.PCG", "LIVE_AB", "LIVE_\xC3\xA9"}, {"SHOW.PCG", "SHOW_X"}}},
        {"a folder named like another .PCG's stem is that set's", {"LIVE.PCG", "LIVE_A.PCG", "LIVE_A/", "LIVE_B/"}, {},
         {{"LIVE.PCG", "LIVE_B"}, {"LIVE_A.PCG", "LIVE_A"}}},
        {"folders a script names",
         {"LIVE.PCG", "LIVE.KSC", "live_samples/", "OTHER/", "X/", "README_DIR/", "AFILE", "SHARED/", "SHOW.PCG", "SHOW.KSC"},
         {"#KORG Script Version 1.0", "LIVE_SAMPLES\\MS000.KSF", "../OTHER/MS000.KSF", "C:/X/MS000.KSF", "MS000.KSF",
          "# SHARED/MS000.KSF", "README_DIR/README.TXT", "NOTTHERE/MS.KSF", "AFILE/MS.KSF", "  SHARED//\xFF.KMP  "},
         {{"LIVE.PCG", "LIVE.KSC", "live_samples", "SHARED"}, {"SHOW.PCG", "SHOW.KSC"}}},
        {"operating-system metadata", {"LIVE.PCG", "LIVE.KSC", "._LIVE.KSC", ".DS_Store", "__MACOSX/", "SHOW.PCG", "SHOW/"},
         {}, {{"LIVE.PCG", "LIVE.KSC"}, {"SHOW.PCG", "SHOW"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        auto folder = temp / "Saves";
        make_entries(folder, c.entries);
        if (!c.ksc_lines.empty()) write_file(folder / "LIVE.KSC", testkit::ksc_text(c.ksc_lines));
        std::vector<FullSaveSet> sets = sets_in_folder(folder);
        ASSERT_EQ(sets.size(), c.expected.size());
        for (std::size_t i = 0; i < sets.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sets[i].folder, folder);
            EXPECT_EQ(sets[i].pcg, sets[i].entries.front());
            EXPECT_EQ(names_of(sets[i].entries), c.expected[i]);
            EXPECT_EQ(sets[i].name(), fs::path(c.expected[i].front()).stem().string());
        }
    }
}

TEST(FullSave, ScriptLinesEndAtEveryLineBoundary) {
    TempDir temp;
    auto folder = temp / "Saves";
    make_entries(folder, {"LIVE.PCG", "A/", "B/", "C/", "SHOW.PCG", "SHOW.KSC"});
    write_file(folder / "LIVE.KSC", "A/1.KSF\vB/2.KSF\xE2\x80\xA8" "C/3.KSF");
    std::set<std::string> expected = {"a", "b", "c"};
    const Dir held = open_named_folder(folder);
    EXPECT_EQ(ksc_folders(held, "LIVE.KSC"), expected);
    EXPECT_TRUE(ksc_folders(held, "MISSING.KSC").empty());
}

TEST(FullSave, SetOfPcgAndPcgBesideSampleFolder) {
    TempDir temp;
    auto folder = temp / "Saves";
    make_entries(folder, {"LIVE.PCG", "LIVE.KSC", "LIVE_A/", "LIVE/", "SHOW.PCG", "SHOW.KSC", "SHOW/"});
    auto lone = temp / "Lone";
    make_entries(lone, {"ONE.PCG", "ONE.KSC", "ONE/", "TWO.PCG/"});
    make_entries(temp / "Lower", {"mix.pcg", "Mix/"});

    auto live = set_of_pcg(folder / "live.pcg");
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->pcg, folder / "LIVE.PCG");
    EXPECT_EQ(set_of_pcg(lone / "ONE.PCG"), std::nullopt);
    EXPECT_EQ(set_of_pcg(temp / "Nowhere" / "X.PCG"), std::nullopt);

    struct Case {
        const char* name;
        fs::path folder;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"named like the set", folder / "LIVE", folder / "LIVE.PCG"},
        {"trailing separator", fs::path((folder / "SHOW").string() + "/"), folder / "SHOW.PCG"},
        {"case-insensitive name", temp / "Lower" / "Mix", temp / "Lower" / "mix.pcg"},
        {"suffix folders do not count", folder / "LIVE_A", std::nullopt},
        {"a folder named like the .PCG", lone / "TWO", std::nullopt},
        {"file-system root", fs::path("/"), std::nullopt},
        {"parent that cannot be listed", temp / "Nowhere" / "LIVE", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pcg_beside_sample_folder(c.folder), c.expected);
    }
}

// ---- Copying into the application's folder

struct LiveSet {
    TempDir temp;
    fs::path source = temp / "Source";
    fs::path base = temp / "Data";
    FullSaveSet found;

    LiveSet() {
        write_file(source / "Live.PCG", std::string(100, 'P'));
        write_file(source / "Live.KSC", std::string(300, 'K'));
        write_file(source / "Live" / "Piano_01.KSF", std::string(600, 'S'));
        write_file(source / "Live" / ".DS_Store", "junk");
        set_mtime(source / "Live.PCG", 1'700'000'000);
        set_mtime(source / "Live.KSC", 1'700'000'100);
        set_mtime(source / "Live" / "Piano_01.KSF", 1'700'000'200);
        found = FullSaveSet{source, source / "Live.PCG", {source / "Live.PCG", source / "Live.KSC", source / "Live"}};
    }
    fs::path imported() const { return base / "Imported sets"; }
    // The note as a copy made before the times were kept whole has it: each file's size and whole seconds.
    void note_in_seconds() const {
        write_file(imported() / "Live.origin.json",
                   "{\"source\": \"" + fs::canonical(source / "Live.PCG").string() + "\", \"shown\": \"" +
                       (source / "Live.PCG").string() +
                       "\", \"files\": {\"live.pcg\": [100, 1700000000], \"live.ksc\": [300, 1700000100], "
                       "\"live/piano_01.ksf\": [600, 1700000200]}}");
    }
};

TEST(FullSave, CopyMakesAFolderAndANoteAndReusesAnUnchangedCopy) {
    LiveSet set;
    std::vector<std::pair<int, std::string>> calls;
    auto progress = [&](int percent, const std::string& name) { calls.emplace_back(percent, name); };
    Copied first = copy_set(set.found, data_folder(set.base), progress);
    EXPECT_EQ(first.folder, set.imported() / "Live");
    EXPECT_EQ(first.size, 1000);
    EXPECT_FALSE(first.reused);
    std::vector<std::pair<int, std::string>> expected_calls = {{10, "Live.PCG"}, {40, "Live.KSC"}, {100, "Piano_01.KSF"}};
    EXPECT_EQ(calls, expected_calls);
    EXPECT_EQ(read_file(first.folder / "Live" / "Piano_01.KSF"), std::string(600, 'S'));
    EXPECT_FALSE(fs::exists(first.folder / "Live" / ".DS_Store"));
    EXPECT_EQ(fs::last_write_time(first.folder / "Live.KSC"), fs::last_write_time(set.source / "Live.KSC"));
    std::string note = read_file(set.imported() / "Live.origin.json");
    EXPECT_EQ(note, "{\"source\": \"" + fs::canonical(set.source / "Live.PCG").string() + "\", \"shown\": \"" +
                        (set.source / "Live.PCG").string() +
                        "\", \"files\": {\"live.pcg\": " + noted_identity(set.source / "Live.PCG") +
                        ", \"live.ksc\": " + noted_identity(set.source / "Live.KSC") +
                        ", \"live/piano_01.ksf\": " + noted_identity(set.source / "Live" / "Piano_01.KSF") + "}}");
    EXPECT_EQ(copied_from(first.folder), (set.source / "Live.PCG").string());

    calls.clear();
    Copied again = copy_set(set.found, data_folder(set.base), progress);
    EXPECT_EQ(again.folder, first.folder);
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(again.size, 1000);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(read_file(set.imported() / "Live.origin.json"), note);
    EXPECT_TRUE(copied_from_note(again.size, again.reused).starts_with("Used the copy of this set's own files (1 MB)"));
}

TEST(FullSave, ChangedSetsAndOtherSetsGetNumberedFolders) {
    struct Case {
        const char* name;
        std::function<void(LiveSet&)> change;
        std::string folder;
        bool reused;
    };
    const Case cases[] = {
        {"unchanged", [](LiveSet&) {}, "Live", true},
        {"a sample given a new time", [](LiveSet& s) { set_mtime(s.source / "Live" / "Piano_01.KSF", 1'800'000'000); },
         "Live (2)", false},
        {"a file added to the set", [](LiveSet& s) { write_file(s.source / "Live" / "Extra.KSF", "x"); }, "Live (2)", false},
        // Its size and whole-second time as they were: only the file's whole identity tells.
        {"a sample rewritten at its size and time",
         [](LiveSet& s) {
             write_file(s.source / "Live" / "Piano_01.KSF", std::string(600, 'T'));
             set_mtime(s.source / "Live" / "Piano_01.KSF", 1'700'000'200);
         },
         "Live (2)", false},
        {"the set's folder renamed away and a look-alike put at its name",
         [](LiveSet& s) {
             fs::rename(s.source, s.temp / "Away");
             write_file(s.source / "Live.PCG", std::string(100, 'p'));
             write_file(s.source / "Live.KSC", std::string(300, 'k'));
             write_file(s.source / "Live" / "Piano_01.KSF", std::string(600, 's'));
             set_mtime(s.source / "Live.PCG", 1'700'000'000);
             set_mtime(s.source / "Live.KSC", 1'700'000'100);
             set_mtime(s.source / "Live" / "Piano_01.KSF", 1'700'000'200);
         },
         "Live (2)", false},
        // A copy noted without whole times cannot be told a copy of these files: it counts as changed.
        {"an earlier note in whole seconds", [](LiveSet& s) { s.note_in_seconds(); }, "Live (2)", false},
        {"an earlier note in whole seconds, a sample given a new time",
         [](LiveSet& s) {
             s.note_in_seconds();
             set_mtime(s.source / "Live" / "Piano_01.KSF", 1'800'000'000);
         },
         "Live (2)", false},
        {"note deleted", [](LiveSet& s) { fs::remove(s.imported() / "Live.origin.json"); }, "Live (2)", false},
        {"note damaged", [](LiveSet& s) { write_file(s.imported() / "Live.origin.json", "[1, 2"); }, "Live (2)", false},
        {"file deleted inside the copy",
         [](LiveSet& s) { fs::remove(s.imported() / "Live" / "Live" / "Piano_01.KSF"); }, "Live", false},
        {"another set of that name",
         [](LiveSet& s) {
             write_file(s.temp / "Elsewhere" / "Live.PCG", "other");
             s.found = FullSaveSet{s.temp / "Elsewhere", s.temp / "Elsewhere" / "Live.PCG",
                                   {s.temp / "Elsewhere" / "Live.PCG"}};
         },
         "Live (2)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSet set;
        copy_set(set.found, data_folder(set.base));
        c.change(set);
        Copied copied = copy_set(set.found, data_folder(set.base));
        EXPECT_EQ(copied.folder, set.imported() / c.folder);
        EXPECT_EQ(copied.reused, c.reused);
        EXPECT_TRUE(fs::exists(set.imported() / "Live" / "Live.PCG"));
        for (const auto& entry : fs::recursive_directory_iterator(set.imported()))
            EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
    }
}

// Where the drive's times cannot show a rewrite in place (exFAT, FAT: no status-change time of its
// own), a file rewritten at its size and date looks as it was: the copy's note holds its digest, and
// only the same bytes use the copy again. The files' times are taken as such a drive gives them.
TEST(FullSave, OnADriveWhoseTimesCannotTellOnlyTheSameBytesUseAnEarlierCopy) {
    struct CoarseTimes {
        // A granule of days: a rewrite during the test leaves every time as it was.
        CoarseTimes() { file_answers_detail::keep_file_times_to(std::chrono::hours(24 * 20)); }
        ~CoarseTimes() { file_answers_detail::keep_file_times_to(std::chrono::nanoseconds(0)); }
    } coarse;
    const auto identity = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return identity_of(info);
    };
    struct Case {
        const char* name;
        std::string rewritten;  // the sample's bytes after
        std::string folder;
        bool reused;
    };
    const Case cases[] = {
        {"unchanged", std::string(600, 'S'), "Live", true},
        {"rewritten in place at its size and date", std::string(599, 'S') + "T", "Live (2)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSet set;
        const fs::path sample = set.source / "Live" / "Piano_01.KSF";
        const Copied first = copy_set(set.found, data_folder(set.base));
        EXPECT_NE(read_file(set.imported() / "Live.origin.json").find(testkit::file_sha256(sample)), std::string::npos);
        const FileIdentity before = identity(sample);
        {
            const int fd = ::open(sample.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, c.rewritten.data(), c.rewritten.size(), 0), static_cast<ssize_t>(c.rewritten.size()));
            ::close(fd);
        }
        set_mtime(sample, 1'700'000'200);
        ASSERT_EQ(identity(sample), before);
        const Copied again = copy_set(set.found, data_folder(set.base));
        EXPECT_EQ(again.folder, set.imported() / c.folder);
        EXPECT_EQ(again.reused, c.reused);
        EXPECT_EQ(read_file(again.folder / "Live" / "Piano_01.KSF"), c.rewritten);
        EXPECT_EQ(read_file(first.folder / "Live" / "Piano_01.KSF"), std::string(600, 'S'));
    }
}

TEST(FullSave, ProgressAfterEachCopiedFile) {
    TempDir temp;
    write_file(temp / "S" / "A.PCG", "");
    write_file(temp / "S" / "A.KSC", "");
    FullSaveSet found{temp / "S", temp / "S" / "A.PCG", {temp / "S" / "A.PCG", temp / "S" / "A.KSC"}};
    std::vector<std::pair<int, std::string>> calls;
    copy_set(found, data_folder(temp / "D"),
             [&](int percent, const std::string& name) { calls.emplace_back(percent, name); });
    std::vector<std::pair<int, std::string>> expected = {{100, "A.PCG"}, {100, "A.KSC"}};
    EXPECT_EQ(calls, expected);
}

TEST(FullSave, NotEnoughSpaceBeforeAnythingIsCopied) {
    struct Case {
        const char* name;
        std::int64_t need;
        std::optional<std::int64_t> free;
        std::string message;
    };
    const Case cases[] = {
        {"gigabytes", 3'221'225'472, 1'073'741'824,
         "There is not enough free space on this computer to import 'Live': it needs 3.0 GB and 1.0 GB is free. "
         "Free some space, then import it again."},
        {"under a megabyte", 600'000, 0,
         "There is not enough free space on this computer to import 'Live': it needs 1 MB and 1 MB is free. Free some "
         "space, then import it again."},
        {"exactly enough", 600'000, 600'000, ""},
        // A drive that tells no size (no blocks at all) may well have room: the copy is made (of a
        // sample small enough to be copied in a moment).
        {"a drive that tells no room", 600'000, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        // The size sits in a sample: a .PCG of gigabytes is no set's file and is never copied.
        auto pcg = temp / "S" / "Live.PCG";
        auto ksf = temp / "S" / "Live.KSF";
        write_file(pcg, "");
        write_file(ksf, "");
        fs::resize_file(ksf, static_cast<std::uintmax_t>(c.need));
        FullSaveSet found{temp / "S", pcg, {pcg, ksf}};
        free_space_probe() = [&](const fs::path&) { return c.free; };
        try {
            copy_set(found, data_folder(temp / "D"));
            EXPECT_EQ(c.message, "");
        } catch (const NotEnoughSpace& fault) {
            EXPECT_EQ(fault.what(), c.message);
            EXPECT_STREQ(fault.type_name(), "NotEnoughSpace");
            EXPECT_TRUE(fs::is_empty(temp / "D" / "Imported sets"));
        }
        free_space_probe() = nullptr;
    }
}

TEST(FullSave, AFailedNewCopyLeavesNothingAndAnEarlierCopyKeepsItsFiles) {
    LiveSet set;
    fs::permissions(set.source / "Live" / "Piano_01.KSF", fs::perms::none);
    {
        testkit::PermissionsEnforced enforced;
        EXPECT_THROW(copy_set(set.found, data_folder(set.base)), PermissionError);
    }
    EXPECT_TRUE(fs::is_empty(set.imported()));

    fs::permissions(set.source / "Live" / "Piano_01.KSF", fs::perms::owner_read | fs::perms::owner_write);
    Copied first = copy_set(set.found, data_folder(set.base));
    fs::remove(first.folder / "Live" / "Piano_01.KSF");
    fs::permissions(set.source / "Live" / "Piano_01.KSF", fs::perms::none);
    {
        testkit::PermissionsEnforced enforced;
        EXPECT_THROW(copy_set(set.found, data_folder(set.base)), PermissionError);
    }
    fs::permissions(set.source / "Live" / "Piano_01.KSF", fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(set.imported()))
        left.push_back(fs::relative(entry.path(), set.imported()).string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {"Live", "Live.origin.json", "Live/Live", "Live/Live.KSC", "Live/Live.PCG"};
    EXPECT_EQ(left, expected);
}

// Runs a new copy of `set` that fails (a sample it cannot read) in a child process stopped as the
// removal of what it made starts (QUORVEX_PAUSE_REMOVE); meanwhile `swapped`, below the data
// folder, is moved to "moved" and a link to `users` put at its name. Then the child ends.
void swap_for_a_link_while_the_removal_is_held(const LiveSet& set, const fs::path& swapped, const fs::path& users) {
    fs::permissions(set.source / "Live" / "Piano_01.KSF", fs::perms::none);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        file_hooks_detail::stop_at_step("QUORVEX_PAUSE_REMOVE", "Live");
        testkit::PermissionsEnforced enforced;
        try {
            copy_set(set.found, data_folder(set.base));
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Never thrown: the child goes on whatever the swap did.
    std::error_code moved;
    std::error_code linked;
    fs::rename(set.base / swapped, set.temp / "moved", moved);
    fs::create_directory_symlink(users, set.base / swapped, linked);
    ::kill(child, SIGCONT);
    EXPECT_FALSE(moved) << moved.message();
    EXPECT_FALSE(linked) << linked.message();
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// A failed new copy is removed through descriptors opened with no link followed: a folder in it
// swapped for a link to the user's folder while the removal is held as it starts (in a child
// process stopped at the step QUORVEX_PAUSE_REMOVE names) loses the link only.
TEST(FullSave, AFailedNewCopySwappedForALinkWhileItsRemovalIsHeldChangesNothingOutside) {
    LiveSet set;
    const fs::path users = set.temp / "users";
    write_file(users / "Piano_01.KSF", "the user's");
    swap_for_a_link_while_the_removal_is_held(set, fs::path("Imported sets") / "Live" / "Live", users);
    EXPECT_EQ(read_file(users / "Piano_01.KSF"), "the user's");
    EXPECT_TRUE(fs::is_empty(set.imported()));
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    return files;
}

// The folders a failed new copy made are removed through the descriptors it holds: the copy folder,
// or "Imported sets" itself, swapped for a link to a user's folder holding the same names while the
// removal is held as it starts leaves every file of the user's as it was.
TEST(FullSave, AFailedNewCopyWhoseFoldersAreSwappedForLinksChangesNothingOutside) {
    struct Case {
        const char* name;
        fs::path swapped;  // below the data folder
        std::vector<std::string> users;
    };
    const Case cases[] = {
        {"the copy folder", fs::path("Imported sets") / "Live", {"Live.PCG", "Live.KSC", "Live/Piano_01.KSF"}},
        {"Imported sets", "Imported sets", {"Live.origin.json", "Live/Live.PCG", "Live/Live.KSC", "Live/Live/Piano_01.KSF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSet set;
        const fs::path users = set.temp / "users";
        for (const std::string& name : c.users) write_file(users / name, "the user's " + name);
        const std::map<std::string, std::string> before = files_below(users);
        swap_for_a_link_while_the_removal_is_held(set, c.swapped, users);
        EXPECT_EQ(files_below(users), before);
        // What the copy made went from where it stands now.
        EXPECT_TRUE(files_below(set.temp / "moved").empty());
    }
}

TEST(FullSave, ACopyReplacesALinkInsteadOfWritingThroughIt) {
    LiveSet set;
    Copied first = copy_set(set.found, data_folder(set.base));
    write_file(set.temp / "outside.txt", "not ours");
    fs::remove(first.folder / "Live.KSC");
    fs::create_symlink(set.temp / "outside.txt", first.folder / "Live.KSC");
    Copied again = copy_set(set.found, data_folder(set.base));
    EXPECT_EQ(again.folder, first.folder);
    EXPECT_EQ(read_file(set.temp / "outside.txt"), "not ours");
    EXPECT_FALSE(fs::is_symlink(first.folder / "Live.KSC"));
    EXPECT_EQ(read_file(first.folder / "Live.KSC"), std::string(300, 'K'));
}

// The set's files are read beneath its folder held since they were listed: a sample swapped for a
// link to a private file outside the folder while the copy runs is refused, never copied, and
// what the copy made goes.
TEST(FullSave, ASampleSwappedForALinkOutsideDuringTheCopyIsNeverRead) {
    LiveSet set;
    const fs::path secret = set.temp / "private" / "id_rsa";
    write_file(secret, "the user's key");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path sample = set.source / "Live" / "Piano_01.KSF";
    bool swapped = false;
    EXPECT_THROW(copy_set(set.found, data_folder(set.base),
                          [&](int, const std::string&) {
                              if (swapped) return;
                              fs::remove(sample);
                              fs::create_symlink(secret, sample);
                              swapped = true;
                          }),
                 FileRefusal);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(read_file(secret), "the user's key");
    EXPECT_TRUE(fs::is_empty(set.imported()));
}

TEST(FullSave, ASetWithNoReadableFileGetsAnEmptyCopy) {
    TempDir temp;
    fs::create_directories(temp / "S");
    fs::create_symlink(temp / "S" / "gone.PCG", temp / "S" / "Live.PCG");
    FullSaveSet found{temp / "S", temp / "S" / "Live.PCG", {temp / "S" / "Live.PCG"}};
    Copied first = copy_set(found, data_folder(temp / "D"));
    EXPECT_EQ(first.size, 0);
    EXPECT_FALSE(first.reused);
    EXPECT_TRUE(fs::is_empty(first.folder));
    EXPECT_EQ(origin_record(first.folder)["files"], Json::object());
    EXPECT_EQ(copied_from_note(first.size, first.reused),
              "Copied this set's own files (1 MB) into Plexa Studio's folder, so it stays apart from the other sets "
              "beside it. Your original files are not changed.");
    Copied again = copy_set(found, data_folder(temp / "D"));
    EXPECT_EQ(again.folder, first.folder);
    EXPECT_TRUE(again.reused);
}

// Running out of open files is the computer's fault: a folder or a link it could not open, at any
// step of the walk, is never left silently out of the copy's list (and so out of the copy and its
// manifest).
TEST(OutOfOpenFiles, AFullSaveNeverLeavesAFileOutOfItsCopy) {
    // The copy judges its faults with dynamic_cast, whose sanitizer check needs a pipe of its own.
    if (testkit::sanitized_engine()) GTEST_SKIP() << "the sanitizers' own checks need free descriptors; the release pass of ./test runs this";
    LiveSet set;
    fs::create_symlink("Live.KSC", set.source / "Link.KSC");
    const Dir held = open_named_folder(set.source, {.make = true});
    for (const char* entry : {"Live", "Link.KSC"}) {
        const std::vector<fs::path> entries = {set.source / entry};
        int faults = 0;
        for (std::size_t room = 0; room < 16; ++room) {
            SCOPED_TRACE(std::string(entry) + " with room for " + std::to_string(room));
            SetFileList files;
            try {
                testkit::OpenFileRoom limit(room);
                files = set_files_of(held, entries);
            } catch (const EngineError& fault) {
                EXPECT_TRUE(is_out_of_open_files(fault)) << fault.what();
                ++faults;
                continue;
            }
            EXPECT_EQ(files.size(), 1u);
            break;
        }
        EXPECT_GE(faults, 1) << entry;
    }
}

// A set's entries are judged as they stand, no link followed: a link named like the set's sample
// folder, or named by its script, is the set's entry, and the copy takes no link but one to a file
// in the set's folder. Each one left out is named, the manifest holds only what was copied, and
// nothing behind a link (another account's folder, the user's private key) is read or copied.
TEST(FullSave, LinksInASetAreNeverFollowedAndTheCopyNamesEachOneLeftOut) {
    TempDir temp;
    const fs::path folder = temp / "Saves";
    const fs::path secret = temp / "private" / "id_rsa";
    const fs::path others = temp / "others";
    write_file(secret, "the user's key");
    write_file(others / "MS000.KSF", "another account's sample");
    make_entries(folder, {"LIVE.PCG", "LIVE/A.KSF", "SHOW.PCG", "SHOW.KSC"});
    write_file(folder / "LIVE.KSC", testkit::ksc_text({"SAMPLES/MS000.KSF"}));
    fs::create_symlink("A.KSF", folder / "LIVE" / "Inner.KSF");
    fs::create_symlink(secret, folder / "LIVE" / "KEY.KSF");
    fs::create_directory_symlink(others, folder / "LIVE_A");
    fs::create_directory_symlink(folder / "LIVE", folder / "SAMPLES");
    write_file(folder / "LIVE" / "BIG.PCG", "");
    fs::resize_file(folder / "LIVE" / "BIG.PCG", (256u << 20) + 1);
    const std::map<std::string, std::string> outside = files_below(temp / "private");
    const std::map<std::string, std::string> theirs = files_below(others);

    std::vector<FullSaveSet> sets = sets_in_folder(folder);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(names_of(sets[0].entries), (std::vector<std::string>{"LIVE.PCG", "LIVE", "LIVE.KSC", "LIVE_A", "SAMPLES"}));
    const std::vector<std::string> left_out = {
        "'LIVE/BIG.PCG' holds 268,435,457 bytes, far more than any .PCG file a keyboard saves, so it is not a set's "
        "file and was left out.",
        "'LIVE/KEY.KSF' is a link to a place outside the set's folder, so it was left out.",
        "'LIVE_A' is a link to a place outside the set's folder, so it was left out.",
        "'SAMPLES' is a link to a folder, so the files it leads to were not copied with the set and it was left out.",
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Copied copied = copy_set(sets[0], data_folder(temp / "D"));
        EXPECT_EQ(copied.reused, round == 1);
        EXPECT_EQ(copied.left_out, left_out);
        const Json note = origin_record(copied.folder);
        std::vector<std::string> keys;
        for (const auto& [key, stamp] : note["files"].items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"live.pcg", "live/a.ksf", "live/inner.ksf", "live.ksc"}));
        const std::map<std::string, std::string> copy = files_below(copied.folder);
        EXPECT_EQ(copy.size(), 4u);
        EXPECT_EQ(copy.at("LIVE/Inner.KSF"), "content of LIVE/A.KSF");
        for (const auto& [name, bytes] : copy) EXPECT_EQ(bytes.find("key"), std::string::npos) << name;
    }
    EXPECT_EQ(files_below(temp / "private"), outside);
    EXPECT_EQ(files_below(others), theirs);
}

// The copy reads the very folder the search listed: the Save All folder renamed away and another
// folder of the same names put at its name meanwhile lends none of its files.
TEST(FullSave, TheCopyReadsTheFolderTheSearchListed) {
    TempDir temp;
    const fs::path folder = temp / "Saves";
    make_entries(folder, {"LIVE.PCG", "LIVE.KSC", "LIVE/A.KSF", "SHOW.PCG", "SHOW.KSC"});
    std::vector<FullSaveSet> sets = sets_in_folder(folder);
    ASSERT_EQ(sets.size(), 2u);
    fs::rename(folder, temp / "Moved");
    for (const std::string name : {"LIVE.PCG", "LIVE.KSC", "LIVE/A.KSF"}) write_file(folder / name, "another " + name);
    const std::map<std::string, std::string> others = files_below(folder);
    Copied copied = copy_set(sets[0], data_folder(temp / "D"));
    const std::map<std::string, std::string> expected = {{"LIVE.PCG", "content of LIVE.PCG"},
                                                         {"LIVE.KSC", "content of LIVE.KSC"},
                                                         {"LIVE/A.KSF", "content of LIVE/A.KSF"}};
    EXPECT_EQ(files_below(copied.folder), expected);
    EXPECT_EQ(files_below(folder), others);
}

// A script longer, or with a longer line, than a keyboard writes is damaged: the folders it names
// are not known, so the set is refused in the script's words before anything is made, never copied
// as if it were whole.
TEST(FullSave, ASetWithADamagedScriptIsRefusedBeforeAnythingIsCopied) {
    struct Case {
        const char* name;
        std::string script;
        std::string damage;
    };
    const Case cases[] = {
        {"a line too long", "#KORG Script Version 1.0\n" + std::string(65'537, 'A') + ".KSF\n",
         "a line longer than 65,536 bytes (line 2)"},
        {"too many lines", std::string(524'289, '\n'), "more than 524,288 lines, far more than any Korg script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path folder = temp / "Saves";
        make_entries(folder, {"LIVE.PCG", "LIVE_A/MS000.KSF", "SHOW.PCG", "SHOW.KSC"});
        write_file(folder / "LIVE.KSC", c.script);
        const std::string words = "'LIVE.KSC' has " + c.damage + ": the script is damaged, so it was not read.";
        try {
            (void)ksc_folders(open_named_folder(folder), "LIVE.KSC");
            ADD_FAILURE() << "a damaged script named its folders";
        } catch (const DamagedScript& damage) {
            EXPECT_EQ(damage.what(), words);
        }
        std::vector<FullSaveSet> sets = sets_in_folder(folder);
        ASSERT_EQ(sets.size(), 2u);
        try {
            copy_set(sets[0], data_folder(temp / "D"));
            ADD_FAILURE() << "a set with a damaged script was copied";
        } catch (const ValueError& refusal) {
            EXPECT_STREQ(refusal.type_name(), "ValueError");
            EXPECT_EQ(refusal.what(), words + " Plexa Studio cannot tell which sample folders belong to LIVE.PCG, so it "
                                              "did not copy LIVE. Give the set its own folder with its sample folders, "
                                              "then import that folder.");
        }
        EXPECT_TRUE(fs::is_empty(temp / "D" / "Imported sets"));
    }
}

// Out of open files is the computer's fault, never a folder that holds no sets: the search either
// finds both sets or says so.
TEST(OutOfOpenFiles, AFullSaveSearchNeverTellsAFolderOfNoSets) {
    if (testkit::sanitized_engine()) GTEST_SKIP() << "the sanitizers' own checks need free descriptors; the release pass of ./test runs this";
    TempDir temp;
    const fs::path folder = temp / "Saves";
    make_entries(folder, {"LIVE.PCG", "LIVE.KSC", "LIVE_SAMPLES/", "SHOW.PCG", "SHOW.KSC"});
    write_file(folder / "LIVE.KSC", testkit::ksc_text({"LIVE_SAMPLES/MS000.KSF"}));
    int faults = 0;
    for (std::size_t room = 0; room < 8; ++room) {
        SCOPED_TRACE("room for " + std::to_string(room));
        std::vector<FullSaveSet> sets;
        try {
            testkit::OpenFileRoom limit(room);
            sets = sets_in_folder(folder);
        } catch (const EngineError& fault) {
            EXPECT_TRUE(is_out_of_open_files(fault)) << fault.what();
            ++faults;
            continue;
        }
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_EQ(names_of(sets[0].entries), (std::vector<std::string>{"LIVE.PCG", "LIVE.KSC", "LIVE_SAMPLES"}));
        break;
    }
    EXPECT_GE(faults, 1);
}

TEST(FullSave, CopiedFromOnlyForFoldersInImportedSets) {
    LiveSet set;
    Copied copied = copy_set(set.found, data_folder(set.base));
    make_entries(set.temp / "imported sets", {"Live/"});
    write_file(set.temp / "imported sets" / "Live.origin.json", "{\"shown\": \"x\"}");
    write_file(set.imported() / "Empty.origin.json", "{\"shown\": null}");
    fs::create_directories(set.imported() / "Empty");
    EXPECT_EQ(copied_from(copied.folder), (set.source / "Live.PCG").string());
    EXPECT_EQ(copied_from(set.temp / "imported sets" / "Live"), "");
    EXPECT_EQ(copied_from(set.imported() / "Empty"), "");
    EXPECT_EQ(copied_from(set.imported() / "Nothing"), "");
}

TEST(FullSave, SizesAndNotesInWords) {
    struct Case {
        std::int64_t size;
        std::string words;
    };
    const Case cases[] = {
        {0, "1 MB"},           {1'572'864, "2 MB"},       {2'621'440, "2 MB"},      {3'670'016, "4 MB"},
        {1'073'741'823, "1024 MB"}, {1'073'741'824, "1.0 GB"}, {1'342'177'280, "1.2 GB"}, {1'610'612'736, "1.5 GB"},
        {1'677'721'600, "1.6 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(size_words(c.size), c.words);
    }
    EXPECT_EQ(copied_from_note(1'073'741'824, true),
              "Used the copy of this set's own files (1.0 GB) that Plexa Studio made when you imported it before. "
              "Your original files are not changed.");
    EXPECT_EQ(sample_folder_note("/x/Live", "/x/Live.PCG"),
              "'Live' holds the samples of Live.PCG, so Plexa Studio imported Live.PCG with them.");
}

}  // namespace
}  // namespace quorvex
