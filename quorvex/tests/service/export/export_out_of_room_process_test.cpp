// Placements that run out of room in the new set, through the real engine process. The set the
// export builds on has four Program and two Combination slots; another set's Programs,
// Combinations and Set List are placed past that. Read back from the exported .PCG as the
// keyboard reads it, every Set List slot either plays the object its name says (its SDB1 and SBK1
// records agreeing) or is empty; the reply counts what fit, by kind, before anything else, and a
// refusal that follows from the want of room says so first. The check after writing refuses a
// slot whose two records were made to disagree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "core/pcg/ref_codec.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace export_out_of_room_test {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::uint8_t USER_PROGRAMS = 17;      // device bank id of Program bank USER-A
constexpr std::uint8_t USER_COMBINATIONS = 7;   // and of Combination bank USER-A
constexpr std::uint8_t GM_PROGRAMS = 6;         // a General MIDI bank: the keyboard's own
constexpr int HOME_PROGRAMS = 6;
constexpr int HOME_COMBINATIONS = 4;
constexpr int AWAY_PROGRAMS = 5;
constexpr int AWAY_SPLITS = 9;
constexpr int LAYER_SLOT = AWAY_PROGRAMS + AWAY_SPLITS;  // Away's Set List slot of its Layer

struct Keyboard {
    PcgModel model;
    std::string device;
};
void PrintTo(const Keyboard& keyboard, std::ostream* out) { *out << keyboard.device; }

std::string home_program(int slot) { return "Home Keys " + std::to_string(slot); }
std::string home_combination(int slot) { return "Home Split " + std::to_string(slot); }
std::string away_program(int slot) { return "Away Keys " + std::to_string(slot); }
std::string away_split(int slot) { return "Away Split " + std::to_string(slot); }
const std::string AWAY_LAYER = "Away Layer";

// A Program of its own content: bytes 300..363 of the record are its own.
Bytes program(PcgModel model, const std::string& name, std::uint8_t salt) {
    Bytes record = testkit::pcg_program_record(model, {.name = name});
    for (std::size_t i = 300; i < 364; ++i) record[i] = static_cast<std::uint8_t>(salt + i);
    return record;
}

// A set's Set List 000 playing `sounds` (name, Program or not, bank, slot) in slots 0, 1, ...;
// with `by_ordinal` its SDB1 records in the layout kind, 0, bank ordinal, slot (the bank being
// the first of its kind), which the export learns and writes new slots' references with.
void set_list(PcgFixture& pcg, const std::string& name, const std::vector<std::tuple<std::string, bool, int, int>>& sounds,
              bool by_ordinal = false) {
    auto& sdb1 = pcg.sdb1(2).list_name(0, name);
    auto& sbk1 = pcg.sbk1(2).list_name(0, name);
    for (std::size_t slot = 0; slot < sounds.size(); ++slot) {
        const auto& [sound, program, bank, at] = sounds[slot];
        const auto kind = static_cast<std::uint8_t>(program);
        const auto number = static_cast<std::uint8_t>(at);
        sdb1.slot(0, slot, testkit::Sdb1Slot{sound, by_ordinal ? std::array<std::uint8_t, 4>{kind, 0, 0, number}
                                                               : std::array<std::uint8_t, 4>{kind, static_cast<std::uint8_t>(bank), number, 6}});
        sbk1.slot(0, slot, {.name = sound, .type = program ? 1 : 0, .bank = bank, .patch = at});
    }
}

// The set the export builds on, the one most placed sounds come from: USER-A of six Programs and
// two Init Programs, a Combination bank of four Combinations (each playing one of the first four
// Programs) and eight Init Combinations, and Set List 000 playing them all. Emptied, it has room
// for one Program and seven Combinations beside its own: slot 000 of a bank is never given.
std::string home_set(PcgModel model) {
    PcgFixture pcg(model);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(8);
    for (int slot = 0; slot < HOME_PROGRAMS; ++slot)
        programs.object(static_cast<std::size_t>(slot),
                        program(model, home_program(slot), static_cast<std::uint8_t>(3 + slot)));
    for (std::size_t slot = HOME_PROGRAMS; slot < 8; ++slot) programs.object(slot, testkit::pcg_init_program_record(model));
    auto& combinations = pcg.combination_bank(PcgIdentity::user(0)).count(12);
    std::vector<std::tuple<std::string, bool, int, int>> sounds;
    for (int slot = 0; slot < HOME_PROGRAMS; ++slot) sounds.emplace_back(home_program(slot), true, USER_PROGRAMS, slot);
    for (int slot = 0; slot < HOME_COMBINATIONS; ++slot) {
        Bytes split = testkit::pcg_combination_record(model, home_combination(slot), {});
        testkit::pcg_put_timbre_entries(split, {testkit::PcgTimbreEntry{0, static_cast<std::uint8_t>(slot), USER_PROGRAMS}});
        combinations.object(static_cast<std::size_t>(slot), split);
        sounds.emplace_back(home_combination(slot), false, USER_COMBINATIONS, slot);
    }
    for (std::size_t slot = HOME_COMBINATIONS; slot < 12; ++slot)
        combinations.object(slot, testkit::pcg_combination_record(model, "Init Combination", {}));
    pcg.chunk("GLB1", Bytes(200000, 3));
    set_list(pcg, "Home", sounds, true);
    return pcg.build().as_string();
}

// Another set: five Programs, nine Combinations playing General MIDI Programs, and a Layer
// playing the fifth Program; Set List 000 plays the Programs, then the Combinations, then the Layer.
std::string away_set(PcgModel model) {
    PcgFixture pcg(model);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(8);
    for (int slot = 0; slot < 8; ++slot)
        programs.object(static_cast<std::size_t>(slot),
                        slot < AWAY_PROGRAMS ? program(model, away_program(slot), static_cast<std::uint8_t>(40 + slot))
                                             : testkit::pcg_init_program_record(model));
    auto& combinations = pcg.combination_bank(PcgIdentity::user(0)).count(12);
    std::vector<std::tuple<std::string, bool, int, int>> sounds;
    for (int slot = 0; slot < AWAY_PROGRAMS; ++slot) sounds.emplace_back(away_program(slot), true, USER_PROGRAMS, slot);
    for (int slot = 0; slot < AWAY_SPLITS; ++slot) {
        Bytes split = testkit::pcg_combination_record(model, away_split(slot), {});
        testkit::pcg_put_timbre_entries(split, {testkit::PcgTimbreEntry{0, static_cast<std::uint8_t>(slot), GM_PROGRAMS}});
        combinations.object(static_cast<std::size_t>(slot), split);
        sounds.emplace_back(away_split(slot), false, USER_COMBINATIONS, slot);
    }
    Bytes layer = testkit::pcg_combination_record(model, AWAY_LAYER, {});
    testkit::pcg_put_timbre_entries(layer, {testkit::PcgTimbreEntry{0, AWAY_PROGRAMS - 1, USER_PROGRAMS}});
    combinations.object(AWAY_SPLITS, layer);
    sounds.emplace_back(AWAY_LAYER, false, USER_COMBINATIONS, AWAY_SPLITS);
    set_list(pcg, "Away", sounds);
    return pcg.build().as_string();
}

std::string trimmed(std::string_view text) { return std::string(strip_ascii(text)); }

// The object an SBK1 slot plays, in the file's own banks; none when the file holds no such slot.
const PcgObjectSlot* played_object(const PcgInventory& inventory, const PcgSetListSlot& slot) {
    const std::string type = slot.ref_type == SBK1_TYPE_PROGRAM ? "Program" : slot.ref_type == SBK1_TYPE_COMBI ? "Combination" : "";
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == type && bank.device_bank_id == slot.ref_bank_index && slot.ref_patch_number >= 0 &&
            slot.ref_patch_number < static_cast<std::int64_t>(bank.slots.size()))
            return &bank.slots[static_cast<std::size_t>(slot.ref_patch_number)];
    return nullptr;
}

// An SBK1 slot's reference in the form an SDB1 record holds it: kind, bank, slot, 6.
std::string reference_hex_of(const PcgSetListSlot& slot) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(slot.ref_type), static_cast<std::uint8_t>(slot.ref_bank_index),
                                  static_cast<std::uint8_t>(slot.ref_patch_number), 6};
    return reference_hex(ByteView(bytes, 4));
}

// Whether the file holds the bank an SBK1 slot plays.
bool holds_bank(const PcgInventory& inventory, const PcgSetListSlot& slot) {
    const std::string type = slot.ref_type == SBK1_TYPE_PROGRAM ? "Program" : "Combination";
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == type && bank.device_bank_id == slot.ref_bank_index) return true;
    return false;
}

bool names_an_object(const PcgInventory& inventory, const std::string& name) {
    for (const PcgBankMap& bank : inventory.bank_maps)
        for (const PcgObjectSlot& object : bank.slots)
            if (object.name == name) return true;
    return false;
}

// Every slot of every Set List of the file as the keyboard plays it: the names of the slots that
// play the object their name says, and a line for each slot that plays something else.
struct SlotsRead {
    std::vector<std::string> playing;
    std::vector<std::string> wrong;
};
SlotsRead read_slots(const Bytes& pcg, const std::optional<Bytes>& saved = std::nullopt) {
    const PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(pcg), "Gig.PCG");
    // Added to the user's set, a bank the file leaves out stays on the keyboard as the set saved it.
    const std::optional<PcgInventory> kept =
        saved ? std::optional<PcgInventory>(parse_pcg_inventory_bytes(ByteView(*saved), "HOME.PCG")) : std::nullopt;
    SlotsRead read;
    for (const PcgSetListMap& sbk1 : inventory.set_list_bank_maps) {
        const PcgSetListMap* sdb1 = nullptr;
        for (const PcgSetListMap& map : inventory.set_list_maps)
            if (map.index == sbk1.index) sdb1 = &map;
        if (!sdb1) {
            read.wrong.push_back("Set List " + std::to_string(sbk1.index) + " has no SDB1 copy");
            continue;
        }
        for (std::size_t i = 0; i < sbk1.slots.size() && i < sdb1->slots.size(); ++i) {
            const PcgSetListSlot& b = sbk1.slots[i];
            const PcgSetListSlot& a = sdb1->slots[i];
            const std::string where = "Set List " + std::to_string(sbk1.index) + " slot " + std::to_string(i);
            std::string name = trimmed(b.name);
            if (name.empty()) name = trimmed(read_shifted_sbk1_name(ByteView(pcg), b.offset, b.index));
            if (name.empty() && trimmed(a.name).empty()) {
                if (a.reference_hex != "00 00 00 00" || sbk1_slot_is_assigned(b))
                    read.wrong.push_back(where + " has no name and plays " + a.reference_hex + " / " + b.reference_hex);
                continue;
            }
            if (trimmed(a.name) != name) {
                read.wrong.push_back(where + " is named " + trimmed(a.name) + " in SDB1 and " + name + " in SBK1");
                continue;
            }
            // A name reference plays the object of that name; any other pair plays one object.
            if (a.reference_hex == "1F 02 00 00" && b.reference_hex == "00 00 00 00") {
                if (!names_an_object(inventory, name)) read.wrong.push_back(where + " (" + name + ") finds no object by its name");
                else read.playing.push_back(name);
                continue;
            }
            // An SDB1 record in the SBK1 form names the same object; one in another layout (the
            // user's own slots, added to) is the SBK1 record's to say.
            const std::string sbk1_form = reference_hex_of(b);
            if (a.reference_hex.ends_with(" 06") && a.reference_hex != sbk1_form) {
                read.wrong.push_back(where + " (" + name + ") plays " + a.reference_hex + " in SDB1 and " + sbk1_form + " in SBK1");
                continue;
            }
            const PcgObjectSlot* object = played_object(inventory, b);
            if (!object && kept && !holds_bank(inventory, b)) object = played_object(*kept, b);
            if (!object || object->name != name) {
                read.wrong.push_back(where + " (" + name + ") plays " + (object ? "\"" + object->name + "\"" : "nothing the file holds"));
                continue;
            }
            read.playing.push_back(name);
        }
    }
    return read;
}

struct Case {
    std::string name;
    std::vector<int> away;      // Away's Set List 000 slots placed one by one
    std::string room;           // the reply's first words
    std::size_t away_playing;   // how many of them play, read back
    bool refused = false;
    bool added = false;         // added to Home itself, into its Set List 000, not a new set built on it
};

