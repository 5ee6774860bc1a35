// Feeds arbitrary bytes to the request loop's line handler: every input must give one reply
// line of pure ASCII JSON, never a crash.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "service/engine_host.hpp"
#include "utils/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static quorvex::EngineHost* host = [] {
        static auto folder = std::filesystem::temp_directory_path() / ("quorvex-fuzz-" + std::to_string(::getpid()));
        std::atexit([] { std::error_code ignored; std::filesystem::remove_all(folder, ignored); });
        return new quorvex::EngineHost(folder);
    }();
    std::string line(reinterpret_cast<const char*>(data), size);
    std::string reply = host->handle_line(line);
    for (unsigned char c : reply)
        if (c < 0x20 || c > 0x7E) std::abort();
    quorvex::parse_json(reply);
    return 0;
}
