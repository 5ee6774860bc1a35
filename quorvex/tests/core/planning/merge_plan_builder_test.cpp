#include <gtest/gtest.h>

#include <filesystem>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

const std::string BUILDER_HD1_A = "Program Bank 01 (PBK1)";

fs::path write_small_nautilus_base(const fs::path& path) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::internal(0)).names({"Identity", "Grand Piano"});
    pcg.combination_bank(PcgIdentity::internal(0)).names({"", "Split"});
    pcg.sdb1(1);
    return pcg.write(path);
}

fs::path write_nautilus_donor(const fs::path& path) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::internal(0)).names({"", "Rhodes", "Lead"});
    pcg.sdb1(1);
    return pcg.write(path);
}

PatchSelection placed_program(std::string id, const fs::path& donor, std::string slot, std::string target_slot) {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = "Program";
    patch.name = "Rhodes";
    patch.source_pcg_path = donor.string();
    patch.source_reference_type = "Program";
    patch.source_reference_bank = BUILDER_HD1_A;
    patch.source_reference_slot = std::move(slot);
    patch.target_slot = std::move(target_slot);
    return patch;
}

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
        EXPECT_EQ(plan.warnings, std::vector<std::string>{"No occupied target Plexa slots to merge."}) << c.name;
        EXPECT_TRUE(plan.errors.empty()) << c.name;
        EXPECT_TRUE(plan.object_allocations.empty()) << c.name;
        EXPECT_TRUE(plan.base_pcg_path.empty()) << c.name;
        EXPECT_FALSE(plan.ready()) << c.name;
    }
}

TEST(MergePlanBuilder, EarlyExitsBeforeAnyAllocation) {
    TempDir temp;
    const fs::path donor = write_nautilus_donor(temp / "DONOR" / "DONOR.PCG");

    // Placed, but from no file at all.
    Project sourceless;
    PatchSelection loose = placed_program("a", donor, "1", "0");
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
    EXPECT_EQ(plan.source_pcg_count, 1);
    EXPECT_EQ(plan.errors, std::vector<std::string>{std::string(base_needed("duderu"))});
    EXPECT_TRUE(plan.base_pcg_path.empty());

    // Adding to a set that is not there, whatever the base reason says.
    Project adding = duderu;
    adding.output.target_device = "nautilus";
    adding.output.build_mode = " Add ";
    plan = build_pcg_merge_plan(adding);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"The set you chose to add to is no longer imported, or is not a "
                                                    "set for the keyboard you are building for. Choose it again."});
    EXPECT_TRUE(plan.object_allocations.empty());
}

TEST(MergePlanBuilder, BaseWithoutDecodedBanksKeepsItsPath) {
    TempDir temp;
    const fs::path donor = write_nautilus_donor(temp / "DONOR" / "DONOR.PCG");
    PcgFixture empty(PcgModel::Nautilus);
    empty.sdb1(1);
    const fs::path base = empty.write(temp / "BASE" / "EMPTY.PCG");
    Project project;
    project.output.master_pcg_path = base.string();
    project.patches.push_back(placed_program("a", donor, "1", "0"));
    const PcgMergePlan plan = build_pcg_merge_plan(project);
    ASSERT_EQ(plan.errors.size(), 1u);
    EXPECT_TRUE(plan.errors[0].starts_with("Base PCG has no decoded Program/Combination banks: "));
    EXPECT_TRUE(plan.errors[0].ends_with(plan.base_pcg_path));
    EXPECT_FALSE(plan.base_pcg_path.empty());
    EXPECT_FALSE(plan.ready());
}

TEST(MergePlanBuilder, OneObjectOnePlaceForEveryPlacementAndTheProjectLearnsIt) {
    TempDir temp;
    const fs::path base = write_small_nautilus_base(temp / "BASE" / "BASE.PCG");
    const fs::path donor = write_nautilus_donor(temp / "DONOR" / "DONOR.PCG");
    Project project;
    project.output.master_pcg_path = base.string();
    project.patches.push_back(placed_program("first", donor, "1", "0"));
    project.patches.push_back(placed_program("again", donor, "1", "1"));
    PatchSelection pinned = placed_program("pinned", donor, "2", "2");
    pinned.name = "Lead";
    pinned.pin_target_bank = BUILDER_HD1_A;
    pinned.pin_target_slot = " 12a ";
    project.patches.push_back(pinned);

    Project copy = project;
    const PcgMergePlan plan = build_pcg_merge_plan(project);
    EXPECT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
    EXPECT_EQ(plan.base_pcg_reason, USER_BASE_REASON);
    EXPECT_EQ(plan.source_pcg_count, 1);
    EXPECT_TRUE(has(plan.warnings, "Lead: pinned slot '12a' is not a number — allocated automatically instead."));
    EXPECT_TRUE(plan.pins_moved.empty());

    // The two placements of Rhodes share one allocation; Lead has its own, and the Program their
    // Drum Track plays comes after them.
    EXPECT_TRUE(has(plan.warnings, "Added 1 Program(s) played by Drum Tracks: Program 0/000 (the Drum Track of Rhodes)."))
        << dump_json(Json(plan.warnings));
    ASSERT_EQ(plan.object_allocations.size(), 3u);
    const PcgObjectAllocation& rhodes = plan.object_allocations[0];
    EXPECT_EQ(rhodes.source.slot_index, 1);
    EXPECT_EQ(plan.object_allocations[1].source.slot_index, 2);
    ASSERT_EQ(plan.patch_references.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(plan.patch_references[i].target_bank_label, rhodes.target_bank_label);
        EXPECT_EQ(plan.patch_references[i].target_object_slot_index, rhodes.target_slot_index);
        EXPECT_EQ(plan.patch_references[i].target_slot_index, i);
    }
    if (rhodes.target_slot_index >= 0) {
        EXPECT_EQ(project.patches[0].target_program_bank, rhodes.target_bank_label);
        EXPECT_EQ(whole_number_text(project.patches[1].target_program_slot), rhodes.target_slot_index);
    }

    // Same project, same plan, byte for byte.
    EXPECT_EQ(build_pcg_merge_plan(copy).to_json().dump(), plan.to_json().dump());
}

