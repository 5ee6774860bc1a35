// kmp_name_matching: matching a sound to a .KMP of its set by name when no decoded reference ties
// them: the search names a sound gives, the .KMP records they match, most certain first (the file's
// own stem, a token of its name, the family and ordinal the set's scripts list, a stem that holds
// the name), then the UserBank multisamples named like the sound, a .KMP stem sharing its first
// letters, and the multisample numbers in the sound's own record whose names are like its own.
#include "core/samples/kmp_name_matching.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/samples/bank_directory.hpp"
#include "core/samples/sample_resolution.hpp"
#include "core/samples/resolution_text.hpp"
#include "core/sets/scanner.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_resolution {

namespace fs = std::filesystem;

namespace {

// Cuts the last path component at its last dot: "A.B.KMP" gives "A.B". A name whose only dot comes
// first, such as ".kmp", stays whole, so a file name that is not empty never gives an empty stem.
std::string stem_of(const std::string& name) {
    std::string last = fs::path(name).filename().string();
    std::size_t dot = last.rfind('.');
    return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

// Compatibility decomposition splits an accented letter into its base letter and a combining mark;
// only bytes below 0x80 are kept, so "é" becomes "E" and letters with no ASCII base vanish. The
// result can therefore be empty for text that is not.
std::string ascii_upper(std::string_view text) {
    std::string decomposed = nfkd(text);
    std::string out;
    out.reserve(decomposed.size());
    for (char c : decomposed) {
        // std::toupper is undefined for negative values, which a plain char above 0x7F may be, so
        // the byte goes through unsigned char first.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) out.push_back(static_cast<char>(std::toupper(byte)));
    }
    return out;
}

}  // namespace

// The reference name comes before the sound's own name, and callers try them in that order. Names
// are trimmed before they are compared, so two that differ only in outer spaces give one entry;
// the list is empty when both are blank.
std::vector<std::string> candidate_search_names(const PatchSelection& patch) {
    std::vector<std::string> names;
    for (const std::string* value : {&patch.source_reference_name, &patch.name}) {
        std::string name = strip_unicode(*value);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

namespace {

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

// Leaves only A-Z and 0-9, so spacing, punctuation, case and accents do not matter in a
// comparison: "Grand Piano-01" gives "GRANDPIANO01".
std::string normalize_token(std::string_view text) {
    std::string folded = ascii_upper(text);
    std::string out;
    for (char c : folded)
        if (is_upper_letter(c) || is_ascii_digit(c)) out.push_back(c);
    return out;
}

// Every entry of the alias table equals its run's first five letters.
std::string family_key(std::string_view run) { return std::string(run.substr(0, 5)); }

// Only letters at the very start count: "STRINGS01.KMP" gives "STRIN", while "01STRINGS.KMP" gives
// "" because the run ends before it begins.
std::string stem_family(const std::string& file_name) {
    std::string folded = ascii_upper(stem_of(file_name));
    std::size_t end = 0;
    while (end < folded.size() && is_upper_letter(folded[end])) ++end;
    return end == 0 ? std::string() : family_key(std::string_view(folded).substr(0, end));
}

// Compares the whole normalised stem with the whole normalised name. Two files with the same stem
// give no match rather than an arbitrary one, which leaves the choice to the later passes.
const FileRecord* match_direct_kmp_stem(const DonorRecord& donor, std::string_view search_name) {
    std::string wanted = normalize_token(search_name);
    if (wanted.empty()) return nullptr;
    std::vector<const FileRecord*> found;
    for (const FileRecord& record : donor.kmp_files)
        if (normalize_token(stem_of(record.name)) == wanted) found.push_back(&record);
    return found.size() == 1 ? found.front() : nullptr;
}

// Needs both a family and an ordinal in the name, and accepts a file only when it is the sole one
// whose stem holds both.
const FileRecord* match_filename_token(const DonorRecord& donor, std::string_view search_name) {
    auto [family, ordinal] = family_and_ordinal(search_name);
    if (family.empty() || !ordinal) return nullptr;
    std::vector<std::string> ordinals;
    // The ordinal as it may be written in a stem, plain or padded with zeros: 7 gives "7", "07",
    // "007" and "0007". For 12 the widths 0 and 2 give the same text, which is listed once.
    for (int width : {0, 2, 3, 4}) {
        std::string digits = std::to_string(*ordinal);
        if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        if (std::find(ordinals.begin(), ordinals.end(), digits) == ordinals.end()) ordinals.push_back(digits);
    }
    std::vector<const FileRecord*> found;
    for (const FileRecord& record : donor.kmp_files) {
        std::string stem = ascii_upper(stem_of(record.name));
        if (stem.find(family) == std::string::npos) continue;
        // The digits may stand anywhere in the stem, so ordinal 1 is also found in "STRIN12". With
        // "STRIN01" beside it both files are kept, and the uniqueness test below then gives none.
        bool numbered = std::any_of(ordinals.begin(), ordinals.end(),
                                    [&](const std::string& digits) { return stem.find(digits) != std::string::npos; });
        if (numbered) found.push_back(&record);
    }
    return found.size() == 1 ? found.front() : nullptr;
}

const FileRecord* match_ksc_family_ordinal(const DonorRecord& donor, std::string_view search_name) {
    auto [family, ordinal] = family_and_ordinal(search_name);
    if (family.empty() || !ordinal) return nullptr;
    std::vector<const FileRecord*> kept;
    for (const FileRecord* record : ordered_kmp_records(donor)) {
        std::string stem = stem_of(record->name);
        // The prefix test accepts stems whose letter run is longer than the family: family "BASS"
        // against "BASSOON1" fails the first test, since that stem's family is "BASSO", but passes
        // the second.
        if (stem_family(record->name) == family || upper_unicode(stem).rfind(family, 0) == 0) kept.push_back(record);
    }
    // Ordinals count from 1. The lower bound is tested first, so the cast to an unsigned size
    // never sees a negative number, and 0 does not turn into index -1.
    if (*ordinal < 1 || static_cast<std::size_t>(*ordinal) > kept.size()) return nullptr;
    return kept[static_cast<std::size_t>(*ordinal - 1)];
}

// The name must lie inside the stem, not the other way round. Names of three or fewer normalised
// characters are refused, as they would be found in too many stems to mean anything.
const FileRecord* match_fuzzy_kmp_stem(const DonorRecord& donor, std::string_view search_name) {
    std::string wanted = normalize_token(search_name);
    if (wanted.size() <= 3) return nullptr;
    std::vector<const FileRecord*> found;
    for (const FileRecord& record : donor.kmp_files)
        if (normalize_token(stem_of(record.name)).find(wanted) != std::string::npos) found.push_back(&record);
    return found.size() == 1 ? found.front() : nullptr;
}

// The script the layout calls primary goes first, because the first script to list a .KMP fixes
// its place in the order. The other scripts follow in the donor's order, and a path already
// present is not added again.
std::vector<std::string> preferred_ksc_paths(const DonorRecord& donor) {
    std::vector<std::string> paths;
    if (donor.set_layout.is_object()) {
        auto primary = donor.set_layout.find("primary_ksc");
        if (primary != donor.set_layout.end() && primary->is_string() && !primary->get<std::string>().empty())
            paths.push_back(primary->get<std::string>());
    }
    for (const FileRecord& record : donor.ksc_files)
        if (std::find(paths.begin(), paths.end(), record.path) == paths.end()) paths.push_back(record.path);
    return paths;
}

}  // namespace

// Takes the first run of letters and the first run of digits, whichever comes first: "Strings 07
// Mix 2" and "07 Strings" both give "STRIN" and 7. Unless both parts are found the result is an
// empty family with no ordinal, so callers never see half an answer.
std::pair<std::string, std::optional<std::int64_t>> family_and_ordinal(std::string_view text) {
    std::string folded = ascii_upper(text);
    std::string letters;
    std::optional<std::string> digits;
    for (std::size_t pos = 0; pos < folded.size();) {
        if (is_upper_letter(folded[pos])) {
            std::size_t start = pos;
            while (pos < folded.size() && is_upper_letter(folded[pos])) ++pos;
            // Later runs are stepped over without being stored, so words and numbers further on do
            // not change the result.
            if (letters.empty()) letters = folded.substr(start, pos - start);
        } else if (is_ascii_digit(folded[pos])) {
            std::size_t start = pos;
            while (pos < folded.size() && is_ascii_digit(folded[pos])) ++pos;
            if (!digits) digits = folded.substr(start, pos - start);
        } else {
            ++pos;
        }
    }
    if (letters.empty() || !digits) return {"", std::nullopt};
    // The digit run may be of any length; one for which digits_value gives no number is treated
    // like a name without an ordinal.
    std::optional<std::int64_t> ordinal = digits_value(*digits);
    if (!ordinal) return {"", std::nullopt};
    return {family_key(letters), ordinal};
}

// Returns every .KMP path of the donor: first those the scripts list, in the order they are
// listed, then the unlisted ones by lower-case name. The pointers refer into donor.kmp_files and
// hold only while that vector is unchanged.
std::vector<const FileRecord*> kmp_records_in_script_order(const DonorRecord& donor) {
    std::map<std::string, const FileRecord*> by_name;
    // Names are matched without regard to case. When two records share a lower-case name, the
    // later one takes the map entry, and the earlier one can only be placed by the sort at the
    // end.
    for (const FileRecord& record : donor.kmp_files) by_name[lower_unicode(record.name)] = &record;
    std::vector<const FileRecord*> ordered;
    std::set<std::string> taken;
    for (const std::string& path : preferred_ksc_paths(donor)) {
        // A script that fails with a set file fault is skipped, so its files fall back to the name
        // order or to another script's listing.
        std::optional<Bytes> bytes = unless_set_file_fault([&] { return read_script_file(set_ref_for(donor, path), path); });
        if (!bytes) continue;
        std::string text = utf8_ignoring_errors(as_text(ByteView(*bytes)));
        for (std::string_view raw : plain_lines(text)) {
            std::string line = strip_unicode(raw);
            // Strips quotes of either kind from both ends. A line made only of quotes has no first
            // character to keep and becomes empty, which the test below drops.
            std::size_t first = line.find_first_not_of("'\"");
            std::size_t last = line.find_last_not_of("'\"");
            line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
            // Scripts may write folders with backslashes; with one separator the file name is what
            // follows the last slash: "Samples\STRIN001.KMP" is looked up as "strin001.kmp".
            std::replace(line.begin(), line.end(), '\\', '/');
            if (line.empty() || line.front() == '#') continue;
            std::string lowered = lower_unicode(line);
            if (lowered.size() < 4 || lowered.compare(lowered.size() - 4, 4, ".kmp") != 0) continue;
            std::size_t slash = lowered.rfind('/');
            std::string name = slash == std::string::npos ? lowered : lowered.substr(slash + 1);
            auto hit = by_name.find(name);
            // Skips names the donor does not hold, and repeated listings: the first mention of a
            // path, across all the scripts, fixes its position.
            if (hit == by_name.end() || !taken.insert(hit->second->path).second) continue;
            ordered.push_back(hit->second);
        }
    }
    std::vector<std::pair<std::string, const FileRecord*>> rest;
    for (const FileRecord& record : donor.kmp_files)
        if (taken.count(record.path) == 0) rest.emplace_back(lower_unicode(record.name), &record);
    // The sort is stable, so unlisted records whose lower-case names are equal keep the donor's
    // order and the result is the same on each call.
    std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, record] : rest) ordered.push_back(record);
    return ordered;
}

// The first pass that finds a record decides, along with the reason and confidence shown for it,
// so reordering the passes changes results. With no hit the record is null, which callers must
// test before using it.
KmpMatch find_kmp_record(const DonorRecord& donor, std::string_view search_name) {
    if (const FileRecord* record = match_direct_kmp_stem(donor, search_name))
        return {record, "Direct KMP stem match", "high"};
    if (const FileRecord* record = match_filename_token(donor, search_name))
        return {record, "Filename token match", "high"};
    if (const FileRecord* record = match_ksc_family_ordinal(donor, search_name))
        return {record, "Ordered KSC family match", "medium"};
    if (const FileRecord* record = match_fuzzy_kmp_stem(donor, search_name))
        return {record, "Fuzzy KMP stem match", "medium"};
    return {};
}

// --- the object a sound comes from -------------------------------------------------------------

namespace {

// A decimal whole number with an optional sign.
std::optional<std::int64_t> signed_integer(std::string_view text) {
    // The sign is taken off before the digits are tested. A slot such as "-1" thus parses as a
    // number and is turned down by the caller's range check.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_ascii_digits(text)) return std::nullopt;
    std::optional<std::int64_t> value = digits_value(text);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

}  // namespace

// Finds the sound's own record in a .PCG: the path comes from the selection, else from the
// layout's primary_pcg, else from primary_pcg_path; the bank is found by its label and the slot by
// its index. A missing step along the way gives none.
std::optional<Bytes> patch_pcg_object_bytes(const DonorRecord& donor, const PatchSelection& patch) {
    std::string pcg_path = patch.source_pcg_path;
    if (pcg_path.empty() && donor.set_layout.is_object()) {
        auto primary = donor.set_layout.find("primary_pcg");
        if (primary != donor.set_layout.end() && primary->is_string()) pcg_path = primary->get<std::string>();
    }
    if (pcg_path.empty()) pcg_path = primary_pcg_path(donor);
    if (pcg_path.empty()) return std::nullopt;
    std::string bank_text = strip_unicode(patch.source_reference_bank);
    std::string slot_text = strip_unicode(patch.source_reference_slot);
    // The slot may fall back to the selection's own slot, but the bank has no such fallback:
    // without a reference bank there is no record.
    if (slot_text.empty()) slot_text = strip_unicode(patch.slot);
    if (bank_text.empty() || slot_text.empty()) return std::nullopt;
    // Read by its name below the set's folder, as the placement or the set's record names it: the
    // run keeps the .PCG under that name for the set's other readers too.
    std::filesystem::path name = name_in_set(patch, pcg_path);
    // A path that the selection could not bring below the set's folder is still absolute here, so
    // the donor's folder is tried next.
    if (name.is_absolute()) name = name_in_set(donor, name);
    std::shared_ptr<const LoadedPcg> loaded = pcg_for_donor(donor, name.string());
    if (!loaded) return std::nullopt;
    const PcgBankMap* bank = nullptr;
    // Labels must be equal to the character, and the first bank with the label is used even if
    // another carries it too.
    for (const PcgBankMap& candidate : loaded->inventory->bank_maps) {
        if (candidate.label == bank_text) {
            bank = &candidate;
            break;
        }
    }
    if (bank == nullptr) return std::nullopt;
    std::optional<std::int64_t> slot = signed_integer(slot_text);
    // Slots count from 0: a bank of 128 slots takes 0 to 127. The negative test stands before the
    // cast, which would turn -1 into a huge index.
    if (!slot || *slot < 0 || static_cast<std::size_t>(*slot) >= bank->slots.size()) return std::nullopt;
    const PcgObjectSlot& record = bank->slots[static_cast<std::size_t>(*slot)];
    // A negative offset or size would become a huge unsigned number in the casts below, so such a
    // slot counts as having no record.
    if (record.offset < 0 || record.size < 0) return std::nullopt;
    return ByteView(*loaded->bytes).sub(static_cast<std::size_t>(record.offset), static_cast<std::size_t>(record.size)).to_bytes();
}

// Reads the record as 16-bit little-endian words at even offsets without knowing its fields: the
// bytes 05 00 2C 01 give 5 and 300. Most words need not be multisample numbers, so the result is
// only a pool that names must confirm. An odd last byte is ignored.
std::set<int> scan_blob_ms_indices(ByteView bytes) {
    std::set<int> numbers;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) numbers.insert(bytes.u16_le(at));
    return numbers;
}

// --- the passes by name ------------------------------------------------------------------------

namespace {

std::string percent(double score) { return format_fixed(score * 100.0, 0) + "%"; }

// The name shown to the user: the reference name, then the sound's own name, then the text that
// was searched for. Unlike the search names it is not trimmed.
std::string selected_or(const PatchSelection& patch, const std::string& fallback) {
    if (!patch.source_reference_name.empty()) return patch.source_reference_name;
    if (!patch.name.empty()) return patch.name;
    return fallback;
}

}  // namespace

Files resolve_named_patch_files(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                const std::string& search_name) {
    // Tries the one name given; a caller with several names has to call once for each.
    KmpMatch match = find_kmp_record(donor, search_name);
    if (match.record == nullptr) return {};
    const std::string selected_name = selected_or(patch, search_name);
    return ship_kmp_with_samples(&project, donor, *match.record, selected_name,
                                 match.reason + ": " + selected_name + " -> " + match.record->name, match.confidence);
}

// --- UserBank multisamples -------------------------------------------------------------------

Files resolve_via_userbank_ms_names(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                    const std::vector<std::string>& search_names) {
    // The shared pointer must outlive the reference taken from it on the next line, since the
    // index lives inside the facts.
    const std::shared_ptr<const ScriptFacts> facts = script_facts(donor);
    const BankDirectory& index = facts->index;
    if (index.ms_names.empty()) return {};
    for (const std::string& search_name : search_names) {
        std::optional<BankMatch> match = match_userbank_ms(index, search_name);
        if (!match) continue;
        // A multisample counts only when it leads to one .KMP of this donor. If it does not, the
        // next search name gets its turn instead of the search ending.
        const FileRecord* kmp = index.unique_kmp_for_ms(match->number, donor.kmp_files);
        if (kmp == nullptr) continue;
        const std::string selected_name = selected_or(patch, search_name);
        std::string reason = "UserBank MS" + padded3(match->number) + " (" + strip_unicode(match->name) + ") match (" +
                             percent(match->score) + "): " + search_name + " -> " + kmp->name;
        // The first name that leads to a file ends the search, even if a later name would score
        // higher. A score of 0.8 or more is reported as "high", below that as "medium".
        return ship_kmp_with_samples(&project, donor, *kmp, selected_name, std::move(reason),
                                     match->score >= 0.8 ? "high" : "medium");
    }
    return {};
}

// A name counts by its first letters alone, so the confidence is "medium" whichever length
// matched.
Files resolve_via_kmp_stem_prefix(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                  const std::vector<std::string>& search_names) {
    for (const std::string& search_name : search_names) {
        std::string normal = normalize_name(search_name);
        if (normal.size() < 4) continue;
        // The longer prefix is tried first because it is the more telling one. A normalised name
        // of exactly four characters has only the shorter.
        std::vector<std::size_t> lengths = normal.size() >= 5 ? std::vector<std::size_t>{5, 4} : std::vector<std::size_t>{4};
        for (std::size_t length : lengths) {
            const std::string prefix = normal.substr(0, length);
            std::vector<const FileRecord*> found;
            for (const FileRecord& record : donor.kmp_files)
                if (normalize_name(stem_of(record.name)).rfind(prefix, 0) == 0) found.push_back(&record);
            // No hit at five characters may still become one at four. Several hits at five remain
            // several at four, since a shorter prefix keeps all the stems the longer one matched.
            if (found.size() != 1) continue;
            const FileRecord* kmp = found.front();
            return ship_kmp_with_samples(&project, donor, *kmp, selected_or(patch, search_name),
                                         "KMP stem prefix match: " + search_name + " -> " + kmp->name, "medium");
        }
    }
    return {};
}

namespace {

struct RecordCandidate {
    std::int64_t number;
    std::string name;
    double score;
};

// The UserBank multisamples among the numbers in the sound's record that its names point at: by
// name likeness, then by name tokens, then by instrument keywords; best score first.
std::vector<RecordCandidate> record_candidates(const DonorRecord& donor, const BankDirectory& index,
                                               const std::set<int>& scanned, const std::string& search_name,
                                               const std::vector<std::string>& search_names,
                                               const std::string& token_name, bool combination) {
    using Candidate = RecordCandidate;
    std::vector<Candidate> candidates;
    // Keeps a number found by an earlier pass from being added again, so it stays listed once with
    // the score of the pass that found it first.
    auto is_candidate = [&](std::int64_t number) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.number == number; });
    };
    for (int number : scanned) {
        const std::string* name = index.name_of(number);
        // Numbers without a name, or without exactly one .KMP to ship, are dropped here so that
        // they cannot take a place in the ranking.
        if (name == nullptr || name->empty() || index.unique_kmp_for_ms(number, donor.kmp_files) == nullptr) continue;
        // The better of two likenesses: to the main search name and to the whole list of names.
        // The main name is passed separately because it need not be in the list.
        double score = std::max(best_name_similarity({search_name}, *name), best_name_similarity(search_names, *name));
        if (score >= 0.55) candidates.push_back({number, *name, score});
    }
    for (const BankMatch& match : match_userbank_ms_by_tokens(index, token_name)) {
        // Token matches come from the whole bank directory, so they count only if the record holds
        // their number. The range test must precede the cast to int, which could otherwise fold a
        // large number onto a scanned one.
        if (match.number < 0 || match.number > 0xFFFF || scanned.count(static_cast<int>(match.number)) == 0) continue;
        if (index.unique_kmp_for_ms(match.number, donor.kmp_files) == nullptr || is_candidate(match.number)) continue;
        candidates.push_back({match.number, match.name, match.score});
    }
    std::vector<std::string> keywords = instrument_keywords_for_name(token_name);
    if (!keywords.empty()) {
        for (int number : scanned) {
            if (is_candidate(number)) continue;
            const std::string* name = index.name_of(number);
            if (name == nullptr || name->empty()) continue;
            // Only the multisample name is put into upper case, so a keyword has to come in upper
            // case to be found in it.
            const std::string upper = upper_unicode(*name);
            bool hit = std::any_of(keywords.begin(), keywords.end(),
                                   [&](const std::string& keyword) { return upper.find(keyword) != std::string::npos; });
            if (!hit || index.unique_kmp_for_ms(number, donor.kmp_files) == nullptr) continue;
            // Keyword hits get a fixed score, since there is no likeness to measure. Both values
            // lie under 0.85, so these files are shipped as "medium".
            candidates.push_back({number, *name, combination ? 0.65 : 0.6});
        }
    }
    // Stable, so on equal scores likeness hits stay before token hits and token hits before
    // keyword hits, and two keyword hits stay in ascending number order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    return candidates;
}

}  // namespace

