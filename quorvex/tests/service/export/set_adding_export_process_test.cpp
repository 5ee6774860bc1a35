// Adding sounds into the user's own set, through the real engine process: the user's saved set
// and two sets that play their own User Sample Banks are imported, two of their sounds are placed
// into the user's Set List 005, and plexa.export builds the package with the samples linked and
// carried. The package is read back on its own: every byte of the user's set stays as saved
// outside the slots the new sounds took; validation.run passes it; a re-export replaces it; a full
// disk while the libraries are copied leaves the earlier package and no staging folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "core/export/loading_guide.hpp"
#include "core/package/packager.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/export_verification.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/checks/shown_numbers.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_text.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::tree_digest;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PCG_SAMPLING_FIELD;

constexpr PcgModel ADDING_MODEL = PcgModel::Nautilus;
constexpr int OWN_SLOTS = 128;

// The user's own set: USER-A holds two sounds of the user's (ROM samples) and Inits after them;
// Set List 005 "Ballads" plays the two sounds in slots 0 and 1, Set List 000 "Main" the first, in
// SBK1 and SDB1 alike. With `silent_layer`, "My Pad" also plays Sampling Mode multisample 7, which
// the user's set does not hold.
// With `own_bank`, "My Pad" plays multisample 1 of the user's own User Sample Bank instead.
std::string own_pcg(bool silent_layer = false, std::string_view own_bank = {}) {
    auto sound = [silent_layer, own_bank](const std::string& name, std::uint16_t number, std::uint8_t seed) {
        testkit::PcgProgramRecord record{.name = name, .mode_byte = 1, .fill_seed = seed};
        if (!own_bank.empty() && name == "My Pad")
            record.hd1_zones.push_back({1, 0, 1, testkit::pcg_user_bank_field(own_bank), 1});
        else
            record.hd1_zones.push_back({1, 0, 1, testkit::pcg_numbered_bank_field(0), number});
        if (silent_layer && name == "My Pad") record.hd1_zones.push_back({1, 1, 1, PCG_SAMPLING_FIELD, 7});
        return testkit::pcg_program_record(ADDING_MODEL, record);
    };
    PcgFixture pcg(ADDING_MODEL);
    auto& bank = pcg.program_bank(PcgIdentity::user(0)).count(OWN_SLOTS);
    bank.object(0, sound("My Pad", 5, 7)).object(1, sound("My Lead", 9, 11));
    for (int slot = 2; slot < OWN_SLOTS; ++slot) bank.object(static_cast<std::size_t>(slot), testkit::pcg_init_program_record(ADDING_MODEL));
    const int p = testkit::first_program_bank(pcg.bytes());
    pcg.sbk1(8)
        .list_name(0, "Main")
        .slot(0, 0, {.name = "My Pad", .bank = p, .patch = 0})
        .list_name(5, "Ballads")
        .slot(5, 0, {.name = "My Pad", .color = 4, .bank = p, .patch = 0, .comment = "mine"})
        .slot(5, 1, {.name = "My Lead", .bank = p, .patch = 1});
    const auto b = static_cast<std::uint8_t>(p);
    pcg.sdb1(8)
        .list_name(0, "Main")
        .slot(0, 0, testkit::Sdb1Slot{"My Pad", {1, b, 0, 6}})
        .list_name(5, "Ballads")
        .slot(5, 0, testkit::Sdb1Slot{"My Pad", {1, b, 0, 6}})
        .slot(5, 1, testkit::Sdb1Slot{"My Lead", {1, b, 1, 6}});
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A user's set as the keyboard saves it (Set Lists in SLS1), its Set Lists playing its own banks: INT-A holds two
// sounds of the user's and no Init, USER-A (G) only Inits. Set List 000 "Live" plays both INT-A
// sounds; with `lost`, its slot 002 also plays INT-B slot 0, which the set does not hold.
std::string banked_own_pcg(bool lost) {
    auto sound = [](const std::string& name, std::uint8_t seed) {
        testkit::PcgProgramRecord record{.name = name, .mode_byte = 1, .fill_seed = seed};
        record.hd1_zones.push_back({1, 0, 1, testkit::pcg_numbered_bank_field(0), 5});
        return testkit::pcg_program_record(ADDING_MODEL, record);
    };
    PcgFixture pcg(ADDING_MODEL);
    pcg.program_bank(PcgIdentity::internal(0)).count(2).object(0, sound("Honky Tonk", 21)).object(1, sound("Warm Rhodes", 23));
    auto& user = pcg.program_bank(PcgIdentity::user(0)).count(OWN_SLOTS);
    for (int slot = 0; slot < OWN_SLOTS; ++slot) user.object(static_cast<std::size_t>(slot), testkit::pcg_init_program_record(ADDING_MODEL));
    auto& sbk1 = pcg.sbk1(2)
                     .in("SLS1")
                     .list_name(0, "Live")
                     .slot(0, 0, {.name = "Honky Tonk", .bank = 0, .patch = 0})
                     .slot(0, 1, {.name = "Warm Rhodes", .bank = 0, .patch = 1});
    auto& sdb1 = pcg.sdb1(2)
                     .in("SLS1")
                     .list_name(0, "Live")
                     .slot(0, 0, testkit::Sdb1Slot{"Honky Tonk", {1, 0, 0, 6}})
                     .slot(0, 1, testkit::Sdb1Slot{"Warm Rhodes", {1, 0, 1, 6}});
    if (lost) {
        sbk1.slot(0, 2, {.name = "Lost Piano", .bank = 1, .patch = 0});
        sdb1.slot(0, 2, testkit::Sdb1Slot{"Lost Piano", {1, 1, 0, 6}});
    }
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A set whose Program 0 plays multisample 1 of its own User Sample Bank, from Set List 000, and
// each of `sampling` in Sampling Mode in the zones after it. With `set_lists` it holds that many
// Set Lists, in both places the keyboard keeps them, as the keyboard saves all 128.
std::string library_pcg(const std::string& name, std::string_view uuid, const std::vector<std::uint16_t>& sampling = {},
                        std::size_t set_lists = 0) {
    testkit::PcgProgramRecord record{.name = name, .mode_byte = 1, .fill_seed = 3};
    record.hd1_zones.push_back({1, 0, 1, testkit::pcg_user_bank_field(uuid), 1});
    for (std::size_t i = 0; i < sampling.size(); ++i)
        record.hd1_zones.push_back({1, static_cast<int>(i + 1), 1, PCG_SAMPLING_FIELD, sampling[i]});
    PcgFixture pcg(ADDING_MODEL);
    pcg.program_bank(PcgIdentity::user(0)).count(2).object(0, testkit::pcg_program_record(ADDING_MODEL, record));
    const int p = testkit::first_program_bank(pcg.bytes());
    const testkit::Sbk1Slot slot{.name = name, .bank = p, .patch = 0};
    pcg.sbk1(set_lists ? set_lists : 1).list_name(0, "Gig").slot(0, 0, slot);
    if (set_lists) pcg.sdb1(set_lists).list_name(0, "Gig").slot(0, 0, testkit::sdb1_copy_of(slot));
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

class SetAddingExport : public ::testing::Test {
protected:
    SetAddingExport() : base_(fs::canonical(temp_.path())), data_(base_ / "data"), out_(base_ / "out"), engine_(base_) {
        fs::create_directories(out_);
        testkit::SetFolderFixture mine;
        mine.name = "MINE";
        mine.pcg_bytes = own_pcg();
        mine_ = testkit::build_set_folder(base_ / "sets", mine);
        strings_ = testkit::userbank_donor_set(base_ / "sets", "STRINGS", STRINGS_BANK, {1}, 997,
                                               library_pcg("Silk Strings", STRINGS_BANK));
        brass_ = testkit::userbank_donor_set(base_ / "sets", "BRASS", BRASS_BANK, {1}, 991,
                                             library_pcg("Warm Brass", BRASS_BANK));
    }

    void launch(std::vector<std::string> environment = {}) { engine_.launch(std::move(environment)); }
    Json call(const std::string& method, const Json& params = Json::object()) { return engine_.call(method, params); }
    Json result(const std::string& method, const Json& params = Json::object()) { return engine_.result(method, params); }
    std::string import(const fs::path& root) { return engine_.import(root); }
    Json place(const std::string& package, int target_slot, const std::string& target_list = "005") {
        return call("plexa.place", Json::object({{"packageId", package}, {"setListIndex", 0}, {"slotIndex", 0},
                                                 {"targetSetList", target_list}, {"targetSlot", target_slot}}));
    }
    // The user's set imported, add mode into Set List 005, the two library sounds in its slots 2 and 3.
    void start(const std::string& samples, std::vector<std::string> environment = {}) {
        launch(std::move(environment));
        result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        mine_id_ = import(mine_.root);
        strings_id_ = import(strings_.root);
        brass_id_ = import(brass_.root);
        result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id_},
                                                     {"intoSetList", "005"}, {"samples", samples}}));
        ASSERT_EQ(place(strings_id_, 2)["ok"], true);
        ASSERT_EQ(place(brass_id_, 3)["ok"], true);
    }
    Json export_to(const std::string& name, Json extra = Json::object()) {
        Json params = Json::object({{"outputRoot", out_.string()}, {"packageName", name}});
        for (auto& [key, value] : extra.items()) params[key] = value;
        return call("plexa.export", params);
    }
    std::vector<std::string> hidden_entries() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(out_))
            if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
        return names;
    }

    // Every byte of the exported .PCG equals the user's saved set except inside the Program
    // records and Set List slot records the new sounds took, and the checksum bytes of the bank
    // chunks around them.
    void expect_own_set_kept(const fs::path& exported) {
        const Bytes before = read_file_bytes(mine_.pcg);
        const Bytes after = read_file_bytes(exported);
        ASSERT_EQ(after.size(), before.size());
        const PcgInventory own = parse_pcg_inventory(mine_.pcg);
        std::vector<std::pair<std::int64_t, std::int64_t>> written;  // [from, to)
        for (const PcgBankMap& bank : own.bank_maps) {
            if (bank.object_type != "Program") continue;
            for (std::size_t slot : {2u, 3u})
                written.emplace_back(bank.slots[slot].offset, bank.slots[slot].offset + bank.object_size);
        }
        // SBK1, which the keyboard plays from, and SDB1, which names the slots.
        for (const auto* lists : {&own.set_list_bank_maps, &own.set_list_maps})
            for (const PcgSetListMap& list : *lists) {
                if (list.index != 5) continue;
                for (std::size_t slot : {2u, 3u})
                    written.emplace_back(list.slots[slot].offset, list.slots[slot].offset + list.slot_record_size);
            }
        for (const BankChunkChecksum& chunk : walk_bank_chunks(ByteView(before)).chunks)
            written.emplace_back(chunk.chunk_offset + 11, chunk.chunk_offset + 12);
        std::vector<std::size_t> stray;
        for (std::size_t at = 0; at < before.size(); ++at) {
            if (before[at] == after[at]) continue;
            const bool inside = std::any_of(written.begin(), written.end(), [&](const auto& range) {
                return static_cast<std::int64_t>(at) >= range.first && static_cast<std::int64_t>(at) < range.second;
            });
            if (!inside) stray.push_back(at);
        }
        EXPECT_EQ(stray.size(), 0u) << "first changed byte outside the new sounds' places: "
                                    << (stray.empty() ? 0 : stray.front());

        // Re-read: the new sounds went into the free Init slots 2 and 3, the user's own stayed.
        const PcgInventory now = parse_pcg_inventory(exported);
        const PcgBankMap* bank = nullptr;
        for (const PcgBankMap& candidate : now.bank_maps)
            if (candidate.object_type == "Program") bank = &candidate;
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->slots[0].name, "My Pad");
        EXPECT_EQ(bank->slots[1].name, "My Lead");
        EXPECT_EQ(bank->slots[2].name, "Silk Strings");
        EXPECT_EQ(bank->slots[3].name, "Warm Brass");
        for (std::size_t slot = 4; slot < OWN_SLOTS; ++slot) EXPECT_EQ(bank->slots[slot].name, "Init Program");
        const PcgSetListMap* ballads = nullptr;
        for (const PcgSetListMap& list : now.set_list_bank_maps)
            if (list.index == 5) ballads = &list;
        ASSERT_NE(ballads, nullptr);
        EXPECT_EQ(ballads->name, "Ballads");
        EXPECT_EQ(ballads->slots[0].name, "My Pad");
        EXPECT_EQ(ballads->slots[2].name, "Silk Strings");
        EXPECT_EQ(ballads->slots[2].ref_patch_number, 2);
        EXPECT_EQ(ballads->slots[3].ref_patch_number, 3);
    }

    static constexpr std::string_view STRINGS_BANK = "11111111-2222-4333-8444-555555555555";
    static constexpr std::string_view BRASS_BANK = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    static constexpr std::string_view MINE_BANK = "99999999-8888-4777-8666-555555555555";

    testkit::TempDir temp_;
    fs::path base_;
    fs::path data_;
    fs::path out_;
    testkit::SetFolder mine_;
    testkit::SetFolder strings_;
    testkit::SetFolder brass_;
    std::string mine_id_;
    std::string strings_id_;
    std::string brass_id_;
    testkit::OwnerEngine engine_;
};

