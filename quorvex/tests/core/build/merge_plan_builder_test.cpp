/*
 * Builds small projects, runs build_pcg_merge_plan on them and checks the errors, warnings, base
 * choice, allocations and references of the returned plan. The PCG sets are written to a temporary
 * directory first, since patches and the base setting refer to them by path. The call also writes
 * the chosen program places back into the project it is given, so a test that needs the untouched
 * input must copy it beforehand. One test swaps the process-wide empty_base_builder() and has to
 * put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/build/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "support/pcg_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// Serves both as the source bank of a placed patch and as a pin's target bank, so it has to match
// the label of internal program bank 0, the one program bank the fixtures fill.
const std::string HD1_A = "Program Bank 01 (PBK1)";

fs::path write_nautilus_base(const fs::path& path) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::internal(0)).names({"Identity", "Grand Piano"});
    pcg.combination_bank(PcgIdentity::internal(0)).names({"", "Split"});
    pcg.sdb1(1);
    return pcg.write(path);
}

fs::path write_nautilus_donor(const fs::path& path) {
    PcgFixture pcg(PcgModel::Nautilus);
    // Position in this list is the slot index the tests ask for: "1" finds Rhodes and "2" finds
    // Lead.
    pcg.program_bank(PcgIdentity::internal(0)).names({"", "Rhodes", "Lead"});
    pcg.sdb1(1);
    return pcg.write(path);
}

// The name is fixed to Rhodes, so a caller that picks another donor slot must rename the patch for
// messages to fit. Both slots are zero-based text: slot "1" with target slot "0" means donor
// program 1 placed at index 0.
PatchSelection placed_program(std::string id, const fs::path& donor, std::string slot, std::string target_slot) {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = "Program";
    patch.name = "Rhodes";
    patch.source_pcg_path = donor.string();
    patch.source_reference_type = "Program";
    patch.source_reference_bank = HD1_A;
    patch.source_reference_slot = std::move(slot);
    patch.target_slot = std::move(target_slot);
    return patch;
}

// Matches a whole message exactly, for warnings whose position in the list is not part of what is
// tested.
bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(MergePlanBuilder, NothingPlacedEndsWithTheOneWarning) {
    struct Case {
        const char* name;
        std::string type;
        std::string target_slot;
    };
    for (const Case& c : std::vector<Case>{{"no target slot", "Program", ""},
                                           {"library entry", "Donor Library", "1"},
                                           {"library entry, upper case", "DONOR LIBRARY", "2"}}) {
        Project project;
        PatchSelection patch;
        patch.id = "p";
        patch.type = c.type;
        patch.target_slot = c.target_slot;
        project.patches.push_back(patch);
        const PcgMergePlan plan = build_pcg_merge_plan(project);
        // Comparing the whole vector also proves that no second warning was added.
        EXPECT_EQ(plan.warnings, std::vector<std::string>{"No occupied target Plexa slots to merge."}) << c.name;
        EXPECT_TRUE(plan.errors.empty()) << c.name;
        EXPECT_TRUE(plan.object_allocations.empty()) << c.name;
        EXPECT_TRUE(plan.base_pcg_path.empty()) << c.name;
        // The error list is empty here, so ready() has to depend on more than the absence of
        // errors.
        EXPECT_FALSE(plan.ready()) << c.name;
    }
}

TEST(MergePlanBuilder, EarlyExitsBeforeAnyAllocation) {
    TempDir temp;
    const fs::path donor = write_nautilus_donor(temp / "DONOR" / "DONOR.PCG");

    // Placed, but from no file at all.
    Project sourceless;
    PatchSelection loose = placed_program("a", donor, "1", "0");
    // The target slot stays set, so the patch still counts as placed and the plan gets past the
    // check for occupied slots.
    loose.source_pcg_path.clear();
    sourceless.patches.push_back(loose);
    PcgMergePlan plan = build_pcg_merge_plan(sourceless);
    EXPECT_EQ(plan.warnings.back(), "No source PCG paths were found on placed Plexa slots.");
    EXPECT_EQ(plan.source_pcg_count, 0);
    EXPECT_FALSE(plan.ready());

    // Building for a DUDERU from NAUTILUS sounds only: no set can be the base.
    Project duderu;
    duderu.output.target_device = "duderu";
    duderu.patches.push_back(placed_program("a", donor, "1", "0"));
    plan = build_pcg_merge_plan(duderu);
    // The donor is counted even though planning then fails for want of a base.
    EXPECT_EQ(plan.source_pcg_count, 1);
    EXPECT_EQ(plan.errors, std::vector<std::string>{std::string(base_needed("duderu"))});
    EXPECT_TRUE(plan.base_pcg_path.empty());

    // Adding to a set that is not there, whatever the base reason says.
    Project adding = duderu;
    adding.output.target_device = "nautilus";
    // The spaces and the capital are deliberate input: the mode must still be recognised as
    // adding, or the error below would be a different one.
    adding.output.build_mode = " Add ";
    plan = build_pcg_merge_plan(adding);
    // No base path was ever set in this project, so there is nothing to add to. Equality with a
    // one-element list shows that the general base error is not reported as well.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"The set you chose to add to is no longer imported, or is not a "
                                                    "set for the keyboard you are building for. Choose it again."});
    EXPECT_TRUE(plan.object_allocations.empty());
}

TEST(MergePlanBuilder, BaseWithoutDecodedBanksKeepsItsPath) {
    TempDir temp;
    const fs::path donor = write_nautilus_donor(temp / "DONOR" / "DONOR.PCG");
    PcgFixture empty(PcgModel::Nautilus);
    // Writes a set with no program or combination bank, so the file exists and can be chosen but
    // offers nowhere to put a sound.
    empty.sdb1(1);
    const fs::path base = empty.write(temp / "BASE" / "EMPTY.PCG");
    Project project;
    project.output.master_pcg_path = base.string();
    project.patches.push_back(placed_program("a", donor, "1", "0"));
    const PcgMergePlan plan = build_pcg_merge_plan(project);
    ASSERT_EQ(plan.errors.size(), 1u);
    EXPECT_TRUE(plan.errors[0].starts_with("Base PCG has no decoded Program/Combination banks: "));
    EXPECT_TRUE(plan.errors[0].ends_with(plan.base_pcg_path));
    // Needed beside the ends_with check, which would hold for an empty path too.
    EXPECT_FALSE(plan.base_pcg_path.empty());
    EXPECT_FALSE(plan.ready());
}

TEST(MergePlanBuilder, OneObjectOnePlaceForEveryPlacementAndTheProjectLearnsIt) {
    TempDir temp;
    const fs::path base = write_nautilus_base(temp / "BASE" / "BASE.PCG");
    const fs::path donor = write_nautilus_donor(temp / "DONOR" / "DONOR.PCG");
    Project project;
    project.output.master_pcg_path = base.string();
    project.patches.push_back(placed_program("first", donor, "1", "0"));
    project.patches.push_back(placed_program("again", donor, "1", "1"));
    PatchSelection pinned = placed_program("pinned", donor, "2", "2");
    pinned.name = "Lead";
    pinned.pin_target_bank = HD1_A;
    // The warning quotes this as '12a', so the text is trimmed first and only then rejected as a
    // number. The patch is kept and gets an automatic place.
    pinned.pin_target_slot = " 12a ";
    project.patches.push_back(pinned);

    // Taken before planning because the call fills in target_program_bank and target_program_slot.
    // Planning the changed project again would not be the same input.
    Project copy = project;
    const PcgMergePlan plan = build_pcg_merge_plan(project);
    EXPECT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
    EXPECT_EQ(plan.base_pcg_reason, USER_BASE_REASON);
    EXPECT_EQ(plan.source_pcg_count, 1);
    EXPECT_TRUE(has(plan.warnings, "Lead: pinned slot '12a' is not a number — allocated automatically instead."));
    // A pin dropped for unusable text is reported as a warning only, not as a moved pin.
    EXPECT_TRUE(plan.pins_moved.empty());

    // The two placements of Rhodes share one allocation; Lead has its own, and the Program their
    // Drum Track plays comes after them.
    EXPECT_TRUE(has(plan.warnings, "Added 1 Program(s) played by Drum Tracks."));
    ASSERT_EQ(plan.object_allocations.size(), 3u);
    const PcgObjectAllocation& rhodes = plan.object_allocations[0];
    EXPECT_EQ(rhodes.source.slot_index, 1);
    EXPECT_EQ(plan.object_allocations[1].source.slot_index, 2);
    // References count placements while allocations count distinct programs, so the three here and
    // the three above are made up differently: Rhodes has two references but one allocation.
    ASSERT_EQ(plan.patch_references.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(plan.patch_references[i].target_bank_label, rhodes.target_bank_label);
        EXPECT_EQ(plan.patch_references[i].target_object_slot_index, rhodes.target_slot_index);
        // target_slot_index is the position in the Plexa and differs per placement (0 and 1),
        // whereas target_object_slot_index is the shared place in the bank.
        EXPECT_EQ(plan.patch_references[i].target_slot_index, i);
    }
    if (rhodes.target_slot_index >= 0) {
        EXPECT_EQ(project.patches[0].target_program_bank, rhodes.target_bank_label);
        EXPECT_EQ(whole_number_text(project.patches[1].target_program_slot), rhodes.target_slot_index);
    }

    // Same project, same plan, byte for byte.
    EXPECT_EQ(build_pcg_merge_plan(copy).to_json().dump(), plan.to_json().dump());
}

TEST(MergePlanBuilder, SavedBaseOfTheOtherKeyboardIsPassedOverAndSaidSo) {
    TempDir temp;
    const fs::path nautilus = write_nautilus_base(temp / "N" / "N.PCG");
    PcgFixture duderu_set(PcgModel::Duderu);
    duderu_set.program_bank(PcgIdentity::internal(0)).names({"", "Rhodes"});
    duderu_set.sdb1(1);
    const fs::path donor = duderu_set.write(temp / "D" / "D.PCG");
    Project project;
    project.output.target_device = "duderu";
    project.output.master_pcg_path = nautilus.string();
    project.patches.push_back(placed_program("a", donor, "1", "0"));

    // The builder is global state, so the current one is kept to be restored for later tests.
    EmptyBaseBuilder saved = empty_base_builder();
    empty_base_builder() = [](const fs::path& source, const fs::path& destination, const std::vector<fs::path>&,
                              bool) { fs::copy_file(source, destination); };
    const PcgMergePlan plan = build_pcg_merge_plan(project);
    // Restored before the first ASSERT, because a failing ASSERT leaves the test at once and would
    // skip it.
    empty_base_builder() = saved;
    ASSERT_FALSE(plan.base_pcg_path.empty());
    // The remaining checks read only the plan, so ready() must still hold with the file gone.
    fs::remove(plan.base_pcg_path);

    const std::string label = platform_label("duderu");
    EXPECT_TRUE(plan.base_pcg_reason.starts_with("an emptied copy of your own")) << plan.base_pcg_reason;
    // Guards the back() call below, which needs a non-empty list.
    ASSERT_GE(plan.warnings.size(), 2u);
    EXPECT_TRUE(has(plan.warnings, "The base PCG saved in this project (N.PCG) is not a " + label +
                                         " set, so it was not used. Base: " + plan.base_pcg_reason + "."));
    EXPECT_EQ(plan.warnings.back(),
              "This Plexa is built in Duderu format, which matches the Duderu you are building for. Base: " +
                  plan.base_pcg_reason + ".");
    EXPECT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
}

}  // namespace
}  // namespace quorvex