const std::string ROOM_WORDS = " Place fewer Set Lists, or build it on a set with more free banks.";

class ExportOutOfRoom : public ::testing::TestWithParam<Keyboard> {
protected:
    ExportOutOfRoom() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), engine_(base_) {}

    // A fresh engine over both sets, Home's Set List placed whole as a new one, then Away's slots
    // `away` one by one into slots 0, 1, ... of Set List 000; the export's reply.
    Json export_placed(const std::vector<int>& away, bool added, std::vector<std::string> environment = {}) {
        engine_.stop();
        for (const fs::path& folder : {base_ / "sets", out_, engine_.data()}) fs::remove_all(folder);
        fs::create_directories(out_);
        const PcgModel model = GetParam().model;
        const testkit::SetFolder home = testkit::piano_set_folder(base_ / "sets", "HOME", home_set(model));
        const testkit::SetFolder away_set_folder = testkit::piano_set_folder(base_ / "sets", "AWAY", away_set(model));
        engine_.launch(std::move(environment));
        engine_.result("plexa.set_device", Json::object({{"device", GetParam().device}}));
        const std::string home_id = engine_.import(home.root);
        const std::string away_id = engine_.import(away_set_folder.root);
        // Added to Home, the sounds take the free slots after its own in its Set List 000.
        const std::size_t first = added ? HOME_PROGRAMS + HOME_COMBINATIONS : 0;
        if (added)
            engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", home_id}, {"intoSetList", "000"}}));
        else
            engine_.result("plexa.place_setlist", Json::object({{"packageId", home_id}, {"setListIndex", 0}}));
        for (std::size_t target = 0; target < away.size(); ++target)
            engine_.result("plexa.place", Json::object({{"packageId", away_id}, {"setListIndex", 0}, {"slotIndex", away[target]},
                                                        {"targetSlot", first + target}, {"targetSetList", "0"}}));
        return engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    testkit::OwnerEngine engine_;
};

std::vector<int> slots(int from, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(from + i);
    return out;
}
std::vector<int> joined_slots(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_P(ExportOutOfRoom, EveryWrittenSlotPlaysWhatItsNameSaysOrIsEmpty) {
    const Case cases[] = {
        {"Programs", slots(0, 4),
         "Your new set has no room for 3 of the 14 sounds placed: 7 of 10 Programs fit, and 4 of 4 Combinations." + ROOM_WORDS, 1},
        {"Combinations", slots(AWAY_PROGRAMS, AWAY_SPLITS),
         "Your new set has no room for 2 of the 19 sounds placed: 6 of 6 Programs fit, and 11 of 13 Combinations." + ROOM_WORDS, 7},
        {"Programs and Combinations", joined_slots(slots(0, 2), slots(AWAY_PROGRAMS, AWAY_SPLITS)),
         "Your new set has no room for 3 of the 21 sounds placed: 7 of 8 Programs fit, and 11 of 13 Combinations." + ROOM_WORDS, 8},
        {"Combinations added to the user's own set", slots(AWAY_PROGRAMS, AWAY_SPLITS),
         "Your set HOME has no room for 1 of the 9 sounds placed: 8 of 9 Combinations fit. Place fewer sounds, or free "
         "slots of your set first (Duplicates and unused sounds).",
         8, false, true},
        // A Combination that found room plays a Program that found none: nothing is exported.
        {"a Combination whose Program found no room", joined_slots(slots(0, 4), {LAYER_SLOT}),
         "Your new set has no room for 4 of the 16 sounds placed: 7 of 11 Programs fit, and 5 of 5 Combinations." + ROOM_WORDS, 0,
         true},
    };
    std::set<std::string> home;
    for (int slot = 0; slot < HOME_PROGRAMS; ++slot) home.insert(home_program(slot));
    for (int slot = 0; slot < HOME_COMBINATIONS; ++slot) home.insert(home_combination(slot));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json exported = export_placed(c.away, c.added);
        if (c.refused) {
            ASSERT_EQ(exported["ok"], false) << dump_json(exported);
            // The want of room first, then what follows from it.
            const std::string message = exported["error"]["message"].get<std::string>();
            EXPECT_TRUE(message.starts_with("Nothing was exported: this set cannot play on the keyboard as it is.\n\n\u2022 " +
                                            c.room + "\n\u2022 "))
                << message;
            EXPECT_NE(message.find("'" + AWAY_LAYER + "' timbre 1 plays a Program that is not in your new set"), std::string::npos)
                << message;
            EXPECT_FALSE(fs::exists(out_ / "Gig" / "Gig.PCG"));
            continue;
        }
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        const Json& result = exported["result"];
        EXPECT_EQ(result["validationStatus"], "PassedWithWarnings") << dump_json(result);
        ASSERT_FALSE(result["warnings"].empty());
        EXPECT_EQ(result["warnings"].front(), c.room) << dump_json(result["warnings"]);
        // What placedAt says found no place is what the file leaves out.
        std::size_t not_placed = 0;
        for (const Json& line : result["placedAt"]) not_placed += line.get<std::string>().ends_with("not placed (no_capacity)");
        EXPECT_EQ(not_placed, c.away.size() - c.away_playing) << dump_json(result["placedAt"]);

        const SlotsRead read = read_slots(read_file_bytes(out_ / "Gig" / "Gig.PCG"),
                                          c.added ? std::optional<Bytes>(read_file_bytes(base_ / "sets" / "HOME" / "HOME.PCG"))
                                                  : std::nullopt);
        EXPECT_EQ(read.wrong, std::vector<std::string>{});
        std::set<std::string> playing(read.playing.begin(), read.playing.end());
        EXPECT_EQ(playing.size(), read.playing.size());
        std::size_t away_playing = 0;
        for (const std::string& name : home) EXPECT_TRUE(playing.erase(name)) << name;
        for (int slot : c.away) {
            const std::string name = slot < AWAY_PROGRAMS ? away_program(slot) : slot == LAYER_SLOT ? AWAY_LAYER : away_split(slot - AWAY_PROGRAMS);
            away_playing += playing.erase(name);
        }
        EXPECT_EQ(away_playing, c.away_playing);
        EXPECT_EQ(playing, std::set<std::string>{});
    }
}

