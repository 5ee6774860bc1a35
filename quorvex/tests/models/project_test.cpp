// The project document: its stored form, saving and loading, and the operations on it.
#include <gtest/gtest.h>

#include <functional>

#include "models/project_bundle.hpp"
#include "models/project_schema.hpp"
#include "models/timbre_repoints.hpp"
#include "support/files/fixture_files.hpp"
#include "support/checks/json_keys.hpp"
#include "support/fixtures/project_files.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/log/json_logging.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// These ten keys are written for every project, even an empty one. The sections that depend on
// content come after them.
const std::vector<std::string> kFixedKeys = {"project_name",     "donor_records", "patches",    "dependencies",
                                             "target_set_lists", "preferences",   "output",     "created_at",
                                             "updated_at",       "scan_log"};

// The id is new on each call, so two records made from the same arguments are still not equal.
// Keep the record if it has to be compared later.
FileRecord file_record(const std::string& donor, const std::string& name, const std::string& extension) {
    return FileRecord{new_id("file"), donor, "/sets/" + donor + "/" + name, name, name, extension, 100,
                      "2025-01-01T00:00:00+00:00", std::nullopt};
}

// The display text is set to the name because loading a project fills an empty one from the name,
// and a sound left without it would not come back equal. A tag in brought_for joins a key of
// timbre_repoints and a timbre number, as in "combi_b#2".
PatchSelection patch(const std::string& id, const std::string& donor, std::vector<std::string> brought_for = {}) {
    PatchSelection p;
    p.id = id;
    p.type = "Program";
    p.donor_record_id = donor;
    p.name = "Sound " + id;
    p.slot_display_text = p.name;
    p.brought_for = std::move(brought_for);
    return p;
}

Dependency dependency(const std::string& id, const std::string& patch_id, const std::string& donor) {
    return Dependency{id, patch_id, donor, "ksf", "/s/" + id + ".ksf", "high", "multisample", std::nullopt, true};
}

// One timbre choice: the donorRecordId inside names the set the replacement Program comes from,
// and companion holds the id of the chosen sound brought along for it.
Json replacement_row(const std::string& donor, const std::string& companion = "") {
    Json row = Json{{"mode", "replace"}, {"replacement", Json{{"donorRecordId", donor}, {"slot", 3}}}};
    if (!companion.empty()) row["companion"] = companion;
    return row;
}

// Two donor sets with chosen sounds, dependencies, Set Lists, output settings and the per-set state.
Project rich_project() {
    Project project;
    project.project_name = "Gig \xE2\x80\x94 Spring";
    DonorRecord a;
    a.id = "donor_a";
    a.name = "Set A";
    a.root_path = "/sets/A";
    a.pcg_files = {file_record("donor_a", "A.PCG", ".pcg")};
    a.ksf_files = {file_record("donor_a", "K1.KSF", ".ksf"), file_record("donor_a", "K2.KSF", ".ksf")};
    // This id ties the set to the entries of the same name in edits and identities. Removing the
    // set takes those entries with it.
    a.set_layout = Json{{"provenance_package_id", "pkg-a"}};
    a.warnings = {"w1", "w2"};
    DonorRecord b;
    b.id = "donor_b";
    b.name = "Set B";
    b.root_path = "/sets/B";
    b.pcg_files = {file_record("donor_b", "B.PCG", ".pcg")};
    b.kmp_files = {file_record("donor_b", "P.KMP", ".kmp")};
    b.set_layout = Json{{"provenance_package_id", "pkg-b"}};
    project.donor_records = {a, b};

    // The order matters, since the lines below change the sounds by position. Three of the four
    // stay selected, and the last is a companion whose tag fits the choice for timbre 2 of combi_b
    // further down.
    project.patches = {patch("patch_a1", "donor_a"), patch("patch_b1", "donor_b"), patch("patch_b2", "donor_b"),
                       patch("patch_comp", "donor_a", {"combi_b#2"})};
    // Number and slot are given in the three-digit form that loading produces, so the project
    // comes back unchanged.
    project.patches[1].target_set_list_index = "001";
    project.patches[1].target_slot = "004";
    project.patches[2].selected = false;
    project.patches[3].object_variant = Json{{"transpose", 12}};
    project.dependencies = {dependency("dep_a1", "patch_a1", "donor_a"), dependency("dep_b1", "patch_b1", "donor_b"),
                            dependency("dep_comp", "patch_comp", "donor_a")};
    project.target_set_lists = {TargetSetList{0, "Opening", std::nullopt},
                                TargetSetList{1, "Encore", Json{{"tempo", 120}}}};
    project.preferences.skip_dependency_prompt = true;
    project.output.path = "/out";
    project.output.target_device = "duderu2";
    project.output.target_chosen = true;
    project.scan_log = {"scanned A", "scanned B"};
    // combi_b belongs to donor_b but takes a Program from donor_a, while combi_a belongs to
    // donor_a itself. Removing donor_a therefore has to work on both: one entry loses its choice,
    // the other its owner.
    project.timbre_repoints = Json{
        {"combi_b", Json{{"donorRecordId", "donor_b"}, {"timbres", Json{{"2", replacement_row("donor_a", "patch_comp")}}}}},
        {"combi_a", Json{{"donorRecordId", "donor_a"}, {"timbres", Json{{"1", Json{{"program", "x"}}}}}}},
    };
    // The recipes are of two kinds: pkg-a holds nothing but a sortBank and is written under
    // "tidy", while the renameProgram in pkg-b puts that whole recipe under "edits".
    project.edits = Json{
        {"pkg-a", Json{{"ops", Json::array({Json{{"type", "sortBank"}}})}}},
        {"pkg-b", Json{{"ops", Json::array({Json{{"type", "sortBank"}}, Json{{"type", "renameProgram"}}})}}},
    };
    project.edit_set = "pkg-b";
    project.identities = Json{{"pkg-a", Json{{"fingerprints", Json::array({"f1"})}}}};
    return project;
}

