// Exported sets read back as the keyboard reads them, through the real engine process: for a
// DUDERU and a NAUTILUS target, sets saved as the keyboard saves them (Set Lists in SBK1 and SDB1
// inside SLS1, a Global, Combination banks) give a Set List of a ROM sound, a sound playing its
// set's own samples and a second set's sound side by side. Every chunk of the exported .PCG must
// sit whole in its container and every bank chunk's checksum byte must be right at every depth;
// the checksum report lists each one, and validation.run names a chunk that is wrong. An export
// that ships every bank a DUDERU holds marks each in DIV1.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/package/packager.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/checks/checks_verdict.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::string_view HOME_BANK = "d4d4d4d4-0000-4000-8000-0000000000dd";
constexpr int GLOBAL_PAYLOAD = 24706;

struct Keyboard {
    PcgModel model;
    std::string device;
};
void PrintTo(const Keyboard& keyboard, std::ostream* out) { *out << keyboard.device; }

// A set as the keyboard saves it: USER-A of Init Programs but for `sound` in slot 1 (playing multisample 1
// of the set's own User Sample Bank when `uuid` is given), a Combination bank with an Init
// Combination, a Global, and Set List 000 in SLS1 (SDB1 then SBK1) whose slot 000 plays a General
// MIDI piano and slot 001 the set's sound.
std::string saved_set(PcgModel model, const std::string& list, const std::string& sound, std::string_view uuid) {
    testkit::PcgProgramRecord record{.name = sound, .mode_byte = 1, .fill_seed = 5};
    record.hd1_zones.push_back(
        {1, 0, 1, uuid.empty() ? testkit::pcg_numbered_bank_field(0) : testkit::pcg_user_bank_field(uuid), 1});
    PcgFixture pcg(model);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(16);
    for (std::size_t slot = 0; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(model));
    programs.object(1, testkit::pcg_program_record(model, record));
    pcg.combination_bank(PcgIdentity::user(0)).count(2).names({"Init Combination", "Init Combination"});
    pcg.chunk("GLB1", Bytes(GLOBAL_PAYLOAD, 3));
    pcg.sdb1(1)
        .in("SLS1")
        .list_name(0, list)
        .slot(0, 0, testkit::Sdb1Slot{"GM Piano", {1, 6, 0, 6}})
        .slot(0, 1, testkit::Sdb1Slot{sound, {1, 17, 1, 6}});
    pcg.sbk1(1)
        .in("SLS1")
        .list_name(0, list)
        .slot(0, 0, {.name = "GM Piano", .bank = 6, .patch = 0})
        .slot(0, 1, {.name = sound, .bank = 17, .patch = 1});
    return pcg.build().as_string();
}

// Set List 000 of a file; null when it has none.
const PcgSetListMap* first_set_list(const PcgInventory& inventory) {
    for (const PcgSetListMap& map : inventory.set_list_bank_maps)
        if (map.index == 0) return &map;
    return nullptr;
}

// Whether the slot's bank byte and number reach a Program of the file that has the slot's name.
bool plays_its_named_program(const PcgInventory& inventory, const PcgSetListSlot& slot) {
    for (const PcgBankMap& bank : inventory.bank_maps)
        for (const PcgObjectSlot& object : bank.slots)
            if (bank.object_type == "Program" && bank.device_bank_id == slot.ref_bank_index &&
                object.index == slot.ref_patch_number && object.name == slot.name)
                return true;
    return false;
}

class ExportChecksums : public ::testing::TestWithParam<Keyboard> {
protected:
    ExportChecksums() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), engine_(base_) {
        fs::create_directories(out_);
    }

    // The two sets imported and their three sounds placed in Set List 000 of the new set.
    void place_sounds(std::vector<std::string> environment = {}) {
        const PcgModel model = GetParam().model;
        const testkit::SetFolder home =
            testkit::banked_donor_set(base_ / "sets", "HOME", HOME_BANK, {{1, "Rhodes_001.KMP", "Rhodes", {"RH_C3.KSF"}, 211}},
                                      saved_set(model, "Home", "Home Rhodes", HOME_BANK));
        const testkit::SetFolder away =
            testkit::piano_set_folder(base_ / "sets", "AWAY", saved_set(model, "Away", "Away Lead", ""));
        engine_.launch(std::move(environment));
        engine_.result("plexa.set_device", Json::object({{"device", GetParam().device}}));
        const std::string home_id = engine_.import(home.root);
        const std::string away_id = engine_.import(away.root);
        const struct {
            const std::string& package;
            int slot;
            int target;
        } placements[] = {{home_id, 0, 0}, {home_id, 1, 1}, {away_id, 1, 2}};
        for (const auto& p : placements)
            engine_.result("plexa.place", Json::object({{"packageId", p.package}, {"setListIndex", 0},
                                                        {"slotIndex", p.slot}, {"targetSlot", p.target}}));
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    testkit::OwnerEngine engine_;
};