// The written set changed behind the export before its check read it back: one slot's SDB1
// record made blank while its SBK1 record still plays its Combination. The check reads both
// records of every slot written and refuses the set.
TEST_P(ExportOutOfRoom, ASlotWhoseTwoRecordsDisagreeIsRefused) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_TAMPER_PACKAGE";
    const std::vector<int> splits = slots(AWAY_PROGRAMS, AWAY_SPLITS);
    ASSERT_EQ(export_placed(splits, false)["ok"], true);
    const Bytes written = read_file_bytes(out_ / "Gig" / "Gig.PCG");
    const PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(written), "Gig.PCG");
    const PcgSetListMap* list = nullptr;
    for (const PcgSetListMap& map : inventory.set_list_maps)
        if (map.index == 0) list = &map;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->slots.at(0).name, away_split(0));
    // The same placements write the same bytes: the record stands where it stood.
    const std::string tag = "SDB1";
    const auto sdb1 = std::search(written.begin(), written.end(), tag.begin(), tag.end());
    ASSERT_NE(sdb1, written.end());
    const std::int64_t record = list->slots.at(0).offset - (sdb1 - written.begin());
    const Json exported =
        export_placed(splits, false, {"QUORVEX_TAMPER_PACKAGE=Gig.PCG@SDB1+" + std::to_string(record) + "=00000000"});
    ASSERT_EQ(exported["ok"], false) << dump_json(exported);
    const std::string message = exported["error"]["message"].get<std::string>();
    EXPECT_NE(message.find("Set List 000 slot 000 (" + away_split(0) + "): its two records play different objects: SDB1 "
                           "plays nothing and SBK1 plays Combination "),
              std::string::npos)
        << message;
    // Named by the keyboard's own bank, not the file's bank number.
    EXPECT_EQ(message.find("Combination bank "), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(out_ / "Gig" / "Gig.PCG"));
}

INSTANTIATE_TEST_SUITE_P(Keyboards, ExportOutOfRoom,
                         ::testing::Values(Keyboard{PcgModel::Duderu, "duderu"}, Keyboard{PcgModel::Nautilus, "nautilus"}),
                         [](const auto& info) { return info.param.device; });

}  // namespace export_out_of_room_test
}  // namespace quorvex
