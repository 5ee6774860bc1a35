// The stamps that tell whether a sound's found files still hold.
#include "core/samples/resolution_stamps.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

TEST(SettledStamps, PlacementDoesNotCountAndInputsDo) {
    PatchSelection patch;
    patch.id = "a";
    patch.name = "Pad";
    patch.source_reference_slot = "3";
    const std::string stamp = settled_patch_stamp(patch);
    // Every field changed on this copy says where the sound goes or what an earlier search found.
    // If one of them entered the stamp, moving a sound or storing its result would make that
    // result look out of date.
    PatchSelection moved = patch;
    moved.id = "b";
    moved.target_slot = "9";
    moved.target_set_list_index = "004";
    moved.target_label = "x";
    moved.required_file_paths = {"/a"};
    moved.required_file_reasons["/a"] = "r";
    moved.required_file_confidences["/a"] = "low";
    moved.file_hashes["/a"] = "h";
    moved.resolution_status = "resolved";
    EXPECT_EQ(settled_patch_stamp(moved), stamp);
    // The name and the source slot are inputs of the search, so each is changed alone on a fresh
    // copy and must give another stamp by itself.
    PatchSelection renamed = patch;
    renamed.name = "Pad 2";
    EXPECT_NE(settled_patch_stamp(renamed), stamp);
    PatchSelection other_slot = patch;
    other_slot.source_reference_slot = "4";
    EXPECT_NE(settled_patch_stamp(other_slot), stamp);
}

TEST(SettledStamps, WorldStampListsEachSampleFolderOnceAndIgnoresCase) {
    TempDir dir;
    testkit::write_file(dir / "s" / "a.ksf", "12345");
    Project project;
    DonorRecord donor;
    donor.id = "d";
    FileRecord record;
    // The record says A.KSF while the disk holds a.ksf. The stamp must keep the recorded spelling
    // and still carry the identity of the file found under the other case.
    record.path = (dir / "s" / "A.KSF").string();
    donor.ksf_files = {record};
    project.donor_records = {donor};
    const std::string found = settled_world_stamp(project);
    EXPECT_NE(found.find("\"" + record.path + "\",\"" + identity_text(file_identity(dir / "s" / "a.ksf")) + "\""),
              std::string::npos)
        << found;
    // With the file gone its path stays in the stamp, followed by -1,-1 in place of an identity,
    // so a deleted sample changes the stamp.
    fs::remove(dir / "s" / "a.ksf");
    const std::string gone = settled_world_stamp(project);
    EXPECT_NE(gone.find("\"" + record.path + "\",-1,-1"), std::string::npos) << gone;
}

}  // namespace
}  // namespace quorvex
