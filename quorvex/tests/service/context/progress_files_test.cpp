/*
 * Checks the JSON records that report the progress of an import, an export or a Set List
 * placement, and the two ways they reach a file: written directly, or through a writer that spaces
 * them out. Records are compared as dumped text, so the order of keys and the form of numbers
 * count as well as the values. The file tests open a temporary folder as a Dir, ask progress_path
 * for a file in it and read the result back from disk. The path is optional, and without one a
 * write does nothing.
 */
#include "service/context/progress_files.hpp"

#include <gtest/gtest.h>

#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

TEST(ProgressFiles, RecordsCarryTheirFieldsInOrder) {
    // The start lies 2.9 s back, so the expected elapsedSeconds of 2 shows that the fraction is
    // cut, not rounded. About 100 ms remain to build the records before the value would turn to 3.
    auto started = std::chrono::steady_clock::now() - std::chrono::milliseconds(2900);
    struct Case { const char* name; Json record; const char* expected; };
    // An empty name falls back to the slot number padded to three digits, so 12 gives "slot 012";
    // with a name given, the number leaves no trace in the record.
    const Case cases[] = {
        {"import below 100 is active, percent cut", import_progress_record(started, "Scanning", 99.7),
         R"({"active": true, "phase": "Scanning", "percent": 99, "detail": "", "elapsedSeconds": 2})"},
        {"import at 100 is done", import_progress_record(started, "Complete", 100, "3 sets ready"),
         R"({"active": false, "phase": "Complete", "percent": 100, "detail": "3 sets ready", "elapsedSeconds": 2})"},
        {"export last record", export_progress_record(started, false, "Complete", 100, "Package built", 5),
         R"({"active": false, "phase": "Complete", "percent": 100, "detail": "Package built", "phaseIndex": 5, "stageCount": 5, "elapsedSeconds": 2})"},
        {"failed export", failed_export_progress_record(started),
         R"({"active": false, "phase": "Failed", "percent": 100, "detail": "Export failed", "phaseIndex": -1, "stageCount": 5, "elapsedSeconds": 2})"},
        {"placing an unnamed slot", setlist_place_progress_record(0, 3, "", 12),
         R"({"active": true, "done": 0, "total": 3, "name": "slot 012"})"},
        {"saving record escapes the ellipsis", setlist_place_progress_record(3, 3, "Saving the project\u2026", 0),
         R"({"active": true, "done": 3, "total": 3, "name": "Saving the project\u2026"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump_json(c.record), c.expected);
    }
}

TEST(ProgressFiles, WritesWholeFilesAndDropsFileSystemFaults) {
    TempDir temp;
    const auto folder = std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(temp.path()));
    auto path = progress_path(folder, EXPORT_PROGRESS_FILE);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->shown(), temp / "quorvex_export.json");
    write_progress_record(path, Json::object({{"active", true}}));
    // The second write replaces the first: the file ends up with one object, not two in a row.
    write_progress_record(path, Json::object({{"active", false}}));
    EXPECT_EQ(testkit::read_file(path->shown()), R"({"active": false})");
    EXPECT_FALSE(progress_path(nullptr, EXPORT_PROGRESS_FILE));
    write_progress_record(std::nullopt, Json::object());
    // The progress folder vanished mid-operation: nothing is written and nothing fails.
    EXPECT_NO_THROW(write_progress_record(progress_path(folder, "gone/x.json"), Json::object()));
    fs::create_directory(temp / "held");
    const auto held = std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(temp / "held"));
    // The folder is renamed while it is open, so its old path is gone. The record must land in
    // "away".
    fs::rename(temp / "held", temp / "away");
    EXPECT_NO_THROW(write_progress_record(progress_path(held, "x.json"), Json::object()));
    EXPECT_TRUE(fs::is_regular_file(temp / "away" / "x.json")) << "written through the folder held";
}

// Records that come sooner than the gap allows (from the start or the last write) are held, the
// newest replacing the older; the last record and whatever is held when the writer ends reach the
// file, in the order given.
TEST(ProgressFiles, AWriterHoldsRecordsThatComeTooSoonAndWritesTheLastAtOnce) {
    TempDir temp;
    const std::optional<ProgressFile> file =
        progress_path(std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(temp.path())), "quorvex_donor_import.json");
    const fs::path path = temp / "quorvex_donor_import.json";
    auto step = [](int percent) { return Json::object({{"active", percent < 100}, {"percent", percent}}); };
    {
        // A gap of one hour cannot pass during the test, so the outcome does not depend on how
        // fast it runs.
        ProgressWriter writer(file, std::chrono::hours(1));
        writer.write(step(1));
        writer.write(step(40));
        writer.write(step(85));
        EXPECT_FALSE(fs::exists(path));
        writer.write(step(100));
        EXPECT_EQ(testkit::read_file(path), R"({"active": false, "percent": 100})");
        writer.write(step(5));  // a held record is not lost when the writer ends
    }
    // This must come after the block, since the writer's destructor is what puts the held record
    // over the finished one.
    EXPECT_EQ(testkit::read_file(path), R"({"active": true, "percent": 5})");

    // With no gap every record is written as it comes; without a path nothing is.
    ProgressWriter eager(file, std::chrono::milliseconds(0));
    eager.write(step(60));
    EXPECT_EQ(testkit::read_file(path), R"({"active": true, "percent": 60})");
    ProgressWriter nowhere(std::nullopt);
    EXPECT_NO_THROW(nowhere.write(step(1)));
}

}  // namespace
}  // namespace quorvex
