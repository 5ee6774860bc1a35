/*
 * Tests the survey that finds placed sounds of DUDERU sets built on user samples when the target
 * is a NAUTILUS, and the texts told to the user about them. A test writes a .PCG, describes sounds
 * by bank and slot, and runs the survey over the project. Sounds that play user samples become
 * records in Set List order, while Combinations whose user parts are all muted go to the idle
 * list. For a UserBank Program the bank's uuid must also turn up in a script of the donor or
 * beside the .PCG. Lookups can be swapped, so tests can count or forbid reads.
 */
#include "core/timbres/usersample_survey.hpp"

#include <gtest/gtest.h>

#include "core/objects/hd1_ms_decoding.hpp"
#include "models/project_schema.hpp"
#include "support/files/open_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace usersample_survey_test {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgTimbreEntry;
using testkit::TempDir;
using testkit::write_file;

// Lower case on purpose: a uuid read from a script is returned in lower case and compared with
// this.
constexpr std::string_view USERBANK = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";

// A Program playing multisample 5 of the given bank field.
Bytes program(PcgModel model, const std::string& name, const Bytes& field) {
    return testkit::pcg_program_record(model, {.name = name, .mode_byte = 0, .hd1_zones = {{1, 0, 1, field, 5}}});
}
// Bank field 2 makes the Program play user samples; with field 0, as in rom_program, it plays
// factory samples and must not be reported.
Bytes user_program(PcgModel model, const std::string& name) {
    return program(model, name, testkit::pcg_numbered_bank_field(2));
}
Bytes rom_program(PcgModel model, const std::string& name) {
    return program(model, name, testkit::pcg_numbered_bank_field(0));
}

// The record is made without timbres and the entries are then written into it. Each entry gives
// the timbre counted from 0, the Program slot, the bank and the status.
Bytes combination(PcgModel model, const std::string& name, const std::vector<PcgTimbreEntry>& entries) {
    Bytes record = testkit::pcg_combination_record(model, name, {});
    testkit::pcg_put_timbre_entries(record, entries);
    return record;
}

constexpr std::uint8_t INT = 0x30;  // plays, global channel
constexpr std::uint8_t OFF = 0x10;  // muted, global channel

// User Program bank 17: 0 "User Piano", 1 "User Strings", 2 "User Choir", 3 "Rom Pad", 4 "" (user
// samples, no name), 5 "Bank Two" (UserBank uuid). Combinations bank 0: 0 two played user parts
// and one muted, 1 the same all muted, 2 one played user part.
fs::path write_set(const fs::path& path, PcgModel model = PcgModel::Duderu) {
    PcgFixture set(model);
    // user(0) is the bank that timbre entries and sounds call 17.
    auto& programs = set.program_bank(PcgIdentity::user(0));
    programs.object(0, user_program(model, "User Piano"));
    programs.object(1, user_program(model, "User Strings"));
    programs.object(2, user_program(model, "User Choir"));
    programs.object(3, rom_program(model, "Rom Pad"));
    programs.object(4, user_program(model, ""));
    programs.object(5, program(model, "Bank Two", testkit::pcg_user_bank_field(USERBANK)));
    auto& combis = set.combination_bank(PcgIdentity::internal(0));
    // "Rom Pad" plays too, so a survey that listed each played timbre would be caught naming it as
    // a user part.
    combis.object(0, combination(model, "Band", {{0, 0, 17, INT}, {1, 1, 17, INT}, {2, 2, 17, OFF}, {3, 3, 17, INT}}));
    combis.object(1, combination(model, "Quiet", {{0, 0, 17, OFF}, {1, 1, 17, OFF}, {2, 2, 17, OFF}}));
    combis.object(2, combination(model, "Solo", {{0, 0, 17, INT}, {1, 3, 17, INT}}));
    return set.write(path);
}

// The spaces around the donor name check that a record shows it trimmed. The donor id need not
// exist in the project: several tests run without any donor record.
PatchSelection sound(const std::string& id, const fs::path& pcg, const std::string& kind, int bank, int slot,
                     const std::string& target_slot) {
    PatchSelection p;
    p.id = id;
    p.type = kind;
    p.donor_record_id = "donor_1";
    p.source_pcg_path = pcg.string();
    p.source_reference_type = kind;
    p.source_reference_bank = std::to_string(bank);
    p.source_reference_slot = std::to_string(slot);
    p.name = id;
    p.source_donor_name = " Studio Set ";
    p.target_bank = "SETLIST";
    p.target_set_list_index = "001";
    p.target_slot = target_slot;
    return p;
}

