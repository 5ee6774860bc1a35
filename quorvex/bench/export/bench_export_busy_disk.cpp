// What an export waits for before its package takes its name, on the real engine_host over its
// standard streams (targets: an export while another program writes large files to the same
// file system without syncing them within 1.25x the same export on a quiet disk; the session's
// first export within 1.5x a later one; a later export on a quiet disk within 1.5x its reference,
// on the system's disk and on an exFAT image through FUSE; one whole export request, a session's
// first, within 2x its reference).
// The set: the ~30 MB DUDERU set of the speed runs, its
// Set List 006 (64 Programs) placed; the package is its .PCG, scripts, guide and reports. One
// request is timed for a musician's own set too, whose package brings its samples (a few dozen
// files, 10.6 MB). The
// writer, on a thread of its own, writes a 600 MB file a megabyte at a time without syncing,
// removes it and writes it again until told to stop (a minute at most), as a recording or a
// download beside the export would; a second one also hands its bytes to the disk as it goes,
// which then writes them all the while (figures "written:", for what a disk busy writing costs).
// Beside each figure stands its reference: the package's files copied with an fsync of each file
// and folder, quiet and beside the writer alike. The machine is shared, so the ratios within one
// run are what counts. Needs engine_host built; the data, temporary and output folders are on the
// file system of the system's temporary folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine_session.hpp"
#include "exfat_image.hpp"
#include "median.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/file_answers.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_writes.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PLACED_SET_LIST = 6;
constexpr std::size_t WRITER_FILE_BYTES = std::size_t{600} << 20;
constexpr auto WRITER_LONGEST = std::chrono::seconds(60);

double ms_since(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

using bench::median_of;

// A set folder made by `build` below a temporary folder, settled, as a musician's sets are, and on
// the disk: a quiet disk is quiet. Its own files only, each by its descriptor.
struct SettledSet {
    explicit SettledSet(const std::function<fs::path(const fs::path&)>& build) : root(build(dir.path())) {
        std::this_thread::sleep_for(FILE_SETTLE_TIME + std::chrono::milliseconds(500));
        UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!folder.valid()) throw std::runtime_error("cannot open " + dir.path().string());
        Dir(std::move(folder), dir.path()).flush_all();
    }
    testkit::TempDir dir;
    fs::path root;
};

const SettledSet& live_set() {
    static const SettledSet made([](const fs::path& parent) {
        testkit::SetFolderFixture fixture;
        fixture.name = "LIVE";
        const Bytes& bytes = testkit::large_duderu_pcg();
        fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
        return testkit::build_set_folder(parent, fixture).root;
    });
    return made;
}

// The shape of a musician's own set: a DUDERU set of a few banks whose first Set List plays 16
// Programs of its user bank A, each on one of the 4 multisamples of the set's own User Sample Bank
// (6 samples of 1.5 MB). Its package: a .PCG of 1.8 MB, the 4 .KMP and 6 .KSF files, scripts, guide
// and reports, 27 entries and 10.6 MB.
constexpr std::string_view SONGS_BANK = "d4d4d4d4-0000-4000-8000-0000000000dd";
constexpr int SONGS = 16;
constexpr int SONG_MULTISAMPLES = 4;
constexpr std::size_t SONG_SAMPLE_FRAMES = 775'000;

