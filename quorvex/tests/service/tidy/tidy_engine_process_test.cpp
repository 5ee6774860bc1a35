// Setting unused sounds to Init through the real engine process, on a generated DUDERU set: the
// preview and the applied change answer with every change and refusal, and building on the set in
// add mode builds on its tidied copy, which differs from the saved file only in the two Init
// records and the bank checksums; the set's own files stay as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "parsers/chunk_reader.hpp"
#include "core/pcg/checksum_calc.hpp"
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

// Builds two small sets on disk, drives a separate engine process over them by named requests, and
// judges the replies and the files left behind. The PCG builders feed the fixture, which writes
// both set folders before either test launches the engine, because the two launches differ. One
// test takes a single request through preview, apply, add-mode build and export, then compares the
// tidied copy in the cache with the saved file byte by byte. The other swaps the set's folder
// while a preview is held. The expected texts and counts depend on the exact slots the builders
// fill, so a change to a builder changes them too.
constexpr PcgModel TIDY_ENGINE_MODEL = PcgModel::Duderu;
// The bank number that requests carry and that the parser reports as device_bank_id. The builders
// reach the same bank as PcgIdentity::user(0), and both must mean one bank or the requested items
// would miss the sounds built here.
constexpr std::int64_t TIDY_ENGINE_USER_A = 17;

std::string tidy_engine_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// USER-A: 000 "Zero" that Set List 000 plays, 001 "Lonely" and 002 "Spare" that nothing plays,
// 003 "Played" that Combination USER-A 001 plays, Init Programs after them.
std::string tidy_engine_own_pcg() {
    PcgFixture set(TIDY_ENGINE_MODEL);
    // With 16 slots in the bank, the request's item for slot 200 lies outside the file and is
    // refused for that reason.
    auto& programs = set.program_bank(PcgIdentity::user(0)).count(16);
    for (std::size_t slot = 4; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(TIDY_ENGINE_MODEL));
    programs.names({"Zero", "Lonely", "Spare", "Played"});
    Bytes combi = testkit::pcg_combination_record(TIDY_ENGINE_MODEL, "Duo", {});
    // This part is the only thing that keeps slot 3 in use, and it gives the refusal its "1
    // Combination part".
    testkit::pcg_put_timbre_entries(
        combi, {{.index = 0, .program_slot = 3, .bank_id = static_cast<std::uint8_t>(TIDY_ENGINE_USER_A)}});
    set.combination_bank(PcgIdentity::user(0)).object(1, combi).name(1, "Duo");
    const int bank = static_cast<int>(TIDY_ENGINE_USER_A);
    set.sbk1(2).list_name(0, "Main").slot(0, 0, {.name = "Zero", .bank = bank, .patch = 0});
    // The same Set List slot is written to both stores, SBK1 and SDB1, with the same bank and
    // patch. The expected refusal still says "1 Set List slot", so the two entries have to count
    // as one use.
    set.sdb1(2).list_name(0, "Main").slot(0, 0, testkit::Sdb1Slot{"Zero", {1, static_cast<std::uint8_t>(bank), 0, 6}});
    return tidy_engine_text(set.bytes());
}

// A set with one sound of its own to place.
std::string tidy_engine_other_pcg() {
    // Serves two purposes: its Set List 000 slot 0 is what the first test places into MINE, and in
    // the second test it is the content of the folder put at MINE's name. It has no "Lonely" or
    // "Spare", so a reply naming those cannot have been read from it.
    PcgFixture set(TIDY_ENGINE_MODEL);
    testkit::PcgProgramRecord record{.name = "Bright Keys", .mode_byte = 1, .fill_seed = 5};
    record.hd1_zones.push_back({1, 0, 1, testkit::pcg_numbered_bank_field(0), 4});
    set.program_bank(PcgIdentity::user(0)).count(2).object(0, testkit::pcg_program_record(TIDY_ENGINE_MODEL, record));
    set.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Bright Keys", .bank = static_cast<int>(TIDY_ENGINE_USER_A), .patch = 0});
    return tidy_engine_text(set.bytes());
}

