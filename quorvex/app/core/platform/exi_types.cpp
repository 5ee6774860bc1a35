/*
 * Reads the engine bytes of a Program record through linear scans of the header's constant tables.
 * exi_type_offsets is the gate for both record readers: exi_types and sgx2_piano_types ask it
 * first, so a record of any other length gives an empty result before a byte is read. No state is
 * kept between calls.
 */
#include "core/platform/exi_types.hpp"

#include <algorithm>

namespace quorvex {

std::optional<std::string_view> exi_engine_name(int engine_type) noexcept {
    for (const auto& [number, name] : ENGINES)
        if (number == engine_type) return name;
    return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> exi_type_offsets(std::size_t record_length) noexcept {
    for (const auto& [length, offsets] : TYPE_OFFSETS)
        if (length == record_length) return offsets;
    return std::nullopt;
}

bool plays_on_a_nautilus(std::string_view engine_name) noexcept {
    return std::find(PLAY_ON_A_NAUTILUS.begin(), PLAY_ON_A_NAUTILUS.end(), engine_name) != PLAY_ON_A_NAUTILUS.end();
}

bool silent_on_a_nautilus(std::string_view engine_name) noexcept {
    return std::find(SILENT_ON_A_NAUTILUS.begin(), SILENT_ON_A_NAUTILUS.end(), engine_name) !=
           SILENT_ON_A_NAUTILUS.end();
}

std::vector<std::string_view> exi_types(ByteView blob) {
    std::vector<std::string_view> names;
    auto offsets = exi_type_offsets(blob.size());
    if (!offsets) return names;
    // Slot 1 decides alone: with 0 there and 8 in slot 2 the result is empty, though
    // sgx2_piano_types still reports slot 2.
    std::optional<std::string_view> first = exi_engine_name(blob.u8(offsets->first));
    if (!first) return names;
    names.push_back(*first);
    std::uint8_t second_type = blob.u8(offsets->second);
    if (second_type != 0) {
        if (auto second = exi_engine_name(second_type)) names.push_back(*second);
    }
    return names;
}

std::vector<std::optional<int>> sgx2_piano_types(ByteView blob) {
    std::vector<std::optional<int>> out;
    auto offsets = exi_type_offsets(blob.size());
    if (!offsets) return out;
    for (std::size_t type_at : {offsets->first, offsets->second}) {
        if (blob.u8(type_at) != SGX2_ENGINE) continue;
        // A byte of 0x2F gives 0x2F >> 4 = 2, which the table turns into library 12; the low four
        // bits play no part.
        int piano_type = blob.u8(type_at + SGX2_PIANO_TYPE_AFTER_ENGINE) >> 4;
        std::optional<int> library;
        for (const auto& [type, number] : SGX2_PIANO_LIBRARIES)
            if (type == piano_type) library = number;
        // Piano type 5 pushes an absent entry, which sgx2_piano_libraries later drops; a slot with
        // another engine pushes nothing.
        out.push_back(library);
    }
    return out;
}

std::set<int> sgx2_piano_libraries(ByteView blob) {
    std::set<int> out;
    for (const std::optional<int>& library : sgx2_piano_types(blob))
        if (library) out.insert(*library);
    return out;
}

}  // namespace quorvex
