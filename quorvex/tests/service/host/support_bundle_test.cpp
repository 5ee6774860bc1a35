/*
 * Checks which files go into a support bundle, how the archive is written and what remains when
 * writing fails. The tests work at three levels: support_bundle_entries picks the files,
 * write_support_bundle packs a given list, and the service request joins both behind the session
 * guard. Files of an export count when the folder, its manifest and the record in the data folder
 * agree, so record_package has to run again after each intended change to the package. The failure
 * tests compare the earlier archive byte for byte and look for leftovers beside it.
 */
#include "service/host/support_bundle.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/engine/build_stamp.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/export/last_export.hpp"
#include "files/named/named_places.hpp"
#include "service/project/project_state.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/checks/zip_archive.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// Makes a file of the given size without writing its content; the added part reads as zeros. The
// empty file comes first because resize_file needs an existing one.
void sparse_file(const fs::path& path, std::uintmax_t size) {
    testkit::write_file(path, "");
    fs::resize_file(path, size);
}

// Keeps the order of the entries, so comparing the result checks the sequence as well as the
// choice.
std::vector<std::string> entry_names(const std::vector<BundleEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

// The support bundle service on a data folder where the owner is signed in (`signed_in`).
struct BundleRig {
    testkit::ServiceRig rig;
    // Declared after rig, whose host and state it is built from.
    SupportBundle bundle{rig.host(), rig.state()};

    explicit BundleRig(bool signed_in = true) : rig(signed_in) {}
    Project& project() { return rig.project(); }
    // Calls the handler directly, without a request table.
    Json request(const Json& params) { return bundle.on_support_bundle(params); }
    // Runs the same handler but gives "ok" or the fault as text, dropping the answer.
    std::string outcome(const Json& params) {
        return testkit::outcome([&] { bundle.on_support_bundle(params); });
    }
};

Json output_path(const std::string& path) { return Json::object({{"outputPath", path}}); }

// What an export leaves: a manifest of ours listing `files`, recorded in the data folder.
void record_package(const fs::path& data, const fs::path& out, const std::vector<std::string>& files) {
    // The names go in as given, without a check that the files exist, so a test can list paths
    // that a real package would not hold.
    Json listed = Json::array();
    for (const std::string& file : files) listed.push_back(file);
    testkit::write_file(out / "manifest.json",
                        dump_json(Json::object({{"generator", "Plexa Studio"}, {"packageBankId", "pkg-1"},
                                                {"packageFiles", listed}})));
    fs::create_directories(data);
    // Has to follow the writing of the manifest: a manifest that changes after this call no longer
    // matches the record, and the package is then ignored.
    record_last_export(open_named_folder(data), open_named_folder(out), out);
}

TEST(SupportBundle, PicksTheFilesInArchiveOrderAndPassesOverWhatItMustNot) {
    TempDir temp;
    auto data = temp / "data";
    auto out = temp / "export";
    testkit::write_file(temp / "secret.txt", "not for support");
    fs::create_directories(temp / "outside");
    testkit::write_file(temp / "outside" / "x.txt", "x");

    sparse_file(data / "logs" / "engine.log", 25'000'000);  // a file over the cap goes in as its last part
    testkit::write_file(data / "shell-crash.log", "crash");
    fs::create_symlink(temp / "secret.txt", data / "project.psproj");  // leads outside the data folder
    testkit::write_file(data / "project.brndb", "the database is never packed");

    testkit::write_file(out / "Support" / "diagnostics.psdiag", "diag");
    testkit::write_file(out / "Logs" / "run.log", "run");
    testkit::write_file(out / "Logs" / "B.txt", "B");
    testkit::write_file(out / "Logs" / "a" / "x.txt", "ax");
    // This file and the two after it are system metadata. They are on disk in a folder that is
    // otherwise packed, but the manifest does not name them.
    testkit::write_file(out / "Logs" / ".DS_Store", "meta");
    testkit::write_file(out / "Logs" / "._run.log", "meta");
    testkit::write_file(out / "Logs" / "__MACOSX" / "y.txt", "meta");
    // One byte below the limit and exactly at it: both files are expected in the result.
    sparse_file(out / "Logs" / "ok.bin", LAST_EXPORT_FILE_LIMIT_BYTES - 1);
    sparse_file(out / "Logs" / "big.bin", LAST_EXPORT_FILE_LIMIT_BYTES);
    fs::create_directory_symlink(temp / "outside", out / "Logs" / "linked-folder");
    testkit::write_file(out / "Reports" / "sets" / "a.txt", "report");
    // This link stays inside the package and points to a file that is packed itself, yet it is
    // passed over like the links that lead outside.
    fs::create_symlink(out / "Reports" / "sets" / "a.txt", out / "Reports" / "inner-link.txt");
    fs::create_symlink(temp / "secret.txt", out / "Reports" / "outer-link.txt");
    fs::create_symlink(temp / "gone.txt", out / "Reports" / "broken-link.txt");

    // The manifest lists what the package holds; a list edited to name more still reaches no
    // link, nothing outside the package and nothing but its logs and reports.
    testkit::write_file(out / "LIVE.PCG", "pcg");
    // "Reports/../../secret.txt" climbs from Reports to the package and on to the folder above,
    // where secret.txt really exists, so it is left out because of where it leads. LIVE.PCG and
    // manifest.json are genuine package files that do not belong in a bundle.
    record_package(data, out,
                   {"LIVE.PCG", "Logs/B.txt", "Logs/a/x.txt", "Logs/big.bin", "Logs/linked-folder/x.txt", "Logs/ok.bin",
                    "Logs/run.log", "Reports/../../secret.txt", "Reports/broken-link.txt", "Reports/inner-link.txt",
                    "Reports/outer-link.txt", "Reports/sets/a.txt", "Support/diagnostics.psdiag", "manifest.json"});
    auto entries = support_bundle_entries(data, out.string());
    // Data-folder files come first and lose their folder, so logs/engine.log becomes engine.log.
    // Export files keep their path below last-export/, with Support ahead of Logs and Reports
    // although the manifest lists it after them. "B.txt" stands before "a/x.txt" because capitals
    // sort first.
    EXPECT_EQ(entry_names(entries),
              (std::vector<std::string>{"engine.log", "shell-crash.log", "last-export/Support/diagnostics.psdiag",
                                        "last-export/Logs/B.txt", "last-export/Logs/a/x.txt",
                                        "last-export/Logs/big.bin", "last-export/Logs/ok.bin", "last-export/Logs/run.log",
                                        "last-export/Reports/sets/a.txt"}));

    // No export yet, an export folder that is gone, one the record does not name, or a manifest
    // changed since the export: data-folder files only.
    EXPECT_EQ(support_bundle_entries(data, "").size(), 2u);
    EXPECT_EQ(support_bundle_entries(data, (temp / "nowhere").string()).size(), 2u);
    // The copy has the same manifest and files but another path than the recorded one. Links are
    // copied as links; following them would fail on the broken one.
    fs::copy(out, temp / "copy", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    EXPECT_EQ(support_bundle_entries(data, (temp / "copy").string()).size(), 2u);
    // One added space leaves the JSON meaning the same, but the manifest is no longer the recorded
    // one.
    testkit::write_file(out / "manifest.json", testkit::read_file(out / "manifest.json") + " ");
    EXPECT_EQ(support_bundle_entries(data, out.string()).size(), 2u);
    // The data folder does not exist here, which gives an empty list and no fault.
    EXPECT_TRUE(support_bundle_entries(temp / "empty", "").empty());
}

TEST(SupportBundle, RequestWritesTheArchiveWithItsDescription) {
    BundleRig f(false);
    auto& temp = f.rig.temp;
    EXPECT_EQ(f.outcome(output_path((temp / "b.zip").string())), "AuthError: Not signed in.");
    EXPECT_FALSE(fs::exists(temp / "b.zip"));
    testkit::open_owner_session(f.rig.host());

    auto out = temp / "export";
    testkit::write_file(out / "Reports" / "r.txt", "report");
    record_package(f.rig.data(), out, {"Reports/r.txt"});
    // The service learns the export folder from the project, while the record in the data folder
    // has to name the same one.
    f.project().output.path = out.string();
    f.project().add_donor_record("/sets/A", "A");
    // Two patches, one with a slot and one without. With the unselected patch below, which has a
    // slot, placedSlots must come to 1: a patch counts when it is selected and has a slot.
    for (const char* slot : {"001", ""}) {
        PatchSelection patch;
        patch.id = std::string("p") + slot;
        patch.target_slot = slot;
        f.project().patches.push_back(patch);
    }
    PatchSelection unselected;
    unselected.id = "p3";
    unselected.target_slot = "002";
    unselected.selected = false;
    f.project().patches.push_back(unselected);

    // Neither "new" nor "deep" exists yet; the request has to create them.
    auto destination = temp / "new" / "deep" / "bundle.zip";
    Json result = f.request(output_path(destination.string()));
    // The count covers engine.log and r.txt. The archive holds a third entry, bundle-info.json,
    // which is not counted.
    EXPECT_EQ(dump_json(result), "{\"path\": \"" + destination.string() + "\", \"fileCount\": 2}");

    auto entries = testkit::read_zip(destination);
    ASSERT_EQ(entries.size(), 3u);
    // No step here writes this log; it comes from the running host.
    EXPECT_EQ(entries[0].name, "engine.log");
    EXPECT_EQ(entries[1].name, "last-export/Reports/r.txt");
    EXPECT_EQ(entries[1].content, "report");
    EXPECT_EQ(entries[2].name, "bundle-info.json");
    for (const auto& entry : entries) EXPECT_TRUE(entry.deflated) << entry.name;
    const std::string& info = entries[2].content;
    Json parsed = parse_json(info);
    std::string created = parsed["created"].get<std::string>();
    // Taking the six characters of "+00:00" from 25 leaves nineteen, the length of a date and time
    // to the second without a fraction.
    ASSERT_EQ(created.size(), 25u);
    EXPECT_TRUE(created.ends_with("+00:00"));
    // The time is taken from the archive itself, as it cannot be known beforehand; the rest of the
    // text must match exactly, with its indentation and member order.
    EXPECT_EQ(info, "{\n  \"appVersion\": \"" + std::string(APP_VERSION) + "\",\n  \"created\": \"" + created + "\",\n  \"lastExportPath\": \"" +
                        out.string() + "\",\n  \"donorCount\": 1,\n  \"placedSlots\": 1\n}");
    // The owner may read and write, and nobody else has access: mode 0600.
    EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A second call replaces the archive; the log has the event without its detail-only count.
    testkit::write_file(out / "Reports" / "s.txt", "second");
    // The new file is packed once the manifest lists it and the record is renewed. That gives
    // three files, and four entries with the description.
    record_package(f.rig.data(), out, {"Reports/r.txt", "Reports/s.txt"});
    result = f.request(output_path(destination.string()));
    EXPECT_EQ(result["fileCount"], 3);
    EXPECT_EQ(testkit::zip_names(destination).size(), 4u);
    std::string log = testkit::read_file(f.rig.data() / "logs" / "engine.log");
    // The closing brace straight after the path shows that no further member follows it in the log
    // line.
    EXPECT_NE(log.find("\"event\": \"support_bundle\", \"path\": \"" + destination.string() + "\"}"),
              std::string::npos);
}

TEST(SupportBundle, RefusedDestinationsCreateNothing) {
    BundleRig f;
    auto& temp = f.rig.temp;
    // Missing, empty and null paths, then a name that has .zip in the middle and one that is just
    // "zip" without a dot.
    const Json cases[] = {
        Json::object(),
        output_path(""),
        Json::object({{"outputPath", nullptr}}),
        output_path((temp / "new" / "bundle.zip.txt").string()),
        output_path((temp / "new" / "zip").string()),
    };
    for (const Json& params : cases) {
        SCOPED_TRACE(dump_json(params));
        EXPECT_EQ(f.outcome(params), "ValueError: Choose a .zip destination for the support bundle.");
    }
    // The ending is checked before any folder is made, so the parent of the last two paths never
    // appears.
    EXPECT_FALSE(fs::exists(temp / "new"));
    // A tilde that does not start the path is left as it stands.
    EXPECT_EQ(expand_user("/a/~b"), fs::path("/a/~b"));
}

TEST(SupportBundle, AFailedWriteKeepsThePreviousBundle) {
    // Root too is held to the file's mode, on this thread.
    const testkit::PermissionsEnforced enforced;
    BundleRig f;
    auto& temp = f.rig.temp;
    auto out = temp / "export";
    testkit::write_file(out / "Logs" / "run.log", "run");
    record_package(f.rig.data(), out, {"Logs/run.log"});
    f.project().output.path = out.string();
    auto destination = temp / "bundle.zip";
    // Asserted, because without a first bundle there would be nothing to compare with later.
    ASSERT_EQ(f.outcome(output_path(destination.string())), "ok");
    std::string before = testkit::read_file(destination);

    // The folder it goes in takes no new file now: the new bundle cannot be written beside the old.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0555), 0);
    // The outcome is kept and checked after the mode is restored, so a failed check cannot leave
    // the folder locked when the test cleans up. The old bundle itself is still writable for its
    // owner, so a write in place would have succeeded here.
    std::string failed = f.outcome(output_path(destination.string()));
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    EXPECT_TRUE(failed.starts_with("PermissionError: ")) << failed;
    EXPECT_EQ(testkit::read_file(destination), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.path())) left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bundle.zip", "data", "export"}));
}

TEST(SupportBundle, ASourceThatCannotBeReadLeavesThePreviousBundleAndNoTemporary) {
    TempDir temp;
    // The archive has a folder of its own, which lets the end of the test find a leftover by
    // counting entries.
    auto destination = temp / "out" / "bundle.zip";
    fs::create_directories(destination.parent_path());
    testkit::write_file(temp / "a.txt", "a");
    write_support_bundle(destination, {{temp / "a.txt", "a.txt"}}, "{}");
    std::string before = testkit::read_file(destination);
    struct Case { const char* name; std::vector<BundleEntry> entries; const char* fault_type; };
    fs::create_directories(temp / "folder");
    // In the first case the readable a.txt stands ahead of the missing file, so a good entry does
    // not save the bundle. In the second the path exists but is a folder.
    const Case cases[] = {
        {"a source that vanished", {{temp / "a.txt", "a.txt"}, {temp / "gone.txt", "gone.txt"}}, "FileNotFoundError"},
        {"a source that reads as a folder", {{temp / "folder", "folder"}}, "IsADirectoryError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            write_support_bundle(destination, c.entries, "{}");
            // Without this a call that wrongly succeeds would pass unnoticed through the try
            // block; the checks after it still run.
            ADD_FAILURE() << "no fault";
        } catch (const FileError& fault) {
            // Compares the characters of the two names, not their addresses.
            EXPECT_STREQ(fault.type_name(), c.fault_type);
        }
        EXPECT_EQ(testkit::read_file(destination), before);
        // One entry is left, the old bundle, so no temporary file remains beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace quorvex