// The base every check of a moment asks: none while nothing is placed, then the plan's own base
// with its words; judged once for the moment however often it is asked.
TEST(MergePlanBuilder, TheJudgedBaseIsThePlansOwnAndAMomentJudgesItOnce) {
    TempDir temp;
    const fs::path base = write_small_nautilus_base(temp / "BASE" / "BASE.PCG");
    const fs::path donor = write_nautilus_donor(temp / "DONOR" / "DONOR.PCG");
    Project project;
    project.output.master_pcg_path = base.string();
    EXPECT_EQ(judged_export_base(project).path, "");
    project.patches.push_back(placed_program("first", donor, "1", "0"));
    const JudgedBase judged = judged_export_base(project);
    EXPECT_EQ(judged.path, base.string());
    EXPECT_EQ(judged.words, "user-selected base PCG");
    const BaseOfMoment moment(project);
    const JudgedBase* first = &moment();
    EXPECT_EQ(first->path, base.string());
    // Asked again, the same answer: the set's files are not planned over again.
    project.output.master_pcg_path.clear();
    EXPECT_EQ(&moment(), first);
    EXPECT_EQ(moment().path, base.string());
}

TEST(MergePlanBuilder, SavedBaseOfTheOtherKeyboardIsPassedOverAndSaidSo) {
    TempDir temp;
    const fs::path nautilus = write_small_nautilus_base(temp / "N" / "N.PCG");
    PcgFixture duderu_set(PcgModel::Duderu);
    duderu_set.program_bank(PcgIdentity::internal(0)).names({"", "Rhodes"});
    duderu_set.sdb1(1);
    const fs::path donor = duderu_set.write(temp / "D" / "D.PCG");
    Project project;
    project.output.target_device = "duderu";
    project.output.master_pcg_path = nautilus.string();
    project.patches.push_back(placed_program("a", donor, "1", "0"));

    EmptyBaseBuilder saved = empty_base_builder();
    empty_base_builder() = [](const fs::path& source, const Dir& folder, const std::string& name,
                              const std::vector<fs::path>&, const SetsByFile&, bool, bool) { fs::copy_file(source, folder.shown_for(name)); };
    const PcgMergePlan plan = build_pcg_merge_plan(project);
    empty_base_builder() = saved;
    ASSERT_FALSE(plan.base_pcg_path.empty());
    fs::remove(plan.base_pcg_path);

    const std::string label = platform_label("duderu");
    EXPECT_TRUE(plan.base_pcg_reason.starts_with("an emptied copy of your own")) << plan.base_pcg_reason;
    ASSERT_GE(plan.warnings.size(), 2u);
    EXPECT_TRUE(has(plan.warnings, "The base PCG saved in this project (N.PCG) is not a " + label +
                                         " set, so it was not used. Base: " + plan.base_pcg_reason + "."));
    EXPECT_EQ(plan.warnings.back(),
              "The base set is in Duderu format, which matches the Duderu you are building for. Base: " +
                  plan.base_pcg_reason + ".");
    EXPECT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
}

// ---------------------------------------------------------------------------------------------
// Whole plans over generated sets: what every object and every Set List slot comes out as.

constexpr std::uint8_t GM_BANK = 6;

