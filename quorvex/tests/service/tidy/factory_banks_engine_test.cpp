// Which banks are KORG's, through the real engine process: a bank KORG fills at the factory in
// which the user's set keeps sounds made from the user's own samples is the user's (its label,
// its unused sounds and its duplicates say so, and a merge there is done without the factory
// banks), while the same bank holding only sounds of the keyboard's own samples stays KORG's and
// is left alone; a My Samples Program is never in a factory bank.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/tidy/factory_banks.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Kind and bank -> whether the engine's bank view calls the bank KORG's.
std::map<std::pair<std::string, std::int64_t>, bool> fb_protected(const Json& banks) {
    std::map<std::pair<std::string, std::int64_t>, bool> out;
    for (const Json& bank : banks["banks"])
        if (bank["kind"] == "Program" || bank["kind"] == "Combination")
            out[{bank["kind"].get<std::string>(), bank["bank"].get<std::int64_t>()}] = bank["protected"].get<bool>();
    return out;
}

class FactoryBanksEngine : public ::testing::Test {
protected:
    FactoryBanksEngine() : base_(fs::canonical(temp_.path())), engine_(base_) {
        fs::create_directories(base_ / "tmp");
        engine_.launch();
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
};

TEST_F(FactoryBanksEngine, AFactoryNumberedBankHoldingTheUsersOwnSoundsIsTheirsAndItsDuplicatesMerge) {
    struct Case {
        const char* name;
        bool own_samples;
    };
    for (const Case& c : {Case{"LIVE_2024", true}, Case{"FACTORY", false}}) {
        SCOPED_TRACE(c.name);
        const testkit::SetFolder folder = testkit::own_int_a_set(base_ / "sets", c.name, c.own_samples);
        const std::string package = engine_.import(folder.root);
        ASSERT_FALSE(package.empty());
        const Json by_id{{"packageId", package}};
        const bool theirs = c.own_samples;

        // The bank view, as Edit my set and the bank-space panel show it: INT-A is KORG's only
        // while it holds none of the user's own sounds; INT-B stays KORG's.
        const auto banks = fb_protected(engine_.result("donor.tidy_banks", by_id));
        EXPECT_EQ(banks.at({"Program", 0}), !theirs);
        EXPECT_EQ(banks.at({"Combination", 0}), !theirs);
        EXPECT_EQ(banks.at({"Program", 1}), true);
        EXPECT_EQ(banks.at({"Combination", 1}), true);

        // The unused sounds say the same of their banks.
        const Json cleanup = engine_.result("donor.cleanup", by_id);
        std::map<std::pair<std::int64_t, std::int64_t>, bool> unused;
        for (const Json& item : cleanup["notUsedBy"]["programs"])
            unused[{item["bank"].get<std::int64_t>(), item["slot"].get<std::int64_t>()}] = item["factoryBank"].get<bool>();
        EXPECT_EQ(unused.at({0, 3}), !theirs) << dump_json(cleanup["notUsedBy"]);
        EXPECT_EQ(unused.at({1, 1}), true) << dump_json(cleanup["notUsedBy"]);

        // The duplicates, without the factory banks: INT-A's copies are left as they are only in KORG's bank.
        const Json duplicates = engine_.result("donor.tidy_duplicates", by_id);
        std::map<std::int64_t, bool> pinned_in;
        for (const Json& group : duplicates["groups"])
            for (const Json& member : group["members"]) {
                pinned_in[member["bank"].get<std::int64_t>()] = member["factoryBank"].get<bool>();
                if (member["factoryBank"] == true) EXPECT_EQ(member["leftAsItIs"], set_tidying::FACTORY_BANK_REASON);
            }
        EXPECT_EQ(pinned_in, (std::map<std::int64_t, bool>{{0, !theirs}, {1, true}})) << dump_json(duplicates);

        const Json merge{{"type", "mergeDuplicates"}, {"includeFactoryBanks", false}};
        const Json merged = engine_.result("donor.tidy_apply", Json{{"packageId", package}, {"op", merge}});
        EXPECT_EQ(merged["applied"], theirs) << dump_json(merged);
        if (!theirs) {
            EXPECT_EQ(engine_.call("donor.tidy_save", by_id)["error"]["message"],
                      "There is nothing to save: this set has no tidy changes.");
            continue;
        }
        EXPECT_EQ(merged["counts"]["merged"], 2) << dump_json(merged);

        // The tidied copy reads as the keyboard reads it: INT-A 002 is free, every user still plays
        // the kept copy, and KORG's INT-B is byte for byte as it was.
        const Json saved = engine_.result("donor.tidy_save", by_id);
        const Bytes copy = testkit::read_file_bytes(saved["pcgPath"].get<std::string>());
        EXPECT_EQ(testkit::check_pcg(ByteView(copy)).problems, std::vector<std::string>{});
        const Bytes before = testkit::read_file_bytes(folder.pcg);
        const ref_index::ReferenceIndex was = ref_index::build_index(ByteView(before));
        const ref_index::ReferenceIndex now = ref_index::build_index(ByteView(copy));
        const ref_index::Coord kept{"Program", 0, 1}, copy_slot{"Program", 0, 2};
        EXPECT_EQ(now.record(ByteView(copy), kept), was.record(ByteView(before), kept));
        EXPECT_EQ(now.objects.find(copy_slot)->name, "Init Program");
        EXPECT_TRUE(now.refs_to(copy_slot).empty());
        EXPECT_EQ(now.refs_to(kept).size(), was.refs_to(kept).size());  // the Combination part and the Set List slot
        EXPECT_GE(was.refs_to(kept).size(), 2u);
        for (std::int64_t slot = 0; slot < 128; ++slot) {
            const ref_index::Coord factory{"Program", 1, slot};
            EXPECT_EQ(now.record(ByteView(copy), factory), was.record(ByteView(before), factory)) << slot;
        }
        EXPECT_EQ(set_tidying::factory_banks_of(ByteView(copy)), set_tidying::factory_banks_of(ByteView(before)));
    }
}

// A Program made from WAV files plays the user's own samples: My Samples keeps it in a bank whose
// number a NAUTILUS fills at the factory, and neither the bank view nor the unused list calls it KORG's.
TEST_F(FactoryBanksEngine, AMySamplesProgramIsNeverInAFactoryBank) {
    const testkit::SetFolder own = testkit::piano_set_folder(base_ / "sets", "OWN", testkit::own_pad_set_pcg());
    engine_.import(own.root);
    engine_.result("samples.library", Json::object({{"platform", "nautilus"}}));
    testkit::WavFixture wav;
    wav.data = testkit::pcm16_le(std::vector<std::int16_t>(400, 1200));
    fs::create_directories(base_ / "wav");
    testkit::write_file(base_ / "wav" / "felt.wav", testkit::wav_bytes(wav));
    const Json made = engine_.result(
        "samples.create",
        Json::object({{"name", "Felt Piano"}, {"zones", Json::array({Json::object({{"wav", (base_ / "wav" / "felt.wav").string()},
                                                                                   {"root", 60}, {"top", 127}})})}}));
    const std::string library = made["packageId"];
    const std::int64_t bank = made["program"]["deviceBankId"];
    const std::int64_t slot = made["program"]["slot"];
    ASSERT_TRUE(set_tidying::protected_banks("nautilus").contains({"Program", bank})) << bank;

    const Json by_id{{"packageId", library}};
    EXPECT_EQ(fb_protected(engine_.result("donor.tidy_banks", by_id)).at({"Program", bank}), false);
    const Json cleanup = engine_.result("donor.cleanup", by_id);
    bool listed = false;
    for (const Json& item : cleanup["notUsedBy"]["programs"]) {
        if (item["bank"] != bank || item["slot"] != slot) continue;
        listed = true;
        EXPECT_EQ(item["factoryBank"], false);
    }
    EXPECT_TRUE(listed) << dump_json(cleanup["notUsedBy"]);
}

}  // namespace
}  // namespace quorvex
