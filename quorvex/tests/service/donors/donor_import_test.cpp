/*
 * Tests the helpers behind a donor import one by one, without a service host: the words for a
 * fault, the choice of the set's folder, and the notes about .PCG files, sample files and empty
 * pages. The table tests run each row under its own trace name, so a failure tells which row
 * broke. The folder tests share a fixture whose logger writes into its temp folder, which lets
 * them read back what was logged. The tests of notes build their facts in memory and compare whole
 * lists, so the order of the notes counts as well as their text.
 */
#include "service/donors/donor_import.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/sets/intake_issues.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "persistence/sqlite_db.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/log/json_logging.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

// A kind of ValueError under a name of its own. The end of the first test expects it not to count
// as a refusal, which shows that descending from ValueError is not enough.
QUORVEX_FAULT(NotEnoughSpaceLike, ValueError)
// The copy's not-enough-space fault, told apart by its type name.
class SpaceFault : public ValueError {
public:
    using ValueError::ValueError;
    // This name is what sets the class apart from other kinds of ValueError: its message is kept,
    // while UnicodeDecodeError, also a value fault in the table below, gets general words.
    const char* type_name() const noexcept override { return "NotEnoughSpace"; }
};

TEST(ImportFailureWords, RefusalsKeepTheirSentenceAndAccidentsGetWords) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        // An empty optional means that import_failure_words has no words of its own for the fault,
        // which is different from an empty sentence.
        std::optional<std::string> expected;
    };
    // Similar faults can end differently. EACCES from a file gets words about the set, while the
    // engine's own PermissionError gets none. EIO from a filesystem error gets words too, but the
    // same EIO under a database fault gets none, and a full disk under /data/plexa.db is told with
    // the folder /data.
    const Case cases[] = {
        {"refusal", [] { throw ValueError("Choose the set's folder."); }, "Choose the set's folder."},
        {"not enough space", [] { throw SpaceFault("There is not enough free space."); },
         "There is not enough free space."},
        {"derived value fault", [] { throw UnicodeDecodeError("bad bytes"); }, unexpected_words("Live")},
        {"sign in", [] { throw AuthError("Not signed in."); }, "Not signed in."},
        {"permission from a file", [] { throw_os_error(EACCES, "/Sets/Live/LIVE.PCG"); },
         os_error_words(OsError{EACCES, std::nullopt, ""}, "Live")},
        {"engine's own permission fault", [] { throw PermissionError("Only the owner may do that."); }, std::nullopt},
        {"missing file", [] { throw_os_error(ENOENT, "/Sets/Live/LIVE.PCG"); },
         os_error_words(OsError{ENOENT, std::nullopt, ""}, "Live")},
        {"disk full", [] { throw_os_error(ENOSPC); }, os_error_words(OsError{ENOSPC, std::nullopt, ""}, "Live")},
        {"filesystem error",
         [] { throw fs::filesystem_error("x", "/y", std::error_code(EIO, std::system_category())); },
         os_error_words(OsError{EIO, std::nullopt, ""}, "Live")},
        {"project database on a full disk",
         [] { throw_database_fault(SQLITE_FULL, 0, "database or disk is full", "/data/plexa.db"); },
         disk_filled_up_message("/data")},
        {"project database on a drive gone",
         [] { throw_database_fault(SQLITE_IOERR_WRITE, EIO, "disk I/O error", "/data/plexa.db"); }, std::nullopt},
        {"key fault", [] { throw KeyError::missing("name"); }, unexpected_words("Live")},
        {"plain exception", [] { throw std::runtime_error("boom"); }, unexpected_words("Live")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Each case throws its real type and the handler catches it by reference to the base
            // class, so import_failure_words still sees the exact type. FAIL returns from the
            // test, so a case that throws nothing also ends the cases after it.
            c.raise();
            FAIL() << "no fault";
        } catch (const std::exception& exc) {
            EXPECT_EQ(import_failure_words(exc, "Live"), c.expected);
        }
    }
    EXPECT_FALSE(is_import_refusal(NotEnoughSpaceLike("x")));
    EXPECT_TRUE(is_import_refusal(ValueError("x")));
}

class DonorRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_.propagate = false;
        // The log lies in the test's own temp folder, so log_text reads only what this test wrote.
        log_.handler = std::make_shared<RotatingFileHandler>(open_named_folder(dir_.path()), "engine.log",
                                                             dir_ / "engine.log", 1 << 20, 1);
    }
    // A log that was never created reads as empty text, so a test may ask for it even when nothing
    // was logged.
    std::string log_text() { return fs::exists(dir_ / "engine.log") ? testkit::read_file(dir_ / "engine.log") : ""; }
    // The set's folder for the folder `selected`, opened as an import opens it.
    fs::path root_for(const fs::path& selected) { return resolve_donor_root(selected, open_named_folder(selected), log_).path; }

    // Declared before log_, so it is destroyed after it: the logger goes first, while the folder
    // with its log file still exists.
    TempDir dir_;
    Logger log_{"test.donor_root"};
};

TEST_F(DonorRootTest, TakesTheParentOrGrandparentThatHoldsThePcg) {
    // The answers are compared as exact paths, so links in the temp folder's own path are resolved
    // first.
    const fs::path sets = fs::canonical(dir_.path()) / "Sets";
    write_file(sets / "Live" / "LIVE.PCG", "KORG");
    write_file(sets / "Live" / "Samples" / "Drums" / "Kicks" / "k.KSF", "x");
    write_file(sets / "Deep" / "Inner" / "OTHER.pcg", "KORG");
    // A folder with a .PCG name. It must not pass for a set file, or the choice of Samples beside
    // it would climb to Named.
    fs::create_directories(sets / "Named" / "LIVE.PCG");
    fs::create_directories(sets / "Named" / "Samples");

    struct Case {
        const char* name;
        fs::path selected;
        fs::path expected;
    };
    // The search climbs two levels at most. From Drums it tries Samples, then Live, and finds
    // LIVE.PCG. From Kicks it tries Drums and Samples, finds nothing, and keeps Kicks, although
    // Live is just one level further up. A .PCG that lies only below the choice, as in Deep, does
    // not move it either.
    const Case cases[] = {
        {"pcg only below", sets / "Deep", sets / "Deep"},
        {"parent", sets / "Live" / "Samples", sets / "Live"},
        {"grandparent", sets / "Live" / "Samples" / "Drums", sets / "Live"},
        {"too far", sets / "Live" / "Samples" / "Drums" / "Kicks", sets / "Live" / "Samples" / "Drums" / "Kicks"},
        {"folder named like a pcg", sets / "Named" / "Samples", sets / "Named" / "Samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(root_for(c.selected), c.expected);
    }
    const std::string text = log_text();
    // Looks for one run of text with both paths in it, so the entry must pair the chosen folder
    // with the folder that was really used.
    EXPECT_NE(text.find("\"event\": \"donor_root_resolved\", \"selected\": \"" + (sets / "Live" / "Samples").string() +
                        "\", \"resolved\": \"" + (sets / "Live").string() + "\""),
              std::string::npos)
        << text;
}

TEST_F(DonorRootTest, NeverClimbsIntoTheHomeFolderOrPastAnUnreadableParent) {
    const fs::path root = fs::canonical(dir_.path());
    const fs::path home = root / "home";
    // The .PCG lies in the home folder itself, so climbing one level from Chosen would find it.
    // Only the rule about the home folder keeps the answer at Chosen.
    write_file(home / "ROOT.PCG", "KORG");
    fs::create_directories(home / "Chosen");
    const char* old_home = std::getenv("HOME");
    // Copied at once, because setenv may overwrite or free the text that getenv pointed to.
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(root_for(home / "Chosen"), home / "Chosen");
    // HOME belongs to the whole process, so it is put back for the tests that follow. If it was
    // not set before, it is removed, not left as an empty string.
    if (old_home) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");

    // An unreadable parent counts as holding no .PCG; the grandparent is tested next.
    write_file(root / "Set" / "SET.PCG", "KORG");
    fs::create_directories(root / "Set" / "Locked" / "Chosen");
    // With only the execute bit, Locked can be passed through to reach Chosen, but its contents
    // cannot be listed.
    fs::permissions(root / "Set" / "Locked", fs::perms::owner_exec);
    fs::path answer;
    {
        // The guard has a block of its own so that it covers just this call and ends before the
        // permissions are restored.
        testkit::PermissionsEnforced enforced;
        answer = root_for(root / "Set" / "Locked" / "Chosen");
    }
    // Restored before the answer is checked, so the temp folder can be cleaned up whatever the
    // outcome.
    fs::permissions(root / "Set" / "Locked", fs::perms::owner_all);
    EXPECT_EQ(answer, root / "Set");
    // A folder that does not exist counts as one without a .PCG and raises nothing.
    EXPECT_FALSE(has_pcg(root / "Nowhere", true));
    EXPECT_TRUE(has_pcg(root / "Set", false));
}

// A folder above the one chosen that cannot be looked at is told in the system's plain words, never
// quoting the path the user typed (a password pasted there stays out of replies and logs).
TEST_F(DonorRootTest, AFolderAboveTheChosenOneThatCannotBeLookedAtIsToldWithoutItsPath) {
    // The name has 8 + 300 = 308 characters, more than the 255 that common filesystems allow, so
    // looking at it fails with ENAMETOOLONG. The word at its start is the marker searched for in
    // the message and in the log.
    const std::string typed = "hunter2-" + std::string(300, 'x');
    const fs::path chosen = fs::canonical(dir_.path()) / typed / "Chosen";
    try {
        // The chosen folder itself could not be opened either: none is held.
        (void)resolve_donor_root(chosen, Dir(), log_);
        ADD_FAILURE() << "nothing thrown";
    } catch (const FileError& fault) {
        EXPECT_EQ(fault.error_number(), ENAMETOOLONG);
        EXPECT_EQ(std::string(fault.what()).find("hunter2"), std::string::npos) << fault.what();
    }
    EXPECT_EQ(log_text().find("hunter2"), std::string::npos);
}

TEST(SiblingPcgNotes, TwinsCompanionsAndSetsSideBySide) {
    // Files that hold only Set Lists get a non-zero count.
    const auto counts = [](const std::string& name) -> long { return name.find("SL") != std::string::npos ? 4 : 0; };
    struct Case {
        const char* name;
        // Filled by position in the rows below: the folder's name, its .PCG files, the file in
        // use, the twins, the companion that holds the Set Lists, and the keyboard.
        SiblingPcgFacts facts;
        std::vector<std::string> expected;
    };
    // In the third row the companion gets a note of its own but still counts among the 3 files,
    // and only OTHER.PCG is offered for import. In the last row b_SL.PCG is given first yet named
    // second: the names are sorted, with capitals before small letters.
    const Case cases[] = {
        {"one pcg", {"Live", {"LIVE.PCG"}, "LIVE.PCG", {}, "", "nautilus"}, {}},
        {"twins", {"Live", {"LIVE_N.PCG", "LIVE_D.PCG"}, "LIVE_D.PCG", {"LIVE_D.PCG", "LIVE_N.PCG"}, "", "duderu"},
         {"'Live' holds a Duderu and a Nautilus copy of the same set. Plexa Studio uses LIVE_D.PCG while you build "
          "for a Duderu, and the other copy when you choose the other keyboard."}},
        {"companion and a third set", {"Live", {"LIVE.PCG", "LIVE_SL.PCG", "OTHER.PCG"}, "LIVE.PCG", {}, "LIVE_SL.PCG",
                                       "nautilus"},
         {"LIVE_SL.PCG holds the Set Lists for the sounds of LIVE.PCG. Plexa Studio reads them together, as the "
          "keyboard does when both are loaded.",
          "'Live' holds 3 .PCG files side by side. Plexa Studio shows the sounds of LIVE.PCG; to use OTHER.PCG, give "
          "each .PCG its own folder and import that folder."}},
        {"two set-list-only files", {"Live", {"b_SL.PCG", "LIVE.PCG", "B_SL.PCG"}, "LIVE.PCG", {}, "", "nautilus"},
         {"B_SL.PCG, b_SL.PCG holds only Set Lists. Plexa Studio shows the Set Lists of LIVE.PCG, which has its own, "
          "and does not read these."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts come from the function passed in, so the test decides which files hold Set
        // Lists by their names alone.
        EXPECT_EQ(sibling_pcg_notes(c.facts, counts), c.expected);
    }
    EXPECT_EQ(set_lists_without_sounds_note("LIVE.PCG", 12),
              "LIVE.PCG holds Set Lists but none of the Programs or Combinations their 12 slot(s) play, so Plexa "
              "Studio cannot bring those sounds. Import the set that holds them.");
}

TEST(SampleFileNotes, UnreadableFilesAndSamplesWithoutKsc) {
    // The 2 is the number of warnings that count, not of all warnings: the first row has three,
    // and "Skipped c.txt" is not one of them.
    const std::string unreadable2 =
        "2 file(s) of 'Live' could not be read, so sounds that use them may be silent or wrong. Check that the set's "
        "folder is complete and readable, then import it again.";
    const std::string no_ksc =
        "'Live' has sample files but no .KSC file, the file the keyboard loads them with, so sounds that use them may "
        "be silent. Import the folder that holds the set's .KSC file too.";
    struct Case {
        const char* name;
        std::vector<std::string> warnings;
        int ksc, kmp, ksf;
        // When the set is already known to be incomplete, the note about the missing .KSC is held
        // back. The same 3 .KSF files bring it when this is false and bring nothing when it is
        // true.
        bool already_incomplete;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"two of three warnings count",
         {"Could not hash a.KSF", "Could not inspect b.KMP", "Skipped c.txt"}, 1, 0, 0, false, {unreadable2}},
        {"prefix must lead, case counts",
         {"could not hash a", " Could not hash b", "x Could not inspect c"}, 1, 0, 0, false, {}},
        {"samples without ksc", {}, 0, 0, 3, false, {no_ksc}},
        {"already incomplete", {}, 0, 0, 3, true, {}},
        {"ksc present", {}, 1, 2, 3, false, {}},
        {"no samples at all", {}, 0, 0, 0, false, {}},
        {"both, unreadable first", {"Could not hash a", "Could not hash b"}, 0, 1, 0, false, {unreadable2, no_ksc}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DonorRecord donor;
        donor.name = "Live";
        donor.warnings = c.warnings;
        // Only the number of entries matters to these notes, so the lists are filled with blank
        // ones.
        donor.ksc_files.edit().resize(static_cast<std::size_t>(c.ksc));
        donor.kmp_files.edit().resize(static_cast<std::size_t>(c.kmp));
        donor.ksf_files.edit().resize(static_cast<std::size_t>(c.ksf));
        EXPECT_EQ(sample_file_notes(donor, c.already_incomplete), c.expected);
    }
}

TEST(EmptyPagesNotes, NothingToPlaceOrNoSetLists) {
    auto bank = [](const char* type) {
        PcgBankMap map;
        map.object_type = type;
        return map;
    };
    // Builds a list of two slots. The first matches the empty slot in all five values, and the
    // second differs from it only by a name, and only when assigned is true. A name alone is thus
    // enough to make a slot count as used.
    auto set_list = [](bool assigned) {
        PcgSetListMap list;
        PcgSetListSlot slot;
        slot.ref_type = SBK1_EMPTY_SLOT[0];
        slot.ref_bank_index = SBK1_EMPTY_SLOT[1];
        slot.ref_patch_number = SBK1_EMPTY_SLOT[2];
        slot.color = SBK1_EMPTY_SLOT[3];
        slot.volume = SBK1_EMPTY_SLOT[4];
        list.slots.push_back(slot);
        // The first slot was copied into the list before this, so it keeps its empty name.
        if (assigned) slot.name = "Opener";
        list.slots.push_back(slot);
        return list;
    };
    PcgInventory kits;
    kits.bank_maps = {bank("Drum Kit"), bank("Wave Sequence")};
    kits.set_list_bank_maps = {set_list(false)};
    PcgInventory programs;
    programs.bank_maps = {bank("Drum Kit"), bank("Program")};
    programs.set_list_bank_maps = {set_list(false)};
    PcgInventory companion;
    companion.set_list_bank_maps = {set_list(false), set_list(true)};

    // The first inventory is the .PCG itself, the second the one whose Set Lists are shown. With
    // neither Programs nor used slots there is a single note, and the one about missing Set Lists
    // is not added to it.
    EXPECT_EQ(empty_pages_notes("KITS.PCG", kits, kits), std::vector<std::string>{nothing_to_place_note("KITS.PCG")});
    EXPECT_EQ(empty_pages_notes("LIVE.PCG", programs, programs),
              std::vector<std::string>{no_set_lists_note("LIVE.PCG")});
    // The programs file has only empty slots, but the companion has a used one, and that is enough
    // to drop the note.
    EXPECT_TRUE(empty_pages_notes("LIVE.PCG", programs, companion).empty());
    // A file without any banks gets no note either, as long as one of its Set List slots is used.
    EXPECT_TRUE(empty_pages_notes("SL.PCG", companion, companion).empty());
}

}  // namespace
}  // namespace quorvex
