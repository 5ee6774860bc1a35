// Silent Combination parts: Program judgements for both keyboards, the donor set reader, the
// silent timbre report, repoints with their notes and refusals, and the Programs a Combination
// plays once its repoints apply. Sets are written by the shared fixture kit into temp folders.
#include "core/timbres/mute_timbres.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/platform/ms_remapping.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace mute_timbres_test {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgHd1Zone;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgProgramRecord;
using testkit::PcgTimbreEntry;
using testkit::TempDir;

// Every set that write_donor makes declares this uuid, and context() passes it as an own bank.
// OTHER_UUID is declared by none, so a zone naming it needs a bank installed on the keyboard.
constexpr const char* OWN_UUID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr std::uint8_t USER_PROGRAMS = 17;  // device bank id of the first user Program bank
constexpr const char* OTHER_UUID = "11111111-2222-4333-8444-555555555555";

// Zones count from 0 here. In the cases below code 0 is ROM, 2 and 3 are mono and stereo Sampling
// Mode, and EXs libraries start at 4 with two codes each: 4 and 5 both give EXs1, and 36 gives (36
// - 4) / 2 + 1 = 17.
PcgHd1Zone bank_zone(int zone, std::uint16_t code, std::uint16_t number) {
    return {.oscillator = 1, .zone = zone, .kind = 1, .bank_field = testkit::pcg_numbered_bank_field(code), .number = number};
}

// Differs from bank_zone in the bank field alone, which names a User Sample Bank by its uuid in
// place of a numeric code.
PcgHd1Zone uuid_zone(int zone, std::string_view uuid, std::uint16_t number) {
    return {.oscillator = 1, .zone = zone, .kind = 1, .bank_field = testkit::pcg_user_bank_field(uuid), .number = number};
}

// The factory libraries must be looked up for the same target that the context judges for, so both
// take the one argument.
JudgeContext context(std::string target) {
    return JudgeContext(target, hd1_ms_decoding::factory_exs_for(target), hd1_ms_decoding::own_bank_forms({OWN_UUID}));
}

// --- Program judgement ---------------------------------------------------------------------------

struct ZoneCase {
    const char* name;
    PcgModel model;
    const char* source;
    const char* target;
    std::vector<PcgHd1Zone> zones;
    std::set<std::int64_t> held;
    Judgement expected;
};

// Zones are judged one by one and rolled up: all silent makes the Program silent, some silent
// makes it partial. A number of 0 asks for nothing and never silences a zone here, yet the stereo
// case shows that an "ok" verdict can still carry a reason.
TEST(JudgeProgram, ZonesOnBothKeyboards) {
    const std::string r2 = "asks for a Sampling Mode multisample its own set does not hold (number 5)";
    const std::string r3 = "plays a stereo Sampling Mode multisample, which a set cannot carry yet";
    const std::string own_nautilus = "plays its DUDERU set's own samples, which a set for a NAUTILUS cannot carry";
    const std::string user_bank = "plays samples from a User Sample Bank installed on the keyboard its set was made on";
    const std::vector<ZoneCase> cases{
        {"ROM mono", PcgModel::Duderu, "duderu", "duderu", {bank_zone(0, 0, 40)}, {}, {"ok", {}}},
        {"Sampling Mode held", PcgModel::Duderu, "duderu", "duderu", {bank_zone(0, 2, 5)}, {5}, {"ok", {}}},
        {"Sampling Mode missing", PcgModel::Duderu, "duderu", "duderu", {bank_zone(0, 2, 5)}, {}, {"silent", {r2}}},
        {"Sampling Mode 0", PcgModel::Duderu, "duderu", "duderu", {bank_zone(0, 2, 0)}, {}, {"ok", {}}},
        // A set cannot carry a stereo Sampling Mode multisample, held or not.
        {"stereo Sampling Mode held", PcgModel::Duderu, "duderu", "duderu", {bank_zone(0, 3, 5)}, {5}, {"silent", {r3}}},
        {"stereo Sampling Mode 0", PcgModel::Duderu, "duderu", "duderu", {bank_zone(0, 3, 0)}, {}, {"ok", {r3}}},
        {"EXs shipped", PcgModel::Duderu, "duderu", "duderu", {bank_zone(0, 4, 3)}, {}, {"ok", {}}},
        {"EXs not shipped, one reason for two zones", PcgModel::Nautilus, "nautilus", "nautilus",
         {bank_zone(0, 4, 3), bank_zone(1, 5, 9)}, {},
         {"silent", {"needs EXs1 ROM Expansion, which a NAUTILUS does not ship"}}},
        {"one silent zone among sounding ones", PcgModel::Duderu, "duderu", "duderux",
         {bank_zone(0, 0, 1), bank_zone(1, 36, 1)}, {},
         {"partial", {"needs EXs17 SGX-2 Berlin D Piano, which a DUDERU X does not ship"}}},
        {"EXs library 0 number", PcgModel::Duderu, "duderu", "nautilus", {bank_zone(0, 36, 0)}, {}, {"ok", {}}},
        {"own User Sample Bank crossing", PcgModel::Duderu, "duderu", "nautilus", {uuid_zone(0, OWN_UUID, 3)}, {},
         {"silent", {own_nautilus}}},
        {"own Sampling Mode crossing", PcgModel::Duderu, "duderu", "nautilus", {bank_zone(0, 2, 5)}, {5},
         {"silent", {own_nautilus}}},
        {"own User Sample Bank, same family", PcgModel::Duderu, "duderu", "duderu2", {uuid_zone(0, OWN_UUID, 3)}, {},
         {"ok", {}}},
        {"another set's User Sample Bank", PcgModel::Nautilus, "nautilus", "nautilus", {uuid_zone(0, OTHER_UUID, 3)}, {},
         {"conditional", {user_bank}}},
        {"a Program of no known size", PcgModel::Duderu, "duderu", "duderu", {}, {}, {"ok", {}}},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The model fixes the size of the record, and the size tells the judge which layout it
        // reads.
        Bytes record = testkit::pcg_program_record(c.model, {.name = "P", .hd1_zones = c.zones});
        // The name is wrapped in a string_view because comparing two plain char pointers would
        // compare addresses. At 100 bytes the record fits no layout, so no zones are read and
        // nothing counts against it.
        if (std::string_view(c.name) == "a Program of no known size") record.resize(100);
        // OWN_UUID stands for the uuid of the Program's own set. A zone naming it is fine within
        // one family and silent when the set crosses to a NAUTILUS, while a foreign uuid stays
        // conditional.
        Judgement got = judge_program(ByteView(record), context(c.target), c.source, c.held, OWN_UUID);
        EXPECT_EQ(got.verdict, c.expected.verdict);
        EXPECT_EQ(got.reasons, c.expected.reasons);
    }
}

