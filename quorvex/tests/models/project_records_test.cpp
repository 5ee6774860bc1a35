// The records of the project document: donor sets and files, chosen sounds, dependencies, target
// Set Lists, preferences, output settings and target keyboards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <utility>

#include "models/dependency.hpp"
#include "models/donor_record.hpp"
#include "models/patch.hpp"
#include "models/project_schema.hpp"
#include "support/checks/json_keys.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/log/json_logging.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// An empty text passes too, because all_of over nothing is true, so a caller has to check the
// length itself. Upper-case A to F is refused.
bool is_lower_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Access and modification time both get the same value. The ASSERT inside leaves this helper and
// not the test that called it, so after a failure the calling test still runs on with the file's
// old time.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Routes the engine log into a temporary folder for one test.
class CapturedLog {
public:
    // The member dir_ is built before this body runs, so the folder exists when the logger is
    // pointed at it. Create the object before the call whose log lines are wanted.
    CapturedLog() { configure_engine_logger(open_named_folder(dir_.path(), {.make = true, .mode = 0700})); }
    // The body of a destructor runs before its members go, so the handler is let go while dir_
    // still exists. Without this, the logger would keep a handler for a removed folder into the
    // tests that follow.
    ~CapturedLog() { get_logger(LOGGER_NAME).handler.reset(); }
    // Read this while the object is alive, since the log file goes away with dir_.
    std::string text() const { return testkit::read_file(dir_ / "logs/engine.log"); }

private:
    TempDir dir_;
};

// These lists are compared position by position, so they fix the order in which keys are written
// as well as their names.
const std::vector<std::string> kFileRecordKeys = {"id",  "donor_record_id", "path",          "relative_path", "name",
                                                  "extension", "size", "modified_time", "sha256"};
// The five file lists stand here in the order pcg, ksc, kmp, ksf, other, the same order in which
// all_records walks them.
const std::vector<std::string> kDonorRecordKeys = {
    "id",        "name",           "root_path",     "pcg_files",  "ksc_files",   "kmp_files",
    "ksf_files", "other_files",    "sample_folders", "parse_reports", "set_layout", "scan_status",
    "scanned_at", "warnings",      "errors",        "is_open"};
// This is the longest form, with 43 keys. Two of them, object_variant and brought_for, are left
// out of the written form when they are empty, which leaves 41.
const std::vector<std::string> kPatchKeys = {
    "id", "type", "donor_record_id", "pcg_file", "bank", "slot", "name", "selected", "notes", "slot_display_text",
    "custom_name", "slot_comment", "slot_color", "slot_settings", "target_bank", "target_set_list_index",
    "target_slot", "target_label", "source_donor_name", "source_donor_root_path", "source_pcg_path",
    "source_setlist_pcg_path", "source_ksc_paths", "source_userbank_ksc_paths", "source_set_list_index",
    "source_set_list_slot", "source_reference_type", "source_reference_bank", "source_reference_slot",
    "source_reference_name", "target_program_bank", "target_program_slot", "target_combi_bank", "target_combi_slot",
    "pin_target_bank", "pin_target_slot", "object_variant", "brought_for", "required_file_paths",
    "required_file_reasons", "required_file_confidences", "file_hashes", "resolution_status"};
// The key target_chosen has to stay last: the test of the output settings cuts the final entry off
// this list to get the keys of an output whose target is chosen.
const std::vector<std::string> kOutputKeys = {
    "path",          "package_name",     "copy_strategy", "export_mode",      "dry_run",
    "master_pcg_path", "target_device",  "build_mode",    "add_to_package_id", "sample_mode",
    "add_into_set_list", "add_into_own_name", "target_chosen"};

