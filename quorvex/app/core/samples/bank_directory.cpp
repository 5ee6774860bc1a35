/*
 * Builds a table of a donor set's UserBank multisample numbers and names from its scripts, and
 * scores sound names against that table. Stored file records and scripts read once go through the
 * same template: sort the script indexes by path, take the set's own uuid from the root scripts,
 * then collect the declarations whose bank equals it. Sorting comes first because the first uuid
 * found and the first name declared for a number win. The matching half reduces names to A-Z and
 * 0-9, compares those forms, and keeps what reaches the caller's threshold.
 */
#include "core/samples/bank_directory.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

bool is_ascii_alnum(char c) {
    return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_hex_or_hyphen(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Compares byte by byte without regard to case. Each char goes through unsigned char because
// std::tolower is undefined for negative values, which UTF-8 bytes give where char is signed.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string script_text_of(const Bytes& bytes) {
    return utf8_ignoring_errors(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads a script of `set` as UTF-8 with undecodable bytes left out; none when it cannot be read.
std::optional<std::string> script_text(const SetRef& set, const std::string& path) {
    // A read fault turns into an empty optional here, so the callers drop that one script and go
    // on with the rest.
    std::optional<Bytes> bytes = unless_set_file_fault([&] { return read_script_file(set_ref_for(set, path), path); });
    if (!bytes) return std::nullopt;
    return script_text_of(*bytes);
}

// The same of a script read once: none for a damaged one, as a read of it by lines refuses it.
std::optional<std::string> script_text(const ReadScript& script) {
    if (!script.bytes) return std::nullopt;
    // The check runs just for the fault it may raise; the lambda's true carries no meaning beyond
    // letting has_value() tell a finished check from a failed one.
    const bool whole = unless_set_file_fault([&] {
                           ScriptLineCheck(script.path).feed(*script.bytes);
                           return true;
                       }).has_value();
    if (!whole) return std::nullopt;
    return script_text_of(*script.bytes);
}


}  // namespace

// Walks the line with one cursor, and a part that does not fit ends the parse with none.
// "#>>uuid:ab12.MS007.0.0.Str. Ens" gives bank ab12, number 7 and name "Str. Ens": the bank stops
// at the first dot, while the name takes everything after the fourth, further dots included.
std::optional<UserBankDeclaration> parse_userbank_declaration(std::string_view line) {
    constexpr std::string_view PREFIX = "#>>uuid:";
    if (!starts_with_nocase(line, PREFIX)) return std::nullopt;
    std::size_t pos = PREFIX.size();
    std::size_t dot = line.find('.', pos);
    if (dot == std::string_view::npos || dot == pos) return std::nullopt;
    UserBankDeclaration out;
    out.bank = std::string(line.substr(pos, dot - pos));
    pos = dot;
    // The cursor still stands on the dot that ended the bank, so the dot is matched as part of the
    // marker and all three characters are skipped together.
    if (!starts_with_nocase(line.substr(pos), ".MS")) return std::nullopt;
    pos += 3;
    std::size_t digits = pos;
    while (pos < line.size() && is_ascii_digit(line[pos])) ++pos;
    if (pos == digits) return std::nullopt;
    std::string_view number = line.substr(digits, pos - digits);
    // Both numeric fields must be there with at least one digit, but their values are not kept.
    for (int field = 0; field < 2; ++field) {
        if (pos >= line.size() || line[pos] != '.') return std::nullopt;
        std::size_t start = ++pos;
        while (pos < line.size() && is_ascii_digit(line[pos])) ++pos;
        if (pos == start) return std::nullopt;
    }
    if (pos >= line.size() || line[pos] != '.') return std::nullopt;
    ++pos;
    if (pos >= line.size()) return std::nullopt;
    // A number too long for 64 bits names no multisample the keyboard can hold.
    std::size_t first = number.find_first_not_of('0');
    // Leading zeros are cut before the length test, so a long zero-padded 12 is still 12. A number
    // made of zeros alone becomes "0", as std::stoll would throw on an empty text.
    std::string_view significant = first == std::string_view::npos ? std::string_view("0") : number.substr(first);
    // Eighteen digits reach at most 999999999999999999, which fits a signed 64-bit value, so
    // std::stoll cannot overflow here.
    if (significant.size() > 18) return std::nullopt;
    out.number = std::stoll(std::string(significant));
    out.name = strip_unicode(line.substr(pos));
    return out;
}

namespace {

std::string stem_of(const std::string& name) {
    std::string last = fs::path(name).filename().string();
    std::size_t dot = last.rfind('.');
    // A leading dot does not start an extension: ".KMP" stays whole, while "STR007.KMP" gives
    // "STR007".
    return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

std::string ascii_upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The indexes of `paths` in lower-cased path order.
template <typename Path>
std::vector<std::size_t> sorted_scripts(std::size_t count, Path&& path) {
    std::vector<std::size_t> sorted;
    for (std::size_t i = 0; i < count; ++i) sorted.push_back(i);
    // Stable, so paths that differ in case alone keep the order they were given in.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::size_t a, std::size_t b) { return lower_unicode(path(a)) < lower_unicode(path(b)); });
    return sorted;
}

// The scripts' own uuid as their root scripts' first "#uuid:" lines give it; `userbank(i)` and
// `text(i)` tell of the i-th script.
template <typename IsUserbank, typename Text>
std::string root_uuid_of_sorted(const std::vector<std::size_t>& sorted, IsUserbank&& userbank, Text&& text) {
    for (std::size_t i : sorted) {
        if (userbank(i)) continue;
        std::optional<std::string> script = text(i);
        if (!script) continue;
        // The lines are views into the script text, so that string has to stay alive and unchanged
        // while they are used.
        std::vector<std::string_view> lines = plain_lines(*script);
        for (std::size_t n = 0; n < lines.size() && n < 5; ++n) {
            std::string line = strip_unicode(lines[n]);
            constexpr std::string_view PREFIX = "#uuid:";
            if (!starts_with_nocase(line, PREFIX)) continue;
            // The uuid runs as far as hex digits and hyphens do: "#uuid:AB12CD34-XY" gives
            // "ab12cd34-", nine characters. A run shorter than eight is passed over and the search
            // goes on with the next line.
            std::size_t end = PREFIX.size();
            while (end < line.size() && is_hex_or_hyphen(line[end])) ++end;
            if (end - PREFIX.size() >= 8) return lower_unicode(line.substr(PREFIX.size(), end - PREFIX.size()));
        }
    }
    return {};
}

// Goes over the sorted scripts twice, root scripts for the uuid and then UserBank scripts for the
// declarations, since a declaration can be judged only once the own bank is known. The callables
// hide where the scripts come from; path may return a reference or a fresh string.
template <typename Path, typename IsUserbank, typename Text>
BankDirectory directory_of(std::size_t count, Path&& path, IsUserbank&& userbank, Text&& text) {
    const std::vector<std::size_t> sorted = sorted_scripts(count, path);
    std::string own = root_uuid_of_sorted(sorted, userbank, text);
    BankDirectory index;
    for (std::size_t i : sorted) {
        if (!userbank(i)) continue;
        std::optional<std::string> script = text(i);
        if (!script) continue;
        for (const std::string& raw : splitlines(*script)) {
            std::optional<UserBankDeclaration> declaration = parse_userbank_declaration(strip_unicode(raw));
            if (!declaration) continue;
            std::string bank = lower_unicode(declaration->bank);
            // When no root script gave a uuid, the first declaration met decides the own bank, and
            // later declarations of other banks are dropped.
            if (own.empty()) own = bank;
            if (bank != own) continue;
            // A number declared again keeps its first name, so numbers stay unique in ms_names and
            // name_of has one possible answer.
            if (index.name_of(declaration->number) == nullptr)
                index.ms_names.emplace_back(declaration->number, std::move(declaration->name));
        }
    }
    return index;
}

}  // namespace

// Runs the same search as directory_of but stops there: it returns "" where directory_of would
// fall back on the bank of the first declaration.
std::string bank_directory_root_uuid(const std::vector<FileRecord>& ksc_files) {
    const auto path = [&](std::size_t i) -> const std::string& { return ksc_files[i].path; };
    return root_uuid_of_sorted(
        sorted_scripts(ksc_files.size(), path),
        [&](std::size_t i) { return is_userbank_ksc(SetRef{}, ksc_files[i].path); },
        [&](std::size_t i) { return script_text(SetRef{}, ksc_files[i].path); });
}

BankDirectory BankDirectory::from_donor(const DonorRecord& donor) {
    const SetRef set = set_ref_of(donor);
    const std::vector<FileRecord>& scripts = donor.ksc_files;
    return directory_of(
        scripts.size(), [&](std::size_t i) -> const std::string& { return scripts[i].path; },
        [&](std::size_t i) { return is_userbank_ksc(set_ref_for(set, scripts[i].path), scripts[i].path); },
        [&](std::size_t i) { return script_text(set, scripts[i].path); });
}

// The userbank flag and the bytes come with each script instead of being looked up by path as in
// from_donor.
BankDirectory BankDirectory::from_scripts(const std::vector<ReadScript>& scripts) {
    return directory_of(
        scripts.size(), [&](std::size_t i) { return scripts[i].path.string(); },
        [&](std::size_t i) { return scripts[i].userbank; }, [&](std::size_t i) { return script_text(scripts[i]); });
}

// The pointer leads into ms_names, so it goes stale when that vector grows or is destroyed.
const std::string* BankDirectory::name_of(std::int64_t ms) const {
    for (const auto& [number, name] : ms_names)
        if (number == ms) return &name;
    return nullptr;
}

// Compares endings, not whole numbers: for 7 the suffix is "007", which both STR007.KMP and
// PAD1007.KMP end with, so a list holding both gives null. The result points into kmp_files and
// must not outlive its elements.
const FileRecord* BankDirectory::unique_kmp_for_ms(std::int64_t ms, const std::vector<FileRecord>& kmp_files) const {
    std::string suffix = zero_padded(ms);
    const FileRecord* found = nullptr;
    for (const FileRecord& record : kmp_files) {
        std::string stem = ascii_upper(stem_of(record.name));
        if (stem.size() >= suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
            if (found != nullptr) return nullptr;
            found = &record;
        }
    }
    return found;
}

std::string normalize_name(std::string_view value) {
    std::string upper = upper_unicode(value);
    std::string out;
    // The loop sees UTF-8 bytes, and those of a non-ASCII letter lie outside both ranges, so such
    // a letter drops out as a whole.
    for (char c : upper)
        if ((c >= 'A' && c <= 'Z') || is_ascii_digit(c)) out.push_back(c);
    return out;
}

// With a minimum of 4, "Grand Piano 2" gives GRANDPIANO2, GRAND and PIANO; the piece "2" is too
// short. A non-ASCII letter also splits pieces, so "Bağlama" gives BALAMA for the whole and LAMA
// for its tail.
std::vector<std::string> significant_tokens(std::string_view value, std::size_t min_length) {
    std::vector<std::string> tokens;
    auto add = [&](std::string token) {
        if (token.size() >= min_length && std::find(tokens.begin(), tokens.end(), token) == tokens.end())
            tokens.push_back(std::move(token));
    };
    add(normalize_name(value));
    std::size_t pos = 0;
    while (pos < value.size()) {
        while (pos < value.size() && !is_ascii_alnum(value[pos])) ++pos;
        std::size_t start = pos;
        while (pos < value.size() && is_ascii_alnum(value[pos])) ++pos;
        if (pos > start) add(normalize_name(value.substr(start, pos - start)));
    }
    return tokens;
}

double name_similarity(std::string_view left, std::string_view right) {
    std::string a = normalize_name(left);
    std::string b = normalize_name(right);
    if (a.empty() || b.empty()) return 0.0;
    if (a == b) return 1.0;
    const double longer = static_cast<double>(std::max(a.size(), b.size()));
    const std::size_t shorter = std::min(a.size(), b.size());
    // STRING against STRINGS2 scores 6 / 8 = 0.75. The ratio keeps a short name inside a long one
    // from counting as a near match.
    if (a.find(b) != std::string::npos || b.find(a) != std::string::npos) return static_cast<double>(shorter) / longer;
    std::size_t run = 0;
    // Lengths are tried from the longest down, so the first hit is the longest shared run.
    // GRANDPIANO and SOFTPIANO share PIANO, 5 / 10 = 0.5: enough for the default threshold of
    // match_userbank_ms_by_tokens, not for the 0.55 of match_userbank_ms.
    for (std::size_t length = shorter; length >= 3 && run == 0; --length) {
        for (std::size_t at = 0; at + length <= a.size(); ++at) {
            if (b.find(std::string_view(a).substr(at, length)) != std::string::npos) {
                run = length;
                break;
            }
        }
    }
    return run >= 4 ? static_cast<double>(run) / longer : 0.0;
}

double best_name_similarity(const std::vector<std::string>& candidates, std::string_view target) {
    if (target.empty()) return 0.0;
    double best = 0.0;
    for (const std::string& candidate : candidates)
        if (!candidate.empty()) best = std::max(best, name_similarity(candidate, target));
    return best;
}

std::optional<BankMatch> match_userbank_ms(const BankDirectory& index, std::string_view search_name, double threshold) {
    std::optional<BankMatch> best;
    for (const auto& [number, name] : index.ms_names) {
        double score = name_similarity(search_name, name);
        if (score < threshold) continue;
        if (!best || score > best->score) best = BankMatch{number, name, score};
    }
    return best;
}

// The additions go behind the name's own tokens: "Symphony Hall" gives SYMPHONYHALL, SYMPHONY and
// HALL, then STRING, VIOL and STRIN.
std::vector<std::string> expanded_search_tokens(std::string_view value) {
    std::vector<std::string> tokens = significant_tokens(value);
    std::string normal = normalize_name(value);
    std::vector<std::string> extra;
    if (normal.find("KEMAN") != std::string::npos) extra.emplace_back("KANUN");
    bool has_strings = std::find(tokens.begin(), tokens.end(), "STRINGS") != tokens.end() ||
                       std::find(tokens.begin(), tokens.end(), "SYMPHONY") != tokens.end() ||
                       normal.find("STRING") != std::string::npos;
    if (has_strings) {
        extra.emplace_back("STRING");
        extra.emplace_back("VIOL");
        extra.emplace_back("STRIN");
    }
    for (std::string& token : extra)
        if (std::find(tokens.begin(), tokens.end(), token) == tokens.end()) tokens.push_back(std::move(token));
    return tokens;
}

std::vector<BankMatch> match_userbank_ms_by_tokens(const BankDirectory& index, std::string_view search_name,
                                                   double threshold) {
    std::vector<std::string> tokens = expanded_search_tokens(search_name);
    std::vector<BankMatch> matches;
    if (tokens.empty()) return matches;
    for (const auto& [number, name] : index.ms_names) {
        double score = 0.0;
        // The best single token decides, so a short token can reach a name that the whole search
        // name would miss: STRIN inside STRINGS1 scores 5 / 8 = 0.625.
        for (const std::string& token : tokens) score = std::max(score, name_similarity(token, name));
        if (score >= threshold) matches.push_back(BankMatch{number, name, score});
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const BankMatch& a, const BankMatch& b) { return a.score > b.score; });
    return matches;
}

// Triggers are looked for anywhere in the lower-cased name, not as whole words. A name may set off
// several families, whose keywords are then joined in table order.
std::vector<std::string> instrument_keywords_for_name(std::string_view name) {
    struct Family {
        std::vector<std::string_view> triggers;
        std::vector<std::string_view> keywords;
    };
    // The views point at string literals, which live as long as the program, so the static table
    // may hold views.
    static const Family FAMILIES[] = {
        {{"string", "symphony", "viol", "cello", "viola"},
         {"STRING", "VIOL", "STRIN", "CELLO", "VIOLA", "ENSEMB", "10VIO", "14VIO", "VIOLI", "VELO"}},
        {{"keman", "kanun", "damar", "hicaz"}, {"KANUN", "KEMAN", "YAYLI", "GR_KE"}},
        {{"saz", "karadu", "bagla", "ud", "ney", "kaval"}, {"KARAD", "SAZ", "BAGLA", "UD", "NEY", "KAVAL"}},
    };
    std::string lowered = lower_unicode(name);
    std::vector<std::string> keywords;
    auto add = [&](std::string_view keyword) {
        if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) keywords.emplace_back(keyword);
    };
    for (const Family& family : FAMILIES) {
        bool triggered = std::any_of(family.triggers.begin(), family.triggers.end(), [&](std::string_view trigger) {
            return lowered.find(trigger) != std::string::npos;
        });
        if (triggered)
            for (std::string_view keyword : family.keywords) add(keyword);
    }
    // Tested on the normal form, so a space or hyphen inside the word does not hide it.
    if (normalize_name(name).find("SOPRAN") != std::string::npos) {
        add("SOPRAN");
        add("SOPRA");
    }
    return keywords;
}

}  // namespace quorvex