std::string songs_pcg() {
    using testkit::PcgIdentity;
    using testkit::PcgModel;
    testkit::PcgFixture set(PcgModel::Duderu);
    for (std::uint8_t bank = 0; bank < 4; ++bank) {
        auto& programs = set.program_bank(PcgIdentity::internal(bank));
        for (int slot = 0; slot < 128; ++slot) programs.name(slot, testkit::numbered_name("Prog", bank, slot));
    }
    auto& own = set.program_bank(PcgIdentity::user(0));
    for (int song = 0; song < SONGS; ++song) {
        testkit::PcgProgramRecord record{.name = "Song " + std::to_string(song + 1)};
        record.drum_track = {{0, 6}};
        record.hd1_zones.push_back(
            {1, 0, 1, testkit::pcg_user_bank_field(SONGS_BANK), static_cast<std::uint16_t>(song % SONG_MULTISAMPLES + 1)});
        own.object(static_cast<std::size_t>(song), testkit::pcg_program_record(PcgModel::Duderu, record));
    }
    for (int slot = SONGS; slot < 128; ++slot) own.object(static_cast<std::size_t>(slot), testkit::pcg_init_program_record(PcgModel::Duderu));
    for (int bank = 0; bank < 2; ++bank) {
        auto& combis = set.combination_bank();
        for (int slot = 0; slot < 128; ++slot) combis.name(slot, testkit::numbered_name("Combi", bank, slot));
        if (bank == 0) combis.name(127, "Init Combination");
    }
    auto& sdb1 = set.sdb1(16);
    auto& sbk1 = set.sbk1(16);
    for (int list = 0; list < 16; ++list) {
        sdb1.list_name(list, "Set " + std::to_string(list + 1));
        sbk1.list_name(list, "Set " + std::to_string(list + 1));
    }
    for (int song = 0; song < SONGS; ++song) {
        const testkit::Sbk1Slot entry{.name = "Song " + std::to_string(song + 1), .bank = 17, .patch = song,
                                      .comment = "Count in " + std::to_string(song + 1)};
        sdb1.slot(0, static_cast<std::size_t>(song), testkit::sdb1_copy_of(entry));
        sbk1.slot(0, static_cast<std::size_t>(song), entry);
    }
    const Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

const SettledSet& songs_set() {
    static const SettledSet made([](const fs::path& parent) {
        std::vector<testkit::BankedMultisample> multisamples;
        for (int n = 1; n <= SONG_MULTISAMPLES; ++n) {
            const std::string stem = "SND" + std::to_string(n);
            std::vector<std::string> samples{stem + "_C2.KSF"};
            if (n <= 2) samples.push_back(stem + "_C4.KSF");
            multisamples.push_back({n, "SOUND00" + std::to_string(n) + ".KMP", "Sound " + std::to_string(n), samples,
                                    389 + 2 * n, SONG_SAMPLE_FRAMES});
        }
        return testkit::banked_donor_set(parent, "LIVE_2024", SONGS_BANK, multisamples, songs_pcg()).root;
    });
    return made;
}

// The set an engine imports and the Set List of it placed.
struct Placed {
    const SettledSet& (*set)();
    int set_list;
};
constexpr Placed LIVE_SET_LIST{live_set, PLACED_SET_LIST};
constexpr Placed SONGS_SET_LIST{songs_set, 0};

// One engine on a fresh data and temporary folder, signed in as the owner, a set's Set List placed
// (the LIVE set's unless told another).
class Engine {
public:
    // Its packages go into `into`, base/out when none is given.
    explicit Engine(const fs::path& base, fs::path into = {}, Placed placed = LIVE_SET_LIST)
        : out_(into.empty() ? base / "out" : std::move(into)), engine_(base) {
        call("plexa.set_device", Json::object({{"device", "duderu"}}));
        const Json imported = call("donor.import", Json::object({{"path", placed.set().root.string()}}));
        call("plexa.place_setlist",
             Json::object({{"packageId", imported["packageId"]}, {"setListIndex", placed.set_list}}));
        fs::create_directories(out());
    }

    // The wall clock of one export of the placed Set List into out()/Gig, in ms.
    double export_gig() {
        const auto started = Clock::now();
        const Json result = call("plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"}}));
        const double ms = ms_since(started);
        if (result.value("validationStatus", std::string()) != "Passed")
            throw std::runtime_error("the export did not pass its validation: " + dump_json(result));
        return ms;
    }

    // What the user does not wait for goes on beside the reply (the replaced package's blocks are
    // freed as it goes out, and a disk that discards them makes its next flush wait): the next
    // request answered, the engine is idle.
    void settle() { call("engine.info"); }

    fs::path out() const { return out_; }
    int pid() const { return engine_.pid(); }