// "Name: status bank slot" of every allocation, in plan order; the bank by its device bank id in
// the base ("-" for none) so the tables do not spell out labels.
std::vector<std::string> decisions(const PcgMergePlan& plan) {
    const std::shared_ptr<const PcgInventory> base = cached_pcg_inventory(plan.base_pcg_path);
    auto bank_of = [&](const std::string& label) -> std::string {
        for (const PcgBankMap& bank : base->bank_maps)
            if (bank.label == label) return bank.object_type.substr(0, 1) + std::to_string(bank.device_bank_id);
        return label.empty() ? "-" : label;
    };
    std::vector<std::string> out;
    for (const PcgObjectAllocation& a : plan.object_allocations)
        out.push_back(a.source.name + ": " + a.status + " " + bank_of(a.target_bank_label) + " " +
                      std::to_string(a.target_slot_index));
    return out;
}

// "id list/slot: status -> object slot (allocation status)" of every Set List reference.
std::vector<std::string> references(const PcgMergePlan& plan) {
    std::vector<std::string> out;
    for (const PatchTargetReference& r : plan.patch_references)
        out.push_back(r.patch_id + " " + std::to_string(r.target_set_list_index) + "/" +
                      std::to_string(r.target_slot_index) + ": " + r.status + " -> " + r.object_type + " " +
                      std::to_string(r.target_object_slot_index) + " (" + r.allocation_status + ")");
    return out;
}

// A DUDERU project adding sounds of the set `live` to the user's own set `own`.
Project adding_to_own_set(const fs::path& own, const fs::path& live) {
    Project project;
    project.output.target_device = "duderu";
    project.output.build_mode = "add";
    project.output.add_to_package_id = "pkg-own";
    for (const auto& [pcg, package] : {std::pair{own, "pkg-own"}, std::pair{live, "pkg-live"}}) {
        DonorRecord& donor = project.add_donor_record(pcg.parent_path().string());
        FileRecord file;
        file.path = pcg.string();
        donor.pcg_files.push_back(file);
        donor.set_layout["provenance_package_id"] = package;
    }
    return project;
}

PatchSelection placed(std::string id, const fs::path& donor, std::string type, std::string bank, int slot,
                      std::string name, int target_slot) {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = type;
    patch.source_reference_type = std::move(type);
    patch.name = std::move(name);
    patch.source_pcg_path = donor.string();
    patch.source_reference_bank = std::move(bank);
    patch.source_reference_slot = std::to_string(slot);
    patch.target_slot = std::to_string(target_slot);
    return patch;
}

Bytes program(PcgModel model, std::string name, std::optional<std::pair<std::uint8_t, std::uint8_t>> drum_track = {}) {
    testkit::PcgProgramRecord record;
    record.name = std::move(name);
    record.drum_track = drum_track;
    record.fill_seed = 7;
    return testkit::pcg_program_record(model, record);
}

Bytes combination(PcgModel model, std::string_view name, const std::vector<testkit::PcgTimbreEntry>& timbres) {
    Bytes record = testkit::pcg_combination_record(model, name, {});
    testkit::pcg_put_timbre_entries(record, timbres);
    Bytes field = testkit::pcg_name_field(name);
    std::copy(field.begin(), field.end(), record.begin() + 4);
    return record;
}

// A DUDERU donor: Programs in banks of device ids 0, 1 and 17, a Drum Track chain four links
// deep from Pad (Kit A -> B -> C -> D, which plays a GM kit), and "Trio", whose timbres play a
// Program of each of the three banks and a GM Program.
fs::path write_live_set(const fs::path& path) {
    PcgFixture pcg(PcgModel::Duderu);
    auto& zero = pcg.program_bank(PcgIdentity::internal(0));
    zero.object(1, program(PcgModel::Duderu, "Rhodes"));
    zero.object(2, program(PcgModel::Duderu, "Pad", {{3, 0}}));
    zero.object(3, program(PcgModel::Duderu, "Kit A", {{4, 0}}));
    zero.object(4, program(PcgModel::Duderu, "Kit B", {{5, 0}}));
    zero.object(5, program(PcgModel::Duderu, "Kit C", {{6, 0}}));
    zero.object(6, program(PcgModel::Duderu, "Kit D", {{0, GM_BANK}}));
    pcg.program_bank(PcgIdentity::internal(1)).object(5, program(PcgModel::Duderu, "Bass"));
    pcg.program_bank(PcgIdentity::user(0)).object(7, program(PcgModel::Duderu, "Lead"));
    pcg.combination_bank(PcgIdentity::internal(0))
        .object(1, combination(PcgModel::Duderu, "Trio",
                               {{.index = 0, .program_slot = 1, .bank_id = 0},
                                {.index = 1, .program_slot = 5, .bank_id = 1},
                                {.index = 2, .program_slot = 7, .bank_id = 17},
                                {.index = 3, .program_slot = 3, .bank_id = GM_BANK}}));
    pcg.sbk1(1);
    return pcg.write(path);
}

