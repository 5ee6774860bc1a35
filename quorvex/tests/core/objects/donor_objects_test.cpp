/*
 * Checks how a chosen sound, given as a path, kind, bank and slot in text form, is traced to its
 * record in a set file. The fixture writes a small set for each test and parses it on its own, so
 * expected bank labels and device ids come from the parser instead of literals. The lookups take
 * either a typed selection or raw Json. They share an inventory cache that outlives a single test,
 * which is why the test that counts entries clears it first.
 */
#include "core/objects/donor_objects.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/pcg/inventory_cache.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// A NAUTILUS set with internal Program bank A (device id 0), user Program bank 1 and internal
// Combination bank A, 128 records each.
std::filesystem::path write_set(const std::filesystem::path& path, const std::string& first_name = "Grand Piano") {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::internal(0)).names({first_name, "Strings"});
    set.program_bank(PcgIdentity::user(0)).names({"User Pad"});
    set.combination_bank(PcgIdentity::internal(0)).names({"Split"});
    return set.write(path);
}

// Bank and slot stay text because the lookup does the parsing. That lets a test hand over a padded
// path or a slot such as "x" unchanged.
PatchSelection chosen(const std::string& pcg, const std::string& bank, const std::string& slot) {
    PatchSelection p;
    p.id = "patch_1";
    p.type = "Program";
    p.donor_record_id = "donor_1";
    p.source_pcg_path = pcg;
    p.bank = bank;
    p.slot = slot;
    return p;
}

// GoogleTest builds a new instance for each test, so each one has its own directory and set file
// and may rewrite them without touching another test's input.
class DonorObjects : public ::testing::Test {
protected:
    DonorObjects() : pcg_(write_set(dir_ / "LIVE.PCG")) {
        inventory_ = parse_pcg_inventory(pcg_);
    }
    // Returns the nth bank of one kind, counted from 0 in inventory order. The counter sits behind
    // the && and so advances only on maps of that kind: ("Program", 1) passes over the internal
    // bank and yields the user bank. The reference points into inventory_ and lasts as long as the
    // fixture.
    const PcgBankMap& bank(const std::string& kind, std::size_t nth) {
        std::size_t seen = 0;
        for (const PcgBankMap& map : inventory_.bank_maps)
            if (map.object_type == kind && seen++ == nth) return map;
        throw std::runtime_error("no such bank");
    }

    // Must stay declared ahead of pcg_. Members are initialised in declaration order, and the
    // initialiser of pcg_ builds its path from dir_.
    TempDir dir_;
    std::filesystem::path pcg_;
    PcgInventory inventory_;
};

