// Sampling Mode relocation of an exported set that ships 1,000 multisamples of 4,000 samples: the
// root script lists every .KMP and .KSF, 8 Program banks of 128 Programs each play 16 zones of
// the set's own user bank, every Program sits in a Set List, and 32 Wave Sequences of 64 steps
// are played (target: under 1 s in a release build). The .PCG is put back before each run.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/samples/sampling_relocation.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Builds one exported set on disk and times relocate_to_sampling_mode over it. ExportedSet first
// writes the .KMP files and the root script, then a .PCG whose zones and wave steps refer to those
// multisamples by number and by the field of this bank. The same BANK value goes into the script
// and into that field, which is what ties the two halves together. The set is built once and keeps
// the original .PCG bytes in memory, so each run can start from the same file.
const std::string BANK = "3f2b8c1e-5d4a-4b6c-9e8f-0a1b2c3d4e5f";
constexpr int RELOCATED_MULTISAMPLES = 1000;
constexpr int SAMPLES_PER_RELOCATED_MULTISAMPLE = 4;

struct ExportedSet {
    ExportedSet() {
        sample_dir = dir / "SET";
        std::vector<std::string> lines{"#KORG Script Version 1.0", "#uuid:" + BANK};
        for (int ms = 1; ms <= RELOCATED_MULTISAMPLES; ++ms) {
            std::vector<std::string> ksfs;
            for (int s = 0; s < SAMPLES_PER_RELOCATED_MULTISAMPLE; ++s) {
                // Multisample 12 gets MS120.KSF to MS123.KSF. Multiplying by 10 keeps the names
                // unique only up to ten samples each; with eleven, the last one of multisample 1
                // would be MS20.KSF, the first of multisample 2. The constructor writes just the
                // .KMP files; the .KSF names appear in them and in the script.
                ksfs.push_back("MS" + std::to_string(ms * 10 + s) + ".KSF");
                lines.push_back("MS" + std::to_string(ms) + "/" + ksfs.back());
            }
            const std::string name = "MS" + std::to_string(ms) + ".KMP";
            testkit::write_file(sample_dir / name,
                                testkit::kmp_bytes(testkit::kmp_for_samples(ksfs, static_cast<std::uint32_t>(ms))));
            lines.push_back("#>User.0.2." + name);
        }
        ksc = dir / "SET.KSC";
        testkit::write_file(ksc, testkit::ksc_text(lines));

        // Takes the first of the fields given for this bank, so the result must not be empty.
        // Every zone and step below that plays a multisample carries this one field.
        const MultisampleField own = *own_bank_fields(BANK).begin();
        const Bytes field(own.begin(), own.end());
        PcgFixture set(PcgModel::Duderu);
        auto& lists = set.sbk1(8);
        for (int bank = 0; bank < 8; ++bank) {
            auto& programs = set.program_bank(PcgIdentity::user(static_cast<std::uint8_t>(bank)));
            for (int slot = 0; slot < 128; ++slot) {
                testkit::PcgProgramRecord record;
                record.name = "Sound " + std::to_string(bank) + "/" + std::to_string(slot);
                record.mode_byte = 1;
                for (int zone = 0; zone < 16; ++zone) {
                    // Runs through the multisamples in order and wraps, counting from 1 like the
                    // loop that wrote them. Bank 1, slot 2, zone 3 gives 2048 + 32 + 3 = 2083, so
                    // multisample 84. The 16,384 zones pass over all 1,000 numbers about 16 times.
                    const int ms = 1 + (bank * 128 * 16 + slot * 16 + zone) % RELOCATED_MULTISAMPLES;
                    // The first zone of every eighth Program plays a Wave Sequence instead.
                    const bool wave = zone == 0 && slot % 8 == 0;
                    // The 16 zones form two groups of eight: zone 11 is entered as 2 and 3. The
                    // third value, the field and the number have to change together, since the
                    // number counts Wave Sequences from 0 in one case and multisamples from 1 in
                    // the other.
                    record.hd1_zones.push_back({zone < 8 ? 1 : 2, zone % 8, static_cast<std::uint8_t>(wave ? 2 : 1),
                                                wave ? testkit::pcg_numbered_bank_field(0) : field,
                                                static_cast<std::uint16_t>(wave ? slot / 8 % 32 : ms)});
                }
                programs.object(static_cast<std::size_t>(slot), testkit::pcg_program_record(PcgModel::Duderu, record));
                // Each Program bank fills the Set List of the same index, slot for slot: list 3,
                // slot 5 points to bank 20, patch 5.
                lists.slot(static_cast<std::size_t>(bank), static_cast<std::size_t>(slot),
                           {.name = "Slot", .type = 1, .bank = 17 + bank, .patch = slot});
            }
        }
        auto& waves = set.wave_sequence_bank(PcgIdentity::internal(0)).count(32);
        for (int number = 0; number < 32; ++number) {
            std::vector<testkit::PcgWaveStep> steps;
            // The steps continue from one sequence to the next: sequence 20 starts at 1 + 1280 %
            // 1000 = 281. The 2,048 steps together reach every multisample.
            for (int step = 0; step < 64; ++step)
                steps.push_back({step, field, static_cast<std::uint16_t>(1 + (number * 64 + step) % RELOCATED_MULTISAMPLES)});
            waves.record(static_cast<std::size_t>(number), testkit::pcg_wave_sequence_record("Wave", 63, steps));
        }
        pcg = set.write(dir / "SET.PCG");
        original = read_file_bytes(pcg);
    }
    testkit::TempDir dir;
    fs::path sample_dir;
    fs::path ksc;
    fs::path pcg;
    Bytes original;
};

void BM_SamplingRelocation(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count; the set is then built only once.
    static const ExportedSet set;
    const Dir folder = open_named_folder(set.pcg.parent_path());
    for (auto _ : state) {
        state.PauseTiming();
        // Only the .PCG is restored; the script and the .KMP files stay as first written. Anything
        // else the relocation came to change would have to be put back here too.
        write_file_atomic(set.pcg, set.original, false);
        state.ResumeTiming();
        RelocationReport report = relocate_to_sampling_mode(folder, set.pcg.filename(), set.ksc.filename(), set.sample_dir.filename(), {});
        // Stops the benchmark when a run found no work, which would otherwise show up as a very
        // good time.
        if (report.zones_relocated == 0) state.SkipWithError("nothing was relocated");
        benchmark::DoNotOptimize(report);
    }
    state.counters["multisamples"] = RELOCATED_MULTISAMPLES;
    state.counters["samples"] = RELOCATED_MULTISAMPLES * SAMPLES_PER_RELOCATED_MULTISAMPLE;
}
BENCHMARK(BM_SamplingRelocation)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
