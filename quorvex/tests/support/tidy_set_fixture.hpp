#pragma once
// tidy_set_fixture: a DUDERU set made for tidying, with unused Programs, sounds stored twice,
// switched-off Combination parts and a Set List slot, in a file that lacks most banks.
#include <cstdint>
#include <string>

namespace quorvex::testkit {

constexpr std::uint8_t TIDY_SET_INT_B = 1;
constexpr std::uint8_t TIDY_SET_USER_A = 17;
constexpr std::uint8_t TIDY_SET_PLAYS = 0x30;

// Program banks INT-A, INT-B and USER-A and Combination bank INT-A of a DUDERU, with its Set
// Lists. INT-B holds seven sounds, USER-A six ("Pad Copy" stores the bytes of "Pad", "Drone Copy"
// those of INT-B's "Drone"); both keep Init Programs at 120..127. Combination INT-A 001 "Duo"
// plays "Lead" and "Pad Copy", and its switched-off parts name "Only Off" (part 3), INT-B 000
// (part 4) and INT-A 000 (the rest); the Init Combinations at 120..127 let their empty parts play
// INT-B 000. A Set List slot plays "Pad".
std::string tidy_sample_pcg(bool with_set_lists = true);
// A file that holds only the Set Lists of tidy_sample_pcg(false), as a companion of a set.
std::string tidy_sample_companion_pcg();

}  // namespace quorvex::testkit