Json tidy_engine_item(const Json& kind, std::int64_t slot) {
    return Json{{"kind", kind}, {"bank", TIDY_ENGINE_USER_A}, {"slot", slot}};
}

// Seven items that come to two changes and four refusals. Slots 2 and 1 are free to change, while
// slots 3 and 0 are in use, 200 is out of range and "Prog" is no known kind. Slot 1 is asked for
// twice, once as "program", so the kind's case must not matter and the repeat must not count
// again.
Json tidy_engine_op() {
    return Json{{"type", "initialiseUnused"},
                {"params", Json{{"items", Json::array({tidy_engine_item("Program", 2), tidy_engine_item("program", 1),
                                                       tidy_engine_item("Program", 3), tidy_engine_item("Program", 0),
                                                       tidy_engine_item("Program", 200), tidy_engine_item("Prog", 4),
                                                       tidy_engine_item("Program", 1)})}}}};
}

class TidyEngineProcess : public ::testing::Test {
protected:
    // Leaves the engine unstarted, since the second test has to pass an environment setting at
    // launch. The "out" folder lies beside "sets", so exporting cannot alter the digest taken of
    // "sets".
    TidyEngineProcess() : base_(fs::canonical(temp_.path())), engine_(base_) {
        testkit::SetFolderFixture mine;
        mine.name = "MINE";
        mine.pcg_bytes = tidy_engine_own_pcg();
        mine_ = testkit::build_set_folder(base_ / "sets", mine);
        testkit::SetFolderFixture other;
        other.name = "KEYS";
        other.pcg_bytes = tidy_engine_other_pcg();
        other_ = testkit::build_set_folder(base_ / "sets", other);
        fs::create_directories(base_ / "out");
    }

    // The one tidied copy of MINE that building made in the engine's cache.
    std::vector<fs::path> tidied_copies() const {
        std::vector<fs::path> out;
        // The cache folder may not exist yet, and the recursive iterator throws on a missing path.
        if (!fs::exists(engine_.cache())) return out;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(engine_.cache()))
            if (entry.is_regular_file() && entry.path().parent_path().filename() == "tidied") out.push_back(entry.path());
        return out;
    }

    // Members are initialised in declaration order: base_ reads temp_ and engine_ reads base_, so
    // these three must keep this order. Destruction runs the other way, so the engine object goes
    // before the temporary folder.
    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder mine_;
    testkit::SetFolder other_;
};

