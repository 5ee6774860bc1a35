// engine_host: the engine process's one service object and its request loop.
//
// EngineHost holds what the engine keeps between requests (data folder, progress folder, the
// engine log and the handler table). serve() reads one JSON request a line from standard input
// and writes one reply line to standard output; handle_line() turns a line into a reply and is
// the one place where faults become error replies. Handlers live in the subsystems' own files
// and are registered in handlers.cpp.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/dispatcher.hpp"
#include "utils/json_logging.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Longest request line the loop accepts; a longer one is refused without being kept in memory.
inline constexpr std::size_t MAX_REQUEST_LINE_BYTES = 16u << 20;

// `$XDG_DATA_HOME/Plexa Studio`, else `~/.local/share/Plexa Studio`. Creates nothing.
fs::path default_data_dir();

// Short version text of the engine's runtime (the compiler that built it).
std::string runtime_version();

class EngineHost {
public:
    // data_dir absent or empty selects default_data_dir(); the folder is created.
    explicit EngineHost(std::optional<fs::path> data_dir, std::optional<fs::path> progress_dir = std::nullopt);
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Serves requests from `in_fd` to `out_fd` until input ends. Throws when reading or writing
    // fails (after the finishing step has run).
    void serve(int in_fd = 0, int out_fd = 1);

    // One stripped, non-blank request line in, the reply's JSON text (no line end) out.
    std::string handle_line(std::string_view line);

    // Calls the handler of `method`; ValueError "unknown method '...'" when none serves it.
    Json dispatch(std::string_view method, const Json& params);

    // Work to run once when the request loop ends (sample-preview clean-up and the like).
    void add_finishing_step(std::function<void()> step) { finishing_steps_.push_back(std::move(step)); }

    const fs::path& data_dir() const noexcept { return data_dir_; }
    const std::optional<fs::path>& progress_dir() const noexcept { return progress_dir_; }
    Logger& log() noexcept { return *log_; }
    Dispatcher& dispatcher() noexcept { return dispatcher_; }

private:
    void run_finishing_steps();
    std::string reply_for_fault(const Json& id, const std::string& method, const Json& params, double started,
                                const std::exception& fault);

    std::optional<fs::path> progress_dir_;
    fs::path data_dir_;
    Logger* log_ = nullptr;
    Dispatcher dispatcher_;
    std::vector<std::function<void()>> finishing_steps_;
};

// Adds every subsystem's handlers to the host's table (handlers.cpp).
void register_handlers(EngineHost& host);

// The process entry: engine_host [data folder]. Returns the exit status.
int engine_main(int argc, char** argv);

}  // namespace quorvex