TEST_F(SetAddingExport, LinkedSamplesAddIntoTheUsersSetListAndKeepEverythingOfTheirs) {
    start("link");
    // Added to, the package is the user's set: the export's name question proposes its name.
    EXPECT_EQ(result("plexa.state", Json::object({{"targetSetList", "005"}}))["exportName"], "MINE");
    // A pin onto a slot that holds one of the user's sounds is refused.
    Json pinned = place(strings_id_, 1);
    ASSERT_EQ(pinned["ok"], false);
    EXPECT_EQ(pinned["error"]["message"],
              "Slot 001 of your Set List 005 Ballads holds your sound My Lead. Your own sounds are never replaced: "
              "choose an empty slot.");

    // The bank the package replaces on the keyboard, with the user's sounds there, told before
    // anything is written and again once it is.
    const Json replaced = Json::array({"Program bank G: your set MINE holds 2 sounds there now; loading Added.PCG "
                                       "adds 2 new sounds in slots that held Inits and puts your 2 sounds back as you "
                                       "saved them."});
    Json dry = export_to("Added", Json::object({{"dryRun", true}}));
    ASSERT_EQ(dry["ok"], true) << dump_json(dry);
    EXPECT_EQ(dry["result"]["replacedBanks"], replaced) << dump_json(dry["result"]);

    Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& record = exported["result"];
    const fs::path package = out_ / "Added";
    EXPECT_EQ(record["outputPath"], package.string());
    EXPECT_EQ(record["replacedBanks"], replaced) << dump_json(record);
    EXPECT_EQ(record["buildMode"], "add");
    EXPECT_EQ(record["packageMode"], "set_adding");
    EXPECT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
    EXPECT_EQ(record["validationStatus"], "Passed") << dump_json(record);
    EXPECT_EQ(record["generatedKsc"], "");
    EXPECT_EQ(record["copiedCount"], 0);  // linked samples stay on the keyboard; the written .PCG is not counted
    expect_own_set_kept(package / "Added.PCG");

    Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
    EXPECT_EQ(manifest["packageMode"], "set_adding");
    EXPECT_EQ(manifest["sampleStrategy"], "linked");
    EXPECT_EQ(manifest["files"]["ksc"], "");
    EXPECT_EQ(manifest["files"]["sampleFolder"], "");
    EXPECT_EQ(manifest["setListsWritten"], Json::array({5}));
    std::set<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(package)) entries.insert(entry.path().filename());
    EXPECT_EQ(entries, (std::set<std::string>{"Added.PCG", "README_LOAD_INSTRUCTIONS.txt", "manifest.json", "Logs",
                                              "Reports", "checksum-calc-report.json"}));

    // The read-me: what the set is, where the new sounds went, how to install each library.
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_TRUE(read_me.starts_with("Plexa Studio: how to load Added (added to MINE)\n")) << read_me;
    for (const char* part :
         {"\nWHAT THIS IS\n   Your own save of MINE stays as it is, and this package never replaces it:\n",
          "   your save.\n   Load Added.PCG over your own set MINE as your keyboard holds it, with the\n",
          "\n\n   Added.PCG is your own set MINE, as you saved it, with the new sounds\n",
          "   Your Set List 005 Ballads keeps every sound it had: the new sounds are only\n",
          "\nWHAT LOADING IT REPLACES ON YOUR KEYBOARD\n   - Program bank G: your set MINE holds 2 sounds there now; loading Added.PCG\n"
          "     adds 2 new sounds in slots that held Inits and puts your 2 sounds back as\n     you saved them.\n\n",
          "\nWHERE THE NEW SOUNDS ARE\n",
          // Both sets keep their Programs in the NAUTILUS's first user bank, device bank id 17: "G".
          "   Program Silk Strings: G 000 -> G 002\n   Program Warm Brass: G 000 -> G 003\n",
          "   Set List 005 slot 002: Silk Strings\n   Set List 005 slot 003: Warm Brass\n",
          "\nSAMPLES\n   Your own sounds play the samples of your set MINE, which these .KSC files load:\n   - MINE.KSC\n",
          "   The new sounds play their samples from their library's User Sample Bank,\n",
          "   - STRINGS:\n      1. It is not in this package: first copy its whole folder, as it is, onto\n"
          "         the USB drive. Its folder on this computer:\n",
          "   - BRASS:\n      1. It is not in this package: first copy its whole folder, as it is, onto\n"
          "         the USB drive. Its folder on this computer:\n",
          "         Then copy that folder to the keyboard's internal drive (MEDIA > Utility:\n"
          "         select the folder on the USB drive, then page menu > Copy).\n",
          "   If the library is installed already from its own folder, there is nothing to\n"
          "   do. A copy installed from a package that carried it may number its samples\n"
          "   otherwise: copy the library's own folder again, as step 1 says.\n",
          "\nHOW TO LOAD\n", "\nGOOD TO KNOW\n"})
        EXPECT_NE(read_me.find(part), std::string::npos) << part << "\nin\n" << read_me;
    EXPECT_EQ(read_me.find("The libraries' own sample files are in this folder"), std::string::npos);
    EXPECT_LT(read_me.find("   - STRINGS:"), read_me.find("   - BRASS:"));
    EXPECT_EQ(record["loadingGuide"]["readMe"], "README_LOAD_INSTRUCTIONS.txt") << dump_json(record["loadingGuide"]);

    Json checked = result("validation.run");
    EXPECT_EQ(checked["status"], "Passed") << dump_json(checked);

    // A second export replaces the first package.
    fs::remove(package / "Reports" / "summary.json");
    ASSERT_EQ(export_to("Added")["ok"], true);
    EXPECT_TRUE(fs::is_regular_file(package / "Reports" / "summary.json"));
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});

}

// Named as the user's own set, in any letters, the package and its .PCG are named apart from the
// user's own save (which a copy of the set's folder in the output folder keeps as it stands, as
// on the stick), the folder question says so before anything is written, and the read-me and the
// load guide say first that the user's save is kept; exported again under that name, the package
// replaces its own earlier one.
TEST_F(SetAddingExport, APackageAddedToTheUsersSetNeverTakesTheNamesOfTheirOwnSave) {
    start("link");
    fs::copy(mine_.root, out_ / "MINE", fs::copy_options::recursive);
    std::map<std::string, std::string> own;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out_ / "MINE"))
        if (entry.is_regular_file()) own[entry.path().string()] = testkit::read_file(entry.path());
    const std::string kept = "Your own save of MINE stays as it is, and this package never replaces it: keep the "
                             "package in a folder of its own, never in or over the folder of your save.";
    const struct {
        std::string typed;
        std::string folder;
        bool replaces;
    } cases[] = {{"MINE", "MINE_ADD", false}, {"mine", "mine_ADD", false}, {"MINE", "MINE_ADD", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const Json told = result("plexa.export_folder", Json::object({{"outputRoot", out_.string()}, {"packageName", c.typed}}));
        EXPECT_EQ(told["folderName"], c.folder) << dump_json(told);
        EXPECT_EQ(told["note"], "Your package is in the folder \"" + c.folder + "\": your own set is saved as \"MINE\", and that save stays as it is, so this package and its .PCG are "
                                    "named \"" + c.folder + "\" to keep the two apart.");
        const Json exported = export_to(c.typed);
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        EXPECT_EQ(exported["result"]["outputPath"], (out_ / c.folder).string());
        EXPECT_EQ(exported["result"]["replacedEarlier"], c.replaces);
        const fs::path package = out_ / c.folder;
        EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(package / (c.folder + ".PCG")))).problems,
                  std::vector<std::string>{});
        const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
        EXPECT_NE(read_me.find("\nWHAT THIS IS\n   Your own save of MINE stays as it is, and this package never"),
                  std::string::npos)
            << read_me;
        EXPECT_NE(read_me.find("   Load " + c.folder + ".PCG over your own set MINE as your keyboard holds it"),
                  std::string::npos)
            << read_me;
        EXPECT_EQ(exported["result"]["loadingGuide"]["before"][0], kept) << dump_json(exported["result"]["loadingGuide"]);
        for (const auto& [file, bytes] : own) EXPECT_EQ(testkit::read_file(file), bytes) << file;
    }
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
}

