// The banks of the keyboard a new set replaces, told with the owner's sounds there: each bank as
// the keyboard built for names it, one sound and many, a carried bank, the banks holding none of
// the owner's sounds told together, and a base that stands for no set of the owner's.
#include "core/export/replaced_banks.hpp"

#include <gtest/gtest.h>

#include "parsers/chunk_reader.hpp"

namespace quorvex {
namespace {

// A bank of that kind and device bank id holding `names`.
PcgBankMap bank_of(const std::string& type, std::int64_t id, const std::vector<std::string>& names) {
    PcgBankMap bank;
    bank.object_type = type;
    bank.device_bank_id = id;
    bank.label = type + " Bank " + std::to_string(id);
    for (std::size_t i = 0; i < names.size(); ++i) {
        PcgObjectSlot slot;
        slot.index = static_cast<std::int64_t>(i);
        slot.name = names[i];
        bank.slots.push_back(slot);
    }
    return bank;
}

PcgInventory inventory_of(std::vector<PcgBankMap> banks) {
    PcgInventory inventory;
    inventory.bank_maps = std::move(banks);
    return inventory;
}

TEST(ReplacedBanks, EachBankAsTheKeyboardNamesItWithTheOwnersSoundsThere) {
    const PcgInventory written = inventory_of({bank_of("Program", 0, {"Init Program", "Reed EP", "Init Program"}),
                                               bank_of("Program", 1, {"Init Program"}),
                                               bank_of("Program", 2, {"Tine Keys"}),
                                               bank_of("Combination", 0, {"Init Combination"})});
    const PcgInventory mine = inventory_of({bank_of("Program", 0, {"Grand", "Strings", "Init Program"}),
                                            bank_of("Program", 1, {"Pad"}),
                                            bank_of("Program", 2, {"Init Program"}),
                                            bank_of("Combination", 0, {"Init Combination"})});
    const OwnerBanks owner{"STUDIO", &mine, nullptr};
    const std::vector<CarriedBankNote> carried{{"Program", 2, "LIVE_2024", "USER-A"}};
    struct Case {
        const char* keyboard;
        std::vector<std::string> lines;
    };
    for (const Case& c : std::vector<Case>{
             {"nautilus",
              {"Program bank A: your set STUDIO holds 2 sounds there now, and loading this set replaces them with "
               "the sounds of this set (the rest of the bank holds Inits).",
               "Program bank B: your set STUDIO holds 1 sound there now, and loading this set replaces it with the "
               "sounds of this set (the rest of the bank holds Inits).",
               "Program bank C takes the whole bank USER-A of LIVE_2024, every sound in it; your set STUDIO holds "
               "no sounds there now, so none of yours is replaced.",
               "Combination bank A: your set STUDIO holds no sounds there now, so none of yours is replaced."}},
             {"duderu",
              {"Program bank INT-A: your set STUDIO holds 2 sounds there now, and loading this set replaces them "
               "with the sounds of this set (the rest of the bank holds Inits).",
               "Program bank INT-B: your set STUDIO holds 1 sound there now, and loading this set replaces it with "
               "the sounds of this set (the rest of the bank holds Inits).",
               "Program bank INT-C takes the whole bank USER-A of LIVE_2024, every sound in it; your set STUDIO "
               "holds no sounds there now, so none of yours is replaced.",
               "Combination bank INT-A: your set STUDIO holds no sounds there now, so none of yours is replaced."}},
         }) {
        SCOPED_TRACE(c.keyboard);
        EXPECT_EQ(replaced_bank_lines(written, c.keyboard, owner, carried), c.lines);
    }
}

TEST(ReplacedBanks, BanksWithNoneOfTheOwnersSoundsAreToldTogether) {
    const PcgInventory written = inventory_of({bank_of("Program", 0, {"Reed EP"}), bank_of("Program", 1, {"Keys"}),
                                               bank_of("Program", 3, {"Pad"}), bank_of("Combination", 1, {"Layer"})});
    const PcgInventory mine = inventory_of({bank_of("Program", 0, {"Init Program"}), bank_of("Program", 1, {""})});
    EXPECT_EQ(replaced_bank_lines(written, "nautilus", OwnerBanks{"STUDIO", &mine, nullptr}, {}),
              (std::vector<std::string>{"Program banks A, B and D and Combination bank B: your set STUDIO holds no "
                                        "sounds there now, so none of yours is replaced."}));
    // A base that is no emptied copy of the owner's set: the banks are named, without counts.
    EXPECT_EQ(replaced_bank_lines(written, "nautilus", std::nullopt, {}),
              (std::vector<std::string>{"Program banks A, B and D and Combination bank B: loading this set replaces "
                                        "what the keyboard holds there."}));
    EXPECT_EQ(replaced_bank_lines(inventory_of({}), "nautilus", std::nullopt, {}), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvex
