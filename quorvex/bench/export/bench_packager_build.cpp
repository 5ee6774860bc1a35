// A whole export: two NAUTILUS sets that play their own User Sample Banks, 300 MB of samples
// between them (1,200 × 256 KiB .KSF files in 60 .KMP folders), imported and 100 of their sounds
// placed as the app does. Packager::build is compared, in the same run, with the same copy
// routine over the same sample files (plain, and made durable by an fsync of each file and folder)
// and with `cp -r` of the two sets (plain, and made durable so, as the builder makes its package
// durable: target, build() within 1.0× of it); a dry run of the same project stands alone (target:
// under 0.5 s). Between rounds what the last one wrote is settled through its own files, never
// by syncing the whole disk. `OnExfat`: the build and its synced `cp -r` onto an exFAT image
// through FUSE, as onto a USB stick, the sets still on the system's disk. `BuildBesideCpRSynced`:
// the build and its synced `cp -r` taking turns round by round, their ratio printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/package/packager.hpp"
#include "parsers/chunk_reader.hpp"
#include "files/named/named_places.hpp"
#include "parsers/set_files.hpp"
#include "files/identity/file_answers.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"
#include "service/donors/donor_import.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/placement/placement.hpp"
#include "service/setstate/set_state.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/recorded_folder.hpp"
#include "exfat_image.hpp"
#include "median.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr int SETS = 2;
constexpr int MULTISAMPLES_PER_SET = 30;
constexpr int SAMPLES_PER_MULTISAMPLE = 20;
constexpr int SOUNDS_PER_SET = 50;
constexpr std::size_t SAMPLE_FRAMES = 128 * 1024;  // 256 KiB of 16-bit audio

// The fixture numbers sample i of multisample n 8n + i; multisamples three apart keep the twenty
// samples of each apart from the next one's.
std::uint16_t multisample_number(int index) { return static_cast<std::uint16_t>(3 * index + 1); }