// The named sounds of each Set List a written .PCG holds, as the keyboard plays them (SBK1); the
// file holds the user's eight lists, no more.
using ListSounds = std::map<std::int64_t, std::vector<std::string>>;
ListSounds written_sounds(const fs::path& pcg) {
    const PcgInventory written = parse_pcg_inventory(pcg);
    EXPECT_EQ(written.set_list_bank_maps.size(), 8u);
    ListSounds sounds;
    for (const PcgSetListMap& list : written.set_list_bank_maps)
        for (const PcgSetListSlot& slot : list.slots)
            if (!slot.name.empty()) sounds[list.index].push_back(slot.name);
    return sounds;
}

// The user's set holds only eight Set Lists (000 "Main" and 005 "Ballads" its own): a new list
// takes one of the other six, none beyond them, and once they are taken a new list is refused in
// words. The export writes into the user's own file, read back whole over the user's set.
// A new sound whose own bank is full in the user's set goes to the next bank, and the add answer
// and the read-me say which bank was full.
TEST_F(SetAddingExport, ASoundWhoseOwnBankIsFullSaysSo) {
    PcgFixture pcg(ADDING_MODEL);
    auto& full = pcg.program_bank(PcgIdentity::user(0)).count(OWN_SLOTS);
    for (int slot = 0; slot < OWN_SLOTS; ++slot) {
        testkit::PcgProgramRecord record{.name = "Mine " + std::to_string(slot), .mode_byte = 1,
                                         .fill_seed = static_cast<std::uint8_t>(slot)};
        full.object(static_cast<std::size_t>(slot), testkit::pcg_program_record(ADDING_MODEL, record));
    }
    auto& spare = pcg.program_bank(PcgIdentity::user(1)).count(OWN_SLOTS);
    for (int slot = 0; slot < OWN_SLOTS; ++slot) spare.object(static_cast<std::size_t>(slot), testkit::pcg_init_program_record(ADDING_MODEL));
    const int p = testkit::first_program_bank(pcg.bytes());
    pcg.sbk1(8).list_name(5, "Ballads").slot(5, 0, {.name = "Mine 0", .bank = p, .patch = 0});
    pcg.sdb1(8).list_name(5, "Ballads").slot(5, 0, testkit::Sdb1Slot{"Mine 0", {1, static_cast<std::uint8_t>(p), 0, 6}});
    testkit::SetFolderFixture mine;
    mine.name = "MINE";
    mine.pcg_bytes = pcg.build().as_string();
    mine_ = testkit::build_set_folder(base_ / "full", mine);
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    mine_id_ = import(mine_.root);
    strings_id_ = import(strings_.root);
    result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id_},
                                                 {"intoSetList", "005"}, {"samples", "link"}}));
    const Json placed = place(strings_id_, 2);
    ASSERT_EQ(placed["ok"], true) << dump_json(placed);
    ASSERT_EQ(placed["result"]["placedAt"].size(), 1u) << dump_json(placed);
    EXPECT_EQ(placed["result"]["placedAt"][0]["ownBankFull"], "G") << dump_json(placed);
    EXPECT_EQ(placed["result"]["placedAt"][0]["place"], "H 001") << dump_json(placed);

    const Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported["result"]);
    const fs::path package = out_ / "Added";
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(read_me.find("\nWHERE THE NEW SOUNDS ARE\n   Program Silk Strings: G 000 -> H 001 (G was full)\n"),
              std::string::npos)
        << read_me;
    // Read over the user's set as the keyboard loads it.
    EXPECT_EQ(testkit::read_package(package, "Added", ADDING_MODEL, {mine_.root, strings_.root}).problems,
              std::vector<std::string>{});
    std::vector<std::string> findings;
    for (const export_verification::PcgIntegrityIssue& issue :
         export_verification::validate_exported_pcg(quorvex::testkit::open_recorded_folder(package), "Added.PCG",
                                                    std::nullopt, std::nullopt, mine_.pcg).issues)
        findings.push_back(issue.level + ": " + issue.message);
    EXPECT_EQ(findings, std::vector<std::string>{});
}

// Two of the user's banks full (G and H, I all Inits), one sound of the other set added already:
// asked before adding, the question names for each picked sound its full bank and the place the
// export then gives it, read back from the exported .PCG.
TEST_F(SetAddingExport, TheAddingQuestionNamesThePlacesTheExportGivesPastTwoFullBanks) {
    auto program = [](const std::string& name, int seed) {
        return testkit::pcg_program_record(
            ADDING_MODEL, {.name = name, .mode_byte = 1, .fill_seed = static_cast<std::uint8_t>(seed)});
    };
    PcgFixture own(ADDING_MODEL);
    for (std::uint8_t bank = 0; bank < 2; ++bank) {
        auto& full = own.program_bank(PcgIdentity::user(bank)).count(OWN_SLOTS);
        for (int slot = 0; slot < OWN_SLOTS; ++slot)
            full.object(static_cast<std::size_t>(slot), program("Mine " + std::to_string(bank) + "/" + std::to_string(slot), slot + bank));
    }
    auto& spare = own.program_bank(PcgIdentity::user(2)).count(OWN_SLOTS);
    for (int slot = 0; slot < OWN_SLOTS; ++slot) spare.object(static_cast<std::size_t>(slot), testkit::pcg_init_program_record(ADDING_MODEL));
    own.sbk1(8).list_name(0, "Main");
    own.sdb1(8).list_name(0, "Main");
    testkit::SetFolderFixture mine;
    mine.name = "MINE";
    mine.pcg_bytes = own.build().as_string();
    mine_ = testkit::build_set_folder(base_ / "full", mine);
    PcgFixture other(ADDING_MODEL);
    other.program_bank(PcgIdentity::user(0)).count(4).object(0, program("Far Pad", 41)).object(1, program("Far Keys", 43))
        .object(2, program("Far Lead", 45)).object(3, program("Far Bass", 47));
    other.program_bank(PcgIdentity::user(1)).count(2).object(0, program("Near Pad", 51)).object(1, program("Near Keys", 53));
    testkit::SetFolderFixture far;
    far.name = "FAR";
    far.pcg_bytes = other.build().as_string();
    const testkit::SetFolder far_set = testkit::build_set_folder(base_ / "sets", far);
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    mine_id_ = import(mine_.root);
    const std::string far_id = import(far_set.root);
    result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id_},
                                                 {"intoSetList", ""}, {"samples", "link"}}));
    auto picked = [](const std::vector<std::pair<int, int>>& sounds) {
        Json objects = Json::array();
        for (const auto& [bank, slot] : sounds)
            objects.push_back(Json::object({{"deviceBankId", bank}, {"slot", slot}, {"targetSlot", 0}}));
        return objects;
    };
    auto add = [&](const Json& objects) {
        return result("plexa.place_object", Json::object({{"packageId", far_id}, {"objectType", "Program"},
                                                          {"bankOnly", true}, {"objects", objects}}));
    };
    add(picked({{17, 3}}));  // Far Bass, taken before the question
    const Json objects = picked({{17, 0}, {18, 0}, {17, 1}, {18, 1}, {17, 2}});
    const Json ahead = result("plexa.adding_places",
                              Json::object({{"packageId", far_id}, {"objectType", "Program"}, {"objects", objects}}));
    std::map<std::string, std::pair<std::string, std::string>> told;  // name -> (place, full bank)
    for (const Json& place : ahead["placedAt"])
        told[place["name"].get<std::string>()] = {place["place"].get<std::string>(), place.value("ownBankFull", "")};
    const std::map<std::string, std::string> full_banks{
        {"Far Pad", "G"}, {"Far Keys", "G"}, {"Far Lead", "G"}, {"Near Pad", "H"}, {"Near Keys", "H"}};
    ASSERT_EQ(told.size(), full_banks.size()) << dump_json(ahead);
    for (const auto& [name, bank] : full_banks) EXPECT_EQ(told[name].second, bank) << name;

    // Added as asked: the placing and the export give each the place it was told.
    const Json placed = add(objects);
    for (const Json& place : placed["placedAt"])
        EXPECT_EQ(place["place"], told[place["name"].get<std::string>()].first) << dump_json(placed);
    const Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const fs::path package = out_ / "Added";
    std::map<std::string, std::pair<std::string, std::string>> written;
    for (const PcgBankMap& bank : parse_pcg_inventory(package / "Added.PCG").bank_maps) {
        if (bank.object_type != "Program") continue;
        for (const PcgObjectSlot& slot : bank.slots)
            if (full_banks.contains(slot.name))
                written[slot.name] = {korg_bank_name("Program", bank.device_bank_id, "nautilus") + " " +
                                          testkit::shown_number(slot.index),
                                      full_banks.at(slot.name)};
    }
    EXPECT_EQ(written, told);
    EXPECT_EQ(testkit::read_package(package, "Added", ADDING_MODEL, {mine_.root, far_set.root}).problems,
              std::vector<std::string>{});
}

TEST_F(SetAddingExport, NewListsTakeOnlyTheNumbersTheUsersSetHolds) {
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    mine_id_ = import(mine_.root);
    strings_id_ = import(strings_.root);
    result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id_}, {"samples", "link"}}));
    auto number = [](const Json& index) {
        return index.is_string() ? std::stoll(index.get<std::string>()) : index.get<std::int64_t>();
    };
    Json refused;
    for (int tries = 0; tries < 10 && refused.is_null(); ++tries) {
        const Json added = call("plexa.add_setlist");
        if (added["ok"] != true) refused = added;
    }
    std::set<std::int64_t> numbers;
    const Json listed = result("plexa.setlists");
    for (const Json& list : listed["setLists"]) numbers.insert(number(list["index"]));
    EXPECT_EQ(numbers, (std::set<std::int64_t>{1, 2, 3, 4, 6, 7}));
    // Refused in the words "+ New" is refused with, naming no number the page does not show.
    EXPECT_EQ(refused["error"]["message"],
              "Your set's file holds only Set Lists 000 to 007: a new Set List has no place in it. Put these sounds "
              "into one of those Set Lists, or save the set again on your NAUTILUS, which keeps all 128 Set Lists, "
              "and import it again.")
        << dump_json(refused);
    EXPECT_EQ(listed.value("newSetListRefused", std::string()), refused["error"].value("message", std::string()));

    ASSERT_EQ(place(strings_id_, 0, "007")["ok"], true);
    const Json exported = export_to("Few");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["blockingErrors"], Json::array()) << dump_json(exported["result"]);
    EXPECT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported["result"]);
    const fs::path package = out_ / "Few";
    EXPECT_EQ(testkit::read_package(package, "Few", ADDING_MODEL, {mine_.root, strings_.root}).problems,
              std::vector<std::string>{});
    EXPECT_EQ(written_sounds(package / "Few.PCG"),
              (ListSounds{{0, {"My Pad"}}, {5, {"My Pad", "My Lead"}}, {7, {"Silk Strings"}}}));
}

