/*
 * Turns a comma-separated environment variable into a mask of Lacking bits, parsed at the first
 * call and kept for the process, so changing the variable later has no effect. A release build
 * answers zero.
 */
#include "files/drive/drive_lacks.hpp"

namespace quorvex {

unsigned lacking() noexcept {
#ifndef QUORVEX_RELEASE_BUILD
    static const unsigned named = [] {
        const char* text = std::getenv("QUORVEX_FS_LACKS");
        unsigned out = 0;
        if (!text) return out;
        std::string_view rest(text);
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view word = rest.substr(0, comma);
            // Words must match exactly and unknown ones are skipped: "links, modes" sets
            // LACKS_LINKS alone, because the second word starts with a space.
            if (word == "links") out |= LACKS_LINKS;
            else if (word == "unnamed") out |= LACKS_UNNAMED;
            else if (word == "modes") out |= LACKS_MODES;
            else if (word == "noreplace") out |= LACKS_NO_REPLACE;
            else if (word == "largefiles") out |= LACKS_LARGE_FILES;
            else if (word == "changetimes") out |= LACKS_CHANGE_TIMES;
            else if (word == "fat")
                out |= LACKS_LINKS | LACKS_UNNAMED | LACKS_MODES | LACKS_NO_REPLACE | LACKS_LARGE_FILES;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        return out;
    }();
    return named;
#else
    return 0;
#endif
}

bool drive_keeps_no_change_times() noexcept { return (lacking() & LACKS_CHANGE_TIMES) != 0; }

}  // namespace quorvex