private:
    Json call(const std::string& method, const Json& params = Json::object()) { return engine_.call(method, params); }

    fs::path out_;
    bench::BenchEngine engine_;
};

void flush_fd(int fd, const fs::path& path) {
    if (::fsync(fd) != 0) throw std::runtime_error("cannot flush " + path.string());
}

// The reference: the package's files copied to `to` with an fsync of each file and then of each
// folder, the least a durable copy of the same bytes costs on this disk. Its wall clock in ms.
double copy_with_fsync(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    const auto started = Clock::now();
    std::vector<fs::path> folders{to};
    fs::create_directory(to);
    Bytes buffer(WRITE_STEP_BYTES);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / entry.path().lexically_relative(from);
        if (entry.is_directory()) {
            fs::create_directory(target);
            folders.push_back(target);
            continue;
        }
        const UniqueFd in(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC));
        const UniqueFd copy(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!in.valid() || !copy.valid()) throw std::runtime_error("cannot copy " + entry.path().string());
        for (ssize_t n; (n = ::read(in.raw(), buffer.data(), buffer.size())) > 0;)
            write_all(copy, ByteView(buffer.data(), static_cast<std::size_t>(n)), target);
        flush_fd(copy.raw(), target);
    }
    std::reverse(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        flush_fd(fd.raw(), folder);
    }
    const UniqueFd parent(::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    flush_fd(parent.raw(), to.parent_path());
    return ms_since(started);
}