// Two copies of one set: the Programs their Combinations play are the same Programs, byte for byte,
// and the new set holds each once; both Combinations play that one.
TEST(MergePlanBuilder, TwoCopiesOfOneSetShareTheProgramsTheirCombinationsPlay) {
    TempDir temp;
    const fs::path live = write_live_set(temp / "LIVE" / "LIVE.PCG");
    const fs::path copy = write_live_set(temp / "COPY" / "LIVE.PCG");
    PcgFixture base_set(PcgModel::Duderu);
    base_set.program_bank(PcgIdentity::internal(0));
    base_set.program_bank(PcgIdentity::internal(1));
    base_set.program_bank(PcgIdentity::user(0));
    base_set.combination_bank(PcgIdentity::internal(0)).names({"Identity"});
    base_set.sbk1(1);
    const fs::path base = base_set.write(temp / "BASE" / "BASE.PCG");

    Project project;
    project.output.target_device = "duderu";
    project.output.master_pcg_path = base.string();
    project.patches = {placed("trio", live, "Combination", "0", 1, "Trio", 0),
                       placed("again", copy, "Combination", "0", 1, "Trio", 1)};
    const PcgMergePlan plan = build_pcg_merge_plan(project);
    ASSERT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
    std::map<std::string, std::set<std::string>> places;  // name -> the slots it is written at
    std::map<std::string, int> written;
    for (const PcgObjectAllocation& a : plan.object_allocations) {
        places[a.source.name].insert(a.target_bank_label + " " + std::to_string(a.target_slot_index));
        if (a.status == "transplanted") ++written[a.source.name];
    }
    for (const char* helper : {"Rhodes", "Bass", "Lead"}) {
        EXPECT_EQ(written[helper], 1) << helper << "\n" << dump_json(Json(decisions(plan)));
        EXPECT_EQ(places[helper].size(), 1u) << helper << "\n" << dump_json(Json(decisions(plan)));
    }
}

TEST(MergePlanBuilder, AFullBankSendsCopiesOnAndEverySlotReferencesWhereItsObjectLanded) {
    TempDir temp;
    const fs::path live = write_live_set(temp / "LIVE" / "LIVE.PCG");
    // The base: bank 0 full of the user's sounds, Rhodes byte for byte in its last slot, an empty
    // bank 1 and a Combination bank with two sounds.
    PcgFixture base_set(PcgModel::Duderu);
    std::vector<std::string> full;
    for (int i = 0; i < 128; ++i) full.push_back("Base " + std::to_string(i));
    base_set.program_bank(PcgIdentity::internal(0)).names(full).object(127, program(PcgModel::Duderu, "Rhodes"));
    base_set.program_bank(PcgIdentity::internal(1));
    base_set.combination_bank(PcgIdentity::internal(0)).names({"Identity", "Base Combi"});
    base_set.sbk1(1);
    const fs::path base = base_set.write(temp / "BASE" / "BASE.PCG");
    const std::string bank_1 = find_bank_by_device_id(*cached_pcg_inventory(base), "Program", 1)->label;

    Project project;
    project.output.target_device = "duderu";
    project.output.master_pcg_path = base.string();
    PatchSelection pad = placed("pad", live, "Program", "0", 2, "Pad", 1);
    pad.pin_target_bank = bank_1;
    pad.pin_target_slot = "100";
    PatchSelection bass = placed("bass", live, "Program", "1", 5, "Bass", 4);
    bass.pin_target_bank = bank_1;  // the slot Pad was given first
    bass.pin_target_slot = "100";
    project.patches = {placed("trio", live, "Combination", "0", 1, "Trio", 0), pad,
                       placed("gm", live, "Program", "6", 3, "GM Piano", 2),
                       placed("rhodes", live, "Program", "0", 1, "Rhodes", 3), bass};

    const PcgMergePlan plan = build_pcg_merge_plan(project);
    ASSERT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
    EXPECT_EQ(decisions(plan), (std::vector<std::string>{
                                   "Trio: transplanted C0 2",
                                   "Pad: transplanted P1 100",
                                   "GM Piano: rom_reference 6 3",
                                   "Rhodes: duplicate_reused P0 127",
                                   "Bass: transplanted P1 0",
                                   "Lead: transplanted P1 1",
                                   "Kit A: transplanted P1 2",
                                   "Kit B: transplanted P1 3",
                                   "Kit C: transplanted P1 4",
                                   "Kit D: transplanted P1 5",
                               }));
    EXPECT_TRUE(has(plan.warnings, "Added 1 Program(s) required by placed Combination timbres."));
    // Each says the sound whose Drum Track plays it; nothing to act on, so a routine note.
    const std::string drums = "Added 4 Program(s) played by Drum Tracks: Kit A (the Drum Track of Pad); Kit B (the Drum "
                              "Track of Kit A); Kit C (the Drum Track of Kit B); Kit D (the Drum Track of Kit C).";
    EXPECT_TRUE(has(plan.warnings, drums)) << dump_json(Json(plan.warnings));
    EXPECT_TRUE(is_routine_plan_note(drums));
    // The place as the keyboard names it: device bank 1 of a DUDERU is INT-B.
    EXPECT_TRUE(has(plan.warnings, "Bass: the slot chosen for it is INT-B"
                                       " 100, but another sound in your new set needs that slot, so the export gives "
                                       "it INT-B 000 instead."));
    EXPECT_EQ(plan.pins_moved, std::vector<std::string>{"Bass"});
    // Told by the warning above, as the plan knows it (not by that warning's words).
    EXPECT_EQ(plan.pins_told, std::set<std::string>{"Bass"});
    EXPECT_TRUE(plan.bank_transplants.empty());
    // Bank 0 is the user's: nothing is copied there.
    const std::string bank_0 = find_bank_by_device_id(*cached_pcg_inventory(base), "Program", 0)->label;
    for (const TargetSlot& target : plan.claimed_targets) EXPECT_NE(target.first, bank_0) << target.second;

    // The base's Set Lists teach no reference codec: the keyboard finds placed objects by name,
    // and the GM sound, which has no place of the base, gets the blank reference.
    EXPECT_EQ(references(plan), (std::vector<std::string>{
                                    "trio 0/0: opaque_name_reference -> Combination 2 (transplanted)",
                                    "pad 0/1: opaque_name_reference -> Program 100 (transplanted)",
                                    "gm 0/2: blank_reference -> Program 3 (rom_reference)",
                                    "rhodes 0/3: opaque_name_reference -> Program 127 (duplicate_reused)",
                                    "bass 0/4: opaque_name_reference -> Program 0 (transplanted)",
                                }));
    // Every slot names its sound's new place, so none is said to keep a copied reference.
    EXPECT_FALSE(has(plan.warnings, "Each Set List slot keeps the sound reference of the slot it was copied from, "
                                    "because the base set's references could not be worked out."));
    // The placed sounds learn where their objects went.
    EXPECT_EQ(project.patches[1].target_program_bank, bank_1);
    EXPECT_EQ(whole_number_text(project.patches[1].target_program_slot), 100);
}


