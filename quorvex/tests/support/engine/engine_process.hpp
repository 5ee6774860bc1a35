// engine_process: runs the real engine_host program on a script of input bytes.
//
// Tests of the protocol drive the built engine over its standard streams and compare the exact
// reply bytes. The data folder and HOME point into a temporary folder so that no test touches
// the user's own files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/json_value.hpp"

namespace quorvex::testkit {

struct EngineRun {
    std::string out;   // everything written to standard output
    std::string err;   // everything written to standard error
    int exit_code = -1;  // exit status, or 128 + signal
};

// The iteration count the engines the kit starts hash new passwords with, unless a test's
// extra_env names one (TEST_ITERATIONS_VARIABLE); a release engine ignores it.
inline constexpr std::uint32_t ENGINE_TEST_ITERATIONS = 1000;

struct EngineOptions {
    std::vector<std::string> args;           // command-line arguments after the program name
    std::vector<std::string> extra_env;      // "NAME=value" entries added to the environment
    bool close_stdout_early = false;         // close the read end of stdout before writing input
    // Start the engine without the power to bypass file permissions, so that a folder made
    // unreadable with chmod is unreadable to it even when the tests run as root. run_engine
    // throws when that power cannot be given up.
    bool permissions_enforced = false;
    std::string program;  // the engine program to start; empty: the engine_host of this build
    std::string working_dir;  // the folder the engine runs in; empty: this process's
};

// Writes `input` to the engine's standard input, closes it, and collects everything.
EngineRun run_engine(const std::string& input, const EngineOptions& options);

// The path of the built engine_host program.
std::string engine_host_path();
// Whether this build is the release one (the engine's test hooks left out) and whether its engine
// runs under the sanitizers. The kit answers, compiled by each build for itself: the test
// programs' own code is compiled alike in both, and the release build may link the sanitizer
// build's.
bool release_build();
// True where the engine reads QUORVEX_TEST_PBKDF2_ITERATIONS: the unoptimised test build alone, not
// a release build nor one of another type or none.
bool engine_takes_password_count();
bool sanitized_engine();

// This process's sanitizer options ("ASAN_OPTIONS=..." entries) with each suppressions file they
// name copied, once, into a folder every account may read: an engine started as another account,
// or without the power to bypass file permissions, may not enter the checkout they come from (a
// home folder is 0700), and a sanitizer that cannot read its suppressions stops the program.
std::vector<std::string> readable_sanitizer_options();

// The engine's own words on its standard error, without what a sanitizer runtime adds to them (a
// note, a report at exit); such a fault still shows in the exit status.
std::string engine_words(const std::string& err);

// One request line as a client writes it: id, method and, unless empty, params.
std::string line(int id, const std::string& method, const Json& params = Json::object());
// The lines of `calls`, numbered from 1.
std::string request_lines(const std::vector<std::pair<std::string, Json>>& calls);
// Each reply line of an engine's output, parsed.
std::vector<Json> reply_lines(const std::string& out);

// The process's umask set for a scope (inherited by the engines it starts), put back after it.
class UmaskScope {
public:
    explicit UmaskScope(unsigned mask);
    ~UmaskScope();
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    unsigned before_;
};

// An engine process driven one request at a time, so that a test can change the world between
// two requests (make a folder read-only, look at the files). Started by the constructor; the
// destructor closes its input and waits for it.
// The writable memory of the running process `pid` (its heap, stacks and data), read through
// /proc/<pid>/mem, without the ranges over 1 GB (a sanitizer's shadow, which holds no text); none
// when this process may not read it (errno says why).
std::optional<std::string> writable_memory(int pid);

// The strace installed here, or empty: the tests that stop the engine at one of its calls skip
// without it.
std::string strace_program();

class EngineSession {
public:
    explicit EngineSession(const EngineOptions& options);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Writes one request line and returns the reply line (without its line end); "" when the
    // engine ended or gave no reply within a minute.
    std::string request(const std::string& line);
    // The two halves of a request, for a test that sends a second request before the first is
    // answered: writes one line (false when the engine's input is closed or gone), and reads the
    // next reply line, waiting at most `seconds` ("" when none came).
    bool send(const std::string& line);
    std::string next_reply(int seconds = 60);
    // Closes the engine's input without waiting: it ends as its input ends (its clean end's work).
    void close_input();
    // Closes the engine's input and waits for it, two minutes at most (then it is killed and the test
    // fails); its exit status.
    int finish();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::string pending_;  // reply bytes read past the last line end
};

}  // namespace quorvex::testkit
