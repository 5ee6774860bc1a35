#pragma once
// fuzz_support: runs one decoder entry and the format-recognising entry over the fuzzer's bytes.
// Refusals are the decoders' own faults; anything else escaping is a finding.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/decoded_audio.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace plexa::fuzz {

template <typename Decode>
void decodeBoth(const std::uint8_t* data, std::size_t size, Decode decode) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        decode(bytes);
    } catch (const audio::InvalidDataError&) {
    }
    try {
        // No real path: the system decoder is not reached, so compressed audio is refused.
        audio::AudioDecoder::decode(bytes, "");
    } catch (const audio::InvalidDataError&) {
    }
}

}  // namespace plexa::fuzz