TEST(MergePlanBuilder, DuderuSoundsRideWholeBanksIntoANautilusSetAndNautilusSoundsNeverGoBack) {
    TempDir temp;
    const fs::path live = write_live_set(temp / "LIVE" / "LIVE.PCG");
    // A NAUTILUS set: the user's bank 0, three empty HD-1 banks and an empty Combination bank.
    PcgFixture nautilus_set(PcgModel::Nautilus);
    nautilus_set.program_bank(PcgIdentity::internal(0)).names({"Identity", "Grand"});
    nautilus_set.program_bank(PcgIdentity::user(0));
    nautilus_set.program_bank(PcgIdentity::user(3));
    nautilus_set.program_bank(PcgIdentity::user(4));
    nautilus_set.combination_bank(PcgIdentity::user(0));
    nautilus_set.sdb1(1);
    const fs::path nautilus = nautilus_set.write(temp / "N" / "N.PCG");

    Project project;
    project.output.target_device = "nautilus";
    project.output.master_pcg_path = nautilus.string();
    project.patches = {placed("trio", live, "Combination", "0", 1, "Trio", 0),
                       placed("rhodes", live, "Program", "0", 1, "Rhodes", 1),
                       placed("pad", live, "Program", "0", 2, "Pad", 2)};
    PcgMergePlan plan = build_pcg_merge_plan(project);
    ASSERT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
    // Each donor bank travels once, highest free device bank id first; the objects keep their slots.
    EXPECT_EQ(decisions(plan), (std::vector<std::string>{
                                   "Trio: bank_transplanted C7 1",
                                   "Rhodes: bank_transplanted P21 1",
                                   "Pad: bank_transplanted P21 2",
                                   "Bass: bank_transplanted P20 5",
                                   "Lead: bank_transplanted P17 7",
                                   "Kit A: bank_transplanted P21 3",
                                   "Kit B: bank_transplanted P21 4",
                                   "Kit C: bank_transplanted P21 5",
                                   "Kit D: bank_transplanted P21 6",
                               }));
    std::vector<std::string> carried;
    for (const PlannedBankTransplant& t : plan.bank_transplants) {
        carried.push_back(t.object_type + " " + std::to_string(t.source_device_bank_id) + " -> " +
                          std::to_string(t.target_device_bank_id));
        EXPECT_EQ(t.program_devid_map, (DevidMap{{0, 21}, {1, 20}, {17, 17}})) << t.source_bank_label;
    }
    EXPECT_EQ(carried, (std::vector<std::string>{"Program 0 -> 21", "Program 1 -> 20", "Program 17 -> 17",
                                                 "Combination 0 -> 7"}));
    EXPECT_TRUE(plan.requires_bank_transplant());
    EXPECT_EQ(references(plan), (std::vector<std::string>{
                                    "trio 0/0: opaque_name_reference -> Combination 1 (bank_transplanted)",
                                    "rhodes 0/1: opaque_name_reference -> Program 1 (bank_transplanted)",
                                    "pad 0/2: opaque_name_reference -> Program 2 (bank_transplanted)",
                                }));

    // Back: a NAUTILUS sound in a DUDERU plan is refused, and its slot gets the blank reference;
    // the DUDERU sound beside it is placed as ever.
    PcgFixture duderu_set(PcgModel::Duderu);
    duderu_set.program_bank(PcgIdentity::internal(0)).names({"Identity"});
    duderu_set.sbk1(1);
    const fs::path duderu = duderu_set.write(temp / "D" / "D.PCG");
    Project back;
    back.output.target_device = "duderu";
    back.output.master_pcg_path = duderu.string();
    back.patches = {placed("grand", nautilus, "Program", "0", 1, "Grand", 0),
                    placed("rhodes", live, "Program", "0", 1, "Rhodes", 1)};
    plan = build_pcg_merge_plan(back);
    ASSERT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
    // Grand's Drum Track plays Identity, which is refused alike.
    EXPECT_EQ(decisions(plan), (std::vector<std::string>{"Grand: blocked_nautilus_for_duderu - -1",
                                                         "Rhodes: transplanted P0 1",
                                                         "Identity: blocked_nautilus_for_duderu - -1"}));
    EXPECT_TRUE(has(plan.warnings, "Grand comes from a Nautilus set, and a Duderu cannot load sounds made for the "
                                   "Nautilus."));
    EXPECT_EQ(references(plan), (std::vector<std::string>{
                                    "grand 0/0: not_placed -> Program -1 (blocked_nautilus_for_duderu)",
                                    "rhodes 0/1: opaque_name_reference -> Program 1 (transplanted)",
                                }));
    EXPECT_EQ(plan.patch_references[0].reference_hex, "00 00 00 00");
    // A sound that found no place has nothing to encode: its slot is left empty.
    EXPECT_FALSE(has(plan.warnings, "Could not encode Set List reference for patch grand (Grand)."));
    // Its refusal tells why its Set List slot stays empty: nothing repeats it.
    for (const std::string& warning : plan.warnings) EXPECT_EQ(warning.find("Set List slot of Grand"), std::string::npos);
}

