#include "core/pcg/export_verification.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/pcg_fixture.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_io.hpp"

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
    set.program_bank().count(4).names({"Grand Piano"});
    set.combination_bank().count(2).names({"Split"});
    auto& sdb1 = set.sdb1(6).list_name(0, "Live").slot(0, 0, {"Grand Piano", {1, 0, 0, 0}}).slot(0, 1, {"Split", {0, 0, 1, 0}});
    auto& sbk1 = set.sbk1(6)
                     .list_name(0, "Live")
                     .slot(0, 0, {.name = "Grand Piano", .type = 1, .bank = 0, .patch = 0})
                     .slot(0, 1, {.name = "Split", .type = 0, .bank = 0, .patch = 1});
    if (more) more(sdb1, sbk1);
}

// An SBK1 slot record holding only a name: its reference is blank.
Bytes named_blank_record(std::string_view name) {
    Bytes record = testkit::pcg_name_field(name);
    record.resize(542, 0);
    return record;
}

std::vector<std::string> checks_of(const PcgExportIntegrityResult& result) {
    std::vector<std::string> checks;
    for (const PcgIntegrityIssue& issue : result.issues) checks.push_back(issue.check);
    return checks;
}

struct Fault {
    std::string name;
    std::function<void(testkit::Sdb1Writer&, testkit::Sbk1Writer&)> lists;
    std::function<void(PcgFixture&)> arrange;
    std::function<void(Bytes&)> damage;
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
        {"cut chunk", {}, [](PcgFixture&) {}, [](Bytes& bytes) { bytes.resize(bytes.size() - 100); }, "chunk_layout"},
        {"bank chunk running past its container", {},
         [](PcgFixture& set) { set.combination_bank().count(2).declared_length(20000); }, [](Bytes&) {}, "chunk_layout"},
        {"stale presence bit", {},
         [](PcgFixture& set) {
             std::vector<std::uint32_t> words = set.div1();
             words[1] |= std::uint32_t{1} << (16 + 5);  // Program bank 5, which the file does not hold
             set.div1_words(words);
         },
         [](Bytes&) {}, "presence_bits"},
        {"missing presence bit", {},
         [](PcgFixture& set) {
             std::vector<std::uint32_t> words = set.div1();
             words[3] &= 0xFFFF;  // no Combination bank marked
             set.div1_words(words);
         },
         [](Bytes&) {}, "presence_bits"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        PcgFixture set(PcgModel::Duderu);
        clean_set(set, fault.lists);
        fault.arrange(set);
        Bytes bytes = set.bytes();
        fault.damage(bytes);
        const auto path = dir / "SET.PCG";
        write_file_atomic(path, bytes);

        const PcgExportIntegrityResult result = validate_exported_pcg(path);
        EXPECT_EQ(read_file_bytes(path), bytes);
        if (fault.check.empty()) {
            EXPECT_TRUE(result.passed);
            EXPECT_EQ(checks_of(result), std::vector<std::string>{});
            continue;
        }
        EXPECT_FALSE(result.passed);
        const auto checks = checks_of(result);
        EXPECT_NE(std::find(checks.begin(), checks.end(), fault.check), checks.end()) << result.to_dict().dump();
    }
}

TEST(ExportVerification, AMissingFileIsOneIssue) {
    testkit::TempDir dir;
    const auto result = validate_exported_pcg(dir / "none.PCG");
    EXPECT_FALSE(result.passed);
    ASSERT_EQ(checks_of(result), std::vector<std::string>{"pcg_exists"});
    EXPECT_EQ(result.issues[0].message, "Exported PCG does not exist: " + (dir / "none.PCG").string());
}

TEST(ExportVerification, SetListsAndPlannedSlotsAreCompared) {
    testkit::TempDir dir;
    PcgFixture set(PcgModel::Duderu);
    clean_set(set, [](testkit::Sdb1Writer& sdb1, testkit::Sbk1Writer& sbk1) {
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
    const auto result = validate_exported_pcg(path, plan, WriterFacts{false, {7}});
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
    EXPECT_EQ(dict["issueCount"], 8);
    EXPECT_EQ(dict["warnings"], 1);
    EXPECT_EQ(dict["errors"], 7);
}

}  // namespace
}  // namespace quorvex
