// traced_calls: the calls an strace log holds, read the same whatever strace wrote it.
//
// The tests that trace the engine give strace "-ff -qq -o <prefix>" (one log a thread, named
// <prefix>.<thread id>, no thread prefix on its lines and no call cut by another thread's) and read
// each line by what every strace spells alike: the call's name up to '(', its arguments' text, and
// the number after the last " = ". Lines that are no whole call (signals, exits, a call cut short
// by the tracer's detaching) are passed over.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::testkit {

struct TracedCall {
    std::string name;  // "openat"
    std::string args;  // the text between the call's parentheses
    long long result = -1;
    std::string returned;  // all the text after " = ": "-1 EEXIST (File exists)"
};

// One line of a log as a call; none for a line that is not a whole call.
std::optional<TracedCall> traced_call(std::string_view line);
// The calls of one log, in order.
std::vector<TracedCall> traced_calls(std::string_view log);
// The calls of each thread, from the logs "-ff -o `prefix`" wrote, by thread id; each log is
// removed once read.
std::map<std::string, std::vector<TracedCall>> traced_calls_by_thread(const std::filesystem::path& prefix);

// The path strace's -y shows for the descriptor a call's arguments begin with ("5</a/b>, ..."),
// empty when they begin with none.
std::string first_descriptor_path(const TracedCall& call);

}  // namespace quorvex::testkit
