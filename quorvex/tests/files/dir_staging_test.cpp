// Writes into a working folder held: a file that stands is written over its own pages, anything
// else through a temporary and a rename, and nothing is reached outside the folder held. A scratch
// folder is made afresh, private, and removed whole through the folder held, never what was put at
// its name or what a link in it leads to; a file written where a path names it gets the folders
// missing on the way.
#include "files/staging/folder_listings.hpp"
#include "files/staging/scratch_folder.hpp"
#include "files/named/named_places.hpp"
#include "files/writes/whole_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::entry_names;
using testkit::read_file;
using testkit::write_file;

struct stat entry_status(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

bool written_later(const struct stat& after, const struct stat& before) {
    return after.st_mtim.tv_sec > before.st_mtim.tv_sec ||
           (after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec > before.st_mtim.tv_nsec);
}

void write_working(const Dir& folder, const fs::path& relative, std::string_view text) {
    write_whole(folder, relative, ByteView(text), {.flush = false, .over_own_pages = true});
}

TEST(DirStaging, AStandingFileIsRewrittenInPlaceAndAnythingElseAnew) {
    testkit::TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    write_file(top / "work" / "Gig.PCG", "the first version, the longer");
    write_file(top / "users" / "key", "the user's key");
    const Dir work = quorvex::testkit::open_recorded_folder(top / "work");

    // Shorter bytes, then the same bytes again: the same file, its time always later.
    for (const char* text : {"second", "second"}) {
        const struct stat before = entry_status(top / "work" / "Gig.PCG");
        write_working(work, "Gig.PCG", text);
        const struct stat after = entry_status(top / "work" / "Gig.PCG");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(written_later(after, before));
        EXPECT_EQ(read_file(top / "work" / "Gig.PCG"), text);
    }
    // A new file, below a folder of its own; a link at the name is replaced, never followed.
    fs::create_directories(top / "work" / "Logs");
    write_working(work, "Logs/export.log", "new");
    EXPECT_EQ(read_file(top / "work" / "Logs" / "export.log"), "new");
    fs::create_symlink(top / "users" / "key", top / "work" / "README.txt");
    write_working(work, "README.txt", "read me");
    EXPECT_FALSE(fs::is_symlink(top / "work" / "README.txt"));
    EXPECT_EQ(read_file(top / "work" / "README.txt"), "read me");
    // A folder on the way swapped for a link to the user's folder is refused.
    fs::rename(top / "work" / "Logs", top / "moved");
    fs::create_directory_symlink(top / "users", top / "work" / "Logs");
    EXPECT_THROW(write_working(work, "Logs/key", "overwritten"), FileError);
    // The working folder itself renamed and replaced by a link: the writes follow the folder held.
    fs::rename(top / "work", top / "went");
    fs::create_directory_symlink(top / "users", top / "work");
    write_working(work, "key", "ours");
    EXPECT_EQ(read_file(top / "went" / "key"), "ours");
    EXPECT_EQ(read_file(top / "users" / "key"), "the user's key");
    EXPECT_EQ(entry_names(top / "users"), std::vector<std::string>{"key"});
    // No temporary is left beside what was written.
    EXPECT_EQ(entry_names(top / "went"), (std::vector<std::string>{"Gig.PCG", "Logs", "README.txt", "key"}));
}

TEST(ScratchFolder, IsMadePrivateUnderItsPrefixAndGoesWholeWithItsHolder) {
    testkit::TempDir temp;
    write_file(temp / "outside/keep.txt", "kept");
    fs::path made;
    {
        ScratchFolder first(open_named_folder(temp.path()), "Pictures");
        const ScratchFolder second(open_named_folder(temp.path()), "Pictures");
        made = first.path();
        EXPECT_EQ(made.parent_path(), temp.path());
        EXPECT_EQ(made.filename().string().rfind("Pictures-", 0), 0U) << made;
        EXPECT_NE(second.path(), made);
        struct stat info {};
        ASSERT_EQ(::lstat(made.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700U);
        EXPECT_TRUE(entry_names(made).empty());
        write_whole(first.folder().make_folders("SET/SAMPLES"), "A.KSF", ByteView(std::string_view("ksf")));
        fs::create_directory_symlink(temp / "outside", made / "SET/away");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
    EXPECT_EQ(entry_names(temp.path()), std::vector<std::string>{"outside"});
    EXPECT_EQ(read_file(temp / "outside/keep.txt"), "kept");
}

TEST(ScratchFolder, AFolderPutAtItsNameMeanwhileStays) {
    testkit::TempDir temp;
    fs::path made;
    {
        const ScratchFolder scratch(open_named_folder(temp.path()), "Pictures");
        made = scratch.path();
        write_whole(scratch.folder(), "mine.txt", ByteView(std::string_view("mine")));
        fs::rename(made, temp / "moved");
        write_file(made / "theirs.txt", "theirs");
    }
    EXPECT_EQ(read_file(made / "theirs.txt"), "theirs");
    EXPECT_TRUE(entry_names(temp / "moved").empty());
}

TEST(ScratchFolder, AMissingParentIsAFileErrorNamingIt) {
    testkit::TempDir temp;
    try {
        const ScratchFolder scratch(open_named_folder(temp / "missing"), "Pictures");
        FAIL() << "made in a missing folder";
    } catch (const FileError& fault) {
        EXPECT_NE(std::string(fault.what()).find((temp / "missing").string()), std::string::npos) << fault.what();
    }
}

TEST(WholeFileInANamedFolder, MakesTheFoldersOnTheWayAndReplacesAFileWhole) {
    testkit::TempDir temp;
    const fs::path file = temp / "icons/16x16/apps/plexa.png";
    auto write_made = [&](std::string_view text) {
        write_whole(open_named_folder(file.parent_path(), {.make = true}), file.filename(), ByteView(text));
    };
    write_made("first");
    EXPECT_EQ(read_file(file), "first");
    write_made("second");
    EXPECT_EQ(read_file(file), "second");
    EXPECT_EQ(entry_names(file.parent_path()), std::vector<std::string>{"plexa.png"});
}

// The names and kinds of a listing, to compare with a fresh one.
std::vector<std::string> named(const std::vector<HeldEntry>& entries) {
    std::vector<std::string> out;
    for (const HeldEntry& entry : entries)
        out.push_back(entry.name + (S_ISDIR(entry.info.st_mode) ? "/" : "") + std::to_string(entry.info.st_size));
    return out;
}

// Listed once, then kept up to date by what its owner says it wrote: each folder's listing is what
// a fresh one gives, the written file in its place with its new size, a file gone out of it, a
// folder made on the way in its folder's listing, another spelling of a name listed afresh; a
// folder that cannot be listed throws its fault at every asking.
TEST(FolderListings, WhatTheOwnerWroteIsListedAsAFreshListingWouldList) {
    testkit::TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    write_file(top / "Gig.PCG", "set");
    write_file(top / "Logs" / "export.log", "log");
    write_file(top / "MANIFEST.JSON", "not ours");
    const Dir folder = quorvex::testkit::open_recorded_folder(top);
    FolderListings listings(folder);
    const std::vector<std::string> first = named(listings.list());
    EXPECT_EQ(first, named(folder.list()));
    EXPECT_EQ(named(listings.list("Logs")), named(folder.folder("Logs").list()));
    EXPECT_EQ(listings.entry("Gig.PCG")->st_size, 3);
    EXPECT_THROW(listings.list("Missing"), FileError);

    write_file(top / "Gig.PCG", "the set");
    write_file(top / "README.txt", "read me");
    fs::remove(top / "Logs" / "export.log");
    write_file(top / "Reports" / "summary.json", "{}");
    write_file(top / "Missing" / "now.txt", "here");
    // Not said: not seen.
    EXPECT_EQ(named(listings.list()), first);
    for (const char* written : {"Gig.PCG", "README.txt", "Logs/export.log", "Reports/summary.json", "Missing/now.txt"})
        listings.written(written);
    EXPECT_EQ(named(listings.list()), named(folder.list()));
    EXPECT_EQ(listings.entry("Gig.PCG")->st_size, 7);
    EXPECT_EQ(named(listings.list("Logs")), std::vector<std::string>{});
    EXPECT_EQ(named(listings.list("Reports")), named(folder.folder("Reports").list()));
    EXPECT_EQ(named(listings.list("Missing")), named(folder.folder("Missing").list()));

    write_file(top / "manifest.json", "ours");
    write_file(top / "Logs" / "result.json", "result");
    listings.written("manifest.json");
    EXPECT_EQ(named(listings.list()), named(folder.list()));
    EXPECT_EQ(named(listings.list("Logs")), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvex
