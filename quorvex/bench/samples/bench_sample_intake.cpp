// samples.edit_markers in a My Samples library of 500 multisamples (5,000 samples, ~300 MB of
// audio), the refresh that follows it included (target, release build, warm): under 200 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/samples/sample_catalog.hpp"
#include "core/sets/scanner.hpp"
#include "service/donors/donor_import.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/project/project_state.hpp"
#include "service/donors/donor_library.hpp"
#include "service/samples/object_views.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/samples/sample_intake.hpp"
#include "service/setstate/set_state.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/identity/file_answers.hpp"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using testkit::PcgModel;

// The benchmarks name SOUND250/MS250003.KSF outright, so the library has to stay large enough to
// hold that sample.
constexpr int LIBRARY_SOUNDS = 500;
constexpr int ZONES_PER_SOUND = 10;
constexpr std::size_t FRAMES_PER_ZONE = 30'000;  // 60 KB a sample

// The user's set: four Program banks of Init Programs and a Set List.
std::string intake_bench_base() {
    testkit::PcgFixture pcg(PcgModel::Nautilus);
    // 4 banks of 128 slots give 512 Programs, all with the same Init record.
    for (std::uint8_t bank = 0; bank < 4; ++bank) {
        auto& programs = pcg.program_bank(testkit::PcgIdentity::user(bank)).count(128);
        for (std::size_t slot = 0; slot < 128; ++slot)
            programs.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
    }
    pcg.sbk1(1).list_name(0, "Mine");
    pcg.sdb1(1).list_name(0, "Mine");
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Members are built in the order they are declared, and each takes references to earlier ones, so
// the order has to stay: rig first, then the services, with intake after the import and views it
// uses.
struct IntakeRig {
    testkit::ServiceRig rig;
    PlacedSounds sounds{rig.state(), rig.host().log()};
    SetState set_state{rig.host(), rig.state(), sounds};
    DonorLibrary library{rig.host(), rig.state()};
    DonorImport import{rig.host(), rig.state()};
    ObjectViews views{rig.host(), rig.state(), set_state, library};
    SampleIntake intake{rig.host(), rig.state(), import, views};
    std::string package;

    IntakeRig() {
        // Intake is constructed from views, and views needs intake too, so this second half of the
        // link can be made only once both exist.
        views.wire_sample_intake(intake);
        // The user's own set is imported before the library is asked for; the packageId in that
        // answer names the library in the requests of the benchmarks.
        testkit::SetFolder own = testkit::piano_set_folder(rig.temp / "sets", "OWN", intake_bench_base());
        import.on_donor_import(Json{{"path", own.root.string()}});
        package = intake.on_samples_library(Json::object())["packageId"];
        SampleCatalog catalog = SampleCatalog::open(intake.library_root("nautilus"));
        // One list of zones serves all 500 multisamples, so the test audio is generated ten times
        // and not 5,000 times.
        std::vector<SampleSpec> zones;
        for (int z = 0; z < ZONES_PER_SOUND; ++z) {
            SampleSpec spec;
            spec.samples = testkit::test_audio(FRAMES_PER_ZONE, 97 + z);
            spec.rate = 48000;
            // Zones are an octave each, in rising order: zone 0 has root 0 and top 11, zone 9 has
            // root 108 and top 119, which keeps them within the MIDI keys 0 to 127.
            spec.root = 12 * z;
            spec.top = 12 * z + 11;
            zones.push_back(std::move(spec));
        }
        for (int n = 0; n < LIBRARY_SOUNDS; ++n) catalog.add_multisample("Sound " + std::to_string(n), zones);
        // The catalog was filled directly, not through requests to intake, so intake is told of
        // the new samples here, once for all of them.
        intake.refresh(catalog);
        file_answers_detail::age_files(std::chrono::hours(1));  // stamps settled, as on a user's disk
    }
};

// The rig is built on the first call and then shared by the benchmarks of this program. Each calls
// this before its loop, so the costly setup is not timed, but changes one benchmark makes are
// still there for the next.
IntakeRig& intake_rig() {
    static IntakeRig rig;
    return rig;
}

void BM_EditMarkersWarm(benchmark::State& state) {
    IntakeRig& rig = intake_rig();
    Json request{{"packageId", rig.package}, {"sample", "MY_SAMPLES/SOUND250/MS250003.KSF"}, {"start", 0}};
    // This untimed edit does the first-time work, so the loop measures warm edits.
    rig.intake.on_samples_edit_markers(request);
    int n = 0;
    for (auto _ : state) {
        // The start goes 0, 10, 0, 10, so from the second iteration on each request asks for a
        // different value than the one before.
        request["start"] = (n++ % 2) * 10;
        benchmark::DoNotOptimize(rig.intake.on_samples_edit_markers(request));
    }
}

// The parts of one edit, for finding where its time goes.
void BM_RefreshAlone(benchmark::State& state) {
    IntakeRig& rig = intake_rig();
    SampleCatalog catalog = SampleCatalog::open(rig.intake.library_root("nautilus"));
    // Only the one sample is named as changed, as after a marker edit; no edit is made here.
    for (auto _ : state) rig.intake.refresh(catalog, {catalog.sample_dir() / "SOUND250" / "MS250003.KSF"});
}

void BM_OpenRecord(benchmark::State& state) {
    IntakeRig& rig = intake_rig();
    for (auto _ : state) benchmark::DoNotOptimize(SampleCatalog::open(rig.intake.library_root("nautilus")));
}

void BM_DetailAfterRefresh(benchmark::State& state) {
    IntakeRig& rig = intake_rig();
    const Json request{{"packageId", rig.package}, {"sample", "MY_SAMPLES/SOUND250/MS250003.KSF"}};
    for (auto _ : state) {
        // Inside the loop on purpose: without it, later iterations could be answered from what an
        // earlier one left behind.
        rig.views.forget(rig.package);
        benchmark::DoNotOptimize(rig.views.on_sample_detail(request));
    }
}

void BM_SaveProject(benchmark::State& state) {
    IntakeRig& rig = intake_rig();
    for (auto _ : state) rig.rig.state().save();
}

void BM_RescanLibrary(benchmark::State& state) {
    IntakeRig& rig = intake_rig();
    // The package id comes from the rig's own library request, so the record looked up is the
    // library's; every iteration rescans that same record.
    DonorRecord* donor = rig.rig.state().sets().loaded_donor(rig.package);
    for (auto _ : state) scan_donor_record(*donor, ScanOptions{.parse_files = false});
}

}  // namespace

// Benchmarks run in the order registered here, so the marker edits come last and the others see
// the library as the rig built it. The fixed iteration counts also spare the trial runs the
// library would use to choose its own.
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RescanLibrary)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RefreshAlone)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenRecord)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DetailAfterRefresh)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EditMarkersWarm)->Unit(benchmark::kMillisecond)->Iterations(20);
