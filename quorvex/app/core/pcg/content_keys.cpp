/*
 * Zeroes a record's tag and name in a private copy, then hashes it, so records differing only
 * there share a key. Both key functions end in sha1_key, which takes the length separately because
 * record_key can hash more bytes than the record holds. The blank test and name reader use the raw
 * bytes, and nothing keeps state between calls.
 */
#include "core/pcg/content_keys.hpp"

#include <algorithm>
#include <openssl/evp.h>

#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::library_sweep {

namespace {

std::string sha1_key(std::size_t length, ByteView hashed) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(hashed.data(), hashed.size(), digest, &size, sha1_method(), nullptr) != 1)
        throw RuntimeError("SHA-1 digest failed");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = std::to_string(length) + ":";
    for (unsigned int i = 0; i < size; ++i) {
        out.push_back(HEX[digest[i] >> 4]);
        out.push_back(HEX[digest[i] & 15]);
    }
    return out;
}

bool is_strip_space(unsigned char c) noexcept { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

}  // namespace

std::string content_key(ByteView record, std::optional<std::int64_t> name_at) {
    Bytes copy = record.to_bytes();
    std::fill_n(copy.begin(), std::min(copy.size(), TAG_SIZE), std::uint8_t{0});
    // The sign test must precede the cast, since a negative offset would wrap to a huge one. An
    // offset outside the record leaves only the tag masked.
    if (name_at && *name_at >= 0 && static_cast<std::uint64_t>(*name_at) < copy.size()) {
        auto start = static_cast<std::size_t>(*name_at);
        // A name field running past the record is clipped: 100 bytes with name_at 90 clears 90 to
        // 99.
        std::size_t end = std::min(copy.size(), start + NAME_SIZE);
        std::fill(copy.begin() + static_cast<std::ptrdiff_t>(start), copy.begin() + static_cast<std::ptrdiff_t>(end),
                  std::uint8_t{0});
    }
    return sha1_key(copy.size(), copy);
}

std::string record_key(ByteView record, std::optional<std::int64_t> name_at) {
    if (!name_at || *name_at != 0) return content_key(record, name_at);
    // From 24 bytes up this equals content_key; a 10-byte record still hashes 24 zeros, under the
    // prefix "10:".
    Bytes hashed(NAME_SIZE, 0);
    if (record.size() > NAME_SIZE) hashed.insert(hashed.end(), record.begin() + NAME_SIZE, record.end());
    return sha1_key(record.size(), hashed);
}

bool is_blank(ByteView record) noexcept {
    // Also keeps begin() + TAG_SIZE within the record below.
    if (record.size() <= TAG_SIZE) return true;
    return std::all_of(record.begin() + TAG_SIZE, record.end(), [](std::uint8_t b) { return b == 0; });
}

std::string record_name(ByteView record, std::int64_t name_at) {
    if (name_at < 0) return {};
    ByteView field = record.sub(static_cast<std::size_t>(name_at), NAME_SIZE);
    std::string out;
    for (std::uint8_t b : field) {
        if (b == 0) break;
        if (b < 0x80) out.push_back(static_cast<char>(b));
    }
    std::size_t first = 0;
    while (first < out.size() && is_strip_space(static_cast<unsigned char>(out[first]))) ++first;
    std::size_t last = out.size();
    while (last > first && is_strip_space(static_cast<unsigned char>(out[last - 1]))) --last;
    return out.substr(first, last - first);
}

}  // namespace quorvex::library_sweep
