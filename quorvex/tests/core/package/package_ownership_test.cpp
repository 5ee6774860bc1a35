// Which entries of an earlier package folder its manifest vouches for, and the refusal that names
// the others.
#include <gtest/gtest.h>

#include "core/package/packager_build.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex::packager_detail {
namespace {

void put(const fs::path& file) {
    fs::create_directories(file.parent_path());
    write_file_atomic(file, std::string_view("x"));
}

TEST(PackageOwnership, EntriesTheManifestDoesNotVouchForAreFound) {
    testkit::TempDir temp;
    const fs::path package = fs::canonical(temp.path()) / "Live";
    for (const char* name : {"Live.PCG", "manifest.json", "Logs/export.log", "Live/A.KMP", "Live/A/1.KSF"})
        put(package / name);
    const Json listed = Json::object(
        {{"packageFiles", Json::array({"Live.PCG", "manifest.json", "Logs/export.log", "Live/A.KMP", "Live/A/1.KSF"})}});
    const Json older = Json::object({{"generator", "Plexa Studio"}, {"files", Json::object({{"pcg", "Live.PCG"},
                                                                                            {"sampleFolder", "Live"},
                                                                                            {"ksc", ""}})}});
    put(package / std::string(STAGING_MARKER_FILE));  // left by a promotion that stopped part way
    EXPECT_EQ(unlisted_package_entries(quorvex::testkit::open_recorded_folder(package), listed), std::vector<std::string>{});
    EXPECT_EQ(unlisted_package_entries(quorvex::testkit::open_recorded_folder(package), older), std::vector<std::string>{});

    put(package / "Live" / "A" / "mine.txt");
    put(package / "Save" / "S.PCG");
    fs::create_symlink("Live.PCG", package / "link.PCG");
    // The list is checked at every depth; an older manifest vouches for its top-level names only.
    EXPECT_EQ(unlisted_package_entries(quorvex::testkit::open_recorded_folder(package), listed),
              (std::vector<std::string>{"Live/A/mine.txt", "Save/", "link.PCG"}));
    EXPECT_EQ(unlisted_package_entries(quorvex::testkit::open_recorded_folder(package), older), (std::vector<std::string>{"Save/", "link.PCG"}));
    // A listed name that is now a folder is not the file the package wrote.
    fs::remove(package / "Live.PCG");
    fs::create_directories(package / "Live.PCG");
    EXPECT_EQ(unlisted_package_entries(quorvex::testkit::open_recorded_folder(package), listed),
              (std::vector<std::string>{"Live.PCG/", "Live/A/mine.txt", "Save/", "link.PCG"}));
}

TEST(PackageOwnership, TheRefusalNamesAFewAndCountsTheRest) {
    const struct {
        std::vector<std::string> found;
        std::string names;
    } cases[] = {
        {{"a"}, "a"},
        {{"a", "b", "c", "d", "e"}, "a, b, c, d, e"},
        {{"a", "b", "c", "d", "e", "f", "g"}, "a, b, c, d, e and 2 more"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unlisted_entries_refusal("Live", "/out", c.found),
                  "The folder 'Live' in /out holds files that Plexa Studio did not put there: " + c.names +
                      ". Move them out of it, or choose another name or folder; nothing was changed.");
}

// A drive that empties renamed folders is refused in the words of the set being built.
TEST(PackageOwnership, ADriveThatEmptiesRenamedFoldersIsRefusedForTheSetBeingBuilt) {
    const std::string tail = " cannot be put there whole. Export it to a folder on this computer, then copy that folder "
                             "onto the drive.";
    const std::string head = "The drive /media/STICK loses what a folder holds when the folder is renamed (its file "
                             "system's driver does), so ";
    const struct {
        std::string own_set;
        std::string said;
    } cases[] = {
        {"", head + "your new set" + tail},
        {"LIVE_2024", head + "what you add to your set LIVE_2024" + tail},
    };
    for (const auto& c : cases) EXPECT_EQ(renamed_folder_loss_refusal("/media/STICK", c.own_set), c.said) << c.own_set;
}

// The manifest as its folder holds it now: one written afresh at the same size a moment after
// the last was read (within the file times' granule) is read anew, and the same bytes in another
// package give the same answer.
TEST(PackageOwnership, TheManifestReadIsTheOneTheFolderHoldsNow) {
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const auto manifest = [](const std::string& name) {
        return dump_json(Json::object({{"generator", "Plexa Studio"}, {"packageName", name}}));
    };
    for (const char* folder : {"Gig", "Other"}) {
        fs::create_directories(base / folder);
        write_file_atomic(base / folder / "manifest.json", std::string_view(manifest("Gig")));
    }
    const Dir gig = testkit::open_recorded_folder(base / "Gig");
    const Dir other = testkit::open_recorded_folder(base / "Other");
    EXPECT_EQ(package_manifest(gig)->value("packageName", std::string()), "Gig");
    EXPECT_EQ(package_manifest(other)->value("packageName", std::string()), "Gig");
    for (const char* name : {"Set", "Sat", "Gig"}) {
        SCOPED_TRACE(name);
        write_file_atomic(base / "Gig" / "manifest.json", std::string_view(manifest(name)));
        EXPECT_EQ(package_manifest(gig)->value("packageName", std::string()), name);
        EXPECT_EQ(package_manifest(other)->value("packageName", std::string()), "Gig");
    }
    fs::remove(base / "Gig" / "manifest.json");
    EXPECT_TRUE(package_manifest(gig)->is_null());
}

}  // namespace
}  // namespace quorvex::packager_detail
