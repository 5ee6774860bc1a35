// Edit my set on a set with a ~36 MB .PCG, 1,000 multisamples, 5,000 samples and 20 changes
// (targets, release build): donor.edit_preview of one more change, warm, under 100 ms;
// donor.edit_save within 2x a cp of the bytes it writes (BM_CopyOfWhatTheSaveWrites), a later save
// (BM_EditSave) and the first of a session (BM_EditSaveFirst); beside it,
// the same cp with each file flushed (BM_CopyThenFsyncOfEachFile), as the save flushes its files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "samples/sample_set.hpp"
#include "service/context/dispatcher.hpp"
#include "service/donors/donor_library.hpp"
#include "service/edit/edit_my_set.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/samples/object_views.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "service/tidy/tidy_service.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/service_rig.hpp"
#include "files/identity/file_answers.hpp"
#include "files/held/unique_fd.hpp"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;

Json edit_rename(int bank, int slot, const std::string& name) {
    return Json{{"op", Json{{"type", "renameObject"},
                            {"params", Json{{"item", Json{{"kind", "Program"}, {"bank", bank}, {"slot", slot}}},
                                            {"name", name}}}}}};
}

struct EditRig {
    testkit::ServiceRig rig;
    PlacedSounds sounds{rig.state(), rig.host().log()};
    SetState set_state{rig.host(), rig.state(), sounds};
    DonorLibrary library{rig.host(), rig.state()};
    TidyService tidy{rig.host(), rig.state()};
    ObjectViews views{rig.host(), rig.state(), set_state, library};
    EditMySet edit{rig.host(), rig.state(), tidy, views};
    Dispatcher table;
    std::string package = "pkg-big";

    EditRig() {
        const bench_sets::BigSet& set = bench_sets::big_set();
        file_answers_detail::age_files(std::chrono::hours(1));  // stamps settled, as on a user's disk
        DonorRecord donor = testkit::donor_record_for(set.built.root, "donor-big");
        donor.name = "BIG";
        donor.set_layout["provenance_package_id"] = package;
        rig.project().donor_records.push_back(std::move(donor));
        rig.project().output.target_device = "duderu";
        rig.state().sets().rebuild();
        rig.state().save();
        edit.bind_handlers(table);
        edit.on_donor_edit_open(Json{{"packageId", package}});
        // Program bank 17 is USER-A in this set's layout.
        for (int n = 0; n < 18; ++n) edit.on_donor_edit_apply(edit_rename(17, n, "Changed " + std::to_string(n)));
        edit.on_donor_edit_apply(
            Json{{"op", Json{{"type", "renameMultisample"}, {"params", Json{{"multisample", "BIG/M0001.KMP"}, {"name", "Soft"}}}}}});
        edit.on_donor_edit_apply(
            Json{{"op", Json{{"type", "renameMultisample"}, {"params", Json{{"multisample", "BIG/M0002.KMP"}, {"name", "Warm"}}}}}});
    }
};

EditRig& edit_rig() {
    static EditRig rig;
    return rig;
}

void BM_EditPreviewWarm(benchmark::State& state) {
    EditRig& rig = edit_rig();
    const Json request = edit_rename(17, 40, "One more");
    rig.edit.on_donor_edit_preview(request);
    for (auto _ : state) benchmark::DoNotOptimize(rig.edit.on_donor_edit_preview(request));
    state.counters["changes"] = static_cast<double>(rig.edit.on_donor_edit_list(Json::object())["ops"].size());
}

// A save after another save (or a compare) of the same set: what was worked out from the set's
// files as saved is kept.
void BM_EditSave(benchmark::State& state) {
    EditRig& rig = edit_rig();
    int n = 0;
    for (auto _ : state) {
        const fs::path folder = rig.rig.temp / ("saved-" + std::to_string(n++));
        benchmark::DoNotOptimize(rig.edit.on_donor_edit_save(Json{{"folder", folder.string()}}));
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}

// The first save of a session: a new edit service, so only the tidy service's kept state helps.
void BM_EditSaveFirst(benchmark::State& state) {
    EditRig& rig = edit_rig();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<EditMySet>(rig.rig.host(), rig.rig.state(), rig.tidy, rig.views);
        const fs::path folder = rig.rig.temp / ("first-" + std::to_string(n++));
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->on_donor_edit_save(Json{{"folder", folder.string()}}));
        state.PauseTiming();
        fs::remove_all(folder);
        fresh.reset();
        state.ResumeTiming();
    }
}

// cp -r of one saved copy: every file read and written anew, synced (flushed to disk, as the
// save does) or not.
void copy_what_the_save_writes(benchmark::State& state, bool synced) {
    EditRig& rig = edit_rig();
    const fs::path saved = rig.rig.temp / "yardstick";
    if (!fs::exists(saved)) rig.edit.on_donor_edit_save(Json{{"folder", saved.string()}});
    std::int64_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        const fs::path copy = rig.rig.temp / ((synced ? "synced-" : "copied-") + std::to_string(n++));
        bytes = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(saved)) {
            const fs::path to = copy / entry.path().lexically_relative(saved);
            if (entry.is_directory()) {
                fs::create_directories(to);
                continue;
            }
            fs::create_directories(to.parent_path());
            const Bytes data = read_file_bytes(entry.path());
            write_file_atomic(to, ByteView(data), synced);
            bytes += static_cast<std::int64_t>(data.size());
        }
        state.PauseTiming();
        fs::remove_all(copy);
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_CopyOfWhatTheSaveWrites(benchmark::State& state) { copy_what_the_save_writes(state, false); }
void BM_CopyThenFsyncOfEachFile(benchmark::State& state) { copy_what_the_save_writes(state, true); }

}  // namespace

BENCHMARK(BM_EditPreviewWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditSaveFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOfWhatTheSaveWrites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyThenFsyncOfEachFile)->Unit(benchmark::kMillisecond);