std::vector<std::string> names_of(const std::vector<Json>& records) {
    std::vector<std::string> out;
    for (const Json& r : records) out.push_back(r["name"].get<std::string>());
    return out;
}

TEST(UsersampleSurvey, DuderuTargetsReadNothing) {
    Project project;
    project.patches.push_back(sound("a", "/nowhere.PCG", "Program", 17, 0, "1"));
    // Reading a sound's bytes throws, so the test passes only if the target device is checked
    // before any sound is read. The lookups left empty are the default ones.
    UserSampleLookups failing{[](const PatchSelection&) -> std::optional<Bytes> { throw std::runtime_error("read"); },
                              {}, {}};
    // The device name is trimmed and compared without regard to case, and the other DUDERU names
    // count as well.
    for (std::string target : {"duderu", " DUDERU2 ", "duderu_exp"}) {
        project.output.target_device = target;
        UserSampleSurvey survey = duderu_user_sample_sounds(project, failing);
        EXPECT_TRUE(survey.records.empty() && survey.idle.empty()) << target;
    }
}

TEST(UsersampleSurvey, ProgramsAndCombinationsOfDuderuSets) {
    TempDir dir;
    const fs::path duderu = write_set(dir / "d" / "SET.PCG");
    const fs::path nautilus = write_set(dir / "n" / "SET.PCG", PcgModel::Nautilus);
    Project project;
    project.output.target_device = "";  // counts as a NAUTILUS
    // Ten sounds give two records and one idle entry. The rest drop out for one reason each:
    // factory samples, a NAUTILUS set, no target slot, a library entry, not selected, a Song, and
    // a blank path.
    project.patches = {
        sound("User Piano", duderu, "Program", 17, 0, "3"),
        sound("Rom Pad", duderu, "Program", 17, 3, "4"),
        sound("Band", duderu, "Combination", 0, 0, "2"),
        sound("Quiet", duderu, "Combination", 0, 1, "5"),
        sound("Nautilus Piano", nautilus, "Program", 17, 0, "6"),
        sound("Unplaced", duderu, "Program", 17, 0, ""),
        sound("Library", duderu, "Program", 17, 0, "7"),
        sound("Unselected", duderu, "Program", 17, 0, "8"),
        sound("Song", duderu, "Song", 17, 0, "9"),
        sound("No file", fs::path(" "), "Program", 17, 0, "10"),
    };
    project.patches[6].type = "Donor LIBRARY";
    project.patches[7].selected = false;

    UserSampleSurvey survey = duderu_user_sample_sounds(project);
    ASSERT_EQ(survey.records.size(), 2u);
    // "Band" comes first because slot 2 precedes slot 3, whatever the order in the project. Its
    // parts are only the played user ones: the muted "User Choir" and the factory "Rom Pad" are
    // left out.
    EXPECT_EQ(survey.records[0].dump(),
              R"({"setList":"001","slot":2,"name":"Band","source":"Studio Set","parts":["User Piano","User Strings"],)"
              R"("bankOnly":false,"patchId":"Band"})");
    EXPECT_EQ(survey.records[1]["name"], "User Piano");
    // A Program has no parts, and the key holds an empty array rather than being absent.
    EXPECT_EQ(survey.records[1]["parts"], Json::array());
    ASSERT_EQ(survey.idle.size(), 1u);
    // All user parts of "Quiet" are muted, so it moves here. "Band" has a muted one too but is no
    // idle entry, since others of its parts play.
    EXPECT_EQ(survey.idle[0], (IdleEntry{"Quiet", {"User Piano", "User Strings", "User Choir"}}));
}

TEST(UsersampleSurvey, RepointedUserTimbreNoLongerCounts) {
    TempDir dir;
    const fs::path pcg = write_set(dir / "SET.PCG");
    Project project;
    project.patches = {sound("Solo", pcg, "Combination", 0, 2, "1")};
    // Shows that "Solo" counts before the repoint; without this the empty result at the end would
    // prove nothing.
    ASSERT_EQ(duderu_user_sample_sounds(project).records.size(), 1u);

    // The digest is taken from the record's own bytes, so the repoint row below belongs to exactly
    // this Combination.
    Bytes blob = *program_blob_for_patch(project.patches[0]);
    // The key pads the slot to three digits, 002, while the field holds the number 2. Row "1" is
    // the first timbre, which moves from "User Piano" to slot 3, "Rom Pad". Both timbres then play
    // factory samples, so the sound drops out.
    project.timbre_repoints["donor_1|Combination|0|002"] = Json{
        {"sourcePcgPath", pcg.string()}, {"deviceBankId", 0}, {"slot", 2}, {"combiDigest", sha256_hex(blob)},
        {"timbres", {{"1", {{"replacement", {{"kind", "program"}, {"sourcePcgPath", pcg.string()},
                                             {"deviceBankId", 17}, {"slot", 3}, {"name", "Rom Pad"}}}}}}}};
    EXPECT_TRUE(duderu_user_sample_sounds(project).records.empty());
}

