// factory_object_table: fixed data about the set objects a DUDERU set takes to a NAUTILUS.
//
// Holds the identifiers of the NAUTILUS factory sample banks that the DUDERU-to-NAUTILUS maps name
// by a short id ("9500d48c", "9500d48c+1", ...), the map of DUDERU drum samples (what Drum Kit
// layers play) and the map of DUDERU Wave Sequence step multisamples to their NAUTILUS
// counterparts, and the Init Drum Kit and Init Wave Sequence records. The remapping modules turn a
// short id into bytes here; the maps are there for building exported sets; the tidy operations
// take the Init records. Read-only data, built once on first use; it reads no file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/ms_map_table.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

// Short id -> the bank's identifier as 32 lower-case hex digits, in the table's order. A "+1"
// id names sub-bank 2 of the bank: the same identifier with its last byte one higher. Both are
// written out in full; nothing derives one from the other.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> NAUTILUS_SAMPLE_BANKS{{
    {"9500d48c", "9500d48c8350454a8a0b1610d85d87e0"},
    {"9500d48c+1", "9500d48c8350454a8a0b1610d85d87e1"},
    {"9515b3ea", "9515b3ea701d41c19a73beeff014fb8a"},
    {"9515b3ea+1", "9515b3ea701d41c19a73beeff014fb8b"},
    {"e2b071b3", "e2b071b31ff64152bc7c7ecb3d205554"},
    {"e2b071b3+1", "e2b071b31ff64152bc7c7ecb3d205555"},
}};

using SampleBankIdentifier = std::array<std::uint8_t, 16>;

// The 16 identifier bytes of a short id, looked up by its exact text. KeyError naming the id
// when the table has no such key (no case folding, no "+1" arithmetic).
const SampleBankIdentifier& nautilus_sample_bank_identifier(std::string_view short_id);

// One drum sample a DUDERU carries from the factory: (sample-bank code, number), and the NAUTILUS
// drum sample that plays the same sound where that is known. Drum samples are numbered apart
// from multisamples, so neither this map nor MS_MAP stands in for the other.
struct DrumSampleEntry {
    std::int32_t bank = 0;
    std::int32_t number = 0;
    std::optional<MsRef> value;  // absent: the counterpart is not known, and is never guessed
};

class DrumSampleMap {
public:
    // Whether the pair is one of the map's 4,506 drum samples.
    bool contains(std::int64_t bank, std::int64_t number) const noexcept;
    // The NAUTILUS counterpart; absent when the pair is no key or its counterpart is not known
    // (contains() tells the two apart). No range rule, default or fallback.
    std::optional<MsRef> find(std::int64_t bank, std::int64_t number) const noexcept;
    std::size_t size() const noexcept { return entries_.size(); }
    // Every entry in ascending key order (bank code, then number): (0, 0) to (21, 1008).
    const std::vector<DrumSampleEntry>& entries() const noexcept { return entries_; }

private:
    friend const DrumSampleMap& DRUM_SAMPLE_MAP();
    const DrumSampleEntry* entry(std::int64_t bank, std::int64_t number) const noexcept;
    std::vector<DrumSampleEntry> entries_;
};

// The multisamples that DUDERU Wave Sequence steps play and their NAUTILUS counterparts, all
// 661 known. A key is the (code, 14-bit number) of a step in use whose field is in factory form.
class WaveSequenceStepMap {
public:
    std::optional<MsRef> find(std::int64_t bank, std::int64_t number) const noexcept;
    std::size_t size() const noexcept { return entries_.size(); }
    // Every entry in ascending key order: (0, 0) to (9, 10).
    const std::vector<MsMapEntry>& entries() const noexcept { return entries_; }

private:
    friend const WaveSequenceStepMap& WAVE_SEQUENCE_STEP_MAP();
    std::vector<MsMapEntry> entries_;
};

// The maps, built on first use and shared read-only for the life of the process. RuntimeError
// when the compiled data is out of order (a broken build, never user input).
const DrumSampleMap& DRUM_SAMPLE_MAP();
const WaveSequenceStepMap& WAVE_SEQUENCE_STEP_MAP();

inline constexpr std::size_t INIT_DRUM_KIT_SIZE = 38424;
inline constexpr std::size_t INIT_WAVE_SEQUENCE_SIZE = 2216;

// The Init record of a kind: "kit" (exactly, case and blanks count) gives the Init Drum Kit
// (38,424 bytes), any other kind the Init Wave Sequence (2,216 bytes). Each record is inflated
// the first time it is asked for and then shared read-only by every caller; a caller that fills
// a slot copies from the view. The Drum Kit's content is one of the DUDERU's Init Drum Kits, the
// Wave Sequence's the NAUTILUS's Init Wave Sequence.
ByteView init_record(std::string_view kind);

}  // namespace quorvex
