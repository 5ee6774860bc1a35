// A set of the speed runs with samples of its own: a ~36 MB DUDERU .PCG (20 Program banks, 8
// Combination banks, 9 Drum Kit banks whose kits play user samples, full Set Lists), 1,000
// multisamples of five .KSF files each and its UserBank script, written once per program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/samples/sample_editing.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex::bench_sets {

namespace se = sample_editing;

inline constexpr std::string_view UUID = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";

using testkit::numbered_name;

// The large fixture set of the other speed runs (20 Program banks, 8 Combination banks, full SBK1
// and SDB1) with 9 Drum Kit banks, ~36 MB. Every kit plays user samples (Sampling Mode and the
// set's own bank), so the usage scan has users to find and slots to test.
inline Bytes big_pcg() {
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    testkit::add_numbered_banks(set);
    const Bytes own = testkit::pcg_user_bank_field(UUID);
    const Bytes mono(se::SAMPLING_MONO.begin(), se::SAMPLING_MONO.end());
    for (int bank = 0; bank < 9; ++bank) {
        auto& kits = set.drum_kit_bank();
        for (int slot = 0; slot < 16; ++slot) {
            std::vector<testkit::PcgKitLayer> layers;
            for (int key = 36; key < 48; ++key)
                layers.push_back({key, 0, 1, key % 2 ? own : mono, static_cast<std::uint16_t>(bank * 100 + key)});
            kits.record(static_cast<std::size_t>(slot), testkit::pcg_drum_kit_record(numbered_name("Kit", bank, slot), layers));
        }
    }
    testkit::add_numbered_set_lists(set);
    return set.bytes();
}

struct BigSet {
    BigSet() {
        testkit::SetFolderFixture fixture;
        fixture.name = "BIG";
        const Bytes bytes = big_pcg();
        fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
        std::vector<std::string> userbank{"#KORG Script Version 1.0"};
        for (int multi = 1; multi <= 1000; ++multi) {
            std::string digits = std::to_string(multi);
            digits.insert(0, 4 - digits.size(), '0');
            testkit::MultisampleFixture multisample;
            multisample.kmp_name = "M" + digits + ".KMP";
            for (int zone = 0; zone < 5; ++zone)
                multisample.samples.emplace_back("S" + digits + "_" + std::to_string(zone) + ".KSF",
                                                 testkit::plain_ksf(4));
            fixture.multisamples.push_back(std::move(multisample));
            userbank.push_back(testkit::userbank_declaration(UUID, multi, "Pad " + digits));
        }
        fixture.userbank_ksc_lines = userbank;
        built = testkit::build_set_folder(dir.path(), fixture);
    }
    testkit::TempDir dir;
    testkit::SetFolder built;
};

inline BigSet& big_set() {
    static BigSet set;
    return set;
}

}  // namespace quorvex::bench_sets
