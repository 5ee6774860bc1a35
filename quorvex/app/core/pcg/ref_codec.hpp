// ref_codec: how a set's Set List slots encode the 4-byte reference of the object they play.
//
// No table of layouts per keyboard is kept: the layout is learned from the set's own slots whose
// target the PCG reader identified by a name that only one object carries, and a fixed fallback
// layout (type, 0, bank, slot) serves when nothing can be learned. The merge planning learns one
// codec per plan and encodes every new slot with it; the reference analysis measures how well a
// learned codec reproduces the set's own references. Nothing here tests the keyboard model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct PcgInventory;

inline constexpr std::string_view PROGRAM_TYPE = "Program";
inline constexpr std::string_view COMBINATION_TYPE = "Combination";

using ObjectReference = std::array<std::uint8_t, 4>;
using PrefixPair = std::pair<int, int>;

// A learned reference layout: bytes 0 and 1 per object kind, then where the bank and slot go.
struct ReferenceCodec {
    PrefixPair program_prefix;
    PrefixPair combi_prefix;      // also used for every type word other than "Program"
    int bank_byte = 2;            // 0..3
    int slot_byte = 3;            // 0..3; written after the bank byte, so it wins a clash
    std::int64_t sample_count = 0;  // the leading run of samples that fitted when learned
    std::string confidence;       // "medium" for every learned codec

    // The 4 bytes for an object: prefix, then the low 8 bits of the bank, then of the slot.
    ObjectReference encode(std::string_view object_type, std::int64_t bank_index, std::int64_t slot_index) const;
    // Keys in field order, snake case: "program_prefix", "combi_prefix", "bank_byte", ...
    Json to_dict() const;
    bool operator==(const ReferenceCodec&) const = default;
};

// Learns the layout from the inventory's Set List slots of confidence "medium"; absent when fewer
// than two usable samples exist or no candidate layout fits a leading run of two or more.
std::optional<ReferenceCodec> learn_reference_codec(const PcgInventory& inventory);

// The reference of the object at `slot_index` in the bank labelled `bank_label`, through `codec`,
// a codec learned on the spot when none is given, or the fallback layout. Absent when no bank map
// carries the label.
std::optional<ObjectReference> encode_reference(const PcgInventory& inventory, std::string_view object_type,
                                                std::string_view bank_label, std::int64_t slot_index,
                                                const std::optional<ReferenceCodec>& codec = std::nullopt);

// "01 07 05 06": two upper-case digits per byte, blanks between bytes.
std::string reference_hex(ByteView reference);
// The bytes of a hexadecimal text with its blanks removed; absent when it is not hexadecimal pairs.
std::optional<Bytes> parse_reference_hex(std::string_view text);
// The same reading without a buffer made, for the thousands of Set List slots read at a time: the
// first four bytes kept, `count` all the pairs there were.
struct ShortReference {
    std::size_t count = 0;
    std::array<std::uint8_t, 4> bytes{};
};
std::optional<ShortReference> parse_short_reference_hex(std::string_view text);

namespace ref_codec_detail {

// One Set List slot whose target is known.
struct ReferenceSample {
    std::string object_type;
    ObjectReference reference{};
    std::int64_t bank_index = 0;
    std::int64_t slot_index = 0;
};

// The samples the learning uses, in inventory order.
std::vector<ReferenceSample> reference_samples(const PcgInventory& inventory);
// Bytes 0 and 1 of the first sample of that type word; absent when none has it.
std::optional<PrefixPair> prefix_for_type(const std::vector<ReferenceSample>& samples, std::string_view object_type);
// The fixed layout: 0 for "Program" (1 for any other word), 0, bank, slot (low 8 bits each).
ObjectReference fallback_encode(std::string_view object_type, std::int64_t bank_index, std::int64_t slot_index);
// A decimal whole number (optional sign), as the slot texts hold them; absent otherwise.
std::optional<std::int64_t> parse_decimal(std::string_view text);

}  // namespace ref_codec_detail

}  // namespace quorvex
