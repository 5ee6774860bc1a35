/*
 * Checks that selected sounds can be written to a CSV file and read back into a project. Export
 * turns a donor id into the set's name, and import turns the name back into an id, so both depend
 * on the project's donor records. Import appends new patches and moves updated_at, while export
 * leaves the project as it was. The failure tests check that a failed import changes nothing in
 * the project and that a failed export keeps the file already there.
 */
#include "core/project/selection_export.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

// Export must give this line byte for byte, CRLF included. Import finds cells by these names and
// not by position, so the import cases can reuse the line or bring their own.
constexpr const char* HEADER = "selected,type,donor_record,pcg_file,bank,slot,name,notes\r\n";
// A fixed old time: updated_at still equal to it means the project was not marked as changed.
constexpr const char* STALE = "2000-01-01T00:00:00+00:00";

// The order of the pairs becomes the order of the donor records, which decides between sets whose
// names differ only in case.
Project project_with_sets(std::vector<std::pair<std::string, std::string>> sets) {
    Project project;
    for (auto& [id, name] : sets) {
        DonorRecord donor;
        donor.id = id;
        donor.name = name;
        donor.root_path = "/sets/" + name;
        project.donor_records.push_back(donor);
    }
    project.updated_at = STALE;
    return project;
}

PatchSelection patch(std::string id, std::string donor, std::string name, std::string notes = "", bool selected = true) {
    PatchSelection p;
    p.id = std::move(id);
    p.type = "Program";
    p.donor_record_id = std::move(donor);
    p.pcg_file = "LIVE.PCG";
    p.bank = "USER-A";
    // The slot is text, so its leading zeros have to survive the trip through the file.
    p.slot = "012";
    p.name = std::move(name);
    p.notes = std::move(notes);
    p.selected = selected;
    return p;
}

TEST(SelectionExport, ExportWritesHeaderAndOneQuotedRowPerSound) {
    TempDir temp;
    Project project = project_with_sets({{"donor_1", "Live, Vol. 2"}});
    // Each awkward character sits in a cell of its own: a comma in the set name, quotes in the
    // sound name and a line break in the notes. The expected row wraps those cells in quotes and
    // doubles the inner ones, while plain cells stay bare.
    project.patches.push_back(patch("p1", "donor_1", "Grand \"Piano\"", "line 1\nline 2", false));
    // No donor record has this id, so the row carries the id itself where the set's name would
    // stand.
    project.patches.push_back(patch("p2", "donor_gone", "Pad"));
    project.patches.back().type = "Combination";
    export_selection_export(project, open_named_folder(temp.path()), "out.csv");
    EXPECT_EQ(read_file(temp / "out.csv"),
              std::string(HEADER) +
                  "no,Program,\"Live, Vol. 2\",LIVE.PCG,USER-A,012,\"Grand \"\"Piano\"\"\",\"line 1\nline 2\"\r\n"
                  "yes,Combination,donor_gone,LIVE.PCG,USER-A,012,Pad,\r\n");
    EXPECT_EQ(project.updated_at, STALE);
}

