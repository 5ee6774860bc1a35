/*
 * Turns strace text into calls: one line is cut into name, arguments and result, a log is the
 * lines that survive this, and a traced run is one such list per thread. Lines that do not fit are
 * dropped without an error.
 */
#include "support/engine/traced_calls.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "support/files/temp_dir.hpp"

namespace quorvex::testkit {

std::optional<TracedCall> traced_call(std::string_view line) {
    // A thread's number ahead of the call, as a log shared by threads spells it ("123 " or "[pid 123] ").
    if (line.starts_with("[pid ")) line.remove_prefix(std::min(line.size(), line.find(']') + 1));
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    // Digits count as a thread's number only when a space follows; otherwise they stay and are
    // taken as part of the name.
    if (digits > 0 && digits < line.size() && line[digits] == ' ') line.remove_prefix(digits);
    while (line.starts_with(' ')) line.remove_prefix(1);
    const std::size_t open = line.find('(');
    if (open == 0 || open == std::string_view::npos) return std::nullopt;
    for (char c : line.substr(0, open))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
    // The last " = " is used because an argument, such as a quoted string, may hold one itself.
    const std::size_t equals = line.rfind(" = ");
    if (equals == std::string_view::npos || equals < open) return std::nullopt;
    std::string_view args = line.substr(open + 1, equals - open - 1);
    while (!args.empty() && args.back() == ' ') args.remove_suffix(1);
    if (args.empty() || args.back() != ')') return std::nullopt;
    args.remove_suffix(1);
    const std::string result(line.substr(equals + 3));
    char* end = nullptr;
    // Base 0 reads addresses such as 0x7f00 as well as decimals; for "-1 EEXIST (File exists)" the
    // number is -1 and the rest stays in `returned`.
    const long long number = std::strtoll(result.c_str(), &end, 0);
    if (end == result.c_str()) return std::nullopt;  // "?" for a call the detaching cut short
    return TracedCall{std::string(line.substr(0, open)), std::string(args), number, result};
}

std::vector<TracedCall> traced_calls(std::string_view log) {
    std::vector<TracedCall> calls;
    std::istringstream lines{std::string(log)};
    for (std::string line; std::getline(lines, line);)
        if (std::optional<TracedCall> call = traced_call(line)) calls.push_back(std::move(*call));
    return calls;
}

std::map<std::string, std::vector<TracedCall>> traced_calls_by_thread(const std::filesystem::path& prefix) {
    std::map<std::string, std::vector<TracedCall>> threads;
    const std::string start = prefix.filename().string() + ".";
    std::error_code gone;
    // With the error code given, a folder that cannot be opened yields no entries and so an empty
    // map instead of a throw.
    for (const std::filesystem::directory_entry& log : std::filesystem::directory_iterator(prefix.parent_path(), gone)) {
        const std::string name = log.path().filename().string();
        if (!name.starts_with(start)) continue;
        // For the prefix "/t/trace", the log "trace.123" is stored under "123"; the dot in `start`
        // keeps "trace2.5" out.
        threads[name.substr(start.size())] = traced_calls(read_file(log.path()));
        std::filesystem::remove(log.path());
    }
    return threads;
}

std::string first_descriptor_path(const TracedCall& call) {
    std::size_t at = 0;
    while (at < call.args.size() && std::isdigit(static_cast<unsigned char>(call.args[at]))) ++at;
    if (at == 0 || at >= call.args.size() || call.args[at] != '<') return {};
    // The path ends where the argument does: at ">, " or at the closing '>' of the last argument.
    const std::size_t comma = call.args.find(">, ", at);
    const std::size_t end = comma != std::string::npos ? comma : call.args.rfind('>');
    // In "5</a/b>, 0" the '<' is at 1 and the '>' at 6, which gives the four characters "/a/b".
    return end == std::string::npos || end <= at ? std::string() : call.args.substr(at + 1, end - at - 1);
}

}  // namespace quorvex::testkit