// A list's identity is given once and kept through the project's text, whatever number it takes.
TEST(ProjectDocument, ASetListKeepsItsIdentityThroughTheProjectsText) {
    Project project;
    // An empty project gets its first Set List here, so the one added below is the second.
    project.ensure_target_set_lists();
    project.target_set_lists.push_back(TargetSetList{.index = 1, .name = "Encore"});
    ASSERT_EQ(project.target_set_lists.size(), 2u);
    project.identify_target_set_lists();
    const std::string first = project.target_set_lists[0].id;
    const std::string second = project.target_set_lists[1].id;
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(project.target_set_lists[1].identify(), second);  // given once
    // The number changes after the identity was given. An identity worked out from the number, or
    // looked up by it, would no longer match after loading.
    project.target_set_lists[1].index = 5;
    const Project read = Project::from_dict(parse_json(project.to_json_text()));
    ASSERT_EQ(read.target_set_lists.size(), 2u);
    EXPECT_EQ(read.target_set_lists[0].id, first);
    EXPECT_EQ(read.target_set_lists[1].id, second);
    EXPECT_EQ(read.target_set_lists[1].index, 5);
}

TEST(ProjectDocument, ANewProjectIsWrittenWithTheTenFixedKeysAndItsFirstSetList) {
    Project project;
    // Writing adds the first Set List to the project itself and not just to the form, as the size
    // checked below shows. The list has no identity yet, and its written form shows no key for
    // one.
    Json form = project.to_dict();
    EXPECT_EQ(testkit::keys_of(form), kFixedKeys);
    EXPECT_EQ(form["project_name"], "My Plexa");
    EXPECT_EQ(dump_json(form["target_set_lists"]), R"([{"index": 0, "name": "Set List 000"}])");
    ASSERT_EQ(project.target_set_lists.size(), 1u);
    EXPECT_EQ(project.target_set_lists[0].name, "Set List 000");

    Project empty = Project::from_dict(Json::object());
    EXPECT_EQ(empty.project_name, "My Plexa");
    EXPECT_EQ(empty.target_set_lists.size(), 1u);
    EXPECT_EQ(empty.created_at.size(), 25u);
    EXPECT_TRUE(empty.output.target_chosen);  // a project without "output" reads it as chosen
}

TEST(ProjectDocument, ARichProjectGoesToJsonAndBackWithEveryFieldEqual) {
    Project project = rich_project();
    Json form = project.to_dict();
    std::vector<std::string> expected_keys = kFixedKeys;
    // These five follow the fixed keys in this order. "tidy" has no data of its own: the writer
    // fills it from the recipes in edits.
    for (const char* key : {"timbre_repoints", "tidy", "edits", "edit_set", "identities"}) expected_keys.push_back(key);
    EXPECT_EQ(testkit::keys_of(form), expected_keys);
    EXPECT_EQ(testkit::keys_of(form["tidy"]), (std::vector<std::string>{"pkg-a"}));
    EXPECT_EQ(testkit::keys_of(form["edits"]), (std::vector<std::string>{"pkg-b"}));
    EXPECT_EQ(Project::from_dict(form), project);
    // The texts are compared as well, because == on JSON values lets some differences pass, such
    // as 120 against 120.0.
    EXPECT_EQ(dump_json(Project::from_dict(form).to_dict()), dump_json(form));
    EXPECT_EQ(project.to_json_text(), dump_json_compact(form));  // what a project file seals
    Project fresh;
    EXPECT_EQ(fresh.to_json_text(), dump_json_compact(fresh.to_dict()));
}