std::string three_digits(int list) {
    std::string text = std::to_string(list);
    return std::string(3 - text.size(), '0') + text;
}

// A list of the new set beyond the eight the user's set holds moves, while adding, to a number
// that set holds, its sound with it and written there; back in a new set (built on STRINGS, which
// holds all 128 Set Lists) it is at its number again.
TEST_F(SetAddingExport, AListBeyondTheUsersSetsListsMovesToOneItHolds) {
    strings_ = testkit::userbank_donor_set(base_ / "saved", "STRINGS", STRINGS_BANK, {1}, 997,
                                           library_pcg("Silk Strings", STRINGS_BANK, {}, 128));
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    mine_id_ = import(mine_.root);
    strings_id_ = import(strings_.root);
    std::int64_t last = 0;
    while (last < 9) last = result("plexa.add_setlist")["index"].get<std::int64_t>();
    ASSERT_EQ(place(strings_id_, 0, "009")["ok"], true);
    for (int list = 1; list < 9; ++list)
        result("plexa.delete_setlist", Json::object({{"targetSetList", three_digits(list)}}));
    auto held = [&] {
        std::map<std::int64_t, std::pair<int, std::int64_t>> rows;  // number: placements, home
        const Json listed = result("plexa.setlists");
        for (const Json& list : listed["setLists"])
            if (list["placements"].get<int>() > 0)
                rows[list["index"].get<std::int64_t>()] = {list["placements"].get<int>(), list.value("homeIndex", -1)};
        return rows;
    };
    using Rows = std::map<std::int64_t, std::pair<int, std::int64_t>>;
    ASSERT_EQ(held(), (Rows{{9, {1, -1}}}));

    result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id_}, {"samples", "link"}}));
    const Rows adding = held();
    ASSERT_EQ(adding.size(), 1u);
    const std::int64_t at = adding.begin()->first;
    EXPECT_LT(at, 8);
    EXPECT_NE(at, 0);
    EXPECT_NE(at, 5);
    EXPECT_EQ(adding.begin()->second, (std::pair<int, std::int64_t>{1, 9}));
    const Json exported = export_to("Beyond");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["blockingErrors"], Json::array()) << dump_json(exported["result"]);
    EXPECT_EQ(testkit::read_package(out_ / "Beyond", "Beyond", ADDING_MODEL, {mine_.root, strings_.root}).problems,
              std::vector<std::string>{});
    EXPECT_EQ(written_sounds(out_ / "Beyond" / "Beyond.PCG"),
              (ListSounds{{0, {"My Pad"}}, {5, {"My Pad", "My Lead"}}, {at, {"Silk Strings"}}}));

    result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
    EXPECT_EQ(held(), (Rows{{9, {1, -1}}}));
}

// A Set List renamed with Edit my set travels with sounds into the user's Set List 005 and into a new
// list, empty in the user's set: the read-me says both, names the list that received a sound and
// calls nothing of the user's set a donor; read over the user's set, the package is clean.
TEST_F(SetAddingExport, TheReadMeSaysWhatAnEditMySetChangeAndANewListChanged) {
    start("link");
    const Json added = result("plexa.add_setlist", Json::object({{"name", "Encore"}}));
    const std::int64_t list = added["index"].get<std::int64_t>();
    const std::string number = std::string(list < 10 ? "00" : list < 100 ? "0" : "") + std::to_string(list);
    ASSERT_EQ(call("plexa.place", Json::object({{"packageId", brass_id_}, {"setListIndex", 0}, {"slotIndex", 0},
                                                {"targetSetList", number}, {"targetSlot", 0}}))["ok"],
              true);
    result("donor.edit_open", Json{{"packageId", mine_id_}});
    const Json renamed = result(
        "donor.edit_apply",
        Json{{"op", Json{{"type", "setListRename"}, {"params", Json{{"list", 0}, {"name", "Opening"}}}}}});
    ASSERT_EQ(renamed["applied"], true) << dump_json(renamed);

    const Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    ASSERT_NE(exported["result"]["validationStatus"], "Failed") << dump_json(exported);
    const fs::path package = out_ / "Added";
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    // The sentences of WHAT THIS IS, their wrapped lines joined.
    const std::size_t from = read_me.find("\nWHAT THIS IS\n");
    ASSERT_NE(from, std::string::npos) << read_me;
    std::string what = read_me.substr(from, read_me.find("\nWHERE THE NEW SOUNDS ARE\n") - from);
    for (std::size_t at; (at = what.find("\n   ")) != std::string::npos;) what.replace(at, 4, " ");
    for (const std::string& part :
         {std::string("It also carries the changes you made to your set in Edit my set:"),
          "Your Set List that was empty received new sounds: Set List " + number +
              " \"Encore\" (1 sound). Nothing else in your set was moved or changed.",
          std::string("It also holds your Set Lists, with the changes and the new sounds above.")})
        EXPECT_NE(what.find(part), std::string::npos) << part << "\nin\n" << read_me;
    // The change carried, told as the Changes view tells it: what, from, to.
    EXPECT_NE(read_me.find("\n   - Set List 000: '"), std::string::npos) << read_me;
    EXPECT_NE(read_me.find("' -> 'Opening' (name or settings)\n"), std::string::npos) << read_me;
    // The new list by its name, with the slot that received a sound.
    EXPECT_NE(read_me.find("   Set List " + number + " \"Encore\" (empty in your set): 1 slot(s)\n      Slot 000: "),
              std::string::npos)
        << read_me;
    EXPECT_EQ(read_me.find("donor"), std::string::npos) << read_me;
    EXPECT_EQ(read_me.find("as you saved them. If you changed"), std::string::npos) << read_me;

    // Read whole over the user's set and the libraries the keyboard holds beside it.
    EXPECT_EQ(testkit::read_package(package, "Added", ADDING_MODEL, {mine_.root, strings_.root, brass_.root}).problems,
              std::vector<std::string>{});
    EXPECT_EQ(export_verification::validate_exported_pcg(quorvex::testkit::open_recorded_folder(package), "Added.PCG", std::nullopt,
                                                         std::nullopt, mine_.pcg)
                  .issues.size(),
              0u);
    EXPECT_EQ(testkit::check_pcg(read_file_bytes(package / "Added.PCG")).problems, std::vector<std::string>{});
}

// A Program renamed with Edit my set, then the user's set saved again by the keyboard: the export
// refuses in Edit my set's words, which name the change that stands and the way out; taken back and
// made again over the set as it is now, the change travels with the added sounds.
TEST_F(SetAddingExport, AnEditedSetSavedAgainIsRefusedInWordsThatWork) {
    start("link");
    const Json rename{{"op", Json{{"type", "renameObject"},
                                  {"params", Json{{"item", Json{{"kind", "Program"}, {"bank", 17}, {"slot", 1}}},
                                                  {"name", "Lead Two"}, {"includeFactoryBanks", true}}}}}};
    result("donor.edit_open", Json{{"packageId", mine_id_}});
    ASSERT_EQ(result("donor.edit_apply", rename)["applied"], true);
    result("donor.edit_close");
    testkit::write_file(mine_.pcg, own_pcg(true));  // the keyboard's save: My Pad plays a second layer

    const Json refused = export_to("Added");
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_EQ(refused["error"]["message"],
              "This set changed on disk since you made its changes. Take its changes back (Changes, Take back this "
              "change), then make them again.");
    EXPECT_FALSE(fs::exists(out_ / "Added"));

    result("donor.edit_open", Json{{"packageId", mine_id_}});
    ASSERT_EQ(call("donor.edit_remove", Json::object())["ok"], true);
    ASSERT_EQ(result("donor.edit_apply", rename)["applied"], true);
    result("donor.edit_close");
    const Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    bool renamed = false;
    for (const PcgBankMap& bank : parse_pcg_inventory(out_ / "Added" / "Added.PCG").bank_maps)
        if (bank.object_type == "Program" && bank.slots.size() > 1 && bank.slots[1].name == "Lead Two") renamed = true;
    EXPECT_TRUE(renamed);
}

