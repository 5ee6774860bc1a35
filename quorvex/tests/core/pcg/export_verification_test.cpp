/*
 * Builds Duderu .PCG images with the fixture kit, writes them to a temporary folder and checks
 * what validate_exported_pcg reports for them. One half starts from clean_set, which passes, and
 * injects a fault through the Set List writers, the fixture or the finished bytes. The other half
 * pairs exported_set with saved_set to show when a bank missing from the export may be looked up
 * in the user's own set. Findings are compared by their check names, and by message where the
 * exact slot matters.
 */
#include "core/pcg/export_verification.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/checks/pcg_check.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

using namespace export_verification;
using testkit::PcgFixture;
using testkit::PcgModel;

// A DUDERU set as an export writes it: index chunks, a Program and a Combination bank, Set List
// 0 in SDB1 and SBK1 with one slot for each.
// `more` adds to both Set List chunks.
void clean_set(PcgFixture& set, const std::function<void(testkit::Sdb1Writer&, testkit::Sbk1Writer&)>& more = {}) {
    set.index_chunks();
    // Four Programs but one name: slots 1 to 3 exist without a name, which the row for an empty
    // Program slot relies on.
    set.program_bank().count(4).names({"Grand Piano"});
    set.combination_bank().count(2).names({"Init Combi", "Split"});
    // The first and third reference bytes here match .type and .patch of the SBK1 records below:
    // {0, 0, 1, 0} and type 0, patch 1 both mean the Combination "Split". A slot changed in one
    // chunk must be changed in the other too, or the set is no longer clean.
    auto& sdb1 = set.sdb1(6).list_name(0, "Live").slot(0, 0, {"Grand Piano", {1, 0, 0, 0}}).slot(0, 1, {"Split", {0, 0, 1, 0}});
    auto& sbk1 = set.sbk1(6)
                     .list_name(0, "Live")
                     .slot(0, 0, {.name = "Grand Piano", .type = 1, .bank = 0, .patch = 0})
                     .slot(0, 1, {.name = "Split", .type = 0, .bank = 0, .patch = 1});
    // Rows without extra slots pass an empty function, and calling an empty std::function throws,
    // hence the test.
    if (more) more(sdb1, sbk1);
}

// An SBK1 slot record holding only a name: its reference is blank.
Bytes named_blank_record(std::string_view name) {
    Bytes record = testkit::pcg_name_field(name);
    // The bytes after the name field are filled with zeros up to the record's full length, which
    // is what leaves the reference blank.
    record.resize(542, 0);
    return record;
}

// The offset of the first chunk `tag` as the keyboard's reader finds it.
std::size_t offset_of(const Bytes& bytes, std::string_view tag) { return testkit::check_pcg(bytes).find(tag).offset; }

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    // The highest byte goes first: 0x0000FFFF is stored as 00 00 FF FF. The caller must leave room
    // for four bytes from `at`, as nothing is checked here.
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Keeps the order and the duplicates of the issues, so a test can compare the whole list as well
// as look for one name in it.
std::vector<std::string> checks_of(const PcgExportIntegrityResult& result) {
    std::vector<std::string> checks;
    for (const PcgIntegrityIssue& issue : result.issues) checks.push_back(issue.check);
    return checks;
}

// One row of the fault table. The three functions run at different stages: `lists` while the Set
// List chunks are written, `arrange` on the fixture once clean_set is done, and `damage` on the
// serialized bytes, where lengths and tags can be broken without the fixture writing them anew.
struct Fault {
    std::string name;
    std::function<void(testkit::Sdb1Writer&, testkit::Sbk1Writer&)> lists;
    // Called for every row, as is `damage`, so a row with nothing to do needs a lambda that does
    // nothing and not {}.
    std::function<void(PcgFixture&)> arrange;
    std::function<void(Bytes&)> damage;
    // The check that must be among the findings; empty means the file must pass with no finding at
    // all.
    std::string check;
};