// One memo through a run of changes: each text is the one written without it, and its cuts bound
// each set's record (the first after its opening, every other after its comma).
TEST(ProjectDocument, TheTextThroughTheMemoIsTheTextWrittenAnew) {
    Project project = rich_project();
    struct Change {
        const char* what;
        std::function<void(Project&)> apply;
    };
    // This copy is taken before any change is made. The lambda below holds it by reference, so it
    // has to live until the loop is done.
    DonorRecord c = project.donor_records[1];
    c.id = "donor_c";
    c.name = "Set C";
    // The changes build on one another, so their order counts. Renaming the middle set needs the
    // third one added before it, the swap needs the two left after the removal, and the float has
    // to follow the whole number it replaces. The empty project comes last because nothing could
    // be changed by position after it.
    const std::vector<Change> changes = {
        {"first", [](Project&) {}},
        {"nothing changed", [](Project&) {}},
        {"a set added", [&](Project& p) { p.donor_records.push_back(c); }},
        {"a file added to the first set", [](Project& p) {
             p.donor_records[0].ksf_files.push_back(file_record("donor_a", "K3.KSF", ".ksf"));
         }},
        {"the middle set renamed", [](Project& p) { p.donor_records[1].name = "Set B \"2\""; }},
        {"the first set removed", [](Project& p) { p.donor_records.erase(p.donor_records.begin()); }},
        {"the sets in another order", [](Project& p) { std::swap(p.donor_records[0], p.donor_records[1]); }},
        {"the project renamed", [](Project& p) { p.project_name = "Another name"; }},
        {"a layout number", [](Project& p) { p.donor_records[0].set_layout["tempo"] = 120; }},
        {"the same number as a float, which == takes for equal",
         [](Project& p) { p.donor_records[0].set_layout["tempo"] = 120.0; }},
        {"a report's zero made negative", [](Project& p) {
             // 0.0 and -0.0 are equal under == but are written differently. The next change puts
             // the negative one in, so a memo that trusted == would hand back the old text there.
             p.donor_records[0].parse_reports = {Json{{"gain", 0.0}}};
         }},
        {"and negative", [](Project& p) { p.donor_records[0].parse_reports = {Json{{"gain", -0.0}}}; }},
        {"two sets with one id", [](Project& p) { p.donor_records.push_back(p.donor_records[0]); }},
        {"no sets", [](Project& p) { p.donor_records.clear(); }},
    };
    // One memo serves the whole run. A new one for each change would have nothing kept from
    // before, and the test would not notice a stale record.
    ProjectTextMemo memo;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(project);
        ProjectText text = project.to_json_text(memo);
        ASSERT_TRUE(text.text);
        EXPECT_EQ(*text.text, project.to_json_text());
        const std::size_t sets = project.donor_records.size();
        // There is one cut more than there are sets, since the last one closes the final record:
        // three sets give four cuts. A project without sets has none.
        ASSERT_EQ(text.cuts.size(), sets == 0 ? 0 : sets + 1);
        for (std::size_t i = 0; i < sets; ++i) {
            // Record i runs from cut i up to cut i + 1. The comma between two records belongs to
            // the later one, which is why all but the first begin with it.
            std::string record = text.text->substr(text.cuts[i], text.cuts[i + 1] - text.cuts[i]);
            EXPECT_EQ(record, std::string(i == 0 ? "" : ",") + dump_json_compact(project.donor_records[i].to_dict()));
        }
    }
}

