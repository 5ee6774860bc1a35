/*
 * Builds a package's user-bank script from the declarations found in several donor scripts. The
 * donor files are first read into tables, then each shipped .KMP name not on the skip list is
 * turned into a claim on one declaration, and the claims are laid out either bank by bank or moved
 * into a single bank. One result object travels through the steps and gathers counts, collisions
 * and unresolved names, so the warnings can only be worded at the end. Bank ids read from the
 * donor scripts are lowercased before they serve as keys, while the declaration lines themselves
 * keep the text the donor wrote unless they are consolidated.
 */
#include "core/samples/donor_userbanks.hpp"

#include <algorithm>

#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/name_parts.hpp"
#include "files/names/name_rules.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex::donor_userbanks {

namespace {

// Length of a UUID in its usual text form: 32 hexadecimal digits and 4 hyphens.
constexpr std::size_t UUID_CHARS = 36;

bool is_hex_or_hyphen(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Walks one line against a fixed line form, left to right; each step fails without moving on.
class Cursor {
public:
    // Holds only a view, so the text must outlive the cursor; the strings handed out are copies.
    explicit Cursor(std::string_view text) : text_(text) {}
    // Compares exactly, case included. The position never passes the end of the text, so substr
    // cannot throw here, and a line that is too short simply fails to match.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    // Tests the remaining length first, which keeps the indexing below in range. Only the kind of
    // character is checked, not where the hyphens stand, and the case is kept, so callers
    // lowercase the result before comparing it.
    bool uuid(std::string& out) {
        if (text_.size() - pos_ < UUID_CHARS) return false;
        for (std::size_t i = 0; i < UUID_CHARS; ++i)
            if (!is_hex_or_hyphen(text_[pos_ + i])) return false;
        out = std::string(text_.substr(pos_, UUID_CHARS));
        pos_ += UUID_CHARS;
        return true;
    }
    // Needs at least one digit and sets no upper limit; whole_number deals with overlong runs. On
    // failure `out` is overwritten with an empty string, though the position stays where it was.
    bool digits(std::string& out) {
        std::size_t start = pos_;
        while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) ++pos_;
        out = std::string(text_.substr(start, pos_ - start));
        return pos_ > start;
    }
    // Whatever is left, dots included, and possibly nothing: a declaration with an empty name
    // still parses.
    std::string rest() const { return std::string(text_.substr(pos_)); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// "#>>uuid:<uuid>.<marker><n>.<n>.<n>.<name>"; the digits of the first number in `number`.
struct Declaration {
    // The numbers stay text, so `load` and `reserved` can be written out again exactly as read,
    // leading zeros included.
    std::string uuid, number, load, reserved, name;
};
// The && chain is the line's form read left to right and stops at the first mismatch. With marker
// "MS", a line ending ".MS005.0.1.Piano" gives number "005", load "0", reserved "1" and name
// "Piano".
std::optional<Declaration> parse_declaration(std::string_view line, std::string_view marker) {
    Cursor at(line);
    Declaration out;
    if (at.literal("#>>uuid:") && at.uuid(out.uuid) && at.literal(".") && at.literal(marker) &&
        at.digits(out.number) && at.literal(".") && at.digits(out.load) && at.literal(".") &&
        at.digits(out.reserved) && at.literal(".")) {
        out.name = at.rest();
        return out;
    }
    return std::nullopt;
}

// Leading zeros fall away; a number of more than 18 digits names no multisample a keyboard holds.
std::optional<std::int64_t> whole_number(std::string_view digits) {
    // Expects digits only, as Cursor::digits delivers. "007" becomes 7, and "000" has no other
    // digit to find, so it becomes 0.
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) return 0;
    // Eighteen digits fit a 64-bit signed integer, so stoll cannot overflow; a longer number gives
    // no value instead of an exception.
    if (digits.size() - first > 18) return std::nullopt;
    return std::stoll(std::string(digits.substr(first)));
}

// The script's lines (undecodable bytes as U+FFFD), read as a file of `set` beneath the folder
// held for it; operating-system faults pass.
std::vector<std::string> script_lines(const SetRef& set, const fs::path& path) {
    Bytes bytes = read_script_file(set, path);
    return splitlines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The lines, or nothing when unless_set_file_fault absorbs the fault. Both indexing functions then
// return an empty table, so one unreadable donor does not end the build at that point;
// find_activation calls script_lines directly and lets the fault through.
std::optional<std::vector<std::string>> readable_lines(const SetRef& set, const fs::path& path) {
    return unless_set_file_fault([&] { return script_lines(set, path); });
}

// Reduces a name to its ASCII letters, uppercased, and digits, so spelling differences in blanks,
// hyphens or case do not count when names are compared: "Grand-Piano 2" becomes "GRANDPIANO2".
// Bytes outside ASCII are dropped.
std::string alnum_key(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

std::string kmp_stem(std::string_view name) { return name_stem(final_name(name)); }

// For messages only; a shorter text is returned whole.
std::string short_uuid(std::string_view uuid) { return std::string(uuid.substr(0, 8)); }

}  // namespace

// The switch has no default, so a compiler can point out a kind added later without a label; the
// empty return covers values outside the enumeration.
std::string_view kind_label(RefKind kind) noexcept {
    switch (kind) {
        case RefKind::Primary: return "decoded primary-bank reference";
        case RefKind::Unknown: return "name-matched, reference kind unknown";
        case RefKind::Bank2: return "sub-bank-2 only";
    }
    return {};
}

// Turns the number into an integer, so "MS005" and "MS5" mean the same multisample. A number too
// long for whole_number rejects the entire line.
std::optional<MsDeclaration> parse_ms_declaration(std::string_view line) {
    std::optional<Declaration> found = parse_declaration(line, "MS");
    if (!found) return std::nullopt;
    std::optional<std::int64_t> index = whole_number(found->number);
    if (!index) return std::nullopt;
    return MsDeclaration{found->uuid, *index, found->load, found->reserved, found->name};
}

// An activation has a single ">" where a declaration has two, so neither parser accepts the
// other's lines.
std::optional<Activation> parse_activation(std::string_view line) {
    Cursor at(line);
    Activation out;
    if (at.literal("#>uuid:") && at.uuid(out.uuid) && at.literal(".") && at.digits(out.ms) && at.literal(".") &&
        at.digits(out.ds) && at.literal(".")) {
        out.name = at.rest();
        return out;
    }
    return std::nullopt;
}

// `uuid` may be null when only the answer matters; it is written only on a match.
bool is_sample_declaration(std::string_view line, std::string* uuid) {
    std::optional<Declaration> found = parse_declaration(line, "DS");
    if (found && uuid != nullptr) *uuid = found->uuid;
    return found.has_value();
}

// Reads at most the last three digits of the stem: "PIANO012" gives 12 and "PIANO1234" gives 234.
// A stem that does not end in a digit has no number.
std::optional<std::int64_t> kmp_index(std::string_view stem) {
    std::size_t end = stem.size();
    std::size_t start = end;
    while (start > 0 && end - start < 3 && is_ascii_digit(stem[start - 1])) --start;
    if (start == end) return std::nullopt;
    return whole_number(stem.substr(start));
}

// Groups the declaration lines by multisample number, in file order. Parsing works on a stripped
// copy, while the line as read is what gets stored and may later be written to the new script. An
// entry is made only together with a line, so no list in the index is empty.
DeclarationIndex index_declarations(const fs::path& userbank_path, const SetRef& set) {
    DeclarationIndex index;
    std::optional<std::vector<std::string>> lines = readable_lines(set, userbank_path);
    if (!lines) return index;
    for (std::string& line : *lines) {
        std::optional<MsDeclaration> declaration = parse_ms_declaration(strip_unicode(line));
        if (declaration) index[declaration->index].push_back(std::move(line));
    }
    return index;
}

// Groups the sample lines by lowercased bank id, so ids that differ only in case share one table.
// The order within the file is kept.
SampleDeclarations sample_declarations(const fs::path& path, const SetRef& set) {
    SampleDeclarations tables;
    std::optional<std::vector<std::string>> lines = readable_lines(set, path);
    if (!lines) return tables;
    for (std::string& line : *lines) {
        std::string uuid;
        if (is_sample_declaration(strip_unicode(line), &uuid)) tables[lower_unicode(uuid)].push_back(std::move(line));
    }
    return tables;
}

// Lowercased for use as a key; an empty string means that the line is no multisample declaration.
std::string decl_uuid(std::string_view line) {
    std::optional<MsDeclaration> declaration = parse_ms_declaration(line);
    return declaration ? lower_unicode(declaration->uuid) : std::string();
}

// Picks the donor whose declared name shares the longest beginning with the .KMP's stem. For
// "PIANO005", a declared "Piano" scores 5 and "Pad" scores 1. The result refers into `candidates`,
// which must therefore outlive it.
const Candidate& best_candidate(std::string_view stem, const std::vector<Candidate>& candidates) {
    if (candidates.empty()) throw ValueError("There is no declaration to choose from for " + quoted_clipped(stem) + ".");
    if (candidates.size() == 1) return candidates.front();
    const std::string stem_key = alnum_key(stem);
    // Only a candidate's first line is scored, because that is also the line claim_declarations
    // takes from the winner.
    auto score = [&](const Candidate& candidate) {
        std::optional<MsDeclaration> first =
            candidate.second.empty() ? std::nullopt : parse_ms_declaration(candidate.second.front());
        std::string key = first ? alnum_key(first->name) : std::string();
        std::size_t agree = 0;
        while (agree < key.size() && agree < stem_key.size() && key[agree] == stem_key[agree]) ++agree;
        return agree;
    };
    const Candidate* best = &candidates.front();
    std::size_t best_score = score(*best);
    for (const Candidate& candidate : candidates) {
        std::size_t value = score(candidate);
        // Strictly greater, so a tie stays with the earlier donor, in the order in which the donor
        // paths were given.
        if (value > best_score) {
            best = &candidate;
            best_score = value;
        }
    }
    return *best;
}

// Only the two numbers come from the donors; the line is rebuilt with the id and name handed in.
// The first activation of the wanted bank ends the search. Failing that, the first activation of
// another bank lends its numbers, and with no activation at all both are 0.
std::string find_activation(const std::vector<fs::path>& paths, std::string_view uuid, std::string_view name,
                            const SetsByFile& sets) {
    std::optional<std::pair<std::string, std::string>> fallback;
    const std::string wanted = lower_unicode(uuid);
    auto line_of = [&](const std::string& ms, const std::string& ds) {
        return "#>uuid:" + std::string(uuid) + "." + ms + "." + ds + "." + std::string(name);
    };
    for (const fs::path& path : paths) {
        const SetRef set = set_ref_in(sets, path);
        if (!look_at_set_file(set, path, false)) continue;
        for (const std::string& line : script_lines(set, path)) {
            std::optional<Activation> activation = parse_activation(strip_unicode(line));
            if (!activation) continue;
            if (lower_unicode(activation->uuid) == wanted) return line_of(activation->ms, activation->ds);
            // Remembered but not returned yet, since a later line or file may still name the
            // wanted bank. If the first file offers only another bank's 1.2 and the second has the
            // wanted bank with 3.4, the result carries 3.4.
            if (!fallback) fallback = std::make_pair(activation->ms, activation->ds);
        }
    }
    return fallback ? line_of(fallback->first, fallback->second) : line_of("0", "0");
}

Json UserBankTrimResult::to_json() const {
    Json out = Json::object();
    out["kscPath"] = ksc_path;
    out["sharedUuid"] = shared_uuid;
    out["declaredIndices"] = declared_indices;
    out["declaredSampleCount"] = declared_sample_count;
    out["unresolvedKmps"] = unresolved_kmps;
    out["indexCollisions"] = index_collisions;
    out["resolvedShadows"] = resolved_shadows;
    out["warnings"] = warnings;
    return out;
}

// Does no checking of its own; build_trimmed_userbank_ksc refuses unsafe set names before it calls
// this.
std::string userbank_ksc_name(std::string_view set_name) { return std::string(set_name) + "_UserBank.KSC"; }

namespace {

// One shipped .KMP's hold on a declaration.
struct Claim {
    // The complete declaration line, written to the script as it stands here: the donor's own
    // text, or the one rebuilt by consolidated_body.
    std::string line;
    // Decides who wins a contested declaration; a smaller value is the stronger reference.
    RefKind kind = RefKind::Unknown;
    std::string kmp;
};

// The claims kept, by bank and multisample number.
using Claims = std::map<std::pair<std::string, std::int64_t>, Claim>;

std::string label(RefKind kind) { return std::string(kind_label(kind)); }

// Leaves the opening quote hanging: the caller adds the .KMP name and the closing quote.
std::string bank_tag(const std::string& what, std::string_view uuid) {
    return what + " (bank " + short_uuid(uuid) + std::string(ELLIPSIS) + "): '";
}

// Every donor's declarations, and the largest sample table of each bank with the file it came from.
struct DonorTables {
    // In the order of the donor paths, each under its bare file name without the folder. That name
    // is what the caller's choice of donor is compared with.
    std::vector<std::pair<std::string, DeclarationIndex>> donors;
    // Has the same keys as table_sources; the two are written together and must stay in step.
    std::map<std::string, std::vector<std::string>> tables;
    std::map<std::string, fs::path> table_sources;
    // Not owned: it points at the map in the caller's options, which must live as long as these
    // tables.
    const SetsByFile* sets = nullptr;  // the set each script is a file of
};

DonorTables read_donor_tables(const std::vector<fs::path>& donor_userbank_paths, const SetsByFile& sets) {
    DonorTables out;
    out.sets = &sets;
    for (const fs::path& path : donor_userbank_paths) {
        const SetRef set = set_ref_in(sets, path);
        // A path that fails this look is passed over and contributes neither declarations nor a
        // table.
        if (!look_at_set_file(set, path, false)) continue;
        out.donors.emplace_back(path.filename().string(), index_declarations(path, set));
        for (auto& [uuid, lines] : sample_declarations(path, set)) {
            auto kept = out.tables.find(uuid);
            // Tables of one bank are not merged; the longer one replaces the shorter. After 40
            // lines from one donor, another 40 change nothing, while 52 take over both the table
            // and its source.
            if (kept != out.tables.end() && lines.size() <= kept->second.size()) continue;
            out.tables[uuid] = lines;
            out.table_sources[uuid] = path;
        }
    }
    return out;
}

// The multisample number a .KMP declares and how its set reaches it: a decoded primary-bank
// reference wins over the number in its name; none when neither gives one.
std::optional<std::pair<std::int64_t, RefKind>> kmp_reference(const std::string& lowered, std::string_view stem,
                                                              const TrimOptions& options) {
    auto refs = options.kmp_refs.find(lowered);
    // A copy, because it is sorted below and the options are const.
    std::vector<std::int64_t> primary;
    bool bank2 = false;
    if (refs != options.kmp_refs.end()) {
        primary = refs->second.userbank;
        bank2 = refs->second.bank2;
    }
    std::sort(primary.begin(), primary.end());
    std::optional<std::int64_t> index = kmp_index(stem);
    RefKind kind = bank2 ? RefKind::Bank2 : RefKind::Unknown;
    if (!primary.empty()) {
        // The number in the name is kept if the set really refers to it; otherwise the smallest
        // reference is taken, which is why the list was sorted. With references 12 and 7,
        // "PIANO012" gives 12 and "PIANO005" gives 7.
        if (!index || std::find(primary.begin(), primary.end(), *index) == primary.end()) index = primary.front();
        // Overrides Bank2 too: a .KMP reached both ways counts as a primary reference.
        kind = RefKind::Primary;
    }
    if (!index) return std::nullopt;
    return std::make_pair(*index, kind);
}

// The donor the caller named for this .KMP, else the one whose declared name agrees best.
const Candidate& pick_candidate(const std::string& lowered, std::string_view stem, const std::vector<Candidate>& candidates,
                                const TrimOptions& options) {
    // The comparison ignores case. If the named donor does not declare this number it is not among
    // the candidates, and the choice falls to best_candidate.
    std::string owner;
    if (auto given = options.kmp_donor_userbank.find(lowered); given != options.kmp_donor_userbank.end())
        owner = lower_unicode(given->second);
    for (const Candidate& candidate : candidates)
        if (lower_unicode(candidate.first) == owner) return candidate;
    return best_candidate(stem, candidates);
}

// A second claim on a held declaration: the stronger reference takes it, and the outcome is told.
void settle_claim(Claim& holder, const Claim& claim, std::int64_t index, const std::string& uuid,
                  UserBankTrimResult& result) {
    const std::string& name = claim.kmp;
    const RefKind kind = claim.kind;
    const std::string ms = "MS" + std::to_string(index);
    // Smaller means stronger, so the newcomer wins here. The message has to be built before the
    // holder is overwritten, because it names the one displaced. `holder` refers into the claims
    // map, so assigning to it changes the map.
    if (kind < holder.kind) {
        result.resolved_shadows.push_back(bank_tag(ms, uuid) + name + "' (" + label(kind) +
                                          ") takes the declaration from '" + holder.kmp + "' (" +
                                          label(holder.kind) +
                                          "); the displaced KMP still ships and its sub-bank-2 load line is "
                                          "unaffected.");
        holder = claim;
    } else if (kind > holder.kind) {
        result.resolved_shadows.push_back(
            bank_tag(ms, uuid) + name + "' (" + label(kind) + ") yields the declaration to '" + holder.kmp +
            "' (" + label(holder.kind) + "); it still ships" +
            (kind == RefKind::Bank2 ? " and loads via its #>User.0.2. line." : "."));
    } else if (kind == RefKind::Bank2) {
        // Counts as settled, not as a collision, so it leads to no warning: neither of the two
        // depends on the contested declaration.
        result.resolved_shadows.push_back(bank_tag(ms, uuid) + name + "' and '" + holder.kmp +
                                          "' are both sub-bank-2 only; kept the first declaration, both load "
                                          "via their #>User.0.2. lines.");
    } else {
        // Reached with two primary or two unknown references. The holder stays, and the entry
        // leads to a warning in add_trim_warnings.
        result.index_collisions.push_back(bank_tag(ms, uuid) + name +
                                          "' collides with an already-declared multisample (owner " +
                                          holder.kmp + ") at equal reference priority (" + label(kind) +
                                          "). Kept the first; this donor's sample needs a separate bank + "
                                          "program patch.");
    }
}

// One claim per shipped .KMP; one with no number or no donor declaration of it is unresolved.
Claims claim_declarations(const std::vector<std::string>& kmp_filenames, const DonorTables& donors,
                          std::string_view shared_uuid, const TrimOptions& options, UserBankTrimResult& result) {
    std::set<std::string> skip;
    for (const std::string& name : options.skip_kmps) skip.insert(lower_unicode(name));
    // Drops repeated names and fixes the order, so which claim comes first, and hence who keeps a
    // declaration at equal strength, does not depend on the order of the caller's list. Names that
    // differ only in case stay separate.
    std::set<std::string> names(kmp_filenames.begin(), kmp_filenames.end());
    Claims chosen;
    for (const std::string& name : names) {
        const std::string lowered = lower_unicode(name);
        // A skipped name makes no claim and is not reported as unresolved either.
        if (skip.count(lowered) != 0) continue;
        const std::string stem = kmp_stem(name);
        const std::optional<std::pair<std::int64_t, RefKind>> reference = kmp_reference(lowered, stem, options);
        if (!reference) {
            result.unresolved_kmps.push_back(name);
            continue;
        }
        const auto [index, kind] = *reference;
        std::vector<Candidate> candidates;
        // One candidate for each donor that declares the number, in donor order, which settles
        // ties in best_candidate.
        for (const auto& [donor, declarations] : donors.donors)
            if (const std::vector<std::string>* lines = declarations.find(index)) candidates.emplace_back(donor, *lines);
        if (candidates.empty()) {
            result.unresolved_kmps.push_back(name);
            continue;
        }
        // There is at least one candidate here, and each has at least one line, so neither the
        // choice nor front() can come up empty. The reference points into `candidates` and is used
        // only within this round.
        const std::string& line = pick_candidate(lowered, stem, candidates, options).second.front();
        std::string uuid = decl_uuid(line);
        // A line that yields no bank id of its own is filed under the shared one.
        if (uuid.empty()) uuid = std::string(shared_uuid);
        const Claim claim{line, kind, name};
        // The bank is part of the key, so MS5 of one bank and MS5 of another do not compete.
        // try_emplace leaves an existing claim untouched, and settle_claim then decides between
        // the two.
        auto [held, fresh] = chosen.try_emplace({uuid, index}, claim);
        if (!fresh) settle_claim(held->second, claim, index, uuid, result);
    }
    return chosen;
}

// The file's lines between its header and its end: declarations and sample tables, then the
// activation lines.
struct KscBody {
    std::vector<std::string> body;
    std::vector<std::string> activations;
    // Shortened ids, kept only for the wording of the warning.
    std::vector<std::string> banks_without_table;
    std::size_t bank_count = 0;
};

// The files searched for a bank's activation line: the one its sample table came from first.
std::vector<fs::path> search_order(const DonorTables& donors, const std::vector<fs::path>& donor_userbank_paths,
                                   const std::string& bank) {
    // The source path usually occurs twice in this list. That cannot change the outcome: a match
    // in it ends the search at once, and without one it has already had its chance to supply the
    // fallback.
    std::vector<fs::path> order;
    if (auto source = donors.table_sources.find(bank); source != donors.table_sources.end())
        order.push_back(source->second);
    order.insert(order.end(), donor_userbank_paths.begin(), donor_userbank_paths.end());
    return order;
}

// Copies the bank's sample lines unchanged behind what is already in the body. A bank without a
// table is noted and adds nothing to the count, but it is no fault.
void add_table(const DonorTables& donors, const std::string& bank, KscBody& out, UserBankTrimResult& result) {
    auto table = donors.tables.find(bank);
    if (table == donors.tables.end()) {
        out.banks_without_table.push_back(short_uuid(bank));
        return;
    }
    out.body.insert(out.body.end(), table->second.begin(), table->second.end());
    result.declared_sample_count += static_cast<std::int64_t>(table->second.size());
}

// Each bank as its donors declared it: its claims, its sample table and its activation line.
KscBody per_bank_body(const Claims& chosen, const DonorTables& donors, const std::vector<fs::path>& donor_userbank_paths,
                      std::string_view set_name, std::string_view shared_uuid, UserBankTrimResult& result) {
    KscBody out;
    std::set<std::string> banks;
    std::set<std::int64_t> indices;
    for (const auto& [key, claim] : chosen) {
        banks.insert(key.first);
        indices.insert(key.second);
    }
    // With no claims at all the script still gets the shared bank, with its table if a donor has
    // one and an activation line.
    if (banks.empty()) banks.insert(std::string(shared_uuid));
    // Banks come in ascending order, and within a bank the claims follow by number, since the map
    // is sorted by both. The same input therefore gives the same script.
    for (const std::string& bank : banks) {
        for (const auto& [key, claim] : chosen)
            if (key.first == bank) out.body.push_back(claim.line);
        add_table(donors, bank, out, result);
        out.activations.push_back(find_activation(search_order(donors, donor_userbank_paths, bank), bank, set_name, *donors.sets));
    }
    out.bank_count = banks.size();
    // A number declared in two banks is listed once, so this list can be shorter than the list of
    // claims.
    result.declared_indices.assign(indices.begin(), indices.end());
    return out;
}

// A second claim on a consolidated number: the stronger reference takes it, and the outcome is told.
void settle_consolidated(Claim& holder, const Claim& claim, std::int64_t new_index, UserBankTrimResult& result) {
    const std::string head = "Consolidated MS" + std::to_string(new_index) + ": '" + claim.kmp + "' ";
    if (claim.kind < holder.kind) {
        result.resolved_shadows.push_back(head + "(" + label(claim.kind) + ") replaces '" + holder.kmp + "' (" +
                                          label(holder.kind) + ").");
        holder = claim;
    } else if (claim.kind > holder.kind) {
        result.resolved_shadows.push_back(head + "(" + label(claim.kind) + ") yields to '" + holder.kmp + "' (" +
                                          label(holder.kind) + ").");
    } else {
        result.index_collisions.push_back(head + "collides with '" + holder.kmp + "' at equal reference priority (" +
                                          label(claim.kind) + "); kept the first.");
    }
}

// Every claim moved into the one bank, under the number the caller renumbered it to.
KscBody consolidated_body(const Claims& chosen, const DonorTables& donors,
                          const std::vector<fs::path>& donor_userbank_paths, std::string_view set_name,
                          const std::string& consolidate, const TrimOptions& options, UserBankTrimResult& result) {
    // Banks no longer keep equal numbers apart, so claims that lived side by side can now meet and
    // need settling again.
    KscBody out;
    std::map<std::int64_t, Claim> emitted;
    for (const auto& [key, claim] : chosen) {
        std::optional<MsDeclaration> declaration = parse_ms_declaration(claim.line);
        if (!declaration) continue;
        // A number stays as it is unless the caller moved it. If MS5 exists in banks A and B and
        // the caller maps B's 5 to 130, both survive as MS5 and MS130; without that entry they
        // meet at 5 and only one is kept.
        std::int64_t new_index = key.second;
        if (auto moved = options.renumber.find({lower_unicode(key.first), key.second}); moved != options.renumber.end())
            new_index = moved->second;
        // Rebuilt from its parts because bank and number may both change. The number loses leading
        // zeros, so "MS005" becomes "MS5"; load, reserved and name carry over as text.
        std::string line = "#>>uuid:" + consolidate + ".MS" + std::to_string(new_index) + "." + declaration->load +
                           "." + declaration->reserved + "." + declaration->name;
        const Claim moved_claim{line, claim.kind, claim.kmp};
        auto [held, fresh] = emitted.try_emplace(new_index, moved_claim);
        if (!fresh) settle_consolidated(held->second, moved_claim, new_index, result);
    }
    // Written only after all claims are settled, in ascending order of the new numbers, so a
    // displaced claim leaves no line behind.
    for (const auto& [index, claim] : emitted) {
        out.body.push_back(claim.line);
        result.declared_indices.push_back(index);
    }
    // Only the table belonging to the target bank is written; those of the banks the claims came
    // from are left out.
    add_table(donors, consolidate, out, result);
    if (auto source = donors.table_sources.find(consolidate); source != donors.table_sources.end())
        result.sample_table_source = source->second.string();
    out.activations.push_back(find_activation(search_order(donors, donor_userbank_paths, consolidate), consolidate, set_name,
                                              *donors.sets));
    out.bank_count = 1;
    return out;
}

// The order is fixed: two header lines, the declarations with their sample tables, then the
// activations.
void write_userbank_ksc(const Dir& package_dir, const std::string& target, const KscBody& ksc, bool flush) {
    std::vector<std::string> lines = {"#KORG Script Version 1.0", "#v2"};
    lines.insert(lines.end(), ksc.body.begin(), ksc.body.end());
    lines.insert(lines.end(), ksc.activations.begin(), ksc.activations.end());
    // An empty last element makes the join end the file with a line break.
    lines.emplace_back();
    // Replaced whole through the folder held: a temporary beside it and a rename.
    write_whole(package_dir, target, ByteView(std::string_view(joined(lines, "\r\n"))), {.flush = flush});
}

// Reads what the earlier steps left in the result, so it has to run last. Settled shadows bring no
// warning; they are only listed in the result.
void add_trim_warnings(const KscBody& ksc, UserBankTrimResult& result) {
    if (!ksc.banks_without_table.empty())
        result.warnings.push_back(std::to_string(ksc.banks_without_table.size()) +
                                  " bank(s) shipped without a sample (DS) table: " + joined(ksc.banks_without_table, ", ") +
                                  ". Sounds reaching those multisamples through the primary user bank will be silent "
                                  "on the keyboard.");
    if (ksc.bank_count > 1)
        result.warnings.push_back("UserBank KSC declares " + std::to_string(ksc.bank_count) +
                                  " bank UUIDs (donors with different sample banks). Each donor's sounds reference "
                                  "their own bank; multi-UUID KSC loading is pending device verification.");
    if (!result.unresolved_kmps.empty())
        result.warnings.push_back(std::to_string(result.unresolved_kmps.size()) +
                                  " shipped KMP(s) had no matching UserBank declaration; their multisamples are named "
                                  "generically by the device.");
    if (!result.index_collisions.empty())
        result.warnings.push_back(std::to_string(result.index_collisions.size()) +
                                  " cross-donor multisample index collision(s) detected; those sounds need per-donor "
                                  "bank separation.");
}

}  // namespace

// Problems with single .KMPs or banks do not stop the build: the script is written and the result
// tells of them. Faults of the name check, of reading activations or of writing pass to the
// caller, and no result is returned then.
UserBankTrimResult build_trimmed_userbank_ksc(const Dir& package_dir, std::string_view set_name,
                                              const std::vector<std::string>& kmp_filenames,
                                              const std::vector<fs::path>& donor_userbank_paths,
                                              std::string_view shared_uuid, const TrimOptions& options, bool flush) {
    // The set's name names the file written: refuse one that would lead elsewhere first.
    refuse_unsafe_file_name(set_name);
    const std::string target = userbank_ksc_name(set_name);
    UserBankTrimResult result;
    // Only for reporting; the write itself goes through the folder held and the bare file name.
    result.ksc_path = package_dir.shown_for(target).string();
    result.shared_uuid = std::string(shared_uuid);

    const DonorTables donors = read_donor_tables(donor_userbank_paths, options.sets);
    const Claims chosen = claim_declarations(kmp_filenames, donors, shared_uuid, options, result);
    // Lowercased to match the keys of the sample tables and of the renumbering. When it is absent
    // or empty, each bank keeps its own declarations.
    const std::string consolidate = lower_unicode(options.consolidate_to_uuid.value_or(""));
    const KscBody ksc =
        consolidate.empty()
            ? per_bank_body(chosen, donors, donor_userbank_paths, set_name, shared_uuid, result)
            : consolidated_body(chosen, donors, donor_userbank_paths, set_name, consolidate, options, result);
    // Comes after all reading of the donors, so a fault met while reading them leaves the target
    // file untouched.
    write_userbank_ksc(package_dir, target, ksc, flush);
    add_trim_warnings(ksc, result);
    return result;
}

}  // namespace quorvex::donor_userbanks
