/*
 * Compiles a pattern with PCRE2 once and runs it over subjects for comparison. The constructor
 * also turns the pattern's name table into names_, a list indexed by group number, from which
 * search labels its captures. find_all is a loop over search, while full_match makes its own call
 * anchored at both ends. Every match gets its own match data, so the compiled code is the only
 * state kept between calls.
 */
#include "support/checks/pcre_oracle.hpp"

// Has to stand before the include: pcre2.h picks its function names and types by this width.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace quorvex::testkit {

namespace {

// The class holds the code as void*, so its header needs no PCRE2 types; this cast brings the type
// back.
pcre2_code* code_of(void* code) { return static_cast<pcre2_code*>(code); }

// Frees the match data on every way out.
struct MatchData {
    explicit MatchData(pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    pcre2_match_data* data;
};

}  // namespace

PcreOracle::PcreOracle(const std::string& pattern, bool caseless) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::uint32_t options = caseless ? PCRE2_CASELESS : 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset,
                          nullptr);
    // The destructor does not run when a constructor throws, but a failed compile leaves no code
    // to free.
    if (!code_) throw std::runtime_error("pattern does not compile: " + pattern);
    std::uint32_t count = 0;
    std::uint32_t entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code_of(code_), PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(code_of(code_), PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(code_of(code_), PCRE2_INFO_NAMETABLE, &table);
    names_.resize(64);
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry is the group number in two bytes, high byte first, then the zero-ended name: 00
        // 03 "year" puts "year" in names_[3]. Unnamed groups keep an empty string, which search
        // skips.
        PCRE2_SPTR entry = table + i * entry_size;
        std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        if (number >= names_.size()) names_.resize(number + 1);
        names_[number] = reinterpret_cast<const char*>(entry + 2);
    }
}

PcreOracle::~PcreOracle() { pcre2_code_free(code_of(code_)); }

std::optional<OracleMatch> PcreOracle::search(std::string_view subject, std::size_t from, bool anchored) const {
    MatchData match(code_of(code_));
    // The whole subject goes in with a start offset, not a cut-off tail, so lookbehinds and word
    // boundaries still see the bytes before `from`.
    int rc = pcre2_match(code_of(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                         anchored ? PCRE2_ANCHORED : 0, match.data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw std::runtime_error("pcre2_match failed");
    PCRE2_SIZE* vector = pcre2_get_ovector_pointer(match.data);
    std::uint32_t pairs = pcre2_get_ovector_count(match.data);
    OracleMatch out{vector[0], vector[1], {}};
    for (std::size_t number = 1; number < names_.size() && number < pairs; ++number) {
        if (names_[number].empty()) continue;
        PCRE2_SIZE start = vector[2 * number];
        // A group that took no part stays in the map as nullopt, which keeps it apart from one
        // that matched the empty string.
        if (start == PCRE2_UNSET) {
            out.groups[names_[number]] = std::nullopt;
            continue;
        }
        out.groups[names_[number]] = std::string(subject.substr(start, vector[2 * number + 1] - start));
    }
    return out;
}

bool PcreOracle::full_match(std::string_view subject) const {
    MatchData match(code_of(code_));
    // The end anchor is part of the match, so PCRE2 backtracks to meet it: a|ab matches all of
    // "ab" through its second branch.
    int rc = pcre2_match(code_of(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                         PCRE2_ANCHORED | PCRE2_ENDANCHORED, match.data, nullptr);
    return rc >= 0;
}

std::vector<std::pair<std::size_t, std::size_t>> PcreOracle::find_all(std::string_view subject) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t from = 0;
    while (from <= subject.size()) {
        auto found = search(subject, from);
        if (!found) break;
        out.emplace_back(found->start, found->end);
        // An empty match moves on by one byte, or the loop would find it forever. x* over "axb"
        // gives [0,0), [1,2), [2,2) and [3,3); the last is why `from` may equal the size.
        from = found->end > found->start ? found->end : found->end + 1;
    }
    return out;
}

}  // namespace quorvex::testkit