TEST(ProjectDocument, SavesSealedAndLoadsEveryProjectFileForm) {
    TempDir dir;
    Project project = rich_project();
    // An old time is put in so that the stamp made by save can be told from it. Two times taken
    // within the same second would look alike.
    project.updated_at = "2000-01-01T00:00:00+00:00";
    fs::path path = dir / "gig.psproj";
    const Dir folder = open_named_folder(dir.path());
    project.save(folder, "gig.psproj");
    EXPECT_NE(project.updated_at, "2000-01-01T00:00:00+00:00");
    Bytes stored = read_file_bytes(path);
    EXPECT_TRUE(ByteView(stored).starts_with(MAGIC));
    // The folder may hold the project file and nothing else after saving.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
    Project loaded = Project::load(folder, "gig.psproj");
    EXPECT_EQ(loaded, project);
    EXPECT_EQ(loaded.updated_at, project.updated_at);

    // The form is taken after the save, so it carries the new updated_at and the loaded projects
    // can equal this one.
    Json form = project.to_dict();
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::string plain = dump_json(form);
    // With a fixed nonce the sealed bytes come out the same on every run.
    Bytes nonce(NONCE_SIZE, 0x42);
    // Loading has to tell these forms apart by itself, since the file name is the same for all of
    // them. Each one must give the same project as the file saved above.
    const Case forms[] = {
        {"plain JSON", Bytes(plain.begin(), plain.end())},
        {"first container version", testkit::seal_with(form, container_key(), testkit::ContainerVersionKind::V1, nonce)},
        {"earlier key", testkit::seal_with(form, earlier_key(), testkit::ContainerVersionKind::V1, nonce)},
    };
    for (const auto& c : forms) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / "other.psproj";
        write_file_atomic(file, c.bytes);
        EXPECT_EQ(Project::load(folder, "other.psproj"), project);
    }

    // One bit in the middle of the saved file is turned over. Loading must then fail as a whole,
    // with this message, and not return a project that is partly wrong.
    stored[stored.size() / 2] ^= 0x20;
    write_file_atomic(path, stored);
    try {
        Project::load(folder, "gig.psproj");
        FAIL() << "no fault";
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "project file failed its integrity check");
    }
    // A file that is not there is a FileError, which lets a caller tell it from a damaged one.
    EXPECT_THROW(Project::load(folder, "missing.psproj"), FileError);
}

TEST(ProjectDocument, RecipesAreSplitByKindAndReadFromBothSections) {
    // The four packages cover the cases of reading: pkg-1 has an operation and is kept, pkg-2 has
    // an empty list and pkg-3 none at all, so both are dropped, and pkg-4 stands in both sections.
    Json stored = Json{
        {"tidy", Json{{"pkg-1", Json{{"ops", Json::array({Json{{"type", "markUnused"}}})}}},
                      {"pkg-2", Json{{"ops", Json::array()}}},
                      {"pkg-3", Json{{"name", "no ops"}}},
                      {"pkg-4", Json{{"ops", Json::array({Json{{"type", "sortBank"}}})}}}}},
        {"edits", Json{{"pkg-4", Json{{"ops", Json::array({Json{{"type", "renameProgram"}}})}}}}},
    };
    Project project = Project::from_dict(stored);
    EXPECT_EQ(testkit::keys_of(project.edits), (std::vector<std::string>{"pkg-1", "pkg-4"}));
    EXPECT_EQ(project.edits["pkg-4"]["ops"][0]["type"], "renameProgram");  // "edits" wins
    // tidy() gives the very map that holds the edits. A change made through one name shows under
    // the other.
    EXPECT_EQ(&project.tidy(), &project.edits);

    // An empty recipe put in here is written, although the reader dropped pkg-2 for being empty.
    // It would therefore not come back from the next load.
    project.edits["pkg-5"] = Json{{"ops", Json::array()}};  // no operations counts as tidy
    Json form = project.to_dict();
    EXPECT_EQ(testkit::keys_of(form["tidy"]), (std::vector<std::string>{"pkg-1", "pkg-5"}));
    EXPECT_EQ(testkit::keys_of(form["edits"]), (std::vector<std::string>{"pkg-4"}));
    EXPECT_THROW(Project::from_dict(Json{{"edits", Json::array({1})}}), TypeError);
}

TEST(ProjectDocument, OlderChosenSoundsAreBroughtUpToDate) {
    // The 30 characters take 31 bytes, because the first letter needs two. This is what sets
    // cutting by characters apart from cutting by bytes.
    std::string long_name = "\xC3\x89" + std::string(29, 'x');  // 30 characters, the first not ASCII
    // A discarded value stands for leaving the key out. Null cannot serve for that, since a stored
    // null is one of the cases.
    auto entry = [](Json index) {
        Json data = Json{{"id", "p"}, {"type", "Program"}, {"donor_record_id", "d"}};
        if (!index.is_discarded()) data["target_set_list_index"] = std::move(index);
        return data;
    };
    struct Case {
        const char* name;
        Json index;
        std::string expected;
    };
    // A number is written with three digits after its fraction is cut off, and an empty text or
    // null becomes "000". Text that is already there stays as it is, so "5" is not padded.
    const Case cases[] = {
        {"number", 5, "005"},        {"float", 12.9, "012"}, {"empty text", "", "000"},
        {"null", nullptr, "000"},    {"text kept", "5", "5"}, {"zero", 0, "000"},
    };
    Json patches = Json::array();
    for (const auto& c : cases) patches.push_back(entry(c.index));
    Json named = entry(Json(Json::value_t::discarded));
    named["name"] = long_name;
    patches.push_back(named);
    Json unnamed = entry(Json(Json::value_t::discarded));
    patches.push_back(unnamed);
    Project project = Project::from_dict(Json{{"patches", patches}});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(project.patches[i].target_set_list_index, cases[i].expected);
    }
    // Positions 6 and 7 are the two sounds added after the six cases. The display text is the
    // first 24 characters of the name, one accented letter and 23 x. Cutting at 24 bytes would
    // leave 22.
    EXPECT_EQ(project.patches[6].slot_display_text, "\xC3\x89" + std::string(23, 'x'));
    EXPECT_EQ(project.patches[7].slot_display_text, "");
}