// An emptied copy of the user's set is the base. Without an Init Combination to empty them with,
// its Combination banks keep the set's own Combinations: the plan says so, and no Combination of
// the new set goes among them; with one, a Combination finds its slot as ever.
TEST(MergePlanBuilder, AnEmptiedBaseWithoutAnInitCombinationTakesNoCombination) {
    struct Case {
        const char* name;
        bool init_combination;
        std::vector<std::string> decisions;
        std::string trio_reference;
    };
    const std::string kept_warning = "MINE.PCG contains no 'Init Combination' object; combination banks were left as "
                                     "they are and will not be available for transplants.";
    const std::string refusal = "Trio cannot be placed: your new set is built on MINE.PCG, which has no Init "
                                "Combination to empty its Combination banks with, so they keep their own "
                                "Combinations and have no room for it.";
    for (const Case& c : std::vector<Case>{
             {"no Init Combination", false,
              {"Trio: blocked_bank_tag - -1", "Rhodes: transplanted P0 7"},
              "trio 0/0: not_placed -> Combination -1 (blocked_bank_tag)"},
             {"an Init Combination", true,
              {"Trio: transplanted C0 15", "Rhodes: transplanted P0 7"},
              "trio 0/0: opaque_name_reference -> Combination 15 (transplanted)"},
         }) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        // The user's set: Init Programs beside one sound, and a Combination bank with one sound
        // whose other slots hold Init Combinations or nothing an Init is named.
        PcgFixture own_set(PcgModel::Nautilus);
        auto& programs = own_set.program_bank(PcgIdentity::internal(0)).count(8);
        programs.object(0, program(PcgModel::Nautilus, "Own Pad"));
        for (std::size_t slot = 1; slot < 8; ++slot)
            programs.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
        // Enough equal Init Combinations for the file itself to vouch that they are free.
        auto& combis = own_set.combination_bank(PcgIdentity::internal(0)).count(16);
        combis.object(0, combination(PcgModel::Nautilus, "Own Split", {{.index = 0, .program_slot = 0}}));
        for (std::size_t slot = 1; slot < 16; ++slot)
            if (c.init_combination)
                combis.object(slot, testkit::pcg_combination_record(PcgModel::Nautilus, "Init Combination", {}));
        own_set.sdb1(1);
        const fs::path own = own_set.write(temp / "MINE" / "MINE.PCG");
        // The donor has no Set Lists, so it never becomes the base.
        PcgFixture donor_set(PcgModel::Nautilus);
        donor_set.program_bank(PcgIdentity::internal(0)).count(4).object(1, program(PcgModel::Nautilus, "Rhodes"));
        donor_set.combination_bank(PcgIdentity::internal(0))
            .count(4)
            .object(1, combination(PcgModel::Nautilus, "Trio", {{.index = 0, .program_slot = 1, .bank_id = 0}}));
        const fs::path donor = donor_set.write(temp / "DONOR" / "DONOR.PCG");

        Project project;
        project.output.target_device = "nautilus";
        DonorRecord& record = project.add_donor_record(own.parent_path().string());
        record.pcg_files.push_back(FileRecord{.path = own.string()});
        project.patches = {placed("trio", donor, "Combination", "0", 1, "Trio", 0)};

        const PcgMergePlan plan = build_pcg_merge_plan(project);
        ASSERT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
        const struct RemoveCopy {
            std::string path;
            ~RemoveCopy() {
                std::error_code error;
                fs::remove(path, error);
            }
        } remove_copy{plan.base_pcg_path};
        EXPECT_EQ(plan.base_pcg_reason, "an emptied copy of your own Korg Nautilus set MINE");
        EXPECT_EQ(decisions(plan), c.decisions);
        EXPECT_EQ(references(plan), std::vector<std::string>{c.trio_reference});
        EXPECT_EQ(has(plan.warnings, kept_warning), !c.init_combination);
        EXPECT_EQ(has(plan.warnings, refusal), !c.init_combination);
        EXPECT_EQ(plan.object_allocations[0].detail == refusal, !c.init_combination);

        // Nothing is claimed in a Combination bank that still holds the set's own Combinations.
        const std::shared_ptr<const PcgInventory> base = cached_pcg_inventory(plan.base_pcg_path);
        const std::string combi_bank = base->bank_maps.back().label;
        ASSERT_EQ(base->bank_maps.back().object_type, "Combination");
        bool claimed = false;
        for (const TargetSlot& target : plan.claimed_targets) claimed = claimed || target.first == combi_bank;
        EXPECT_EQ(claimed, c.init_combination);
    }
}

