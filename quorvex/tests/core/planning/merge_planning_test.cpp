/*
 * Tests how a merge is prepared: finding banks and slots in a PCG set, choosing and describing the
 * base set, showing placed sounds in target banks, and turning placed patches into object keys.
 * Small NAUTILUS and DUDERU sets are written to a temporary folder, read back through the planner
 * and compared with the answers it gives. Expected paths are taken as look_at_named resolves them,
 * not as the test spelled them. The base tests also create emptied copies and delete them by hand,
 * and one swaps the shared copy builder and must put it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "parsers/set_files.hpp"
#include "core/objects/carry_plan.hpp"
#include "core/platform/model_profile.hpp"
#include "support/checks/json_keys.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// These labels must match the inventory's text exactly. The number in a label follows the order of
// the banks in the set and is not the device id: Program Bank 02 has id 17. PBK1 marks HD-1 banks,
// MBK1 EXi banks and CBK1 Combination banks.
const std::string HD1_A = "Program Bank 01 (PBK1)";   // device bank 0
const std::string HD1_G = "Program Bank 02 (PBK1)";   // device bank 17
const std::string EXI_a = "Program Bank 03 (MBK1)";   // device bank 31
const std::string EXI_b = "Program Bank 04 (MBK1)";   // device bank 32
const std::string COMBI_A = "Combination Bank 01 (CBK1)";

// A NAUTILUS set whose banks reach the highest addressable id (31) and one past it (32). Bank A:
// slot 1 a sound, slot 2 an unused Init, slot 3 an Init with edited settings.
fs::path write_nautilus_set(const fs::path& path) {
    PcgFixture pcg(PcgModel::Nautilus);
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Nautilus);
    auto& bank_a = pcg.program_bank(PcgIdentity::internal(0));
    // Eight copies or more make the file's own Init known.
    for (std::size_t slot : {2, 120, 121, 122, 123, 124, 125, 126, 127}) bank_a.object(slot, init);
    // Carries the name of the plain Init but is made with other settings, so slot 3 is judged an
    // edited Init and counts as used, while slot 2 counts as free.
    bank_a.object(3, testkit::pcg_init_program_record(PcgModel::Nautilus, 7));
    bank_a.names({"Identity", "Grand Piano"});
    pcg.program_bank(PcgIdentity::user(0)).names({"", "Pad"});
    // User banks start at device id 17, so user(14) is 17 + 14 = 31 and user(15) below is 32, the
    // first id a Set List cannot reach.
    pcg.exi_program_bank(PcgIdentity::user(14)).names({"", "Organ"});
    pcg.exi_program_bank(PcgIdentity::user(15)).names({"", "Hidden"});
    pcg.combination_bank(PcgIdentity::internal(0)).names({"", "Split"});
    pcg.sdb1(1);
    return pcg.write(path);
}

// A DUDERU donor with one HD-1 bank (device 0) and one EXi bank (device 17) and a Combination bank.
fs::path write_duderu_donor(const fs::path& path) {
    PcgFixture pcg(PcgModel::Duderu);
    // Rhodes stands at slots 1 and 2 so that a search by name alone finds two matches. Names are
    // given from slot 0 upwards, and the empty first one keeps the sounds off slot 0.
    pcg.program_bank(PcgIdentity::internal(0)).names({"", "Rhodes", "Rhodes"});
    pcg.exi_program_bank(PcgIdentity::user(0)).names({"", "Lead"});
    pcg.combination_bank(PcgIdentity::internal(0)).names({"", "Layer"});
    pcg.sdb1(1);
    return pcg.write(path);
}

Project project_on(const fs::path& base, std::string device = "nautilus") {
    Project project;
    // The blanks show that the planner trims the stored path, since the description still finds
    // the set.
    project.output.master_pcg_path = "  " + base.string() + "  ";
    project.output.target_device = std::move(device);
    return project;
}

// The pointer leads into answer, so it is valid only as long as answer lives. A label that is not
// listed gives null, and the tests dereference the result at once, so they must ask for banks the
// answer offers.
const Json* bank_entry(const Json& answer, const std::string& label) {
    for (const Json& bank : answer.at("banks"))
        if (bank.at("label") == label) return &bank;
    return nullptr;
}

TEST(MergePlanningLookups, FindBankByLabelOrDeviceDigits) {
    TempDir temp;
    auto inventory = cached_pcg_inventory(write_nautilus_set(temp / "SET.PCG"));
    struct Case {
        const char* name;
        std::string type;
        std::string text;
        std::optional<std::string> label;
    };
    // Text may be a label or a decimal device id, with blanks around it or leading zeros, so 0031
    // gives id 31. Empty text is not read as 0, and a number of 24 digits, too large for 64 bits,
    // finds no bank.
    const Case cases[] = {
        {"label", "Program", HD1_G, HD1_G},
        {"label with blanks", "Program", "  " + HD1_G + " ", HD1_G},
        {"digits with blanks", "Program", " 17 ", HD1_G},
        {"leading zeros", "Program", "0031", EXI_a},
        {"zero", "Program", "0", HD1_A},
        {"empty text", "Program", "", std::nullopt},
        {"no such id", "Program", "9", std::nullopt},
        {"huge digits", "Program", "123456789012345678901234", std::nullopt},
        {"combination label as Program", "Program", COMBI_A, std::nullopt},
        {"combination by id", "Combination", "0", COMBI_A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PcgBankMap* bank = find_bank(*inventory, c.type, c.text);
        ASSERT_EQ(bank != nullptr, c.label.has_value());
        if (bank) {
            EXPECT_EQ(bank->label, *c.label);
        }
        EXPECT_EQ(find_bank_by_label(*inventory, c.type, c.text), bank);  // one lookup under two names
    }
}

TEST(MergePlanningLookups, SourceBankTagFollowsTheKeysBank) {
    TempDir temp;
    const std::string donor = write_duderu_donor(temp / "D.PCG").string();
    struct Case {
        const char* name;
        PcgObjectKey key;
        std::optional<std::string> tag;
    };
    const Case cases[] = {
        {"HD-1 by id", {donor, "Program", "0", 1}, "PBK1"},
        {"EXi by id", {donor, "Program", "17", 1}, "MBK1"},
        {"Combination", {donor, "Combination", "0", 1}, "CBK1"},
        {"no such bank", {donor, "Program", "Nowhere", 1}, std::nullopt},
        {"missing file", {(temp / "GONE.PCG").string(), "Program", "0", 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(source_bank_tag(c.key, {}), c.tag);
    }
}

TEST(MergePlanningLookups, ReusedTargetsKeepOnlyReusedSlotsOnce) {
    PcgMergePlan plan;
    auto allocation = [](std::string status, std::string bank, std::int64_t slot) {
        PcgObjectAllocation out;
        out.status = std::move(status);
        out.target_bank_label = std::move(bank);
        out.target_slot_index = slot;
        return out;
    };
    // Of five allocations two remain: the second A 4 falls together with the first, slot -1 is no
    // slot, and transplanted is another status. B 0 stays, because slot 0 is valid here.
    plan.object_allocations = {allocation("duplicate_reused", "A", 4), allocation("duplicate_reused", "A", 4),
                               allocation("duplicate_reused", "B", -1), allocation("transplanted", "A", 5),
                               allocation("duplicate_reused", "B", 0)};
    EXPECT_EQ(reused_targets(plan), (std::set<std::pair<std::string, std::int64_t>>{{"A", 4}, {"B", 0}}));
}

TEST(MergePlanningLookups, SlotStatesAndOccupiedNamesOfTheBase) {
    TempDir temp;
    const fs::path path = write_nautilus_set(temp / "SET.PCG");
    auto inventory = cached_pcg_inventory(path);
    auto occupied = occupied_target_slots(*inventory);
    EXPECT_EQ(occupied.at({HD1_A, 1}), "Grand Piano");
    // Bank G was given an empty name at slot 0, and that slot is not listed as occupied.
    EXPECT_FALSE(occupied.contains({HD1_G, 0}));

    Project no_sets;
    auto states = base_slot_conditions(path, *inventory);
    EXPECT_EQ(*states, *base_slot_conditions(path, *inventory, &no_sets));  // no imported sets: same judgement
    EXPECT_EQ(states->find({"Program", HD1_A, 1}), slot_occupancy::SOUND);
    EXPECT_EQ(states->find({"Program", HD1_A, 2}), slot_occupancy::FREE);
    EXPECT_EQ(states->find({"Program", HD1_A, 3}), slot_occupancy::EDITED_INIT);

    // The last argument is the position among banks of one kind, counted from 0, so Program
    // position 3 is the fourth bank, id 32. Position 9 is past the end and gives no id.
    // Combination banks are counted separately.
    EXPECT_EQ(decoded_device_bank_id(*inventory, "Program", 3), 32);
    EXPECT_EQ(decoded_device_bank_id(*inventory, "Program", 9), std::nullopt);
    EXPECT_EQ(decoded_device_bank_id(*inventory, "Combination", 0), 0);
}

TEST(MergePlanningTargets, BankLetters) {
    struct Case {
        std::optional<std::int64_t> id;
        const char* type;
        const char* letter;
    };
    // Program ids run in three blocks with a gap after the first: 0-5 are A-F, 17-30 are G-T and
    // 31-50 are a-t, so 50 is 31 + 19, the twentieth small letter. Combination ids 0-13 are A-N.
    // Blanks around the type do not matter, and an empty type still gives a letter.
    const Case cases[] = {
        {std::nullopt, "Program", ""}, {0, "Program", "A"},  {5, "Program", "F"},   {6, "Program", ""},
        {16, "Program", ""},           {17, "Program", "G"}, {30, "Program", "T"},  {31, "Program", "a"},
        {50, "Program", "t"},          {51, "Program", ""},  {-1, "Program", ""},   {0, " combi ", "A"},
        {13, "Combination", "N"},      {14, "Combination", ""}, {3, "", "D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + (c.id ? std::to_string(*c.id) : "none"));
        EXPECT_EQ(bank_letter_for_device_id(c.id, c.type), c.letter);
    }
}

TEST(MergePlanningBase, BaseNotes) {
    struct Case {
        const char* name;
        const char* platform;
        const char* path;
        std::string reason;
        std::string note;
    };
    // For an emptied copy the set's name comes from the path: the DUDERU reason gives no name, and
    // LIVE SET is what remains of the file name without its -emptied- ending. The last case
    // mentions an emptied copy inside brackets and still gets the general note, so finding those
    // words somewhere in the reason is not enough to count as a copy.
    const Case cases[] = {
        {"base needed", "duderu", "", std::string(base_needed("duderu")), std::string(base_needed("duderu"))},
        {"no base, other reason", "duderu", "", "anything", ""},
        {"user base", "nautilus", "/x/B.PCG", std::string(USER_BASE_REASON), ""},
        {"emptied copy, NAUTILUS", "nautilus", "/t/LIVE SET-emptied-0123456789abcdef.PCG",
         "an emptied copy of your own Korg Nautilus set LIVE SET",
         "Your new set is built on an empty copy of your own NAUTILUS set LIVE SET, so loading it replaces only the "
         "banks it uses. Banks b-t exist on the NAUTILUS, but a Set List cannot reach them."},
        {"emptied copy, DUDERU", "duderu", "/t/LIVE SET-emptied-0123456789abcdef.PCG", "an emptied copy of it",
         "Your new set is built on an empty copy of your own DUDERU set LIVE SET, so loading it replaces only the "
         "banks it uses."},
        {"library", "oasys", "/l/MY_SAMPLES.PCG", "your My Samples library for the Korg Duderu",
         "Your new set is built on your My Samples set for the keyboard, so its banks show its sounds."},
        {"other reason", "duderu", "/s/S.PCG", "your own Korg Duderu set S (an emptied copy of it could not be made)",
         "Your new set is built on your own Korg Duderu set S (an emptied copy of it could not be made), so its banks "
         "show that set's sounds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base_note(c.platform, c.path, c.reason, {}), c.note);
    }
}

TEST(MergePlanningTargets, DescribesEveryAddressableBankOfTheUsersBase) {
    TempDir temp;
    const fs::path base = write_nautilus_set(temp / "MINE" / "MINE.PCG");
    // The object type is accepted shortened and with blanks: prog comes back as Program in the
    // answer.
    const Json answer = describe_target_banks(project_on(base), " prog ");

    EXPECT_EQ(testkit::keys_of(answer),
              (std::vector<std::string>{"objectType", "platform", "basePcgPath", "basePcgReason", "baseNote",
                                        "baseIsPinned", "hiddenUnaddressableBanks", "unreachableBanks", "incomingType",
                                        "banks"}));
    EXPECT_EQ(answer["objectType"], "Program");
    EXPECT_EQ(answer["platform"], "nautilus");
    EXPECT_EQ(answer["basePcgPath"], look_at_named(base, PLACE_OR_NAMED).place.string());
    EXPECT_EQ(answer["basePcgReason"], USER_BASE_REASON);
    EXPECT_EQ(answer["baseNote"], "");
    EXPECT_EQ(answer["baseIsPinned"], true);
    EXPECT_EQ(answer["incomingType"], "");
    // The set has four Program banks; the one with id 32 is counted here and listed under
    // unreachableBanks, which leaves three in banks.
    EXPECT_EQ(answer["hiddenUnaddressableBanks"], 1);
    EXPECT_EQ(answer["unreachableBanks"],
              Json::parse(R"([{"label": ")" + EXI_b + R"(", "bankLetter": "b", "bankType": "EXi", "bankName": ")" +
                          korg_bank_name("Program", 32, "nautilus") + R"("}])"));
    ASSERT_EQ(answer["banks"].size(), 3u);

    const Json& a = *bank_entry(answer, HD1_A);
    EXPECT_EQ(testkit::keys_of(a), (std::vector<std::string>{"label", "bankLetter", "bankName", "bankType", "accepts",
                                                    "bankIndex", "deviceBankId", "slotCount", "usedCount", "freeCount",
                                                    "editedInitCount", "slots", "identitySound"}));
    EXPECT_EQ(a["bankLetter"], "A");
    EXPECT_EQ(a["bankName"], korg_bank_name("Program", 0, "nautilus"));
    EXPECT_EQ(a["bankType"], "HD-1");
    EXPECT_EQ(a["accepts"], true);
    // 128 slots less slot 000, so entry 0 of slots is slot 1 and entry n is slot n + 1.
    EXPECT_EQ(a["slotCount"], 127);
    EXPECT_EQ(a["slots"][0], Json::parse(R"({"slot": 1, "occupant": "Grand Piano", "slotCondition": "sound"})"));
    EXPECT_EQ(a["slots"][1], Json::parse(R"({"slot": 2, "occupant": "", "slotCondition": "free"})"));
    EXPECT_EQ(a["slots"][2],
              Json::parse(R"({"slot": 3, "occupant": "Init Program", "slotCondition": "editedInit"})"));
    EXPECT_EQ(a["slots"].back()["slot"], 127);  // slot 000 carries the bank's identity: never offered
    // Grand Piano and the edited Init count as used, and 2 + 125 = 127. editedInitCount is a part
    // of usedCount, not an addition to it.
    EXPECT_EQ(a["usedCount"], 2);
    EXPECT_EQ(a["freeCount"], 125);
    EXPECT_EQ(a["editedInitCount"], 1);

    const Json& exi = *bank_entry(answer, EXI_a);
    EXPECT_EQ(exi["bankLetter"], "a");
    EXPECT_EQ(exi["deviceBankId"], 31);
    EXPECT_EQ(exi["bankType"], "EXi");
    EXPECT_EQ(bank_entry(answer, HD1_G)->at("bankLetter"), "G");

    const Json combis = describe_target_banks(project_on(base), "Combination");
    ASSERT_EQ(combis["banks"].size(), 1u);
    EXPECT_EQ(combis["banks"][0]["bankType"], "");
    EXPECT_EQ(combis["banks"][0]["bankLetter"], "A");
}

TEST(MergePlanningTargets, PinsShowTheSoundPlacedThere) {
    TempDir temp;
    const fs::path base = write_nautilus_set(temp / "MINE" / "MINE.PCG");
    Project project = project_on(base);
    // The source reference and target_slot are the same for every patch, so what the banks below
    // show can depend only on the values passed in, above all the type and the two pin fields.
    auto place = [&](std::string id, std::string type, std::string name, std::string bank, std::string slot) {
        PatchSelection patch;
        patch.id = std::move(id);
        patch.type = std::move(type);
        patch.name = std::move(name);
        patch.source_pcg_path = base.string();
        patch.source_reference_bank = "0";
        patch.source_reference_slot = "1";
        patch.target_slot = "000";
        patch.pin_target_bank = std::move(bank);
        patch.pin_target_slot = std::move(slot);
        project.patches.push_back(patch);
    };
    place("p1", "Program", "Bass", HD1_A, "3");      // over an edited Init
    place("p2", "Program", "", HD1_A, " 5 ");        // unnamed
    place("p3", "Program", "Nope", HD1_A, "6b");     // slot not digits: ignored
    place("p4", "Combination", "Combi", HD1_A, "7"); // other kind: ignored
    // Copied, not referenced: the answer is a temporary that is gone after this statement, and the
    // pointer from bank_entry would then dangle.
    const Json a = *bank_entry(describe_target_banks(project, "Program"), HD1_A);
    // The raw string needs the delimiter j because its text contains a closing bracket followed by
    // a quote, which would end a plain raw string early.
    EXPECT_EQ(a["slots"][2], Json::parse(R"j({"slot": 3, "occupant": "Bass (in your new set)", "slotCondition": "sound"})j"));
    EXPECT_EQ(a["slots"][4]["occupant"], "A sound (in your new set)");
    EXPECT_EQ(a["slots"][5]["occupant"], "");
    EXPECT_EQ(a["slots"][6]["occupant"], "");
    // The pin on slot 3 turns the edited Init into a sound, so this count falls from 1 to 0. Slots
    // 1, 3 and 5 are now used; slot 3 was counted before, so the total rises only from 2 to 3.
    EXPECT_EQ(a["editedInitCount"], 0);
    EXPECT_EQ(a["usedCount"], 3);
}

TEST(MergePlanningTargets, IncomingSoundsDecideWhichBanksAccept) {
    TempDir temp;
    const fs::path base = write_nautilus_set(temp / "MINE" / "MINE.PCG");
    const std::string donor = write_duderu_donor(temp / "DONOR" / "DONOR.PCG").string();
    struct Case {
        const char* name;
        std::vector<IncomingSound> incoming;
        const char* incoming_type;
        bool hd1_accepts;
        bool exi_accepts;
    };
    // Bank and slot may come as numbers or as digit strings. Sounds of one kind close the banks of
    // the other, and both kinds together close both, as no single bank could take the lot. A sound
    // whose bank cannot be found adds no kind and so closes nothing.
    const Case cases[] = {
        {"none", {}, "", true, true},
        {"HD-1", {{donor, 0, "1"}}, "HD-1", true, false},
        {"EXi", {{donor, "17", 1}}, "EXi", false, true},
        {"mixed", {{donor, 0, 1}, {donor, 17, 1}}, "mixed", false, false},
        {"bank not found", {{donor, 9, 1}}, "", true, true},
        {"unreadable set", {{(temp / "GONE.PCG").string(), 0, 1}}, "", true, true},
        {"empty path ignored", {{"  ", "x", "y"}}, "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json answer = describe_target_banks(project_on(base), "Program", c.incoming);
        EXPECT_EQ(answer["incomingType"], c.incoming_type);
        EXPECT_EQ(bank_entry(answer, HD1_A)->at("accepts"), c.hd1_accepts);
        EXPECT_EQ(bank_entry(answer, EXI_a)->at("accepts"), c.exi_accepts);
    }
    const Json combis = describe_target_banks(project_on(base), "Combination", {{donor, 0, 1}});
    EXPECT_EQ(combis["incomingType"], "");  // no kind name for Combination banks
    EXPECT_EQ(combis["banks"][0]["accepts"], true);

    // A slot that is not a number throws when a path is given; the entry with a blank path above
    // is ignored in spite of its x and y.
    EXPECT_THROW(describe_target_banks(project_on(base), "Program", {{donor, 0, "one"}}), ValueError);
}

TEST(MergePlanningTargets, NautilusSoundsNeverGoIntoADuderuSet) {
    TempDir temp;
    const fs::path nautilus = write_nautilus_set(temp / "N" / "N.PCG");
    const fs::path duderu = write_duderu_donor(temp / "D" / "D.PCG");
    try {
        // The first sound is of the right keyboard and the second is not, so the check must go
        // past the first entry to refuse.
        describe_target_banks(project_on(duderu, "duderu"), "Program", {{duderu.string(), 0, 1}, {nautilus.string(), 0, 1}});
        ADD_FAILURE() << "no refusal";
    } catch (const ValueError& refusal) {
        EXPECT_EQ(std::string(refusal.what()),
                  "This sound comes from a Nautilus set, so it cannot go into a set built for a Duderu. " +
                      std::string(KORG_ONE_WAY) +
                      " Set \"Building for\" to Korg Nautilus, or take the sound from a Duderu set.");
    }
    EXPECT_NO_THROW(describe_target_banks(project_on(nautilus), "Program", {{duderu.string(), 0, 1}}));
}

TEST(MergePlanningTargets, NoBaseGivesTheShortRecord) {
    Project project;
    project.output.target_device = "duderu";
    const Json answer = describe_target_banks(project, "Program");
    // Without a base the answer leaves out the platform, the unreachable banks and the incoming
    // type, and adds noteReason. The same text stands in both the reason and the note.
    EXPECT_EQ(answer, Json::parse(R"({"objectType": "Program", "basePcgPath": "", "basePcgReason": ")" +
                                  std::string(base_needed("duderu")) + R"(", "baseNote": ")" +
                                  std::string(base_needed("duderu")) +
                                  R"(", "noteReason": "needsASet", "baseIsPinned": false, "banks": []})"));
}

TEST(MergePlanningTargets, KorgBankNamesComeFromTheRealDescription) {
    TempDir temp;
    const fs::path base = write_nautilus_set(temp / "MINE" / "MINE.PCG");
    const auto names = korg_bank_names(project_on(base));
    EXPECT_EQ(names.at(HD1_A), korg_bank_name("Program", 0, "nautilus"));
    EXPECT_EQ(names.at(EXI_b), korg_bank_name("Program", 32, "nautilus"));  // unreachable banks are named too
    EXPECT_EQ(names.at(COMBI_A), korg_bank_name("Combination", 0, "nautilus"));

    // A base that cannot be read gives an empty map; the call does not throw.
    Project unreadable = project_on(temp / "GONE.PCG");
    EXPECT_TRUE(korg_bank_names(unreadable).empty());
}

TEST(MergePlanningKeys, ObjectKeysOfPlacedSounds) {
    TempDir temp;
    const fs::path donor = write_duderu_donor(temp / "DONOR" / "DONOR.PCG");
    auto patch = [&](std::string id) {
        PatchSelection out;
        out.id = std::move(id);
        out.type = "Program";
        out.source_pcg_path = donor.string();
        return out;
    };
    // One plan takes the warnings of every call in this test, so the list at the end also proves
    // their order and that the complete patch added none.
    PcgMergePlan plan;

    PatchSelection complete = patch("a");
    complete.type = "Combination";
    // Bank and slot are both given, so they are used as they stand after trimming. The donor has
    // no bank labelled USER-A, and that neither prevents the key nor raises a warning.
    complete.source_reference_bank = " USER-A ";
    complete.source_reference_slot = "12";
    complete.name = " Layer ";
    complete.object_variant = {{"transpose", 12}, {"name", "X"}};
    auto key = object_key_from_patch(complete, plan);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->source_pcg_path, look_at_named(donor, PLACE_OR_NAMED).place.string());
    EXPECT_EQ(key->bank_label, "USER-A");
    EXPECT_EQ(key->slot_index, 12);
    EXPECT_EQ(key->name, "Layer");
    // The same variant fields in another order must give the same id, or one sound would count as
    // two objects.
    PatchSelection reordered = complete;
    reordered.object_variant = {{"name", "X"}, {"transpose", 12}};
    EXPECT_EQ(object_key_from_patch(reordered, plan)->object_id(), key->object_id());
    // The id is made of path, type, bank, slot padded to three digits and variant. The name is
    // absent, so two requests that differ only in name are the same object.
    EXPECT_EQ(key->object_id(), look_at_named(donor, PLACE_OR_NAMED).place.string() + "|Combination|USER-A|012|v:" + key->variant);
    EXPECT_EQ(key->variant.size(), 12u);

    PatchSelection nowhere = patch("b");
    nowhere.source_pcg_path = "   ";
    EXPECT_FALSE(object_key_from_patch(nowhere, plan));

    PatchSelection bad_slot = patch("c");
    bad_slot.source_reference_bank = "0";
    bad_slot.source_reference_slot = "A01";
    EXPECT_FALSE(object_key_from_patch(bad_slot, plan));

    // With no bank or slot given the name has to decide, and rhodes matches two slots. Picking one
    // could carry the wrong sound, so no key is returned.
    PatchSelection twice = patch("d");
    twice.type = "program";  // not the type word: found by its name
    twice.name = " rhodes ";
    EXPECT_FALSE(object_key_from_patch(twice, plan));

    PatchSelection by_name = patch("e");
    // Letter case is ignored, so LEAD finds Lead. The key then carries the bank's label, not its
    // device id.
    by_name.name = "LEAD";
    auto found = object_key_from_patch(by_name, plan);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bank_label, "Program Bank 02 (MBK1)");
    EXPECT_EQ(found->slot_index, 1);

    // Patch d leaves two warnings, the ambiguity and the unresolved reference. Patch e leaves one
    // although its key was found, because its bank and slot had to be found by name.
    EXPECT_EQ(plan.warnings,
              (std::vector<std::string>{
                  "Patch b has no source PCG path.",
                  "Patch c has invalid source slot index 'A01'.",
                  "Patch d: 2 objects in DONOR.PCG are named \"rhodes\" (Program Bank 01 (PBK1) 001, Program Bank 01 "
                  "(PBK1) 002), and this placement kept no bank and slot of its own, so the right one cannot be told "
                  "apart. Place the sound again from the browser.",
                  "Patch d ( rhodes ) has no resolved Program/Combination reference.",
                  "Patch e: could not resolve source bank/slot from donor Set List coordinates.",
              }));
}

TEST(MergePlanningBase, ChoosesTheBaseByKeyboardAndUse) {
    TempDir temp;
    const fs::path nautilus = write_nautilus_set(temp / "N" / "N.PCG");
    const fs::path duderu = write_duderu_donor(temp / "D" / "D.PCG");
    Project project;
    project.output.target_device = "duderu";
    DonorRecord& n = project.add_donor_record((temp / "N").string());
    n.pcg_files.push_back(FileRecord{.path = nautilus.string()});
    DonorRecord& d = project.add_donor_record((temp / "D").string());
    d.pcg_files.push_back(FileRecord{.path = duderu.string()});
    // macOS writes companion files that begin with ._ beside the real ones; such a record must not
    // be listed as a set.
    d.pcg_files.push_back(FileRecord{.path = (temp / "D" / "._D.PCG").string()});
    EXPECT_EQ(project_set_pcgs(project),
              (std::vector<std::string>{look_at_named(duderu, PLACE_OR_NAMED).place.string(), look_at_named(nautilus, PLACE_OR_NAMED).place.string()}));

    // A user-chosen set of the other keyboard is passed over.
    project.output.master_pcg_path = nautilus.string();
    PcgObjectKey request{look_at_named(duderu, PLACE_OR_NAMED).place.string(), "Program", "0", 1};
    // The builder is shared, so it is saved here and put back below; otherwise later tests would
    // run with the lambda from this one. Only EXPECT checks stand in between, as a failed ASSERT
    // would return before the restore.
    EmptyBaseBuilder saved = empty_base_builder();
    // The donor holds no Init records, so no emptied copy can be made: a used DUDERU set serves as it is.
    auto [path, reason] = choose_base_pcg(project, {request}, {});
    EXPECT_EQ(path, look_at_named(duderu, PLACE_OR_NAMED).place.string());
    EXPECT_EQ(reason, "your own Korg Duderu set D (an emptied copy of it could not be made)");
    // Unused, its copy is wanted stripped; when none can be made nothing is left.
    EXPECT_EQ(choose_base_pcg(project, {}, {}), std::make_pair(std::string(), std::string(base_needed("duderu"))));

    std::vector<bool> strips;
    // Copies the set unchanged and notes the strip flag, which is enough to count the builds and
    // tell them apart. Only the DUDERU set may be offered as a source of Init records, although
    // the project also lists a NAUTILUS set.
    empty_base_builder() = [&](const fs::path& source, const Dir& folder, const std::string& name,
                               const std::vector<fs::path>& inits, const SetsByFile&, bool strip, bool) {
        EXPECT_EQ(inits, std::vector<fs::path>{look_at_named(duderu, PLACE_OR_NAMED).place});
        strips.push_back(strip);
        fs::copy_file(source, folder.shown_for(name));
    };
    auto [copy, copy_reason] = choose_base_pcg(project, {request}, {});
    EXPECT_EQ(copy_reason, "an emptied copy of your own Korg Duderu set D (its drum kits, wave sequences and global "
                           "settings kept)");
    EXPECT_TRUE(fs::path(copy).filename().string().starts_with("D-emptied-"));
    EXPECT_EQ(emptied_copy_source(copy), look_at_named(duderu, PLACE_OR_NAMED).place.string());
    EXPECT_EQ(choose_base_pcg(project, {request}, {}).first, copy);  // current copies are reused
    EXPECT_EQ(strips, std::vector<bool>{false});
    // With no request using the set, strip is true and the copy gets another path, so neither kind
    // is reused in place of the other.
    const std::string stripped = choose_base_pcg(project, {}, {}).first;
    EXPECT_NE(stripped, copy);  // another strip choice, another copy
    EXPECT_EQ(strips, (std::vector<bool>{false, true}));
    empty_base_builder() = saved;
    fs::remove(copy);
    fs::remove(stripped);
}

// A DUDERU set whose banks keep their own Init records: every one, or all but the Init Combination.
fs::path write_set_with_inits(const fs::path& path, bool init_combination) {
    PcgFixture pcg(PcgModel::Duderu);
    pcg.index_chunks();
    // Slot 0 holds the sound and slots 1 to 3 hold Init records, so each bank can supply its own
    // Init, except the Combination bank when init_combination is false.
    auto& hd1 = pcg.program_bank(PcgIdentity::internal(0)).count(4).names({"Piano"});
    auto& exi = pcg.exi_program_bank(PcgIdentity::user(0)).count(4).names({"Lead"});
    auto& combis = pcg.combination_bank(PcgIdentity::internal(0)).count(4).names({"Split"});
    for (std::size_t slot = 1; slot < 4; ++slot) {
        hd1.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
        exi.object(slot, testkit::pcg_program_record(PcgModel::Duderu,
                                                     {.name = "Init EXi Program", .mode_byte = 3, .fill_seed = 7}));
        if (init_combination)
            combis.object(slot, testkit::pcg_combination_record(PcgModel::Duderu, "Init Combination", {}));
    }
    pcg.sdb1(1);
    return pcg.write(path);
}

TEST(MergePlanningBase, EmptiedCopyFollowsItsInitSourcesOnlyWhenItBorrowed) {
    TempDir temp;
    fs::create_directories(temp / "A");
    fs::create_directories(temp / "B");
    const std::string whole = look_at_named(write_set_with_inits(temp / "A" / "WHOLE.PCG", true), PLACE_OR_NAMED).place.string();
    const std::string lacking = look_at_named(write_set_with_inits(temp / "B" / "LACKING.PCG", false), PLACE_OR_NAMED).place.string();

    // A set with all its Init records: another set of the keyboard coming or going keeps its copy.
    const std::optional<std::string> alone = emptied_copy_of(whole, {whole});
    ASSERT_TRUE(alone);
    // Equal paths alone would not show reuse, because a rebuild could write the same name again;
    // comparing inodes tells whether it is still the same file.
    struct stat made {};
    ASSERT_EQ(::stat(alone->c_str(), &made), 0);
    const std::optional<std::string> beside = emptied_copy_of(whole, {whole, lacking});
    ASSERT_TRUE(beside);
    EXPECT_EQ(*beside, *alone);
    struct stat reused {};
    ASSERT_EQ(::stat(beside->c_str(), &reused), 0);
    EXPECT_EQ(reused.st_ino, made.st_ino);  // not made again
    EXPECT_EQ(emptied_copy_source(*beside), whole);

    // One that borrows its Init Combination is made anew for other Init sources.
    const std::optional<std::string> own = emptied_copy_of(lacking, {lacking});
    // With WHOLE among the sources the Init Combination can be borrowed, so the result depends on
    // that set and must not share a path with the copy made from LACKING alone.
    const std::optional<std::string> borrowed = emptied_copy_of(lacking, {lacking, whole});
    ASSERT_TRUE(own);
    ASSERT_TRUE(borrowed);
    EXPECT_NE(*own, *borrowed);
    EXPECT_EQ(emptied_copy_of(lacking, {whole, lacking}), borrowed);  // the order of the sources does not count
    for (const std::string& copy : {*alone, *own, *borrowed}) fs::remove(copy);
}

TEST(MergePlanningBase, AFilePutAtACopysNameIsNoCopyOfTheSet) {
    TempDir temp;
    fs::create_directories(temp / "A");
    const std::string whole = look_at_named(write_set_with_inits(temp / "A" / "PUT.PCG", true), PLACE_OR_NAMED).place.string();
    const std::optional<std::string> copy = emptied_copy_of(whole, {whole});
    ASSERT_TRUE(copy);
    // Shows that the copy is recognised before it is replaced, so the later failures are due to
    // the replacement alone.
    ASSERT_EQ(emptied_copy_source(*copy), whole);
    ASSERT_TRUE(emptied_copy_origin(*copy));

    // Another file at the copy's name, as a sweep and a new write or another program would leave it.
    const fs::path other = fs::path(*copy).replace_extension(".other");
    fs::copy_file(*copy, other);
    fs::rename(other, *copy);
    EXPECT_FALSE(emptied_copy_source(*copy));
    EXPECT_FALSE(emptied_copy_origin(*copy));
    EXPECT_FALSE(emptied_copy_source(whole));  // a set is no copy
    fs::remove(*copy);
}

}  // namespace
}  // namespace quorvex