TEST(JudgeProgram, DuderuExpansionSoundsThatTheMapMovesToNautilusRom) {
    // A DUDERU EXs multisample that the map sends below the first EXs bank needs no library.
    std::optional<MsMapEntry> moved;
    std::optional<std::pair<int, int>> unknown;
    // The two examples are searched for in the map, so the test keeps its meaning when the table
    // changes. One is an EXs entry moved to a code under 4, the other an EXs bank without an entry
    // for number 300.
    for (const MsMapEntry& entry : load_ms_map().entries()) {
        if (entry.bank >= 4 && entry.number != 0 && entry.value.bank.is_code() && entry.value.bank.code < 4 && !moved)
            moved = entry;
        if (entry.bank >= 4 && !unknown && !load_ms_map().find(entry.bank, 300)) unknown = {entry.bank, 300};
    }
    // Without both examples the checks below would have nothing to judge, so the test stops here.
    ASSERT_TRUE(moved && unknown);
    // The source is given as "duderu" even for a NAUTILUS record, so the last check shows that the
    // form of the record, not the name of its source, decides whether the map is used.
    auto judged = [&](PcgModel model, int code, int number) {
        Bytes record = testkit::pcg_program_record(
            model, {.name = "P", .hd1_zones = {bank_zone(0, static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(number))}});
        return judge_program(ByteView(record), context("nautilus"), "duderu", {}, "").verdict;
    };
    EXPECT_EQ(judged(PcgModel::Duderu, moved->bank, moved->number), "ok");
    // A number the map does not know stays with its EXs library, which a NAUTILUS does not ship,
    // so it ends as silent.
    EXPECT_EQ(judged(PcgModel::Duderu, unknown->first, unknown->second), "silent");
    // A record in NAUTILUS form never goes through the map.
    EXPECT_EQ(judged(PcgModel::Nautilus, moved->bank, moved->number), "silent");
}

