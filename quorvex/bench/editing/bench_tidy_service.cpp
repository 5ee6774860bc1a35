// The tidy service on a whole DUDERU save of about 35 MB imported as a set (targets: a fifth change
// previewed on top of four kept ones within 1.5x the same preview of the set without changes;
// donor.tidy_save within 4x a plain copy of the .PCG to the same disk: read, write, fsync).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "full_save.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/project/project_state.hpp"
#include "service/tidy/tidy_service.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/identity/file_answers.hpp"
#include "files/held/unique_fd.hpp"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;

Json rename_op(int slot, const std::string& name) {
    return Json{{"type", "renameObject"},
                {"params", Json{{"item", Json{{"kind", "Program"}, {"bank", bench_sets::FULL_SAVE_USER_A}, {"slot", slot}}},
                                {"name", name}}}};
}

// Two imports of the same save: one with four changes applied, one without any.
struct TidyRig {
    testkit::ServiceRig rig;
    TidyService tidy{rig.host(), rig.state()};
    std::string changed;
    std::string plain;
    testkit::SetFolder changed_folder;

    TidyRig() {
        // The sets' files were just written: let their stamps count as settled, as on a user's disk.
        file_answers_detail::age_files(std::chrono::hours(1));
        const Bytes& save = bench_sets::whole_save();
        for (const char* name : {"CHANGED", "PLAIN"}) {
            testkit::SetFolderFixture fixture;
            fixture.name = name;
            fixture.pcg_bytes.assign(save.begin(), save.end());
            const testkit::SetFolder folder = testkit::build_set_folder(rig.temp / "sets", fixture);
            DonorRecord donor = testkit::donor_record_for(folder.root, std::string("donor-") + name);
            donor.name = name;
            const std::string package = std::string("pkg-") + name;
            donor.set_layout["provenance_package_id"] = package;
            rig.project().donor_records.push_back(std::move(donor));
            (std::string_view(name) == "CHANGED" ? changed : plain) = package;
            if (std::string_view(name) == "CHANGED") changed_folder = folder;
        }
        rig.state().sets().rebuild();
        rig.project().edit_set = changed;  // renames are Edit my set changes
        rig.state().save();
        for (int n = 0; n < 4; ++n)
            tidy.on_donor_tidy_apply(Json{{"packageId", changed}, {"op", rename_op(n + 2, "Renamed " + std::to_string(n))}});
    }
};

TidyRig& tidy_rig() {
    static TidyRig rig;
    return rig;
}

void BM_PreviewWithoutChanges(benchmark::State& state) {
    TidyRig& rig = tidy_rig();
    const Json request{{"packageId", rig.plain}, {"op", rename_op(10, "Fifth")}};
    rig.rig.project().edit_set = rig.plain;
    rig.tidy.on_donor_tidy_preview(request);  // the set's state kept once
    for (auto _ : state) benchmark::DoNotOptimize(rig.tidy.on_donor_tidy_preview(request));
}

void BM_PreviewAFifthChangeFromTheKeptState(benchmark::State& state) {
    TidyRig& rig = tidy_rig();
    const Json request{{"packageId", rig.changed}, {"op", rename_op(10, "Fifth")}};
    rig.rig.project().edit_set = rig.changed;
    rig.tidy.on_donor_tidy_preview(request);
    for (auto _ : state) benchmark::DoNotOptimize(rig.tidy.on_donor_tidy_preview(request));
}

void BM_PlainCopyOfThePcg(benchmark::State& state) {
    TidyRig& rig = tidy_rig();
    const fs::path target = rig.rig.temp / "copy.PCG";
    for (auto _ : state) {
        const Bytes bytes = read_file_bytes(rig.changed_folder.pcg);
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
            state.SkipWithError("the copy could not be written");
        if (fd >= 0) ::close(fd);
    }
}

void BM_TidySave(benchmark::State& state) {
    TidyRig& rig = tidy_rig();
    int n = 0;
    // A first save keeps the set's state after its changes, as a preview of them does.
    rig.tidy.on_donor_tidy_save(Json{{"packageId", rig.changed}, {"folder", (rig.rig.temp / "saved-first").string()}});
    fs::remove_all(rig.rig.temp / "saved-first");
    for (auto _ : state) {
        const fs::path folder = rig.rig.temp / ("saved-" + std::to_string(n++));
        benchmark::DoNotOptimize(rig.tidy.on_donor_tidy_save(Json{{"packageId", rig.changed}, {"folder", folder.string()}}));
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_PreviewWithoutChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewAFifthChangeFromTheKeptState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyOfThePcg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidySave)->Unit(benchmark::kMillisecond);