// Program i + 1 plays multisample i mod 30 of the set's own bank, from Set List 000 slot i, so
// the 50 sounds together need every sample file of the set.
std::string set_pcg(int set, std::string_view uuid) {
    PcgFixture pcg(PcgModel::Nautilus);
    // Init Programs around the sounds and a second bank of them, as a saved set has: the new set's
    // emptied base, made from either set, has room for all 100 sounds.
    auto& bank = pcg.program_bank(PcgIdentity::user(0)).count(128);
    for (std::size_t slot = 0; slot < 128; ++slot)
        if (slot == 0 || slot > SOUNDS_PER_SET) bank.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
    auto& spare = pcg.program_bank(PcgIdentity::user(1)).count(128);
    for (std::size_t slot = 0; slot < 128; ++slot) spare.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
    std::vector<std::string> names;
    for (int sound = 0; sound < SOUNDS_PER_SET; ++sound) {
        names.push_back("Set" + std::to_string(set) + " Sound " + std::to_string(sound));
        testkit::PcgProgramRecord record{.name = names.back(), .mode_byte = 1,
                                         .fill_seed = static_cast<std::uint8_t>(sound + 1)};
        record.hd1_zones.push_back({1, 0, 1, testkit::pcg_user_bank_field(uuid),
                                    multisample_number(sound % MULTISAMPLES_PER_SET)});
        // Its other zones empty: the fill pattern there would read as zones of some other bank.
        for (int oscillator = 1; oscillator <= 2; ++oscillator)
            for (int zone = oscillator == 1 ? 1 : 0; zone < 8; ++zone)
                record.hd1_zones.push_back({oscillator, zone, 1, Bytes(16, 0), 0});
        bank.object(static_cast<std::size_t>(sound + 1), testkit::pcg_program_record(PcgModel::Nautilus, record));
    }
    pcg.combination_bank(PcgIdentity::user(0)).count(4);
    pcg.sdb1(1).list_name(0, "Gig");
    const int p = testkit::first_program_bank(pcg.bytes());
    auto& lists = pcg.sbk1(1).list_name(0, "Gig");
    for (int sound = 0; sound < SOUNDS_PER_SET; ++sound)
        lists.slot(0, sound, {.name = names[static_cast<std::size_t>(sound)], .bank = p, .patch = sound + 1});
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

struct World : testkit::ServiceRig {
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    DonorImport importer{host(), state()};
    Placement placement{host(), state(), sounds, set_state};
    std::vector<fs::path> sample_files;

    World() {
        // The user's sets have stood on disk for a while; files written a moment ago are hashed
        // anew on every look, which would time the fixture, not the builder.
        file_answers_detail::age_files(std::chrono::hours(1));
        const char* uuids[SETS] = {"11111111-2222-4333-8444-555555555555", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"};
        set_state.on_plexa_set_device(Json::object({{"device", "nautilus"}}));
        for (int set = 0; set < SETS; ++set) {
            std::vector<testkit::BankedMultisample> multisamples;
            for (int index = 0; index < MULTISAMPLES_PER_SET; ++index) {
                const int number = multisample_number(index);
                testkit::BankedMultisample multisample{.number = number,
                                                       .kmp_name = "Set" + std::to_string(set) + "_" + zero_padded(number) + ".KMP",
                                                       .label = "Multi " + std::to_string(number),
                                                       .audio_step = 997 + 61 * set,
                                                       .frames = SAMPLE_FRAMES - 64};
                for (int sample = 0; sample < SAMPLES_PER_MULTISAMPLE; ++sample)
                    multisample.samples.push_back("S" + std::to_string(set) + "M" + std::to_string(number) + "_" +
                                                  std::to_string(sample) + ".KSF");
                multisamples.push_back(std::move(multisample));
            }
            const testkit::SetFolder folder = testkit::banked_donor_set(
                temp / "sets", "SET" + std::to_string(set), uuids[set], multisamples, set_pcg(set, uuids[set]));
            sample_files.insert(sample_files.end(), folder.kmp_files.begin(), folder.kmp_files.end());
            sample_files.insert(sample_files.end(), folder.ksf_files.begin(), folder.ksf_files.end());
            const Json imported = importer.on_donor_import(Json::object({{"path", folder.root.string()}}));
            for (int sound = 0; sound < SOUNDS_PER_SET; ++sound)
                placement.on_plexa_place(Json::object({{"packageId", imported["packageId"]},
                                                       {"setListIndex", 0},
                                                       {"slotIndex", sound},
                                                       {"targetSlot", set * SOUNDS_PER_SET + sound}}));
        }
        fs::create_directories(temp / "out");
    }

    // Into `out` (temp/out when none is given).
    BuildResult build(bool dry_run, const fs::path& out = {}) {
        // The sets' folders held as the engine holds them for a request: each file is opened
        // beneath its set's folder, not by walking the set's path afresh.
        std::vector<SetFolderScope::Root> roots;
        for (const DonorRecord& donor : project().donor_records)
            roots.push_back({donor.root_path, imported_folder_of(donor.set_layout), false, donor.id});
        const SetFolderScope held(std::move(roots));
        Packager packager(project(), PackagerEnv{data(), nullptr, "bench", nullptr});
        BuildRequest request;
        request.output_dir = std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(fs::canonical(out.empty() ? temp / "out" : out)));
        request.naming = name_package("Gig", project().project_name);
        request.dry_run = dry_run;
        return packager.build(request);
    }
};

World& world() {
    static World made;
    return made;
}

void clear(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// Every file and folder below `folder` and the folder itself on the disk, each flushed by its own
// descriptor.
void flush_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) throw std::runtime_error("cannot open " + folder.string());
    Dir(std::move(fd), folder).flush_all();
}

// The exFAT image the builds and copies `OnExfat` write onto, through FUSE as a USB stick is
// (the sets stay on the system's disk); made once for the run.
bench::ExfatImage& exfat_stick() {
    static bench::ExfatImage made("2G");
    return made;
}