TEST(ProjectIds, NewIdAndTimeStampsHaveTheirFixedForms) {
    std::string id = new_id("file");
    // The 17 characters are the prefix of 4, one underscore and 12 hex digits. A prefix of 5 such
    // as "donor" gives 18. The length is asserted because the hex check below would accept an
    // empty rest.
    ASSERT_EQ(id.size(), 17u);
    EXPECT_TRUE(id.starts_with("file_"));
    EXPECT_TRUE(is_lower_hex(id.substr(5)));
    EXPECT_NE(new_id("file"), new_id("file"));
    EXPECT_EQ(new_id("donor").size(), 18u);

    std::string now = utc_now_iso();
    // The 25 characters are 19 for date and time and 6 for the offset "+00:00". A shorter text
    // must end the test here, because the next line reads position 10.
    ASSERT_EQ(now.size(), 25u);
    EXPECT_EQ(now[10], 'T');
    EXPECT_TRUE(now.ends_with("+00:00"));
    EXPECT_EQ(utc_iso_from_seconds(0), "1970-01-01T00:00:00+00:00");
    // This second is the last of its hour, so the one after it, 1741039200, changes hour, minute
    // and second together. A text kept from the wrong second would be plain to see.
    EXPECT_EQ(utc_iso_from_seconds(1741039199), "2025-03-03T21:59:59+00:00");
    // The last second is kept: asked again, and after another, each gets its own text.
    EXPECT_EQ(utc_iso_from_seconds(1741039199), "2025-03-03T21:59:59+00:00");
    EXPECT_EQ(utc_iso_from_seconds(1741039200), "2025-03-03T22:00:00+00:00");
    EXPECT_EQ(utc_iso_from_seconds(0), "1970-01-01T00:00:00+00:00");
}