TEST(MergePlanBuilder, AddingToTheUsersOwnSetKeepsEveryOneOfTheirSounds) {
    TempDir temp;
    const fs::path live = write_live_set(temp / "LIVE" / "LIVE.PCG");
    // The user's own set: bank 0 with their sounds, an Init in slot 2 and Rhodes byte for byte in
    // slot 3; banks of device ids 3 and 17 holding Inits only.
    PcgFixture own_set(PcgModel::Duderu);
    auto& mine = own_set.program_bank(PcgIdentity::internal(0));
    for (int i = 0; i < 128; ++i) mine.object(i, program(PcgModel::Duderu, "Mine " + std::to_string(i)));
    mine.object(2, testkit::pcg_init_program_record(PcgModel::Duderu));
    mine.object(3, program(PcgModel::Duderu, "Rhodes"));
    auto& low = own_set.program_bank(PcgIdentity::internal(3));
    for (int i = 0; i < 128; ++i) low.object(i, testkit::pcg_init_program_record(PcgModel::Duderu));
    auto& user = own_set.program_bank(PcgIdentity::user(0));
    for (int i = 0; i < 128; ++i) user.object(i, testkit::pcg_init_program_record(PcgModel::Duderu));
    own_set.sbk1(1);
    const fs::path own = own_set.write(temp / "OWN" / "OWN.PCG");

    Project project = adding_to_own_set(own, live);
    const std::string bank_0 = find_bank_by_device_id(*cached_pcg_inventory(own), "Program", 0)->label;
    PatchSelection lead_2 = placed("lead", live, "Program", "17", 7, "Lead", 4);
    lead_2.pin_target_bank = bank_0;  // one of the user's own sounds
    lead_2.pin_target_slot = "5";
    project.patches = {placed("mine", own, "Program", "0", 1, "Mine 1", 0),
                       placed("rhodes", live, "Program", "0", 1, "Rhodes", 1),
                       placed("kit", live, "Program", "0", 2, "Pad", 2),
                       placed("bass", live, "Program", "1", 5, "Bass", 3), lead_2};

    const PcgMergePlan plan = build_pcg_merge_plan(project);
    ASSERT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
    EXPECT_EQ(plan.base_pcg_reason, ADD_BASE_REASON);
    EXPECT_EQ(plan.base_pcg_path, look_at_named(own, PLACE_OR_NAMED).place.string());
    // Pad goes home to the Init in its own slot 002 and Lead, its pin refused, to its own slot 007
    // of the user bank (device 17); the rest fill that bank before the lower bank of Inits, around
    // the homes kept for others; Rhodes is there already.
    EXPECT_EQ(decisions(plan), (std::vector<std::string>{
                                   "Mine 1: in_place P0 1",
                                   "Rhodes: duplicate_reused P0 3",
                                   "Pad: transplanted P0 2",
                                   "Bass: transplanted P17 1",
                                   "Lead: transplanted P17 7",
                                   "Kit A: transplanted P17 2",
                                   "Kit B: transplanted P17 3",
                                   "Kit C: transplanted P17 4",
                                   "Kit D: transplanted P17 5",
                               }));
    // Device bank 0 of a DUDERU is INT-A.
    EXPECT_TRUE(has(plan.warnings, "Lead: the slot chosen for it is INT-A"
                                       " 005, which holds one of your own sounds, and those are never replaced, so the "
                                       "export gives it USER-A 007 instead."));
    // Of the user's bank only the Init in slot 002 is taken.
    for (const TargetSlot& target : plan.claimed_targets)
        EXPECT_TRUE(target.first != bank_0 || target.second == 2) << target.second;
    EXPECT_EQ(references(plan), (std::vector<std::string>{
                                    "mine 0/0: opaque_name_reference -> Program 1 (in_place)",
                                    "rhodes 0/1: opaque_name_reference -> Program 3 (duplicate_reused)",
                                    "kit 0/2: opaque_name_reference -> Program 2 (transplanted)",
                                    "bass 0/3: opaque_name_reference -> Program 1 (transplanted)",
                                    "lead 0/4: opaque_name_reference -> Program 7 (transplanted)",
                                }));
}