TEST(UsersampleSurvey, RecordPlacesNamesAndOrder) {
    TempDir dir;
    const fs::path pcg = write_set(dir / "SET.PCG");
    Project project;
    // All five sounds use the same Program, so only their places and names can make the records
    // differ.
    auto placed = [&](const std::string& id, const std::string& list, const std::string& slot, bool bank) {
        PatchSelection p = sound(id, pcg, "Program", 17, 0, slot);
        p.target_set_list_index = list;
        if (bank) p.target_bank = "USER-A";
        return p;
    };
    // An empty list reads as "000" and "1" as "001", while "1234" is already longer than three
    // digits. Slot " 3 " becomes the number 3; "X" stays text and sorts after the numbers of its
    // list. The sound in a bank comes last, although its list and slot would put it first.
    project.patches = {placed("bank", "000", "1", true), placed("text", "1", "X", false),
                       placed("three", "001", " 3 ", false), placed("big", "1234", "0", false),
                       placed("zero", "", "7", false)};
    project.patches[4].name = "";
    // The blank custom name is taken but leaves nothing to show, so the record is named "7", the
    // text of its slot.
    project.patches[4].custom_name = " ";  // first non-empty name wins, even blank
    UserSampleSurvey survey = duderu_user_sample_sounds(project);
    ASSERT_EQ(survey.records.size(), 5u);
    EXPECT_EQ(names_of(survey.records), (std::vector<std::string>{"7", "three", "text", "big", "bank"}));
    EXPECT_EQ(survey.records[0]["setList"], "000");
    EXPECT_EQ(survey.records[1]["slot"], 3);
    EXPECT_EQ(survey.records[2]["setList"], "001");
    EXPECT_EQ(survey.records[2]["slot"], "X");
    EXPECT_EQ(survey.records[3]["setList"], "1234");
    EXPECT_EQ(survey.records[4]["bankOnly"], true);
    // A sound in a bank only is told at its bank slot, never at a Set List slot another sound holds.
    EXPECT_EQ(usersample_sound_label(survey.records[4]), "'bank' (a bank only)");
    // The survey has to run again, as the label is made from the record and the pins are set in
    // the project. Bank 17 is told as Bank G and the slot is padded to 002.
    project.patches[0].pin_target_bank = "17";
    project.patches[0].pin_target_slot = "2";
    EXPECT_EQ(usersample_sound_label(duderu_user_sample_sounds(project).records[4]), "'bank' (Bank G 002)");
    EXPECT_EQ(usersample_sound_label(survey.records[1]), "'three' (Set List 001, slot 003)");
}

TEST(UsersampleSurvey, UserBankUuidFromTheDonorOnceElseBeside) {
    TempDir dir;
    const fs::path pcg = write_set(dir / "set" / "SET.PCG");
    Project project;
    // Two sounds of the same Program give two records once the bank is known; they are not merged.
    project.patches = {sound("Bank Two", pcg, "Program", 17, 5, "1"), sound("again", pcg, "Program", 17, 5, "2")};
    EXPECT_TRUE(duderu_user_sample_sounds(project).records.empty());  // no uuid anywhere

    // Beside the .PCG: a plain script naming the uuid.
    write_file(dir / "set" / "SET.KSC", "#KORG Script Version 1.0\n#uuid:" + std::string(USERBANK) + "\n");
    int beside = 0;
    // Only the search beside the .PCG is replaced: it counts its calls and passes them on to the
    // real function, so results stay genuine.
    UserSampleLookups counting{{}, [&](const fs::path& p) { ++beside; return userbank_uuid_beside(SetRef{}, p); }, {}};
    EXPECT_EQ(duderu_user_sample_sounds(project, counting).records.size(), 2u);
    EXPECT_EQ(beside, 2);  // no donor set: every sound asks the folder

    // The donor's first UserBank script has no uuid line, its second one has.
    write_file(dir / "a_UserBank.KSC", "#KORG Script Version 1.0\n");
    write_file(dir / "b_UserBank.KSC", "#KORG Script Version 1.0\n# uuid:" + std::string(USERBANK) + "\n");
    DonorRecord& donor = project.add_donor_record(dir.path().string(), "Studio");
    // The sounds refer to "donor_1", so the new record must take that id before the survey can
    // find its scripts.
    donor.id = "donor_1";
    // The script without a uuid comes first, so the search has to go on to the next one instead of
    // stopping there.
    donor.ksc_files = {{.path = (dir / "a_UserBank.KSC").string()}, {.path = (dir / "b_UserBank.KSC").string()}};
    // With the script beside the .PCG gone, the folder can no longer answer. Two records and a
    // count of 0 show that the uuid came from the donor.
    fs::remove(dir / "set" / "SET.KSC");
    beside = 0;
    EXPECT_EQ(duderu_user_sample_sounds(project, counting).records.size(), 2u);
    EXPECT_EQ(beside, 0);
}