// Unlike the passes that stop at one .KMP, this ships every candidate's file, best score first,
// since one record may refer to several multisamples.
Files resolve_via_pcg_userbank_ms(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                  const std::vector<std::string>& search_names) {
    std::optional<Bytes> object = patch_pcg_object_bytes(donor, patch);
    if (!object || object->empty()) return {};
    const std::shared_ptr<const ScriptFacts> facts = script_facts(donor);
    const BankDirectory& index = facts->index;
    if (index.ms_names.empty()) return {};
    // Ascending, so that equal scores keep a fixed order.
    const std::set<int> scanned = scan_blob_ms_indices(ByteView(*object));
    if (scanned.empty()) return {};
    const std::string search_name =
        !patch.source_reference_name.empty() ? patch.source_reference_name
        : !patch.name.empty()                ? patch.name
        : !search_names.empty()              ? search_names.front()
                                             : std::string();
    const bool combination = lower_unicode(first_non_empty({&patch.source_reference_type, &patch.type})) == "combination";
    // Tokens and keywords come from the sound's own name first, while search_name prefers the
    // reference name; the two can differ for the same selection.
    const std::string token_name = !patch.name.empty() ? patch.name : search_name;
    const std::vector<RecordCandidate> candidates =
        record_candidates(donor, index, scanned, search_name, search_names, token_name, combination);

    Files result;
    std::set<std::string> handled;
    std::set<std::string> keys;
    for (const RecordCandidate& candidate : candidates) {
        const FileRecord* kmp = index.unique_kmp_for_ms(candidate.number, donor.kmp_files);
        if (kmp == nullptr) continue;
        // Two multisample numbers may lead to the same .KMP. It is shipped once, for the better
        // score, because the candidates arrive in descending order.
        if (!handled.insert(resolved_key(kmp->path)).second) continue;
        std::string reason = "PCG UserBank MS" + padded3(candidate.number) + " reference (" + percent(candidate.score) +
                             "): " + strip_unicode(candidate.name) + " -> " + kmp->name + "; required by " +
                             search_name + ".";
        Files shipped = ship_kmp_with_samples(&project, donor, *kmp, search_name, std::move(reason),
                                              candidate.score < 0.85 ? "medium" : "high");
        // Several .KMP files may bring in the same sample. The first copy is kept, with the reason
        // and confidence of the higher ranked candidate, and later ones are dropped.
        for (ResolvedFile& file : shipped)
            if (keys.insert(resolved_key(file.path)).second) result.push_back(std::move(file));
    }
    return result;
}

}  // namespace quorvex::sample_resolution
