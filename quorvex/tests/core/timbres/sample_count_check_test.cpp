/*
 * Tests which placed sounds make a build link the User Sample Banks of their own set, and so
 * whether the number check before the copy runs. One fixture writes two small sets into a
 * temporary folder, turns them into donor records and lets a test add sounds to the project. The
 * checks then judge that project, partly by its text fields and partly by whether a script is
 * really on disk. A sound that links its set's banks turns the check off, and so do some build
 * modes and an output in add mode.
 */
#include "core/timbres/sample_count_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/sets/own_set.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

constexpr const char* kBankA = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40aa";
constexpr const char* kBankB = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40bb";

// Two sets: "single" with one User Sample Bank, "multi" whose two UserBank scripts load two.
struct TwoSets {
    // Declared first so that the folder outlives the members whose paths point into it: members
    // are destroyed in reverse order.
    TempDir temp;
    Project project;
    fs::path script;  // an existing .KSC of the single-bank set

    TwoSets() {
        write_file(temp / "SINGLE" / "SINGLE_UserBank.KSC", std::string("#KORG Script\n#uuid:") + kBankA + "\n");
        script = temp / "SINGLE" / "SINGLE.KSC";
        write_file(script, "#KORG Script\n");
        write_file(temp / "MULTI" / "b" / "MULTI_UserBank.KSC", std::string("uuid:") + kBankB + "\n");
        write_file(temp / "MULTI" / "A" / "MULTI_UserBank.KSC", std::string("uuid:") + kBankA + "\n");
        // Names bank B again in capitals. If ids were compared as written, MULTI would count three
        // banks instead of two.
        write_file(temp / "MULTI" / "C" / "MULTI_UserBank.KSC", std::string("uuid:") + "3F2A9C4E-1B7D-4E5F-9A8B-0C1D2E3F40BB\n");
        project.donor_records = {testkit::donor_record_for(temp / "SINGLE", "single"),
                                 testkit::donor_record_for(temp / "MULTI", "multi")};
    }

    // An empty slot stands for a sound that is not placed. The returned reference points into
    // project.patches and may dangle after the next call, as push_back can move the vector, so
    // callers change a field in the same statement.
    PatchSelection& place(const std::string& set, std::vector<std::string> files, const std::string& slot = "U-A 000") {
        PatchSelection patch;
        patch.id = "p" + std::to_string(project.patches.size());
        patch.type = "Program";
        patch.donor_record_id = set;
        patch.target_slot = slot;
        patch.required_file_paths = std::move(files);
        project.patches.push_back(patch);
        return project.patches.back();
    }
};

TEST(SampleCountCheck, LibraryBankIdsAndMultiLibrarySources) {
    TwoSets sets;
    // Ordered by the lower-cased script paths: A, b, C; the upper-case copy of bank B is the same.
    EXPECT_EQ(library_bank_ids(sets.project.donor_records[1]), (std::vector<std::string>{kBankA, kBankB}));
    EXPECT_FALSE(is_multi_library(sets.project.donor_records[0]));
    EXPECT_TRUE(is_multi_library(sets.project.donor_records[1]));

    sets.place("single", {});
    sets.place("multi", {}, "").selected = true;  // not placed
    EXPECT_TRUE(multi_library_sources(sets.project).empty());
    // Two sounds of one set must give one source, and the donor id "gone", which has no record,
    // must give none.
    sets.place("multi", {});
    sets.place("multi", {});
    sets.place("gone", {});
    const auto sources = multi_library_sources(sets.project);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]->id, "multi");
}

TEST(SampleCountCheck, ModesAndAddMode) {
    TwoSets sets;
    // This script does not exist, so the sound links nothing and the mode alone decides each case
    // below.
    sets.place("single", {(sets.temp / "missing.KSC").string()});
    struct Case {
        const char* mode;
        bool expected;
    };
    // Modes are trimmed and compared without regard to case, and an empty one runs the check. The
    // whole word must match, so "standard-ish" does not pass.
    const Case cases[] = {{"standard", true}, {" Standard ", true}, {"EXPERIMENTAL", true}, {"", true},
                          {"fast", false},    {"standard-ish", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(precopy_number_check_runs(sets.project, c.mode), c.expected);
    }
    sets.project.output.build_mode = " Add ";
    EXPECT_FALSE(precopy_number_check_runs(sets.project, "standard"));
}

TEST(SampleCountCheck, SoundsThatLinkTheirSetsBanks) {
    struct Case {
        const char* name;
        std::function<void(TwoSets&)> place;
        bool links;
    };
    // In the NUL case the explicit length 6 keeps the zero byte in the string. The full text then
    // ends in .ksc, while anything that stopped at the NUL would see the existing script and
    // wrongly report a link.
    const Case cases[] = {
        {"no placed sounds", [](TwoSets&) {}, false},
        {"an existing script", [](TwoSets& s) { s.place("single", {s.script.string()}); }, true},
        {"script extension in another case",
         [](TwoSets& s) {
             write_file(s.temp / "SINGLE" / "Other.Ksc", "#KORG Script\n");
             s.place("single", {(s.temp / "SINGLE" / "Other.Ksc").string()});
         },
         true},
        {"a missing script", [](TwoSets& s) { s.place("single", {(s.temp / "gone.KSC").string()}); }, false},
        {"a folder named like a script",
         [](TwoSets& s) {
             // The folder exists under a script's name, so a bare test for existence would accept
             // it.
             fs::create_directories(s.temp / "DIR.KSC");
             s.place("single", {(s.temp / "DIR.KSC").string()});
         },
         false},
        {"a sample only", [](TwoSets& s) { s.place("single", {(s.temp / "SINGLE" / "A.KSF").string()}); }, false},
        {"a path holding a NUL",
         [](TwoSets& s) { s.place("single", {s.script.string() + std::string("\0x.ksc", 6)}); }, false},
        {"not placed", [](TwoSets& s) { s.place("single", {s.script.string()}, ""); }, false},
        {"not selected", [](TwoSets& s) { s.place("single", {s.script.string()}).selected = false; }, false},
        {"a donor library entry", [](TwoSets& s) { s.place("single", {s.script.string()}).type = "Donor Library"; },
         false},
        {"from a multi-library set", [](TwoSets& s) { s.place("multi", {s.script.string()}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and project, since the sounds and files of one case would
        // change the result of the next.
        TwoSets sets;
        c.place(sets);
        EXPECT_EQ(links_set_banks(sets.project), c.links);
        EXPECT_EQ(precopy_number_check_runs(sets.project), !c.links);
    }
}

}  // namespace
}  // namespace quorvex