// Added to the user's own set, the Programs another set's Combination plays are named as that, never
// as sounds of the user's.
TEST(MergePlanBuilder, AddedToTheOwnSetTheProgramsAnotherSetsCombinationPlaysAreNamedSo) {
    TempDir temp;
    const fs::path live = write_live_set(temp / "LIVE" / "LIVE.PCG");
    PcgFixture own_set(PcgModel::Duderu);
    for (const int bank : {0, 1}) {
        auto& inits = own_set.program_bank(PcgIdentity::internal(bank));
        for (int i = 0; i < 128; ++i) inits.object(i, testkit::pcg_init_program_record(PcgModel::Duderu));
    }
    auto& user = own_set.program_bank(PcgIdentity::user(0));
    for (int i = 0; i < 128; ++i) user.object(i, testkit::pcg_init_program_record(PcgModel::Duderu));
    own_set.combination_bank(PcgIdentity::internal(0)).names(std::vector<std::string>(128, "Init Combination"));
    own_set.sbk1(1);
    const fs::path own = own_set.write(temp / "OWN" / "OWN.PCG");
    Project project = adding_to_own_set(own, live);
    project.patches = {placed("trio", live, "Combination", "0", 1, "Trio", 0)};
    const PcgMergePlan plan = build_pcg_merge_plan(project);
    ASSERT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
    std::size_t helpers = 0;
    for (const std::string& warning : plan.warnings) {
        for (const char* helper : {"Rhodes", "Bass", "Lead"})
            EXPECT_FALSE(warning.starts_with("Your sound " + std::string(helper))) << warning;
        if (warning.starts_with("The Program ") && warning.find(", which a Combination you placed plays,") != std::string::npos)
            ++helpers;
    }
    EXPECT_EQ(helpers, 3u) << dump_json(Json(plan.warnings));
}

}  // namespace
// A Set List slot names its Program by the bank's label, a timbre by its device bank id: one
// Program either way, copied once, and every slot that plays it points at that copy.
TEST(MergePlanBuilder, AProgramNamedByItsBankLabelAndByItsDeviceBankIdIsCopiedOnce) {
    TempDir temp;
    const fs::path live = write_live_set(temp / "LIVE" / "LIVE.PCG");
    const std::string bank_0 = find_bank_by_device_id(*cached_pcg_inventory(live), "Program", 0)->label;
    PcgFixture base_set(PcgModel::Duderu);
    base_set.program_bank(PcgIdentity::internal(0));
    base_set.program_bank(PcgIdentity::internal(1));
    base_set.combination_bank(PcgIdentity::internal(0)).names({"Identity"});
    base_set.sbk1(1);
    const fs::path base = base_set.write(temp / "BASE" / "BASE.PCG");
    Project project;
    project.output.target_device = "duderu";
    project.output.master_pcg_path = base.string();
    project.patches = {placed("listed", live, "Program", bank_0, 1, "Rhodes", 3),
                       placed("trio", live, "Combination", "0", 1, "Trio", 0),
                       placed("banked", live, "Program", "0", 1, "Rhodes", 5)};

    const PcgMergePlan plan = build_pcg_merge_plan(project);
    ASSERT_TRUE(plan.ready()) << (plan.errors.empty() ? "" : plan.errors.front());
    EXPECT_EQ(decisions(plan), (std::vector<std::string>{"Rhodes: transplanted P0 0", "Trio: transplanted C0 1",
                                                         "Bass: transplanted P0 1", "Lead: transplanted P0 2"}));
    EXPECT_TRUE(has(plan.warnings, "Added 2 Program(s) required by placed Combination timbres."))
        << dump_json(Json(plan.warnings));
    EXPECT_EQ(references(plan), (std::vector<std::string>{"listed 0/3: opaque_name_reference -> Program 0 (transplanted)",
                                                          "trio 0/0: opaque_name_reference -> Combination 1 (transplanted)",
                                                          "banked 0/5: opaque_name_reference -> Program 0 (transplanted)"}));
}

}  // namespace quorvex
