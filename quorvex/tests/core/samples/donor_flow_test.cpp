/*
 * Checks the donor flow from a folder path to a scanned set: path keys, registration in a Project,
 * scanning by mode, rescanning, opening in one call, and closing or reopening the browser. The
 * disk tests build real folders in a temporary directory, while tests of selection, replies and
 * browser state add records straight to the Project. Registration puts a record into
 * donor_records, scanning fills that record's file lists and parse reports, and finishing writes
 * the log lines. Tests follow these effects through scan_log, updated_at and the record itself, so
 * the order of calls within a test matters.
 */
#include "core/samples/donor_flow.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/checks/json_keys.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

// Neither quotes the folder given.
const std::string MISSING = "Folder does not exist. Choose the folder that holds the set.";
const std::string NOT_A_FOLDER = "Path is not a folder. Choose the folder that holds the set.";

namespace fs = std::filesystem;
using testkit::TempDir;

// Written to updated_at just before an action. A different value afterwards shows that the action
// stamped the project, and the same value shows that it left the project alone.
constexpr const char* OLD_TIME = "2000-01-01T00:00:00+00:00";

// A set folder as the keyboard saves it: .PCG, .KSC, one .KMP with two .KSF samples.
testkit::SetFolder write_set(const fs::path& parent, const std::string& name) {
    testkit::PcgFixture pcg(testkit::PcgModel::Nautilus);
    pcg.program_bank(testkit::PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
    const Bytes bytes = pcg.bytes();
    testkit::SetFolderFixture fixture;
    fixture.name = name;
    // assign copies element by element, so the two byte containers need not be of the same type.
    fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
    fixture.multisamples.push_back(
        {"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}, {"P2.KSF", testkit::plain_ksf(20)}}});
    return testkit::build_set_folder(parent, fixture);
}

// Turns the outcome into text, so a missing fault shows up as "no fault" in the failed comparison.
// Another exception type is not caught here and fails the test by itself.
std::string fault_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const ValueError& error) {
        return error.what();
    }
    return "no fault";
}

// A report without a "parser" key reads as an empty string, so it does not count towards a named
// parser.
std::size_t reports_of(const DonorRecord& donor, const std::string& parser) {
    std::size_t count = 0;
    for (const Json& report : donor.parse_reports)
        if (report.value("parser", "") == parser) ++count;
    return count;
}

TEST(DonorFlowKeys, LiteralKeysAreLexicalAndKeepCase) {
    struct Case {
        const char* path;
        const char* key;
    };
    // Nothing here has to exist on disk. In "a/../../b" the first ".." cancels "a" and the second
    // has nothing left to cancel, which gives "../b"; after a root, as in "/../Sets", the ".." is
    // dropped instead. Exactly two leading slashes are kept, while three shrink to one. A path
    // that cancels out completely, or an empty one, becomes ".".
    const Case cases[] = {
        {"/Sets//Live/./", "/Sets/Live"},   {"/Sets/x/../Live", "/Sets/Live"}, {"//Sets/Live", "//Sets/Live"},
        {"///Sets/Live", "/Sets/Live"},     {"/../Sets", "/Sets"},             {"a/../../b", "../b"},
        {"a/..", "."},                      {"", "."},                         {"/Sets/LIVE", "/Sets/LIVE"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_key_literal(c.path), c.key);
    }
    EXPECT_NE(path_key_literal("/Sets/Live"), path_key_literal("/Sets/live"));
}

TEST(DonorFlowKeys, ResolvedKeyFollowsLinksAndKeepsCase) {
    TempDir temp;
    fs::create_directories(temp / "Real" / "Live");
    fs::create_directory_symlink(temp / "Real", temp / "Link");
    // The expected value is canonical too, because the temporary directory may itself be reached
    // through a link.
    const fs::path real = fs::canonical(temp / "Real" / "Live");
    EXPECT_EQ(folder_path_key(temp / "Link" / "Live"), real.string());
    // No folder "x" exists, yet the key still resolves, so a missing step that ".." cancels is no
    // obstacle.
    EXPECT_EQ(folder_path_key(temp / "Real" / "x" / ".." / "Live"), real.string());
    // LIVE does not exist here and fs::canonical throws on a missing path, so the expected key is
    // the canonical parent with the name appended. A key can thus be made for a missing folder,
    // and its case is not matched to the existing "Live".
    EXPECT_EQ(folder_path_key(temp / "Real" / "LIVE"), fs::canonical(temp / "Real").string() + "/LIVE");
}

TEST(DonorFlowRegistration, RefusesBadFoldersBeforeChangingAnything) {
    TempDir temp;
    testkit::write_file(temp / "file.txt", "x");
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string base = temp.path().string();
    // Surrounding blanks are trimmed before the checks: a path of blanks alone counts as empty,
    // and the padded file.txt still reaches the file and is refused as not a folder. A path below
    // a file counts as missing, because the file cannot hold an entry.
    const Case cases[] = {
        {"", "Folder path is required."},
        {" \t\n ", "Folder path is required."},
        {base + "//missing/./", MISSING},
        {"  " + base + "/file.txt  ", NOT_A_FOLDER},
        {base + "/file.txt/inner", MISSING},
        {base + "/pw=hunter2 missing", MISSING},
    };
    Project project;
    project.updated_at = OLD_TIME;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fault_of([&] { register_donor(project, c.path); }), c.message);
        EXPECT_EQ(fault_of([&] { open_donor_folder(project, c.path); }), c.message);
    }
    // Each bad path went through both entry points, so the folder checks must come before the
    // first write to the records, the log or the time stamp.
    EXPECT_TRUE(project.donor_records.empty());
    EXPECT_TRUE(project.scan_log.empty());
    EXPECT_EQ(project.updated_at, OLD_TIME);
}

