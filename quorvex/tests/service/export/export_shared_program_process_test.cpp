// A Program that two placed sounds need, through the real engine process: a Set List slot or its
// own page places it and a placed Combination's timbre plays it, or two placed Combinations play
// it. The exported .PCG, read back whole, holds it once, every slot and timbre playing it plays
// that one copy, and the read-me says it once at most.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/hd1_timbre_decoding.hpp"
#include "parsers/chunk_reader.hpp"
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
using testkit::Sdb1Slot;

// A DUDERU set: Honky Tonk at INT-A 001 among Init Programs; Saloon and Tavern at INT-A 000 and
// 001 of the Combinations, each playing it on its first timbre; Set List 000 playing all three.
std::string saloon_set() {
    PcgFixture pcg(PcgModel::Duderu);
    auto& programs = pcg.program_bank(PcgIdentity::internal(0)).count(8);
    for (std::size_t slot = 0; slot < 8; ++slot)
        programs.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    programs.object(1, testkit::pcg_program_record(PcgModel::Duderu, {.name = "Honky Tonk", .fill_seed = 9}));
    auto& combinations = pcg.combination_bank(PcgIdentity::internal(0)).count(16);
    int index = 0;
    for (const char* name : {"Saloon", "Tavern"}) {
        Bytes record = testkit::pcg_combination_record(PcgModel::Duderu, name, {});
        testkit::pcg_put_timbre_entries(record, {testkit::PcgTimbreEntry{0, 1, 0}});
        combinations.object(static_cast<std::size_t>(index++), record);
    }
    for (std::size_t slot = 2; slot < 16; ++slot)
        combinations.object(slot, testkit::pcg_combination_record(PcgModel::Duderu, "Init Combination", {}));
    pcg.sbk1(1)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "Honky Tonk", .type = 1, .bank = 0, .patch = 1})
        .slot(0, 1, {.name = "Saloon", .type = 0, .bank = 0, .patch = 0})
        .slot(0, 2, {.name = "Tavern", .type = 0, .bank = 0, .patch = 1});
    pcg.sdb1(1)
        .list_name(0, "Gig")
        .slot(0, 0, Sdb1Slot{"Honky Tonk", {1, 0, 1, 6}})
        .slot(0, 1, Sdb1Slot{"Saloon", {0, 0, 0, 6}})
        .slot(0, 2, Sdb1Slot{"Tavern", {0, 0, 1, 6}});
    return pcg.build().as_string();
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

struct Case {
    const char* name;
    std::vector<int> list_slots;  // Set List 000 slots placed, each at its own number
    bool program_from_its_page;   // Honky Tonk placed from the Programs page too
};

TEST(ExportSharedProgram, AProgramTwoPlacedSoundsNeedIsCopiedOnceAndAllPlayThatCopy) {
    const Case cases[] = {
        {"a Set List slot and a timbre", {0, 1}, false},
        {"two Combinations' timbres", {1, 2}, false},
        {"its own page and a timbre", {1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        fs::create_directories(base / "tmp");
        fs::create_directories(base / "out");
        const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "SALOON", saloon_set());
        testkit::OwnerEngine engine(base);
        engine.launch();
        const std::string package = engine.import(set.root);
        engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        for (int slot : c.list_slots)
            engine.result("plexa.place", Json::object({{"packageId", package}, {"setListIndex", 0},
                                                       {"slotIndex", slot}, {"targetSlot", slot}}));
        if (c.program_from_its_page)
            engine.result("plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"},
                                                              {"deviceBankId", 0}, {"slot", 1}, {"targetSlot", 5}}));
        const Json exported = engine.call("plexa.export", Json::object({{"outputRoot", (base / "out").string()},
                                                                        {"packageName", "Saloon Gig"}}));
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        const fs::path folder = base / "out" / "Saloon_Gig";

        // The .PCG read back whole: the keyboard takes it, and it holds Honky Tonk once.
        const Bytes pcg = read_file_bytes(folder / "Saloon_Gig.PCG");
        EXPECT_EQ(testkit::check_pcg(pcg).problems, std::vector<std::string>{});
        const PcgInventory written = parse_pcg_inventory_bytes(pcg);
        std::vector<std::pair<std::int64_t, std::int64_t>> honky;
        std::vector<const PcgObjectSlot*> combinations;
        for (const PcgBankMap& bank : written.bank_maps)
            for (const PcgObjectSlot& slot : bank.slots) {
                if (bank.object_type == "Program" && slot.name == "Honky Tonk")
                    honky.emplace_back(bank.device_bank_id, slot.index);
                if (bank.object_type == "Combination" && (slot.name == "Saloon" || slot.name == "Tavern"))
                    combinations.push_back(&slot);
            }
        ASSERT_EQ(honky.size(), 1u) << dump_json(exported["result"]["warnings"]);
        EXPECT_EQ(combinations.size(), c.program_from_its_page ? 1u : c.list_slots.size() - (c.list_slots[0] == 0));

        // Every placed Combination's timbre and every slot placing Honky Tonk play that copy.
        for (const PcgObjectSlot* combination : combinations) {
            const std::vector<hd1_timbre_decoding::CombiTimbre> timbres = hd1_timbre_decoding::decode_combi_timbres(
                ByteView(pcg).sub(static_cast<std::size_t>(combination->offset), static_cast<std::size_t>(combination->size)));
            ASSERT_FALSE(timbres.empty());
            EXPECT_EQ(std::pair(std::int64_t{timbres.front().device_bank_id}, std::int64_t{timbres.front().program_slot}),
                      honky.front());
        }
        ASSERT_FALSE(written.set_list_bank_maps.empty());
        if (c.list_slots[0] == 0) {
            const PcgSetListSlot& listed = written.set_list_bank_maps[0].slots[0];
            EXPECT_EQ(std::pair(std::int64_t{listed.ref_bank_index}, std::int64_t{listed.ref_patch_number}), honky.front());
        }
        const std::string read_me = testkit::read_file(folder / "README_LOAD_INSTRUCTIONS.txt");
        EXPECT_LE(count_of(read_me, "Honky Tonk"), 1u) << read_me;
    }
}

}  // namespace
}  // namespace quorvex