// A Program renamed and a Set List slot moved with Edit my set travel with the added sounds: the
// read-me and the export's reply tell each as the comparison of Edit my set does (what, from, to),
// a Program by the keyboard's bank name, the reply the same lines the read-me lists; read over the
// user's set, the package is clean.
TEST_F(SetAddingExport, TheReadMeAndTheResultTellEachCarriedChange) {
    start("link");
    result("donor.edit_open", Json{{"packageId", mine_id_}});
    const Json program{{"kind", "Program"}, {"bank", 17}, {"slot", 1}};
    for (const Json& op : {Json{{"type", "renameObject"}, {"params", Json{{"item", program}, {"name", "Lead Glow"}, {"includeFactoryBanks", true}}}},
                           Json{{"type", "setListMove"}, {"params", Json{{"list", 0}, {"start", 0}, {"to", 4}}}}})
        ASSERT_EQ(result("donor.edit_apply", Json{{"op", op}})["applied"], true) << dump_json(op);
    // As the Changes view tells them, in the read-me's arrows.
    const std::vector<std::string> told = [&] {
        std::vector<std::string> lines;
        const Json report = result("donor.edit_report", Json{{"packageId", mine_id_}});
        for (const Json& line : report["comparedLines"]) {
            std::string text = json_str(line);
            for (std::size_t at; (at = text.find("\u2192")) != std::string::npos;) text.replace(at, 3, "->");
            lines.push_back(std::move(text));
        }
        return lines;
    }();

    const Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& reply = exported["result"];
    ASSERT_EQ(reply["validationStatus"], "Passed") << dump_json(reply);
    EXPECT_EQ(reply["carriedFrom"], Json::array({"Edit my set"})) << dump_json(reply);
    std::vector<std::string> carried;
    for (const Json& line : reply["carriedChanges"]) carried.push_back(json_str(line));
    ASSERT_EQ(carried.size(), 3u) << dump_json(reply["carriedChanges"]);
    ASSERT_EQ(told.size(), 3u);
    // The Program by the keyboard's bank name, in the Changes view as in the result.
    EXPECT_EQ(carried[0], "Program G 001: renamed 'My Lead' -> 'Lead Glow'");
    EXPECT_EQ(carried, told);
    EXPECT_EQ(carried[1], "Set List 000 slot 000: My Pad -> empty");
    EXPECT_EQ(carried[2], "Set List 000 slot 004: empty -> My Pad");

    const std::string read_me = testkit::read_file(out_ / "Added" / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(read_me.find("   It also carries the changes you made to your set in Edit my set:\n   - " + carried[0] +
                           "\n   - " + carried[1] + "\n"),
              std::string::npos)
        << read_me;
    EXPECT_NE(read_me.find("   Nothing else in your set was moved or changed.\n"), std::string::npos) << read_me;
    // What the file holds is said, whole or only the banks that differ.
    const bool pruned = parse_json(testkit::read_file(out_ / "Added" / "manifest.json"))["base"]["pruned"] == true;
    EXPECT_NE(read_me.find(pruned ? "   The file holds only the banks that received a new sound or one of your\n"
                                  : "   The file holds every bank of your set, with the new sounds added and your\n"),
              std::string::npos)
        << read_me;
    EXPECT_EQ(testkit::read_package(out_ / "Added", "Added", ADDING_MODEL, {mine_.root, strings_.root, brass_.root}).problems,
              std::vector<std::string>{});
}

// What loading the package does to each bank is said as its bytes hold it: a Set List renamed with
// Edit my set leaves the user's Programs as saved, byte for byte, and their bank is said to come
// back as saved; a Program renamed then comes back changed, and its bank is said to carry the change.
TEST_F(SetAddingExport, EachBanksSentenceIsTrueOfThePackagesBytes) {
    start("link");
    struct Case {
        const char* what;
        Json op;
        bool changed;  // the user's Programs come back changed
    };
    const std::vector<Case> cases = {
        {"a Set List renamed", Json{{"type", "setListRename"}, {"params", Json{{"list", 0}, {"name", "Opening"}}}}, false},
        {"a Program renamed",
         Json{{"type", "renameObject"},
              {"params", Json{{"item", Json{{"kind", "Program"}, {"bank", 17}, {"slot", 1}}}, {"name", "Lead Glow"},
                              {"includeFactoryBanks", true}}}},
         true},
    };
    const PcgInventory saved = parse_pcg_inventory(mine_.pcg);
    const Bytes saved_bytes = read_file_bytes(mine_.pcg);
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        result("donor.edit_open", Json{{"packageId", mine_id_}});
        ASSERT_EQ(result("donor.edit_apply", Json{{"op", c.op}})["applied"], true);
        const std::string name = "Bytes" + std::to_string(++run);
        const Json exported = export_to(name);
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        // The user's two Programs in the package against the set as saved.
        const Bytes written = read_file_bytes(out_ / name / (name + ".PCG"));
        const PcgInventory package = parse_pcg_inventory(out_ / name / (name + ".PCG"));
        bool same = true;
        for (const PcgBankMap& bank : package.bank_maps)
            for (const PcgBankMap& mine : saved.bank_maps)
                if (bank.object_type == "Program" && mine.object_type == "Program" &&
                    bank.device_bank_id == mine.device_bank_id)
                    for (std::size_t slot : {0u, 1u})
                        same = same && std::equal(written.begin() + bank.slots[slot].offset,
                                                  written.begin() + bank.slots[slot].offset + bank.object_size,
                                                  saved_bytes.begin() + mine.slots[slot].offset);
        ASSERT_EQ(same, !c.changed);
        std::vector<std::string> lines;
        for (const Json& line : exported["result"]["replacedBanks"])
            if (json_str(line).starts_with("Program bank ")) lines.push_back(json_str(line));
        ASSERT_EQ(lines.size(), 1u) << dump_json(exported["result"]["replacedBanks"]);
        EXPECT_TRUE(lines[0].ends_with(c.changed ? "puts your 2 sounds back as you saved them, with your changes from Edit my set."
                                                 : "puts your 2 sounds back as you saved them."))
            << lines[0];
        const std::string read_me = testkit::read_file(out_ / name / "README_LOAD_INSTRUCTIONS.txt");
        // The libraries the new sounds play are installed before the file is loaded.
        const std::size_t how = read_me.find("\nHOW TO LOAD\n");
        const std::size_t install = read_me.find(". First install the samples the new sounds play, of STRINGS and", how);
        const std::size_t load = read_me.find(". MEDIA > Load: select " + name + ".PCG and press Load.", how);
        EXPECT_LT(install, load) << read_me;
        EXPECT_NE(load, std::string::npos) << read_me;
        if (!c.changed) EXPECT_EQ(read_me.find("with your changes from Edit my"), std::string::npos) << read_me;
    }
}

TEST_F(SetAddingExport, CarriedSamplesTravelInEachLibrarysFolder) {
    start("carry");
    Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const fs::path package = out_ / "Added";
    EXPECT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported);
    expect_own_set_kept(package / "Added.PCG");
    Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
    EXPECT_EQ(manifest["sampleStrategy"], "carried");
    EXPECT_EQ(manifest["samples"]["kmpCount"], 2);
    EXPECT_EQ(manifest["samples"]["ksfCount"], 2);

    // Each library's own files, by their paths inside its set folder; none of the user's set.
    for (const testkit::SetFolder* library : {&strings_, &brass_}) {
        const fs::path folder = package / library->root.filename();
        std::vector<fs::path> files{library->ksc, library->userbank_ksc};
        files.insert(files.end(), library->kmp_files.begin(), library->kmp_files.end());
        files.insert(files.end(), library->ksf_files.begin(), library->ksf_files.end());
        for (const fs::path& file : files) {
            const fs::path carried = folder / fs::relative(file, library->root);
            ASSERT_TRUE(fs::is_regular_file(carried)) << carried;
            EXPECT_EQ(read_file_bytes(carried), read_file_bytes(file)) << carried;
        }
        EXPECT_FALSE(fs::exists(folder / library->pcg.filename()));
    }
    EXPECT_FALSE(fs::exists(package / "MINE"));
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    // Each carried folder with every .KSC it holds, its own and its User Sample Bank's.
    auto scripts = [](const testkit::SetFolder& library) {
        std::vector<std::string> names{library.ksc.filename().string(), library.userbank_ksc.filename().string()};
        std::sort(names.begin(), names.end());
        return names[0] + ", " + names[1];
    };
    EXPECT_NE(read_me.find("\nSAMPLES\n   Your own sounds play the samples of your set MINE, which these .KSC files load:\n"
                           "   - MINE.KSC\n   Keep loading them as you do now: this package brings none of them.\n\n"
                           "   The libraries' own sample files are in this folder, as they came:\n"
                           "   - STRINGS/  (STRINGS: " + scripts(strings_) + ")\n   - BRASS/  (BRASS: " +
                           scripts(brass_) + ")\n\n"),
              std::string::npos)
        << read_me;
    // The export's needs name every library the read-me installs, each by its folder here.
    std::vector<std::string> libraries;
    for (const Json& need : exported["result"]["needs"])
        for (const char* name : {"STRINGS", "BRASS"})
            if (json_str(need) == "'" + std::string(name) + "': the added sounds play its samples. Its folder is in "
                                  "this package as " + name + "/: copy it to the keyboard's internal drive and load it "
                                  "as the load guide says.")
                libraries.push_back(name);
    std::sort(libraries.begin(), libraries.end());
    EXPECT_EQ(libraries, (std::vector<std::string>{"BRASS", "STRINGS"})) << dump_json(exported["result"]["needs"]);
    EXPECT_EQ(result("validation.run")["status"], "Passed");
}

// The user's set plays its own User Sample Bank: the package is loaded over it, as the keyboard
// holds it, and says so first, in the read-me, the load guide and what the set needs. Read over
// the user's set and the libraries as the keyboard holds them, nothing is amiss; read alone, the
// user's sound plays a bank nothing declares.
class SetAddingOverOwnSet : public SetAddingExport, public ::testing::WithParamInterface<const char*> {};

TEST_P(SetAddingOverOwnSet, ThePackageSaysWhatTheKeyboardHoldsAndReadsCleanOverIt) {
    const std::string samples = GetParam();
    const fs::path sets = base_ / "own_bank";
    mine_ = testkit::userbank_donor_set(sets, "MINE", MINE_BANK, {1}, 983, own_pcg(false, MINE_BANK));
    strings_ = testkit::userbank_donor_set(sets, "STRINGS", STRINGS_BANK, {1}, 997, library_pcg("Silk Strings", STRINGS_BANK));
    brass_ = testkit::userbank_donor_set(sets, "BRASS", BRASS_BANK, {1}, 991, library_pcg("Warm Brass", BRASS_BANK));
    start(samples);
    // The memory the set takes holds the user's own samples, which the keyboard loads too.
    std::uintmax_t own_bytes = 0;
    for (const auto* files : {&mine_.kmp_files, &mine_.ksf_files})
        for (const fs::path& file : *files) own_bytes += fs::file_size(file);
    EXPECT_GE(result("plexa.state", Json::object({{"targetSetList", "005"}}))["budget"]["sampleBytes"].get<std::uintmax_t>(),
              own_bytes + 1);
    Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& record = exported["result"];
    const fs::path package = out_ / "Added";
    expect_own_set_kept(package / "Added.PCG");

    const std::string note =
        "Load Added.PCG over your own set MINE as your keyboard holds it, with the samples of MINE.KSC and "
        "MINE_UserBank.KSC loaded. Loaded alone or over another set, your own sounds play samples it does not bring: "
        "they play other sounds, or nothing.";
    ASSERT_FALSE(record["needs"].empty()) << dump_json(record);
    EXPECT_EQ(record["needs"][0], note);
    // Said first: the user's own save is kept as it is, then what the file is loaded over.
    const std::string kept = "Your own save of MINE stays as it is, and this package never replaces it: keep the "
                             "package in a folder of its own, never in or over the folder of your save.";
    EXPECT_EQ(record["loadingGuide"]["before"][0], kept) << dump_json(record["loadingGuide"]);
    // Then the copy onto the drive the keyboard reads, into a folder of its own.
    EXPECT_EQ(record["loadingGuide"]["before"][1], copy_onto_drive("Added"))
        << dump_json(record["loadingGuide"]);
    EXPECT_EQ(record["loadingGuide"]["before"][3], note) << dump_json(record["loadingGuide"]);

    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    // The first paragraph, its wrapped lines joined, is the save kept, then the note.
    const std::size_t first = read_me.find("\nWHAT THIS IS\n   ");
    ASSERT_NE(first, std::string::npos) << read_me;
    std::string paragraph = read_me.substr(first + 17, read_me.find("\n\n", first) - first - 17);
    for (std::size_t at; (at = paragraph.find("\n   ")) != std::string::npos;) paragraph.replace(at, 4, " ");
    EXPECT_EQ(paragraph, kept + " " + note) << read_me;
    for (const char* part :
         {"\nSAMPLES\n", "   Your own sounds play the samples of your set MINE, which these .KSC files load:\n"
                          "   - MINE.KSC, MINE_UserBank.KSC\n",
          "\nHOW TO LOAD\n   1. Your keyboard holds MINE with its samples (MINE.KSC, MINE_UserBank.KSC):\n"
          "      if it does not, load it as you always do first.\n   2. ",
          samples == std::string("link")
              ? "      - do not tick a .KSC: this package has none, and your set's samples stay\n"
              // Carried, the libraries' own .KSC files are in the package.
              : "      - do not tick a .KSC here: the .KSC files in the libraries' folders of\n"
                "        this package load as their steps above say, and your set's samples\n        stay loaded.\n"})
        EXPECT_NE(read_me.find(part), std::string::npos) << part << "\nin\n" << read_me;
    EXPECT_EQ(read_me.find("this set has none"), std::string::npos) << read_me;

    // Read as the keyboard reads it over the user's set and the libraries it holds.
    std::vector<fs::path> installed{mine_.root};
    if (samples == "link") installed.insert(installed.end(), {strings_.root, brass_.root});
    EXPECT_EQ(testkit::read_package(package, "Added", ADDING_MODEL, installed).problems, std::vector<std::string>{});
    EXPECT_EQ(export_verification::validate_exported_pcg(quorvex::testkit::open_recorded_folder(package), "Added.PCG",
                                                         std::nullopt, std::nullopt, mine_.pcg)
                  .issues.size(),
              0u);
    const testkit::PcgCheck check = testkit::check_pcg(read_file_bytes(package / "Added.PCG"));
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    const Json checked = result("validation.run");
    EXPECT_EQ(checked["errors"], 0) << dump_json(checked);
    bool own_files = false;
    bool placements = false;
    for (const Json& finding : checked["findings"]) {
        own_files = own_files || finding["target"] == "MINE";
        // The set the findings name is the user's own.
        if (finding["check"] == "Placements") placements = finding["target"] == "Your set MINE";
        EXPECT_NE(finding["check"], "Package: User Sample Banks") << dump_json(finding);
    }
    EXPECT_TRUE(own_files) << dump_json(checked);
    EXPECT_TRUE(placements) << dump_json(checked);
    // Alone, the user's own sound plays a bank no script of the package declares.
    const std::vector<std::string> alone = testkit::read_package(package, "Added", ADDING_MODEL,
                                                                 samples == "link" ? std::vector<fs::path>{strings_.root, brass_.root}
                                                                                   : std::vector<fs::path>{})
                                               .problems;
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_NE(alone[0].find("(My Pad)"), std::string::npos) << alone[0];
}