// Each engine gets its own verdict before the roll-up. AL-1 plays and SGX-2 does not after
// crossing, so a Program with both is partial. An SGX-2 engine that stays at home depends further
// on its piano type.
TEST(JudgeProgram, ExiEngines) {
    struct Case {
        const char* name;
        const char* source;
        const char* target;
        std::uint8_t engine_1;
        std::uint8_t engine_2;
        std::uint8_t piano_byte;
        Judgement expected;
    };
    const std::vector<Case> cases{
        {"unidentified engine", "duderu", "duderu", 1, 0, 0, {"unknown", {"uses an EXi engine we cannot identify"}}},
        {"SGX-2 crossing", "duderu", "nautilus", 8, 0, 0,
         {"silent", {"uses the DUDERU SGX-2 piano engine, which played nothing on a NAUTILUS in our test"}}},
        {"SGX-2 of a NAUTILUS set", "nautilus", "nautilus", 8, 0, 0, {"ok", {}}},
        {"SGX-2 piano not shipped", "duderu", "duderu", 8, 0, 0x30,
         {"silent", {"its SGX-2 piano needs EXs17 SGX-2 Berlin D Piano, which a DUDERU does not ship"}}},
        {"SGX-2 piano shipped", "duderu", "duderu2", 8, 0, 0x30, {"ok", {}}},
        {"SGX-2 piano unidentified", "duderu", "duderu", 8, 0, 0x50,
         {"unknown", {"plays an SGX-2 piano we have not identified yet"}}},
        {"MOD-7 crossing", "duderu", "nautilus", 7, 0, 0,
         {"unknown", {"uses the DUDERU MOD-7 engine, which we have not tested on a NAUTILUS yet"}}},
        {"AL-1 crossing, second engine SGX-2", "duderu", "nautilus", 2, 8, 0,
         {"partial", {"uses the DUDERU SGX-2 piano engine, which played nothing on a NAUTILUS in our test"}}},
        {"second type byte 0 judges one engine", "duderu", "nautilus", 2, 0, 0, {"ok", {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode byte 3 makes this an EXi Program, so the engine type bytes are judged and not the
        // HD-1 zones.
        Bytes record = testkit::pcg_program_record(
            PcgModel::Duderu, {.name = "X", .mode_byte = 3, .exi_type_1 = c.engine_1, .exi_type_2 = c.engine_2});
        // The byte lies at 2861 + 51 = 2912, counted from the first slot's type byte. It has to be
        // set after the record is built, since the builder has no field for it here.
        record[2861 + 51] = c.piano_byte;  // the piano type of EXi slot 1
        Judgement got = judge_program(ByteView(record), context(c.target), c.source, {}, "");
        EXPECT_EQ(got.verdict, c.expected.verdict);
        EXPECT_EQ(got.reasons, c.expected.reasons);
    }
}

TEST(JudgeProgram, RollUpAndWords) {
    // No parts at all count as "ok". Silent parts give "silent" only when nothing else is present;
    // silent beside anything else here is "partial". Without silent parts "unknown" outranks
    // "conditional", which outranks "ok".
    EXPECT_EQ(roll_up({}), "ok");
    EXPECT_EQ(roll_up({"silent", "silent"}), "silent");
    EXPECT_EQ(roll_up({"silent", "unknown"}), "partial");
    EXPECT_EQ(roll_up({"conditional", "unknown", "ok"}), "unknown");
    EXPECT_EQ(roll_up({"conditional", "ok"}), "conditional");

    EXPECT_EQ(model_name("  DUDERU2 "), "DUDERU 2");
    // An empty or unrecognised device falls back on NAUTILUS, so a wrong device string changes the
    // wording without raising an error.
    EXPECT_EQ(model_name(""), "NAUTILUS");
    EXPECT_EQ(model_name("oasys"), "NAUTILUS");
    // Banks 6 to 16 are the GM range. Bank 9 reads g(3), its distance from 6, while 6 and 16 have
    // names of their own, and an id without a name is shown as a number.
    EXPECT_EQ(program_place(16, 5, "duderu"), "g(d) 005");
    EXPECT_EQ(program_place(6, 0, ""), "GM 000");
    EXPECT_EQ(program_place(9, 12, ""), "g(3) 012");
    EXPECT_EQ(program_place(200, 7, "duderu"), "bank 200 007");
    // The bank may come as a JSON string or a number, and both forms are read. 17 is the first id
    // above the GM range.
    EXPECT_TRUE(is_gm(Json("16")));
    EXPECT_FALSE(is_gm(Json(17)));
    EXPECT_EQ(norm_path(""), "");
    // Dots, doubled slashes and the trailing blank go, but letter case stays. The path need not
    // exist, so this is a change to the text alone.
    EXPECT_EQ(norm_path("/a/./b//c/../d.PCG "), "/a/b/d.PCG");
    // The slot is padded to three digits and the bank is not. Stored repoints are found by this
    // text, so changing its form would orphan them.
    EXPECT_EQ(combination_key("d1", 5, 7), "d1|Combination|5|007");
    EXPECT_EQ(combination_key("d1", 12, 127), "d1|Combination|12|127");
    EXPECT_TRUE(context("duderu_exp").nautilus() == false);
    EXPECT_TRUE(context("nautilus").nautilus());
}

TEST(WriteTimbreProgram, WritesOneTimbreOrNothing) {
    Bytes nautilus(5640, 0);
    // A timbre stores its slot byte first and its bank byte right after it, while the call takes
    // and returns bank before slot. That is why 9 then 17 in the record comes back as {17, 9}.
    nautilus[2636] = 9;
    nautilus[2637] = 17;
    EXPECT_EQ(write_timbre_program(nautilus, 0, 20, 3), (std::pair<int, int>{17, 9}));
    EXPECT_EQ(nautilus[2636], 3);
    EXPECT_EQ(nautilus[2637], 20);
    Bytes duderu(7810, 0);
    write_timbre_program(duderu, 15, 18, 127);
    // Timbre 15 is the last of 16 and takes slot 127, so this covers the top of both ranges in the
    // longer DUDERU record.
    EXPECT_EQ(duderu[7626], 127);
    EXPECT_EQ(duderu[7627], 18);

    struct Refused {
        std::size_t size;
        int timbre;
        std::int64_t bank;
        std::int64_t slot;
        const char* words;
    };
    // Each row breaks one limit: slots end at 127, a bank must fit in one byte, timbres end at 15,
    // and the size must be that of a Combination.
    for (const Refused& r : std::vector<Refused>{{7810, 0, 17, 128, "timbre, bank or slot out of range"},
                                                 {7810, 0, 256, 0, "timbre, bank or slot out of range"},
                                                 {7810, 16, 17, 0, "timbre, bank or slot out of range"},
                                                 {100, 0, 17, 0, "not a Combination record"}}) {
        // The filler is 7 and not 0, so a stray write of bank 17 or slot 0 would show in the
        // comparison after the refusal.
        Bytes blob(r.size, 7);
        try {
            write_timbre_program(blob, r.timbre, r.bank, r.slot);
            ADD_FAILURE() << r.words;
        } catch (const ValueError& error) {
            EXPECT_STREQ(error.what(), r.words);
        }
        EXPECT_EQ(blob, Bytes(r.size, 7));
    }
}

TEST(Replacement, DictionaryFormRoundTrips) {
    // The fields are the GM flag, the source path, the device bank id, the slot and the name. A GM
    // choice has no path because it needs no set.
    const Replacement gm{true, "", 6, 127, "Piano"};
    const Replacement program{false, "/s/A.PCG", 17, 3, "Pad"};
    EXPECT_EQ(Replacement::from_dict(gm.to_dict()), gm);
    EXPECT_EQ(Replacement::from_dict(program.to_dict()), program);
    EXPECT_EQ(program.to_dict().dump(),
              R"({"kind":"program","sourcePcgPath":"/s/A.PCG","deviceBankId":17,"slot":3,"name":"Pad"})");
    // The kind is matched exactly, so "GM" in capitals reads as a Program. The bank is accepted as
    // text and a null name becomes an empty one.
    Replacement upper = Replacement::from_dict(Json{{"kind", "GM"}, {"deviceBankId", "6"}, {"slot", 1}, {"name", nullptr}});
    EXPECT_FALSE(upper.gm);
    EXPECT_EQ(upper.name, "");
    EXPECT_EQ(upper.device_bank_id, 6);
    // A stored choice without its bank is one the reader passes over (it catches this type).
    EXPECT_THROW(Replacement::from_dict(Json{{"deviceBankId", nullptr}, {"slot", 1}}), TypeError);
    // Text that is no number is a ValueError, kept apart from the TypeError of a missing bank
    // because readers treat the two differently.
    EXPECT_THROW(Replacement::from_dict(Json{{"deviceBankId", "x"}, {"slot", 1}}), ValueError);
}

// --- Sets on disk -------------------------------------------------------------------------------

struct Donor {
    std::string pcg;
    DonorRecord record;
    // The bank ids stay at -1 until the written file is parsed, so a bank that was not found
    // cannot pass for bank 0.
    std::int64_t program_bank = -1;
    std::int64_t combination_bank = -1;
};

// A set folder: Programs and Combinations in the first user banks, Sampling Mode multisamples
// numbered as given, and its User Sample Bank script naming OWN_UUID.
Donor write_donor(const fs::path& parent, const std::string& name, PcgModel model,
                  const std::vector<PcgProgramRecord>& programs,
                  const std::vector<std::vector<PcgTimbreEntry>>& combinations, const std::vector<std::uint32_t>& held) {
    PcgFixture set(model);
    // Programs and Combinations both go into a first user bank, with the list position as the
    // slot.
    auto& program_bank = set.program_bank(PcgIdentity::user(0));
    for (std::size_t i = 0; i < programs.size(); ++i) {
        program_bank.object(i, testkit::pcg_program_record(model, programs[i]));
        program_bank.name(i, programs[i].name);
    }
    auto& combination_bank = set.combination_bank(PcgIdentity::user(0));
    for (std::size_t i = 0; i < combinations.size(); ++i) {
        // The first Combination is "Duo", which the report and note tests expect; the second would
        // be "Combi 1".
        Bytes record = testkit::pcg_combination_record(model, i == 0 ? "Duo" : "Combi " + std::to_string(i), {});
        testkit::pcg_put_timbre_entries(record, combinations[i]);
        combination_bank.object(i, record);
        combination_bank.name(i, i == 0 ? "Duo" : "Combi " + std::to_string(i));
    }
    testkit::SetFolderFixture folder;
    folder.name = name;
    folder.pcg_bytes = set.build().as_string();
    for (std::uint32_t number : held) {
        testkit::MultisampleFixture multisample;
        // For number 7 this makes SMP_7.KMP with the sample MS100007.KSF; adding 100000 keeps the
        // sample name at six digits. The multisample number itself goes into the .KMP bytes.
        multisample.kmp_name = "SMP_" + std::to_string(number) + ".KMP";
        multisample.samples.emplace_back("MS" + std::to_string(100000 + number) + ".KSF", testkit::plain_ksf(32));
        multisample.kmp = testkit::kmp_for_samples({multisample.samples.front().first}, number);
        multisample.kmp_given = true;
        folder.multisamples.push_back(multisample);
    }
    folder.userbank_ksc_lines = std::vector<std::string>{"#KORG Script Version 1.0",
                                                         testkit::userbank_declaration(OWN_UUID, 3, "Choir")};
    testkit::SetFolder written = testkit::build_set_folder(parent, folder);
    Donor donor;
    donor.pcg = written.pcg.string();
    donor.record = testkit::donor_record_for(written.root, "donor_" + name);
    for (const PcgBankMap& bank : parse_pcg_inventory(written.pcg).bank_maps) {
        // Only the first bank of each type is kept, as the id is no longer negative once set.
        if (bank.object_type == "Program" && donor.program_bank < 0) donor.program_bank = bank.device_bank_id;
        if (bank.object_type == "Combination" && donor.combination_bank < 0) donor.combination_bank = bank.device_bank_id;
    }
    // Timbre entries name USER_PROGRAMS before the file exists. If the parsed id differed, the
    // timbres would point outside the bank and later tests would fail for reasons hard to see.
    EXPECT_EQ(donor.program_bank, USER_PROGRAMS);
    return donor;
}

// The patch name differs from the record's name on purpose, so a test that sees "Duo" knows it was
// read from the set. The target slot is filled because a patch without one does not count as
// placed.
PatchSelection placed(const std::string& id, const Donor& donor, const std::string& kind, std::int64_t bank, int slot) {
    PatchSelection patch;
    patch.id = id;
    patch.type = kind;
    patch.source_reference_type = kind;
    patch.donor_record_id = donor.record.id;
    patch.source_pcg_path = donor.pcg;
    patch.source_reference_bank = std::to_string(bank);
    patch.source_reference_slot = std::to_string(slot);
    patch.name = "chosen " + id;
    patch.target_slot = "000";
    return patch;
}

// The play mode lies in the top three bits of its byte, so mode 3 is stored as 96.
constexpr std::uint8_t EXT = 3 << 5;

// A DUDERU set whose Combination "Duo" plays: 1 a ROM Program, 2 a Program of the set's own
// User Sample Bank, 3 a GM Program, 4 a Program of a bank the set lacks, 5 a Program asking for a
// Sampling Mode multisample the set does not hold, 6 external MIDI, 7 on an idle timbre on 0/0.
struct LiveWorld {
    // The folder is declared first so that it is destroyed last, after the donor and the project
    // that refer to its files.
    TempDir dir;
    Donor live;
    Project project;

    LiveWorld() {
        // Slots 0 to 3 hold these four Programs in order. Held Voice asks for number 7, the one
        // the set holds, and Lost Voice asks for 9, which it does not hold.
        live = write_donor(dir.path(), "LIVE", PcgModel::Duderu,
                           {{.name = "Rom Pad", .hd1_zones = {bank_zone(0, 0, 12)}},
                            {.name = "Own Choir", .hd1_zones = {uuid_zone(0, OWN_UUID, 3)}},
                            {.name = "Held Voice", .hd1_zones = {bank_zone(0, 2, 7)}},
                            {.name = "Lost Voice", .hd1_zones = {bank_zone(0, 2, 9)}}},
                           {{{.index = 0, .program_slot = 0, .bank_id = USER_PROGRAMS},
                             {.index = 1, .program_slot = 1, .bank_id = USER_PROGRAMS},
                             {.index = 2, .program_slot = 4, .bank_id = 6},
                             {.index = 3, .program_slot = 0, .bank_id = 200},
                             {.index = 4, .program_slot = 3, .bank_id = USER_PROGRAMS},
                             {.index = 5, .program_slot = 2, .bank_id = USER_PROGRAMS, .mode = EXT},
                             {.index = 6, .program_slot = 0, .bank_id = 0, .mode = 0}}},
                           {7});
        project.donor_records.push_back(live.record);
        project.patches.push_back(placed("c1", live, "Combination", live.combination_bank, 0));
    }

    // Reads the record anew with a reader of its own and returns a copy, so the bytes outlive the
    // reader. The Combination has to be in the file, since the result is used without a check.
    Bytes combination() {
        SetReader reader(project);
        return reader.object(live.pcg, "Combination", live.combination_bank, 0)->record;
    }
};

// Timbres in report rows count from 1, while the entries written to the record count from 0.
Json row(int timbre, bool off, std::int64_t bank, int slot, const std::string& program, const std::string& where,
         const std::string& verdict, std::vector<std::string> reasons) {
    return Json{{"timbre", timbre}, {"off", off}, {"deviceBankId", bank}, {"slot", slot}, {"program", program},
                {"programWhere", where}, {"verdict", verdict}, {"reasons", reasons}};
}

TEST(SetReader, JudgesTheTimbresOfAPlacedCombinationReadingItsSetOnce) {
    LiveWorld w;
    w.project.output.target_device = "duderu";
    std::vector<PlacedCombination> combinations = placed_combinations(w.project);
    ASSERT_EQ(combinations.size(), 1u);
    EXPECT_EQ(combinations[0].name, "Duo");
    EXPECT_EQ(combinations[0].record.size(), 7810u);

    SetReader reader(w.project);
    std::vector<Json> rows = judge_combination(reader, w.live.pcg, ByteView(combinations[0].record));
    const std::int64_t bank = w.live.program_bank;
    // Dropping the three slot digits leaves the bank label with its blank, so the expected places
    // need no bank name spelled out.
    const std::string where = program_place(bank, 0, "duderu").substr(0, program_place(bank, 0, "duderu").size() - 3);
    // Timbre 3 is missing because a GM Program needs no judging, 6 because it drives external MIDI
    // and 7 because it is idle. Own Choir is "ok" here since the target is of the same family as
    // its set.
    EXPECT_EQ(rows, (std::vector<Json>{
                        row(1, false, bank, 0, "Rom Pad", where + "000", "ok", {}),
                        row(2, false, bank, 1, "Own Choir", where + "001", "ok", {}),
                        row(4, false, 200, 0, "", "bank 200 000", "notInSet", {"its Program is not in the set"}),
                        row(5, false, bank, 3, "Lost Voice", where + "003", "silent",
                            {"asks for a Sampling Mode multisample its own set does not hold (number 9)"}),
                    }));
    // Four timbres were judged from one file, and the reader loaded it once. Later lookups for the
    // same path reuse that load.
    EXPECT_EQ(reader.loads(), 1u);
    EXPECT_EQ(reader.judge(w.live.pcg, bank, 2).first.verdict, "ok");  // multisample 7 is held
    // A slot past the end of the bank and a negative one give the same verdict as a missing
    // Program, so callers need no range check of their own.
    EXPECT_EQ(reader.judge(w.live.pcg, bank, 128).first.verdict, "notInSet");
    EXPECT_EQ(reader.judge(w.live.pcg, bank, -1).first.verdict, "notInSet");
    // A GM place is answered without the set: the default Judgement stands and the label is built
    // from bank and slot alone.
    EXPECT_EQ(reader.judge(w.live.pcg, 6, 4), (std::pair<Judgement, std::string>{Judgement{}, "GM 004"}));
    // A .PCG that is gone reads as a Program missing from its set and does not raise an error.
    EXPECT_EQ(reader.judge((w.dir / "gone.PCG").string(), bank, 0).first.reasons,
              (std::vector<std::string>{"its Program is not in the set"}));
    EXPECT_EQ(*reader.own_uuid(w.live.pcg), OWN_UUID);
    EXPECT_EQ(reader.held(w.live.pcg), (std::set<std::int64_t>{7}));
}

TEST(SetReader, ARecordCutShortIsNotInTheSet) {
    LiveWorld w;
    SetReader probe(w.project);
    // The offset of the last slot comes from the intact file, as the cut has to fall after the
    // record's start. With 100 bytes left the record has a beginning but not its full length.
    const PcgBankMap* bank = find_bank_by_device_id(*probe.load(w.live.pcg), "Program", w.live.program_bank);
    const std::string bytes = testkit::read_file(w.live.pcg);
    // Cut the file inside the last Program record.
    fs::path cut = w.dir / "CUT.PCG";
    testkit::write_file(cut, bytes.substr(0, static_cast<std::size_t>(bank->slots[127].offset + 100)));
    SetReader reader(w.project);
    // An incomplete record is given as no object at all, so no caller judges zones read from a
    // fragment.
    EXPECT_FALSE(reader.object(cut.string(), "Program", w.live.program_bank, 127));
}

TEST(SilentTimbreSounds, ReportsEachPlacedCombinationOnce) {
    LiveWorld w;
    // The same Combination is placed twice, and a third patch has no target slot. The two placed
    // ones share one entry, headed by the first patch, and the third is left out.
    w.project.patches.push_back(placed("c2", w.live, "Combination", w.live.combination_bank, 0));
    w.project.patches.back().target_slot = "001";
    PatchSelection unplaced = placed("c3", w.live, "Combination", w.live.combination_bank, 0);
    unplaced.target_slot = "";
    w.project.patches.push_back(unplaced);

    std::vector<Json> sounds = silent_timbre_sounds(w.project);
    ASSERT_EQ(sounds.size(), 1u);
    const Json& sound = sounds[0];
    EXPECT_EQ(sound["patchId"], "c1");
    EXPECT_EQ(sound["patchIds"], Json::array({"c1", "c2"}));
    EXPECT_EQ(sound["combination"], "Duo");
    EXPECT_EQ(sound["combinationKey"], "donor_LIVE|Combination|" + std::to_string(w.live.combination_bank) + "|000");
    // The platform is that of the set the Combination comes from, not the target, which is a
    // NAUTILUS here by default.
    EXPECT_EQ(sound["platform"], "duderu");
    EXPECT_EQ(sound["stale"], false);
    std::vector<bool> ticked;
    for (const Json& part : sound["timbres"]) ticked.push_back(part["ticked"].get<bool>());
    // These are timbres 1, 2, 4 and 5. On a NAUTILUS the own samples of timbre 2 and the missing
    // one of timbre 5 are silent and start ticked. Timbre 4, whose Program is not in the set, is
    // listed but starts unticked.
    EXPECT_EQ(ticked, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(sound["timbres"][0]["repoint"], nullptr);

    // Only the second chosen sound asked for: it alone names the record.
    sounds = silent_timbre_sounds(w.project, std::set<std::string>{"c2"}, true);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]["patchIds"], Json::array({"c2"}));
    // An empty set of ids selects nothing. It is not the same as leaving the argument out, which
    // covers all placed sounds.
    EXPECT_TRUE(silent_timbre_sounds(w.project, std::set<std::string>{}, true).empty());
}

TEST(SilentTimbreSounds, AllPartsPlayingIsReportedOnlyWhenAskedOrChosen) {
    TempDir dir;
    Donor plain = write_donor(dir.path(), "PLAIN", PcgModel::Nautilus, {{.name = "Rom Pad", .hd1_zones = {bank_zone(0, 0, 1)}}},
                              {{{.index = 0, .program_slot = 0, .bank_id = USER_PROGRAMS}}}, {});
    Project project;
    project.donor_records.push_back(plain.record);
    project.patches.push_back(placed("c1", plain, "Combination", plain.combination_bank, 0));
    project.output.target_device = "nautilus";
    // With one ROM Program nothing is silent, so the plain report has no entry. Naming the patch
    // with the flag set brings the Combination in even though all its parts play.
    EXPECT_TRUE(silent_timbre_sounds(project).empty());
    EXPECT_EQ(silent_timbre_sounds(project, std::set<std::string>{"c1"}, true).size(), 1u);

    // A NAUTILUS Combination is never reported while building for a DUDERU.
    project.output.target_device = "duderu3";
    // Asking for the patch by id does not override this rule: the direction from a NAUTILUS set to
    // a DUDERU target is ruled out first.
    EXPECT_TRUE(silent_timbre_sounds(project, std::set<std::string>{"c1"}, true).empty());
}

// --- Repoints -----------------------------------------------------------------------------------

Json pick(const Replacement& choice, const char* mode = nullptr) {
    Json row{{"verdict", "silent"}, {"reasons", Json::array()}, {"replacement", choice.to_dict()}};
    if (mode != nullptr) row["mode"] = mode;
    return row;
}

TEST(ActiveRepoints, KeepsTheChoicesThatStillHoldAndNotesTheRest) {
    LiveWorld w;
    // Judgements are cached across calls, so the cache is emptied to make the first call below
    // compute everything itself.
    forget_judgements();
    const Bytes combi = w.combination();
    const std::string key = combination_key(w.live.record.id, w.live.combination_bank, 0);
    // The entry stores a digest of the Combination's bytes. Given the current bytes it counts as
    // unchanged, and each timbre choice is then judged on its own.
    Json entry = stored_entry(w.live.record.id, w.live.pcg, w.live.combination_bank, 0, "Duo", ByteView(combi));
    const Replacement rom_pad{false, w.live.pcg, w.live.program_bank, 0, "Rom Pad"};
    entry["timbres"] = Json{
        {"10", pick(rom_pad)},                                  // not a candidate timbre: skipped
        {"2", pick(rom_pad)},                                   // silent own Program: kept
        {"1", pick(rom_pad)},                                   // own Program plays: dropped
        {"4", pick(Replacement{true, "", 6, 128, "GM"})},       // refused
        {"5", pick(Replacement{false, w.live.pcg, w.live.program_bank, 0, "Rom Pad"}, "replace")},
    };
    entry["timbres"]["5"]["replacement"]["digest"] = std::string(64, '0');  // edited since chosen
    w.project.timbre_repoints = Json{{key, entry}};

    std::vector<std::string> notes;
    ActiveRepoints active = active_repoints(w.project, nullptr, &notes);
    const CombinationPlace place{norm_path(w.live.pcg), w.live.combination_bank, 0};
    // Stored keys count timbres from 1 and the active map from 0, so choice "2" becomes index 1.
    // Timbres 1, 4 and 5 drop out, each with a note, while 10 leaves without one.
    EXPECT_EQ(active, (ActiveRepoints{{place, {{1, rom_pad}}}}));
    // The notes come in timbre order 1, 4, 5, not in the order in which the entry lists its
    // choices.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "'Duo': Timbre 1 plays on a NAUTILUS, so it keeps its own Program.",
                         "'Duo': Timbre 4 keeps its own Program: Choose a GM bank and a number from 000 to 127.",
                         "'Duo': Timbre 5 plays its own Program again: 'Rom Pad' changed in its set since you chose it. "
                         "Choose it again.",
                     }));
    // Unchanged: answered from the cache; notes of that computation on request.
    std::vector<std::string> cached;
    EXPECT_EQ(active_repoints(w.project, nullptr, &cached, false), active);
    EXPECT_EQ(cached, notes);

    // The Program a Combination plays: timbre 2 now plays Rom Pad, already played by timbre 1.
    const std::int64_t bank = w.live.program_bank;
    // The leading blank is part of the check: paths are normalised before the lookup, so it still
    // finds the choice.
    EXPECT_EQ(repoints_for(w.project, " " + w.live.pcg, w.live.combination_bank, 0), (std::map<int, Replacement>{{1, rom_pad}}));
    // Timbre 2 now plays the same Program as timbre 1, and that pair appears once. GM and missing
    // Programs stay in the list, while the external and idle timbres are left out.
    EXPECT_EQ(effective_program_references(w.project, w.live.pcg, w.live.combination_bank, 0, ByteView(combi)),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{bank, 0}, {6, 4}, {200, 0}, {bank, 3}}));
    EXPECT_EQ(repointed_indexes(w.project, w.live.pcg, w.live.combination_bank, 0), (std::set<int>{1}));
    std::vector<EffectiveTimbre> timbres =
        effective_timbre_references(w.project, w.live.pcg, w.live.combination_bank, 0, ByteView(combi));
    // Sixteen timbres less the external one at index 5. Because that one comes later, positions 1
    // and 2 in the list still match timbre indexes 1 and 2.
    ASSERT_EQ(timbres.size(), 15u);  // external MIDI left out, idle timbres kept
    // The last two flags tell a repointed timbre from one playing a GM Program: index 1 has the
    // first set and index 2 the second.
    EXPECT_EQ(timbres[1], (EffectiveTimbre{1, true, w.live.pcg, bank, 0, true, false}));
    EXPECT_EQ(timbres[2], (EffectiveTimbre{2, true, w.live.pcg, 6, 4, false, true}));

    // The silent timbre report shows the picks.
    std::vector<Json> sounds = silent_timbre_sounds(w.project);
    ASSERT_EQ(sounds.size(), 1u);
    // The list position is not the timbre number, since timbre 3 has no row: position 1 is timbre
    // 2 and position 3 is timbre 5.
    const Json& part = sounds[0]["timbres"][1];
    EXPECT_EQ(part["ticked"], true);
    EXPECT_EQ(part["replaced"], false);
    EXPECT_EQ(part["repoint"]["slot"], 0);
    EXPECT_EQ(part["repoint"]["stale"], false);
    // Timbre 5 was stored with mode "replace", and the report still shows that although its choice
    // is no longer active.
    EXPECT_EQ(sounds[0]["timbres"][3]["replaced"], true);
}

