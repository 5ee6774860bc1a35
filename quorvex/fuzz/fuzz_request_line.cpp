// Feeds arbitrary bytes to the request loop's line handler: every input must give one reply
// line of pure ASCII JSON with a message of bounded length, never a crash.
//
// An input whose first byte is 0x80 or above (never the start of a UTF-8 line) stands for a
// request whose params nest lists and objects deeply: (byte - 0x80) * 4 levels, the bits of the
// following bytes choosing list or object at each level, the rest of the input in the middle.
// That reaches depths on both sides of the reader's bound, which raw bytes seldom do.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "service/host/engine_host.hpp"
#include "utils/json_text.hpp"
#include "utils/utf8.hpp"

namespace {

std::string nested_request(const uint8_t* data, size_t size) {
    std::size_t levels = static_cast<std::size_t>(data[0] - 0x80) * 4;
    std::size_t shape_bytes = std::min(size - 1, (levels + 7) / 8);
    const uint8_t* shape = data + 1;
    std::string open, close;
    for (std::size_t level = 0; level < levels; ++level) {
        bool object = level / 8 < shape_bytes && (shape[level / 8] >> (level % 8)) & 1;
        open += object ? "{\"k\": " : "[";
        close.insert(close.begin(), object ? '}' : ']');
    }
    std::string middle(reinterpret_cast<const char*>(shape + shape_bytes), size - 1 - shape_bytes);
    return "{\"id\": 1, \"method\": \"engine.info\", \"params\": " + open + middle + close + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static quorvex::EngineHost* host = [] {
        static auto folder = std::filesystem::temp_directory_path() / ("quorvex-fuzz-" + std::to_string(::getpid()));
        std::atexit([] { std::error_code ignored; std::filesystem::remove_all(folder, ignored); });
        return new quorvex::EngineHost(folder);
    }();
    std::string line = size > 0 && data[0] >= 0x80 ? nested_request(data, size)
                                                   : std::string(reinterpret_cast<const char*>(data), size);
    std::string reply = host->handle_line(line);
    for (unsigned char c : reply)
        if (c < 0x20 || c > 0x7E) std::abort();
    quorvex::Json parsed = quorvex::parse_json(reply);
    if (parsed["ok"] == false) {
        const std::string& message = parsed["error"]["message"].get_ref<const std::string&>();
        if (quorvex::utf8_length(message) > quorvex::MAX_FAULT_MESSAGE_CHARS + 20) std::abort();
    }
    return 0;
}