// The package's folder: on the system's disk, or on the exFAT image; none (the benchmark skipped)
// when no image can be mounted here.
std::optional<fs::path> output_root(benchmark::State& state, World& w, bool on_exfat, const char* name) {
    if (!on_exfat) return w.temp / name;
    if (!exfat_stick().missing().empty()) {
        state.SkipWithError(exfat_stick().missing().c_str());
        return std::nullopt;
    }
    return exfat_stick().root() / name;
}

// Empties `out` and settles the fixture and what the last round left on the disk, by their own
// files: a round starts on a settled disk.
void settle_for_round(World& w, const fs::path& out, bool on_exfat) {
    clear(out);
    flush_folder(w.temp.path());
    if (on_exfat) flush_folder(exfat_stick().root());
}

// Why the build is no measure (blocked, or its package not passed); empty when it is one.
std::string build_fault(const BuildResult& result) {
    if (result.blocking_errors && !result.blocking_errors->empty()) return "blocked: " + result.blocking_errors->front();
    if (result.validation.value("status", std::string()) != "Passed") return "validation: " + dump_json(result.validation);
    return {};
}

void build_into(benchmark::State& state, bool on_exfat) {
    World& w = world();
    const std::optional<fs::path> out = output_root(state, w, on_exfat, "out");
    if (!out) return;
    for (auto _ : state) {
        state.PauseTiming();
        settle_for_round(w, *out, on_exfat);
        state.ResumeTiming();
        const BuildResult result = w.build(false, *out);
        state.counters["files"] = static_cast<double>(result.copied.size());
        if (const std::string fault = build_fault(result); !fault.empty()) {
            state.SkipWithError(fault.c_str());
            break;
        }
    }
}
void BM_Build(benchmark::State& state) { build_into(state, false); }
// The CPU column counts every thread of the process: the builder copies with a pool of workers.
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
void BM_BuildOnExfat(benchmark::State& state) { build_into(state, true); }
BENCHMARK(BM_BuildOnExfat)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// Every sample file of the sets into `out`, one folder per multisample, by the builder's copy.
void copy_samples(World& w, const fs::path& out) {
    PackageFileSystem files;
    const Dir into = open_named_folder(out, {.make = true});
    for (std::size_t index = 0; index < w.sample_files.size(); ++index) {
        const fs::path folder = std::to_string(index / SAMPLES_PER_MULTISAMPLE);
        if (index % SAMPLES_PER_MULTISAMPLE == 0) fs::create_directories(out / folder);
        files.copy_file(copy_source(SetRef{}, w.sample_files[index]), into, folder / w.sample_files[index].filename());
    }
}

void BM_SameCopyRoutine(benchmark::State& state) {
    World& w = world();
    const fs::path out = w.temp / "plain";
    for (auto _ : state) {
        state.PauseTiming();
        clear(out);
        state.ResumeTiming();
        copy_samples(w, out);
    }
}
BENCHMARK(BM_SameCopyRoutine)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// The same copy made durable as the builder makes its package before it swaps it into place.
void BM_SameCopyRoutineSynced(benchmark::State& state) {
    World& w = world();
    const fs::path out = w.temp / "plain";
    for (auto _ : state) {
        state.PauseTiming();
        clear(out);
        flush_folder(w.temp.path());
        state.ResumeTiming();
        copy_samples(w, out);
        flush_folder(out);
    }
}
BENCHMARK(BM_SameCopyRoutineSynced)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// Seconds of CPU the finished child processes used so far: `cp` runs in a child, whose time the
// benchmark's own CPU column does not see.
double children_cpu_seconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// `cp -r` of the two sets into `out`; false when it failed.
bool copy_sets(World& w, const fs::path& out) {
    const std::string command = "cp -r '" + (w.temp / "sets").string() + "' '" + out.string() + "/'";
    return std::system(command.c_str()) == 0;
}

