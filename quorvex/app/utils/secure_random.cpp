#include "utils/secure_random.hpp"

#include <openssl/rand.h>

#include "utils/faults.hpp"

namespace quorvex {

Bytes secure_random_bytes(std::size_t count) {
    Bytes out(count);
    if (count == 0) return out;
    if (RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw RuntimeError("secure random source failed");
    return out;
}

std::string random_uuid4_hex() {
    Bytes raw = secure_random_bytes(16);
    raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0F) | 0x40);  // version 4
    raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (std::uint8_t byte : raw) {
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    return out;
}

std::string random_uuid4() {
    std::string hex = random_uuid4_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

}  // namespace quorvex
