/*
 * Checks repoint_to_twin, which moves placements from an old PCG file to its twin by finding each
 * sound's name there. The old file holds only dummy text, so the match rests on the names stored
 * in the placements and on the twin's banks. The result is a pair: sounds repointed, then sounds
 * skipped.
 */
#include "core/sets/twin_copies.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// Starts with stale location values, so an untouched placement is easy to recognise. A and C have
// a recorded reason and B has none, which decides the paths kept after a repoint.
PatchSelection placed(std::string id, std::string kind, std::string name, std::string source) {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = std::move(kind);
    patch.donor_record_id = "donor_1";
    patch.name = std::move(name);
    patch.source_pcg_path = std::move(source);
    patch.pcg_file = "OLD.PCG";
    patch.bank = "OLD-BANK";
    patch.slot = "099";
    patch.required_file_paths = {"A", "B", "C"};
    patch.required_file_reasons["A"] = "old";
    patch.required_file_reasons["C"] = "old";
    patch.required_file_confidences["A"] = "high";
    patch.resolution_status = "resolved";
    return patch;
}

TEST(Plexa, RepointToTwinMovesSoundsWithOneCertainMatch) {
    TempDir temp;
    PcgFixture twin(PcgModel::Nautilus);
    // "Pad" appears twice and is therefore ambiguous, while "Lead" sits alone on slot 7. "Keys"
    // exists as a program and as a combination, so the kind must be part of the match.
    twin.program_bank(PcgIdentity::user(0)).count(8).names({"Keys", "Pad", "Pad"}).name(7, "Lead");
    twin.combination_bank(PcgIdentity::user(0)).count(2).names({"Split", "Keys"});
    fs::path new_pcg = twin.write(temp / "SET" / "SET_NAUTILUS.PCG");
    testkit::write_file(temp / "SET" / "SET.PCG", "old copy");
    // Gives the old file a second path, so the source must be compared as a file and not as text.
    fs::create_symlink(temp / "SET", temp / "LINK");
    std::string old_pcg = (temp / "SET" / "SET.PCG").string();

    Project project;
    DonorRecord donor;
    donor.id = "donor_1";
    project.patches = {
        placed("lead", "Program", "  Lead ", old_pcg),
        placed("pad", "Program", "Pad", old_pcg),
        placed("split", "Program", "Split", old_pcg),
        placed("case", "Program", "keys", old_pcg),
        placed("setlist", "Program", "Keys", old_pcg),
        placed("combi", "Combination", "Keys", (temp / "LINK" / "." / "SET.PCG").string()),
        placed("other file", "Program", "Keys", (temp / "SET" / "ELSE.PCG").string()),
        placed("other set", "Program", "Keys", old_pcg),
        placed("no source", "Program", "Keys", ""),
    };
    project.patches[4].source_set_list_index = "001";
    project.patches[7].donor_record_id = "donor_2";
    project.patches[0].source_reference_name = "";

    auto [repointed, skipped] = repoint_to_twin(project, donor, old_pcg, new_pcg.string());
    // lead matches once trimmed, and combi matches through the link.
    EXPECT_EQ(repointed, 2);
    // pad is ambiguous, split is a combination in the twin, case differs in letter case and
    // setlist came from a Set List slot. The last three placements belong to another file, another
    // set or no file, so they are not counted at all.
    EXPECT_EQ(skipped, 4);

    const PatchSelection& lead = project.patches[0];
    EXPECT_EQ(lead.source_pcg_path, new_pcg.string());
    EXPECT_EQ(lead.pcg_file, "SET_NAUTILUS.PCG");
    EXPECT_EQ(lead.slot, "007");
    // slot is padded to three digits, but source_reference_slot is not.
    EXPECT_EQ(lead.source_reference_slot, "7");
    // Paths with a recorded reason are dropped together with their reasons and confidences; B had
    // none and stays.
    EXPECT_EQ(lead.required_file_paths, std::vector<std::string>{"B"});
    EXPECT_TRUE(lead.required_file_reasons.empty());
    EXPECT_TRUE(lead.required_file_confidences.empty());
    EXPECT_EQ(lead.resolution_status, "planned");
    EXPECT_EQ(lead.name, "  Lead ");
    const PatchSelection& combi = project.patches[5];
    EXPECT_EQ(combi.slot, "001");
    EXPECT_EQ(combi.pcg_file, "SET_NAUTILUS.PCG");
    for (std::size_t i : {1u, 2u, 3u, 4u, 6u, 7u, 8u}) {
        SCOPED_TRACE(project.patches[i].id);
        EXPECT_EQ(project.patches[i].pcg_file, "OLD.PCG");
        EXPECT_EQ(project.patches[i].resolution_status, "resolved");
    }
}

TEST(Plexa, RepointToAnUnreadableTwinCountsEverySoundAsSkipped) {
    TempDir temp;
    Project project;
    DonorRecord donor;
    donor.id = "donor_1";
    std::string old_pcg = (temp / "OLD.PCG").string();
    project.patches = {placed("a", "Program", "Keys", old_pcg)};
    // A twin that cannot be read raises no exception: the one candidate is counted as skipped.
    auto result = repoint_to_twin(project, donor, old_pcg, (temp / "MISSING.PCG").string());
    EXPECT_EQ(result, (std::pair<std::int64_t, std::int64_t>{0, 1}));
    project.patches.clear();
    EXPECT_EQ(repoint_to_twin(project, donor, old_pcg, old_pcg), (std::pair<std::int64_t, std::int64_t>{0, 0}));
}

}  // namespace
}  // namespace quorvex
