// The package check of a folder an export left, read as the keyboard reads it: a Sampling Mode
// number two loaded files carry, a bank multisample declared twice, and the zones of the Programs
// the Set Lists reach that play such a number, or a bank number no UserBank script declares
// while a shipped file carries it, or a bank no script names at all; a number no file carries is
// otherwise a missing sample and said elsewhere.
#include "core/samples/package_sample_check.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::string_view BANK = "12345678-0000-4000-8000-0000000000ab";

TEST(PackageSampleCheck, NumbersTwoFilesAnswerAndUndeclaredBankNumbersAreFound) {
    testkit::TempDir temp;
    const fs::path package = temp.path() / "Gig";
    fs::create_directories(package / "Gig");
    // Each multisample told by its own name, as the keyboard lists it.
    for (const auto& [name, number, called] : std::vector<std::tuple<std::string, std::uint32_t, std::string>>{
             {"A001.KMP", 1, "Air Pad"}, {"B001.KMP", 1, "Bell Pad"}, {"C003.KMP", 3, "Cello"}, {"E005.KMP", 5, "Echo Vox"}})
        testkit::write_file(package / "Gig" / name, testkit::kmp_bytes(testkit::kmp_for_samples({"S.KSF"}, number, called)));
    testkit::write_file(package / "Gig.KSC", "#KORG Script Version 1.0\r\n#v2\r\nA001.KMP\r\nB001.KMP\r\nC003.KMP\r\n"
                                             "#>User.0.2.A001.KMP\r\n#>User.0.2.B001.KMP\r\n#>User.0.2.C003.KMP\r\n");
    const std::string bank(BANK);
    testkit::write_file(package / "Gig_UserBank.KSC", "#KORG Script Version 1.0\r\n#>>uuid:" + bank + ".MS2.0.0.Two\r\n"
                                                      "#>>uuid:" + bank + ".MS2.0.0.Two again\r\n#>>uuid:" + bank +
                                                      ".MS3.0.0.Three\r\n");

    // Programs 1-5 reached from Set List 000; Program 6 no Set List plays.
    const std::vector<std::pair<std::string, std::vector<std::pair<bool, std::uint16_t>>>> programs{
        {"Twice", {{false, 1}}},             // Sampling Mode 1: two files
        {"Declared", {{true, 3}}},           // bank multisample 3: declared
        {"Undeclared", {{true, 5}}},         // bank multisample 5: E005 carries it, no script declares it
        {"Missing", {{false, 7}, {true, 8}}},  // nothing carries 7 or 8
        {"Unloaded", {{false, 5}}},          // carried by E005, which the script does not load
        {"Unplayed", {{false, 1}}}};
    PcgFixture pcg(PcgModel::Duderu);
    auto& programs_bank = pcg.program_bank(PcgIdentity::user(0)).count(8);
    for (std::size_t slot = 0; slot < 8; ++slot) programs_bank.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    for (std::size_t i = 0; i < programs.size(); ++i) {
        testkit::PcgProgramRecord record{.name = programs[i].first};
        for (std::size_t zone = 0; zone < programs[i].second.size(); ++zone)
            record.hd1_zones.push_back({1, static_cast<int>(zone), 1,
                                        programs[i].second[zone].first ? testkit::pcg_user_bank_field(BANK)
                                                                       : testkit::PCG_SAMPLING_FIELD,
                                        programs[i].second[zone].second});
        programs_bank.object(i + 1, testkit::pcg_program_record(PcgModel::Duderu, record));
    }
    const int p = testkit::first_program_bank(pcg.bytes());
    auto& lists = pcg.sbk1(1).list_name(0, "Gig");
    for (int i = 1; i <= 5; ++i) lists.slot(0, i - 1, {.name = programs[static_cast<std::size_t>(i - 1)].first, .bank = p, .patch = i});
    testkit::write_file(package / "Gig.PCG", pcg.build().as_string());
    // A link in the package is no file of it, even to a file within it: were it read, multisample
    // 7 would be carried and its zone said to be unloaded.
    fs::create_directories(package / "Gig" / "kept");
    testkit::write_file(package / "Gig" / "kept" / "G007.KMP", testkit::kmp_bytes(testkit::kmp_for_samples({"S.KSF"}, 7, "M")));
    fs::create_symlink("kept/G007.KMP", package / "Gig" / "G007.KMP");

    const std::string at = "Program " + std::to_string(p);
    EXPECT_EQ(package_sample_problems(quorvex::testkit::open_recorded_folder(package), "Gig", true),
              (std::vector<std::string>{
                  "Multisample 1 of Sampling Mode is carried by 2 files (A001.KMP, B001.KMP): which one the keyboard "
                  "loads is a guess.",
                  "Gig_UserBank.KSC declares multisample 2 of the bank " + bank +
                      " twice: which one the keyboard loads is a guess.",
                  at + "/1 (Twice) osc 1 zone 1 plays the Sampling Mode multisample 'Air Pad', which 2 files carry.",
                  at + "/3 (Undeclared) osc 1 zone 1 plays a multisample of the User Sample Bank " + bank +
                      " that no UserBank .KSC of the package declares (number 5).",
                  at + "/5 (Unloaded) osc 1 zone 1 plays the Sampling Mode multisample 'Echo Vox', which the package's "
                       "script does not load."}));

    // A set added to, carrying two libraries whose scripts each load a multisample 1: only the
    // sound that plays Sampling Mode multisample 1 cannot tell which; the banks its sounds play
    // are the keyboard's own, declared by the libraries as their sets always did.
    const fs::path added = temp.path() / "Added";
    for (const auto& [library, kmp, number] : std::vector<std::tuple<std::string, std::string, std::uint32_t>>{
             {"LIB_A", "A001.KMP", 1}, {"LIB_B", "B001.KMP", 1}, {"LIB_B", "C003.KMP", 3}}) {
        fs::create_directories(added / library / library);
        testkit::write_file(added / library / library / kmp, testkit::kmp_bytes(testkit::kmp_for_samples({"S.KSF"}, number, "M")));
        const fs::path script = added / library / (library + ".KSC");
        testkit::write_file(script, (fs::exists(script) ? testkit::read_file(script) : "#KORG Script Version 1.0\r\n") + kmp + "\r\n");
    }
    fs::copy_file(package / "Gig.PCG", added / "Added.PCG");
    EXPECT_EQ(package_sample_problems(quorvex::testkit::open_recorded_folder(added), "Added", false),
              std::vector<std::string>{at + "/1 (Twice) osc 1 zone 1 plays the Sampling Mode multisample 'M', which 2 files "
                                            "carry."});
}

