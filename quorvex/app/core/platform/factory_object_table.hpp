// factory_object_table: fixed data about a NAUTILUS set's own factory objects.
//
// Holds the identifiers of the NAUTILUS factory sample banks that the DUDERU-to-NAUTILUS maps
// name by a short id ("9500d48c", "9500d48c+1", ...). A multisample or drum-sample reference
// names such a bank by its whole 16-byte identifier instead of a bank code; the remapping
// modules turn a short id into those bytes here. Read-only data, no state.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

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

}  // namespace quorvex
