// The sample part of an export: two sets with 300 MB of samples (1,200 × 256 KiB .KSF files in 60
// .KMP folders), every file needed by a placed sound. The copy plan plus the copy is compared
// with the same copy routine over the same files and with `cp -r` of the two sets, measured in
// the same run (target: within 1.3× of both); the plan alone stands for a dry run (under 0.5 s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "core/package/packager.hpp"
#include "core/package/packager_samples.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Times the sample copy of an export against two baselines, and its planning step by itself.
// TwoSets writes the sets into a temp folder and fills a project with patches that list the files
// they need; plan() turns that project into a copy plan. The four benchmarks share one TwoSets
// through sets(), so they read the same source files and a change to it shifts every figure. The
// copying benchmarks each write to a folder of their own, emptied while the timer is paused.
constexpr int SETS = 2;
constexpr int FOLDERS_PER_SET = 30;
constexpr int SAMPLES_PER_FOLDER = 20;
constexpr std::size_t SAMPLE_FRAMES = 128 * 1024;  // 256 KiB of 16-bit audio

struct TwoSets {
    testkit::TempDir temp;
    Project project;

    TwoSets() {
        for (int set = 0; set < SETS; ++set) {
            testkit::SetFolderFixture fixture;
            fixture.name = "SET" + std::to_string(set);
            fixture.pcg_bytes = "PCG";
            for (int folder = 0; folder < FOLDERS_PER_SET; ++folder) {
                testkit::MultisampleFixture multisample;
                // The set number keeps .KMP names apart across sets, but the .KSF names below
                // repeat: both sets hold a K0_0.KSF, so a copy must not tell samples apart by file
                // name alone.
                multisample.kmp_name = "S" + std::to_string(set) + "M" + std::to_string(folder) + ".KMP";
                for (int sample = 0; sample < SAMPLES_PER_FOLDER; ++sample) {
                    testkit::KsfFixture ksf = testkit::plain_ksf(SAMPLE_FRAMES, "K" + std::to_string(sample));
                    // The last argument varies the audio from 997 to 1280 (997 + 61 + 203 + 19).
                    // It is not unique: in set 0, folder 0 sample 7 and folder 1 sample 0 both
                    // give 1004.
                    ksf.audio = testkit::test_audio(SAMPLE_FRAMES, 997 + set * 61 + folder * 7 + sample);
                    multisample.samples.emplace_back("K" + std::to_string(folder) + "_" + std::to_string(sample) + ".KSF",
                                                     std::move(ksf));
                }
                fixture.multisamples.push_back(std::move(multisample));
            }
            testkit::SetFolder folder = testkit::build_set_folder(temp / "sets", fixture);
            project.donor_records.push_back(testkit::donor_record_for(folder.root, fixture.name));
            // 50 placed sounds per set; together they need every sample file of the set.
            for (int sound = 0; sound < 50; ++sound) {
                PatchSelection patch;
                patch.id = fixture.name + "-" + std::to_string(sound);
                patch.name = patch.id;
                patch.donor_record_id = fixture.name;
                patch.target_slot = "001";
                // Deals the files out in strides of 50, one stride per sound. Of a set's 600 .KSF
                // files, sound 7 takes 7, 57, 107 and so on to 557, which is 12 files; of its 30
                // .KMP files, sounds 30 to 49 get none. The stride must equal the number of
                // sounds, or files are left out or listed twice.
                for (std::size_t i = static_cast<std::size_t>(sound); i < folder.kmp_files.size(); i += 50)
                    patch.required_file_paths.push_back(folder.kmp_files[i].string());
                for (std::size_t i = static_cast<std::size_t>(sound); i < folder.ksf_files.size(); i += 50)
                    patch.required_file_paths.push_back(folder.ksf_files[i].string());
                project.patches.push_back(std::move(patch));
            }
        }
    }

    SampleCopyPlan plan() const {
        std::vector<std::string> missing;
        return plan_sample_copies(project, required_sample_files(project, missing), "PKG");
    }
};

TwoSets& sets() {
    // Built on the first call, which each benchmark makes before its loop, so writing the sets is
    // never timed.
    static TwoSets world;
    return world;
}

void clear(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

void BM_PlanAndCopy(benchmark::State& state) {
    TwoSets& world = sets();
    const fs::path out = world.temp / "out";
    PackageFileSystem files;
    for (auto _ : state) {
        state.PauseTiming();
        clear(out);
        state.ResumeTiming();
        // Planned inside the timed part on purpose, unlike in BM_SameCopyRoutine, so the
        // difference between the two includes the cost of planning.
        const SampleCopyPlan plan = world.plan();
        benchmark::DoNotOptimize(copy_sample_files(files, plan, open_named_folder(out, {.make = true})));
    }
}
// The count is fixed because every iteration writes the full sample data; left open, the library
// would choose how often to repeat it.
BENCHMARK(BM_PlanAndCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SameCopyRoutine(benchmark::State& state) {
    TwoSets& world = sets();
    const SampleCopyPlan plan = world.plan();
    const fs::path out = world.temp / "plain";
    PackageFileSystem files;
    for (auto _ : state) {
        state.PauseTiming();
        clear(out);
        state.ResumeTiming();
        const Dir into = open_named_folder(out, {.make = true});
        std::size_t index = 0;
        for (const SampleCopy& copy : plan.copies) {
            if (!copy.ships) continue;
            // index counts shipped copies only, and a new folder starts at every twentieth. Copy
            // 47 goes to folder 40 (47 - 47 % 20), made when index was 40. If skipped copies were
            // counted too, a skip at 40 would leave 41 to 59 without their folder.
            if (index % SAMPLES_PER_FOLDER == 0) fs::create_directories(out / std::to_string(index));
            files.copy_file(copy_source(SetRef{}, copy.source), into,
                            fs::path(std::to_string(index - index % SAMPLES_PER_FOLDER)) / fs::path(copy.destination).filename());
            ++index;
        }
    }
}
BENCHMARK(BM_SameCopyRoutine)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CpR(benchmark::State& state) {
    TwoSets& world = sets();
    const fs::path out = world.temp / "cp";
    const std::string command = "cp -r '" + (world.temp / "sets").string() + "' '" + out.string() + "/'";
    for (auto _ : state) {
        state.PauseTiming();
        clear(out);
        state.ResumeTiming();
        // cp runs in a child process, so its work is missing from the CPU column; compare the real
        // time, which also includes starting the shell.
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp -r failed");
    }
}
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlanOnly(benchmark::State& state) {
    TwoSets& world = sets();
    for (auto _ : state) benchmark::DoNotOptimize(world.plan());
}
BENCHMARK(BM_PlanOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quorvex
