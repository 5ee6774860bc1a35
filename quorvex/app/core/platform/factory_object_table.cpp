#include "core/platform/factory_object_table.hpp"

#include "utils/faults.hpp"

namespace quorvex {
namespace {

constexpr std::uint8_t hex_value(char c) {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}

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

}  // namespace

const SampleBankIdentifier& nautilus_sample_bank_identifier(std::string_view short_id) {
    for (std::size_t i = 0; i < NAUTILUS_SAMPLE_BANKS.size(); ++i)
        if (NAUTILUS_SAMPLE_BANKS[i].first == short_id) return IDENTIFIERS[i];
    throw KeyError::missing(short_id);
}

}  // namespace quorvex
