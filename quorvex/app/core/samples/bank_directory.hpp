// bank_directory: a donor set's own UserBank multisamples by number and name, and the name
// matching on them.
//
// A set's UserBank .KSC scripts declare each multisample of the set's User Sample Bank on one
// "#>>uuid:<bank>.MS<number>.<n>.<n>.<name>" line. BankDirectory reads those lines of the set's
// own bank afresh on every build (nothing is cached), finds the one .KMP that carries a number,
// and the functions below match a sound's names against the multisample names when no number
// ties them together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/project_schema.hpp"
#include "parsers/ksc_links.hpp"

namespace quorvex {

class BankDirectory {
public:
    // Multisample number -> name, in the order first declared.
    std::vector<std::pair<std::int64_t, std::string>> ms_names;

    // Reads the set's UserBank .KSC files (in lower-cased path order); files that cannot be read
    // are passed over, so this never fails on the files.
    static BankDirectory from_donor(const DonorRecord& donor);
    // The same from the set's scripts read once (read_script_once).
    static BankDirectory from_scripts(const std::vector<ReadScript>& scripts);
    // The one record whose stem, upper-cased, ends with the number written with at least three
    // digits; none when no record or several do.
    const FileRecord* unique_kmp_for_ms(std::int64_t ms, const std::vector<FileRecord>& kmp_files) const;
    // The declared name of a number; none when it is not declared.
    const std::string* name_of(std::int64_t ms) const;

    bool operator==(const BankDirectory&) const = default;
};

// One "#>>uuid:<bank>.MS<number>.<n>.<n>.<name>" line (markers in any letter case), read from
// a line already trimmed; none for any other line.
struct UserBankDeclaration {
    std::string bank;  // as written
    std::int64_t number = 0;
    std::string name;  // trimmed
    bool operator==(const UserBankDeclaration&) const = default;
};
std::optional<UserBankDeclaration> parse_userbank_declaration(std::string_view line);

// One multisample found for a name: number, name as declared, score 0..1.
struct BankMatch {
    std::int64_t number = 0;
    std::string name;
    double score = 0.0;

    bool operator==(const BankMatch&) const = default;
};

// The own bank uuid that the set's non-UserBank scripts name on a "#uuid:" line among their first
// five lines, lower-cased; "" when none does. `ksc_files` as the donor lists them.
std::string bank_directory_root_uuid(const std::vector<FileRecord>& ksc_files);

// Full Unicode upper case, then only A-Z and 0-9 kept ("Str. Ens 2" -> "STRENS2").
std::string normalize_name(std::string_view value);
// The whole name's normal form (when long enough), then the normal form of each piece between
// runs of characters other than ASCII letters and digits; no repeats, each at least `min_length`.
std::vector<std::string> significant_tokens(std::string_view value, std::size_t min_length = 4);
// 1.0 for equal normal forms, containment by length ratio, else the longest shared run of at
// least four characters over the longer length; 0.0 otherwise or for an empty normal form.
double name_similarity(std::string_view left, std::string_view right);
// The best name_similarity of any non-empty candidate to the target; 0.0 for an empty target.
double best_name_similarity(const std::vector<std::string>& candidates, std::string_view target);
// The most similar multisample with a score of at least `threshold` (first of equal scores).
std::optional<BankMatch> match_userbank_ms(const BankDirectory& index, std::string_view search_name,
                                           double threshold = 0.55);
// The name's tokens plus the extra tokens some instrument names draw.
std::vector<std::string> expanded_search_tokens(std::string_view value);
// Every multisample that a search token matches with at least `threshold`, best first (stable).
std::vector<BankMatch> match_userbank_ms_by_tokens(const BankDirectory& index, std::string_view search_name,
                                                   double threshold = 0.5);
// Upper-case instrument keywords the name suggests, no repeats.
std::vector<std::string> instrument_keywords_for_name(std::string_view name);

}  // namespace quorvex