TEST_F(TidyEngineProcess, UnusedSoundsSetToInitAreBuiltOnAsTheRecipeLeavesTheSet) {
    // Taken before the engine starts, so a write at import, preview, apply or export would show in
    // the later comparisons.
    const auto sets_before = testkit::tree_digest(base_ / "sets");
    const Bytes saved = read_file_bytes(mine_.pcg);
    engine_.launch();
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string mine = engine_.import(mine_.root);
    ASSERT_FALSE(mine.empty());

    // The refusals do not follow the request's order: the item outside the file and the unknown
    // kind come before the two sounds in use, although the request lists slots 3 and 0 first.
    const Json refused = Json::array({
        Json{{"item", "Program USER-A 200"}, {"reason", "It is not in this set's file."}},
        Json{{"item", "Prog"}, {"reason", "Only Programs and Combinations can be set to Init here."}},
        Json{{"item", "Program USER-A 003 'Played'"}, {"reason", "1 Combination part in this set uses it."}},
        Json{{"item", "Program USER-A 000 'Zero'"}, {"reason", "1 Set List slot in this set uses it."}},
    });
    // Listed by slot, although the request asks for slot 2 before slot 1.
    const Json changes = Json::array({"Program USER-A 001 'Lonely' becomes an Init Program.",
                                      "Program USER-A 002 'Spare' becomes an Init Program."});
    const Json counts{{"programs", 2}, {"combinations", 0}, {"refused", 4}};
    const Json request{{"packageId", mine}, {"op", tidy_engine_op()}};

    const Json preview = engine_.result("donor.tidy_preview", request);
    ASSERT_TRUE(preview.is_object()) << dump_json(preview);
    EXPECT_EQ(preview["changes"], changes) << dump_json(preview);
    EXPECT_EQ(preview["counts"], counts);
    EXPECT_EQ(preview["refused"], refused);
    EXPECT_EQ(preview["warnings"], Json::array());
    EXPECT_EQ(preview["doesSomething"], true);
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);

    const Json applied = engine_.result("donor.tidy_apply", request);
    ASSERT_TRUE(applied.is_object()) << dump_json(applied);
    EXPECT_EQ(applied["applied"], true) << dump_json(applied);
    EXPECT_EQ(applied["changes"], changes);
    EXPECT_EQ(applied["counts"], counts);
    EXPECT_EQ(applied["refused"], refused);
    // Index 0 because this is the first change stored for the set; the preview before it must not
    // have stored one.
    EXPECT_EQ(applied["opIndex"], 0);
    ASSERT_TRUE(applied["label"].is_string());
    EXPECT_TRUE(applied["label"].get<std::string>().starts_with("Set 2 unused sounds to Init in '")) << applied["label"];

    // A change that sets nothing to Init is answered and not applied.
    const Json nothing{{"packageId", mine},
                       {"op", Json{{"type", "initialiseUnused"}, {"params", Json{{"items", Json::array({tidy_engine_item("Program", 3)})}}}}}};
    // Slot 3 is the one the Combination plays, so the only item is refused and both Init counts
    // stay 0.
    const Json unchanged = engine_.result("donor.tidy_apply", nothing);
    EXPECT_EQ(unchanged["counts"], (Json{{"programs", 0}, {"combinations", 0}, {"refused", 1}})) << dump_json(unchanged);
    EXPECT_EQ(unchanged["doesSomething"], false);

    // Building on the set: a sound of the other set placed into its Set List 000, in add mode.
    const std::string keys = engine_.import(other_.root);
    ASSERT_FALSE(keys.empty());
    engine_.result("plexa.set_build_mode",
                   Json::object({{"mode", "add"}, {"packageId", mine}, {"intoSetList", "000"}, {"samples", "link"}}));
    // Unlike result(), call() hands back the whole reply, so "ok" can be checked here. Target slot
    // 5 is free, as the fixture fills only slot 0 of Set List 000.
    const Json placed = engine_.call("plexa.place", Json::object({{"packageId", keys}, {"setListIndex", 0}, {"slotIndex", 0},
                                                                  {"targetSetList", "000"}, {"targetSlot", 5}}));
    ASSERT_EQ(placed["ok"], true) << dump_json(placed);
    const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", (base_ / "out").string()}, {"packageName", "Added"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);

    const std::vector<fs::path> copies = tidied_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies.front().filename().string().starts_with("MINE-tidied-")) << copies.front();
    const Bytes copy = read_file_bytes(copies.front());
    EXPECT_TRUE(testkit::check_pcg(ByteView(copy)).problems.empty());
    // Must hold before the loop below, which indexes the copy with positions from the saved file.
    ASSERT_EQ(copy.size(), saved.size());

    // Only the two records, from their names on, and the bank checksum bytes may differ.
    std::vector<std::pair<std::size_t, std::size_t>> allowed;
    const PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(saved), "MINE.PCG");
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || bank.device_bank_id != TIDY_ENGINE_USER_A) continue;
        for (std::size_t slot : {1u, 2u}) {
            // Ranges exclude their end: with an offset of 1000 and an object size of 500, bytes
            // 1004 to 1503 may differ.
            const auto from = static_cast<std::size_t>(bank.slots[slot].offset) + 4;
            allowed.emplace_back(from, from + static_cast<std::size_t>(bank.object_size));
        }
    }
    // Checked before the checksum ranges join the list: two entries mean that the USER-A Program
    // bank was found exactly once.
    ASSERT_EQ(allowed.size(), 2u);
    // Each bank chunk's checksum is one byte, 11 past the chunk's offset. All chunks are allowed,
    // including those of banks that were not changed.
    for (const BankChunkChecksum& chunk : walk_bank_chunks(ByteView(saved)).chunks) {
        const auto at = static_cast<std::size_t>(chunk.chunk_offset) + 11;
        allowed.emplace_back(at, at + 1);
    }
    std::size_t stray = 0, inside = 0;
    for (std::size_t at = 0; at < saved.size(); ++at) {
        if (copy[at] == saved[at]) continue;
        const bool allowed_here =
            std::any_of(allowed.begin(), allowed.end(), [at](const auto& range) { return at >= range.first && at < range.second; });
        // The conditional yields one of the two counters itself, so the increment lands on the
        // chosen one.
        ++(allowed_here ? inside : stray);
    }
    EXPECT_EQ(stray, 0u);
    // Without this, a copy identical to the saved file would pass the stray check.
    EXPECT_GT(inside, 0u);
    const PcgInventory tidied = parse_pcg_inventory_bytes(ByteView(copy), "tidied.PCG");
    for (const PcgBankMap& bank : tidied.bank_maps) {
        if (bank.object_type != "Program" || bank.device_bank_id != TIDY_ENGINE_USER_A) continue;
        EXPECT_EQ(bank.slots[0].name, "Zero");
        EXPECT_EQ(bank.slots[1].name, "Init Program");
        EXPECT_EQ(bank.slots[2].name, "Init Program");
        EXPECT_EQ(bank.slots[3].name, "Played");
    }
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
}