TEST(UsersampleSurvey, UuidBesideAPcg) {
    TempDir dir;
    const std::string upper = "3F2A9C4E-1B7D-4E5F-9A8B-0C1D2E3F40FF";
    // The same id as USERBANK in capitals, so a match shows that the result is put into lower
    // case.
    write_file(dir / "one" / "A.KSC", "#KORG Script Version 1.0\n");
    // The space after "#" is allowed, and the script without a uuid line in the same folder does
    // no harm.
    write_file(dir / "one" / "UserBank.ksc", "#KORG Script Version 1.0\n# uuid:" + upper + "\n");
    EXPECT_EQ(userbank_uuid_beside(SetRef{}, dir / "one" / "SET.PCG"), std::string(USERBANK));
    fs::create_directories(dir / "none");
    EXPECT_FALSE(userbank_uuid_beside(SetRef{}, dir / "none" / "SET.PCG"));
    // Two scripts that name different banks leave no single answer, so none is given rather than
    // the first one found.
    write_file(dir / "two" / "A.KSC", "#uuid:" + upper + "\n");
    write_file(dir / "two" / "B.KSC", "#uuid:00000000-0000-4000-8000-000000000001\n");
    EXPECT_FALSE(userbank_uuid_beside(SetRef{}, dir / "two" / "SET.PCG"));
    // A folder that does not exist counts as one without scripts and does not throw.
    EXPECT_FALSE(userbank_uuid_beside(SetRef{}, dir / "missing" / "SET.PCG"));
    // Out of open files the folder's scripts are not known: the computer's fault, not "none".
    EXPECT_TRUE(testkit::fails_out_of_open_files([&] { userbank_uuid_beside(SetRef{}, dir / "one" / "SET.PCG"); }));
}

TEST(UsersampleSurvey, TimbreLabelsOfACombination) {
    TempDir dir;
    const fs::path pcg = write_set(dir / "SET.PCG");
    const PcgModel m = PcgModel::Duderu;
    struct Case {
        std::string name;
        std::vector<PcgTimbreEntry> entries;
        std::optional<TimbreReferences> references;
        UserSampleTimbres expected;
    };
    // The expected pair holds the played labels, then the muted ones. A Program both played and
    // muted counts as played only. One without a name is told by bank and slot, and references to
    // a bank or slot that is not there are skipped. Given references replace the record's own:
    // slot 2 is in both lists and is played, slot 0 is only in the second and is muted, and slot
    // 1, only in the first, appears nowhere.
    const Case cases[] = {
        {"played and muted on one Program", {{0, 0, 17, INT}, {3, 0, 17, OFF}}, std::nullopt, {{"User Piano"}, {}}},
        {"nameless Program", {{0, 4, 17, INT}}, std::nullopt, {{"bank 17 slot 004"}, {}}},
        {"missing bank and slot past the end", {{0, 0, 30, INT}, {1, 128, 17, INT}}, std::nullopt, {}},
        {"muted only", {{0, 1, 17, OFF}}, std::nullopt, {{}, {"User Strings"}}},
        {"references given", {{0, 0, 17, INT}},
         TimbreReferences{{{17, 1}, {17, 2}}, {{17, 2}, {17, 0}}}, {{"User Choir"}, {"User Piano"}}},
    };
    for (const Case& c : cases) {
        Bytes record = combination(m, "C", c.entries);
        EXPECT_EQ(duderu_user_sample_timbres(pcg, record, std::nullopt, c.references), c.expected) << c.name;
    }
    // A file that cannot be found gives an empty result and no error.
    EXPECT_EQ(duderu_user_sample_timbres(dir / "gone.PCG", combination(m, "C", {{0, 0, 17, INT}}), std::nullopt),
              UserSampleTimbres{});
}

