// The add-mode reports: file stamps and bank ids of source sets, edited Inits, where the chosen
// sounds went in the user's set, and which sounds play Sampling Mode samples.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "core/adding/set_adding.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

void touch(const fs::path& path, int seconds = 1) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

std::string label_of(const fs::path& pcg, std::string_view kind, std::int64_t device_id) {
    for (const PcgBankMap& bank : parse_pcg_inventory(pcg).bank_maps)
        if (bank.object_type == kind && bank.device_bank_id == device_id) return bank.label;
    ADD_FAILURE() << "no bank " << device_id;
    return {};
}

// The ids follow the file on disk: kept by the identity its bytes were read with, so a file saved
// again (with more banks) is read again, and the same file asked again is not.
TEST(SetAddingReports, SourceDeviceIdsFollowTheFileOnDisk) {
    TempDir temp;
    const fs::path file = temp / "A.PCG";
    for (int banks : {1, 2}) {
        PcgFixture pcg(PcgModel::Duderu);
        for (int bank = 0; bank < banks; ++bank) pcg.program_bank(PcgIdentity::user(bank)).count(2);
        pcg.write(file);
        touch(file, banks);
        // Each bank by its inventory label (its kind's banks counted in file order, and its tag)
        // to the id the keyboard addresses it by: a DUDERU's USER-A is 17, USER-B 18.
        const std::map<std::string, std::int64_t> written =
            banks == 1 ? std::map<std::string, std::int64_t>{{"Program Bank 01 (PBK1)", 17}}
                       : std::map<std::string, std::int64_t>{{"Program Bank 01 (PBK1)", 17}, {"Program Bank 02 (PBK1)", 18}};
        EXPECT_EQ(source_device_ids(file, {}, "Program"), written);
        EXPECT_EQ(&source_device_ids(file, {}, "Program"), &source_device_ids(file, {}, "Program"));
    }
}

TEST(SetAddingReports, EmptySlotNames) {
    const std::pair<std::optional<std::string_view>, bool> cases[] = {
        {"(no name)", true},     {"  (no name)  ", true}, {"(No Name)", false},     {std::nullopt, true},
        {"", true},              {"   ", true},           {"INIT PROGRAM", true},   {"init combi", true},
        {"Warm Keys", false},    {"Init Program 2", false},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(std::string(name.value_or("<none>")));
        EXPECT_EQ(is_empty_slot_name(name), expected);
    }
}

TEST(SetAddingReports, SourceDeviceIdsAreReadOncePerFileVersionAndKind) {
    TempDir temp;
    const fs::path file = temp / "SRC.PCG";
    EXPECT_TRUE(source_device_ids(file, {}, "Program").empty());

    // Not a .PCG: nothing, and that answer is kept for this version of the file.
    testkit::write_file(file, "not a korg file at all");
    const auto when = fs::last_write_time(file);
    EXPECT_TRUE(source_device_ids(file, {}, "Program").empty());
    PcgFixture pcg(PcgModel::Duderu);
    pcg.program_bank(PcgIdentity::internal(0)).count(2);
    pcg.program_bank(PcgIdentity::user(0)).count(2);
    pcg.combination_bank(PcgIdentity::internal(0)).count(2);
    pcg.write(file);
    fs::last_write_time(file, when);

    // A new version is read again, each kind for its own banks, even with its modification time
    // put back: the file's identity moved on.
    const auto programs = source_device_ids(file, {}, "Program");
    EXPECT_EQ(programs, (std::map<std::string, std::int64_t>{{"Program Bank 01 (PBK1)", 0}, {"Program Bank 02 (PBK1)", 17}}));
    for (const auto& [label, id] : programs) EXPECT_EQ(label_of(file, "Program", id), label);
    EXPECT_EQ(source_device_ids(file, {}, "Combination"), (std::map<std::string, std::int64_t>{{"Combination Bank 01 (CBK1)", 0}}));
    EXPECT_TRUE(source_device_ids(file, {}, "DrumKit").empty());
}