TEST(DonorFlowRegistration, FindsTheSetAlreadyStandingForAFolder) {
    TempDir temp;
    fs::create_directories(temp / "Sets" / "Live");
    fs::create_directories(temp / "Sets" / "LIVE");
    fs::create_directory_symlink(temp / "Sets" / "Live", temp / "Shortcut");
    const fs::path live = fs::canonical(temp / "Sets" / "Live");

    Project project;
    EXPECT_EQ(find_donor_by_resolved_path(project, live), nullptr);
    const DonorRegistration first = register_donor(project, live.string());
    ASSERT_TRUE(first.created);
    EXPECT_EQ(first.donor->name, "Live");
    EXPECT_EQ(first.donor->root_path, live.string());
    EXPECT_EQ(first.donor->scan_status, "not_scanned");
    EXPECT_EQ(project.scan_log.back(), "Added donor set: Live -> " + live.string());
    // Copied as text, so the check after the repeated registrations compares with the first id and
    // not with whatever the record holds by then.
    const std::string id = first.donor->id;

    struct Case {
        const char* name;
        std::string folder_path;
    };
    // Each spelling resolves to the same canonical folder. The log line expected below therefore
    // names the stored root and not the spelling that was passed in.
    const Case cases[] = {
        {"blanks and a trailing separator", "  " + live.string() + "/ "},
        {"a link to the folder", (temp / "Shortcut").string()},
        {"a detour through ..", (temp / "Sets" / "LIVE" / ".." / "Live").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project.updated_at = OLD_TIME;
        // The lookup must find the record before register_donor runs, so a match here cannot come
        // from a record that the second registration added.
        ASSERT_EQ(find_donor_by_path(project, c.folder_path), &project.donor_records[0]);
        const DonorRegistration again = register_donor(project, c.folder_path);
        EXPECT_FALSE(again.created);
        EXPECT_EQ(again.donor, &project.donor_records[0]);
        EXPECT_EQ(project.scan_log.back(), "Reopened existing donor set: Live -> " + live.string());
        EXPECT_NE(project.updated_at, OLD_TIME);
    }
    EXPECT_EQ(project.donor_records.size(), 1u);
    EXPECT_EQ(project.donor_records[0].id, id);

    // Linux tells letter case apart: another folder, another set.
    const DonorRegistration upper = register_donor(project, (temp / "Sets" / "LIVE").string());
    EXPECT_TRUE(upper.created);
    EXPECT_EQ(project.donor_records.size(), 2u);

    // A stored root path with doubled separators and ".." still matches the clean path.
    project.donor_records[0].root_path = live.parent_path().string() + "//LIVE/../Live";
    // The doubled slash shrinks to one and ".." cancels LIVE, so the stored path reduces to the
    // Live folder under Sets.
    EXPECT_EQ(find_donor_by_resolved_path(project, live), &project.donor_records[0]);

    // A deleted folder is refused, not reported as unknown.
    fs::remove(temp / "Sets" / "LIVE");
    // The record for LIVE is still in the project at this point, so the fault comes from the check
    // of the folder on disk and not from a failed lookup.
    EXPECT_EQ(fault_of([&] { find_donor_by_path(project, (temp / "Sets" / "LIVE").string()); }),
              MISSING);
}

TEST(DonorFlowRegistration, ResolvedPathAndBrowserOptions) {
    TempDir temp;
    fs::create_directories(temp / "Live");
    const fs::path live = fs::canonical(temp / "Live");
    Project project;

    // Only the given resolved path counts; the folder path is not read.
    const DonorRegistration given = register_donor(project, "/no/such/folder", {.open_browser = true, .resolved_path = live});
    EXPECT_TRUE(given.created);
    EXPECT_EQ(given.donor->root_path, live.string());

    struct Case {
        const char* name;
        bool was_open;
        bool open_browser;
        bool open_after;
    };
    // For a set that already stands, open_browser can switch is_open on but not off: passing false
    // leaves an open set open.
    const Case cases[] = {
        {"closed, not opened", false, false, false},
        {"closed, opened", false, true, true},
        {"open, not opened", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project.donor_records[0].is_open = c.was_open;
        const DonorRegistration again = register_donor(project, live.string(), {.open_browser = c.open_browser, .resolved_path = std::nullopt});
        EXPECT_FALSE(again.created);
        EXPECT_EQ(again.donor->is_open, c.open_after);
    }
    fs::create_directories(temp / "Other");
    // A new set starts open even with open_browser false; the option has an effect on sets that
    // were registered before.
    EXPECT_TRUE(register_donor(project, (temp / "Other").string(), {.open_browser = false, .resolved_path = std::nullopt}).donor->is_open);
}

TEST(DonorFlowScan, ModesChooseWhatTheScannerReads) {
    TempDir temp;
    const testkit::SetFolder set = write_set(temp.path(), "LIVE");
    struct Case {
        ScanMode mode;
        bool hashed;
        std::size_t kmp_reports;
        std::size_t pcg_reports;
    };
    // FAST still parses the .KSC, as the shared check below shows, but leaves samples without a
    // hash and .KMP and .PCG files without a report. FULL adds all three.
    const Case cases[] = {{ScanMode::FAST, false, 0, 0}, {ScanMode::FULL, true, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(scan_mode_text(c.mode));
        Project project;
        DonorRecord* donor = register_donor(project, set.root.string()).donor;
        // Null entries are skipped and not counted, so three entries with one donor give 1.
        EXPECT_EQ(scan_donors(project, {nullptr, donor, nullptr}, c.mode), 1);
        EXPECT_EQ(donor->scan_status, "scanned");
        // An assertion that stops the test, because the next line reads the first element.
        ASSERT_EQ(donor->ksf_files.size(), 2u);
        EXPECT_EQ(donor->ksf_files[0].sha256.has_value(), c.hashed);
        EXPECT_EQ(reports_of(*donor, "ksc"), 1u);
        EXPECT_EQ(reports_of(*donor, "kmp"), c.kmp_reports);
        EXPECT_EQ(reports_of(*donor, "pcg"), c.pcg_reports);
        EXPECT_EQ(analyze_donor_pcgs({nullptr, donor}), 1);
        // After FAST the analysis takes the count from 0 to 1. After FULL a report is already
        // there and the count stays at 1, so a repeated analysis must not pile up reports.
        EXPECT_EQ(reports_of(*donor, "pcg"), 1u);
    }
    Project project;
    EXPECT_EQ(scan_donors(project, {}), 0);
    EXPECT_EQ(analyze_donor_pcgs({}), 0);
}

TEST(DonorFlowScan, ProgressReachesTheScanner) {
    TempDir temp;
    const testkit::SetFolder set = write_set(temp.path(), "LIVE");
    Project project;
    DonorRecord* donor = register_donor(project, set.root.string()).donor;
    std::vector<std::string> phases;
    // Keeps the phase and ignores the other arguments. The test asks for at least one call and
    // does not pin phase names or their number.
    const ScanProgress progress = [&](const std::string& phase, int, const std::string&, int) {
        phases.push_back(phase);
    };
    scan_donors(project, {donor}, ScanMode::FAST, progress);
    EXPECT_FALSE(phases.empty());
}

TEST(DonorFlowScan, FinishingLogsOneLinePerSetAndTouches) {
    TempDir temp;
    const testkit::SetFolder set = write_set(temp.path(), "LIVE");
    fs::create_directories(temp / "Empty");
    Project project;
    register_donor(project, set.root.string());
    register_donor(project, (temp / "Empty").string());
    // Both pointers are taken after the last registration, so neither relies on an address from
    // before the record list grew.
    DonorRecord* live = &project.donor_records[0];
    DonorRecord* empty = &project.donor_records[1];
    scan_donors(project, {live, empty});

    struct Case {
        const char* name;
        DonorList donors;
        std::vector<std::string> lines;
    };
    // Lines follow the order of the list passed in, not the order in the project: the empty set
    // was registered second but is logged first when listed first.
    const Case cases[] = {
        {"none", {}, {}},
        {"absent entries skipped", {nullptr, live, nullptr}, {"Scanned LIVE: 1 PCG, 1 KSC, 1 KMP, 2 KSF"}},
        {"a set with no files", {empty, live},
         {"Scanned Empty: 0 PCG, 0 KSC, 0 KMP, 0 KSF", "Scanned LIVE: 1 PCG, 1 KSC, 1 KMP, 2 KSF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project.scan_log.clear();
        project.updated_at = OLD_TIME;
        finalize_donor_scan(project, c.donors);
        EXPECT_EQ(project.scan_log, c.lines);
        // The time stamp changes even for the empty list, unlike rescan_donors, which leaves the
        // project untouched when it has no set to scan.
        EXPECT_NE(project.updated_at, OLD_TIME);
    }
}

TEST(DonorFlowRescan, ChoosesNamedOpenOrAllSets) {
    Project project;
    const std::string a = project.add_donor_record("/Sets/A").id;
    const std::string b = project.add_donor_record("/Sets/B").id;
    const std::string c_id = project.add_donor_record("/Sets/C").id;
    // With B closed, the choice of open sets and the choice of all sets give different results.
    project.get_donor_record(b)->is_open = false;

    struct Case {
        const char* name;
        std::string donor_id;
        bool open_only;
        std::vector<std::string> ids;
    };
    // An id outranks the open filter: B is closed and still chosen with open_only true. An unknown
    // id gives an empty list and does not fall back to all sets.
    const Case cases[] = {
        {"open sets", "", true, {a, c_id}},
        {"all sets", "", false, {a, b, c_id}},
        {"a closed set by id", b, true, {b}},
        {"an unknown id", "donor_unknown", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        for (const DonorRecord* donor : resolve_donors_for_rescan(project, c.donor_id, c.open_only))
            ids.push_back(donor->id);
        EXPECT_EQ(ids, c.ids);
    }
    // The list holds pointers to records that the project owns, so clearing it must leave the
    // three records in place.
    DonorList fresh = resolve_donors_for_rescan(project);
    fresh.clear();
    EXPECT_EQ(project.donor_records.size(), 3u);
}

TEST(DonorFlowRescan, RescansTheGivenSetsAgain) {
    TempDir temp;
    const testkit::SetFolder one = write_set(temp.path(), "ONE");
    const testkit::SetFolder two = write_set(temp.path(), "TWO");
    Project project;
    register_donor(project, one.root.string());
    register_donor(project, two.root.string());
    // TWO is closed so that the default choice further down, which takes open sets, picks ONE
    // alone.
    close_donor_browser(project, project.donor_records[1].id);

    project.scan_log.clear();
    project.updated_at = OLD_TIME;
    // A list of nulls counts as no sets, just like an empty one: the result is 0, with no log line
    // and no new time stamp.
    EXPECT_EQ(rescan_donors(project, {nullptr, nullptr}), 0);
    EXPECT_EQ(rescan_donors(project, {}), 0);
    EXPECT_TRUE(project.scan_log.empty());
    EXPECT_EQ(project.updated_at, OLD_TIME);
    EXPECT_EQ(project.donor_records[0].scan_status, "not_scanned");

    EXPECT_EQ(rescan_donors(project, resolve_donors_for_rescan(project)), 1);
    EXPECT_EQ(project.scan_log, std::vector<std::string>{"Scanned ONE: 1 PCG, 1 KSC, 1 KMP, 2 KSF"});
    EXPECT_EQ(project.donor_records[1].scan_status, "not_scanned");

    // The same sets scanned again, FULL: every set of the list logs once more.
    EXPECT_EQ(rescan_donors(project, resolve_donors_for_rescan(project, "", false), ScanMode::FULL), 2);
    // One line from the first rescan plus two from this one gives 3, with TWO last because it
    // comes second in the list.
    EXPECT_EQ(project.scan_log.size(), 3u);
    EXPECT_EQ(project.scan_log.back(), "Scanned TWO: 1 PCG, 1 KSC, 1 KMP, 2 KSF");
    // A hash on the sample shows that the FULL mode was passed on to the scan, as FAST leaves it
    // unset.
    EXPECT_TRUE(project.donor_records[1].ksf_files[0].sha256.has_value());
}

TEST(DonorFlowOpen, OpensScansAndReplies) {
    TempDir temp;
    const testkit::SetFolder set = write_set(temp.path(), "LIVE");
    const std::string root = fs::canonical(set.root).string();
    Project project;

    struct Case {
        const char* name;
        OpenDonorOptions options;
        bool created;
        const char* message;
        const char* mode;
        const char* first_line;
    };
    // The cases share one project and depend on their order: the first creates the set, and the
    // later two must find it again.
    const Case cases[] = {
        {"new folder", {}, true, "Added and scanned LIVE", "fast", "Added donor set: LIVE -> "},
        {"again", {}, false, "Rescanned LIVE", "fast", "Reopened existing donor set: LIVE -> "},
        {"full", {.mode = ScanMode::FULL}, false, "Rescanned LIVE", "full", "Reopened existing donor set: LIVE -> "},
    };
    std::string id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each open adds two log lines, first the registration and then the scan. The count taken
        // before the call gives the positions of both.
        const std::size_t lines = project.scan_log.size();
        const DonorOpenResult result = open_donor_folder(project, set.root.string() + "/", c.options);
        EXPECT_EQ(result.created, c.created);
        EXPECT_EQ(result.message, c.message);
        const Json payload = result.to_api_payload();
        // Filled in the first round only, so later rounds compare with the id of the set first
        // created.
        if (id.empty()) id = payload["donor_id"];
        EXPECT_EQ(payload["donor_id"], id);
        EXPECT_EQ(payload["root_path"], root);
        EXPECT_EQ(payload["created"], c.created);
        EXPECT_EQ(payload["scan_mode"], c.mode);
        EXPECT_EQ(payload["scan_status"], "scanned");
        EXPECT_EQ(dump_json(payload["file_counts"]), R"({"pcg": 1, "ksc": 1, "kmp": 1, "ksf": 2})");
        ASSERT_EQ(project.scan_log.size(), lines + 2);
        EXPECT_EQ(project.scan_log[lines], c.first_line + root);
        EXPECT_EQ(project.scan_log[lines + 1], "Scanned LIVE: 1 PCG, 1 KSC, 1 KMP, 2 KSF");
    }
    EXPECT_EQ(project.donor_records.size(), 1u);

    // A closed set opened without its browser is scanned and stays closed.
    close_donor_browser(project, id);
    // The rounds above left the status at "scanned"; without this reset the check below would pass
    // even if no scan ran.
    project.donor_records[0].scan_status = "not_scanned";
    const DonorOpenResult quiet = open_donor_folder(project, set.root.string(), {.open_browser = false});
    EXPECT_FALSE(quiet.donor->is_open);
    EXPECT_EQ(quiet.donor->scan_status, "scanned");
}

TEST(DonorFlow, ScanOptionsFollowTheMode) {
    // The comparison is on JSON text, so the order of the keys is fixed here along with their
    // values. parse_files stays true in both modes, and the other three follow FULL.
    EXPECT_EQ(dump_json(scan_options(ScanMode::FULL)),
              R"({"parse_files": true, "hash_samples": true, "parse_kmp_files": true, "parse_pcg_files": true})");
    EXPECT_EQ(dump_json(scan_options(ScanMode::FAST)),
              R"({"parse_files": true, "hash_samples": false, "parse_kmp_files": false, "parse_pcg_files": false})");
}

TEST(DonorFlow, OpenResultReadsTheDonorSetWhenReplying) {
    Project project;
    DonorRecord& donor = project.add_donor_record("/Sets/Live");
    // The result is built while the record is still empty and unscanned. The payload must
    // nevertheless show 1 PCG, 3 KSF and "scanned", so it reads through the donor pointer when
    // replying; the record has to outlive the result.
    DonorOpenResult result{&donor, true, ScanMode::FULL, "Added and scanned Live"};
    donor.pcg_files.edit().resize(1);
    donor.ksf_files.edit().resize(3);
    donor.scan_status = "scanned";
    const Json payload = result.to_api_payload();
    // Vectors compare in order, so this pins the sequence of the payload keys as well as their
    // names.
    EXPECT_EQ(testkit::keys_of(payload), (std::vector<std::string>{"donor_id", "donor_name", "root_path", "created",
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
    project.updated_at = OLD_TIME;
    DonorRecord& closed = close_donor_browser(project, id);
    // The returned reference must be the project's own record and not a copy, otherwise changes
    // made through it would be lost.
    EXPECT_EQ(&closed, &donor);
    EXPECT_FALSE(donor.is_open);
    EXPECT_NE(project.updated_at, OLD_TIME);
    project.updated_at = OLD_TIME;
    EXPECT_EQ(&reopen_donor_browser(project, id), &donor);
    EXPECT_TRUE(donor.is_open);
    EXPECT_NE(project.updated_at, OLD_TIME);
    ASSERT_EQ(project.donor_records.size(), 1u);

    // Both functions have the same signature, so one list can hold their addresses. The set is
    // open from the reopen above, so a close with an unknown id that touched this record would
    // show as is_open false.
    for (auto operation : {&close_donor_browser, &reopen_donor_browser}) {
        project.updated_at = OLD_TIME;
        EXPECT_EQ(fault_of([&] { operation(project, "donor-unknown"); }), "Donor set not found.");
        EXPECT_EQ(project.updated_at, OLD_TIME);
        EXPECT_TRUE(donor.is_open);
    }
}

}  // namespace
}  // namespace quorvex
