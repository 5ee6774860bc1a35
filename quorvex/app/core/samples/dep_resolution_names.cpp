// Matching a sound to a .KMP of its set by name: the search names a sound gives, and the .KMP
// records they match, most certain first (the file's own stem, a token of its name, the family
// and ordinal the set's scripts list, a stem that holds the name). And the name a .KSF alias stub
// gives of the sample it stands for, the text helpers the passes share, and the set whose User
// Sample Bank an id is.
#include "core/samples/dep_resolution.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/samples/set_file_looks.hpp"
#include "parsers/set_files.hpp"
#include "files/identity/file_answers.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "utils/byte_view.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace dep_resolution_detail {

// Leading zeros do not count towards the limit of 18 digits, which keeps the value inside 64 bits
// so that stoll cannot throw for range: "0007" gives 7, "000" gives 0, and nineteen significant
// digits give none. The text must hold digits only.
std::optional<std::int64_t> digits_value(std::string_view text) {
    std::size_t first = text.find_first_not_of('0');
    std::string_view significant = first == std::string_view::npos ? std::string_view("0") : text.substr(first);
    if (significant.size() > 18) return std::nullopt;
    return std::stoll(std::string(significant));
}

// Only the last ending goes: "A.B.KMP" gives "A.B". A name whose only dot comes first, such as
// ".KMP", is returned whole, so the stem is not empty for it.
std::string stem_of(const std::string& name) {
    std::string last = fs::path(name).filename().string();
    std::size_t dot = last.rfind('.');
    return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

// Works on the text alone after adding the current directory: "." and ".." are folded, links are
// not followed and the path need not exist. Text with a NUL, or a failure to make it absolute,
// gives the input back unchanged.
std::string lexical_whole_path(std::string_view raw) {
    if (raw.find('\0') != std::string_view::npos) return std::string(raw);
    std::error_code error;
    const fs::path whole = fs::absolute(fs::path(raw), error);
    if (error) return std::string(raw);
    return whole.lexically_normal().string();
}

// Order is precedence for the callers that stop at the first name with a result. Names are
// trimmed, blank ones dropped and equal ones listed once, so the list may be empty.
std::vector<std::string> candidate_search_names(const PatchSelection& patch) {
    std::vector<std::string> names;
    for (const std::string* value : {&patch.source_reference_name, &patch.name}) {
        std::string name = strip_unicode(*value);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

// Decomposition splits an accented letter into its base letter and a mark, and the mark is dropped
// as non-ASCII: "é" becomes "E". A character with no ASCII part vanishes, so the result can be
// shorter than the input or empty.
std::string ascii_upper(std::string_view text) {
    std::string decomposed = nfkd(text);
    std::string out;
    out.reserve(decomposed.size());
    for (char c : decomposed) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) out.push_back(static_cast<char>(std::toupper(byte)));
    }
    return out;
}

namespace {

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

// Spaces and punctuation do not take part in a comparison: "Strings 01-a" and "STRINGS_01A" both
// become "STRINGS01A".
std::string normalize_token(std::string_view text) {
    std::string folded = ascii_upper(text);
    std::string out;
    for (char c : folded)
        if (is_upper_letter(c) || is_ascii_digit(c)) out.push_back(c);
    return out;
}

// Every entry of the alias table equals its run's first five letters.
std::string family_key(std::string_view run) { return std::string(run.substr(0, 5)); }

// Only the letters at the very start count: "STRINGS01.KMP" gives "STRIN". A stem that starts with
// a digit gives an empty family, which matches nothing because the caller refuses empty families
// first.
std::string stem_family(const std::string& file_name) {
    std::string folded = ascii_upper(stem_of(file_name));
    std::size_t end = 0;
    while (end < folded.size() && is_upper_letter(folded[end])) ++end;
    return end == 0 ? std::string() : family_key(std::string_view(folded).substr(0, end));
}

// Two matching records count as no match, here and in the token and fuzzy passes, so an ambiguous
// name goes on to the next pass instead of being settled by list order.
const FileRecord* match_direct_kmp_stem(const DonorRecord& donor, std::string_view search_name) {
    std::string wanted = normalize_token(search_name);
    if (wanted.empty()) return nullptr;
    std::vector<const FileRecord*> found;
    for (const FileRecord& record : donor.kmp_files)
        if (normalize_token(stem_of(record.name)) == wanted) found.push_back(&record);
    return found.size() == 1 ? found.front() : nullptr;
}

const FileRecord* match_filename_token(const DonorRecord& donor, std::string_view search_name) {
    auto [family, ordinal] = family_and_ordinal(search_name);
    if (family.empty() || !ordinal) return nullptr;
    std::vector<std::string> ordinals;
    // Writes the ordinal plain and padded to each width, without repeats: 7 gives 7, 07, 007 and
    // 0007, while 12 gives 12, 012 and 0012.
    for (int width : {0, 2, 3, 4}) {
        std::string digits = std::to_string(*ordinal);
        if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        if (std::find(ordinals.begin(), ordinals.end(), digits) == ordinals.end()) ordinals.push_back(digits);
    }
    std::vector<const FileRecord*> found;
    for (const FileRecord& record : donor.kmp_files) {
        std::string stem = ascii_upper(stem_of(record.name));
        if (stem.find(family) == std::string::npos) continue;
        // The digits are sought anywhere in the stem, so ordinal 1 also fits a stem with 12 in it.
        // With both STRIN1 and STRIN12 in the set there are two matches, and the pass gives none.
        bool numbered = std::any_of(ordinals.begin(), ordinals.end(),
                                    [&](const std::string& digits) { return stem.find(digits) != std::string::npos; });
        if (numbered) found.push_back(&record);
    }
    return found.size() == 1 ? found.front() : nullptr;
}

// The ordinal is a position, counted from 1, among the family's records in the order
// ordered_kmp_records gives; the number in the file's own name plays no part. Ordinal 2 takes the
// family's second record, whatever it is called.
const FileRecord* match_ksc_family_ordinal(const DonorRecord& donor, std::string_view search_name) {
    auto [family, ordinal] = family_and_ordinal(search_name);
    if (family.empty() || !ordinal) return nullptr;
    std::vector<const FileRecord*> kept;
    for (const FileRecord* record : ordered_kmp_records(donor)) {
        std::string stem = stem_of(record->name);
        // The starts-with test matters for families shorter than five letters: for "BASS", the
        // stem "BASSES1" has the family "BASSE" and is let in only by its beginning.
        if (stem_family(record->name) == family || upper_unicode(stem).rfind(family, 0) == 0) kept.push_back(record);
    }
    // Ordinal 0 has no position and one past the family's count has no record; both must stop
    // here, before the subtraction and the index.
    if (*ordinal < 1 || static_cast<std::size_t>(*ordinal) > kept.size()) return nullptr;
    return kept[static_cast<std::size_t>(*ordinal - 1)];
}

const FileRecord* match_fuzzy_kmp_stem(const DonorRecord& donor, std::string_view search_name) {
    std::string wanted = normalize_token(search_name);
    // A name of three or fewer letters and digits is refused, since text that short turns up
    // inside unrelated stems.
    if (wanted.size() <= 3) return nullptr;
    std::vector<const FileRecord*> found;
    for (const FileRecord& record : donor.kmp_files)
        if (normalize_token(stem_of(record.name)).find(wanted) != std::string::npos) found.push_back(&record);
    return found.size() == 1 ? found.front() : nullptr;
}

// The order decides positions in kmp_records_in_script_order: the layout's primary script comes
// first and the others follow in record order. The primary path is taken as the layout gives it,
// even when no script record has it.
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
// Slow 3" gives "STRIN" and 7, "2 Pianos" gives "PIANO" and 2. If either run is absent, or the
// number is too long for digits_value, both parts come back empty, so callers never see half an
// answer.
std::pair<std::string, std::optional<std::int64_t>> family_and_ordinal(std::string_view text) {
    std::string folded = ascii_upper(text);
    std::string letters;
    std::optional<std::string> digits;
    for (std::size_t pos = 0; pos < folded.size();) {
        if (is_upper_letter(folded[pos])) {
            std::size_t start = pos;
            while (pos < folded.size() && is_upper_letter(folded[pos])) ++pos;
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
    std::optional<std::int64_t> ordinal = digits_value(*digits);
    if (!ordinal) return {"", std::nullopt};
    return {family_key(letters), ordinal};
}

// Records the scripts mention come first, in the order of their first mention, and the rest follow
// by lower-case name. Each path is placed once, because ordinals are counted along this list and a
// repeat would shift those after it.
std::vector<const FileRecord*> kmp_records_in_script_order(const DonorRecord& donor) {
    std::map<std::string, const FileRecord*> by_name;
    // When two records share a name the later one takes the entry, so a script line reaches that
    // one and the other comes in with the unlisted rest.
    for (const FileRecord& record : donor.kmp_files) by_name[lower_unicode(record.name)] = &record;
    std::vector<const FileRecord*> ordered;
    std::set<std::string> taken;
    for (const std::string& path : preferred_ksc_paths(donor)) {
        std::optional<Bytes> bytes = unless_set_file_fault([&] { return read_script_file(set_ref_for(donor, path), path); });
        // A script that cannot be read is passed over, and the others still set the order.
        if (!bytes) continue;
        std::string text = utf8_ignoring_errors(as_text(ByteView(*bytes)));
        for (std::string_view raw : plain_lines(text)) {
            std::string line = strip_unicode(raw);
            // Quotes are stripped and backslashes turned before the tests below, so a quoted line
            // such as "Dir\PNO1.KMP" is seen as Dir/PNO1.KMP and looked up as pno1.kmp. A line of
            // nothing but quotes becomes empty and is skipped.
            std::size_t first = line.find_first_not_of("'\"");
            std::size_t last = line.find_last_not_of("'\"");
            line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
            std::replace(line.begin(), line.end(), '\\', '/');
            if (line.empty() || line.front() == '#') continue;
            std::string lowered = lower_unicode(line);
            if (lowered.size() < 4 || lowered.compare(lowered.size() - 4, 4, ".kmp") != 0) continue;
            std::size_t slash = lowered.rfind('/');
            std::string name = slash == std::string::npos ? lowered : lowered.substr(slash + 1);
            auto hit = by_name.find(name);
            // The insert doubles as the test for repeats: a record mentioned again, in this script
            // or a later one, keeps its first position.
            if (hit == by_name.end() || !taken.insert(hit->second->path).second) continue;
            ordered.push_back(hit->second);
        }
    }
    std::vector<std::pair<std::string, const FileRecord*>> rest;
    for (const FileRecord& record : donor.kmp_files)
        if (taken.count(record.path) == 0) rest.emplace_back(lower_unicode(record.name), &record);
    // Stable, so records with equal names stay in record order and the ordinals do not change from
    // run to run.
    std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, record] : rest) ordered.push_back(record);
    return ordered;
}

// The order of the calls is the rule: a less certain pass is asked only when those before it found
// nothing, so moving one changes which file a sound gets. The confidence belongs to the pass, not
// to the single match.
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

// --- the file a .KSF alias stub names ----------------------------------------------------------

namespace {

constexpr std::string_view SMF1_TAG = "SMF1";
// Limits both the read of a file's head and the search inside it, so a tag further in is not
// found, whichever way the bytes were obtained.
constexpr std::size_t KSF_STUB_SCAN_BYTES = 4096;

// Alias targets are kept while each file is unchanged: every export and every state of the set
// asks them of thousands of samples, and an open and an fstat cost less than a read. Workers of
// one request may ask at once.
std::mutex alias_answers_lock;
// The store is shared by the threads, so every find and keep must be made with alias_answers_lock
// held.
FileAnswers<std::optional<std::string>>& alias_answers() {
    static FileAnswers<std::optional<std::string>> answers;
    return answers;
}

}  // namespace

std::optional<std::string> ksf_alias_target(const std::string& path, const SetRef& set) {
    // Kept by the set and the identity of the descriptor the head is read from: a file or a
    // folder put in its place since is another file, never answered for from here.
    std::optional<OpenedSetFile> file = open_set_file_with_identity(set, path, SetFileKind::Ksf);
    if (!file) return std::nullopt;
    const std::string key = set_answer_key(set, {inode_text(file->identity)});
    // The outer optional says whether an answer is known, the inner one whether the file names a
    // target. So "not a stub" is kept as well, and ordinary samples are not read again.
    std::optional<std::optional<std::string>> named;
    {
        // Held for the lookup and again for the store, but not for the read between them. Two
        // workers may thus both read a file not yet known, but neither waits for the other's disk
        // access.
        std::lock_guard<std::mutex> guard(alias_answers_lock);
        if (const auto* known = alias_answers().find(key, file->identity)) named = *known;
    }
    if (!named) {
        std::optional<Bytes> head =
            unless_set_file_fault([&] { return read_open_file_head(file->fd, KSF_STUB_SCAN_BYTES, path); });
        // A failed read is not kept as an answer, so the next request tries the file again.
        if (!head) return std::nullopt;
        named = alias_target_in(ByteView(*head), {});
        std::lock_guard<std::mutex> guard(alias_answers_lock);
        alias_answers().keep(key, file->identity, *named);
    }
    // A stub naming itself is none: the answer kept is the file's, this name is the asker's.
    if (*named && lower_unicode(**named) == lower_unicode(file_name_of(path))) return std::nullopt;
    return *named;
}

// Expects the tag, a four-byte big-endian length and then the name: with the tag at 0 and a length
// of 12, the name is taken from bytes 8 to 19. Anything that does not fit, or does not end in
// .KSF, gives none.
std::optional<std::string> alias_target_in(ByteView head, std::string_view own_name) {
    ByteView bytes = head.sub(0, KSF_STUB_SCAN_BYTES);
    std::size_t at = as_text(bytes).find(SMF1_TAG);
    // Tag and length take eight bytes together, so with fewer left the length could not be read
    // whole.
    if (at == std::string_view::npos || bytes.size() - at < 8) return std::nullopt;
    std::uint32_t length = bytes.u32_be(at + 4);
    if (length == 0 || length > 256) return std::nullopt;
    ByteView field = bytes.sub(at + 8, length);
    std::string name;
    for (std::uint8_t byte : field) {
        // A NUL ends the name before its stated length. Bytes outside ASCII become the replacement
        // character, which keeps the result valid UTF-8 whatever the file holds.
        if (byte == 0) break;
        if (byte < 0x80) name.push_back(static_cast<char>(byte));
        else utf8_append(name, 0xFFFD);
    }
    name = strip_unicode(name);
    if (name.size() < 4) return std::nullopt;
    std::string ending = name.substr(name.size() - 4);
    // Only this copy of the ending is raised, so ".ksf" is accepted too and the name is returned
    // in its own letter case.
    for (char& c : ending) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ending != ".KSF") return std::nullopt;
    if (lower_unicode(name) == lower_unicode(own_name)) return std::nullopt;
    return name;
}

}  // namespace dep_resolution_detail

