/*
 * Reads the id on the first call into a static that later calls return as it is, an empty result
 * included; C++ lets one thread fill it while others wait.
 */
#include "files/identity/boot_id.hpp"

#include <ctime>
#include <unistd.h>
#include "files/held/unique_fd.hpp"


namespace quorvex {

const std::string& this_boot_id() {
    static const std::string id = [] {
        std::string text;
        const int raw = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (raw < 0) return text;
        const UniqueFd fd(raw);
        char buffer[64];
        const ssize_t n = ::read(fd.raw(), buffer, sizeof buffer);
        if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // A uuid: anything else is not taken as one.
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
        });
        // Empty text passes all_of, so the length test is what turns it down: 32 digits and 4
        // dashes.
        return plain && text.size() == 36 ? text : std::string();
    }();
    return id;
}

}  // namespace quorvex
