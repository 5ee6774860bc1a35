// Browsing a large imported set (target: under 300 ms cold in a release build): donor.programs and
// donor.setlists of a set with a ~30 MB .PCG and 5,000 sample files (50 user multisamples of 99
// samples each, declared in the set's UserBank script). Cold: the .PCG has a new modification
// time, so its inventory and slot states are worked out again; warm: the same request again.
#include <benchmark/benchmark.h>

#include <chrono>

#include "service/context/host_context.hpp"
#include "service/donors/donor_import.hpp"
#include "service/donors/donor_library.hpp"
#include "service/project/project_state.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Imports one large set through the engine's own services, then times two browse requests on it.
// Browser writes the set, opens the owner session, runs the import once and keeps the returned
// packageId as the parameters of every request. run() holds the shared loop: it takes the request
// as a member pointer and, for a cold round, gives the .PCG a new time stamp first. All four
// benchmarks use the same Browser, so whatever the engine keeps from one carries over to the next.
constexpr std::string_view UUID = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";

struct Browser final : ProjectEvents {
    Browser() {
        testkit::SetFolderFixture fixture;
        fixture.name = "BIG";
        const Bytes& bytes = testkit::large_duderu_pcg();
        fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
        std::vector<std::string> userbank{"#KORG Script Version 1.0"};
        for (int multi = 1; multi <= 50; ++multi) {
            std::string digits = std::to_string(multi);
            // Pads to three digits, so 7 becomes 007. Numbers must stay below 1000: with four
            // digits the unsigned subtraction wraps round and insert throws.
            digits.insert(0, 3 - digits.size(), '0');
            testkit::MultisampleFixture multisample;
            multisample.kmp_name = "MS" + digits + ".KMP";
            // Starting at 100 keeps the sample numbers three digits wide, 100 to 198. The samples
            // are tiny because the number of files matters here, not their audio.
            for (int zone = 0; zone < 99; ++zone)
                multisample.samples.emplace_back("S" + digits + "_" + std::to_string(100 + zone) + ".KSF",
                                                 testkit::plain_ksf(4));
            fixture.multisamples.push_back(std::move(multisample));
            // Declares the multisample under the same number its .KMP name carries, so the two
            // must keep the same count.
            userbank.push_back(testkit::userbank_declaration(UUID, multi, "Pad " + digits));
        }
        fixture.userbank_ksc_lines = userbank;
        const testkit::SetFolder built = testkit::build_set_folder(sets.path(), fixture);
        pcg = built.pcg;
        testkit::open_owner_session(host);
        params = Json::object({{"packageId", import.on_donor_import(Json::object({{"path", built.root.string()}}))
                                                 ["packageId"]}});
    }
    Json state_report(const Json&) override { return Json::object(); }
    void project_replaced(ProjectReplaced) override {}

    testkit::TempDir sets;
    testkit::TempDir data;
    fs::path pcg;
    // The order of these members matters: host needs the data folder, state needs host, and import
    // and library need both. Their initialisers run before the constructor body, which already
    // uses host and import.
    HostContext host{data.path() / "data"};
    ProjectState state{host, *this};
    DonorImport import{host, state};
    DonorLibrary library{host, state};
    Json params;
};

Browser& browser() {
    static Browser instance;
    return instance;
}

void run(benchmark::State& state, Json (DonorLibrary::*request)(const Json&), bool cold) {
    Browser& b = browser();
    int round = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            // The stamp is two hours back plus one second per round. The added second keeps rounds
            // apart even where they are quick and the file system stores coarse times.
            fs::last_write_time(b.pcg, fs::file_time_type::clock::now() - std::chrono::hours(2) +
                                           std::chrono::seconds(++round));
            state.ResumeTiming();
        }
        // The brackets are needed, because a call binds tighter than the member pointer operator.
        Json reply = (b.library.*request)(b.params);
        benchmark::DoNotOptimize(reply);
    }
    state.counters["PCG MB"] = static_cast<double>(testkit::large_duderu_pcg().size()) / 1e6;
}

void BM_ProgramsCold(benchmark::State& state) { run(state, &DonorLibrary::on_donor_programs, true); }
void BM_ProgramsWarm(benchmark::State& state) { run(state, &DonorLibrary::on_donor_programs, false); }
void BM_SetListsCold(benchmark::State& state) { run(state, &DonorLibrary::on_donor_setlists, true); }
void BM_SetListsWarm(benchmark::State& state) { run(state, &DonorLibrary::on_donor_setlists, false); }
// Benchmarks run in the order registered here, so each warm one follows the cold one for the same
// request and finds the .PCG unchanged since. Keep the pairs in this order. Real time is reported
// so that waiting on files counts.
BENCHMARK(BM_ProgramsCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ProgramsWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SetListsCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SetListsWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quorvex