TEST(SelectionExport, ExportThenImportAddsACopyOfEverySoundWhoseSetExists) {
    TempDir temp;
    Project project = project_with_sets({{"donor_1", "Live"}, {"donor_2", "Show"}});
    // The CRLF inside the notes equals the row ending, so it comes back intact only if the reader
    // respects the quotes around it.
    project.patches.push_back(patch("p1", "donor_1", "Keys", "a, \"quoted\"\r\nnote"));
    project.patches.push_back(patch("p2", "donor_2", "Strings", "", false));
    // Export writes this row with the raw id, and import then finds no set of that name or id and
    // drops it. Three rows go out and two come back.
    project.patches.push_back(patch("p3", "donor_missing", "Lost"));
    // The file has no column for the target slot, so the imported copy is expected to have an
    // empty one.
    project.patches[0].target_slot = "005";
    const Dir folder = open_named_folder(temp.path());
    export_selection_export(project, folder, "round.csv");
    std::vector<PatchSelection> added = import_selection_export(project, folder, "round.csv");

    ASSERT_EQ(added.size(), 2u);
    // Three originals plus two copies; a match with an existing sound does not stop an import from
    // adding it again.
    ASSERT_EQ(project.patches.size(), 5u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PatchSelection& original = project.patches[i];
        // Copies are appended after the three originals, so copy i stands at 3 + i. That pairing
        // holds because the dropped sound is the last original.
        const PatchSelection& copy = project.patches[3 + i];
        EXPECT_EQ(copy, added[i]);
        EXPECT_NE(copy.id, original.id);
        EXPECT_TRUE(copy.id.starts_with("patch_")) << copy.id;
        // Six characters of "patch_" and twelve more.
        EXPECT_EQ(copy.id.size(), 18u);
        EXPECT_EQ(copy.type, original.type);
        EXPECT_EQ(copy.donor_record_id, original.donor_record_id);
        EXPECT_EQ(copy.pcg_file, original.pcg_file);
        EXPECT_EQ(copy.bank, original.bank);
        EXPECT_EQ(copy.slot, original.slot);
        EXPECT_EQ(copy.name, original.name);
        EXPECT_EQ(copy.notes, original.notes);
        EXPECT_EQ(copy.selected, original.selected);
        EXPECT_EQ(copy.target_slot, "");
    }
    EXPECT_NE(project.updated_at, STALE);
}