// Added to the user's own set, the sample memory is told as one figure by the memory bar, the
// checks' size budget and the export's result: the user's own samples, which the keyboard holds
// already, with the added sounds' own; whatever else the package writes (scripts, a carried
// library's whole folder) is counted apart.
TEST_P(SetAddingOverOwnSet, TheBarTheChecksAndTheResultTellOneSampleMemory) {
    const fs::path sets = base_ / "own_bank";
    mine_ = testkit::userbank_donor_set(sets, "MINE", MINE_BANK, {1}, 983, own_pcg(false, MINE_BANK));
    strings_ = testkit::userbank_donor_set(sets, "STRINGS", STRINGS_BANK, {1}, 997, library_pcg("Silk Strings", STRINGS_BANK));
    brass_ = testkit::userbank_donor_set(sets, "BRASS", BRASS_BANK, {1}, 991, library_pcg("Warm Brass", BRASS_BANK));
    start(GetParam());
    std::uintmax_t own_bytes = 0;
    for (const auto* files : {&mine_.kmp_files, &mine_.ksf_files})
        for (const fs::path& file : *files) own_bytes += fs::file_size(file);
    const Json bar = result("plexa.state", Json::object({{"targetSetList", "005"}}))["budget"];
    const std::uintmax_t bytes = bar["sampleBytes"].get<std::uintmax_t>();
    EXPECT_GT(bytes, own_bytes);

    std::string budget;
    const Json checks = result("validation.run");
    for (const Json& finding : checks["findings"])
        if (finding["check"] == "Size budget" && finding["level"] == "pass") budget = finding["message"];
    EXPECT_EQ(budget, bar["sampleSize"].get<std::string>() +
                          " of samples \u2014 within the Korg Nautilus's sample memory (1.7 GB).");

    const Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["sampleBytes"], bytes);
    EXPECT_EQ(exported["result"]["sampleSize"], bar["sampleSize"]);
}

INSTANTIATE_TEST_SUITE_P(Samples, SetAddingOverOwnSet, ::testing::Values("link", "carry"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "link" ? "Linked" : "Carried";
                         });

// The Checks page tells the last package written, and every library bank the added sounds need,
// carried or linked; an export refused after it (a folder not there, one inside the user's set)
// leaves it told, and a package gone since is never "not exported yet".
class SetAddingChecks : public SetAddingExport, public ::testing::WithParamInterface<const char*> {};

TEST_P(SetAddingChecks, TheLastPackageWrittenAndEveryBankItNeedsAreTold) {
    const std::string samples = GetParam();
    start(samples);
    auto export_finding = [this](const std::string& check) {
        const Json checked = result("validation.run");
        std::vector<std::string> said;
        for (const Json& finding : checked["findings"])
            if (finding["check"] == check) said.push_back(json_str(finding["message"]));
        return said;
    };
    EXPECT_EQ(export_finding("Export"), std::vector<std::string>{"Not exported yet. Export your set MINE when it is ready."});
    const Json first = export_to("Added");
    ASSERT_EQ(first["ok"], true) << dump_json(first);
    // The sounds that took the user's unused Init slots are routine notes, as the read-me files them.
    const Json& reply = first["result"];
    std::size_t transplants = 0;
    for (const Json& warning : reply["warnings"]) {
        if (!json_str(warning).starts_with("Your sound ") || json_str(warning).find(" takes the place of ") == std::string::npos)
            continue;
        ++transplants;
        EXPECT_NE(std::find(reply["routineNotes"].begin(), reply["routineNotes"].end(), warning),
                  reply["routineNotes"].end())
            << dump_json(warning);
    }
    EXPECT_EQ(transplants, 2u) << dump_json(reply);
    ASSERT_EQ(export_to("Again")["ok"], true);
    const std::string last =
        "The last package written is Again, in " + out_.string() + ". The checks below read it as the keyboard will.";
    EXPECT_EQ(export_finding("Export"), std::vector<std::string>{last});
    const std::string banks =
        samples == "carry"
            ? "Your set needs the User Sample Banks of 'STRINGS' and 'BRASS': the package carries each in its set's "
              "folder, and its load guide says how to load them."
            : "Your set needs the User Sample Banks of 'STRINGS' and 'BRASS' installed from their sets' own folders, as "
              "the load guide says.";
    EXPECT_EQ(export_finding("User Sample Banks"), std::vector<std::string>{banks});
    EXPECT_EQ(result("validation.run")["status"], "Passed");
    // Linked, the read-me and the load guide say what each library's folder holds, every file the
    // user copies with it, as they are.
    if (samples == "link") {
        const std::string read_me = testkit::read_file(out_ / "Again" / "README_LOAD_INSTRUCTIONS.txt");
        const Json& guide = reply["loadingGuide"];
        for (const testkit::SetFolder* library : {&strings_, &brass_}) {
            std::vector<std::string> names;
            for (const fs::directory_entry& entry : fs::directory_iterator(library->root))
                if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            ASSERT_EQ(names.size(), 3u);  // its .PCG beside its two scripts
            const std::string listed = names[0] + ", " + names[1] + ", " + names[2];
            const std::string holds = library->root.string() + "\n         It holds the library's samples and these "
                                      "files:\n            " + listed + "\n";
            EXPECT_NE(read_me.find(holds), std::string::npos) << holds << "\nin\n" << read_me;
            EXPECT_NE(dump_json(guide).find("First copy it onto the USB drive, whole and as it is: on this computer it "
                                            "is " + library->root.string() + ", and it holds the library's samples "
                                            "and " + listed + "."),
                      std::string::npos)
                << dump_json(guide);
        }
    }

    // Refused: a folder that is not there, and one inside the user's own set.
    for (const fs::path& refused : {base_ / "not-there", mine_.root}) {
        SCOPED_TRACE(refused.string());
        const Json exported = call("plexa.export", Json::object({{"outputRoot", refused.string()}, {"packageName", "Stick"}}));
        EXPECT_NE(exported["ok"], true) << dump_json(exported);
        EXPECT_EQ(export_finding("Export"), std::vector<std::string>{last});
        EXPECT_EQ(export_finding("User Sample Banks"), std::vector<std::string>{banks});
    }
    // Through a restart of the engine, the same.
    engine_.stop();
    launch();
    EXPECT_EQ(export_finding("Export"), std::vector<std::string>{last});

    // The package gone (its stick taken out): said so, never "not exported yet".
    fs::remove_all(out_ / "Again");
    EXPECT_EQ(export_finding("Export"),
              std::vector<std::string>{"The last package written, Again in " + out_.string() +
                                       ", is not there now: its drive may be out, or the folder was moved. Put it back "
                                       "to have it checked, or export your set MINE again."});
}

