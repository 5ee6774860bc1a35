#include "files/staging/folder_listings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;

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