TEST(FileRecordTest, FromOpenFileDescribesTheFileBelowTheRoot) {
    TempDir dir;
    fs::path root = dir / "sets/A";
    struct Case {
        const char* relative;
        const char* name;
        const char* extension;
    };
    // The extension is the part from the last dot on, in lower case, so "take.tar.gz" gives ".gz".
    // A name whose sole dot comes first, or one that ends in its dot, has no extension, while the
    // name itself keeps its case.
    const Case cases[] = {
        {"Samples/Kick.KSF", "Kick.KSF", ".ksf"},
        {"BANK.PCG", "BANK.PCG", ".pcg"},
        {"take.tar.gz", "take.tar.gz", ".gz"},
        {".DS_Store", ".DS_Store", ""},
        {"NOTES.", "NOTES.", ""},
        {"README", "README", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        fs::path file = root / c.relative;
        testkit::write_file(file, "12345");
        // The time is set after the write, because writing the file gives it a new modification
        // time.
        set_mtime(file, 1741039199, 999'000'000);  // the fraction is dropped, never rounded up
        FileRecord record = testkit::described_file(file, root, "donor_1");
        EXPECT_TRUE(record.id.starts_with("file_"));
        EXPECT_EQ(record.donor_record_id, "donor_1");
        EXPECT_EQ(record.path, file.string());
        EXPECT_EQ(record.relative_path, c.relative);
        EXPECT_EQ(record.name, c.name);
        EXPECT_EQ(record.extension, c.extension);
        EXPECT_EQ(record.size, 5);
        // Rounding 59.999 seconds would give 22:00:00, so this exact text proves that the fraction
        // is cut off.
        EXPECT_EQ(record.modified_time, "2025-03-03T21:59:59+00:00");
        Json form = record.to_dict();
        EXPECT_EQ(testkit::keys_of(form), kFileRecordKeys);
        EXPECT_TRUE(form["sha256"].is_null());
    }
    // BANK.PCG is still on disk from the loop above. The digest is handed in by the caller, and
    // the loop, which handed none in, got null.
    FileRecord with_digest = testkit::described_file(root / "BANK.PCG", root, "donor_1", "abc123");
    EXPECT_EQ(with_digest.to_dict()["sha256"], "abc123");
}

TEST(FileRecordTest, FromOpenFileRefusesFilesOutsideTheRootAndAFileItCannotLookAt) {
    TempDir dir;
    testkit::write_file(dir / "other/x.pcg", "x");
    // The file exists and can be read, so the refusal comes from its place outside the root and
    // not from a missing file.
    EXPECT_THROW(testkit::described_file(dir / "other/x.pcg", dir / "sets/A", "d"), ValueError);
    // The descriptor is a good one, which leaves the relative path against an absolute root as the
    // one thing wrong in the next call.
    const UniqueFd fd(::open((dir / "other/x.pcg").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_THROW(FileRecord::from_open_file("other/x.pcg", dir / "other", "d", fd), EngineError);  // relative vs absolute
    try {
        // The path lies below the root, so the path check passes and the fault comes from looking
        // at the descriptor. -1 is no open file, which the system reports as EBADF.
        FileRecord::from_open_file((dir / "sets/A/missing.pcg").string(), dir / "sets/A", "d", UniqueFd(-1));
        FAIL() << "no fault";
    } catch (const FileError& fault) {
        EXPECT_EQ(fault.error_number(), EBADF);  // the file system speaks
    }
}

// Builds a donor set with something in all five file lists and most other fields away from their
// defaults, so that a field lost on the way through JSON makes the comparison fail. Without a
// package_id the set_layout stays at its default.
DonorRecord sample_donor(const std::string& id, const std::string& package_id = "") {
    DonorRecord donor;
    donor.id = id;
    donor.name = "Set " + id;
    donor.root_path = "/sets/" + id;
    // The lambda reads donor.root_path through a reference, so the root has to be set before the
    // first call. For the id "donor_a", MAIN.PCG gets the path "/sets/donor_a/MAIN.PCG".
    auto file = [&](const std::string& name, const std::string& extension, std::int64_t size) {
        return FileRecord{new_id("file"), id, donor.root_path + "/" + name, name, name, extension, size,
                          "2025-01-01T00:00:00+00:00", std::nullopt};
    };
    donor.pcg_files = {file("MAIN.PCG", ".pcg", 1000)};
    donor.ksc_files = {file("USER.KSC", ".ksc", 10)};
    donor.kmp_files = {file("PIANO.KMP", ".kmp", 20)};
    // The seven sizes all differ and add up to 1155, so a list left out of the total shows in the
    // sum.
    donor.ksf_files = {file("A.KSF", ".ksf", 30), file("B.KSF", ".ksf", 40), file("C.KSF", ".ksf", 50)};
    donor.other_files = {file("notes.txt", ".txt", 5)};
    // One record carries a digest and the others have none, so both the text and the null form of
    // sha256 go through the round trip.
    donor.ksf_files.edit()[0].sha256 = "ff00";
    donor.sample_folders = {"/sets/" + id + "/Samples"};
    donor.parse_reports = {Json{{"file", "MAIN.PCG"}, {"ok", true}}};
    if (!package_id.empty()) donor.set_layout = Json{{"provenance_package_id", package_id}, {"kind", "full"}};
    donor.scan_status = "scanned";
    donor.scanned_at = "2025-01-02T03:04:05+00:00";
    donor.warnings = {"one warning"};
    donor.is_open = false;
    return donor;
}

TEST(DonorRecordTest, JsonFormHasSixteenKeysAndReadsBackEqual) {
    DonorRecord donor = sample_donor("donor_a", "pkg-1");
    Json form = donor.to_dict();
    EXPECT_EQ(testkit::keys_of(form), kDonorRecordKeys);
    for (const Json& file : form["ksf_files"]) EXPECT_EQ(testkit::keys_of(file), kFileRecordKeys);
    // The file ids are made anew by each new_id call, so equality holds here because the form
    // carries them and the reader takes them over instead of making its own.
    EXPECT_EQ(DonorRecord::from_dict(form), donor);

    form["pcg_files"][0]["name"] = "CHANGED";  // the form is a copy
    EXPECT_EQ(donor.pcg_files[0].name, "MAIN.PCG");
}

TEST(DonorRecordTest, FromDictTakesDefaultsAndRefusesBrokenRecords) {
    // The id, the name and the root path are enough for a record. A missing layout reads as an
    // empty object and not as null, so code can look keys up in it at once.
    DonorRecord minimal = DonorRecord::from_dict(Json{{"id", "d1"}, {"name", "N"}, {"root_path", "/r"}});
    EXPECT_TRUE(minimal.pcg_files.empty());
    EXPECT_TRUE(minimal.other_files.empty());
    EXPECT_EQ(minimal.set_layout, Json::object());
    EXPECT_EQ(minimal.scan_status, "not_scanned");
    EXPECT_FALSE(minimal.scanned_at.has_value());
    EXPECT_TRUE(minimal.is_open);

    struct Case {
        const char* name;
        Json data;
    };
    // A list that is absent reads as empty, as shown above, but one that is present and null is
    // refused. Json::array is spelled out because a braced list of pairs that begin with texts
    // would turn into an object.
    const Case refused[] = {
        {"missing root_path", Json{{"id", "d1"}, {"name", "N"}}},
        {"ksc_files null", Json{{"id", "d1"}, {"name", "N"}, {"root_path", "/r"}, {"ksc_files", nullptr}}},
        {"file record without size",
         Json{{"id", "d1"}, {"name", "N"}, {"root_path", "/r"}, {"pcg_files", Json::array({Json{{"id", "f"}}})}}},
        {"null in place of a file record",
         Json{{"id", "d1"}, {"name", "N"}, {"root_path", "/r"}, {"pcg_files", Json::array({nullptr})}}},
        {"not an object", Json::array()},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(DonorRecord::from_dict(c.data), TypeError);
    }
}

TEST(DonorRecordTest, KeysOfANewerVersionAreIgnoredAndLogged) {
    CapturedLog log;
    DonorRecord donor = sample_donor("donor_a");
    Json form = donor.to_dict();
    form["colour"] = "red";
    // One unknown key is put on the record and one on a file inside it, so both depths of the
    // reader are tried. The log names each by its type and key.
    form["pcg_files"][0]["checksum_kind"] = "sha1";
    DonorRecord read = DonorRecord::from_dict(form);
    EXPECT_EQ(read, donor);
    EXPECT_EQ(testkit::keys_of(read.to_dict()), kDonorRecordKeys);
    std::string text = log.text();
    EXPECT_NE(text.find("\"project_keys_ignored\""), std::string::npos) << text;
    EXPECT_NE(text.find("DonorRecord.colour"), std::string::npos) << text;
    EXPECT_NE(text.find("FileRecord.checksum_kind"), std::string::npos) << text;
}

TEST(DonorRecordTest, FileQuestionsCountByStoredExtension) {
    DonorRecord donor = sample_donor("d");
    // The question is put in lower case before it is compared, so ".KSF" finds the three stored
    // ".ksf" files. The dot belongs to the extension, and "ksf" without it finds none.
    EXPECT_EQ(donor.file_count(".KSF"), 3);
    EXPECT_EQ(donor.file_count(".ksf"), 3);
    EXPECT_EQ(donor.file_count("ksf"), 0);
    EXPECT_EQ(donor.total_size(), 1000 + 10 + 20 + 30 + 40 + 50 + 5);
    std::vector<std::string> order;
    // as_const picks the overload that gives pointers to const records. The order is that of the
    // five lists, with the files of each list in their own order.
    for (const FileRecord* record : std::as_const(donor).all_records()) order.push_back(record->name);
    EXPECT_EQ(order, (std::vector<std::string>{"MAIN.PCG", "USER.KSC", "PIANO.KMP", "A.KSF", "B.KSF", "C.KSF",
                                               "notes.txt"}));
    const DonorRecord copy = donor;
    donor.all_records()[0]->name = "RENAMED.PCG";  // the records are the donor set's own
    EXPECT_EQ(donor.pcg_files[0].name, "RENAMED.PCG");
    EXPECT_EQ(copy.pcg_files[0].name, "MAIN.PCG");  // a copy keeps the lists it had

    Json form = donor.to_dict();
    // The stored side is compared as it stands: with one of the three extensions now in upper
    // case, the lower-cased question finds two.
    form["ksf_files"][0]["extension"] = ".KSF";
    EXPECT_EQ(DonorRecord::from_dict(form).file_count(".KSF"), 2);
    EXPECT_EQ(DonorRecord{}.total_size(), 0);
}

// Fills object_variant and brought_for as well, so this sound is written with all 43 keys. The
// reasons, confidences and hashes are kept under the same path that required_file_paths lists.
PatchSelection full_patch() {
    PatchSelection p;
    p.id = "patch_1";
    p.type = "Combination";
    p.donor_record_id = "donor_a";
    p.pcg_file = "/sets/donor_a/MAIN.PCG";
    p.bank = "A";
    p.slot = "12";
    // The two escapes are one accented letter in UTF-8. The escape ends where it should because
    // the next letter, t, is not a hex digit.
    p.name = "Grand \xC3\x89toile";
    p.selected = false;
    p.slot_comment = "comment";
    p.slot_color = 5;
    p.slot_settings = Json{{"volume", 100}};
    p.target_bank = "SETLIST";
    p.target_set_list_index = "003";
    p.target_slot = "7";
    p.source_ksc_paths = {"/a.KSC", "/b.KSC"};
    p.source_userbank_ksc_paths = {"/b.KSC"};
    p.object_variant = Json{{"transpose", -12}};
    p.brought_for = {"combi#2"};
    p.required_file_paths = {"/s/a.ksf"};
    p.required_file_reasons["/s/a.ksf"] = "multisample";
    p.required_file_confidences["/s/a.ksf"] = "high";
    p.file_hashes["/s/a.ksf"] = "abcd";
    p.resolution_status = "resolved";
    return p;
}

TEST(PatchSelectionTest, JsonFormKeepsFieldOrderAndLeavesOutEmptyVariantAndCompanionTags) {
    Json full = patch_dict(full_patch());
    EXPECT_EQ(testkit::keys_of(full), kPatchKeys);
    EXPECT_EQ(full.size(), 43u);

    PatchSelection plain = full_patch();
    plain.object_variant = Json::object();
    plain.brought_for.clear();
    Json form = patch_dict(plain);
    EXPECT_EQ(form.size(), 41u);
    EXPECT_FALSE(form.contains("object_variant"));
    EXPECT_FALSE(form.contains("brought_for"));
    EXPECT_TRUE(form["pin_target_slot"] == "");  // every other key is always written

    // A key that was left out reads back as the empty value it stood for, so the long and the
    // short form both return equal to their source.
    EXPECT_EQ(PatchSelection::from_dict(full), full_patch());
    EXPECT_EQ(PatchSelection::from_dict(form), plain);
}

TEST(PatchSelectionTest, ReadsMinimalAndExtendedEntries) {
    PatchSelection minimal = PatchSelection::from_dict(Json{{"id", "p"}, {"type", "Program"}, {"donor_record_id", "d"}});
    EXPECT_TRUE(minimal.selected);
    EXPECT_EQ(minimal.slot_color, -1);
    // An absent comment is not the same as an empty one: it is held as no value and written as
    // null.
    EXPECT_FALSE(minimal.slot_comment.has_value());
    EXPECT_EQ(minimal.target_set_list_index, "000");
    EXPECT_EQ(minimal.resolution_status, "planned");
    EXPECT_TRUE(minimal.required_file_reasons.empty());
    EXPECT_TRUE(patch_dict(minimal)["slot_comment"].is_null());

    Json extended = patch_dict(full_patch());
    extended["loudness"] = 3;
    EXPECT_EQ(PatchSelection::from_dict(extended), full_patch());
    // An unknown key is dropped on reading, so writing the project again loses what a newer
    // version stored there.
    EXPECT_FALSE(patch_dict(PatchSelection::from_dict(extended)).contains("loudness"));

    for (const char* missing : {"id", "type", "donor_record_id"}) {
        SCOPED_TRACE(missing);
        Json data = Json{{"id", "p"}, {"type", "Program"}, {"donor_record_id", "d"}};
        data.erase(missing);
        EXPECT_THROW(PatchSelection::from_dict(data), TypeError);
    }
    EXPECT_THROW(PatchSelection::from_dict(nullptr), TypeError);
}

TEST(DependencyTest, JsonFormAndReader) {
    // resolved is false on purpose. Its default is true, as the shortened form below shows, so a
    // reader that passed over the key would fail the comparison.
    Dependency d{"dep_1", "patch_1", "donor_a", "ksf", "/s/a.ksf", "high", "multisample", std::nullopt, false};
    Json form = d.to_dict();
    EXPECT_EQ(testkit::keys_of(form), (std::vector<std::string>{"id", "source_patch_id", "donor_record_id", "dependency_type",
                                                       "path", "confidence", "reason", "source_path", "resolved"}));
    EXPECT_TRUE(form["source_path"].is_null());
    EXPECT_EQ(Dependency::from_dict(form), d);

    form.erase("source_path");
    form.erase("resolved");
    Dependency defaults = Dependency::from_dict(form);
    EXPECT_FALSE(defaults.source_path.has_value());
    EXPECT_TRUE(defaults.resolved);

    Json newer = d.to_dict();
    newer["weight"] = 2;  // a newer version's key does not make the project unreadable
    EXPECT_EQ(Dependency::from_dict(newer), d);
    Json incomplete = d.to_dict();
    incomplete.erase("reason");
    EXPECT_THROW(Dependency::from_dict(incomplete), TypeError);
}

TEST(TargetSetListTest, ReadsOlderAndPartialEntries) {
    struct Case {
        const char* name;
        Json data;
        std::int64_t index;
        std::string list_name;
        bool has_settings;
    };
    // An index may be text with blanks around it, and a fraction is cut off, so 12.9 gives 12. An
    // empty name counts as a missing one and is made from the index. Settings are kept when they
    // are an object, even an empty one, and dropped without a fault otherwise.
    const Case cases[] = {
        {"index without name", Json{{"index", 5}}, 5, "Set List 005", false},
        {"index as text, empty name", Json{{"index", " 7 "}, {"name", ""}}, 7, "Set List 007", false},
        {"name only", Json{{"name", "Live"}}, 0, "Live", false},
        {"float index", Json{{"index", 12.9}, {"name", "X"}}, 12, "X", false},
        {"empty settings object", Json{{"index", 1}, {"settings", Json::object()}}, 1, "Set List 001", true},
        {"settings that are a list", Json{{"index", 1}, {"settings", Json::array({1})}}, 1, "Set List 001", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TargetSetList list = TargetSetList::from_dict(c.data);
        EXPECT_EQ(list.index, c.index);
        EXPECT_EQ(list.name, c.list_name);
        EXPECT_EQ(list.settings.has_value(), c.has_settings);
    }
    // Text that is no number is a ValueError, while a value of the wrong kind, such as null or a
    // list, is a TypeError.
    EXPECT_THROW(TargetSetList::from_dict(Json{{"index", "abc"}}), ValueError);
    EXPECT_THROW(TargetSetList::from_dict(Json{{"index", nullptr}}), TypeError);
    EXPECT_THROW(TargetSetList::from_dict(Json{{"index", Json::array()}}), TypeError);

    // An empty settings object counts as present when read but is not written, so it does not
    // outlive a round trip.
    EXPECT_EQ(testkit::keys_of((TargetSetList{3, "A", Json::object()}).to_dict()), (std::vector<std::string>{"index", "name"}));
    EXPECT_EQ(testkit::keys_of((TargetSetList{3, "A", Json{{"tempo", 120}}}).to_dict()),
              (std::vector<std::string>{"index", "name", "settings"}));
    // A list kept off the user's own number keeps the number it goes back to; none outside 0..127.
    const TargetSetList moved{4, "Opening", std::nullopt, 1, true};
    EXPECT_EQ(testkit::keys_of(moved.to_dict()),
              (std::vector<std::string>{"index", "name", "home_index", "added_to_own"}));
    EXPECT_EQ(TargetSetList::from_dict(moved.to_dict()), moved);
    // A home number that does not fit is dropped instead of refused, and unlike the index it may
    // not be given as text, so even "1" is lost.
    for (const Json& home : {Json(128), Json(-1), Json("1")})
        EXPECT_FALSE(TargetSetList::from_dict(Json{{"index", 4}, {"home_index", home}}).home_index) << home.dump();
}

TEST(ProjectPreferencesTest, ReadsTheFlagByTruth) {
    struct Case {
        const char* name;
        Json data;
        bool expected;
    };
    // The flag follows the truth of the stored value and not its meaning: the text "no" is not
    // empty and therefore counts as true. A null in place of the whole section reads as the
    // default.
    const Case cases[] = {
        {"null", nullptr, false},
        {"empty object", Json::object(), false},
        {"without the key", Json{{"other", true}}, false},
        {"text", Json{{"skip_dependency_prompt", "no"}}, true},
        {"false", Json{{"skip_dependency_prompt", false}}, false},
        {"zero", Json{{"skip_dependency_prompt", 0}}, false},
        {"true", Json{{"skip_dependency_prompt", true}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProjectPreferences::from_dict(c.data).skip_dependency_prompt, c.expected);
    }
    EXPECT_THROW(ProjectPreferences::from_dict(Json::array({1})), TypeError);
    EXPECT_EQ(dump_json(ProjectPreferences{true}.to_dict()), R"({"skip_dependency_prompt": true})");
}

TEST(ProjectOutputTest, TargetChosenIsWrittenOnlyWhileNotChosen) {
    Json fresh = output_dict(ProjectOutput{});
    EXPECT_EQ(testkit::keys_of(fresh), kOutputKeys);
    EXPECT_EQ(fresh["target_chosen"], false);
    EXPECT_EQ(fresh["package_name"], "MY_QUORVEX");
    EXPECT_EQ(fresh["sample_mode"], "link");

    // A stored output without target_chosen reads as chosen. The writer relies on this: it leaves
    // the key out once the target is chosen and writes false until then.
    ProjectOutput path_only = ProjectOutput::from_dict(Json{{"path", "/out"}, {"later_setting", 1}});
    EXPECT_TRUE(path_only.target_chosen);
    EXPECT_EQ(path_only.path, "/out");
    EXPECT_EQ(path_only.target_device, "nautilus");
    EXPECT_EQ(path_only.build_mode, "new");
    Json written = output_dict(path_only);
    EXPECT_FALSE(written.contains("target_chosen"));
    EXPECT_EQ(testkit::keys_of(written), std::vector<std::string>(kOutputKeys.begin(), kOutputKeys.end() - 1));
    EXPECT_EQ(ProjectOutput::from_dict(fresh), ProjectOutput{});
    EXPECT_THROW(ProjectOutput::from_dict(nullptr), TypeError);
}

TEST(TargetDevicesTest, LooksKeyboardsUpByNormalisedKey) {
    struct Case {
        std::optional<std::string_view> key;
        std::string_view expected;
        std::int64_t limit;
    };
    // Blanks and case are taken off the key before the search. An unknown, empty or absent key
    // falls back to "nautilus" instead of failing, so a caller gets a usable limit in each of
    // these cases.
    const Case cases[] = {
        {" DUDERU2 ", "duderu2", 1'900'000'000}, {"duderu", "duderu", 900'000'000},
        {"duderu_exp", "duderu_exp", 1'900'000'000}, {"oasys", "nautilus", 1'700'000'000},
        {"", "nautilus", 1'700'000'000}, {std::nullopt, "nautilus", 1'700'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key.value_or("<absent>")));
        EXPECT_EQ(target_device_info(c.key).key, c.expected);
        EXPECT_EQ(target_device_limit_bytes(c.key), c.limit);
    }
    // The addresses are compared, so the lookup has to hand out the table's own entry, and the
    // fallback has to stay first in the table.
    EXPECT_EQ(&target_device_info("nautilus"), &TARGET_DEVICES[0]);
    EXPECT_EQ(dump_json(TARGET_DEVICES[2].to_json()),
              R"({"key": "duderu_exp", "label": "Korg Duderu (2011), RAM expanded", "limitBytes": 1900000000, "limitLabel": "1.9 GB"})");
    std::vector<std::string_view> keys;
    for (const auto& device : TARGET_DEVICES) keys.push_back(device.key);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"nautilus", "duderu", "duderu_exp", "duderux", "duderu2", "duderu3"}));
    EXPECT_EQ(NAUTILUS_SET_LIMIT_BYTES, 1'700'000'000);
}

TEST(AliasModules, NameTheVeryRecordsOfTheProjectDocument) {
    // These are checked when the test is compiled. A second type of the same name and fields would
    // pass a run-time comparison of names but fail here.
    static_assert(std::is_same_v<donor_record::DonorRecord, DonorRecord>);
    static_assert(std::is_same_v<donor_record::FileRecord, FileRecord>);
    static_assert(std::is_same_v<dependency::Dependency, Dependency>);
    static_assert(std::is_same_v<patch::PatchSelection, PatchSelection>);
    EXPECT_EQ(std::vector<std::string_view>(donor_record::EXPORTS.begin(), donor_record::EXPORTS.end()),
              (std::vector<std::string_view>{"DonorRecord", "FileRecord"}));
    EXPECT_EQ(std::vector<std::string_view>(dependency::EXPORTS.begin(), dependency::EXPORTS.end()),
              (std::vector<std::string_view>{"Dependency"}));
    EXPECT_EQ(std::vector<std::string_view>(patch::EXPORTS.begin(), patch::EXPORTS.end()),
              (std::vector<std::string_view>{"PatchSelection"}));
}

}  // namespace
}  // namespace quorvex