TEST(ActiveRepoints, ACombinationEditedSinceDropsItsChoicesWithOneNote) {
    LiveWorld w;
    forget_judgements();
    const std::string key = combination_key(w.live.record.id, w.live.combination_bank, 0);
    // The digest is taken from two bytes that are not the Combination, so the entry counts as
    // edited since. The empty name makes the note say 'Combination'.
    Json entry = stored_entry(w.live.record.id, w.live.pcg, w.live.combination_bank, 0, "", ByteView(Bytes{1, 2}));
    const auto same_name = [](Json e) { e["name"] = "Duo"; return e; };
    entry["timbres"] = Json{{"2", pick(Replacement{true, "", 6, 0, "GM Piano"})}};
    // The second entry has a null bank and so no place. It is passed over without a note, which is
    // why one note is expected below.
    w.project.timbre_repoints = Json{{key, entry}, {"no place", Json{{"deviceBankId", nullptr}}}};
    std::vector<std::string> notes;
    EXPECT_TRUE(active_repoints(w.project, nullptr, &notes).empty());
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "'Combination': the Combination changed in its set since its silent parts were repointed, so "
                         "they play their own Programs. Repoint them again."}));
    std::vector<Json> sounds = silent_timbre_sounds(w.project);
    ASSERT_EQ(sounds.size(), 1u);
    // The choice stays in the report but is marked stale, both on the Combination and on its
    // timbre, so it can be shown without being applied.
    EXPECT_EQ(sounds[0]["stale"], true);
    EXPECT_EQ(sounds[0]["timbres"][1]["repoint"]["stale"], true);

    // Two Combinations of one name: each note says which one it is about.
    Json twin = stored_entry("donor_OTHER", w.live.pcg, w.live.combination_bank, 1, "Duo", ByteView(Bytes{3}));
    // The right side is complete before the assignment, so reading the old entry inside it is
    // sound. With both entries named "Duo" the name alone is ambiguous, and the notes add set,
    // bank and slot.
    w.project.timbre_repoints = Json{{key, same_name(w.project.timbre_repoints[key])}, {"twin", twin}};
    notes.clear();
    active_repoints(w.project, nullptr, &notes);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[0].starts_with("'Duo' (LIVE, ")) << notes[0];
    EXPECT_TRUE(notes[0].find(" 000): the Combination changed") != std::string::npos) << notes[0];
    EXPECT_TRUE(notes[1].find(" 001): the Combination changed") != std::string::npos) << notes[1];

    w.project.timbre_repoints[key]["timbres"]["x"] = pick(Replacement{true, "", 6, 0, "GM Piano"});
    // The digest has to match again, or the entry would be dropped as edited before its timbre
    // keys are read. With it current, the key "x" is reached and raises a ValueError.
    w.project.timbre_repoints[key]["combiDigest"] = digest(ByteView(w.combination()));
    EXPECT_THROW(active_repoints(w.project), ValueError);
}

