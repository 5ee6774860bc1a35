/*
 * Answers lookups from data compiled into the program. The two sample maps are expanded from
 * ranges and runs into vectors, checked for order and then searched by find_entry; the Init
 * records go from Base64 through zlib to plain bytes. Maps and records live in function-local
 * statics, so each is built once even when several threads ask together, and a build that throws
 * is tried again at the next call. The bank identifiers are decoded at compile time instead.
 */
#include "core/platform/factory_object_table.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "core/platform/factory_object_data.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

// Right for 0-9 and lower-case a-f only; nothing here rejects other characters, so the table's
// texts must keep to those.
constexpr std::uint8_t hex_value(char c) {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}

// Keeps the order of NAUTILUS_SAMPLE_BANKS, because the lookup finds a short id there and uses the
// same index here. The digits "95" become 9 << 4 | 5 = 0x95.
constexpr std::array<SampleBankIdentifier, NAUTILUS_SAMPLE_BANKS.size()> decode_identifiers() {
    std::array<SampleBankIdentifier, NAUTILUS_SAMPLE_BANKS.size()> out{};
    for (std::size_t i = 0; i < NAUTILUS_SAMPLE_BANKS.size(); ++i) {
        std::string_view hex = NAUTILUS_SAMPLE_BANKS[i].second;
        for (std::size_t b = 0; b < 16; ++b)
            out[i][b] = static_cast<std::uint8_t>(hex_value(hex[2 * b]) << 4 | hex_value(hex[2 * b + 1]));
    }
    return out;
}

constexpr auto IDENTIFIERS = decode_identifiers();

// Binary search by (bank, number) over entries in key order; null when the key is not there.
template <typename Entries>
auto find_entry(Entries& entries, std::int64_t bank, std::int64_t number) noexcept -> decltype(entries.data()) {
    // Both sides are compared as 64-bit pairs, so an oversized bank or number from a caller simply
    // misses and is never cut down to a key that exists.
    auto before = [](const auto& entry, std::pair<std::int64_t, std::int64_t> key) {
        return std::pair<std::int64_t, std::int64_t>(entry.bank, entry.number) < key;
    };
    auto it = std::lower_bound(entries.begin(), entries.end(), std::pair{bank, number}, before);
    if (it == entries.end() || it->bank != bank || it->number != number) return nullptr;
    return &*it;
}

// Lookups rely on the order; data out of order is a broken build, so it fails loudly.
template <typename Entry>
void require_ascending(const std::vector<Entry>& entries, std::string_view table) {
    auto out_of_order = std::adjacent_find(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // The >= makes a repeated key fail as well as a descending one. The message names the
        // second entry of the offending pair.
        return std::tie(a.bank, a.number) >= std::tie(b.bank, b.number);
    });
    if (out_of_order == entries.end()) return;
    throw RuntimeError(std::string(table) + " data out of order at (" + std::to_string(out_of_order[1].bank) +
                       ", " + std::to_string(out_of_order[1].number) + ")");
}

// Keeps the distance from the start of the run: with first 10 and value_first 100, number 12 maps
// to 102.
MsRef run_value(const factory_object_data::ValueRun& run, std::int32_t number) {
    return MsRef{run.value_bank, run.value_first + (number - run.first)};
}

// Standard Base64 with padding; OpenSSL decodes whole groups, so the padding bytes come off here.
Bytes base64_decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) throw RuntimeError("stored Init record is not Base64");
    Bytes out(text.size() / 4 * 3);
    int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length < 0) throw RuntimeError("stored Init record is not Base64");
    // "TQ==" decodes to 3 bytes, of which the two "=" account for 2, leaving 1. Without the cut,
    // zero bytes would trail the zlib stream.
    std::size_t padding = text.size() - (text.find_last_not_of('=') + 1);
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

Bytes inflate_record(std::string_view text, std::size_t record_size) {
    Bytes stream = base64_decode(text);
    Bytes record(record_size);
    uLongf length = record_size;
    // The length goes in as the room available and comes out as the bytes written. A record that
    // is too long makes uncompress fail, but one that is too short still returns Z_OK, so the
    // length is compared too.
    if (uncompress(record.data(), &length, stream.data(), stream.size()) != Z_OK || length != record_size)
        throw RuntimeError("stored Init record does not inflate to " + std::to_string(record_size) + " bytes");
    return record;
}

}  // namespace

// The reference points into a constant table and stays valid for the whole run. The scan is linear
// over six ids.
const SampleBankIdentifier& nautilus_sample_bank_identifier(std::string_view short_id) {
    for (std::size_t i = 0; i < NAUTILUS_SAMPLE_BANKS.size(); ++i)
        if (NAUTILUS_SAMPLE_BANKS[i].first == short_id) return IDENTIFIERS[i];
    throw KeyError::missing(short_id);
}

const DrumSampleEntry* DrumSampleMap::entry(std::int64_t bank, std::int64_t number) const noexcept {
    return find_entry(entries_, bank, number);
}

bool DrumSampleMap::contains(std::int64_t bank, std::int64_t number) const noexcept {
    return entry(bank, number) != nullptr;
}

std::optional<MsRef> DrumSampleMap::find(std::int64_t bank, std::int64_t number) const noexcept {
    const DrumSampleEntry* found = entry(bank, number);
    return found ? found->value : std::nullopt;
}

std::optional<MsRef> WaveSequenceStepMap::find(std::int64_t bank, std::int64_t number) const noexcept {
    const MsMapEntry* found = find_entry(entries_, bank, number);
    if (!found) return std::nullopt;
    return found->value;
}

const DrumSampleMap& DRUM_SAMPLE_MAP() {
    static const DrumSampleMap table = [] {
        DrumSampleMap map;
        // The counter is wider than the 16-bit bounds, so a range ending at 32767 would still
        // finish. Keys go in without values first; the runs below fill in the known counterparts.
        for (const auto& range : factory_object_data::DRUM_KEY_RANGES)
            for (std::int32_t number = range.first; number <= range.last; ++number)
                map.entries_.push_back({range.bank, number, std::nullopt});
        // Has to come before the runs are applied, since find_entry's binary search gives wrong
        // answers on unsorted keys.
        require_ascending(map.entries_, "drum-sample map");
        for (const auto& run : factory_object_data::DRUM_VALUE_RUNS) {
            for (std::int32_t number = run.first; number <= run.last; ++number) {
                // A run may only fill keys that already exist. No entry is added at this stage, so
                // the pointer into the vector holds.
                DrumSampleEntry* entry = find_entry(map.entries_, run.key_bank, number);
                if (!entry)
                    throw RuntimeError("drum-sample map data: a counterpart for (" + std::to_string(run.key_bank) +
                                       ", " + std::to_string(number) + "), which is no key");
                entry->value = run_value(run, number);
            }
        }
        return map;
    }();
    return table;
}

const WaveSequenceStepMap& WAVE_SEQUENCE_STEP_MAP() {
    static const WaveSequenceStepMap table = [] {
        WaveSequenceStepMap map;
        for (const auto& run : factory_object_data::STEP_RUNS)
            for (std::int32_t number = run.first; number <= run.last; ++number)
                map.entries_.push_back({run.key_bank, number, run_value(run, number)});
        require_ascending(map.entries_, "wave-sequence step map");
        return map;
    }();
    return table;
}

ByteView init_record(std::string_view kind) {
    if (kind == "kit") {
        // Each kind has its own static in its own path, so asking for one never inflates the
        // other, and the returned view stays valid after the call.
        static const Bytes drum_kit = inflate_record(factory_object_data::INIT_DRUM_KIT_TEXT, INIT_DRUM_KIT_SIZE);
        return drum_kit;
    }
    static const Bytes wave_sequence =
        inflate_record(factory_object_data::INIT_WAVE_SEQUENCE_TEXT, INIT_WAVE_SEQUENCE_SIZE);
    return wave_sequence;
}

}  // namespace quorvex
