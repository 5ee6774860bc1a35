// byte_text: bytes written as text and read back, hexadecimal and Base64.
#pragma once

#include <string>
#include <string_view>

#include "utils/byte_view.hpp"

namespace quorvex {

// Bytes as lower-case hexadecimal text.
std::string hex_text(ByteView data);
// Bytes as standard Base64 text with padding.
std::string base64_text(ByteView data);
// Standard Base64 with "=" padding back to bytes. With `strict` a character outside the alphabet
// is a ValueError, otherwise it is skipped; wrong padding is a ValueError either way.
Bytes base64_bytes(std::string_view text, bool strict = true);

}  // namespace quorvex
