// Replaying a stored recipe onto a ~30 MB DUDERU set (target in a release build: under 10 page-cache
// reads of the file per change, every change still checked and proved as it is applied).
//
// 500 changes in turn: a swap of two Programs that Set List slots play, an unplayed Program set to
// Init, a rename and a Set List slot copied. BM_PageCacheRead beside it reads the same file from
// the page cache: the reference the target is counted in on the machine at hand.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/edit/operation_types.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/ref_index.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"

namespace {
// The recipe engine knows the kinds of change once registered, as the engine registers them at start.
const bool replay_operations_registered = (quorvex::operation_types::register_all(), true);

using namespace quorvex;
namespace fs = std::filesystem;

constexpr int CHANGES = 500;

std::string replay_base64(ByteView bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = bytes.data()[i] << 16 | bytes.data()[i + 1] << 8 | bytes.data()[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(alphabet[(n >> shift) & 63]);
    }
    if (i + 1 == bytes.size()) {
        const std::uint32_t n = bytes.data()[i] << 16;
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t n = bytes.data()[i] << 16 | bytes.data()[i + 1] << 8;
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

Json program(std::int64_t bank, std::int64_t slot) { return Json::array({"Program", bank, slot}); }

Json replay_recipe(const Bytes& bytes) {
    const ref_index::ReferenceIndex index = ref_index::build_index(bytes);
    const ref_index::ObjectEntry& blank = *index.objects.find({"Program", 29, 127});
    const Json inits{{"Program|" + blank.tag + "|" + std::to_string(blank.size),
                      replay_base64(object_carrying::real(bytes, static_cast<std::size_t>(blank.offset),
                                                          static_cast<std::size_t>(blank.size)))}};
    Json recipe = set_tidying::new_recipe("bench.PCG", sha256_hex(ByteView(bytes)));
    for (int n = 0; n < CHANGES; ++n) {
        const int turn = n / 4;
        Json resolved = Json::object();
        switch (n % 4) {
            case 0: {  // Set List slots play the even slots of bank 0
                const Json a = program(0, 2 + 2 * (turn % 60)), b = program(0, 3 + 2 * (turn % 60));
                resolved["moves"] = Json::array({Json::array({a, b}), Json::array({b, a})});
                break;
            }
            case 1:
                resolved["initialise"] = Json::array({program(1 + turn / 64, 1 + 2 * (turn % 64))});
                resolved["inits"] = inits;
                break;
            case 2:
                resolved["renames"] = Json::array({Json{{"coord", program(5, turn)}, {"name", "Renamed " + std::to_string(n)}}});
                break;
            default:
                resolved["setList"] = Json{{"slots", Json::array({Json::array({turn, 1, turn, 0})})}};
        }
        recipe["ops"].push_back(Json{{"type", "bench"}, {"resolved", resolved}, {"label", "bench"}});
    }
    return recipe;
}

// The set on disk, written once and read once into the page cache.
const fs::path& set_on_disk() {
    static const fs::path path = [] {
        fs::path file = fs::temp_directory_path() / ("quorvex_bench_replay_" + std::to_string(::getpid()) + ".PCG");
        write_file_atomic(file, ByteView(testkit::large_duderu_pcg()), false);
        benchmark::DoNotOptimize(read_file_bytes(file));
        std::atexit([] { std::remove(set_on_disk().c_str()); });
        return file;
    }();
    return path;
}

void BM_PageCacheRead(benchmark::State& state) {
    const fs::path& path = set_on_disk();
    std::size_t size = 0;
    for (auto _ : state) {
        Bytes read = read_file_bytes(path);
        benchmark::DoNotOptimize(read.data());
        size = read.size();
    }
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}

// The replay as the engine runs it: the file read, then every change applied and proved.
void BM_TidyReplay(benchmark::State& state) {
    const fs::path& path = set_on_disk();
    const Json recipe = replay_recipe(testkit::large_duderu_pcg());
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        Bytes read = read_file_bytes(path);
        set_tidying::TidyOutput out = set_tidying::apply_recipe_files(read, std::nullopt, recipe);
        benchmark::DoNotOptimize(out.primary.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["msPerChange"] = 1000 * seconds / static_cast<double>(state.iterations()) / CHANGES;
}
BENCHMARK(BM_PageCacheRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidyReplay)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
