/*
 * Checks donor set handling on a Project built by each test: the scan options of each mode, the
 * reply to an open, and closing and reopening the browser. The open result points at the project's
 * own record and reads it when the reply is made. Close and reopen find that record by id, flip
 * its open flag and renew the project's update time, and an unknown id must change neither.
 */
#include "core/donor_flow.hpp"

#include <gtest/gtest.h>

#include "utils/faults.hpp"

namespace quorvex {
namespace {

// Keeps the object's own order, so comparing with a list checks the order of the keys as well as
// their presence.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

TEST(DonorFlow, ScanOptionsFollowTheMode) {
    EXPECT_EQ(dump_json(scan_options(ScanMode::FULL)),
              R"({"parse_files": true, "hash_samples": true, "parse_kmp_files": true, "parse_pcg_files": true})");
    EXPECT_EQ(dump_json(scan_options(ScanMode::FAST)),
              R"({"parse_files": true, "hash_samples": false, "parse_kmp_files": false, "parse_pcg_files": false})");
}

TEST(DonorFlow, OpenResultReadsTheDonorSetWhenReplying) {
    Project project;
    DonorRecord& donor = project.add_donor_record("/Sets/Live");
    DonorOpenResult result{&donor, true, ScanMode::FULL, "Added and scanned Live"};
    // Changed after the result was built: a result that had copied its counts earlier would report
    // 0 files instead of 1 and 3.
    donor.pcg_files.resize(1);
    donor.ksf_files.resize(3);
    donor.scan_status = "scanned";
    const Json payload = result.to_api_payload();
    EXPECT_EQ(keys_of(payload), (std::vector<std::string>{"donor_id", "donor_name", "root_path", "created",
                                                          "scan_mode", "scan_status", "file_counts"}));
    EXPECT_EQ(payload["donor_id"], donor.id);
    EXPECT_EQ(payload["donor_name"], "Live");
    EXPECT_EQ(payload["root_path"], "/Sets/Live");
    EXPECT_EQ(payload["created"], true);
    EXPECT_EQ(payload["scan_mode"], "full");
    EXPECT_EQ(payload["scan_status"], "scanned");
    EXPECT_EQ(dump_json(payload["file_counts"]), R"({"pcg": 1, "ksc": 0, "kmp": 0, "ksf": 3})");
}

TEST(DonorFlow, ClosingAndReopeningTheBrowserKeepsTheSet) {
    Project project;
    DonorRecord& donor = project.add_donor_record("/Sets/Live");
    const std::string id = donor.id;
    // A time far in the past shows any update, even when both calls fall within the same second.
    project.updated_at = "2000-01-01T00:00:00Z";
    DonorRecord& closed = close_donor_browser(project, id);
    // Comparing addresses proves that the project's own record came back, not a copy.
    EXPECT_EQ(&closed, &donor);
    EXPECT_FALSE(donor.is_open);
    EXPECT_NE(project.updated_at, "2000-01-01T00:00:00Z");
    project.updated_at = "2000-01-01T00:00:00Z";
    EXPECT_EQ(&reopen_donor_browser(project, id), &donor);
    EXPECT_TRUE(donor.is_open);
    EXPECT_NE(project.updated_at, "2000-01-01T00:00:00Z");
    ASSERT_EQ(project.donor_records.size(), 1u);

    for (auto operation : {&close_donor_browser, &reopen_donor_browser}) {
        project.updated_at = "2000-01-01T00:00:00Z";
        try {
            operation(project, "donor-unknown");
            ADD_FAILURE() << "no fault";
        } catch (const ValueError& error) {
            EXPECT_STREQ(error.what(), "Donor set not found.");
        }
        // The failed call must leave the time set just before it, and the donor open.
        EXPECT_EQ(project.updated_at, "2000-01-01T00:00:00Z");
        EXPECT_TRUE(donor.is_open);
    }
}

}  // namespace
}  // namespace quorvex
