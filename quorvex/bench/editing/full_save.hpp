// A whole DUDERU save of about 35 MB for the benchmarks of edits and tidies: every Program bank
// (USER-B empty, Init Programs at 120..127 of the user banks), every Combination bank, 40
// Combinations of USER-A playing Program USER-A 001, and 128 Set Lists: Set List 000 plays that
// Program 40 times, Set List 001 is full with its names in reverse order.
#pragma once

#include <string>

#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex::bench_sets {

inline constexpr std::uint8_t FULL_SAVE_USER_A = 17;

inline const Bytes& whole_save() {
    static const Bytes bytes = [] {
        testkit::PcgFixture set(testkit::PcgModel::Duderu);
        const Bytes init = testkit::pcg_init_program_record(testkit::PcgModel::Duderu, 3);
        for (std::uint8_t bank = 0; bank < 6; ++bank) {
            auto& programs = set.program_bank(testkit::PcgIdentity::internal(bank));
            for (int slot = 0; slot < 128; ++slot) programs.name(static_cast<std::size_t>(slot), "Factory " + std::to_string(slot));
        }
        for (std::uint8_t bank = 0; bank < 14; ++bank) {
            auto& programs = set.program_bank(testkit::PcgIdentity::user(bank));
            for (int slot = 0; slot < 128; ++slot) {
                if (bank == 1) continue;  // USER-B stays empty: the move's target
                if (slot >= 120)
                    programs.object(static_cast<std::size_t>(slot), init);
                else
                    programs.object(static_cast<std::size_t>(slot),
                                    testkit::pcg_program_record(testkit::PcgModel::Duderu,
                                                                {.name = "Sound " + std::to_string(bank * 128 + slot),
                                                                 .fill_seed = static_cast<std::uint8_t>(slot + 1)}));
            }
        }
        Bytes player = testkit::pcg_combination_record(testkit::PcgModel::Duderu, "Player", {});
        testkit::pcg_put_timbre_entries(player, {{.index = 0, .program_slot = 1, .bank_id = FULL_SAVE_USER_A}});
        for (std::uint8_t bank = 0; bank < 7; ++bank) set.combination_bank(testkit::PcgIdentity::internal(bank));
        for (std::uint8_t bank = 0; bank < 7; ++bank) {
            auto& combis = set.combination_bank(testkit::PcgIdentity::user(bank));
            if (bank == 0)
                for (std::size_t slot = 0; slot < 40; ++slot) combis.object(slot, player).name(slot, "Player " + std::to_string(slot));
        }
        auto& lists = set.sbk1(128);
        for (std::size_t slot = 0; slot < 40; ++slot) lists.slot(0, slot, {.name = "Sound", .type = 1, .bank = FULL_SAVE_USER_A, .patch = 1});
        // Set List 001 full, its names in reverse order, so a sort moves every slot.
        for (std::size_t slot = 0; slot < 128; ++slot)
            lists.slot(1, slot, {.name = "Song " + std::to_string(200 - slot), .type = 1, .bank = FULL_SAVE_USER_A,
                                 .patch = static_cast<int>(slot)});
        return set.bytes();
    }();
    return bytes;
}

}  // namespace quorvex::bench_sets