TEST_P(ExportChecksums, EveryBankChunkOfTheExportedSetIsRightAndReported) {
    place_sounds();
    const Json exported =
        engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    ASSERT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported["result"]);
    const fs::path package = out_ / "Gig";
    const Bytes pcg = read_file_bytes(package / "Gig.PCG");

    const testkit::PcgCheck check = testkit::check_pcg(pcg);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    EXPECT_EQ(check.find("SBK1").parent, "SLS1");

    // The report lists every bank chunk of the file, the Set List bank and the Global among them.
    const Json report = parse_json(testkit::read_file(package / "checksum-calc-report.json"));
    std::vector<std::pair<std::string, std::int64_t>> reported;
    for (const Json& chunk : report["chunks"]) {
        reported.emplace_back(chunk["tag"].get<std::string>(), chunk["chunkOffset"].get<std::int64_t>());
        EXPECT_EQ(chunk["matches"], true) << dump_json(chunk);
    }
    std::vector<std::pair<std::string, std::int64_t>> read_back;
    for (const testkit::PcgCheckedChunk& chunk : check.banks())
        read_back.emplace_back(chunk.tag, static_cast<std::int64_t>(chunk.offset));
    EXPECT_EQ(reported, read_back);
    EXPECT_EQ(report["mismatchCount"], 0);
    // The file as it stands in the package, not in the folder it was put together in.
    EXPECT_EQ(report["path"], (fs::canonical(package) / "Gig.PCG").string());

    // The placed slots play what the file holds: the ROM piano, and two Programs of its own banks
    // under their own names.
    const PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(pcg), "Gig.PCG");
    const PcgSetListMap* list = first_set_list(inventory);
    ASSERT_NE(list, nullptr);
    for (std::size_t slot = 1; slot < 3; ++slot)
        EXPECT_TRUE(plays_its_named_program(inventory, list->slots.at(slot))) << list->slots.at(slot).name;

    const Json checked = engine_.result("validation.run");
    EXPECT_EQ(testkit::checks_verdict(checked), "Passed") << dump_json(checked);

    // One byte of the Set List bank changed behind the engine's back: the check names the chunk.
    const testkit::PcgCheckedChunk& sbk1 = check.find("SBK1");
    Bytes broken = pcg;
    broken[sbk1.offset + 12 + 30] ^= 0x01;
    write_file_atomic(package / "Gig.PCG", broken);
    const Json rechecked = engine_.result("validation.run");
    EXPECT_EQ(rechecked["status"], "Failed");
    bool named = false;
    for (const Json& message : rechecked["findings"])
        named = named || (message["check"] == "PCG checksums" &&
                          message["message"].get<std::string>().find("SBK1 at offset " + std::to_string(sbk1.offset)) !=
                              std::string::npos);
    EXPECT_TRUE(named) << dump_json(rechecked["findings"]);
}

// The export's own integrity check reads every bank byte back from the file it wrote, so a
// checksum step that missed a chunk cannot ship it.
TEST_P(ExportChecksums, ASetListBankTheChecksumStepMissedFailsTheExport) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the builder's fault hooks";
    place_sounds({"QUORVEX_MISS_CHECKSUM=SBK1"});
    const Json exported =
        engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], false) << dump_json(exported);
    const std::string message = exported["error"]["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with("Nothing was exported: this set cannot play on the keyboard as it is.")) << message;
    EXPECT_NE(message.find("Bank chunk SBK1 at offset "), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(out_ / "Gig" / "Gig.PCG"));
}

// Bytes of the exported .PCG changed behind the engine's back, one at a time, as a tool or a
// failing drive may leave them: the check re-reads the file whole and names each, as the
// keyboard's loader would meet it.
TEST_P(ExportChecksums, AChunkHeadOrIndexMarkChangedInTheWrittenSetFailsItsCheck) {
    place_sounds();
    const Json exported =
        engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const fs::path file = out_ / "Gig" / "Gig.PCG";
    const Bytes pcg = read_file_bytes(file);
    const testkit::PcgCheck check = testkit::check_pcg(pcg);
    ASSERT_EQ(check.problems, std::vector<std::string>{});
    const testkit::PcgCheckedChunk& sls1 = check.find("SLS1");
    const std::size_t first = sls1.offset + 12;  // SLS1's first chunk
    // Byte 1 of the DIV1 word that marks the Set Lists: word 9 of a DUDERU's, word 13 of a NAUTILUS's.
    const std::size_t set_list_mark = check.find("DIV1").offset + 12 + 4 * (GetParam().model == PcgModel::Duderu ? 9 : 13) + 1;
    const auto put = [](Bytes& bytes, std::size_t at, std::initializer_list<std::uint8_t> values) {
        for (std::uint8_t value : values) bytes[at++] = value;
    };
    const struct {
        std::string change;
        std::function<void(Bytes&)> apply;
        std::string check;
        std::string words;
    } changes[] = {
        {"a Set List chunk's size of 2 GiB", [&](Bytes& b) { put(b, first + 4, {0x80, 0, 0, 0}); }, "PCG: chunk_heads",
         "declares 2147483648 bytes and runs"},
        {"a Set List chunk's size cut to 65535", [&](Bytes& b) { put(b, first + 4, {0, 0, 0xFF, 0xFF}); }, "PCG: chunk_heads",
         " in SLS1 at offset " + std::to_string(sls1.offset)},
        {"an unreadable tag", [&](Bytes& b) { put(b, first, {0xFF, 0xFF}); }, "PCG: chunk_heads", "An unreadable chunk tag"},
        {"an index that holds no Set Lists", [&](Bytes& b) { put(b, set_list_mark, {0}); }, "PCG: presence_bits",
         "DIV1 says the file holds no SLS1 chunk, while it does."},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.change);
        Bytes changed = pcg;
        change.apply(changed);
        write_file_atomic(file, changed);
        if (change.check == "PCG: chunk_heads") EXPECT_NE(testkit::check_pcg(changed).problems, std::vector<std::string>{});
        const Json checked = engine_.result("validation.run");
        EXPECT_EQ(checked["status"], "Failed");
        bool named = false;
        for (const Json& finding : checked["findings"])
            named = named || (finding["check"] == change.check &&
                              finding["message"].get<std::string>().find(change.words) != std::string::npos);
        EXPECT_TRUE(named) << dump_json(checked["findings"]);
    }
}