TEST(SetAddingReports, EditedInitOfTheSourceSlot) {
    TempDir temp;
    PcgFixture pcg(PcgModel::Nautilus);
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Nautilus, 7);
    Bytes edited = init;
    edited[2773 + 15] = 5;  // a zone that plays a sample
    auto& bank_writer = pcg.program_bank(PcgIdentity::internal(0));
    bank_writer.object(1, edited);
    // Copies a set holds many times are its own Init records.
    for (std::size_t slot : {0, 2, 3, 4, 5, 6, 7, 8, 9}) bank_writer.object(slot, init);
    const fs::path file = pcg.write(temp / "SRC.PCG");
    const std::string bank = label_of(file, "Program", 0);

    EXPECT_FALSE(is_edited_init({file.string(), "Program", bank, 0, "Init Program"}, {}));
    EXPECT_TRUE(is_edited_init({file.string(), "Program", bank, 1, "Init Program"}, {}));
    EXPECT_TRUE(is_edited_init({file.string(), "Program", "0", 1, "Init Program"}, {})) << "a device id as digits";
    EXPECT_FALSE(is_edited_init({file.string(), "Program", "No Such Bank", 1, "Init Program"}, {}));
    EXPECT_FALSE(is_edited_init({file.string(), "Combination", bank, 1, "Init Program"}, {}));
    fs::remove(file);
    EXPECT_FALSE(is_edited_init({file.string(), "Program", "0", 1, "Init Program"}, {}));
}

// The user's set (base) and one source set, both DUDERU, with the allocations a plan made.
struct PlacedSounds {
    TempDir temp;
    fs::path base, source;
    std::string base_int_a, base_user_a, base_combis, base_unlabelled, source_user_a;
    PcgMergePlan plan;

    PlacedSounds() {
        PcgFixture mine(PcgModel::Duderu);
        mine.program_bank(PcgIdentity::internal(0));
        mine.program_bank(PcgIdentity::user(0));
        mine.combination_bank(PcgIdentity::internal(0));
        mine.program_bank(PcgIdentity::internal(6));  // a bank id neither keyboard has a label for
        base = mine.write(temp / "MINE" / "MINE.PCG");
        PcgFixture theirs(PcgModel::Duderu);
        const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu, 7);
        Bytes edited = init;
        edited[2779 + 15] = 5;
        auto& user_a = theirs.program_bank(PcgIdentity::user(0));
        user_a.object(1, edited).names({"Warm Keys"}, 5);
        for (std::size_t slot = 2; slot < 128; slot += 10) user_a.object(slot, init);
        source = theirs.write(temp / "THEIRS" / "THEIRS.PCG");
        base_int_a = label_of(base, "Program", 0);
        base_user_a = label_of(base, "Program", user_a_id());
        base_combis = label_of(base, "Combination", 0);
        base_unlabelled = label_of(base, "Program", 6);
        source_user_a = label_of(source, "Program", user_a_id());
        plan.base_pcg_path = base.string();
    }
    static std::int64_t user_a_id() {
        PcgFixture probe(PcgModel::Duderu);
        probe.program_bank(PcgIdentity::user(0)).count(1);
        return parse_pcg_inventory_bytes(probe.bytes()).bank_maps.at(0).device_bank_id;
    }
    void add(std::string kind, std::string bank, std::int64_t slot, std::string name, std::string target_bank,
             std::int64_t target_slot, std::string status, const fs::path* from = nullptr) {
        PcgObjectKey key{(from ? *from : source).string(), std::move(kind), std::move(bank), slot, std::move(name)};
        plan.object_allocations.push_back({key, std::move(target_bank), 0, target_slot, std::move(status)});
    }
};

