// User Sample Banks named by the sets whose banks they are, on a real set folder.
#include "core/samples/user_bank_owners.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/files/temp_dir.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

namespace quorvex {
namespace {

// A User Sample Bank a text names by its id is named by the set whose bank it is; an id of no
// imported set stays as it is.
TEST(UserSampleBanksNamed, ByTheSetWhoseBankItIs) {
    testkit::TempDir temp;
    constexpr std::string_view bank = "5e6f7a8b-0000-4000-8000-00000000b002";
    const testkit::SetFolder folder = testkit::banked_donor_set(
        temp.path(), "SPRING", bank, {{1, "SPR001.KMP", "Spring Pad", {"SPAD_C3.KSF"}, 919}}, std::string());
    DonorRecord spring;
    spring.name = "SPRING";
    spring.ksc_files = {FileRecord{.path = folder.ksc.string()}, FileRecord{.path = folder.userbank_ksc.string()}};
    const std::vector<DonorRecord> sets{spring};
    const std::string other = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3cff";
    EXPECT_EQ(user_sample_banks_named("Program 17/001 (Pad) osc 1 zone 1 plays multisample 1 of the User Sample Bank " +
                                          std::string(bank) + ", which neither your set nor a library declares.",
                                      sets),
              "Program 17/001 (Pad) osc 1 zone 1 plays multisample 1 of the User Sample Bank of 'SPRING', which "
              "neither your set nor a library declares.");
    EXPECT_EQ(user_sample_banks_named("the User Sample Bank " + other + ".", sets), "the User Sample Bank " + other + ".");
    EXPECT_EQ(bank_ids_as_sets({std::string(bank), other}, sets), "'SPRING', " + other);
}

}  // namespace
}  // namespace quorvex
