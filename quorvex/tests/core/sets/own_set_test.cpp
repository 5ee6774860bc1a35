#include "core/sets/own_set.hpp"

#include <gtest/gtest.h>

#include "core/sets/scanner.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgModel;
using testkit::TempDir;

TEST(SetAdding, ChosenOwnSetListIndex) {
    struct Case {
        const char* name;
        std::string mode;
        std::string list;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"add mode", "add", "7", 7},
        {"mode trimmed and folded", " ADD ", " 007 ", 7},
        {"highest", "add", "127", 127},
        {"out of range", "add", "128", std::nullopt},
        {"leading zeros", "add", "00000127", 127},
        {"not digits", "add", "7a", std::nullopt},
        {"sign", "add", "-1", std::nullopt},
        {"empty", "add", "", std::nullopt},
        {"new mode", "new", "7", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        project.output.build_mode = c.mode;
        project.output.add_into_set_list = c.list;
        EXPECT_EQ(into_set_list_index(project), c.expected);
    }
}

TEST(SetAdding, ReadsTheChosenListFromTheUsersOwnSet) {
    TempDir temp;
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank().count(2).names({"Keys"});
    pcg.sbk1(8).list_name(7, "  Ballads  ").list_name(2, "Rock");
    pcg.write(temp / "MINE" / "MINE.PCG");
    Project project;
    DonorRecord& mine = project.add_donor_record((temp / "MINE").string());
    scan_donor_record(mine, {.parse_files = false});
    mine.set_layout["provenance_package_id"] = "pkg-mine";
    project.output.build_mode = "add";
    project.output.add_to_package_id = "pkg-mine";

    project.output.add_into_set_list = "7";
    EXPECT_EQ(into_set_list(project), (MySetList{7, "Ballads"}));
    project.output.add_into_set_list = "9";
    EXPECT_EQ(into_set_list(project), std::nullopt);
    project.output.add_into_set_list = "2";
    project.output.add_to_package_id = "pkg-other";
    EXPECT_EQ(into_set_list(project), std::nullopt);
    project.output.add_to_package_id = "pkg-mine";
    project.output.build_mode = "new";
    EXPECT_EQ(into_set_list(project), std::nullopt);
}

}  // namespace
}  // namespace quorvex