TEST(ReplacementRefusal, EveryRefusalInItsOwnWords) {
    TempDir dir;
    LiveWorld w;
    // This set declares the same uuid as LIVE, so the refusal of its first Program turns on which
    // .PCG the Program comes from and not on the uuid.
    Donor other = write_donor(dir.path(), "OTHER", PcgModel::Duderu,
                              {{.name = "Other Choir", .hd1_zones = {uuid_zone(0, OWN_UUID, 3)}},
                               {.name = "Other Rom", .hd1_zones = {bank_zone(0, 0, 3)}}},
                              {}, {});
    Donor nautilus = write_donor(dir.path(), "NAUT", PcgModel::Nautilus, {{.name = "N Pad", .hd1_zones = {bank_zone(0, 0, 3)}}},
                                 {}, {});
    w.project.donor_records.push_back(other.record);
    w.project.donor_records.push_back(nautilus.record);
    const std::int64_t bank = w.live.program_bank;
    struct Case {
        const char* name;
        const char* target;
        Replacement choice;
        // An empty value means the choice is accepted.
        std::optional<std::string> refusal;
    };
    // The source decides the fate of own samples: on a DUDERU, slot 1 of the Combination's own set
    // is accepted, while the like Program of another set is refused until it is placed too. A ROM
    // Program has no such tie.
    const std::vector<Case> cases{
        {"GM 127", "nautilus", {true, "", 16, 127, ""}, std::nullopt},
        {"GM 128", "nautilus", {true, "", 16, 128, ""}, "Choose a GM bank and a number from 000 to 127."},
        {"not a GM bank", "nautilus", {true, "", 17, 0, ""}, "Choose a GM bank and a number from 000 to 127."},
        {"not in its set", "nautilus", {false, w.live.pcg, 200, 0, ""}, "That Program is not in its set."},
        {"NAUTILUS set for a DUDERU", "duderu2", {false, nautilus.pcg, nautilus.program_bank, 0, ""},
         "A Program from a NAUTILUS set does not play on a DUDERU 2. Choose a Program from a DUDERU set."},
        {"NAUTILUS set for a NAUTILUS", "nautilus", {false, nautilus.pcg, nautilus.program_bank, 0, ""}, std::nullopt},
        {"may not play", "nautilus", {false, w.live.pcg, bank, 1, ""},
         "That Program may not play on a NAUTILUS either: plays its DUDERU set's own samples, which a set for a "
         "NAUTILUS cannot carry. Choose another one."},
        {"own set's samples, Combination's own set", "duderu", {false, w.live.pcg, bank, 1, ""}, std::nullopt},
        {"another set's own samples", "duderu", {false, other.pcg, other.program_bank, 0, ""},
         own_samples_refusal("your new set")},
        {"another set's ROM Program", "duderu", {false, other.pcg, other.program_bank, 1, ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.project.output.target_device = c.target;
        // The reader is made after the target is set, so each case is judged for its own keyboard.
        SetReader reader(w.project);
        EXPECT_EQ(replacement_refusal(reader, c.choice, w.live.pcg, placed_program_keys(w.project), "your new set"),
                  c.refusal);
    }
    // Placed in the new set, the other set's Program travels with it.
    w.project.output.target_device = "duderu";
    // The type has blanks around it and the bank becomes "017". The placed key must still match,
    // which shows that the type is trimmed and the bank read as a number.
    w.project.patches.push_back(placed("p1", other, " Program ", other.program_bank, 0));
    w.project.patches.back().source_reference_bank = "0" + w.project.patches.back().source_reference_bank;
    SetReader reader(w.project);
    EXPECT_EQ(replacement_refusal(reader, {false, other.pcg, other.program_bank, 0, ""}, w.live.pcg,
                                  placed_program_keys(w.project), "your new set"),
              std::nullopt);
    // The last argument is dropped into the sentence as it is given, so the caller must pass a
    // phrase that fits after "Place it in".
    EXPECT_EQ(own_samples_refusal("your new set"),
              "That Program plays samples of its own set. Place it in your new set first (for example \"In banks "
              "only\"), or choose a Program from the Combination's own set, a KORG factory sound or a GM Program.");
    // Adding to the user's own set, the refusal names that set.
    EXPECT_EQ(own_samples_refusal("your set LIVE_2024"),
              "That Program plays samples of its own set. Place it in your set LIVE_2024 first (for example \"In "
              "banks only\"), or choose a Program from the Combination's own set, a KORG factory sound or a GM "
              "Program.");
}

TEST(PlacedCombinations, OnlySelectedCombinationsOnATargetSlot) {
    LiveWorld w;
    struct Case {
        const char* name;
        // Each change starts from the patch as placed, because the loop puts a fresh one back
        // after its check.
        std::function<void(PatchSelection&)> change;
        bool listed;
    };
    const std::vector<Case> cases{
        {"as placed", [](PatchSelection&) {}, true},
        {"no target slot", [](PatchSelection& p) { p.target_slot.clear(); }, false},
        {"not selected", [](PatchSelection& p) { p.selected = false; }, false},
        {"a donor library entry", [](PatchSelection& p) { p.type = "Donor Library"; }, false},
        {"kind only in its type, with blanks", [](PatchSelection& p) { p.source_reference_type.clear(); p.type = " Combination "; }, true},
        {"a Program", [&](PatchSelection& p) { p.source_reference_type = p.type = "Program"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(w.project.patches.front());
        // A patch counts when it is selected, has a target slot and names a Combination. The kind
        // may stand in the type alone, blanks included, when the reference type is empty.
        EXPECT_EQ(placed_combinations(w.project).size(), c.listed ? 1u : 0u);
        w.project.patches.front() = placed("c1", w.live, "Combination", w.live.combination_bank, 0);
    }
    // A lookup that finds a Program bank for a sound said to be a Combination.
    EXPECT_TRUE(placed_combinations(w.project, [&](const PatchSelection&) {
                    // The patch claims a Combination but this lookup returns a Program. The object
                    // found decides, so nothing is listed.
                    PatchSelection program = placed("p", w.live, "Program", w.live.program_bank, 0);
                    return source_object_for_patch(program);
                }).empty());
    fs::remove(w.live.pcg);
    // With the .PCG gone the Combination cannot be read, and the list is empty without an error.
    EXPECT_TRUE(placed_combinations(w.project).empty());
}

TEST(Fingerprint, ChangesWithWhatTheRepointsDependOn) {
    LiveWorld w;
    Project bare;
    // An empty project fixes the form: the stored repoints, then the target device, then three
    // lists that are still empty.
    EXPECT_EQ(fingerprint(bare), R"([{},"nautilus",[],[],[]])");

    // The entry has no timbres, but its source path is enough to bring that file's state into the
    // fingerprint.
    w.project.timbre_repoints = Json{{"k", Json{{"sourcePcgPath", w.live.pcg}}}};
    const std::string before = fingerprint(w.project);
    EXPECT_EQ(fingerprint(w.project), before);
    // The time is moved by five seconds outright, so the test does not hinge on clock resolution,
    // and the file's bytes stay the same.
    fs::last_write_time(w.live.pcg, fs::last_write_time(w.live.pcg) + std::chrono::seconds(5));
    EXPECT_NE(fingerprint(w.project), before);
    fs::remove(w.live.pcg);
    const std::string removed = fingerprint(w.project);
    // A file that is gone is recorded as -1 and -1 under its normalised path, which differs from
    // any state it had while present.
    EXPECT_NE(removed.find(R"([")" + norm_path(w.live.pcg) + R"(",-1,-1])"), std::string::npos);
    // The sizes of a set's .KMP files count too, since held multisamples decide which timbres are
    // silent. One byte more is enough to change the result.
    w.project.donor_records.front().kmp_files.edit().front().size += 1;
    EXPECT_NE(fingerprint(w.project), removed);
}

TEST(CombinationOfPatch, StoredPlaceOrLookup) {
    LiveWorld w;
    PatchSelection patch = placed("c", w.live, "Combination", w.live.combination_bank, 0);
    // The padded slot has to read as 0, so the place found equals one built from plain numbers.
    patch.source_reference_slot = "000";
    EXPECT_EQ(combination_of_patch(patch), (CombinationPlace{w.live.pcg, w.live.combination_bank, 0}));
    // A patch for a Program has no Combination place, and the empty result says so.
    EXPECT_FALSE(combination_of_patch(placed("p", w.live, "Program", w.live.program_bank, 0)));
}

}  // namespace mute_timbres_test
}  // namespace quorvex
