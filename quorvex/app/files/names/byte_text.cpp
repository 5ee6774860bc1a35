/*
 * Turns bytes into hexadecimal or Base64 text, and Base64 text back into bytes. Base64 is encoded
 * by OpenSSL block by block but decoded here: the text is filtered, its padding checked, then its
 * digits gathered four at a time into three bytes.
 */
#include "files/names/byte_text.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "utils/faults.hpp"

namespace quorvex {

std::string hex_text(ByteView data) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += DIGITS[data.data()[i] >> 4];
        out += DIGITS[data.data()[i] & 0x0F];
    }
    return out;
}

std::string base64_text(ByteView data) {
    std::string out;
    // A multiple of 3, so only the last block can carry padding and the pieces join into one valid
    // text; 12288 bytes give 16384 characters.
    constexpr std::size_t block = 3 * 4096;  // EVP_EncodeBlock takes an int length
    for (std::size_t at = 0; at < data.size(); at += block) {
        const std::size_t length = std::min(block, data.size() - at);
        // One byte more than the text, for the NUL that EVP_EncodeBlock writes but leaves out of
        // its result.
        std::string part(4 * ((length + 2) / 3) + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(part.data()), data.data() + at,
                                            static_cast<int>(length));
        if (written < 0) throw RuntimeError("Base64 encoding failed");
        out.append(part.data(), static_cast<std::size_t>(written));
    }
    return out;
}

namespace {

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Bytes base64_bytes(std::string_view text, bool strict) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (base64_digit(c) >= 0 || c == '=') kept.push_back(c);
        else if (strict) throw ValueError("Invalid base64-encoded string: a character outside the base64 alphabet");
    }
    const std::size_t pad_at = kept.find('=');
    const std::size_t pads = pad_at == std::string::npos ? 0 : kept.size() - pad_at;
    // Judged on what was kept, so skipped characters don't count. Passing leaves 0, 2 or 3 digits
    // after the last full group, never 1; "TQ=A" fails for the A behind the pad.
    if (kept.size() % 4 != 0 || pads > 2 || (pads > 0 && kept.find_first_not_of('=', pad_at) != std::string::npos))
        throw ValueError("Incorrect padding");
    Bytes out;
    out.reserve(kept.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < kept.size() - pads; ++i) {
        bits = (bits << 6) | static_cast<std::uint32_t>(base64_digit(kept[i]));
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    } else if (count == 2) {
        // Two digits hold 12 bits, the low 4 being filler: "TQ==" gives 19 and 16, so 1232, and
        // 1232 >> 4 is 77, the letter M.
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    }
    return out;
}

}  // namespace quorvex
