// owner_engine: the real engine on a test folder, signed in as the owner, for tests that drive a
// whole road (import, place, export) over the protocol.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/json_value.hpp"
#include "support/engine/engine_process.hpp"

namespace quorvex::testkit {

// The engine's cache folder for the home folder `home`: `home`/.cache/Plexa Studio.
std::filesystem::path cache_folder(const std::filesystem::path& home);

// Data folder `base`/data, HOME `base`, TMPDIR `base`/tmp, the private temporary folder
// `base`/tmp/quorvex-<uid> named to it as the app names its own (PLEXA_PRIVATE_TEMP); requests
// numbered from 1.
class OwnerEngine {
public:
    explicit OwnerEngine(std::filesystem::path base) : base_(std::move(base)) {}

    // Starts the engine, or starts it again, with these extra environment entries, and signs in;
    // a failed sign-in fails the test.
    void launch(std::vector<std::string> environment = {}, bool permissions_enforced = false);
    // Later launches start the engine through `program` (a tracer), with `args` before the
    // engine's own command line.
    void launch_through(std::string program, std::vector<std::string> args) {
        wrapper_ = std::move(program);
        wrapper_args_ = std::move(args);
    }
    void stop() { engine_.reset(); }
    // The reply, parsed; null when the engine gave none.
    Json call(const std::string& method, const Json& params = Json::object());
    // The result of a request that must succeed.
    Json result(const std::string& method, const Json& params = Json::object());
    // A request sent before the last is answered: its id; its reply, parsed, is the next reply()
    // (null when none came within `seconds`).
    int send(const std::string& method, const Json& params = Json::object());
    Json reply(int seconds = 60);
    // donor.import of a set folder; its package id.
    std::string import(const std::filesystem::path& root);
    // The set imported and its first sound placed in the first Set List of a NAUTILUS set; the
    // set's package id.
    std::string place_first_sound(const std::filesystem::path& root);
    // The reply to a request asked while the engine may open only `room` more files than it holds
    // (its open-file limit lowered from outside, as a low ulimit -n would), the limit back after it.
    Json call_with_open_files(std::size_t room, const std::string& method, const Json& params);
    // Why an engine built with the sanitizers cannot be run out of open files, or none: their checks
    // probe memory through a pipe of their own, and with no descriptor left they report the memory
    // unreadable and stop the engine. The release pass runs these tests against the product.
    // Decided in the kit, which each build compiles for itself: the test programs' own code is the
    // same in both builds.
    static const char* why_no_open_file_limit();

    // The reply to a request during which the engine stops itself at a pause hook (QUORVEX_PAUSE_*):
    // `while_held` runs while it is stopped, then it goes on. Whether it stopped (within 30 s).
    std::pair<Json, bool> call_held(const std::string& method, const Json& params,
                                    const std::function<void()>& while_held);
    // The same for several stops in turn ("<a>|<b>" in the hook): each runs at its own stop.
    // Whether it stopped at every one.
    std::pair<Json, bool> call_held(const std::string& method, const Json& params,
                                    const std::vector<std::function<void()>>& at_each_stop);
    // The running engine's process id; -1 when none runs.
    int pid() const { return engine_ ? engine_->pid() : -1; }
    const std::filesystem::path& base() const { return base_; }
    std::filesystem::path data() const { return base_ / "data"; }
    std::filesystem::path tmp() const { return base_ / "tmp"; }
    std::filesystem::path private_temp() const;
    // The cache folder the engine keeps its emptied and tidied copies in (HOME's).
    std::filesystem::path cache() const { return cache_folder(base_); }

private:
    std::filesystem::path base_;
    std::optional<EngineSession> engine_;
    std::string wrapper_;
    std::vector<std::string> wrapper_args_;
    int id_ = 0;
};

// Makes `data` a data folder in which the owner already exists, as after a first start: the
// database and audit head of one real first start per test program, copied. Creating the owner
// digests a password slowly on purpose; tests of one road over many fresh folders pay for it once.
void seed_owner_data(const std::filesystem::path& data);

// Every entry below a folder with its digest ("dir" for a folder), relative paths as keys; empty
// when the folder is not there.
std::map<std::string, std::string> tree_digest(const std::filesystem::path& root);

}  // namespace quorvex::testkit
