// secure_random: bytes and UUIDs from the operating system's cryptographically secure source.
//
// Used for container nonces and for every id the engine makes (project-document ids, provenance
// row ids), so that ids cannot be predicted or repeat across processes.
#pragma once

#include <cstddef>
#include <string>

#include "utils/byte_view.hpp"

namespace quorvex {

// `count` random bytes; throws RuntimeError when the source fails.
Bytes secure_random_bytes(std::size_t count);

// A random version-4 UUID in canonical form: 36 characters, lower-case hexadecimal digits in
// groups of 8, 4, 4, 4 and 12 joined by hyphens.
std::string random_uuid4();

// The same UUID's 32 hexadecimal digits without hyphens.
std::string random_uuid4_hex();

// Overwrites every byte `text` holds room for (OPENSSL_cleanse, which the compiler keeps) and
// empties it: a typed secret, once used, is left nowhere in the heap through this string.
void wipe_text(std::string& text) noexcept;
// Overwrites only the room past the end of `text`, its text kept.
void wipe_spare_room(std::string& text) noexcept;
void wipe_bytes(void* data, std::size_t size) noexcept;

}  // namespace quorvex
