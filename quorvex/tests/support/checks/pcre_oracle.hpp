// pcre_oracle: a backtracking regular-expression engine as the reference for hand-written matchers.
//
// The engine's scanners match their patterns by hand, in one pass, with no regular-expression
// engine on file contents. Tests run the same patterns through PCRE2 (byte mode, ASCII case
// folding, leftmost-first alternation and greedy repetition, the semantics the patterns are
// written in) over generated inputs and compare every match. Test helper only.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::testkit {

struct OracleMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    std::map<std::string, std::optional<std::string>> groups;  // named groups; absent when unset
};

class PcreOracle {
public:
    explicit PcreOracle(const std::string& pattern, bool caseless = false);
    ~PcreOracle();
    PcreOracle(const PcreOracle&) = delete;
    PcreOracle& operator=(const PcreOracle&) = delete;

    // The leftmost match at or after `from`; with `anchored`, only one starting at `from`.
    std::optional<OracleMatch> search(std::string_view subject, std::size_t from = 0, bool anchored = false) const;
    // True when the whole subject matches.
    bool full_match(std::string_view subject) const;
    // All non-overlapping matches, left to right, as [start, end).
    std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view subject) const;

private:
    void* code_ = nullptr;
    std::vector<std::string> names_;
};

}  // namespace quorvex::testkit