// --- the set each User Sample Bank is of -----------------------------------------------------

namespace {

// Bank id in lower case -> the name of the set whose bank it is.
std::map<std::string, std::string> bank_owners(const std::vector<DonorRecord>& sets) {
    // When two sets give the same bank id, emplace keeps the first in list order. Sets without a
    // bank id are left out.
    std::map<std::string, std::string> owners;
    for (const DonorRecord& set : sets)
        if (const std::optional<std::string> uuid = dep_resolution_detail::donor_userbank_uuid(set))
            owners.emplace(lower_name(*uuid), set.name);
    return owners;
}

}  // namespace

std::string user_sample_banks_named(std::string text, const std::vector<DonorRecord>& sets) {
    static constexpr std::string_view head = "User Sample Bank ";
    // Most useful for plain texts: the owners are gathered from all sets, which is spared when the
    // phrase does not occur.
    if (text.find(head) == std::string::npos) return text;
    const std::map<std::string, std::string> owners = bank_owners(sets);
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + head.size())) {
        // Takes the 36 characters of a written uuid. Near the end of the text substr gives fewer,
        // which match no owner, so that place stays as it is.
        const std::string id = lower_name(text.substr(at + head.size(), 36));
        const auto owner = owners.find(id);
        if (owner == owners.end()) continue;
        // Only the id is replaced, so the sentence reads on: "User Sample Bank" is then followed
        // by "of 'Strings'" for a set called Strings.
        text.replace(at + head.size(), 36, "of '" + owner->second + "'");
    }
    return text;
}

// Order and repeats of the ids are kept. A known id becomes the set's name in quotes and an
// unknown one stays as given, without quotes, so the two can be told apart: 'Strings', then the
// bare id.
std::string bank_ids_as_sets(const std::vector<std::string>& ids, const std::vector<DonorRecord>& sets) {
    const std::map<std::string, std::string> owners = bank_owners(sets);
    std::string out;
    for (const std::string& id : ids) {
        const auto owner = owners.find(lower_name(id));
        out += (out.empty() ? "" : ", ") + (owner == owners.end() ? id : "'" + owner->second + "'");
    }
    return out;
}

}  // namespace quorvex