TEST_F(DonorObjects, FindsTheRecordBehindAChosenSound) {
    const PcgBankMap& internal = bank("Program", 0);
    ASSERT_EQ(internal.device_bank_id, 0);
    ASSERT_EQ(internal.slots.size(), 128u);
    // The path carries spaces on both sides; the result must name the trimmed path.
    auto found = source_object_for_patch(chosen("  " + pcg_.string() + " ", "0", "1"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->pcg_path, pcg_.string());
    EXPECT_EQ(found->bank_map->label, internal.label);
    EXPECT_EQ(found->slot, 1);
    EXPECT_EQ(found->bank_map->slots[1].name, "Strings");
    // bank_map has to point into the vector of the inventory returned beside it. A pointer into
    // some other copy would dangle once that copy went away.
    EXPECT_GE(found->bank_map, found->inventory->bank_maps.data());
    EXPECT_LT(found->bank_map, found->inventory->bank_maps.data() + found->inventory->bank_maps.size());

    auto again = SourceObjectLocator::locate(chosen(pcg_.string(), "0", "0"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->inventory.get(), found->inventory.get());  // one inventory for every caller
}

// Each row isolates one selection rule: which path field counts, which kind is meant, which slot
// text is usable and which bank matches.
TEST_F(DonorObjects, ChoosesPathKindSlotAndBankByTheirRules) {
    const PcgBankMap& user = bank("Program", 1);
    const PcgBankMap& combinations = bank("Combination", 0);
    std::string pcg = pcg_.string();
    // Only the name is formed and no file is written, so a lookup has to pass over this path. The
    // folder made below does exist, and in the first path field it ends the search without a
    // result.
    std::string missing = (dir_ / "GONE.PCG").string();
    std::filesystem::create_directories(dir_ / "folder");
    std::string folder = (dir_ / "folder").string();
    struct Case {
        const char* name;
        Json record;
        std::optional<std::string> label;  // expected bank, absent for no result
        std::int64_t slot;
    };
    // Slots are accepted as digits with optional padding: " 12 " gives 12 and "007" gives 7, while
    // "-1", "1a" and "1 2" are each passed over. Banks hold 128 records, so 127 is the last slot
    // and 128 finds nothing. Bank text may be a device id or an exact label, and an id that
    // matches no bank, such as 77, lets a later field decide.
    const Case cases[] = {
        {"missing source path, pcg_file exists",
         Json{{"source_pcg_path", missing}, {"pcg_file", pcg}, {"bank", "0"}, {"slot", "3"}}, bank("Program", 0).label, 3},
        {"kind from type", Json{{"pcg_file", pcg}, {"source_reference_type", ""}, {"type", "Combination"}, {"bank", "0"}, {"slot", "0"}},
         combinations.label, 0},
        {"blank reference type means Program",
         Json{{"pcg_file", pcg}, {"source_reference_type", "  "}, {"type", "Combination"}, {"bank", "0"}, {"slot", "0"}},
         bank("Program", 0).label, 0},
        {"other kind", Json{{"pcg_file", pcg}, {"type", "Drum Kit"}, {"bank", "0"}, {"slot", "0"}}, std::nullopt, 0},
        {"second slot field wins when the first is empty",
         Json{{"pcg_file", pcg}, {"source_reference_slot", ""}, {"slot", " 12 "}, {"inferred_slot", "5"}, {"bank", "0"}},
         bank("Program", 0).label, 12},
        {"leading zeros", Json{{"pcg_file", pcg}, {"slot", "007"}, {"bank", "0"}}, bank("Program", 0).label, 7},
        {"no usable slot", Json{{"pcg_file", pcg}, {"source_reference_slot", "-1"}, {"slot", "1a"}, {"inferred_slot", "1 2"}, {"bank", "0"}},
         std::nullopt, 0},
        {"bank by label", Json{{"pcg_file", pcg}, {"bank", user.label}, {"slot", "0"}}, user.label, 0},
        {"label differing in case", Json{{"pcg_file", pcg}, {"bank", lower_unicode(user.label)}, {"slot", "0"}}, std::nullopt, 0},
        {"unknown id, then a label",
         Json{{"pcg_file", pcg}, {"source_reference_bank", "77"}, {"bank", ""}, {"inferred_bank", user.label}, {"slot", "0"}},
         user.label, 0},
        {"user bank by its device id", Json{{"pcg_file", pcg}, {"bank", std::to_string(user.device_bank_id)}, {"slot", "0"}},
         user.label, 0},
        {"last slot", Json{{"pcg_file", pcg}, {"bank", "0"}, {"slot", "127"}}, bank("Program", 0).label, 127},
        {"slot one past the bank", Json{{"pcg_file", pcg}, {"bank", "0"}, {"slot", "128"}}, std::nullopt, 0},
        {"folder in the first path field", Json{{"source_pcg_path", folder}, {"pcg_file", pcg}, {"bank", "0"}, {"slot", "0"}},
         std::nullopt, 0},
        {"no path", Json{{"bank", "0"}, {"slot", "0"}}, std::nullopt, 0},
        {"not a record", Json::array({1}), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = source_object_for_patch(c.record);
        // The assertion ends the test on a mismatch, so past this line the result and the expected
        // label are both present or both absent.
        ASSERT_EQ(found.has_value(), c.label.has_value());
        if (!found) continue;
        EXPECT_EQ(found->bank_map->label, *c.label);
        EXPECT_EQ(found->slot, c.slot);
    }
}

TEST_F(DonorObjects, SettlesTheSlotBeforeReadingAndRereadsAChangedFile) {
    // Entries of files earlier tests removed go once another file takes their inode.
    clear_inventory_cache();
    std::filesystem::path other = write_set(dir_ / "OTHER.PCG");
    // Later checks compare against this count instead of a fixed number, so they measure only what
    // the lookups themselves add.
    std::size_t cached = inventory_cache_size();
    EXPECT_FALSE(source_object_for_patch(chosen(other.string(), "0", "x")).has_value());
    EXPECT_EQ(inventory_cache_size(), cached);  // no slot, no read

    auto first = source_object_for_patch(chosen(other.string(), "0", "0"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(inventory_cache_size(), cached + 1);
    EXPECT_EQ(first->bank_map->slots[0].name, "Grand Piano");

    write_set(other, "Electric Piano");  // same size, newer content and time
    // Sets access and modification time to a fixed later moment. Two writes in quick succession
    // could otherwise carry the same time, and with the size equal too the change might go
    // unnoticed.
    struct timespec times[2] = {{2000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    auto second = source_object_for_patch(chosen(other.string(), "0", "0"));
    ASSERT_TRUE(second.has_value());
    // Comparing addresses is sound because first still holds its inventory, so the new one cannot
    // have been given the same memory.
    EXPECT_NE(second->inventory.get(), first->inventory.get());
    EXPECT_EQ(second->bank_map->slots[0].name, "Electric Piano");
    EXPECT_EQ(inventory_cache_size(), cached + 1);  // the older entry of that path is gone
    EXPECT_EQ(first->bank_map->slots[0].name, "Grand Piano");  // a caller's inventory stays valid
}

}  // namespace
}  // namespace quorvex