TEST(ExportVerification, FindsEachInjectedFaultAndPassesACleanSet) {
    testkit::TempDir dir;
    const Fault faults[] = {
        {"clean", {}, [](PcgFixture&) {}, [](Bytes&) {}, ""},
        {"wrong checksum", {}, [](PcgFixture& set) { set.combination_bank().count(2).wrong_checksum(); }, [](Bytes&) {},
         "bank_checksum"},
        {"slot playing a missing Program",
         [](auto&, auto& sbk1) { sbk1.slot(1, 5, {.name = "Gone", .type = 1, .bank = 3, .patch = 0}); },
         [](PcgFixture&) {}, [](Bytes&) {}, "set_list_target"},
        {"slot playing past a bank's end",
         [](auto&, auto& sbk1) { sbk1.slot(1, 5, {.name = "Far", .type = 0, .bank = 0, .patch = 9}); },
         [](PcgFixture&) {}, [](Bytes&) {}, "set_list_target"},
        // A slot's two records must name one object, and that object must be the sound named.
        {"slot records playing two objects",
         [](auto& sdb1, auto& sbk1) {
             // SDB1 points at Program 3 and SBK1 at Program 2. The slot's name is the same in both
             // records, so comparing names alone would not tell them apart.
             sdb1.slot(0, 2, {"Bright Keys", {1, 0, 3, 6}});
             sbk1.slot(0, 2, {.name = "Bright Keys", .type = 1, .bank = 0, .patch = 2});
         },
         [](PcgFixture& set) { set.program_bank().count(4).names({"Grand Piano", "", "Bright Keys", "Bright Keys"}); },
         [](Bytes&) {}, "set_list_slot_records"},
        {"slot with a blank SDB1 record over a playing SBK1 record",
         [](auto& sdb1, auto& sbk1) {
             // Four zero bytes could also be read as type 0, bank 0, patch 0. Either way they
             // disagree with the SBK1 record, which plays Program 2.
             sdb1.slot(0, 2, {"Bright Keys", {0, 0, 0, 0}});
             sbk1.slot(0, 2, {.name = "Bright Keys", .type = 1, .bank = 0, .patch = 2});
         },
         [](PcgFixture& set) { set.program_bank().count(4).names({"Grand Piano", "", "Bright Keys"}); },
         [](Bytes&) {}, "set_list_slot_records"},
        {"named slot playing an Init Program",
         [](auto& sdb1, auto& sbk1) {
             // Both records agree on Program 1, so comparing them finds nothing; what gives the
             // fault away is the object they point at.
             sdb1.slot(0, 2, {"Kalimba Split", {1, 0, 1, 6}});
             sbk1.slot(0, 2, {.name = "Kalimba Split", .type = 1, .bank = 0, .patch = 1});
         },
         [](PcgFixture& set) { set.program_bank().count(4).names({"Grand Piano", "Init Program"}); },
         [](Bytes&) {}, "set_list_slot_object"},
        {"named slot playing an empty Program slot",
         [](auto& sdb1, auto& sbk1) {
             // Patch 3 is within the bank's four Programs, so the target exists and both records
             // agree on it. The finding has to come from the Program having no name to match the
             // slot's.
             sdb1.slot(0, 2, {"Kalimba Split", {1, 0, 3, 6}});
             sbk1.slot(0, 2, {.name = "Kalimba Split", .type = 1, .bank = 0, .patch = 3});
         },
         [](PcgFixture&) {}, [](Bytes&) {}, "set_list_slot_object"},
        {"cut chunk", {}, [](PcgFixture&) {}, [](Bytes& bytes) { bytes.resize(bytes.size() - 100); }, "chunk_heads"},
        {"bank chunk running past its container", {},
         [](PcgFixture& set) { set.combination_bank().count(2).declared_length(20000); }, [](Bytes&) {}, "chunk_heads"},
        // The heads of the Set List chunk as a tool may leave them: its size, its tag.
        {"Set List chunk running past its container", {}, [](PcgFixture&) {},
         [](Bytes& bytes) { put_u32(bytes, offset_of(bytes, "SDB1") + 4, 0x80000000u); }, "chunk_heads"},
        {"Set List chunk too short for its records", {}, [](PcgFixture&) {},
         [](Bytes& bytes) { put_u32(bytes, offset_of(bytes, "SDB1") + 4, 0x0000FFFFu); }, "chunk_heads"},
        {"unreadable chunk tag", {}, [](PcgFixture&) {},
         [](Bytes& bytes) {
             // The offset is looked up while the tag still reads SDB1; after the next line a
             // search for that tag would no longer find this chunk.
             const std::size_t at = offset_of(bytes, "SDB1");
             bytes[at] = bytes[at + 1] = 0xFF;
         },
         "chunk_heads"},
        {"index saying it holds Set Lists it does not", {},
         [](PcgFixture& set) {
             std::vector<std::uint32_t> words = set.div1();
             // The mask clears the second-highest byte before 1 is put there, and the other three
             // bytes keep their values.
             words[9] = (words[9] & 0xFF00FFFFu) | 0x00010000u;  // byte 1 of the Global word marks SLS1
             set.div1_words(words);
         },
         [](Bytes&) {}, "presence_bits"},
        {"stale presence bit", {},
         [](PcgFixture& set) {
             std::vector<std::uint32_t> words = set.div1();
             // Bank n is marked by bit 16 + n, so bank 5 is bit 21. The bits of the banks the file
             // does hold stay set.
             words[1] |= std::uint32_t{1} << (16 + 5);  // Program bank 5, which the file does not hold
             set.div1_words(words);
         },
         [](Bytes&) {}, "presence_bits"},
        {"missing presence bit", {},
         [](PcgFixture& set) {
             std::vector<std::uint32_t> words = set.div1();
             // Clears the upper 16 bits, where the bank marks are, and keeps the lower half of the
             // word.
             words[3] &= 0xFFFF;  // no Combination bank marked
             set.div1_words(words);
         },
         [](Bytes&) {}, "presence_bits"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // A new fixture for each row, so that no fault carries over into the next.
        PcgFixture set(PcgModel::Duderu);
        clean_set(set, fault.lists);
        fault.arrange(set);
        // The bytes must be taken after `arrange`, which still works on the fixture, and before
        // `damage`, which works on them.
        Bytes bytes = set.bytes();
        fault.damage(bytes);
        const auto path = dir / "SET.PCG";
        write_file_atomic(path, bytes);

        const PcgExportIntegrityResult result = validate_exported_pcg(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename());
        // Validation must leave the file as it was, even when it finds faults, so the comparison
        // is with the damaged bytes.
        EXPECT_EQ(read_file_bytes(path), bytes);
        if (fault.check.empty()) {
            EXPECT_TRUE(result.passed);
            EXPECT_EQ(checks_of(result), std::vector<std::string>{});
            continue;
        }
        EXPECT_FALSE(result.passed);
        const auto checks = checks_of(result);
        // Looks for the expected check among the findings instead of comparing the list, since one
        // fault may lead to several findings.
        EXPECT_NE(std::find(checks.begin(), checks.end(), fault.check), checks.end()) << result.to_dict().dump();
    }
}

TEST(ExportVerification, AMissingFileIsOneIssue) {
    testkit::TempDir dir;
    const auto result = validate_exported_pcg(quorvex::testkit::open_recorded_folder(dir.path()), "none.PCG");
    EXPECT_FALSE(result.passed);
    // Stops the test when the list differs, because the next line reads the first issue.
    ASSERT_EQ(checks_of(result), std::vector<std::string>{"pcg_exists"});
    EXPECT_EQ(result.issues[0].message, "Exported PCG does not exist: " + (dir / "none.PCG").string());
}

TEST(ExportVerification, SetListsAndPlannedSlotsAreCompared) {
    testkit::TempDir dir;
    PcgFixture set(PcgModel::Duderu);
    clean_set(set, [](testkit::Sdb1Writer& sdb1, testkit::Sbk1Writer& sbk1) {
        // List 5 gets different list names and slot names in the two chunks, for the two name_sync
        // checks. Slot 0 of list 3 is named in both with a blank reference, for
        // named_slot_blank_reference.
        sdb1.list_name(5, "Live").slot(5, 3, {"Bass", {1, 0, 0, 0}}).slot(3, 0, {"Named", {0, 0, 0, 0}});
        sbk1.list_name(5, "Live 2").slot(5, 3, {.name = "Bas", .type = 1, .bank = 0, .patch = 0});
        sbk1.slot_record(3, 0, named_blank_record("Named"));
    });
    const auto path = set.write(dir / "SET.PCG");

    PlanFacts plan;
    plan.object_allocations = {{"Blocked", "no_capacity"}};
    plan.patch_references = {
        {5, 3, "Bass", "01 00 00 00", "transplanted", ""},
        {3, 9, "Blocked", "00 00 00 00", "no_capacity", "why"},
        {3, 10, "Rom", "00 00 00 00", "rom_reference", ""},
        {12, 0, "Lost", "00 00 00 00", "", "detail text"},
    };
    const auto result = validate_exported_pcg(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename(),
                                              plan, WriterFacts{false, {7}});
    // The list is compared in full, so order counts too, and the indexed checks below depend on
    // it. The four planned references lead to two blank_set_list_reference findings: the first is
    // a warning, the second carries the plan's "detail text".
    EXPECT_EQ(checks_of(result),
              (std::vector<std::string>{"sbk1_mirrored", "blank_set_list_reference", "blank_set_list_reference",
                                        "named_slot_blank_reference", "set_list_name_sync", "set_list_slot_name_sync",
                                        "set_list_pair", "set_list_pair"}))
        << result.to_dict().dump();
    EXPECT_EQ(result.issues[1].level, "warning");
    EXPECT_EQ(result.issues[2].detail, "detail text");
    EXPECT_EQ(result.issues[4].message, "Set List 005 name mismatch: SDB1='Live' SBK1='Live 2'");
    EXPECT_EQ(result.issues[5].message, "Set List 005 slot 003 name mismatch: SDB1='Bass' SBK1='Bas'");
    EXPECT_EQ(result.issues[6].message, "Set List 007 is missing from SDB1 or SBK1.");
    const Json dict = result.to_dict();
    // Eight issues in all: one warning and seven errors.
    EXPECT_EQ(dict["issueCount"], 8);
    EXPECT_EQ(dict["warnings"], 1);
    EXPECT_EQ(dict["errors"], 7);
}

// A set added into the user's saved set: its own banks, and the saved set's for the banks it leaves out.
struct Slot {
    std::size_t index;
    testkit::Sbk1Slot slot;
};

// A set added into, as exported: the one Program and the one Combination bank it changed, Set
// List 0 playing them, and `more` slots of Set List 1.
Bytes exported_set(const std::vector<Slot>& more, bool wrong_checksum = false) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank().count(4).names({"Grand Piano"});
    // Held by reference so that the checksum can be spoilt in the same bank below.
    auto& combinations = set.combination_bank().count(2).names({"Init Combi", "Split"});
    if (wrong_checksum) combinations.wrong_checksum();
    set.sdb1(2).list_name(0, "Live").slot(0, 0, {"Grand Piano", {1, 0, 0, 0}}).slot(0, 1, {"Split", {0, 0, 1, 0}});
    auto& sbk1 = set.sbk1(2)
                     .list_name(0, "Live")
                     .slot(0, 0, {.name = "Grand Piano", .type = 1, .bank = 0, .patch = 0})
                     .slot(0, 1, {.name = "Split", .type = 0, .bank = 0, .patch = 1});
    // The extra slots go into SBK1 alone; nothing is written to SDB1 for list 1. The cases that
    // expect no finding show that this in itself raises none.
    for (const Slot& slot : more) sbk1.slot(1, slot.index, slot.slot);
    return set.bytes();
}

