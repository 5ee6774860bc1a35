// The Set Inspector's requests on a set with a ~36 MB .PCG, 1,000 multisamples and 5,000 samples
// (targets, release build): doctor.scan under 1 s the first time (BM_DoctorScanCold) and under
// 60 ms repeated (BM_DoctorScanWarm); doctor.duplicates of that set and a copy of it under 2 s
// cold, within 1.5x a SHA-256 of all their sample bytes (BM_Sha256OfTheSamples), and under
// 150 ms repeated.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "samples/sample_set.hpp"
#include "service/doctor/doctor_service.hpp"
#include "service/donors/donor_library.hpp"
#include "service/edit/edit_my_set.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/samples/object_views.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "service/tidy/tidy_service.hpp"
#include "support/engine/service_rig.hpp"
#include "files/identity/file_answers.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "support/files/fixture_files.hpp"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;

// Times the scan and duplicates requests, cold and warm, against one shared rig that holds two
// donor records: a big generated set and a file-for-file copy of it. The rig is built once, and
// each benchmark makes its own DoctorService from it. Cold runs also drop the views kept for the
// package and make a new service in every iteration, while warm runs send one request before the
// loop and then repeat it. A plain hash pass over the sample files of both records gives the cold
// comparison its reference.
struct DoctorRig {
    testkit::ServiceRig rig;
    // Members are built in declaration order, and each from here on takes references to ones above
    // it, so moving a line up would bind a member that isn't constructed yet.
    PlacedSounds sounds{rig.state(), rig.host().log()};
    SetState set_state{rig.host(), rig.state(), sounds};
    DonorLibrary library{rig.host(), rig.state()};
    TidyService tidy{rig.host(), rig.state()};
    ObjectViews views{rig.host(), rig.state(), set_state, library};
    EditMySet edit{rig.host(), rig.state(), tidy, views};
    std::string package = "pkg-big";
    fs::path copy;

    DoctorRig() {
        const bench_sets::BigSet& set = bench_sets::big_set();
        copy = rig.temp / "COPY";
        if (!fs::exists(copy)) fs::copy(set.built.root, copy, fs::copy_options::recursive);
        file_answers_detail::age_files(std::chrono::hours(1));  // stamps settled, as on a user's disk
        DonorRecord donor = testkit::donor_record_for(set.built.root, "donor-big");
        donor.name = "BIG";
        // The same id goes out as packageId in the requests, which is how they name this record
        // rather than the copy.
        donor.set_layout["provenance_package_id"] = package;
        rig.project().donor_records.push_back(std::move(donor));
        DonorRecord twin = testkit::donor_record_for(copy, "donor-copy");
        twin.name = "COPY";
        twin.set_layout["provenance_package_id"] = "pkg-copy";
        rig.project().donor_records.push_back(std::move(twin));
        rig.project().output.target_device = "duderu";
        // Runs only once both records and the target device are in the project, so the rebuild
        // sees the two sets together.
        rig.state().sets().rebuild();
        rig.state().save();
    }
    // Only the DoctorService is new; tidy, edit and views are the rig's and keep their state
    // between calls.
    DoctorService fresh() { return DoctorService(rig.host(), rig.state(), tidy, edit, views); }
};

DoctorRig& doctor_rig() {
    // Google Benchmark may enter a benchmark function several times while it settles the iteration
    // count; the static keeps the costly setup to the first call, before any timed loop.
    static DoctorRig rig;
    return rig;
}

void BM_DoctorScanCold(benchmark::State& state) {
    DoctorRig& rig = doctor_rig();
    for (auto _ : state) {
        state.PauseTiming();
        // A new service alone would still meet the views kept by the shared rig, so they are
        // dropped too, with the clock stopped.
        rig.views.forget(rig.package);
        DoctorService doctor = rig.fresh();
        state.ResumeTiming();
        benchmark::DoNotOptimize(doctor.on_doctor_scan(Json{{"packageId", rig.package}}));
    }
}

void BM_DoctorScanWarm(benchmark::State& state) {
    DoctorRig& rig = doctor_rig();
    DoctorService doctor = rig.fresh();
    const Json request{{"packageId", rig.package}};
    // Warms the service and also supplies the reply for the counters, so measuring its size adds
    // nothing to the timed loop.
    const Json first = doctor.on_doctor_scan(request);
    for (auto _ : state) benchmark::DoNotOptimize(doctor.on_doctor_scan(request));
    state.counters["findings"] = static_cast<double>(first["findings"].size());
    state.counters["reply KB"] = static_cast<double>(first.dump().size()) / 1e3;
}

void BM_DoctorDuplicatesCold(benchmark::State& state) {
    DoctorRig& rig = doctor_rig();
    for (auto _ : state) {
        state.PauseTiming();
        rig.views.forget(rig.package);
        DoctorService doctor = rig.fresh();
        state.ResumeTiming();
        benchmark::DoNotOptimize(doctor.on_doctor_duplicates(Json{{"packageId", rig.package}, {"across", true}}));
    }
}

void BM_DoctorDuplicatesWarm(benchmark::State& state) {
    DoctorRig& rig = doctor_rig();
    DoctorService doctor = rig.fresh();
    const Json request{{"packageId", rig.package}, {"across", true}};
    doctor.on_doctor_duplicates(request);
    for (auto _ : state) benchmark::DoNotOptimize(doctor.on_doctor_duplicates(request));
}

// The yardstick of a cold comparison: every sample byte of both sets read and digested once.
void BM_Sha256OfTheSamples(benchmark::State& state) {
    DoctorRig& rig = doctor_rig();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // Reset on each pass so the counter reports one pass: three iterations over 40 MB show 40,
        // not 120.
        bytes = 0;
        for (const DonorRecord& donor : rig.rig.project().donor_records)
            for (const FileRecord& record : donor.ksf_files) {
                benchmark::DoNotOptimize(testkit::file_sha256(record.path));
                bytes += record.size;
            }
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

}  // namespace

BENCHMARK(BM_DoctorScanCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoctorScanWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoctorDuplicatesCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoctorDuplicatesWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256OfTheSamples)->Unit(benchmark::kMillisecond);