// The set's folder renamed away and another folder put at its name while a tidy request holds it
// (the engine stopped as it reads the set's .PCG): that request reads the folder it held; the next
// one is refused in words naming the folder, not answered from the read the engine kept.
TEST_F(TidyEngineProcess, AFolderPutAtTheSetsNameDuringARequestIsRefusedByTheNextNotAnsweredFromWhatWasKept) {
    // The skip comes before the launch, because without the hook the engine would not stop and the
    // swap could not be timed.
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_TIDY_READ";
    engine_.launch({"QUORVEX_PAUSE_TIDY_READ=MINE"});
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string mine = engine_.import(mine_.root);
    ASSERT_FALSE(mine.empty());
    const Json request{{"packageId", mine}, {"op", tidy_engine_op()}};

    // The lambda runs while the engine is stopped. The rename has to come first, to free the name
    // MINE for the replacement folder.
    const auto [held, stopped] = engine_.call_held("donor.tidy_preview", request, [&] {
        fs::rename(mine_.root, mine_.root.parent_path() / "MINE aside");
        testkit::SetFolderFixture other;
        other.name = "MINE";
        other.pcg_bytes = tidy_engine_other_pcg();
        testkit::build_set_folder(base_ / "sets", other);
    });
    // If the engine never stopped, the reply would say nothing about a swap during the read.
    ASSERT_TRUE(stopped);
    EXPECT_EQ(held["ok"], true) << dump_json(held);
    // These names exist only in the folder moved aside, so the request kept to the folder it held
    // rather than opening the path again.
    EXPECT_EQ(held["result"]["changes"],
              Json::array({"Program USER-A 001 'Lonely' becomes an Init Program.",
                           "Program USER-A 002 'Spare' becomes an Init Program."}))
        << dump_json(held);

    // The identical request, so an engine answering from its kept read would succeed here with the
    // old changes.
    const Json later = engine_.call("donor.tidy_preview", request);
    EXPECT_EQ(later["ok"], false) << dump_json(later);
    EXPECT_NE(dump_json(later).find("is not the set's folder that was imported"), std::string::npos) << dump_json(later);
    engine_.stop();
}

}  // namespace
}  // namespace quorvex