TEST(UsersampleSurvey, RecordBytesOfAChosenSound) {
    TempDir dir;
    const fs::path pcg = write_set(dir / "SET.PCG");
    PatchSelection piano = sound("p", pcg, "Program", 17, 0, "1");
    std::optional<Bytes> blob = program_blob_for_patch(piano);
    ASSERT_TRUE(blob);
    // The whole record is returned, with the name starting at byte 4. "User Piano" has ten
    // characters, hence the range 4 to 14.
    EXPECT_EQ(blob->size(), 4960u);
    EXPECT_EQ(std::string(blob->begin() + 4, blob->begin() + 14), "User Piano");
    // A slot past the end of the bank and a missing file both give no bytes, so callers must test
    // the result before using it.
    EXPECT_FALSE(program_blob_for_patch(sound("p", pcg, "Program", 17, 200, "1")));
    EXPECT_FALSE(program_blob_for_patch(sound("p", dir / "gone.PCG", "Program", 17, 0, "1")));
}

TEST(UsersampleSurvey, RefusalAndIdleNote) {
    // Leaves the parts key out altogether when none are passed, since a label has to cope with
    // both a missing and an empty list.
    auto record = [](const std::string& name, Json slot, Json parts = Json()) {
        Json r = {{"setList", "003"}, {"slot", slot}, {"name", name}};
        if (!parts.is_null()) r["parts"] = parts;
        return r;
    };
    EXPECT_EQ(usersample_sound_label(record("Grand Piano", 7, {"Piano L", "Piano R"})),
              "'Grand Piano' (Set List 003, slot 007; its parts Piano L, Piano R)");
    // A slot that is text, not a number, is left out of the label, as is an empty list of parts.
    EXPECT_EQ(usersample_sound_label(record("T", "A3", Json::array())), "'T' (Set List 003)");
    // At most four parts are named. The fifth and sixth fall away without a hint that there were
    // more.
    EXPECT_EQ(usersample_sound_label(record("S", 127, {"a", "b", "c", "d", "e", "f"})),
              "'S' (Set List 003, slot 127; its parts a, b, c, d)");
    // The record has no setList, and that throws instead of giving a label without its place.
    EXPECT_THROW(usersample_sound_label(Json{{"name", "x"}, {"slot", 1}}), KeyError);

    // The instructions are compared word for word, so any change to the wording must be made here
    // as well.
    const std::string steps =
        "1. Save everything on your NAUTILUS to a USB drive first: MEDIA > Save, page menu > Save All (PCG, SNG and "
        "KSC). 2. MEDIA > Load: select the DUDERU set's .PCG, press Load and answer Yes when the NAUTILUS asks "
        "whether to remap the DUDERU data. Then .PCG Contents = All, tick \"Load \u2026 .KSC too\", .KSC Allocation "
        "= Clear Sampling mode Data, OK. 3. MEDIA > Save: Save All again, under a new name. This is the set "
        "converted for the NAUTILUS. 4. Import that saved set here and take these sounds from it. Its Set Lists now "
        "start at 005. 5. Load your save from step 1 to put your NAUTILUS back as it was.";
    const std::string note =
        "They come from a DUDERU set and use that set's own samples. The NAUTILUS plays them once it has converted "
        "that set itself: ";
    EXPECT_EQ(usersample_survey_refusal({record("Pad", 0)}),
              "1 sound(s) need one step on your NAUTILUS first: 'Pad' (Set List 003, slot 000). " + note + steps);
    // An empty list still gives the full text, with nothing between the colon and the period;
    // whether there is anything to refuse is for the caller to decide.
    EXPECT_EQ(usersample_survey_refusal({}), "0 sound(s) need one step on your NAUTILUS first: . " + note + steps);
    // The refusal names eight sounds and counts the rest: 12 gives "and 4 more", and 9, the first
    // size above the limit, gives "and 1 more".
    std::vector<Json> twelve(12, record("X", 1));
    std::string many = usersample_survey_refusal(twelve);
    EXPECT_TRUE(many.starts_with("12 sound(s)"));
    EXPECT_NE(many.find("(Set List 003, slot 001), and 4 more. They come"), std::string::npos);
    EXPECT_NE(usersample_survey_refusal(std::vector<Json>(9, record("X", 1))).find("slot 001), and 1 more. They"),
              std::string::npos);

    // Here too four names are the limit, so "E" is dropped without a count.
    EXPECT_EQ(usersample_survey_idle_note("Band", {"A", "B", "C", "D", "E"}),
              "'Band': its muted Timbres A, B, C, D are Duderu sounds built on user samples; the keyboard will say "
              "'Samples Not Loaded' and they stay silent if unmuted.");
    // With no names the sentence is still built, which leaves two spaces where they would stand.
    EXPECT_NE(usersample_survey_idle_note("Band", {}).find("Timbres  are"), std::string::npos);
}

}  // namespace usersample_survey_test
}  // namespace quorvex