TEST(ProjectDocument, MapsKeepObjectEntriesOnly) {
    // Entries that are not objects are dropped without a fault, and the good ones beside them
    // stay. A number in place of edit_set reads as no set.
    Json stored = Json{
        {"timbre_repoints", Json{{"c1", Json{{"donorRecordId", "d"}}}, {"c2", 5}, {"c3", "text"}}},
        {"identities", Json{{"p1", Json{{"f", 1}}}, {"p2", Json::array()}}},
        {"edit_set", 0},
    };
    Project project = Project::from_dict(stored);
    EXPECT_EQ(testkit::keys_of(project.timbre_repoints), (std::vector<std::string>{"c1"}));
    EXPECT_EQ(testkit::keys_of(project.identities), (std::vector<std::string>{"p1"}));
    EXPECT_EQ(project.edit_set, "");
    // A list in place of the whole map is treated in two ways: identities reads as empty, while
    // timbre_repoints refuses the project on the next line.
    EXPECT_TRUE(Project::from_dict(Json{{"identities", Json::array({1})}}).identities.empty());
    EXPECT_THROW(Project::from_dict(Json{{"timbre_repoints", Json::array({1})}}), TypeError);
    EXPECT_THROW(Project::from_dict(Json{{"donor_records", nullptr}}), TypeError);
    EXPECT_THROW(Project::from_dict(Json{{"patches", Json::array({nullptr})}}), TypeError);
    EXPECT_THROW(Project::from_dict(Json{{"output", nullptr}}), TypeError);
}

TEST(ProjectDocument, UnknownKeysAreIgnoredAndLoggedOnce) {
    TempDir log_dir;
    configure_engine_logger(open_named_folder(log_dir.path(), {.make = true, .mode = 0700}));
    Json base = rich_project().to_dict();
    Json form = base;
    form["cloud_sync"] = true;
    // The same unknown key is put on two sounds. It has to be told once for the whole load and not
    // for each sound.
    form["patches"][0]["loudness"] = 1;
    form["patches"][1]["loudness"] = 2;
    form["dependencies"][0]["weight"] = 1;
    form["output"]["dither"] = "on";
    Project project = Project::from_dict(form);
    // The handler is let go before the log file is read, and before log_dir removes the folder
    // under it at the end of the test.
    get_logger(LOGGER_NAME).handler.reset();
    EXPECT_EQ(project, Project::from_dict(base));
    std::string log = testkit::read_file(log_dir / "logs/engine.log");
    // One line break means one log line, so all four names found below stand in the same entry.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    for (const char* name : {"Project.cloud_sync", "PatchSelection.loudness", "Dependency.weight", "ProjectOutput.dither"})
        EXPECT_NE(log.find(name), std::string::npos) << name << " in " << log;
}

TEST(ProjectDocument, CountsSumTheDonorSets) {
    EXPECT_EQ(dump_json(rich_project().counts()),
              R"({"donor_records": 2, "pcg_files": 2, "ksc_files": 0, "kmp_files": 1, "ksf_files": 2, "selected_patches": 3, "warnings": 2})");
    // The sounds name a set that the project does not have, and the selected one is still counted.
    // The number comes from the sounds and not from the donor sets.
    Project no_donors;
    no_donors.patches = {patch("p1", "x"), patch("p2", "x")};
    no_donors.patches[1].selected = false;
    EXPECT_EQ(no_donors.counts()["selected_patches"], 1);
    EXPECT_EQ(no_donors.counts()["donor_records"], 0);
}

TEST(ProjectOperations, NamesFindsAndNumbersTargetSetLists) {
    struct NameCase {
        std::int64_t index;
        const char* expected;
    };
    // The number is padded to at least three digits and not cut, so 1000 keeps all four.
    for (const auto& c : {NameCase{0, "Set List 000"}, NameCase{7, "Set List 007"}, NameCase{127, "Set List 127"},
                          NameCase{1000, "Set List 1000"}})
        EXPECT_EQ(Project::default_target_set_list_name(c.index), c.expected);

    Project fresh;
    // Asking an empty project for list 0 makes it first, so the answer is not null.
    TargetSetList* first = fresh.get_target_set_list(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "Set List 000");
    Project fresh2;
    // The answer is 1 and not 0 because the question itself gives the empty project its first
    // list, which takes the 0.
    EXPECT_EQ(fresh2.next_target_set_list_index(), 1);
    EXPECT_EQ(fresh2.target_set_lists.size(), 1u);

    Project project;
    project.target_set_lists = {TargetSetList{0, "A", std::nullopt}, TargetSetList{1, "B", std::nullopt},
                                TargetSetList{3, "D", std::nullopt}, TargetSetList{7, "H", std::nullopt}};
    // The lowest free number is taken, so the gap at 2 is filled before anything after 7 is used.
    EXPECT_EQ(project.next_target_set_list_index(), 2);
    struct FindCase {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Blanks around the text and leading zeros up to three digits are allowed, so "7", "07" and
    // "007" all find list 7, while "0007" finds nothing. Text that is no number gives null and not
    // a fault.
    const FindCase finds[] = {{"7", 7}, {" 7 ", 7}, {"07", 7}, {"007", 7}, {"0007", std::nullopt},
                              {"abc", std::nullopt}, {"3", 3}, {"2", std::nullopt}};
    for (const auto& c : finds) {
        SCOPED_TRACE(c.text);
        TargetSetList* found = project.get_target_set_list(std::string_view(c.text));
        EXPECT_EQ(found ? std::optional<std::int64_t>(found->index) : std::nullopt, c.expected);
    }
    EXPECT_EQ(project.get_target_set_list(7)->name, "H");

    Project full;
    // All numbers from 0 to 127 are taken, so there is no gap left to hand out.
    for (std::int64_t i = 0; i < 128; ++i) full.target_set_lists.push_back(TargetSetList{i, "x", std::nullopt});
    try {
        full.next_target_set_list_index();
        FAIL() << "no fault";
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "All 128 target Set Lists are already defined in this project.");
    }
}

TEST(ProjectOperations, AddsDonorSetsForFoldersInNormalForm) {
    Project project;
    project.updated_at = "2000-01-01T00:00:00+00:00";
    // The folder's last part becomes the name when none is given. The trailing slash must be gone
    // before that, or the last part would be empty.
    DonorRecord& live = project.add_donor_record("/sets/Live/");
    EXPECT_EQ(live.name, "Live");
    EXPECT_EQ(live.root_path, "/sets/Live");
    EXPECT_TRUE(live.id.starts_with("donor_"));
    EXPECT_EQ(live.scan_status, "not_scanned");
    EXPECT_NE(project.updated_at, "2000-01-01T00:00:00+00:00");
    // The id is copied before the next set is added. Adding may move the records in memory, and
    // live would then refer to nothing.
    std::string first_id = live.id;
    // The same folder may be added again and becomes a set of its own with another id.
    EXPECT_NE(project.add_donor_record("/sets/Live").id, first_id);
    // Doubled slashes, single dots and the trailing slash are taken out of the path. A name that
    // is given wins over the folder's.
    EXPECT_EQ(project.add_donor_record("/sets//Studio/./Takes/", "My takes").root_path, "/sets/Studio/Takes");
    EXPECT_EQ(project.donor_records.back().name, "My takes");
    EXPECT_EQ(project.add_donor_record("relative/./set", "").name, "set");
    EXPECT_EQ(project.donor_records.size(), 4u);
    // The pointer leads into the project's own list, and an unknown id gives null.
    EXPECT_EQ(project.get_donor_record(first_id), &project.donor_records[0]);
    EXPECT_EQ(project.get_donor_record("donor_none"), nullptr);
}

TEST(ProjectOperations, RemovingADonorSetRemovesEverythingThatRefersToIt) {
    Project project = rich_project();
    // patch_comp (from donor_a) is a companion wanted only by a replacement whose Program comes
    // from donor_a; removing donor_b must keep it, removing donor_a must drop it and its dependency.
    project.patches.push_back(patch("patch_comp2", "donor_b", {"combi_b#2"}));
    // The owner of combi_x is not among the project's sets, but its Program comes from donor_b, so
    // the entry outlives the removal of donor_a and goes with donor_b. It names patch_comp2 for
    // timbre 3, while the sound itself was tagged "combi_b#2".
    project.timbre_repoints["combi_x"] =
        Json{{"donorRecordId", "donor_c"}, {"timbres", Json{{"3", replacement_row("donor_b", "patch_comp2")}}}};
    project.dependencies.push_back(dependency("dep_comp2", "patch_comp2", "donor_b"));
    project.updated_at = "2000-01-01T00:00:00+00:00";

    project.remove_donor_record("donor_a");
    ASSERT_EQ(project.donor_records.size(), 1u);
    EXPECT_EQ(project.donor_records[0].id, "donor_b");
    std::vector<std::string> patch_ids;
    for (const auto& p : project.patches) patch_ids.push_back(p.id);
    EXPECT_EQ(patch_ids, (std::vector<std::string>{"patch_b1", "patch_b2", "patch_comp2"}));
    std::vector<std::string> dependency_ids;
    for (const auto& d : project.dependencies) dependency_ids.push_back(d.id);
    EXPECT_EQ(dependency_ids, (std::vector<std::string>{"dep_b1", "dep_comp2"}));
    // combi_a belonged to donor_a; combi_b lost its only timbre choice (a donor_a replacement).
    EXPECT_EQ(testkit::keys_of(project.timbre_repoints), (std::vector<std::string>{"combi_x"}));
    // The tags are worked out anew from the choices that are left: the old "combi_b#2" is gone and
    // the sound now carries the place that really names it.
    EXPECT_EQ(project.patches[2].brought_for, (std::vector<std::string>{"combi_x#3"}));
    EXPECT_EQ(testkit::keys_of(project.edits), (std::vector<std::string>{"pkg-b"}));
    EXPECT_TRUE(project.identities.empty());
    EXPECT_EQ(project.edit_set, "pkg-b");
    EXPECT_NE(project.updated_at, "2000-01-01T00:00:00+00:00");
    EXPECT_EQ(project.target_set_lists.size(), 2u);  // Set Lists keep their numbers and names

    // With donor_b goes the last Program that combi_x used, so the map ends up empty. The set
    // being edited was pkg-b, which belonged to donor_b, so edit_set is cleared as well.
    project.remove_donor_record("donor_b");
    EXPECT_TRUE(project.donor_records.empty());
    EXPECT_TRUE(project.patches.empty());
    EXPECT_TRUE(project.dependencies.empty());
    EXPECT_TRUE(project.timbre_repoints.empty());
    EXPECT_EQ(project.edit_set, "");
    EXPECT_TRUE(project.edits.empty());
}