// Exported Linked, then refused Carried on a drive that answers as FAT does, since a library
// sample (a sparse file: it costs no disk) is too large for it: the Checks still tell the package
// written first and the banks it needs.
TEST_F(SetAddingExport, AnExportRefusedOnAFatDriveLeavesTheLastPackageAndItsBanksTold) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_FS_LACKS";
    const auto ksf = std::find_if(strings_.ksf_files.begin(), strings_.ksf_files.end(),
                                  [](const fs::path& file) { return file.filename() == "S001.KSF"; });
    ASSERT_NE(ksf, strings_.ksf_files.end());
    ASSERT_GT(testkit::write_sparse_largest_ksf(*ksf, 0, "S001", 1), FAT_LARGEST_FILE);
    start("link", {"QUORVEX_FS_LACKS=largefiles"});
    const auto said = [this](const std::string& check) {
        std::vector<std::string> messages;
        const Json checked = result("validation.run");
        for (const Json& finding : checked["findings"])
            if (finding["check"] == check) messages.push_back(json_str(finding["message"]));
        return messages;
    };
    ASSERT_EQ(export_to("Linked")["ok"], true);
    const fs::path linked = out_ / "Linked";
    const auto written = tree_digest(linked);
    ASSERT_FALSE(written.empty());
    const std::vector<std::string> last{"The last package written is Linked, in " + out_.string() +
                                        ". The checks below read it as the keyboard will."};
    const std::vector<std::string> banks{"Your set needs the User Sample Banks of 'STRINGS' and 'BRASS' installed from "
                                         "their sets' own folders, as the load guide says."};
    EXPECT_EQ(said("Export"), last);
    EXPECT_EQ(said("User Sample Banks"), banks);

    result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id_}, {"intoSetList", "005"},
                                                 {"samples", "carry"}}));
    const Json refused = export_to("Carried");
    ASSERT_NE(refused["ok"], true) << dump_json(refused);
    EXPECT_NE(json_str(refused["error"]["message"]).find("(4 GiB less one byte: its file system is FAT), so what you add to your set MINE "
                                                          "cannot be exported there."),
              std::string::npos)
        << dump_json(refused);
    EXPECT_FALSE(fs::exists(out_ / "Carried"));
    EXPECT_EQ(said("Export"), last);
    EXPECT_EQ(said("User Sample Banks"), banks);

    // The package written first is as it was, byte for byte, and the keyboard still reads it whole
    // laid over the user's set: every chunk inside its container and every bank's sum right, the
    // user's own bytes kept, and each new sound playing multisample 1 of its own library's bank.
    EXPECT_EQ(tree_digest(linked), written);
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    EXPECT_EQ(testkit::check_pcg(read_file_bytes(linked / "Linked.PCG")).problems, std::vector<std::string>{});
    expect_own_set_kept(linked / "Linked.PCG");
    EXPECT_EQ(export_verification::validate_exported_pcg(quorvex::testkit::open_recorded_folder(linked), "Linked.PCG", std::nullopt,
                                                         std::nullopt, mine_.pcg)
                  .issues.size(),
              0u);
    const testkit::PackageRead read = testkit::read_package(linked, "Linked", ADDING_MODEL, {mine_.root, strings_.root, brass_.root});
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    for (const auto& [sound, bank] : {std::pair{"Silk Strings", STRINGS_BANK}, {"Warm Brass", BRASS_BANK}}) {
        SCOPED_TRACE(sound);
        const std::vector<testkit::PlayedZone> zones = read.zones_of(sound);
        ASSERT_EQ(zones.size(), 1u);
        EXPECT_EQ(zones[0].bank, bank);
        EXPECT_EQ(zones[0].number, 1);
        EXPECT_EQ(read.audio_of(zones[0]).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SetAddingChecks, ::testing::Values("link", "carry"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "link" ? "Linked" : "Carried";
                         });

// Read over the user's set, a sound of theirs that plays a bank their set does not declare keeps
// the export and the checks from "Passed": the keyboard has nothing for it either.
TEST_F(SetAddingExport, AUsersSoundOnABankTheirSetDoesNotDeclareIsFound) {
    testkit::SetFolderFixture mine;
    mine.name = "MINE";
    mine.pcg_bytes = own_pcg(false, MINE_BANK);
    mine_ = testkit::build_set_folder(base_ / "undeclared", mine);
    start("link");
    const Json exported = export_to("Added");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["validationStatus"], "PassedWithWarnings") << dump_json(exported["result"]);
    const Json checked = result("validation.run");
    std::string said;
    for (const Json& finding : checked["findings"])
        if (finding["check"] == "Package: User Sample Banks") said = finding["message"];
    EXPECT_EQ(said, "Program 17/0 (My Pad) osc 1 zone 1 plays a multisample of the User Sample Bank " +
                        std::string(MINE_BANK) +
                        " that neither your set nor a library the package plays declares (number 1): it plays nothing.")
        << dump_json(checked);
}

// A full disk while a library's sample is copied: the user hears where and how much room the
// package needs, nothing half-made is left and the earlier package stays as it was.
TEST_F(SetAddingExport, AFullDiskWhileALibraryIsCopiedKeepsTheEarlierPackage) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the full-disk hook QUORVEX_FAIL_PACKAGE_WRITE";
    start("carry");
    ASSERT_EQ(export_to("Added")["ok"], true);
    const fs::path package = out_ / "Added";
    const auto earlier = tree_digest(package);
    ASSERT_FALSE(earlier.empty());
    launch({"QUORVEX_FAIL_PACKAGE_WRITE=" + brass_.ksf_files.front().filename().string()});
    Json full = export_to("Added");
    ASSERT_EQ(full["ok"], false) << dump_json(full);
    EXPECT_EQ(full["error"]["type"], "NotEnoughSpace");
    EXPECT_EQ(full["error"]["message"],
              "There is not enough free space in " + out_.string() +
                  " for what you add to your set MINE: it needs 1 MB, and the disk filled up while it was written. "
                  "Your earlier package 'Added' was kept. Free some space or choose another folder, then export again.");
    EXPECT_EQ(tree_digest(package), earlier);
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
}

// Silent layers switched off in a set added to: each new sound keeps the Sampling Mode layers its
// own set holds (nothing is shipped, so the shipped numbers cannot be the measure) and loses the
// others; the user's own Programs keep theirs. The two libraries bring multisample 1 under two
// names, which a new set would warn about before copying; a set added to copies nothing of the
// kind, so that check stays silent.
TEST_F(SetAddingExport, SilentLayersFollowEachSoundsOwnSetAndTheUsersProgramsStayAsSaved) {
    const fs::path sets = base_ / "silent";
    testkit::SetFolderFixture mine;
    mine.name = "MINE";
    mine.pcg_bytes = own_pcg(true);
    mine_ = testkit::build_set_folder(sets, mine);
    strings_ = testkit::userbank_donor_set(sets, "STRINGS", STRINGS_BANK, {1}, 997,
                                           library_pcg("Silk Strings", STRINGS_BANK, {1, 7}));
    brass_ = testkit::banked_donor_set(sets, "BRASS", BRASS_BANK,
                                       {{.number = 1, .kmp_name = "HORNS.KMP", .label = "Horns", .samples = {"HORN.KSF"}}},
                                       library_pcg("Warm Brass", BRASS_BANK));
    start("link");
    Json exported = export_to("Added", Json::object({{"switchOffMuteLayers", true}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& record = exported["result"];
    EXPECT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
    // The layers' samples are in neither set: they are missing, and the verdict says so.
    EXPECT_EQ(record["missing"].size(), 2u) << dump_json(record);
    EXPECT_EQ(record["validationStatus"], "PassedWithWarnings") << dump_json(record);
    bool switched = false;
    for (const Json& warning : record["warnings"]) {
        switched = switched || warning == "Switched off 1 silent layer(s) in 1 Program(s).";
        EXPECT_EQ(warning.get<std::string>().find("each bring their own multisample"), std::string::npos) << warning;
    }
    EXPECT_TRUE(switched) << dump_json(record["warnings"]);

    const fs::path pcg = out_ / "Added" / "Added.PCG";
    expect_own_set_kept(pcg);
    const Bytes bytes = read_file_bytes(pcg);
    for (const PcgBankMap& bank : parse_pcg_inventory(pcg).bank_maps) {
        if (bank.object_type != "Program") continue;
        auto zone = [&](std::size_t slot, int at) {
            return testkit::pcg_read_hd1_zone(ADDING_MODEL, ByteView(bytes.data() + bank.slots[slot].offset, bank.object_size), 1, at);
        };
        // Multisample 1 is STRINGS' own, 7 is nobody's.
        EXPECT_EQ(zone(2, 0).bank_field, testkit::pcg_user_bank_field(STRINGS_BANK));
        EXPECT_EQ(zone(2, 1).bank_field, PCG_SAMPLING_FIELD);
        EXPECT_EQ(zone(2, 1).number, 1);
        EXPECT_EQ(zone(2, 2).kind, 0);
        EXPECT_EQ(zone(0, 1).bank_field, PCG_SAMPLING_FIELD);
        EXPECT_EQ(zone(0, 1).number, 7);
    }
}

// The user's Set List 000 plays the user's own INT-A, which the new sound leaves as saved: the
// package ships only the bank the sound went into, and the slots playing INT-A count as held,
// since loading the package leaves INT-A on the keyboard. A slot playing what neither the
// package nor the user's saved set holds still refuses the export.
class SetAddingOwnBanks : public SetAddingExport, public ::testing::WithParamInterface<bool> {};

TEST_P(SetAddingOwnBanks, BanksLeftOutStayTheUsersAndOnlyWhatNobodyHoldsRefuses) {
    const bool lost = GetParam();
    const fs::path sets = base_ / "banked";
    testkit::SetFolderFixture mine;
    mine.name = "MINE";
    mine.pcg_bytes = banked_own_pcg(lost);
    mine_ = testkit::build_set_folder(sets, mine);
    strings_ = testkit::userbank_donor_set(sets, "STRINGS", STRINGS_BANK, {1}, 997,
                                           library_pcg("Silk Strings", STRINGS_BANK));
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    mine_id_ = import(mine_.root);
    strings_id_ = import(strings_.root);
    result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id_},
                                                 {"intoSetList", "000"}, {"samples", "link"}}));
    ASSERT_EQ(place(strings_id_, 3, "000")["ok"], true);

    Json exported = export_to("Added");
    const fs::path package = out_ / "Added";
    if (lost) {
        ASSERT_EQ(exported["ok"], false) << dump_json(exported);
        const std::string message = exported["error"]["message"];
        EXPECT_TRUE(message.starts_with("Nothing was exported: this set cannot play on the keyboard as it is.\n\n"
                                        "\u2022 Set List 000 slot 002 (Lost Piano) plays Program B 000, "
                                        "which the file does not hold."))
            << message;
        EXPECT_EQ(message.find("Honky Tonk"), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(package));
        return;
    }
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& record = exported["result"];
    EXPECT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
    EXPECT_EQ(record["validationStatus"], "Passed") << dump_json(record);

    // Read back as the keyboard would: every chunk whole, every bank byte right, the Set List
    // bank inside SLS1 among them.
    const testkit::PcgCheck check = testkit::check_pcg(read_file_bytes(package / "Added.PCG"));
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    EXPECT_EQ(check.find("SBK1").parent, "SLS1");

    // INT-A is left out as the user saved it; the new sound went into G.
    const PcgInventory shipped = parse_pcg_inventory(package / "Added.PCG");
    std::set<std::int64_t> programs;
    for (const PcgBankMap& bank : shipped.bank_maps)
        if (bank.object_type == "Program") programs.insert(bank.device_bank_id);
    EXPECT_EQ(programs, std::set<std::int64_t>{17});
    // The read-me names the bank as the keyboard and the window do.
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(read_me.find("   The file holds only the banks that received a sound:\n   Program G.\n"), std::string::npos)
        << read_me;
    // It names exactly the Program and Combination banks whose bytes differ from the user's set,
    // and calls the others the set's own.
    const auto bank_images = [](const Bytes& bytes) {
        std::multiset<std::string> images;
        for (const testkit::PcgCheckedChunk& bank : testkit::check_pcg(bytes).banks())
            if (bank.parent == "PRG1" || bank.parent == "CMB1")
                images.insert(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(bank.offset),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(bank.offset + 12 + bank.length)));
        return images;
    };
    const std::multiset<std::string> own = bank_images(read_file_bytes(mine_.pcg));
    const std::multiset<std::string> written = bank_images(read_file_bytes(package / "Added.PCG"));
    EXPECT_EQ(std::count_if(written.begin(), written.end(), [&](const std::string& image) { return !own.contains(image); }),
              1);
    // Which one: the bank the read-me names.
    const PcgInventory saved = parse_pcg_inventory(mine_.pcg);
    const Bytes saved_bytes = read_file_bytes(mine_.pcg);
    const Bytes shipped_bytes = read_file_bytes(package / "Added.PCG");
    std::vector<std::string> differ;
    for (const PcgBankMap& bank : shipped.bank_maps) {
        const PcgBankMap* then = find_bank_by_device_id(saved, bank.object_type, bank.device_bank_id);
        if (!then || then->length != bank.length ||
            !std::equal(shipped_bytes.begin() + bank.offset, shipped_bytes.begin() + bank.offset + 12 + bank.length,
                        saved_bytes.begin() + then->offset))
            differ.push_back(bank.object_type + " " + korg_bank_name(bank.object_type, bank.device_bank_id, "nautilus"));
    }
    EXPECT_EQ(differ, std::vector<std::string>{"Program G"});
    // Read whole over the user's set and the library, as the keyboard holds them.
    EXPECT_EQ(testkit::read_package(package, "Added", ADDING_MODEL, {mine_.root, strings_.root}).problems,
              std::vector<std::string>{});
    EXPECT_EQ(read_me.find("exactly as your set holds") != std::string::npos, written.size() > 1) << read_me;
    const PcgSetListMap* live = shipped.set_list_bank(0);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->slots[0].name, "Honky Tonk");
    EXPECT_EQ(live->slots[0].ref_bank_index, 0);
    EXPECT_EQ(live->slots[3].name, "Silk Strings");
    EXPECT_EQ(live->slots[3].ref_bank_index, 17);
    // The file alone does not hold what slot 000 plays; the user's saved set does.
    const auto alone = export_verification::validate_exported_pcg(quorvex::testkit::open_recorded_folder(package), "Added.PCG");
    ASSERT_EQ(alone.issues.size(), 1u) << alone.to_dict().dump();
    EXPECT_EQ(alone.issues[0].message,
              "Set List 000 slot 000 (Honky Tonk) plays Program A 000, which the file does not hold.");
    const Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
    EXPECT_EQ(manifest["base"]["pruned"], true);
    EXPECT_EQ(manifest["base"]["savedSet"], fs::canonical(mine_.pcg).string());

    Json checked = result("validation.run");
    EXPECT_EQ(checked["status"], "Passed") << dump_json(checked);
}