// A bank no script of the package names, its samples neither shipped nor linked: one sentence
// for the bank naming each Program that plays it, however many zones and numbers they play.
TEST(PackageSampleCheck, ABankNoScriptNamesIsToldWithTheProgramsThatPlayIt) {
    testkit::TempDir temp;
    const fs::path package = temp.path() / "Gig";
    fs::create_directories(package);
    PcgFixture pcg(PcgModel::Duderu);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(4);
    for (std::size_t slot = 0; slot < 4; ++slot) programs.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    testkit::PcgProgramRecord pad{.name = "Vox Pad"};
    pad.hd1_zones = {{1, 0, 1, testkit::pcg_user_bank_field(BANK), 2}, {1, 1, 1, testkit::pcg_user_bank_field(BANK), 3}};
    testkit::PcgProgramRecord lead{.name = "Vox Lead"};
    lead.hd1_zones = {{1, 0, 1, testkit::pcg_user_bank_field(BANK), 4}};
    programs.object(1, testkit::pcg_program_record(PcgModel::Duderu, pad));
    programs.object(2, testkit::pcg_program_record(PcgModel::Duderu, lead));
    const int p = testkit::first_program_bank(pcg.bytes());
    pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Vox Pad", .bank = p, .patch = 1}).slot(0, 1, {.name = "Vox Lead", .bank = p, .patch = 2});
    testkit::write_file(package / "Gig.PCG", pcg.build().as_string());
    const std::string at = "Program " + std::to_string(p);
    EXPECT_EQ(package_sample_problems(quorvex::testkit::open_recorded_folder(package), "Gig", true),
              std::vector<std::string>{at + "/1 (Vox Pad), " + at + "/2 (Vox Lead) play the User Sample Bank " +
                                       std::string(BANK) +
                                       ", which no .KSC of the package declares: the package brings none of that "
                                       "bank's samples, so the keyboard cannot play them."});
}

// A package folder the check cannot open is a fault for the caller, never a package with nothing
// wrong: missing, or a file standing at its name.
TEST(PackageSampleCheck, AFolderThatCannotBeOpenedIsAFaultNotAPass) {
    testkit::TempDir temp;
    testkit::write_file(temp.path() / "File", "not a folder");
    for (const fs::path& package : {temp.path() / "Missing", temp.path() / "File"})
        for (const bool declares_banks : {true, false}) {
            SCOPED_TRACE(package.string() + (declares_banks ? " new set" : " added"));
            EXPECT_THROW(package_sample_problems(quorvex::testkit::open_recorded_folder(package), "Gig", declares_banks), EngineError);
        }
}

}  // namespace
}  // namespace quorvex