// The user's saved set: INT-A and INT-B of 4 Programs, a Combination bank of 16.
Bytes saved_set() {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank().count(4).names({"Grand Piano"});
    // The second Program bank becomes INT-B. A slot playing its Program 2 is held because 2 is
    // below the count of 4, though the one name given here belongs to Program 0.
    set.program_bank().count(4).names({"Left Out"});
    // Sixteen Combinations against two in the exported bank: patch 9 exists here but not in the
    // export, which shows which of the two banks is asked.
    set.combination_bank().count(16).names({"Split"});
    return set.bytes();
}

// Picks out the findings on slot targets, whose messages name the slot and the object it plays.
std::vector<std::string> slot_messages(const PcgExportIntegrityResult& result) {
    std::vector<std::string> messages;
    for (const PcgIntegrityIssue& issue : result.issues)
        if (issue.check == "set_list_target") messages.push_back(issue.message);
    return messages;
}

TEST(ExportVerification, ABankLeftOutCountsOnlyWhereTheSavedSetHoldsTheSlot) {
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        bool saved;
        std::vector<std::string> left;  // the slot findings after
    };
    const testkit::Sbk1Slot left_out{.name = "Left Out", .type = 1, .bank = 1, .patch = 2};
    const Case cases[] = {
        {"a bank left out that the saved set holds", {{5, left_out}}, true, {}},
        {"past the end of the saved set's bank",
         {{5, {.name = "Far", .type = 1, .bank = 1, .patch = 7}}},
         true,
         {"Set List 001 slot 005 (Far) plays Program INT-B 007, which the file does not hold."}},
        {"a bank neither file holds",
         {{5, {.name = "Gone", .type = 1, .bank = 3, .patch = 0}}},
         true,
         {"Set List 001 slot 005 (Gone) plays Program INT-D 000, which the file does not hold."}},
        // The shipped bank replaces the saved one, however long that was.
        {"past the end of a bank the file ships",
         {{5, {.name = "Wide", .type = 0, .bank = 0, .patch = 9}}},
         true,
         {"Set List 001 slot 005 (Wide) plays Combination INT-A 009, which the file does not hold."}},
        {"a slot nobody holds after one the saved set holds",
         {{5, left_out}, {6, {.name = "Gone", .type = 1, .bank = 3, .patch = 0}}},
         true,
         {"Set List 001 slot 006 (Gone) plays Program INT-D 000, which the file does not hold."}},
        {"no saved set to look in",
         {{5, left_out}},
         false,
         {"Set List 001 slot 005 (Left Out) plays Program INT-B 002, which the file does not hold."}},
    };
    testkit::TempDir dir;
    const auto saved = dir / "MINE.PCG";
    write_file_atomic(saved, saved_set());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "Added.PCG";
        write_file_atomic(path, exported_set(c.slots));
        // Without a saved set every case must fail; otherwise a later pass would not prove that
        // the saved set made the difference.
        ASSERT_FALSE(validate_exported_pcg(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename()).passed);
        // gone.PCG is never written, so the last case passes a path with no file behind it and
        // must get the same finding as with no saved set.
        const PcgExportIntegrityResult result =
            validate_exported_pcg(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename(),
                                  std::nullopt, std::nullopt, c.saved ? saved : dir / "gone.PCG");
        EXPECT_EQ(slot_messages(result), c.left) << result.to_dict().dump();
        EXPECT_EQ(result.passed, c.left.empty());
        // The total must equal the number of slot findings, so that a finding of another kind
        // cannot go unnoticed.
        EXPECT_EQ(result.issues.size(), c.left.size());
    }
}

TEST(ExportVerification, ASavedSetChangesOnlyTheSlotFindings) {
    testkit::TempDir dir;
    const auto saved = dir / "MINE.PCG";
    write_file_atomic(saved, saved_set());
    const auto path = dir / "Added.PCG";
    write_file_atomic(path, exported_set({{5, {.name = "Left Out", .type = 1, .bank = 1, .patch = 2}},
                                          {6, {.name = "Gone", .type = 1, .bank = 3, .patch = 0}}},
                                         true));
    const auto checks = [](const PcgExportIntegrityResult& result) {
        std::vector<std::string> out;
        for (const PcgIntegrityIssue& issue : result.issues) out.push_back(issue.check);
        return out;
    };
    const PcgExportIntegrityResult alone = validate_exported_pcg(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename());
    const PcgExportIntegrityResult with_saved = validate_exported_pcg(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename(),
                                                                      std::nullopt, std::nullopt, saved);
    // The check names stay equal because one slot finding replaces another. Alone, both slots lack
    // a target but just slot 005 is reported; with the saved set slot 005 is held, and slot 006 is
    // reported in its place.
    EXPECT_EQ(checks(with_saved), checks(alone));
    EXPECT_EQ(slot_messages(alone),
              std::vector<std::string>{"Set List 001 slot 005 (Left Out) plays Program INT-B 002, which the file does not hold."});
    EXPECT_EQ(slot_messages(with_saved),
              std::vector<std::string>{"Set List 001 slot 006 (Gone) plays Program INT-D 000, which the file does not hold."});
    EXPECT_FALSE(with_saved.passed);

    // A checksum error fails the file whatever the saved set holds.
    write_file_atomic(path, exported_set({}, true));
    EXPECT_FALSE(validate_exported_pcg(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename(),
                                       std::nullopt, std::nullopt, saved).passed);
}

}  // namespace
}  // namespace quorvex