TEST(SetAddingReports, WhereTheSoundsWent) {
    PlacedSounds set;
    const std::string user_a_digits = std::to_string(PlacedSounds::user_a_id());
    const fs::path gone = set.temp / "GONE.PCG";
    set.add("Program", set.source_user_a, 5, " Warm Keys ", set.base_int_a, 31, "transplanted");
    set.add("Program", set.source_user_a, 5, "Warm Keys", set.base_int_a, 31, "transplanted");  // said once
    set.add("Program", set.source_user_a, 6, "Pad", set.base_int_a, 2, "duplicate_reused");
    set.add("Program", user_a_digits, 7, "Bass", set.base_user_a, 7, "bank_transplanted");  // same place
    set.add("Program", set.source_user_a, 1, "Init Program", set.base_int_a, 40, "transplanted");  // edited
    set.add("Program", set.source_user_a, 2, "Init Program", set.base_int_a, 41, "transplanted");
    set.add("Program", set.source_user_a, 3, "  ", set.base_int_a, 42, "transplanted");
    set.add("Program", set.source_user_a, 9, "Lost", set.base_int_a, 10, "transplanted", &gone);
    set.add("Combination", set.source_user_a, 4, "Split", set.base_combis, 12, "transplanted");
    // Nothing of these: already the user's, not placed, not a reported kind, no such target bank.
    for (const char* status : {"in_place", "rom_reference", "no_capacity", "blocked_bank_tag", "missing_bank"})
        set.add("Program", set.source_user_a, 2, "Init Program", set.base_int_a, 50, status);
    set.add("Program", set.source_user_a, 3, "Hidden", set.base_int_a, -1, "transplanted");
    set.add("DrumKit", set.source_user_a, 3, "", set.base_int_a, 3, "transplanted");
    set.add("Program", set.source_user_a, 3, "Nowhere", "No Such Bank", 3, "transplanted");

    const std::vector<std::string> lines = where_the_sounds_went(set.plan, "duderu");
    // A sound put out of its own bank, which the user's set has, went there because it was full.
    const std::vector<std::string> expected{
        "Program Warm Keys: USER-A 005 -> INT-A 031 (USER-A was full)",
        "Program Pad: already in your set at INT-A 002",
        "Program Bass: USER-A 007",
        "Program Init Program: USER-A 001 -> INT-A 040 (USER-A was full)",
        "Program Lost: INT-A 010",
        "Combination Split: INT-A 012",
        "and 2 empty Init slot(s) that a Combination's Timbres point to",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(where_the_sounds_went(set.plan, ""), expected) << "any keyboard but a NAUTILUS reads DUDERU labels";

    // Two sounds of one name from two sets are each told by their set's name; two of one set are not.
    {
        const PcgMergePlan kept = set.plan;
        set.plan.object_allocations.clear();
        set.add("Program", set.source_user_a, 5, "Felt Piano", set.base_int_a, 31, "transplanted");
        set.add("Program", set.source_user_a, 6, "Felt Piano", set.base_int_a, 32, "transplanted");
        set.add("Program", set.source_user_a, 9, "Felt Piano", set.base_int_a, 10, "transplanted", &gone);
        const std::map<std::string, std::string> names{
            {set.plan.object_allocations[0].source.source_pcg_path, "SPRING"}, {gone.string(), "SUMMER"}};
        EXPECT_EQ(where_the_sounds_went(set.plan, "duderu", nullptr, nullptr, &names),
                  (std::vector<std::string>{"Program Felt Piano of SPRING: USER-A 005 -> INT-A 031 (USER-A was full)",
                                            "Program Felt Piano of SPRING: USER-A 006 -> INT-A 032 (USER-A was full)",
                                            "Program Felt Piano of SUMMER: INT-A 010"}));
        set.plan.object_allocations.pop_back();
        EXPECT_EQ(where_the_sounds_went(set.plan, "duderu", nullptr, nullptr, &names)[0],
                  "Program Felt Piano: USER-A 005 -> INT-A 031 (USER-A was full)");
        set.plan = kept;
    }

    // Targets in the chosen keyboard's labels, sources in their own set's; no label: the plan's.
    PcgMergePlan two = set.plan;
    two.object_allocations.resize(1);
    set.plan = two;
    set.add("Program", set.source_user_a, 5, "Warm Keys", set.base_unlabelled, 3, "transplanted");
    EXPECT_EQ(where_the_sounds_went(set.plan, "nautilus"),
              (std::vector<std::string>{"Program Warm Keys: USER-A 005 -> A 031",
                                        "Program Warm Keys: USER-A 005 -> " + set.base_unlabelled + " 003"}));

    // With the sounds the user placed: one that came along says why it is there.
    const std::set<std::string> chosen{set.plan.object_allocations.front().source.object_id()};
    set.add("Program", set.source_user_a, 8, "Dark Grand", set.base_int_a, 9, "transplanted");
    const std::vector<std::string> with_chosen = where_the_sounds_went(set.plan, "nautilus", &chosen);
    ASSERT_EQ(with_chosen.size(), 3u);
    EXPECT_EQ(with_chosen[0], "Program Warm Keys: USER-A 005 -> A 031");
    EXPECT_EQ(with_chosen[2], "Program Dark Grand: USER-A 008 -> A 009 (a sound you chose plays it, as a "
                              "Combination's Timbre or a Drum Track)");
    // A chosen sound placed in a bank and in no Set List slot is said so.
    EXPECT_EQ(where_the_sounds_went(set.plan, "nautilus", &chosen, &chosen)[0],
              "Program Warm Keys: USER-A 005 -> A 031 (In banks only: no Set List slot plays it)");

    EXPECT_EQ(full_own_bank(set.plan, set.plan.object_allocations.back(), "duderu"), "USER-A");
    EXPECT_EQ(full_own_bank(set.plan, set.plan.object_allocations.back(), "nautilus"), "")
        << "the NAUTILUS names that bank otherwise";

    PcgMergePlan no_base = set.plan;
    no_base.base_pcg_path = (set.temp / "MISSING.PCG").string();
    EXPECT_TRUE(where_the_sounds_went(no_base, "duderu").empty());
    EXPECT_TRUE(where_the_sounds_went(PcgMergePlan{}, "duderu").empty());
}

TEST(SetAddingReports, SoundsWithoutAUserSampleBank) {
    TempDir temp;
    Project project;
    auto donor = [&](const std::string& id, const std::string& name, std::vector<std::string> scripts) {
        DonorRecord record;
        record.id = id;
        record.name = name;
        for (const std::string& script : scripts) record.ksc_files.push_back(FileRecord{.path = script});
        project.donor_records.push_back(std::move(record));
    };
    const fs::path links_only = temp / "C" / "MyLibUserBank.KSC";
    testkit::write_file(links_only, "#KORG Script Version 1.0\n#>uuid:0f8e6a2c-0000-4000-8000-123456789abc\n");
    donor("mine", "My Set", {});
    project.donor_records.back().set_layout["provenance_package_id"] = "pkg-mine";
    donor("a", "Lib A", {(temp / "A" / "Lib.KSC").string(), (temp / "A" / "MyLib_UserBank.KSC").string()});
    donor("b", "Lib B", {(temp / "B" / "MyLibUserBank.KSC").string()});
    donor("c", "Lib C", {links_only.string()});
    donor("t1", "Twin", {});
    donor("t2", "Twin", {});
    project.output.build_mode = "add";
    project.output.add_to_package_id = "pkg-mine";

    auto sound = [&](const std::string& set, const std::string& name, bool selected = true,
                     const std::string& slot = "001", std::vector<std::string> files = {"x.KSF"}) {
        PatchSelection patch;
        patch.id = "id-" + name;
        patch.name = name;
        patch.donor_record_id = set;
        patch.selected = selected;
        patch.target_slot = slot;
        patch.required_file_paths = std::move(files);
        project.patches.push_back(std::move(patch));
    };
    sound("t2", "Organ");
    sound("mine", "My Own");
    sound("a", "Banked");
    sound("b", " Strings ");
    sound("c", "Linked");
    sound("b", "Unticked", false);
    sound("b", "Unplaced", true, "");
    sound("b", "No Files", true, "001", {});
    sound("gone", "Orphan");
    sound("t1", "Brass");
    sound("b", "");
    sound("b", "Strings");

    EXPECT_TRUE(has_user_sample_bank(project.donor_records[1]));
    EXPECT_FALSE(has_user_sample_bank(project.donor_records[2]));
    EXPECT_TRUE(has_user_sample_bank(project.donor_records[3]));
    EXPECT_FALSE(has_user_sample_bank(project.donor_records[0]));
    const SoundsBySet expected{{"Twin", {"Organ", "Brass"}}, {"Lib B", {"Strings", "id-", "Strings"}}};
    EXPECT_EQ(sounds_without_a_user_sample_bank(project), expected);

    // Outside add mode the user's own set is just another set.
    project.output.build_mode = "new";
    EXPECT_EQ(sounds_without_a_user_sample_bank(project).at(1).first, "My Set");
}

}  // namespace
}  // namespace quorvex