INSTANTIATE_TEST_SUITE_P(UsersSet, SetAddingOwnBanks, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ASlotPlaysWhatNobodyHolds" : "SlotsPlayTheUsersOwnBanks";
                         });

// A set whose Program "Kit Prog" (user bank A 001) plays its own Drum Kit 170 (user kit bank 7,
// slot 9).
std::string kit_pcg() {
    PcgFixture pcg(ADDING_MODEL);
    pcg.program_bank(PcgIdentity::user(0))
        .count(2)
        .object(1, testkit::pcg_program_record(ADDING_MODEL, {.name = "Kit Prog", .mode_byte = 2,
                                                       .hd1_zones = {{1, 0, 1, testkit::pcg_numbered_bank_field(0), 170}}}));
    pcg.drum_kit_bank(PcgIdentity::user(7))
        .record(9, testkit::pcg_drum_kit_record("Kit", {{36, 0, 1, testkit::pcg_numbered_bank_field(0), 5}}));
    pcg.sbk1(1).list_name(0, "Kits");
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The notes made where the project is not at hand (the plan's pins, the picker's rows, the set
// objects' carrier, an import's notes) name the set the sounds go into: the user's own set while
// adding to it, with no word of a new set anywhere in the reply; built as a new set, the same
// notes keep their words.
class SetAddingWords : public SetAddingExport, public ::testing::WithParamInterface<bool> {};

TEST_P(SetAddingWords, EveryNoteNamesTheSetTheSoundsGoInto) {
    const bool adding = GetParam();
    const std::string into = adding ? "your set MINE" : "your new set";
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    mine_id_ = import(mine_.root);
    strings_id_ = import(strings_.root);
    brass_id_ = import(brass_.root);
    result("plexa.set_build_mode", adding ? Json::object({{"mode", "add"}, {"packageId", mine_id_},
                                                          {"intoSetList", "005"}, {"samples", "link"}})
                                          : Json::object({{"mode", "new"}}));
    // The user's Set List 005 while adding; a new set's first list else.
    const std::string list = adding ? "005" : "000";
    ASSERT_EQ(place(strings_id_, 2, list)["ok"], true);
    ASSERT_EQ(place(brass_id_, 3, list)["ok"], true);
    // Both sounds chosen for one free slot of the user's Program bank, as the picker names it.
    std::string label;
    std::string bank_name;
    const Json picker = result("plexa.target_banks");
    for (const Json& bank : picker["banks"])
        if (bank.value("deviceBankId", -1) == 17) {
            label = bank.value("label", std::string());
            bank_name = bank.value("bankName", std::string());
        }
    ASSERT_FALSE(label.empty());
    for (int slot : {2, 3})
        result("plexa.pin_slot", Json::object({{"targetSetList", list}, {"targetSlot", slot}, {"bank", label},
                                               {"slot", 10}}));
    // While adding, a sound that plays a Drum Kit of its own set: the user's set holds none.
    testkit::SetFolder kits;
    if (adding) {
        testkit::SetFolderFixture kit_set;
        kit_set.name = "KITS";
        kit_set.pcg_bytes = kit_pcg();
        kits = testkit::build_set_folder(base_ / "sets", kit_set);
        const std::string kits_id = import(kits.root);
        result("plexa.place_object", Json::object({{"packageId", kits_id}, {"objectType", "Program"},
                                                   {"deviceBankId", 17}, {"slot", 1}, {"targetSetList", list},
                                                   {"targetSlot", 4}}));
    }
    // A set saved with a sample name the copying tool could not keep; its .KSC names the original.
    testkit::SetFolderFixture live;
    live.name = "LIVE";
    live.pcg_bytes = own_pcg();
    live.ksc_lines = {"#KORG Script Version 1.0", "LIVE/Bob's Kick.KSF"};
    const testkit::SetFolder saved = testkit::build_set_folder(base_ / "saved", live);
    testkit::write_file(saved.root / "LIVE" / "Bob's Kick.KSF", testkit::ksf_bytes(testkit::plain_ksf(12)));
    testkit::copy_renamed(saved.root, base_ / "sets" / "LIVE");

    // The pinned slot holds the sound the export gives it; Brass shows once, at the slot the plan
    // gives it instead.
    const std::string pinned = "\"Silk Strings (in " + into + ")\", \"slotCondition\": \"sound\"}";
    const std::string planned = "\"Warm Brass (in " + into + ")\", \"slotCondition\": \"sound\", \"planned\": true}";
    // A new set would ship both sets' samples under one name, so its export is refused before
    // the plan's notes: that case is asked only while adding.
    const struct {
        std::string name;
        std::function<Json()> reply;
        std::vector<std::string> said;
        bool adding_only = false;
    } cases[] = {
        {"the picker: the pinned slot, and the slot the export gives the sound set aside from it",
         [&] { return result("plexa.target_banks"); },
         {pinned, planned}},
        {"the export: a pin another sound took",
         [&] { return export_to("Words"); },
         {"Warm Brass: the slot chosen for it is " + bank_name + " 010, but another sound in " + into + " needs that slot",
          "'Kit Prog' plays Drum Kit 170, which cannot travel: " + into + " holds no Drum Kits."},
         true},
        {"an import: a file renamed when it was copied",
         [&] { return result("donor.import", Json::object({{"path", (base_ / "sets" / "LIVE").string()}})); },
         {"It was used and keeps its original name in " + into + "."}},
    };
    for (const auto& c : cases) {
        if (c.adding_only && !adding) continue;
        SCOPED_TRACE(c.name);
        const std::string text = dump_json(c.reply());
        for (const std::string& said : c.said) EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
        if (adding) EXPECT_EQ(text.find("new set"), std::string::npos) << text;
    }
    if (!adding) return;
    // The question before an export that finds no room names the set it asks about.
    EXPECT_EQ(result("plexa.room_check").value("setName", std::string()), "MINE");
    // The package reads clean as the keyboard loads it over the user's set and the sets it links
    // to, and its read-me speaks of the user's set alone.
    const fs::path package = out_ / "Words";
    EXPECT_EQ(testkit::read_package(package, "Words", ADDING_MODEL, {mine_.root, strings_.root, brass_.root, kits.root}).problems,
              std::vector<std::string>{});
    EXPECT_EQ(testkit::check_pcg(read_file_bytes(package / "Words.PCG")).problems, std::vector<std::string>{});
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_EQ(read_me.find("new set"), std::string::npos) << read_me;
    EXPECT_NE(read_me.find("holds no Drum Kits"), std::string::npos) << read_me;
}

// A NAUTILUS sound refused while adding to the user's DUDERU set says which set it cannot go into,
// and offers no new set built for another keyboard.
TEST_F(SetAddingExport, ANautilusSoundIsRefusedInTheWordsOfTheUsersDuderuSet) {
    // The user's DUDERU set: "Grand" first in its user bank, played by its Set List 000, Inits after it.
    PcgFixture duderu(PcgModel::Duderu);
    testkit::PcgProgramRecord grand{.name = "Grand", .mode_byte = 1, .fill_seed = 5};
    grand.hd1_zones.push_back({1, 0, 1, testkit::pcg_numbered_bank_field(0), 3});
    auto& bank = duderu.program_bank(PcgIdentity::user(0)).count(8);
    bank.object(0, testkit::pcg_program_record(PcgModel::Duderu, grand));
    for (std::size_t slot = 1; slot < 8; ++slot) bank.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    const int p = testkit::first_program_bank(duderu.bytes());
    duderu.sbk1(1).list_name(0, "Main").slot(0, 0, {.name = "Grand", .bank = p, .patch = 0});
    const Bytes bytes = duderu.bytes();
    testkit::SetFolderFixture gig;
    gig.name = "GIG";
    gig.pcg_bytes = std::string(bytes.begin(), bytes.end());
    launch();
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string gig_id = import(testkit::build_set_folder(base_ / "duderu", gig).root);
    strings_id_ = import(strings_.root);
    result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", gig_id}, {"intoSetList", "000"}}));
    const Json refused = place(strings_id_, 2, "000");
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_EQ(refused["error"]["message"].get<std::string>().rfind(
                  "1 sound(s) come from a Nautilus set and cannot go into your set GIG, which is built for a Duderu: "
                  "Silk Strings. ",
                  0),
              0u)
        << dump_json(refused);
    EXPECT_TRUE(refused["error"]["message"].get<std::string>().ends_with(" Take these sounds from a Duderu set."))
        << dump_json(refused);
}

INSTANTIATE_TEST_SUITE_P(Building, SetAddingWords, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AddingToTheUsersSet" : "ANewSet";
                         });

}  // namespace
}  // namespace quorvex