// Timbre choices the project cannot read are refused naming the Combination and its set as the
// user knows them, never by the text the project keeps them under.
TEST(ProjectOperations, UnreadableTimbreChoicesAreToldByTheCombinationsName) {
    // The first part of the key is the id of a donor set. It tells the set's name when the entry
    // has no donorRecordId of its own, which is why the first and third case speak of 'Set B'. An
    // id inside the entry goes before it, giving 'Set A', and one that fits no set leaves the set
    // out of the sentence.
    const std::string key = "donor_b|Combination|3|007";
    const struct {
        Json entry;
        std::string words;
    } cases[] = {
        {Json("odd"), "The Programs this project chose for the timbres of a Combination of the set 'Set B' cannot be read."},
        {Json{{"donorRecordId", "donor_a"}, {"name", "Warm Stack"}, {"timbres", Json::array({1})}},
         "The Programs this project chose for the timbres of the Combination 'Warm Stack' of the set 'Set A' cannot be read."},
        {Json{{"name", "Warm Stack"}, {"timbres", Json{{"2", "odd"}}}},
         "The Programs this project chose for the timbres of the Combination 'Warm Stack' of the set 'Set B' cannot be read."},
        {Json{{"donorRecordId", "gone"}, {"name", "Warm Stack"}, {"timbres", Json{{"2", Json{{"replacement", 7}}}}}},
         "The Programs this project chose for the timbres of the Combination 'Warm Stack' cannot be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dump_json(c.entry));
        // Each case starts from a new project, so a broken entry does not stay for the next one.
        Project project = rich_project();
        project.timbre_repoints[key] = c.entry;
        try {
            project.remove_donor_record("donor_b");
            ADD_FAILURE() << "removed";
        } catch (const TypeError& refused) {
            EXPECT_EQ(std::string(refused.what()), c.words);
        }
        EXPECT_EQ(project.donor_records.size(), 2u);  // nothing changed
    }
    Project project = rich_project();
    // With a list in place of the whole map there is no key and no entry to take a name from, so
    // the sentence speaks of the Combinations in general.
    project.timbre_repoints = Json::array();
    try {
        project.remove_donor_record("donor_a");
        ADD_FAILURE() << "removed";
    } catch (const TypeError& refused) {
        EXPECT_EQ(std::string(refused.what()), "The Programs this project chose for the timbres of its Combinations cannot be read.");
    }
    // The companions' settling tells it in the same words.
    project = rich_project();
    // The choice itself is well formed here. What cannot be read is the timbre "x", which is not a
    // number, and this is told as a ValueError.
    project.timbre_repoints[key] = Json{{"name", "Warm Stack"}, {"timbres", Json{{"x", replacement_row("donor_a", "patch_comp")}}}};
    try {
        settle_companions(project);
        ADD_FAILURE() << "settled";
    } catch (const ValueError& refused) {
        EXPECT_EQ(std::string(refused.what()),
                  "The Programs this project chose for the timbres of the Combination 'Warm Stack' of the set 'Set B' cannot be read.");
    }
}

TEST(ProjectOperations, RemovingAnUnknownIdStillTidiesRepointsAndCompanions) {
    Project project = rich_project();
    // An entry without any timbre choice has nothing left to say and is dropped.
    project.timbre_repoints["combi_empty"] = Json{{"donorRecordId", "donor_b"}};
    // No timbre choice stands behind the tag "gone#1", so this companion is wanted by nothing and
    // goes, together with the dependency that names it.
    project.patches.push_back(patch("patch_orphan", "donor_b", {"gone#1"}));
    project.dependencies.push_back(dependency("dep_orphan", "patch_orphan", "donor_b"));
    project.updated_at = "2000-01-01T00:00:00+00:00";
    project.remove_donor_record("donor_none");
    EXPECT_EQ(project.donor_records.size(), 2u);
    EXPECT_FALSE(project.timbre_repoints.contains("combi_empty"));
    EXPECT_EQ(project.patches.size(), 4u);  // the orphaned companion is gone, the others stay
    EXPECT_EQ(project.patches.back().id, "patch_comp");
    EXPECT_EQ(project.dependencies.size(), 3u);  // none left naming the dropped companion
    EXPECT_EQ(project.dependencies.back().id, "dep_comp");
    EXPECT_NE(project.updated_at, "2000-01-01T00:00:00+00:00");

    Project without_package = rich_project();
    // Without a package id nothing links the set to the recipes and identities, so removing it
    // leaves both where they are.
    without_package.donor_records[0].set_layout = Json::object();
    without_package.remove_donor_record("donor_a");
    EXPECT_EQ(testkit::keys_of(without_package.edits), (std::vector<std::string>{"pkg-a", "pkg-b"}));
    EXPECT_EQ(testkit::keys_of(without_package.identities), (std::vector<std::string>{"pkg-a"}));
}

TEST(ProjectOperations, AFailedRemovalChangesNothing) {
    Project project = rich_project();
    // The broken entry belongs to donor_b, yet removing donor_a must fail on it too, since the
    // choices of every Combination are looked through for Programs from the removed set.
    project.timbre_repoints["combi_z"] = Json{{"donorRecordId", "donor_b"}, {"timbres", Json{{"1", "not an object"}}}};
    // The whole project is compared with this copy, so a removal that fails halfway, with a set or
    // a sound already gone, would be seen.
    Project before = project;
    EXPECT_THROW(project.remove_donor_record("donor_a"), TypeError);
    EXPECT_EQ(project, before);
}

TEST(ProjectOperations, SelectedPatchesAreTheProjectsOwnRecords) {
    Project project = rich_project();
    // The pointers lead into project.patches, so do not add or remove sounds while holding them.
    // The count is asserted first because the next line uses the first one.
    auto selected = project.selected_patches();
    ASSERT_EQ(selected.size(), 3u);
    selected[0]->notes = "changed";
    EXPECT_EQ(project.patches[0].notes, "changed");
    for (auto& p : project.patches) p.selected = false;
    EXPECT_TRUE(project.selected_patches().empty());
}

TEST(ProjectDocument, TargetSlotsLoadInTheirThreeDigitForm) {
    // A slot that reads as a number is written anew with three digits, which also takes a zero
    // away: "0127" becomes "127". A longer number keeps its digits, and empty text or text that is
    // no number is left alone.
    const std::pair<std::string, std::string> cases[] = {{"7", "007"}, {" 12 ", "012"}, {"0127", "127"}, {"1000", "1000"},
                                                         {"", ""}, {"x1", "x1"}, {"007", "007"}};
    for (const auto& [stored, loaded] : cases) {
        SCOPED_TRACE(stored);
        Project project;
        PatchSelection placed;
        placed.id = "patch_1";
        placed.type = "Program";
        placed.donor_record_id = "donor_a";
        placed.target_slot = stored;
        project.patches = {placed};
        // The slot is brought into form by the project's round trip. PatchSelection on its own
        // keeps a "7" as it is.
        EXPECT_EQ(Project::from_dict(project.to_dict()).patches[0].target_slot, loaded);
    }
}

}  // namespace
}  // namespace quorvex
