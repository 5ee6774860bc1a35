// A whole Program bank carried from a donor set over a filler bank of a ~30 MB DUDERU base, then
// every bank checksum of the new image checked and fixed (target: under 150 ms in a release
// build). The base's image is copied afresh for each run, as the export reads it from disk.
#include <benchmark/benchmark.h>

#include "core/planning/bank_transfer.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// 29 full Program banks with sounds and one filler bank (user bank 0, device id 17), two
// Combination banks, a full SBK1: the size of a real set.
struct Base {
    Base() {
        PcgFixture set(PcgModel::Duderu);
        for (int bank = 0; bank < 6; ++bank) named(set.program_bank(PcgIdentity::internal(bank)), "Prog", bank);
        set.program_bank(PcgIdentity::user(0)).names(std::vector<std::string>(128, "Init Program"));
        for (int bank = 1; bank < 24; ++bank) named(set.program_bank(PcgIdentity::user(bank)), "User", bank);
        for (int bank = 0; bank < 2; ++bank) named(set.combination_bank(PcgIdentity::internal(bank)), "Combi", bank);
        auto& lists = set.sbk1(128);
        for (int list = 0; list < 128; ++list) lists.list_name(list, "List " + std::to_string(list));
        bytes = set.bytes();
        inventory = parse_pcg_inventory_bytes(bytes);
    }
    static void named(testkit::PcgBankWriter& bank, const std::string& stem, int number) {
        for (int slot = 0; slot < 128; ++slot)
            bank.name(slot, stem + " " + std::to_string(number) + "/" + std::to_string(slot));
    }
    Bytes bytes;
    PcgInventory inventory;
};

void BM_WholeBankTransplantAndChecksumFix(benchmark::State& state) {
    static const Base base;
    static const PcgInventory donor_inventory = parse_pcg_inventory_bytes(testkit::large_duderu_pcg());
    const PcgBankMap* target = find_bank_by_device_id(base.inventory, "Program", 17);
    const PcgBankMap* donor = find_bank_by_device_id(donor_inventory, "Program", 3);
    if (!target || !donor) {
        state.SkipWithError("fixture banks missing");
        return;
    }
    for (auto _ : state) {
        Bytes image = base.bytes;
        auto result = bank_transfer::transplant_bank(image, base.inventory, testkit::large_duderu_pcg(), *donor,
                                                     *target, 17);
        auto fixed = checksum_calc::fix_bank_checksums(image);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(fixed);
    }
    state.counters["MB"] = static_cast<double>(base.bytes.size()) / 1e6;
}
BENCHMARK(BM_WholeBankTransplantAndChecksumFix)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
