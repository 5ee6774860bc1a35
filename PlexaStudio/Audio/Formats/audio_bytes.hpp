#pragma once
// audio_bytes: bounds-checked reads of numbers from a file held in memory. A read past the end
// throws std::out_of_range, which each reader turns into its "damaged or cut short" refusal.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

namespace plexa::audio {

using ByteSpan = std::span<const std::uint8_t>;

namespace bytes {

inline void need(ByteSpan data, std::size_t offset, std::size_t count) {
    if (offset > data.size() || count > data.size() - offset)
        throw std::out_of_range("read past the end of the data");
}

inline std::uint32_t u8(ByteSpan data, std::size_t offset) {
    need(data, offset, 1);
    return data[offset];
}

inline std::uint32_t u16le(ByteSpan data, std::size_t offset) {
    need(data, offset, 2);
    return data[offset] | (std::uint32_t(data[offset + 1]) << 8);
}

inline std::uint32_t u16be(ByteSpan data, std::size_t offset) {
    need(data, offset, 2);
    return (std::uint32_t(data[offset]) << 8) | data[offset + 1];
}

inline std::uint32_t u32le(ByteSpan data, std::size_t offset) {
    need(data, offset, 4);
    return data[offset] | (std::uint32_t(data[offset + 1]) << 8) | (std::uint32_t(data[offset + 2]) << 16) |
           (std::uint32_t(data[offset + 3]) << 24);
}

inline std::uint32_t u32be(ByteSpan data, std::size_t offset) {
    need(data, offset, 4);
    return (std::uint32_t(data[offset]) << 24) | (std::uint32_t(data[offset + 1]) << 16) |
           (std::uint32_t(data[offset + 2]) << 8) | data[offset + 3];
}

inline std::uint64_t u64be(ByteSpan data, std::size_t offset) {
    return (std::uint64_t(u32be(data, offset)) << 32) | u32be(data, offset + 4);
}

inline float f32be(ByteSpan data, std::size_t offset) {
    return std::bit_cast<float>(u32be(data, offset));
}

inline double f64be(ByteSpan data, std::size_t offset) {
    return std::bit_cast<double>(u64be(data, offset));
}

// Four bytes read as Latin-1 text; empty when they do not fit.
inline std::string fourCc(ByteSpan data, std::size_t offset) {
    if (offset > data.size() || data.size() - offset < 4) return {};
    std::string text;
    for (std::size_t i = 0; i < 4; ++i) {
        const unsigned char c = data[offset + i];
        if (c < 0x80) {
            text += char(c);
        } else {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Whether the four bytes at `offset` are the ASCII text `tag`.
inline bool tagAt(ByteSpan data, std::size_t offset, const char* tag) {
    if (offset > data.size() || data.size() - offset < 4) return false;
    return std::memcmp(data.data() + offset, tag, 4) == 0;
}

}  // namespace bytes
}  // namespace plexa::audio
