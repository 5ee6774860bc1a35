// shown_numbers: a Set List's, a slot's or a Program's number as the keyboard's display shows it
// ("007"), spelt by the kit itself: a test that reads what the engine wrote never borrows the
// engine's own spelling to compare it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quorvex::testkit {

inline std::string shown_number(std::int64_t number) {
    char text[24];
    std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(number));
    return text;
}

}  // namespace quorvex::testkit
