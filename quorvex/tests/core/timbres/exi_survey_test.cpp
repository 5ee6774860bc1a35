// The chosen DUDERU EXi sounds on a NAUTILUS target, over a generated DUDERU set whose EXi bank
// holds an SGX-2 piano, an untried engine pair, a NAUTILUS-safe engine and an unknown engine byte.
#include <gtest/gtest.h>

#include "core/timbres/exi_survey.hpp"
#include "models/project_schema.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// A 4,960-byte DUDERU Program naming EXi engines by their type bytes in slots 1 and 2.
Bytes exi_program(const std::string& name, int engine_1, int engine_2 = 0) {
    Bytes record(4960, 0);
    std::copy(name.begin(), name.end(), record.begin() + 4);
    // The two type bytes sit 1052 bytes apart (3913 - 2861). Leaving the second at 0 gives a
    // Program with one engine, as in slots 0, 2 and 3 of the bank below.
    record[2861] = static_cast<std::uint8_t>(engine_1);
    record[3913] = static_cast<std::uint8_t>(engine_2);
    return record;
}

// Bank "17" has to stay the device id of the bank that user(0) makes, or the reference no longer
// leads to these Programs.
PatchSelection placed(const fs::path& pcg, const std::string& name, int slot, const std::string& target_slot) {
    PatchSelection p;
    p.id = "p" + std::to_string(slot);
    p.type = "Program";
    p.source_pcg_path = pcg.string();
    p.source_reference_type = "Program";
    p.source_reference_bank = "17";
    p.source_reference_slot = std::to_string(slot);
    p.name = name;
    p.target_set_list_index = "3";
    p.target_slot = target_slot;
    return p;
}

// Four Programs give one sound and two notes: engine 8 is known to be silent, 7 and 9 are untried,
// 2 plays and leaves no trace in the survey, and 40 is unknown.
TEST(DuderuExiSounds, SortsSilentUntriedAndUnknownEngines) {
    testkit::TempDir temp;
    PcgFixture set(PcgModel::Duderu);
    auto& bank = set.exi_program_bank(PcgIdentity::user(0));
    bank.object(0, exi_program("German Grand", 8));
    bank.object(1, exi_program("Organ Mix", 7, 9));
    bank.object(2, exi_program("Analog", 2));
    bank.object(3, exi_program("Odd", 40));
    const fs::path pcg = set.write(temp / "Duderu.PCG");

    Project project;
    project.output.target_device = " nautilus ";
    // Source slots 0 to 3 land on target slots 7 to 10. The last patch has no name although its
    // record says "Odd", so its note falls back on the target slot and reads '10'.
    for (auto [name, slot] : {std::pair{"German Grand", 0}, {"Organ Mix", 1}, {"Analog", 2}, {"", 3}})
        project.patches.push_back(placed(pcg, name, slot, std::to_string(7 + slot)));
    for (PatchSelection& patch : project.patches) patch.selected = true;

    DuderuExiSurvey survey = duderu_exi_sounds_for_nautilus(project);
    ASSERT_EQ(survey.sounds.size(), 1u);
    const Json& piano = survey.sounds[0];
    EXPECT_EQ(piano["name"], "German Grand");
    EXPECT_EQ(piano["kind"], "Program");
    EXPECT_EQ(piano["parts"], Json::array({"German Grand"}));
    EXPECT_EQ(piano["setList"], "003");
    EXPECT_EQ(piano["slot"], 7);
    EXPECT_EQ(piano["bankOnly"], false);
    EXPECT_TRUE(piano["text"].get<std::string>().starts_with("'German Grand' uses the Duderu SGX-2 piano engine."));
    ASSERT_EQ(survey.notes.size(), 2u);
    // Both engines of one Program share a single note. Slot 1 holds 7, yet MOD-7 is named second,
    // so the names do not follow slot order.
    EXPECT_EQ(survey.notes[0], "'Organ Mix' uses the Duderu EP-1 and MOD-7 engine, which we have not yet tested on a "
                               "Nautilus. If the keyboard shows 'Samples Not Loaded' for it, the sound needs samples "
                               "the keyboard has not loaded.");
    EXPECT_EQ(survey.notes[1], "'10' is a Duderu EXi sound of an engine this app cannot identify. " +
                                   std::string(DUDERU_EXI_ROUTE));

    // Blanks and capitals show that the target is trimmed and folded before its family is
    // compared. Within the DUDERU family neither list gets an entry.
    project.output.target_device = " DUDERU2 ";
    DuderuExiSurvey none = duderu_exi_sounds_for_nautilus(project);
    EXPECT_TRUE(none.sounds.empty());
    EXPECT_TRUE(none.notes.empty());
}

}  // namespace
}  // namespace quorvex