// The .PCG changed on the drive after the export wrote it and before its check read it back: the
// check judges the bytes read back, so the export is refused.
TEST_P(ExportChecksums, ASetChangedAfterItsWritingFailsTheExport) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_TAMPER_PACKAGE";
    // The size of SLS1's first chunk: 16 bytes past where SLS1 starts.
    place_sounds({"QUORVEX_TAMPER_PACKAGE=Gig.PCG@SLS1+16=80000000"});
    const Json exported =
        engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], false) << dump_json(exported);
    const std::string message = exported["error"]["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with("Nothing was exported: this set cannot play on the keyboard as it is.")) << message;
    EXPECT_NE(message.find("declares 2147483648 bytes and runs"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(out_ / "Gig" / "Gig.PCG"));
}

// Every bank a DUDERU can hold: Programs INT-A..F and USER-A..GG (device ids 0..5 and 17..30), each
// of Init Programs but for a sound in slot 1, the 14 Combination banks and a Global. Set List 000
// (in SLS1, SDB1 then SBK1, as the keyboard saves it) plays the sounds of the last 16 Program banks,
// INT-E to USER-GG, which take both DIV1 words of Program banks.
std::string every_bank_set() {
    PcgFixture pcg(PcgModel::Duderu);
    for (int bank = 0; bank < 20; ++bank) {
        auto& programs = pcg.program_bank().count(8);
        for (std::size_t slot = 0; slot < 8; ++slot) programs.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
        programs.object(1, testkit::pcg_program_record(PcgModel::Duderu, {.name = "Sound " + std::to_string(bank),
                                                                          .fill_seed = static_cast<std::uint8_t>(bank + 1)}));
    }
    for (int bank = 0; bank < 14; ++bank) pcg.combination_bank().count(2).names({"Init Combination", "Init Combination"});
    pcg.chunk("GLB1", Bytes(GLOBAL_PAYLOAD, 3));
    auto& sdb1 = pcg.sdb1(1).in("SLS1").list_name(0, "Banks");
    auto& sbk1 = pcg.sbk1(1).in("SLS1").list_name(0, "Banks");
    for (int slot = 0; slot < 16; ++slot) {
        const int bank = slot + 4;
        const auto id = static_cast<std::uint8_t>(bank < 6 ? bank : bank + 11);
        const std::string name = "Sound " + std::to_string(bank);
        sdb1.slot(0, static_cast<std::size_t>(slot), testkit::Sdb1Slot{name, {1, id, 1, 6}});
        sbk1.slot(0, static_cast<std::size_t>(slot), {.name = name, .bank = id, .patch = 1});
    }
    return pcg.build().as_string();
}

// The keyboard's DIV1 bits of a DUDERU: Program banks in the high halves of words 1 and 2 (INT-A..F
// then USER-A..GG, 16 to a word), Combination banks in the high half of word 3.
std::vector<std::uint32_t> duderu_presence(const PcgInventory& inventory) {
    std::vector<std::uint32_t> words(11, 0);
    for (const PcgBankMap& bank : inventory.bank_maps) {
        const std::int64_t id = bank.device_bank_id;
        if (bank.object_type == "Combination") words[3] |= std::uint32_t{1} << (16 + id);
        if (bank.object_type != "Program") continue;
        const std::int64_t position = id < 6 ? id : id - 11;
        words[1 + position / 16] |= std::uint32_t{1} << (16 + position % 16);
    }
    return words;
}

TEST(ExportManyBanks, SixteenProgramBanksAcrossBothDiv1WordsAreMarkedAndReadBackWhole) {
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    fs::create_directories(base / "out");
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "BANKS", every_bank_set());
    testkit::OwnerEngine engine(base);
    engine.launch();
    engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string package = engine.import(set.root);
    // Each sound pinned to its own bank, so the new set holds them all.
    for (int slot = 0; slot < 16; ++slot) {
        engine.result("plexa.place", Json::object({{"packageId", package}, {"setListIndex", 0}, {"slotIndex", slot},
                                                   {"targetSlot", slot}}));
        const std::string bank = "Program Bank " + std::string(slot + 5 < 10 ? "0" : "") + std::to_string(slot + 5) + " (PBK1)";
        engine.result("plexa.pin_slot", Json::object({{"targetSlot", slot}, {"bank", bank}, {"slot", 3}}));
    }
    const Json exported =
        engine.call("plexa.export", Json::object({{"outputRoot", (base / "out").string()}, {"packageName", "Banks"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported["result"]);

    const Bytes pcg = read_file_bytes(base / "out" / "Banks" / "Banks.PCG");
    const testkit::PcgCheck check = testkit::check_pcg(pcg);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    const PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(pcg), "Banks.PCG");
    std::set<std::pair<std::string, std::int64_t>> held;
    for (const PcgBankMap& bank : inventory.bank_maps) held.insert({bank.object_type, bank.device_bank_id});
    // The sixteen banks the sounds went to ship: INT-E, INT-F and USER-A..GG.
    std::set<std::pair<std::string, std::int64_t>> sixteen{{"Program", 4}, {"Program", 5}};
    for (std::int64_t id = 17; id <= 30; ++id) sixteen.insert({"Program", id});
    EXPECT_EQ(held, sixteen);
    const testkit::PcgCheckedChunk& div1 = check.find("DIV1");
    ASSERT_EQ(div1.length, 44u);
    const std::vector<std::uint32_t> expected = duderu_presence(inventory);
    for (std::size_t word = 1; word <= 3; ++word) {
        const std::uint32_t stored = ByteView(pcg).u32_be(div1.offset + 12 + 4 * word, "DIV1");
        EXPECT_EQ(stored >> 16, expected[word] >> 16) << "DIV1 word " << word;
    }

    // Each placed slot plays, by its bank byte, the Program of its name in the file.
    const PcgSetListMap* list = first_set_list(inventory);
    ASSERT_NE(list, nullptr);
    for (std::size_t slot = 0; slot < 16; ++slot)
        EXPECT_TRUE(plays_its_named_program(inventory, list->slots.at(slot))) << list->slots.at(slot).name;
    EXPECT_EQ(engine.result("validation.run")["status"], "Passed");
}

INSTANTIATE_TEST_SUITE_P(Keyboards, ExportChecksums,
                         ::testing::Values(Keyboard{PcgModel::Duderu, "duderu"}, Keyboard{PcgModel::Nautilus, "nautilus"}),
                         [](const auto& info) { return info.param.device; });

}  // namespace
}  // namespace quorvex
