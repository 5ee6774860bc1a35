/*
 * Works out how a set lays out its four-byte references and encodes new ones the same way. Slots
 * with a known target become samples, and candidate positions for the bank and slot bytes are
 * tried against them. The first pair that fits at least two leading samples becomes the codec,
 * with the prefix bytes those samples show. encode_reference uses that codec, or the fixed layout
 * when nothing was learned. No state is kept between calls, so learning walks the inventory again
 * each time.
 */
#include "core/pcg/ref_codec.hpp"

#include <charconv>
#include <map>

#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"

namespace quorvex {

using ref_codec_detail::ReferenceSample;

namespace {

// Pairs of (bank byte, slot byte). The order matters: learning takes the first pair that fits, so
// when a bank and slot number are equal and several layouts match, the earlier one wins.
constexpr std::pair<int, int> CANDIDATE_LAYOUTS[] = {{2, 3}, {2, 1}, {2, 0}, {3, 2}, {3, 1}, {3, 0},
                                                     {1, 3}, {1, 2}, {1, 0}, {0, 3}, {0, 2}, {0, 1}};

// Goes through unsigned so that a negative value is cut to its low bits too: -1 gives 0xFF, and
// 300 gives 0x2C.
std::uint8_t low_byte(std::int64_t value) { return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) & 0xFF); }

bool byte_fits(std::uint8_t stored, std::int64_t value) {
    // A value matches as it stands or reduced to seven bits, so 130 is accepted as 130 or as 2.
    // The second modulo brings a negative remainder back into 0..127.
    return stored == value || stored == ((value % 128) + 128) % 128;
}

bool sample_fits(const ReferenceSample& sample, int bank_byte, int slot_byte) {
    return byte_fits(sample.reference[static_cast<std::size_t>(slot_byte)], sample.slot_index) &&
           byte_fits(sample.reference[static_cast<std::size_t>(bank_byte)], sample.bank_index);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ObjectReference ReferenceCodec::encode(std::string_view object_type, std::int64_t bank_index,
                                       std::int64_t slot_index) const {
    const PrefixPair& prefix = object_type == PROGRAM_TYPE ? program_prefix : combi_prefix;
    // The positions are plain public fields that a caller can set, so they are checked before they
    // index the four-byte array.
    if (bank_byte < 0 || bank_byte > 3 || slot_byte < 0 || slot_byte > 3)
        throw ValueError("reference byte positions run from 0 to 3, not " + std::to_string(bank_byte) + " and " +
                         std::to_string(slot_byte));
    ObjectReference out{low_byte(prefix.first), low_byte(prefix.second), 0, 0};
    // A position of 0 or 1 replaces a prefix byte. With prefix (1, 0), bank byte 2 and slot byte
    // 3, bank 5 slot 6 comes out as 01 00 05 06.
    out[static_cast<std::size_t>(bank_byte)] = low_byte(bank_index);
    out[static_cast<std::size_t>(slot_byte)] = low_byte(slot_index);
    return out;
}

Json ReferenceCodec::to_dict() const {
    Json out = Json::object();
    out["program_prefix"] = Json::array({program_prefix.first, program_prefix.second});
    out["combi_prefix"] = Json::array({combi_prefix.first, combi_prefix.second});
    out["bank_byte"] = bank_byte;
    out["slot_byte"] = slot_byte;
    out["sample_count"] = sample_count;
    out["confidence"] = confidence;
    return out;
}

std::string reference_hex(ByteView reference) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        if (i > 0) out += ' ';
        out += DIGITS[reference.data()[i] >> 4];
        out += DIGITS[reference.data()[i] & 0x0F];
    }
    return out;
}

namespace {

// Hands each byte of a hexadecimal text to `put`, blanks skipped; false when it is not pairs of
// hexadecimal digits.
template <typename Put>
bool read_hex_pairs(std::string_view text, Put put) {
    // -1 means that no first digit is waiting for its partner.
    int high = -1;
    for (char c : text) {
        // Only the space character is skipped, and also between the two digits of a pair, so "0 1"
        // reads as the byte 01. A tab makes the text invalid.
        if (c == ' ') continue;
        const int value = hex_digit(c);
        if (value < 0) return false;
        if (high < 0) {
            high = value;
            continue;
        }
        put(static_cast<std::uint8_t>(high << 4 | value));
        high = -1;
    }
    // A digit left without a partner makes the text invalid. Earlier pairs have been handed to
    // `put` by then, so callers must drop what they collected on false.
    return high < 0;
}

}  // namespace

// An empty or blank text gives an empty buffer, not an absent one.
std::optional<Bytes> parse_reference_hex(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 2);
    if (!read_hex_pairs(text, [&out](std::uint8_t byte) { out.push_back(byte); })) return std::nullopt;
    return out;
}

std::optional<ShortReference> parse_short_reference_hex(std::string_view text) {
    ShortReference out;
    const bool pairs = read_hex_pairs(text, [&out](std::uint8_t byte) {
        // Pairs beyond the fourth are counted but not stored, so a caller can tell a longer
        // reference from one of exactly four bytes by `count` alone.
        if (out.count < out.bytes.size()) out.bytes[out.count] = byte;
        ++out.count;
    });
    if (!pairs) return std::nullopt;
    return out;
}