TEST(SelectionExport, ImportReadsCellsByHeaderName) {
    struct Expected {
        std::string donor;
        std::string type;
        bool selected;
        std::string name;
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<Expected> expected;
    };
    const std::string h = HEADER;
    // An absent or zero-length selected cell would count as yes, but one of blanks alone counts as
    // no, as does an unknown word. A blank type becomes Program and other types are trimmed. The
    // set cell is trimmed and matched without case, first against names and then against ids. Set
    // names are not trimmed, so " Spaced " can be reached only through its id.
    const Case cases[] = {
        {"header only", h, {}},
        {"empty file", "", {}},
        {"byte-order mark", "\xEF\xBB\xBF" + h + "yes,Program,Live,,,,A,\r\n", {{"d_live", "Program", true, "A"}}},
        {"selected words", h + "YES,,Live,,,,a,\r\n y ,,Live,,,,b,\r\nTrue,,Live,,,,c,\r\n1,,Live,,,,d,\r\n"
                               "Selected,,Live,,,,e,\r\nno,,Live,,,,f,\r\nmaybe,,Live,,,,g,\r\n,,Live,,,,h,\r\n"
                               "   ,,Live,,,,i,\r\n",
         {{"d_live", "Program", true, "a"}, {"d_live", "Program", true, "b"}, {"d_live", "Program", true, "c"},
          {"d_live", "Program", true, "d"}, {"d_live", "Program", true, "e"}, {"d_live", "Program", false, "f"},
          {"d_live", "Program", false, "g"}, {"d_live", "Program", true, "h"}, {"d_live", "Program", false, "i"}}},
        {"type cells", h + "yes,  ,Live,,,,a,\r\nyes, Combination ,Live,,,,b,\r\nyes,anything,Live,,,,c,\r\n",
         {{"d_live", "Program", true, "a"}, {"d_live", "Combination", true, "b"}, {"d_live", "anything", true, "c"}}},
        {"set by id, any case, trimmed", h + "yes,,  D_SHOW ,,,,a,\r\n", {{"d_show", "Program", true, "a"}}},
        {"name wins over id", h + "yes,,D_Live,,,,a,\r\n", {{"d_x", "Program", true, "a"}}},
        {"names differing in case: the later set", h + "yes,,DUO,,,,a,\r\n", {{"d_duo2", "Program", true, "a"}}},
        {"name with blanks only through its id", h + "yes,,Spaced,,,,a,\r\nyes,,d_spaced,,,,b,\r\n",
         {{"d_spaced", "Program", true, "b"}}},
        {"unknown set skipped", h + "yes,,Nobody,,,,a,\r\nyes,,Live,,,,b,\r\n", {{"d_live", "Program", true, "b"}}},
        {"any column order, unknown columns, short rows", "name,extra,donor_record\r\n x ,?,Live\r\ny\r\nz,,Live",
         {{"d_live", "Program", true, "x"}, {"d_live", "Program", true, "z"}}},
        {"blank lines skipped", "\r\n" + h + "\r\nyes,,Live,,,,a,\r\n\r\n", {{"d_live", "Program", true, "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        // The set "d_x" is named like the id of the set "Live".
        Project project = project_with_sets({{"d_live", "Live"}, {"d_show", "Show"}, {"d_duo1", "Duo"},
                                             {"d_duo2", "duo"}, {"d_spaced", " Spaced "}, {"d_x", "d_live"}});
        // The text is written as given, so the byte-order mark, the blank lines and the missing
        // last line ending all reach the reader.
        write_file(temp / "in.csv", c.text);
        std::vector<PatchSelection> added = import_selection_export(project, open_named_folder(temp.path()), "in.csv");
        // Stops the case on a wrong count, since the loop below indexes the expected rows by the
        // position of the added ones.
        ASSERT_EQ(added.size(), c.expected.size());
        for (std::size_t i = 0; i < added.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(added[i].donor_record_id, c.expected[i].donor);
            EXPECT_EQ(added[i].type, c.expected[i].type);
            EXPECT_EQ(added[i].selected, c.expected[i].selected);
            EXPECT_EQ(added[i].name, c.expected[i].name);
        }
        EXPECT_EQ(project.patches.size(), added.size());
        // Holds for the empty and header-only files too: an import that succeeds moves the time
        // even if it adds nothing.
        EXPECT_NE(project.updated_at, STALE);
    }
}

TEST(SelectionExport, AFailedImportLeavesTheProjectAlone) {
    TempDir temp;
    // The row names an existing set, so it would be added if the text were accepted. The byte E9
    // followed by a comma is not valid UTF-8.
    write_file(temp / "latin1.csv", std::string(HEADER) + "yes,,Live,,,,Caf\xE9,\r\n");
    std::filesystem::create_directory(temp / "list.csv");
    const Dir folder = open_named_folder(temp.path());
    struct Case {
        const char* name;
        std::string file;
        std::string type;
    };
    const Case cases[] = {
        {"missing file", "none.csv", "FileNotFoundError"},
        {"a folder", "list.csv", "IsADirectoryError"},
        {"not UTF-8", "latin1.csv", "UnicodeDecodeError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project project = project_with_sets({{"d_live", "Live"}});
        try {
            import_selection_export(project, folder, c.file);
            // Reached only if the import returns normally; without it, a case that raises no fault
            // would pass unnoticed.
            ADD_FAILURE() << "no fault";
        } catch (const EngineError& fault) {
            EXPECT_EQ(fault.type_name(), c.type);
        }
        EXPECT_TRUE(project.patches.empty());
        EXPECT_EQ(project.updated_at, STALE);
    }
}

TEST(SelectionExport, AFailedExportKeepsTheEarlierFile) {
    TempDir temp;
    write_file(temp / "keep" / "list.csv", "earlier");
    Project project = project_with_sets({{"d_live", "Live"}});
    project.patches.push_back(patch("p1", "d_live", "Keys"));
    // On POSIX, a folder without write permission lets no entry be created, renamed or removed in
    // it, while the file inside can still be read.
    std::filesystem::permissions(temp / "keep", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    {
        testkit::PermissionsEnforced enforced;
        EXPECT_THROW(export_selection_export(project, open_named_folder(temp / "keep"), "list.csv"), PermissionError);
    }
    // Removing entries needs write permission on the folder, so the rights are given back before
    // the test ends. EXPECT_THROW does not stop the test, so this line is reached even if the
    // check fails.
    std::filesystem::permissions(temp / "keep", std::filesystem::perms::owner_all);
    EXPECT_EQ(read_file(temp / "keep" / "list.csv"), "earlier");
}

}  // namespace
}  // namespace quorvex
