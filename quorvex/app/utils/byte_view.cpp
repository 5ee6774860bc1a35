/*
 * Turns a failed bounds check in ByteView or ByteWriter into a ValueError that tells the place and
 * the shortfall.
 */
#include "utils/byte_view.hpp"

#include <cstdio>

#include "utils/faults.hpp"

namespace quorvex {

void throw_short_read(std::string_view context, std::size_t offset, std::size_t need, std::size_t size) {
    char place[64];
    std::snprintf(place, sizeof place, "0x%zX", offset);
    // Tested first because the unsigned subtraction would wrap: offset 12 in 10 bytes leaves 0.
    std::size_t left = offset < size ? size - offset : 0;
    std::string message;
    if (!context.empty()) message = std::string(context) + " at " + place + ": ";
    else message = std::string("at ") + place + ": ";
    message += "need " + std::to_string(need) + " bytes, " + std::to_string(left) + " left";
    throw ValueError(message);
}

}  // namespace quorvex