// `cp -r` of the two sets, made durable when `synced` by an fsync of each file and folder it made:
// the synced run is what build() is held against, since the builder flushes its package so
// before the swap.
void cp_r(benchmark::State& state, bool synced, bool on_exfat = false) {
    World& w = world();
    const std::optional<fs::path> root = output_root(state, w, on_exfat, "cp");
    if (!root) return;
    const fs::path& out = *root;
    double child_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (synced) settle_for_round(w, out, on_exfat);
        else clear(out);
        state.ResumeTiming();
        const double before = children_cpu_seconds();
        if (!copy_sets(w, out)) {
            state.SkipWithError("cp -r failed");
            break;
        }
        if (synced) flush_folder(out);
        child_cpu += children_cpu_seconds() - before;
    }
    state.counters["child_cpu_ms"] =
        benchmark::Counter(child_cpu * 1e3 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

void BM_CpR(benchmark::State& state) { cp_r(state, false); }
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CpRSynced(benchmark::State& state) { cp_r(state, true); }
BENCHMARK(BM_CpRSynced)->Unit(benchmark::kMillisecond)->Iterations(3);

// What BM_BuildOnExfat is held against.
void BM_CpRSyncedOnExfat(benchmark::State& state) { cp_r(state, true, true); }
BENCHMARK(BM_CpRSyncedOnExfat)->Unit(benchmark::kMillisecond)->Iterations(3);

// The build and its reference (`cp -r` made durable) taking turns, five rounds of each, each
// round on a settled disk: the machine and its disk are shared, and what they do meanwhile weighs
// on both halves of a round alike, where runs of one and then of the other minutes apart swung
// apart by two times and more. The medians of each and of the rounds' ratios (target: within
// 1.5x).
void build_beside_its_copy(benchmark::State& state, bool on_exfat) {
    World& w = world();
    const std::optional<fs::path> out = output_root(state, w, on_exfat, "out");
    const std::optional<fs::path> copy = output_root(state, w, on_exfat, "cp");
    if (!out || !copy) return;
    std::vector<double> builds, copies, ratios;
    const auto ms_since = [](std::chrono::steady_clock::time_point started) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            settle_for_round(w, *out, on_exfat);
            auto started = std::chrono::steady_clock::now();
            const BuildResult result = w.build(false, *out);
            builds.push_back(ms_since(started));
            if (const std::string fault = build_fault(result); !fault.empty()) {
                state.SkipWithError(fault.c_str());
                return;
            }
            settle_for_round(w, *copy, on_exfat);
            started = std::chrono::steady_clock::now();
            if (!copy_sets(w, *copy)) {
                state.SkipWithError("cp -r failed");
                return;
            }
            flush_folder(*copy);
            copies.push_back(ms_since(started));
            ratios.push_back(builds.back() / copies.back());
        }
        state.SetIterationTime(bench::median_of(builds) / 1e3);
    }
    clear(*copy);
    state.counters["build ms"] = bench::median_of(builds);
    state.counters["cp synced ms"] = bench::median_of(copies);
    state.counters["build/cp"] = bench::median_of(ratios);
}
void BM_BuildBesideCpRSynced(benchmark::State& state) { build_beside_its_copy(state, false); }
BENCHMARK(BM_BuildBesideCpRSynced)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
void BM_BuildBesideCpRSyncedOnExfat(benchmark::State& state) { build_beside_its_copy(state, true); }
BENCHMARK(BM_BuildBesideCpRSyncedOnExfat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_DryRun(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        const BuildResult result = w.build(true);
        state.counters["files"] = static_cast<double>(result.copied.size());
        if (result.blocking_errors && !result.blocking_errors->empty()) {
            state.SkipWithError(("blocked: " + result.blocking_errors->front()).c_str());
            break;
        }
    }
}
BENCHMARK(BM_DryRun)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
}  // namespace quorvex