// Another program on the same file system: a 600 MB file written a megabyte at a time without a
// sync, removed and written again, until it is stopped or a minute has passed. Left to itself a
// file system may keep such bytes in memory until the file is gone (this machine writes dirty
// pages out after ten minutes, or when a tenth of its memory is dirty), so the disk stays quiet;
// `handed_to_disk` hands each megabyte to the disk as it goes, never waiting for it, as a system
// writing its dirty pages out keeps the disk busy. Paused, it writes nothing and what it handed to
// the disk is on it: a quiet disk is quiet. Its file goes with it.
class UnsyncedWriter {
public:
    UnsyncedWriter(fs::path folder, bool handed_to_disk)
        : folder_(std::move(folder)), handed_to_disk_(handed_to_disk), thread_([this] { run(); }) {
        // Under way before anything is measured: the disk is busy when the export starts.
        wait_for_bytes(WRITER_FILE_BYTES);
    }
    ~UnsyncedWriter() {
        stop_ = true;
        thread_.join();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    UnsyncedWriter(const UnsyncedWriter&) = delete;
    UnsyncedWriter& operator=(const UnsyncedWriter&) = delete;

    void pause() {
        paused_ = true;
        while (!idle_.load() && !done_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Writing again, and writing fast, before it returns.
    void resume() {
        paused_ = false;
        wait_for_bytes(written_.load() + RESUMED_BYTES);
    }

    // The bytes it wrote, in MB.
    double written_mb() const { return static_cast<double>(written_.load()) / (1 << 20); }

private:
    static constexpr std::size_t RESUMED_BYTES = std::size_t{64} << 20;

    void wait_for_bytes(std::size_t bytes) const {
        while (written_.load() < bytes && !done_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void run() {
        fs::create_directories(folder_);
        const fs::path file = folder_ / "recording.raw";
        const std::vector<std::uint8_t> block(WRITE_STEP_BYTES, 0x5a);
        const auto started = Clock::now();
        auto writing = [&] { return !stop_ && Clock::now() - started < WRITER_LONGEST; };
        while (writing()) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) break;
            for (std::size_t done = 0; done < WRITER_FILE_BYTES && writing(); done += block.size()) {
                if (paused_) {
                    // What it handed to the disk reaches it before the disk counts as quiet.
                    if (handed_to_disk_)
                        (void)::sync_file_range(fd, 0, 0,
                                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                    SYNC_FILE_RANGE_WAIT_AFTER);
                    idle_ = true;
                    while (paused_ && writing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    idle_ = false;
                }
                if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
                if (handed_to_disk_)
                    (void)::sync_file_range(fd, static_cast<off_t>(done), static_cast<off_t>(block.size()),
                                            SYNC_FILE_RANGE_WRITE);
                written_ += block.size();
            }
            ::close(fd);
            ::unlink(file.c_str());
        }
        done_ = true;
    }

    fs::path folder_;
    bool handed_to_disk_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> idle_{false};
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> written_{0};
    std::thread thread_;
};

struct Paired {
    double quiet = 0, beside = 0, quiet_copy = 0, beside_copy = 0, writer_mb = 0;
    double ratio = 0, copy_ratio = 0;  // beside / quiet
};

// Five rounds, each an export and its reference on a quiet disk and then the same beside the
// writer, which pauses between: the machine is shared, and what it does meanwhile weighs on both
// halves of a round alike. The medians of each, and of each round's ratio.
Paired export_beside(Engine& engine, const fs::path& base, bool handed_to_disk) {
    std::vector<double> quiet, beside, quiet_copy, beside_copy, ratios, copy_ratios;
    Paired paired;
    UnsyncedWriter writer(base / "writer", handed_to_disk);
    for (int round = 0; round < 5; ++round) {
        writer.pause();
        quiet.push_back(engine.export_gig());
        quiet_copy.push_back(copy_with_fsync(engine.out() / "Gig", base / "copy"));
        writer.resume();
        beside.push_back(engine.export_gig());
        beside_copy.push_back(copy_with_fsync(engine.out() / "Gig", base / "copy"));
        ratios.push_back(beside.back() / quiet.back());
        copy_ratios.push_back(beside_copy.back() / quiet_copy.back());
    }
    paired.writer_mb = writer.written_mb();
    paired.quiet = median_of(quiet);
    paired.beside = median_of(beside);
    paired.quiet_copy = median_of(quiet_copy);
    paired.beside_copy = median_of(beside_copy);
    paired.ratio = median_of(ratios);
    paired.copy_ratio = median_of(copy_ratios);
    return paired;
}

// One session: its first export, then later ones beside a writer whose bytes stay in memory and
// beside one whose bytes the disk is writing, each beside the reference copy of the package it
// wrote; a later export is the median of the first five on a quiet disk.
void BM_ExportQuietAndBesideAWriter(benchmark::State& state) {
    (void)live_set();
    double first = 0, later = 0;
    Paired unsynced, written;
    for (auto _ : state) {
        testkit::TempDir base;
        Engine engine(base.path());
        first = engine.export_gig();
        unsynced = export_beside(engine, base.path(), false);
        later = unsynced.quiet;
        written = export_beside(engine, base.path(), true);
        state.SetIterationTime(unsynced.beside / 1e3);
    }
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    state.counters["first ms"] = first;
    state.counters["later ms"] = later;
    state.counters["first/later"] = ratio(first, later);
    state.counters["quiet ms"] = unsynced.quiet;
    state.counters["quiet copy ms"] = unsynced.quiet_copy;
    state.counters["beside writer ms"] = unsynced.beside;
    state.counters["beside/quiet"] = unsynced.ratio;
    state.counters["beside copy ms"] = unsynced.beside_copy;
    state.counters["copy beside/quiet"] = unsynced.copy_ratio;
    state.counters["writer MB"] = unsynced.writer_mb;
    state.counters["written: quiet ms"] = written.quiet;
    state.counters["written: beside ms"] = written.beside;
    state.counters["written: beside/quiet"] = written.ratio;
    state.counters["written: copy beside/quiet"] = written.copy_ratio;
    state.counters["written: copy quiet ms"] = written.quiet_copy;
    state.counters["written: copy beside ms"] = written.beside_copy;
    state.counters["written: writer MB"] = written.writer_mb;
}
BENCHMARK(BM_ExportQuietAndBesideAWriter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The engine's user and system time so far, from its own CPU clock, in ms.
double engine_cpu_ms(int pid) {
    clockid_t clock{};
    timespec spent{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0) return 0;
    return static_cast<double>(spent.tv_sec) * 1e3 + static_cast<double>(spent.tv_nsec) / 1e6;
}

// The driver's requests answered from `before` to `after`; with `told`, each kind's count too, on
// the standard error.
long asks_between(const std::map<std::string, long>& before, const std::map<std::string, long>& after, const char* told) {
    long total = 0;
    std::string kinds;
    for (const auto& [kind, count] : after) {
        const auto was = before.find(kind);
        const long made = count - (was == before.end() ? 0 : was->second);
        total += made;
        if (made) kinds += " " + kind + " " + std::to_string(made);
    }
    if (told) std::fprintf(stderr, "%s: %ld stick requests:%s\n", told, total, kinds.c_str());
    return total;
}

// With QUORVEX_BENCH_ENGINE_LOG naming a file, the engine's log below `base` (each export's steps
// with their times) is added to it, to see where a run's time went.
void keep_engine_log(const fs::path& base) {
    const char* kept = std::getenv("QUORVEX_BENCH_ENGINE_LOG");
    if (!kept || !*kept) return;
    std::ifstream log(base / "data" / "logs" / "engine.log", std::ios::binary);
    std::ofstream(kept, std::ios::binary | std::ios::app) << log.rdbuf();
}

// A later export on a quiet disk beside its reference, the copy of the package it wrote with an
// fsync of each file and folder (target: within 1.5x): seven rounds after the session's first
// export, the medians of each and of the rounds' ratios, and the engine's CPU time of an export.
// On the system's disk, and (`OnExfat`) with the package and its copy on an exFAT image through
// FUSE, as on a USB stick; the set and the data folder stay on the system's disk. There, with
// QUORVEX_BENCH_STICK_REQUESTS naming a file for the driver's log, the requests the driver answers
// for an export (the replaced package's removal among them) and for its copy are counted too, and
// the last round's by their kinds told on the standard error (the driver then tells each request,
// so the times are not the figures).
void export_beside_its_copy(benchmark::State& state, bool on_exfat) {
    (void)live_set();
    std::optional<bench::ExfatImage> stick;
    if (on_exfat && !stick.emplace("1G").missing().empty()) {
        state.SkipWithError(stick->missing().c_str());
        return;
    }
    double exported = 0, copied = 0, ratio = 0, cpu = 0, package_mb = 0;
    for (auto _ : state) {
        testkit::TempDir base;
        Engine engine(base.path(), stick ? stick->root() / "out" : fs::path());
        const fs::path copy = stick ? stick->root() / "copy" : base.path() / "copy";
        engine.export_gig();
        std::vector<double> exports, copies, ratios, cpus, export_asks, copy_asks;
        for (int round = 0; round < 7; ++round) {
            const bool counted = stick && stick->counts_requests();
            const std::map<std::string, long> before = counted ? stick->requests() : std::map<std::string, long>{};
            const double cpu_before = engine_cpu_ms(engine.pid());
            exports.push_back(engine.export_gig());
            cpus.push_back(engine_cpu_ms(engine.pid()) - cpu_before);
            // The reference on a disk the engine no longer writes to.
            engine.settle();
            const std::map<std::string, long> exported_asks = counted ? stick->requests() : std::map<std::string, long>{};
            fs::remove_all(copy);  // the last copy, counted as neither's
            const std::map<std::string, long> copying = counted ? stick->requests() : std::map<std::string, long>{};
            copies.push_back(copy_with_fsync(engine.out() / "Gig", copy));
            ratios.push_back(exports.back() / copies.back());
            if (counted) {
                const std::map<std::string, long> copied_asks = stick->requests();
                export_asks.push_back(static_cast<double>(asks_between(before, exported_asks, round == 6 ? "export" : nullptr)));
                copy_asks.push_back(static_cast<double>(asks_between(copying, copied_asks, round == 6 ? "copy" : nullptr)));
            }
        }
        if (!export_asks.empty()) {
            state.counters["export stick requests"] = median_of(export_asks);
            state.counters["copy stick requests"] = median_of(copy_asks);
        }
        std::uintmax_t bytes = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(engine.out() / "Gig"))
            if (entry.is_regular_file()) bytes += entry.file_size();
        package_mb = static_cast<double>(bytes) / (1 << 20);
        exported = median_of(exports);
        copied = median_of(copies);
        ratio = median_of(ratios);
        cpu = median_of(cpus);
        state.SetIterationTime(exported / 1e3);
        fs::remove_all(copy);
        fs::remove_all(engine.out());
        keep_engine_log(base.path());
    }
    state.counters["export ms"] = exported;
    state.counters["export CPU ms"] = cpu;
    state.counters["copy ms"] = copied;
    state.counters["export/copy"] = ratio;
    state.counters["package MB"] = package_mb;
}
// One whole export request beside its reference: six rounds, each a session of its own (the set
// imported and its Set List placed, not timed) whose first request is the export, as a musician's
// export after starting the app: it reads the set, plans, writes, reads back, checks and records.
// The medians of the rounds' request, copy and ratio (target: within 2x), and of the engine's CPU
// time of the request. Of the 30 MB set, and (`OfASampledSet`) of the musician's own set with its
// samples, the package of a few dozen files.
void one_export_request_beside_its_copy(benchmark::State& state, Placed placed) {
    (void)placed.set();
    double exported = 0, copied = 0, ratio = 0, cpu = 0, package_mb = 0, files = 0;
    for (auto _ : state) {
        std::vector<double> exports, copies, ratios, cpus;
        for (int round = 0; round < 6; ++round) {
            testkit::TempDir base;
            Engine engine(base.path(), {}, placed);
            const double cpu_before = engine_cpu_ms(engine.pid());
            exports.push_back(engine.export_gig());
            cpus.push_back(engine_cpu_ms(engine.pid()) - cpu_before);
            engine.settle();
            copies.push_back(copy_with_fsync(engine.out() / "Gig", base.path() / "copy"));
            ratios.push_back(exports.back() / copies.back());
            keep_engine_log(base.path());
            std::uintmax_t bytes = 0;
            files = 0;
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(engine.out() / "Gig")) {
                files += 1;
                if (entry.is_regular_file()) bytes += entry.file_size();
            }
            package_mb = static_cast<double>(bytes) / (1 << 20);
        }
        exported = median_of(exports);
        copied = median_of(copies);
        ratio = median_of(ratios);
        cpu = median_of(cpus);
        state.SetIterationTime(exported / 1e3);
    }
    state.counters["export ms"] = exported;
    state.counters["export CPU ms"] = cpu;
    state.counters["copy ms"] = copied;
    state.counters["export/copy"] = ratio;
    state.counters["package MB"] = package_mb;
    state.counters["package entries"] = files;
}

void BM_OneExportRequestBesideItsCopy(benchmark::State& state) { one_export_request_beside_its_copy(state, LIVE_SET_LIST); }
BENCHMARK(BM_OneExportRequestBesideItsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_OneExportRequestOfASampledSetBesideItsCopy(benchmark::State& state) {
    one_export_request_beside_its_copy(state, SONGS_SET_LIST);
}
BENCHMARK(BM_OneExportRequestOfASampledSetBesideItsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ExportBesideItsCopy(benchmark::State& state) { export_beside_its_copy(state, false); }
BENCHMARK(BM_ExportBesideItsCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ExportBesideItsCopyOnExfat(benchmark::State& state) { export_beside_its_copy(state, true); }
BENCHMARK(BM_ExportBesideItsCopyOnExfat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace quorvex
