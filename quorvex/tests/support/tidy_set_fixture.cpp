// tidy_set_fixture: a DUDERU set made for tidying.
#include "support/tidy_set_fixture.hpp"

#include "support/pcg_fixture.hpp"

#include <algorithm>

namespace quorvex::testkit {

namespace {

// Record bytes with a name, as the keyboard stores it after the record's first four bytes.
Bytes tidy_set_named(Bytes raw, std::string_view name) {
    // The record comes in by value, so the caller's own copy keeps its bytes. It must already hold
    // four bytes plus the whole name field, because the copy overwrites in place and never
    // lengthens it.
    const Bytes field = pcg_name_field(name);
    std::copy(field.begin(), field.end(), raw.begin() + 4);
    return raw;
}

// All Set Lists; slot 000 of the first plays "Pad".
void tidy_set_lists(PcgFixture& set) {
    // Slot 2 of USER-A is where tidy_sample_pcg puts "Pad". Both calls here name that bank and
    // slot, so moving the sound means changing both.
    set.sbk1(128).slot(0, 0, {.name = "Pad", .type = 1, .bank = TIDY_SET_USER_A, .patch = 2});
    set.sdb1(128).slot(0, 0, Sdb1Slot{"Pad", {1, TIDY_SET_USER_A, 2, 6}});
}

}  // namespace

std::string tidy_sample_pcg(bool with_set_lists) {
    PcgFixture set(PcgModel::Duderu);
    const Bytes init = pcg_init_program_record(PcgModel::Duderu);
    // Raised before each use and shared across banks, so the fills run on: "Init A" gets 0x41, "B
    // Zero" 0x43, "Lead" 0x4A and "Only Off" 0x4B.
    std::uint8_t seed = 0x40;
    // Each sound its own bytes: names alone never make two sounds differ.
    const auto sounds = [&seed](PcgBankWriter& bank, const std::vector<std::string>& names, std::size_t first = 0) {
        for (std::size_t i = 0; i < names.size(); ++i) bank.object(first + i, tidy_set_named(Bytes(160, ++seed), names[i]));
    };
    sounds(set.program_bank(PcgIdentity::internal(0)), {"Init A", "Factory Keys"});
    // Used again for slots 120..127 after USER-A has been asked for, so the reference must stay
    // valid across that call.
    auto& int_b = set.program_bank(PcgIdentity::internal(1));
    sounds(int_b, {"B Zero", "Brass", "Bells", "Choir"});
    int_b.object(4, tidy_set_named(Bytes(200, 0x24), "Drone"));
    // Starting at 5 steps over "Drone" in slot 4: "Echo" lands in 5 and "Flute" in 6.
    sounds(int_b, {"Echo", "Flute"}, 5);
    auto& user_a = set.program_bank(PcgIdentity::user(0));
    sounds(user_a, {"User Zero", "Lead"});
    user_a.object(2, tidy_set_named(Bytes(200, 0x23), "Pad")).object(3, tidy_set_named(Bytes(200, 0x23), "Pad Copy"));
    user_a.object(4, tidy_set_named(Bytes(200, 0x24), "Drone Copy"));
    // A Program's last four bytes lie in the next slot: those of "Drone Copy" match "Drone"'s.
    Bytes only_off = tidy_set_named(Bytes(160, ++seed), "Only Off");
    // Only bytes 0..3 change; the name starts at byte 4 and stays whole.
    std::copy_n(Bytes{0, 0, 0, 1}.begin(), 4, only_off.begin());
    user_a.record(5, only_off);
    for (std::size_t slot = 120; slot < 128; ++slot) {
        int_b.object(slot, init);
        user_a.object(slot, init);
    }
    Bytes duo = pcg_combination_record(PcgModel::Duderu, "Duo", {});
    // Indexes count from 0, so index 2 is part 3. "Pad Copy" is played here while the Set List
    // slot names "Pad", so each of the two equal sounds has a user.
    pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 1, .bank_id = TIDY_SET_USER_A, .mode = TIDY_SET_PLAYS},
                                 {.index = 1, .program_slot = 3, .bank_id = TIDY_SET_USER_A, .mode = TIDY_SET_PLAYS},
                                 {.index = 2, .program_slot = 5, .bank_id = TIDY_SET_USER_A, .mode = 0},
                                 {.index = 3, .program_slot = 0, .bank_id = TIDY_SET_INT_B, .mode = 0}});
    Bytes init_combi = pcg_combination_record(PcgModel::Duderu, "Init Combination", {});
    std::vector<PcgTimbreEntry> empty_parts;
    // Starts at 1: part index 0 keeps what pcg_combination_record gave it, and the other 15 name
    // INT-B 000 with mode 0.
    for (int part = 1; part < 16; ++part) empty_parts.push_back({.index = part, .program_slot = 0, .bank_id = TIDY_SET_INT_B, .mode = 0});
    pcg_put_timbre_entries(init_combi, empty_parts);
    auto& combinations = set.combination_bank(PcgIdentity::internal(0));
    combinations.object(0, pcg_combination_record(PcgModel::Duderu, "Combi Zero", {})).object(1, duo);
    for (std::size_t slot = 120; slot < 128; ++slot) combinations.object(slot, init_combi);
    if (with_set_lists) tidy_set_lists(set);
    const Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::string tidy_sample_companion_pcg() {
    PcgFixture set(PcgModel::Duderu);
    // No Program bank is added here, so the slot's USER-A 002 can only be found in the set this
    // file accompanies.
    tidy_set_lists(set);
    const Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace quorvex::testkit