namespace ref_codec_detail {

std::optional<std::int64_t> parse_decimal(std::string_view text) {
    std::string_view digits = text;
    // std::from_chars accepts a leading minus but not a plus, so the plus is taken off first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up: "12a" is refused, and so is a number too large for 64 bits.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Slots that lack a known bank, a decimal slot number or a four-byte reference are passed over
// without an error. The order must stay that of the inventory, because learning looks at the
// leading run.
std::vector<ReferenceSample> reference_samples(const PcgInventory& inventory) {
    std::map<std::string, const PcgBankMap*, std::less<>> banks;
    for (const PcgBankMap& bank : inventory.bank_maps) banks[bank.label] = &bank;  // later wins

    std::vector<ReferenceSample> samples;
    for (const PcgSetListMap& set_list : inventory.set_list_maps) {
        for (const PcgSetListSlot& slot : set_list.slots) {
            if (slot.confidence != "medium") continue;
            if (slot.inferred_bank.empty() || slot.inferred_slot.empty()) continue;
            auto bank = banks.find(slot.inferred_bank);
            if (bank == banks.end()) continue;
            std::optional<std::int64_t> slot_index = parse_decimal(slot.inferred_slot);
            if (!slot_index) continue;
            // Read without a buffer of its own: a set holds thousands of Set List slots.
            std::optional<ShortReference> reference = parse_short_reference_hex(slot.reference_hex);
            if (!reference || reference->count != 4) continue;
            ReferenceSample sample{slot.inferred_type, {}, bank->second->bank_index, *slot_index};
            std::copy(reference->bytes.begin(), reference->bytes.end(), sample.reference.begin());
            samples.push_back(std::move(sample));
        }
    }
    return samples;
}

std::optional<PrefixPair> prefix_for_type(const std::vector<ReferenceSample>& samples, std::string_view object_type) {
    for (const ReferenceSample& sample : samples)
        if (sample.object_type == object_type) return PrefixPair{sample.reference[0], sample.reference[1]};
    return std::nullopt;
}

ObjectReference fallback_encode(std::string_view object_type, std::int64_t bank_index, std::int64_t slot_index) {
    // A Combination in bank 2, slot 130 becomes 01 00 02 82.
    return {static_cast<std::uint8_t>(object_type == PROGRAM_TYPE ? 0 : 1), 0, low_byte(bank_index), low_byte(slot_index)};
}

}  // namespace ref_codec_detail

std::optional<ReferenceCodec> learn_reference_codec(const PcgInventory& inventory) {
    using namespace ref_codec_detail;
    const std::vector<ReferenceSample> samples = reference_samples(inventory);
    if (samples.size() < 2) return std::nullopt;
    for (const auto& [bank_byte, slot_byte] : CANDIDATE_LAYOUTS) {
        std::vector<ReferenceSample> matched;
        for (const ReferenceSample& sample : samples) {
            // The run ends at the first misfit, so later samples that would fit do not count, and
            // a layout that fails on the first sample is out at once.
            if (!sample_fits(sample, bank_byte, slot_byte)) break;
            matched.push_back(sample);
        }
        if (matched.size() < 2) continue;
        std::optional<PrefixPair> program = prefix_for_type(matched, PROGRAM_TYPE);
        std::optional<PrefixPair> combination = prefix_for_type(matched, COMBINATION_TYPE);
        // Samples with some other type word can fit a layout yet give no prefix for either kind;
        // the next layout is then tried.
        if (!program && !combination) continue;
        // A kind absent from the run borrows the other's prefix. If only Programs matched, with
        // prefix (0, 0), Combinations are encoded with (0, 0) as well.
        return ReferenceCodec{program ? *program : *combination, combination ? *combination : *program, bank_byte,
                              slot_byte, static_cast<std::int64_t>(matched.size()), "medium"};
    }
    return std::nullopt;
}

std::optional<ObjectReference> encode_reference(const PcgInventory& inventory, std::string_view object_type,
                                                std::string_view bank_label, std::int64_t slot_index,
                                                const std::optional<ReferenceCodec>& codec) {
    const PcgBankMap* bank = nullptr;
    // Where labels repeat, the first bank map carrying the label is used.
    for (const PcgBankMap& candidate : inventory.bank_maps) {
        if (candidate.label == bank_label) {
            bank = &candidate;
            break;
        }
    }
    if (bank == nullptr) return std::nullopt;
    // Learning here reads every Set List slot of the inventory, so a caller that encodes many
    // references should learn once and pass the codec in.
    std::optional<ReferenceCodec> used = codec ? codec : learn_reference_codec(inventory);
    if (!used) return ref_codec_detail::fallback_encode(object_type, bank->bank_index, slot_index);
    return used->encode(object_type, bank->bank_index, slot_index);
}

}  // namespace quorvex
